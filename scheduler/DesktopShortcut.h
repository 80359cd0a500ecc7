#pragma once
// Desktop shortcuts that start backups: the option set of the shortcut
// dialog, and the desktop entry written for it (and read back to edit it).
#include <string>

struct TShortcutOptions {
  int Status = 1;  // 0 not visible, 1 close automatically, 2 wait, 3 wait on errors, 4 only on errors
  bool Parallel = false;
  bool NoSplash = true;
  bool ActionChangeable = true;
  // 0 none, 1 standby, 2 hibernate, 3 logoff, 4 restart, 5 shutdown,
  // 6 lock and shutdown, 7 hybrid shutdown
  int Action = 0;
  int ActErr = 0;
  // Switches of the input the dialog does not show, kept verbatim.
  std::string Other;
};

// Reads Options; plain arguments are dropped, unknown switches kept in Other.
void SetShortcutOptions(const std::string& Options, TShortcutOptions& Result);
// The switches in the dialog's order; begins with a blank.
std::string GetShortcutOptions(const TShortcutOptions& Options);

struct TBackupShortcut {
  std::string Name;         // shown on the desktop; also the file's name
  std::string Description;
  std::string Program;      // the program to start
  std::string TaskArgument; // the quoted task file(s), or "#n" for an automatic backup
  std::string Options;      // GetShortcutOptions
  bool RunAsAdmin = false;  // through pkexec
  // Written after the task argument; empty when the argument is an option
  // file that holds the switch itself.
  std::string ForceSwitch = "/force";
};

// The file of a shortcut on the user's desktop.
std::string ShortcutFileName(const std::string& DesktopDir, const std::string& Name);
// Writes the desktop entry: the program with the task argument, the force
// switch and the options. 0 or a Windows-numbered system error.
uint32_t WriteBackupShortcut(const std::string& FileName, const TBackupShortcut& Shortcut);
// Reads one back (the task argument and the options split again at
// "/force" or its short form "/f").
uint32_t ReadBackupShortcut(const std::string& FileName, TBackupShortcut& Shortcut);
