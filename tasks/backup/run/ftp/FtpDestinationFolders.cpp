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
#include "tasks/backup/run/ftp/FtpDestination.h"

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
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/prepare/ShadowCopies.h"
#include "transfer/FtpFiles.h"
#include "transfer/FtpOwnFiles.h"
#include "transfer/FtpParams.h"
#include "transfer/FtpRecords.h"
#include "tasks/backup/run/sources/TimeStampFile.h"

// A remote path and a name below it.
std::string RemoteJoin(const std::string& Dir, const std::string& Name) {
  if (Name.empty()) return Dir;
  if (Dir.empty()) return Name;
  return AddPathDelimiter(Dir) + Name;
}

std::string WithoutTrailingSlash(const std::string& Path) {
  return Path.size() > 1 ? RemovePathDelimiter(Path) : Path;
}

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

std::string TFtpDestination::DestinationText(int ModeIndex) {
  return ExpandVolumeAndEnvPlaceholders(ReplaceModePlaceholder(FtpParamsToUrl(FFtpPar), ModeIndex),
                                        FRun->SourceVolumeLabel(), FTask.BackupCount);
}

// ---- Connection ----

// Asks for a password when somebody can answer; false when nobody did. A
// quiet run asks nothing; every other run asks whoever can answer, as for
// the encryption password. Section: where the task file keeps it, for a
// terminal's user who wants it stored once the server took it; a password
// typed again replaces the one the server refused.
bool TFtpDestination::AskPassword(const std::string& Prompt, const char* Section,
                                  std::string& Password) {
  if (FRun->Interaction() == iaQuiet || !FRunHost.Prompter().CanAsk()) return false;
  std::string Entered;
  const TQuestionLock Lock(FRunHost.Progress());
  if (FRunHost.Prompter().InputPassword(kDefaultDialogPos, _("FTP connection"), Prompt, false,
                                     Entered) != mrOk)
    return false;
  Password = Entered;
  std::vector<std::pair<std::string, std::string>>& Typed = FRun->TypedPasswords();
  std::erase_if(Typed,
                [Section](const auto& Entry) { return std::string(Entry.first) == Section; });
  Typed.emplace_back(Section, Entered);
  return true;
}

// The passwords typed for this run, now that the server accepted them: a
// mistyped one is never stored. A failure to store is an error of the run.
void TFtpDestination::OfferToStorePasswords(const std::string& TaskPath) {
  std::vector<std::pair<std::string, std::string>>& Kept = FRun->TypedPasswords();
  const auto Typed = std::move(Kept);
  Kept.clear();
  if (Typed.empty() || TaskPath.empty()) return;
  const TQuestionLock Lock(FRunHost.Progress());
  if (!FRunHost.Prompter().ConfirmStorePassword(TaskPath)) return;
  for (const auto& [Section, Password] : Typed) {
    std::string Message;
    if (!StorePasswordInFile(TaskPath, Section, "Password", Password, {}, Message)) {
      FLog.WriteErrorToLog("B", Message);
      ++FCounters.Errors;
      return;
    }
  }
  FLog.WriteToLog(kLineShort, std::string("  ") +
                                  SafeFormat(_("The password was stored in the task file \"%s\""),
                                             {TaskPath}));
}

// Why the password box came although the task seems to hold a password or
// an account: a clear-text password, or an account for a network
// destination, which the FTP login does not use. Empty when neither.
std::string TFtpDestination::PasswordNote(const std::string& TaskPath, const char* Section) const {
  std::string Note;
  if (!TaskPath.empty() &&
      !TUnicodeIniFile::CreateForRead(TaskPath)->ReadString(Section, "Password", "").empty())
    Note = UnreadPasswordNote(Section, "Password");
  if (FOptions.CmdAccount && std::string(Section) == kFtpSection) {
    if (!Note.empty()) Note += "\r\n";
    Note += _("The switch -user: names the account of a network destination; the FTP server "
              "is logged in to with the user name and password of section [Ftp]");
  }
  return Note;
}

