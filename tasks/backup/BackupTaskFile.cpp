/*
 * Translates a backup task between TBackupTaskData and its ini-style file. Reading resets the
 * task, loads the file, fills the global, mail, user and filter settings, checks them and then
 * appends the source entries. Writing enciphers the secrets first, fills a cleared ini object in
 * memory and saves it in one step, so an early return leaves the file on disk as it was. After a
 * run only the counters and a few run-related keys are written back, into the file as it stands by
 * then. ReadGlobal and WriteFullGlobal mirror each other: a key added to one is needed in the
 * other, with the same encoding of its values.
 */
#include "tasks/backup/BackupTaskFile.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "BuildInfo.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/IniFileUtils.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "core/VolumePaths.h"
#include "platform/SysErrors.h"
#include "engine/Crypt.h"
#include "tasks/backup/BackupTaskDirs.h"
#include "tasks/backup/DirFilters.h"
#include "tasks/backup/ExtensionListScan.h"
#include "tasks/backup/SecCopyNames.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/TaskFileValues.h"

namespace {

const char* const kGlobal = "Global";
const char* const kUser = "User";
const char* const kDirFilter = "DirFilter";
const char* const kProgramName = "Zembra";
const char* const kDateTimeFormat = "yyyy-mm-dd hh:nn:ss";
const char* const kMailProfileNoComp =
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
    "otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";

// Stored passwords hold at most this many characters.
constexpr int kStoredPasswordLength = 64;

// Reading and StoreSecrets both take the key from here, so a change to it makes the passwords and
// enciphered commands already stored unreadable.
std::string CipherKey() {
  std::string Key;
  UnscrambleKey(CryptKeyHex, Key);
  return Key;
}

// The false has to match the flag StoreSecrets gives EncryptPassword for passwords; commands use
// true on both sides. A missing key is deciphered as an empty text.
std::string ReadPassword(const TUnicodeIniFile& Ini, const std::string& Section,
                         const std::string& Key, const std::string& CryptKey) {
  std::string Result;
  DecryptPassword(CryptKey, Ini.ReadString(Section, Key, ""), false, Result);
  return Result;
}

// Files written before quotes were stored as they are kept them as "#".
std::string ReadQuotedText(const TUnicodeIniFile& Ini, const std::string& Key, bool RawQuotes) {
  std::string Value = Ini.ReadString(kGlobal, Key, "");
  return RawQuotes ? Value : ReplaceChar(Value, U'#', U'"');
}

// A deciphered command is returned as it is, without the change of "#" to quotes. WriteTaskNote
// relies on this: it leaves enciphered commands alone when it switches a file to raw quotes.
std::string ReadCommand(const TUnicodeIniFile& Ini, const std::string& Key, bool Enciphered,
                        bool RawQuotes, const std::string& CryptKey) {
  if (!Enciphered) return ReadQuotedText(Ini, Key, RawQuotes);
  std::string Result;
  DecryptPassword(CryptKey, Ini.ReadString(kGlobal, Key, ""), true, Result);
  return Result;
}

// A missing or unreadable text gives 0, the value LastBackupText writes as an empty text, so a
// task without a last backup keeps that state through saving and loading.
TDateTime ReadDateTime(const TUnicodeIniFile& Ini, const std::string& Key) {
  TDateTime Value = 0;
  if (!TryStrToDateTime(Ini.ReadString(kGlobal, Key, ""), Value)) return 0;
  return Value;
}

// Always names the section Global and leaves the entry index at its default. A caller with a
// finding for another section changes Section on the element just appended.
void AddFinding(TTaskFileResult& Result, const char* Key, const std::string& Message) {
  TTaskFileFinding Finding;
  Finding.Section = kGlobal;
  Finding.Key = Key;
  Finding.Message = Message;
  Result.Findings.push_back(std::move(Finding));
}

// A value out of range becomes the default, not the nearest bound: with Default 0 and Max 3 a
// stored 7 gives 0. Callers cast the result to an enumeration, so Max must be its last value and
// Default must lie within it.
int ClampedInt(const TUnicodeIniFile& Ini, const std::string& Section, const std::string& Key,
               int Default, int Max) {
  int Value = Ini.ReadInteger(Section, Key, Default);
  return Value < 0 || Value > Max ? Default : Value;
}

// The text depends on the language of the program, which is why it is not stored. StoredZipName
// finds its end by the first "-", so a translation must not hold that character.
std::string RootDirZipPrefix() { return _("<root directory>"); }

// With DestMode 5 the run puts each root folder's name in front of the zip
// name, so only the part from its first "-" on is stored.
std::string StoredZipName(const TBackupTaskData& Task) {
  if (Task.DestMode != 5) return Task.ZipName;
  // "<root directory>-full.zip" is stored as "-full.zip", and ReadGlobal puts the prefix in front
  // again. A name without "-" is stored empty and comes back as the prefix alone.
  const size_t Dash = Task.ZipName.find('-');
  return Dash == std::string::npos ? std::string() : Task.ZipName.substr(Dash);
}

std::string LastBackupText(TDateTime Value) {
  return Value == 0 ? std::string() : FormatDateTime(kDateTimeFormat, Value);
}

void ReadSecCopySettings(const TUnicodeIniFile& Ini, TBackupTaskData& Task) {
  const TZvSecCopySettings& Defaults = ZvSettings.SecCopySettings;
  Task.KeepBak = Ini.ReadBool(kGlobal, "BakFiles", false);
  Task.BakSec.DirMode =
      static_cast<TSecDirMode>(ClampedInt(Ini, kGlobal, "BakSecMode", 0, sdRootDrive));
  Task.BakSec.DirPrefix = Ini.ReadString(kGlobal, "BakPrefix", Defaults.BakPrefix);
  Task.BakSec.FileSuffix = Ini.ReadString(kGlobal, "BakSuffix", Defaults.BakSuffix);
  // One key carries the suffix together with the three history values. WriteSecCopySettings joins
  // them with BuildBakSuffix, so the two functions have to stay the inverse of each other.
  ParseBakSuffix(Task.BakSec.FileSuffix, Task.BakSec.MaxHist, Task.BakSec.MinHist,
                 Task.BakSec.AgeInWeeks);
  Task.KeepSync = Ini.ReadBool(kGlobal, "SyncFiles", false);
  Task.SyncSec.DirMode =
      static_cast<TSecDirMode>(ClampedInt(Ini, kGlobal, "SyncSecMode", 0, sdRootDrive));
  Task.SyncSec.DirPrefix = Ini.ReadString(kGlobal, "SyncPrefix", Defaults.SyncPrefix);
  Task.SyncSec.DirSuffix = Ini.ReadString(kGlobal, "DirSuffix", "");
  Task.SyncSec.FileSuffix = Ini.ReadString(kGlobal, "SyncSuffix", Defaults.SyncSuffix);
  // The default given to ReadString above covers a missing key; this also covers a key that is
  // there but empty. Only sdNone needs it: in the other modes an empty suffix is accepted.
  if (Task.SyncSec.DirMode == sdNone && Task.SyncSec.FileSuffix.empty())
    Task.SyncSec.FileSuffix = Defaults.SyncSuffix;
}

void WriteSecCopySettings(TUnicodeIniFile& Ini, const TBackupTaskData& Task) {
  Ini.WriteBool(kGlobal, "BakFiles", Task.KeepBak);
  Ini.WriteInteger(kGlobal, "BakSecMode", Task.BakSec.DirMode);
  Ini.WriteString(kGlobal, "BakPrefix", Task.BakSec.DirPrefix);
  Ini.WriteString(kGlobal, "BakSuffix",
                  BuildBakSuffix(Task.BakSec.FileSuffix, Task.BakSec.MaxHist, Task.BakSec.MinHist,
                                 Task.BakSec.AgeInWeeks));
  Ini.WriteBool(kGlobal, "SyncFiles", Task.KeepSync);
  Ini.WriteInteger(kGlobal, "SyncSecMode", Task.SyncSec.DirMode);
  Ini.WriteString(kGlobal, "SyncPrefix", Task.SyncSec.DirPrefix);
  Ini.WriteString(kGlobal, "DirSuffix", Task.SyncSec.DirSuffix);
  Ini.WriteString(kGlobal, "SyncSuffix", Task.SyncSec.FileSuffix);
}

void ReadFtpAndMail(const TUnicodeIniFile& Ini, TBackupTaskData& Task) {
  ReadFtpParams(Ini, kFtpSection, Task.FtpPar);
  ReadMailData(Ini, "Mail", Task.MailData);
  // A mode without a server and recipients to send to is no mail at all.
  const int SendMail = ClampedInt(Ini, kGlobal, "SendMail", 0, mmError);
  // Needs the mail data read just above. A mode dropped here is lost for good once the task is
  // saved, because WriteFullGlobal stores the reduced MailMode.
  const bool MailConfigured = !Task.MailData.SMTP.empty() && !Task.MailData.Recipients.empty();
  Task.MailMode = MailConfigured ? static_cast<TMailMode>(SendMail) : mmNone;
}

// The section whose password cannot be stored whole; empty when all could.
std::string WriteFtpAndMail(TUnicodeIniFile& Ini, const TBackupTaskData& Task) {
  // Stops at the first section that is refused. What has been written by then is only in memory,
  // and WriteTaskFile returns without saving it.
  if (!WriteFtpParams(Ini, kFtpSection, Task.FtpPar)) return kFtpSection;
  if (!WriteMailData(Ini, "Mail", Task.MailData)) return "Mail";
  return "";
}

// The mask of a "DirFilter" entry. Older versions stored "description|mask"
// for masks; an expression ("#..." but not "##...") may hold "|" itself.
std::string ReadDirFilterMask(const std::string& Stored) {
  // The quotes go first, so that the test for an expression sees the leading "#". That test must
  // come before the search for "|", or an expression with alternatives would lose its first part.
  // A stored "Temporary files|*.tmp" gives "*.tmp", and a text without "|" is the mask as a whole.
  std::string Mask = UnquoteValue(Stored);
  if (IsDirPatternExpression(Mask)) return Mask;
  size_t Bar = Mask.find('|');
  return Bar == std::string::npos ? Mask : Mask.substr(Bar + 1);
}

// Expects a task that has just been reset. The order of the reads matters: several settings hold
// only together with another one (Compress, Encrypt, IgnoreJunctions, DestMode) and are switched
// off here when that one does not allow them, so the governing key has to be read first.
void ReadGlobal(const TUnicodeIniFile& Ini, TBackupTaskData& Task, const std::string& CryptKey) {
  const TZvSettings& Settings = ZvSettings;
  const bool RawQuotes = Ini.ReadBool(kGlobal, "RawQuotes", false);
  Task.BuFtp = Ini.ReadBool(kGlobal, "FtpBackup", false);
  Task.Destination = Ini.ReadString(kGlobal, "Destination", "");
  Task.TaskNote = ReadQuotedText(Ini, "Note", RawQuotes);
  Task.TaskPwd = ReadPassword(Ini, kGlobal, "TaskPwd", CryptKey);
  Task.DriveId = Ini.ReadString(kGlobal, "DriveId", Settings.OtherSettings.DefDriveId);
  // Older files kept the rate with the FTP settings.
  const int FtpSpeed = Ini.ReadInteger(kFtpSection, "Speed", 0);
  // With "Speed" missing here and 500 in the FTP section, the default gives 500; with 0 stored
  // here, the next line gives 500 too. A 0 in this section therefore counts only while the FTP
  // section has no positive rate.
  Task.MaxRate = Ini.ReadInteger(kGlobal, "Speed", FtpSpeed);
  if (Task.MaxRate == 0 && FtpSpeed > 0) Task.MaxRate = FtpSpeed;
  Task.FullSpeed = Ini.ReadBool(kGlobal, "MaxLoad", true);
  Task.TaskPriority = Ini.ReadInteger(kGlobal, "Priority", 3);
  Task.DeleteSource = Ini.ReadBool(kGlobal, "DeleteFile", false);
  Task.DelSourceDelDir = Ini.ReadInteger(kGlobal, "DeleteDirs", 0);
  Task.Verify = Ini.ReadBool(kGlobal, "Verify", false);
  // Kept as the user set it: whether shadow copies can be made is decided
  // where the task runs.
  Task.UseVss = Ini.ReadBool(kGlobal, "UseVss", false);
  Task.Compress = Ini.ReadBool(kGlobal, "Compress", Settings.CopySettings.CompMode != 0);
  // True only together with Compress, which has to be read before. WriteFullGlobal and
  // WriteShortGlobal apply the same condition.
  Task.ZipCompress = Ini.ValueExists(kGlobal, "CompressAsZip") &&
                     Ini.ReadBool(kGlobal, "CompressAsZip", false) && Task.Compress;
  // Three cases: "#" is a list left empty on purpose, an empty or missing text takes the list of
  // the program settings, anything else is the list itself. WriteFullGlobal writes "#" for an
  // empty list; without it the list would come back filled with the defaults.
  std::string NoComp = Ini.ReadString(kGlobal, "NoCompTypes", "");
  if (NoComp == "#")
    Task.NoCompTypes.clear();
  else
    Task.NoCompTypes = NoComp.empty() ? Settings.CopySettings.NoCompress : NoComp;

  // 0 or less is no encryption, 2 and 3 fix the key length at kl128 and kl256, and every other
  // positive number means klAuto. So 1 and 7 both read as klAuto, and the next save turns the 7
  // into 1.
  const int EncryptValue = Ini.ReadInteger(kGlobal, "Encrypt", 0);
  Task.Encrypt = EncryptValue > 0;
  Task.KeyLength = EncryptValue == 2 ? kl128 : EncryptValue == 3 ? kl256 : klAuto;
  // The spelling without the "t" wins where it is present. WriteFullGlobal deletes that key and
  // writes the other one; if it stayed, its old value would hide the new one at the next read.
  const char* FilenamesKey =
      Ini.ValueExists(kGlobal, "EncrypFilenames") ? "EncrypFilenames" : "EncryptFilenames";
  Task.EncryptFilenames = Ini.ReadBool(kGlobal, FilenamesKey, false) && Task.Encrypt;
  Task.EncChg = Ini.ReadBool(kGlobal, "ChangedEnc", false);
  // The state to compare with later: WriteFullGlobal marks the encryption as changed when Encrypt
  // no longer equals LastCrypt.
  Task.LastCrypt = Task.Encrypt;
  Task.FixPassword = Ini.ReadBool(kGlobal, "FixPassword", false) && Task.Encrypt;
  Task.CryptPwd = ReadPassword(Ini, kGlobal, "Password", CryptKey);
  // Judged after deciphering, so a stored password that yields nothing counts as none: a fixed
  // password is never empty after reading. Without encryption the password is dropped as well.
  if (Task.FixPassword && Task.CryptPwd.empty()) Task.FixPassword = false;
  if (!Task.Encrypt) Task.CryptPwd.clear();

  Task.FnMode = static_cast<TTextChange>(ClampedInt(Ini, kGlobal, "ChangeNames", 0, tcUpper));
  // The default depends on BuFtp, read near the top of this function.
  Task.TaskBufferSize = Ini.ReadInteger(
      kGlobal, "BufferSize",
      Task.BuFtp ? Settings.CopySettings.FTPBufferSize : Settings.CopySettings.BufferSize);
  Task.CopyTimeout = Ini.ReadInteger(kGlobal, "Timeout", 60);
  Task.TimeOutMax = Ini.ReadInteger(kGlobal, "TimeoutMax", 5);
  // One number holds two settings: the bit kLogShowErrors goes to ShowErrors, the remaining bits
  // to TaskProtMode. WriteFullGlobal joins them again. The mask 0x47 limits only the default from
  // the program settings, not a stored value.
  const int LogMode = Ini.ReadInteger(kGlobal, "LogFile", Settings.LogSettings.LogMode & 0x47);
  Task.ShowErrors = (LogMode & kLogShowErrors) != 0;
  Task.TaskProtMode = LogMode & ~kLogShowErrors;
  Task.TaskLogName = Ini.ReadString(kGlobal, "LogName", "");
  Task.DeltaTime = Ini.ReadInteger(kGlobal, "Timespan", 2);
  Task.DstIgnore = Ini.ReadInteger(kGlobal, "IgnoreDst", 2);
  // Without this key two switches decide: CompareExact off gives 0, CompareExact alone gives 1,
  // and CompareExact with CompareSize gives 2. CompareSize alone has no effect. A stored number
  // above 3 falls back to 0.
  if (Ini.ValueExists(kGlobal, "CompareMode")) {
    Task.CompareMode = ClampedInt(Ini, kGlobal, "CompareMode", 0, 3);
  } else if (Ini.ReadBool(kGlobal, "CompareExact", false)) {
    Task.CompareMode = Ini.ReadBool(kGlobal, "CompareSize", false) ? 2 : 1;
  } else {
    Task.CompareMode = 0;
  }
  Task.IgnoreJunctions = Ini.ReadBool(kGlobal, "IgnoreJunctions", true);
  // IgnoreJunctions overrules both settings and is on when its key is missing. A file with
  // "FollowJunctions" set to 1 but no "IgnoreJunctions" therefore reads as not following them.
  Task.UseJunctions = !Task.IgnoreJunctions && Ini.ReadBool(kGlobal, "AllowJunctions", false);
  Task.FollowJunctions = !Task.IgnoreJunctions && Ini.ReadBool(kGlobal, "FollowJunctions", false);
  Task.ScanDirs = Ini.ReadBool(kGlobal, "ScanDirectories", false);
  Task.NoWriteCache = Ini.ReadBool(kGlobal, "NoWriteCache", false);
  Task.WriteTsFile = Ini.ReadBool(kGlobal, "TimestampFile", false);
  Task.SkipDir = Ini.ReadBool(kGlobal, "SkipUnavailDir", false);
  Task.DisplayOff = Ini.ReadBool(kGlobal, "AllowDisplayOff", false);
  Task.NoVolCheck = Ini.ReadBool(kGlobal, "NoVolumeCheck", false);
  Task.ReplMode = static_cast<TCharRepl>(ClampedInt(Ini, kGlobal, "ReplMode", 0, cpSimple));
  Task.ReplChar = Ini.ReadInteger(kGlobal, "ReplChar", 126);

  Task.DestMode = ClampedInt(Ini, kGlobal, "DestMode", 0, 7);
  Task.UserZipName = Ini.ReadString(kGlobal, "ZipDefault", DefaultZipName());
  const std::string ZipName = Ini.ReadString(kGlobal, "ZipName", "");
  // The prefix is shown to the user but not stored, see StoredZipName. In the other modes an empty
  // stored name takes the default name.
  if (Task.DestMode == 5)
    Task.ZipName = RootDirZipPrefix() + ZipName;
  else
    Task.ZipName = ZipName.empty() ? Task.UserZipName : ZipName;
  if (Task.ZipName.empty()) Task.ZipName = Task.UserZipName;
  Task.MaxZipSize = Ini.ReadInt64(kGlobal, "ZipSize", 0);
  // Has to come after DestMode is read; the block above could only check Encrypt. With DestMode 3
  // a stored "EncryptFilenames" of 1 ends as false, with DestMode 4 it stays.
  if (Task.DestMode < 4) Task.EncryptFilenames = false;

  Task.SyncMode = ClampedInt(Ini, kGlobal, "SyncMode", 0, 3);
  Task.SyncBefore = Ini.ReadBool(kGlobal, "SyncBefore", false);
  Task.UseRecycler = Ini.ReadBool(kGlobal, "UseRecycler", false);
  ReadSecCopySettings(Ini, Task);

  Task.CopySummary = Ini.ReadBool(kGlobal, "CopySummary", false);
  Task.CopyAltStreams = Ini.ReadBool(kGlobal, "CopyAltStreams", false);
  Task.CopyPermissions = Ini.ReadBool(kGlobal, "CopyPermissions", false);
  Task.CopyCreationTime = Ini.ReadBool(kGlobal, "CreationTime", true);
  Task.CopyNoAttributes = Ini.ReadBool(kGlobal, "CopyNoAttributes", false);
  Task.EmptyDirs = Ini.ReadBool(kGlobal, "EmptyDirs", false);

  // Read before the two commands, because it decides whether their texts are deciphered. Only
  // exactly 1 means enciphered; WriteTaskNote tests the same number.
  Task.CmdEnc = Ini.ReadInteger(kGlobal, "EncryptCommands", 0) == 1;
  Task.BuPreCmd.Command = ReadCommand(Ini, "PreCommand", Task.CmdEnc, RawQuotes, CryptKey);
  Task.BuPreCmd.Wait = Ini.ReadInteger(kGlobal, "PreWait", 0);
  Task.BuPreCmd.ErrorLevel = Ini.ReadInteger(kGlobal, "PreErrorLevel", 1);
  Task.BuPostCmd.Command = ReadCommand(Ini, "PostCommand", Task.CmdEnc, RawQuotes, CryptKey);
  Task.BuPostCmd.Wait = Ini.ReadInteger(kGlobal, "PostWait", 0);
  Task.BuPostCmd.ErrorLevel = Ini.ReadInteger(kGlobal, "PostConditions", 1);

  Task.ClearDest = Ini.ReadBool(kGlobal, "ClearDest", false);
  Task.ArchBit = Ini.ReadBool(kGlobal, "ArchBit", false);
  Task.UseArch = Ini.ReadBool(kGlobal, "UseArch", false);
  Task.OnlyArch = Ini.ReadBool(kGlobal, "OnlyArch", false);
  // OnlyArch has a meaning only with ClearDest or UseArch. ArchBit may stand alone from DestMode 4
  // on: with both switches off, a stored 1 is dropped for DestMode 0 and kept for DestMode 4.
  if (!Task.ClearDest && !Task.UseArch) {
    Task.OnlyArch = false;
    if (Task.DestMode < 4) Task.ArchBit = false;
  }
  Task.BackupCount = Ini.ReadInteger(kGlobal, "BackupCount", 1);
  Task.LastBackup = ReadDateTime(Ini, "LastBackup");
}

void ReadUserAndFilters(const TUnicodeIniFile& Ini, TBackupTaskData& Task,
                        const TTaskReadOptions& Options, const std::string& CryptKey,
                        TTaskFileResult& Result) {
  // An account from the command line wins over the one in the file. When neither names a user, the
  // account the task already holds stays.
  if (Options.CmdAccount) {
    Task.UserAccount = Options.CmdUser;
    Task.UserPwd = Options.CmdPassword;
  } else if (!Ini.ReadString(kUser, "Username", "").empty()) {
    Task.UserAccount = Ini.ReadString(kUser, "Username", "");
    Task.UserPwd = ReadPassword(Ini, kUser, "Password", CryptKey);
  }
  Task.DirFilters.clear();
  const TStoredCount Count = ReadDirFilterCount(Ini);
  if (Count.Absurd) {
    AddFinding(Result, "Count",
               SafeFormat(_("Section [%s], key \"Count\": %d folder filters cannot be right "
                            "(at most %d)."),
                          {std::string(kDirFilter), Count.Stored, kMaxDirFilterCount}));
    // Corrects the section AddFinding has set. It must follow that call directly, while the new
    // finding is still the last one.
    Result.Findings.back().Section = kDirFilter;
  }
  // A missing or empty number is passed over without ending the loop: with a Count of 3 and no
  // "Mask001", the masks 000 and 002 are read. The next save numbers them without the gap.
  for (int i = 0; i < Count.Usable; ++i) {
    std::string Mask =
        ReadDirFilterMask(Ini.ReadString(kDirFilter, "Mask" + IntToZeroPadded(3, i), ""));
    if (!Mask.empty()) Task.DirFilters.push_back(Mask);
  }
}

// The secrets of the task in their stored form, made before anything is
// written so that a value that cannot be stored stops the write early.
struct TStoredSecrets {
  std::string TaskPwd;
  std::string CryptPwd;
  std::string UserPwd;
  std::string PreCommand;
  std::string PostCommand;
};

// False leaves in Failed the name the error message shows. The encryption password is converted
// only when it is fixed, and the user password only when WithUser is set, so a value that will not
// be stored cannot stop the save by its length.
bool StoreSecrets(const TBackupTaskData& Task, bool WithUser, TStoredSecrets& Stored,
                  std::string& Failed) {
  const std::string Key = CipherKey();
  auto Password = [&](const std::string& Clear, const char* Name, std::string& Out) {
    if (EncryptPassword(Key, Clear, kStoredPasswordLength, false, Out)) return true;
    Failed = Name;
    return false;
  };
  if (!Password(Task.TaskPwd, "TaskPwd", Stored.TaskPwd)) return false;
  if (Task.FixPassword && !Password(Task.CryptPwd, "Password", Stored.CryptPwd)) return false;
  if (WithUser && !Password(Task.UserPwd, "User", Stored.UserPwd)) return false;
  // Plain commands keep their double quotes. That is readable later only because WriteFullGlobal
  // sets RawQuotes in the same file.
  if (!Task.CmdEnc) {
    Stored.PreCommand = Task.BuPreCmd.Command;
    Stored.PostCommand = Task.BuPostCmd.Command;
    return true;
  }
  // Commands go through the padded form, which is not given the limit of kStoredPasswordLength
  // that applies to passwords.
  if (!EncryptPasswordPadded(Key, Task.BuPreCmd.Command, true, Stored.PreCommand)) {
    Failed = "PreCommand";
    return false;
  }
  if (!EncryptPasswordPadded(Key, Task.BuPostCmd.Command, true, Stored.PostCommand)) {
    Failed = "PostCommand";
    return false;
  }
  return true;
}

// The form for a task without source entries: destination, compression, archive name and last
// backup. Everything else is left out, so the next read takes the defaults for it. DirCount is
// written as 0 here because WriteTaskFile sets it only in the full form.
void WriteShortGlobal(TUnicodeIniFile& Ini, const TBackupTaskData& Task) {
  Ini.WriteString(kGlobal, "Destination", Task.Destination);
  Ini.WriteBool(kGlobal, "Compress", Task.Compress);
  Ini.WriteBool(kGlobal, "CompressAsZip", Task.Compress && Task.ZipCompress);
  Ini.WriteString(kGlobal, "NoCompTypes", Task.NoCompTypes);
  Ini.WriteInteger(kGlobal, "DestMode", Task.DestMode);
  Ini.WriteString(kGlobal, "ZipDefault", Task.UserZipName);
  Ini.WriteString(kGlobal, "ZipName", StoredZipName(Task));
  Ini.WriteString(kGlobal, "LastBackup", LastBackupText(Task.LastBackup));
  Ini.WriteInteger(kGlobal, "DirCount", 0);
}

// Takes passwords and commands from Stored and never from Task, so no password gets into the file
// unenciphered. DirCount is missing on purpose: WriteTaskFile adds it once it knows how many
// sections were written.
void WriteFullGlobal(TUnicodeIniFile& Ini, const TBackupTaskData& Task,
                     const TStoredSecrets& Stored) {
  Ini.WriteBool(kGlobal, "FtpBackup", Task.BuFtp);
  Ini.WriteString(kGlobal, "Destination", Task.Destination);
  Ini.WriteString(kGlobal, "Note", Task.TaskNote);
  Ini.WriteString(kGlobal, "TaskPwd", Stored.TaskPwd);
  Ini.WriteString(kGlobal, "DriveId", Task.DriveId);
  Ini.WriteInteger(kGlobal, "Speed", Task.MaxRate);
  Ini.WriteBool(kGlobal, "MaxLoad", Task.FullSpeed);
  Ini.WriteInteger(kGlobal, "Priority", Task.TaskPriority);
  Ini.WriteInteger(kGlobal, "SendMail", Task.MailMode);
  Ini.WriteBool(kGlobal, "DeleteFile", Task.DeleteSource);
  Ini.WriteInteger(kGlobal, "DeleteDirs", Task.DelSourceDelDir);
  Ini.WriteBool(kGlobal, "Verify", Task.Verify);
  Ini.WriteBool(kGlobal, "UseVss", Task.UseVss);
  Ini.WriteBool(kGlobal, "Compress", Task.Compress);
  Ini.WriteBool(kGlobal, "CompressAsZip", Task.Compress && Task.ZipCompress);
  Ini.WriteString(kGlobal, "NoCompTypes", Task.NoCompTypes.empty() ? "#" : Task.NoCompTypes);
  Ini.WriteInteger(kGlobal, "Encrypt",
                   !Task.Encrypt             ? 0
                   : Task.KeyLength == kl128 ? 2
                   : Task.KeyLength == kl256 ? 3
                                             : 1);
  Ini.WriteBool(kGlobal, "EncryptFilenames", Task.Encrypt && Task.EncryptFilenames);
  Ini.DeleteKey(kGlobal, "EncrypFilenames");
  // Once set, the mark survives further saves through EncChg, until WriteRunCounters clears it.
  // Example: read with Encrypt on, LastCrypt is true; switched off and saved, the key becomes 1.
  Ini.WriteBool(kGlobal, "ChangedEnc", Task.EncChg || Task.Encrypt != Task.LastCrypt);
  Ini.WriteBool(kGlobal, "FixPassword", Task.FixPassword);
  // Without a fixed password the key is written empty, even if Task still holds a password in
  // memory.
  Ini.WriteString(kGlobal, "Password", Task.FixPassword ? Stored.CryptPwd : "");
  Ini.WriteInteger(kGlobal, "ChangeNames", Task.FnMode);
  Ini.WriteInteger(kGlobal, "BufferSize", Task.TaskBufferSize);
  Ini.WriteInteger(kGlobal, "Timeout", Task.CopyTimeout);
  Ini.WriteInteger(kGlobal, "TimeoutMax", Task.TimeOutMax);
  Ini.WriteInteger(kGlobal, "LogFile", Task.TaskProtMode | (Task.ShowErrors ? kLogShowErrors : 0));
  Ini.WriteString(kGlobal, "LogName", Task.TaskLogName);
  Ini.WriteInteger(kGlobal, "Timespan", Task.DeltaTime);
  Ini.WriteInteger(kGlobal, "IgnoreDst", Task.DstIgnore);
  Ini.WriteInteger(kGlobal, "CompareMode", Task.CompareMode);
  Ini.WriteBool(kGlobal, "IgnoreJunctions", Task.IgnoreJunctions);
  Ini.WriteBool(kGlobal, "AllowJunctions", Task.UseJunctions);
  Ini.WriteBool(kGlobal, "FollowJunctions", Task.FollowJunctions);
  Ini.WriteBool(kGlobal, "ScanDirectories", Task.ScanDirs);
  Ini.WriteBool(kGlobal, "NoWriteCache", Task.NoWriteCache);
  Ini.WriteBool(kGlobal, "TimestampFile", Task.WriteTsFile);
  Ini.WriteBool(kGlobal, "SkipUnavailDir", Task.SkipDir);
  Ini.WriteBool(kGlobal, "AllowDisplayOff", Task.DisplayOff);
  Ini.WriteBool(kGlobal, "NoVolumeCheck", Task.NoVolCheck);
  Ini.WriteInteger(kGlobal, "ReplMode", Task.ReplMode);
  Ini.WriteInteger(kGlobal, "ReplChar", Task.ReplChar);
  Ini.WriteInteger(kGlobal, "DestMode", Task.DestMode);
  Ini.WriteString(kGlobal, "ZipDefault", Task.UserZipName);
  Ini.WriteString(kGlobal, "ZipName", StoredZipName(Task));
  Ini.WriteInt64(kGlobal, "ZipSize", Task.MaxZipSize);
  Ini.WriteInteger(kGlobal, "SyncMode", Task.SyncMode);
  Ini.WriteBool(kGlobal, "SyncBefore", Task.SyncBefore);
  Ini.WriteBool(kGlobal, "UseRecycler", Task.UseRecycler);
  WriteSecCopySettings(Ini, Task);
  Ini.WriteBool(kGlobal, "CopySummary", Task.CopySummary);
  Ini.WriteBool(kGlobal, "CopyAltStreams", Task.CopyAltStreams);
  Ini.WriteBool(kGlobal, "CopyPermissions", Task.CopyPermissions);
  Ini.WriteBool(kGlobal, "CreationTime", Task.CopyCreationTime);
  Ini.WriteBool(kGlobal, "CopyNoAttributes", Task.CopyNoAttributes);
  Ini.WriteBool(kGlobal, "EmptyDirs", Task.EmptyDirs);
  Ini.WriteInteger(kGlobal, "EncryptCommands", Task.CmdEnc ? 1 : 0);
  Ini.WriteString(kGlobal, "PreCommand", Stored.PreCommand);
  Ini.WriteInteger(kGlobal, "PreWait", Task.BuPreCmd.Wait);
  Ini.WriteInteger(kGlobal, "PreErrorLevel", Task.BuPreCmd.ErrorLevel);
  Ini.WriteString(kGlobal, "PostCommand", Stored.PostCommand);
  Ini.WriteInteger(kGlobal, "PostWait", Task.BuPostCmd.Wait);
  Ini.WriteInteger(kGlobal, "PostConditions", Task.BuPostCmd.ErrorLevel);
  Ini.WriteBool(kGlobal, "ClearDest", Task.ClearDest);
  Ini.WriteBool(kGlobal, "ArchBit", Task.ArchBit);
  Ini.WriteBool(kGlobal, "UseArch", Task.UseArch);
  Ini.WriteBool(kGlobal, "OnlyArch", Task.OnlyArch);
  Ini.WriteInteger(kGlobal, "BackupCount", Task.BackupCount);
  Ini.WriteString(kGlobal, "LastBackup", LastBackupText(Task.LastBackup));
  // Notes and commands hold their double quotes as they are; older readers
  // turned "#" into quotes, so the file says which form it has.
  Ini.WriteBool(kGlobal, "RawQuotes", true);
}

// Empty masks are skipped and the rest numbered without gaps, so Count is both the number of masks
// and the end of the numbering: "*.tmp", "" and "log*" give Mask000, Mask001 and a Count of 2.
// ReadDirFilterMask takes off the quotes QuoteIfBlank may add.
void WriteDirFilterSection(TUnicodeIniFile& Ini, const std::vector<std::string>& Masks) {
  int Count = 0;
  for (const std::string& Mask : Masks) {
    if (Mask.empty()) continue;
    Ini.WriteString(kDirFilter, "Mask" + IntToZeroPadded(3, Count), QuoteIfBlank(Mask));
    ++Count;
  }
  Ini.WriteInteger(kDirFilter, "Count", Count);
}

void WriteProgramInfo(TUnicodeIniFile& Ini) {
  Ini.WriteProgramInfo("Program", kProgramName);
  Ini.WriteProgramInfo("Version", ZV_VERSION_TEXT);
}

// The file loaded (emptied with Clear) to be saved as UTF-16LE by SaveIni.
// Its release writes nothing: a save that failed is not tried again behind
// the caller's back, and a write stopped half-way never reaches the disk.
std::unique_ptr<TUnicodeIniFile> OpenForSave(const std::string& FileName, bool Clear) {
  std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForRead(FileName);
  if (Clear) Ini->Clear();
  Ini->SetEncoding(TIniEncoding::teUtf16LE);
  // Comes after Clear, which would remove the key again. A marker that a loaded file already has
  // is left as it is.
  if (!Ini->ValueExists("Unicode", "Encoding")) Ini->WriteString("Unicode", "Encoding", "UTF-16LE");
  return Ini;
}

// Message is set only on failure and holds both the failed step and the text of the system error.
// The callers put the name of the task in front where they want it.
bool SaveIni(TUnicodeIniFile& Ini, std::string& Message) {
  if (Ini.UpdateFile()) return true;
  Message = Ini.LastWriteError().Message + ": " + SystemErrorText(Ini.LastWriteError().Code);
  return false;
}

// Changes only the error and its text; findings collected before stay in Result for the caller to
// show.
void Fail(TTaskFileResult& Result, TTaskFileError Error, const std::string& Text) {
  Result.Error = Error;
  Result.ErrorText = Text;
}

std::string SaveErrorText(const std::string& FileName) {
  return SafeFormat(_("Error saving task \"%s\"!"), {FileName});
}

}  // namespace

