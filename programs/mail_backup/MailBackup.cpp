/*
 * Backs up, restores and moves a Thunderbird profile by writing task files and having the main
 * program run them. Init settles folders, settings and the profile; after it either CheckForce
 * does a whole unattended run, or the restore, move, shortcut and save methods are called one at a
 * time. SetProfile ties the shared state together: the profile's folder, its two task file names
 * and the Options loaded from its task. Refusals found while reading are only stored, and are
 * shown and enforced when something is to be written or run. Messages, questions and program
 * starts go through FHost, so the same code serves with and without a window.
 */
#include "programs/mail_backup/MailBackup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/DestinationWay.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/ShellUtils.h"
#include "core/ProgramInfo.h"
#include "core/StringListText.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "core/VolumePaths.h"
#include "core/WinExecute.h"
#include "platform/FileSystem.h"
#include "platform/Power.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"
#include "programs/common/CompanionHelpers.h"
#include "programs/mail_backup/ProfileLock.h"
#include "tasks/restore/RestoreTaskFile.h"

namespace fs = std::filesystem;

namespace {

std::string NoDirectoryText() {
  return std::string(_("Destination")) + ": " + _("No directory specified!") + "\r\n" +
         _("Name the backup folder with -backupdir:FOLDER, or choose it in the window once.");
}

std::string CreateDirErrorText(const std::string& Dir) {
  return SafeFormat(_("Could not create directory:\r\n\"%s\""), {Dir});
}

// A folder of a disk that is not there is refused with its error: made or
// written, it would be a folder on the disk below it.
bool OnAbsentMedium(IMailBackupHost& Host, const std::string& Dir) {
  // An empty text means the medium is there. Otherwise the text is shown here, and the caller only
  // has to stop.
  const std::string Text = AbsentMediumText(Dir);
  if (Text.empty()) return false;
  Host.ShowError(Text);
  return true;
}

// The error_code form makes an unreadable or missing path count as no folder instead of throwing.
bool IsFolder(const std::string& Path) {
  std::error_code ec;
  return !Path.empty() && fs::is_directory(Path, ec);
}

// A folder that does not exist gives false, not true, so a caller that also accepts a new folder
// has to test for existence itself, as StartRestore does.
bool IsEmptyFolder(const std::string& Path) {
  std::error_code ec;
  return fs::is_directory(Path, ec) && fs::is_empty(Path, ec);
}

// The first test compares the folders themselves, so two spellings or a link to the same place
// match. It needs existing paths; for others the normalized text decides, where "/a/./b/" and
// "/a/b" are the same.
bool SameFolder(const std::string& A, const std::string& B) {
  std::error_code ec;
  if (fs::equivalent(A, B, ec)) return true;
  return RemovePathDelimiter(fs::path(A).lexically_normal().string()) ==
         RemovePathDelimiter(fs::path(B).lexically_normal().string());
}

// B lies inside A (or is A).
bool FolderInside(const std::string& Outer, const std::string& Inner) {
  // The closing delimiter on both sides keeps a mere name prefix from matching: "/mail/ab/" is no
  // prefix of "/mail/abc/", yet it is one of itself. Links in the existing part of each path are
  // resolved first, so a link cannot hide that one folder holds the other.
  const std::string O = AddPathDelimiter(fs::weakly_canonical(Outer).string());
  const std::string I = AddPathDelimiter(fs::weakly_canonical(Inner).string());
  return I.compare(0, O.size(), O) == 0;
}

// Local time down to the second in a fixed width, so names that differ only in the stamp sort by
// time. Two calls within one second give the same text, which RestoreIntoOwnFolder allows for with
// a counter.
std::string TimeStampText() {
  const std::time_t Now = std::time(nullptr);
  std::tm Tm{};
  localtime_r(&Now, &Tm);
  char Buf[32];
  std::strftime(Buf, sizeof Buf, "%Y%m%d-%H%M%S", &Tm);
  return Buf;
}

// The lock marks of a running Thunderbird are never carried into another
// folder: they describe the process, not the profile.
bool IsLockMark(const fs::path& Name) {
  // Only the last path component is compared, and it has to match exactly.
  const std::string N = Name.filename().string();
  return std::find(std::begin(kProfileLockMarks), std::end(kProfileLockMarks), N) !=
         std::end(kProfileLockMarks);
}

// Gives To the mode and the access and modification times of From: a copy
// that looked new would make the next update backup of the profile copy
// every file again. Links keep their own times (not followed).
uint32_t KeepModeAndTimes(const fs::path& From, const fs::path& To) {
  TFsStat St;
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100600
  // becomes 0600. Links are left out of the chmod but still get their times.
  if (const uint32_t Err = FsStat(From.string(), false, St)) return Err;
  if (!S_ISLNK(St.Mode))
    if (const uint32_t Err = FsChmod(To.string(), St.Mode & 07777, false)) return Err;
  return FsSetTimes(To.string(), &St.Atime, &St.Mtime, false);
}

// Copies the content of From into To, one call per folder level, and returns 0 or the first system
// error. A failure leaves a partial copy, which the caller has to remove. The mode and times of
// the top folder are not set here; MoveProfileFolder does that itself.
uint32_t CopyTree(const fs::path& From, const fs::path& To) {
  std::error_code ec;
  fs::create_directories(To, ec);
  if (ec) return SysErrorFromErrno(ec.value());
  // A failed open or step sets ec and ends the loop, and the check after the loop turns it into
  // the result. Without that check an unreadable folder would pass as an empty one.
  for (fs::directory_iterator It(From, ec), End; !ec && It != End; It.increment(ec)) {
    const fs::path Target = To / It->path().filename();
    // The status of the entry itself, not of what it points to, so a link is never taken for the
    // folder or file behind it.
    const fs::file_status St = It->symlink_status(ec);
    if (ec) break;
    // Only files and links with such a name are left out; a real folder that happens to bear it is
    // copied.
    if (IsLockMark(It->path()) && !fs::is_directory(St)) continue;
    if (fs::is_symlink(St)) {
      // The link itself is copied, not its target, so a link that leads out of the profile or back
      // into it is not descended into.
      fs::copy_symlink(It->path(), Target, ec);
    } else if (fs::is_directory(St)) {
      const uint32_t Err = CopyTree(It->path(), Target);
      if (Err != 0) return Err;
    } else if (fs::is_regular_file(St)) {
      fs::copy_file(It->path(), Target, fs::copy_options::overwrite_existing, ec);
    } else {
      // Sockets, pipes and devices hold no data to copy and are passed over without an error.
      continue;
    }
    // Catches a failed link or file copy before the target's mode and times are set, and leaves
    // the translation of the error to the code after the loop.
    if (ec) break;
    // A folder's time last: the files written into it changed it.
    if (const uint32_t Err = KeepModeAndTimes(It->path(), Target)) return Err;
  }
  if (ec) return SysErrorFromErrno(ec.value());
  return 0;
}

}  // namespace