bool TFtpDestination::Connect(TPreparedRun& Building) {
  IProgressSink& Progress = FRunHost.Progress();
  const TCertInfos Certs = GetCertInfos();
  FFtp = std::make_unique<TExtFtp>(Certs.CertDir, Certs.RootCertFile, Certs.CertFile,
                                   Certs.KeyFile, Certs.Password);
  FFtp->SetTempDir(UseDirectoryOrDefault(ZvSettings.Directories.TempDir, GetProgramTempDir()));
  // A simulation reads the server to decide; whatever would change it is
  // refused by the client as well, should a step slip through.
  FFtp->ReadOnly = !FOptions.DoBackup;
  FAbsentDir.clear();
  const std::string Failed = _("Connection to FTP server failed");
  auto Unusable = [this, &Progress, &Failed](const std::string& Reason) {
    Progress.SetPrompt(Failed);
    FReport.AddToMail(kLogError + Failed);
    FLog.WriteToLog(kLineShort, kLogError + Failed + " (" + Reason + ")");
    FReport.Outcome().Fail(Failed);
    return false;
  };

  if (FFtpPar.SecureMode > 0) {
    if (!FFtp->CanUseTls()) {
      // Going on in clear text would send the password unprotected.
      const std::string Text =
          _("Requested secure connection is not available%son connection with \"%s\"!");
      FLog.WriteToLog(kLineShort, kLogError + SafeFormat(Text, {" ", FFtpPar.Host}));
      FReport.AddToMail(kLogError + SafeFormat(Text, {" ", FFtpPar.Host}));
      const std::string Missing = TTlsContext::LoadError();
      return Unusable(Missing.empty() ? SafeFormat(Text, {" ", FFtpPar.Host}) : Missing);
    }
    FLog.WriteToLog(kLineLong, kStep + _("Using secure connection (TLS)"));
  }

  FFtp->SetLogname(GetSettingsDir() + kFtpLogName);
  FFtp->SetParams(FFtpPar);
  // "TLS when the server offers it" would carry on in clear text with a
  // server that does not: the task asked for TLS, so it is required.
  if (FFtpPar.SecureMode == kFtpSecureExplicit) FFtp->TlsMode = TFtpTlsMode::Required;
  FFtp->OnConfirmCert = [this](const TCerticateInfo& Info) { return ConfirmCertificate(Info); };

  TFtpParams Login = FFtpPar;
  TFtpTypedPasswords Passwords(
      Login,
      [this](const std::string& Prompt, const char* Section, std::string& Password) {
        return AskPassword(Prompt, Section, Password);
      },
      [this, &Building](const char* Section) { return PasswordNote(Building.RunTaskPath, Section); });
  if (!Passwords.AskMissing()) return Unusable(Passwords.Unanswered());
  FFtp->Password = Login.Password;
  const TFtpProxyParams& Proxy = FFtpPar.Proxy;
  if (Proxy.Mode != fpcmNone) {
    FFtp->Proxy.ProxyType = Proxy.Mode;
    FFtp->Proxy.Host = Proxy.Server;
    FFtp->Proxy.Port = static_cast<uint16_t>(Proxy.Port);
    FFtp->Proxy.Username = Proxy.Username;
    FFtp->Proxy.Password = Login.Proxy.Password;
  }

  Progress.SetDestination(Building.BaseDest);
  Progress.SetPrompt(_("Trying to connect to FTP server"));
  if (FFtp->Username.empty()) FFtp->Username = "anonymous";
  FLog.WriteToLog(kLineLong,
                  kStep + _("Trying to connect to FTP server") + ": " + FtpParamsToUrl(FFtpPar));
  // A typed password the server or the proxy refuses is asked again; the
  // refused one is never offered for storing.
  while (!FFtp->DoConnect(FFtpPar.ConnAttempts, true)) {
    if (!Passwords.AskAgain(FFtp->RefusedLogin())) {
      if (!Passwords.Unanswered().empty()) return Unusable(Passwords.Unanswered());
      FReport.SetExitCode(kExitDestUnavailable, FRun->SlotNr());
      return Unusable(FFtp->IndyError());
    }
    FFtp->Password = Login.Password;
    FFtp->Proxy.Password = Login.Proxy.Password;
  }

  Progress.SetPrompt(_("Connection to FTP server established"));
  FLog.WriteToLog(kLineLong, kStep + _("Connection to FTP server established"));
  OfferToStorePasswords(Building.RunTaskPath);
  FLog.WriteToLog(kLineLong, kStep + _("User name: ") + FFtp->Username);
  if (FLog.CurrentLogMode() >= 3) {
    if (!FFtp->Greeting().empty()) {
      FLog.WriteToLog(kLineVerbose, kStep + _("FTP welcome message:"));
      for (const std::string& Line : TextLines(FFtp->Greeting()))
        FLog.WriteToLog(kLineVerbose, kIndent + Line);
    }
    try {
      const TReply Reply = FFtp->SendCmd("STAT");
      if (Reply.Code != 500) {
        FLog.WriteToLog(kLineVerbose, kStep + _("FTP status query:"));
        FLog.WriteToLog(kLineVerbose, kIndent + _("Response code: ") + std::to_string(Reply.Code));
        for (const std::string& Line : TextLines(Reply.FullText()))
          FLog.WriteToLog(kLineVerbose, kIndent + Line);
      }
    } catch (const std::exception&) {
      // The status query only adds to the log.
    }
    FLog.WriteToLog(kLineVerbose, kStep + _("Supported features: ") + FFtp->CapabilitiesString());
  }

  const std::string Label = FRun->SourceVolumeLabel();
  const std::string Base = ExpandVolumeAndEnvPlaceholders(
      ReplaceModePlaceholder(FFtpPar.Directory, Building.Mode.Index), Label, FTask.BackupCount);
  if (FFtpPar.WriteLog) {
    switch (FFtp->Encoding()) {
      case feUtf8: FEncoding = "UTF-8"; break;
      case fe8Bit: FEncoding = "8 bit"; break;
      case feASCII: FEncoding = "ASCII"; break;
    }
  }
  std::string Remote = Base;
  auto CannotCreate = [this](const std::string& Path) {
    FReport.Outcome().Fail(SafeFormat(_("Could not create directory:\r\n\"%s\""), {Path}));
    return false;
  };
  if (!(FOptions.DoBackup ? FFtp->SetRemoteDir(Base) : EnterDirSimulated(Base))) {
    const std::string Text = SafeFormat(_("Could not create directory: \"%s\""), {Base});
    FReport.AddToMail(kLogError + Text);
    FLog.WriteErrorToLog("B", Text, ResponseDetail(*FFtp), std::string());
    return CannotCreate(Base);
  }
  if (FOptions.BuDir.empty()) {
    FLog.WriteToLog(kLineVerbose, "      => " + std::string(_("Directory")) + ": " + Base);
  } else if (IsAbsolutePath(FOptions.BuDir) || FOptions.BuDir.find(':') != std::string::npos) {
    FLog.WriteToLog(kLineShort, kLogError + _("Invalid FTP destination directory: ") + FOptions.BuDir);
  } else {
    Remote = RemoteJoin(WithoutTrailingSlash(Base), FOptions.BuDir);
    if (!Building.BaseDest.empty() && Building.BaseDest.back() != '/') Building.BaseDest += '/';
    Building.BaseDest += FOptions.BuDir;
    if (!(FOptions.DoBackup ? FFtp->ForceDir(FOptions.BuDir) : EnterDirSimulated(FOptions.BuDir))) {
      FLog.WriteErrorToLog("B", SafeFormat(_("Could not create directory: \"%s\""), {Remote}),
                           ResponseDetail(*FFtp), std::string());
      return CannotCreate(Remote);
    }
    FLog.WriteToLog(kLineVerbose, kStep + _("Directory") + ": " + Remote);
  }

  // Where the run comes back to after each source: the folder as the
  // server names it.
  std::string Current = FAbsentDir.empty() ? FFtp->GetCurrentDir() : FAbsentDir;
  if (Current.empty()) Current = Remote.empty() ? std::string("/") : Remote;
  Building.DestPath = Current;
  Building.BaseDir = Current;
  return true;
}

