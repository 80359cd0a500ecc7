#pragma once
// What the main program does before anything else: the start flags read from
// the command line, the elevated restart, and the single-instance decision.
// A start either becomes the running instance (it holds the instance lock and
// takes task files from later starts), runs beside it (batch runs, own
// settings file, end actions, editing, or a backup the user chose to run in
// this process), or hands its task file to the running instance and ends.
//
// A start with an end action ("-end:") runs beside a running instance and
// leaves it alone: the running instance keeps its lock and socket and goes
// on taking task files.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/SingleInstance.h"

struct TRunSettings;

// Bits of the start flags.
inline constexpr int sfBatch = 1;         // force, clean, restore, verify, showlog, directory:
inline constexpr int sfAuto = 2;          // auto
inline constexpr int sfOwnSettings = 4;   // ini:, portable
inline constexpr int sfRunHere = 8;       // a further start that runs its backup itself
inline constexpr int sfEndAction = 16;    // end:
inline constexpr int sfEdit = 32;         // edit
inline constexpr int sfElevate = 64;      // elevate

// Answers of the start dialog.
inline constexpr int kStartBackup = 1;
inline constexpr int kStartCancel = 2;
inline constexpr int kStartEdit = 6;
inline constexpr int kStartControlPanel = 7;
// The dialog could not be shown (no display, no window module); it has said
// why.
inline constexpr int kStartUnavailable = -1;
// A stop signal ended the dialog.
inline constexpr int kStartStopped = -2;

struct TStartScan {
  int Flags = 0;
  // Every argument (option-file lines one by one) after a blank, "elevate"
  // left out; an argument with a blank or a double quote is quoted.
  std::string JoinedArgs;
  // The first argument that is neither a switch nor an option file.
  std::string FirstTaskFile;
};

// Reads the start flags from the arguments after the program name. Option
// files ("@name") count with their lines; a relative name is taken from the
// current folder, as nothing else is known this early.
TStartScan ScanStartFlags(const std::vector<std::string>& Args);

// "Zembra " and the version cut after its second number.
std::string StartDialogTitle();

// What start-up may ask of the rest of the program. Empty members take the
// defaults named.
struct TStartUpHooks {
  // The program file restarted elevated; default: this process's file.
  std::string ProgramFile;
  // Starts ProgramFile elevated with the joined arguments; true when it ran.
  // Default: RunAsAdminInCurrentDir.
  std::function<bool(const std::string& ProgramFile, const std::string& Params)> StartElevated;
  // The start dialog for a task file handed to a running instance: one of
  // the answers above. Default (no user interface): kStartCancel.
  std::function<int(const std::string& Title, const std::string& TaskFile)> StartDialog;
  // The task folder, where a task named without a folder that is not in
  // the current folder is looked up ("zembra daily" opens the task folder's
  // "daily.buj", as it does when no instance runs). Default: none.
  std::function<std::string()> TaskFolder;
  // A failure that ends this start. Default: the message box (on stderr,
  // as no window exists yet).
  std::function<void(const std::string& Message)> ReportError;
  // Folder and base name of the instance lock and socket; default:
  // InstanceRuntimeDir() and InstanceBaseName().
  std::string InstanceDir;
  std::string InstanceName;
};

enum class TStartRole {
  srRunningInstance,  // holds the instance lock; Instance is set
  srBeside,           // runs without the single-instance check
  srEnd,              // handed over, or nothing to do: end without windows
};

struct TStartUp {
  int StartFlags = 0;
  std::string JoinedArgs;
  std::string FirstTaskFile;
  TStartRole Role = TStartRole::srBeside;
  // End the process now: the start was cancelled, or the elevated copy
  // took over. (srEnd without it: end once start-up is through.)
  bool EndAtOnce = false;
  // The process's exit code when it ends here: not 0 when the running
  // instance did not take what this start handed over (said through
  // ReportError, which names where the running instance is).
  int ExitCode = 0;
  std::unique_ptr<TSingleInstance> Instance;
};

TStartUp InitStartUp(const std::vector<std::string>& Args, const TStartUpHooks& Hooks = {});

// The start screen (the logo with the version while the window is built):
// left out for a start with task files or a batch run (unless it edits),
// with "-hide", and when the settings say "no splash screen".
bool ShowsStartScreen(const TRunSettings& Cmd, bool NoSplashSetting);
// Its hint: "Starting batch processing" for a batch run (start flag 1),
// else "Starting Zembra" (translated).
std::string StartScreenHint(int StartFlags);
