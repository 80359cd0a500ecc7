/*
 * Works out how the restore tool starts and what it remembers between runs. The command line is
 * turned into a start state, and the settings file is located, read into one settings structure
 * and written back from it under the same keys. Loading and saving therefore have to change
 * together, above all for values packed into one number, such as the unpack flags and the filter
 * mode. The filter is stored as a number and a text, which separate functions convert to and from
 * the live filter object. The remaining functions derive the log name, the temporary folder, the
 * splitter position and the window caption.
 */
#include "programs/restore_tool/RestoreToolSettings.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/SharedSettingsFile.h"
#include "core/StringUtils.h"
#include "core/TrustedFiles.h"
#include "core/Translate.h"
#include "programs/common/CompanionHelpers.h"

namespace {

constexpr const char* kConfig = "Config";
constexpr const char* kPerMille = "\xE2\x80\xB0";  // "‰"

// Reads History0, History1 and so on up to the first missing key, so entries behind a gap are not
// seen. A key that exists with an empty value still counts as an entry.
void ReadHistory(const TUnicodeIniFile& Ini, const std::string& Section, std::vector<std::string>& List) {
  List.clear();
  for (int I = 0;; ++I) {
    const std::string Key = "History" + std::to_string(I);
    if (!Ini.ValueExists(Section, Key)) break;
    List.push_back(Ini.ReadString(Section, Key, ""));
  }
}

// The section is erased first: a shorter list would otherwise leave old higher keys behind, and
// ReadHistory would run on into them. Only the first 20 entries are kept.
void WriteHistory(TUnicodeIniFile& Ini, const std::string& Section, const std::vector<std::string>& List) {
  Ini.EraseSection(Section);
  for (size_t I = 0; I < List.size() && I < 20; ++I)
    Ini.WriteString(Section, "History" + std::to_string(I), List[I]);
}

std::string ResolveArgPath(const std::string& Base, const std::string& Name) {
  return Base.empty() ? Name : ExpandPath(Base, Name);
}

// The length test comes first because size() - 4 would wrap around for a shorter name and make
// substr throw.
bool EndsWithZip(const std::string& Name) {
  return Name.size() >= 4 && SameText(Name.substr(Name.size() - 4), ".zip");
}

}  // namespace

// File names take precedence over a bare path option: the folder test at the end is reached only
// when no name was given. Of several names the first decides what kind of start it is.
TRestoreStart ParseRestoreCommandLine(const std::vector<std::string>& Args) {
  TRestoreStart S;
  std::vector<std::string> Names;
  for (const std::string& Arg : Args) {
    if (Arg.empty()) continue;
    if (Arg[0] == '/' || Arg[0] == '-') {
      // A path such as "/home/u/a.gze" is a file, not a switch.
      std::string Word = Arg.substr(1);
      // Only the part before the colon is compared for "path", so "/path:/mnt/b" is a switch
      // although its value contains slashes. An unknown word after "/" becomes a file name, while
      // "-xyz" goes on to the tests below and ends in Unknown.
      const bool Known = MatchesKeyword(Word, "dir") || MatchesKeyword(Word, "sched") ||
                         MatchesKeyword(Word, "zip") || MatchesKeyword(Word, "dark") ||
                         MatchesKeyword(Word.substr(0, Word.find(':')), "path");
      if (Arg[0] == '/' && (!Known || Word.substr(0, Word.find(':')).find('/') != std::string::npos)) {
        Names.push_back(Arg);
        continue;
      }
      if (MatchesKeyword(Word, "dir")) {
        S.RMode = 1;
      } else if (MatchesKeyword(Word, "sched")) {
        S.RMode = 2;
      } else if (MatchesKeyword(Word, "zip")) {
        S.ZipMode = true;
      } else if (std::string V = Word; MatchOption(V, "path")) {
        // V is a copy because MatchOption leaves the option's value in it; Word stays whole for
        // the test that follows.
        S.Path = V;
      } else if (MatchesKeyword(Word, "dark")) {
        S.UseDarkMode = true;
      } else {
        S.Unknown.push_back(Arg);
      }
      continue;
    }
    Names.push_back(Arg);
  }
  // Arguments without a "dir" or "sched" switch select mode 0, the one that takes a file list.
  // With no arguments at all RMode keeps its initial value.
  if (!Args.empty() && S.RMode < 0) S.RMode = 0;
  if (!Names.empty()) {
    const std::string First = Names.front();
    // A zip archive in first place ends the parsing here, so further names are ignored.
    if (EndsWithZip(First)) {
      S.ZipMode = true;
      S.SingleZip = true;
      S.ZipArchive = ResolveArgPath(S.Path, First);
      return S;
    }
    const std::string Full = ResolveArgPath(S.Path, First);
    // A name without any slash gives no folder: "a.gz" with an empty Path leaves Source empty and
    // puts "a.gz" in the list.
    S.Source = Full.find('/') == std::string::npos ? std::string() : ExtractFileDir(Full);
    // Only mode 0 uses the single names; the other modes take just the folder of the first one.
    if (S.RMode == 0) {
      S.FileList.push_back(ExtractFileName(Full));
      for (size_t I = 1; I < Names.size(); ++I)
        S.FileList.push_back(ExtractFileName(ResolveArgPath(S.Path, Names[I])));
    }
    return S;
  }
  struct stat PathSt {};
  if (!S.Path.empty() && stat(S.Path.c_str(), &PathSt) == 0 && S_ISDIR(PathSt.st_mode)) {
    if (S.ZipMode) {
      S.ZipArchive = AddPathDelimiter(S.Path) + "*.zip";
      S.SingleZip = true;
    } else {
      S.Source = S.Path;
    }
  }
  return S;
}

