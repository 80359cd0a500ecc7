#pragma once
// ZvRestore's start: its command line, its settings file "ZvRestore.ini"
// (section "Config"), and the few rules of the window that need no window
// (the list width stored as per mille, the caption).
#include <string>
#include <vector>

#include "programs/restore_tool/RestoreTool.h"

// What the command line asks for.
struct TRestoreStart {
  int RMode = -1;         // 0 selected files, 1 whole directory, 2 schedule; -1 stored mode
  bool ZipMode = false;   // start on the zip page
  bool SingleZip = false; // "Single zip archive" checked with ZipArchive
  bool UseDarkMode = false;
  std::string Path;        // the "path" folder
  std::string ZipArchive;  // for the archive field
  std::string Source;      // folder to open on the directory page
  std::vector<std::string> FileList;  // to preselect
  std::vector<std::string> Unknown;   // switches that mean nothing here
};

// Args without the program name. Switches start with "/" or "-": "dir",
// "sched", "zip", "path:<folder>", "dark" (any abbreviation, tested in
// that order); anything else is a file name.
TRestoreStart ParseRestoreCommandLine(const std::vector<std::string>& Args);

// Section "Config" of the settings file and the values kept beside it.
struct TRestoreToolSettings {
  int Top = -1, Left = -1, Height = 0, Width = 0, PixelsPerInch = 0;
  std::string Split;
  std::string Source;
  std::string Target;
  int Mode = 1;
  TRestoreToolOptions Options;
  int RestoreDate = 0;
  std::string SubDirMask = "*.*";
  std::string DriveId;
  int FilterMode = 0;  // bits 0-2 the mode, bit 3 a regular expression
  std::string Filter;
  bool ZipDir = false;
  std::string LastZipArchive;
  std::vector<std::string> SourceHistory, ZipHistory, DestHistory;
};

// The settings file's name: the settings folder + "ZvRestore.ini". The
// folder is the program's own when it lies on a USB drive or there is no
// per-user data folder, else the one the registry names (default the
// per-user data folder DataFolder); it is made when missing, DataFolder
// when that fails. A missing file is brought back from the per-user folder,
// else taken over from the previous major version's folder.
std::string RestoreToolIniName(const std::string& ProgFolder, const std::string& DataFolder,
                               bool ProgramOnUsb, const std::string& RegistryFolder);
// The same for the running program and this user.
std::string RestoreToolIniName();
// The restore log beside it: "ZvRestore.log".
std::string RestoreToolLogName(const std::string& IniName);
// The program's temporary folder for files to open ("ZvRest"), made.
std::string RestoreToolTempDir();

// Reads the file (defaults for whatever is missing); UserPath is the
// default target. A file another account could have written gives the
// defaults; Refusal, when given, receives why (core/TrustedFiles.h).
void LoadRestoreToolSettings(const std::string& IniName, const std::string& UserPath,
                             TRestoreToolSettings& S, std::string* Refusal = nullptr);
// Writes the file, into the file that is there now, judged as it is read,
// under its lock (core/SharedSettingsFile.h); false with Error set when it
// was not written.
bool SaveRestoreToolSettings(const std::string& IniName, const TRestoreToolSettings& S,
                             std::string& Error);
// Applies the stored filter to Filter (an invalid expression is ignored).
void ApplyStoredFilter(const TRestoreToolSettings& S, TTextFilter& Filter);
void StoreFilter(const TTextFilter& Filter, TRestoreToolSettings& S);

// The width of the zip file list from the stored Split text and the width
// of the panel that holds it.
int SplitWidth(const std::string& Split, int PanelWidth);
// "Restore files from zip archive" / "Restore files from backup" with the
// bitness and version.
std::string RestoreToolCaption(bool ZipPage);
