#include "programs/mail_backup/ProfileTask.h"

#include <memory>

#include "BuildInfo.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "core/VolumePaths.h"
#include "core/WinExecute.h"
#include "platform/FileTrust.h"
#include "programs/mail_backup/ProfileLock.h"
#include "tasks/backup/TaskFileValues.h"
#include "tasks/common/TaskFileCommon.h"

namespace {

constexpr const char* kGlobal = "Global";
constexpr const char* kNoCompTypes =
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
    "otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";
// The keys of "Global" read into the options and written back from them
// that change what a backup copies or deletes, or where it goes.
const char* const kTakenOver[] = {"BackupCount", "Compress", "Encrypt",
                                  "FixPassword", "SyncMode", "UseRecycler"};
constexpr const char* kFolderMasks = "*cache*,log*,crash*,calendar-data,backup,datareporting";

std::string SaveErrorText(const std::string& FileName) {
  return SafeFormat(_("Error saving task \"%s\"!"), {FileName});
}

const char* PromptWord(int Mode) {
  switch (Mode) {
    case stWait: return "wait";
    case stHidden: return "quiet";
    case stErrorWait: return "error";
    case stQuiet: return "silent";
    default: return "delay";
  }
}

}  // namespace

std::string BackupTaskFileName(const std::string& TaskDir, const std::string& Profile) {
  return AddPathDelimiter(TaskDir) + "tb-" + ReplaceInvalidFileChars(Profile, '_') + ".buj";
}

std::string RestoreTaskFileName(const std::string& BackupTaskFile) {
  return ChangeExtension(BackupTaskFile, ".rsj");
}

bool LoadTaskSettings(const std::string& TaskFile, TProfileTaskOptions& O,
                      std::vector<TTaskFileFinding>& Refused) {
  O.Stored = TStoredTaskValues();
  O.TaskFile.reset();
  O.TaskRefusal.clear();
  Refused.clear();
  // Read from the descriptor that was judged, which is also the one file
  // the task is written back into.
  auto Task = std::make_shared<TTrustedFile>();
  uint32_t Err = 0;
  const bool Opened = OpenTrustedFileFor(TaskFile, *Task, O.TaskRefusal, Err);
  if (O.TaskRefusal.empty()) O.TaskFile = Task;
  if (!Opened) return false;
  std::string Bytes;
  if (ReadTrustedFile(*Task, Bytes) != 0) return false;
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = TUnicodeIniFile::CreateFromBytes(TaskFile, Bytes);
  } catch (const std::exception& E) {
    // A task file that cannot be read whole is not run, nor written over
    // with what this program would take for its values.
    Refused.push_back(TTaskFileFinding{-1, "", "", E.what()});
    return false;
  }
  // Judged as the main program judges them, so that this program neither
  // writes back a default the main program would have refused.
  TTaskFileResult Checked;
  CheckGlobalValues(*Ini, Checked);
  for (TTaskFileFinding& Finding : Checked.Findings) {
    for (const char* Key : kTakenOver) {
      if (Finding.Key == Key) Refused.push_back(std::move(Finding));
    }
  }
  O.TaskNote = Ini->ReadString(kGlobal, "Note", "");
  if (!Ini->ReadBool(kGlobal, "RawQuotes", false)) O.TaskNote = ReplaceChar(O.TaskNote, '#', '"');
  O.DriveId = Ini->ReadString(kGlobal, "DriveId", GetDriveFolderTemplate());
  O.BackupCount = Ini->ReadInteger(kGlobal, "BackupCount", 1);
  O.NoCompression = !Ini->ReadBool(kGlobal, "Compress", true);
  ReadTaskMail(*Ini, kGlobal, O.MailData, O.MailMode);
  // The mail section is written back whole: a value the main program would
  // refuse must not come back as a valid default (a TLS mode read as 0
  // sends the password in plain text).
  if (O.MailMode != mmNone) CheckMailValues(*Ini, O.MailData, Refused);
  O.CryptMode = Ini->ReadInteger(kGlobal, "Encrypt", 0);
  O.Encrypt = O.CryptMode > 0;
  O.FixPassword = O.Encrypt && Ini->ReadBool(kGlobal, "FixPassword", false);
  O.CryptPwd = ReadStoredPassword(*Ini, kGlobal, "Password");
  const int Log = Ini->ReadInteger(kGlobal, "LogFile", 1);
  O.LogOption = Log == 2 ? 1 : 0;
  O.Sync = Ini->ReadInteger(kGlobal, "SyncMode", 0) != 0;
  O.UseRecycler = O.Sync && Ini->ReadBool(kGlobal, "UseRecycler", false);

  TStoredTaskValues& S = O.Stored;
  S.Read = true;
  S.SyncMode = Ini->ReadString(kGlobal, "SyncMode", "0");
  S.UseRecycler = Ini->ReadString(kGlobal, "UseRecycler", "0");
  S.FixPassword = Ini->ReadString(kGlobal, "FixPassword", "0");
  S.Compress = Ini->ReadString(kGlobal, "Compress", "1");
  S.LogFile = Ini->ReadString(kGlobal, "LogFile", "1");
  S.SendMail = Ini->ReadString(kGlobal, "SendMail", "0");
  if (O.CryptPwd.empty()) S.UnreadPassword = Ini->ReadString(kGlobal, "Password", "");
  S.Sync = O.Sync;
  S.UseRecyclerChoice = O.UseRecycler;
  S.Encrypt = O.Encrypt;
  S.FixPasswordChoice = O.FixPassword;
  S.NoCompression = O.NoCompression;
  S.LogOption = O.LogOption;
  S.MailMode = O.MailMode;
  return true;
}

