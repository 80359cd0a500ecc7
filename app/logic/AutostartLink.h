#pragma once
// The entry in the session's autostart folder (~/.config/autostart) that
// starts the main program at logon with "-auto", so the automatic backups
// of the day run and the program can go on waiting for timed ones. The main
// window keeps it in step with the settings when it closes.
#include <string>

// What the entry depends on.
struct TAutostartWish {
  bool NoAutoMenu = false;   // "-disable": the entry is left alone
  bool AutoActive = false;   // some automatic slot has a start mode
  bool KeepRunning = false;  // "Keep running in background"
};

enum class TAutostartChange { acNone, acWritten, acDeleted, acFailed };

// The entry's file in StartupFolder: the program name with ".desktop".
std::string AutostartLinkFile(const std::string& StartupFolder);

// Writes, rewrites or deletes the entry in StartupFolder (nothing when that
// is empty or Wish.NoAutoMenu). It is needed while automatic backups are
// active or the program keeps running in the background; it starts Program
// with "-auto", followed by "-stay" when only the latter holds, in WorkDir
// (the user's home), described by Description. An entry that already starts
// Program so is left untouched; one that cannot be read, starts another
// program or other arguments is rewritten. Never "run as administrator":
// that only served shadow copies, which are not available here. A failure
// shows nothing; the next call tries again.
TAutostartChange UpdateAutostartLink(const TAutostartWish& Wish, const std::string& StartupFolder,
                                     const std::string& Program, const std::string& WorkDir,
                                     const std::string& Description);
