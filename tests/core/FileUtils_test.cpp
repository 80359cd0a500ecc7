/*
 * Runs the file helpers against real files and checks what lands on disk, mostly by other means
 * than the helpers themselves: stat calls, bytes read back, and the output of shell tools such as
 * cmp, getfattr and getfacl. Tests that touch the disk work in a TempDir of their own, so they
 * share no files and can list the folder to find leftovers. Expected error codes follow the Win32
 * numbering, while modes, links and extended attributes are those of POSIX. Where the file system
 * lacks ACLs or extended attributes, or a tmpfs cannot be mounted, the checks that need them are
 * skipped.
 */
#include "core/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"

using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {


// FILETIME counts ticks of 100 ns; with this constant the sums below can be written in seconds.
constexpr FILETIME kSecond = kFileTimeTicksPerSecond;

// A failed call is recorded but does not end the test, since a function that returns a value
// cannot use ASSERT. The caller then gets the zeroed struct. With follow false the link itself is
// described, not its target.
struct stat StatOf(const std::string& path, bool follow = true) {
  struct stat st {};
  EXPECT_EQ(follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Joins whole seconds and the nanosecond part into one tick count, so a stamp can be compared
// exactly: .1234567 s is 123456700 ns, which gives 1234567 ticks. Anything finer than 100 ns is
// cut off. The cast limits this to times that fit in 32 unsigned bits of Unix seconds.
FILETIME MtimeOf(const std::string& path, bool follow = true) {
  struct stat st = StatOf(path, follow);
  return UnixToFileTime(static_cast<uint32_t>(st.st_mtim.tv_sec)) +
         static_cast<FILETIME>(st.st_mtim.tv_nsec / 100);
}

// Same sum as MtimeOf for the access time, but a link is always followed.
FILETIME AtimeOf(const std::string& path) {
  struct stat st = StatOf(path);
  return UnixToFileTime(static_cast<uint32_t>(st.st_atim.tv_sec)) +
         static_cast<FILETIME>(st.st_atim.tv_nsec / 100);
}

// Gives only the output and drops the exit code; tests that must know whether a tool worked call
// zvtest::Run themselves.
std::string Sh(const std::string& command) { return zvtest::Run(command).out; }

// Every entry of a folder, so a test sees any temporary file left behind.
std::string Listing(const std::string& dir) { return Sh("ls -A " + ShellQuote(dir)); }

// The same n always gives the same bytes. The i / 7 term stretches the pattern to a period of 896
// bytes (without it, 256). Neither 4096 nor 1000, the block sizes used below, is a multiple of
// that, so a block that is lost or written twice changes the content: byte 0 is 0, byte 1 is 131,
// byte 7 is 918 & 0xFF = 150.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

// --- TExtFileStream --------------------------------------------------------------

TEST(FileUtilsStream, CreatesWritesAndReadsBack) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  WriteFileBytes(path, "old content that is longer");
  {
    // The inner scope closes this stream before the file is opened again for reading.
    TExtFileStream out(path, fmCreate);  // truncates
    EXPECT_EQ(out.FileName(), path);
    out.WriteBuffer("hello", 5);
  }
  TExtFileStream in(path, fmOpenRead | fmShareDenyNone);
  // The old text had 26 bytes; a create that only overwrote the start would still show that size.
  EXPECT_EQ(in.GetSize(), 5);
  char buf[16];
  int64_t got = 0;
  // Asking for 16 bytes of a 5-byte file is no error: the first read gives 5, the next gives 0.
  // The end of the file is therefore code 0 together with a count of 0.
  EXPECT_EQ(in.Read(buf, sizeof buf, got), 0u);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "hello");
  EXPECT_EQ(in.Read(buf, sizeof buf, got), 0u);
  EXPECT_EQ(got, 0);
}

// A missing file (2) and a missing folder on the way to it (3) must be told apart, and opening a
// folder as a file counts as access denied (5).
TEST(FileUtilsStream, OpenFailuresRaiseWithCodeAndMessage) {
  TempDir dir;
  struct Case {
    std::string path;
    uint16_t mode;
    uint32_t code;
    const char* text;
  } cases[] = {
      {dir / "missing.txt", fmOpenRead, 2, "Cannot open file \""},
      {dir / "no/such/folder/new.txt", fmCreate, 3, "Cannot create file \""},
      {dir.path(), fmOpenRead, 5, "Cannot open file \""},  // a folder is no file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      TExtFileStream s(c.path, c.mode);
      ADD_FAILURE() << "no exception";
    } catch (const EExtFileStreamError& e) {
      EXPECT_EQ(e.ErrorCode, c.code);
      const std::string msg = e.what();
      EXPECT_EQ(msg.rfind(c.text, 0), 0u) << msg;
      EXPECT_NE(msg.find(c.path), std::string::npos) << msg;
      // The sum allows for the leading text, the path and three more characters; only a longer
      // message can also carry the system's explanation.
      EXPECT_GT(msg.size(), std::string(c.text).size() + c.path.size() + 3) << "system text missing";
    }
  }
}

