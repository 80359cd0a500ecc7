// The FTP destination of a run: the connection and the remote base folder,
// the remote folder of each source and of each folder of its walk, the
// clearing and tidying of remote folders, the time-stamp file on the
// server, and the end of the connection.
//
// A secure connection the task asks for is never given up for a clear-text
// one, and a server certificate is taken only when the system's trust
// store vouches for it, when it matches the fingerprint stored with the
// task, or when somebody at the screen accepts it: a run nobody watches
// refuses it.
#include "tasks/backup/run/RunFtpDest.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CopyErrors.h"
#include "core/DisplayTexts.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "engine/StoredPasswords.h"
#include "tasks/backup/run/ShadowCopies.h"
#include "transfer/FtpFiles.h"
#include "transfer/FtpOwnFiles.h"
#include "transfer/FtpParams.h"

namespace {

// The reply code of a refused command; a failure without a reply (time-out,
// lost connection) is shown by its own text, never as "0".
std::string ResponseDetail(TExtFtp& Ftp) {
  const std::string Text = Ftp.LastResponseString();
  const int Code = std::atoi(Text.c_str());
  if (Code != 0) return _("Response code: ") + std::to_string(Code);
  return Text;
}

const std::string kIndent = "      ";
const std::string kStep = "   => ";

// A remote path and a name below it.
std::string RemoteJoin(const std::string& Dir, const std::string& Name) {
  if (Name.empty()) return Dir;
  if (Dir.empty()) return Name;
  return AddPathDelimiter(Dir) + Name;
}

std::string WithoutTrailingSlash(const std::string& Path) {
  return Path.size() > 1 ? RemovePathDelimiter(Path) : Path;
}

std::string DeletedFilesText(int Count) {
  if (Count == 0) return _("No files deleted");
  if (Count == 1) return _("1 file deleted");
  return SafeFormat(_("%u files deleted"), {Count});
}

std::string DeletedDirsText(int Count) {
  if (Count == 0) return _("No directory deleted");
  if (Count == 1) return _("1 directory deleted");
  return SafeFormat(_("%u directories deleted"), {Count});
}

// The stamp is 8 bytes; a file far larger is none of the program's.
constexpr int64_t kMaxTimeStampBytes = 4096;

// The 8 bytes of a TDateTime, little-endian.
std::string TimeBytes(TDateTime Time) {
  uint64_t Bits = 0;
  static_assert(sizeof(Bits) == sizeof(Time));
  std::memcpy(&Bits, &Time, sizeof Bits);
  std::string Bytes;
  for (int I = 0; I < 8; ++I) Bytes.push_back(static_cast<char>(Bits >> (8 * I)));
  return Bytes;
}

// Asks for a password when somebody can answer; false when nobody did. A
// quiet run asks nothing; every other run asks whoever can answer, as for
// the encryption password. Section: where the task file keeps it, for a
// terminal's user who wants it stored once the server took it; a password
// typed again replaces the one the server refused.
bool AskFtpPassword(TBackupRun& Run, const std::string& Prompt, const char* Section,
                    std::string& Password) {
  if (Run.IaMode == iaQuiet || !Run.Host.Prompter().CanAsk()) return false;
  std::string Entered;
  const TQuestionLock Lock(Run.Host.Progress());
  if (Run.Host.Prompter().InputPassword(kDefaultDialogPos, _("FTP connection"), Prompt, false,
                                        Entered) != mrOk)
    return false;
  Password = Entered;
  std::erase_if(Run.TypedFtpPasswords,
                [Section](const auto& Entry) { return std::string(Entry.first) == Section; });
  Run.TypedFtpPasswords.emplace_back(Section, Entered);
  return true;
}

// The passwords typed for this run, now that the server accepted them: a
// mistyped one is never stored. A failure to store is an error of the run.
void OfferToStoreFtpPasswords(TBackupRun& Run) {
  const auto Typed = std::move(Run.TypedFtpPasswords);
  Run.TypedFtpPasswords.clear();
  if (Typed.empty() || Run.RunTaskPath.empty()) return;
  const TQuestionLock Lock(Run.Host.Progress());
  if (!Run.Host.Prompter().ConfirmStorePassword(Run.RunTaskPath)) return;
  for (const auto& [Section, Password] : Typed) {
    std::string Message;
    if (!StorePasswordInFile(Run.RunTaskPath, Section, "Password", Password, {}, Message)) {
      Run.Log.WriteErrorToLog("B", Message);
      ++Run.Counters.Errors;
      return;
    }
  }
  Run.Log.WriteToLog(kLineShort, std::string("  ") +
                                     SafeFormat(_("The password was stored in the task file \"%s\""),
                                                {Run.RunTaskPath}));
}

// Why the password box came although the task seems to hold a password or
// an account: a clear-text password, or an account for a network
// destination, which the FTP login does not use. Empty when neither.
std::string FtpPasswordNote(const TBackupRun& Run, const char* Section) {
  std::string Note;
  if (!Run.RunTaskPath.empty() &&
      !TUnicodeIniFile::CreateForRead(Run.RunTaskPath)->ReadString(Section, "Password", "").empty())
    Note = UnreadPasswordNote(Section, "Password");
  if (Run.Options.CmdAccount && std::string(Section) == kFtpSection) {
    if (!Note.empty()) Note += "\r\n";
    Note += _("The switch -user: names the account of a network destination; the FTP server "
              "is logged in to with the user name and password of section [Ftp]");
  }
  return Note;
}

// The lines of a reply or greeting text.
std::vector<std::string> TextLines(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start <= Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (!Line.empty()) Lines.push_back(Line);
    Start = End + 1;
  }
  return Lines;
}


}  // namespace

