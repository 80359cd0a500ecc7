#pragma once
// The file functions the engine and the task runners call for user paths.
// Linux has no short-path limit to work around, so AddLongPathPrefix leaves
// every path as it is; the wrappers keep one entry point per operation, so
// that every file access of a user path goes through the same names.
#include <cstdint>
#include <string>

#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/FileUtils.h"

std::string AddLongPathPrefix(const std::string& Path);

bool LongForceDirectories(const std::string& Path);
uint32_t LongRemoveDirectory(const std::string& Path);
// ClearReadOnly first checks that Path is there (2 when it is missing).
uint32_t LongDeleteDirectory(const std::string& Path, bool ClearReadOnly);
bool LongDirectoryExists(const std::string& Path, bool FollowLink);
bool LongIsDirectoryEmpty(const std::string& Path);
bool LongFileExists(const std::string& Path, bool FollowLink);
bool LongPathNotFound(const std::string& Path);
uint32_t LongDeleteFile(const std::string& Path, bool ClearReadOnly);
// 0 when there is no such file.
uint32_t LongDeleteFileIfExists(const std::string& Path, bool ClearReadOnly);
bool LongTryDeleteFile(const std::string& Path, bool ClearReadOnly);
// Fails (183) rather than replace an existing NewName.
uint32_t LongMoveFile(const std::string& OldName, const std::string& NewName);
// The move's error; or, when the move succeeded but the attributes could not
// be set, that error negated; else 0.
int64_t LongMoveFileSetAttr(const std::string& OldName, const std::string& NewName, uint32_t Attr);
bool LongGetFileInfo(const std::string& Path, TFileInfo& Info);
bool LongFindFileData(const std::string& Path, TWin32FindData& Data);
int64_t LongGetFileSize(const std::string& Path);
int32_t LongFileGetAttr(const std::string& Path, bool FollowLink);
// Only the bits a user may set on a file are passed on.
uint32_t LongFileSetAttr(const std::string& Path, uint32_t Attr, bool FollowLink);
uint32_t LongModifyFileAttr(const std::string& Path, uint32_t Attr, bool Clear, bool FollowLink);
FILETIME LongGetFileWriteTime(const std::string& Path);
TDateTime LongFileAge(const std::string& Path, bool FollowLink);
// The file's last write time as local date-time (a link not followed);
// Default when it cannot be read.
TDateTime LongFileAgeDef(const std::string& Path, TDateTime Default);
uint32_t LongSetFileDosTime(const std::string& Path, int32_t DosDateTime, bool FollowLink);
// Sets the last write time from a local file time, drive roots included.
uint32_t LongSetFileLocalTime(const std::string& Path, FILETIME LocalFileTime, bool FollowLink);
TDateTime LongDirectoryAge(const std::string& Path);
// True when the times could be read (Timestamps.Valid).
bool LongGetDirTimestamps(const std::string& Path, bool FollowLink, TFileTimestamps& Timestamps);
uint32_t LongSetFileTimestamps(const std::string& Path, const TFileTimestamps& Timestamps,
                               bool Check, bool AllTimes, bool FollowLink);
// A drive root is left alone (0); otherwise the folder's own times are set,
// a link not followed.
uint32_t LongSetDirTimestamps(const std::string& Path, const TFileTimestamps& Timestamps,
                              bool Check, bool AllTimes);
bool LongIsReparsePoint(const std::string& Path);
uint32_t LongCreateJunction(const std::string& Dir, const std::string& Target);
// Raises ECopyError.
void LongCopyFileWithAttributes(const std::string& Source, const std::string& Dest, int64_t Attr,
                                int64_t BufSize);
uint32_t LongCopyFileSecurity(const std::string& Source, const std::string& Dest);
uint32_t LongCopyAlternateStreams(const std::string& Source, const std::string& Dest);
int LongDeleteOlderFiles(const std::string& Dir, const std::string& Mask, TDateTime DateTime);
bool LongIsDirectoryReadable(const std::string& Dir, uint32_t& Err);
// The caller goes on with FindNext and FindClose on the same record.
uint32_t LongFindFirst(const std::string& Path, uint32_t Attr, TSearchRec& Rec);