bool TFtpDestination::ConfirmCertificate(const TCerticateInfo& Info) {
  // A certificate that neither the trust store nor the stored fingerprint
  // vouches for is put to whoever can answer: any run with a window that is
  // not quiet. Nobody to ask means refused.
  if (FRun->Interaction() == iaQuiet || !FRunHost.Prompter().CanAsk()) return false;
  const TQuestionLock Lock(FRunHost.Progress());
  return AskCertQuestion(Info);
}

bool TFtpDestination::EnterScheduleDir(const std::string& SubDir, TPreparedRun& Building) {
  Building.BaseDir = RemoteJoin(WithoutTrailingSlash(Building.BaseDir), SubDir);
  if (!FFtp || !(FOptions.DoBackup ? FFtp->ForceDir(SubDir) : EnterDirSimulated(SubDir))) return false;
  if (!Building.BaseDest.empty() && Building.BaseDest.back() != '/') Building.BaseDest += '/';
  Building.BaseDest += SubDir;
  const std::string Current = FAbsentDir.empty() ? FFtp->GetCurrentDir() : FAbsentDir;
  if (!Current.empty()) Building.BaseDir = Current;
  return true;
}

// ---- Remote folders of a source ----

bool TFtpDestination::EnterSourceDir(const std::string& RemoteDir) {
  if (!FFtp) return false;
  // A simulation's base folder may be there by name only: a new
  // connection goes where the client stood.
  if (!FFtp->ReConnect(FOptions.DoBackup ? FPrepared.BaseDir : FFtp->CurrentDir(), true, false))
    return false;
  if (!(FOptions.DoBackup ? FFtp->ForceDir(RemoteDir) : EnterDirSimulated(RemoteDir))) return false;
  FLog.WriteToLog(kLineVerbose,
                  kIndent + SafeFormat(_("Current FTP directory: \"%s\""), {RunDir()}));
  return true;
}

