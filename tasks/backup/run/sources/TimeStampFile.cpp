// The time-stamp file of a local destination folder (TimeStampFile.h).
#include "tasks/backup/run/sources/TimeStampFile.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <fcntl.h>

#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "platform/FileSystem.h"

// The file is replaced as a whole: a new one is written beside it and
// renamed over it, so a failed write keeps the previous run's time.
void WriteTimeStampFile(const std::string& Dir, TDateTime Time, bool DoBackup) {
  if (!DoBackup) return;
  const std::string Path = AddPathDelimiter(Dir) + kTimeStampFileName;
  uint64_t Bits = 0;
  static_assert(sizeof(Bits) == sizeof(Time));
  std::memcpy(&Bits, &Time, sizeof Bits);
  unsigned char Bytes[8];
  for (int I = 0; I < 8; ++I) Bytes[I] = static_cast<unsigned char>(Bits >> (8 * I));

  TFsFd Fd;
  std::string Temp;
  if (FsCreateTemp(RemovePathDelimiter(Dir), ".TimeStamp.", 0666, Fd, Temp) != 0) return;
  int64_t Written = 0;
  uint32_t Err = FsWriteAll(Fd.Get(), Bytes, sizeof Bytes, Written);
  if (Err == 0) {
    FILETIME Utc = LocalDateTimeToFileTime(Time);
    if (Utc >= kUnixEpochAsFileTime) {
      uint64_t Ticks = Utc - kUnixEpochAsFileTime;
      TFsTime Mtime;
      Mtime.Sec = static_cast<int64_t>(Ticks / kFileTimeTicksPerSecond);
      Mtime.Nsec = static_cast<uint32_t>(Ticks % kFileTimeTicksPerSecond) * 100;
      Err = FsSetTimesFd(Fd.Get(), nullptr, &Mtime);
    }
  }
  if (Err == 0) Err = FsSync(Fd.Get());
  if (Err == 0) Err = Fd.Close();
  if (Err == 0) Err = FsRename(Temp, Path);
  if (Err != 0) FsUnlink(Temp);
}

TDateTime ReadTimeStampFile(const std::string& Dir) {
  TFsFd Fd;
  if (FsOpen(AddPathDelimiter(Dir) + kTimeStampFileName, O_RDONLY, 0, Fd) != 0) return 0;
  unsigned char Bytes[8];
  int64_t Have = 0;
  while (Have < 8) {
    int64_t Count = 0;
    if (FsRead(Fd.Get(), Bytes + Have, 8 - Have, Count) != 0 || Count == 0) return 0;
    Have += Count;
  }
  uint64_t Bits = 0;
  for (int I = 0; I < 8; ++I) Bits |= static_cast<uint64_t>(Bytes[I]) << (8 * I);
  TDateTime Time = 0;
  std::memcpy(&Time, &Bits, sizeof Time);
  return std::isfinite(Time) ? Time : 0;
}

bool HoldsOnlyTimeStampFile(const std::string& Dir) {
  TSearchRec Rec;
  uint32_t Err = FindFirst(AddPathDelimiter(Dir) + "*", faAnyFile, Rec);
  // An unreadable folder holds whatever it holds: never "only the stamp".
  if (Err == 2) return true;
  if (Err != 0) return false;
  bool Only = true;
  do {
    if (Rec.Name == "." || Rec.Name == ".." || Rec.Name == kTimeStampFileName) continue;
    Only = false;
    break;
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  return Only;
}
