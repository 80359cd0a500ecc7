#pragma once
// The mail-profile program without its window: the profile it works on, the
// backup folder, the options of the profile's task, and the commands
// (backup, restore, move) as sequences of checks and questions. Questions go
// to a host: the window answers them with dialogs, an unattended run
// answers every one with "cancel".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "programs/mail_backup/MailBackupSettings.h"
#include "programs/mail_backup/MailProfiles.h"
#include "programs/mail_backup/ProfileTask.h"

struct TMailShortcut {
  std::string Name;
  std::string Description;
  std::string Options;
};

class IMailBackupHost {
public:
  virtual ~IMailBackupHost() = default;
  virtual void ShowError(const std::string& Text) = 0;
  virtual void ShowInfo(const std::string& Text) = 0;
  virtual bool AskYesNo(const std::string& Text) = 0;
  // Folder starts at the proposal; false for Cancel.
  virtual bool SelectFolder(const std::string& Title, const std::string& Root,
                            std::string& Folder) = 0;
  // A choice between Buttons (index returned, -1 for Cancel) with a check
  // box when CheckText is not empty.
  virtual int Choose(const std::string& Title, const std::string& Text,
                     const std::vector<std::string>& Buttons, int DefaultButton,
                     const std::string& CheckText, bool& Checked) = 0;
  // "Please close ... and then click Continue": false for Cancel.
  virtual bool AskToCloseThunderbird(const std::string& Text) = 0;
  // Several profiles: the user picks one; false for Cancel.
  virtual bool SelectProfile(const TProfileList& Profiles, std::string& Profile) = 0;
  // Starts the main program and waits for it (a window keeps working).
  virtual TMainRunOutcome RunMainProgram(const std::vector<std::string>& Args) = 0;
};

// Answers as an unattended run must: no question is ever asked; messages go
// to standard error with the program's name.
class THeadlessMailBackupHost : public IMailBackupHost {
public:
  void ShowError(const std::string& Text) override;
  void ShowInfo(const std::string& Text) override;
  bool AskYesNo(const std::string&) override { return false; }
  bool SelectFolder(const std::string&, const std::string&, std::string&) override {
    return false;
  }
  int Choose(const std::string&, const std::string&, const std::vector<std::string>&, int,
             const std::string&, bool&) override {
    return -1;
  }
  bool AskToCloseThunderbird(const std::string&) override { return false; }
  bool SelectProfile(const TProfileList&, std::string&) override { return false; }
  TMainRunOutcome RunMainProgram(const std::vector<std::string>& Args) override;
};

// Where the program finds things; tests point them into a folder of their own.
struct TMailBackupPlaces {
  std::string Home;            // the Thunderbird folder is looked for below it
  std::string SettingsFolder;  // the suite's settings folder
  std::string MainProgram;     // empty: not found
  std::string Documents;
};
TMailBackupPlaces DefaultMailBackupPlaces();

class TMailBackup {
public:
  explicit TMailBackup(IMailBackupHost& Host) : FHost(Host) {}

  // The start: folders, the profile list, the command line, the task
  // folder, the program's own settings and the profile to work on.
  void Init(const TMailBackupCommandLine& Cmd, const TMailBackupPlaces& Places);

  // Main program, profiles and task folder are there; reports what is not.
  bool CheckPrerequisites();
  // The unattended backup of "force": false when force was not given;
  // Result receives the run's result (0 when nothing ran for a reason
  // reported, as when the profile is unknown).
  bool CheckForce(uint32_t& Result);
  // The end action of an unattended run; false with the error reported.
  bool RunEndAction();

  // Makes Profile the current one: its folder, its task files and the
  // options its task file holds.
  void SetProfile(const std::string& Profile);
  // Reloads the profiles and lets the user pick one (a single profile is
  // announced); false for none or Cancel.
  bool ChooseProfile();

  // The backup folder as typed; RealDir with a volume name resolved.
  void SetDestDir(const std::string& Dir);

  // Writes the task and the index and runs the main program on it.
  uint32_t RunBackup(bool WithCommandLine);
  // Lines naming the cause of a failed run that its exit code does not tell
  // (the missing source folders, another run backing the task up); empty
  // when there is none to add.
  std::string RunOutcomeCause(const TMainRunOutcome& Outcome) const;
  // The restore of the current profile; true when the main program ran and
  // reported success.
  bool StartRestore();
  // Moves the profile folder; true when it was moved.
  bool MoveMailData();