bool TFtpDestination::EnterDirSimulated(const std::string& Dir) {
  if (!FFtp) return false;
  if (Dir.empty()) return true;
  std::string Here = RunDir();
  if (Here.empty()) Here = FFtp->RemoteDir();
  const std::string Path = Dir.front() == '/' ? WithoutTrailingSlash(Dir)
                                              : RemoteJoin(WithoutTrailingSlash(Here),
                                                           WithoutTrailingSlash(Dir));
  if (FFtp->ChangeToDir(Path)) {
    FAbsentDir.clear();
    return true;
  }
  if (!FFtp->Connected()) return false;
  // The refusal answers the question; it is no error of the run.
  FFtp->IndyError();
  FAbsentDir = Path;
  return true;
}

std::string TFtpDestination::RunDir() const {
  if (!FAbsentDir.empty()) return FAbsentDir;
  return FFtp ? FFtp->CurrentDir() : std::string();
}

bool TFtpDestination::FolderHoldsBackup(const std::string& RemoteDir) {
  TDirectoryList Dirs;
  TFileList Files;
  // What cannot be listed may hold a backup.
  if (!FFtp || !FFtp->ChangeToDir(RemoteDir) || !FFtp->GetDirList(Dirs) || !FFtp->GetFileList(Files))
    return true;
  if (!Dirs.Empty()) return true;
  for (int I = 0; I < Files.Count(); ++I) {
    if (!IsControlFileName(true, Files.Strings(I))) return true;
  }
  return false;
}

void TFtpDestination::ClearFolder(const std::string& RemoteDir) {
  IProgressSink& Progress = FRunHost.Progress();
  Progress.UpdatePrompt(ssDir, _("is being deleted"), RemoteDir, 0);
  Progress.SetStepStyle(2);
  // The folder's contents go, the folder itself stays: a base folder the
  // account cannot remove (its home) is cleared all the same.
  int Deleted = 0;
  if (!FOptions.DoBackup) {
    // A simulation counts what would go; a folder the server lacks holds
    // nothing.
    if (FAbsentDir.empty()) {
      Deleted = FFtp->DirFiles(RemoteDir);
      FFtp->ChangeToDir(RemoteDir);
    }
    FRun->SetSimulatedClear();
  }
  if (!FOptions.DoBackup || FFtp->DeleteTree(RemoteDir, false, Deleted)) {
    FCounters.ClearDeleted += Deleted;
    Progress.WriteStatus(2, DeletedFilesText(FCounters.ClearDeleted));
    if (Deleted > 0) {
      const std::string Text =
          kLogInfo + SafeFormat(_("Contents of directory was deleted: \"%s\""), {RemoteDir});
      FReport.AddToMail(Text);
      FLog.WriteToLog(kLineShort, Text + FileCountText(Deleted, true));
    }
  } else {
    FCounters.ClearDeleted += Deleted;
    const std::string Text =
        SafeFormat(_("Error deleting contents of directory: \"%s\""), {RemoteDir});
    Progress.WriteStatus(2, Text);
    FReport.AddToMail(kLogError + Text);
    FLog.WriteErrorToLog("B", Text, FFtp->IndyError(), std::string());
    ++FCounters.Errors;
  }
  if (FOptions.DoBackup) FFtp->ForceDir(RemoteDir);
  Progress.SetStepStyle(0);
}

void TFtpDestination::RemoveEmptyDirs(const std::string& RemoteDir) {
  IProgressSink& Progress = FRunHost.Progress();
  Progress.SetPrompt(_("Deleting empty directories"));
  Progress.SetStepStyle(2);
  FLog.WriteToLog(kLineLong, kStep + _("Deleting empty directories"));
  int Count = 0;
  if (!FFtp->DeleteEmptyDirs(RemoteDir, false, Count,
                             [this] { return !FReport.Outcome().Going() || FReport.IsStopped(); }) &&
      FReport.Outcome().Going() && !FReport.IsStopped())
    FLog.WriteErrorToLog(kLineLong, "B",
                         SafeFormat(_("Error deleting directory: \"%s\""), {RemoteDir}),
                         FFtp->IndyError(), std::string());
  Progress.SetStepStyle(0);
  FLog.WriteToLog(kLineVerbose, kIndent + DeletedDirsText(Count));
}

