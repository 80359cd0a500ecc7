// The restore run from a local or mounted backup, its start from a task
// file, and the command-line entry.
#include "tasks/restore/RestoreRun.h"

#include <algorithm>

#include "core/DestinationWay.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "tasks/common/TaskFileCommon.h"
#include "core/VolumePaths.h"
#include "core/WinDevUtils.h"
#include "engine/ZipDialect.h"
#include "engine/ZipRead.h"
#include "engine/ZipSourceRecord.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "tasks/common/TaskRunCommon.h"
#include "transfer/FtpParams.h"
#include "transfer/FtpUtils.h"
#include "core/TrustedFiles.h"
#include "platform/CopyKeys.h"

namespace {

std::string ModeText(int Mode) {
  switch (Mode) {
    case kRestZipDirs: return _("Zip archives per directory");
    case kRestZipFile: return _("Zip archive(s)");
    default: return _("Separate files");
  }
}

std::string RestoredText(int Count) {
  if (Count == 0) return _("No files restored");
  if (Count == 1) return _("1 file restored");
  return SafeFormat(_("%u files restored"), {Count});
}

}  // namespace

std::string OverwriteText(int Overwrite) {
  switch (Overwrite) {
    case kOverwriteAll: return _("all existing files");
    case kOverwriteOlder: return _("existing files when older");
    default: return _("no existing files");
  }
}

std::string NothingToRestoreText(const TScanCounters& Counts, int Overwrite) {
  std::string Text = _("No matching files for Restore found!");
  if (Counts.Skipped <= 0) return Text;
  const bool One = Counts.Skipped == 1;
  Text += ' ';
  Text += One ? std::string(_("1 file is ")) : SafeFormat(_("%u files are "), {Counts.Skipped});
  Text += Overwrite == kOverwriteOlder ? _("up to date!") : _("already existing!");
  if (Overwrite == kOverwriteAll) return Text;
  Text += ' ';
  Text += SafeFormat(One ? _("To restore it anyway, choose \"%s\" under \"%s\".")
                         : _("To restore them anyway, choose \"%s\" under \"%s\"."),
                     {OverwriteText(kOverwriteAll), _("Overwrite")});
  return Text;
}

bool ReadArchiveSources(const std::string& Archive, TZipSources& Sources) {
  std::string Comment;
  return ReadZipComment(Archive, Comment) && ParseZipSourceRecord(Comment, Sources);
}

std::string DriveFolderMountPoint(const std::string& FolderName, const std::string& Template) {
  if (FolderName.empty() || !MatchesFileMask(DriveFolderMask(Template), FolderName)) return {};
  std::string Found;
  InstallMountDriveRoots();
  for (const TMountEntry& Mount : ReadMountTable()) {
    // A file system unmounted since the table was read would be named after
    // the one below it ("root" for "/") and taken for that one.
    if (ExtractFileDrive(Mount.MountPoint) != Mount.MountPoint) continue;
    if (RemovePathDelimiter(MakeDriveFolderName(Template, Mount.MountPoint)) == FolderName)
      Found = Mount.MountPoint;
  }
  return Found;
}

TRestoreRun::TRestoreRun(IRunHost& AHost, TRestoreTask& ATask, TTaskLog& ALog)
    : Passwords(AHost, _("Restore files from backup")), Host(AHost), Task(ATask), Log(ALog) {
  BufferSize = RunBufferSize();
}

TRestoreRun::~TRestoreRun() = default;

