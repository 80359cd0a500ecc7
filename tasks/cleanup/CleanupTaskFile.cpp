/*
 * Converts cleanup tasks between TCleanupTask and INI data, both as task files of their own and as
 * the last used settings of the program. A read starts from ResetCleanupTask, so absent keys
 * mostly keep usable defaults, and then forces numbers into the ranges the enums allow. Because
 * that repair hides bad input, CheckCleanupValues runs at the end of a task file read and compares
 * the raw file with the repaired task to collect findings. CleanupSyncRefusal, DecodeSecOptions,
 * EncodeSecOptions and MakeCleanupFilter turn stored fields into a decision, an age, a packed word
 * and a filter object.
 */
#include "tasks/cleanup/CleanupTaskFile.h"

#include <cmath>
#include <memory>

#include "core/DisplayTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "tasks/backup/TaskFileValues.h"
#include "tasks/cleanup/CleanupRun.h"
#include "tasks/common/TaskFileCommon.h"

namespace {

const char* const kCleanup = "Cleanup";
const char* const kUser = "User";

TDateTime Today() { return TaskFileToday(); }

// Both kinds share one reader, with Kind put in front of the key: "Bak" gives BakDirs, BakFiles,
// BakPrefix and BakSuffix. Prefix and suffix fall back to the names in ZvSettings when the key is
// absent. Note that "SyncDirs" from here is a flag, while "SyncDir" elsewhere is a path.
void ReadSecSettings(const TUnicodeIniFile& Ini, TSecSettings& Bak, TSecSettings& Sync) {
  const TZvSecCopySettings& Names = ZvSettings.SecCopySettings;
  auto Read = [&](TSecSettings& Sec, const std::string& Kind, const std::string& DefPrefix,
                  const std::string& DefSuffix) {
    // Include only adds, so the selection must be emptied first or choices already in Sec would
    // survive a "false" in the file.
    Sec.Selection = TSecSelections();
    if (Ini.ReadBool(kCleanup, Kind + "Dirs", false)) Sec.Selection.Include(ssDirs);
    if (Ini.ReadBool(kCleanup, Kind + "Files", false)) Sec.Selection.Include(ssFiles);
    Sec.DirPrefix = Ini.ReadString(kCleanup, Kind + "Prefix", DefPrefix);
    Sec.FileSuffix = Ini.ReadString(kCleanup, Kind + "Suffix", DefSuffix);
    // Runs after both names are set, the same order as in ResetCleanupTask.
    UpdateBDateSeparator(Sec);
  };
  Read(Bak, "Bak", Names.BakPrefix, Names.BakSuffix);
  Read(Sync, "Sync", Names.SyncPrefix, Names.SyncSuffix);
}

// Mirrors ReadSecSettings key by key; a key renamed on one side only would silently come back as
// its default.
void WriteSecSettings(TUnicodeIniFile& Ini, const TSecSettings& Bak, const TSecSettings& Sync) {
  auto Write = [&](const TSecSettings& Sec, const std::string& Kind) {
    Ini.WriteBool(kCleanup, Kind + "Dirs", Sec.Selection.Contains(ssDirs));
    Ini.WriteBool(kCleanup, Kind + "Files", Sec.Selection.Contains(ssFiles));
    Ini.WriteString(kCleanup, Kind + "Prefix", Sec.DirPrefix);
    Ini.WriteString(kCleanup, Kind + "Suffix", Sec.FileSuffix);
  };
  Write(Bak, "Bak");
  Write(Sync, "Sync");
}

// Every value that decides what a cleanup deletes, as the file holds it.
void CheckCleanupValues(const TUnicodeIniFile& Ini, const TCleanupTask& Task,
                        std::vector<TTaskFileFinding>* Findings) {
  TTaskFileCheck Check(Ini, kCleanup, Findings);
  // Findings is dereferenced from here on, which relies on Active() having been true. Without the
  // section, further checks would only judge defaults, so a missing section ends the work.
  if (!Check.Active() || !Check.HasSection(N_("cleanup"))) return;
  if (Task.CuFtp) CheckFtpValues(Ini, *Findings);
  if (Task.MailMode != mmNone) CheckMailValues(Ini, Task.MailData, *Findings);
  // An FTP task is exempt, since its target does not have to come from Directory.
  if (!Task.CuFtp && Task.Directory.empty())
    Check.Add("Directory", SafeFormat(_("Section [%s], key \"%s\": the task names no folder to "
                                        "clean up."),
                                      {std::string(kCleanup), std::string("Directory")}));
  const auto DotDot = [&](const char* Key, const std::string& Path) {
    if (HasDotDotPath(Path))
      Check.Add(Key, SafeFormat(_("Section [%s], key \"%s\": the path \"%s\" has a \"..\" "
                                  "element."),
                                {std::string(kCleanup), std::string(Key), Path}));
  };
  DotDot("Directory", Task.Directory);
  // These checks go by key name to the file, not to Task, because Task has already been forced
  // into range and would no longer show the bad number.
  Check.Range("Mode", kCleanAgeAll, kCleanAgeSince, N_("the age selection"));
  // 0 is accepted here because ReadCleanupTaskFile takes a zero or absent count as the sign of the
  // fixed-period layout.
  Check.Range("TimeCount", 0, 999, N_("the count of the age selection"));
  Check.Range("Subject", kSubjectFiles, kSubjectSecCopies, N_("what is cleaned up"));
  Check.Range("Types", kTypesAll, kTypesExcept, N_("the file types"));
  // Read as off, any other synchronisation would delete by age alone what
  // the comparison with the source keeps.
  Check.Range("Sync", kSyncOff, kSyncDir, N_("the synchronisation"));
  Check.Range("FilterMode", fmOff, fmExclude, N_("the name filter"));
  // 0x1FFFF covers just the bits in use: 12 for the count, 4 for the unit and bit 16 for the
  // enabled flag.
  Check.Range("SecOptions", 0, 0x1FFFF, N_("the age of security copies"));
  for (const char* Key : {"Compressed", "IgnoreEnc", "FreeSpace", "UseRecycler", "EmptyDirs",
                          "EmptyRoot", "BakDirs", "BakFiles", "SyncDirs", "SyncFiles", "Regular",
                          "FtpBackup"})
    Check.Flag(Key, N_("a yes/no option"));
  // The date matters for these two modes only, so a bad one is not reported for the others.
  if (Task.AgeMode == kCleanAgeBefore || Task.AgeMode == kCleanAgeSince)
    Check.Date("Date", N_("the age selection"));
  if (Task.Sync == kSyncDir && Task.SyncDir.empty())
    Check.Add("SyncDir", SafeFormat(_("Section [%s], key \"%s\": synchronisation with a folder "
                                      "(Sync=2) names no folder."),
                                    {std::string(kCleanup), std::string("SyncDir")}));
  if (Task.Sync == kSyncDir) DotDot("SyncDir", Task.SyncDir);
  const std::string SyncRefusal = CleanupSyncRefusal(Task);
  if (!SyncRefusal.empty()) Check.Add("Sync", SyncRefusal);
  // SpaceSize is checked only where freeing space is requested and no synchronisation is set.
  if (Task.FreeSpace && Task.Sync == kSyncOff) Check.PositiveSize("SpaceSize", N_("the space to free"));
  // Decoded by hand because DecodeSecOptions would clamp the errors away. 0x11003 (count 3, unit
  // 1) passes, 0x10000 fails with count 0, and 0x13003 fails with unit 3. With bit 16 clear, count
  // and unit are not judged.
  const int Sec = Ini.ReadInteger(kCleanup, "SecOptions", kDefaultSecOptions);
  const int SecCount = Sec & 0xFFF, SecUnit = (Sec >> 12) & 0xF;
  if (Task.Subject == kSubjectSecCopies && (Sec & 0x10000) != 0 &&
      (SecCount < 1 || SecCount > 999 || SecUnit > 2))
    Check.Add("SecOptions", SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid age of "
                                         "security copies (1 to 999 weeks, months or years)."),
                                       {std::string(kCleanup), std::string("SecOptions"),
                                        Ini.ReadString(kCleanup, "SecOptions", "")}));
  Check.Filter(Task.FilterRegular, Task.FilterMode, Task.Filter);
}

}  // namespace