// The stream is opened for writing only, so reading it must fail. The three-argument Read reports
// this by a code and a count of -1, which sets it apart from the count of 0 at the end of a file;
// the two-argument Read throws.
TEST(FileUtilsStream, ReadErrorsAreCodesNotEndOfFile) {
  TempDir dir;
  const std::string path = dir / "w.bin";
  WriteFileBytes(path, "abc");
  TExtFileStream s(path, fmOpenWrite);
  char buf[4];
  int64_t got = 0;
  EXPECT_NE(s.Read(buf, 3, got), 0u);
  EXPECT_EQ(got, -1);
  // Through the stream interface the error must not pass for the end.
  EXPECT_THROW(s.Read(buf, 3), EReadError);
}

// --- Whole-file copies -------------------------------------------------------------

// The copy keeps content, modification time, permissions, "user." extended
// attributes and the ACL, when the engine asks for all of them.
TEST(FileUtilsCopy, KeepsContentTimeModeXattrsAndAcl) {
  TempDir dir;
  const std::string src = dir / "source.dat", dst = dir / "copy.dat";
  WriteFileBytes(src, Bytes(300001));  // not a multiple of the buffer
  ASSERT_EQ(chmod(src.c_str(), 0640), 0);
  // Seven decimals are whole FILETIME ticks, so the time can pass through a FILETIME without loss.
  // The attribute and ACL commands that follow change the inode but not the modification time.
  zvtest::Run("touch -d '2021-03-04 05:06:07.1234567 UTC' " + ShellQuote(src));
  // The exit codes decide which comparisons run later. If one of these tools fails, only its own
  // comparison is left out; the copy calls below must return 0 either way.
  const bool haveXattr =
      zvtest::Run("setfattr -n user.comment -v 'hello world' " + ShellQuote(src)).exitCode == 0;
  const bool haveAcl = zvtest::Run("setfacl -m u:nobody:r " + ShellQuote(src)).exitCode == 0;

  // 300001 bytes in blocks of 4096 make 73 full blocks and a last one of 993.
  CopyFileWithAttributes(src, dst, -1, 4096);
  // Both calls need the destination to exist, so they come after the copy. The time is compared
  // only after them, which also shows that they leave it alone.
  EXPECT_EQ(CopyAlternateStreams(src, dst), 0u);
  EXPECT_EQ(CopyFileSecurity(src, dst), 0u);

  EXPECT_EQ(zvtest::Run("cmp " + ShellQuote(src) + " " + ShellQuote(dst)).exitCode, 0);
  const std::string statFmt = "stat -c '%a %y' ";
  EXPECT_EQ(Sh(statFmt + ShellQuote(dst)), Sh(statFmt + ShellQuote(src)));
  if (haveXattr) {
    // The first line of getfattr names the file and would differ between source and copy; tail
    // drops it.
    const auto attrs = [&](const std::string& f) {
      return Sh("getfattr -d -m '^user\\.' " + ShellQuote(f) + " 2>/dev/null | tail -n +2");
    };
    // Shows that the source really lists the attribute; without this, two empty lists would also
    // compare equal.
    EXPECT_NE(attrs(src).find("user.comment=\"hello world\""), std::string::npos);
    EXPECT_EQ(attrs(dst), attrs(src));
  } else {
    GTEST_LOG_(INFO) << "temp file system has no user extended attributes: xattr check skipped";
  }
  if (haveAcl) {
    const std::string cmd = "getfacl --omit-header ";
    EXPECT_NE(Sh(cmd + ShellQuote(dst)).find("user:nobody:r--"), std::string::npos);
    EXPECT_EQ(Sh(cmd + ShellQuote(dst)), Sh(cmd + ShellQuote(src)));
  } else {
    GTEST_LOG_(INFO) << "temp file system has no POSIX ACLs: ACL check skipped";
  }
  // A temporary file left over from the copy would appear here as a third name.
  EXPECT_EQ(Listing(dir.path()), "copy.dat\nsource.dat\n");
}

