/*
 * Runs the update check on a thread of its own, one at a time, and hands the result back to the
 * owner. AutoCheckForUpdate and CheckForUpdate both go through StartThread; the thread's callback
 * sets FReady, and the owner then calls UpdateCheckDone to show the result. Until that call or
 * TerminateUpdateThread releases FThread, no further check starts.
 */
#include "app/logic/AutoUpdateCheck.h"

#include <cmath>

#include "BuildInfo.h"
#include "app/logic/MenuCommands.h"

TAutoUpdateCheck::TAutoUpdateCheck(TProgramSettings& ASettings, bool AUpdateCheck)
    : ProgramVersion(ZV_VERSION_TEXT),
      Install(ASettings),
      Settings(ASettings),
      UpdateCheck(AUpdateCheck) {
  Now = LocalNow;
  RandomDay = RandomUpdateDay;
  BaseUrl = [this] { return ReadUpdateBaseUrl(Settings.LangFile); };
  Http = [] { return UpdateHttpOptions(ZvSettings.StartSettings.ProxySettings); };
  // Looks Http up at each call instead of copying it, so an Http replaced later reaches Install
  // too.
  Install.Http = [this] { return Http(); };
  ShowResult = [this](TUpdateThread& Thread) {
    Install.UpdateCheckDone(Thread, IsPortable, StartTask);
  };
}

TAutoUpdateCheck::~TAutoUpdateCheck() { TerminateUpdateThread(); }

void TAutoUpdateCheck::StartThread(const std::string& CompareWith, bool ShowFault,
                                   bool WaitForOwner) {
  FReady = false;
  TUpdateThread::TCheckTerminated MayEnd;
  if (WaitForOwner && CanShowResult) MayEnd = CanShowResult;
  FThread = std::make_unique<TUpdateThread>(
      BaseUrl(), kUpdateVersionFile, CompareWith, Http(), kUpdateVersionLevel, std::move(MayEnd),
      [this](TUpdateThread&) {
        FReady = true;
        if (OnResultReady) OnResultReady();
      },
      ShowFault);
}

bool TAutoUpdateCheck::AutoCheckForUpdate() {
  if (IsUpdating()) return false;
  const TAutoCheckPlan Plan =
      PlanAutoCheck(Settings.Update, ZvSettings.StartSettings.CheckUpdates, UpdateCheck && HasSource(),
                    Now(), ProgramVersion, RandomDay);
  // Stored even when no check is due, or the next start would have to choose a weekday again.
  if (Plan.DayChosen) Settings.SaveUpdateDay();
  if (!Plan.Due) return false;
  // Stored before the check: a server that is down is asked again next
  // week, not at every start.
  Settings.SaveLastUpdateCheck(Settings.Update.LastUpdateCheck);
  StartThread(Plan.CompareWith, false, true);
  return true;
}

bool TAutoUpdateCheck::CheckForUpdate() {
  if (IsUpdating() || !HasSource()) return false;
  Settings.SaveLastUpdateCheck(std::floor(Now()));
  StartThread(ProgramVersion, true, false);
  return true;
}

bool TAutoUpdateCheck::UpdateCheckDone() {
  if (!FThread || !FReady) return false;
  FThread->WaitFor();
  if (ShowResult) ShowResult(*FThread);
  // Released only after ShowResult returns, so IsUpdating refuses a second check while the result
  // is being shown.
  FThread.reset();
  FReady = false;
  return true;
}

void TAutoUpdateCheck::Recheck() {
  if (FThread) FThread->Recheck();
}

void TAutoUpdateCheck::TerminateUpdateThread() {
  if (!FThread) return;
  FThread->Cancel();
  FThread->Terminate();
  FThread->WaitFor();
  FThread.reset();
  FReady = false;
}