// Falls back to DataFolder when the chosen folder cannot be used. The import of old settings is
// tried only if RestoreMissingSettingsFile returns false.
std::string RestoreToolIniName(const std::string& ProgFolder, const std::string& DataFolder,
                               bool ProgramOnUsb, const std::string& RegistryFolder) {
  TIniLoc Loc = ilNormal;
  const std::string Folder = UseDirectoryOrDefault(
      ChooseSettingsFolder(ProgFolder, DataFolder, ProgramOnUsb, RegistryFolder, Loc), DataFolder);
  const std::string Name = AddPathDelimiter(Folder) + "ZvRestore.ini";
  if (!RestoreMissingSettingsFile(Name)) ImportOldSettingsFile(GetAppDataDir(), Name);
  return Name;
}

std::string RestoreToolIniName() {
  std::string DataDir, DocDir, ProgFilesDir;
  GetProgramDirs(DataDir, DocDir, ProgFilesDir);
  return RestoreToolIniName(ProgDir, DataDir, ProgramOnUsbDrive(), GetIniPathFromRegistry(""));
}

// The log is placed beside the settings file and so follows it to whichever folder was chosen.
std::string RestoreToolLogName(const std::string& IniName) {
  return AddPathDelimiter(ExtractFileDir(IniName)) + "ZvRestore.log";
}

std::string RestoreToolTempDir() {
  // The name is appended without a delimiter, so GetProgramTempDir has to supply the trailing
  // slash.
  const std::string Dir = GetProgramTempDir() + "ZvRest";
  mkdir(Dir.c_str(), 0700);
  return Dir;
}