// The two folders start with different modes, 0750 and 0700. getfacl prints the owner, group and
// other entries as well as the default ones, so comparing its output covers the mode bits too.
TEST(FileUtilsCopy, FolderDefaultAclIsCopied) {
  TempDir dir;
  const std::string a = dir / "a", b = dir / "b";
  ASSERT_EQ(mkdir(a.c_str(), 0750), 0);
  ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
  if (zvtest::Run("setfacl -d -m u:nobody:rx " + ShellQuote(a)).exitCode != 0)
    GTEST_SKIP() << "temp file system has no POSIX ACLs";
  EXPECT_EQ(CopyFileSecurity(a, b), 0u);
  EXPECT_EQ(Sh("getfacl --omit-header " + ShellQuote(b)), Sh("getfacl --omit-header " + ShellQuote(a)));
  // And a source without ACL takes them away again.
  const std::string c = dir / "c";
  ASSERT_EQ(mkdir(c.c_str(), 0755), 0);
  // The default entries that b took from a must now be removed, not merged with what c has.
  EXPECT_EQ(CopyFileSecurity(c, b), 0u);
  EXPECT_EQ(Sh("getfacl --omit-header " + ShellQuote(b)), Sh("getfacl --omit-header " + ShellQuote(c)));
}

// The read-only mode of the old destination must neither stop the copy nor survive it: the new
// file has the mode of the source.
TEST(FileUtilsCopy, ReplacesReadOnlyDestinationWithSourceAttributes) {
  TempDir dir;
  const std::string src = dir / "s.txt", dst = dir / "d.txt";
  WriteFileBytes(src, "new");
  WriteFileBytes(dst, "old and read-only");
  ASSERT_EQ(chmod(dst.c_str(), 0444), 0);
  CopyFileWithAttributes(src, dst);
  EXPECT_EQ(ReadFileBytes(dst), "new");
  EXPECT_EQ(StatOf(dst).st_mode & 07777, StatOf(src).st_mode & 07777);

  // An explicit attribute word decides read-only.
  CopyFileWithAttributes(src, dst, faReadOnly | faArchive);
  // The source is still writable, so the missing write bits can only come from the attribute word.
  EXPECT_EQ(StatOf(dst).st_mode & 0222, 0u);
  EXPECT_EQ(FileGetAttr(dst, true) & faReadOnly, static_cast<int32_t>(faReadOnly));
}

// The destination is the source itself, once by its own path and once through a link. Opening it
// for writing in the usual way would empty the source before it was read.
TEST(FileUtilsCopy, SameFileDoesNothing) {
  TempDir dir;
  const std::string src = dir / "s.txt";
  WriteFileBytes(src, "keep me");
  ASSERT_EQ(symlink(src.c_str(), (dir / "link").c_str()), 0);
  for (const std::string& dest : {src, dir / "link"}) {
    EXPECT_NO_THROW(CopyFileWithAttributes(src, dest));
    EXPECT_EQ(CopyFileRaw(src, dest), 0u);
    EXPECT_EQ(ReadFileBytes(src), "keep me");
  }
  EXPECT_EQ(Listing(dir.path()), "link\ns.txt\n");
}