// ---- Reading ----

bool ReadTaskFile(const std::string& FileName, TBackupTaskData& Task,
                  const TTaskReadOptions& Options, TTaskFileResult& Result) {
  // Works in two ways. With Options.Reset the file replaces the whole task; without it only the
  // source entries are read and appended to those the task has, as for an import. When
  // Options.Bytes is given, the content comes from there and the file need not exist.
  Result = TTaskFileResult();
  if (Options.Bytes == nullptr && (FileName.empty() || !FileExists(FileName, true))) {
    Fail(Result, tfeNotFound, "");
    return false;
  }
  // Happens before the file is parsed: an unreadable file leaves a reset task behind, while a
  // missing one, caught above, leaves the task untouched.
  if (Options.Reset) {
    if (Options.CmdAccount)
      ResetTaskSettings(Task, ZvSettings, Options.CmdUser, Options.CmdPassword);
    else
      ResetTaskSettings(Task, ZvSettings);
  }
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = Options.Bytes != nullptr ? TUnicodeIniFile::CreateFromBytes(FileName, *Options.Bytes)
                                   : TUnicodeIniFile::CreateForRead(FileName);
  } catch (const std::exception& E) {
    Fail(Result, tfeUnreadable, E.what());
    return false;
  }
  const std::string CryptKey = CipherKey();
  if (Options.Reset) {
    ReadGlobal(*Ini, Task, CryptKey);
    ReadFtpAndMail(*Ini, Task);
    ReadUserAndFilters(*Ini, Task, Options, CryptKey, Result);
  }
  if (Options.Reset) CheckGlobalValues(*Ini, Result);
  // FTP and mail values are judged only when the task uses them. ReadFtpAndMail may already have
  // reduced MailMode to mmNone, so unfinished mail settings give no findings here.
  if (Options.Reset && Task.BuFtp) CheckFtpValues(*Ini, Result.Findings);
  if (Options.Reset && Task.MailMode != mmNone) CheckMailValues(*Ini, Task.MailData, Result.Findings);
  const TStoredCount Dirs = ReadDirCount(*Ini);
  if (Dirs.Absurd) {
    AddFinding(Result, "DirCount",
               SafeFormat(_("Section [%s], key \"DirCount\": %d source folders cannot be right "
                            "(at most %d)."),
                          {std::string(kGlobal), Dirs.Stored, kMaxDirCount}));
  }
  // A count beyond the sections in the file reads nothing more.
  const int DirCount = Dirs.Usable;
  // Decided here and not in ReadGlobal because it needs the number of source sections. With
  // DestMode 2, one section keeps ClearDest and two switch it off; from DestMode 4 on it is off
  // whatever the count.
  if (Options.Reset && (Task.DestMode > 3 || (Task.DestMode == 2 && DirCount > 1)))
    Task.ClearDest = false;
  // The entries of this file start at First. Those before it belong to the task already and must
  // not be touched by the loops below.
  const size_t First = Task.Dirs.size();
  const bool Complete = ReadDirSections(*Ini, DirCount, Task, Options, Result);
  // Imported entries are new to this task: their sections are another file's.
  if (!Options.Reset) {
    // With the name kept, WriteRunCounters could take a "Dir000" of the other file for the section
    // of that name in this task's file. It runs before the test for Complete, since entries read
    // before a cancelled search stay in the task.
    for (size_t i = First; i < Task.Dirs.size(); ++i) Task.Dirs[i].Section.clear();
  }
  if (!Complete) {
    Fail(Result, tfeAborted, "");
    return false;
  }
  for (size_t i = First; i < Task.Dirs.size(); ++i) {
    TExtensionList& Entry = Task.Dirs[i];
    if (Entry.Selected && !Entry.DirMask.empty()) ApplyDirFilters(Entry, true);
  }
  // ReadDirSections has marked this entry with DoUpdate. The mark goes only when the scan
  // succeeds; otherwise the entry still counts as one that needs scanning.
  if (!Options.ReplaceSource.empty() && Task.Dirs.size() > First) {
    // The counts of the file belong to another folder.
    TDirScanOptions Scan;
    Scan.UseJunctions = Task.UseJunctions;
    // The whole part of a date value is the day and the fraction the time, so floor gives
    // midnight: 45000.75 becomes 45000. It is the local day, not the UTC one.
    Scan.Selection.Today = std::floor(FileTimeToLocalDateTimeDef(CurrentFileTime()));
    Scan.Selection.LastBackupTime = Task.LastBackup;
    // Stays false, so the scan cannot be cancelled from here.
    const std::atomic<bool> NoCancel{false};
    if (RescanDirEntry(Task.Dirs[First], Scan, NoCancel)) Task.Dirs[First].DoUpdate = false;
  }
  return true;
}