// ---- Host without window ----

namespace {

// Each line with the program's name before it, as the main program writes
// its messages: a line read alone still says who wrote it.
void PrintLines(const std::string& Text) {
  for (const std::string& Line : TextToLines(Text))
    std::fprintf(stderr, "zvmailbackup: %s\n", Line.c_str());
}

}  // namespace

void THeadlessMailBackupHost::ShowError(const std::string& Text) { PrintLines(Text); }

void THeadlessMailBackupHost::ShowInfo(const std::string& Text) { PrintLines(Text); }

// The leading "::" picks the free function; without it the method would call itself without end.
TMainRunOutcome THeadlessMailBackupHost::RunMainProgram(const std::vector<std::string>& Args) {
  return ::RunMainProgram(Args);
}

// A main program that was not found stays an empty path here. It becomes an error only in
// CheckPrerequisites, so building the places never fails for that reason.
TMailBackupPlaces DefaultMailBackupPlaces() {
  TMailBackupPlaces P;
  P.Home = HomeDir();
  P.SettingsFolder = MailBackupSettingsFolder();
  P.MainProgram = FindMainProgram();
  P.Documents = GetUserDocumentsDir();
  return P;
}

// ---- Start ----

void TMailBackup::Init(const TMailBackupCommandLine& ACmd, const TMailBackupPlaces& APlaces) {
  // Init shows no message itself: missing profiles and refused files are remembered in ProfFound
  // and SettingsRefusal for the methods that need them later.
  Cmd = ACmd;
  Places = APlaces;
  TbDir = FindThunderbirdFolder(Places.Home);
  ProfFound = Profiles.LoadProfiles(TbDir);
  MainIni = AddPathDelimiter(Places.SettingsFolder) + "Zembra.ini";
  std::string MainRefusal;
  JobDir = MailBackupTaskFolder(Cmd.TaskDir, MainIni, TaskLogDir, &MainRefusal);
  IniName = MailBackupIniName(Cmd.HasIni ? Cmd.Ini : std::string(), Places.SettingsFolder);
  // Only the default settings file is brought back; one named on the command line is left as it
  // is, even when it is missing.
  if (!Cmd.HasIni) RestoreMailBackupIni(IniName);
  SettingsRefusal.clear();
  ReadMailBackupSettings(IniName, Settings, &SettingsRefusal);
  // One refusal is kept, and the one for the program's own settings goes first. Either is enough
  // to make SettingsRefused stop later runs and writes.
  if (SettingsRefusal.empty()) SettingsRefusal = MainRefusal;
  // The general settings go into Options before a profile is set, because SetProfile then loads
  // the profile's task into the same Options. In the other order the settings would replace the
  // task's values.
  Options.Calendar = Settings.BackupCalendar;
  Options.StatusMode = Settings.StatusWindow;
  Options.WaitDelay = Settings.WaitTime;
  Options.ExcludedFiles = Settings.ExcludedFiles;
  Options.ExcludedTypes = Settings.ExcludedTypes;
  Options.DriveId = GetDriveFolderTemplate();
  SetDestDir(Settings.BackupDirectory);

  std::string Profile = Cmd.Profile;
  // A profile named on the command line wins, then the one used last, then Thunderbird's default.
  // A forced run skips the second step, so without a named profile it does not depend on what was
  // last chosen in the window.
  if (Profile.empty()) {
    if (!Cmd.Force && Profiles.IsInList(Settings.MailProfile))
      Profile = Settings.MailProfile;
    else
      Profile = Profiles.DefaultProfile();
  }
  MailProfile = Profile;
  // An unknown name stays in MailProfile, so that a later message can show it, but its folder and
  // task names are not set. Code that uses those has to check the list first, as CheckForce does.
  if (Profiles.IsInList(MailProfile)) SetProfile(MailProfile);
  Changed = false;
}

// A refused profiles file is the real cause when there is one, so its text replaces the list of
// searched folders.
std::string TMailBackup::NoProfilesText() const {
  if (!Profiles.Refusal().empty()) return Profiles.Refusal();
  std::string Text = std::string(_("No Thunderbird profiles found!")) + "\r\n" +
                     _("Searched for \"profiles.ini\" in:");
  for (const std::string& Dir : ThunderbirdFolderCandidates(Places.Home)) Text += "\r\n" + Dir;
  return Text;
}

// Two forms are kept: DestDir as it was entered, which goes into the task and the settings, and
// RealDir, resolved for access to the disk. An empty folder stays empty in both, since the callers
// test RealDir for "none chosen".
void TMailBackup::SetDestDir(const std::string& Dir) {
  DestDir = Dir;
  RealDir = Dir.empty() ? std::string() : ResolveVolumePath(Dir, false);
}

// Stops at the first thing missing and shows only that. As a side effect it creates the task
// folder, so a true result means that a task file has a folder to go into.
bool TMailBackup::CheckPrerequisites() {
  if (!ProfFound) {
    FHost.ShowError(NoProfilesText());
    return false;
  }
  if (Places.MainProgram.empty()) {
    FHost.ShowError(MainProgramMissingText());
    return false;
  }
  if (!ForceDirectories(JobDir)) {
    FHost.ShowError(SafeFormat(_("Error accessing directory: \"%s\""), {JobDir}));
    return false;
  }
  return true;
}