void TFtpDestination::SweepUploadLeftovers() {
  if (!FFtp || !FOptions.DoBackup || !FAbsentDir.empty()) return;
  TExtFtp& Ftp = *FFtp;
  std::vector<std::string> Stayed;
  // A folder that cannot be listed is reported by whoever lists it next.
  if (SweepFtpUploadTempNames(Ftp, Stayed) < 0) {
    Ftp.IndyError();
    return;
  }
  for (const std::string& Name : Stayed) {
    ++FCounters.Errors;
    FLog.WriteErrorToLog("B",
                         SafeFormat(_("Error deleting file: \"%s\""),
                                    {RemoteJoin(Ftp.CurrentDir(), Name)}),
                         Ftp.IndyError(), std::string());
  }
}

void TFtpDestination::LogSteps(const std::vector<TFtpStep>& Steps) {
  for (const TFtpStep& Step : Steps)
    FLog.WriteToLog(kLineVerbose,
                    "      " + (Step.To.empty()
                                    ? FRun->DeletedText(Step.From)
                                    : SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                 {_("File"), Step.From, Step.To})));
}

// ---- Folders of the walk ----

void TFtpDestination::LoseConnection() {
  FReport.Outcome().ConnectionLost();
  FReport.StopProgress();
}

TFtpWalkFolder::TFtpWalkFolder(TFtpDestination& Dest) : FDest(Dest) {
  const int Method = Dest.FTask.DestMode;
  FUsed = Dest.FTask.BuFtp && Dest.FFtp && Method != 4 && Method != 5;
}

bool TFtpWalkFolder::Enter(const std::string& FtpRoot, const std::string& DstDir, bool IsRoot,
                           bool& Selected, TRunCounters& Counters) {
  if (!FUsed || !Selected) return true;
  TExtFtp& Ftp = *FDest.FFtp;
  FCounters = &Counters;
  auto Lost = [this, &Ftp, &Counters] {
    FDest.FLog.WriteToLog(kLineShort, kLogError + _("FTP connection lost!") + " (" +
                                          Ftp.IndyError() + ")");
    ++Counters.Errors;
    FDest.LoseConnection();
    return false;
  };
  FStartDir = Ftp.CurrentDir();
  FStartAbsent = FDest.FAbsentDir;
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
  if (!FDest.FOptions.DoBackup) {
    // A simulation makes no folder: one the server lacks is entered by
    // name, and the client goes back to where it stood at the end.
    FEntered = true;
    const size_t First = Rest.find_first_not_of('/');
    const std::string Below = First == std::string::npos ? std::string() : Rest.substr(First);
    return FDest.EnterDirSimulated(RemoteJoin(FtpRoot, Below)) || Lost();
  }
  if (!Ftp.ChangeToDir(FtpRoot)) {
    if (!Ftp.Connected()) return Lost();
    FDest.FLog.WriteErrorToLog("B", _("Error changing to subdirectory on FTP server: ") + FtpRoot,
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
      FDest.FLog.WriteErrorToLog("B", _("Error changing to subdirectory on FTP server: ") + Path,
                                 Ftp.IndyError(), std::string());
      ++Counters.Errors;
      Selected = false;
      return true;
    }
    ++FLevels;
    if (Made == 1)
      FDest.FLog.WriteToLog(kLineVerbose,
                            kIndent + SafeFormat(_("Creating subdirectory: \"%s\""), {Path}));
  }
  return true;
}

bool TFtpWalkFolder::List(TRunCounters& Counters) {
  if (!FUsed || FDest.FTask.DestMode > 3) return true;
  // A folder a simulation stands in by name holds nothing yet.
  if (!FDest.FAbsentDir.empty()) return true;
  TExtFtp& Ftp = *FDest.FFtp;
  FCounters = &Counters;
  Ftp.SetValidDirectoryListing(false);
  if (Ftp.GetFileList()) {
    FDest.FLog.WriteToLog(kLineVerbose,
                          kIndent + SafeFormat(_("Current FTP directory: \"%s\""), {Ftp.CurrentDir()}));
    FDest.SweepUploadLeftovers();
    return true;
  }
  FDest.FLog.WriteToLog(kLineShort,
                        kLogError + _("FTP connection lost!") + " (" + Ftp.IndyError() + ")");
  ++Counters.Errors;
  FDest.LoseConnection();
  return false;
}

