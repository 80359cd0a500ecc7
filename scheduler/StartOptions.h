#pragma once
// Start options of scheduled tasks and shortcuts: the error-action mask, the
// option set of the scheduled-task wizard and that of the alternate-account
// starter, written as switch strings and read back. The dialogs that show
// them keep their controls in these records.
#include <string>
#include <vector>

// ---- Error actions ----

// Bits of the mask: no subsequent action after a run that ended with an
// error of that class.
inline constexpr int kErrActionBits[] = {1, 2, 4, 8, 16};
inline constexpr int kErrActionMask = 31;
// "Task file not found" ... "Other errors during backup" for one bit.
std::string ErrorActionText(int Bit);
// The caption of the dialog's group: "No %s on these errors".
std::string ErrorActionCaption(const std::string& SubAction);
// What the dialog hands back on OK: only the five known bits.
inline int ConfirmedErrorActions(int Mask) { return Mask & kErrActionMask; }

// ---- The wizard's option set ----

enum TZvAction { paBackup, paRestore, paCleanup, paSchedule, paVerify, paStarter, paZvMailBackup };

struct TScheduleOptions {
  TZvAction Action = paBackup;
  bool Hide = false;
  bool Parallel = false;
  int Prompt = 0;  // 0 wait, 1 delay, 2 quiet, 3 error, 4 silent
  int Wait = 5;    // seconds, 1 to 99, for Prompt 1 and 3
  int ActErr = 0;
  int Priority = 0;  // 0 normal, 1 low, 2 high
  std::string IniFile;
  int LogMode = 0;  // 0 as in task, 1 short, 2 long, 3 verbose
  int End = 0;      // 0 none, 1 standby, 2 hibernate, 3 logoff, 4 shutdown, 5 restart
  // Filled by ReadScheduleOptions: the task files ("," separated, relative
  // to the task folder when below it) and the switches not shown.
  std::string Tasks;
  std::string UserOptions;
};

// The switches in the order of the wizard's page; the settings file only
// with WithIni.
std::string GetScheduleOptions(const TScheduleOptions& Options, bool WithIni);
// Spreads Args over Options; fields no item names keep their values.
void SetScheduleOptions(const std::string& Args, const std::string& TaskFolder,
                        TScheduleOptions& Options);
// The close-after field is used for these status modes only.
inline bool WaitApplies(int Prompt) { return Prompt == 1 || Prompt == 3; }

// ---- The starter's option set ----

struct TStarterOptions {
  std::vector<std::string> Groups;  // all groups that can be chosen
  std::vector<bool> Selected;       // one per group
  int Action = 0;  // 0 none, 1 prompt, 2 standby, 3 hibernate, 4 logoff, 5 shutdown, 6 restart
  bool Term = false;
  bool WriteLog = false;
  bool LockScreen = false;
  bool ShowLock = true;
  int ActErr = 0;
  std::string IniPath;
};

// "/force" and the switches, without the groups.
std::string GetStarterCmdLine(const TStarterOptions& Options);
void SetStarterCmdLine(const std::string& CmdLine, TStarterOptions& Options);
// The selected groups (quoted when they hold a blank, each followed by a
// blank), then GetStarterCmdLine.
std::string StarterCommand(const TStarterOptions& Options);

// An item of an option string that starts with "-", or with "/" when it is
// no absolute file name.
bool IsOptionSwitch(const std::string& Item);

// An option string's switch test: an abbreviation of Keyword in any case; a
// switch with nothing after its "/" matches the first keyword it is tested
// against, as the stored task arguments have always been read.
bool OptionKeyword(const std::string& Text, const char* Keyword);
