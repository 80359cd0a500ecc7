/*
 * Turns a verify task into an INI task file and back, and keeps the last interactive verify in the
 * program's settings file. Both loading paths begin with ResetVerifyTask, so a key absent from the
 * file leaves a usable default, and both force the verify mode to fit the kind of source. Reading
 * a task file can also collect findings, which are judged on the raw INI values because the task
 * itself already holds corrected ones. Writing prepares everything that can fail early before it
 * opens the file.
 */
#include "tasks/verify/VerifyTaskFile.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/DisplayTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "tasks/backup/TaskFileValues.h"
#include "tasks/common/TaskFileCommon.h"

namespace {

const char* const kVerify = "Verify";
const char* const kUser = "User";
// Holds no time of day, which matches the floor() applied to dates on reading.
const char* const kDateFormat = "yyyy-mm-dd";

TDateTime Today() { return TaskFileToday(); }

TSecSelections BothKinds() { return TSecSelections{ssDirs, ssFiles}; }

// Every value that decides what a verify compares, as the file holds it.
// A missing location or comparison folder is reported by the run itself.
void CheckVerifyValues(const TUnicodeIniFile& Ini, const TVerifyTask& Task,
                       std::vector<TTaskFileFinding>* Findings) {
  // Findings is dereferenced further down, so a caller's null pointer has to be turned away by
  // Active() here, before the FTP and mail checks.
  TTaskFileCheck Check(Ini, kVerify, Findings);
  if (!Check.Active() || !Check.HasSection(N_("verify"))) return;
  // The FTP and mail values are checked only when the task uses them, so leftovers of a
  // switched-off option raise no finding.
  if (Task.VfFtp) CheckFtpValues(Ini, *Findings);
  if (Task.MailMode != mmNone) CheckMailValues(Ini, Task.MailData, *Findings);
  CheckAgeValues(Check, Task.AgeMode);
  // The reader silently replaces an out-of-range mode with kVerifySeparate. The check therefore
  // goes to the INI value; Task.VerifyMode would look valid every time.
  Check.Range("VerifyMode", kVerifySeparate, kVerifyZipFile, N_("the verify mode"));
  Check.Range("FilterMode", fmOff, fmExclude, N_("the name filter"));
  for (const char* Key : {"Origin", "UnCompress", "NoDecrypt", "Regular", "FtpBackup"})
    Check.Flag(Key, N_("a yes/no option"));
  Check.Filter(Task.FilterRegular, Task.FilterMode, Task.Filter);
}

}  // namespace

void ResetVerifyTask(TVerifyTask& Task) {
  // Starting from a fresh value drops whatever the previous task left behind, including its file
  // name, account and passwords. It must come first, since the lines below only fill in selected
  // fields.
  Task = TVerifyTask();
  const TZvSecCopySettings& Names = ZvSettings.SecCopySettings;
  Task.BakSec.DirPrefix = Names.BakPrefix;
  Task.BakSec.FileSuffix = Names.BakSuffix;
  Task.BakSec.Selection = BothKinds();
  Task.SyncSec.DirPrefix = Names.SyncPrefix;
  Task.SyncSec.FileSuffix = Names.SyncSuffix;
  Task.SyncSec.Selection = BothKinds();
  Task.DriveIdent = DefaultTaskDriveIdent();
  Task.ProtMode = GetProtocolMode(kLogVerify);
  Task.Date = Today();
  // The pattern that matches everything, so a new task leaves no file out by name.
  Task.Filter = TTextFilter(true, true).GetMatchAll();
  ResetFtpParams(Task.FtpPar);
  ResetMailData(Task.MailData);
}