// ---- Writing ----

bool WriteTaskFile(const std::string& FileName, TBackupTaskData& Task,
                   const TTaskWriteOptions& Options, TTaskFileResult& Result) {
  Result = TTaskFileResult();
  // Clearing the destination and synchronising exclude each other, and clearing wins. This changes
  // the caller's task, not just the file.
  if (Task.ClearDest) Task.SyncMode = 0;
  TStoredSecrets Stored;
  std::string Failed;
  // Comes before the file is opened, so a secret that is too long ends the save with nothing
  // touched. With an account from the command line the user password is not stored and its length
  // does not matter.
  if (!StoreSecrets(Task, !Options.CmdAccount, Stored, Failed)) {
    Fail(Result, tfeValueTooLong,
         SaveErrorText(FileName) + "\n" +
             SafeFormat(_("The value of \"%s\" is too long to be stored."), {Failed}));
    return false;
  }
  // The indexes into Task.Dirs to write. Unless a selection is exported, these are all entries in
  // their order, which the assignment of section names further down depends on.
  std::vector<int> Lines = Options.Lines;
  if (!Options.ExportLines) {
    Lines.clear();
    for (size_t i = 0; i < Task.Dirs.size(); ++i) Lines.push_back(static_cast<int>(i));
  }
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = OpenForSave(FileName, true);
  } catch (const std::exception& E) {
    Fail(Result, tfeNotWritten, SaveErrorText(FileName) + "\n" + E.what());
    return false;
  }
  WriteProgramInfo(*Ini);
  if (Task.Dirs.empty()) {
    WriteShortGlobal(*Ini, Task);
  } else {
    WriteFullGlobal(*Ini, Task, Stored);
    const std::string Refused = WriteFtpAndMail(*Ini, Task);
    if (!Refused.empty()) {
      Fail(Result, tfeValueTooLong,
           SaveErrorText(FileName) + "\n" +
               SafeFormat(_("The value of \"%s\" is too long to be stored."), {Refused}));
      return false;
    }
    if (!Options.CmdAccount) {
      Ini->WriteString(kUser, "Username", Task.UserAccount);
      Ini->WriteString(kUser, "Password", Stored.UserPwd);
    }
    WriteDirFilterSection(*Ini, Task.DirFilters);
    std::vector<std::string> Sections;
    for (int Line : Lines) {
      if (Line < 0 || Line >= static_cast<int>(Task.Dirs.size())) continue;
      std::string Section = DirSectionName(static_cast<int>(Sections.size()));
      WriteDirSection(*Ini, Section, Task.Dirs[static_cast<size_t>(Line)]);
      Sections.push_back(Section);
    }
    Ini->WriteInteger(kGlobal, "DirCount", static_cast<int>(Sections.size()));
    // Sections[i] belongs to Dirs[i] only because every entry was written in order. An export
    // leaves the names alone: they still refer to the task's own file, where WriteRunCounters
    // looks them up.
    if (!Options.ExportLines) {
      for (size_t i = 0; i < Task.Dirs.size(); ++i) Task.Dirs[i].Section = Sections[i];
    }
  }
  std::string Message;
  if (SaveIni(*Ini, Message)) return true;
  Fail(Result, tfeNotWritten, SaveErrorText(FileName) + "\n" + Message);
  return false;
}

