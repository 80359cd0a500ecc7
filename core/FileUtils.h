#pragma once
// File-level services shared by the copy engine, the task runners and the
// restore side: a file stream whose failures carry the system error code,
// whole-file copies that keep time stamp and attributes, permission and
// extended-attribute copies, file time stamps and attribute words.
//
// Attribute words keep the Windows bits the rest of the suite reasons with.
// On Linux they are derived: read-only = the owner has no write bit, hidden
// = the name starts with ".", system is never set, directory and reparse
// point (symbolic link) come from lstat, archive is set on every
// non-directory (the per-task archive state lives in core/ArchiveState).
// Error results are Windows-numbered system error codes (0 = success).
#include <cstdint>
#include <memory>
#include <string>

#include "core/ErrorTexts.h"
#include "core/FileTimes.h"
#include "core/Streams.h"
#include "platform/FileSystem.h"

// Attribute bits.
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;
constexpr uint32_t faNormal = 0x80;
constexpr uint32_t faTemporary = 0x100;
constexpr uint32_t faReparsePoint = 0x400;

// Reparse tags: a symbolic link to a folder counts as a junction.
constexpr uint32_t IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
constexpr uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000C;

// File-mode words of TExtFileStream.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
// Reading leaves the access time alone where the system permits it (the
// file's owner or a privileged process); elsewhere it is read as usual.
constexpr uint16_t fmNoAccessTime = 0x0080;
constexpr uint16_t fmCreate = 0xFF00;

struct TFileTimestamps {
  bool Valid = false;  // the three times were read successfully
  FILETIME CreationTime = 0;
  FILETIME LastAccessTime = 0;
  FILETIME LastWriteTime = 0;
  void Reset() { *this = TFileTimestamps(); }
};
inline void ClearFileTimestamps(TFileTimestamps& ts) { ts.Reset(); }

// Attributes, times and size of one entry, read by name.
struct TWin32FileAttributeData {
  uint32_t FileAttributes = 0;
  FILETIME CreationTime = 0;
  FILETIME LastAccessTime = 0;
  FILETIME LastWriteTime = 0;
  int64_t FileSize = 0;
};

// One entry of a directory search ("find record").
struct TWin32FindData : TWin32FileAttributeData {
  uint32_t ReparseTag = 0;  // 0 when the entry is no link
  std::string FileName;     // name without folder
};

// One step of a directory search as the search functions hand it out
// ("search record"). FindHandle belongs to whoever runs the search
// (FindFirst/FindNext/FindClose); these routines only read FindData.
struct TSearchRec {
  std::string Name;
  int64_t Size = 0;
  uint32_t Attr = 0;
  TWin32FindData FindData;
  std::shared_ptr<void> FindHandle;
};

// One directory entry as the lists and dialogs show it.
struct TFileInfo {
  std::string Name;
  TDateTime CreationTime = 0;  // local
  TDateTime DateTime = 0;      // last write, local
  FILETIME FileTime = 0;       // last write, UTC
  int64_t Size = 0;
  uint32_t Attr = 0;
  uint32_t Res = 0;  // reparse tag, 0 when the entry is no link
};

// Failure of opening a file stream, or of a whole-file copy.
class EExtFileStreamError : public EStreamError {
public:
  EExtFileStreamError(const std::string& msg, uint32_t error) : EStreamError(msg, error) {}
  // Message from a format pattern (%s, %d, ... as SafeFormat takes them).
  static EExtFileStreamError CreateResFmt(const std::string& pattern, const TFormatArgs& args,
                                          uint32_t error);
};

class ECopyError : public EExtFileStreamError {
public:
  using EExtFileStreamError::EExtFileStreamError;
};

// A stream on an open file. The TStream calls raise EReadError/EWriteError
// carrying the system error; the three-argument Read and Write report the
// error code instead of raising.
class TExtFileStream : public TStream {
public:
  // Mode fmCreate (or 0xFF in the high byte) creates or truncates the file
  // for reading and writing; any other mode opens an existing file with the
  // access in bits 0-1. Share bits are accepted but Linux enforces none.
  // Rights, when not 0, are the permission bits of a new file.
  TExtFileStream(const std::string& fileName, uint16_t mode, uint32_t rights = 0);
  // Opens the existing entry Name of the open folder DirFd for reading (the
  // access bits of mode are ignored); fileName is its path, named in errors.
  TExtFileStream(int dirFd, const std::string& name, const std::string& fileName, uint16_t mode);
  ~TExtFileStream() override;
  TExtFileStream(const TExtFileStream&) = delete;
  TExtFileStream& operator=(const TExtFileStream&) = delete;

  // 0, or the error code with readCount = -1.
  uint32_t Read(void* buffer, int64_t count, int64_t& readCount);
  // 0, or the error code; writeCount = bytes written.
  uint32_t Write(const void* buffer, int64_t count, int64_t& writeCount);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t newSize) override;

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }
  // The file as it was when opened (fstat of the open file).
  const TFsStat& OpenStat() const { return openStat_; }
  // Flushes to the medium; 0 or the error code.
  uint32_t Flush();

private:
  std::string fileName_;
  int fd_ = -1;
  TFsStat openStat_;
};

// --- Whole-file copies -----------------------------------------------------
// Both copy into a new file beside Dest and rename it into place, so Dest
// is replaced only by a complete copy; on failure Dest is left as it was.
// Source and Dest naming the same file do nothing.

// Attr < 0 takes the source's attributes and permission bits. Raises
// ECopyError.
void CopyFileWithAttributes(const std::string& source, const std::string& dest,
                            int64_t attr = -1, int64_t bufSize = 0x40000);