std::string FtpDestinationText(TBackupRun& Run, int ModeIndex) {
  std::string Label;
  Run.GetSourceVolumeLabel(Label);
  return ExpandVolumeAndEnvPlaceholders(
      ReplaceModePlaceholder(FtpParamsToUrl(Run.FtpPar), ModeIndex), Label, Run.Task.BackupCount);
}

// ---- Connection ----

bool TBackupRun::ConnectFtpDestination() {
  IProgressSink& Progress = Host.Progress();
  const TCertInfos Certs = GetCertInfos();
  FTP = std::make_unique<TExtFtp>(Certs.CertDir, Certs.RootCertFile, Certs.CertFile,
                                  Certs.KeyFile, Certs.Password);
  FTP->SetTempDir(UseDirectoryOrDefault(ZvSettings.Directories.TempDir, GetProgramTempDir()));
  // A simulation reads the server to decide; whatever would change it is
  // refused by the client as well, should a step slip through.
  FTP->ReadOnly = !DoBackup;
  FtpAbsentDir.clear();
  const std::string Failed = _("Connection to FTP server failed");
  auto Unusable = [this, &Progress, &Failed](const std::string& Reason) {
    Progress.SetPrompt(Failed);
    Report.AddToMail(kLogError + Failed);
    Log.WriteToLog(kLineShort, kLogError + Failed + " (" + Reason + ")");
    FailureText = Failed;
    return false;
  };

  if (FtpPar.SecureMode > 0) {
    if (!FTP->CanUseTls()) {
      // Going on in clear text would send the password unprotected.
      const std::string Text =
          _("Requested secure connection is not available%son connection with \"%s\"!");
      Log.WriteToLog(kLineShort, kLogError + SafeFormat(Text, {" ", FtpPar.Host}));
      Report.AddToMail(kLogError + SafeFormat(Text, {" ", FtpPar.Host}));
      const std::string Missing = TTlsContext::LoadError();
      return Unusable(Missing.empty() ? SafeFormat(Text, {" ", FtpPar.Host}) : Missing);
    }
    Log.WriteToLog(kLineLong, kStep + _("Using secure connection (TLS)"));
  }

  FTP->SetLogname(GetSettingsDir() + kFtpLogName);
  FTP->SetParams(FtpPar);
  // "TLS when the server offers it" would carry on in clear text with a
  // server that does not: the task asked for TLS, so it is required.
  if (FtpPar.SecureMode == kFtpSecureExplicit) FTP->TlsMode = TFtpTlsMode::Required;
  FTP->OnConfirmCert = [this](const TCerticateInfo& Info) { return ConfirmCertificate(Info); };

  TFtpParams Login = FtpPar;
  TFtpTypedPasswords Passwords(
      Login,
      [this](const std::string& Prompt, const char* Section, std::string& Password) {
        return AskFtpPassword(*this, Prompt, Section, Password);
      },
      [this](const char* Section) { return FtpPasswordNote(*this, Section); });
  if (!Passwords.AskMissing()) return Unusable(Passwords.Unanswered());
  FTP->Password = Login.Password;
  const TFtpProxyParams& Proxy = FtpPar.Proxy;
  if (Proxy.Mode != fpcmNone) {
    FTP->Proxy.ProxyType = Proxy.Mode;
    FTP->Proxy.Host = Proxy.Server;
    FTP->Proxy.Port = static_cast<uint16_t>(Proxy.Port);
    FTP->Proxy.Username = Proxy.Username;
    FTP->Proxy.Password = Login.Proxy.Password;
  }

  Progress.SetDestination(BaseDest);
  Progress.SetPrompt(_("Trying to connect to FTP server"));
  if (FTP->Username.empty()) FTP->Username = "anonymous";
  Log.WriteToLog(kLineLong,
                 kStep + _("Trying to connect to FTP server") + ": " + FtpParamsToUrl(FtpPar));
  // A typed password the server or the proxy refuses is asked again; the
  // refused one is never offered for storing.
  while (!FTP->DoConnect(FtpPar.ConnAttempts, true)) {
    if (!Passwords.AskAgain(FTP->RefusedLogin())) {
      if (!Passwords.Unanswered().empty()) return Unusable(Passwords.Unanswered());
      Report.SetExitCode(kExitDestUnavailable, Nr);
      return Unusable(FTP->IndyError());
    }
    FTP->Password = Login.Password;
    FTP->Proxy.Password = Login.Proxy.Password;
  }

  Progress.SetPrompt(_("Connection to FTP server established"));
  Log.WriteToLog(kLineLong, kStep + _("Connection to FTP server established"));
  OfferToStoreFtpPasswords(*this);
  Log.WriteToLog(kLineLong, kStep + _("User name: ") + FTP->Username);
  if (Log.CurrentLogMode() >= 3) {
    if (!FTP->Greeting().empty()) {
      Log.WriteToLog(kLineVerbose, kStep + _("FTP welcome message:"));
      for (const std::string& Line : TextLines(FTP->Greeting()))
        Log.WriteToLog(kLineVerbose, kIndent + Line);
    }
    try {
      const TReply Reply = FTP->SendCmd("STAT");
      if (Reply.Code != 500) {
        Log.WriteToLog(kLineVerbose, kStep + _("FTP status query:"));
        Log.WriteToLog(kLineVerbose, kIndent + _("Response code: ") + std::to_string(Reply.Code));
        for (const std::string& Line : TextLines(Reply.FullText()))
          Log.WriteToLog(kLineVerbose, kIndent + Line);
      }
    } catch (const std::exception&) {
      // The status query only adds to the log.
    }
    Log.WriteToLog(kLineVerbose, kStep + _("Supported features: ") + FTP->CapabilitiesString());
  }

  std::string Label;
  GetSourceVolumeLabel(Label);
  const std::string Base = ExpandVolumeAndEnvPlaceholders(
      ReplaceModePlaceholder(FtpPar.Directory, Mode.Index), Label, Task.BackupCount);
  if (FtpPar.WriteLog) {
    switch (FTP->Encoding()) {
      case feUtf8: LastFtpEncoding = "UTF-8"; break;
      case fe8Bit: LastFtpEncoding = "8 bit"; break;
      case feASCII: LastFtpEncoding = "ASCII"; break;
    }
  }
  std::string Remote = Base;
  auto CannotCreate = [this](const std::string& Path) {
    FailureText = SafeFormat(_("Could not create directory:\r\n\"%s\""), {Path});
    return false;
  };
  if (!(DoBackup ? FTP->SetRemoteDir(Base) : EnterFtpDirSimulated(Base))) {
    const std::string Text = SafeFormat(_("Could not create directory: \"%s\""), {Base});
    Report.AddToMail(kLogError + Text);
    Log.WriteErrorToLog("B", Text, ResponseDetail(*FTP), std::string());
    return CannotCreate(Base);
  }
  if (BuDir.empty()) {
    Log.WriteToLog(kLineVerbose, "      => " + std::string(_("Directory")) + ": " + Base);
  } else if (IsAbsolutePath(BuDir) || BuDir.find(':') != std::string::npos) {
    Log.WriteToLog(kLineShort, kLogError + _("Invalid FTP destination directory: ") + BuDir);
  } else {
    Remote = RemoteJoin(WithoutTrailingSlash(Base), BuDir);
    if (!BaseDest.empty() && BaseDest.back() != '/') BaseDest += '/';
    BaseDest += BuDir;
    if (!(DoBackup ? FTP->ForceDir(BuDir) : EnterFtpDirSimulated(BuDir))) {
      Log.WriteErrorToLog("B", SafeFormat(_("Could not create directory: \"%s\""), {Remote}),
                          ResponseDetail(*FTP), std::string());
      return CannotCreate(Remote);
    }
    Log.WriteToLog(kLineVerbose, kStep + _("Directory") + ": " + Remote);
  }

  // Where the run comes back to after each source: the folder as the
  // server names it.
  std::string Current = FtpAbsentDir.empty() ? FTP->GetCurrentDir() : FtpAbsentDir;
  if (Current.empty()) Current = Remote.empty() ? std::string("/") : Remote;
  DestPath = Current;
  BaseDir = Current;
  return true;
}

