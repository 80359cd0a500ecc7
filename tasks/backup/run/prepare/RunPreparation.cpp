// Preparation of a backup run: the checks that decide whether
// the task may run at all, the password, the log head, the start
// conditions, the program before the backup, the shadow copy, the counters
// and the destination. The destination checks live in PrepareDestination.cpp,
// the backup modes in PrepareModes.cpp. The run's side of the
// preparation is at the end.
#include "tasks/backup/run/prepare/RunPreparation.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/DisplayTexts.h"
#include "core/FileTimes.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinApiUtils.h"
#include "engine/StoredPasswords.h"
#include "tasks/backup/BackupTaskDirs.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/TaskValidation.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/prepare/PrepareSteps.h"

namespace {

std::string DateTimeText(TDateTime Value) {
  return FormatDateTime(DateFormat + " " + TimeFormatSec, Value);
}

bool ExtProgActive(const TExternalProg& Prog) { return (Prog.Wait & kExtProgActive) != 0; }

// The editor shows a task whose destination is cleared without either
// archive box as "Update", and never synchronises a destination it clears;
// a task file written by hand can hold both, and the run must do what the
// editor shows.
void NormalizeModeSettings(TBackupTaskData& Task) {
  if (Task.DestMode > 3 || !Task.ClearDest) return;
  if (!Task.UseArch && !Task.ArchBit) Task.ClearDest = false;
  if (Task.ClearDest) Task.SyncMode = 0;
}

// The folder the destination check starts from: the backup subfolder of
// the command line replaces the destination or goes below it.
std::string WithBackupSubfolder(const std::string& Dest, const std::string& BuDir) {
  if (BuDir.empty()) return Dest;
  if (IsAbsolutePath(BuDir)) return BuDir;
  return AddPathDelimiter(Dest) + BuDir;
}

// "  Settings: first" and the further items below it, at level 2.
void WriteOptionBlock(TTaskLog& Log, const std::string& Heading,
                      const std::vector<std::string>& Items) {
  if (Items.empty()) return;
  const std::string Head = "  " + Heading;
  const std::string Indent(Utf8Length(Head), ' ');
  Log.WriteToLog(kLineLong, Head + Items[0]);
  for (size_t i = 1; i < Items.size(); ++i) Log.WriteToLog(kLineLong, Indent + Items[i]);
}

std::string StarterText(int Kind) {
  switch (Kind) {
    case 1:
      // Scheduled runs are started by the user's service manager here.
      return _("Started by the system scheduler (systemd)");
    case 2:
      return _("Started by ZvMailBackup");
    case 3:
      return _("Started by ZvStarter");
    case 4:
      return _("Started by ZvPlaner");
    case 5:
      return _("Started by ZvMon");
    default:
      return std::string();
  }
}

std::string SyncModeText(int SyncMode) {
  switch (SyncMode) {
    case 1:
      return _("All files");
    case 2:
      return _("Selected files, retain other");
    case 3:
      return _("Selected files, delete other");
    default:
      return _("Off");
  }
}

}  // namespace

std::string DeletedText(bool DoBackup, const std::string& Name, bool Trash) {
  if (!DoBackup)
    return SafeFormat(Trash ? _("Would be moved to the Trash: \"%s\"") : _("Would be deleted: \"%s\""),
                      {Name});
  return SafeFormat(Trash ? _("File was moved to the Trash: \"%s\"") : _("File was deleted: \"%s\""),
                    {Name});
}

TRunPreparation::TRunPreparation(std::unique_ptr<IRunPreparationHost> RunSide,
                                 const TRunContext& Context, const TParts& Parts, const TPreparationShared& Shared)
    : TRunStage(Context),
      FRun(std::move(RunSide)),
      FFrame(Parts.Frame),
      FWatch(Parts.Watch),
      FFtpDest(Parts.FtpDest),
      FPasses(Parts.Passes),
      FBooking(Parts.Booking),
      FExtPrograms(Parts.ExtPrograms),
      FStored(Parts.Prepared),
      FShared(Shared) {}

