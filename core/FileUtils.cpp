/*
 * Presents Linux files through Windows-style data: stat results become FILETIME stamps and
 * attribute words, and changes to those go back as permission and time calls. Entry data is built
 * in FillAttrData, fed by GetFileAttributeData from a fresh look or by FindDataFromStat and
 * AttributeDataFromStat from a stat the caller already holds. The two whole-file copies share
 * CopyThroughTemp, which fills a temporary file beside the destination, lets a step supplied by
 * the caller set times and permissions, then syncs, closes and renames. TExtFileStream owns one
 * descriptor from constructor to destructor; the free functions keep no state between calls.
 * Failures arrive as error codes, as neutral values such as 0 or -1, or as exceptions from the
 * streams, CopyFileWithAttributes and CreateUtf8File.
 */
#include "core/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/PathUtils.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"

namespace {

// Whole seconds are shifted to the 1601 epoch and nanoseconds cut to 100 ns ticks, so 250 ns
// becomes 2 ticks and reads back as 200 ns. A moment before 1601 has no FILETIME and becomes 0.
FILETIME FsTimeToFileTime(const TFsTime& t) {
  const int64_t secs = t.Sec + static_cast<int64_t>(kUnixEpochAsFileTime / kFileTimeTicksPerSecond);
  if (secs < 0) return 0;
  return static_cast<FILETIME>(secs) * kFileTimeTicksPerSecond + t.Nsec / 100;
}

// Splitting into seconds and remainder before the epoch is subtracted keeps Nsec non-negative for
// times before 1970: half a second before the epoch gives Sec = -1 and Nsec = 500000000, as the
// kernel expects it.
TFsTime FileTimeToFsTime(FILETIME ft) {
  TFsTime t;
  t.Sec = static_cast<int64_t>(ft / kFileTimeTicksPerSecond) -
          static_cast<int64_t>(kUnixEpochAsFileTime / kFileTimeTicksPerSecond);
  t.Nsec = static_cast<uint32_t>(ft % kFileTimeTicksPerSecond) * 100;
  return t;
}

// A view into path: the attributes of every file a walk looks at are
// judged by its name, and a copy of the path for each costs more than the
// look.
std::string_view BaseNameView(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // "/a/b//" has been cut to "/a/b" by now and yields "b". A lone "/" keeps its one character and
  // yields an empty name, which AttrFromStat then treats as not hidden.
  const size_t pos = p.rfind('/');
  return pos == std::string_view::npos ? p : p.substr(pos + 1);
}

// An owned copy, for callers that keep or extend the name; the view dies with path.
std::string BaseName(const std::string& path) { return std::string(BaseNameView(path)); }

// Joins text without resolving "..", "." or links, which is enough for the error messages built
// from it. If the working folder cannot be read or exceeds the buffer, the relative path comes
// back unchanged.
std::string FullFileName(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buf(4096);
  if (!getcwd(buf.data(), buf.size())) return path;
  return std::string(buf.data()) + "/" + path;
}

bool IsDirMode(uint32_t mode) { return S_ISDIR(mode); }

// The attribute word of an entry; targetIsDir tells whether a link (st from
// lstat) points to a folder.
uint32_t AttrFromStat(const std::string& path, const TFsStat& st, bool targetIsDir) {
  uint32_t attr = 0;
  // A link's own permission bits say nothing about write access, so a link is not marked read-only
  // here; st from a followed link takes the other branch.
  if (S_ISLNK(st.Mode)) {
    attr |= faReparsePoint;
    if (targetIsDir) attr |= faDirectory;
  } else {
    if (IsDirMode(st.Mode)) attr |= faDirectory;
    if (!(st.Mode & S_IWUSR)) attr |= faReadOnly;
  }
  const std::string_view name = BaseNameView(path);
  // The size test excludes "." and the comparison excludes "..", which name folders rather than
  // hidden entries. A regular ".profile" with mode 0444 ends up as 0x23: read-only, hidden and
  // archive.
  if (name.size() > 1 && name[0] == '.' && name != "..") attr |= faHidden;
  if (!(attr & faDirectory)) attr |= faArchive;
  return attr;
}

// Overwrites the five base fields and nothing else. Callers passing a TWin32FindData must
// therefore reset it first and fill in name and reparse tag themselves.
void FillAttrData(const std::string& path, const TFsStat& st, bool targetIsDir,
                  TWin32FileAttributeData& data) {
  data.FileAttributes = AttrFromStat(path, st, targetIsDir);
  data.LastWriteTime = FsTimeToFileTime(st.Mtime);
  data.LastAccessTime = FsTimeToFileTime(st.Atime);
  // Without a birth time the earlier of the change and write times is the
  // best guess of when the file came to be.
  data.CreationTime = st.HasBtime ? FsTimeToFileTime(st.Btime)
                                  : std::min(data.LastWriteTime, FsTimeToFileTime(st.Ctime));
  // Folders, links and devices report 0, since their st_size is no content length.
  data.FileSize = S_ISREG(st.Mode) ? st.Size : 0;
}

// A broken link counts as leading to no folder, because following it fails.
bool LinkTargetIsDir(const std::string& path) {
  TFsStat target;
  return FsStat(path, true, target) == 0 && IsDirMode(target.Mode);
}

// Removes a temporary file unless it was renamed into place.
class TTempFileGuard {
public:
  explicit TTempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TTempFileGuard() {
    // Runs on each early return after the guard is made; the result of the unlink is dropped, as
    // the caller is already reporting an earlier error.
    if (!path_.empty()) FsUnlink(path_);
  }
  // Two guards holding one path would both unlink it, the second perhaps after the first owner had
  // kept the file.
  TTempFileGuard(const TTempFileGuard&) = delete;
  TTempFileGuard& operator=(const TTempFileGuard&) = delete;
  // Call it only once the rename has succeeded: from then on the temporary name is no longer ours
  // to remove.
  void Keep() { path_.clear(); }

private:
  std::string path_;
};

// A replacement takes over the permissions (and, for root, the owner) of
// the file it replaces, as rewriting that file in place would have kept
// them; a private file must not become readable by others.
uint32_t KeepIdentity(int fd, const std::string& dest, bool keepMode) {
  TFsStat old;
  // Without a regular file at dest there is nothing to inherit, and the new file keeps the mode it
  // was created with; that counts as success.
  if (FsStat(dest, true, old) != 0 || !S_ISREG(old.Mode)) return 0;
  // The owner goes first because a chown clears set-user-id and set-group-id bits, which the chmod
  // below then puts back.
  if (FsIsRoot())
    if (uint32_t err = FsChownFd(fd, old.Uid, old.Gid)) return err;
  if (keepMode) return FsChmodFd(fd, old.Mode & 07777);
  return 0;
}

// Compares device and inode, so hard links and symbolic links to one file are recognised. Without
// this test a copy would replace one name of the file with a separate duplicate. Equal strings
// match without a look at the disk, even if nothing exists there.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  TFsStat sa, sb;
  return FsStat(a, true, sa) == 0 && FsStat(b, true, sb) == 0 && sa.Dev == sb.Dev &&
         sa.Ino == sb.Ino;
}

