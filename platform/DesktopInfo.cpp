/*
 * Answers questions about the desktop by running small command-line tools, busctl and gsettings,
 * and by reading the kernel's power file and the password file. The query functions that take a
 * TCommandRunner hold the logic; their overloads without one pass DefaultRunner(), which goes
 * through RunForOutput() with a time limit. The dark-style query also has shared state:
 * PrefetchDesktopPrefersDark() stores a future that the next DesktopPrefersDark() without
 * arguments uses up.
 */
#include "platform/DesktopInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "platform/Process.h"

namespace {

// Limits one program run, not a whole query: the three busctl calls of QuerySleepStates() can
// together take about 9 seconds.
constexpr int kQueryTimeoutMs = 3000;

std::string Trim(const std::string& Text) {
  size_t Begin = Text.find_first_not_of(" \t\r\n");
  if (Begin == std::string::npos) return std::string();
  size_t End = Text.find_last_not_of(" \t\r\n");
  return Text.substr(Begin, End - Begin + 1);
}

TCommandRunner DefaultRunner() {
  return [](const std::vector<std::string>& Args, std::string& Output) {
    return RunForOutput(Args, kQueryTimeoutMs, Output);
  };
}

}  // namespace

bool RunForOutput(const std::vector<std::string>& Args, int TimeoutMs, std::string& Output) {
  Output.clear();
  if (Args.empty()) return false;
  TFsFd ReadEnd, WriteEnd;
  if (MakePipe(ReadEnd, WriteEnd) != 0) return false;
  TSpawnRequest Request;
  Request.Program = Args[0];
  Request.Args = Args;
  Request.Stdout = WriteEnd.Get();
  Request.Stderr = kStdNull;
  Request.NewProcessGroup = true;
  TChildProcess Child;
  if (SpawnChild(Request, Child) != 0) return false;
  // The parent's copy of the write end must go before the wait: a pipe reports end of file only
  // once every write end is closed.
  WriteEnd.Close();
  TWaitOptions Options;
  Options.TimeoutMs = TimeoutMs;
  Options.OutputFd = ReadEnd.Get();
  Options.Output = &Output;
  TChildExit Exit;
  uint32_t Err = WaitChild(Child, Options, Exit);
  // Any failed wait, a timeout included, ends the child; the second wait then collects it so that
  // no zombie stays behind.
  if (Err != 0) {
    KillChild(Child);
    WaitChild(Child, TWaitOptions(), Exit);
    return false;
  }
  return !Exit.Signaled && Exit.Code == 0;
}

bool LogindAllows(const std::string& Answer) {
  return Answer == "yes" || Answer == "challenge";
}

bool ParseBusctlString(const std::string& Reply, std::string& Value) {
  std::string Text = Trim(Reply);
  // Four characters are the shortest reply, s "" with an empty value. For s "yes", seven
  // characters long, substr(3, 3) gives yes; escapes inside the quotes stay as they are.
  if (Text.size() < 4 || Text.compare(0, 3, "s \"") != 0 || Text.back() != '"') return false;
  Value = Text.substr(3, Text.size() - 4);
  return true;
}

TSleepStates SleepStatesFromKernel(const std::string& PowerStateText) {
  TSleepStates States;
  std::istringstream Words(PowerStateText);
  for (std::string Word; Words >> Word;) {
    if (Word == "mem") States.Suspend = true;
    if (Word == "disk") States.Hibernate = true;
  }
  States.HybridSleep = States.Suspend && States.Hibernate;
  return States;
}

bool QuerySleepStates(TSleepStates& States, const TCommandRunner& Run,
                      const std::string& SysPowerState) {
  // The result tells whether logind answered at all; a refusal is an answer too and goes into
  // Allowed.
  auto Ask = [&](const char* Method, bool& Allowed) {
    std::string Reply, Answer;
    if (!Run({"busctl", "call", "--system", "org.freedesktop.login1", "/org/freedesktop/login1",
              "org.freedesktop.login1.Manager", Method},
             Reply) ||
        !ParseBusctlString(Reply, Answer))
      return false;
    Allowed = LogindAllows(Answer);
    return true;
  };
  // Gathered apart from States, so that a call failing halfway leaves no mix of logind's answers
  // and the kernel's.
  TSleepStates Answered;
  if (Ask("CanSuspend", Answered.Suspend) && Ask("CanHibernate", Answered.Hibernate) &&
      Ask("CanHybridSleep", Answered.HybridSleep)) {
    States = Answered;
    return true;
  }
  std::ifstream File(SysPowerState);
  if (!File) return false;
  std::string Line;
  std::getline(File, Line);
  States = SleepStatesFromKernel(Line);
  return true;
}

