#include "programs/planner/PlanerHost.h"

#include <unistd.h>
#include <pwd.h>

#include "core/LogonSessions.h"
#include "core/MessageBox.h"
#include "core/WinApiUtils.h"
#include "core/WinExecute.h"
#include "platform/EventLog.h"

namespace {

constexpr uint16_t kEventCategory = 2;

}  // namespace

int TPlanerHost::Today() { return TodayAsDays(); }

uint32_t TPlanerHost::StartBackupProgram(const std::string& Program,
                                         const std::vector<std::string>& Args, bool Wait) {
  std::vector<std::string> Line = {Program};
  Line.insert(Line.end(), Args.begin(), Args.end());
  try {
    TProcessHandle Child = StartProcess(Line, "");
    if (!Wait) {
      // The planner ends while the backup runs; the child is not waited for.
      Child.Reset();
      return 0;
    }
    return WaitForProcess(Child, 0, true);
  } catch (const EProcessError& E) {
    return E.ErrorCode != 0 ? E.ErrorCode : 2;
  }
}

void TPlanerHost::Event(TEventKind Kind, uint32_t Id, const std::vector<std::string>& Strings) {
  if (!IsEventSourceRegistered("Zembra")) return;
  uint16_t Type = EVENTLOG_INFORMATION_TYPE;
  if (Kind == TEventKind::ekWarning) Type = EVENTLOG_WARNING_TYPE;
  if (Kind == TEventKind::ekError) Type = EVENTLOG_ERROR_TYPE;
  WriteEventLog("Zembra", Type, kEventCategory, Id, Strings);
}

// A "|" in a schedule's name or a path would otherwise cut the text into a
// caption and the rest: the empty caption before it keeps the text whole.
void TPlanerHost::Info(const std::string& Text, int Seconds) { InfoDialog("|" + Text, Seconds); }

void TPlanerHost::Error(const std::string& Text) { ErrorDialog("|" + Text); }

bool TPlanerHost::Confirm(const std::string& Text) { return ConfirmDialog("|" + Text); }

bool TPlanerHost::SaveCounters(int Index, const TSchedTask& Sched, int Today, std::string& Error) {
  return WriteScheduleCounters(iniName_, Index, Sched, Today, Error);
}

void UsePlanerSystemLog() { SetSystemLogIdent("ZvPlaner"); }

bool PlanerIsBatch() {
  const passwd* Pw = getpwuid(geteuid());
  return Pw && IsBatchLogon(Pw->pw_name);
}
