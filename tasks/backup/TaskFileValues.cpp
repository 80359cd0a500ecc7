#include "tasks/backup/TaskFileValues.h"

#include <climits>
#include <cstdint>
#include <exception>

#include "core/StringUtils.h"
#include "core/TimePeriod.h"
#include "core/Translate.h"
#include "tasks/backup/DirFilters.h"
#include "tasks/backup/SecCopyNames.h"

namespace {

const char* const kGlobal = "Global";

// Yes/no options of "Global"; a text that reads as no number would be taken
// as the default, whatever the user chose.
const char* const kGlobalFlags[] = {
    "FtpBackup",       "MaxLoad",         "DeleteFile",    "Verify",          "UseVss",
    "Compress",        "CompressAsZip",   "EncryptFilenames", "EncrypFilenames", "ChangedEnc",
    "FixPassword",     "IgnoreJunctions", "AllowJunctions", "FollowJunctions", "ScanDirectories",
    "NoWriteCache",    "TimestampFile",   "SkipUnavailDir", "AllowDisplayOff", "NoVolumeCheck",
    "SyncBefore",      "UseRecycler",     "BakFiles",      "SyncFiles",       "CopySummary",
    "CopyAltStreams",  "CopyPermissions", "CreationTime",  "CopyNoAttributes", "EmptyDirs",
    "EncryptCommands", "ClearDest",       "ArchBit",       "UseArch",         "OnlyArch",
    "RawQuotes",       "CompareExact",    "CompareSize"};

bool UsesDays(int Mode) { return Mode == tmLastDays || Mode == tmPrevDays; }

}  // namespace

bool ParseStoredSize(const std::string& Text, int64_t& Value) {
  const std::string Item = GetFirstItemTrimmed(Text, U'|');
  if (Item.size() > 2 && Item[0] == '0' && (Item[1] == 'x' || Item[1] == 'X')) {
    uint64_t Result = 0;
    for (size_t I = 2; I < Item.size(); ++I) {
      const char C = Item[I];
      int Digit;
      if (C >= '0' && C <= '9')
        Digit = C - '0';
      else if (C >= 'a' && C <= 'f')
        Digit = C - 'a' + 10;
      else if (C >= 'A' && C <= 'F')
        Digit = C - 'A' + 10;
      else
        return false;
      if (Result > (UINT64_MAX >> 4)) return false;
      Result = Result << 4 | static_cast<uint64_t>(Digit);
    }
    Value = static_cast<int64_t>(Result);
    return true;
  }
  // Two defaults that differ tell a number from a text that is none.
  const int64_t Low = GetFirstInt(Item, U'|', INT64_MIN);
  if (Low != GetFirstInt(Item, U'|', INT64_MAX)) return false;
  Value = Low;
  return true;
}

void TTaskValueCheck::Add(const std::string& Key, const std::string& Message) {
  TTaskFileFinding Finding;
  Finding.DirIndex = FDirIndex;
  Finding.Section = FSection;
  Finding.Key = Key;
  Finding.Message = Message;
  FResult.Findings.push_back(std::move(Finding));
}

bool TTaskValueCheck::Range(const char* Key, int Min, int Max, const char* What) {
  if (!FIni.ValueExists(FSection, Key)) return true;
  // Two defaults that differ tell a number from a text the reader cannot take.
  const int32_t Low = FIni.ReadInteger(FSection, Key, INT32_MIN);
  const int32_t High = FIni.ReadInteger(FSection, Key, INT32_MAX);
  if (Low == High && Low >= Min && Low <= Max) return true;
  Add(Key, SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s (%d to %d)."),
                      {FSection, std::string(Key), FIni.ReadString(FSection, Key, ""),
                       std::string(_(What)), Min, Max}));
  return false;
}

bool TTaskValueCheck::Flag(const char* Key, const char* What) {
  if (!FIni.ValueExists(FSection, Key)) return true;
  if (FIni.ReadInteger(FSection, Key, 0) == FIni.ReadInteger(FSection, Key, 1)) return true;
  Add(Key, SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s (0 or 1)."),
                      {FSection, std::string(Key), FIni.ReadString(FSection, Key, ""),
                       std::string(_(What))}));
  return false;
}