bool ReadVerifyTaskFile(const std::string& FileName, TVerifyTask& Task, std::string& Message,
                        std::vector<TTaskFileFinding>* Findings) {
  // Runs before the file is opened, so a failed read still replaces the caller's task with
  // defaults. The values set here also serve as fallbacks for the prefixes, suffixes, drive
  // template and log mode below.
  ResetVerifyTask(Task);
  const std::unique_ptr<TUnicodeIniFile> Ini = OpenTaskFileForRead(FileName, Message);
  if (!Ini) return false;
  Task.VJobName = FileName;
  Task.Source = Ini->ReadString(kVerify, "Source", "");
  const int Mode = Ini->ReadInteger(kVerify, "VerifyMode", kVerifySeparate);
  // A mode outside 0 to 2 becomes kVerifySeparate: a stored 5 is read as 0.
  Task.VerifyMode = Mode >= kVerifySeparate && Mode <= kVerifyZipFile ? Mode : kVerifySeparate;
  // The zip modes need an archive as source. With mode 2 and the source "/backup/set" the
  // extension is not "zip", so the mode falls back to 0; "/backup/set.ZIP" keeps it, as SameText
  // ignores case. Source must be read before this test.
  if (!SameText(GetFileExtNoDot(Task.Source), "zip")) Task.VerifyMode = kVerifySeparate;
  Task.ZipBase = Ini->ReadString(kVerify, "Directory", "");
  Task.DestDir = Ini->ReadString(kVerify, "DestDir", "");
  Task.Origin = Ini->ReadBool(kVerify, "Origin", true);
  const int AgeMode = Ini->ReadInteger(kVerify, "Mode", 0);
  Task.AgeMode = AgeMode >= 0 && AgeMode <= 11 ? AgeMode : 0;
  Task.TimeCount = Ini->ReadInteger(kVerify, "TimeCount", 0);
  TDateTime Date = 0;
  // floor() cuts the time of day off the day count, so 45000.75 becomes 45000. A missing or
  // unreadable date gives today.
  Task.Date = TryStrToDateTime(Ini->ReadString(kVerify, "Date", ""), Date) ? std::floor(Date)
                                                                           : Today();
  // Without a stored value only the low three bits of the program's setting are taken over, so 10
  // would give 2. A stored value is used unmasked.
  Task.ProtMode = Ini->ReadInteger(kVerify, "LogFile", Task.ProtMode & 7);
  Task.TaskLogName = Ini->ReadString(kVerify, "LogName", "");
  Task.UnCompress = Ini->ReadBool(kVerify, "UnCompress", true);
  Task.NoDecrypt = Ini->ReadBool(kVerify, "NoDecrypt", false);
  Task.DefPwd = ReadStoredPassword(*Ini, kVerify, "Password");
  Task.BakSec.DirPrefix = Ini->ReadString(kVerify, "BakPrefix", Task.BakSec.DirPrefix);
  Task.BakSec.FileSuffix = Ini->ReadString(kVerify, "BakSuffix", Task.BakSec.FileSuffix);
  Task.SyncSec.DirPrefix = Ini->ReadString(kVerify, "SyncPrefix", Task.SyncSec.DirPrefix);
  Task.SyncSec.FileSuffix = Ini->ReadString(kVerify, "SyncSuffix", Task.SyncSec.FileSuffix);
  ReadTaskFilter(*Ini, kVerify, Task.FilterRegular, Task.FilterMode, Task.Filter);
  Task.DriveIdent = Ini->ReadString(kVerify, "DriveId", Task.DriveIdent);
  Task.VfFtp = Ini->ReadBool(kVerify, "FtpBackup", false);
  ReadFtpParams(*Ini, kFtpSection, Task.FtpPar);
  ReadTaskMail(*Ini, kVerify, Task.MailData, Task.MailMode);
  Task.UserAccount = Ini->ReadString(kUser, "Username", "");
  // Without a user name the password is not read and stays empty from the reset.
  if (!Task.UserAccount.empty()) Task.UserPwd = ReadStoredPassword(*Ini, kUser, "Password");
  // Comes last because the checks depend on the finished task: its FTP flag, mail mode and filter
  // decide what is examined. Findings do not make the read fail.
  CheckVerifyValues(*Ini, Task, Findings);
  return true;
}

bool WriteVerifyTaskFile(const std::string& FileName, TVerifyTask& Task, std::string& Message) {
  const std::string Failed = SafeFormat(_("Error saving task \"%s\"!"), {FileName});
  std::string DefPwd, UserPwd;
  // Both passwords are enciphered before the file is opened, so a failure here returns with the
  // existing task file untouched.
  if (!StorePassword(Task.DefPwd, DefPwd) || !StorePassword(Task.UserPwd, UserPwd)) {
    Message = Failed;
    return false;
  }
  std::unique_ptr<TUnicodeIniFile> Ini = OpenTaskFileForWrite(FileName, kVerify);
  Ini->WriteInteger(kVerify, "VerifyMode", Task.VerifyMode);
  Ini->WriteString(kVerify, "Source", Task.Source);
  // The archive root belongs to the mode with one archive per folder. In the other modes an empty
  // value is written, so a root left from an earlier choice does not come back on the next read.
  Ini->WriteString(kVerify, "Directory",
                   Task.VerifyMode == kVerifyZipDirs ? Task.ZipBase : std::string());
  Ini->WriteString(kVerify, "DestDir", Task.DestDir);
  Ini->WriteBool(kVerify, "Origin", Task.Origin);
  Ini->WriteInteger(kVerify, "Mode", Task.AgeMode);
  Ini->WriteInteger(kVerify, "TimeCount", Task.TimeCount);
  Ini->WriteString(kVerify, "Date", FormatDateTime(kDateFormat, Task.Date));
  Ini->WriteInteger(kVerify, "LogFile", Task.ProtMode);
  Ini->WriteString(kVerify, "LogName", Task.TaskLogName);
  Ini->WriteBool(kVerify, "UnCompress", Task.UnCompress);
  Ini->WriteBool(kVerify, "NoDecrypt", Task.NoDecrypt);
  if (!DefPwd.empty()) Ini->WriteString(kVerify, "Password", DefPwd);
  Ini->WriteString(kVerify, "BakPrefix", Task.BakSec.DirPrefix);
  Ini->WriteString(kVerify, "BakSuffix", Task.BakSec.FileSuffix);
  Ini->WriteString(kVerify, "SyncPrefix", Task.SyncSec.DirPrefix);
  Ini->WriteString(kVerify, "SyncSuffix", Task.SyncSec.FileSuffix);
  WriteTaskFilter(*Ini, kVerify, Task.FilterRegular, Task.FilterMode, Task.Filter);
  Ini->WriteString(kVerify, "DriveId", Task.DriveIdent);
  if (!FinishTaskFile(*Ini, kVerify, Task.VfFtp, Task.FtpPar, Task.MailMode, Task.MailData,
                      Task.UserAccount, UserPwd, Failed, Message))
    return false;
  // Set only after the file is finished, so a failed save leaves the task under its former name.
  Task.VJobName = FileName;
  return true;
}

