#pragma once
#include <locale.h>

// Small helpers shared by the tests: a fresh temporary folder per test,
// running an outside tool and reading what it printed, and file I/O.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it
// when the object goes out of scope.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

struct CommandResult {
  int exitCode = -1;  // -1 when the command did not end normally
  std::string out;    // standard output and standard error together
};

// Runs a shell command line (tests only: the product never uses a shell).
CommandResult Run(const std::string& commandLine);

// true when the program is on PATH
bool HaveTool(const std::string& name);

bool IsRoot();

// useradd, userdel and the like, tried again for a while: they refuse while
// another one holds the account files. The last exit code.
int RunAccountTool(const std::string& Command);

// Root reads every file and lists every folder, so a test of what an
// unreadable file or folder does proves nothing as root. Called first in
// such a test: as root, the running test is run again in a child of this
// program by the unprivileged account "nobody" (with a temporary folder and
// home of its own below Dir, which it opens for that account), its failure
// is this test's, and the result is false: the caller returns. Otherwise
// true: the caller is that account, or not root, and goes on.
bool RunAsNobody(const std::string& Dir);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// How far the resident memory of this process rises above its level when
// the object is made (bytes). The kernel's high-water mark (VmHWM) is reset
// then, so a peak reached by earlier tests does not hide a later one.
class MemoryPeak {
public:
  MemoryPeak();
  // false when the kernel refused the reset: Growth() then means nothing.
  bool Valid() const { return valid_; }
  int64_t Growth() const;

private:
  bool valid_ = false;
  int64_t start_ = 0;
};

// Single quotes for a shell command line.
std::string ShellQuote(const std::string& text);

// The text of a small translation catalog (a .po file) in UTF-8: the header
// names the language (X-Language-Name, left out when empty), then each
// (msgid, msgstr) pair, escaped as gettext reads them.
std::string PoText(const std::string& languageName,
                   const std::vector<std::pair<std::string, std::string>>& entries);

// Runs the build's catalog step (cmake/ZvCatalogs.cmake) on poDir for the
// program folder programDir, as the build does for po/ and bin/.
CommandResult BuildCatalogs(const std::string& poDir, const std::string& programDir);

// Compiles a gettext catalog with msgfmt into
// LocaleDir/<Language>/LC_MESSAGES/<Domain>.mo from Entries (the .po lines
// after the UTF-8 header). The msgfmt output when it failed, else empty.
std::string CompileCatalog(const std::string& LocaleDir, const std::string& Language,
                           const std::string& Domain, const std::string& Entries);

// Sets (or, with nullopt, removes) an environment variable for one scope and
// puts the previous state back.
class ScopedEnv {
public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

// The process's language for one scope: the environment names none
// (LANGUAGE, LC_ALL, LC_MESSAGES and LANG unset), and ProgDir, LangCfgFile,
// CurrentLangCode and gettext's language are put back afterwards.
class ScopedLanguage {
public:
  ScopedLanguage();
  ~ScopedLanguage();
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
  ScopedEnv language_{"LANGUAGE", std::nullopt};
  ScopedEnv lcAll_{"LC_ALL", std::nullopt};
  ScopedEnv lcMessages_{"LC_MESSAGES", std::nullopt};
  ScopedEnv lang_{"LANG", std::nullopt};
  std::string progDir_;
  std::string cfgFile_;
};

// A Wayland display for one scope, as far as a program can tell: a socket
// at Path that accepts connections, named by WAYLAND_DISPLAY, with DISPLAY
// unset.
class FakeDisplay {
public:
  explicit FakeDisplay(const std::string& Path);
  ~FakeDisplay();
  FakeDisplay(const FakeDisplay&) = delete;
  FakeDisplay& operator=(const FakeDisplay&) = delete;

private:
  int fd_ = -1;
  ScopedEnv x_{"DISPLAY", std::nullopt};
  std::optional<ScopedEnv> wayland_;
};

// A folder for LOCPATH that holds the named locales ("de_DE.UTF-8"). The
// machines running the tests may have only C installed, so CTest compiles
// the usual ones into the build folder once (tools/test-locales.sh); any
// other, or all of them when a test program runs on its own, are compiled
// with localedef into a private folder once per process. Empty when that is
// not possible.
std::string LocaleDir(const std::vector<std::string>& names);

// A real locale for the calling thread (uselocale) for one scope, from
// LocaleDir. Ok() is false when there is none: the test should skip
// (ZV_NEED_LOCALE).
class ThreadLocale {
public:
  explicit ThreadLocale(const char* name);
  ~ThreadLocale();
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  bool Ok() const { return loc_ != nullptr; }

private:
  locale_t loc_ = nullptr;
  locale_t old_ = nullptr;
};

#define ZV_NEED_LOCALE(scope) \
  if (!(scope).Ok()) GTEST_SKIP() << "cannot build a locale with localedef"

// TZ for one scope, with tzset() on entry and exit.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  std::optional<std::string> old_;
};

}  // namespace zvtest
