#pragma once
// The starter's backup groups and its settings file "ZvStarter.ini": each
// group names an account, its password (fixed or asked at every start), the
// run options handed to the main program and an ordered list of task files,
// each run or only kept. Passwords are stored enciphered, and the file is
// kept readable by its owner only, as it holds account passwords.
#include <string>
#include <utility>
#include <vector>

#include "transfer/Mailer.h"  // TSecTransfer

inline constexpr const char* kStarterName = "ZvStarter";
inline constexpr const char* kStarterIniName = "ZvStarter.ini";
inline constexpr const char* kStarterLogName = "ZvStarter.log";
inline constexpr const char* kMainIniName = "Zembra.ini";

struct TStarterTask {
  std::string File;
  bool Checked = true;
};

// One backup group.
class TTaskProperties {
public:
  explicit TTaskProperties(const std::string& ADesc = {});

  std::string Desc;       // unique among the groups, compared case-insensitively
  std::string User;       // account, "name" or "domain\name"
  std::string Pwd;        // fixed password, plain in memory only
  std::string AltLogDir;  // folder of the main program's task logs; empty = its own
  bool PwdPrompt = true;  // ask for the password at every start
  bool NoSplash = false;
  bool PlaySound = false;
  bool ParProc = false;  // one process per task, side by side
  bool RunAs = false;    // the main program raises itself to administrator rights
  int Index = -1;        // position in the group list
  int Delay = 5;         // status display time (status modes 1 and 3)
  int StartDelay = 0;    // seconds between the starts of parallel tasks
  int Status = 1;        // status window mode 0..4
  std::vector<TStarterTask> Tasks;
  // A stored value that does not read, as the message naming its key (never
  // stored): read as its default the group would start other tasks, or
  // start them with other rights, than it was set up with; it starts none.
  std::string Unread;
  // The section of such a group as stored, line by line: its values cannot
  // be shown or edited, so a save puts them back as they were (under the
  // group's name and place of now) instead of the defaults read.
  std::vector<std::pair<std::string, std::string>> Stored;

  void Reset();
  void ClearTasks() { Tasks.clear(); }
  int AddTask(const std::string& AFilename, bool AEnabled);
  bool IsChecked(int AIndex) const;
  void RemoveTask(int AIndex);
  // The password the group runs with without asking: the fixed one, unless
  // the group asks every time or has none.
  bool HasFixedPassword() const { return !PwdPrompt && !Pwd.empty(); }
};

// The "/prompt:" value of a status window mode ("delay" for an unknown one).
std::string StatusPromptValue(int Status);

// The error mail of unattended runs.
struct TStarterMailData {
  std::string SMTP, Username, Password, Sender, ReplyTo;
  std::string Recipients;  // comma text of addresses
  std::string Subject;
  int Port = 25;
  TSecTransfer SecureMode = stNone;
  bool WriteLog = false;  // SMTP protocol log; never stored
  bool Enabled = false;   // send the mail when an unattended run had errors
};

struct TStarterSettings {
  std::vector<TTaskProperties> Groups;
  TStarterMailData MailData;
  std::string LastTask;  // name of the group shown last
  std::string LastDir;   // folder of the last added task files
  int Top = -1, Left = -1, Height = 0, Width = 0;  // window; -1: designed place
  // Position of Name in Groups (case-insensitive), -1 when unknown or empty.
  int FindGroup(const std::string& Name) const;
};

// Where the starter's files live.
struct TStarterPlaces {
  std::string SettingsDir;  // with a trailing "/"
  std::string IniName;      // the starter's settings file
  std::string AIniPath;     // folder given by "/ini:" (empty without, or for a relative name)
  std::string MainIniName;  // the main program's settings file
  std::string LogName;      // the run log, beside IniName
};

// The places for the value of "/ini:" (empty: not given). The settings
// folder is made when missing. Without "/ini:" a lost settings file is
// brought back from the per-user folder, or imported from the previous
// major version, when possible.
TStarterPlaces FindStarterPlaces(const std::string& IniSwitch);

// Reads the file. With KeepLastTask the caller's LastTask (a group named on
// the command line) stays. A missing file gives no groups. Task files that
// no longer exist are dropped.
void LoadStarterSettings(const std::string& FileName, TStarterSettings& Settings,
                         bool KeepLastTask);
// Writes the file (keeping other sections), mode 0600. A group with a value
// that did not read is written as it was stored. false with the
// error's text when it could not be written, or when a password could not
// be stored (then its key is written empty).
bool SaveStarterSettings(const std::string& FileName, const TStarterSettings& Settings,
                         std::string& Error);

// "Task" + Index with at least two digits.
std::string GroupSectionName(int Index);
