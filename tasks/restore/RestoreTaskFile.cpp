/*
 * Moves restore settings between a TRestoreTask record and three stores: a task file, the program
 * settings file and the in-memory TROptions. Each reader of a file starts from ResetRestoreTask
 * and then lays the stored values over those defaults, replacing many that are out of range. The
 * writers use the same section and key names, so a key changed on one side must be changed on the
 * other. The checks run after a task file is read and look at the raw file again, because the
 * record already holds the corrected values.
 */
#include "tasks/restore/RestoreTaskFile.h"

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

const char* const kRestore = "Restore";
const char* const kUser = "User";
const char* const kDateFormat = "yyyy-mm-dd";

TDateTime Today() { return TaskFileToday(); }

// A date that cannot be parsed counts as today. The floor cuts off the time of day, which is the
// fraction of the value: 45000.75 becomes 45000, so that dates compare as whole days.
TDateTime ReadDate(const TUnicodeIniFile& Ini, const std::string& Section) {
  TDateTime Value = 0;
  if (!TryStrToDateTime(Ini.ReadString(Section, "Date", ""), Value)) return Today();
  return std::floor(Value);
}

// Zero and negative values give the default of 2, not the nearest allowed value 1; there is no
// upper limit.
int ReadTimespan(const TUnicodeIniFile& Ini, const std::string& Section) {
  const int Value = Ini.ReadInteger(Section, "Timespan", 2);
  return Value < 1 ? 2 : Value;
}

// Judges by the name alone, without regard to case: "Backup.ZIP" counts, whatever lies at that
// path. Both readers use it to decide whether a zip restore mode may stand.
bool IsZipLocation(const std::string& Source) {
  return SameText(GetFileExtNoDot(Source), "zip");
}

// Pairs with WriteFilter: both hand the same section and the same three fields to the shared
// helpers, so the two must change together.
void ReadFilter(const TUnicodeIniFile& Ini, TRestoreTask& Task) {
  ReadTaskFilter(Ini, kRestore, Task.FilterRegular, Task.FilterMode, Task.Filter);
}

void WriteFilter(TUnicodeIniFile& Ini, const TRestoreTask& Task) {
  WriteTaskFilter(Ini, kRestore, Task.FilterRegular, Task.FilterMode, Task.Filter);
}

// "SourceDir" is a fallback for reading only; the writers here store the location under "Source",
// so a file that has only the other key gains "Source" when it is saved.
std::string ReadSource(const TUnicodeIniFile& Ini) {
  std::string Source = Ini.ReadString(kRestore, "Source", "");
  if (Source.empty()) Source = Ini.ReadString(kRestore, "SourceDir", "");
  return Source;
}

void ReadHistory(const TUnicodeIniFile& Ini, const std::string& Section,
                 std::vector<std::string>& List) {
  ReadTaskHistory(Ini, Section, kRestoreHistoryMax, List);
}

void WriteHistory(TUnicodeIniFile& Ini, const std::string& Section,
                  const std::vector<std::string>& List) {
  WriteTaskHistory(Ini, Section, kRestoreHistoryMax, List);
}

// Every value that decides what a restore selects, overwrites or deletes,
// as the file holds it.
void CheckRestoreValues(const TUnicodeIniFile& Ini, const TRestoreTask& Task,
                        std::vector<TTaskFileFinding>* Findings) {
  TTaskFileCheck Check(Ini, kRestore, Findings);
  // Findings may be null. The lines below dereference it, so this return has to stay ahead of
  // them.
  if (!Check.Active() || !Check.HasSection(N_("restore"))) return;
  if (Task.RsFtp) CheckFtpValues(Ini, *Findings);
  if (Task.MailMode != mmNone) CheckMailValues(Ini, Task.MailData, *Findings);
  // A backup on a server has no location text, so an empty source counts as a finding only without
  // FTP.
  if (!Task.RsFtp && Task.Source.empty())
    Check.Add("Source", SafeFormat(_("Section [%s], key \"%s\": the task names no backup "
                                     "location."),
                                   {std::string(kRestore), std::string("Source")}));
  CheckAgeValues(Check, Task.AgeMode);
  Check.Range("Overwrite", kOverwriteAll, kOverwriteNone, N_("the overwrite rule"));
  Check.Range("RestoreMode", kRestSeparate, kRestZipFile, N_("the restore mode"));
  // The upper limit is both bits together, 1 | 2 = 3. The reader masks the value instead, so a
  // stored 5 is used as 1 but is still outside the range checked here.
  Check.Range("UnCompress", 0, kUnpackGz | kUnpackZip, N_("the unpacking of copies"));
  Check.Range("FilterMode", fmOff, fmExclude, N_("the name filter"));
  // Below 1 reads as the default of 2 seconds, as it always has; a wider
  // tolerance only keeps more files as they are.
  Check.Number("Timespan", N_("the time comparison tolerance"));
  // A yes/no key that is not in this list goes unchecked, so a new option read by
  // ReadRestoreTaskFile needs its name here too.
  for (const char* Key : {"Origin", "CreationTime", "CopyPermissions", "AllowJunctions",
                          "CopySummary", "CopyAltStreams", "EmptyDirs", "ArchBit", "SyncMode",
                          "NoDecrypt", "SecurityCopies", "BakDirs", "BakFiles", "SyncDirs",
                          "SyncFiles", "Regular", "IgnoreDst", "FtpBackup", "ClearDest"})
    Check.Flag(Key, N_("a yes/no option"));
  Check.Filter(Task.FilterRegular, Task.FilterMode, Task.Filter);
}

}  // namespace

