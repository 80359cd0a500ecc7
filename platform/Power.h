#pragma once
// Ending or pausing the session and the machine through systemd:
// systemctl poweroff/reboot/suspend/hibernate and loginctl
// terminate-session/lock-session.
//
// The executor has a dry-run switch: it then records the command it would
// run and reports success without running anything. Tests switch it on;
// the environment variable ZEMBRA_POWER_DRY_RUN (any non-empty value) switches
// it on for whole processes, so programs under test cannot end the session.
#include <cstdint>
#include <string>
#include <vector>

enum class TPowerAction { paPowerOff, paReboot, paSuspend, paHibernate, paLogoff, paLock };

// The command line of an action. Force ignores the inhibitors that
// applications hold (the counterpart of closing them by force).
std::vector<std::string> PowerCommand(TPowerAction Action, bool Force);

// Runs the command and waits for it. 0 on success; 2 when the tool is not
// installed; 50 (not supported) when it ran and failed; else the
// Windows-numbered error of starting it. Also sets the thread's last error.
uint32_t RunPowerAction(TPowerAction Action, bool Force);

void SetPowerDryRun(bool DryRun);
bool PowerDryRun();
// The commands recorded in dry-run mode, oldest first, each joined with blanks.
std::vector<std::string> PowerDryRunLog();
void ClearPowerDryRunLog();

// Milliseconds of the monotonic clock, which stands still while the machine
// is suspended.
int64_t MonotonicMs();
// Milliseconds the machine has spent suspended since it booted: the clock
// that counts on through a suspend (CLOCK_BOOTTIME) minus the monotonic
// one. It grows only by a suspend, so a program that reads it twice learns
// whether the machine slept in between, whoever suspended it.
int64_t SuspendedMsSinceBoot();
