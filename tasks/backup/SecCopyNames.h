#pragma once
// Names of security copies: the older version of a file that a backup would
// overwrite, and files and folders that a synchronisation would delete.
//
// A suffix pattern is literal text with these elements (placeholders in any
// case):
//   "%fdate%"  time stamp of the file or folder   yyyy-mm-dd-hh-nn
//   "%bdate%"  date of the backup                  yyyy-mm-dd
//   "%btime%"  time of the backup                  hh-nn-ss
//   "#"        history number of a backup copy     1 to 99
//   "+"        (first character, synchronisation copies only) the suffix
//              follows the whole name instead of going before the extension
// Expansions always use "-" between the numbers, whatever the locale, so a
// copy made under one locale is recognised under another.
//
// A security copy is recognised by a whole name component: the text between
// two dots (or after the last one) must be the complete expanded suffix, so
// "photo.bakery.jpg" is no copy for the suffix "bak", while "photo.bak.jpg"
// and "photo.bak-03.jpg" (for "bak-#") are.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/FileTimes.h"
#include "core/IniFileUtils.h"
#include "core/ZvSettings.h"

// The text before the first "%"; without "%" the text before the first "#";
// with neither the whole pattern.
std::string SecSuffixFixedPart(const std::string& Pattern);

// FileName (without its extension when StripExt) carries the backup suffix
// Pattern as a name component. Always false when the pattern has no fixed
// part: a name that holds nothing but a date could be anybody's file.
bool HasSecSuffix(const std::string& FileName, const std::string& Pattern, bool StripExt);
// The name with the first component that carries the backup suffix removed,
// together with its dot ("report.bak2024-05-01.doc" becomes "report.doc");
// the name unchanged when it has none.
std::string RemoveSecSuffix(const std::string& FileName, const std::string& Pattern);

// A copy's name must fit where its file's name just fits: the stem of a
// file whose copy name would be too long is cut to at most Room bytes (at
// the start of a character) and ends in "~" and eight hex digits of the
// whole stem's hash, so that files sharing the part kept get names of
// their own, and the same file always the same name.
std::string ShortenedSecStem(const std::string& Stem, size_t Room);
// Stem is the stem that Short (a stem as ShortenedSecStem gives it) was
// cut from.
bool IsShortenedSecStemOf(const std::string& Short, std::string_view Stem);
// The part a shortened stem kept of its file's stem; false for a stem that
// is not one.
bool ShortenedSecStemKept(const std::string& Short, std::string& Kept);

// Wildcard mask of a pattern: the placeholders become "?" runs of their
// length, "#" and everything else stays. Empty for an empty pattern.
std::string SecSuffixToMask(const std::string& Pattern);
// The same; an empty pattern stands for the default sync suffix.
std::string SyncSuffixToMask(const std::string& Pattern);

// The backup suffix with the backup date and time filled in ("%fdate%" and
// "#" stay); an empty pattern stands for the default backup suffix.
std::string ExpandSecSuffix(const std::string& Pattern);
std::string ExpandSecSuffix(const std::string& Pattern, TDateTime Now);
// The same with "%fdate%" filled in from FileTime as stored (no time-zone
// conversion).
std::string ExpandSecFileSuffix(const std::string& Pattern, FILETIME FileTime);
std::string ExpandSecFileSuffix(const std::string& Pattern, FILETIME FileTime, TDateTime Now);

// The stored backup suffix "<suffix>[<MaxHist>][/<AgeInWeeks>/<MinHist>]",
// for example "bak-#5/4/2", split into its fields. Suffix keeps the text up to
// and including "#" (or before the first "/"). MaxHist is 1 to 99, MinHist 1
// to MaxHist, AgeInWeeks 0 or more.
void ParseBakSuffix(std::string& Suffix, int& MaxHist, int& MinHist, int& AgeInWeeks);
// Whether ParseBakSuffix takes every field Stored holds as written. It
// passes over what does not read (a history "0" or a letter, an age or a
// minimum that is no number, an age without its closing "/"), and the
// history of 1 or the missing age it then gives deletes older copies the
// task wanted kept.
bool StoredBakSuffixReads(const std::string& Stored);
// The stored form; ParseBakSuffix of it gives the fields back.
std::string BuildBakSuffix(const std::string& Suffix, int MaxHist, int MinHist, int AgeInWeeks);

// The program-wide defaults of a new task: copies stay beside the file, one
// copy with the default suffix, no age limit.
void ResetBakSecSettings(TSecSettings& Settings);
void ResetSyncSecSettings(TSecSettings& Settings);

// A date "yyyy-mm-dd" read at the 1-based position Pos of Text (four digits,
// two at Pos + 5 and two at Pos + 8). False, with 0, when a part is no
// number or the date does not exist.
bool TryExtractDate(const std::string& Text, size_t Pos, TDateTime& Date);
// The same as seconds since 1970-01-01 (that date's midnight); false, with 0,
// also for a date a 32-bit count cannot hold.
bool TryExtractUnixDate(const std::string& Text, size_t Pos, int32_t& UnixTime);

// "." and the sync suffix with the file time and the backup date and time
// filled in; empty for an empty pattern.
std::string ExpandSyncSuffix(const std::string& Pattern, FILETIME FileTime);
std::string ExpandSyncSuffix(const std::string& Pattern, FILETIME FileTime, TDateTime Now);
// The name a synchronisation gives a file it keeps instead of deleting:
// "name.suffix.ext", or "name.ext.suffix" for a pattern that begins with "+"
// ("+" alone: the default sync suffix behind the name). An empty pattern
// leaves the name unchanged: the copy goes to another folder then.
std::string SyncCopyName(const std::string& FileName, const std::string& Pattern,
                         FILETIME FileTime);
std::string SyncCopyName(const std::string& FileName, const std::string& Pattern,
                         FILETIME FileTime, TDateTime Now);
// The file is not a synchronisation copy for Pattern. For a "+" pattern the
// name must end in the suffix, followed by ".zip" (Zip), ".gz..." (Gzip) or
// ".enc" (Encrypted) when the file is stored in that form.
bool IsNotSyncCopy(const std::string& FileName, const std::string& Pattern, bool Zip, bool Gzip,
                   bool Encrypted);
// "-" and the folder suffix with the folder's time and the backup date and
// time filled in; empty for an empty pattern.
std::string ExpandSyncDirSuffix(const std::string& Pattern, FILETIME DirTime);
std::string ExpandSyncDirSuffix(const std::string& Pattern, FILETIME DirTime, TDateTime Now);
// The same where the folder has no time stamp (an FTP folder): "%fdate%"
// stays.
std::string ExpandSyncDirSuffixNow(const std::string& Pattern);
std::string ExpandSyncDirSuffixNow(const std::string& Pattern, TDateTime Now);

// What restore, verify and cleanup need to recognise the copies of a backup
// task: the prefixes of its copy folders and its file suffixes, read from
// section "Global" of the open task file. Both records start without a
// folder mode and without a selection.
void ReadSecSettingsFromTask(const TMemIniFile& TaskFile, TSecSettings& BakSettings,
                             TSecSettings& SyncSettings);