bool TBackupRun::ConfirmCertificate(const TCerticateInfo& Info) {
  // A certificate that neither the trust store nor the stored fingerprint
  // vouches for is put to whoever can answer: any run with a window that is
  // not quiet. Nobody to ask means refused.
  if (IaMode == iaQuiet || !Host.Prompter().CanAsk()) return false;
  const TQuestionLock Lock(Host.Progress());
  return AskCertQuestion(Info);
}

bool TBackupRun::EnterFtpScheduleDir(const std::string& SubDir) {
  BaseDir = RemoteJoin(WithoutTrailingSlash(BaseDir), SubDir);
  if (!FTP || !(DoBackup ? FTP->ForceDir(SubDir) : EnterFtpDirSimulated(SubDir))) return false;
  if (!BaseDest.empty() && BaseDest.back() != '/') BaseDest += '/';
  BaseDest += SubDir;
  const std::string Current = FtpAbsentDir.empty() ? FTP->GetCurrentDir() : FtpAbsentDir;
  if (!Current.empty()) BaseDir = Current;
  return true;
}

// ---- Remote folders of a source ----

bool TBackupRun::EnterFtpSourceDir(const std::string& RemoteDir) {
  if (!FTP) return false;
  // A simulation's base folder may be there by name only: a new
  // connection goes where the client stood.
  if (!FTP->ReConnect(DoBackup ? BaseDir : FTP->CurrentDir(), true, false)) return false;
  if (!(DoBackup ? FTP->ForceDir(RemoteDir) : EnterFtpDirSimulated(RemoteDir))) return false;
  Log.WriteToLog(kLineVerbose,
                 kIndent + SafeFormat(_("Current FTP directory: \"%s\""), {FtpRunDir()}));
  return true;
}

