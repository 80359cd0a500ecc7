#pragma once
// Settings files several processes write at once (the main program's and
// the companions' INI files: a window, command-line runs, the planner's
// scheduled steps): every write is one step under an exclusive lock on
// "<file>.lock". The file is read as it is on disk now, the writer changes
// only its own keys and writes it back atomically, so no writer's keys are
// lost to another's older copy. The lock lives on a file of its own because
// every save replaces the settings file (and its inode) by a rename; it is
// waited for a bounded time, never without limit.
#include <cstdint>
#include <functional>
#include <string>

#include "core/IniFileUtils.h"
#include "platform/FileSystem.h"

// How long a writer waits for another's lock before it gives up.
inline constexpr int kSettingsLockSeconds = 10;

// Holds the exclusive lock of FileName ("<FileName>.lock", its folder made
// when missing) for its lifetime.
class TSettingsFileLock {
public:
  explicit TSettingsFileLock(const std::string& FileName);
  // 0 while held; else ERROR_LOCK_VIOLATION (held elsewhere past the time)
  // or the error that kept the lock file from being made.
  uint32_t Error() const { return FError; }

private:
  TFsFd FFd;
  uint32_t FError = 0;
};

// A file nobody may write to by its mode: the user's choice, kept.
bool IsReadOnlySettingsFile(const std::string& Name);
// "Error writing to "<file>"" with Code.
TIniWriteError SettingsWriteError(const std::string& FileName, uint32_t Code);

// Reads FileName as it is now, lets Change alter it and writes it back
// atomically (UTF-16LE), all under its lock. false, with Error set, when the
// file cannot be read, locked or written; the file is then left as it was.
bool UpdateSettingsFile(const std::string& FileName,
                        const std::function<void(TUnicodeIniFile& Ini)>& Change,
                        TIniWriteError& Error);
