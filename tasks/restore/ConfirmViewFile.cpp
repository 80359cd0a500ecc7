#include "tasks/restore/ConfirmViewFile.h"

#include "core/CopyErrors.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "core/ZvSettings.h"
#include "engine/AesLib.h"
#include "engine/RestoreWorkers.h"
#include "engine/ZipRead.h"
#include "tasks/restore/ListedArchives.h"
#include "tasks/common/TaskRunCommon.h"

void ReadViewerSettings(const TMemIniFile& Ini, TViewerSettings& Settings) {
  Settings.Viewer = Ini.ReadString(kViewerSection, "Viewer", "");
  Settings.CompareProg = Ini.ReadString(kViewerSection, "CompareProg", "");
  Settings.CompareOptions = Ini.ReadString(kViewerSection, "CompareOptions", "");
}

void WriteViewerSettings(TMemIniFile& Ini, const TViewerSettings& Settings) {
  Ini.WriteString(kViewerSection, "Viewer", Settings.Viewer);
  Ini.WriteString(kViewerSection, "CompareProg", Settings.CompareProg);
  Ini.WriteString(kViewerSection, "CompareOptions", Settings.CompareOptions);
}

std::string CompareOptionsFor(const std::string& Program) {
  if (AnsiLowerCase(Program).find("winmerge") != std::string::npos) return "/e /x /s /u /wl /wr";
  return {};
}

bool ShowFileEnabled(const TViewerSettings& Settings) {
  return Settings.Viewer.empty() || FileExists(Settings.Viewer, true);
}

bool CompareFileEnabled(const TViewerSettings& Settings, TContextMode Mode) {
  return Mode == cmAll && !Settings.CompareProg.empty() && FileExists(Settings.CompareProg, true);
}

std::vector<std::string> ViewCommand(const TViewerSettings& Settings, const std::string& File) {
  if (Settings.Viewer.empty()) return {"xdg-open", File};
  return {Settings.Viewer, File};
}

std::vector<std::string> CompareCommand(const TViewerSettings& Settings, const std::string& Current,
                                        const std::string& Shown) {
  std::vector<std::string> Args{Settings.CompareProg, Current, Shown};
  for (std::string& Option : SplitCommandLine(Settings.CompareOptions)) Args.push_back(std::move(Option));
  return Args;
}

bool TViewExtractor::NeedsPassword(const TFileTransferList& List, int Index) const {
  return Password.empty() && List.GetFileTransferInfo(Index).Encrypted;
}

std::string TViewExtractor::TempName(const std::string& Name) {
  const std::string Dir = TempDir.empty() ? GetProgramTempDir() : AddPathDelimiter(TempDir);
  const std::string Path = Dir + Name;
  ForceDeleteFile(Path);
  bool Known = false;
  for (const std::string& T : FTemporaries) Known = Known || T == Path;
  if (!Known) FTemporaries.push_back(Path);
  return Path;
}

uint32_t TViewExtractor::Extract(const TFileTransferList& List, int Index, std::string& Shown,
                                 std::string& Current, std::string& Error) {
  const TFileTransferInfo Info = List.GetFileTransferInfo(Index);
  Current = Info.FDest;
  auto WrongPassword = [&](uint32_t Code) {
    if (ErrorKind(Code) != 11) return false;
    Error = SafeFormat(_("The password entered for file:\r\n%s\r\nis invalid!"), {Info.FSource});
    Password.clear();
    return true;
  };

  if (Info.FromZip) {
    int Zip = Index - 1;
    while (Zip >= 0 && List.GetFileType(Zip) != ftZipName) --Zip;
    if (Zip < 0) return 1;  // no archive names the entry: nothing to show
    const std::string Archive = List.GetFileTransferInfo(Zip).FSource;
    if (!Info.Encrypted) Password.clear();
    Shown = TempName(ExtractFileName(Info.FSource));
    constexpr int kBufferSize = 524288;
    try {
      std::unique_ptr<TZipRead> Reader;
      if (Listed) {
        Reader = Listed->Open(Archive, Password, KeyMode, kBufferSize);
      } else {
        Reader = std::make_unique<TZipRead>(Archive, Password, KeyMode, kBufferSize);
        Reader->ReadDirectory();
      }
      uint32_t Refused = 0;
      try {
        Reader->ExtractToFile(Info.DirIndex, Shown, false);
      } catch (const EZipError& E) {
        if (WrongPassword(E.ZipError)) Refused = E.ZipError;
        // Anything else: the extract is shown as far as it was written.
      }
      // Back to the run, which restores from it after the confirmation.
      if (Listed) Listed->Keep(Archive, std::move(Reader));
      if (Refused != 0) return Refused;
    } catch (const EZipError& E) {
      Error = E.what();
      return E.ZipError == 0 ? 1 : E.ZipError;
    }
    return 0;
  }

  if (!Info.Encrypted && !Info.Compressed && !Info.ZipCompressed) {
    Shown = Info.FSource;
    return 0;
  }
  Shown = TempName(RemoveFileExt(ExtractFileName(Info.FSource)));
  const int BufferSize = ZvSettings.CopySettings.BufferSize;
  std::unique_ptr<TEncryption> Crypt;
  if (Info.Encrypted)
    Crypt = std::make_unique<TEncryption>(Password, CryptModeForPassword(Password), BufferSize);
  std::unique_ptr<TCopyThread> Worker;
  if (Info.ZipCompressed)
    Worker = std::make_unique<TUnZipThread>(Info.FSource, Shown, Crypt.get(), true, BufferSize);
  else if (Info.Compressed)
    Worker = std::make_unique<TGUnZipThread>(Info.FSource, Shown, Crypt.get(), true, BufferSize);
  else
    Worker = std::make_unique<TDecryptThread>(Info.FSource, Shown, Crypt.get(), true, BufferSize);
  Worker->SetOverwrite(true);
  TRunRequests Requests;
  RunWorkerToEnd(*Worker, Requests, false);
  const uint32_t Code = Worker->ErrorCode();
  if (Code == 0) return 0;
  if (WrongPassword(Code)) return Code;
  Error = CopyErrorText(Code & 0xFFF, Info.FSource, std::string()) + ":\r\n" + Info.FSource;
  return Code;
}

void TViewExtractor::RemoveTemporaries() {
  for (const std::string& Path : FTemporaries) ForceDeleteFile(Path);
  FTemporaries.clear();
}