bool WriteBackupTask(const std::string& TaskFile, const std::string& ProfileDir,
                     const std::string& DestDir, TProfileTaskOptions& O,
                     const TProfileTaskCmd& Cmd, std::string& Message) {
  std::string StoredPwd;
  if (!StorePassword(O.CryptPwd, StoredPwd)) {
    Message = SaveErrorText(TaskFile);
    return false;
  }
  // The whole file is written anew: a profile's task holds nothing the
  // user added elsewhere. It goes into the file the options were read from
  // (or, when none was read, into the one there now, judged first), never
  // into one that took its name since.
  if (!O.TaskFile || !O.TaskFile->Folder.IsOpen()) {
    auto Task = std::make_shared<TTrustedFile>();
    std::string Refusal;
    uint32_t Err = 0;
    if (!OpenTrustedFileFor(TaskFile, *Task, Refusal, Err) && !Refusal.empty()) {
      Message = SaveErrorText(TaskFile) + "\n" + Refusal;
      return false;
    }
    O.TaskFile = Task;
  }
  std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateFromBytes(TaskFile, std::string());
  TUnicodeIniFile& F = *Ini;
  F.SetEncoding(TIniEncoding::teUtf16LE);
  F.WriteString("Unicode", "Encoding", "UTF-16LE");
  F.WriteProgramInfo("Program", "Zembra");
  F.WriteProgramInfo("Version", ZV_VERSION_TEXT);
  auto Int = [&](const char* Key, int Value) { F.WriteInteger(kGlobal, Key, Value); };
  auto Str = [&](const char* Key, const std::string& Value) { F.WriteString(kGlobal, Key, Value); };
  // A choice left as the task gave it puts the task's own value back.
  const TStoredTaskValues& S = O.Stored;
  auto Choice = [&](const char* Key, bool Unchanged, const std::string& Stored, int Value) {
    if (S.Read && Unchanged)
      Str(Key, Stored);
    else
      Int(Key, Value);
  };
  const bool SyncUnchanged = O.Sync == S.Sync;
  const bool EncryptUnchanged = O.Encrypt == S.Encrypt;

  Int("FtpBackup", 0);
  Str("Destination", Cmd.Use && !Cmd.BackupDir.empty() ? Cmd.BackupDir : DestDir);
  if (O.TaskNote.empty()) O.TaskNote = "\"" + std::string(_("Thunderbird mail backup")) + "\"";
  Str("Note", O.TaskNote);
  F.WriteBool(kGlobal, "RawQuotes", true);
  if (O.DriveId.empty()) O.DriveId = GetDriveFolderTemplate();
  Str("DriveId", O.DriveId);
  Int("BackupCount", O.BackupCount);
  Choice("SendMail", O.MailMode == S.MailMode, S.SendMail, O.MailMode);
  WriteMailData(F, "Mail", O.MailData);
  for (const char* Key : {"DeleteFile", "DeleteDirs", "Verify", "UseVss"}) Int(Key, 0);
  Choice("Compress", O.NoCompression == S.NoCompression, S.Compress, O.NoCompression ? 0 : 1);
  Int("CompressAsZip", 1);
  Str("NoCompTypes", kNoCompTypes);
  Int("Encrypt", O.Encrypt ? (O.CryptMode > 0 ? O.CryptMode : 1) : 0);
  Choice("FixPassword", EncryptUnchanged && O.FixPassword == S.FixPasswordChoice, S.FixPassword,
         O.FixPassword ? 1 : 0);
  Str("Password", O.CryptPwd.empty() && !S.UnreadPassword.empty() ? S.UnreadPassword : StoredPwd);
  if (Cmd.Use && Cmd.LogMode >= 0)
    Int("LogFile", Cmd.LogMode);
  else
    Choice("LogFile", O.LogOption == S.LogOption, S.LogFile, O.LogOption + 1);
  Str("LogName", (Cmd.Use ? Cmd.LogDir : std::string()) + "%taskname%.log");
  Int("Timespan", 2);
  Int("IgnoreDst", 1);
  for (const char* Key : {"AllowJunctions", "FollowJunctions", "ScanDirectories", "NoWriteCache",
                          "TimestampFile", "SkipUnavailDir", "DestMode"})
    Int(Key, 0);
  Choice("SyncMode", SyncUnchanged, S.SyncMode, O.Sync ? 1 : 0);
  Choice("UseRecycler", SyncUnchanged && O.UseRecycler == S.UseRecyclerChoice, S.UseRecycler,
         O.Sync && O.UseRecycler ? 1 : 0);
  Int("CopySummary", 0);
  Int("CopyPermissions", 0);
  Int("CreationTime", 1);
  Int("EmptyDirs", 1);
  for (const char* Key : {"ClearDest", "ArchBit", "UseArch", "OnlyArch"}) Int(Key, 0);

  std::string Masks = kFolderMasks;
  if (Cmd.Use && !Cmd.Exclude.empty()) Masks += "," + Cmd.Exclude;
  std::vector<std::string> MaskList;
  for (const std::string& M : SplitCommaText(Masks)) MaskList.push_back(M);
  for (size_t I = 0; I < MaskList.size(); ++I) {
    std::string Number = std::to_string(I);
    if (Number.size() < 3) Number.insert(0, 3 - Number.size(), '0');
    F.WriteString("DirFilter", "Mask" + Number, MaskList[I]);
  }
  F.WriteInteger("DirFilter", "Count", static_cast<int>(MaskList.size()));
  Int("DirCount", 2);

  const std::string Profile = RemovePathDelimiter(ProfileDir);
  auto Entry = [&](const char* S, bool Enabled, const std::string& Source, int FilterMode,
                   const std::string& Filter, const std::string& Exclude,
                   const std::string& DirFilter) {
    F.WriteBool(S, "Enabled", Enabled);
    F.WriteString(S, "Source", Source);
    F.WriteString(S, "Volume", "");
    F.WriteBool(S, "Regular", false);
    F.WriteInteger(S, "FilterMode", FilterMode);
    if (FilterMode != 0) F.WriteString(S, "Filter", Filter);
    F.WriteBool(S, "ExtRegular", false);
    F.WriteInteger(S, "ExtFilterMode", 0);
    F.WriteString(S, "ExtFilter", "*");
    F.WriteInteger(S, "Attributes", 0);
    F.WriteInteger(S, "SyncCount", 0);
    F.WriteInteger(S, "BackupMode", 1);
    F.WriteString(S, "Exclude", Exclude);
    F.WriteString(S, "DirFilter", DirFilter);
    F.WriteBool(S, "IncludeDirs", false);
    F.WriteInteger(S, "SubCount", 0);
  };
  // The lock marks stay out whatever the list of excluded files says.
  std::string Excluded = ReplaceChar(O.ExcludedFiles, ',', '|');
  for (const char* Mark : kProfileLockMarks) {
    const std::string Listed = '|' + Excluded + '|';
    if (Listed.find('|' + std::string(Mark) + '|') != std::string::npos) continue;
    if (!Excluded.empty()) Excluded += '|';
    Excluded += Mark;
  }
  Entry("Dir000", true, Profile, 2, Excluded, O.ExcludedTypes, Masks);
  // Most profiles have no calendar data of their own: a folder that is not
  // there is left out, not a missing source that fails the backup. Its
  // earlier copies stay, as a disabled source's do.
  const std::string Calendar = Profile + "/calendar-data";
  Entry("Dir001", O.Calendar && DirectoryExists(Calendar, true), Calendar, 0, "", "", "backup");

  TTrustedFile Written;
  std::string Reason;
  if (WriteBackTrustedIni(*O.TaskFile, F, TaskFile, Reason, &Written) != 0) {
    Message = SaveErrorText(TaskFile) + "\n" + Reason;
    return false;
  }
  O.TaskFile = std::make_shared<TTrustedFile>(std::move(Written));
  return true;
}

