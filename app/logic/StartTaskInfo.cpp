/*
 * Gathers from a task's ini file what is shown of it before it starts: option symbols,
 * destination, method, last run and note. ReadStartTaskInfo resets the result, opens the file,
 * lets ReadTaskSummary fill in the part that depends on the file alone, then adds the schedule
 * flag and the slot symbol from the given sources. The helpers share no state; they pass along the
 * open ini object and one TStartTaskInfo. The slot comes from a list in memory or from the
 * settings file, not from the task file.
 */
#include "app/logic/StartTaskInfo.h"

#include <algorithm>
#include <memory>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/Streams.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "tasks/backup/ExtensionList.h"
#include "transfer/FtpParams.h"

namespace {

constexpr const char* kGlobal = "Global";
constexpr int kMaxSlots = 16;
// A program started before or after the run whose start is shown.
constexpr int kShowExternal = 0x2000;
// Destination methods from this one on write zip archives.
constexpr int kFirstZipMode = 4;

// An empty result also tells the caller that the method writes no zip. With DestMode 4 the name
// "daily" becomes "daily.zip", while "daily.ZIP" stays as it is.
std::string ZipNameOf(const TMemIniFile& Ini) {
  if (Ini.ReadInteger(kGlobal, "DestMode", 0) < kFirstZipMode) return std::string();
  std::string Name = Ini.ReadString(kGlobal, "ZipName", DefaultZipName());
  if (!SameText(GetFileExtNoDot(Name), "zip")) Name += ".zip";
  return Name;
}

std::string DestinationOf(const TMemIniFile& Ini, const std::string& TaskFile) {
  const std::string Zip = ZipNameOf(Ini);
  if (Ini.ReadBool(kGlobal, "FtpBackup", false)) {
    // The address is loaded by the task file's name, not from the open Ini, so both must belong to
    // the same task.
    const std::string Url = LoadFtpUrl(TaskFile);
    return Zip.empty() ? Url : Url + "/" + Zip;
  }
  const std::string Dest = Ini.ReadString(kGlobal, "Destination", "");
  return Zip.empty() ? Dest : CombinePath(Dest, Zip);
}

// With neither option set nothing is written, so Info must arrive with its csNone default.
void ReadCryptSymbol(const TMemIniFile& Ini, TStartTaskInfo& Info) {
  const bool Encrypt = Ini.ReadInteger(kGlobal, "Encrypt", 0) != 0;
  const bool Compress = Ini.ReadBool(kGlobal, "Compress", false);
  if (Encrypt && Compress) {
    Info.Crypt = TCryptSymbol::csBoth;
    Info.CryptHint = _("Encrypt and compress files");
  } else if (Compress) {
    Info.Crypt = TCryptSymbol::csCompress;
    Info.CryptHint = _("Compress files");
  } else if (Encrypt) {
    Info.Crypt = TCryptSymbol::csEncrypt;
    Info.CryptHint = _("Encrypt files");
  }
}

void ReadSlotSymbol(const std::string& TaskFile, const TStartTaskSources& Sources,
                    TStartTaskInfo& Info) {
  TAutoTask Found("");
  bool Have = false;
  // A given list decides alone, even when it is empty: the settings file is read only for a null
  // pointer.
  if (Sources.Slots != nullptr) {
    for (const TAutoTask& Slot : *Sources.Slots) {
      if (!Slot.TaskPath.empty() && Slot.TaskPath == TaskFile) {
        Found = Slot;
        Have = true;
        break;
      }
    }
  } else {
    Have = FindSlotInSettingsFile(Sources.SettingsFile, TaskFile, Found, Sources.Now);
  }
  // SlotSymbol then keeps its default of -1.
  if (!Have) return;
  Info.SlotSymbol = Found.IsActive() ? kSlotSymbolActive : kSlotSymbolInactive;
  Info.SlotHint =
      std::string(_("Time schedule for backup")) + ": " + Found.GetScheduleDesc(Sources.Now);
}

std::vector<std::string> NoteLines(const TMemIniFile& Ini) {
  std::string Note = Ini.ReadString(kGlobal, "Note", "");
  // Older files kept double quotes as "#".
  if (!Ini.ReadBool(kGlobal, "RawQuotes", false)) Note = ReplaceChar(Note, U'#', U'"');
  return SplitCommaText(Note);
}

}  // namespace