bool UpdateTaskFile(const std::string& FileName, TBackupTaskData& Task, TDateTime StartTime,
                    TTaskFileResult& Result) {
  Result = TTaskFileResult();
  // A task without a file has nothing to update, which counts as success.
  if (FileName.empty()) return true;
  TTrustedFile File;
  std::string Refusal;
  uint32_t Err = 0;
  // A refusal text means that the file was found but not accepted, and is reported as unreadable
  // with that text. Without one, the file counts as not found.
  if (!OpenTrustedFileFor(FileName, File, Refusal, Err)) {
    Fail(Result, Refusal.empty() ? tfeNotFound : tfeUnreadable,
         Refusal.empty() ? SafeFormat(_("Could not update task file: \"%s\""), {FileName}) : Refusal);
    return false;
  }
  return UpdateTaskFile(File, FileName, Task, StartTime, Result);
}

namespace {

// Writes the run's counters into File, the task file at FileName as read
// or as found now. 0, or the error of the write (Result then says why,
// but for ERROR_FILE_INVALID: another file has taken the name).
uint32_t WriteRunCounters(const TTrustedFile& File, const std::string& FileName,
                          TBackupTaskData& Task, int32_t RunCount, TDateTime StartTime,
                          TTaskFileResult& Result) {
  const std::string CouldNot = SafeFormat(_("Could not update task file: \"%s\""), {FileName});
  std::string Bytes;
  // Read through the open file and not by name, so that the content changed here is that of the
  // file written back to below.
  if (const uint32_t Err = ReadTrustedFile(File, Bytes)) {
    Fail(Result, tfeUnreadable, CouldNot + ": " + SystemErrorText(Err));
    return Err;
  }
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = TUnicodeIniFile::CreateFromBytes(FileName, Bytes);
  } catch (const std::exception& E) {
    Fail(Result, tfeUnreadable, E.what());
    // Any code but 0 and ERROR_FILE_INVALID does here: it makes UpdateTaskFile stop at once
    // instead of trying again with a file that cannot be parsed.
    return ERROR_INVALID_PARAMETER;
  }
  Ini->SetEncoding(TIniEncoding::teUtf16LE);
  if (!Ini->ValueExists("Unicode", "Encoding")) Ini->WriteString("Unicode", "Encoding", "UTF-16LE");
  WriteProgramInfo(*Ini);
  Ini->DeleteKey(kGlobal, "Program");
  Ini->DeleteKey(kGlobal, "Version");
  // The run has dealt with the change of encryption: the present state becomes the new reference,
  // in the task as well as in the file.
  Task.EncChg = false;
  Task.LastCrypt = Task.Encrypt;
  Ini->WriteBool(kGlobal, "ChangedEnc", false);
  // Counted on from what the file holds now, not from what the run read at
  // its start: another run of this account may have written it in between
  // (it writes into this same file, under the task's lock), or an editor
  // saved it anew.
  Task.BackupCount = NextRunCount(Ini->ReadInteger(kGlobal, "BackupCount", RunCount));
  Ini->WriteInteger(kGlobal, "BackupCount", Task.BackupCount);
  Task.LastBackup = StartTime;
  Ini->WriteString(kGlobal, "LastBackup", LastBackupText(StartTime));
  for (const TExtensionList& Entry : Task.Dirs) {
    // An entry added since the file was read has no section to go to, and
    // a section that names another folder by now is not this entry's.
    if (Entry.Section.empty() || !Ini->SectionExists(Entry.Section) ||
        Ini->ReadString(Entry.Section, "Source", "") != Entry.VPath)
      continue;
    WriteDirCounters(*Ini, Entry.Section, Entry);
  }
  const uint32_t Err = WriteBackTrustedFile(File, Ini->ContentBytes());
  // ERROR_FILE_INVALID is passed on without a text, because the caller may still succeed with the
  // file that has taken the name.
  if (Err != 0 && Err != ERROR_FILE_INVALID)
    Fail(Result, tfeNotWritten, CouldNot + ": " + SystemErrorText(Err));
  return Err;
}

}  // namespace