// Assigning a fresh record first means that nothing of an earlier task, its passwords included,
// carries over. The name parts are copied from ZvSettings at the time of the call, so a later
// change of the program settings does not reach a task that was already reset.
void ResetRestoreTask(TRestoreTask& Task) {
  Task = TRestoreTask();
  const TZvSecCopySettings& Names = ZvSettings.SecCopySettings;
  Task.BakSec.DirPrefix = Names.BakPrefix;
  Task.BakSec.FileSuffix = Names.BakSuffix;
  Task.BakSec.Selection = TSecSelections{ssDirs, ssFiles};
  Task.SyncSec.DirPrefix = Names.SyncPrefix;
  Task.SyncSec.FileSuffix = Names.SyncSuffix;
  Task.SyncSec.Selection = TSecSelections{ssDirs, ssFiles};
  Task.DriveIdent = DefaultTaskDriveIdent();
  Task.ProtMode = GetProtocolMode(kLogRestore);
  // The record itself starts with date 0, so today has to be set here for callers that read no
  // date.
  Task.Date = Today();
  Task.Filter = TTextFilter(true, true).GetMatchAll();
  ResetFtpParams(Task.FtpPar);
  ResetMailData(Task.MailData);
}

// The filter is reset before it takes the three values, so a reused object can be passed in.
void MakeRestoreFilter(const TRestoreTask& Task, TTextFilter& Filter) {
  Filter.Reset();
  Filter.SetRegular(Task.FilterRegular);
  Filter.SetMode(Task.FilterMode);
  Filter.SetFilter(Task.Filter);
}

// The stored flags are inverted: BakDirs=0 with BakFiles=1 selects folders only. A missing key
// reads as true, so a section without these keys leaves both kinds unselected, although
// ResetRestoreTask had selected them. Missing name parts fall back to the program's own.
void ReadRestoreSecSettings(const TUnicodeIniFile& Ini, TSecSettings& Bak, TSecSettings& Sync) {
  const TZvSecCopySettings& Names = ZvSettings.SecCopySettings;
  auto Read = [&](TSecSettings& Sec, const char* Dirs, const char* Files, const char* Prefix,
                  const char* Suffix, const std::string& DefPrefix, const std::string& DefSuffix) {
    // Emptied first, because the two tests below only add kinds and would otherwise leave the
    // defaults selected.
    Sec.Selection = TSecSelections();
    Sec.DirMode = sdNone;
    if (!Ini.ReadBool(kRestore, Dirs, true)) Sec.Selection.Include(ssDirs);
    if (!Ini.ReadBool(kRestore, Files, true)) Sec.Selection.Include(ssFiles);
    Sec.DirPrefix = Ini.ReadString(kRestore, Prefix, DefPrefix);
    Sec.FileSuffix = Ini.ReadString(kRestore, Suffix, DefSuffix);
  };
  Read(Bak, "BakDirs", "BakFiles", "BakPrefix", "BakSuffix", Names.BakPrefix, Names.BakSuffix);
  Read(Sync, "SyncDirs", "SyncFiles", "SyncPrefix", "SyncSuffix", Names.SyncPrefix,
       Names.SyncSuffix);
}