TRunPreparation::~TRunPreparation() = default;

TDateTime TRunPreparation::Now() { return FRunHost.Clock().Now(); }

// The destination text of the run with its placeholders expanded;
// "%mode%" goes first, so that no other placeholder can produce it.
std::string TRunPreparation::ExpandRunDestination(int ModeIndex) {
  const std::string Label = FRun->SourceVolumeLabel();
  return ExpandVolumeAndEnvPlaceholders(ReplaceModePlaceholder(FTask.Destination, ModeIndex),
                                        Label, FTask.BackupCount);
}

// The refusals the editor gives before it saves or starts a task, for the
// path this run will write to: a task file edited by hand, or a
// destination whose placeholders only now name a folder inside a source,
// would otherwise copy a source into itself or clear a folder that holds
// one.
std::vector<std::string> TRunPreparation::ValidationErrors() {
  TBackupTaskData Planned = FTask;
  Planned.Destination = AbsoluteToCurrentDir(
      WithBackupSubfolder(ExpandRunDestination(DetermineMode(FOptions.Nr).Index),
                          FOptions.BuDir));
  TValidationContext Context;
  Context.FtpHost = FTask.FtpPar.Host;
  Context.FtpUser = FTask.FtpPar.Username;
  std::vector<std::string> Errors;
  for (const TTaskFinding& Found : ValidateTask(Planned, Context, std::string())) {
    if (Found.Kind != mdtError) continue;
    Errors.push_back(ReplaceAllText(Found.Message, "\r\n", " "));
  }
  return Errors;
}

TPrepareOutcome TRunPreparation::PrepareRun(const std::string& ATaskPath) {
  TPreparedRun Decided;
  // The end of a run that the preparation left, by an exception too, shows
  // and waits as far as the preparation decided.
  struct TStore {
    TPreparedRun& From;
    TPreparedRun& To;
    ~TStore() { To = std::move(From); }
  };
  const TStore Store{Decided, FStored};
  return PrepareRun(ATaskPath, Decided);
}