  // A scheduled task or a desktop shortcut of the profile's backup: the
  // backup folder must be set and creatable, and the task file is written
  // first. False with the reason reported.
  bool PrepareStartOfBackup();
  // The start options of the window's status settings.
  std::string WindowStatusOptions() const;
  // The shortcut's proposals: "Thunderbird mail backup: <profile>",
  // "Backup tb-<profile>" and the start options.
  TMailShortcut ShortcutProposal() const;
  // Writes the desktop entry for Shortcut into DesktopDir, starting
  // Program with the profile and the options; an existing one is replaced
  // only when the user agrees.
  bool CreateShortcut(const TMailShortcut& Shortcut, const std::string& DesktopDir,
                      const std::string& Program);

  // "Quit": writes the task when an option changed, then the settings.
  bool SaveTaskIfChanged();
  bool SaveSettings();

  // State the window shows and edits.
  TProfileList Profiles;
  TMailBackupCommandLine Cmd;
  TMailBackupSettings Settings;
  TProfileTaskOptions Options;
  TMailBackupPlaces Places;
  std::string TbDir, JobDir, IniName, MainIni, TaskLogDir;
  std::string MailProfile, MailDir, DestDir, RealDir, BuTaskName, ReTaskName;
  bool ProfFound = false;
  bool Changed = false;
  // The findings of the profile's task file, one per line after a line
  // break; while there are any the task is neither run nor written.
  std::string RefusedValues;
  // Why the program's settings, or the main program's that name the task
  // folder, are not trusted (core/TrustedFiles.h); while this is set
  // nothing is run.
  std::string SettingsRefusal;
  // The main program lists a restore's files for confirmation; off, it
  // restores them at once (for runs where nobody can confirm there).
  bool ConfirmRestoreFiles = true;
  // Makes what was written to the file system of a folder durable; 0 or
  // the system error. A copy of a profile is used only once it said 0.
  std::function<uint32_t(const std::string&)> SyncFileSystem = FsSyncFileSystem;

  std::string ProfileDisplayName() const { return Profiles.GetProfileName(MailProfile); }
  // "No Thunderbird profiles found!" with the folders that were searched.
  std::string NoProfilesText() const;
  std::string MailDirText() const { return Profiles.GetPathName(MailProfile); }

private:
  bool CheckProfileFree(const std::string& ContinueText, const std::string& StillText);
  bool SelectRestoreSource(const std::string& StartFolder, std::string& Source);
  bool RestoreIntoOwnFolder(const std::string& Source, int Kind, bool ClearDest);
  bool WriteAndRunRestore(const std::string& Source, const std::string& Target, bool ClearDest,
                          int Kind);
  std::string ExpandedBackupDir(const std::string& Dir) const;
  // Reports the findings of the profile's task file, or that it or the
  // settings file is not trusted (core/TrustedFiles.h); true when there are any.
  bool TaskValuesRefused();
  // Reports that the settings are not trusted; true when they are not.
  bool SettingsRefused();
  // Reads the profile's task file again into the options: the file read is
  // the one they are written into.
  void ReloadTask();

  IMailBackupHost& FHost;
};

// The kind of a profile backup in Folder, told by the copy of "prefs.js":
// 3 zip copies, 1 gzip copies (also encrypted), 0 plain copies, -1 none.
int DetectBackupFormat(const std::string& Folder);

// Writes the restore task of a profile. False with Message when it could
// not be written.
bool WriteProfileRestoreTask(const std::string& FileName, const std::string& Source,
                             const std::string& Target, bool ClearDest, int Kind, int LogOption,
                             const std::string& LogDir, const std::string& DriveId,
                             std::string& Message);

// Moves the folder From to To (an empty or missing folder): by renaming on
// one file system, else by copying and removing From only after the whole
// copy succeeded and Sync made it durable on its medium. 0 or a system
// error; on failure From is as it was.
uint32_t MoveProfileFolder(const std::string& From, const std::string& To,
                           const std::function<uint32_t(const std::string&)>& Sync =
                               FsSyncFileSystem);
