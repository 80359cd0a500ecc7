#pragma once
// What the main window shows of a task file without opening its editor:
// where its log goes, which folders it backs up and in which mode, and the
// kind of task a file holds. Only the few values needed are read, straight
// from the task file; missing files, sections and keys give their defaults
// and nothing is reported.
#include <cstdint>
#include <string>

class TMemIniFile;

// --- Log-file names -----------------------------------------------------------------
// The log file of a backup task: [Global] "LogName" with "%taskname%" and the
// destination placeholders expanded, in the log folder unless absolute. The
// program log file (ProgLogFile) when the task file is missing or names no
// log, and when the name starts with "%dest%" but the destination's medium
// is absent (a log cannot be written there).
std::string GetTaskLogName(const std::string& TaskFile);
// [Global] "LogName" as the run expands it ("%taskname%", the destination
// with its volume and other placeholders), left relative when it is. Empty
// when the file is missing or names no log, and when the name starts with
// "%dest%" but the destination's medium is absent (MediumAbsent true).
std::string ExpandedTaskLogName(const std::string& TaskFile, bool& MediumAbsent);
// The same from "LogName" of any section of any task file, with an empty
// destination.
std::string GetSectionLogName(const std::string& Section, const std::string& TaskFile);
// Name with "%taskname%" (empty without a task file) and the destination
// placeholders (with Dest) expanded; ProgLogFile when Name starts with
// "%dest%" and Dest is a volume path whose medium is absent. MakeAbsolute
// puts the log folder in front of a relative result.
std::string ExpandTaskPlaceholders(const std::string& Name, const std::string& TaskFile,
                                   const std::string& Dest, bool MakeAbsolute);
std::string ExpandTaskName(const std::string& Name, const std::string& TaskFile);
std::string ExpandTaskNameDest(const std::string& Name, const std::string& TaskFile,
                               const std::string& Dest);
std::string ExpandTaskNameAbs(const std::string& Name, const std::string& TaskFile,
                              bool MakeAbsolute);

// --- Summaries ------------------------------------------------------------------------
// The enabled source folders, one per line ("\r\n", two blanks in front),
// then the files and bytes of their last run.
std::string TaskDirectoriesText(const TMemIniFile& TaskFile);
// The backup mode, or the synchronisation mode.
std::string TaskModeText(const TMemIniFile& TaskFile);
// The destination method 0 to 7 (below 0 separate files, above 7 zip
// archives), with the split size of archives when it is above 0.
std::string DirModeText(int Mode, int64_t SplitSize);
// The kind of the first task file of a comma-separated list, by extension.
std::string TaskKindText(const std::string& FileList);
// The item of a comma-separated Text that holds the 1-based position Pos
// (0 gives the first item; a Pos on a comma gives the item after it).
std::string GetCommaItem(const std::string& Text, int Pos);
