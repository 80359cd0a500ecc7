/*
 * Reduces exit flags and end actions to one power action and hands it to the power executor.
 * EndSessionBy goes through the two Confirm functions with an empty message, so it asks nothing. A
 * declined question stops before any command runs.
 */
#include "app/logic/SessionEnd.h"

#include "core/MessageBox.h"
#include "core/WinApiUtils.h"
#include "platform/Power.h"
#include "platform/SysErrors.h"

namespace {

// Restart wins over power off when both bits are set. EWX_LOGOFF is 0 and cannot be tested, so
// logging off is what remains.
TPowerAction ExitAction(uint32_t Flags) {
  if ((Flags & EWX_REBOOT) != 0) return TPowerAction::paReboot;
  if ((Flags & (EWX_SHUTDOWN | EWX_POWEROFF)) != 0) return TPowerAction::paPowerOff;
  return TPowerAction::paLogoff;
}

// An empty message counts as consent, without a dialog.
bool UserDeclined(const std::string& Message) {
  return !Message.empty() && !ConfirmDialog(Message);
}

}  // namespace

bool EnableShutdownPrivilege() { return true; }

bool ConfirmExitWindows(const std::string& Message, uint32_t Flags, uint32_t) {
  if (UserDeclined(Message)) return false;
  if (!EnableShutdownPrivilege()) return false;
  return RunPowerAction(ExitAction(Flags), (Flags & EWX_FORCE) != 0) == ERROR_SUCCESS;
}

bool ConfirmShutdown(const std::string& Message, bool Restart, uint32_t) {
  if (UserDeclined(Message)) return false;
  if (!EnableShutdownPrivilege()) return false;
  const TPowerAction Action = Restart ? TPowerAction::paReboot : TPowerAction::paPowerOff;
  return RunPowerAction(Action, true) == ERROR_SUCCESS;
}

bool StandbyOrHibernate(bool Hibernate) {
  if (!EnableShutdownPrivilege()) return false;
  return SuspendSystem(Hibernate, false, false);
}

bool EndSessionBy(TDownMode Mode) {
  switch (Mode) {
    case dmNone: return false;
    case dmPowerOff:
      return ConfirmExitWindows("", EWX_POWEROFF | EWX_FORCEIFHUNG, SHTDN_REASON_FLAG_PLANNED);
    // These three power off or restart with force; only dmRestart restarts.
    case dmShutdown:
    case dmRestart:
    case dmIdleOff:
      return ConfirmShutdown("", Mode == dmRestart, SHTDN_REASON_FLAG_PLANNED);
    case dmHybrid:
      return ConfirmExitWindows("", EWX_HYBRID_SHUTDOWN | EWX_SHUTDOWN | EWX_FORCEIFHUNG,
                                SHTDN_REASON_FLAG_PLANNED);
    // Leaves the switch for the logoff below, where a value outside the enumeration would also end
    // up.
    case dmLogOff: break;
  }
  return ConfirmExitWindows("", EWX_LOGOFF | EWX_FORCEIFHUNG, SHTDN_REASON_FLAG_PLANNED);
}