// A failed copy raises with the system's code and leaves the old destination
// and no temporary file behind.
TEST(FileUtilsCopy, FailuresKeepTheOldDestination) {
  TempDir dir;
  const std::string dst = dir / "d.txt";
  WriteFileBytes(dir / "s.txt", "new");
  // The two codes differ only for the empty destination: CopyFileWithAttributes calls it not found
  // (2), CopyFileRaw a missing path (3). A folder as source gives 5 from both.
  struct Case {
    std::string source, dest;
    uint32_t code;
    const char* message;
    uint32_t rawCode;  // CopyFileRaw has no "not found" check of its own
  } cases[] = {
      {dir / "missing", dst, 2, "File not found: \"", 2},
      {dir / "s.txt", "", 2, "File not found: \"", 3},
      {dir.path(), dst, 5, "Error opening \"", 5},
      {dir / "s.txt", dir / "nofolder/d.txt", 3, "Error creating \"", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.dest);
    // Written again in each round, so that damage done in one case cannot show up in the next.
    WriteFileBytes(dst, "old");
    try {
      CopyFileWithAttributes(c.source, c.dest);
      ADD_FAILURE() << "no exception";
    } catch (const ECopyError& e) {
      EXPECT_EQ(e.ErrorCode, c.code);
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_EQ(CopyFileRaw(c.source, c.dest), c.rawCode);
    EXPECT_EQ(ReadFileBytes(dst), "old");
    EXPECT_EQ(Listing(dir.path()), "d.txt\ns.txt\n");
  }
}

TEST(FileUtilsCopy, UnreadableSourceIsAccessDenied) {
  TempDir dir;
  // Root may read a file whatever its mode, so the refusal can only be seen as an ordinary user.
  // Where RunAsNobody returns false, nothing more is done here.
  if (!zvtest::RunAsNobody(dir.path())) return;
  const std::string src = dir / "secret", dst = dir / "d";
  WriteFileBytes(src, "secret");
  WriteFileBytes(dst, "old");
  ASSERT_EQ(chmod(src.c_str(), 0), 0);
  try {
    CopyFileWithAttributes(src, dst);
    ADD_FAILURE() << "no exception";
  } catch (const ECopyError& e) {
    EXPECT_EQ(e.ErrorCode, 5u);
    // The whole message is compared: unlike the stream's exceptions, this one has no system text
    // after the path.
    EXPECT_EQ(std::string(e.what()), "Error opening \"" + src + "\"");
  }
  EXPECT_EQ(ReadFileBytes(dst), "old");
  EXPECT_EQ(Listing(dir.path()), "d\nsecret\n");
}

// Pipes and network files deliver short blocks before the end; only an
// empty read ends the copy.
TEST(FileUtilsCopy, ShortReadsAreNotTheEnd) {
  TempDir dir;
  const std::string fifo = dir / "pipe", dst = dir / "d.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string data = Bytes(10000);
  // A copy that stops early must fail the test, not kill it by SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // Opening a pipe for writing waits until a reader opens it, and the reader waits likewise, so
  // the two ends need separate threads. The writer is started first because CopyFileRaw returns
  // only when the copy is over.
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    // Ten writes of 1000 bytes with pauses between them make the reader see blocks smaller than
    // its 4096-byte buffer.
    for (size_t pos = 0; pos < data.size(); pos += 1000) {
      if (write(fd, data.data() + pos, 1000) != 1000) break;
      usleep(2000);
    }
    // Closing the last writing end is what gives the reader its empty read and so ends the copy.
    close(fd);
  });
  const uint32_t result = CopyFileRaw(fifo, dst, 4096);
  // The thread uses local variables by reference, and a std::thread destroyed before it is joined
  // ends the whole program.
  writer.join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(ReadFileBytes(dst), data);
}

TEST(FileUtilsCopy, FullDiskReportsDiskFullAndKeepsOldDestination) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  const std::string mnt = dir / "mnt";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  // Declared after dir and so destroyed before it, while the folder that holds the mount point
  // still exists.
  zvtest::ScopedTmpfs disk(mnt, "64k");
  if (!disk.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  const std::string src = dir / "big.bin", dst = mnt + "/d.bin";
  // 200000 bytes cannot fit into 64k (65536 bytes). The source lies outside the small disk, so
  // only the writing side runs out of space.
  WriteFileBytes(src, Bytes(200000));
  WriteFileBytes(dst, "old");
  try {
    CopyFileWithAttributes(src, dst);
    ADD_FAILURE() << "no exception";
  } catch (const ECopyError& e) {
    EXPECT_EQ(e.ErrorCode, 112u);
    EXPECT_EQ(std::string(e.what()).rfind("Error writing to \"", 0), 0u) << e.what();
  }
  EXPECT_EQ(CopyFileRaw(src, dst), 112u);
  EXPECT_EQ(ReadFileBytes(dst), "old");
  // The partly written data must be gone as well, or it would go on filling the disk.
  EXPECT_EQ(Listing(mnt), "d.bin\n");
}