// Content only; 0 or the error code (112 when the disk is full).
uint32_t CopyFileRaw(const std::string& source, const std::string& dest,
                     int64_t bufSize = 0x40000);
// Permission bits, group (owner too when running as root) and POSIX ACLs
// (a folder's default ACL included) of a file or folder.
uint32_t CopyFileSecurity(const std::string& source, const std::string& dest);
// The "user." extended attributes (alternate data streams); 0 when Source
// has none, "not supported" when Source's file system has no such thing.
uint32_t CopyAlternateStreams(const std::string& source, const std::string& dest);
// Creates or empties FileName so it holds only the UTF-8 mark EF BB BF.
// 0, or the error of the creation; a write or close failure raises
// EExtFileStreamError.
uint32_t CreateUtf8File(const std::string& fileName);

// --- Time stamps -----------------------------------------------------------
TFileTimestamps FindDataToTimestamps(const TWin32FindData& data);
// Valid only when the entry is readable and is a folder exactly when isDir.
TFileTimestamps GetTimestamps(const std::string& path, bool isDir, bool followLink);
TFileTimestamps GetDirTimestamps(const std::string& path, bool followLink);
FILETIME GetFileWriteTime(const std::string& path);  // links followed; 0 on failure
uint32_t SetFileWriteTime(const std::string& path, FILETIME fileTime, bool check);
// An invalid record stamps the current time; Check applies CheckTime to
// each time; without allTimes only the write time is set. Creation times
// cannot be set on Linux and are passed over.
uint32_t SetFileTimestamps(const std::string& path, const TFileTimestamps& ts, bool check,
                           bool allTimes, bool followLink);
// The same on an open file.
uint32_t SetFileTimestampsFd(int fd, const TFileTimestamps& ts, bool check, bool allTimes);
// Whether SetFileTimestamps with these arguments would leave st's times as
// they are. Setting them anyway is not free: it dirties the inode, which
// the next sync of its file system has to write.
bool FileTimestampsMatch(const TFsStat& st, const TFileTimestamps& ts, bool check,
                         bool allTimes);
// Local file time -> UTC, then the write time; a drive root is left alone.
uint32_t SetFileWriteTimeLocal(const std::string& path, FILETIME localFileTime, bool followLink);
uint32_t SetFileDosTime(const std::string& path, int32_t dosDateTime, bool followLink);
TDateTime GetFileAge(const std::string& path, bool followLink);  // files only; 0 on failure
// Last write time (links followed) as a local date-time; 0 on failure.
TDateTime GetFileWriteDateTime(const std::string& path);
bool GetDirLocalTime(const std::string& path, TDateTime& dateTime);
TDateTime GetDirAge(const std::string& path);   // 0 on failure
int32_t GetDirFileDate(const std::string& path);  // local DOS date-time; -1 on failure

// --- Attributes, sizes and entries -------------------------------------------
uint32_t GetFileAttributeData(const std::string& path, TWin32FileAttributeData& data,
                              bool followLink);
// The same from a look already taken: st of the entry at path (lstat, or
// stat where a link was followed, which then counts as what it leads to);
// targetIsDir tells whether an unfollowed link leads to a folder.
void AttributeDataFromStat(const std::string& path, const TFsStat& st, bool targetIsDir,
                           TWin32FileAttributeData& data);
int64_t GetFileSizeOf(const std::string& path);  // links followed; 0 when unreadable
inline int64_t GetAttrDataSize(const TWin32FileAttributeData& data) { return data.FileSize; }
// The attribute word of an entry; -1 when unreadable.
int32_t FileGetAttr(const std::string& path, bool followLink);
// Only read-only has an effect on Linux: set, it removes every write bit;
// cleared, it gives the owner write access back. 0 or the error code.
uint32_t FileSetAttr(const std::string& path, uint32_t attr, bool followLink);
// "ra-sL": read-only, archive, hidden, system, then "L" for a link.
std::string FileAttrToText(uint32_t attr);
// Adds (or with clear removes) bits; 2 when the attributes cannot be read,
// 0 when nothing changes.
uint32_t ModifyFileAttr(const std::string& path, uint32_t attr, bool clear, bool followLink);
// The entry Path itself (a link is not followed). When it is missing, or a
// folder without withDirs, the result is false and info holds the defaults
// (no name, now, all attribute bits set).
bool GetFileInfo(const std::string& path, TFileInfo& info, bool withDirs);
bool GetFileInfoEx(const std::string& path, bool withDirs, int64_t& size, FILETIME& fileTime,
                   uint32_t& attr, uint32_t& res);
// Entry data read by name without following a link, as a search finds it.
uint32_t GetFindData(const std::string& path, TWin32FindData& data);
// The same from a look already taken (lstat of path); targetIsDir tells
// whether a link leads to a folder.
void FindDataFromStat(const std::string& path, const TFsStat& st, bool targetIsDir,
                      TWin32FindData& data);
// What GetFileInfo makes of an entry's find data: false (info then holds
// the defaults) for a folder without withDirs. Without localTimes the
// local date-times stay 0: a caller that compares file times only need not
// pay for the time zone's rules.
bool FileInfoFromFindData(const TWin32FindData& data, bool withDirs, TFileInfo& info,
                          bool localTimes = true);
// The defaults GetFileInfo leaves when it finds nothing.
void ResetFileInfo(TFileInfo& info);
void SearchRecToFileInfo(const TSearchRec& rec, TFileInfo& info);
// The absolute path of an open file; false when it cannot be determined.
bool GetFileNameFromHandle(int fd, std::string& name);
// True and the final target when Path is a symbolic link whose chain ends
// at an existing entry.
bool GetFinalLinkPath(const std::string& path, std::string& target);
