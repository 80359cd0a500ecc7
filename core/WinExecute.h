#pragma once
// Starting other programs: external programs before and after a backup
// (their output captured into the task log), programs opened through the
// desktop, child instances of the main program for parallel runs, a program
// under another account and an elevated restart.
//
// A command line is split into arguments first (blanks separate them, double
// quotes group them, a doubled quote inside stands for one); callers that
// put placeholders into a command line expand them inside each argument
// (ExpandCommandLine), so a value with blanks or quotes stays one argument.
// No command line ever goes through a shell.
//
// Results of the start-and-wait operations: 0 when the program ended with
// exit code 0; kProcessExitBit | code when it ended with another code
// (128 + the signal number when a signal ended it); 258 when the time ran out
// or the wait was cancelled while it still ran; any other value is a system
// error code. Callers take 0, or a result with kProcessExitBit, as a program
// that ran.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Process.h"

inline constexpr uint32_t kProcessExitBit = 0x20000000;

// Flags of the capturing start.
inline constexpr uint32_t ecCaptureOutput = 0x01;  // standard output into the result text
inline constexpr uint32_t ecCaptureErrors = 0x02;  // standard error too
// With ecCaptureOutput: nothing is captured, the program writes to this
// program's own output, and it is ended (with everything it started) when
// the wait is over.
inline constexpr uint32_t ecOwnConsole = 0x04;
inline constexpr uint32_t ecShowText = 0x08;    // no output list: show the text instead
inline constexpr uint32_t ecShowErrors = 0x10;  // pipe failures in the error box

// Result codes of pipe failures in the capturing start.
inline constexpr uint32_t kPipeCreationFailed = 535;
inline constexpr uint32_t kHandleFailed = 0x80070006;

// The program that an operation owns after starting it.
using TProcessHandle = TChildProcess;

// Failure of StartProcess and StartProcessAsUser.
class EProcessError : public std::runtime_error {
public:
  EProcessError(const std::string& Message, uint32_t Code)
      : std::runtime_error(Message), ErrorCode(Code) {}
  uint32_t ErrorCode;
};

// --- Command lines -----------------------------------------------------------
std::vector<std::string> SplitCommandLine(const std::string& CmdLine);
// Splits CmdLine, then passes every argument through Expand.
std::vector<std::string> ExpandCommandLine(
    const std::string& CmdLine, const std::function<std::string(const std::string&)>& Expand);

// --- Start and wait -------------------------------------------------------------
// Starts the program, waits and collects its output. AppName, when given, is
// the program file and CmdLine its arguments with the program's own name
// first; without it the first argument names the program. Timeout in ms:
// 0 waits until the program ends or CancelCapturedProcess; any other value
// waits |Timeout|. With ecCaptureOutput, Output (when given) receives the
// lines of the text, read from CodePage unless it is valid UTF-8; the text
// is kept only when the program ended.
uint32_t ExecuteCapturedEx(const std::string& AppName, const std::string& CmdLine,
                           const std::string& WorkDir, uint32_t Flags, int Timeout,
                           bool WantExitCode, std::vector<std::string>* Output, int CodePage);
uint32_t ExecuteCapturedEx(const std::string& AppName, const std::vector<std::string>& Args,
                           const std::string& WorkDir, uint32_t Flags, int Timeout,
                           bool WantExitCode, std::vector<std::string>* Output, int CodePage);
// ExecuteCapturedEx without AppName, the output read as code page 850.
uint32_t ExecuteCaptured(const std::string& CmdLine, const std::string& WorkDir, uint32_t Flags,
                         int Timeout, bool WantExitCode, std::vector<std::string>* Output);
// Ends the wait of a running ExecuteCapturedEx with 258; safe from any thread.
void CancelCapturedProcess();

// Starts the program without waiting, with no standard handles. Raises
// EProcessError with the system's text.
TProcessHandle StartProcess(const std::string& CmdLine, const std::string& WorkDir);
TProcessHandle StartProcess(const std::vector<std::string>& Args, const std::string& WorkDir);
// Starts the program under another account (Domain has no meaning here):
// through runuser when this program runs as root, else through su, which
// reads Password from a terminal of its own (so it never shows in a process
// listing or an environment). The program runs with the account's home and
// its own XDG folders, in its home (the root folder when it cannot enter
// that), with a clean environment: PATH, the locale and time zone of this
// process, and this process's display only WithDisplay. Raises
// EProcessError (with the system text): 1317 for an unknown account, 1326
// when su refused the password (or asked for none within 15 s), 50 when
// neither launcher is there.
TProcessHandle StartProcessAsUser(const std::string& UserName, const std::string& Domain,
                                  const std::string& Password, const std::string& CmdLine,
                                  const std::string& WorkDir, bool WithDisplay = false);
TProcessHandle StartProcessAsUser(const std::string& UserName, const std::string& Domain,
                                  const std::string& Password,
                                  const std::vector<std::string>& Args,
                                  const std::string& WorkDir, bool WithDisplay = false);

// Waits for a process started before; Milliseconds 0 waits until it ends.
// 258 while it still runs: Handle stays valid when WantExitCode is false
// (to be waited on again), else it is let go. Once it has ended, Handle is
// released.
uint32_t WaitForProcess(TProcessHandle& Handle, int Milliseconds, bool WantExitCode);

// Opens FileName as the desktop does and waits (Timeout as WaitForProcess):
// a program is started with Parameters, any other file goes to xdg-open.
// Elevated starts a program through pkexec (directly when this program runs
// as root); 50 when pkexec is missing or the file is no program.
uint32_t ShellExecuteAndWait(const std::string& FileName, const std::string& Parameters,
                             const std::string& WorkDir, bool Elevated, int Timeout,
                             bool WantExitCode);
// Starts the program through pkexec without waiting. false without trying
// when this program runs as root already; false when pkexec is missing or
// the start failed.
bool RunElevated(const std::string& FileName, const std::string& Parameters,
                 const std::string& WorkDir);
bool RunAsAdminInCurrentDir(const std::string& FileName, const std::string& Parameters);

// --- Texts ----------------------------------------------------------------------
// Shows a text in the text window; nothing for an empty text. Until the user
// interface installs its window (SetShowTextHandler), the text goes to the
// installed message box as an information.
void ShowTextWindow(const std::string& Title, const std::string& Text, int Delay);
using TShowTextHandler =
    std::function<void(const std::string& Title, const std::string& Text, int Delay)>;
void SetShowTextHandler(TShowTextHandler Handler);  // empty restores the default

// Data as UTF-8: as it stands when it is valid UTF-8 (what programs here
// write), else decoded from the code page (437, 850, 1252, ...).
std::string DecodeCodePageText(const std::string& Data, int CodePage);

// Called about every 100 ms while any of the waits above goes on, so the
// user interface can handle its events; empty for none.
void SetProcessMessagesHandler(std::function<void()> Handler);