// A time 23 hours ahead is kept to the tick, while one 48 hours ahead is replaced by the current
// time. The limit therefore lies somewhere between the two; the test does not fix it more closely.
TEST(FileUtilsCopy, FutureTimesAreCheckedOnCopy) {
  TempDir dir;
  const std::string src = dir / "s", dst = dir / "d";
  WriteFileBytes(src, "x");
  struct Case {
    FILETIME ahead;
    bool kept;
  } cases[] = {{23 * 3600 * kSecond, true}, {2 * 86400 * kSecond, false}};
  for (const Case& c : cases) {
    const FILETIME future = CurrentFileTime() + c.ahead;
    ASSERT_EQ(SetFileWriteTime(src, future, false), 0u);
    const FILETIME before = CurrentFileTime();
    CopyFileWithAttributes(src, dst);
    if (c.kept) {
      EXPECT_EQ(MtimeOf(dst), future);
    } else {
      // The second of slack allows for a file stamp taken from a slightly coarser clock than the
      // one read into before.
      EXPECT_GE(MtimeOf(dst) + kSecond, before);
      // The round before left this file 23 hours ahead, so a time no later than now shows that it
      // was stamped anew.
      EXPECT_LE(MtimeOf(dst), CurrentFileTime());
    }
  }
}

// Extended attributes take the part of alternate streams here. A source without them counts as
// success, a missing source as a failure.
TEST(FileUtilsCopy, AlternateStreams) {
  TempDir dir;
  const std::string src = dir / "s", dst = dir / "d";
  WriteFileBytes(src, "x");
  WriteFileBytes(dst, "y");
  EXPECT_EQ(CopyAlternateStreams(src, dst), 0u);  // none to copy
  if (zvtest::Run("setfattr -n user.a -v 1 " + ShellQuote(src)).exitCode != 0)
    GTEST_SKIP() << "temp file system has no user extended attributes";
  // The value begins with a zero byte and ends with 0xFF, so a copy that handled it as a C string
  // would lose it.
  zvtest::Run("setfattr -n user.b -v 0x000102ff " + ShellQuote(src));
  EXPECT_EQ(CopyAlternateStreams(src, dst), 0u);
  EXPECT_EQ(Sh("getfattr -e hex -n user.b --only-values " + ShellQuote(dst) + " 2>/dev/null"),
            Sh("getfattr -e hex -n user.b --only-values " + ShellQuote(src) + " 2>/dev/null"));
  EXPECT_EQ(Sh("getfattr -n user.a --only-values " + ShellQuote(dst) + " 2>/dev/null"), "1");
  EXPECT_NE(CopyAlternateStreams(dir / "missing", dst), 0u);
}

// The first call makes the file, the second empties an existing one. Mode 0600 is set in between
// so that a file replaced by one with ordinary permissions would be noticed. A missing folder
// gives code 3 and nothing is created.
TEST(FileUtilsUtf8File, WritesOnlyTheMarkAndKeepsPermissions) {
  TempDir dir;
  const std::string path = dir / "log.txt";
  EXPECT_EQ(CreateUtf8File(path), 0u);
  EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF");
  WriteFileBytes(path, "private text");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(CreateUtf8File(path), 0u);
  EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF");
  EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
  EXPECT_EQ(CreateUtf8File(dir / "missing/log.txt"), 3u);
  EXPECT_EQ(Listing(dir.path()), "log.txt\n");
}

// --- Time stamps --------------------------------------------------------------------

TEST(FileUtilsTimestamps, SetFileTimestamps) {
  TempDir dir;
  const std::string path = dir / "f";
  WriteFileBytes(path, "x");
  // The added ticks are 0.1234567 s, so a setter that kept only whole seconds would fail the exact
  // comparisons.
  const FILETIME past = UnixToFileTime(1600000000) + 1234567;

  TFileTimestamps ts;
  ts.Valid = true;
  ts.CreationTime = past;  // cannot be set; passed over silently
  // Ten seconds apart from the write time, so that mixing up the two would show.
  ts.LastAccessTime = past + 10 * kSecond;
  ts.LastWriteTime = past;
  EXPECT_EQ(SetFileTimestamps(path, ts, true, true, true), 0u);
  EXPECT_EQ(MtimeOf(path), past);
  EXPECT_EQ(AtimeOf(path), past + 10 * kSecond);
  const TFileTimestamps read = GetTimestamps(path, false, true);
  EXPECT_TRUE(read.Valid);
  EXPECT_EQ(read.LastWriteTime, past);

  // Invalid record: the current time; without allTimes only the write time.
  TFileTimestamps invalid;
  const FILETIME before = CurrentFileTime();
  EXPECT_EQ(SetFileTimestamps(path, invalid, true, false, true), 0u);
  EXPECT_GE(MtimeOf(path) + kSecond, before);
  EXPECT_EQ(AtimeOf(path), past + 10 * kSecond);
  EXPECT_EQ(SetFileTimestamps(path, invalid, true, true, true), 0u);
  EXPECT_GE(AtimeOf(path) + kSecond, before);

  EXPECT_EQ(SetFileTimestamps(dir / "missing", ts, true, true, true), 2u);
}

