/*
 * Translates between stored settings and what the preferences pages show, and carries out what
 * follows once edited values are confirmed. The small functions depend only on their arguments and
 * work in pairs or alone: one pair for the log mode bits, one for the shutdown choice.
 * ApplyEditedSettings is the step with lasting effects: it moves the settings file first, then
 * switches the folders in use, rechecks the four task lists and saves last, so each step sees the
 * results of the one before.
 */
#include "app/logic/Preferences.h"

#include <cstdio>

#include "app/logic/SettingsPlace.h"
#include "core/FileScan.h"
#include "core/PlaceHolders.h"
#include "core/ProgramInfo.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"

TLogPageState LogPageFromMode(int LogMode) {
  TLogPageState State;
  State.Level = LogMode & kLogLevelMask;
  // The extra-messages bit shows only at levels 1 and 2, the same test LogModeFromPage applies
  // when storing it, so both directions agree.
  State.Options = LogOptionsShown(State.Level) && (LogMode & kLogExtraMessages) != 0;
  State.Print = (LogMode & kLogPrint) != 0;
  State.Restore = (LogMode & kLogRestore) != 0;
  State.Cleanup = (LogMode & kLogCleanup) != 0;
  State.Verify = (LogMode & kLogVerify) != 0;
  State.TaskFile = (LogMode & kLogPerTask) != 0;
  State.DeletePrevious = State.TaskFile && (LogMode & kLogDeletePrevious) != 0;
  return State;
}

int LogModeFromPage(const TLogPageState& State) {
  // The mode is built from zero, so a bit that no field of the page stands for does not survive.
  // Restore, Cleanup and Verify are kept even at level 0, while TaskFile and Print then drop out.
  int Mode = State.Level & kLogLevelMask;
  if (State.Restore) Mode |= kLogRestore;
  if (State.Cleanup) Mode |= kLogCleanup;
  if (State.Verify) Mode |= kLogVerify;
  if (State.Level > 0) {
    if (State.TaskFile) {
      Mode |= kLogPerTask;
      if (State.DeletePrevious) Mode |= kLogDeletePrevious;
    }
    if (State.Print) Mode |= kLogPrint;
  }
  if (LogOptionsShown(State.Level) && State.Options) Mode |= kLogExtraMessages;
  return Mode;
}

TDownChoice DownChoiceOf(TDownMode Mode, bool HybridShown) {
  if (Mode == dmRestart) return dcRestart;
  if (Mode == dmHybrid && HybridShown) return dcHybrid;
  return dcPowerOff;
}

TDownMode DownModeOf(TDownChoice Choice) {
  switch (Choice) {
    case dcRestart: return dmRestart;
    case dcHybrid: return dmHybrid;
    default: return dmShutdown;
  }
}

std::string DriveIdWithPlaceholder(const std::string& Text) {
  return Text.find('?') == std::string::npos ? Text + "?" : Text;
}

void FillSecCopyDefaults(TZvSecCopySettings& Sec) {
  if (Sec.BakPrefix.empty()) Sec.BakPrefix = '~';
  if (Sec.SyncPrefix.empty()) Sec.SyncPrefix = '_';
  if (Sec.BakSuffix.empty()) Sec.BakSuffix = "bak";
  if (Sec.SyncSuffix.empty()) Sec.SyncSuffix = "sync";
}

std::string DefaultNoCompress() {
  TZvSettings Defaults;
  DefaultSettings(Defaults);
  return Defaults.CopySettings.NoCompress;
}

std::string ColorHex(int Color) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "%.6x", static_cast<unsigned>(Color));
  return Text;
}

void AddCustomColor(std::vector<std::string>& Lines, int Color, int Slot) {
  const std::string Hex = ColorHex(Color);
  for (std::string& Line : Lines) {
    const size_t Eq = Line.find('=');
    // A line without "=" counts as having an empty value, so it matches neither the colour nor the
    // free-slot mark.
    const std::string Value = Eq == std::string::npos ? std::string() : Line.substr(Eq + 1);
    if (SameText(Value, Hex)) return;
    if (SameText(Value, "FFFFFFFF")) {
      Line = Line.substr(0, Eq + 1) + Hex;
      return;
    }
  }
  if (Lines.size() < 16) {
    // The letter follows from the number of lines: with 3 lines present the new one is "ColorD=".
    // The limit of 16 keeps the letters within A to P.
    Lines.push_back(std::string("Color") + static_cast<char>('A' + Lines.size()) + "=" + Hex);
    return;
  }
  // With all lines taken, a Slot outside the list leaves the lines as they are.
  if (Slot < 0 || Slot >= static_cast<int>(Lines.size())) return;
  std::string& Line = Lines[static_cast<size_t>(Slot)];
  const size_t Eq = Line.find('=');
  Line = (Eq == std::string::npos ? Line + "=" : Line.substr(0, Eq + 1)) + Hex;
}

