/*
 * Finds out which login sessions exist, which one this process belongs to and what type a user's
 * session has. Session queries read the list afresh from logind or, where that does not run, from
 * the login records, and carry a flag for the source because ids and process checks differ between
 * the two. Sessions are classed by LogonTypeOf and converted to TSessionData, their ids folded
 * into a TLuid for comparison. The shared state is the pair of source paths, so
 * SetLogonSessionSources belongs before queries on other threads.
 */
#include "core/LogonSessions.h"

#include <unistd.h>

#include "core/StringUtils.h"
#include "platform/UserHost.h"

namespace {

std::string gLogindRunDir = kLogindRunDir;
std::string gUtmpFile;  // empty: the system's

// Sessions from logind, or from the login records where logind does not run.
bool ReadSessions(std::vector<TLoginSession>& List, bool& FromLogind) {
  FromLogind = LogindAvailable(gLogindRunDir);
  if (FromLogind) return ReadLogindSessions(List, gLogindRunDir);
  return ReadUtmpSessions(List, gUtmpFile.empty() ? SystemUtmpFile() : gUtmpFile);
}

bool IsUserSession(_SECURITY_LOGON_TYPE Type) {
  return Type == _SECURITY_LOGON_TYPE::Interactive ||
         Type == _SECURITY_LOGON_TYPE::RemoteInteractive;
}

TDateTime NowLocal() {
  TDateTime now = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), now);
  return now;
}

// StartUsec counts microseconds since the Unix epoch and a FILETIME counts 100 ns steps, hence the
// factor 10: one second is 1,000,000 in the first and 10,000,000 in the second. A start that is
// zero, negative or not convertible becomes the current time.
TDateTime StartAsLocalDateTime(int64_t StartUsec) {
  TDateTime time = 0;
  if (StartUsec <= 0) return NowLocal();
  FILETIME fileTime = kUnixEpochAsFileTime + static_cast<uint64_t>(StartUsec) * 10;
  if (!FileTimeToLocalDateTime(fileTime, time)) return NowLocal();
  return time;
}

TSessionData ToSessionData(const TLoginSession& Session) {
  TSessionData data;
  data.UserLuid = LuidFromSessionId(Session.Id);
  data.UserName = Session.User;
  data.Domain = HostName();
  data.LogonType = LogonTypeOf(Session);
  data.LogonTime = StartAsLocalDateTime(Session.StartUsec);
  return data;
}

// The result points into List, so it is valid only while that vector lives unchanged; nullptr when
// no id matches.
const TLoginSession* FindSession(const std::vector<TLoginSession>& List, const std::string& Id) {
  for (const auto& s : List)
    if (s.Id == Id) return &s;
  return nullptr;
}

// The session this process belongs to: its own logind session, else the
// session showing its user's desktop (programs started from a desktop often
// run outside the session's own group); for login records, the login on
// this process's terminal.
const TLoginSession* OwnSession(const std::vector<TLoginSession>& List, bool FromLogind) {
  if (!FromLogind) {
    std::string line = OwnTerminalLine();
    return line.empty() ? nullptr : FindSession(List, "utmp:" + line);
  }
  const TLoginSession* own = FindSession(List, ProcessLoginSession(getpid()));
  if (own) return own;
  std::string display = LogindDisplaySession(getuid(), gLogindRunDir);
  return display.empty() ? nullptr : FindSession(List, display);
}

}  // namespace

void SetLogonSessionSources(const std::string& LogindRunDir, const std::string& UtmpFile) {
  gLogindRunDir = LogindRunDir.empty() ? kLogindRunDir : LogindRunDir;
  gUtmpFile = UtmpFile;
}

// An empty class counts as a user login, and classes match by prefix; whatever is neither user nor
// background, such as "greeter", becomes Service.
_SECURITY_LOGON_TYPE LogonTypeOf(const TLoginSession& Session) {
  const std::string& c = Session.Class;
  // Login records know only user logins; logind's classes "user-early" and
  // "user-incomplete" are user sessions too.
  if (c.empty() || c.rfind("user", 0) == 0)
    return Session.Remote ? _SECURITY_LOGON_TYPE::RemoteInteractive
                          : _SECURITY_LOGON_TYPE::Interactive;
  if (c.rfind("background", 0) == 0) return _SECURITY_LOGON_TYPE::Batch;
  return _SECURITY_LOGON_TYPE::Service;
}