int TRestoreRun::ScanTargets(TRestoreScanner& Scanner, const std::string& Location,
                             const std::string& ArchiveName, std::string& TargetText,
                             bool& Failed) {
  TFileTransferList& List = *CurrentList;
  ArchiveSources.clear();
  // Nothing is restored to the folder of a disk that is not there: it would
  // land on the disk below it.
  const auto OnAbsentMedium = [this](const std::string& Target) {
    const std::string Text = UnusableTarget(Target);
    if (!Text.empty() && AbsentMedium.empty()) AbsentMedium = Text;
    return !Text.empty();
  };
  auto ScanInto = [&](const std::string& Target) {
    if (OnAbsentMedium(Target)) return;
    if (Task.RestMode == kRestZipDirs) {
      const int Check = Scanner.CheckZipPassword(Location, ArchiveName);
      if (Check == 3) {
        Failed = true;
        Scanner.LastError =
            SafeFormat(_("File not found: \"%s\""), {AddPathDelimiter(Location) + ArchiveName});
      }
      if (Check == 2) Failed = true;  // encrypted, and no password was given
      if (Check != 1) return;
      Scanner.ScanZipDirs(Location, ArchiveName, Target);
      SelectNewestVersions(List);
    } else if (Task.RestMode == kRestZipFile) {
      if (Scanner.CheckZipPassword(Location, ArchiveName) != 1) {
        Failed = true;
        return;
      }
      if (!Scanner.ScanZipArchive(Location, ArchiveName, Target)) Failed = true;
    } else {
      Scanner.ScanDirs(Location, Target, Task.AllowJunctions);
      SyncPairs.emplace_back(Location, Target);
    }
  };

  if (!Task.Origin) {
    TargetText = RemovePathDelimiter(Task.DestDir);
    ScanInto(TargetText);
    return 1;
  }

  // Into the source folders: a per-drive folder in the location names the
  // drive, the folders after it the path on that drive.
  const std::vector<std::string> Parts = PathComponents(Location);
  for (size_t I = 0; I < Parts.size(); ++I) {
    if (!MatchesFileMask(DriveFolderMask(Task.DriveIdent), Parts[I])) continue;
    const std::string Mount = DriveFolderMountPoint(Parts[I], Task.DriveIdent);
    if (Mount.empty()) continue;
    std::string Target = Mount == "/" ? std::string() : Mount;
    for (size_t J = I + 1; J < Parts.size(); ++J) Target += "/" + Parts[J];
    if (Target.empty()) Target = "/";
    List.AddItem("=> " + Target, ftTarget, "", "", 0, 0);
    TargetText = Target;
    ScanInto(Target);
    return 1;
  }
  // One archive names each file from the root of the file system of the
  // run's first source: only the sources its comment records tell where
  // the files go back to. One without them cannot tell.
  if (Task.RestMode == kRestZipFile) {
    TZipSources Sources;
    if (!ReadArchiveSources(AddPathDelimiter(Location) + ArchiveName, Sources)) return 0;
    bool Usable = true;
    for (const TZipSource& Source : Sources) {
      List.AddItem("=> " + Source.Folder, ftTarget, "", "", 0, 0);
      if (!TargetText.empty()) TargetText += ", ";
      TargetText += Source.Folder;
      if (OnAbsentMedium(Source.Folder)) Usable = false;
    }
    if (!Usable) return static_cast<int>(Sources.size());
    if (Scanner.CheckZipPassword(Location, ArchiveName) != 1 ||
        !Scanner.ScanZipArchive(Location, ArchiveName, "/", &Sources))
      Failed = true;
    ArchiveSources = Sources;
    return static_cast<int>(Sources.size());
  }
  if (Task.RestMode != kRestSeparate) return 0;

  int Targets = 0;
  TSearchRec Rec;
  std::vector<std::string> Folders;
  for (uint32_t Err = FindFirst(AddPathDelimiter(Location) + "*", faAnyFile, Rec); Err == 0;
       Err = FindNext(Rec)) {
    if ((Rec.Attr & faDirectory) != 0 && IsNotDotDir(Rec.Name) &&
        MatchesFileMask(DriveFolderMask(Task.DriveIdent), Rec.Name))
      Folders.push_back(Rec.Name);
  }
  FindClose(Rec);
  for (const std::string& Folder : Folders) {
    const std::string Mount = DriveFolderMountPoint(Folder, Task.DriveIdent);
    if (Mount.empty()) {
      // A drive that is not mounted now is no guess at another one.
      ++UnmappedDrives;
      Log.WriteErrorToLog(kLineShort, "R",
                          SafeFormat(_("No mounted drive for the drive folder \"%s\""),
                                     {Folder}),
                          std::string(), std::string());
      continue;
    }
    if (OnAbsentMedium(Mount)) continue;
    List.AddItem("=> " + Mount, ftTarget, "", "", 0, 0);
    if (!TargetText.empty()) TargetText += ", ";
    TargetText += Mount;
    Scanner.ScanDirs(AddPathDelimiter(Location) + Folder, Mount, Task.AllowJunctions);
    SyncPairs.emplace_back(AddPathDelimiter(Location) + Folder, Mount);
    ++Targets;
  }
  return Targets;
}

