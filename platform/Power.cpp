/*
 * Turns a power action into an argument vector and either starts it as a child process, with no
 * shell in between, or in a dry run appends its text to a log in memory. Both ways the result is
 * returned and also left as the last error. The clock functions at the end share no state with
 * this and let a caller measure time awake and time suspended.
 */
#include "platform/Power.h"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/SysErrors.h"

extern char** environ;

namespace {

std::atomic<bool> gDryRun{false};
// Guards gDryRunLog only; the switch is atomic and is read without it.
std::mutex gLogMutex;
std::vector<std::string> gDryRunLog;

// The variable is looked up on each call, so SetPowerDryRun(false) does not end a dry run that the
// environment asks for.
bool DryRunRequested() {
  if (gDryRun) return true;
  const char* value = std::getenv("ZEMBRA_POWER_DRY_RUN");
  return value && *value;
}

// The session the process belongs to; logind also understands "self" for a
// process started from one without the variable set.
std::string SessionId() {
  const char* value = std::getenv("XDG_SESSION_ID");
  return value && *value ? std::string(value) : std::string("self");
}

// For the log only: an argument with a blank in it could not be told from two, so the real run
// passes the vector itself.
std::string Joined(const std::vector<std::string>& Args) {
  std::string text;
  for (const std::string& arg : Args) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  return text;
}

uint32_t Fail(uint32_t Code) {
  SetLastError(Code);
  return Code;
}

}  // namespace

std::vector<std::string> PowerCommand(TPowerAction Action, bool Force) {
  std::vector<std::string> args;
  switch (Action) {
    case TPowerAction::paPowerOff: args = {"systemctl", "poweroff"}; break;
    case TPowerAction::paReboot: args = {"systemctl", "reboot"}; break;
    case TPowerAction::paSuspend: args = {"systemctl", "suspend"}; break;
    case TPowerAction::paHibernate: args = {"systemctl", "hibernate"}; break;
    // Returns at once, so Force changes nothing here; with paReboot it gives "systemctl reboot
    // --ignore-inhibitors".
    case TPowerAction::paLogoff: return {"loginctl", "terminate-session", SessionId()};
    case TPowerAction::paLock: return {"loginctl", "lock-session", SessionId()};
  }
  if (Force) args.push_back("--ignore-inhibitors");
  return args;
}

uint32_t RunPowerAction(TPowerAction Action, bool Force) {
  std::vector<std::string> args = PowerCommand(Action, Force);
  if (DryRunRequested()) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gDryRunLog.push_back(Joined(args));
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
  }

  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn has
  // returned.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns its error number instead of setting errno.
  if (err != 0) return Fail(SysErrorFromErrno(err));

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(SetLastErrorFromErrno());
  }
  // posix_spawnp may report a missing program only through the child's
  // exit code 127.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return Fail(ERROR_FILE_NOT_FOUND);
  // A child ended by a signal has no exit code and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(ERROR_NOT_SUPPORTED);
  SetLastError(ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

void SetPowerDryRun(bool DryRun) { gDryRun = DryRun; }

bool PowerDryRun() { return DryRunRequested(); }

std::vector<std::string> PowerDryRunLog() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gDryRunLog;
}

void ClearPowerDryRunLog() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gDryRunLog.clear();
}

namespace {

int64_t ClockMs(clockid_t Clock) {
  timespec Ts{};
  clock_gettime(Clock, &Ts);
  // 12 s and 345678901 ns give 12345; the rest of a millisecond is cut off.
  return static_cast<int64_t>(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
}

}  // namespace

int64_t MonotonicMs() { return ClockMs(CLOCK_MONOTONIC); }

int64_t SuspendedMsSinceBoot() {
  // Read back to back; the difference moves only by a suspend.
  const int64_t Monotonic = ClockMs(CLOCK_MONOTONIC);
  const int64_t Boot = ClockMs(CLOCK_BOOTTIME);
  return Boot > Monotonic ? Boot - Monotonic : 0;
}
