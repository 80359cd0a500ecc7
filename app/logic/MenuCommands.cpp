/*
 * Does the work behind the main window's menu commands and hands results back as values and
 * message texts, so the window keeps the dialogs. Export and import share one archive layout: the
 * settings file is entry 0 and the task files follow under "Tasks/", so a change to one side needs
 * the same change on the other. The cut-off functions turn a date selection into the moment log
 * deletion uses. Companion programs are found through a folder list, get their options from the
 * task file and are then started by StartProgram.
 */
#include "app/logic/MenuCommands.h"

#include <algorithm>
#include <ctime>
#include <unistd.h>

#include "BuildInfo.h"
#include "core/ErrorTexts.h"
#include "core/IniFileUtils.h"
#include "core/PlaceHolders.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/ZipRead.h"
#include "engine/ZipWrite.h"
#include "platform/Modules.h"

namespace {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr const char* kTasksFolder = "Tasks";

std::string ZipErrorText(const EZipError& E) {
  return !E.SysErrorMsg.empty() ? E.SysErrorMsg : std::string(E.what());
}

// The part of an entry name after its last folder separator; the archive may
// come from a system that writes "\".
std::string EntryFileName(const std::string& Name) {
  // Without a separator the whole name is the file name; a name that ends in one gives an empty
  // string, which IsTaskEntry relies on to pass over folder entries.
  size_t At = Name.find_last_of("/\\");
  return At == std::string::npos ? Name : Name.substr(At + 1);
}

// A name that stays inside the folder it is extracted into: not absolute,
// no drive, no ".." part.
bool IsSafeEntryName(const std::string& Name) {
  if (Name.empty() || Name.front() == '/' || Name.front() == '\\') return false;
  if (Name.size() >= 2 && Name[1] == ':') return false;
  size_t Start = 0;
  // Each part between separators is compared as a whole, so "Tasks/../x.buj" is refused while
  // "Tasks/a..b.buj" passes.
  while (Start <= Name.size()) {
    size_t End = Name.find_first_of("/\\", Start);
    if (End == std::string::npos) End = Name.size();
    if (Name.compare(Start, End - Start, "..") == 0 && End - Start == 2) return false;
    Start = End + 1;
  }
  return true;
}

bool HasIniExtension(const std::string& Name) {
  // More than four characters are required, so a bare ".ini" without a name in front does not
  // count.
  return Name.size() > 4 && SameText(Name.substr(Name.size() - 4), ".ini");
}

bool IsTaskEntry(const std::string& Name) {
  // "Tasks" and its separator take six characters, so a longer name has something after them. The
  // folder name matches in any case.
  return Name.size() > 6 && SameText(Name.substr(0, 5), kTasksFolder) &&
         (Name[5] == '/' || Name[5] == '\\') && !EntryFileName(Name).empty();
}

// The caller's consent to replace an existing file.
bool MayWrite(const std::string& FileName, const TImportTargets& Targets) {
  // A missing file needs no consent. Without a ConfirmOverwrite callback an existing file stays,
  // so the default is to keep what is there.
  if (!FileExists(FileName, false)) return true;
  return Targets.ConfirmOverwrite && Targets.ConfirmOverwrite(FileName);
}

TDateTime AddMonths(TDateTime Value, int Months) {
  int Y, M, D, H, N, S, Ms;
  DecodeDateTime(Value, Y, M, D, H, N, S, Ms);
  // Months are counted from year 0 with January as 0, so that the division carries over year ends.
  // 31 March 2024 less one month gives 24288 + 2 - 1 = 24289, which is year 2024, remainder 1,
  // thus February; the day then drops from 31 to 29.
  int Total = Y * 12 + (M - 1) + Months;
  Y = Total / 12;
  M = Total % 12 + 1;
  TDateTime Result = Value;
  // The day is kept when the month has it, else the month's last day.
  while (D > 28 && !EncodeDateTime(Y, M, D, H, N, S, Ms, Result)) --D;
  // The loop encodes only days above 28. A day that was 28 or less, or came down to 28, is encoded
  // here, as every month has it.
  if (D <= 28) EncodeDateTime(Y, M, D, H, N, S, Ms, Result);
  return Result;
}

}  // namespace