bool UpdateTaskFile(const TTrustedFile& File, const std::string& FileName, TBackupTaskData& Task,
                    TDateTime StartTime, TTaskFileResult& Result) {
  Result = TTaskFileResult();
  // Kept apart because WriteRunCounters overwrites Task.BackupCount at every attempt. Where the
  // file has no count of its own this number is the start, and using the changed one would count
  // the run again at each retry.
  const int32_t RunCount = Task.BackupCount;
  const TTrustedFile* Into = &File;
  TTrustedFile Now;
  // An editor saves by renaming a new file over the name: the counters of
  // this run then go into the file now there, judged as the one the run
  // read. A few attempts, as long as others keep replacing it.
  for (int Attempt = 0;; ++Attempt) {
    const uint32_t Err = WriteRunCounters(*Into, FileName, Task, RunCount, StartTime, Result);
    if (Err == 0) return true;
    if (Err != ERROR_FILE_INVALID) return false;
    std::string Refusal;
    uint32_t OpenErr = 0;
    // Attempts 0 and 1 may open the new file and go round again; attempt 2 gives up, so there are
    // at most three writes. If the new file was refused, the refusal is reported rather than the
    // general text.
    if (Attempt == 2 || !OpenTrustedFileFor(FileName, Now, Refusal, OpenErr)) {
      Fail(Result, tfeNotWritten,
           !Refusal.empty()
               ? Refusal
               : SafeFormat(_("Could not update task file: \"%s\": another file has taken its "
                              "name since the run read it; that file is left as it is"),
                            {FileName}));
      return false;
    }
    // Now is declared outside the loop so that this pointer stays valid in the next round.
    Into = &Now;
  }
}

