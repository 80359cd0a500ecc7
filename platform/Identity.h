#pragma once
// Logon sessions as the login manager (systemd-logind) and, where it does not
// run, the login records (utmp) know them, and which session a process
// belongs to.
#include <cstdint>
#include <string>
#include <vector>

struct TLoginSession {
  // logind's session id ("2", "c1"); for a login record "utmp:" + its line.
  std::string Id;
  uint32_t Uid = UINT32_MAX;  // UINT32_MAX: unknown (login records carry only the name)
  std::string User;
  // logind's class ("user", "greeter", "background", ...); empty for a login
  // record, which only ever describes a user's login.
  std::string Class;
  std::string Type;   // "x11", "wayland", "tty", ...; empty when unknown
  std::string State;  // "active", "online", "closing"; "active" for a live login record
  bool Remote = false;
  std::string RemoteHost;
  int64_t StartUsec = 0;  // start in microseconds since 1970 (UTC); 0 when unknown
  int Leader = 0;         // process id of the session leader; 0 when unknown
  std::string Tty;        // "tty2", "pts/0"; empty when none
};

// logind keeps its session state below this folder.
inline constexpr const char* kLogindRunDir = "/run/systemd";

// true when the system runs systemd-logind (the system was booted with
// systemd and keeps session state).
bool LogindAvailable(const std::string& RunDir = kLogindRunDir);

// The sessions logind keeps in RunDir/sessions, oldest first. false when the
// folder cannot be read; files that are not session records are skipped.
bool ReadLogindSessions(std::vector<TLoginSession>& List,
                        const std::string& RunDir = kLogindRunDir);
// One session record (KEY=value lines); false when it names no user.
bool ParseLogindSession(const std::string& Id, const std::string& Text, TLoginSession& Session);
// The session logind shows a user's desktop in (the user record's DISPLAY);
// empty when there is none.
std::string LogindDisplaySession(uint32_t Uid, const std::string& RunDir = kLogindRunDir);

// The user logins of a utmp file that are still open (their login process
// lives), oldest first. false when the file cannot be read.
bool ReadUtmpSessions(std::vector<TLoginSession>& List, const std::string& File);
// The system's utmp file.
std::string SystemUtmpFile();

// The logind session a process runs in ("" when none): the session scope of
// its control group, else its audit session id.
std::string ProcessLoginSession(int Pid);
// The session id in the text of a /proc/<pid>/cgroup file; "" when none.
std::string SessionIdFromCgroup(const std::string& CgroupText);

// The ids of all processes. 0, or the Windows-numbered error when the process
// list cannot be read.
uint32_t ListProcessIds(std::vector<int>& Pids);
// The process exists (also when it belongs to another user).
bool ProcessExists(int Pid);
// The line ("pts/0", "tty2") of the calling process's controlling terminal,
// taken from standard input, output or error; "" when none is a terminal.
std::string OwnTerminalLine();
