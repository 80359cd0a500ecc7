/*
 * Collects login sessions from logind's state files or from utmp records, and finds the session of
 * a process through /proc. Both readers turn their source into TLoginSession entries, append them
 * to the caller's list and sort the whole list, including what it held before. The text parsers
 * are separate from the file access and work on any string. Nothing about sessions is remembered
 * between calls, so each call sees the present state.
 */
#include "platform/Identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <paths.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/SysErrors.h"

namespace {

struct TDirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using TDirPtr = std::unique_ptr<DIR, TDirCloser>;

struct TFileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using TFilePtr = std::unique_ptr<FILE, TFileCloser>;

// Reads until the end instead of asking for the size first, because files in /proc report a size
// of 0. Text is left alone when the file cannot be opened.
bool ReadWholeFile(const std::string& FileName, std::string& Text) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  Text = buf.str();
  return true;
}

bool IsDirectory(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The text must be one decimal number, followed at most by spaces and newlines, as /proc files end
// in one: "12\n" gives 12, while "12a" and "" fail. A minus sign is accepted, so callers check the
// range themselves.
bool ParseNumber(const std::string& Text, long long& Value) {
  if (Text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would look
  // like a failure here.
  errno = 0;
  Value = std::strtoll(Text.c_str(), &end, 10);
  if (errno != 0 || !end || end == Text.c_str()) return false;
  while (*end == '\n' || *end == ' ') ++end;
  return *end == '\0';
}

// The name lies in buffer and is copied into the result before buffer goes. An unknown id is no
// error for getpwuid_r: it returns 0 and leaves found null.
std::string UserNameOfUid(uint32_t Uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(Uid), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      !found || !found->pw_name)
    return {};
  return found->pw_name;
}

// A fixed-size text field of a login record, which need not end in a zero.
template <size_t N>
std::string FieldText(const char (&Field)[N]) {
  return std::string(Field, strnlen(Field, N));
}

// Sessions with an unknown start (0) come first. Equal starts are ordered by Id as text, so "10"
// comes before "2".
void SortOldestFirst(std::vector<TLoginSession>& List) {
  std::stable_sort(List.begin(), List.end(), [](const TLoginSession& a, const TLoginSession& b) {
    if (a.StartUsec != b.StartUsec) return a.StartUsec < b.StartUsec;
    return a.Id < b.Id;
  });
}

}  // namespace

bool LogindAvailable(const std::string& RunDir) {
  return IsDirectory(RunDir + "/system") && IsDirectory(RunDir + "/sessions");
}

// Session is reset first, so a missing key or a number out of range leaves the default. Keys may
// come in any order, the last of a repeated key counts, and a value may itself contain "=".
bool ParseLogindSession(const std::string& Id, const std::string& Text, TLoginSession& Session) {
  Session = TLoginSession();
  Session.Id = Id;
  // Kept aside until all lines are read, because STATE takes precedence wherever it stands in the
  // record.
  std::string active;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    long long number = 0;
    // UINT32_MAX itself is refused, as it marks an unknown user.
    if (key == "UID" && ParseNumber(value, number) && number >= 0 && number < UINT32_MAX)
      Session.Uid = static_cast<uint32_t>(number);
    else if (key == "USER")
      Session.User = value;
    else if (key == "CLASS")
      Session.Class = value;
    else if (key == "TYPE")
      Session.Type = value;
    else if (key == "STATE")
      Session.State = value;
    else if (key == "ACTIVE")
      active = value;
    else if (key == "REMOTE")
      Session.Remote = value == "1";
    else if (key == "REMOTE_HOST")
      Session.RemoteHost = value;
    else if (key == "REALTIME" && ParseNumber(value, number) && number > 0)
      Session.StartUsec = number;
    else if (key == "LEADER" && ParseNumber(value, number) && number > 0 && number <= INT32_MAX)
      Session.Leader = static_cast<int>(number);
    else if (key == "TTY")
      Session.Tty = value;
  }
  // Older records carry only the ACTIVE flag.
  if (Session.State.empty()) Session.State = active == "1" ? "active" : "online";
  // A record without USER can still be used when its UID has an account.
  if (Session.User.empty() && Session.Uid != UINT32_MAX) Session.User = UserNameOfUid(Session.Uid);
  return !Session.User.empty();
}

bool ReadLogindSessions(std::vector<TLoginSession>& List, const std::string& RunDir) {
  std::string dir = RunDir + "/sessions";
  TDirPtr d(opendir(dir.c_str()));
  if (!d) return false;
  while (struct dirent* entry = readdir(d.get())) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    // "<id>.ref" are the sessions' FIFOs.
    if (name.find('.') != std::string::npos) continue;
    std::string path = dir + "/" + name, text;
    struct stat st {};
    // Opening a FIFO for reading could block, so anything but a regular file is passed over before
    // the open. A session that ended since readdir fails here or at the read and is skipped too.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!ReadWholeFile(path, text)) continue;
    TLoginSession session;
    if (ParseLogindSession(name, text, session)) List.push_back(std::move(session));
  }
  SortOldestFirst(List);
  return true;
}

