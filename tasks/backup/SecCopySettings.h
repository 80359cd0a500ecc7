#pragma once
// How the dialogs of the security-copy settings turn a task's TSecSettings
// into what they show and back: the suffix edit without its history marker,
// the folder modes an FTP destination or a single zip archive can have,
// and the checks before OK. The name rules themselves are SecCopyNames.h.
#include <string>

#include "core/ZvSettings.h"

// What the backup dialog is opened for: any destination, an FTP server
// (no age limit, no separate or root folder), or the method that puts all
// files into one zip archive (no separate or root folder, no placeholders).
enum TBakOptions : std::uint8_t { boDefault, boFTP, boZip };

// ---- Backup copies ----

// The folder mode the backup dialog can show for Mode: an FTP destination
// knows no separate or root folder (they become a subfolder); without
// drive folders a root folder cannot be separated by drive.
TSecDirMode OfferedBakDirMode(TSecDirMode Mode, TBakOptions Options, bool SepDrives);
// The suffix as the edit shows it: with history copies the "#" and the
// "-" before it are the dialog's own and are left out.
std::string BakSuffixEditText(const TSecSettings& Settings);
// The suffix stored for the edit text Text: as typed without history copies
// (MaxHist below 2), else without leading dots and with "-#" appended ("#"
// alone for an empty text).
std::string BakSuffixFromEdit(const std::string& Text, int MaxHist);
// Text holds "%fdate%", "%bdate%" or "%btime%" (any case): history copies
// need a fixed suffix, so the maximum count is then not offered.
bool HasSuffixPlaceholder(const std::string& Text);
// The suffix typed can name copies: not empty where copies stay beside
// their file, and only characters a file name may hold.
bool ValidBakSuffix(const std::string& Text, bool LeaveInOriginalDir);

// ---- Synchronisation copies ----

// The folder mode the sync dialog can show for Mode (as OfferedBakDirMode:
// FTP has no separate folder, the drive split needs drive folders).
TSecDirMode OfferedSyncDirMode(TSecDirMode Mode, bool IsFtp, bool SepDrives);
// The file suffix stored for the edit text: leading dots dropped; empty
// means the default sync suffix where copies stay beside the file.
std::string SyncFileSuffixFromEdit(const std::string& Text, TSecDirMode Mode);
// The folder prefix stored for the edit text: the default sync prefix when
// empty.
std::string SyncPrefixFromEdit(const std::string& Text);
// Neither suffix may hold a character a file name cannot (the leading "+"
// of the file suffix is the suffix's own).
bool ValidSyncSuffix(const std::string& Text);

// ---- Restore side ----

// The four settings a restore, verify or cleanup needs to recognise the
// copies of a backup task, read from its task file (ReadSecSettingsFromTask).
// False, with the records unchanged, when the file cannot be read.
bool ImportSecSettingsFromTaskFile(const std::string& TaskFile, TSecSettings& Bak,
                                   TSecSettings& Sync);