void LoadVerifySettings(const TUnicodeIniFile& Ini, TVerifyTask& Task, TVerifyHistory& History) {
  ResetVerifyTask(Task);
  ReadTaskHistory(Ini, "VSource", kVerifyHistoryMax, History.Sources);
  ReadTaskHistory(Ini, "VDestination", kVerifyHistoryMax, History.Dests);
  Task.Source = Ini.ReadString(kVerify, "Source", "");
  // An empty source is not remembered. The comparison is exact, so a path differing only in case
  // counts as new, while one already listed keeps its place.
  if (!Task.Source.empty() &&
      std::find(History.Sources.begin(), History.Sources.end(), Task.Source) ==
          History.Sources.end()) {
    History.Sources.insert(History.Sources.begin(), Task.Source);
    // One entry was added, so dropping one is enough: 50 entries grow to 51 and the last goes.
    if (History.Sources.size() > kVerifyHistoryMax) History.Sources.pop_back();
  }
  Task.DestDir = Ini.ReadString(kVerify, "DestDir", "");
  Task.AgeMode = 0;
  Task.TimeCount = Ini.ReadInteger(kVerify, "TimeCount", 0);
  TDateTime Date = 0;
  // An unreadable date leaves today's date from the reset.
  if (TryStrToDateTime(Ini.ReadString(kVerify, "Date", ""), Date)) Task.Date = std::floor(Date);
  const int Mode = Ini.ReadInteger(kVerify, "VerifyMode", kVerifySeparate);
  Task.VerifyMode = Mode >= kVerifySeparate && Mode <= kVerifyZipFile ? Mode : kVerifySeparate;
  // Same rule as for task files: a zip mode without a ".zip" source falls back to separate files.
  if (!SameText(GetFileExtNoDot(Task.Source), "zip")) Task.VerifyMode = kVerifySeparate;
  Task.ProtMode = 0;
  Task.UnCompress = Ini.ReadBool(kVerify, "UnCompress", true);
  Task.NoDecrypt = Ini.ReadBool(kVerify, "NoDecrypt", false);
  Task.BakSec.DirPrefix = Ini.ReadString(kVerify, "BakPrefix", Task.BakSec.DirPrefix);
  Task.BakSec.FileSuffix = Ini.ReadString(kVerify, "BakSuffix", Task.BakSec.FileSuffix);
  Task.SyncSec.DirPrefix = Ini.ReadString(kVerify, "SyncPrefix", Task.SyncSec.DirPrefix);
  Task.SyncSec.FileSuffix = Ini.ReadString(kVerify, "SyncSuffix", Task.SyncSec.FileSuffix);
  Task.Origin = true;
  Task.ZipBase.clear();
}

void SaveVerifySettings(TUnicodeIniFile& Ini, const TVerifyTask& Task,
                        const TVerifyHistory& History) {
  WriteTaskHistory(Ini, "VSource", kVerifyHistoryMax, History.Sources);
  WriteTaskHistory(Ini, "VDestination", kVerifyHistoryMax, History.Dests);
  // Has to precede the writes. Keys not written below are gone afterwards, so the fixed password,
  // for one, is not remembered here.
  Ini.EraseSection(kVerify);
  Ini.WriteString(kVerify, "Source", Task.Source);
  Ini.WriteString(kVerify, "DestDir", Task.DestDir);
  Ini.WriteInteger(kVerify, "Mode", Task.AgeMode);
  Ini.WriteInteger(kVerify, "TimeCount", Task.TimeCount);
  Ini.WriteString(kVerify, "Date", FormatDateTime(kDateFormat, Task.Date));
  Ini.WriteInteger(kVerify, "VerifyMode", Task.VerifyMode);
  Ini.WriteBool(kVerify, "UnCompress", Task.UnCompress);
  Ini.WriteBool(kVerify, "NoDecrypt", Task.NoDecrypt);
  Ini.WriteString(kVerify, "BakPrefix", Task.BakSec.DirPrefix);
  Ini.WriteString(kVerify, "BakSuffix", Task.BakSec.FileSuffix);
  Ini.WriteString(kVerify, "SyncPrefix", Task.SyncSec.DirPrefix);
  Ini.WriteString(kVerify, "SyncSuffix", Task.SyncSec.FileSuffix);
  Ini.WriteString(kVerify, "DriveId", Task.DriveIdent);
}
