#pragma once
// Texts that several windows, logs and mails show in the same form (sizes,
// time stamps, counts, weekdays, ordinals, filter descriptions, copy steps,
// task states, log modes), the pieces of command lines the program builds to
// start itself or its siblings, and small decisions on option values. Every
// user text is translated.
#include <cstdint>
#include <string>

#include "core/ZvSettings.h"

class TTextFilter;

// ---- Sizes, times and counts ----

// The byte count with its unit, decimal or binary as the program settings say.
std::string SizeToText(bool DropZeroDecimals, int64_t Size);
// "yyyy-mm-dd hh:nn:ss"; "Invalid timestamp" before day 1 and from 2500 on.
std::string TimestampText(TDateTime Value);
// DateFormat + " " + TimeFormat; empty before 2000-01-01.
std::string DateTimeShortText(TDateTime Value);
// " ; yyyy-mm-dd", the comment written after day numbers in INI files;
// empty for 0 and less.
std::string DateComment(TDateTime Value);
// Short day names of the set bits (bit 0 = Monday ... bit 6 = Sunday),
// joined by ",".
std::string WeekDaysText(int Mask);
// "12 of 40 files copied (1.50 MiB of 3.00 MiB)"; counts above 9999 grouped.
std::string CopyProgressText(int64_t FilesDone, int64_t FilesTotal, int64_t BytesDone,
                             int64_t BytesTotal);
// "No files", "1 file", "%u files"; with Parentheses in " (" and ")".
std::string FileCountText(int64_t Count, bool Parentheses);
// A folder row's counts, shown as "Drvroot (0+3001)", as a screen reader
// says them: "Drvroot, No files, 3001 files in its folders" (without the
// second count for a folder with no folders in it, "papers (2)").
std::string FolderCountWords(const std::string& Name, int64_t Files, int64_t FilesBelow, bool HasFolders);
// "no ", "1st ", "2nd ", "3rd ", "4th ", ..., "11th ", "21st ", "112th ".
std::string OrdinalText(int64_t N);
// Both texts read as date-times (unreadable counts as 0): -1, 0 or 1.
int CompareDateTimeText(const std::string& First, const std::string& Second);

// ---- Task states and copy steps ----

// The text of a TaskStatus value with "!".
std::string BackupStatusText(int Status);
// Format pattern ("%s" = the folder) for a folder that cannot be used.
std::string DirectoryErrorText(uint32_t Code);
// Format pattern naming a copy step: "Compressing and encrypting of "%s"
// (%s) to "%s"".
std::string OperationText(bool Restore, bool Compressed, bool Encrypted);
// "All files", "only *.doc", "RE: all except \.tmp$", ...
std::string FilterDescription(const TTextFilter& Filter);
// Ext without its leading "."; "<none>" for an empty Ext or ".".
std::string ExtensionDisplayText(const std::string& Ext);
// Indent of a log line: "     -> " for kind 3, else six blanks.
std::string LogIndent(int Kind);
// "Off", "Short", "Long (SEP)", ... for the log-mode bits.
std::string LogModeText(int Flags);

// ---- Command-line pieces (each starts with a blank) ----

std::string AddCmdSwitch(const std::string& Switch);
// " /Name:Value", the whole option quoted when it holds a blank.
std::string AddCmdOption(const std::string& Name, const std::string& Value);
std::string AddCmdIntOption(const std::string& Name, int64_t N);

// ---- Option values ----

// true for iaQuiet and iaQuietError.
bool IsQuietMode(TInteraction Mode);
// true for iaPrompt, iaErrorPrompt and iaQuietError.
bool ReportsErrors(TInteraction Mode);
// The program's level, extra-message and printing bits (0x47) when its log
// mode shares a bit with Mask; else 0.
int GetProtocolMode(int Mask);
// AES key mode for a password: 0 none, 1 128-bit, 3 256-bit (above 15
// characters).
int CryptModeForPassword(const std::string& Password);
