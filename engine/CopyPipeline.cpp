#include "engine/CopyPipeline.h"

#include <algorithm>

void TCopyRunners::Add(const std::shared_ptr<TCopyRunners>& Self, TCopyThread* Worker,
                       int64_t Bytes) {
  bool Start = false;
  {
    std::lock_guard<std::mutex> Lock(Self->FLock);
    const size_t Weight = Bytes >= kLargeFile ? kFilesPerWake : 1;
    Self->FWaiting.push_back({Worker, Weight, Worker->DestFolder()});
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
  int Folder = -1;
  for (;;) {
    TCopyThread* Worker = nullptr;
    {
      // Claimed under the lock: a worker its owner takes out meanwhile is
      // either claimed here or started by Remove, never both.
      std::lock_guard<std::mutex> Lock(Self->FLock);
      if (Folder >= 0) {
        const auto Mine = std::find(Self->FBusyFolders.begin(), Self->FBusyFolders.end(), Folder);
        if (Mine != Self->FBusyFolders.end()) Self->FBusyFolders.erase(Mine);
      }
      while (!Worker && !Self->FWaiting.empty()) {
        const auto Next = Self->NextFor(Folder);
        const TWaiting Taken = *Next;
        Self->FWaiting.erase(Next);
        Self->FWeight -= Taken.Weight;
        if (Taken.Worker->ClaimStart()) {
          Worker = Taken.Worker;
          Folder = Taken.Folder;
          if (Folder >= 0) Self->FBusyFolders.push_back(Folder);
        }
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

std::deque<TCopyRunners::TWaiting>::iterator TCopyRunners::NextFor(int Folder) {
  // Files made side by side in one folder take turns at its lock in the
  // kernel (each create, rename and look at a missing name): runners that
  // keep to folders of their own wait far less than runners that all take
  // the next file of the same folder.
  if (Folder >= 0)
    for (auto It = FWaiting.begin(); It != FWaiting.end(); ++It)
      if (It->Folder == Folder) return It;
  for (auto It = FWaiting.begin(); It != FWaiting.end(); ++It)
    if (It->Folder < 0 ||
        std::find(FBusyFolders.begin(), FBusyFolders.end(), It->Folder) == FBusyFolders.end())
      return It;
  return FWaiting.begin();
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

void TCopyRunners::HurryAll(const std::shared_ptr<TCopyRunners>& Self) {
  int Start = 0;
  {
    std::lock_guard<std::mutex> Lock(Self->FLock);
    // Each runner there is has a file of its own at work.
    const int Wanted = static_cast<int>(
        std::min<size_t>(static_cast<size_t>(Self->FRunners) + Self->FWaiting.size(),
                         static_cast<size_t>(Self->FMaxRunners)));
    if (Self->FRunners < Wanted) {
      Start = Wanted - Self->FRunners;
      Self->FRunners = Wanted;
    }
  }
  for (int I = 0; I < Start; ++I) Self->FPool.Submit([Self] { Run(Self); });
}

void TCopyRunners::Clear() {
  std::lock_guard<std::mutex> Lock(FLock);
  FWaiting.clear();
  FWeight = 0;
}