namespace {

// Opens an existing task file, lets Change alter it and writes it back.
bool ChangeTaskFile(const std::string& FileName,
                    const std::function<void(TUnicodeIniFile& Ini)>& Change,
                    std::string& Message) {
  // Unlike WriteTaskFile, this needs an existing file and keeps its content: keys that Change does
  // not touch survive. Change cannot report a failure, so the file is saved whatever it did.
  if (FileName.empty() || !FileExists(FileName, true)) {
    Message = SafeFormat(_("Task file not found: \"%s\""), {FileName});
    return false;
  }
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = OpenForSave(FileName, false);
  } catch (const std::exception& E) {
    Message = SaveErrorText(FileName) + "\n" + E.what();
    return false;
  }
  Change(*Ini);
  std::string Reason;
  if (SaveIni(*Ini, Reason)) return true;
  Message = SaveErrorText(FileName) + "\n" + Reason;
  return false;
}

}  // namespace

bool WriteTaskNote(const std::string& FileName, const std::vector<std::string>& Lines,
                   std::string& Message) {
  return ChangeTaskFile(
      FileName,
      [&](TUnicodeIniFile& Ini) {
        // RawQuotes holds for the whole file, not for the note alone. The plain commands therefore
        // have to be converted before it is set, or their "#" would no longer be read as quotes: a
        // PreCommand of run #a b# becomes run "a b". Enciphered commands never used that form and
        // are left out.
        if (!Ini.ReadBool(kGlobal, "RawQuotes", false)) {
          std::vector<std::string> Keys = {"Note"};
          if (Ini.ReadInteger(kGlobal, "EncryptCommands", 0) != 1) {
            Keys.insert(Keys.end(), {"PreCommand", "PostCommand"});
          }
          for (const std::string& Key : Keys) {
            // Keeps a missing key missing instead of creating it empty.
            if (!Ini.ValueExists(kGlobal, Key)) continue;
            Ini.WriteString(kGlobal, Key, ReadQuotedText(Ini, Key, false));
          }
          Ini.WriteBool(kGlobal, "RawQuotes", true);
        }
        // All lines go into the one key as a comma text. This replaces the old note, which the
        // loop above may just have converted.
        Ini.WriteString(kGlobal, "Note", JoinCommaText(Lines));
      },
      Message);
}