TBuResult TRestoreRun::RestoreFromDir(bool Prompt, bool Quiet, int& Reason, int Wait) {
  Reason = kReasonNone;
  if (Task.Source.empty()) {
    Reason = kReasonSource;
    return brError;
  }
  if (!Task.Origin && Task.DestDir.empty()) {
    Reason = kReasonDest;
    return brError;
  }
  const bool ZipMode = Task.RestMode != kRestSeparate;
  std::string Location = ZipMode ? ExtractFileDir(Task.Source) : RemovePathDelimiter(Task.Source);
  const std::string ArchiveName = ZipMode ? ExtractFileName(Task.Source) : std::string();
  // A location named by the label of a disk that is not mounted: the label
  // is what the user can connect.
  if (std::string Label, Rest; SplitVolumePath(Location, Label, Rest)) {
    AbsentMedium = AbsentMediumText(Location);
    if (!AbsentMedium.empty()) {
      Reason = kReasonSource;
      return brError;
    }
  }
  if (!ConnectDestination(_("Restore files"), Task.UserAccount, Task.UserPwd, Location, Quiet) ||
      !DirectoryExists(Location, true) ||
      (Task.RestMode == kRestZipFile &&
       !FileExists(AddPathDelimiter(Location) + ArchiveName, true))) {
    Reason = kReasonSource;
    return brError;
  }
  // The folder a disk left behind is not its backup: restored or compared
  // with, its stale content would overwrite or delete the user's files.
  if (const std::string Absent = AbsentMediumText(RemovePathDelimiter(Location));
      !Absent.empty()) {
    AbsentMedium = Absent;
    Reason = kReasonSource;
    return brError;
  }
  Location = RemovePathDelimiter(Location);
  // What the backup holds is copied over the target's files and decides
  // what a synchronisation deletes: a link of another account on its way
  // could put anything there. The folder judged is read for the whole run.
  if (!HoldSourceWay(Location, SourceHeld, AbsentMedium)) {
    Reason = kReasonSource;
    return brError;
  }
  SourceRoot = Location;
  if (TFsStat St; FsStat(Location, true, St) == 0) SourceDev = St.Dev;
  if (Prompt) Wait = 0;
  if (Quiet) Wait = -Wait;

  const TDateTime Start = Host.Clock().Now();
  TFileTransferList List;
  CurrentList = &List;
  // A target emptied before the restore leaves the overwrite rule nothing
  // to judge: a file kept at the scan because of what the target held then
  // would be cleared with it and never come back.
  const bool Clears = Task.ClearDest && !Task.Origin;
  TRestoreTask ScanTask = Task;
  if (Clears) ScanTask.Overwrite = kOverwriteAll;
  TRestoreScanner Scanner(ScanTask, List, ScanCounts, Start);
  Scanner.Unconfirmed = Unconfirmed.get();
  Scanner.BufferSize = BufferSize;
  Scanner.KeyMode = KeyMode;
  Scanner.Listed = &ListedZips;
  Scanner.Stopped = [this] { return Stopped(); };
  Scanner.AskPassword = [this](const std::string& Text, std::string& Password) {
    bool Skip = false;
    return AskPassword(Text, Password, Skip);
  };
  Scanner.PasswordRefused = [this](const std::string& Archive) {
    return Passwords.Refused(Archive);
  };
  IProgressSink& Progress = Host.Progress();
  Scanner.OnStatus = [&Progress](const std::string& Text) { Progress.SetPrompt(Text); };
  // The keys kept beside the backup prove its packed copies and link
  // placeholders, whoever's home this is now.
  std::vector<std::string> IgnoredKeys;
  TrustCopyKeysAbove(Location, &IgnoredKeys);
  for (const std::string& Record : IgnoredKeys) Scanner.Notes.push_back(IgnoredRecordText(Record));

  std::string TargetText;
  bool Failed = false;
  const int Targets = ScanTargets(Scanner, Location, ArchiveName, TargetText, Failed);
  CryptPwd = Scanner.Password;
  CurrentList = nullptr;
  for (const std::string& Note : Scanner.Notes) {
    Log.WriteErrorToLog(kLineWarning, "R", Note, std::string(), std::string());
    ++Counts.Warnings;
  }
  // An archive whose password was not given or refused: nothing to restore.
  if (Passwords.Stop() != TPasswordStop::None) {
    RunStatus = Passwords.ExitCode();
    return brError;
  }
  if (Stopped()) {
    RunStatus = kExitCancelled;
    return brError;
  }
  if (!AbsentMedium.empty()) {
    Reason = kReasonMedium;
    return brError;
  }

  const std::string DestDesc =
      Task.Origin ? _("to source directory") + std::string(" (") + ShortenPath(TargetText, 80) + ")"
                  : _("to: ") + ShortenPath(Task.DestDir, 80);
  const std::string Title = Task.RJobName.empty()
                                ? std::string(_("Restoring"))
                                : _("Restore task") + std::string(": ") + Task.RJobName;
  Log.BeginLog(Start, Title);
  Mail.Init(Task.MailMode, Start, _("Restore files from backup"), Title);
  Log.WriteToLog(kLineShort, std::string("  ") + _("Restore from") + std::string(" ") +
                                 ModeText(Task.RestMode));
  const std::string FromLine = std::string("  ") + _("From: ") + Location + " " + DestDesc;
  Log.WriteToLog(kLineShort, FromLine);
  Mail.Add(FromLine);
  std::string Selection = std::string("  ") + _("Selection: ") + std::string(Scanner.Age().Text);
  if (Task.FilterMode != fmOff) Selection += " [" + Task.Filter + "]";
  Log.WriteToLog(kLineShort, Selection);
  if (Task.SyncMode && Task.RestMode != kRestSeparate)
    Log.WriteToLog(kLineShort, kLogInfo + _("A restore from zip archives does not synchronize: "
                                            "no file of the target is deleted"));
  if (Task.ClearDest && Task.Origin)
    Log.WriteToLog(kLineShort, kLogInfo + _("The source directories are not emptied before the "
                                            "restore: only a chosen destination is"));
  // Lines the scan could not turn into entries (refused names, damaged archives).
  for (int I = 0; I < List.Count(); ++I) {
    if (List.GetFileType(I) != ftError) continue;
    Log.WriteErrorToLog(kLineShort, "R", List.Name(I), std::string(),
                        std::string());
    ++ScanErrors;
  }
  ScanErrors += UnmappedDrives;

  if (Targets == 0) return EndWithoutSources();
  std::string Status;
  if (Failed && ScanCounts.Selected == 0) {
    Status = std::string(_("Error on restore!")) + " " + Scanner.LastError;
    Log.WriteToLog(kLineShort, kLogError + Status);
    ++ScanErrors;
  } else if (ScanCounts.Selected == 0 && !Task.SyncMode) {
    Status = NothingToRestoreText(ScanCounts, Task.Overwrite);
  }
  // A restore that clears its target deletes: an empty backup location is
  // far more likely a medium that is not mounted than a backup of nothing,
  // so the run ends as an error before anything is cleared or synchronised.
  if (Clears) {
    for (const auto& [Backup, Target] : SyncPairs) CountEmptyBackup(Backup, Target);
    if (SourceFailures > 0) {
      StatusText = _("The backup directory is empty: nothing was deleted");
      Mail.Add(kLogError + StatusText);
      LastLine = kLogError + StatusText;
      RunStatus = kExitSourceUnavailable;
      return brOK;
    }
  }
  if (!Status.empty() && ScanErrors == 0) {
    Log.WriteToLog(kLineShort, kLogStart + Status);
    Mail.Add(kLogStart + Status);
    StatusText = "OK";
    return brOK;
  }
  if (Status.empty() && Prompting && ScanCounts.Selected > 0) {
    TConfirmRequest Request;
    Request.CMode = Task.RestMode == kRestZipFile ? cmRestoreZip : cmRestore;
    Request.ContextMode = cmAll;
    Request.Taskname = ConfirmTaskName;
    Request.Source = Location;
    Request.sDest = DestDesc;
    Request.sAlter = SafeFormat(_("Mode: %s"), {OverwriteText(Task.Overwrite)});
    Request.sTypen = SafeFormat(_("Age: %s"), {std::string(Scanner.Age().Text)});
    Request.sFilter = SafeFormat(_("Filter: %s"), {FilterText});
    Request.CryptPwd = CryptPwd;
    Request.Listed = &ListedZips;
    Request.KeyMode = KeyMode;
    Request.ShowEmpty = Task.EmptyDirs;
    Request.Anzahl = ScanCounts.Selected;
    if (!ConfirmRestore(List, Request)) return brOK;
  }

  NoteMissingAboveTarget();
  if (!MakeChosenTarget()) return brOK;
  Progress.ShowProgress(Title, _("Destination"), Task.Origin ? TargetText : Task.DestDir,
                        TProgressOptions{poAction, poPause}, SelAction, Wait, false);
  if (Clears && (Failed || ScanErrors > 0)) {
    // What the scan could not read would be cleared and not restored: the
    // target stays, and the overwrite rule, which every file meets again as
    // it is put in place, keeps what it holds.
    Log.WriteErrorToLog(kLineShort, "R",
                        SafeFormat(_("The backup could not be read whole: \"%s\" was not "
                                     "emptied"),
                                   {Task.DestDir}),
                        std::string(), std::string());
  } else if (Clears) {
    // The folder the way was judged to lead to, the user's own link to it
    // as much as the folder named; a failure is no "was deleted".
    TDeleteTreeCounts Cleared;
    if (DeleteFolderContents(Task.DestDir, Cleared)) {
      Log.WriteToLog(kLineLong, "      " + SafeFormat(_("Contents of directory was deleted: \"%s\""),
                                                     {Task.DestDir}));
    } else {
      Log.WriteErrorToLog(kLineShort, "R",
                          SafeFormat(_("Contents of directory could not be deleted: \"%s\""),
                                     {Task.DestDir}),
                          std::string(), std::string());
      Counts.Errors = -1;
    }
  }
  if (Counts.Errors >= 0 && ScanCounts.Selected > 0) RestoreFiles(List, Counts);
  if (Task.SyncMode && Task.RestMode == kRestSeparate && Counts.Errors >= 0 && !Stopped() &&
      !FtpLost && Unwritable.empty()) {
    if (Counts.Handled == 0)
      Log.WriteToLog(kLineShort, kLogInfo + _("No matching files for Restore found!"));
    SynchronizeTargets();
  }

  return FinishRun(Wait);
}