TPrepareOutcome TRunPreparation::PrepareRun(const std::string& ATaskPath, TPreparedRun& Out) {
  Out.RunTaskPath = ATaskPath;
  Out.ZipName = FPasses.MakeZipName(FOptions.CmdZip.empty() ? FTask.ZipName : FOptions.CmdZip);
  FPasswordStoredNote.clear();
  FPasswordNotStored = false;
  FShared.TypedFtpPasswords.clear();

  SaveDirCounters(FTask.Dirs);
  FShared.ZipArchive.reset();
  FShared.ZipSimulated = false;
  FLog.InitLog(_("Data backup"));
  FFrame.KeepAwake(FTask.DisplayOff);
  Out.RunDescription = BuildRunDescription(FOptions.Nr, ATaskPath);
  Out.Title = Out.RunDescription;
  FShared.StartTime = Now();
  FShared.RunStartUtc = CurrentFileTime();
  Out.ActPwd.clear();
  Out.DestDev = 0;
  FShared.TimeOutCount = FTask.TimeOutMax;
  FWatch.Restart();
  FReport.Outcome().Start();
  NormalizeModeSettings(FTask);

  std::vector<std::string> Reasons;
  const bool HasDest =
      FTask.BuFtp ? !Trim(FTask.FtpPar.Host).empty() : !Trim(FTask.Destination).empty();
  if (HasDest && !FTask.Dirs.empty()) Reasons = ValidationErrors();
  // The user has to find what to put right in the file.
  if (!HasDest && FTask.BuFtp) {
    Reasons.push_back(_("Section [Ftp], key \"Host\": the task backs up to an FTP server "
                        "(FtpBackup=1) but names none."));
  } else if (!HasDest) {
    Reasons.push_back(_("Section [Global], key \"Destination\": the task names no destination "
                        "folder."));
  }
  if (FTask.Dirs.empty()) {
    // A hand-written task often has its [Dir000] but not the count that
    // says how many such sections there are.
    bool UncountedSource = false;
    try {
      const auto Ini = FFrame.TaskBytes().empty()
                           ? TUnicodeIniFile::CreateForRead(ATaskPath)
                           : TUnicodeIniFile::CreateFromBytes(ATaskPath, FFrame.TaskBytes());
      UncountedSource = Ini->ReadInteger("Global", "DirCount", 0) <= 0 &&
                        !Ini->ReadString(DirSectionName(0), "Source", "").empty();
    } catch (const std::exception&) {
    }
    Reasons.push_back(
        UncountedSource
            ? _("Section [Global], key \"DirCount\": missing or 0, so section [Dir000] and the "
                "ones after it are not read; set it to the number of [Dir...] sections "
                "(DirCount=1 for one source).")
            : _("Section [Global], key \"DirCount\", sections [Dir000] and on: the task "
                "names no source folder (each needs a \"Source\" key)."));
  }
  if (!HasDest || FTask.Dirs.empty() || !Reasons.empty()) {
    FLog.BeginLog(FShared.StartTime, Out.RunDescription);
    for (const std::string& Reason : Reasons) FLog.WriteToLog(kLineShort, kLogError + Reason);
    FLog.WriteToLog(kLineShort, kLogError + _("Invalid task configuration") + ": " + ATaskPath);
    FReport.SetExitCode(kExitInvalidTask, FOptions.Nr);
    FFrame.AllowSleep();
    return prInvalidTask;
  }

  // The marker only tells a later start that this run was interrupted; the
  // task's own lock, taken before the task file was read, keeps a second
  // run of the task out. A run without a marker loses only the catch-up.
  const std::string MarkerDir = IniDir.empty() ? GetSettingsDir() : AddPathDelimiter(IniDir);
  FFrame.CreateMarker(MarkerDir, ATaskPath);

  // Nobody may be there to answer: a declined password ends the
  // run as cancelled, never as a success.
  bool Unaskable = false;
  if (FTask.Encrypt && !AskEncryptionPassword(Out, ATaskPath, Unaskable)) {
    if (Unaskable) {
      EndWithoutPassword(Out, ATaskPath);
      return prPasswordDeclined;
    }
    // The log and the error log say when and which task, as for any run.
    FLog.BeginLog(FShared.StartTime, Out.RunDescription);
    FLog.WriteToLog(kLineShort, kLogError + _("Canceled by user"));
    FLog.WriteToLog(kLineShort,
                    kLogStart + _("End") + ": " + DateTimeText(Now()) + " - " + Out.Title);
    FReport.SetExitCode(kExitCancelled, FOptions.Nr);
    return prPasswordDeclined;
  }

  Out.Encrypt = FTask.Encrypt && !Out.ActPwd.empty();
  FShared.Encryption.reset();
  if (Out.Encrypt && FTask.DestMode < 4)
    FShared.Encryption = std::make_unique<TEncryption>(Out.ActPwd,
                                                       GetKeyMode(FTask.KeyLength, Out.ActPwd),
                                                       FTask.TaskBufferSize);
  Out.Interaction = RunInteractionOf(FOptions.Interaction, ZvSettings.ViewSettings.AutoWaitTime);
  FShared.Heute = std::floor(FShared.StartTime);
  Out.Mode = DetermineMode(FOptions.Nr);
  if (!Out.ActPwd.empty())
    Out.Mode.Tag += (Out.Mode.Tag.empty() ? " " : "+") + std::string(_("(Encrypted)"));
  Out.Title = Out.RunDescription + Out.Mode.Tag;
  FReport.InitMail(FTask.MailMode, FShared.StartTime, _("Data backup"), Out.Title);
  FLog.BeginLog(FShared.StartTime, Out.Title);

  WriteLogHead(FOptions.Nr, ATaskPath, Out);
  if (!FPasswordStoredNote.empty()) FLog.WriteToLog(kLineShort, "  " + FPasswordStoredNote);
  if (!FOptions.DoBackup)
    FLog.WriteToLog(kLineShort, std::string("  ") + _("Simulation: nothing is written"));
  bool Started = CheckStartConditions(Out);
  if (Started) OpenProgress(FOptions.Nr, Out);
  Out.BaseDest = FTask.BuFtp ? FFtpDest.DestinationText(Out.Mode.Index)
                             : ExpandRunDestination(Out.Mode.Index);
  if (Started) Started = RunPreProgram(Out);
  if (!Started) {
    EndCancelledStart(FOptions.Nr, Out);
    return prCancelledStart;
  }

  CreateShadowCopy(Out);
  ResetCounters();
  if (FPasswordNotStored) ++FCounters.Errors;
  // A run without the log it was asked to write ends with a warning, never
  // as a silent success; the mail and the terminal say why.
  if (FLog.LogLost()) {
    FReport.AddToMail(kLogError + SafeFormat(_("The log file could not be written: \"%s\""),
                                             {FLog.LastLogFile}));
    ++FCounters.Warnings;
    FReport.SetExitCode(kExitErrors, FOptions.Nr, ecIfNone);
  }
  if (FTask.SyncMode > 0 && FTask.DeleteSource && FTask.DestMode <= 3) {
    FLog.WriteErrorToLog(kLineShort, "S",
                         _("Warning: Synchronization is switched off because the source files are "
                           "deleted after the backup"));
    ++FCounters.Warnings;
  }

  std::string Path = WithBackupSubfolder(Out.BaseDest, FOptions.BuDir);
  std::string Message;
  if (FTask.BuFtp) {
    // The connection sets the remote base folder as the destination path.
    Out.DestAvailable = FFtpDest.Connect(Out);
  } else {
    Out.DestAvailable = CheckLocalDestination(Out, Path, Message);
    Out.DestPath = Path;
    Out.BaseDir = Path;
  }
  if (!Out.DestAvailable) return prDestUnavailable;
  if (!ApplyScheduleSettings(FOptions.Nr, Out)) return prSubfolderFailed;
  WriteModeLine(Out);
  return prContinue;
}