bool ExportSettings(const std::string& ZipName, const std::string& SettingsFile,
                    const std::string& TaskDir, TExportResult& Result) {
  Result = TExportResult();
  try {
    TZipWrite Zip(ZipName, "", "");
    // The settings file must go in first, since the import takes entry 0 for it. A failure here
    // reaches the outer handler and ends the export, unlike a failing task file.
    Zip.AddFile(SettingsFile, ExtractFileName(SettingsFile), true);
    std::string Masks = kExportTaskMasks;
    std::string Folder = AddPathDelimiter(TaskDir);
    // The names are collected for all masks first, so every search is closed before the archive
    // work on the task files starts.
    std::vector<std::string> Names;
    while (!Masks.empty()) {
      std::string Mask = GetFirstItemTrimmed(Masks, ';');
      ReadNextItem(Masks, ';');
      TSearchRec Rec;
      for (uint32_t Found = LongFindFirst(Folder + Mask, faHidden, Rec); Found == 0;
           Found = FindNext(Rec)) {
        if (!(Rec.Attr & faDirectory)) Names.push_back(Rec.Name);
      }
      FindClose(Rec);
    }
    for (const std::string& Name : Names) {
      try {
        Zip.AddFile(Folder + Name, std::string(kTasksFolder) + "/" + Name, true);
        ++Result.Count;
      } catch (const EZipError&) {
        // An entry that fails is cut back by the writer; the archive goes on.
        if (Zip.ErrorFlag()) throw;
        Result.Failed.push_back(Folder + Name);
      }
    }
    Zip.WriteDirectory();
  } catch (const EZipError& E) {
    Result.Error = true;
    Result.Message = std::string(_("Error writing to zip archive")) + ": " + ZipErrorText(E);
    return false;
  }
  std::string Done = SafeFormat(_("%u tasks successfully exported to \"%s\""),
                                {static_cast<uint32_t>(Result.Count), ZipName});
  // "No tasks found" is kept for a folder where nothing matched. The function still returns true
  // then, because the archive with the settings file was written; Result.Error marks the message
  // for the window.
  if (!Result.Failed.empty() || Result.Count > 0) {
    Result.Message = Done;
  } else {
    Result.Error = true;
    Result.Message = SafeFormat(_("No tasks found in \"%s\"!"), {TaskDir});
  }
  return true;
}

TImportResult ImportSettings(const std::string& ZipName, bool WithSettings,
                             const TImportTargets& Targets) {
  TImportResult Result;
  std::string TaskDir = Targets.TaskDir;
  try {
    TZipRead Zip(ZipName, "", 0, 0x80000);
    Zip.ReadDirectory();
    const TZipDirectory& Entries = Zip.Directory();
    // All names are checked before the first extraction, so a refused archive leaves the settings
    // file and the task folder untouched.
    for (const TZipDirEntry& Entry : Entries) {
      if (!IsSafeEntryName(Entry.Name)) {
        Result.Error = true;
        Result.Message = SafeFormat(_("The archive entry \"%s\" lies outside its folder - Import canceled!"),
                                    {Entry.Name});
        return Result;
      }
    }
    if (WithSettings) {
      if (Entries.empty() || !HasIniExtension(Entries[0].Name)) {
        Result.Error = true;
        Result.Message = _("Program preferences not found - Import canceled!");
        return Result;
      }
      // Refusing to replace the settings file does not end the import: the tasks still go in, into
      // the unchanged TaskDir.
      if (MayWrite(Targets.SettingsFile, Targets)) {
        Zip.ExtractToFile(0, Targets.SettingsFile, false);
        Result.SettingsImported = true;
        // The reload has to come before the folder is created and the tasks are extracted, because
        // the new settings may name another task folder.
        if (Targets.ReloadSettings) TaskDir = Targets.ReloadSettings();
      }
    }
    ForceDirectories(TaskDir);
    // Entry 0 is the place of the settings file, so it is passed over even when the settings are
    // not imported.
    for (size_t I = 1; I < Entries.size(); ++I) {
      if (!IsTaskEntry(Entries[I].Name)) continue;
      std::string Dest = AddPathDelimiter(TaskDir) + EntryFileName(Entries[I].Name);
      if (!MayWrite(Dest, Targets)) continue;
      Zip.ExtractToFile(static_cast<int>(I), Dest, false);
      ++Result.Count;
    }
  } catch (const EZipError& E) {
    // Files extracted before the failure stay on disk, and Count and SettingsImported still tell
    // how far the import came.
    Result.Error = true;
    Result.Message = std::string(_("Error reading from zip archive: %s"));
    size_t At = Result.Message.find("%s");
    if (At != std::string::npos) Result.Message.replace(At, 2, ZipErrorText(E));
    return Result;
  }
  if (Result.Count > 0) {
    Result.Message = SafeFormat(_("%u tasks successfully imported from \"%s\" to \"%s\""),
                                {static_cast<uint32_t>(Result.Count), ZipName, TaskDir});
  } else {
    Result.Error = true;
    Result.Message = SafeFormat(_("No tasks imported from \"%s\"!"), {ZipName});
  }
  return Result;
}