// If the file cannot be read, only the target and the two dates are set, and the rest of S keeps
// what the caller passed in. Refusal is filled only for an untrusted file; other failures stay
// silent.
void LoadRestoreToolSettings(const std::string& IniName, const std::string& UserPath,
                             TRestoreToolSettings& S, std::string* Refusal) {
  // The settings choose what is restored where: read from the file judged.
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = CreateTrustedForRead(IniName);
  } catch (const EUntrustedFile& E) {
    if (Refusal != nullptr) *Refusal = E.what();
    Ini.reset();
  } catch (const std::exception&) {
    Ini.reset();
  }
  const int Now = Today();
  if (!Ini) {
    S.Target = UserPath;
    S.Options.BakDate = S.RestoreDate = Now;
    return;
  }
  S.Top = Ini->ReadInteger(kConfig, "Top", -1);
  S.Left = Ini->ReadInteger(kConfig, "Left", -1);
  S.Height = Ini->ReadInteger(kConfig, "Height", 0);
  S.Width = Ini->ReadInteger(kConfig, "Width", 0);
  S.PixelsPerInch = Ini->ReadInteger(kConfig, "PixelsPerInch", 0);
  S.Split = Ini->ReadString(kConfig, "Split", "");
  S.Source = Ini->ReadString(kConfig, "Source", "");
  S.Target = Ini->ReadString(kConfig, "Target", UserPath);
  S.Mode = Ini->ReadInteger(kConfig, "Mode", 1);
  TRestoreToolOptions& O = S.Options;
  O.Protected = Ini->ReadBool(kConfig, "ReadProtected", true);
  O.ArchiveBit = Ini->ReadBool(kConfig, "ArchiveBit", false);
  // One number holds four flags: 1 gz, 2 zip, 4 creation time, 8 enc. A stored 9 thus turns on
  // UnpackGz and UnpackEnc.
  const int Unpack = Ini->ReadInteger(kConfig, "Unpack", 0);
  O.UnpackGz = (Unpack & 1) != 0;
  O.UnpackZip = (Unpack & 2) != 0;
  O.CreationTime = (Unpack & 4) != 0;
  O.UnpackEnc = (Unpack & 8) != 0;
  O.SubDirs = Ini->ReadBool(kConfig, "SubDirs", true);
  O.EmptyDirs = Ini->ReadBool(kConfig, "EmptyDirs", false);
  O.DeltaTime = Ini->ReadInteger(kConfig, "Timespan", 2);
  O.DstIgnore = Ini->ReadBool(kConfig, "IgnoreDst", false);
  O.BakMode = Ini->ReadInteger(kConfig, "BakCopies", 0);
  O.BakSuffix = Ini->ReadString(kConfig, "BakSuffix", "bak-#");
  O.BakDate = Ini->ReadInteger(kConfig, "BakDate", Now);
  S.RestoreDate = Ini->ReadInteger(kConfig, "RestoreDate", Now);
  S.SubDirMask = Ini->ReadString(kConfig, "SubDirMask", "*.*");
  S.DriveId = Ini->ReadString(kConfig, "DriveID", "");
  S.FilterMode = Ini->ReadInteger(kConfig, "FilterMode", 0);
  S.Filter = Ini->ReadString(kConfig, "Filter", "");
  S.ZipDir = Ini->ReadBool(kConfig, "ZipDir", false);
  S.LastZipArchive = Ini->ReadString(kConfig, "LastZipArchive", "");
  ReadHistory(*Ini, "Source", S.SourceHistory);
  ReadHistory(*Ini, "ZipArchives", S.ZipHistory);
  ReadHistory(*Ini, "Destination", S.DestHistory);
}

