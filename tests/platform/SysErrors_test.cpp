/*
 * Pins the translation between errno values and Windows error numbers in both directions, the
 * message text for a code, and the last-error value kept per thread. An errno becomes a code
 * through SysErrorFromErrno, and ErrnoFromSysError leads back, though not always to the errno it
 * began with. SysErrorMessage works from the code alone. An errno with no Windows number is
 * carried as an offset from kErrnoCodeBase.
 */
#include "platform/SysErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

TEST(SysErrors, ErrnoValuesKeepTheirWindowsNumbers) {
  const struct {
    int err;
    uint32_t code;
  } cases[] = {
      {0, 0},           {ENOENT, 2},      {ENOTDIR, 3},     {EMFILE, 4},   {EACCES, 5},
      {EPERM, 5},       {EBADF, 6},       {ENOMEM, 8},      {EROFS, 19},   {ETXTBSY, 32},
      {EAGAIN, 33},     {EOPNOTSUPP, 50}, {EEXIST, 80},     {EINVAL, 87},  {EPIPE, 109},
      {ENOSPC, 112},    {EDQUOT, 112},    {ENOTEMPTY, 145}, {EBUSY, 170},  {ENAMETOOLONG, 206},
      {EFBIG, 223},     {EIO, 1117},      {ECANCELED, 1223}, {ELOOP, 1921},
      {ECONNRESET, 10054}, {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061},
  };
  for (const auto& c : cases) EXPECT_EQ(SysErrorFromErrno(c.err), c.code) << strerror(c.err);
}

// The way back is not an exact inverse: EPERM becomes 5, but 5 gives EACCES. Codes 80 and 183 both
// give EEXIST, which itself becomes 80.
TEST(SysErrors, ErrnoBehindTheCode) {
  // Where two errno values share a code, the errno is the first.
  const struct {
    uint32_t code;
    int err;
  } cases[] = {{2, ENOENT}, {3, ENOTDIR}, {5, EACCES}, {32, ETXTBSY}, {80, EEXIST},
               {183, EEXIST}, {87, EINVAL}, {112, ENOSPC}, {10061, ECONNREFUSED}};
  for (const auto& c : cases) EXPECT_EQ(ErrnoFromSysError(c.code), c.err) << c.code;
}

// A Windows number keeps its meaning whatever errno it was made from: a
// missing folder (3, made from ENOTDIR) must not read "Not a directory".
TEST(SysErrors, TextIsThatOfTheWindowsNumber) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {{2, "The system cannot find the file specified"},
               {3, "The system cannot find the path specified"},
               {5, "Access is denied"},
               {32, "The process cannot access the file because it is being used by another process"},
               {38, "Reached the end of the file"},
               {112, "There is not enough space on the disk"},
               {183, "Cannot create a file when that file already exists"}};
  for (const auto& c : cases) EXPECT_EQ(SysErrorMessage(c.code), c.text) << c.code;
  // The network numbers keep the system's own texts.
  EXPECT_EQ(SysErrorMessage(10061), strerror(ECONNREFUSED));
}

// Adding the errno to kErrnoCodeBase keeps it recoverable from the code, so its system text can
// still be found.
TEST(SysErrors, AnErrnoWithoutWindowsNumberKeepsItsText) {
  uint32_t code = SysErrorFromErrno(ENOLINK);
  EXPECT_EQ(code, kErrnoCodeBase + ENOLINK);
  EXPECT_EQ(SysErrorMessage(code), strerror(ENOLINK));
}

TEST(SysErrors, ACodeWithoutErrnoHasNoText) {
  // The base alone would stand for errno 0, and base + 5000 lies beyond the errno values in use,
  // so neither counts as a carried errno.
  for (uint32_t code : {12345u, 0x80004005u, kErrnoCodeBase, kErrnoCodeBase + 5000}) {
    EXPECT_EQ(ErrnoFromSysError(code), -1) << code;
    EXPECT_EQ(SysErrorMessage(code), "") << code;
  }
}

TEST(SysErrors, LastErrorBelongsToTheThread) {
  errno = ENOSPC;
  EXPECT_EQ(SetLastErrorFromErrno(), 112u);
  // Starts at a value neither thread sets, so the 0 checked below must come from the new thread's
  // own GetLastError.
  uint32_t seenByOther = 99;
  std::thread([&] { seenByOther = GetLastError(); }).join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(GetLastError(), 112u);
  // Also leaves no error behind for later tests that run on this thread.
  SetLastError(0);
  EXPECT_EQ(GetLastError(), 0u);
}

}  // namespace