// The last argument chooses what is stamped. The link is stamped first with the target's time held
// in targetTime, which shows the target untouched; only the second call, with true, may change it.
TEST(FileUtilsTimestamps, LinksAreFollowedOnlyWhenAsked) {
  TempDir dir;
  const std::string target = dir / "t", link = dir / "l";
  WriteFileBytes(target, "x");
  ASSERT_EQ(symlink("t", link.c_str()), 0);
  const FILETIME targetTime = MtimeOf(target);
  TFileTimestamps ts;
  ts.Valid = true;
  ts.LastWriteTime = ts.LastAccessTime = UnixToFileTime(1500000000);
  EXPECT_EQ(SetFileTimestamps(link, ts, false, true, false), 0u);
  // Read without following the link; otherwise this would be the target's time.
  EXPECT_EQ(MtimeOf(link, false), UnixToFileTime(1500000000));
  EXPECT_EQ(MtimeOf(target), targetTime);
  EXPECT_EQ(SetFileTimestamps(link, ts, false, true, true), 0u);
  EXPECT_EQ(MtimeOf(target), UnixToFileTime(1500000000));
}

// The second argument of GetTimestamps says which kind is expected, and an entry of the other kind
// gives an invalid record. GetFileWriteTime has no such record and answers 0 for a missing file.
TEST(FileUtilsTimestamps, FolderAndFileAreTold) {
  TempDir dir;
  WriteFileBytes(dir / "f", "x");
  EXPECT_FALSE(GetTimestamps(dir / "f", true, true).Valid);
  EXPECT_TRUE(GetTimestamps(dir / "f", false, true).Valid);
  EXPECT_TRUE(GetDirTimestamps(dir.path(), true).Valid);
  EXPECT_FALSE(GetDirTimestamps(dir / "missing", true).Valid);
  EXPECT_EQ(GetFileWriteTime(dir / "missing"), 0u);
}

// Values handed over in local time or as DOS date-times land on the file in
// UTC, with the offset of their own date.
TEST(FileUtilsTimestamps, LocalAndDosTimesAreConvertedToUtc) {
  zvtest::ScopedTimeZone tz("Europe/Berlin");
  TempDir dir;
  const std::string path = dir / "f", sub = dir / "sub";
  WriteFileBytes(path, "x");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  // The first time falls in winter, when Berlin is one hour ahead of UTC, the second in summer,
  // when it is two. Code that applied today's offset to both would be an hour off in one of them.
  struct Case {
    int64_t unix;
    int offsetHours;
  } cases[] = {{1705320000, 1}, {1721044800, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unix);
    const FILETIME utc = UnixToFileTime(static_cast<uint32_t>(c.unix));
    const FILETIME local = utc + static_cast<FILETIME>(c.offsetHours) * 3600 * kSecond;
    EXPECT_EQ(SetFileWriteTimeLocal(path, local, true), 0u);
    EXPECT_EQ(MtimeOf(path), utc);
    // DOS times count in steps of two seconds. Both cases lie on even seconds, so nothing is lost
    // on the way there and back.
    EXPECT_EQ(SetFileDosTime(path, FileTimeToLocalDosTime(utc), true), 0u);
    EXPECT_EQ(MtimeOf(path), utc);

    TDateTime expectedLocal = 0;
    ASSERT_TRUE(FileTimeToLocalDateTime(utc, expectedLocal));
    // The "age" is the write time itself as a local date-time, not the span of time since then.
    EXPECT_DOUBLE_EQ(GetFileAge(path, true), expectedLocal);
    // Shown next to the local "now": local time as well.
    EXPECT_DOUBLE_EQ(GetFileWriteDateTime(path), expectedLocal);

    ASSERT_EQ(SetFileWriteTime(sub, utc, false), 0u);
    EXPECT_DOUBLE_EQ(GetDirAge(sub), expectedLocal);
    EXPECT_EQ(GetDirFileDate(sub), FileTimeToLocalDosTime(utc));
  }
  // Zero has month 0 and day 0, which is no DOS date, so it is refused as an invalid parameter
  // (87) instead of being converted.
  EXPECT_EQ(SetFileDosTime(path, 0, true), 87u);
  EXPECT_DOUBLE_EQ(GetFileAge(sub, true), 0);  // files only
  // A wrong kind of entry gives -1 as a DOS date, but 0 as a date-time.
  EXPECT_EQ(GetDirFileDate(path), -1);
  EXPECT_DOUBLE_EQ(GetDirAge(dir / "missing"), 0);
}

