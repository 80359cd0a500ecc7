#pragma once
// What a worker knows about its source file, and the copy of a file's
// document summary (the property sets some file systems keep beside a
// file's data: title, author, keywords).
//
// No Linux file system keeps property sets, so every file reads as one
// without any, and writing sets to a file fails as it does on any file
// system without property-set storage.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FileUtils.h"
#include "core/Streams.h"

// The result type of the summary functions: 0 on success, otherwise a
// failure code in the COM form (bit 31 set; a wrapped system error reads
// 0x8007xxxx).
using TSummaryResult = uint32_t;

struct TGuid {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  bool operator==(const TGuid&) const = default;
};

// A property value as stored: its variant type (0 = empty) and its bytes.
struct TPropVariant {
  uint16_t Vt = 0;
  std::vector<uint8_t> Data;
};

struct TFileProperty {
  uint32_t PropId = 0;
  TPropVariant PropVariant;
};
using TFilePropertyArray = std::vector<TFileProperty>;

struct TFilePropertySet {
  TGuid FormatId;
  TFilePropertyArray PropArray;
};
using TFileSummary = std::vector<TFilePropertySet>;

// Summary clears first; a file that is there reads as one without sets
// (0); a missing file gives its system error in the COM form.
TSummaryResult ReadFileSummary(const std::string& FileName, TFileSummary& Summary);
// An empty summary is written without touching the file (0); anything
// else fails with "not supported" in the COM form.
TSummaryResult WriteFileSummary(const std::string& FileName, const TFileSummary& Summary);
// Read from Source (its failure is returned), then write to Dest.
TSummaryResult CopyFileSummary(const std::string& Source, const std::string& Dest);

// A stream handed along with a file's data (the FTP transfers read from it).
struct TFileStreamData {
  std::shared_ptr<TStream> FileStream;
  uint32_t BufferSize = 0;
  void Reset() { *this = TFileStreamData(); }
};

struct TFileData {
  std::string FileName;  // name part, without folder
  std::string FullPath;
  TFileStreamData StreamData;
  int64_t FileSize = 0;
  uint32_t FileAttr = faArchive;  // attribute word (core/FileUtils.h)
  TFileTimestamps TimeStamps;
  // Type and permission bits as stat reports them (0 = unknown). Attribute
  // words carry only read-only; a copy takes its permissions from here.
  uint32_t FileMode = 0;
  int64_t FileGroup = -1;  // its group; -1 unknown
  void Reset() { *this = TFileData(); }
};

// Resets Data, then fills it for Path (files and folders; a symbolic link
// is followed, because the workers read what it points to). FullPath stays
// empty. False when there is no such entry or it cannot be read.
bool GetFileData(const std::string& Path, TFileData& Data);
// The same from a look already taken at Path (stat, links followed).
void FileDataFromStat(const std::string& Path, const TFsStat& St, TFileData& Data);
