#pragma once
// The user's logon: when the current session began, whether the program runs
// in a batch logon, how many interactive sessions have processes, and the
// user's security identifier. Sessions come from systemd-logind, or from the
// login records where logind does not run; every function gives a neutral
// answer when neither can be read.
#include <cstdint>
#include <string>
#include <vector>

#include "core/FileTimes.h"
#include "platform/Identity.h"

enum class _SECURITY_LOGON_TYPE : uint32_t {
  seltError = 0,
  seltFiller1 = 1,
  Interactive = 2,
  Network = 3,
  Batch = 4,
  Service = 5,
  Proxy = 6,
  Unlock = 7,
  NetworkCleartext = 8,
  NewCredentials = 9,
  RemoteInteractive = 10,
  CachedInteractive = 11,
  CachedRemoteInteractive = 12
};

// Identifies one logon session.
struct TLuid {
  uint32_t LowPart = 0;
  int32_t HighPart = 0;
};

using TLuidArray = std::vector<TLuid>;

struct TSessionData {
  TLuid UserLuid;
  std::string UserName;
  std::string Domain;  // the computer's name: accounts here are local
  _SECURITY_LOGON_TYPE LogonType = _SECURITY_LOGON_TYPE::seltError;
  TDateTime LogonTime = 0;  // local time
};

using TSessionList = std::vector<TSessionData>;

// The active interactive session of the current process (its own session, or
// the session that shows its user's desktop); false when there is none.
bool GetCurrentSessionData(TSessionData& Data);
// LogonTime of GetCurrentSessionData, or the current local time.
TDateTime GetSessionLogonTime();
// The type of the user's first (oldest) session with a known type, the name
// compared without regard to case; seltError when there is none.
_SECURITY_LOGON_TYPE GetUserLogonType(const std::string& UserName);
// The user's first session is a batch logon (a timer or cron job).
bool IsBatchLogon(const std::string& UserName);
// The effective user as a security identifier in text form: the Unix-user
// identifiers "S-1-22-1-<uid>".
std::string GetCurrentUserSid();

bool LuidEqual(const TLuid& A, const TLuid& B);
bool LuidInArray(const TLuid& Luid, const TLuidArray& Luids);
// 0 and the distinct sessions of all processes but ExcludePid (appended to
// Luids); the Windows-numbered error when the processes cannot be listed.
uint32_t GetProcessLogonLuids(int ExcludePid, TLuidArray& Luids);
// Appends every interactive session that owns a process other than the
// caller; true when it appended at least one.
bool GetLogonSessions(TSessionList& List);
// The number of GetLogonSessions' entries; -1 when there are none or the
// sessions cannot be read (never 0).
int GetLogonSessionCount();

// The logon type of a session: a user's session is Interactive, or
// RemoteInteractive when it came over the network; a background session
// (cron, timers) is Batch; greeters and service managers are Service.
_SECURITY_LOGON_TYPE LogonTypeOf(const TLoginSession& Session);

// Where the sessions are read: logind's run folder and the utmp file (empty:
// the system's). Tests point them at records of their own.
void SetLogonSessionSources(const std::string& LogindRunDir, const std::string& UtmpFile);

// The identifier of a session id of the session sources ("2", "c1",
// "utmp:pts/0").
TLuid LuidFromSessionId(const std::string& Id);
