/*
 * Shared steps for reading, writing and checking the INI files of tasks. A reader opens the file
 * with OpenTaskFileForRead and passes the result to the ReadTask functions, which replace unusable
 * values by defaults. A writer calls OpenTaskFileForWrite, fills its own section and ends with
 * FinishTaskFile, which adds the common sections and saves. Because reading hides bad values,
 * TTaskFileCheck looks at the stored text again and collects findings.
 */
#include "tasks/common/TaskFileCommon.h"

#include <cmath>
#include <cstdint>

#include "BuildInfo.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"
#include "engine/Crypt.h"

namespace {

constexpr int kStoredPasswordLength = 64;

// Reading and storing both take the key from here; they must agree, or stored passwords can no
// longer be read.
std::string CipherKey() {
  std::string Key;
  UnscrambleKey(CryptKeyHex, Key);
  return Key;
}

}  // namespace

// The whole part of a TDateTime is the day, so floor drops the time: 45000.75 becomes 45000. The
// day is the local one.
TDateTime TaskFileToday() { return std::floor(FileTimeToLocalDateTimeDef(CurrentFileTime())); }

std::string DefaultTaskDriveIdent() {
  return ZvSettings.OtherSettings.DefDriveId.empty() ? GetDriveFolderTemplate()
                                                     : ZvSettings.OtherSettings.DefDriveId;
}

std::string ReadStoredPassword(const TUnicodeIniFile& Ini, const std::string& Section,
                               const std::string& Key) {
  std::string Result;
  DecryptPassword(CipherKey(), Ini.ReadString(Section, Key, ""), false, Result);
  return Result;
}

// An empty password is stored as empty text without enciphering and counts as success. Stored is
// cleared first, so it never keeps an earlier value.
bool StorePassword(const std::string& Clear, std::string& Stored) {
  Stored.clear();
  if (Clear.empty()) return true;
  return EncryptPassword(CipherKey(), Clear, kStoredPasswordLength, false, Stored);
}

void ReadTaskFilter(const TUnicodeIniFile& Ini, const std::string& Section, bool& Regular,
                    TFilterMode& Mode, std::string& Filter) {
  Regular = Ini.ReadBool(Section, "Regular", false);
  const int Stored = Ini.ReadInteger(Section, "FilterMode", fmOff);
  // Only the two known filter modes are cast; another number in the file turns the filter off.
  Mode = Stored == fmInclude || Stored == fmExclude ? static_cast<TFilterMode>(Stored) : fmOff;
  // The default matches everything in the syntax the file asks for.
  TTextFilter Probe(true, true);
  Probe.SetRegular(Regular);
  Filter = Ini.ReadString(Section, "Filter", Probe.GetMatchAll());
}

void WriteTaskFilter(TUnicodeIniFile& Ini, const std::string& Section, bool Regular,
                     TFilterMode Mode, const std::string& Filter) {
  Ini.WriteBool(Section, "Regular", Regular);
  Ini.WriteInteger(Section, "FilterMode", Mode);
  Ini.WriteString(Section, "Filter", Filter);
}

void ReadTaskMail(const TUnicodeIniFile& Ini, const std::string& Section, TMailData& Data,
                  TMailMode& Mode) {
  ReadMailData(Ini, "Mail", Data);
  const int SendMail = Ini.ReadInteger(Section, "SendMail", mmNone);
  // Without both a server and recipients no mail could go out, so the mode falls back to mmNone
  // whatever SendMail says. Data is filled all the same.
  const bool MailConfigured = !Data.SMTP.empty() && !Data.Recipients.empty();
  Mode = MailConfigured && SendMail >= mmNone && SendMail <= mmError
             ? static_cast<TMailMode>(SendMail)
             : mmNone;
}

// Returns null on failure, with the reason in Message; the caller owns the returned file.
std::unique_ptr<TUnicodeIniFile> OpenTaskFileForRead(const std::string& FileName,
                                                     std::string& Message) {
  if (!FileExists(FileName, true)) {
    Message = SafeFormat(_("Task file not found: \"%s\""), {FileName});
    return nullptr;
  }
  // Read from the descriptor that was judged: the file another account
  // might swap in after the judgement is never the one read.
  TTrustedFile File;
  uint32_t Err = 0;
  if (!OpenTrustedFileFor(FileName, File, Message, Err)) {
    // A reason already given by the opening step is kept; the system error text only fills in when
    // there is none.
    if (Message.empty())
      Message = SafeFormat(_("Cannot open file \"%s\". %s"), {FileName, SystemErrorText(Err)});
    return nullptr;
  }
  std::string Bytes;
  if ((Err = ReadTrustedFile(File, Bytes)) != 0) {
    Message = SafeFormat(_("Cannot open file \"%s\". %s"), {FileName, SystemErrorText(Err)});
    return nullptr;
  }
  try {
    // An exception while the bytes are parsed becomes Message, so the caller only has to test for
    // null.
    return TUnicodeIniFile::CreateFromBytes(FileName, Bytes);
  } catch (const std::exception& E) {
    Message = E.what();
    return nullptr;
  }
}