bool TTaskValueCheck::Number(const char* Key, const char* What) {
  if (!FIni.ValueExists(FSection, Key)) return true;
  if (FIni.ReadInteger(FSection, Key, 0) == FIni.ReadInteger(FSection, Key, 1)) return true;
  Add(Key, SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s (a whole "
                        "number)."),
                      {FSection, std::string(Key), FIni.ReadString(FSection, Key, ""),
                       std::string(_(What))}));
  return false;
}

void TTaskValueCheck::Size(const char* Key, const char* What) {
  if (!FIni.ValueExists(FSection, Key)) return;
  const std::string Text = FIni.ReadString(FSection, Key, "");
  int64_t Value = -1;
  if (ParseStoredSize(Text, Value) && Value >= 0) return;
  Add(Key, SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s (a number "
                        "of bytes from 0)."),
                      {FSection, std::string(Key), Text, std::string(_(What))}));
}

void CheckGlobalValues(const TMemIniFile& Ini, TTaskFileResult& Result) {
  TTaskValueCheck Check(Ini, kGlobal, -1, Result);
  Check.Range("DestMode", 0, 7, N_("the backup method"));
  Check.Range("SyncMode", 0, 3, N_("the synchronisation"));
  Check.Range("CompareMode", 0, 3, N_("the time comparison"));
  Check.Range("Timespan", 0, 7200, N_("the time comparison tolerance"));
  Check.Range("IgnoreDst", 0, 7, N_("the time comparison"));
  Check.Range("ChangeNames", tcNone, tcUpper, N_("the case of destination names"));
  Check.Range("ReplMode", cpNot, cpSimple, N_("the replacement of name characters"));
  Check.Range("BakSecMode", sdNone, sdRootDrive, N_("the security copies"));
  Check.Range("SyncSecMode", sdNone, sdRootDrive, N_("the security copies"));
  Check.Range("SendMail", mmNone, mmError, N_("the report mail"));
  Check.Range("DeleteDirs", 0, 7, N_("the deletion of source folders"));
  // Any number above 0 is encryption with the key length chosen for it.
  Check.Range("Encrypt", 0, INT32_MAX, N_("the encryption"));
  Check.Size("ZipSize", N_("the size of zip archives"));
  // Counters in the destination's name ("%d#n%") take it: another value
  // would name another folder to write into or synchronise.
  Check.Range("BackupCount", 0, INT32_MAX, N_("the run counter"));
  // The history count and the age limit decide which older security copies
  // a run deletes.
  if (Ini.ValueExists(kGlobal, "BakSuffix") &&
      !StoredBakSuffixReads(Ini.ReadString(kGlobal, "BakSuffix", "")))
    Check.Add("BakSuffix",
              SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s "
                           "(<suffix>#<copies>/<weeks>/<least copies>)."),
                         {std::string(kGlobal), std::string("BakSuffix"),
                          Ini.ReadString(kGlobal, "BakSuffix", ""),
                          std::string(_("the security copies"))}));
  for (const char* Key : kGlobalFlags) Check.Flag(Key, N_("a yes/no option"));
  // An external program whose flag word does not read would not run, and a
  // command that mounts the destination is such a program.
  for (const char* Key : {"PreWait", "PreErrorLevel", "PostWait", "PostConditions"})
    Check.Number(Key, N_("the external programs"));
}