// Error is written only on failure and otherwise keeps its old content.
bool SaveRestoreToolSettings(const std::string& IniName, const TRestoreToolSettings& S,
                             std::string& Error) {
  TIniWriteError Failed;
  const bool Written = UpdateSettingsFile(IniName, [&](TUnicodeIniFile& Ini) {
    Ini.WriteProgramInfo("Program", "ZvRestore");
    Ini.WriteProgramInfo("Version", GetAppVersionText(4, "0.0.0.0"));
    Ini.WriteInteger(kConfig, "Top", S.Top);
    Ini.WriteInteger(kConfig, "Left", S.Left);
    Ini.WriteInteger(kConfig, "Height", S.Height);
    Ini.WriteInteger(kConfig, "Width", S.Width);
    Ini.WriteInteger(kConfig, "PixelsPerInch", S.PixelsPerInch);
    Ini.WriteString(kConfig, "Split", S.Split);
    Ini.WriteString(kConfig, "Source", S.Source);
    Ini.WriteString(kConfig, "Target", S.Target);
    Ini.WriteInteger(kConfig, "Mode", S.Mode);
    const TRestoreToolOptions& O = S.Options;
    Ini.WriteBool(kConfig, "ReadProtected", O.Protected);
    Ini.WriteBool(kConfig, "ArchiveBit", O.ArchiveBit);
    // Must use the same bits as LoadRestoreToolSettings: gz with creation time is stored as 1 + 4
    // = 5.
    Ini.WriteInteger(kConfig, "Unpack",
                      (O.UnpackGz ? 1 : 0) | (O.UnpackZip ? 2 : 0) | (O.CreationTime ? 4 : 0) | (O.UnpackEnc ? 8 : 0));
    Ini.WriteBool(kConfig, "SubDirs", O.SubDirs);
    Ini.WriteBool(kConfig, "EmptyDirs", O.EmptyDirs);
    Ini.WriteInteger(kConfig, "Timespan", O.DeltaTime);
    Ini.WriteBool(kConfig, "IgnoreDst", O.DstIgnore);
    Ini.WriteInteger(kConfig, "BakCopies", O.BakMode);
    Ini.WriteString(kConfig, "BakSuffix", O.BakSuffix);
    Ini.WriteInteger(kConfig, "BakDate", O.BakDate);
    Ini.WriteInteger(kConfig, "RestoreDate", S.RestoreDate);
    Ini.WriteString(kConfig, "SubDirMask", S.SubDirMask);
    Ini.WriteString(kConfig, "DriveID", S.DriveId);
    Ini.WriteInteger(kConfig, "FilterMode", S.FilterMode);
    Ini.WriteString(kConfig, "Filter", S.Filter);
    Ini.WriteBool(kConfig, "ZipDir", S.ZipDir);
    Ini.WriteString(kConfig, "LastZipArchive", S.LastZipArchive);
    WriteHistory(Ini, "Source", S.SourceHistory);
    WriteHistory(Ini, "ZipArchives", S.ZipHistory);
    WriteHistory(Ini, "Destination", S.DestHistory);
  }, Failed);
  if (!Written) Error = Failed.Message;
  return Written;
}

// Bit 8 of FilterMode marks a regular expression and the low three bits hold the mode, so 9 means
// regular with mode 1. Modes above 2 are clamped to 2.
void ApplyStoredFilter(const TRestoreToolSettings& S, TTextFilter& Filter) {
  Filter.SetRegular((S.FilterMode & 8) != 0);
  Filter.SetMode(static_cast<TFilterMode>(std::clamp(S.FilterMode & 7, 0, 2)));
  std::string Text = S.Filter;
  // No text and "*.*" both stand for everything and are replaced by the filter's own match-all
  // pattern.
  if (Text.empty() || Text == "*.*") Text = Filter.GetMatchAll();
  try {
    Filter.SetFilter(Text);
  } catch (const std::exception&) {
    // A stored text that the filter rejects switches filtering off instead of letting the
    // exception reach the caller.
    Filter.SetMode(fmOff);
  }
  if (!Filter.Regular() && Filter.GetFilter() == "*") Filter.SetMode(fmOff);
}

// The counterpart of ApplyStoredFilter: mode 2 with a regular expression is stored as 10.
void StoreFilter(const TTextFilter& Filter, TRestoreToolSettings& S) {
  S.FilterMode = static_cast<int>(Filter.Mode()) + (Filter.Regular() ? 8 : 0);
  S.Filter = Filter.GetFilter();
}

// Split is either a share of the panel in per mille or a plain width: "650‰" of 1200 gives 780.
// The product is formed in 64 bits so that it cannot overflow before the division.
int SplitWidth(const std::string& Split, int PanelWidth) {
  int Width = 800;
  const size_t Mille = Split.find(kPerMille);
  try {
    if (Mille != std::string::npos)
      Width = static_cast<int>(static_cast<int64_t>(PanelWidth) * std::stoi(Trim(Split.substr(0, Mille))) / 1000);
    else if (!Split.empty())
      Width = std::stoi(Split);
  } catch (const std::exception&) {
    // Text that is no number, or one too large for int, falls back to 800, which still has to pass
    // the range test below.
    Width = 800;
  }
  // Widths outside half to four fifths of the panel are replaced by 80 percent: "300" in a panel
  // of 1000 becomes 800.
  if (Width < PanelWidth / 2 || Width > PanelWidth * 4 / 5) Width = PanelWidth * 800 / 1000;
  return Width;
}

std::string RestoreToolCaption(bool ZipPage) {
  return std::string(ZipPage ? _("Restore files from zip archive") : _("Restore files from backup")) +
         BitnessText() + " (" + GetAppVersionText(3, "0.0.0.0") + ")";
}