std::unique_ptr<TUnicodeIniFile> OpenTaskFileForWrite(const std::string& FileName,
                                                      const std::string& Section) {
  // The existing content is loaded first so that sections this task does not write survive the
  // save.
  std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForRead(FileName);
  Ini->SetEncoding(TIniEncoding::teUtf16LE);
  if (!Ini->ValueExists("Unicode", "Encoding")) Ini->WriteString("Unicode", "Encoding", "UTF-16LE");
  Ini->WriteProgramInfo("Program", "Zembra");
  Ini->WriteProgramInfo("Version", ZV_VERSION_TEXT);
  // Both sections are emptied so that keys of the earlier task cannot linger. The caller therefore
  // has to write every value it wants to keep in them.
  Ini->EraseSection("Global");
  Ini->EraseSection(Section);
  return Ini;
}

// Call this last, after the task's own values are in Ini: it adds the FTP, mail and account data
// and then saves. StoredUserPwd is written as it is, so it must already be in the form
// StorePassword gives. If the FTP or mail data cannot be written, it returns before UpdateFile.
bool FinishTaskFile(TUnicodeIniFile& Ini, const std::string& Section, bool FtpBackup,
                    const TFtpParams& FtpPar, TMailMode MailMode, const TMailData& MailData,
                    const std::string& UserAccount, const std::string& StoredUserPwd,
                    const std::string& Failed, std::string& Message) {
  Ini.WriteBool(Section, "FtpBackup", FtpBackup);
  if (!WriteFtpParams(Ini, kFtpSection, FtpPar)) {
    Message = Failed;
    return false;
  }
  Ini.WriteInteger(Section, "SendMail", MailMode);
  if (!WriteMailData(Ini, "Mail", MailData)) {
    Message = Failed;
    return false;
  }
  Ini.WriteString("User", "Username", UserAccount);
  Ini.WriteString("User", "Password", StoredUserPwd);
  if (!Ini.UpdateFile()) {
    // Only the save itself has a system error code, so only this message gets its text appended.
    Message = Failed + " " + SystemErrorText(Ini.LastWriteError().Code);
    return false;
  }
  return true;
}

void ReadTaskHistory(const TUnicodeIniFile& Ini, const std::string& Section, int Max,
                     std::vector<std::string>& List) {
  List.clear();
  for (int I = 0; I < Max; ++I) {
    const std::string Item = Ini.ReadString(Section, "History" + std::to_string(I), "");
    // The first empty entry ends the list: with History0 and History2 but no History1, only one
    // item is read.
    if (Item.empty()) break;
    List.push_back(Item);
  }
}

void WriteTaskHistory(TUnicodeIniFile& Ini, const std::string& Section, int Max,
                      const std::vector<std::string>& List) {
  // Erasing first removes entries beyond the end of a list that became shorter.
  Ini.EraseSection(Section);
  int I = 0;
  for (const std::string& Item : List) {
    // A line break would end the entry early when the file is read back.
    if (Item.empty() || Item.find_first_of("\r\n") != std::string::npos) continue;
    if (I >= Max) break;
    // The number advances only for items written, so skipped ones leave no gap for ReadTaskHistory
    // to stop at: "a", "", "b" become History0 = a and History1 = b. Skipped items do not count
    // towards Max either.
    Ini.WriteString(Section, "History" + std::to_string(I++), Item);
  }
}

// ---- Checks of the values a run relies on ----

void TTaskFileCheck::Add(const std::string& Key, const std::string& Message) {
  // Without a findings list the checks report nothing, so a plain read can run through the same
  // code.
  if (FFindings == nullptr) return;
  TTaskFileFinding Finding;
  Finding.Section = FSection;
  Finding.Key = Key;
  Finding.Message = Message;
  FFindings->push_back(std::move(Finding));
}

// The result is valid without a findings list too, since only Add depends on it. Kind is an
// untranslated text that is translated here.
bool TTaskFileCheck::HasSection(const char* Kind) {
  if (FIni.SectionExists(FSection)) return true;
  Add(std::string(), SafeFormat(_("The file holds no section [%s]: it is no %s task file."),
                                {FSection, std::string(_(Kind))}));
  return false;
}