// The return value tells whether this was a forced run that is now finished; how it went is in
// Result. False with Result 0 means that nothing was done and the normal start goes on.
bool TMailBackup::CheckForce(uint32_t& Result) {
  Result = 0;
  if (!Cmd.Force) return false;
  // Without the main program, the profiles or the task folder nothing is
  // backed up, and the exit code says so; the end action still runs.
  Result = 6;
  if (CheckPrerequisites()) {
    // An unknown profile returns at once, before the end action, so a mistyped name does not
    // switch the computer off.
    if (Profiles.NotInList(MailProfile)) {
      FHost.ShowError(SafeFormat(_("Profile \"%s\" not found!"), {ProfileDisplayName()}));
      Result = 6;
      return true;
    }
    SetProfile(MailProfile);
    Result = RunBackup(true);
  }
  RunEndAction();
  return true;
}

// Log off, shutdown and restart take precedence: Cmd.Suspend is looked at only when EndAction is
// none of them. With neither asked for, Err stays 0 and the result is true.
bool TMailBackup::RunEndAction() {
  uint32_t Err = 0;
  bool Suspend = false;
  switch (Cmd.EndAction) {
    case dmLogOff: Err = RunPowerAction(TPowerAction::paLogoff, true); break;
    case dmShutdown:
    case dmPowerOff: Err = RunPowerAction(TPowerAction::paPowerOff, true); break;
    case dmRestart: Err = RunPowerAction(TPowerAction::paReboot, true); break;
    default:
      Suspend = true;
      if (Cmd.Suspend == smStandby) Err = RunPowerAction(TPowerAction::paSuspend, true);
      if (Cmd.Suspend == smHibernate) Err = RunPowerAction(TPowerAction::paHibernate, true);
      break;
  }
  if (Err == 0) return true;
  // N_ only marks the text for the translation files; the lookup happens below in _(Pattern),
  // because which text is needed is known only at run time.
  const char* Pattern = Suspend ? N_("Error on suspending system!\r\n%s")
                                : N_("Error on shutting down or logging off!\r\n%s");
  FHost.ShowError("  *** " + SafeFormat(_(Pattern), {SystemErrorText(Err)}));
  return false;
}

// ---- Profiles ----

void TMailBackup::SetProfile(const std::string& Profile) {
  // The order matters: both task names derive from the profile, and ReloadTask reads the file that
  // BuTaskName names. Unsaved changes to the profile set before are dropped, so a caller that
  // wants them has to call SaveTaskIfChanged first.
  MailProfile = Profile;
  MailDir = Profiles.GetFullPath(Profile);
  BuTaskName = BackupTaskFileName(JobDir, Profile);
  ReTaskName = RestoreTaskFileName(BuTaskName);
  ReloadTask();
  Changed = false;
}

void TMailBackup::ReloadTask() {
  std::vector<TTaskFileFinding> Refused;
  LoadTaskSettings(BuTaskName, Options, Refused);
  // Emptied first, so that findings of the profile loaded before do not block this one. Each
  // message brings its own line break and can follow the heading in TaskValuesRefused directly.
  RefusedValues.clear();
  for (const TTaskFileFinding& Finding : Refused) RefusedValues += "\r\n" + Finding.Message;
}

// The refusal is not used up by being shown: each further attempt is stopped and reported again
// until Init reads the settings anew.
bool TMailBackup::SettingsRefused() {
  if (SettingsRefusal.empty()) return false;
  FHost.ShowError(SettingsRefusal);
  return true;
}

bool TMailBackup::TaskValuesRefused() {
  // The settings and the task folder may be shared ones: what another
  // account could have written there, as it was judged when read, is
  // neither run nor kept in a task written over it.
  if (SettingsRefused()) return true;
  // A refusal of the whole task file comes before its single values, and only the first kind that
  // applies is shown.
  if (!Options.TaskRefusal.empty()) {
    FHost.ShowError(Options.TaskRefusal);
    return true;
  }
  if (RefusedValues.empty()) return false;
  FHost.ShowError(std::string(_("Invalid task configuration")) + ": " + BuTaskName +
                  RefusedValues);
  return true;
}

// Reads the profile list again, since it may have changed since the start. True means that
// SetProfile has run; after false the former profile and its task are still set.
bool TMailBackup::ChooseProfile() {
  if (!Profiles.LoadProfiles(TbDir)) {
    ProfFound = false;
    return false;
  }
  // A selection that has gone from the fresh list is replaced by the default, so the window does
  // not open on a profile that no longer exists.
  std::string Choice = MailProfile.empty() || Profiles.NotInList(MailProfile)
                           ? Profiles.DefaultProfile()
                           : MailProfile;
  if (Profiles.Count() < 2) {
    FHost.ShowInfo(SafeFormat(_("Single Thunderbird profile \"%s\" found!"),
                              {Profiles.GetProfileName(Choice)}));
  } else if (!FHost.SelectProfile(Profiles, Choice)) {
    return false;
  }
  // Covers an empty list as well as a choice that is not in it, before SetProfile derives paths
  // from the name.
  if (Profiles.NotInList(Choice)) return false;
  SetProfile(Choice);
  return true;
}

// ---- Backup ----

std::string TMailBackup::ExpandedBackupDir(const std::string& Dir) const {
  // Computed when needed and not stored, as the result depends on the current date and on the
  // BackupCount that Options holds at that moment.
  return ExpandDatePlaceholders(Dir, Options.BackupCount);
}

bool TMailBackup::CheckProfileFree(const std::string& ContinueText,
                                   const std::string& StillText) {
  // Asks once, looks again and then gives up. A forced run has nobody to ask and reports the error
  // at once, while a user who declines gets no further message. The two texts complete the
  // sentences for the caller's own action.
  if (!ProfileIsInUse(MailDir)) return true;
  const std::string Ask =
      std::string(_("Please close the running Thunderbird application\r\nand then click "
                    "\"Continue\" ")) + ContinueText;
  if (Cmd.Force || !FHost.AskToCloseThunderbird(Ask)) {
    if (Cmd.Force) FHost.ShowError(std::string(_("Thunderbird is still running - ")) + StillText);
    return false;
  }
  if (!ProfileIsInUse(MailDir)) return true;
  FHost.ShowError(std::string(_("Thunderbird is still running - ")) + StillText);
  return false;
}