// A TDateTime counts in days, so days and weeks are plain subtraction: Mode 2 with Count 3 goes
// back 21 days. Months and years go through AddMonths to follow the calendar. An unknown Mode
// ignores Count and goes back six months.
TDateTime OldLogsCutOff(const TDateSelection& Selection, TDateTime Now) {
  switch (Selection.Mode) {
    case 0: return Selection.Date;
    case 1: return Now - Selection.Count;
    case 2: return Now - 7.0 * Selection.Count;
    case 3: return AddMonths(Now, -Selection.Count);
    case 4: return AddMonths(Now, -12 * Selection.Count);
    default: return AddMonths(Now, -6);
  }
}

// Only Date is replaced; Mode and Count stay as the settings have them. A stored date of Mode 0 is
// replaced too, by the one six months back.
TDateSelection OldLogsDialogSelection(const TDateSelection& Settings, TDateTime Now) {
  TDateSelection Selection = Settings;
  switch (Settings.Mode) {
    case 1: Selection.Date = Now - 7; break;
    case 2: Selection.Date = Now - 28; break;
    case 4: Selection.Date = AddMonths(Now, -12); break;
    default: Selection.Date = AddMonths(Now, -6); break;
  }
  return Selection;
}

int DeleteOldLogs(const std::string& LogDir, const TDateSelection& Selection, TDateTime Now,
                  std::string& Message) {
  int Count = LongDeleteOlderFiles(LogDir, "*.log", OldLogsCutOff(Selection, Now));
  Message = LogDir + "\n" +
            CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), Count, false);
  return Count;
}

TDateTime LocalNow() {
  time_t T = time(nullptr);
  struct tm Tm {};
  localtime_r(&T, &Tm);
  TDateTime Result = 0;
  // The C library counts years from 1900 and months from 0. It may also report second 60 for a
  // leap second, which is stored as 59.
  EncodeDateTime(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour, Tm.tm_min,
                 Tm.tm_sec > 59 ? 59 : Tm.tm_sec, 0, Result);
  return Result;
}

// The order matters to FolderHolding, which takes the first match: a program beside the running
// one wins over the installed one. The own folder is left out when it cannot be told.
std::vector<std::string> SuiteProgramFolders() {
  std::vector<std::string> Folders;
  const std::string Own = RunningProgramFolder();
  if (!Own.empty()) Folders.push_back(AddPathDelimiter(Own));
  Folders.push_back(std::string(ZV_INSTALL_PREFIX) + "/bin/");
  return Folders;
}

namespace {

// The first of Folders that holds Name as an executable file; empty when none does.
std::string FolderHolding(const std::string& Name, const std::vector<std::string>& Folders) {
  for (const std::string& Folder : Folders) {
    // A relative folder would depend on the current folder, so it is passed over like an empty
    // one.
    if (Folder.empty() || !IsAbsolutePath(Folder)) continue;
    const std::string File = AddPathDelimiter(Folder) + Name;
    if (FileExists(File, true) && access(File.c_str(), X_OK) == 0) return AddPathDelimiter(Folder);
  }
  return {};
}

}  // namespace

// The fallback keeps a folder at hand for StartProgram, which then reports the missing program.
// The result is empty only if Folders is empty or its first entry yields an empty path.
std::string SuiteProgramFolder(const std::string& Name, const std::vector<std::string>& Folders) {
  const std::string Found = FolderHolding(Name, Folders);
  if (!Found.empty()) return Found;
  return Folders.empty() ? std::string() : AddPathDelimiter(Folders.front());
}

bool SuiteProgramInstalled(const std::string& Name, const std::vector<std::string>& Folders) {
  return !FolderHolding(Name, Folders).empty();
}

namespace {

struct TTaskDestination {
  std::string Destination, ZipName;
  int DestMode = 0;
};

// Values that cannot be read keep their defaults: empty strings and DestMode 0, which the callers
// take as no folder and no single zip file.
TTaskDestination ReadTaskDestination(const std::string& TaskFile) {
  TTaskDestination D;
  if (TaskFile.empty() || !FileExists(TaskFile, true)) return D;
  try {
    const auto Ini = TUnicodeIniFile::CreateForRead(TaskFile);
    D.Destination = Ini->ReadString("Global", "Destination", "");
    D.ZipName = Ini->ReadString("Global", "ZipName", "");
    D.DestMode = Ini->ReadInteger("Global", "DestMode", 0);
  } catch (const std::exception&) {
    // An unreadable task gives the restore program no folder to start in.
  }
  return D;
}

}  // namespace

