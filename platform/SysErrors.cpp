#include "platform/SysErrors.h"

#include <cerrno>
#include <cstring>

namespace {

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

constexpr int kMaxErrno = 4095;

thread_local uint32_t tLastError = 0;

}  // namespace

uint32_t SysErrorFromErrno(int err) {
  for (const auto& m : kErrnoMap)
    if (m.err == err) return m.code;
  if (err > 0 && err <= kMaxErrno) return kErrnoCodeBase + static_cast<uint32_t>(err);
  return ERROR_INVALID_FUNCTION;
}

int ErrnoFromSysError(uint32_t code) {
  for (const auto& m : kErrnoMap)
    if (m.code == code) return m.err;
  for (const auto& m : kExtraTexts)
    if (m.code == code) return m.err;
  if (code > kErrnoCodeBase && code <= kErrnoCodeBase + kMaxErrno)
    return static_cast<int>(code - kErrnoCodeBase);
  return -1;
}

std::string SysErrorMessage(uint32_t code) {
  int err = ErrnoFromSysError(code);
  if (err < 0) return {};
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? text : "";
}

uint32_t GetLastError() { return tLastError; }

void SetLastError(uint32_t code) { tLastError = code; }

uint32_t SetLastErrorFromErrno() {
  tLastError = SysErrorFromErrno(errno);
  return tLastError;
}