bool TBackupRun::EnterFtpDirSimulated(const std::string& Dir) {
  if (!FTP) return false;
  if (Dir.empty()) return true;
  std::string Here = FtpRunDir();
  if (Here.empty()) Here = FTP->RemoteDir();
  const std::string Path = Dir.front() == '/' ? WithoutTrailingSlash(Dir)
                                              : RemoteJoin(WithoutTrailingSlash(Here),
                                                           WithoutTrailingSlash(Dir));
  if (FTP->ChangeToDir(Path)) {
    FtpAbsentDir.clear();
    return true;
  }
  if (!FTP->Connected()) return false;
  // The refusal answers the question; it is no error of the run.
  FTP->IndyError();
  FtpAbsentDir = Path;
  return true;
}

std::string TBackupRun::FtpRunDir() const {
  if (!FtpAbsentDir.empty()) return FtpAbsentDir;
  return FTP ? FTP->CurrentDir() : std::string();
}

bool TBackupRun::FtpFolderHoldsBackup(const std::string& RemoteDir) {
  TDirectoryList Dirs;
  TFileList Files;
  // What cannot be listed may hold a backup.
  if (!FTP || !FTP->ChangeToDir(RemoteDir) || !FTP->GetDirList(Dirs) || !FTP->GetFileList(Files))
    return true;
  if (!Dirs.Empty()) return true;
  for (int I = 0; I < Files.Count(); ++I) {
    if (!IsControlFileName(true, Files.Strings(I))) return true;
  }
  return false;
}