TFtpWalkFolder::~TFtpWalkFolder() {
  if (!FUsed) return;
  // Uploads still queued belong to this folder: a walk that stopped left
  // them behind.
  FDest.SendQueuedUploads();
  TExtFtp& Ftp = *FDest.FFtp;
  Ftp.SetValidDirectoryListing(false);
  if (FEntered) FDest.FAbsentDir = FStartAbsent;
  if (!FEntered || FDest.FReport.IsStopped()) return;
  bool Back = false;
  std::string Failure;
  if (!FStartDir.empty()) {
    Back = Ftp.ChangeToDir(FStartDir);
    if (Back) {
      FDest.FLog.WriteToLog(kLineVerbose,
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
  FDest.FLog.WriteErrorToLog("B", Failure, Ftp.IndyError(), std::string());
  if (FCounters) ++FCounters->Errors;
  FDest.LoseConnection();
}

bool TFtpDestination::UploadLinkInfo(const std::string& FileName, const std::string& Content) {
  TMemoryStream Stream(Content);
  const uint32_t Code = FFtp ? FtpFlushInPlace(*FFtp, Stream, FileName) : errError | ekFtpConnect;
  if (Code == 0) return true;
  FLog.WriteErrorToLog(kLineShort, "B",
                       SafeFormat(_("Error writing to \"%s\""), {FileName}) + " - " +
                           CopyErrorText(Code, FileName, std::string()),
                       std::string(), std::string());
  return false;
}

// ---- Time-stamp file and end of the run ----

void TFtpDestination::WriteTimeStampFile(TDateTime Time) {
  if (!FFtp) return;
  TMemoryStream Stream(TimeBytes(Time));
  const uint32_t Code = FtpFlushInPlace(*FFtp, Stream, kTimeStampFileName);
  if (Code == 0) return;
  // The next run then decides with the previous time: it clears once more.
  FLog.WriteErrorToLog("B", CopyErrorText(Code, kTimeStampFileName, std::string()));
  ++FCounters.Warnings;
}

TDateTime TFtpDestination::ReadTimeStampFile() {
  // A base folder a simulation stands in by name holds no stamp.
  if (!FFtp || !FAbsentDir.empty() || !FFtp->GetFileList()) return 0;
  // Found in whatever letter case an earlier run's setting gave it.
  const TFileList Files = FFtp->FileList();
  const std::vector<int> Forms = FtpListedForms(*FFtp, Files, kTimeStampFileName);
  TMemoryStream Stream;
  if (Forms.empty() || FtpFillBounded(*FFtp, Files, Forms.front(), Stream, kMaxTimeStampBytes) != 0 ||
      Stream.GetSize() < 8) {
    FFtp->IndyError();
    return 0;
  }
  uint64_t Bits = 0;
  for (int I = 0; I < 8; ++I) Bits |= static_cast<uint64_t>(Stream.Memory()[I]) << (8 * I);
  TDateTime Time = 0;
  std::memcpy(&Time, &Bits, sizeof Time);
  return std::isfinite(Time) ? Time : 0;
}

void TFtpDestination::FinishBase(TDateTime StartTime, const std::string& VssDocument,
                                 const std::string& LastDestBase) {
  if (!FFtp || !FOptions.DoBackup) return;
  // A stopped walk leaves the client deep in a source's folders; the
  // time stamp belongs into the base folder.
  if (!FFtp->ChangeToDir(FPrepared.BaseDir)) return;
  if (FTask.ClearDest || FTask.WriteTsFile) WriteTimeStampFile(StartTime);
  if (!FTask.UseVss || FTask.DestMode == 4 || VssDocument.empty()) return;
  if ((FTask.DestMode == 0 || FTask.DestMode == 6) && !LastDestBase.empty() &&
      !FFtp->ForceDir(LastDestBase))
    return;
  const uint32_t Code = FFtp->CopyFile(VssDocument, kVssDocumentName);
  if (Code != 0)
    FLog.WriteErrorToLog("B", CopyErrorText(Code, kVssDocumentName, std::string()));
  FFtp->ChangeToDir(FPrepared.BaseDir);
}

void TFtpDestination::CloseConnection() { FFtp.reset(); }