// Only a line that starts with the key counts: "DISPLAY=2" gives "2". The first such line decides.
std::string LogindDisplaySession(uint32_t Uid, const std::string& RunDir) {
  std::string text;
  if (!ReadWholeFile(RunDir + "/users/" + std::to_string(Uid), text)) return {};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("DISPLAY=", 0) == 0) return line.substr(8);
  return {};
}

std::string SystemUtmpFile() { return _PATH_UTMP; }

bool ReadUtmpSessions(std::vector<TLoginSession>& List, const std::string& File) {
  // Read as plain records: the C library's utmp reader keeps one global
  // position per process.
  TFilePtr f(std::fopen(File.c_str(), "rbe"));
  if (!f) return false;
  struct utmpx record;
  // A record cut short at the end of the file ends the loop and is not used.
  while (std::fread(&record, sizeof record, 1, f.get()) == 1) {
    if (record.ut_type != USER_PROCESS || record.ut_pid <= 0) continue;
    // A login whose process has gone was not logged out properly.
    if (!ProcessExists(record.ut_pid)) continue;
    TLoginSession session;
    session.Tty = FieldText(record.ut_line);
    // The prefix keeps these ids apart from logind's: the line "pts/0" becomes "utmp:pts/0".
    session.Id = "utmp:" + session.Tty;
    session.User = FieldText(record.ut_user);
    session.RemoteHost = FieldText(record.ut_host);
    // A host of the form ":0" names a local X display.
    session.Remote = !session.RemoteHost.empty() && session.RemoteHost[0] != ':';
    session.State = "active";
    // Widened before the multiplication, since the seconds field of a record may have only 32
    // bits.
    session.StartUsec = static_cast<int64_t>(record.ut_tv.tv_sec) * 1000000 + record.ut_tv.tv_usec;
    session.Leader = record.ut_pid;
    if (!session.User.empty()) List.push_back(std::move(session));
  }
  SortOldestFirst(List);
  return true;
}

// From "0::/user.slice/user-1000.slice/session-2.scope" this takes "2". A line without both
// markers, or with nothing between them, is passed over and the next one tried.
std::string SessionIdFromCgroup(const std::string& CgroupText) {
  static const std::string kPrefix = "/session-", kSuffix = ".scope";
  std::istringstream in(CgroupText);
  std::string line;
  while (std::getline(in, line)) {
    size_t start = line.find(kPrefix);
    if (start == std::string::npos) continue;
    start += kPrefix.size();
    size_t end = line.find(kSuffix, start);
    if (end == std::string::npos || end == start) continue;
    return line.substr(start, end - start);
  }
  return {};
}

// An unreadable cgroup file and one without a session scope both lead on to the audit id. A
// process that has ended gives "".
std::string ProcessLoginSession(int Pid) {
  std::string base = "/proc/" + std::to_string(Pid) + "/", text;
  if (ReadWholeFile(base + "cgroup", text)) {
    std::string id = SessionIdFromCgroup(text);
    if (!id.empty()) return id;
  }
  if (!ReadWholeFile(base + "sessionid", text)) return {};
  long long number = 0;
  // (uint32_t)-1 marks a process outside any audited login.
  if (!ParseNumber(text, number) || number <= 0 || number >= UINT32_MAX) return {};
  // Written anew from the number, which drops the newline of the file.
  return std::to_string(number);
}

// Processes are the entries of /proc whose names are numbers; others, such as "self", fail in
// ParseNumber. The list is a snapshot: a process may end before the caller uses its id.
uint32_t ListProcessIds(std::vector<int>& Pids) {
  TDirPtr d(opendir("/proc"));
  if (!d) return SysErrorFromErrno(errno);
  while (struct dirent* entry = readdir(d.get())) {
    long long pid = 0;
    if (ParseNumber(entry->d_name, pid) && pid > 0 && pid <= INT32_MAX)
      Pids.push_back(static_cast<int>(pid));
  }
  return 0;
}

// Signal 0 only checks and sends nothing; EPERM means that the process is there but belongs to
// someone else. Ids of 0 and below are refused first because kill would take them as process
// groups.
bool ProcessExists(int Pid) {
  if (Pid <= 0) return false;
  return kill(Pid, 0) == 0 || errno == EPERM;
}

// Trying all three descriptors still finds the terminal when, say, only the input is redirected.
// "/dev/pts/0" becomes "pts/0", the form that TLoginSession::Tty has.
std::string OwnTerminalLine() {
  char name[256];
  for (int fd = 0; fd <= 2; ++fd) {
    if (ttyname_r(fd, name, sizeof name) != 0) continue;
    std::string line = name;
    if (line.rfind("/dev/", 0) == 0) line.erase(0, 5);
    return line;
  }
  return {};
}