// --- Attributes and entries -----------------------------------------------------------

TEST(FileUtilsAttributes, Text) {
  // The places for r, a, h and s are fixed, with a dash for a bit that is not set. L is added at
  // the end only for a link, and the folder bit leaves no trace in the text.
  struct Case {
    uint32_t attr;
    const char* text;
  } cases[] = {
      {0, "----"},
      {faReadOnly | faArchive | faReparsePoint, "ra--L"},
      {faReadOnly | faArchive | faHidden | faSysFile, "rahs"},
      {faDirectory, "----"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileAttrToText(c.attr), c.text) << c.attr;
}

TEST(FileUtilsAttributes, DerivedFromTheEntry) {
  TempDir dir;
  WriteFileBytes(dir / "plain", "x");
  WriteFileBytes(dir / ".hidden", "x");
  WriteFileBytes(dir / "ro", "x");
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0444), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / ".hiddendir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub", (dir / "dirlink").c_str()), 0);
  ASSERT_EQ(symlink("plain", (dir / "filelink").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (dir / "dangling").c_str()), 0);
  // Read-only comes from a mode without write bits, hidden from a leading dot, though the name
  // ".." does not count as hidden. Folders never get faArchive. A link carries faReparsePoint only
  // when it is not followed; a dangling one exists unfollowed but gives -1 when followed, like a
  // missing name.
  struct Case {
    const char* name;
    bool follow;
    int32_t attr;
  } cases[] = {
      {"plain", false, faArchive},
      {".hidden", false, faArchive | faHidden},
      {"ro", false, faArchive | faReadOnly},
      {"sub", false, faDirectory},
      // Judged by the last name, whatever delimiters end the path.
      {".hiddendir", false, faDirectory | faHidden},
      {".hiddendir/", false, faDirectory | faHidden},
      {".hiddendir//", false, faDirectory | faHidden},
      {"sub/..", false, faDirectory},
      {"dirlink", false, faDirectory | faReparsePoint},
      {"dirlink", true, faDirectory},
      {"filelink", false, faArchive | faReparsePoint},
      {"filelink", true, faArchive},
      {"dangling", false, faArchive | faReparsePoint},
      {"dangling", true, -1},
      {"missing", false, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileGetAttr(dir / c.name, c.follow), c.attr) << c.name << " follow " << c.follow;

  TWin32FileAttributeData data;
  EXPECT_EQ(GetFileAttributeData(dir / "missing", data, false), 2u);
  EXPECT_EQ(GetFileAttributeData(dir / "missing/x", data, false), 3u);
  // The size is that of the target, 1 byte; the link's own size would be 5, the length of the text
  // "plain".
  EXPECT_EQ(GetFileSizeOf(dir / "filelink"), 1);
  EXPECT_EQ(GetFileSizeOf(dir / "sub"), 0);
}

// With false as third argument the attribute is set, with true it is cleared. Setting it takes the
// write bits from everyone: 0664 becomes 0444.
TEST(FileUtilsAttributes, ModifyReadOnly) {
  TempDir dir;
  const std::string path = dir / "f";
  WriteFileBytes(path, "x");
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  EXPECT_EQ(ModifyFileAttr(path, faReadOnly, false, true), 0u);
  EXPECT_EQ(StatOf(path).st_mode & 07777, 0444u);
  EXPECT_EQ(ModifyFileAttr(path, faReadOnly, false, true), 0u);  // no change
  // The earlier mode is not remembered: 0444 plus the owner's 0200 gives 0644, so the group stays
  // without the write access it had under 0664.
  EXPECT_EQ(ModifyFileAttr(path, faReadOnly, true, true), 0u);
  // Clearing gives write access back to the owner only.
  EXPECT_EQ(StatOf(path).st_mode & 07777, 0644u);
  EXPECT_EQ(ModifyFileAttr(dir / "missing", faReadOnly, true, true), 2u);
}

