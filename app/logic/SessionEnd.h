#pragma once
// Ending the session or the machine and putting it to sleep, through the
// power executor of platform/Power.h (systemctl, loginctl). Its dry-run
// switch keeps tests and trial runs from ending anything.
#include <cstdint>
#include <string>

#include "core/ZvSettings.h"

// Flags of ConfirmExitWindows, by their Windows values.
inline constexpr uint32_t EWX_LOGOFF = 0x00000000;
inline constexpr uint32_t EWX_SHUTDOWN = 0x00000001;
inline constexpr uint32_t EWX_REBOOT = 0x00000002;
inline constexpr uint32_t EWX_FORCE = 0x00000004;
inline constexpr uint32_t EWX_POWEROFF = 0x00000008;
inline constexpr uint32_t EWX_FORCEIFHUNG = 0x00000010;
inline constexpr uint32_t EWX_HYBRID_SHUTDOWN = 0x00400000;

// Reason code of a planned end.
inline constexpr uint32_t SHTDN_REASON_FLAG_PLANNED = 0x80000000;

// No right needs switching on for these commands: always true.
bool EnableShutdownPrivilege();

// With a Message, asks it (Yes/No) first and gives false on No. Then ends
// the session by Flags: log off, or power off (shutdown, power off and
// hybrid shutdown all power off), or restart. EWX_FORCE ignores the
// inhibitors that programs hold. Reason has no counterpart and is only
// accepted. True when the command succeeded; otherwise the thread's last
// error tells why.
bool ConfirmExitWindows(const std::string& Message, uint32_t Flags, uint32_t Reason);

// The same question, then power off (or restart) at once, ignoring the
// inhibitors of other programs.
bool ConfirmShutdown(const std::string& Message, bool Restart, uint32_t Reason);

// Suspends to memory, or hibernates. True only when the system accepted the
// command: a refused suspend is reported, never taken for done.
bool StandbyOrHibernate(bool Hibernate);

// Ends the session or the machine as an end action Mode asks, without a
// question: power off (also shutdown, idle-off), restart and hybrid
// shutdown ignore the inhibitors of hung programs as the end of a run does;
// log off for dmLogOff. false for dmNone or when the command failed (the
// thread's last error tells why).
bool EndSessionBy(TDownMode Mode);