std::string TRunPreparation::BuildRunDescription(int ANr, const std::string& ATaskPath) const {
  if (ANr > 0) {
    const std::string Name = FOptions.Slot ? FOptions.Slot->TaskName : FShared.TaskName;
    return SafeFormat(_("Automatic backup %u: "), {ANr}) + Name;
  }
  if (ATaskPath.empty()) return _("New backup task");
  return std::string(_("Backup task")) + ": " + MakeRelativePath(CurTaskDir, ATaskPath);
}

std::string TRunPreparation::UnusedPasswordNote(const std::string& ATaskPath) const {
  if (!FTask.CryptPwd.empty())
    return _("The task has a stored password, but uses it only with FixPassword=1 in section "
             "[Global]");
  // A Password key the reader could not decipher is most likely a password
  // written by hand: the user learns why it did not count.
  // From the bytes the run judged (a run set up without them reads its file).
  if (ATaskPath.empty() ||
      (FFrame.TaskBytes().empty() ? TUnicodeIniFile::CreateForRead(ATaskPath)
                                  : TUnicodeIniFile::CreateFromBytes(ATaskPath, FFrame.TaskBytes()))
                               ->ReadString("Global", "Password", "")
                               .empty())
    return {};
  return UnreadPasswordNote("Global", "Password");
}

