#include "core/WinExecute.h"

#include <pwd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/CodePages.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/TextCodec.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "platform/ExeFiles.h"
#include "platform/SysErrors.h"

extern char** environ;

namespace {

// The desktop has no program for a file of this kind.
constexpr uint32_t ERROR_NO_ASSOCIATION = 1155;
// How long su may take to ask for the password.
constexpr int kPasswordPromptMs = 15000;

std::mutex gHandlerMutex;
TShowTextHandler gShowTextHandler;
std::function<void()> gMessagesHandler;

// The one cancel flag of the capturing start; CancelCapturedProcess may come
// from another thread than the one that waits.
TWaitCancel& CaptureCancel() {
  static TWaitCancel cancel;
  return cancel;
}

std::function<void()> MessagesHandler() {
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  return gMessagesHandler;
}

int WaitMilliseconds(int Timeout) {
  if (Timeout == 0) return -1;
  long long ms = Timeout < 0 ? -static_cast<long long>(Timeout) : Timeout;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

uint32_t ExitResult(const TChildExit& Exit) {
  // A program killed by a signal has failed; 128 + signal is what a shell
  // would report for it.
  if (Exit.Signaled) return kProcessExitBit | static_cast<uint32_t>(128 + Exit.Signal);
  if (Exit.Code == 0) return 0;
  return kProcessExitBit | static_cast<uint32_t>(Exit.Code);
}

void ShowPipeError(uint32_t Flags, const std::string& Text) {
  if ((Flags & ecShowErrors) == 0) return;
  ErrorDialog(std::string(_("Error executing process")) + "|" + Text);
}

std::vector<std::string> TextLines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(Text.substr(pos));
      break;
    }
    lines.push_back(Text.substr(pos, end - pos));
    pos = end + ((Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::vector<std::string> WithPrefix(std::vector<std::string> Prefix,
                                    const std::vector<std::string>& Args) {
  Prefix.insert(Prefix.end(), Args.begin(), Args.end());
  return Prefix;
}

// Written by the account's shell to the password terminal once su let it in.
constexpr const char* kAccountReadyMark = "\036zv-account-ready\036";

bool AccountHome(const std::string& UserName, std::string& Home) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(UserName.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return false;
  Home = found->pw_dir != nullptr ? found->pw_dir : "";
  return true;
}

// The fixed script that the account's shell runs, and its arguments: the
// account's home, then the program and its arguments. The program gets the
// account's own folders (settings, data, state, cache), not those of this
// program's user, and no session bus or runtime folder it could not use.
// Nothing of the command line is ever read by the shell. With Mark, the
// script first writes the ready mark to its terminal (standard input), then
// lets go of the terminal.
std::vector<std::string> AccountCommand(const std::string& Home,
                                        const std::vector<std::string>& Args, bool Mark) {
  // The program starts in the account's home, or at the root when the
  // account cannot enter it; never in this program's folder. What it makes
  // is the account's alone (umask 077): the caller's umask (root's 000)
  // would leave its folders and logs open to every account.
  std::string script =
      "umask 077; HOME=\"$0\"; XDG_CONFIG_HOME=\"$0/.config\"; XDG_DATA_HOME=\"$0/.local/share\"; "
      "XDG_STATE_HOME=\"$0/.local/state\"; XDG_CACHE_HOME=\"$0/.cache\"; "
      "export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME; "
      "unset XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS; "
      "cd \"$0\" 2>/dev/null || cd /; unset OLDPWD; ";
  if (Mark) {
    script += std::string("printf '%s' '") + kAccountReadyMark + "' >&0; exec \"$@\" </dev/null";
  } else {
    script += "exec \"$@\"";
  }
  return WithPrefix({script, Home}, Args);
}

// What the account's run gets of this process's environment: nothing that
// could steer it (library paths, agents' sockets, tokens), only the
// locale, the time zone and, where the run shows windows, the display.
std::vector<std::string> AccountEnvironment(const std::string& UserName, bool WithDisplay) {
  std::vector<std::string> env{
      "USER=" + UserName, "LOGNAME=" + UserName,
      UserName == "root" ? "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
                         : "PATH=/usr/local/bin:/usr/bin:/bin"};
  const auto keep = [](std::string_view Name, bool Display) {
    if (Name == "LANG" || Name == "LANGUAGE" || Name.starts_with("LC_") || Name == "TZ") return true;
    // Only ever holds power actions back: a test's run stays a trial.
    if (Name == "ZEMBRA_POWER_DRY_RUN") return true;
    return Display && (Name == "DISPLAY" || Name == "WAYLAND_DISPLAY" || Name == "XAUTHORITY");
  };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    if (keep(text.substr(0, equals), WithDisplay)) env.emplace_back(text);
  }
  return env;
}

[[noreturn]] void RaiseProcessError(uint32_t Code, bool WithCode) {
  std::string text = SysErrorMessage(Code);
  if (WithCode || text.empty()) text = SystemErrorText(Code);
  throw EProcessError(text, Code);
}

// What the desktop would open for FileName: the file itself (relative names
// taken in WorkDir, bare names also searched in PATH) and whether it is a
// program. Path is empty when there is no such file.
struct TShellTarget {
  std::string Path;
  bool IsProgram = false;
};

TShellTarget ResolveShellTarget(const std::string& FileName, const std::string& WorkDir) {
  TShellTarget target;
  if (FileName.empty()) return target;
  std::string path = FileName;
  if (path[0] != '/' && !WorkDir.empty()) path = AddPathDelimiter(WorkDir) + path;
  const bool bare = FileName.find('/') == std::string::npos;
  if (!FileExists(path, true) && !DirectoryExists(path, true)) {
    if (!bare) return target;
    path = FindProgramInPath(FileName);
    if (path.empty()) return target;
  }
  target.Path = path;
  target.IsProgram = ExecutableKind(path) != TExecutableKind::ekNone;
  return target;
}

uint32_t StartAndWait(TSpawnRequest& Request, int Timeout, bool WantExitCode) {
  Request.Stdin = kStdNull;
  TChildProcess child;
  uint32_t err = SpawnChild(Request, child);
  if (err != 0) return err;
  return WaitForProcess(child, Timeout, WantExitCode);
}

}  // namespace

// ---------------------------------------------------------------------------
// Command lines

std::vector<std::string> SplitCommandLine(const std::string& CmdLine) {
  std::vector<std::string> args;
  std::string rest = CmdLine;
  while (rest.find_first_not_of(" \t") != std::string::npos) {
    args.push_back(ReadNextQuotedItem(rest, U' ', U'"'));
  }
  return args;
}

std::vector<std::string> ExpandCommandLine(
    const std::string& CmdLine, const std::function<std::string(const std::string&)>& Expand) {
  std::vector<std::string> args = SplitCommandLine(CmdLine);
  if (Expand) {
    for (std::string& arg : args) arg = Expand(arg);
  }
  return args;
}

// ---------------------------------------------------------------------------
// Start and wait

uint32_t ExecuteCapturedEx(const std::string& AppName, const std::string& CmdLine,
                           const std::string& WorkDir, uint32_t Flags, int Timeout,
                           bool WantExitCode, std::vector<std::string>* Output, int CodePage) {
  return ExecuteCapturedEx(AppName, SplitCommandLine(CmdLine), WorkDir, Flags, Timeout,
                           WantExitCode, Output, CodePage);
}

uint32_t ExecuteCapturedEx(const std::string& AppName, const std::vector<std::string>& Args,
                           const std::string& WorkDir, uint32_t Flags, int Timeout,
                           bool WantExitCode, std::vector<std::string>* Output, int CodePage) {
  // A program still running when the wait ends gives 258 whether or not the
  // caller wants the exit code: there is none yet.
  (void)WantExitCode;
  TWaitCancel& cancel = CaptureCancel();
  cancel.Reset();
  struct TClearCancel {
    TWaitCancel& Cancel;
    ~TClearCancel() { Cancel.Reset(); }
  } clearAtEnd{cancel};

  const bool wantsOutput = (Flags & ecCaptureOutput) != 0;
  const bool ownConsole = wantsOutput && (Flags & ecOwnConsole) != 0;
  const bool capture = wantsOutput && !ownConsole;

  TFsFd readEnd, writeEnd;
  if (capture && MakePipe(readEnd, writeEnd) != 0) {
    ShowPipeError(Flags, _("Stdout pipe creation failed"));
    return kPipeCreationFailed;
  }

  TSpawnRequest request;
  request.Program = AppName.empty() ? (Args.empty() ? std::string() : Args[0]) : AppName;
  request.Args = Args.empty() ? std::vector<std::string>{AppName} : Args;
  request.WorkDir = WorkDir;
  request.Stdin = kStdNull;
  if (capture) {
    request.Stdout = writeEnd.Get();
    request.Stderr = (Flags & ecCaptureErrors) != 0 ? writeEnd.Get() : kStdNull;
  }
  request.NewProcessGroup = ownConsole;
  TChildProcess child;
  uint32_t result = SpawnChild(request, child);
  if (result != 0) return result;
  // Only the child may hold the write end, or the end of its output would
  // never be seen.
  if (writeEnd.IsOpen() && writeEnd.Close() != 0) {
    ShowPipeError(Flags, _("Closing handle failed"));
    return kHandleFailed;
  }

  std::string raw;
  TWaitOptions options;
  options.TimeoutMs = WaitMilliseconds(Timeout);
  options.OutputFd = capture ? readEnd.Get() : -1;
  options.Output = &raw;
  options.Cancel = &cancel;
  options.Idle = MessagesHandler();
  TChildExit exit;
  result = WaitChild(child, options, exit);
  if (result == 0) result = ExitResult(exit);
  if (ownConsole && child.IsValid()) KillChild(child);

  std::string text;
  if (capture && (result == 0 || (result & kProcessExitBit) != 0)) {
    std::erase(raw, '\0');
    text = DecodeCodePageText(raw, CodePage);
  }
  if (wantsOutput) {
    if (Output != nullptr) {
      *Output = TextLines(text);
    } else if ((Flags & ecShowText) != 0 && !text.empty()) {
      ShowTextWindow(AppName, text, 0);
    }
  }
  return result;
}

uint32_t ExecuteCaptured(const std::string& CmdLine, const std::string& WorkDir, uint32_t Flags,
                         int Timeout, bool WantExitCode, std::vector<std::string>* Output) {
  return ExecuteCapturedEx("", CmdLine, WorkDir, Flags, Timeout, WantExitCode, Output, 850);
}

void CancelCapturedProcess() { CaptureCancel().Set(); }

TProcessHandle StartProcess(const std::string& CmdLine, const std::string& WorkDir) {
  return StartProcess(SplitCommandLine(CmdLine), WorkDir);
}

TProcessHandle StartProcess(const std::vector<std::string>& Args, const std::string& WorkDir) {
  TSpawnRequest request;
  request.Program = Args.empty() ? std::string() : Args[0];
  request.Args = Args;
  request.WorkDir = WorkDir;
  request.Stdin = request.Stdout = request.Stderr = kStdNull;
  TChildProcess child;
  uint32_t err = SpawnChild(request, child);
  if (err != 0) RaiseProcessError(err, false);
  return child;
}

TProcessHandle StartProcessAsUser(const std::string& UserName, const std::string& Domain,
                                  const std::string& Password, const std::string& CmdLine,
                                  const std::string& WorkDir, bool WithDisplay) {
  return StartProcessAsUser(UserName, Domain, Password, SplitCommandLine(CmdLine), WorkDir,
                            WithDisplay);
}

TProcessHandle StartProcessAsUser(const std::string& UserName, const std::string& Domain,
                                  const std::string& Password,
                                  const std::vector<std::string>& Args,
                                  const std::string& WorkDir, bool WithDisplay) {
  (void)Domain;  // accounts have no domain here
  if (Args.empty() || UserName.empty()) RaiseProcessError(ERROR_FILE_NOT_FOUND, true);
  // An unknown account is refused here, before runuser or su could end with
  // an exit code that the caller would take for the program's own.
  std::string home;
  if (!AccountHome(UserName, home)) RaiseProcessError(ERROR_NO_SUCH_USER, true);
  TSpawnRequest request;
  request.WorkDir = WorkDir;
  request.Stdin = request.Stdout = request.Stderr = kStdNull;
  request.CleanEnvironment = true;
  request.Environment = AccountEnvironment(UserName, WithDisplay);
  TChildProcess child;

  if (CurrentUserId() == 0) {
    request.Program = FindProgramInPath("runuser");
    if (request.Program.empty()) RaiseProcessError(ERROR_NOT_SUPPORTED, true);
    request.Args = WithPrefix({"runuser", "-u", UserName, "--", "/bin/sh", "-c"},
                              AccountCommand(home, Args, false));
    uint32_t err = SpawnChild(request, child);
    if (err != 0) RaiseProcessError(err, true);
    return child;
  }

  request.Program = FindProgramInPath("su");
  if (request.Program.empty()) RaiseProcessError(ERROR_NOT_SUPPORTED, true);
  TFsFd master;
  uint32_t err = OpenPasswordTerminal(master, request.StdinPath);
  if (err != 0) RaiseProcessError(err, true);
  // su hands the arguments after the account to the shell.
  const std::vector<std::string> command = AccountCommand(home, Args, true);
  request.Args = {"su", "-s", "/bin/sh", "-c", command[0], "--", UserName};
  request.Args.insert(request.Args.end(), command.begin() + 1, command.end());
  request.NewSession = true;
  err = SpawnChild(request, child);
  if (err != 0) RaiseProcessError(err, true);
  // su tells a refused password only by its exit code, which the caller
  // would take for the program's: the started script writes a mark to the
  // terminal once it runs under the account, and a su that ends without it
  // was refused.
  std::string seen;
  FeedTerminalPassword(master.Get(), child, Password, kPasswordPromptMs, &seen);
  if (WaitTerminalText(master.Get(), child, kAccountReadyMark, kPasswordPromptMs, seen) != 0) {
    // su runs as root and may not be signalled; a refused one ends by itself.
    KillChild(child);
    TWaitOptions options;
    options.TimeoutMs = 5000;
    TChildExit ignored;
    WaitChild(child, options, ignored);
    RaiseProcessError(ERROR_LOGON_FAILURE, true);
  }
  return child;
}

uint32_t WaitForProcess(TProcessHandle& Handle, int Milliseconds, bool WantExitCode) {
  if (!Handle.IsValid()) return ERROR_INVALID_HANDLE;
  TWaitOptions options;
  options.TimeoutMs = WaitMilliseconds(Milliseconds);
  options.Idle = MessagesHandler();
  TChildExit exit;
  uint32_t result = WaitChild(Handle, options, exit);
  if (result == WAIT_TIMEOUT) {
    if (WantExitCode) Handle.Reset();
    return WAIT_TIMEOUT;
  }
  if (result != 0) {
    Handle.Reset();
    return result;
  }
  return ExitResult(exit);
}

uint32_t ShellExecuteAndWait(const std::string& FileName, const std::string& Parameters,
                             const std::string& WorkDir, bool Elevated, int Timeout,
                             bool WantExitCode) {
  TShellTarget target = ResolveShellTarget(FileName, WorkDir);
  if (target.Path.empty()) return ERROR_FILE_NOT_FOUND;
  TSpawnRequest request;
  request.WorkDir = WorkDir;
  if (!target.IsProgram) {
    if (Elevated) return ERROR_NOT_SUPPORTED;
    request.Program = FindProgramInPath("xdg-open");
    if (request.Program.empty()) return ERROR_NO_ASSOCIATION;
    request.Args = {"xdg-open", target.Path};
    return StartAndWait(request, Timeout, WantExitCode);
  }
  std::vector<std::string> args =
      WithPrefix({ExtractFileName(target.Path)}, SplitCommandLine(Parameters));
  request.Program = target.Path;
  request.Args = args;
  if (Elevated && !IsProcessElevated()) {
    request.Program = FindProgramInPath("pkexec");
    if (request.Program.empty()) return ERROR_NOT_SUPPORTED;
    args[0] = target.Path;
    request.Args = WithPrefix({"pkexec"}, args);
  }
  return StartAndWait(request, Timeout, WantExitCode);
}

bool RunElevated(const std::string& FileName, const std::string& Parameters,
                 const std::string& WorkDir) {
  if (IsProcessElevated()) return false;
  TShellTarget target = ResolveShellTarget(FileName, WorkDir);
  if (target.Path.empty() || !target.IsProgram) return false;
  TSpawnRequest request;
  request.Program = FindProgramInPath("pkexec");
  if (request.Program.empty()) return false;
  request.Args = WithPrefix({"pkexec", target.Path}, SplitCommandLine(Parameters));
  request.WorkDir = WorkDir;
  TChildProcess child;
  return SpawnChild(request, child) == 0;
}

bool RunAsAdminInCurrentDir(const std::string& FileName, const std::string& Parameters) {
  return RunElevated(FileName, Parameters, "");
}

// ---------------------------------------------------------------------------
// Texts

void ShowTextWindow(const std::string& Title, const std::string& Text, int Delay) {
  if (Text.empty()) return;
  TShowTextHandler handler;
  {
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    handler = gShowTextHandler;
  }
  if (handler) {
    handler(Title, Text, Delay);
    return;
  }
  // The caption goes first, so a "|" inside the text cannot be taken for it.
  InfoDialog(Title + "|" + Text, Delay);
}

void SetShowTextHandler(TShowTextHandler Handler) {
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  gShowTextHandler = std::move(Handler);
}

void SetProcessMessagesHandler(std::function<void()> Handler) {
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  gMessagesHandler = std::move(Handler);
}

std::string DecodeCodePageText(const std::string& Data, int CodePage) {
  if (IsValidUtf8(Data) || CodePage == kCpUtf8) return Data;
  std::string Text;
  if (DecodeCodePage(Data, CodePage, Text)) return Text;
  return Windows1252ToUtf8(Data);
}
