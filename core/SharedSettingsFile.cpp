#include "core/SharedSettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/Streams.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "platform/FileLocks.h"
#include "platform/SysErrors.h"

bool IsReadOnlySettingsFile(const std::string& Name) {
  TFsStat St;
  return FsStat(Name, true, St) == 0 && S_ISREG(St.Mode) && (St.Mode & 0222) == 0;
}

TIniWriteError SettingsWriteError(const std::string& FileName, uint32_t Code) {
  return {Code, SafeFormat(_("Error writing to \"%s\""), {FileName})};
}

TSettingsFileLock::TSettingsFileLock(const std::string& FileName) {
  const std::string Dir = ExtractFilePath(FileName);
  if (!Dir.empty() && !ForceDirectories(Dir)) {
    FError = ERROR_PATH_NOT_FOUND;
    return;
  }
  FError = FsOpen(FileName + ".lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0600, FFd);
  if (FError != 0) return;
  FError = FsLockExclusiveWithin(FFd.Get(), kSettingsLockSeconds * 1000);
}

bool UpdateSettingsFile(const std::string& FileName,
                        const std::function<void(TUnicodeIniFile& Ini)>& Change,
                        TIniWriteError& Error) {
  Error = {};
  if (FileName.empty()) {
    Error = SettingsWriteError(FileName, ERROR_PATH_NOT_FOUND);
    return false;
  }
  TSettingsFileLock Lock(FileName);
  if (Lock.Error() != 0) {
    Error = SettingsWriteError(FileName, Lock.Error());
    return false;
  }
  try {
    // Read from the file judged, and written back into that file only: a
    // file another account put at the name is neither read nor made this
    // account's by the write.
    TTrustedFile Open;
    auto Ini = OpenTrustedIniForUpdate(FileName, Open);
    // A file the user made read-only is left as it is: the save would
    // replace it through a rename, which its mode does not stop.
    if (Open.Fd.IsOpen() && S_ISREG(Open.Stat.Mode) && (Open.Stat.Mode & 0222) == 0) {
      Error = {ERROR_ACCESS_DENIED,
               SafeFormat(_("The settings file \"%s\" is read-only: changed settings are not "
                            "saved."),
                          {FileName})};
      return false;
    }
    Ini->SetEncoding(TIniEncoding::teUtf16LE);
    if (!Ini->ValueExists("Unicode", "Encoding")) Ini->WriteString("Unicode", "Encoding", "UTF-16LE");
    Change(*Ini);
    std::string Message;
    if (const uint32_t Err = WriteBackTrustedIni(Open, *Ini, FileName, Message)) {
      Error = {Err, Message};
      return false;
    }
    return true;
  } catch (const EStreamError& E) {
    Error = {E.ErrorCode, E.what()};
  }
  return false;
}