// Returns an empty string when the synchronisation can be applied, otherwise a translated reason.
// The subject is tested before FTP, so a task that breaks both rules reports the subject. FTP is
// refused with kSyncOrigin only; with kSyncDir it passes. The fragments are marked with N_ and
// translated when the message is built.
std::string CleanupSyncRefusal(const TCleanupTask& Task) {
  if (Task.Sync == kSyncOff) return std::string();
  const char* What = nullptr;
  if (Task.Subject == kSubjectRootDirs)
    What = N_("root directories are not compared with a source");
  else if (Task.Subject == kSubjectSecCopies)
    What = N_("security copies are not compared with a source");
  else if (Task.CuFtp && Task.Sync == kSyncOrigin)
    What = N_("a folder on an FTP server is not compared with the source of its drive folders");
  if (What == nullptr) return std::string();
  return SafeFormat(_("Section [%s], key \"%s\": synchronisation (Sync=%u) cannot be applied: %s. "
                      "Nothing was deleted."),
                    {std::string(kCleanup), std::string("Sync"), Task.Sync, std::string(_(What))});
}

// Unpacks the word and repairs it on the way: the count is held to 1 to 999 and an unknown unit
// becomes 0. 0x12005 gives count 5, unit 2, enabled; 0x3000 gives count 1, unit 0, disabled.
TSecAge DecodeSecOptions(int Word) {
  TSecAge Age;
  Age.Count = Word & 0xFFF;
  if (Age.Count < 1) Age.Count = 1;
  if (Age.Count > 999) Age.Count = 999;
  const int Unit = (Word >> 12) & 0xF;
  Age.Unit = Unit == 1 || Unit == 2 ? Unit : 0;
  Age.Enabled = (Word & 0x10000) != 0;
  return Age;
}