// A restore to the source folders whose backup names none restored
// nothing: an error, as the verify of the same backup is.
TBuResult TRestoreRun::EndWithoutSources() {
  const std::string Text = _("No information found to which source the files are to be restored!");
  Log.WriteToLog(kLineShort, kLogError + Text);
  Mail.Add(kLogError + Text);
  RunStatus = kExitErrors;
  StatusText = Text;
  LastLine = kLogError + Text;
  return brOK;
}

bool TRestoreRun::ConfirmRestore(TFileTransferList& List, const TConfirmRequest& Request) {
  const TConfirmAnswer Answer = AskFileConfirmation(Host, Request, List);
  if (Answer == TConfirmAnswer::Yes) return true;
  if (Answer == TConfirmAnswer::No) {
    // Lines the scan could not read stay errors of the run.
    if (ScanErrors > 0) RunStatus = kExitErrors;
    Log.WriteToLog(kLineShort, kLogStart + _("Canceled by user"));
    Mail.Add(kLogStart + _("Canceled by user"));
    StatusText = "OK";
    return false;
  }
  // A question nobody can answer is no yes.
  const std::string Text =
      _("The restore cannot be confirmed without a display: nothing was restored");
  RunStatus = kExitErrors;
  Log.WriteToLog(kLineShort, kLogError + Text);
  Mail.Add(kLogError + Text);
  StatusText = Text;
  LastLine = kLogError + Text;
  return false;
}