TEST(FileUtilsFileInfo, EntriesAndDefaults) {
  TempDir dir;
  const std::string path = dir / "f.txt";
  WriteFileBytes(path, "12345");
  ASSERT_EQ(SetFileWriteTime(path, UnixToFileTime(1705320000), false), 0u);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub", (dir / "dirlink").c_str()), 0);
  ASSERT_EQ(symlink("f.txt", (dir / "filelink").c_str()), 0);

  TFileInfo info;
  ASSERT_TRUE(GetFileInfo(path, info, false));
  EXPECT_EQ(info.Name, "f.txt");
  EXPECT_EQ(info.Size, 5);
  EXPECT_EQ(info.FileTime, UnixToFileTime(1705320000));
  EXPECT_DOUBLE_EQ(info.DateTime, FileTimeToLocalDateTimeDef(info.FileTime));
  EXPECT_EQ(info.Attr, faArchive);
  EXPECT_EQ(info.Res, 0u);

  // The third argument tells whether folders are accepted; with false an existing folder is
  // reported as not found.
  EXPECT_FALSE(GetFileInfo(dir / "sub", info, false));
  EXPECT_TRUE(GetFileInfo(dir / "sub", info, true));
  ASSERT_TRUE(GetFileInfo(dir / "dirlink", info, true));
  // Res tells the two kinds of link apart: one that leads to a folder has the mount point tag, one
  // that leads to a file the symlink tag.
  EXPECT_EQ(info.Res, IO_REPARSE_TAG_MOUNT_POINT);
  ASSERT_TRUE(GetFileInfo(dir / "filelink", info, false));
  EXPECT_EQ(info.Res, IO_REPARSE_TAG_SYMLINK);

  // Defaults: "now" in UTC for the file time, on the local clock for the
  // date-times.
  zvtest::ScopedTimeZone tz("Pacific/Kiritimati");
  // This zone is 14 hours ahead of UTC, so a mix-up of UTC and local time would miss the tolerance
  // below by far.
  const FILETIME before = CurrentFileTime();
  EXPECT_FALSE(GetFileInfo(dir / "missing", info, true));
  // info still holds the values of filelink, so the failed call must overwrite its fields with the
  // defaults.
  EXPECT_EQ(info.Name, "");
  EXPECT_EQ(info.Attr, 0xFFFFFFFFu);
  EXPECT_EQ(info.Size, 0);
  EXPECT_GE(info.FileTime, before);
  EXPECT_LE(info.FileTime, CurrentFileTime());
  // Date-times count in days, which makes 1 / 1440 one minute.
  EXPECT_NEAR(info.DateTime, FileTimeToLocalDateTimeDef(before), 1.0 / 1440);

  int64_t size = 0;
  FILETIME ft = 0;
  // res starts at 1 so that the 0 expected below must have been written by the call.
  uint32_t attr = 0, res = 1;
  EXPECT_TRUE(GetFileInfoEx(path, false, size, ft, attr, res));
  EXPECT_EQ(size, 5);
  EXPECT_EQ(ft, UnixToFileTime(1705320000));
  EXPECT_EQ(res, 0u);
}

// l2 points to l1 and l1 to f, so the answer must be the end of the chain, not the next link.
TEST(FileUtilsFileInfo, LinkTargetsAndHandleNames) {
  TempDir dir;
  WriteFileBytes(dir / "f", "x");
  ASSERT_EQ(symlink("f", (dir / "l1").c_str()), 0);
  ASSERT_EQ(symlink("l1", (dir / "l2").c_str()), 0);
  std::string target;
  // The temporary folder may itself be reached through a link, so the expected path is resolved
  // too. The output ends in a newline, which pop_back removes.
  std::string real = Sh("realpath " + ShellQuote(dir / "f"));
  real.pop_back();
  EXPECT_TRUE(GetFinalLinkPath(dir / "l2", target));
  EXPECT_EQ(target, real);
  EXPECT_FALSE(GetFinalLinkPath(dir / "f", target));  // no link

  TExtFileStream s(dir / "l2", fmOpenRead);
  std::string name;
  // The file was opened as l2, but an open handle belongs to the file behind the links and gives
  // its real path.
  EXPECT_TRUE(GetFileNameFromHandle(s.Handle(), name));
  EXPECT_EQ(name, real);
}

}  // namespace