// LogMode is the combined number, as WriteFullGlobal stores it: it must include the bit
// kLogShowErrors if errors are to be shown, since ReadGlobal takes that setting from it. A task
// already in memory does not change.
bool WriteTaskLogSettings(const std::string& FileName, int LogMode, const std::string& LogName,
                          std::string& Message) {
  return ChangeTaskFile(
      FileName,
      [&](TUnicodeIniFile& Ini) {
        Ini.WriteInteger(kGlobal, "LogFile", LogMode);
        Ini.WriteString(kGlobal, "LogName", LogName);
      },
      Message);
}

// Keeps one set of the three counters per entry for RestoreDirCounters; a second call replaces the
// first set. DoUpdate is not part of it.
void SaveDirCounters(std::vector<TExtensionList>& Dirs) {
  for (TExtensionList& Entry : Dirs) {
    Entry.SCount = Entry.ICount;
    Entry.SBytes = Entry.IBytes;
    Entry.SSyncCount = Entry.SyncCount;
  }
}

// Makes sense only after SaveDirCounters: an entry added since then gets whatever its saved fields
// happen to hold.
void RestoreDirCounters(std::vector<TExtensionList>& Dirs) {
  for (TExtensionList& Entry : Dirs) {
    Entry.ICount = Entry.SCount;
    Entry.IBytes = Entry.SBytes;
    Entry.SyncCount = Entry.SSyncCount;
  }
}