void CheckEntryValues(const TMemIniFile& Ini, const std::string& Section, int DirIndex,
                      const TExtensionList& Entry, TTaskFileResult& Result) {
  TTaskValueCheck Check(Ini, Section, DirIndex, Result);
  Check.Range("FileMode", sdmNormal, sdmPortable, N_("the kind of source"));
  for (const char* Key : {"Enabled", "Regular", "ExtRegular", "IncludeDirs"})
    Check.Flag(Key, N_("a yes/no option"));
  Check.Range("FilterMode", fmOff, fmExclude, N_("the name filter"));
  Check.Range("ExtFilterMode", fmOff, fmExclude, N_("the type filter"));
  // Above 7 the file format reads "All" (8 to 10 are modes of a run alone):
  // the widest selection, which makes no synchronisation delete more.
  Check.Range("TimeMode", tmAll, INT32_MAX, N_("the time selection"));
  Check.Range("UseCreationTime", trModify, trBoth, N_("the time selection"));
  if (UsesDays(Entry.TmPeriod.Mode)) Check.Range("Days", 0, 9999, N_("the time selection"));
  if (Check.Range("SizeMode", szAll, szBetween, N_("the size selection"))) {
    const TSizeMode Mode = Entry.SizeLimits.Mode;
    if (Mode == szLarger || Mode == szBetween) Check.Size("MinSize", N_("the size selection"));
    if (Mode == szSmaller || Mode == szBetween) Check.Size("MaxSize", N_("the size selection"));
  }
  // Two bits for each of four attributes, each 0 to 2.
  if (Check.Range("Attributes", 0, 0xFF, N_("the attribute selection"))) {
    const int Packed = Ini.ReadInteger(Section, "Attributes", 0);
    for (int Shift = 0; Shift < 8; Shift += 2) {
      if (((Packed >> Shift) & 3) <= amExclude) continue;
      Check.Add("Attributes",
                SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s (each "
                             "attribute 0 to 2)."),
                           {Section, std::string("Attributes"),
                            Ini.ReadString(Section, "Attributes", ""),
                            std::string(_("the attribute selection"))}));
      break;
    }
  }
  Check.Number("BackupMode", N_("the type selection"));
  for (const std::string& Mask : Entry.DirMask) {
    if (Mask.empty()) continue;
    try {
      TDirPattern Pattern(Mask);
    } catch (const std::exception& E) {
      Check.Add("DirFilter",
                SafeFormat(_("Section [%s], key \"%s\": the folder filter \"%s\" cannot be "
                             "applied (%s)."),
                           {Section, std::string("DirFilter"), Mask, std::string(E.what())}));
    }
  }
}

void CheckFtpValues(const TMemIniFile& Ini, std::vector<TTaskFileFinding>& Findings) {
  TTaskFileResult Result;
  TTaskValueCheck Check(Ini, kFtpSection, -1, Result);
  // Port 21 of the same host may be another server than the task's.
  Check.Range("Port", 1, 65535, N_("the server's port"));
  // Read as 0, a task that asked for TLS would send its password in clear.
  Check.Range("UseFTPS", kFtpSecureNone, kFtpSecureImplicit, N_("the encryption of the connection"));
  // The names a synchronisation compares: names written in another case or
  // code would make the files on the server look obsolete.
  Check.Range("ChangeNames", 0, 2, N_("the case of remote names"));
  for (const char* Key : {"ForceUtf8", "UseOpts", "UseHost", "Quotes"})
    Check.Flag(Key, N_("a yes/no option"));
  // The times an update compares.
  Check.Number("TimeOffset", N_("the server's time offset"));
  for (TTaskFileFinding& Finding : Result.Findings) Findings.push_back(std::move(Finding));
}

void CheckMailValues(const TMemIniFile& Ini, const TMailData& Data,
                     std::vector<TTaskFileFinding>& Findings) {
  TTaskFileResult Result;
  TTaskValueCheck Check(Ini, "Mail", -1, Result);
  // A port out of range fails the mail loudly; one that does not read would
  // be taken as 25, perhaps another server than the task's.
  Check.Number("Port", N_("the mail server's port"));
  // Read as 0, a task that asked for TLS would send its password in clear.
  Check.Range("UseTLS", stNone, stImplicit, N_("the encryption of the connection"));
  Check.Range("AttachLog", mmNone, mmError, N_("the attached log"));
  Check.Flag("SendLog", N_("a yes/no option"));
  // Read as 0, a log meant to travel encrypted would go as it is; so would
  // one without a password, which the reader sends zipped only.
  if (Check.Range("AsZip", zmNo, zmEncrypt, N_("the packing of the attached log")) &&
      Ini.ReadInteger("Mail", "AsZip", zmNo) == zmEncrypt && Data.ZipMode != zmEncrypt &&
      Data.LogMode != mmNone)
    Check.Add("Encrypt", SafeFormat(_("Section [%s], key \"%s\": the attached log is to be "
                                      "encrypted, but the task holds no password for it."),
                                    {std::string("Mail"), std::string("Encrypt")}));
  for (TTaskFileFinding& Finding : Result.Findings) Findings.push_back(std::move(Finding));
}