// Negates each selection to match ReadRestoreSecSettings; dropping the negation on one side alone
// would swap selected and unselected at each save and load. DirMode is not stored and reads back
// as sdNone.
void WriteRestoreSecSettings(TUnicodeIniFile& Ini, const TSecSettings& Bak,
                             const TSecSettings& Sync) {
  Ini.WriteBool(kRestore, "BakDirs", !Bak.Selection.Contains(ssDirs));
  Ini.WriteBool(kRestore, "BakFiles", !Bak.Selection.Contains(ssFiles));
  Ini.WriteString(kRestore, "BakPrefix", Bak.DirPrefix);
  Ini.WriteString(kRestore, "BakSuffix", Bak.FileSuffix);
  Ini.WriteBool(kRestore, "SyncDirs", !Sync.Selection.Contains(ssDirs));
  Ini.WriteBool(kRestore, "SyncFiles", !Sync.Selection.Contains(ssFiles));
  Ini.WriteString(kRestore, "SyncPrefix", Sync.DirPrefix);
  Ini.WriteString(kRestore, "SyncSuffix", Sync.FileSuffix);
}

// Task is reset before the file is opened, so after a false return it holds the defaults and not
// its former content. Doubtful values do not make the call fail: it still returns true, and a
// caller that cares has to pass Findings and look at them.
bool ReadRestoreTaskFile(const std::string& FileName, TRestoreTask& Task, std::string& Message,
                         std::vector<TTaskFileFinding>* Findings) {
  ResetRestoreTask(Task);
  const std::unique_ptr<TUnicodeIniFile> Ini = OpenTaskFileForRead(FileName, Message);
  if (!Ini) return false;
  Task.RJobName = FileName;
  Task.Source = ReadSource(*Ini);
  Task.RsFtp = Ini->ReadBool(kRestore, "FtpBackup", false);
  // A backup on a server has no location text; its destination still counts.
  if (!Task.Source.empty() || Task.RsFtp) Task.DestDir = Ini->ReadString(kRestore, "DestDir", "");
  Task.Origin = Ini->ReadBool(kRestore, "Origin", false);
  // A value outside 0 to 2 falls back to kOverwriteNone, the same rule that a missing key gets. A
  // stored 7 therefore never turns into one of the rules that overwrite.
  const int Overwrite = Ini->ReadInteger(kRestore, "Overwrite", kOverwriteNone);
  Task.Overwrite =
      Overwrite >= kOverwriteAll && Overwrite <= kOverwriteNone ? Overwrite : kOverwriteNone;
  const int AgeMode = Ini->ReadInteger(kRestore, "Mode", 0);
  // An unknown age mode becomes 0: 11 is kept, 12 is not.
  Task.AgeMode = AgeMode >= 0 && AgeMode <= 11 ? AgeMode : 0;
  Task.TimeCount = Ini->ReadInteger(kRestore, "TimeCount", 0);
  // A date in the future is cut back to today.
  Task.Date = std::min(ReadDate(*Ini, kRestore), Today());
  const int RestMode = Ini->ReadInteger(kRestore, "RestoreMode", kRestSeparate);
  Task.RestMode = RestMode >= kRestSeparate && RestMode <= kRestZipFile ? RestMode : kRestSeparate;
  // Both zip modes need an archive as location. This has to follow the reading of Source; a server
  // backup without location text ends up with separate files as well.
  if (!IsZipLocation(Task.Source)) Task.RestMode = kRestSeparate;
  // ResetRestoreTask has put the program's log mode into ProtMode, and it stays in force when the
  // key is missing. DriveId below works the same way.
  Task.ProtMode = Ini->ReadInteger(kRestore, "LogFile", Task.ProtMode);
  Task.TaskLogName = Ini->ReadString(kRestore, "LogName", "");
  Task.CreationTime = Ini->ReadBool(kRestore, "CreationTime", true);
  Task.CopyPermissions = Ini->ReadBool(kRestore, "CopyPermissions", false);
  Task.AllowJunctions = Ini->ReadBool(kRestore, "AllowJunctions", false);
  Task.CopySummary = Ini->ReadBool(kRestore, "CopySummary", false);
  Task.CopyAltStreams = Ini->ReadBool(kRestore, "CopyAltStreams", false);
  Task.EmptyDirs = Ini->ReadBool(kRestore, "EmptyDirs", false);
  Task.ArchBit = Ini->ReadBool(kRestore, "ArchBit", false);
  Task.SyncMode = Ini->ReadBool(kRestore, "SyncMode", false);
  // Only the two known bits survive the mask: 6 & 3 gives 2, zip unpacking alone.
  Task.UnCompress = Ini->ReadInteger(kRestore, "UnCompress", kUnpackGz) & (kUnpackGz | kUnpackZip);
  Task.NoDecrypt = Ini->ReadBool(kRestore, "NoDecrypt", false);
  Task.DefPwd = ReadStoredPassword(*Ini, kRestore, "Password");
  Task.SecurityCopies = Ini->ReadBool(kRestore, "SecurityCopies", false);
  ReadRestoreSecSettings(*Ini, Task.BakSec, Task.SyncSec);
  ReadFilter(*Ini, Task);
  Task.DriveIdent = Ini->ReadString(kRestore, "DriveId", Task.DriveIdent);
  Task.DeltaTime = ReadTimespan(*Ini, kRestore);
  Task.DstIgnore = Ini->ReadBool(kRestore, "IgnoreDst", false);
  ReadFtpParams(*Ini, kFtpSection, Task.FtpPar);
  ReadTaskMail(*Ini, kRestore, Task.MailData, Task.MailMode);
  Task.UserAccount = Ini->ReadString(kUser, "Username", "");
  // The password is read only together with an account name; without a name UserPwd stays empty.
  if (!Task.UserAccount.empty()) Task.UserPwd = ReadStoredPassword(*Ini, kUser, "Password");
  // WriteRestoreTaskFile does not write this key, so the option can come only from the file that
  // is read.
  Task.ClearDest = Ini->ReadBool(kRestore, "ClearDest", false);
  // Comes last because the checks depend on finished fields of Task: RsFtp and MailMode decide
  // which groups are checked, and AgeMode is passed on.
  CheckRestoreValues(*Ini, Task, Findings);
  return true;
}