bool QuerySleepStates(TSleepStates& States) { return QuerySleepStates(States, DefaultRunner()); }

bool ScreenReaderEnabled(const TCommandRunner& Run) {
  std::string Reply;
  if (!Run({"gsettings", "get", "org.gnome.desktop.a11y.applications", "screen-reader-enabled"},
           Reply))
    return false;
  return Trim(Reply) == "true";
}

bool ScreenReaderEnabled() { return ScreenReaderEnabled(DefaultRunner()); }

bool DesktopPrefersDark(const TCommandRunner& Run) {
  std::string Reply;
  if (Run({"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, Reply)) {
    // gsettings prints strings in single quotes, so they are part of the comparison. Any other
    // value, such as 'default', leaves the choice to the theme name.
    const std::string Scheme = Trim(Reply);
    if (Scheme == "'prefer-dark'") return true;
    if (Scheme == "'prefer-light'") return false;
  }
  if (!Run({"gsettings", "get", "org.gnome.desktop.interface", "gtk-theme"}, Reply)) return false;
  std::string Theme = Trim(Reply);
  for (char& C : Theme) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  if (Theme.size() >= 2 && Theme.front() == '\'' && Theme.back() == '\'')
    Theme = Theme.substr(1, Theme.size() - 2);
  // The size test asks for a name before the ending: "adwaita-dark" counts, a bare "-dark" does
  // not.
  return Theme.size() > 5 && Theme.compare(Theme.size() - 5, 5, "-dark") == 0;
}

namespace {

struct TDarkPrefetch {
  std::mutex Lock;
  std::future<bool> Answer;
};

TDarkPrefetch& DarkPrefetch() {
  static TDarkPrefetch P;
  return P;
}

}  // namespace

void PrefetchDesktopPrefersDark() {
  TDarkPrefetch& P = DarkPrefetch();
  std::lock_guard<std::mutex> Guard(P.Lock);
  // The future stays valid until its answer is taken, even when the thread has long finished.
  if (P.Answer.valid()) return;
  P.Answer = std::async(std::launch::async, [] { return DesktopPrefersDark(DefaultRunner()); });
}

bool DesktopPrefersDark() {
  TDarkPrefetch& P = DarkPrefetch();
  {
    std::lock_guard<std::mutex> Guard(P.Lock);
    // get() leaves the future invalid, which is why later calls ask afresh. It waits with the lock
    // held, so other callers queue behind it.
    if (P.Answer.valid()) return P.Answer.get();
  }
  return DesktopPrefersDark(DefaultRunner());
}

std::string GecosDisplayName(const std::string& Gecos, const std::string& Login) {
  std::string Name = Gecos.substr(0, Gecos.find(','));
  std::string Capital = Login;
  if (!Capital.empty()) Capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Capital[0])));
  // The search goes on after the inserted name, so an "&" within the login is not replaced again.
  // "& Smith,Room 1" with login "anna" gives "Anna Smith".
  for (size_t At = Name.find('&'); At != std::string::npos; At = Name.find('&', At + Capital.size()))
    Name.replace(At, 1, Capital);
  return Trim(Name);
}

std::string UserDisplayName() {
  struct passwd Entry {};
  struct passwd* Found = nullptr;
  // The strings of Entry point into this buffer, so it has to outlive their use below.
  std::vector<char> Buffer(16384);
  // A user without an entry is no error for getpwuid_r: it returns 0 and leaves Found null.
  if (getpwuid_r(geteuid(), &Entry, Buffer.data(), Buffer.size(), &Found) != 0 || !Found)
    return std::string();
  return GecosDisplayName(Entry.pw_gecos ? Entry.pw_gecos : "", Entry.pw_name ? Entry.pw_name : "");
}
