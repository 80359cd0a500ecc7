// Preparation of a backup run: the checks that decide whether
// the task may run at all, the password, the log head, the start
// conditions, the program before the backup, the shadow copy, the counters
// and the destination. The destination checks live in RunPrepareDest.cpp,
// the backup modes in RunPrepareModes.cpp.
#include "tasks/backup/run/BackupRun.h"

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
#include "tasks/backup/run/RunPrepare.h"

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

// The destination text of the run with its placeholders expanded;
// "%mode%" goes first, so that no other placeholder can produce it.
std::string ExpandRunDestination(TBackupRun& Run, int ModeIndex) {
  std::string Label;
  Run.GetSourceVolumeLabel(Label);
  return ExpandVolumeAndEnvPlaceholders(ReplaceModePlaceholder(Run.Task.Destination, ModeIndex),
                                        Label, Run.Task.BackupCount);
}

// The folder the destination check starts from: the backup subfolder of
// the command line replaces the destination or goes below it.
std::string WithBackupSubfolder(const std::string& Dest, const std::string& BuDir) {
  if (BuDir.empty()) return Dest;
  if (IsAbsolutePath(BuDir)) return BuDir;
  return AddPathDelimiter(Dest) + BuDir;
}

// The refusals the editor gives before it saves or starts a task, for the
// path this run will write to: a task file edited by hand, or a
// destination whose placeholders only now name a folder inside a source,
// would otherwise copy a source into itself or clear a folder that holds
// one.
std::vector<std::string> ValidationErrors(TBackupRun& Run) {
  TBackupTaskData Planned = Run.Task;
  Planned.Destination = AbsoluteToCurrentDir(
      WithBackupSubfolder(ExpandRunDestination(Run, Run.DetermineMode(Run.Nr).Index),
                          Run.Options.BuDir));
  TValidationContext Context;
  Context.FtpHost = Run.Task.FtpPar.Host;
  Context.FtpUser = Run.Task.FtpPar.Username;
  std::vector<std::string> Errors;
  for (const TTaskFinding& Found : ValidateTask(Planned, Context, std::string())) {
    if (Found.Kind != mdtError) continue;
    Errors.push_back(ReplaceAllText(Found.Message, "\r\n", " "));
  }
  return Errors;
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

TPrepareOutcome TBackupRun::PrepareRun(int ANr, const std::string& ATaskPath,
                                       TInteraction AIaMode) {
  TPreparedRun Decided;
  // The end of a run that the preparation left, by an exception too, shows
  // and waits as far as the preparation decided.
  struct TStore {
    TPreparedRun& From;
    TPreparedRun& To;
    ~TStore() { To = std::move(From); }
  };
  const TStore Store{Decided, Prepared};
  return PrepareRun(ANr, ATaskPath, AIaMode, Decided);
}

TPrepareOutcome TBackupRun::PrepareRun(int ANr, const std::string& ATaskPath,
                                       TInteraction AIaMode, TPreparedRun& Out) {
  Nr = ANr;
  IaMode = AIaMode;
  Out.RunTaskPath = ATaskPath;
  Out.ZipName = Passes.MakeZipName(Options.CmdZip.empty() ? Task.ZipName : Options.CmdZip);
  PasswordStoredNote.clear();
  PasswordNotStored = false;
  TypedFtpPasswords.clear();

  SaveDirCounters(Task.Dirs);
  ZipArchive.reset();
  ZipSimulated = false;
  Log.InitLog(_("Data backup"));
  Frame.KeepAwake(Task.DisplayOff);
  Out.RunDescription = BuildRunDescription(Nr, ATaskPath);
  Out.Title = Out.RunDescription;
  StartTime = Now();
  RunStartUtc = CurrentFileTime();
  Out.ActPwd.clear();
  Out.DestDev = 0;
  TimeOutCount = Task.TimeOutMax;
  Watch.Restart();
  BuStatus = bsOK;
  NormalizeModeSettings(Task);

  std::vector<std::string> Reasons;
  const bool HasDest =
      Task.BuFtp ? !Trim(Task.FtpPar.Host).empty() : !Trim(Task.Destination).empty();
  if (HasDest && !Task.Dirs.empty()) Reasons = ValidationErrors(*this);
  // The user has to find what to put right in the file.
  if (!HasDest && Task.BuFtp) {
    Reasons.push_back(_("Section [Ftp], key \"Host\": the task backs up to an FTP server "
                        "(FtpBackup=1) but names none."));
  } else if (!HasDest) {
    Reasons.push_back(_("Section [Global], key \"Destination\": the task names no destination "
                        "folder."));
  }
  if (Task.Dirs.empty()) {
    // A hand-written task often has its [Dir000] but not the count that
    // says how many such sections there are.
    bool UncountedSource = false;
    try {
      const auto Ini = Frame.TaskBytes().empty()
                           ? TUnicodeIniFile::CreateForRead(ATaskPath)
                           : TUnicodeIniFile::CreateFromBytes(ATaskPath, Frame.TaskBytes());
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
  if (!HasDest || Task.Dirs.empty() || !Reasons.empty()) {
    Log.BeginLog(StartTime, Out.RunDescription);
    for (const std::string& Reason : Reasons) Log.WriteToLog(kLineShort, kLogError + Reason);
    Log.WriteToLog(kLineShort, kLogError + _("Invalid task configuration") + ": " + ATaskPath);
    Report.SetExitCode(kExitInvalidTask, Nr);
    Frame.AllowSleep();
    return prInvalidTask;
  }

  // The marker only tells a later start that this run was interrupted; the
  // task's own lock, taken before the task file was read, keeps a second
  // run of the task out. A run without a marker loses only the catch-up.
  const std::string MarkerDir = IniDir.empty() ? GetSettingsDir() : AddPathDelimiter(IniDir);
  Frame.CreateMarker(MarkerDir, ATaskPath);

  // Nobody may be there to answer: a declined password ends the
  // run as cancelled, never as a success.
  bool Unaskable = false;
  if (Task.Encrypt && !AskEncryptionPassword(Out, ATaskPath, Unaskable)) {
    if (Unaskable) {
      EndWithoutPassword(Out, ATaskPath);
      return prPasswordDeclined;
    }
    // The log and the error log say when and which task, as for any run.
    Log.BeginLog(StartTime, Out.RunDescription);
    Log.WriteToLog(kLineShort, kLogError + _("Canceled by user"));
    Log.WriteToLog(kLineShort,
                   kLogStart + _("End") + ": " + DateTimeText(Now()) + " - " + Out.Title);
    Report.SetExitCode(kExitCancelled, Nr);
    return prPasswordDeclined;
  }

  Out.Encrypt = Task.Encrypt && !Out.ActPwd.empty();
  Encryption.reset();
  if (Out.Encrypt && Task.DestMode < 4)
    Encryption = std::make_unique<TEncryption>(Out.ActPwd,
                                               GetKeyMode(Task.KeyLength, Out.ActPwd),
                                               Task.TaskBufferSize);
  Out.Interaction = RunInteractionOf(IaMode, ZvSettings.ViewSettings.AutoWaitTime);
  Heute = std::floor(StartTime);
  Out.Mode = DetermineMode(Nr);
  if (!Out.ActPwd.empty())
    Out.Mode.Tag += (Out.Mode.Tag.empty() ? " " : "+") + std::string(_("(Encrypted)"));
  Out.Title = Out.RunDescription + Out.Mode.Tag;
  Report.InitMail(Task.MailMode, StartTime, _("Data backup"), Out.Title);
  Log.BeginLog(StartTime, Out.Title);

  WriteLogHead(Nr, ATaskPath, Out);
  if (!PasswordStoredNote.empty()) Log.WriteToLog(kLineShort, "  " + PasswordStoredNote);
  if (!Options.DoBackup)
    Log.WriteToLog(kLineShort, std::string("  ") + _("Simulation: nothing is written"));
  bool Started = CheckStartConditions(Out);
  if (Started) OpenProgress(Nr, Out);
  Out.BaseDest = Task.BuFtp ? FtpDest.DestinationText(Out.Mode.Index)
                            : ExpandRunDestination(*this, Out.Mode.Index);
  if (Started) Started = RunPreProgram(Out);
  if (!Started) {
    EndCancelledStart(Nr, Out);
    return prCancelledStart;
  }

  CreateShadowCopy(Out);
  ResetCounters();
  if (PasswordNotStored) ++Counters.Errors;
  if (Task.SyncMode > 0 && Task.DeleteSource && Task.DestMode <= 3) {
    Log.WriteErrorToLog(kLineShort, "S",
                        _("Warning: Synchronization is switched off because the source files are "
                          "deleted after the backup"));
    ++Counters.Warnings;
  }

  std::string Path = WithBackupSubfolder(Out.BaseDest, Options.BuDir);
  std::string Message;
  if (Task.BuFtp) {
    // The connection sets the remote base folder as the destination path.
    Out.DestAvailable = FtpDest.Connect(Out);
  } else {
    Out.DestAvailable = CheckLocalDestination(Out, Path, Message);
    Out.DestPath = Path;
    Out.BaseDir = Path;
  }
  if (!Out.DestAvailable) return prDestUnavailable;
  if (!ApplyScheduleSettings(Nr, Out)) return prSubfolderFailed;
  WriteModeLine(Out);
  return prContinue;
}

std::string TBackupRun::BuildRunDescription(int ANr, const std::string& ATaskPath) const {
  if (ANr > 0) {
    const std::string Name = Options.Slot ? Options.Slot->TaskName : TaskName;
    return SafeFormat(_("Automatic backup %u: "), {ANr}) + Name;
  }
  if (ATaskPath.empty()) return _("New backup task");
  return std::string(_("Backup task")) + ": " + MakeRelativePath(CurTaskDir, ATaskPath);
}

std::string TBackupRun::DeletedText(const std::string& Name, bool Trash) const {
  if (!Options.DoBackup)
    return SafeFormat(Trash ? _("Would be moved to the Trash: \"%s\"") : _("Would be deleted: \"%s\""),
                      {Name});
  return SafeFormat(Trash ? _("File was moved to the Trash: \"%s\"") : _("File was deleted: \"%s\""),
                    {Name});
}

std::string TBackupRun::UnusedPasswordNote(const std::string& ATaskPath) const {
  if (!Task.CryptPwd.empty())
    return _("The task has a stored password, but uses it only with FixPassword=1 in section "
             "[Global]");
  // A Password key the reader could not decipher is most likely a password
  // written by hand: the user learns why it did not count.
  // From the bytes the run judged (a run set up without them reads its file).
  if (ATaskPath.empty() ||
      (Frame.TaskBytes().empty() ? TUnicodeIniFile::CreateForRead(ATaskPath)
                                 : TUnicodeIniFile::CreateFromBytes(ATaskPath, Frame.TaskBytes()))
                               ->ReadString("Global", "Password", "")
                               .empty())
    return {};
  return UnreadPasswordNote("Global", "Password");
}

bool TBackupRun::AskEncryptionPassword(TPreparedRun& Out, const std::string& ATaskPath,
                                       bool& Unaskable) {
  Unaskable = false;
  if (Task.FixPassword) Out.ActPwd = Task.CryptPwd;
  if (!Out.ActPwd.empty()) return true;
  // A quiet run asks nothing, and a prompter without a window answers by
  // itself: neither may end in a backup without the encryption the task
  // asks for, nor pass for a user's cancel.
  if (IaMode == iaQuiet || !Host.Prompter().CanAsk()) {
    Unaskable = true;
    return false;
  }
  std::string Password;
  std::string Prompt = Out.RunDescription + "\r\n" + _("uses file encryption!");
  if (const std::string Note = UnusedPasswordNote(ATaskPath); !Note.empty())
    Prompt += "\r\n" + Note;
  const TModalResult Answer =
      Host.Prompter().InputNewPassword(_("File encryption"), Prompt, Password);
  if (Answer != mrOk) return false;
  if (!Password.empty()) {
    Out.ActPwd = Password;
    OfferToStorePassword(ATaskPath, Password);
    return true;
  }
  // Two presses of Return must not turn an encrypted backup into a plain
  // one: going on without encryption takes a deliberate Yes.
  return Report.ConfirmBox(_("No encryption password specified!\r\nContinue backup without encryption?"),
                           mbNo);
}

void TBackupRun::OfferToStorePassword(const std::string& ATaskPath, const std::string& Password) {
  if (ATaskPath.empty() || !Host.Prompter().ConfirmStorePassword(ATaskPath)) return;
  std::string Message;
  if (StorePasswordInFile(ATaskPath, "Global", "Password", Password,
                          {{"Global", "FixPassword", "1"}}, Message)) {
    PasswordStoredNote = SafeFormat(_("The password was stored in the task file \"%s\""),
                                    {ATaskPath});
    return;
  }
  // The run goes on with the password it was given, and ends as an error:
  // the next run that nobody answers would miss it.
  PasswordStoredNote = kLogError + Message;
  PasswordNotStored = true;
}

void TBackupRun::EndWithoutPassword(const TPreparedRun& Decided, const std::string& ATaskPath) {
  const std::string Text = _("This task needs its password, and no window can ask for it");
  Report.InitMail(Task.MailMode, StartTime, _("Data backup"), Decided.RunDescription);
  Log.BeginLog(StartTime, Decided.RunDescription);
  if (const std::string Note = UnusedPasswordNote(ATaskPath); !Note.empty())
    Report.WriteToLogAndMail(kLineShort, kLogError + Note);
  Report.WriteToLogAndMail(kLineShort, kLogError + Text);
  Report.WriteToLogAndMail(kLineShort,
                           kLogStart + _("End") + ": " + DateTimeText(Now()) + " - " + Decided.Title);
  Report.SendMail({Task.MailData, ActTaskName, IaMode}, true, Text, Text, _("Backup on "),
                  StartTime, Now());
  Report.SetExitCode(kExitInvalidTask, Nr);
}

void TBackupRun::WriteLogHead(int ANr, const std::string& ATaskPath, const TPreparedRun& Decided) {
  if (ANr < 1) {
    Log.WriteToLog(kLineVerbose, std::string("  ") + _("Filename: ") + ATaskPath);
    const std::string Starter = StarterText(StartAppKind);
    if (!Starter.empty()) {
      Log.LogInfo = kLogInfo + Starter;
      Log.WriteToLog(kLineShort, Log.LogInfo);
    }
  } else {
    Report.WriteToLogAndMail(kLineLong, std::string("      ") + _("Filename: ") + ATaskPath);
    if (Options.Slot) {
      Log.LogInfo =
          std::string("      ") + _("Time schedule") + ": " + Options.Slot->GetStartModeText();
      Log.WriteToLog(kLineLong, Log.LogInfo);
    }
  }
  Report.WriteToLogAndMail(kLineLong, std::string("  ") + _("Computer: ") + GetLocalComputerName());
  Log.WriteToLog(kLineShort,
                 std::string("  ") + _("Method: ") + DirModeText(Task.DestMode, Task.MaxZipSize));

  std::vector<std::string> Settings;
  if (Task.DestMode < 4) {
    if (Task.Compress)
      Settings.push_back(std::string(_("Compress files")) +
                         (Task.ZipCompress ? std::string(" ") + _("as zip") : std::string()));
    // Extended attributes go only to a local destination and never into a
    // compressed copy, as the editor enables the option.
    if (Task.CopyAltStreams && !Task.Compress && !Task.BuFtp)
      Settings.push_back(_("Copy extended attributes"));
    if (Task.CopyPermissions) Settings.push_back(_("Copy file permissions"));
    if (Task.CopyCreationTime) Settings.push_back(_("Copy creation time"));
  }
  if (Task.CopyNoAttributes) Settings.push_back(_("Do not copy file attributes"));
  if (Decided.Encrypt) Settings.push_back(_("Encrypt files"));
  if (Task.EncryptFilenames) Settings.push_back(_("Encrypt filenames"));
  if (Task.Verify) Settings.push_back(_("Verify copied files"));
  if (Task.EmptyDirs) Settings.push_back(_("Delete empty directories at destination"));
  if (Task.DeleteSource) Settings.push_back(_("Delete source files after backup"));
  WriteOptionBlock(Log, _("Settings: "), Settings);

  std::vector<std::string> Opts;
  // A method or setting that rules synchronisation out says so here, where
  // the task's own setting is shown.
  if (Task.SyncMode != 0)
    Opts.push_back(std::string(_("Synchronize")) + " - " + SyncModeText(Task.SyncMode) +
                   (SyncFlag() ? std::string() : " (" + std::string(_("switched off")) + ")"));
  if (Task.KeepBak || Task.KeepSync) {
    std::string Captions;
    if (Task.KeepBak) Captions = _("During backup");
    if (Task.KeepSync)
      Captions += (Captions.empty() ? "" : std::string(" ") + _("and") + " ") +
                  std::string(_("During synchronization"));
    Opts.push_back(std::string(_("Security backup of old file versions")) + ": " + Captions);
  }
  if (Task.MailMode != mmNone) Opts.push_back(_("Send mail after backup"));
  // The program after the backup stands below the one before it.
  const std::string ExtHead = _("External programs: ");
  const std::string ExtIndent(Utf8Length(ExtHead), ' ');
  if (ExtProgActive(Task.BuPreCmd))
    Opts.push_back(ExtHead + SafeFormat(_("before Backup (%s)"),
                                        {CommandDisplayText(Task.BuPreCmd.Command, -2, Decided)}));
  if (ExtProgActive(Task.BuPostCmd))
    Opts.push_back(
        (ExtProgActive(Task.BuPreCmd) ? ExtIndent : ExtHead) +
        SafeFormat(_("after Backup (%s)"), {CommandDisplayText(Task.BuPostCmd.Command, -2, Decided)}));
  WriteOptionBlock(Log, _("Options:  "), Opts);
}

bool TBackupRun::CheckStartConditions(const TPreparedRun& Decided) {
  // A run that may not ask cannot have its time slot chosen: its start is
  // cancelled as if the question had been.
  if (CmdTmPeriod.Mode == tmPrompt &&
      (!Decided.Interaction.MayAsk || !Host.Prompter().SelectTimeSlot(CmdTmPeriod))) {
    Log.WriteToLog(kLineShort, kLogError + _("Canceled by user"));
    return false;
  }
  if (CmdTmPeriod.Mode == tmError) {
    Log.WriteToLog(kLineShort, kLogError + _("Invalid time slot from command line!"));
    return false;
  }
  return true;
}

void TBackupRun::OpenProgress(int ANr, TPreparedRun& Out) {
  Out.StarterCode = StartAppKind >= 0 && StartAppKind < static_cast<int>(ProgramCodes.size())
                        ? ProgramCodes[static_cast<size_t>(StartAppKind)]
                        : "";
  TProgressOptions Opts{poBackup, poMinimize, poPause};
  if (ANr < 0) Opts.Include(poAction);
  if (ANr > 0) {
    Opts.Include(poAutoTask);
    if (Options.LastLogonSlot) Opts.Include(poAction);
  }
  IProgressSink& Progress = Host.Progress();
  const std::string TaskText = Out.StarterCode.empty()
                                   ? Out.Title
                                   : Out.Title + " - " + Out.StarterCode;
  Progress.ShowProgress(TaskText, _("Destination"), std::string(), Opts, BuAction,
                        Out.Interaction.WaitValue,
                        Task.ClearDest || (SyncFlag() && Task.SyncBefore));
  if (!Host.EditorVisible() && Out.Interaction.WaitValue >= 0) Progress.BringToFront();
}

void TBackupRun::GetExpandedDestination(std::string& Dest) {
  Dest.clear();
  if (Task.BuFtp) return;
  std::string Label;
  GetSourceVolumeLabel(Label);
  Dest = ExpandVolumeAndEnvPlaceholders(Task.Destination, Label, Task.BackupCount);
}

bool TBackupRun::RunPreProgram(const TPreparedRun& Decided) {
  if (!ExtProgActive(Task.BuPreCmd)) {
    ExtPrograms.LogInactiveProgram(Task.BuPreCmd, "PreWait", Decided);
    return true;
  }
  IProgressSink& Progress = Host.Progress();
  const std::string Command = CommandDisplayText(Task.BuPreCmd.Command, -1, Decided);
  Progress.SetDestination(Decided.BaseDest);
  ExtPrograms.ShowExternalProgramPrompt(_("External program before backup"), Command, Decided);
  Progress.SetLockStatus(kLockExternal);
  const int Outcome = ExtPrograms.RunExternalProgram(Task.BuPreCmd, IaMode, -1, Decided);
  switch (Outcome) {
    case 1:
      Report.AddToMail(kLogExternal + SafeFormat(_("External program was successful: %s"), {Command}));
      break;
    case 2:
      Report.AddToMail(kLogExternal + SafeFormat(_("Error executing:%s%s"), {" ", Command}));
      break;
    case 3:
      Report.AddToMail(kLogExternal + SafeFormat(_("Error executing:%s%s"), {" ", Command}) + " (" +
                       SafeFormat(_("Returned errorlevel = %u"), {ExtPrograms.LastCode()}) + ")");
      break;
    case 4:
      Report.AddToMail(kLogExternal + SafeFormat(_("External program not found:%s%s"), {" ", Command}));
      break;
    default:
      break;
  }
  if (Outcome != 1) ExtProgFailed = true;
  Progress.SetLockStatus(kLockNone);
  const bool Cancelled = Outcome == 2 || Outcome == 3;
  if (Cancelled) Progress.Close();
  return !Cancelled;
}

void TBackupRun::EndCancelledStart(int /*ANr*/, const TPreparedRun& Decided) {
  Log.WriteToLog(kLineVerbose, std::string());
  Report.WriteToLogAndMail(kLineShort,
                           kLogStart + _("End") + ": " + DateTimeText(Now()) + " - " + Decided.Title);
  Report.SendMail({Task.MailData, ActTaskName, IaMode}, true, _("Canceled by user"),
                  _("Backup was canceled!"), _("Backup on "), StartTime, Now());
  // Ctrl+C or a stop request while the program before the backup ran is a
  // cancel like any other; a program that failed is an error of the run.
  const bool UserCancel = Host.Requests().CancelRequested() != TRunRequests::crNone;
  Report.SetExitCode(UserCancel ? kExitCancelled : kExitErrors, Nr);
}

void TBackupRun::CreateShadowCopy(const TPreparedRun& Decided) {
  if (!Task.UseVss || Task.Dirs.empty()) return;
  const std::string Drive = AddPathDelimiter(ExtractFileDrive(Task.Dirs[0].SPath));
  const std::string Text = SafeFormat(_("Creating a volume snapshot for %s"), {Drive});
  IProgressSink& Progress = Host.Progress();
  Report.WriteToLogAndMail(kLineShort, kLogExternal + Text);
  Progress.SetDestination(Decided.BaseDest);
  Progress.SetPrompt(Text);
  Progress.SetStepStyle(2);

  VssThread = CreateVssThread(Drive, true);
  VssThread->SetLogFileName(GetSettingsDir() + kVssLogName);
  VssThread->SetWriteLog(ZvSettings.OtherSettings.VssLog);
  VssThread->OnStatusMessage = [&Progress](const std::string& Status) {
    Progress.SetPrompt(Status);
  };
  VssThread->WriteLineToLog(std::string("Zembra is creating a volume snapshot: ") +
                            DateTimeText(Now()));
  VssThread->Start();

  VssDocument.clear();
  if (VssThread->Done() && VssThread->Success()) {
    const std::string Doc = AddPathDelimiter(UseDirectoryOrDefault(ZvSettings.Directories.TempDir,
                                                                   GetProgramTempDir())) +
                            kVssDocumentName;
    if (VssThread->SaveBackupComponentsDocument(Doc)) VssDocument = Doc;
    ReplSourceDrv = RemovePathDelimiter(Drive) + "=" + VssThread->ShadowDeviceName();
    Log.WriteToLog(kLineShort, kLogExternal + SafeFormat(_("Volume snapshot was created: %s"),
                                                         {VssThread->ShadowDeviceName()}));
  } else {
    VssThread->WriteLineToLog("\r\nSnapshot creation failed");
    Report.WriteToLogAndMail(
        kLineShort,
        kLogError + SafeFormat(_("Creating of a volume snapshot for %s failed!"), {Drive}));
    VssThread.reset();
    ReplSourceDrv.clear();
  }
  Progress.SetStepStyle(0);
}

void TBackupRun::ResetCounters() {
  Counters = TRunCounters();
  SourceStart = TRunCounters();
  TotalSize = 0;
  TotalCounting = false;
  const bool Sizes = ZvSettings.ViewSettings.SizeProgress;
  for (const TExtensionList& Entry : Task.Dirs) {
    if (!Entry.Selected) continue;
    // A source that was never scanned has no counts yet (stored as -1):
    // the total is known only once the walk has passed it.
    const int64_t Stored = Sizes ? Entry.IBytes : Entry.ICount;
    if (Stored < 0) TotalCounting = true;
    TotalSize += std::max<int64_t>(0, Stored);
  }
  if (TotalCounting)
    Booking.ShowTotalCounting(TotalSize);
  else
    Host.Progress().SetTotalAmount(Sizes ? SizeToText(false, TotalSize) : FileCountText(TotalSize, false));
  FailureText.clear();
  ResultText.clear();
  SyncError = false;
}

std::string TBackupRun::CommandDisplayText(const std::string& Command, int State,
                                           const TPreparedRun& Decided) const {
  if (Task.CmdEnc) return _("Hidden command line");
  if (State == -2) return Command;
  return ExtPrograms.ExpandProgramPlaceholders(
      Command, State == -1 ? std::string() : std::to_string(State), Decided);
}