// Which step of a copy failed, to pick its message, and the error code.
struct TCopyFailure {
  // Meaningful only after CopyThroughTemp has returned false. CopyFileWithAttributes picks its
  // message from Step; CopyFileRaw passes on just Error.
  enum TStep { csOpen, csCreate, csRead, csWrite, csTimes, csAttr } Step = csOpen;
  uint32_t Error = 0;
};

// The copy lands in a temporary file beside dest and is renamed into place
// only when complete, so dest is never left half written. prepare sets
// times and permissions on the complete copy before it is flushed.
template <typename Prepare>
bool CopyThroughTemp(const std::string& source, const std::string& dest, int64_t bufSize,
                     mode_t createMode, Prepare prepare, TCopyFailure& failure) {
  // Returns false so that a failing step can record its cause and leave in one statement.
  auto fail = [&](TCopyFailure::TStep step, uint32_t err) {
    failure.Step = step;
    failure.Error = err;
    return false;
  };
  if (dest.empty()) return fail(TCopyFailure::csCreate, ERROR_PATH_NOT_FOUND);
  TFsFd in;
  if (uint32_t err = FsOpen(source, O_RDONLY, 0, in)) return fail(TCopyFailure::csOpen, err);
  TFsStat inStat;
  // Asks the open descriptor rather than the name, so the check applies to the very file about to
  // be read.
  if (uint32_t err = FsStatFd(in.Get(), inStat)) return fail(TCopyFailure::csOpen, err);
  // Opening a folder with O_RDONLY succeeds on Linux; it is refused here, before a temporary file
  // is made for it.
  if (IsDirMode(inStat.Mode)) return fail(TCopyFailure::csOpen, ERROR_ACCESS_DENIED);

  TFsFd out;
  std::string tempPath;
  // The temporary file must sit in dest's own folder, as a rename cannot cross file systems. The
  // leading dot makes it a hidden entry while it exists.
  if (uint32_t err =
          FsCreateTemp(ExtractFileDir(dest), '.' + BaseName(dest), createMode, out, tempPath))
    return fail(TCopyFailure::csCreate, err);
  TTempFileGuard guard(tempPath);

  // Keeps the buffer between 4 KiB and 64 MiB: a bufSize of 0 or below becomes 4096, while the
  // default 0x40000 (256 KiB) passes unchanged.
  std::vector<char> buf(static_cast<size_t>(std::clamp<int64_t>(bufSize, 4096, 64 << 20)));
  for (;;) {
    int64_t got = 0;
    if (uint32_t err = FsRead(in.Get(), buf.data(), static_cast<int64_t>(buf.size()), got))
      return fail(TCopyFailure::csRead, err);
    // Only an empty read is the end: pipes, FUSE and network files return
    // short blocks in the middle of a file.
    if (got == 0) break;
    int64_t written = 0;
    if (uint32_t err = FsWriteAll(out.Get(), buf.data(), got, written))
      return fail(TCopyFailure::csWrite, err);
  }
  // Has to follow the last write, which would otherwise move the write time again, and precede the
  // sync, so that times and permissions are flushed with the data. The descriptor stays writable
  // even if the mode becomes read-only. On false, prepare has filled in failure itself.
  if (!prepare(out.Get(), failure)) return false;
  // Data must reach the disk before the rename; otherwise a crash could leave dest naming an
  // incomplete file in place of the old one.
  if (uint32_t err = FsSync(out.Get())) return fail(TCopyFailure::csWrite, err);
  // Closed explicitly because some file systems, network ones above all, report a failed write
  // only at close; dest is still untouched at this point.
  if (uint32_t err = out.Close()) return fail(TCopyFailure::csWrite, err);
  if (uint32_t err = FsRename(tempPath, dest)) return fail(TCopyFailure::csCreate, err);
  guard.Keep();
  return true;
}

}  // namespace