std::string TMailBackup::RunOutcomeCause(const TMainRunOutcome& Outcome) const {
  // Only a result with kProcessExitBit set carries an exit code, in its low byte: kProcessExitBit
  // with 3 ends in case 3. For other results nothing is added to the message.
  if ((Outcome.Result & kProcessExitBit) == 0) return {};
  // The main program's code alone names no folder and no other run.
  std::string Cause;
  switch (Outcome.Result & 0xFF) {
    case 3:
      // Both source folders are tested and each missing one gets a line. When both exist the cause
      // stays empty, and the main program's message stands alone.
      for (const std::string& Source : {MailDir, AddPathDelimiter(MailDir) + "calendar-data"}) {
        if (!IsFolder(Source))
          Cause += "\r\n" + SafeFormat(_("Directory \"%s\" not found!"), {Source});
      }
      break;
    case 4:
      if (const std::string Busy = TaskBusyText(BuTaskName); !Busy.empty()) Cause = "\r\n" + Busy;
      break;
    default:
      break;
  }
  return Cause;
}

// Gives 6 for refused values, no folder or a task that cannot be written, 2 for a backup folder
// that cannot be used, 5 for a profile in use, and otherwise the result of the main program.
uint32_t TMailBackup::RunBackup(bool WithCommandLine) {
  if (TaskValuesRefused()) return 6;
  // The command line's folder counts only in a run that follows the command line; a run from the
  // window uses the folder set there.
  const bool UseCmd = WithCommandLine && !Cmd.BackupDir.empty();
  std::string Dir = UseCmd ? ResolveVolumePath(Cmd.BackupDir, false) : RealDir;
  Dir = ExpandedBackupDir(Dir);
  if (Dir.empty()) {
    FHost.ShowError(NoDirectoryText());
    return 6;
  }
  // Has to come before ForceDirectories, which would otherwise create the folder below an empty
  // mount point.
  if (OnAbsentMedium(FHost, Dir)) return 2;
  // Another account's link or folder on the way takes no mail, judged before
  // the folder is made and again once it is there.
  TFsAnchor Held;
  std::string Refusal;
  if (!HoldFolderWay(Dir, Held, Refusal)) {
    FHost.ShowError(Refusal);
    return 2;
  }
  if (!ForceDirectories(Dir)) {
    FHost.ShowError(CreateDirErrorText(Dir));
    return 2;
  }
  if (!HoldFolderWay(Dir, Held, Refusal)) {
    FHost.ShowError(Refusal);
    return 2;
  }
  // A profile Thunderbird has open changes under the copy: its mail
  // folders and their indexes would not fit each other.
  if (!CheckProfileFree(_("to start the backup!"), _("backup aborted!"))) return 5;

  TProfileTaskCmd TaskCmd;
  TaskCmd.Use = WithCommandLine;
  TaskCmd.BackupDir = Cmd.BackupDir;
  TaskCmd.LogMode = Cmd.LogMode;
  TaskCmd.LogDir = Cmd.LogDir;
  TaskCmd.Exclude = Cmd.Exclude;
  std::string Message;
  // The task gets the folders as they were entered. Dir, resolved and with its placeholders filled
  // in, serves the checks here and the profile information, so a dated folder name is not frozen
  // in the task.
  if (!WriteBackupTask(BuTaskName, MailDir, DestDir, Options, TaskCmd, Message)) {
    FHost.ShowError(Message);
    return 6;
  }
  Changed = false;
  // A failure here is shown but does not stop the backup: StartRestore can do without this
  // information by asking for the folder.
  if (!WriteProfileInfo(Dir, MailProfile, MailDir, Message)) FHost.ShowError(Message);

  // A command line run ignores the window's display choices: without switches it gets stDelay and
  // a wait of 5, whatever the profile's task says.
  int Mode = Options.StatusMode, Wait = Options.WaitDelay;
  if (WithCommandLine) {
    Mode = Cmd.HasPrompt ? Cmd.StatusPrompt : stDelay;
    Wait = Cmd.HasWait ? Cmd.WaitDelay : 5;
  }
  const TMainRunOutcome Outcome = FHost.RunMainProgram(
      BackupRunArguments(Places.MainProgram, BuTaskName, Mode, Wait, Options.OnTop));
  if (!Outcome.Message.empty()) FHost.ShowError(Outcome.Message + RunOutcomeCause(Outcome));
  // The run wrote its counters into a file of its own in the task's place:
  // that file, judged anew, is the one a later save writes into.
  ReloadTask();
  // Handed on unchanged, kProcessExitBit included, so a caller that wants the plain exit code has
  // to take the low byte.
  return Outcome.Result;
}

// ---- Restore ----

int DetectBackupFormat(const std::string& Folder) {
  // Uses "prefs.js", which a Thunderbird profile keeps in its top folder, as the probe. Packed
  // names are tried first, so they win over a plain file beside them. The number goes on as the
  // task's unpack mode: "prefs.js.gz" gives 1, a plain file 0, and -1 means that no backup was
  // recognized.
  const std::string Base = AddPathDelimiter(Folder) + "prefs.js";
  std::error_code ec;
  if (fs::exists(Base + ".zip", ec)) return 3;
  if (fs::exists(Base + ".gz", ec) || fs::exists(Base + ".gze", ec)) return 1;
  if (fs::exists(Base, ec)) return 0;
  return -1;
}