TBuResult TRestoreRun::FinishRun(int Wait) {
  const bool Synced = SyncTargets();
  SettleUnconfirmed(Synced && Unwritable.empty());
  Finished = true;
  TResultStatus Mode = psOK;
  std::string Line;
  // Files that failed were worked on too. Errors of no file of their own
  // (a target that stopped taking writes, a failed sync) are no file less.
  Restored = std::max(Counts.Handled - Counts.Failed, 0);
  if (Counts.Errors >= 0) Counts.Errors += ScanErrors;
  if (Passwords.Stop() != TPasswordStop::None) {
    RemoveEmptyMadeDirs();
    Mode = Passwords.WriteStop(Log, Mail);
    StatusText = Passwords.StopText();
    Line = RestoredText(Restored);
    RunStatus = Passwords.ExitCode();
  } else if (!Unwritable.empty()) {
    Mode = psError;
    StatusText = Unwritable;
    Line = RestoredText(Restored) + " - " + StatusText;
    RunStatus = kExitErrors;
  } else if (Counts.Errors < 0) {
    Mode = psError;
    StatusText = _("Error on restore!");
    RunStatus = kExitErrors;
  } else if (Stopped()) {
    Mode = psCancel;
    StatusText = _("Canceled by user");
    Line = StatusText + " - " + RestoredText(Restored);
    RunStatus = kExitCancelled;
  } else if (SourceFailures > 0) {
    Mode = psError;
    StatusText = _("The backup directory is empty: nothing was deleted");
    Line = RestoredText(Restored) + " - " + StatusText;
    RunStatus = kExitSourceUnavailable;
  } else if (Counts.Errors > 0) {
    Mode = psError;
    Line = RestoredText(Restored) + " - " + ErrorCountText(Counts.Errors);
    StatusText = SafeFormat(_("%u error(s) during restore"), {Counts.Errors});
    RunStatus = kExitErrors;
  } else if (Counts.Warnings > 0) {
    Mode = psWarning;
    StatusText = SafeFormat(_("%u warning(s) during restore"), {Counts.Warnings});
    Line = StatusText + " - " + RestoredText(Counts.Handled);
    RunStatus = kExitErrors;
  } else {
    Line = RestoredText(Counts.Handled);
    StatusText = "OK";
  }
  if (Deleted > 0 && Mode != psCancel) {
    Line += " - " + (Deleted == 1 ? std::string(_("1 file deleted"))
                                  : SafeFormat(_("%u files deleted"), {Deleted}));
  }
  return ShowTaskRunEnd(Host, Log, TaskRunEndOf(*this), Mode, _("Restore finished"), Line,
                        std::string(),
                        std::string("  ") + _("Status: ") + StatusText + " (" + Line + ")", Line,
                        Wait, brError);
}