// Slot is written only on a match; each return of false leaves it as it came.
bool FindSlotInSettingsFile(const std::string& SettingsFile, const std::string& TaskFile,
                            TAutoTask& Slot, TDateTime Now) {
  if (SettingsFile.empty() || TaskFile.empty() || !FileExists(SettingsFile, true)) return false;
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = TUnicodeIniFile::CreateForRead(SettingsFile);
  } catch (const EStreamError&) {
    return false;
  }
  // A TaskCount of 40 reads 16 sections, AutoTask0 to AutoTask15; zero or a negative count reads
  // none.
  const int Count = std::min(Ini->ReadInteger("Config", "TaskCount", 0), kMaxSlots);
  for (int N = 0; N < Count; ++N) {
    const std::string Section = "AutoTask" + std::to_string(N);
    const std::string Name = Ini->ReadString(Section, "Name", "");
    if (Name.empty() || Name != TaskFile) continue;
    Slot = TAutoTask(Name);
    Slot.LoadFromIni(*Ini, Section, Now);
    return true;
  }
  return false;
}

// Does not reset Info: Crypt and LastBackup are written only when the file has something for them,
// so a reused Info would keep the values of an earlier task.
void ReadTaskSummary(const TUnicodeIniFile& Ini, const std::string& TaskFile, TStartTaskInfo& Info) {
  ReadCryptSymbol(Ini, Info);
  // One bit in either value is enough: PreWait 0x2001 with PostWait 0 leaves 0x2000 and sets the
  // flag.
  Info.ExternalPrograms = ((Ini.ReadInteger(kGlobal, "PreWait", 0) |
                            Ini.ReadInteger(kGlobal, "PostWait", 0)) &
                           kShowExternal) != 0;
  Info.Mail = Ini.ReadInteger(kGlobal, "SendMail", 0) > 0;
  Info.SecurityCopies =
      Ini.ReadBool(kGlobal, "SyncFiles", false) || Ini.ReadBool(kGlobal, "BakFiles", false);

  Info.Destination = DestinationOf(Ini, TaskFile);
  Info.DestinationHint = std::string(_("Directories to be backed up")) + ":" + "\r\n" +
                         TaskDirectoriesText(Ini);
  const int DestMode = Ini.ReadInteger(kGlobal, "DestMode", 0);
  Info.Method = _("Method: ") + DirModeText(DestMode, Ini.ReadInt64(kGlobal, "ZipSize", 0));
  Info.Mode = TaskModeText(Ini);
  const std::string Last = Ini.ReadString(kGlobal, "LastBackup", "");
  if (!Last.empty()) Info.LastBackup = std::string(_("Last backed up:")) + " " + Last;
  Info.Note = NoteLines(Ini);
}

bool ReadStartTaskInfo(const std::string& TaskFile, const TStartTaskSources& Sources,
                       TStartTaskInfo& Info) {
  // Reset before the first return, so a missing file leaves defaults and no earlier task's data.
  Info = TStartTaskInfo();
  if (TaskFile.empty() || !FileExists(TaskFile, true)) return false;
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = TUnicodeIniFile::CreateForRead(TaskFile);
  } catch (const EStreamError&) {
    // Shown without symbols, as a file without the keys.
    Ini = TUnicodeIniFile::CreateForRead(std::string());
  }
  ReadTaskSummary(*Ini, TaskFile, Info);
  // The callback is tested first, as calling an empty std::function throws.
  Info.Scheduled = Sources.IsScheduled && Sources.IsScheduled(TaskFile);
  ReadSlotSymbol(TaskFile, Sources, Info);
  return true;
}