bool WriteProfileRestoreTask(const std::string& FileName, const std::string& Source,
                             const std::string& Target, bool ClearDest, int Kind, int LogOption,
                             const std::string& LogDir, const std::string& DriveId,
                             std::string& Message) {
  TRestoreTask Task;
  // Gives the fields not named below a defined value before the others are set.
  ResetRestoreTask(Task);
  Task.Source = RemovePathDelimiter(Source);
  Task.DestDir = RemovePathDelimiter(Target);
  Task.Origin = false;
  Task.Overwrite = kOverwriteAll;
  Task.AgeMode = 0;
  Task.RestMode = kRestSeparate;
  // The task counts its log modes from one higher: a LogOption of 0 is written as 1.
  Task.ProtMode = LogOption + 1;
  // LogDir is joined without a delimiter, so it has to bring its own; an empty one leaves just the
  // file name.
  Task.TaskLogName = LogDir + "%taskname%.log";
  Task.CreationTime = true;
  Task.CopyPermissions = false;
  Task.AllowJunctions = false;
  Task.CopySummary = false;
  Task.EmptyDirs = false;
  // An unrecognized format allows both kinds of unpacking. This happens when the folder found
  // through the backup's index holds data but no "prefs.js" in any of the known forms.
  Task.UnCompress = Kind < 0 ? (kUnpackGz | kUnpackZip) : Kind;
  Task.NoDecrypt = false;
  Task.DefPwd.clear();
  Task.SecurityCopies = false;
  Task.BakSec.DirPrefix = "~";
  Task.BakSec.FileSuffix = "bak";
  Task.SyncSec.DirPrefix = "_";
  Task.SyncSec.FileSuffix = "sync";
  Task.DriveIdent = DriveId;
  Task.DeltaTime = 2;
  Task.DstIgnore = true;
  Task.RsFtp = false;
  if (!WriteRestoreTaskFile(FileName, Task, Message)) return false;
  // The restore task's own writer leaves the clearing out (the interactive
  // restore never clears); this task asks for it when the user did, in the
  // file just written and judged, and only in that.
  const std::string Failed = SafeFormat(_("Error saving task \"%s\"!"), {FileName});
  // An exception becomes a false result with its text in Message, so the callers have one kind of
  // failure to handle. The file written above then stays behind without the clearing choice, but
  // WriteAndRunRestore does not run it.
  try {
    TTrustedFile Written;
    std::unique_ptr<TUnicodeIniFile> Ini = OpenTrustedIniForUpdate(FileName, Written);
    Ini->WriteBool("Restore", "ClearDest", ClearDest);
    if (WriteBackTrustedIni(Written, *Ini, FileName, Message) == 0) return true;
    Message = Failed + "\n" + Message;
  } catch (const std::exception& E) {
    Message = Failed + "\n" + E.what();
  }
  return false;
}

bool TMailBackup::SelectRestoreSource(const std::string& StartFolder, std::string& Source) {
  // Folder holds the last choice across the rounds, so after a folder without a backup the next
  // dialog gets that one as its start. Source is changed only on success; cancelling leaves it as
  // it was.
  std::string Folder = NearestExistingDir(StartFolder, PathBeforePlaceholder(RealDir));
  for (;;) {
    if (!FHost.SelectFolder(_("Select directory from which to restore files"), std::string(),
                            Folder))
      return false;
    if (DetectBackupFormat(Folder) >= 0) {
      Source = Folder;
      return true;
    }
    FHost.ShowError(SafeFormat(_("No Thunderbird data found in \"%s\"!"), {Folder}));
  }
}

bool TMailBackup::WriteAndRunRestore(const std::string& Source, const std::string& Target,
                                     bool ClearDest, int Kind) {
  if (SettingsRefused()) return false;
  std::string Message;
  // The existing restore task file is judged before it is written over, and a refused one ends the
  // restore with nothing written.
  if (!IsTrustedFile(ReTaskName, Message)) {
    FHost.ShowError(Message);
    return false;
  }
  if (!WriteProfileRestoreTask(ReTaskName, Source, Target, ClearDest, Kind, Options.LogOption,
                               Cmd.LogDir, Options.DriveId, Message)) {
    FHost.ShowError(Message);
    return false;
  }
  const TMainRunOutcome Outcome =
      FHost.RunMainProgram(
          RestoreRunArguments(Places.MainProgram, ReTaskName, !ConfirmRestoreFiles));
  if (!Outcome.Message.empty()) FHost.ShowError(Outcome.Message);
  // Target may be half filled at this point. RestoreIntoOwnFolder then deletes its new folder,
  // while a restore into another folder leaves there what has arrived.
  if (Outcome.Result != 0) return false;
  // A backup made before lock marks were left out may hold them; one in the
  // restored profile would tell Thunderbird that it is in use.
  std::error_code ec;
  for (const char* Mark : kProfileLockMarks) fs::remove(fs::path(Target) / Mark, ec);
  return true;
}

