#pragma once
// Thin wrappers around the Linux file calls the file services need: statx,
// utimensat, open/read/write, rename, extended attributes and POSIX ACLs.
// Every call returns 0 or a Windows-numbered system error (SysErrors.h) and
// retries on EINTR.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct TFsTime {
  int64_t Sec = 0;   // seconds since 1970-01-01 UTC
  uint32_t Nsec = 0;
};

// What statx tells about one entry.
struct TFsStat {
  uint64_t Dev = 0;
  uint64_t Ino = 0;
  uint32_t Mode = 0;  // type and permission bits as in st_mode
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  uint64_t Nlink = 0;
  int64_t Size = 0;
  TFsTime Atime, Mtime, Ctime;
  TFsTime Btime;          // birth time; only meaningful with HasBtime
  bool HasBtime = false;  // the file system keeps a birth time
};

// An owned file descriptor.
class TFsFd {
public:
  TFsFd() = default;
  explicit TFsFd(int fd) : fd_(fd) {}
  ~TFsFd();
  TFsFd(TFsFd&& other) noexcept : fd_(other.Release()) {}
  TFsFd& operator=(TFsFd&& other) noexcept;
  TFsFd(const TFsFd&) = delete;
  TFsFd& operator=(const TFsFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release();
  // Closes now; 0 or the error close reported (a late write error of NFS).
  uint32_t Close();

private:
  int fd_ = -1;
};

uint32_t FsStat(const std::string& path, bool followLink, TFsStat& st);
uint32_t FsStatFd(int fd, TFsStat& st);
// FsStat of the entry name of the open folder dirFd: one name to look up.
uint32_t FsStatAt(int dirFd, const std::string& name, bool followLink, TFsStat& st);

// Opens with open(2) flags (O_CLOEXEC is always added).
uint32_t FsOpen(const std::string& path, int flags, mode_t mode, TFsFd& fd);
// One read(2): count = bytes read (0 at the end).
uint32_t FsRead(int fd, void* buffer, int64_t size, int64_t& count);
// One pread(2) at offset: the file position is neither used nor moved, so
// several threads may read one descriptor at once.
uint32_t FsReadAt(int fd, void* buffer, int64_t size, int64_t offset, int64_t& count);
// write(2) until all is written or a call fails; count = bytes written.
uint32_t FsWriteAll(int fd, const void* buffer, int64_t size, int64_t& count);
// pread(2) until size bytes are read or the file ends, at offset, leaving
// the file position alone (several threads may read one descriptor);
// count = bytes read.
uint32_t FsReadAllAt(int fd, void* buffer, int64_t size, int64_t offset, int64_t& count);
// pwrite(2) of all of buffer at offset; count = bytes written.
uint32_t FsWriteAllAt(int fd, const void* buffer, int64_t size, int64_t offset, int64_t& count);
// Whether this process may create entries in the folder dir (write and
// search permission, on a file system mounted for writing), asked of the
// system without writing anything: 0, or the error that would refuse it.
uint32_t FsMayCreateIn(const std::string& dir);
uint32_t FsSeek(int fd, int64_t offset, int whence, int64_t& position);
uint32_t FsTruncate(int fd, int64_t size);
uint32_t FsSync(int fd);
// fsync of a folder, so a rename inside it is on the medium.
uint32_t FsSyncDir(const std::string& dir);
// syncfs of the file system that holds path: everything written to it so far
// is on the medium. One call at the end of a run costs far less than an
// fsync per file and folder.
uint32_t FsSyncFileSystem(const std::string& path);

// The folder that holds path, from the text alone: trailing "/" dropped
// first, "." for a bare name, "/" for an entry of the root.
std::string FsParentDir(const std::string& path);
// The non-empty names between the slashes of path, from the text alone:
// "//a//b/" gives "a" and "b", "" and "/" give none; "." and ".." are
// names like any other.
std::vector<std::string> PathComponents(const std::string& path);

// A new file in dir under a unique name starting with prefix (O_EXCL, at
// most 255 bytes), opened for reading and writing; tempPath receives its
// full path. TempCreateLocked (TempFiles.h) also locks it.
uint32_t FsCreateTemp(const std::string& dir, const std::string& prefix, mode_t mode,
                      TFsFd& fd, std::string& tempPath);
// mkdir(2) of one folder; an existing folder is no error.
uint32_t FsMkdir(const std::string& path, mode_t mode);
uint32_t FsRename(const std::string& from, const std::string& to);
uint32_t FsUnlink(const std::string& path);
// Rename and unlink of entries of the open folder dirFd (names without a
// "/"): nothing is looked up by path. Without replace an existing to
// fails with 183.
uint32_t FsRenameAt(int dirFd, const std::string& from, const std::string& to, bool replace);
// The same from an entry of the open folder fromDir to one of toDir.
uint32_t FsRenameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
                    bool replace);
uint32_t FsUnlinkAt(int dirFd, const std::string& name);

// Times: a null pointer leaves that time unchanged.
uint32_t FsSetTimes(const std::string& path, const TFsTime* atime, const TFsTime* mtime,
                    bool followLink);
uint32_t FsSetTimesFd(int fd, const TFsTime* atime, const TFsTime* mtime);
// The times of the entry name of the open folder dirFd, a link not followed.
uint32_t FsSetTimesAt(int dirFd, const std::string& name, const TFsTime* atime,
                      const TFsTime* mtime);

// Permission bits; a symbolic link itself has none, so followLink = false
// on a link succeeds without doing anything.
uint32_t FsChmod(const std::string& path, mode_t mode, bool followLink);
uint32_t FsChmodFd(int fd, mode_t mode);
// (uid_t)-1 / (gid_t)-1 leave that id unchanged.
uint32_t FsChown(const std::string& path, uid_t uid, gid_t gid, bool followLink);
uint32_t FsChownFd(int fd, uid_t uid, gid_t gid);
bool FsIsRoot();  // effective uid 0

// Extended attributes. names: every name of the entry.
uint32_t FsListXattrs(const std::string& path, bool followLink, std::vector<std::string>& names);
// ERROR of a missing attribute: SysErrorFromErrno(ENODATA).
uint32_t FsGetXattr(const std::string& path, const std::string& name, bool followLink,
                    std::string& value);
uint32_t FsSetXattr(const std::string& path, const std::string& name, const std::string& value,
                    bool followLink);
uint32_t FsRemoveXattr(const std::string& path, const std::string& name, bool followLink);
// The code a missing attribute gives, and "not supported", for comparisons.
uint32_t FsNoXattrError();
uint32_t FsNotSupportedError();

// POSIX ACLs (access ACL; with isDefault a folder's default ACL) in the
// kernel's extended-attribute form. A file without an extended ACL reports
// FsNoXattrError().
uint32_t FsGetAcl(const std::string& path, bool isDefault, std::string& acl);
// An empty acl removes the ACL (a missing one is no error).
uint32_t FsSetAcl(const std::string& path, bool isDefault, const std::string& acl);

// The path an open descriptor refers to (from /proc/self/fd).
uint32_t FsPathOfFd(int fd, std::string& path);
// realpath(3): the path with every link resolved.
uint32_t FsRealPath(const std::string& path, std::string& resolved);
// flock(2) exclusive on an open descriptor; waits 10 s at most (FileLocks.h).
uint32_t FsLockExclusive(int fd);