std::vector<std::string> RestoreFilesOptions(const std::string& TaskFile, bool FtpBackup) {
  if (FtpBackup) return {};
  const std::string Folder = PathBeforePlaceholder(ReadTaskDestination(TaskFile).Destination);
  if (Folder.empty()) return {};
  return {"/path:" + Folder};
}

std::vector<std::string> RestoreZipOptions(const std::string& TaskFile) {
  const TTaskDestination D = ReadTaskDestination(TaskFile);
  std::vector<std::string> Options{"/zip"};
  // A name with "%" differs from run to run, so it cannot point to one archive. With DestMode 4,
  // "all.zip" is passed on, but "all%d.zip" is not.
  if (D.DestMode > 3 && !D.ZipName.empty() && D.ZipName.find('%') == std::string::npos)
    Options.push_back(D.ZipName);
  const std::string Folder = PathBeforePlaceholder(D.Destination);
  if (!Folder.empty()) Options.push_back("/path:" + Folder);
  return Options;
}

uint32_t StartProgram(const std::string& ProgFolder, const std::string& Name,
                      const std::vector<std::string>& Options, TProcessHandle& Child,
                      std::string& Message, const TProgramStart& Start) {
  Message.clear();
  std::string Program = IsAbsolutePath(Name) ? Name : AddPathDelimiter(ProgFolder) + Name;
  if (!FileExists(Program, true)) {
    Message = SafeFormat(_("Program \"%s\" not found!"), {Name});
    return kErrorFileNotFound;
  }
  // The program's path is the first argument, as a process expects its own name there; Options
  // follow in their order.
  std::vector<std::string> Args{Program};
  Args.insert(Args.end(), Options.begin(), Options.end());
  try {
    Child = Start ? Start(Args, ProgFolder) : StartProcess(Args, ProgFolder);
  } catch (const EProcessError& E) {
    Message = E.what();
    // An error without a code must not return 0, which the caller reads as a successful start, so
    // it becomes 2.
    return E.ErrorCode != 0 ? E.ErrorCode : kErrorFileNotFound;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Deleting task files

TTaskDeletion PlanTaskDeletion(const std::vector<std::string>& Selected,
                               const std::vector<std::string>& SlotTaskPaths) {
  TTaskDeletion Plan;
  for (const std::string& File : Selected) {
    // A slot would run a missing task at its next start.
    const bool UsedBySlot =
        SameText(GetFileExtNoDot(File), "buj") &&
        std::find(SlotTaskPaths.begin(), SlotTaskPaths.end(), File) != SlotTaskPaths.end();
    (UsedBySlot ? Plan.Refused : Plan.Offered).push_back(File);
  }
  return Plan;
}

std::string RefusedTasksText(const std::vector<std::string>& Refused) {
  std::string Text = _(
      "The following selected backup tasks have associated time schedules\r\n"
      "and cannot be deleted:\r\n");
  for (size_t I = 0; I < Refused.size(); ++I) Text += (I > 0 ? "\r\n" : "") + Refused[I];
  return Text;
}

std::string DeleteTaskQuestion(const std::string& File, const TOpenTasks& Open) {
  const std::string Ext = AnsiLowerCase(GetFileExtNoDot(File));
  std::string Kind = _("File");
  // Current stays null for an extension without a page of its own, so such a file never gets the
  // "currently opened" question.
  const std::string* Current = nullptr;
  if (Ext == "buj") {
    Kind = _("Backup task");
    Current = &Open.Backup;
  } else if (Ext == "rsj") {
    Kind = _("Restore task");
    Current = &Open.Restore;
  } else if (Ext == "cuj") {
    Kind = _("Cleanup task");
    Current = &Open.Cleanup;
  } else if (Ext == "vfj") {
    Kind = _("Verify task");
    Current = &Open.Verify;
  }
  if (Current != nullptr && *Current == File) {
    return SafeFormat(_("Delete currently opened %s:\r\n\"%s\"?"), {Kind, File});
  }
  return SafeFormat(_("Delete %s\r\n\"%s\"?"), {Kind, File});
}
