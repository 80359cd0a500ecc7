/*
 * Gives the tests their surroundings: folders, shell commands, catalogs, environment variables,
 * locales and memory readings. Outside programs go through Run, with ShellQuote around the paths
 * and names put into a command line, and success is read from the exit code or from the files left
 * behind. The scope classes save the old state when made and restore it when destroyed, so nested
 * ones must end in reverse order. Environment variables, the time zone and ProgDir belong to the
 * whole process, whereas ThreadLocale switches the locale of the calling thread.
 */
#include "support/TestSupport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <sys/wait.h>
#include <pwd.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <ctime>

#include "core/Languages.h"
#include "core/ProgramInfo.h"
#include "core/Translate.h"

namespace zvtest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zvtest-XXXXXX";
  // mkdtemp writes the final name over the six X in place, so it needs a writable buffer that ends
  // in a zero byte.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again so a test that removed write bits cannot
  // leave its folder behind.
  Run("chmod -R u+rwx " + ShellQuote(path_) + " 2>/dev/null");
  // The error_code overload does not throw for a file it cannot remove, which matters in a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

// The parentheses make the redirections cover the whole line: for "a; b" the output of both
// reaches the pipe. When popen fails, the result keeps exitCode -1 and an empty out.
CommandResult Run(const std::string& commandLine) {
  CommandResult result;
  // Never the terminal the tests were started from: a program that asks
  // there would wait for an answer nobody gives.
  std::string full = "(" + commandLine + ") 2>&1 </dev/null";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) result.out.append(buf.data(), n);
  // Closed only after reading to the end, so a command with much output cannot block on a full
  // pipe. "exit 3" gives 3; a shell killed by a signal leaves -1.
  int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

bool HaveTool(const std::string& name) {
  return Run("command -v " + ShellQuote(name) + " >/dev/null").exitCode == 0;
}

bool IsRoot() { return geteuid() == 0; }

int RunAccountTool(const std::string& Command) {
  int Code = -1;
  // Any nonzero code is tried again, so a lasting error costs 19 pauses of 250 ms, 4.75 s, before
  // it is returned.
  for (int Attempt = 0; Attempt < 20 && Code != 0; ++Attempt) {
    if (Attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Code = Run(Command + " 2>&1").exitCode;
  }
  return Code;
}

bool RunAsNobody(const std::string& Dir) {
  // This also ends the recursion: the child started below is no longer root and goes on with the
  // test body here.
  if (!IsRoot()) return true;
  const struct passwd* Nobody = getpwnam("nobody");
  if (!Nobody || !HaveTool("runuser")) {
    ADD_FAILURE() << "no unprivileged user to run as";
    return false;
  }
  const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string Name = std::string(Test->test_suite_name()) + "." + Test->name();
  const std::string Tmp = Dir + "/nobody";
  std::filesystem::create_directories(Tmp);
  // 0711 lets the other account pass through Dir to its own folder by name, without being able to
  // list Dir.
  EXPECT_EQ(chmod(Dir.c_str(), 0711), 0);
  EXPECT_EQ(chown(Tmp.c_str(), Nobody->pw_uid, Nobody->pw_gid), 0);
  // Resolved here and not in the command line, where /proc/self would be a process of the shell.
  const std::string Self = std::filesystem::read_symlink("/proc/self/exe");
  // Its own account state below its home, not the one of the tests' account.
  const CommandResult Out = Run("runuser -u nobody -- env -u XDG_STATE_HOME TMPDIR=" + ShellQuote(Tmp) + " HOME=" + ShellQuote(Tmp) +
                                " " + ShellQuote(Self) + " --gtest_filter=" + ShellQuote(Name) + " 2>&1");
  EXPECT_EQ(Out.exitCode, 0) << Out.out;
  // A child that skipped or ran nothing has not shown anything.
  EXPECT_NE(Out.out.find("[  PASSED  ] 1 test"), std::string::npos) << Out.out;
  EXPECT_EQ(Out.out.find("[  SKIPPED ]"), std::string::npos) << Out.out;
  return false;
}

namespace {
// A "Vm...:  1234 kB" field of /proc/self/status in bytes; -1 when missing.
int64_t StatusBytes(const std::string& field) {
  // The leading line break ties the name to the start of a line. The 2 skips that break and the
  // colon, and strtoll stops before " kB": "VmRSS:  1234 kB" gives 1234 * 1024 = 1263616.
  const std::string status = ReadFileBytes("/proc/self/status");
  const size_t p = status.find("\n" + field + ":");
  if (p == std::string::npos) return -1;
  return std::strtoll(status.c_str() + p + field.size() + 2, nullptr, 10) * 1024;
}
}  // namespace

MemoryPeak::MemoryPeak() {
  // Writing 5 resets the high-water mark to the present resident size. It must come before start_
  // is read, and close() flushes the write so that a refusal shows in good().
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.close();
  start_ = StatusBytes("VmRSS");
  // After a reset the peak lies close to the present size; a gap of 4 MiB or more means that the
  // old peak is still there.
  valid_ = refs.good() && start_ >= 0 && StatusBytes("VmHWM") - start_ < (int64_t(4) << 20);
}

// Reads the peak, not the present size, so memory already freed again still counts.
int64_t MemoryPeak::Growth() const { return StatusBytes("VmHWM") - start_; }

// A file that cannot be opened gives an empty string, just like an empty file; HasLocale relies on
// that.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A quote inside the text closes the quoting, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. Empty text gives '', which still counts as one argument.
std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

namespace {

std::string PoQuoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default: q += c;
    }
  }
  return q + "\"";
}

}  // namespace