// Inverse of DecodeSecOptions for counts 1 to 999 and units 0 to 2: count 5, unit 2, enabled packs
// to 0x12005. The fields are masked, not clamped, so a count of 4096 would be stored as 0 and
// decode as 1.
int EncodeSecOptions(const TSecAge& Age) {
  return (Age.Count & 0xFFF) | ((Age.Unit & 0xF) << 12) | (Age.Enabled ? 0x10000 : 0);
}

// Gives the state that both readers start from. The plain assignment wipes the whole task, so it
// has to come before the defaults taken from the global settings, the current day and the helper
// functions.
void ResetCleanupTask(TCleanupTask& Task) {
  Task = TCleanupTask();
  const TZvSecCopySettings& Names = ZvSettings.SecCopySettings;
  Task.BakSec.DirPrefix = Names.BakPrefix;
  Task.BakSec.FileSuffix = Names.BakSuffix;
  Task.SyncSec.DirPrefix = Names.SyncPrefix;
  Task.SyncSec.FileSuffix = Names.SyncSuffix;
  UpdateBDateSeparator(Task.BakSec);
  UpdateBDateSeparator(Task.SyncSec);
  Task.DriveIdent = DefaultTaskDriveIdent();
  Task.ProtMode = GetProtocolMode(kLogCleanup);
  Task.Date = Today();
  // The filter text starts as a match-all pattern, not as an empty string.
  Task.Filter = TTextFilter(true, true).GetMatchAll();
  ResetFtpParams(Task.FtpPar);
  ResetMailData(Task.MailData);
}

// Old state is dropped first, so a filter object can be reused. The text is set last, once syntax
// and mode are in place.
void MakeCleanupFilter(const TCleanupTask& Task, TTextFilter& Filter) {
  Filter.Reset();
  Filter.SetRegular(Task.FilterRegular);
  Filter.SetMode(Task.FilterMode);
  Filter.SetFilter(Task.Filter);
}

