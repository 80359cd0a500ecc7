/*
 * Forwards operations on user paths to the file and folder functions beneath, sending the paths
 * through AddLongPathPrefix on the way. A few wrappers add a rule of their own: a presence check
 * before a deletion, a mask on attributes, a default for an unreadable age, or leaving drive roots
 * alone. The composite ones are built from other wrappers here, so a change to LongDeleteFile or
 * LongMoveFile also reaches the functions layered on it. No state is kept between calls. Many
 * report failure as an error code with 0 for success, while LongCopyFileWithAttributes has no
 * result and reports by exception.
 */
#include "core/XlFileUtils.h"

#include "core/PathUtils.h"
#include "platform/Dirs.h"
#include "platform/SysErrors.h"

namespace {

// The attribute bits a caller may set: read-only, hidden, system, archive,
// normal, temporary, offline and not content-indexed.
constexpr uint32_t kSettableAttributes = 0x31A7;

// Deleting never needs the entry's own write permission here, so clearing
// read-only before a deletion only has to establish that the entry is there;
// leaving the mode alone also spares the other names of a hard-linked file.
uint32_t CheckPresentForDeletion(const std::string& path) {
  // The entry itself is looked at, not a link's target, so a dangling link counts as present and
  // can still be deleted. A negative result becomes ERROR_FILE_NOT_FOUND whatever kept the
  // attributes from being read.
  return FileGetAttr(path, false) < 0 ? ERROR_FILE_NOT_FOUND : 0;
}

}  // namespace

std::string AddLongPathPrefix(const std::string& Path) { return Path; }

bool LongForceDirectories(const std::string& Path) {
  return ForceDirectories(AddLongPathPrefix(Path));
}

uint32_t LongRemoveDirectory(const std::string& Path) {
  return DirRemove(AddLongPathPrefix(Path));
}

uint32_t LongDeleteDirectory(const std::string& Path, bool ClearReadOnly) {
  if (ClearReadOnly) {
    // A missing folder ends here with ERROR_FILE_NOT_FOUND; without ClearReadOnly the code comes
    // from DirRemove instead.
    if (uint32_t err = CheckPresentForDeletion(AddLongPathPrefix(Path))) return err;
  }
  return LongRemoveDirectory(Path);
}

bool LongDirectoryExists(const std::string& Path, bool FollowLink) {
  return DirectoryExists(AddLongPathPrefix(Path), FollowLink);
}

bool LongIsDirectoryEmpty(const std::string& Path) {
  return IsDirectoryEmpty(AddLongPathPrefix(Path));
}

bool LongFileExists(const std::string& Path, bool FollowLink) {
  return FileExists(AddLongPathPrefix(Path), FollowLink);
}

bool LongPathNotFound(const std::string& Path) { return PathNotFound(AddLongPathPrefix(Path)); }

uint32_t LongDeleteFile(const std::string& Path, bool ClearReadOnly) {
  std::string path = AddLongPathPrefix(Path);
  if (ClearReadOnly) {
    // The check and the unlink are separate steps, so an entry that goes away in between still
    // ends with the error of FsUnlink.
    if (uint32_t err = CheckPresentForDeletion(path)) return err;
  }
  return FsUnlink(path);
}

uint32_t LongDeleteFileIfExists(const std::string& Path, bool ClearReadOnly) {
  // The entry itself decides: a dangling link is removed too, so nothing
  // written later under this name can end up where the link pointed.
  if (!LongFileExists(Path, false)) return 0;
  return LongDeleteFile(Path, ClearReadOnly);
}

bool LongTryDeleteFile(const std::string& Path, bool ClearReadOnly) {
  return LongDeleteFile(Path, ClearReadOnly) == 0;
}

uint32_t LongMoveFile(const std::string& OldName, const std::string& NewName) {
  return DirRenameNoReplace(AddLongPathPrefix(OldName), AddLongPathPrefix(NewName));
}

int64_t LongMoveFileSetAttr(const std::string& OldName, const std::string& NewName,
                            uint32_t Attr) {
  // A positive result means the move failed, and the attribute step is then skipped.
  if (uint32_t err = LongMoveFile(OldName, NewName)) return err;
  // The code is widened to a signed 64-bit value before its sign changes: error 5 comes back as
  // -5, where negating the unsigned 32-bit code would wrap to 4294967291. The move is not undone,
  // so after a negative result the file stands under NewName.
  if (uint32_t err = LongFileSetAttr(NewName, Attr, true)) return -static_cast<int64_t>(err);
  return 0;
}

bool LongGetFileInfo(const std::string& Path, TFileInfo& Info) {
  return GetFileInfo(AddLongPathPrefix(Path), Info, false);
}

bool LongFindFileData(const std::string& Path, TWin32FindData& Data) {
  return FindFileData(AddLongPathPrefix(Path), Data);
}

int64_t LongGetFileSize(const std::string& Path) { return GetFileSizeOf(AddLongPathPrefix(Path)); }

