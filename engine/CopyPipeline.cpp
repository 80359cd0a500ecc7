#include "engine/CopyPipeline.h"

#include <algorithm>

void TCopyRunners::Add(const std::shared_ptr<TCopyRunners>& Self, TCopyThread* Worker) {
  bool Start = false;
  {
    std::lock_guard<std::mutex> Lock(Self->FLock);
    Self->FWaiting.push_back(Worker);
    // A runner is woken for a few files at a time, and another one only when
    // files queue up behind those running: one runner keeps up with small
    // files that come one by one.
    const size_t Waiting = Self->FWaiting.size();
    if (Self->FRunners < Self->FMaxRunners &&
        Waiting >= kFilesPerWake * static_cast<size_t>(Self->FRunners + 1)) {
      ++Self->FRunners;
      Start = true;
    }
  }
  if (Start) Self->FPool.Submit([Self] { Run(Self); });
}

void TCopyRunners::Run(const std::shared_ptr<TCopyRunners>& Self) {
  for (;;) {
    TCopyThread* Worker = nullptr;
    {
      // Claimed under the lock: a worker its owner takes out meanwhile is
      // either claimed here or started by Remove, never both.
      std::lock_guard<std::mutex> Lock(Self->FLock);
      while (!Worker && !Self->FWaiting.empty()) {
        TCopyThread* Next = Self->FWaiting.front();
        Self->FWaiting.pop_front();
        if (Next->ClaimStart()) Worker = Next;
      }
      if (!Worker) {
        --Self->FRunners;
        return;
      }
    }
    // The worker may free itself at its end (its owner disposed of it).
    Worker->RunClaimed();
  }
}

void TCopyRunners::Remove(const std::shared_ptr<TCopyRunners>& Self, TCopyThread* Worker) {
  bool Waiting = false;
  bool Start = false;
  {
    std::lock_guard<std::mutex> Lock(Self->FLock);
    const auto It = std::find(Self->FWaiting.begin(), Self->FWaiting.end(), Worker);
    if (It != Self->FWaiting.end()) {
      Self->FWaiting.erase(It);
      Waiting = true;
      // Its owner is about to wait for it: the files behind it are not left
      // waiting for more to come either.
      if (Self->FRunners == 0 && !Self->FWaiting.empty()) {
        ++Self->FRunners;
        Start = true;
      }
    }
  }
  if (Waiting) Worker->Start(&Self->FPool);
  if (Start) Self->FPool.Submit([Self] { Run(Self); });
}

void TCopyRunners::Clear() {
  std::lock_guard<std::mutex> Lock(FLock);
  FWaiting.clear();
}