bool TRunPreparation::AskEncryptionPassword(TPreparedRun& Out, const std::string& ATaskPath,
                                            bool& Unaskable) {
  Unaskable = false;
  if (FTask.FixPassword) Out.ActPwd = FTask.CryptPwd;
  if (!Out.ActPwd.empty()) return true;
  // A quiet run asks nothing, and a prompter without a window answers by
  // itself: neither may end in a backup without the encryption the task
  // asks for, nor pass for a user's cancel.
  if (FOptions.Interaction == iaQuiet || !FRunHost.Prompter().CanAsk()) {
    Unaskable = true;
    return false;
  }
  std::string Password;
  std::string Prompt = Out.RunDescription + "\r\n" + _("uses file encryption!");
  if (const std::string Note = UnusedPasswordNote(ATaskPath); !Note.empty())
    Prompt += "\r\n" + Note;
  const TModalResult Answer =
      FRunHost.Prompter().InputNewPassword(_("File encryption"), Prompt, Password);
  if (Answer != mrOk) return false;
  if (!Password.empty()) {
    Out.ActPwd = Password;
    OfferToStorePassword(ATaskPath, Password);
    return true;
  }
  // Two presses of Return must not turn an encrypted backup into a plain
  // one: going on without encryption takes a deliberate Yes.
  return FReport.ConfirmBox(_("No encryption password specified!\r\nContinue backup without encryption?"),
                            mbNo);
}

void TRunPreparation::OfferToStorePassword(const std::string& ATaskPath, const std::string& Password) {
  if (ATaskPath.empty() || !FRunHost.Prompter().ConfirmStorePassword(ATaskPath)) return;
  std::string Message;
  if (StorePasswordInFile(ATaskPath, "Global", "Password", Password,
                          {{"Global", "FixPassword", "1"}}, Message)) {
    FPasswordStoredNote = SafeFormat(_("The password was stored in the task file \"%s\""),
                                     {ATaskPath});
    return;
  }
  // The run goes on with the password it was given, and ends as an error:
  // the next run that nobody answers would miss it.
  FPasswordStoredNote = kLogError + Message;
  FPasswordNotStored = true;
}

void TRunPreparation::EndWithoutPassword(const TPreparedRun& Decided, const std::string& ATaskPath) {
  const std::string Text = _("This task needs its password, and no window can ask for it");
  FReport.InitMail(FTask.MailMode, FShared.StartTime, _("Data backup"), Decided.RunDescription);
  FLog.BeginLog(FShared.StartTime, Decided.RunDescription);
  if (const std::string Note = UnusedPasswordNote(ATaskPath); !Note.empty())
    FReport.WriteToLogAndMail(kLineShort, kLogError + Note);
  FReport.WriteToLogAndMail(kLineShort, kLogError + Text);
  FReport.WriteToLogAndMail(kLineShort,
                            kLogStart + _("End") + ": " + DateTimeText(Now()) + " - " + Decided.Title);
  FReport.SendMail({FTask.MailData, FShared.ActTaskName, FOptions.Interaction}, true, Text, Text, _("Backup on "),
                   FShared.StartTime, Now());
  FReport.SetExitCode(kExitInvalidTask, FOptions.Nr);
}