// Returns false only if the file cannot be opened, and Task has then already been reset, so the
// caller's former values are gone. Bad values do not make the read fail; they are replaced and,
// where checked, reported through Findings.
bool ReadCleanupTaskFile(const std::string& FileName, TCleanupTask& Task, std::string& Message,
                         std::vector<TTaskFileFinding>* Findings) {
  ResetCleanupTask(Task);
  const std::unique_ptr<TUnicodeIniFile> Ini = OpenTaskFileForRead(FileName, Message);
  if (!Ini) return false;
  Task.CJobName = FileName;
  Task.Directory = Ini->ReadString(kCleanup, "Directory", "");
  const int Count = Ini->ReadInteger(kCleanup, "TimeCount", 0);
  const int Mode = Ini->ReadInteger(kCleanup, "Mode", 2);
  // A nonzero count marks the layout in which Mode and TimeCount are independent, so both are
  // taken as they stand and range-checked below.
  if (Count != 0) {
    Task.AgeMode = Mode;
    Task.TimeCount = Count;
  } else {
    // Files of older versions knew fixed periods only.
    static const int kOld[5][2] = {{0, 1}, {2, 1}, {2, 4}, {3, 6}, {4, 1}};
    // Mode picks a row of the table: 3 becomes mode 3 with count 6, and 1 becomes mode 2 with
    // count 1. With both keys absent, Mode defaults to 2 and yields mode 2 with count 4. Other
    // numbers pass through with count 1, and the guard keeps the index inside the table.
    Task.AgeMode = Mode >= 1 && Mode <= 4 ? kOld[Mode][0] : Mode;
    Task.TimeCount = Mode >= 1 && Mode <= 4 ? kOld[Mode][1] : 1;
  }
  if (Task.AgeMode < kCleanAgeAll || Task.AgeMode > kCleanAgeSince) Task.AgeMode = kCleanAgeAll;
  // Negative counts reach this point too, since only 0 is special above: -5 becomes 1 and 5000
  // becomes 999.
  Task.TimeCount = std::min(std::max(Task.TimeCount, 1), 999);
  TDateTime Date = 0;
  // The time of day is cut off and a future date is pulled back to today; unreadable text also
  // gives today.
  Task.Date = TryStrToDateTime(Ini->ReadString(kCleanup, "Date", ""), Date)
                  ? std::min(std::floor(Date), Today())
                  : Today();
  Task.DriveIdent = Ini->ReadString(kCleanup, "DriveId", Task.DriveIdent);
  const int Sync = Ini->ReadInteger(kCleanup, "Sync", kSyncOff);
  Task.Sync = Sync == kSyncOrigin || Sync == kSyncDir ? Sync : kSyncOff;
  Task.SyncDir = Ini->ReadString(kCleanup, "SyncDir", "");
  const int Subject = Ini->ReadInteger(kCleanup, "Subject", kSubjectFiles);
  Task.Subject = Subject == kSubjectRootDirs || Subject == kSubjectSecCopies ? Subject : kSubjectFiles;
  ReadSecSettings(*Ini, Task.BakSec, Task.SyncSec);
  Task.SecOptions = Ini->ReadInteger(kCleanup, "SecOptions", kDefaultSecOptions);
  // The reset value supplies the default, reduced to its low three bits; a number in the file is
  // taken unmasked.
  Task.ProtMode = Ini->ReadInteger(kCleanup, "LogFile", Task.ProtMode & 7);
  Task.TaskLogName = Ini->ReadString(kCleanup, "LogName", "");
  Task.UseRecycler = Ini->ReadBool(kCleanup, "UseRecycler", false);
  Task.EmptyDirs = Ini->ReadBool(kCleanup, "EmptyDirs", true);
  Task.EmptyRoot = Ini->ReadBool(kCleanup, "EmptyRoot", true);
  Task.Compressed = Ini->ReadBool(kCleanup, "Compressed", true);
  Task.IgnoreEnc = Ini->ReadBool(kCleanup, "IgnoreEnc", true);
  Task.FreeSpace = Ini->ReadBool(kCleanup, "FreeSpace", false);
  Task.SpaceSize = Ini->ReadInt64(kCleanup, "SpaceSize", kDefaultSpaceSize);
  const int Types = Ini->ReadInteger(kCleanup, "Types", kTypesAll);
  Task.TypesMode = Types == kTypesOnly || Types == kTypesExcept ? Types : kTypesAll;
  Task.TypeList = Ini->ReadString(kCleanup, "TypeList", "");
  ReadTaskFilter(*Ini, kCleanup, Task.FilterRegular, Task.FilterMode, Task.Filter);
  Task.CuFtp = Ini->ReadBool(kCleanup, "FtpBackup", false);
  ReadFtpParams(*Ini, kFtpSection, Task.FtpPar);
  ReadTaskMail(*Ini, kCleanup, Task.MailData, Task.MailMode);
  Task.UserAccount = Ini->ReadString(kUser, "Username", "");
  // The password is read only when a user name goes with it; otherwise UserPwd stays as the reset
  // left it.
  if (!Task.UserAccount.empty()) Task.UserPwd = ReadStoredPassword(*Ini, kUser, "Password");
  // Must stay last, as it needs the finished task, including the FTP and mail choices, to decide
  // which raw values are relevant.
  CheckCleanupValues(*Ini, Task, Findings);
  return true;
}