// Task is not const because its RJobName is set to the new file, and that only after the save has
// succeeded; after a failure it still names the earlier file.
bool WriteRestoreTaskFile(const std::string& FileName, TRestoreTask& Task, std::string& Message) {
  const std::string Failed = SafeFormat(_("Error saving task \"%s\"!"), {FileName});
  std::string DefPwd, UserPwd;
  // Both passwords are enciphered before the file is opened for writing, so a failure here leaves
  // an existing task file as it was.
  if (!StorePassword(Task.DefPwd, DefPwd) || !StorePassword(Task.UserPwd, UserPwd)) {
    Message = Failed;
    return false;
  }
  std::unique_ptr<TUnicodeIniFile> Ini = OpenTaskFileForWrite(FileName, kRestore);
  Ini->WriteString(kRestore, "Source", Task.Source);
  Ini->WriteString(kRestore, "DestDir", Task.DestDir);
  Ini->WriteBool(kRestore, "Origin", Task.Origin);
  Ini->WriteInteger(kRestore, "Overwrite", Task.Overwrite);
  Ini->WriteInteger(kRestore, "Mode", Task.AgeMode);
  Ini->WriteInteger(kRestore, "TimeCount", Task.TimeCount);
  // Written in one fixed form, so the file reads the same under another locale.
  Ini->WriteString(kRestore, "Date", FormatDateTime(kDateFormat, Task.Date));
  Ini->WriteInteger(kRestore, "RestoreMode", Task.RestMode);
  Ini->WriteInteger(kRestore, "LogFile", Task.ProtMode);
  Ini->WriteString(kRestore, "LogName", Task.TaskLogName);
  Ini->WriteBool(kRestore, "CreationTime", Task.CreationTime);
  Ini->WriteBool(kRestore, "CopyPermissions", Task.CopyPermissions);
  Ini->WriteBool(kRestore, "AllowJunctions", Task.AllowJunctions);
  Ini->WriteBool(kRestore, "CopySummary", Task.CopySummary);
  Ini->WriteBool(kRestore, "CopyAltStreams", Task.CopyAltStreams);
  Ini->WriteBool(kRestore, "EmptyDirs", Task.EmptyDirs);
  Ini->WriteBool(kRestore, "ArchBit", Task.ArchBit);
  Ini->WriteBool(kRestore, "SyncMode", Task.SyncMode);
  Ini->WriteInteger(kRestore, "UnCompress", Task.UnCompress);
  Ini->WriteBool(kRestore, "NoDecrypt", Task.NoDecrypt);
  // Without a password the key is left out altogether. As the section is written anew, no earlier
  // password remains in it.
  if (!DefPwd.empty()) Ini->WriteString(kRestore, "Password", DefPwd);
  Ini->WriteBool(kRestore, "SecurityCopies", Task.SecurityCopies);
  WriteRestoreSecSettings(*Ini, Task.BakSec, Task.SyncSec);
  WriteFilter(*Ini, Task);
  Ini->WriteString(kRestore, "DriveId", Task.DriveIdent);
  Ini->WriteInteger(kRestore, "Timespan", Task.DeltaTime);
  Ini->WriteBool(kRestore, "IgnoreDst", Task.DstIgnore);
  // The FTP, mail and account values are handed over here along with the open file, and the result
  // decides whether the save counts as done.
  if (!FinishTaskFile(*Ini, kRestore, Task.RsFtp, Task.FtpPar, Task.MailMode, Task.MailData,
                      Task.UserAccount, UserPwd, Failed, Message))
    return false;
  Task.RJobName = FileName;
  return true;
}