void TRunPreparation::WriteLogHead(int ANr, const std::string& ATaskPath, const TPreparedRun& Decided) {
  if (ANr < 1) {
    FLog.WriteToLog(kLineVerbose, std::string("  ") + _("Filename: ") + ATaskPath);
    const std::string Starter = StarterText(StartAppKind);
    if (!Starter.empty()) {
      FLog.LogInfo = kLogInfo + Starter;
      FLog.WriteToLog(kLineShort, FLog.LogInfo);
    }
  } else {
    FReport.WriteToLogAndMail(kLineLong, std::string("      ") + _("Filename: ") + ATaskPath);
    if (FOptions.Slot) {
      FLog.LogInfo =
          std::string("      ") + _("Time schedule") + ": " + FOptions.Slot->GetStartModeText();
      FLog.WriteToLog(kLineLong, FLog.LogInfo);
    }
  }
  FReport.WriteToLogAndMail(kLineLong, std::string("  ") + _("Computer: ") + GetLocalComputerName());
  FLog.WriteToLog(kLineShort,
                  std::string("  ") + _("Method: ") + DirModeText(FTask.DestMode, FTask.MaxZipSize));

  std::vector<std::string> Settings;
  if (FTask.DestMode < 4) {
    if (FTask.Compress)
      Settings.push_back(std::string(_("Compress files")) +
                         (FTask.ZipCompress ? std::string(" ") + _("as zip") : std::string()));
    // Extended attributes go only to a local destination and never into a
    // compressed copy, as the editor enables the option.
    if (FTask.CopyAltStreams && !FTask.Compress && !FTask.BuFtp)
      Settings.push_back(_("Copy extended attributes"));
    if (FTask.CopyPermissions) Settings.push_back(_("Copy file permissions"));
    if (FTask.CopyCreationTime) Settings.push_back(_("Copy creation time"));
  }
  if (FTask.CopyNoAttributes) Settings.push_back(_("Do not copy file attributes"));
  if (Decided.Encrypt) Settings.push_back(_("Encrypt files"));
  if (FTask.EncryptFilenames) Settings.push_back(_("Encrypt filenames"));
  if (FTask.Verify) Settings.push_back(_("Verify copied files"));
  if (FTask.EmptyDirs) Settings.push_back(_("Delete empty directories at destination"));
  if (FTask.DeleteSource) Settings.push_back(_("Delete source files after backup"));
  WriteOptionBlock(FLog, _("Settings: "), Settings);

  std::vector<std::string> Opts;
  // A method or setting that rules synchronisation out says so here, where
  // the task's own setting is shown.
  if (FTask.SyncMode != 0)
    Opts.push_back(std::string(_("Synchronize")) + " - " + SyncModeText(FTask.SyncMode) +
                   (SyncFlag() ? std::string() : " (" + std::string(_("switched off")) + ")"));
  if (FTask.KeepBak || FTask.KeepSync) {
    std::string Captions;
    if (FTask.KeepBak) Captions = _("During backup");
    if (FTask.KeepSync)
      Captions += (Captions.empty() ? "" : std::string(" ") + _("and") + " ") +
                  std::string(_("During synchronization"));
    Opts.push_back(std::string(_("Security backup of old file versions")) + ": " + Captions);
  }
  if (FTask.MailMode != mmNone) Opts.push_back(_("Send mail after backup"));
  // The program after the backup stands below the one before it.
  const std::string ExtHead = _("External programs: ");
  const std::string ExtIndent(Utf8Length(ExtHead), ' ');
  if (ExtProgActive(FTask.BuPreCmd))
    Opts.push_back(ExtHead + SafeFormat(_("before Backup (%s)"),
                                        {FExtPrograms.CommandDisplayText(FTask.BuPreCmd.Command, -2, Decided)}));
  if (ExtProgActive(FTask.BuPostCmd))
    Opts.push_back(
        (ExtProgActive(FTask.BuPreCmd) ? ExtIndent : ExtHead) +
        SafeFormat(_("after Backup (%s)"), {FExtPrograms.CommandDisplayText(FTask.BuPostCmd.Command, -2, Decided)}));
  WriteOptionBlock(FLog, _("Options:  "), Opts);
}

bool TRunPreparation::CheckStartConditions(const TPreparedRun& Decided) {
  // A run that may not ask cannot have its time slot chosen: its start is
  // cancelled as if the question had been.
  if (FOptions.CmdTmPeriod.Mode == tmPrompt &&
      (!Decided.Interaction.MayAsk || !FRunHost.Prompter().SelectTimeSlot(FShared.Options.CmdTmPeriod))) {
    FLog.WriteToLog(kLineShort, kLogError + _("Canceled by user"));
    return false;
  }
  if (FOptions.CmdTmPeriod.Mode == tmError) {
    FLog.WriteToLog(kLineShort, kLogError + _("Invalid time slot from command line!"));
    return false;
  }
  return true;
}

