#include "engine/CopyPipeline.h"

#include <algorithm>

void TCopyRunners::Add(const std::shared_ptr<TCopyRunners>& Self, TCopyThread* Worker,
                       int64_t Bytes) {
  bool Start = false;
  {
    std::lock_guard<std::mutex> Lock(Self->FLock);
    const size_t Weight = Bytes >= kLargeFile ? kFilesPerWake : 1;
    Self->FWaiting.push_back({Worker, Weight});
    Self->FWeight += Weight;
    // A runner is woken for a few files at a time, and another one only when
    // files queue up behind those running: one runner keeps up with small
    // files that come one by one.
    if (Self->FRunners < Self->FMaxRunners &&
        Self->FWeight >= kFilesPerWake * static_cast<size_t>(Self->FRunners + 1)) {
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
        const TWaiting Next = Self->FWaiting.front();
        Self->FWaiting.pop_front();
        Self->FWeight -= Next.Weight;
        if (Next.Worker->ClaimStart()) Worker = Next.Worker;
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
    const auto It = std::find_if(Self->FWaiting.begin(), Self->FWaiting.end(),
                                 [Worker](const TWaiting& W) { return W.Worker == Worker; });
    if (It != Self->FWaiting.end()) {
      Self->FWeight -= It->Weight;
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

void TCopyRunners::Hurry(const std::shared_ptr<TCopyRunners>& Self) {
  {
    std::lock_guard<std::mutex> Lock(Self->FLock);
    if (Self->FWaiting.empty() || Self->FRunners >= Self->FMaxRunners) return;
    ++Self->FRunners;
  }
  Self->FPool.Submit([Self] { Run(Self); });
}

void TCopyRunners::Clear() {
  std::lock_guard<std::mutex> Lock(FLock);
  FWaiting.clear();
  FWeight = 0;
}