bool TMailBackup::RestoreIntoOwnFolder(const std::string& Source, int Kind, bool ClearDest) {
  // The profile stays as it is until the restored copy is complete: the
  // restore goes into a new folder beside it, and only a restore that
  // succeeded becomes the profile in profiles.ini.
  const std::string Old = RemovePathDelimiter(MailDir);
  const std::string Stamp = Old + "-restored-" + TimeStampText();
  std::string NewDir = Stamp;
  std::error_code ec;
  // Looking at the entry itself makes a dangling link count as taken too. A second folder for the
  // same stamp ends in "-2", the next in "-3".
  for (int N = 2; fs::exists(fs::symlink_status(NewDir, ec)); ++N)
    NewDir = Stamp + "-" + std::to_string(N);
  // False also when the folder has appeared since the test above. This matters because Discard
  // deletes NewDir with all its content, so it must be a folder made by this call.
  if (!fs::create_directory(NewDir, ec)) {
    FHost.ShowError(CreateDirErrorText(NewDir));
    return false;
  }
  // Runs on each failure after the folder was made. It touches only the new folder; the old
  // profile is not written to anywhere in this method.
  auto Discard = [&] { fs::remove_all(NewDir, ec); };
  // With clearing, the new empty folder is already the wanted starting point, so nothing has to be
  // deleted.
  if (!ClearDest) {
    // Without clearing, what the backup does not hold stays: the restored
    // files go over a copy of the profile as it is now.
    const uint32_t Err = CopyTree(Old, NewDir);
    if (Err != 0) {
      Discard();
      FHost.ShowError(SafeFormat(_("Error moving mail data from \"%s\"\r\nto \"%s\""),
                                 {Old, NewDir}) +
                      "\r\n" + SystemErrorText(Err));
      return false;
    }
  }
  // ClearDest is passed as false in both cases: true would make the main program remove the copy
  // of the old profile made just above.
  if (!WriteAndRunRestore(Source, NewDir, false, Kind)) {
    Discard();
    return false;
  }
  // The restored profile takes the old one's place only once it is on the
  // medium (the copy of the old profile above is not synced by the restore).
  if (const uint32_t Err = SyncFileSystem(NewDir); Err != 0) {
    Discard();
    FHost.ShowError(SafeFormat(_("The restored mail data could not be written to the medium: "
                                 "\"%s\""),
                               {NewDir}) +
                    "\r\n" + SystemErrorText(Err));
    return false;
  }
  // Thunderbird may have been started while the restore ran.
  if (ProfileIsInUse(Old)) {
    Discard();
    FHost.ShowError(std::string(_("Thunderbird is still running - ")) + _("restore aborted!"));
    return false;
  }
  std::string Message;
  // This is the switch: until it succeeds Thunderbird still uses the old folder, so each failure
  // up to here costs only the new one.
  if (!Profiles.UpdateProfilesIni(MailProfile, NewDir, Message)) {
    Discard();
    FHost.ShowError(Message);
    return false;
  }
  MailDir = NewDir;
  // The backup task on disk still names the old folder as its source; Changed makes
  // SaveTaskIfChanged write the new one.
  Changed = true;
  FHost.ShowInfo(SafeFormat(_("Mail data restored to:\r\n\"%s\"\r\nThe previous mail data were "
                              "kept in:\r\n\"%s\""),
                            {NewDir, Old}));
  return true;
}

bool TMailBackup::StartRestore() {
  // First finds the backup, then settles the target with the user, and only then checks that the
  // profile is free and restores. The profile list is read again because profiles.ini may have
  // changed while the window was open.
  if (!Profiles.LoadProfiles(TbDir)) {
    FHost.ShowError(NoProfilesText());
    return false;
  }
  if (Profiles.NotInList(MailProfile)) {
    FHost.ShowError(SafeFormat(_("Profile \"%s\" not found!"), {ProfileDisplayName()}));
    return false;
  }
  MailDir = Profiles.GetFullPath(MailProfile);

  const std::string Base = AddPathDelimiter(ExpandedBackupDir(RealDir));
  std::string Target = MailDir;
  std::string Source;
  bool Manual = false;
  bool IndexFound = false;
  std::string Refusal;
  // Without a backup folder IndexFound stays false, which leads to the question for a folder
  // chosen by hand.
  const std::string Saved = RealDir.empty() ? std::string()
                                            : ReadProfileInfo(Base, MailProfile, IndexFound, &Refusal);
  if (!Refusal.empty()) {
    FHost.ShowError(Refusal);
    return false;
  }
  if (IndexFound) {
    // The index exists but has no entry for this profile, as when only other profiles were backed
    // up there.
    if (Saved.empty()) {
      if (!FHost.AskYesNo(SafeFormat(_("No matching profile found for \"%s\" in the backup!\r\n"
                                       "Select a backup directory manually?"),
                                     {ProfileDisplayName()})))
        return false;
      Manual = true;
    } else {
      // The profile now lies in another folder than at the time of the backup, so the user has to
      // confirm that the data belong to it.
      if (!SameFolder(Saved, Target) &&
          !FHost.AskYesNo(SafeFormat(_("Thunderbird configuration was changed since last "
                                       "backup!\r\nRestore data of profile \"%s\" anyway?"),
                                     {ProfileDisplayName()})))
        return false;
      // The backup of the folder the index names, which is where the
      // profile was when it was backed up.
      Source = MakeDestinationPath(0, Options.DriveId, Base, AddPathDelimiter(Saved));
      // An empty backup folder is most likely a disk that is not there: a
      // restore of nothing would leave the profile empty.
      if (!IsFolder(Source) || !FolderHoldsBackup(Source)) {
        if (!FHost.AskYesNo(SafeFormat(_("Could not find backup directory \"%s\"!\r\nRestore "
                                         "from another directory?"),
                                       {Source})))
          return false;
        Manual = true;
      }
    }
  } else {
    if (!FHost.AskYesNo(_("Could not find backup information for selected profile!\r\nSelect "
                          "backup directory manually?")))
      return false;
    Manual = true;
  }
  // The dialog starts at the place where the backup was expected, if one was worked out, else at
  // the general backup folder.
  if (Manual && !SelectRestoreSource(Source.empty() ? Base : Source, Source)) return false;
  const int Kind = DetectBackupFormat(Source);

  if (OnAbsentMedium(FHost, Target)) return false;
  if (!ForceDirectories(Target)) {
    FHost.ShowError(CreateDirErrorText(Target));
    return false;
  }
  const std::string Title = std::string(_("Restore mail data from: ")) + Base;
  bool ClearDest = true;
  // A negative answer cancels, 0 is "Other directory" and 1 is "Continue", in the order of the
  // list. ClearDest goes in as the proposed state of the check box and comes back as the user left
  // it.
  int Choice = FHost.Choose(
      Title,
      SafeFormat(_("Restoring mail data to \"%s\" will overwrite all existing mails of profile "
                   "\"%s\"!"),
                 {Target, ProfileDisplayName()}),
      {_("Other directory"), _("Continue")}, 1,
      _("Clear mail profile completely prior to restoring"), ClearDest);
  if (Choice < 0) return false;
  bool OtherFolder = false;
  // An empty or new folder ends the loop at once. For a filled one the user is asked: "Other
  // directory" gives 0 and another round, "Continue" gives 1 and takes the folder.
  while (Choice == 0) {
    std::string Folder = Places.Documents;
    if (!FHost.SelectFolder(_("Select directory to which to restore files"), std::string(),
                            Folder))
      return false;
    if (IsEmptyFolder(Folder) || !fs::exists(Folder)) {
      Target = Folder;
      OtherFolder = true;
      break;
    }
    // Set again for each filled folder, so an answer given for one folder is not carried over to
    // the next.
    ClearDest = true;
    Choice = FHost.Choose(Title, SafeFormat(_("The selected directory \"%s\" is not empty!"),
                                            {Folder}),
                          {_("Other directory"), _("Continue")}, 0,
                          _("Clear directory completely prior to restoring?"), ClearDest);
    if (Choice < 0) return false;
    if (Choice == 1) {
      Target = Folder;
      OtherFolder = true;
    }
  }
  // The profile's own folder, chosen by this detour, is restored like the direct choice: into a
  // new folder beside it, not over the live data.
  if (OtherFolder && SameFolder(Target, MailDir)) OtherFolder = false;
  // Both directions are tested for both folders. With the profile in "/home/u/tb/p1", the target
  // "/home/u/tb" would take the profile with it when cleared, and "/home/u/tb/p1/x" would put the
  // restored data inside the profile.
  if (OtherFolder && (FolderInside(Target, MailDir) || FolderInside(MailDir, Target) ||
                      FolderInside(Target, Source) || FolderInside(Source, Target))) {
    // Clearing such a folder would remove the profile or the backup.
    FHost.ShowError(SafeFormat(_("The directory \"%s\" cannot take the restored mail data: it "
                                 "holds or lies inside the profile or the backup."),
                               {Target}));
    return false;
  }

  // Comes after the questions, since the user may have started Thunderbird while answering them.
  if (!CheckProfileFree(_("to start the restore!"), _("restore aborted!"))) return false;

  if (!OtherFolder) return RestoreIntoOwnFolder(Source, Kind, ClearDest);

  if (OnAbsentMedium(FHost, Target)) return false;
  if (!ForceDirectories(Target)) {
    FHost.ShowError(CreateDirErrorText(Target));
    return false;
  }
  // Here the clearing is left to the main program, as the target is a folder the user chose and
  // not one made for this restore.
  if (!WriteAndRunRestore(Source, Target, ClearDest, Kind)) return false;
  if (FHost.AskYesNo(_("Adjust Thunderbird profile?"))) {
    std::string Message;
    // The mail data are already restored at this point, so a failure to update profiles.ini is
    // shown but still counts as a successful restore.
    if (!Profiles.UpdateProfilesIni(MailProfile, Target, Message)) {
      FHost.ShowError(Message);
      return true;
    }
    MailDir = Profiles.GetFullPath(MailProfile);
    Changed = true;
  }
  return true;
}