// Takes a copy of the interactive settings for LoadOptions to put back later. A setting that
// should survive the showing of a task file needs a field in TROptions and a line in both
// functions.
void SaveOptions(const TRestoreTask& Task, TROptions& Options) {
  Options.Source = Task.Source;
  Options.Dest = Task.DestDir;
  Options.Overwrite = Task.Overwrite;
  Options.RAMode = Task.AgeMode;
  Options.TmCount = Task.TimeCount;
  Options.PMode = Task.ProtMode;
  Options.DTime = Task.DeltaTime;
  Options.RMode = Task.RestMode;
  Options.Date = Task.Date;
  Options.DIgnore = Task.DstIgnore;
  Options.RegExp = Task.FilterRegular;
  Options.Org = Task.Origin;
  Options.SecEnabled = Task.SecurityCopies;
  // The bit mask is split into two flags: 3 sets both, 2 sets only ZipPack. LoadOptions joins them
  // again.
  Options.GzPack = (Task.UnCompress & kUnpackGz) != 0;
  Options.ZipPack = (Task.UnCompress & kUnpackZip) != 0;
  // Decrypt holds NoDecrypt without negation, so true means that encrypted copies stay as they
  // are. LoadOptions copies it back the same way; a negation on one side only would reverse the
  // setting.
  Options.Decrypt = Task.NoDecrypt;
  Options.ResArc = Task.ArchBit;
  Options.Bak = Task.BakSec;
  Options.Sync = Task.SyncSec;
  Options.FilterMode = Task.FilterMode;
  Options.DrvId = Task.DriveIdent;
  Options.FilterString = Task.Filter;
  Options.FFtpPar = Task.FtpPar;
}

void LoadOptions(const TROptions& Options, TRestoreTask& Task) {
  Task.Source = Options.Source;
  Task.DestDir = Options.Dest;
  Task.Overwrite = Options.Overwrite;
  Task.AgeMode = Options.RAMode;
  Task.TimeCount = Options.TmCount;
  Task.ProtMode = Options.PMode;
  Task.DeltaTime = Options.DTime;
  Task.RestMode = Options.RMode;
  Task.Date = Options.Date;
  Task.DstIgnore = Options.DIgnore;
  Task.FilterRegular = Options.RegExp;
  Task.Origin = Options.Org;
  Task.SecurityCopies = Options.SecEnabled;
  // Rebuilds the mask from the two flags: GzPack alone gives 1, both give 3, neither gives 0.
  Task.UnCompress = (Options.GzPack ? kUnpackGz : 0) | (Options.ZipPack ? kUnpackZip : 0);
  Task.NoDecrypt = Options.Decrypt;
  Task.ArchBit = Options.ResArc;
  Task.BakSec = Options.Bak;
  Task.SyncSec = Options.Sync;
  Task.FilterMode = Options.FilterMode;
  Task.DriveIdent = Options.DrvId;
  Task.Filter = Options.FilterString;
  Task.FtpPar = Options.FFtpPar;
  // TROptions has no fields for the options from here on, so they get fixed values instead of
  // saved ones.
  Task.CreationTime = false;
  Task.CopyPermissions = false;
  Task.CopySummary = false;
  Task.CopyAltStreams = false;
  Task.AllowJunctions = false;
  Task.EmptyDirs = false;
  Task.SyncMode = false;
  Task.MailMode = mmNone;
  Task.DefPwd.clear();
  // An empty name marks the settings as belonging to no task file.
  Task.RJobName.clear();
}