void TBackupRun::ClearFtpDestination(const std::string& RemoteDir) {
  IProgressSink& Progress = Host.Progress();
  Progress.UpdatePrompt(ssDir, _("is being deleted"), RemoteDir, 0);
  Progress.SetStepStyle(2);
  // The folder's contents go, the folder itself stays: a base folder the
  // account cannot remove (its home) is cleared all the same.
  int Deleted = 0;
  if (!DoBackup) {
    // A simulation counts what would go; a folder the server lacks holds
    // nothing.
    if (FtpAbsentDir.empty()) {
      Deleted = FTP->DirFiles(RemoteDir);
      FTP->ChangeToDir(RemoteDir);
    }
    SimulatedClear = true;
  }
  if (!DoBackup || FTP->DeleteTree(RemoteDir, false, Deleted)) {
    Counters.ClearDeleted += Deleted;
    Progress.WriteStatus(2, DeletedFilesText(Counters.ClearDeleted));
    if (Deleted > 0) {
      const std::string Text =
          kLogInfo + SafeFormat(_("Contents of directory was deleted: \"%s\""), {RemoteDir});
      Report.AddToMail(Text);
      Log.WriteToLog(kLineShort, Text + FileCountText(Deleted, true));
    }
  } else {
    Counters.ClearDeleted += Deleted;
    const std::string Text =
        SafeFormat(_("Error deleting contents of directory: \"%s\""), {RemoteDir});
    Progress.WriteStatus(2, Text);
    Report.AddToMail(kLogError + Text);
    Log.WriteErrorToLog("B", Text, FTP->IndyError(), std::string());
    ++Counters.Errors;
  }
  if (DoBackup) FTP->ForceDir(RemoteDir);
  Progress.SetStepStyle(0);
}

void TBackupRun::RemoveEmptyFtpDirs(const std::string& RemoteDir) {
  IProgressSink& Progress = Host.Progress();
  Progress.SetPrompt(_("Deleting empty directories"));
  Progress.SetStepStyle(2);
  Log.WriteToLog(kLineLong, kStep + _("Deleting empty directories"));
  int Count = 0;
  if (!FTP->DeleteEmptyDirs(RemoteDir, false, Count,
                            [this] { return CancelQuery() || Report.IsStopped(); }) &&
      !CancelQuery() && !Report.IsStopped())
    Log.WriteErrorToLog(kLineLong, "B",
                        SafeFormat(_("Error deleting directory: \"%s\""), {RemoteDir}),
                        FTP->IndyError(), std::string());
  Progress.SetStepStyle(0);
  Log.WriteToLog(kLineVerbose, kIndent + DeletedDirsText(Count));
}