bool WriteProfileInfo(const std::string& BackupDir, const std::string& Profile,
                      const std::string& ProfileDir, std::string& Message) {
  const std::string Name = AddPathDelimiter(BackupDir) + kProfileIndexFile;
  // The backup folder may be a shared one: the index goes into the file
  // read, and one another account could have written is left alone.
  TTrustedFile Index;
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = OpenTrustedIniForUpdate(Name, Index);
  } catch (const std::exception& E) {
    Message = E.what();
    return false;
  }
  Ini->SetEncoding(TIniEncoding::teUtf16LE);
  if (!Ini->ValueExists("Unicode", "Encoding")) Ini->WriteString("Unicode", "Encoding", "UTF-16LE");
  Ini->WriteString(Profile, "Path", RemovePathDelimiter(ProfileDir));
  return WriteBackTrustedIni(Index, *Ini, Name, Message) == 0;
}

std::string ReadProfileInfo(const std::string& BackupDir, const std::string& Profile,
                            bool& IndexFound, std::string* Refusal) {
  const std::string Name = AddPathDelimiter(BackupDir) + kProfileIndexFile;
  IndexFound = false;
  // The index lies in a backup folder others may reach: anything but a
  // plain file at its name (a fifo) is no index, and must not hold the run;
  // one another account could have written names no folder.
  TTrustedFile Index;
  std::string Message;
  uint32_t Err = 0;
  if (!OpenTrustedFileFor(Name, Index, Message, Err)) {
    if (Refusal != nullptr) *Refusal = Message;
    return {};
  }
  IndexFound = true;
  std::string Bytes;
  if (ReadTrustedFile(Index, Bytes) != 0) return {};
  try {
    return TUnicodeIniFile::CreateFromBytes(Name, Bytes)->ReadString(Profile, "Path", "");
  } catch (const std::exception&) {
    return {};
  }
}