void TRunPreparation::OpenProgress(int ANr, TPreparedRun& Out) {
  Out.StarterCode = StartAppKind >= 0 && StartAppKind < static_cast<int>(ProgramCodes.size())
                        ? ProgramCodes[static_cast<size_t>(StartAppKind)]
                        : "";
  TProgressOptions Opts{poBackup, poMinimize, poPause};
  if (ANr < 0) Opts.Include(poAction);
  if (ANr > 0) {
    Opts.Include(poAutoTask);
    if (FOptions.LastLogonSlot) Opts.Include(poAction);
  }
  IProgressSink& Progress = FRunHost.Progress();
  const std::string TaskText = Out.StarterCode.empty()
                                   ? Out.Title
                                   : Out.Title + " - " + Out.StarterCode;
  Progress.ShowProgress(TaskText, _("Destination"), std::string(), Opts, FOptions.BuAction,
                        Out.Interaction.WaitValue,
                        FTask.ClearDest || (SyncFlag() && FTask.SyncBefore));
  if (!FRunHost.EditorVisible() && Out.Interaction.WaitValue >= 0) Progress.BringToFront();
}

void TRunPreparation::GetExpandedDestination(std::string& Dest) {
  Dest.clear();
  if (FTask.BuFtp) return;
  std::string Label = FRun->SourceVolumeLabel();
  Dest = ExpandVolumeAndEnvPlaceholders(FTask.Destination, Label, FTask.BackupCount);
}

bool TRunPreparation::RunPreProgram(const TPreparedRun& Decided) {
  if (!ExtProgActive(FTask.BuPreCmd)) {
    FExtPrograms.LogInactiveProgram(FTask.BuPreCmd, "PreWait", Decided);
    return true;
  }
  IProgressSink& Progress = FRunHost.Progress();
  const std::string Command = FExtPrograms.CommandDisplayText(FTask.BuPreCmd.Command, -1, Decided);
  Progress.SetDestination(Decided.BaseDest);
  FExtPrograms.ShowExternalProgramPrompt(_("External program before backup"), Command, Decided);
  Progress.SetLockStatus(kLockExternal);
  const int Outcome = FExtPrograms.RunExternalProgram(FTask.BuPreCmd, FOptions.Interaction, -1, Decided);
  switch (Outcome) {
    case 1:
      FReport.AddToMail(kLogExternal + SafeFormat(_("External program was successful: %s"), {Command}));
      break;
    case 2:
      FReport.AddToMail(kLogExternal + SafeFormat(_("Error executing:%s%s"), {" ", Command}));
      break;
    case 3:
      FReport.AddToMail(kLogExternal + SafeFormat(_("Error executing:%s%s"), {" ", Command}) + " (" +
                        SafeFormat(_("Returned errorlevel = %u"), {FExtPrograms.LastCode()}) + ")");
      break;
    case 4:
      FReport.AddToMail(kLogExternal + SafeFormat(_("External program not found:%s%s"), {" ", Command}));
      break;
    default:
      break;
  }
  if (Outcome != 1) FReport.Outcome().ExternalProgramFailed();
  Progress.SetLockStatus(kLockNone);
  const bool Cancelled = Outcome == 2 || Outcome == 3;
  if (Cancelled) Progress.Close();
  return !Cancelled;
}

void TRunPreparation::EndCancelledStart(int /*ANr*/, const TPreparedRun& Decided) {
  FLog.WriteToLog(kLineVerbose, std::string());
  FReport.WriteToLogAndMail(kLineShort,
                            kLogStart + _("End") + ": " + DateTimeText(Now()) + " - " + Decided.Title);
  FReport.SendMail({FTask.MailData, FShared.ActTaskName, FOptions.Interaction}, true, _("Canceled by user"),
                   _("Backup was canceled!"), _("Backup on "), FShared.StartTime, Now());
  // Ctrl+C or a stop request while the program before the backup ran is a
  // cancel like any other; a program that failed is an error of the run.
  const bool UserCancel = FRunHost.Requests().CancelRequested() != TRunRequests::crNone;
  FReport.SetExitCode(UserCancel ? kExitCancelled : kExitErrors, FOptions.Nr);
}