// ---- Move ----

uint32_t MoveProfileFolder(const std::string& From, const std::string& To,
                           const std::function<uint32_t(const std::string&)>& Sync) {
  // Moves by rename where it can, and across file systems by copy, sync and delete. Returns 0 or a
  // system error. Sync is handed in by the caller and has to return 0 once the data are on the
  // medium.
  const std::string Src = RemovePathDelimiter(From);
  const std::string Dst = RemovePathDelimiter(To);
  std::error_code ec;
  if (fs::exists(Dst, ec) && !IsEmptyFolder(Dst)) return 145;  // directory not empty
  // rename() replaces an empty folder in one step.
  if (std::rename(Src.c_str(), Dst.c_str()) == 0) return 0;
  // EXDEV means that the two folders lie on different file systems, the one case where copying
  // helps; any other error is final and nothing has been moved.
  if (errno != EXDEV) return SysErrorFromErrno(errno);
  uint32_t Err = CopyTree(Src, Dst);
  // Done after the copy, because each entry created in the folder changes its modification time.
  if (Err == 0) Err = KeepModeAndTimes(Src, Dst);
  // The profile is deleted only once its copy is on the medium.
  if (Err == 0) Err = Sync(Dst);
  if (Err != 0) {
    // The copy is incomplete: the profile stays where it is.
    for (fs::directory_iterator It(Dst, ec), End; !ec && It != End; It.increment(ec))
      fs::remove_all(It->path(), ec);
    // Only the content was removed; the folder Dst itself remains, so another try finds it empty
    // and passes the test at the top.
    return Err;
  }
  // The copy is complete and synced by now, so leftovers of the old folder do not turn the move
  // into a failure.
  fs::remove_all(Src, ec);
  return 0;
}

bool TMailBackup::MoveMailData() {
  if (!FHost.AskYesNo(_("Move mail data of the selected profile to a different location?")))
    return false;
  // Thunderbird must not write to the profile while it is renamed or copied and deleted.
  if (!CheckProfileFree(_("to move mail data!"), _("cannot move mail data!"))) return false;
  // A profile folder that is missing or empty (most likely on a disk that is
  // not there) holds no mail data to move.
  if (!IsFolder(MailDir) || IsEmptyFolder(MailDir)) {
    FHost.ShowError(SafeFormat(_("No Thunderbird data found in \"%s\"!"),
                               {RemovePathDelimiter(MailDir)}));
    return false;
  }

  const std::string Docs = RemovePathDelimiter(Places.Documents);
  std::string Proposal = Docs + "/Mail";
  // When the profile already lies in "Mail", proposing that folder would only lead to the error
  // for an identical source and destination.
  if (SameFolder(Proposal, MailDir)) Proposal = Docs;
  std::error_code ec;
  const bool Existed = fs::exists(Proposal, ec);
  if (!Existed && !ForceDirectories(Proposal)) Proposal = Docs;
  // Remembers that the proposed folder was made only for the dialog, so that cancelling can take
  // it away again.
  const bool Created = !Existed && Proposal != Docs;

  std::string Folder = Proposal;
  if (!FHost.SelectFolder(_("Select new mail folder"), TbDir + "Profiles", Folder)) {
    if (Created) fs::remove(Proposal, ec);  // only when still empty
    return false;
  }
  Folder = RemovePathDelimiter(Folder);
  if (OnAbsentMedium(FHost, Folder)) return false;
  if (!ForceDirectories(Folder)) {
    FHost.ShowError(CreateDirErrorText(Folder));
    return false;
  }
  if (SameFolder(Folder, MailDir)) {
    FHost.ShowError(std::string(_("The source directory is the same as the destination "
                                  "directory")) +
                    ":\r\n" + Folder);
    return false;
  }
  // A folder cannot be moved into itself, and a copy would keep finding its own output. The
  // reverse case, a folder that holds the profile, is caught by the test for an empty folder
  // below.
  if (FolderInside(MailDir, Folder)) {
    FHost.ShowError(SafeFormat(_("The new mail folder \"%s\" lies inside the profile folder!"),
                               {Folder}));
    return false;
  }
  if (!IsEmptyFolder(Folder)) {
    FHost.ShowError(SafeFormat(_("The selected directory \"%s\" is not empty!"), {Folder}));
    return false;
  }
  const std::string Old = RemovePathDelimiter(MailDir);
  const uint32_t Err = MoveProfileFolder(Old, Folder, SyncFileSystem);
  if (Err != 0) {
    FHost.ShowError(SafeFormat(_("Error moving mail data from \"%s\"\r\nto \"%s\""),
                               {Old, Folder}) +
                    "\r\n" + SystemErrorText(Err));
    return false;
  }
  std::string Message;
  if (!Profiles.UpdateProfilesIni(MailProfile, Folder, Message)) {
    // profiles.ini still names the old folder: put the data back there.
    if (MoveProfileFolder(Folder, Old, SyncFileSystem) != 0) fs::create_directories(Folder, ec);
    FHost.ShowError(Message);
    return false;
  }
  // The move took the old folder away, and an empty one is put back in its place. A failure of
  // this is ignored, as profiles.ini already names the new folder.
  fs::create_directories(Old, ec);
  MailDir = Folder;
  Changed = true;
  FHost.ShowInfo(SafeFormat(_("Mail data successfully moved to:\r\n\"%s\""), {MailDirText()}));
  return true;
}