std::string PoText(const std::string& languageName,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string header = "Content-Type: text/plain; charset=UTF-8\n";
  if (!languageName.empty()) header += "X-Language-Name: " + languageName + "\n";
  // The entry with the empty msgid is the catalog's header, from which gettext takes the character
  // set.
  std::string text = "msgid \"\"\nmsgstr " + PoQuoted(header) + "\n";
  for (const auto& [id, str] : entries) text += "\nmsgid " + PoQuoted(id) + "\nmsgstr " + PoQuoted(str) + "\n";
  return text;
}

CommandResult BuildCatalogs(const std::string& poDir, const std::string& programDir) {
  // cmake takes the -D definitions into account only when they stand before -P.
  return Run(ShellQuote(ZV_CMAKE_COMMAND) + " -DPO_DIR=" + ShellQuote(poDir) +
             " -DOUT_DIR=" + ShellQuote(programDir) + " -P " + ShellQuote(ZV_CATALOG_SCRIPT));
}

// Entries goes into the file as it is, so the caller escapes it, unlike the pairs of PoText. The
// .po file stays beside the .mo file.
std::string CompileCatalog(const std::string& LocaleDir, const std::string& Language,
                           const std::string& Domain, const std::string& Entries) {
  const std::string Folder = LocaleDir + "/" + Language + "/LC_MESSAGES";
  std::filesystem::create_directories(Folder);
  const std::string Po = Folder + "/" + Domain + ".po";
  WriteFileBytes(Po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + Entries);
  const CommandResult R = Run("msgfmt -o " + ShellQuote(Folder + "/" + Domain + ".mo") + " " + ShellQuote(Po));
  // The prefix keeps the result nonempty on failure even if msgfmt printed nothing.
  return R.exitCode == 0 ? std::string() : "msgfmt: " + R.out;
}

// old_ stays without a value when the variable was unset, which differs from set but empty. The
// name is kept as a pointer and must outlive the object, as a literal does.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_, old_->c_str(), 1);
  else
    unsetenv(name_);
}

ScopedLanguage::ScopedLanguage() : progDir_(ProgDir), cfgFile_(LangCfgFile) {}

// This body runs before the ScopedEnv members are destroyed; they put the four variables back
// afterwards.
ScopedLanguage::~ScopedLanguage() {
  // While the environment still names no language.
  UseLanguage("");
  ProgDir = progDir_;
  LangCfgFile = cfgFile_;
  // Cleared, not restored: the code is empty after the scope whatever it was before.
  CurrentLangCode.clear();
}

// Nothing calls accept: clients connect through the listen backlog. Path must not exist yet, or
// bind fails, and must fit into sun_path with its zero byte.
FakeDisplay::FakeDisplay(const std::string& Path) {
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  std::snprintf(Address.sun_path, sizeof Address.sun_path, "%s", Path.c_str());
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || listen(fd_, 8) != 0)
    throw std::runtime_error("cannot listen on " + Path);
  // Set only once the socket listens, so a failed constructor leaves WAYLAND_DISPLAY alone.
  wayland_.emplace("WAYLAND_DISPLAY", Path);
}

FakeDisplay::~FakeDisplay() {
  if (fd_ >= 0) close(fd_);
}

namespace {

bool HasLocale(const std::string& dir, const std::string& name) {
  return !dir.empty() && !ReadFileBytes(dir + "/" + name + "/LC_NUMERIC").empty();
}

locale_t LoadLocale(const char* name) {
  if (std::string(name) == "C") return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // A death test's child process finds the locale its parent found.
  const char* inherited = std::getenv("LOCPATH");
  std::string base = inherited && HasLocale(inherited, name) ? std::string(inherited) : LocaleDir({name});
  if (base.empty()) return nullptr;
  // newlocale searches LOCPATH, so it is set first. It stays set afterwards, which is how a child
  // process finds the same folder.
  setenv("LOCPATH", base.c_str(), 1);
  return newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
}

}  // namespace

std::string LocaleDir(const std::vector<std::string>& names) {
  const auto hasAll = [&](const std::string& dir) {
    for (const std::string& name : names)
      if (!HasLocale(dir, name)) return false;
    return true;
  };
#ifdef ZV_TEST_LOCALE_DIR
  // LOCPATH gets one folder, so the shared one serves only if it holds every name; otherwise all
  // of them are built in the private one.
  if (hasAll(ZV_TEST_LOCALE_DIR)) return ZV_TEST_LOCALE_DIR;
#endif
  // Started outside CTest, or a locale the shared folder lacks.
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  // Made at the first call that gets this far and removed when the process exits.
  static TempDir own;
  for (const std::string& name : names) {
    if (HasLocale(own.path(), name)) continue;
    // "de_DE.UTF-8" gives "de_DE"; a name without a dot is taken whole.
    const std::string lang = name.substr(0, name.find('.'));
    Run("localedef -i " + ShellQuote(lang) + " -f UTF-8 " + ShellQuote(own / name));
    // The file decides, not the exit code, because localedef can return nonzero for mere warnings.
    if (!HasLocale(own.path(), name)) return {};
  }
  return own.path();
}

ThreadLocale::ThreadLocale(const char* name) : loc_(LoadLocale(name)) {
  if (loc_) old_ = uselocale(loc_);
}

ThreadLocale::~ThreadLocale() {
  if (!loc_) return;
  // The thread must leave the locale before it is freed; freeing one still in use is undefined.
  uselocale(old_);
  freelocale(loc_);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) old_ = old;
  // The old value was copied above because setenv may invalidate the pointer from getenv.
  setenv("TZ", zone, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // The old zone must be back in the environment before tzset reads it.
  if (old_)
    setenv("TZ", old_->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace zvtest