// Task is not const because CJobName takes the new file name, but only after everything was saved.
// On failure it keeps the old name and Message holds the error.
bool WriteCleanupTaskFile(const std::string& FileName, TCleanupTask& Task, std::string& Message) {
  const std::string Failed = SafeFormat(_("Error saving task \"%s\"!"), {FileName});
  std::string UserPwd;
  // Done before the file is opened for writing, so a password that cannot be stored ends the save
  // at once.
  if (!StorePassword(Task.UserPwd, UserPwd)) {
    Message = Failed;
    return false;
  }
  std::unique_ptr<TUnicodeIniFile> Ini = OpenTaskFileForWrite(FileName, kCleanup);
  Ini->WriteString(kCleanup, "Directory", Task.Directory);
  Ini->WriteInteger(kCleanup, "Mode", Task.AgeMode);
  // Must not be 0 here: mode 2 with count 0 would be read back through the fixed-period table as
  // count 4.
  Ini->WriteInteger(kCleanup, "TimeCount", Task.TimeCount);
  Ini->WriteString(kCleanup, "Date", FormatDateTime("yyyy-mm-dd", Task.Date));
  Ini->WriteInteger(kCleanup, "Types", Task.TypesMode);
  Ini->WriteInteger(kCleanup, "Subject", Task.Subject);
  Ini->WriteBool(kCleanup, "Compressed", Task.Compressed);
  Ini->WriteBool(kCleanup, "IgnoreEnc", Task.IgnoreEnc);
  Ini->WriteBool(kCleanup, "FreeSpace", Task.FreeSpace);
  Ini->WriteInt64(kCleanup, "SpaceSize", Task.SpaceSize);
  Ini->WriteString(kCleanup, "TypeList", Task.TypeList);
  Ini->WriteString(kCleanup, "DriveId", Task.DriveIdent);
  Ini->WriteInteger(kCleanup, "Sync", Task.Sync);
  Ini->WriteString(kCleanup, "SyncDir", Task.SyncDir);
  Ini->WriteBool(kCleanup, "UseRecycler", Task.UseRecycler);
  Ini->WriteBool(kCleanup, "EmptyDirs", Task.EmptyDirs);
  Ini->WriteBool(kCleanup, "EmptyRoot", Task.EmptyRoot);
  WriteSecSettings(*Ini, Task.BakSec, Task.SyncSec);
  Ini->WriteInteger(kCleanup, "SecOptions", Task.SecOptions);
  WriteTaskFilter(*Ini, kCleanup, Task.FilterRegular, Task.FilterMode, Task.Filter);
  Ini->WriteInteger(kCleanup, "LogFile", Task.ProtMode);
  Ini->WriteString(kCleanup, "LogName", Task.TaskLogName);
  if (!FinishTaskFile(*Ini, kCleanup, Task.CuFtp, Task.FtpPar, Task.MailMode, Task.MailData,
                      Task.UserAccount, UserPwd, Failed, Message))
    return false;
  Task.CJobName = FileName;
  return true;
}