void TRunPreparation::CreateShadowCopy(const TPreparedRun& Decided) {
  if (!FTask.UseVss || FTask.Dirs.empty()) return;
  const std::string Drive = AddPathDelimiter(ExtractFileDrive(FTask.Dirs[0].SPath));
  const std::string Text = SafeFormat(_("Creating a volume snapshot for %s"), {Drive});
  IProgressSink& Progress = FRunHost.Progress();
  FReport.WriteToLogAndMail(kLineShort, kLogExternal + Text);
  Progress.SetDestination(Decided.BaseDest);
  Progress.SetPrompt(Text);
  Progress.SetStepStyle(2);

  FShared.VssThread = CreateVssThread(Drive, true);
  FShared.VssThread->SetLogFileName(GetSettingsDir() + kVssLogName);
  FShared.VssThread->SetWriteLog(ZvSettings.OtherSettings.VssLog);
  FShared.VssThread->OnStatusMessage = [&Progress](const std::string& Status) {
    Progress.SetPrompt(Status);
  };
  FShared.VssThread->WriteLineToLog(std::string("Zembra is creating a volume snapshot: ") +
                                    DateTimeText(Now()));
  FShared.VssThread->Start();

  FShared.VssDocument.clear();
  if (FShared.VssThread->Done() && FShared.VssThread->Success()) {
    const std::string Doc = AddPathDelimiter(UseDirectoryOrDefault(ZvSettings.Directories.TempDir,
                                                                   GetProgramTempDir())) +
                            kVssDocumentName;
    if (FShared.VssThread->SaveBackupComponentsDocument(Doc)) FShared.VssDocument = Doc;
    FShared.Options.ReplSourceDrv = RemovePathDelimiter(Drive) + "=" + FShared.VssThread->ShadowDeviceName();
    FLog.WriteToLog(kLineShort, kLogExternal + SafeFormat(_("Volume snapshot was created: %s"),
                                                          {FShared.VssThread->ShadowDeviceName()}));
  } else {
    FShared.VssThread->WriteLineToLog("\r\nSnapshot creation failed");
    FReport.WriteToLogAndMail(
        kLineShort,
        kLogError + SafeFormat(_("Creating of a volume snapshot for %s failed!"), {Drive}));
    FShared.VssThread.reset();
    FShared.Options.ReplSourceDrv.clear();
  }
  Progress.SetStepStyle(0);
}

void TRunPreparation::ResetCounters() {
  FCounters = TRunCounters();
  FShared.SourceStart = TRunCounters();
  FShared.TotalSize = 0;
  FShared.TotalCounting = false;
  const bool Sizes = ZvSettings.ViewSettings.SizeProgress;
  for (const TExtensionList& Entry : FTask.Dirs) {
    if (!Entry.Selected) continue;
    // A source that was never scanned has no counts yet (stored as -1):
    // the total is known only once the walk has passed it.
    const int64_t Stored = Sizes ? Entry.IBytes : Entry.ICount;
    if (Stored < 0) FShared.TotalCounting = true;
    FShared.TotalSize += std::max<int64_t>(0, Stored);
  }
  if (FShared.TotalCounting)
    FBooking.ShowTotalCounting(FShared.TotalSize);
  else
    FRunHost.Progress().SetTotalAmount(Sizes ? SizeToText(false, FShared.TotalSize) : FileCountText(FShared.TotalSize, false));
  FReport.Outcome().BeginPasses();
}

bool TRunPreparation::CreateDirWithRetry(const TPreparedRun& Building, const std::string& Dir) {
  // The run's own guard reads the run's value, which the preparation stores
  // only at its end: this one reads the value being built.
  const TRunContext BuildingContext{FRunHost, FLog, FReport, FTask, FOptions, Building,
                                    FCounters};
  TDestGuard Guard(FRun->DestGuardOwner(), BuildingContext);
  return Guard.CreateDirWithRetry(Dir, "B", false);
}

// ---- The run's side ----