bool TBackupRun::RunFtpSourcePass(TExtensionList& Entry, int Index, const std::string& FullPath,
                                  const std::string& RelPath, const std::string& Root) {
  IProgressSink& Progress = Host.Progress();
  const int Method = Task.DestMode;
  const bool ZipPerRun = Method == 4 || Method == 5;
  const std::string Base = WithoutTrailingSlash(BaseDir);

  std::string Sub;
  std::string DriveFolder;
  std::string RemoteDir = Base;
  if (ZipPerRun) {
    if (!OpenZipArchive(Index)) return false;
  } else {
    switch (Method) {
      case 2:
        break;
      case 3:
        Sub = SourceFolderBelowBase(Entry.SPath, Root, RelPath);
        break;
      case 1:
      case 7:
        Sub = RelPath;
        break;
      default:
        DriveFolder = WithoutTrailingSlash(DriveFolderOf(Root));
        Sub = AddPathDelimiter(DriveFolder) + RelPath;
        break;
    }
    Sub = WithoutTrailingSlash(ReplaceAllText(Sub, "\\", "/", false));
    if (Sub == "/") Sub.clear();
    const std::string Wanted = RemoteJoin(Base, Sub);
    if (!EnterFtpSourceDir(Wanted)) {
      Log.WriteErrorToLog("B", _("Error changing to subdirectory on FTP server: ") + Wanted,
                          FTP ? FTP->IndyError() : std::string(), std::string());
      ++Counters.Errors;
      return true;
    }
    RemoteDir = FtpRunDir().empty() ? Wanted : FtpRunDir();
    const std::string DestText = RemoteJoin(BaseDest, Sub);
    Progress.SetDestination(DestText);
    LogDestLine(DestText);
    if (Task.ClearDest) {
      if (!NoEarlierSourceInside(FullPath, Index)) {
        const std::string Text =
            SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {RemoteDir});
        Report.AddToMail(kLogError + Text);
        Log.WriteErrorToLog("B", Text);
      } else if ((!Task.UseArch || std::floor(StartTime) > std::floor(PrevRunTime)) &&
                 !SourceStopsClearing(Entry, FullPath, [this, &RemoteDir](const std::string& Rel) {
                   return FtpFolderHoldsBackup(
                       Rel.empty() ? RemoteDir
                                   : RemoteJoin(RemoteDir, WithoutTrailingSlash(Rel)));
                 })) {
        // With the archive bit in use, one clearing a day.
        ClearFtpDestination(RemoteDir);
        if (WithoutTrailingSlash(RemoteDir) == Base) PutBackFtpMountRecord();
      }
    }
    if (Report.IsStopped()) return false;
    SyncBeforeWalk(Entry, FullPath, RemoteDir);
    // Whatever the steps before left, the walk starts in the source's folder.
    if (FtpAbsentDir.empty() && FTP->CurrentDir() != RemoteDir && !FTP->ChangeToDir(RemoteDir)) {
      Log.WriteErrorToLog("B", _("Error changing to subdirectory on FTP server: ") + RemoteDir,
                          FTP->IndyError(), std::string());
      ++Counters.Errors;
      return true;
    }
  }
  LastDestBase = DriveFolder.empty() ? RemoteDir : RemoteJoin(Base, DriveFolder);
  LastSourceDest = RemoteDir;

  TWalkParams Params;
  Params.DestRoot = ZipPerRun ? AddPathDelimiter(BaseDir) : AddPathDelimiter(RemoteDir);
  Params.DirAttr = faDirectory;
  Params.FtpRoot = RemoteDir;
  WalkSource(Entry, FullPath, AddPathDelimiter(RemoteDir), Params);
  FinishSourceWalk(Entry, FullPath, RemoteDir);

  if (!ZipPerRun && !Sub.empty() && BuStatus != bsBroken) {
    if (DoBackup && Task.EmptyDirs && (Method == 0 || Method == 1 || Method == 3) && !Report.IsStopped())
      RemoveEmptyFtpDirs(RemoteDir);
    if (DoBackup)
      FTP->ChangeToDir(Base);
    else
      EnterFtpDirSimulated(Base);
  }
  return BuStatus == bsOK;
}

void SweepFtpUploadLeftovers(TBackupRun& Run) {
  if (!Run.FTP || !Run.DoBackup || !Run.FtpAbsentDir.empty()) return;
  TExtFtp& Ftp = *Run.FTP;
  std::vector<std::string> Stayed;
  // A folder that cannot be listed is reported by whoever lists it next.
  if (SweepFtpUploadTempNames(Ftp, Stayed) < 0) {
    Ftp.IndyError();
    return;
  }
  for (const std::string& Name : Stayed) {
    ++Run.Counters.Errors;
    Run.Log.WriteErrorToLog("B",
                            SafeFormat(_("Error deleting file: \"%s\""),
                                       {RemoteJoin(Ftp.CurrentDir(), Name)}),
                            Ftp.IndyError(), std::string());
  }
}

void LogFtpSteps(TBackupRun& Run, const std::vector<TFtpStep>& Steps) {
  for (const TFtpStep& Step : Steps)
    Run.Log.WriteToLog(kLineVerbose,
                       "      " + (Step.To.empty()
                                       ? Run.DeletedText(Step.From)
                                       : SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                    {_("File"), Step.From, Step.To})));
}

// ---- Folders of the walk ----

TFtpWalkFolder::TFtpWalkFolder(TBackupRun& Run) : FRun(Run) {
  const int Method = Run.Task.DestMode;
  FUsed = Run.Task.BuFtp && Run.FTP && Method != 4 && Method != 5;
}

