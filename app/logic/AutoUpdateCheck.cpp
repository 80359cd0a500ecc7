#include "app/logic/AutoUpdateCheck.h"

#include <cmath>

#include "BuildInfo.h"
#include "app/logic/MenuCommands.h"
#include "core/ErrorTexts.h"
#include "core/MessageBox.h"
#include "core/Translate.h"

void ShowUpdateResultHeadless(const TUpdateThread& Thread) {
  const std::string Title = std::string(_("Software update")) + "|";
  switch (Thread.UpdateStatus()) {
    case usAvail:
      InfoDialog(Title + SafeFormat(_("There is an update available to\r\nZembra Version %s"),
                                    {Thread.Version()}));
      return;
    case usNotAvail:
      if (Thread.ShowFault()) InfoDialog(Title + _("There is no new update available!"));
      return;
    case usNoServer:
      if (Thread.ShowFault()) {
        InfoDialog(Title + _("Update server is not available!") + "\r\n" + Thread.ErrorMsg());
      }
      return;
    case usCancel: return;
  }
}

TAutoUpdateCheck::TAutoUpdateCheck(TProgramSettings& ASettings, bool AUpdateCheck)
    : ProgramVersion(ZV_VERSION_TEXT), Settings(ASettings), UpdateCheck(AUpdateCheck) {
  Now = LocalNow;
  RandomDay = RandomUpdateDay;
  BaseUrl = [this] { return ReadUpdateBaseUrl(Settings.LangFile); };
  Http = [] { return UpdateHttpOptions(ZvSettings.StartSettings.ProxySettings); };
  ShowResult = ShowUpdateResultHeadless;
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
      PlanAutoCheck(Settings.Update, ZvSettings.StartSettings.CheckUpdates, UpdateCheck, Now(),
                    ProgramVersion, RandomDay);
  if (Plan.DayChosen) Settings.SaveUpdateDay();
  if (!Plan.Due) return false;
  // Stored before the check: a server that is down is asked again next
  // week, not at every start.
  Settings.SaveLastUpdateCheck(Settings.Update.LastUpdateCheck);
  StartThread(Plan.CompareWith, false, true);
  return true;
}

bool TAutoUpdateCheck::CheckForUpdate() {
  if (IsUpdating()) return false;
  Settings.SaveLastUpdateCheck(std::floor(Now()));
  StartThread(ProgramVersion, true, false);
  return true;
}

bool TAutoUpdateCheck::UpdateCheckDone() {
  if (!FThread || !FReady) return false;
  FThread->WaitFor();
  if (ShowResult) ShowResult(*FThread);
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