std::string StatusOptions(int StatusMode, int WaitDelay, bool OnTop) {
  std::string S = AddCmdOption("prompt", PromptWord(StatusMode));
  if (StatusMode == stDelay || StatusMode == stErrorWait)
    S += AddCmdOption("wait", std::to_string(WaitDelay));
  S += AddCmdOption("status", OnTop ? "ontop" : "normal");
  S += AddCmdSwitch("hide");
  S += AddCmdSwitch("force");
  return S;
}

std::vector<std::string> StatusArguments(int StatusMode, int WaitDelay, bool OnTop) {
  std::vector<std::string> A = {std::string("-prompt:") + PromptWord(StatusMode)};
  if (StatusMode == stDelay || StatusMode == stErrorWait)
    A.push_back("-wait:" + std::to_string(WaitDelay));
  A.push_back(std::string("-status:") + (OnTop ? "ontop" : "normal"));
  A.push_back("-hide");
  A.push_back("-force");
  return A;
}

std::vector<std::string> BackupRunArguments(const std::string& MainProgram,
                                            const std::string& TaskFile, int StatusMode,
                                            int WaitDelay, bool OnTop) {
  std::vector<std::string> A = {MainProgram, TaskFile, "-startapp:zvmailbackup"};
  for (std::string& S : StatusArguments(StatusMode, WaitDelay, OnTop)) A.push_back(std::move(S));
  return A;
}

std::vector<std::string> RestoreRunArguments(const std::string& MainProgram,
                                             const std::string& RestoreTaskFile,
                                             bool Confirmed) {
  // "wait" lists the files for confirmation before anything is restored.
  return {MainProgram, RestoreTaskFile, "-hide", Confirmed ? "-prompt:delay" : "-prompt:wait",
          "-restore"};
}

TMainRunOutcome MainRunOutcome(uint32_t WaitResult) {
  TMainRunOutcome O;
  if (WaitResult == 0) return O;
  if ((WaitResult & kProcessExitBit) != 0) {
    O.Result = WaitResult;
    O.Message = SafeFormat(_("Error reported by Zembra: %s"),
                           {BackupStatusText(static_cast<int>(WaitResult & 0xFF))});
    return O;
  }
  O.Result = 8;
  O.Message = SafeFormat(_("Error on executing Zembra: %s"), {SystemErrorText(WaitResult)});
  return O;
}

TMainRunOutcome RunMainProgram(const std::vector<std::string>& Args) {
  TProcessHandle Child;
  try {
    Child = StartProcess(Args, std::string());
  } catch (const EProcessError& E) {
    TMainRunOutcome O;
    O.Result = 7;
    O.Message = SafeFormat(_("Error on starting Zembra: %s"), {std::string(E.what())});
    return O;
  }
  return MainRunOutcome(WaitForProcess(Child, 0, true));
}