// ---- Scheduled task and shortcut ----

bool TMailBackup::PrepareStartOfBackup() {
  // Writes the task that a later start will run, but copies nothing, so Thunderbird may be open.
  // An empty task name means that no profile is set, which ends the call without a message.
  if (BuTaskName.empty() || TaskValuesRefused()) return false;
  if (RealDir.empty()) {
    FHost.ShowError(NoDirectoryText());
    return false;
  }
  const std::string Dir = ExpandedBackupDir(RealDir);
  if (OnAbsentMedium(FHost, Dir)) return false;
  if (!ForceDirectories(Dir)) {
    FHost.ShowError(CreateDirErrorText(Dir));
    return false;
  }
  std::string Message;
  // An empty TProfileTaskCmd keeps the switches of the current command line out of a task meant
  // for later starts.
  if (!WriteBackupTask(BuTaskName, MailDir, DestDir, Options, TProfileTaskCmd(), Message)) {
    FHost.ShowError(Message);
    return false;
  }
  Changed = false;
  return true;
}

std::string TMailBackup::WindowStatusOptions() const {
  return StatusOptions(Options.StatusMode, Options.WaitDelay, Options.OnTop);
}

TMailShortcut TMailBackup::ShortcutProposal() const {
  TMailShortcut S;
  S.Description = std::string(_("Thunderbird mail backup")) + ": " + ProfileDisplayName();
  // The task file's name without folder and extension: a task file "Work" with any extension gives
  // "Backup Work".
  S.Name = "Backup " + RemoveFileExt(ExtractFileName(BuTaskName));
  S.Options = WindowStatusOptions();
  return S;
}

bool TMailBackup::CreateShortcut(const TMailShortcut& Shortcut, const std::string& DesktopDir,
                                 const std::string& Program) {
  const std::string Link = ShellLinkFileName(AddPathDelimiter(DesktopDir) + Shortcut.Name + ".lnk");
  std::error_code ec;
  // Asked before the task is saved, so a "no" changes nothing.
  if (fs::exists(Link, ec) &&
      !FHost.AskYesNo(
          SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {Shortcut.Name})))
    return false;
  // The task is checked and written before the link is made, so a refused or unwritable task
  // leaves no new link behind.
  if (!PrepareStartOfBackup()) return false;
  // The desktop folder of a fresh account may not exist yet.
  ForceDirectories(DesktopDir);
  // The options are appended without a separator, so their text has to begin with its own blank. A
  // profile name with blanks is quoted to stay one argument.
  const std::string Args = QuoteIfBlank(MailProfile) + Shortcut.Options;
  const HRESULT Result =
      CreateProgramLink(Link, Program, Args, JobDir, Shortcut.Description, false);
  if (Result != S_OK) {
    // The low 16 bits of the HRESULT hold the system error code: 0x80070005 gives 5.
    FHost.ShowError(std::string(_("Error creating desktop shortcut!")) + "\r\n" +
                    SystemErrorText(static_cast<uint32_t>(Result) & 0xFFFF));
    return false;
  }
  return true;
}

// ---- Quit ----

bool TMailBackup::SaveTaskIfChanged() {
  // True means that the caller may go on, also when there was nothing to save. After a failure
  // Changed stays set, so a later call tries again.
  if (!Changed || BuTaskName.empty()) return true;
  if (TaskValuesRefused()) return false;
  std::string Message;
  if (!WriteBackupTask(BuTaskName, MailDir, DestDir, Options, TProfileTaskCmd(), Message)) {
    FHost.ShowError(Message);
    return false;
  }
  Changed = false;
  return true;
}

bool TMailBackup::SaveSettings() {
  // The counterpart of the copying in Init. The folder goes back as it was entered, not resolved,
  // and fields of Settings not named here keep what Init read.
  Settings.BackupDirectory = DestDir;
  Settings.MailProfile = MailProfile;
  Settings.BackupCalendar = Options.Calendar;
  Settings.WaitTime = Options.WaitDelay;
  Settings.StatusWindow = Options.StatusMode;
  Settings.ExcludedFiles = Options.ExcludedFiles;
  Settings.ExcludedTypes = Options.ExcludedTypes;
  std::string Message;
  if (WriteMailBackupSettings(IniName, Settings, Message)) return true;
  FHost.ShowError(Message);
  return false;
}