TLuid LuidFromSessionId(const std::string& Id) {
  TLuid luid;
  // UINT32_MAX has ten digits, so this limit keeps the 64-bit sum from overflowing. "42" gives
  // LowPart 42, while "4294967296" passes the digit test, fails the range check below and is
  // hashed.
  bool numeric = !Id.empty() && Id.size() <= 10;
  uint64_t number = 0;
  for (char c : Id) {
    numeric = numeric && c >= '0' && c <= '9';
    if (numeric) number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (numeric && number <= UINT32_MAX) {
    luid.LowPart = static_cast<uint32_t>(number);
    return luid;
  }
  // Other ids ("c1", login records) are kept apart from the numeric ones by
  // the high part; FNV-1a spreads them over the low part.
  uint32_t hash = 2166136261u;
  for (unsigned char c : Id) {
    hash ^= c;
    hash *= 16777619u;
  }
  luid.LowPart = hash;
  luid.HighPart = 1;
  return luid;
}

bool GetCurrentSessionData(TSessionData& Data) {
  std::vector<TLoginSession> list;
  bool fromLogind = false;
  if (!ReadSessions(list, fromLogind)) return false;
  const TLoginSession* own = OwnSession(list, fromLogind);
  // Data is written only for an active user session; on false it keeps what the caller had in it.
  if (!own || own->State != "active" || !IsUserSession(LogonTypeOf(*own))) return false;
  Data = ToSessionData(*own);
  return true;
}

TDateTime GetSessionLogonTime() {
  TSessionData data;
  if (!GetCurrentSessionData(data)) return NowLocal();
  return data.LogonTime;
}

// The user's first session in the list decides, since LogonTypeOf never yields seltError; that
// value means no session or an unreadable list.
_SECURITY_LOGON_TYPE GetUserLogonType(const std::string& UserName) {
  std::vector<TLoginSession> list;
  bool fromLogind = false;
  if (!ReadSessions(list, fromLogind)) return _SECURITY_LOGON_TYPE::seltError;
  for (const auto& session : list) {
    if (!SameText(session.User, UserName)) continue;
    _SECURITY_LOGON_TYPE type = LogonTypeOf(session);
    if (type != _SECURITY_LOGON_TYPE::seltError) return type;
  }
  return _SECURITY_LOGON_TYPE::seltError;
}

bool IsBatchLogon(const std::string& UserName) {
  return GetUserLogonType(UserName) == _SECURITY_LOGON_TYPE::Batch;
}

// Built from the effective user id: 1000 gives "S-1-22-1-1000", the form Samba uses for Unix
// users.
std::string GetCurrentUserSid() { return "S-1-22-1-" + std::to_string(geteuid()); }

bool LuidEqual(const TLuid& A, const TLuid& B) {
  return A.LowPart == B.LowPart && A.HighPart == B.HighPart;
}

bool LuidInArray(const TLuid& Luid, const TLuidArray& Luids) {
  for (const auto& l : Luids)
    if (LuidEqual(l, Luid)) return true;
  return false;
}

// Adds to what Luids already holds, one entry per session however many processes it has.
uint32_t GetProcessLogonLuids(int ExcludePid, TLuidArray& Luids) {
  std::vector<int> pids;
  uint32_t error = ListProcessIds(pids);
  if (error != 0) return error;
  for (int pid : pids) {
    if (pid == ExcludePid) continue;
    // A process that ended meanwhile or hides its files is skipped.
    std::string id = ProcessLoginSession(pid);
    if (id.empty()) continue;
    TLuid luid = LuidFromSessionId(id);
    if (!LuidInArray(luid, Luids)) Luids.push_back(luid);
  }
  return 0;
}

bool GetLogonSessions(TSessionList& List) {
  std::vector<TLoginSession> sessions;
  bool fromLogind = false;
  if (!ReadSessions(sessions, fromLogind)) return false;
  TLuidArray luids;
  // This process is left out, so a logind session in which nothing else runs is not listed. Login
  // records need no process scan, as their leader is checked directly.
  if (fromLogind && GetProcessLogonLuids(getpid(), luids) != 0) return false;
  // List may arrive with entries; the result tells whether this call added one.
  size_t before = List.size();
  for (const auto& session : sessions) {
    if (!IsUserSession(LogonTypeOf(session))) continue;
    // A login record's session owns at least its login process.
    bool hasProcess = fromLogind ? LuidInArray(LuidFromSessionId(session.Id), luids)
                                 : session.Leader != getpid() && ProcessExists(session.Leader);
    if (hasProcess) List.push_back(ToSessionData(session));
  }
  return List.size() > before;
}

// Never 0: having no session to list gives -1, just as a failed read does.
int GetLogonSessionCount() {
  TSessionList list;
  if (!GetLogonSessions(list)) return -1;
  return static_cast<int>(list.size());
}