int32_t LongFileGetAttr(const std::string& Path, bool FollowLink) {
  return FileGetAttr(AddLongPathPrefix(Path), FollowLink);
}

uint32_t LongFileSetAttr(const std::string& Path, uint32_t Attr, bool FollowLink) {
  // Bits outside the mask are dropped silently rather than refused, so attributes read from an
  // entry can be passed straight in: 0x30 (directory and archive) goes on as 0x20.
  return FileSetAttr(AddLongPathPrefix(Path), Attr & kSettableAttributes, FollowLink);
}

uint32_t LongModifyFileAttr(const std::string& Path, uint32_t Attr, bool Clear, bool FollowLink) {
  // Attr goes on unmasked here, unlike in LongFileSetAttr.
  return ModifyFileAttr(AddLongPathPrefix(Path), Attr, Clear, FollowLink);
}

FILETIME LongGetFileWriteTime(const std::string& Path) {
  return GetFileWriteTime(AddLongPathPrefix(Path));
}

TDateTime LongFileAge(const std::string& Path, bool FollowLink) {
  return GetFileAge(AddLongPathPrefix(Path), FollowLink);
}

TDateTime LongFileAgeDef(const std::string& Path, TDateTime Default) {
  TDateTime age = GetFileAge(AddLongPathPrefix(Path), false);
  // An age of 0 stands for "could not be read", so a file really dated at day 0 of TDateTime would
  // give Default too.
  return age == 0 ? Default : age;
}

uint32_t LongSetFileDosTime(const std::string& Path, int32_t DosDateTime, bool FollowLink) {
  return SetFileDosTime(AddLongPathPrefix(Path), DosDateTime, FollowLink);
}

uint32_t LongSetFileLocalTime(const std::string& Path, FILETIME LocalFileTime, bool FollowLink) {
  TFileTimestamps ts;
  // A local time that cannot be converted ends the call before the file is touched.
  if (!LocalFileTimeToFileTime(LocalFileTime, ts.LastWriteTime)) return ERROR_INVALID_PARAMETER;
  ts.Valid = true;
  return SetFileTimestamps(AddLongPathPrefix(Path), ts, false, false, FollowLink);
}

TDateTime LongDirectoryAge(const std::string& Path) { return GetDirAge(AddLongPathPrefix(Path)); }

bool LongGetDirTimestamps(const std::string& Path, bool FollowLink, TFileTimestamps& Timestamps) {
  // Timestamps is overwritten on failure as well, so a caller must not count on its earlier
  // contents.
  Timestamps = GetDirTimestamps(AddLongPathPrefix(Path), FollowLink);
  return Timestamps.Valid;
}

uint32_t LongSetFileTimestamps(const std::string& Path, const TFileTimestamps& Timestamps,
                               bool Check, bool AllTimes, bool FollowLink) {
  return SetFileTimestamps(AddLongPathPrefix(Path), Timestamps, Check, AllTimes, FollowLink);
}

uint32_t LongSetDirTimestamps(const std::string& Path, const TFileTimestamps& Timestamps,
                              bool Check, bool AllTimes) {
  // The caller sees success for a drive root although no time was set.
  if (IsDriveRoot(Path)) return 0;
  return SetFileTimestamps(AddLongPathPrefix(Path), Timestamps, Check, AllTimes, false);
}

bool LongIsReparsePoint(const std::string& Path) { return IsReparsePoint(AddLongPathPrefix(Path)); }

uint32_t LongCreateJunction(const std::string& Dir, const std::string& Target) {
  return CreateJunction(AddLongPathPrefix(Dir), AddLongPathPrefix(Target));
}

void LongCopyFileWithAttributes(const std::string& Source, const std::string& Dest, int64_t Attr,
                                int64_t BufSize) {
  CopyFileWithAttributes(AddLongPathPrefix(Source), AddLongPathPrefix(Dest), Attr, BufSize);
}

uint32_t LongCopyFileSecurity(const std::string& Source, const std::string& Dest) {
  return CopyFileSecurity(AddLongPathPrefix(Source), AddLongPathPrefix(Dest));
}

uint32_t LongCopyAlternateStreams(const std::string& Source, const std::string& Dest) {
  return CopyAlternateStreams(AddLongPathPrefix(Source), AddLongPathPrefix(Dest));
}

int LongDeleteOlderFiles(const std::string& Dir, const std::string& Mask, TDateTime DateTime) {
  return DeleteOlderFiles(AddLongPathPrefix(Dir), Mask, DateTime);
}

bool LongIsDirectoryReadable(const std::string& Dir, uint32_t& Err) {
  return IsDirectoryReadableEx(AddLongPathPrefix(Dir), Err);
}

uint32_t LongFindFirst(const std::string& Path, uint32_t Attr, TSearchRec& Rec) {
  return FindFirst(AddLongPathPrefix(Path), Attr, Rec);
}