// Restores the last used settings with rules that differ from ReadCleanupTaskFile: no fixed-period
// table, an invalid mode becomes 2 instead of kCleanAgeAll, a future date is kept, and no findings
// are collected. With Mode and TimeCount absent the result is mode 2 with count 1, not 4.
void LoadCleanupSettings(const TUnicodeIniFile& Ini, TCleanupTask& Task, TCleanupHistory& History) {
  ResetCleanupTask(Task);
  const int Mode = Ini.ReadInteger(kCleanup, "Mode", 2);
  Task.AgeMode = Mode >= kCleanAgeAll && Mode <= kCleanAgeSince ? Mode : 2;
  Task.TimeCount = std::min(std::max(Ini.ReadInteger(kCleanup, "TimeCount", 0), 1), 999);
  TDateTime Date = 0;
  // Unreadable text leaves the date of today that the reset has set.
  if (TryStrToDateTime(Ini.ReadString(kCleanup, "Date", ""), Date)) Task.Date = std::floor(Date);
  Task.TypeList = Ini.ReadString(kCleanup, "TypeList", "");
  const int Types = Ini.ReadInteger(kCleanup, "Types", kTypesAll);
  // A restriction by type counts only if the list has entries; with an empty list the mode goes
  // back to all types.
  Task.TypesMode = !Task.TypeList.empty() && (Types == kTypesOnly || Types == kTypesExcept)
                       ? Types
                       : kTypesAll;
  Task.Compressed = Ini.ReadBool(kCleanup, "Compressed", true);
  Task.IgnoreEnc = Ini.ReadBool(kCleanup, "IgnoreEnc", true);
  const int Subject = Ini.ReadInteger(kCleanup, "Subject", kSubjectFiles);
  Task.Subject = Subject == kSubjectRootDirs || Subject == kSubjectSecCopies ? Subject : kSubjectFiles;
  Task.UseRecycler = Ini.ReadBool(kCleanup, "UseRecycler", false);
  Task.EmptyDirs = Ini.ReadBool(kCleanup, "EmptyDirs", true);
  // SaveCleanupSettings does not write this option, so it starts switched on each time.
  Task.EmptyRoot = true;
  ReadSecSettings(Ini, Task.BakSec, Task.SyncSec);
  Task.SecOptions = Ini.ReadInteger(kCleanup, "SecOptions", kDefaultSecOptions);
  ReadTaskFilter(Ini, kCleanup, Task.FilterRegular, Task.FilterMode, Task.Filter);
  ReadTaskHistory(Ini, "CSource", kCleanupHistoryMax, History.Sources);
  ReadTaskHistory(Ini, "CSyncDir", kCleanupHistoryMax, History.SyncDirs);
  // The folder itself is not stored among the settings; the first history entry stands in for it.
  if (!History.Sources.empty()) Task.Directory = History.Sources.front();
  // Synchronisation is not carried over from the last use, although its folder history is.
  Task.Sync = kSyncOff;
}

void SaveCleanupSettings(TUnicodeIniFile& Ini, const TCleanupTask& Task,
                         const TCleanupHistory& History) {
  WriteTaskHistory(Ini, "CSource", kCleanupHistoryMax, History.Sources);
  WriteTaskHistory(Ini, "CSyncDir", kCleanupHistoryMax, History.SyncDirs);
  // Clears the section so that only the keys written below remain. Options left out here, such as
  // FreeSpace, Sync and EmptyRoot, therefore do not persist.
  Ini.EraseSection(kCleanup);
  Ini.WriteInteger(kCleanup, "Subject", Task.Subject);
  Ini.WriteInteger(kCleanup, "Mode", Task.AgeMode);
  Ini.WriteInteger(kCleanup, "TimeCount", Task.TimeCount);
  Ini.WriteString(kCleanup, "Date", FormatDateTime("yyyy-mm-dd", Task.Date));
  Ini.WriteInteger(kCleanup, "Types", Task.TypesMode);
  Ini.WriteBool(kCleanup, "UseRecycler", Task.UseRecycler);
  Ini.WriteBool(kCleanup, "EmptyDirs", Task.EmptyDirs);
  Ini.WriteBool(kCleanup, "Compressed", Task.Compressed);
  Ini.WriteBool(kCleanup, "IgnoreEnc", Task.IgnoreEnc);
  Ini.WriteString(kCleanup, "TypeList", Task.TypeList);
  WriteSecSettings(Ini, Task.BakSec, Task.SyncSec);
  Ini.WriteInteger(kCleanup, "SecOptions", Task.SecOptions);
  WriteTaskFilter(Ini, kCleanup, Task.FilterRegular, Task.FilterMode, Task.Filter);
  Ini.DeleteKey(kCleanup, "LogFile");
  Ini.WriteString(kCleanup, "DriveId", Task.DriveIdent);
}