bool TFtpWalkFolder::Enter(const std::string& FtpRoot, const std::string& DstDir, bool IsRoot,
                           bool& Selected, TRunCounters& Counters) {
  if (!FUsed || !Selected) return true;
  TExtFtp& Ftp = *FRun.FTP;
  FCounters = &Counters;
  auto Lost = [this, &Ftp, &Counters] {
    FRun.Log.WriteToLog(kLineShort, kLogError + _("FTP connection lost!") + " (" +
                                        Ftp.IndyError() + ")");
    ++Counters.Errors;
    FRun.BuStatus = bsBroken;
    FRun.Report.StopProgress();
    return false;
  };
  FStartDir = Ftp.CurrentDir();
  FStartAbsent = FRun.FtpAbsentDir;
  if (!Ftp.ReConnect(FStartDir.empty() ? FtpRoot : FStartDir, true, false)) return Lost();
  if (IsRoot) return true;

  // The folder's path below the source's remote folder, level by level
  // from there: the folder above may not have been entered (a folder left
  // out of the selection still has selected folders below it).
  const std::string Target = WithoutTrailingSlash(DstDir);
  std::string Rest = Target.size() > FtpRoot.size() &&
                             Target.compare(0, FtpRoot.size(), FtpRoot) == 0
                         ? Target.substr(FtpRoot.size())
                         : LastDirName(Target);
  if (!FRun.DoBackup) {
    // A simulation makes no folder: one the server lacks is entered by
    // name, and the client goes back to where it stood at the end.
    FEntered = true;
    const size_t First = Rest.find_first_not_of('/');
    const std::string Below = First == std::string::npos ? std::string() : Rest.substr(First);
    return FRun.EnterFtpDirSimulated(RemoteJoin(FtpRoot, Below)) || Lost();
  }
  if (!Ftp.ChangeToDir(FtpRoot)) {
    if (!Ftp.Connected()) return Lost();
    FRun.Log.WriteErrorToLog("B", _("Error changing to subdirectory on FTP server: ") + FtpRoot,
                             Ftp.IndyError(), std::string());
    ++Counters.Errors;
    Selected = false;
    return true;
  }
  FEntered = true;
  std::string Path = FtpRoot;
  while (!Rest.empty()) {
    const size_t Slash = Rest.find('/');
    const std::string Name = Rest.substr(0, Slash);
    Rest = Slash == std::string::npos ? std::string() : Rest.substr(Slash + 1);
    if (Name.empty()) continue;
    Path = RemoteJoin(Path, Name);
    const int Made = Ftp.ChangeToNewDir(Name);
    if (Made < 0) {
      if (!Ftp.Connected()) return Lost();
      FRun.Log.WriteErrorToLog("B", _("Error changing to subdirectory on FTP server: ") + Path,
                               Ftp.IndyError(), std::string());
      ++Counters.Errors;
      Selected = false;
      return true;
    }
    ++FLevels;
    if (Made == 1)
      FRun.Log.WriteToLog(kLineVerbose,
                          kIndent + SafeFormat(_("Creating subdirectory: \"%s\""), {Path}));
  }
  return true;
}

bool TFtpWalkFolder::List(TRunCounters& Counters) {
  if (!FUsed || FRun.Task.DestMode > 3) return true;
  // A folder a simulation stands in by name holds nothing yet.
  if (!FRun.FtpAbsentDir.empty()) return true;
  TExtFtp& Ftp = *FRun.FTP;
  FCounters = &Counters;
  Ftp.SetValidDirectoryListing(false);
  if (Ftp.GetFileList()) {
    FRun.Log.WriteToLog(kLineVerbose,
                        kIndent + SafeFormat(_("Current FTP directory: \"%s\""), {Ftp.CurrentDir()}));
    SweepFtpUploadLeftovers(FRun);
    return true;
  }
  FRun.Log.WriteToLog(kLineShort,
                      kLogError + _("FTP connection lost!") + " (" + Ftp.IndyError() + ")");
  ++Counters.Errors;
  FRun.BuStatus = bsBroken;
  FRun.Report.StopProgress();
  return false;
}

