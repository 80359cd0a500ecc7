/*
 * Translates between errno values and Windows error numbers, finds texts for the numbers and keeps
 * a last error for each thread. Both directions scan the same table from the top, so the order of
 * its rows decides which value wins where several share a code. An errno without a row is moved
 * into a number range of its own and can be brought back from there. Texts are looked up by
 * Windows number first and by errno second. The last error changes only through its two setters;
 * no translation here touches it.
 */
#include "platform/SysErrors.h"

#include <cerrno>
#include <cstring>

namespace {

// One pair of the translation, read in either direction. Several errnos may share a code, so a
// round trip can change the errno: EDQUOT becomes 112, and 112 comes back as ENOSPC.
struct TErrnoMap {
  int err;
  uint32_t code;
};

// The first row of an errno wins when mapping forward, the first row of a
// code wins when mapping back (so 5 reads as EACCES, not EPERM).
constexpr TErrnoMap kErrnoMap[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENODEV, ERROR_INVALID_DRIVE},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOMEDIUM, ERROR_NOT_READY},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EAGAIN, ERROR_LOCK_VIOLATION},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOSPC, ERROR_DISK_FULL},
    // A full quota stops a backup exactly like a full disk.
    {EDQUOT, ERROR_DISK_FULL},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {ECHILD, ERROR_WAIT_NO_CHILDREN},
    {ESPIPE, ERROR_SEEK_ON_DEVICE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_BUSY},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EISDIR, ERROR_DIRECTORY},
    {EFAULT, ERROR_INVALID_ADDRESS},
    {ENOTTY, ERROR_INVALID_FUNCTION},
    {EINTR, ERROR_OPERATION_ABORTED},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
    {EIO, ERROR_IO_DEVICE},
    {EMLINK, ERROR_TOO_MANY_LINKS},
    {ECANCELED, ERROR_CANCELLED},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOTCONN, WSAENOTCONN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// Codes a caller may compose without an errno behind them; they read as
// the nearest errno's text.
constexpr TErrnoMap kExtraTexts[] = {
    {EEXIST, ERROR_ALREADY_EXISTS},
};

// The texts the Windows numbers stand for. A code keeps the meaning of its
// number whatever errno it was made from: 3 is a path that is not there,
// never "Not a directory". The network codes keep their errno texts.
struct TCodeText {
  uint32_t code;
  // Points to a string literal; SysErrorMessage() copies it into the string it returns.
  const char* text;
};
// A code missing here falls through to the text of its errno. Some rows, such as ERROR_HANDLE_EOF
// and ERROR_LOGON_FAILURE, have no errno in the tables above, so this is the only place their text
// can come from.
constexpr TCodeText kCodeTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully"},
    {ERROR_INVALID_FUNCTION, "Incorrect function"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file"},
    {ERROR_ACCESS_DENIED, "Access is denied"},
    {ERROR_INVALID_HANDLE, "The handle is invalid"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command"},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified"},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive"},
    {ERROR_WRITE_PROTECT, "Read-only file system"},
    {ERROR_NOT_READY, "The device is not ready"},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process"},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file"},
    {ERROR_HANDLE_EOF, "Reached the end of the file"},
    {ERROR_NOT_SUPPORTED, "The request is not supported"},
    {ERROR_FILE_EXISTS, "The file exists"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect"},
    {ERROR_BROKEN_PIPE, "The pipe has been ended"},
    {ERROR_DISK_FULL, "There is not enough space on the disk"},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small"},
    {ERROR_WAIT_NO_CHILDREN, "There are no child processes to wait for"},
    {ERROR_SEEK_ON_DEVICE, "The file pointer cannot be set on the specified device or file"},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty"},
    {ERROR_BUSY, "The requested resource is in use"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists"},
    {ERROR_BAD_EXE_FORMAT, "The file is not a valid program"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long"},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved"},
    {ERROR_DIRECTORY, "The directory name is invalid"},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address"},
    {ERROR_OPERATION_ABORTED,
     "The I/O operation has been aborted because of either a thread exit or an application request"},
    {ERROR_FILE_INVALID,
     "The volume for a file has been externally altered so that the opened file is no longer "
     "valid"},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page"},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error"},
    {ERROR_TOO_MANY_LINKS,
     "An attempt was made to create more links on a file than the file system supports"},
    {ERROR_CANCELLED, "The operation was canceled by the user"},
    {ERROR_NO_SUCH_USER, "The specified account does not exist"},
    {ERROR_LOGON_FAILURE, "The user name or password is incorrect"},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system"},
};

// Linux keeps its error numbers within 1 to 4095. The same bound is used in both directions, so
// each code made from an unmapped errno can be turned back.
constexpr int kMaxErrno = 4095;

// Each thread starts with 0 and sees only its own value, so a failure on a worker has to be read
// on that worker.
thread_local uint32_t tLastError = 0;

}  // namespace

// A linear search, in which the first matching row wins. EDOM (33) has no row and becomes
// 0x20000000 + 33 = 536870945.
uint32_t SysErrorFromErrno(int err) {
  for (const auto& m : kErrnoMap)
    if (m.err == err) return m.code;
  // The lower bound keeps negative values out, which would wrap around in the cast to unsigned.
  if (err > 0 && err <= kMaxErrno) return kErrnoCodeBase + static_cast<uint32_t>(err);
  // Reached for negative values and those above kMaxErrno. The code is 1, which
  // ErrnoFromSysError() reads back as ENOTTY, so the original value is lost.
  return ERROR_INVALID_FUNCTION;
}

// Looks in the main table, then in the extra pairs, then in the moved range. 183 is found only in
// the second step and gives EEXIST; 536870945 gives 33 in the third.
int ErrnoFromSysError(uint32_t code) {
  for (const auto& m : kErrnoMap)
    if (m.code == code) return m.err;
  for (const auto& m : kExtraTexts)
    if (m.code == code) return m.err;
  // The base itself is excluded because it would stand for errno 0, which has its own row as
  // ERROR_SUCCESS.
  if (code > kErrnoCodeBase && code <= kErrnoCodeBase + kMaxErrno)
    return static_cast<int>(code - kErrnoCodeBase);
  // 0 cannot serve as the mark for no match, as it is the valid answer for ERROR_SUCCESS.
  return -1;
}

// The Windows text has to come first: 3 would otherwise go through ENOTDIR and read as "Not a
// directory". A code such as 10061 has no text of its own and gets that of ECONNREFUSED.
std::string SysErrorMessage(uint32_t code) {
  for (const auto& t : kCodeTexts)
    if (t.code == code) return t.text;
  int err = ErrnoFromSysError(code);
  // Callers get an empty string for an unknown code and have to show the number themselves if they
  // want to report something.
  if (err < 0) return {};
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  // The result is copied into the returned string before buf goes out of scope.
  return text ? text : "";
}

// Reading does not reset the value, and a later success does not clear it by itself, so it means
// something only right after a call that reported failure.
uint32_t GetLastError() { return tLastError; }

// Takes a Windows number, not an errno; an errno has to go through SysErrorFromErrno() first.
void SetLastError(uint32_t code) { tLastError = code; }

// Must run directly after the failed call, since other library calls in between, even a close(),
// may change errno.
uint32_t SetLastErrorFromErrno() {
  tLastError = SysErrorFromErrno(errno);
  return tLastError;
}