// Reads the same section and key names as a task file, but from the program settings, and takes
// fewer of them. What is not read here keeps the value from ResetRestoreTask, such as the log mode
// and the drive template.
void LoadRestoreSettings(const TUnicodeIniFile& Ini, TRestoreTask& Task, TRestoreHistory& History) {
  ResetRestoreTask(Task);
  Task.Source = ReadSource(Ini);
  Task.DestDir = Ini.ReadString(kRestore, "DestDir", "");
  // Set without looking at the file: SaveRestoreSettings stores "Overwrite" and "Mode", but
  // neither choice carries over into the next interactive restore.
  Task.Overwrite = kOverwriteOlder;
  Task.AgeMode = 0;
  Task.TimeCount = Ini.ReadInteger(kRestore, "TimeCount", 0);
  Task.Date = ReadDate(Ini, kRestore);
  Task.RestMode = Ini.ReadInteger(kRestore, "RestoreMode", kRestSeparate);
  // One test covers both reasons to fall back: a location that is no zip file, and a stored mode
  // outside 0 to 2. With "/backup/a.zip" mode 2 stays, with "/backup/a" it becomes 0.
  if (!IsZipLocation(Task.Source) || Task.RestMode < 0 || Task.RestMode > kRestZipFile)
    Task.RestMode = kRestSeparate;
  Task.Origin = Ini.ReadBool(kRestore, "Origin", false);
  Task.UnCompress = Ini.ReadInteger(kRestore, "UnCompress", kUnpackGz) & (kUnpackGz | kUnpackZip);
  Task.NoDecrypt = Ini.ReadBool(kRestore, "NoDecrypt", false);
  Task.SecurityCopies = Ini.ReadBool(kRestore, "SecurityCopies", false);
  ReadRestoreSecSettings(Ini, Task.BakSec, Task.SyncSec);
  ReadFilter(Ini, Task);
  Task.DeltaTime = ReadTimespan(Ini, kRestore);
  Task.DstIgnore = Ini.ReadBool(kRestore, "IgnoreDst", false);
  // ResetRestoreTask leaves this option on, unlike the other copy options, so it has to be
  // switched off here.
  Task.CreationTime = false;
  ReadHistory(Ini, "RSource", History.Sources);
  ReadHistory(Ini, "RDestination", History.Dests);
}

// The counterpart of LoadRestoreSettings. Passwords, FTP, mail and account values are not among
// the keys written here, so they do not outlast the program run by this way.
void SaveRestoreSettings(TUnicodeIniFile& Ini, const TRestoreTask& Task,
                         const TRestoreHistory& History) {
  WriteHistory(Ini, "RSource", History.Sources);
  WriteHistory(Ini, "RDestination", History.Dests);
  Ini.WriteString(kRestore, "Source", Task.Source);
  Ini.WriteString(kRestore, "DestDir", Task.DestDir);
  Ini.WriteInteger(kRestore, "Overwrite", Task.Overwrite);
  Ini.WriteInteger(kRestore, "Mode", Task.AgeMode);
  Ini.WriteInteger(kRestore, "TimeCount", Task.TimeCount);
  Ini.WriteString(kRestore, "Date", FormatDateTime(kDateFormat, Task.Date));
  Ini.WriteInteger(kRestore, "RestoreMode", Task.RestMode);
  Ini.WriteBool(kRestore, "Origin", Task.Origin);
  Ini.WriteInteger(kRestore, "UnCompress", Task.UnCompress);
  Ini.WriteBool(kRestore, "NoDecrypt", Task.NoDecrypt);
  Ini.WriteBool(kRestore, "SecurityCopies", Task.SecurityCopies);
  WriteRestoreSecSettings(Ini, Task.BakSec, Task.SyncSec);
  WriteFilter(Ini, Task);
  Ini.WriteInteger(kRestore, "Timespan", Task.DeltaTime);
  Ini.WriteBool(kRestore, "IgnoreDst", Task.DstIgnore);
  Ini.WriteString(kRestore, "DriveId", Task.DriveIdent);
  // The log mode is not remembered in this section: loading takes it from ResetRestoreTask, and a
  // "LogFile" key found here is removed.
  Ini.DeleteKey(kRestore, "LogFile");
}