TFtpWalkFolder::~TFtpWalkFolder() {
  if (!FUsed) return;
  TExtFtp& Ftp = *FRun.FTP;
  Ftp.SetValidDirectoryListing(false);
  if (FEntered) FRun.FtpAbsentDir = FStartAbsent;
  if (!FEntered || FRun.Report.IsStopped()) return;
  bool Back = false;
  std::string Failure;
  if (!FStartDir.empty()) {
    Back = Ftp.ChangeToDir(FStartDir);
    if (Back) {
      FRun.Log.WriteToLog(kLineVerbose,
                          "      <- " + SafeFormat(_("Current FTP directory: \"%s\""), {FStartDir}));
    } else {
      Failure = _("Error changing to subdirectory on FTP server: ") + FStartDir;
    }
  } else {
    Back = true;
    for (int I = 0; I < FLevels && Back; ++I) Back = Ftp.ChangeOneDirUp();
    if (!Back) Failure = _("\"DirUp\" error on FTP server");
  }
  if (Back) return;
  // Files of the folder above would land in this one: the run stops.
  FRun.Log.WriteErrorToLog("B", Failure, Ftp.IndyError(), std::string());
  if (FCounters) ++FCounters->Errors;
  FRun.BuStatus = bsBroken;
  FRun.Report.StopProgress();
}

bool TBackupRun::UploadFtpLinkInfo(const std::string& FileName, const std::string& Content) {
  TMemoryStream Stream(Content);
  const uint32_t Code = FTP ? FtpFlushInPlace(*FTP, Stream, FileName) : errError | ekFtpConnect;
  if (Code == 0) return true;
  Log.WriteErrorToLog(kLineShort, "B",
                      SafeFormat(_("Error writing to \"%s\""), {FileName}) + " - " +
                          CopyErrorText(Code, FileName, std::string()),
                      std::string(), std::string());
  return false;
}

// ---- Time-stamp file and end of the run ----

void TBackupRun::WriteFtpTimeStampFile(TDateTime Time) {
  if (!FTP) return;
  TMemoryStream Stream(TimeBytes(Time));
  const uint32_t Code = FtpFlushInPlace(*FTP, Stream, kTimeStampFileName);
  if (Code == 0) return;
  // The next run then decides with the previous time: it clears once more.
  Log.WriteErrorToLog("B", CopyErrorText(Code, kTimeStampFileName, std::string()));
  ++Counters.Warnings;
}

TDateTime TBackupRun::ReadFtpTimeStampFile() {
  // A base folder a simulation stands in by name holds no stamp.
  if (!FTP || !FtpAbsentDir.empty() || !FTP->GetFileList()) return 0;
  // Found in whatever letter case an earlier run's setting gave it.
  const TFileList Files = FTP->FileList();
  const std::vector<int> Forms = FtpListedForms(*FTP, Files, kTimeStampFileName);
  TMemoryStream Stream;
  if (Forms.empty() || FtpFillBounded(*FTP, Files, Forms.front(), Stream, kMaxTimeStampBytes) != 0 ||
      Stream.GetSize() < 8) {
    FTP->IndyError();
    return 0;
  }
  uint64_t Bits = 0;
  for (int I = 0; I < 8; ++I) Bits |= static_cast<uint64_t>(Stream.Memory()[I]) << (8 * I);
  TDateTime Time = 0;
  std::memcpy(&Time, &Bits, sizeof Time);
  return std::isfinite(Time) ? Time : 0;
}

void TBackupRun::FinishFtpDestinationBase() {
  if (!FTP || !DoBackup) return;
  // A stopped walk leaves the client deep in a source's folders; the
  // time stamp belongs into the base folder.
  if (!FTP->ChangeToDir(BaseDir)) return;
  if (Task.ClearDest || Task.WriteTsFile) WriteFtpTimeStampFile(StartTime);
  if (!Task.UseVss || Task.DestMode == 4 || VssDocument.empty()) return;
  if ((Task.DestMode == 0 || Task.DestMode == 6) && !LastDestBase.empty() &&
      !FTP->ForceDir(LastDestBase))
    return;
  const uint32_t Code = FTP->CopyFile(VssDocument, kVssDocumentName);
  if (Code != 0)
    Log.WriteErrorToLog("B", CopyErrorText(Code, kVssDocumentName, std::string()));
  FTP->ChangeToDir(BaseDir);
}
