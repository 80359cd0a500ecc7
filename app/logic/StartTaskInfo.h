#pragma once
// What the question before a backup task starts ("Start backup", "Edit",
// "Control Panel", "Cancel") shows of the task: the symbols of its options,
// its destination and method, its last run and its note. Read from the task
// file's [Global] section; the dialog only shows it.
#include <functional>
#include <string>
#include <vector>

#include "core/AutoTasks.h"

class TUnicodeIniFile;

// Symbols of encryption and compression.
enum class TCryptSymbol { csNone = -1, csEncrypt = 0, csCompress = 1, csBoth = 2 };
// Pictures of the automatic-schedule symbol.
inline constexpr int kSlotSymbolInactive = 3;
inline constexpr int kSlotSymbolActive = 4;

struct TStartTaskInfo {
  TCryptSymbol Crypt = TCryptSymbol::csNone;
  std::string CryptHint;
  bool Scheduled = false;   // a scheduled task of the system starts it
  int SlotSymbol = -1;      // -1 no slot, else kSlotSymbolInactive or kSlotSymbolActive
  std::string SlotHint;     // "Time schedule for backup: " and the slot's schedule
  bool ExternalPrograms = false;
  bool Mail = false;
  bool SecurityCopies = false;
  std::string Destination;      // the folder or FTP address, with the zip name
  std::string DestinationHint;  // the source folders
  std::string Method;           // "Method: " and the destination method
  std::string Mode;             // the backup mode
  std::string LastBackup;       // "Last backed up: " and when; empty before the first run
  std::vector<std::string> Note;
};

// Where the task file's slot comes from: the main window's slots when it
// has them, else the settings file.
struct TStartTaskSources {
  // The slots; nullptr: read the slot from SettingsFile.
  const std::vector<TAutoTask>* Slots = nullptr;
  std::string SettingsFile;
  // Whether a scheduled task starts the task file; empty: none does.
  std::function<bool(const std::string& TaskFile)> IsScheduled;
  TDateTime Now = 0;  // what "today" is in the slot's schedule text
};

// false when TaskFile does not exist (the question then is not asked).
bool ReadStartTaskInfo(const std::string& TaskFile, const TStartTaskSources& Sources,
                       TStartTaskInfo& Info);

// What the main window's task page shows as well, read from the open task
// file: the symbols of the options, destination, method, mode, last run and
// note (not Scheduled and the slot symbol).
void ReadTaskSummary(const TUnicodeIniFile& Ini, const std::string& TaskFile, TStartTaskInfo& Info);

// The first of the settings file's slots (at most 16, as many as its
// TaskCount says) that runs TaskFile; false when none does or the file
// cannot be read.
bool FindSlotInSettingsFile(const std::string& SettingsFile, const std::string& TaskFile,
                            TAutoTask& Slot, TDateTime Now);
