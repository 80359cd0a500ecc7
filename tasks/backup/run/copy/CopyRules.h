#pragma once
// The rules of the per-file step that need no run: the stored form and the
// names of a file at the destination, whether a file that is there already
// is up to date, and the small texts of the log.
#include <cstdint>
#include <string>
#include <vector>

#include "core/FileTimes.h"

// How a file is stored at the destination.
struct TStoredForm {
  bool Compress = false;  // gzip, or a deflated one-entry zip
  bool AsZip = false;     // a one-entry zip (stored when not compressed)
  bool Encrypt = false;
};

// DName + ".zip", ".gze", ".gz", ".enc" or nothing.
std::string StoredFormName(const std::string& DName, const TStoredForm& Form);
// Every other name the file may have been stored under by an earlier run
// with other settings: DName and its ".zip", ".gz", ".gze", ".enc" forms,
// without EName.
std::vector<std::string> OtherStoredForms(const std::string& DName, const std::string& EName);
// The replacement name beside an old version that cannot be replaced:
// "-dup" before the extension of DName, then the form's own extension
// (file.txt.gz becomes file-dup.txt.gz).
std::string ReplacementName(const std::string& DName, const std::string& EName);

// Why a file is copied (or was looked at), as the verbose log tells it.
enum TCopyReason : int {
  crMissing = 0,      // no copy at the destination
  crTimestamp = 1,    // the time stamps differ
  crSizeFtp = 2,      // the size is to be compared (FTP)
  crSize = 3,         // the sizes were compared
  crArchiveBit = 4,   // the archive bit decides
};

// What the time and size rules compare of a file whose copy exists.
struct TCompareInput {
  int CompareMode = 0;      // 0 newer, 1 differing time, 2 time or size, 3 size only
  int DeltaTime = 2;        // tolerance in seconds
  bool IgnoreDst = false;   // one-hour differences do not count
  FILETIME SourceTime = 0;  // UTC write times
  FILETIME DestTime = 0;
  int64_t SourceSize = 0;
  // The data size the copy holds (its header's size for a packed form);
  // DestSizeKnown false when that could not be read.
  int64_t DestSize = 0;
  bool DestSizeKnown = true;
  // DestSize and DestSizeKnown are given (a plain copy's from its listing,
  // a packed copy's from its header): the modes by time compare it as well.
  bool CopySizeListed = false;
  // The run's start (UTC); 0 when unknown. A copy dated later is compared
  // by a difference of time, not by which is newer.
  FILETIME RunStart = 0;
};

struct TCompareResult {
  bool Copy = false;
  TCopyReason Reason = crTimestamp;
};

// The time rule of the compare mode (the tolerance applied to the exact
// difference), then the size rule where the mode asks for it or, in the
// modes by time, where the copy's size is listed. An empty source never
// replaces a copy by its size; a copy whose size cannot be read, or that is
// empty while the source is not, differs.
TCompareResult CompareWithCopy(const TCompareInput& In);

// One-hour differences are ignored: bit 0 of the task's setting, or (bit 1)
// when source and destination lie on different kinds of file system and
// one of them is FAT or exFAT.
bool IgnoresDstDifference(int DstIgnore, bool SourceFat, bool TargetFat, bool SameKind);

// "C" or "N", then "E", "V", "S", "A", "P", "T", "X" for the options set.
struct TCopyLetters {
  bool Compressed = false, Encrypted = false, Verify = false, Summary = false,
       AltStreams = false, Permissions = false, CreationTime = false, NoAttributes = false;
};
std::string CopyOptionLetters(const TCopyLetters& Options);

// The flags of a copied file's log line: "(A", "(U"/",U", the ratio as
// "(12.3%)" or " - 12.3%)"; a closing ")" where needed; empty for none.
// Ratio is per mille, negative when unknown.
std::string CopiedFlagsText(bool ArchiveCleared, bool Updated, int Ratio, bool Packed);

// The uncompressed size held by a stored form, from its header (one-entry
// zip, gzip, encrypted file) or, for a plain copy, the file's size. false
// when the header or the file cannot be read.
bool StoredDataSize(const std::string& EName, const TStoredForm& Form, int64_t& Size);