// ---------------------------------------------------------------------------

TBuResult RunRestoreTask(TRestoreTask& Task, const std::string& TaskFile,
                         const std::vector<TTaskFileFinding>& Findings, int Wait,
                         TInteraction IaMode, IRunHost& Host, TRunResult& Result, int SelAction) {
  TTaskRunFrame Frame(Host, IaMode, TaskFile,
                      {'R', TRunKind::Restore, _("Restore files from backup"), _("Restore task")},
                      Task, Task.Source, Result);
  TRestoreRun Run(Host, Task, Frame.Log());
  Frame.Attach(Run);
  Run.Prompting = Frame.Prompt();
  // Files earlier runs restored that their medium never confirmed are
  // restored again; a record that cannot be read names none of them, so
  // "never" and "only older" keep every file of the target as they find it.
  if (!TaskFile.empty()) {
    Run.Unconfirmed =
        std::make_shared<TUnconfirmedCopies>(TUnconfirmedCopies::FileForTask(TaskFile, "restore"));
    if (const uint32_t Err = Run.Unconfirmed->Load()) {
      Frame.Log().WriteErrorToLog(kLineShort, "R",
                          SafeFormat(_("The record of unconfirmed copies could not be read, "
                                       "every copy is made again: \"%s\""),
                                     {Run.Unconfirmed->FileName()}),
                          Err);
      ++Run.Counts.Warnings;
    }
  }
  Run.SelAction = SelAction;
  Run.ConfirmTaskName = ExtractFileName(TaskFile);
  try {
    TTextFilter Filter(true, true);
    MakeRestoreFilter(Task, Filter);
    Run.FilterText = FilterDescription(Filter);
  } catch (const std::exception&) {
    // A filter that cannot be applied is refused below.
  }
  TBuResult Outcome = brError;
  std::string Failure;
  // A task the window started was never read from a file: a filter it
  // cannot apply is refused here all the same.
  std::vector<TTaskFileFinding> Refusals = Findings;
  if (Refusals.empty())
    CheckTaskFilter("Restore", Task.FilterRegular, Task.FilterMode, Task.Filter, Refusals);
  if (!Refusals.empty()) {
    Frame.ReportInvalid(Refusals);
  } else if (Task.RsFtp) {
    std::string ConnectFailure;
    Frame.RunOnFtp(Task.FtpPar, ConnectFailure, [&](TExtFtp& Ftp) {
      Outcome = Run.RestoreFromFtp(Ftp, Frame.Prompt(), Frame.Quiet(), Wait);
    });
    if (Outcome == brError && Run.Finished) {
      // The run's end lines say why it ended.
    } else if (Outcome == brError && Run.Passwords.Stop() != TPasswordStop::None) {
      Failure = Run.Passwords.StopText();
    } else if (Outcome == brError && Run.RunStatus == kExitCancelled) {
      Failure = _("Canceled by user");
    } else if (Outcome == brError && !Run.AbsentMedium.empty()) {
      Run.RunStatus = kExitDestUnavailable;
      Failure = Run.AbsentMedium;
    } else if (Outcome == brError) {
      Run.RunStatus = kExitSourceUnavailable;
      Failure = Frame.ServerFailed(ConnectFailure, Task.FtpPar);
    }
  } else {
    int Reason = kReasonNone;
    Outcome = Run.RestoreFromDir(Frame.Prompt(), Frame.Quiet(), Reason, Wait);
    if (Outcome == brError && Run.Finished) {
      // The run's end lines say why it ended.
    } else if (Outcome == brError && Run.Passwords.Stop() != TPasswordStop::None) {
      Failure = Run.Passwords.StopText();
    } else if (Outcome == brError && Run.RunStatus == kExitCancelled) {
      Failure = _("Canceled by user");
    } else if (Outcome == brError && Reason == kReasonMedium) {
      Run.RunStatus = kExitDestUnavailable;
      Failure = Run.AbsentMedium;
    } else if (Outcome == brError) {
      Run.RunStatus = kExitSourceUnavailable;
      const std::string Dir =
          Reason == kReasonSource ? Task.Source + " (S)" : Task.DestDir + " (D)";
      Failure = Run.AbsentMedium.empty()
                    ? SafeFormat(_("Could not find directory: \"%s\""), {Dir})
                    : Run.AbsentMedium;
    }
  }
  if (!Failure.empty()) Frame.ReportFailure(Failure);
  Result.Counters.FilesCopied = Run.Restored;
  Result.Counters.Errors = std::max(Run.Counts.Errors, 0);
  Result.Counters.Warnings = Run.Counts.Warnings;
  Frame.Finish(Outcome);
  return Outcome;
}

TBuResult StartRestore(const std::string& TaskFile, int Wait, TInteraction IaMode, IRunHost& Host,
                       TRunResult& Result, int SelAction) {
  return RunTaskFile<TRestoreTask>(
      TaskFile, Result, ReadRestoreTaskFile,
      [&](TRestoreTask& Task, const std::vector<TTaskFileFinding>& Findings) {
        return RunRestoreTask(Task, TaskFile, Findings, Wait, IaMode, Host, Result, SelAction);
      });
}

int RunRestoreTaskFiles(const std::string& List, TInteraction IaMode, IRunHost& Host, int SelAction,
                        TBuResult* Outcome) {
  return RunTaskFileList(
      List, "rsj", Host, false, [&](const std::string& Item, TRunResult& Result) {
        const TBuResult Last = StartRestore(Item, ZvSettings.ViewSettings.AutoWaitTime, IaMode, Host, Result, SelAction);
        if (Outcome) *Outcome = Last;
      });
}