void TTaskFileCheck::Range(const char* Key, int Min, int Max, const char* What) {
  // A missing key is no finding, because the reader then uses its default.
  if (FFindings == nullptr || !FIni.ValueExists(FSection, Key)) return;
  // Two defaults that differ tell a number from a text the reader cannot take.
  const int32_t Low = FIni.ReadInteger(FSection, Key, INT32_MIN);
  const int32_t High = FIni.ReadInteger(FSection, Key, INT32_MAX);
  // For "12" both reads give 12. For "abc" they give INT32_MIN and INT32_MAX, so the value is
  // reported even if one of them lay inside the range.
  if (Low == High && Low >= Min && Low <= Max) return;
  Add(Key, SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s (%d to %d)."),
                      {FSection, std::string(Key), FIni.ReadString(FSection, Key, ""),
                       std::string(_(What)), Min, Max}));
}

void TTaskFileCheck::Flag(const char* Key, const char* What) {
  if (FFindings == nullptr || !FIni.ValueExists(FSection, Key)) return;
  // The two reads differ only when the text gives no number and each returns its own default.
  if (FIni.ReadInteger(FSection, Key, 0) == FIni.ReadInteger(FSection, Key, 1)) return;
  Add(Key, SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s (0 or 1)."),
                      {FSection, std::string(Key), FIni.ReadString(FSection, Key, ""),
                       std::string(_(What))}));
}

void TTaskFileCheck::Number(const char* Key, const char* What) {
  if (FFindings == nullptr || !FIni.ValueExists(FSection, Key)) return;
  if (FIni.ReadInteger(FSection, Key, 0) == FIni.ReadInteger(FSection, Key, 1)) return;
  Add(Key, SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s (a whole "
                        "number)."),
                      {FSection, std::string(Key), FIni.ReadString(FSection, Key, ""),
                       std::string(_(What))}));
}

void TTaskFileCheck::PositiveSize(const char* Key, const char* What) {
  if (FFindings == nullptr) return;
  // Unlike Range, this also reports a missing key, which reads as -1. Call it only when the task
  // really uses the size.
  if (FIni.ReadInt64(FSection, Key, -1) > 0) return;
  Add(Key, SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no valid value for %s (a number "
                        "of bytes above 0)."),
                      {FSection, std::string(Key), FIni.ReadString(FSection, Key, ""),
                       std::string(_(What))}));
}

// A missing key is handed to the conversion as empty text instead of being passed over, so call
// this only for selections that need a date.
void TTaskFileCheck::Date(const char* Key, const char* What) {
  if (FFindings == nullptr) return;
  const std::string Text = FIni.ReadString(FSection, Key, "");
  TDateTime Value = 0;
  if (TryStrToDateTime(Text, Value)) return;
  Add(Key, SafeFormat(_("Section [%s], key \"%s\": \"%s\" is no date that %s can use."),
                      {FSection, std::string(Key), Text, std::string(_(What))}));
}

void TTaskFileCheck::Filter(bool Regular, TFilterMode Mode, const std::string& Filter) {
  if (FFindings == nullptr) return;
  CheckTaskFilter(FSection, Regular, Mode, Filter, *FFindings);
}

// Tests the filter by building it just as a run would: syntax and mode are set first, then the
// text, and an exception becomes the finding. A filter that is off is not tested, as its text has
// no effect.
void CheckTaskFilter(const std::string& Section, bool Regular, TFilterMode Mode,
                     const std::string& Filter, std::vector<TTaskFileFinding>& Findings) {
  if (Mode == fmOff) return;
  TTextFilter Probe(true, true);
  Probe.SetRegular(Regular);
  Probe.SetMode(Mode);
  try {
    Probe.SetFilter(Filter);
  } catch (const std::exception& E) {
    TTaskFileFinding Finding;
    Finding.Section = Section;
    Finding.Key = "Filter";
    Finding.Message = SafeFormat(_("Section [%s], key \"%s\": the name filter \"%s\" cannot be "
                                   "applied (%s)."),
                                 {Section, std::string("Filter"), Filter, std::string(E.what())});
    Findings.push_back(std::move(Finding));
  }
}

// The count or the date is checked only for the modes that use it, so a leftover value of another
// mode raises no finding. Mode 5 checks TimeCount and mode 11 checks Date, while mode 0 needs
// neither. AgeMode is the mode as the caller read it; the stored "Mode" is checked separately.
void CheckAgeValues(TTaskFileCheck& Check, int AgeMode) {
  Check.Range("Mode", 0, 11, N_("the age selection"));
  // A missing count reads as 0: older (or newer) than 0 days is before (or
  // since) today.
  if (AgeMode >= 3 && AgeMode <= 10)
    Check.Range("TimeCount", 0, 999, N_("the count of the age selection"));
  if (AgeMode == 1 || AgeMode == 2 || AgeMode == 11) Check.Date("Date", N_("the age selection"));
}
