/*
 * Turns one stat look at a path into the file record the workers use, and answers summary requests
 * from the same kind of look. GetFileData takes the look and hands it to FileDataFromStat, which
 * callers holding a stat result can use directly.
 */
#include "engine/FileData.h"

#include "core/PathUtils.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

namespace {

// A system error in the COM form.
TSummaryResult SummaryError(uint32_t Code) {
  if (Code == 0) return 0;
  // The mask keeps the code out of the upper half: error 2 gives 0x80070002.
  return 0x80070000u | (Code & 0xFFFF);
}

}  // namespace

TSummaryResult ReadFileSummary(const std::string& FileName, TFileSummary& Summary) {
  Summary.clear();
  TFsStat st;
  return SummaryError(FsStat(FileName, true, st));
}

TSummaryResult WriteFileSummary(const std::string& /*FileName*/, const TFileSummary& Summary) {
  if (Summary.empty()) return 0;
  return SummaryError(ERROR_NOT_SUPPORTED);
}

TSummaryResult CopyFileSummary(const std::string& Source, const std::string& Dest) {
  TFileSummary summary;
  // On success the summary is empty, so the write below returns 0 without looking at Dest.
  if (TSummaryResult result = ReadFileSummary(Source, summary)) return result;
  return WriteFileSummary(Dest, summary);
}

bool GetFileData(const std::string& Path, TFileData& Data) {
  Data.Reset();
  TFsStat st;
  if (FsStat(Path, true, st) != 0) {
    // A failed look still leaves the name; the other fields keep their reset defaults.
    Data.FileName = ExtractFileName(Path);
    return false;
  }
  FileDataFromStat(Path, st, Data);
  return true;
}

void FileDataFromStat(const std::string& Path, const TFsStat& St, TFileData& Data) {
  // Drops any earlier stream and FullPath too, so Path must not refer to a string inside Data.
  Data.Reset();
  Data.FileName = ExtractFileName(Path);
  TWin32FileAttributeData info;
  AttributeDataFromStat(Path, St, false, info);
  Data.FileSize = info.FileSize;
  Data.FileAttr = info.FileAttributes;
  Data.FileMode = St.Mode;
  Data.FileGroup = St.Gid;
  Data.TimeStamps.CreationTime = info.CreationTime;
  Data.TimeStamps.LastAccessTime = info.LastAccessTime;
  Data.TimeStamps.LastWriteTime = info.LastWriteTime;
  Data.TimeStamps.Valid = true;
}