// --- Exceptions and stream ----------------------------------------------------

EExtFileStreamError EExtFileStreamError::CreateResFmt(const std::string& pattern,
                                                      const TFormatArgs& args, uint32_t error) {
  // Patterns arrive untranslated, merely marked with N_ at the call, and are looked up here before
  // the arguments go in.
  return EExtFileStreamError(SafeFormat(_(pattern), args), error);
}

TExtFileStream::TExtFileStream(const std::string& fileName, uint16_t mode, uint32_t rights) {
  // Only the high byte decides, so fmCreate combined with share bits still creates.
  const bool create = (mode & 0xFF00) == 0xFF00;
  int flags = 0;
  if (create) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 3) {
      case fmOpenWrite: flags = O_WRONLY; break;
      case fmOpenReadWrite: flags = O_RDWR; break;
      default: flags = O_RDONLY; break;
    }
  }
  TFsFd fd;
  // Any non-zero value means "not open yet", so the plain open below runs both when the O_NOATIME
  // attempt was skipped and when it was refused. The kernel refuses that flag to anyone but the
  // owner or a privileged process.
  uint32_t err = 1;
  if (!create && flags == O_RDONLY && (mode & fmNoAccessTime) != 0)
    err = FsOpen(fileName, flags | O_NOATIME, 0, fd);
  if (err != 0) err = FsOpen(fileName, flags, rights ? static_cast<mode_t>(rights) : 0666, fd);
  // A folder opens for reading without complaint, hence the check. If the stat fails, the stream
  // still opens and openStat_ is not to be relied on.
  if (err == 0 && FsStatFd(fd.Get(), openStat_) == 0 && IsDirMode(openStat_.Mode))
    err = ERROR_ACCESS_DENIED;
  if (err != 0) {
    const char* pattern =
        create ? N_("Cannot create file \"%s\". %s") : N_("Cannot open file \"%s\". %s");
    throw EExtFileStreamError::CreateResFmt(pattern, {FullFileName(fileName), SysErrorMessage(err)},
                                            err);
  }
  // Ownership moves to the stream only after the last throw: a constructor that throws runs no
  // destructor, so until here the local fd does the closing.
  fd_ = fd.Release();
  fileName_ = fileName;
}