// ---- Mail-profile template ----

bool WriteMailProfileTask(const std::string& FileName, const std::string& ProfileDir,
                          const std::string& DestDir, const std::string& ProfileRoot,
                          const std::string& DriveId, TTaskFileResult& Result) {
  // Writes the keys directly, without a TBackupTaskData, so names and values have to follow what
  // ReadGlobal and ReadDirSections expect. Keys left out take their defaults on reading:
  // IgnoreJunctions, for example, comes back as on.
  Result = TTaskFileResult();
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = OpenForSave(FileName, true);
  } catch (const std::exception& E) {
    Fail(Result, tfeNotWritten, SaveErrorText(FileName) + "\n" + E.what());
    return false;
  }
  TUnicodeIniFile& F = *Ini;
  WriteProgramInfo(F);
  auto Int = [&](const char* Section, const char* Key, int Value) {
    F.WriteInteger(Section, Key, Value);
  };
  auto Str = [&](const char* Section, const char* Key, const std::string& Value) {
    F.WriteString(Section, Key, Value);
  };
  Int(kGlobal, "FtpBackup", 0);
  Str(kGlobal, "Destination", DestDir);
  // The quotes make the text, which holds blanks, a single item of a comma text, the form
  // WriteTaskNote gives a note.
  Str(kGlobal, "Note", "\"" + std::string(_("Thunderbird mail backup")) + "\"");
  Str(kGlobal, "DriveId", DriveId);
  for (const char* Key : {"SendMail", "DeleteFile", "DeleteDirs", "Verify", "UseVss"})
    Int(kGlobal, Key, 0);
  Int(kGlobal, "Compress", 1);
  Int(kGlobal, "CompressAsZip", 1);
  Str(kGlobal, "NoCompTypes", kMailProfileNoComp);
  Int(kGlobal, "Encrypt", 0);
  Int(kGlobal, "FixPassword", 0);
  Int(kGlobal, "LogFile", 1);
  Str(kGlobal, "LogName", "%taskname%.log");
  Int(kGlobal, "Timespan", 2);
  Int(kGlobal, "IgnoreDst", 1);
  for (const char* Key :
       {"AllowJunctions", "FollowJunctions", "ScanDirectories", "NoWriteCache", "TimestampFile",
        "SkipUnavailDir", "DestMode", "SyncMode", "UseRecycler", "CopySummary", "CopyPermissions"})
    Int(kGlobal, Key, 0);
  Int(kGlobal, "CreationTime", 1);
  Int(kGlobal, "EmptyDirs", 1);
  for (const char* Key : {"ClearDest", "ArchBit", "UseArch", "OnlyArch"}) Int(kGlobal, Key, 0);
  // The note holds quotes as they are.
  F.WriteBool(kGlobal, "RawQuotes", true);

  // Used twice: as the filter list of the task and as the folder filter of the first source entry
  // below.
  const std::vector<std::string> Masks = {"*cache*",       "log*",   "crash*",
                                          "calendar-data", "backup", "datareporting"};
  WriteDirFilterSection(F, Masks);
  // Has to equal the number of rows in Dirs below. ReadDirSections stops at this count, so a row
  // added without raising it would be written but not read.
  Int(kGlobal, "DirCount", 3);

  struct TProfileDir {
    std::string Source;
    int FileMode;  // -1: key left out
    int FilterMode;
    std::string Filter;  // written only with a filter mode
    std::string Exclude;
    std::string DirFilter;
  };
  // The first entry is the profile folder with Masks as its folder filter. "calendar-data" is one
  // of those masks and has an entry of its own, the second, with a filter of its own. The third
  // takes the name filter "profiles.ini" in the folder above.
  const TProfileDir Dirs[] = {
      {RemovePathDelimiter(ProfileDir), -1, 2, "parent.lock|global-messages-db.sqlite",
       "SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK", JoinCommaText(Masks)},
      {AddPathDelimiter(ProfileDir) + "calendar-data", -1, 0, "", "", "backup"},
      {ProfileRoot, 1, 1, "profiles.ini", "", "*"},
  };
  int Number = 0;
  for (const TProfileDir& Dir : Dirs) {
    const std::string Section = DirSectionName(Number++);
    Int(Section.c_str(), "Enabled", 1);
    Str(Section.c_str(), "Source", Dir.Source);
    Str(Section.c_str(), "Volume", "");
    // Without the key ReadDirSections uses mode 0.
    if (Dir.FileMode >= 0) Int(Section.c_str(), "FileMode", Dir.FileMode);
    Int(Section.c_str(), "Regular", 0);
    Int(Section.c_str(), "FilterMode", Dir.FilterMode);
    // Without the key ReadFilter takes the text that matches everything.
    if (!Dir.Filter.empty()) Str(Section.c_str(), "Filter", Dir.Filter);
    Int(Section.c_str(), "ExtRegular", 0);
    Int(Section.c_str(), "ExtFilterMode", 0);
    Str(Section.c_str(), "ExtFilter", "*");
    Int(Section.c_str(), "Attributes", 0);
    // FileCount and the two byte counts are left out on purpose: ReadEntryKeys reads them as -1
    // and then sets DoUpdate, so the new task is scanned before its totals are used.
    Int(Section.c_str(), "SyncCount", 0);
    // 1 selects buExclude on reading, so "Exclude" is the type list that goes with it.
    Int(Section.c_str(), "BackupMode", 1);
    Str(Section.c_str(), "Exclude", Dir.Exclude);
    Str(Section.c_str(), "DirFilter", Dir.DirFilter);
    Int(Section.c_str(), "IncludeDirs", 0);
    Int(Section.c_str(), "SubCount", 0);
  }
  std::string Message;
  if (SaveIni(*Ini, Message)) return true;
  Fail(Result, tfeNotWritten, SaveErrorText(FileName) + "\n" + Message);
  return false;
}

// ---- Type-list files ----

bool ReadTypeListFile(const std::string& FileName, TTypeListFile& List, std::string& ErrorText) {
  ErrorText.clear();
  try {
    auto Ini = TUnicodeIniFile::CreateForRead(FileName);
    List.Name = Ini->ReadString("Filter", "Name", "");
    // Only the lowest bit counts, as for "BackupMode" in ReadEntryKeys: 0 and 2 both give
    // buInclude. The mode has to be known before the types, because it names the key they are read
    // from.
    List.Mode = (Ini->ReadInteger("Filter", "Mode", buExclude) & 1) != 0 ? buExclude : buInclude;
    List.Types = SplitCommaText(
        Ini->ReadString("Filter", List.Mode == buExclude ? "Exclude" : "Include", ""));
    return true;
  } catch (const std::exception& E) {
    ErrorText = E.what();
    return false;
  }
}

// The file is emptied first, so it holds only the list that belongs to the mode and no remains of
// the other one. On failure ErrorText is the bare reason, without the name of the file in front.
bool WriteTypeListFile(const std::string& FileName, const TTypeListFile& List,
                       std::string& ErrorText) {
  ErrorText.clear();
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = OpenForSave(FileName, true);
  } catch (const std::exception& E) {
    ErrorText = E.what();
    return false;
  }
  WriteProgramInfo(*Ini);
  Ini->WriteString("Filter", "Name", List.Name);
  Ini->WriteInteger("Filter", "Mode", List.Mode == buExclude ? 1 : 0);
  Ini->WriteString("Filter", List.Mode == buExclude ? "Exclude" : "Include",
                   JoinCommaText(List.Types));
  return SaveIni(*Ini, ErrorText);
}
