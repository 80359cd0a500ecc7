/*
 * Builds sample restore, verify and cleanup dialogs for the screenshot tool. A kind string picks a
 * builder and its mode; the builder resets a task record, overwrites some fields with sample
 * values, passes it to a new dialog through Prepare and returns that dialog without showing it.
 * The caller owns the result, and showing it is left to the caller.
 */
#include "tools/screenshots/TaskDialogShots.h"

#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"
#include "ui/tasks/Cleanup.h"
#include "ui/tasks/Restore.h"
#include "ui/tasks/TaskDialogBase.h"
#include "ui/tasks/Verify.h"

namespace {

// Sets just the prefix, suffix and selection, so callers reset the task first to give the other
// fields their values. The two records differ in all three, which lets a mix-up show in the
// picture.
void SampleSecCopies(TSecSettings& Bak, TSecSettings& Sync) {
  Bak.DirPrefix = "$Bak-";
  Bak.FileSuffix = "%bdate%";
  Bak.Selection = {ssDirs, ssFiles};
  Sync.DirPrefix = "$Sync-";
  Sync.FileSuffix = "sync-%bdate%";
  Sync.Selection = {ssFiles};
}

std::unique_ptr<QWidget> RestoreShot(int Mode, bool Ftp) {
  TRestoreTask Task;
  ResetRestoreTask(Task);
  Task.RJobName = "/home/anna/Documents/Zembra/Restore photos.rsj";
  // The path must suit the mode: a folder for kRestSeparate, a zip file for any other.
  Task.Source = Mode == kRestSeparate ? "/media/anna/Backup disk/Daily/Photos 2024"
                                      : "/media/anna/Backup disk/Daily/ZV-Zip.zip";
  Task.RestMode = Mode;
  Task.Origin = false;
  Task.DestDir = "/home/anna/Pictures/Restored from backup";
  Task.Overwrite = kOverwriteOlder;
  Task.AgeMode = 5;
  Task.TimeCount = 3;
  Task.SecurityCopies = true;
  SampleSecCopies(Task.BakSec, Task.SyncSec);
  Task.FilterMode = fmInclude;
  Task.Filter = "*.jpg;*.png;*.raw";
  Task.ProtMode = 2;
  Task.MailMode = mmError;
  // FTP adds to the task and leaves Source as set above, so "restore-ftp" still carries the local
  // folder path.
  if (Ftp) {
    Task.RsFtp = true;
    Task.FtpPar.Host = "backup.example-company.com";
    Task.FtpPar.Username = "anna";
    Task.FtpPar.Directory = "/backups/anna/daily";
  }
  auto Dialog = std::make_unique<TRestoreDialog>();
  Dialog->Prepare(Task);
  return Dialog;
}

std::unique_ptr<QWidget> VerifyShot(int Mode) {
  TVerifyTask Task;
  ResetVerifyTask(Task);
  Task.VJobName = "/home/anna/Documents/Zembra/Check documents.vfj";
  Task.VerifyMode = Mode;
  Task.Source = Mode == kVerifySeparate ? "/media/anna/Backup disk/Daily/Documents"
                                        : "/media/anna/Backup disk/Daily/ZV-Zip.zip";
  Task.Origin = false;
  Task.DestDir = "/home/anna/Documents";
  Task.AgeMode = 4;
  Task.TimeCount = 10;
  SampleSecCopies(Task.BakSec, Task.SyncSec);
  Task.FilterMode = fmExclude;
  Task.Filter = "*.tmp;~*";
  Task.ProtMode = 1;
  auto Dialog = std::make_unique<TVerifyDialog>();
  Dialog->Prepare(Task);
  return Dialog;
}

// Subject alone varies: "cleanup" and "cleanup-copies" otherwise carry the same task, so
// differences between their pictures come from it.
std::unique_ptr<QWidget> CleanupShot(int Subject) {
  TCleanupTask Task;
  ResetCleanupTask(Task);
  Task.CJobName = "/home/anna/Documents/Zembra/Clean old backups.cuj";
  Task.Directory = "/media/anna/Backup disk/Daily";
  Task.Subject = Subject;
  Task.AgeMode = 3;
  Task.TimeCount = 6;
  Task.TypesMode = kTypesExcept;
  Task.TypeList = "doc,docx,odt,pdf";
  Task.Sync = kSyncDir;
  Task.SyncDir = "/home/anna/Documents";
  SampleSecCopies(Task.BakSec, Task.SyncSec);
  Task.ProtMode = 2;
  Task.MailMode = mmAlways;
  auto Dialog = std::make_unique<TCleanUpDialog>();
  Dialog->Prepare(Task);
  return Dialog;
}

}  // namespace

// The viewer is set on each call, before a builder creates its dialog.
std::unique_ptr<QWidget> TaskDialogShot(const std::string& Kind) {
  // As in the program, where the main window shows the task logs.
  SetTaskLogViewer([](const std::string&) {});
  if (Kind == "restore-zip") return RestoreShot(kRestZipFile, false);
  if (Kind == "restore-ftp") return RestoreShot(kRestSeparate, true);
  if (Kind == "verify") return VerifyShot(kVerifySeparate);
  if (Kind == "verify-zip") return VerifyShot(kVerifyZipDirs);
  if (Kind == "cleanup") return CleanupShot(kSubjectFiles);
  if (Kind == "cleanup-copies") return CleanupShot(kSubjectSecCopies);
  // Reached by any kind not matched above, even a misspelt or empty one, so a new kind needs its
  // own test before this line.
  return RestoreShot(kRestSeparate, false);
}