TExtFileStream::TExtFileStream(int dirFd, const std::string& name, const std::string& fileName,
                               uint16_t mode) {
  // Resolves name from the open folder, so renaming that folder meanwhile does no harm. A signal
  // may interrupt the open, which is then repeated, and O_CLOEXEC keeps the descriptor out of
  // programs started later.
  const auto open = [&](int flags) {
    int got = -1;
    do {
      got = openat(dirFd, name.c_str(), flags | O_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    return got;
  };
  int got = (mode & fmNoAccessTime) != 0 ? open(O_RDONLY | O_NOATIME) : -1;
  if (got < 0) got = open(O_RDONLY);
  // Reads errno of the last attempt, so it must stay directly behind the opens; a refused
  // O_NOATIME leaves no trace once the plain open succeeds.
  uint32_t err = got < 0 ? SysErrorFromErrno(errno) : 0;
  TFsFd fd(got);
  if (err == 0 && FsStatFd(fd.Get(), openStat_) == 0 && IsDirMode(openStat_.Mode))
    err = ERROR_ACCESS_DENIED;
  if (err != 0) {
    throw EExtFileStreamError::CreateResFmt(N_("Cannot open file \"%s\". %s"),
                                            {FullFileName(fileName), SysErrorMessage(err)}, err);
  }
  fd_ = fd.Release();
  fileName_ = fileName;
}

// The local takes over the descriptor and closes it on leaving the scope. An error of that close
// reaches nobody, so a writer that needs to know calls Flush beforehand.
TExtFileStream::~TExtFileStream() { TFsFd closeOnExit(fd_); }

uint32_t TExtFileStream::Read(void* buffer, int64_t count, int64_t& readCount) {
  uint32_t err = FsRead(fd_, buffer, count, readCount);
  // A count of 0 would look like the end of the file to a caller that checks only readCount.
  if (err) readCount = -1;
  return err;
}

uint32_t TExtFileStream::Write(const void* buffer, int64_t count, int64_t& writeCount) {
  return FsWriteAll(fd_, buffer, count, writeCount);
}

// Wraps the three-argument Read and turns its code into an exception. The result may be smaller
// than count before the end of the file; 0 marks the end.
int64_t TExtFileStream::Read(void* buffer, int64_t count) {
  int64_t got = 0;
  // Returning 0 here would pass a read error off as the end of the file.
  if (uint32_t err = Read(buffer, count, got))
    throw EReadError(SafeFormat(_("Error reading from \"%s\""), {fileName_}), err);
  return got;
}

int64_t TExtFileStream::Write(const void* buffer, int64_t count) {
  int64_t written = 0;
  if (uint32_t err = Write(buffer, count, written))
    throw EWriteError(SafeFormat(_("Error writing to \"%s\""), {fileName_}), err);
  return written;
}

// Returns the new absolute position; an origin that is neither soBeginning nor soCurrent counts
// from the end.
int64_t TExtFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  int64_t pos = 0;
  if (uint32_t err = FsSeek(fd_, offset, whence, pos))
    throw EStreamError(SafeFormat(_("Error seeking in \"%s\""), {fileName_}), err);
  return pos;
}

// Asks the descriptor instead of seeking to the end, so the stream position does not move.
int64_t TExtFileStream::GetSize() {
  TFsStat st;
  if (uint32_t err = FsStatFd(fd_, st))
    throw EStreamError(SafeFormat(_("Error reading from \"%s\""), {fileName_}), err);
  return st.Size;
}

// The stream position is not adjusted: after shrinking it may lie beyond the new end.
void TExtFileStream::SetSize(int64_t newSize) {
  if (uint32_t err = FsTruncate(fd_, newSize))
    throw EWriteError(SafeFormat(_("Error writing to \"%s\""), {fileName_}), err);
}

uint32_t TExtFileStream::Flush() { return FsSync(fd_); }

// --- Copies ------------------------------------------------------------------

void CopyFileWithAttributes(const std::string& source, const std::string& dest, int64_t attr,
                            int64_t bufSize) {
  if (SameFile(source, dest)) return;
  // Throws and never returns, so code after a call to it runs only when the call was not reached.
  auto raise = [](const char* pattern, const std::string& name, uint32_t err) {
    throw ECopyError(SafeFormat(_(pattern), {name}), err);
  };
  TFsStat srcStat;
  // Whatever kept the source from being read, the caller sees ERROR_FILE_NOT_FOUND; an empty dest
  // ends here too, with the source named in the message.
  if (dest.empty() || FsStat(source, true, srcStat) != 0)
    raise(N_("File not found: \"%s\""), source, ERROR_FILE_NOT_FOUND);

  // Goes through FILETIME so that CheckTime can work on it. The copy's time is thereby cut to 100
  // ns: a fraction of .123456789 becomes .123456700.
  FILETIME writeTime = FsTimeToFileTime(srcStat.Mtime);
  CheckTime(writeTime);
  const uint32_t attrs =
      static_cast<uint32_t>(attr < 0 ? AttrFromStat(source, srcStat, false) : attr) & 0xFFFF;
  // The copy gets the source's permissions; set-id bits are not carried
  // over, since the copy's owner may differ from the source's.
  mode_t mode = srcStat.Mode & 01777;
  // Read-only removes the write bits of group and others as well: a source with 0464 has no owner
  // write bit, counts as read-only and gives a copy with 0444. With attr = 0, a 0444 source gives
  // 0644.
  if (attrs & faReadOnly)
    mode &= ~0222;
  else
    mode |= S_IWUSR;

  auto prepare = [&](int fd, TCopyFailure& failure) {
    const TFsTime mtime = FileTimeToFsTime(writeTime);
    if (uint32_t err = FsSetTimesFd(fd, nullptr, &mtime)) {
      failure = {TCopyFailure::csTimes, err};
      return false;
    }
    // Passing false takes over only the owner, and only for root; the mode comes from the source.
    // The chmod follows because a change of owner may clear mode bits.
    uint32_t err = KeepIdentity(fd, dest, false);
    if (err == 0) err = FsChmodFd(fd, mode);
    if (err) {
      failure = {TCopyFailure::csAttr, err};
      return false;
    }
    return true;
  };
  TCopyFailure failure;
  // Created with 0600, so the content stays private to the owner until prepare has set the final
  // mode.
  if (CopyThroughTemp(source, dest, bufSize, 0600, prepare, failure)) return;
  const char* pattern = N_("Error creating \"%s\"");
  const std::string* name = &dest;
  // Failures on the reading side name the source, the others dest; csCreate keeps the pattern and
  // name set above.
  switch (failure.Step) {
    case TCopyFailure::csOpen: pattern = N_("Error opening \"%s\""); name = &source; break;
    case TCopyFailure::csCreate: break;
    case TCopyFailure::csRead: pattern = N_("Error reading from \"%s\""); name = &source; break;
    case TCopyFailure::csWrite: pattern = N_("Error writing to \"%s\""); break;
    case TCopyFailure::csTimes: pattern = N_("Error setting timestamps of \"%s\""); break;
    case TCopyFailure::csAttr: pattern = N_("Error setting attributes of \"%s\""); break;
  }
  raise(pattern, *name, failure.Error);
}

// Leaves the write time as the copying made it. An existing dest hands on its own mode through
// KeepIdentity; a new one starts from 0666, and the source's permissions play no part.
uint32_t CopyFileRaw(const std::string& source, const std::string& dest, int64_t bufSize) {
  if (SameFile(source, dest)) return 0;
  auto prepare = [&](int fd, TCopyFailure& failure) {
    if (uint32_t err = KeepIdentity(fd, dest, true)) {
      failure = {TCopyFailure::csAttr, err};
      return false;
    }
    return true;
  };
  TCopyFailure failure;
  return CopyThroughTemp(source, dest, bufSize, 0666, prepare, failure) ? 0 : failure.Error;
}

uint32_t CopyFileSecurity(const std::string& source, const std::string& dest) {
  TFsStat src, dst;
  if (uint32_t err = FsStat(source, true, src)) return err;
  if (uint32_t err = FsStat(dest, true, dst)) return err;

  // Only root may give a file away; anyone may pass it to a group of their
  // own, and a group the user is not in is no error but left as it is.
  const uid_t uid = FsIsRoot() ? src.Uid : static_cast<uid_t>(-1);
  // An owner of -1 tells chown to leave the owner alone. Root therefore always makes the call,
  // others only when the groups differ.
  if (uid != static_cast<uid_t>(-1) || src.Gid != dst.Gid) {
    uint32_t err = FsChown(dest, uid, src.Gid, true);
    if (err && (FsIsRoot() || err != ERROR_ACCESS_DENIED)) return err;
  }
  // Looks again because the group change may have been refused, and the set-id bits below depend
  // on the owner and group dest really has.
  if (uint32_t err = FsStat(dest, true, dst)) return err;
  mode_t mode = src.Mode & 01777;
  // A set-id bit is copied only where the matching identity is the same: root's 04755 file copied
  // by an ordinary user becomes 0755, not a program running under that user's id.
  if (dst.Uid == src.Uid) mode |= src.Mode & S_ISUID;
  if (dst.Gid == src.Gid) mode |= src.Mode & S_ISGID;
  if (uint32_t err = FsChmod(dest, mode, true)) return err;

  const bool bothDirs = IsDirMode(src.Mode) && IsDirMode(dst.Mode);
  // The first pass handles the access ACL, the second a folder's default ACL. Both come after the
  // chmod, which would rewrite the mask of an ACL already in place.
  for (bool isDefault : {false, true}) {
    if (isDefault && !bothDirs) break;
    std::string acl;
    uint32_t err = FsGetAcl(source, isDefault, acl);
    // Having no ACL, or no support for one, is not an error: the empty text still goes to FsSetAcl
    // below instead of being skipped.
    if (err == FsNoXattrError() || err == FsNotSupportedError())
      acl.clear();
    else if (err)
      return err;
    if (uint32_t setErr = FsSetAcl(dest, isDefault, acl)) return setErr;
  }
  return 0;
}

uint32_t CopyAlternateStreams(const std::string& source, const std::string& dest) {
  std::vector<std::string> names;
  if (uint32_t err = FsListXattrs(source, true, names)) return err;
  for (const std::string& name : names) {
    // rfind with position 0 matches only at the start, making this a prefix test; "security." and
    // "system." attributes are left out.
    if (name.rfind("user.", 0) != 0) continue;
    std::string value;
    uint32_t err = FsGetXattr(source, name, true, value);
    // Removed while we were listing: nothing left to copy.
    if (err == FsNoXattrError()) continue;
    if (err) return err;
    // Stops at the first failure; attributes set before it stay on dest, as do those dest had and
    // source lacks.
    if (uint32_t setErr = FsSetXattr(dest, name, value, true)) return setErr;
  }
  return 0;
}

// A new file is readable by its owner alone: the logs made so list the
// names of private files.
uint32_t CreateUtf8File(const std::string& fileName) {
  TFsFd fd, holder;
  std::string tempPath;
  // Locked until it has its name: the next writer of the file sweeps what a
  // killed one left, and only that.
  const std::string dir = ExtractFileDir(fileName);
  // A bare file name has no folder part, so the temporary file goes to the current folder, where
  // the rename will look for the name.
  if (uint32_t err = TempCreateLocked(dir.empty() ? std::string(".") : dir,
                                      '.' + BaseName(fileName), O_RDWR, 0600, fd, tempPath))
    return err;
  // Declared after fd and holder, hence destroyed before them: on failure the file is unlinked
  // while holder still exists.
  TTempFileGuard guard(tempPath);
  // The descriptor fd is closed before the rename, so the lock has to live on in holder until the
  // function returns.
  if (uint32_t err = TempKeepLock(fd, holder)) return err;
  auto raise = [&](uint32_t err) {
    throw EExtFileStreamError(SafeFormat(_("Error writing to \"%s\""), {fileName}), err);
  };
  static const char kBom[3] = {'\xEF', '\xBB', '\xBF'};
  int64_t written = 0;
  uint32_t err = FsWriteAll(fd.Get(), kBom, 3, written);
  // Only an existing file passes on its mode; a new one keeps 0600. Each step in this chain runs
  // only if the ones before it succeeded, so err holds the first failure.
  if (err == 0) err = KeepIdentity(fd.Get(), fileName, true);
  if (err == 0) err = FsSync(fd.Get());
  if (err == 0) err = fd.Close();
  if (err) raise(err);
  // A failed rename is returned like a failed creation, whereas the write steps above raise.
  if (uint32_t renameErr = FsRename(tempPath, fileName)) return renameErr;
  guard.Keep();
  return 0;
}

// --- Time stamps ---------------------------------------------------------------

TFileTimestamps FindDataToTimestamps(const TWin32FindData& data) {
  TFileTimestamps ts;
  // The data is taken as successfully read; a caller whose search failed must not pass its record
  // here.
  ts.Valid = true;
  ts.CreationTime = data.CreationTime;
  ts.LastAccessTime = data.LastAccessTime;
  ts.LastWriteTime = data.LastWriteTime;
  return ts;
}

TFileTimestamps GetTimestamps(const std::string& path, bool isDir, bool followLink) {
  TWin32FileAttributeData data;
  TFileTimestamps ts;
  if (GetFileAttributeData(path, data, followLink) != 0) return ts;
  // An entry of the other kind leaves the record invalid with zero times. An unfollowed link to a
  // folder carries faDirectory, so it passes as a folder but delivers the link's own times.
  if (((data.FileAttributes & faDirectory) != 0) != isDir) return ts;
  ts.Valid = true;
  ts.CreationTime = data.CreationTime;
  ts.LastAccessTime = data.LastAccessTime;
  ts.LastWriteTime = data.LastWriteTime;
  return ts;
}

TFileTimestamps GetDirTimestamps(const std::string& path, bool followLink) {
  return GetTimestamps(path, true, followLink);
}

FILETIME GetFileWriteTime(const std::string& path) {
  TWin32FileAttributeData data;
  return GetFileAttributeData(path, data, true) == 0 ? data.LastWriteTime : 0;
}

uint32_t SetFileWriteTime(const std::string& path, FILETIME fileTime, bool check) {
  // fileTime is a copy, so whatever CheckTime changes stays within this call.
  if (check) CheckTime(fileTime);
  const TFsTime mtime = FileTimeToFsTime(fileTime);
  return FsSetTimes(path, nullptr, &mtime, true);
}

namespace {

// The access and write times SetFileTimestamps gives an entry.
void TimesToSet(const TFileTimestamps& ts, bool check, TFsTime& atime, TFsTime& mtime) {
  // Copies, so that CheckTime leaves the caller's record alone.
  FILETIME access = ts.LastAccessTime, write = ts.LastWriteTime;
  if (!ts.Valid) {
    // One clock reading serves both, so the two times are equal; CheckTime is not applied to it.
    access = write = CurrentFileTime();
  } else if (check) {
    CheckTime(access);
    CheckTime(write);
  }
  atime = FileTimeToFsTime(access);
  mtime = FileTimeToFsTime(write);
}

bool SameTime(const TFsTime& a, const TFsTime& b) { return a.Sec == b.Sec && a.Nsec == b.Nsec; }

}  // namespace

uint32_t SetFileTimestamps(const std::string& path, const TFileTimestamps& ts, bool check,
                           bool allTimes, bool followLink) {
  TFsTime atime, mtime;
  TimesToSet(ts, check, atime, mtime);
  // A null access time leaves that stamp as it is; ts.CreationTime is not used.
  return FsSetTimes(path, allTimes ? &atime : nullptr, &mtime, followLink);
}

uint32_t SetFileTimestampsFd(int fd, const TFileTimestamps& ts, bool check, bool allTimes) {
  TFsTime atime, mtime;
  TimesToSet(ts, check, atime, mtime);
  return FsSetTimesFd(fd, allTimes ? &atime : nullptr, &mtime);
}

bool FileTimestampsMatch(const TFsStat& st, const TFileTimestamps& ts, bool check,
                         bool allTimes) {
  if (!ts.Valid) return false;  // "now" is never there already
  TFsTime atime, mtime;
  // Uses the same conversion as the setter, then compares to the nanosecond. A file at .123456789
  // does not match a record read from it, which holds .123456700; once set from that record, it
  // can.
  TimesToSet(ts, check, atime, mtime);
  return SameTime(st.Mtime, mtime) && (!allTimes || SameTime(st.Atime, atime));
}

uint32_t SetFileWriteTimeLocal(const std::string& path, FILETIME localFileTime, bool followLink) {
  // Tested before the time is converted, so a drive root reports success even with an invalid
  // time.
  if (IsDriveRoot(path)) return 0;
  FILETIME utc = 0;
  if (!LocalFileTimeToFileTime(localFileTime, utc)) return ERROR_INVALID_PARAMETER;
  const TFsTime mtime = FileTimeToFsTime(utc);
  return FsSetTimes(path, nullptr, &mtime, followLink);
}

uint32_t SetFileDosTime(const std::string& path, int32_t dosDateTime, bool followLink) {
  FILETIME utc = 0;
  if (!DosTimeToFileTime(dosDateTime, utc)) return ERROR_INVALID_PARAMETER;
  const TFsTime mtime = FileTimeToFsTime(utc);
  return FsSetTimes(path, nullptr, &mtime, followLink);
}

TDateTime GetFileAge(const std::string& path, bool followLink) {
  TWin32FileAttributeData data;
  if (GetFileAttributeData(path, data, followLink) != 0) return 0;
  // With followLink false, a link to a folder is turned away here as well.
  if (data.FileAttributes & faDirectory) return 0;
  TDateTime dt = 0;
  return FileTimeToLocalDateTime(data.LastWriteTime, dt) ? dt : 0;
}

TDateTime GetFileWriteDateTime(const std::string& path) {
  // Local time: the value is shown beside "now" (the start time of an
  // interrupted run), and a UTC wall clock would be off by the zone offset.
  TWin32FileAttributeData data;
  // Folders are accepted, unlike in GetFileAge.
  if (GetFileAttributeData(path, data, true) != 0) return 0;
  TDateTime dt = 0;
  return FileTimeToLocalDateTime(data.LastWriteTime, dt) ? dt : 0;
}

// On a missing entry or a non-folder, dateTime is left untouched; GetDirAge relies on its own 0
// for that case.
bool GetDirLocalTime(const std::string& path, TDateTime& dateTime) {
  TWin32FileAttributeData data;
  if (GetFileAttributeData(path, data, true) != 0 || !(data.FileAttributes & faDirectory))
    return false;
  return FileTimeToLocalDateTime(data.LastWriteTime, dateTime);
}

TDateTime GetDirAge(const std::string& path) {
  TDateTime dt = 0;
  return GetDirLocalTime(path, dt) ? dt : 0;
}

int32_t GetDirFileDate(const std::string& path) {
  TWin32FileAttributeData data;
  if (GetFileAttributeData(path, data, true) != 0 || !(data.FileAttributes & faDirectory))
    return -1;
  return FileTimeToLocalDosTime(data.LastWriteTime);
}

// --- Attributes, sizes and entries -----------------------------------------------

uint32_t GetFileAttributeData(const std::string& path, TWin32FileAttributeData& data,
                              bool followLink) {
  // Cleared first, so a failed look leaves zeros rather than the data of an earlier entry.
  data = TWin32FileAttributeData();
  TFsStat st;
  // Looks without following first: an ordinary entry then costs a single stat, and links pay for a
  // second one.
  if (uint32_t err = FsStat(path, false, st)) return err;
  if (!S_ISLNK(st.Mode)) {
    FillAttrData(path, st, false, data);
    return 0;
  }
  if (!followLink) {
    FillAttrData(path, st, LinkTargetIsDir(path), data);
    return 0;
  }
  // The target supplies mode, size and times, but the hidden bit still comes from the link's own
  // name in path. The result carries no faReparsePoint, and a broken link returns an error.
  TFsStat target;
  if (uint32_t err = FsStat(path, true, target)) return err;
  FillAttrData(path, target, false, data);
  return 0;
}

void AttributeDataFromStat(const std::string& path, const TFsStat& st, bool targetIsDir,
                           TWin32FileAttributeData& data) {
  // Unless st describes a link itself, targetIsDir has no effect.
  data = TWin32FileAttributeData();
  FillAttrData(path, st, targetIsDir, data);
}

int64_t GetFileSizeOf(const std::string& path) {
  TWin32FileAttributeData data;
  return GetFileAttributeData(path, data, true) == 0 ? data.FileSize : 0;
}

int32_t FileGetAttr(const std::string& path, bool followLink) {
  TWin32FileAttributeData data;
  // -1 cannot be mistaken for an attribute word, as AttrFromStat sets just a handful of low bits.
  if (GetFileAttributeData(path, data, followLink) != 0) return -1;
  return static_cast<int32_t>(data.FileAttributes);
}

uint32_t FileSetAttr(const std::string& path, uint32_t attr, bool followLink) {
  TFsStat st;
  if (uint32_t err = FsStat(path, followLink, st)) return err;
  if (S_ISLNK(st.Mode)) return 0;  // a link itself has no permissions
  const mode_t mode = st.Mode & 07777;
  mode_t wanted = mode;
  // Clearing read-only restores the owner's write bit alone, so setting and clearing it is no
  // round trip: 0664 becomes 0444 and then 0644.
  if (attr & faReadOnly)
    wanted &= ~0222;
  else if (!(mode & S_IWUSR))
    wanted |= S_IWUSR;
  // Without a difference no chmod is made, so the call also succeeds on files whose mode the user
  // may not change.
  if (wanted == mode) return 0;
  return FsChmod(path, wanted, true);
}

std::string FileAttrToText(uint32_t attr) {
  std::string text;
  text += attr & faReadOnly ? 'r' : '-';
  text += attr & faArchive ? 'a' : '-';
  text += attr & faHidden ? 'h' : '-';
  text += attr & faSysFile ? 's' : '-';
  // Four fixed places, with "L" appended for links: 0x21 gives "ra--", and a link to a file,
  // 0x420, gives "-a--L". The folder bit is not shown.
  if (attr & faReparsePoint) text += 'L';
  return text;
}

uint32_t ModifyFileAttr(const std::string& path, uint32_t attr, bool clear, bool followLink) {
  const int32_t current = FileGetAttr(path, followLink);
  // The reason for the failed look is lost in FileGetAttr, so one code stands for all of them.
  if (current == -1) return ERROR_FILE_NOT_FOUND;
  const uint32_t cur = static_cast<uint32_t>(current);
  const uint32_t wanted = clear ? cur & ~attr : cur | attr;
  if (wanted == cur) return 0;
  // Bits with no counterpart in the mode get this far too: adding faHidden changes the word, but
  // FileSetAttr finds the mode unchanged and returns 0.
  return FileSetAttr(path, wanted, followLink);
}

void FindDataFromStat(const std::string& path, const TFsStat& st, bool targetIsDir,
                      TWin32FindData& data) {
  data = TWin32FindData();
  FillAttrData(path, st, S_ISLNK(st.Mode) && targetIsDir, data);
  data.FileName = BaseName(path);
  // Relies on AttrFromStat giving faDirectory to a link that leads to a folder; that bit alone
  // chooses between the two tags.
  if (data.FileAttributes & faReparsePoint)
    data.ReparseTag = data.FileAttributes & faDirectory ? IO_REPARSE_TAG_MOUNT_POINT
                                                        : IO_REPARSE_TAG_SYMLINK;
}

uint32_t GetFindData(const std::string& path, TWin32FindData& data) {
  data = TWin32FindData();
  TFsStat st;
  if (uint32_t err = FsStat(path, false, st)) return err;
  // The second stat happens only for links, as && stops at the first test.
  FindDataFromStat(path, st, S_ISLNK(st.Mode) && LinkTargetIsDir(path), data);
  return 0;
}

namespace {

// Every field of info.
void FillFileInfo(const std::string& name, uint32_t attr, int64_t size, const TWin32FindData& data,
                  TFileInfo& info, bool localTimes = true) {
  info.Name = name;
  info.Attr = attr;
  info.Size = size;
  info.CreationTime = localTimes ? FileTimeToLocalDateTimeDef(data.CreationTime) : 0;
  info.DateTime = localTimes ? FileTimeToLocalDateTimeDef(data.LastWriteTime) : 0;
  info.FileTime = data.LastWriteTime;
  info.Res = data.ReparseTag;
}

}  // namespace

void ResetFileInfo(TFileInfo& info) {
  info = TFileInfo();
  // Defaults: the file times are now in UTC, the date-times now on the
  // local clock, so both describe the same moment.
  info.FileTime = CurrentFileTime();
  info.DateTime = FileTimeToLocalDateTimeDef(info.FileTime);
  info.CreationTime = info.DateTime;
  // With all bits set, any test of a single attribute succeeds, faDirectory included; callers need
  // the boolean result before they read Attr.
  info.Attr = 0xFFFFFFFF;
}

// A link to a folder carries faDirectory and is therefore held back like a folder when withDirs is
// false.
bool FileInfoFromFindData(const TWin32FindData& data, bool withDirs, TFileInfo& info,
                          bool localTimes) {
  // Every field is set below: the defaults (a clock read and a local time)
  // only where nothing is found.
  if ((data.FileAttributes & faDirectory) && !withDirs) {
    ResetFileInfo(info);
    return false;
  }
  FillFileInfo(data.FileName, data.FileAttributes, data.FileSize, data, info, localTimes);
  return true;
}

bool GetFileInfo(const std::string& path, TFileInfo& info, bool withDirs) {
  TWin32FindData data;
  if (GetFindData(path, data) != 0) {
    ResetFileInfo(info);
    return false;
  }
  return FileInfoFromFindData(data, withDirs, info);
}

bool GetFileInfoEx(const std::string& path, bool withDirs, int64_t& size, FILETIME& fileTime,
                   uint32_t& attr, uint32_t& res) {
  TFileInfo info;
  const bool found = GetFileInfo(path, info, withDirs);
  // The outputs are written whether or not the entry was found; on false they hold size 0, the
  // current time and all attribute bits.
  size = info.Size;
  fileTime = info.FileTime;
  attr = info.Attr;
  res = info.Res;
  return found;
}

void SearchRecToFileInfo(const TSearchRec& rec, TFileInfo& info) {
  // Name, attributes and size come from the record itself, times and reparse tag from its
  // FindData, so both parts must describe the same entry.
  FillFileInfo(rec.Name, rec.Attr, rec.Size, rec.FindData, info);
}

bool GetFileNameFromHandle(int fd, std::string& name) {
  // Emptied first, so that a name from an earlier call is not left standing.
  name.clear();
  return FsPathOfFd(fd, name) == 0;
}

bool GetFinalLinkPath(const std::string& path, std::string& target) {
  TFsStat st;
  // Tests only the last part of path: a plain file reached through a linked folder returns false.
  // FsRealPath then follows the whole chain and fails if its end is missing.
  if (FsStat(path, false, st) != 0 || !S_ISLNK(st.Mode)) return false;
  return FsRealPath(path, target) == 0;
}