// Compares the same seven values that SaveUpdateSettings writes. A value added there needs a
// comparison here too, or an edit to it alone would not be written.
bool UpdateSettingsChanged(const TZvStartSettings& Before, const TZvStartSettings& After) {
  const TProxyParams& A = Before.ProxySettings;
  const TProxyParams& B = After.ProxySettings;
  return Before.CheckUpdates != After.CheckUpdates || Before.UpdateSource != After.UpdateSource ||
         A.UseProxy != B.UseProxy ||
         A.Server != B.Server || A.Port != B.Port || A.Username != B.Username ||
         A.Password != B.Password;
}

TTaskList RecheckTaskList(const TTaskList& List, const std::string& TaskDir) {
  TTaskList Result;
  for (const TTaskListItem& Item : List) {
    if (Item.Comment ||
        FileExists(MakeAbsolutePath(TaskDir, ExpandPathPlaceholders(Item.Name)), true)) {
      // The entry goes over with its name as stored; placeholders are expanded only for the check.
      Result.push_back(Item);
    }
  }
  return Result;
}

bool ApplyEditedSettings(TProgramSettings& Settings, const TZvSettings& Before,
                         const TIniDirChange& IniChange, const std::string& DataFolder) {
  TZvSettings& Record = Settings.Record();
  if (IniChange.Changed) {
    // The file keeps its name in the new place.
    const std::string Name = ChangeExtension(ExtractFileName(Settings.FileName()), "");
    const TSettingsPlace Place = SetIniDirectory(IniChange.Folder, DataFolder, Name.empty() ? ProgName : Name);
    if (Place.FileName != Settings.FileName()) {
      // The copy needs the old file names, so it runs before SetFileName and before LangFile
      // changes. The language file is switched here too, because SaveUpdateSettings below writes
      // to whatever LangFile names.
      const std::string NewLang =
          CopySettingsToNewPlace(Settings.FileName(), Settings.LangFile, Place.FileName);
      if (!Settings.LangFile.empty()) Settings.LangFile = NewLang;
      Settings.SetFileName(Place.FileName);
      IniDir = Place.Folder;
    }
  }
  // The folders in use follow before the lists are checked and written.
  const TZvDirectories& Dirs = Record.Directories;
  // UseTaskDir, UseTempDir and UseLogDir are false where the command line gave the folder; such a
  // folder stays in use whatever the record says.
  if (Dirs.UseTaskDir) {
    CurTaskDir = Dirs.TaskDir.empty() ? Settings.DefTaskDir
                                      : AddPathDelimiter(ExpandPathPlaceholders(Dirs.TaskDir));
    ForceDirectories(CurTaskDir);
  }
  if (Dirs.UseTempDir) {
    if (ProgTempDir.empty()) ProgTempDir = GetProgramTempDir();
    WorkTempDir = UseDirectoryOrDefault(ExpandPathPlaceholders(Dirs.TempDir), ProgTempDir);
  }
  if (Dirs.UseLogDir) {
    const std::string LogDir = ExpandPathPlaceholders(Dirs.LogDir);
    const bool Usable = !LogDir.empty() && ForceDirectories(LogDir);
    // Built from FileName() after a possible move. An empty or unusable folder is passed on as an
    // empty string.
    ProgLogFile = ProgramLogFile(Settings.FileName(), Usable ? LogDir : std::string());
  }
  Settings.BackupTasks = RecheckTaskList(Settings.BackupTasks, CurTaskDir);
  Settings.RestoreTasks = RecheckTaskList(Settings.RestoreTasks, CurTaskDir);
  Settings.VerifyTasks = RecheckTaskList(Settings.VerifyTasks, CurTaskDir);
  Settings.CleanupTasks = RecheckTaskList(Settings.CleanupTasks, CurTaskDir);

  if (UpdateSettingsChanged(Before.StartSettings, Record.StartSettings)) {
    Settings.SaveUpdateSettings();
  }
  return Settings.SaveToIni();
}
