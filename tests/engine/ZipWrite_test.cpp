/*
 * Builds archives with TZipWrite in a temporary folder and has them judged by unzip, zipinfo, zip,
 * 7z, Python's zipfile and the project's own TZipRead. A typical test creates source files, adds
 * them, calls WriteDirectory, which puts the archive under its final name, and often Verify,
 * before the tools see the result. Many tests give the writer a scope of its own, so that its
 * destructor has run before the folder is examined. Split sets, AES, zip64, cancelling, full
 * disks, entries made ahead by workers and archives of many entries each have their own tests.
 */
#include "engine/ZipWrite.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/CopyErrors.h"
#include "engine/CopyThread.h"
#include "engine/ZipRead.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"
#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"

using zvtest::HaveTool;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::TempDir;
using zvtest::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// Contains spaces, so command lines have to pass it through ShellQuote.
constexpr const char* kPassword = "Correct horse 9";

// Noise that deflate cannot shrink, which keeps archive sizes predictable even for compressed
// entries. The seed makes the bytes the same in each run.
std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Numbered lines, cut to exactly the size asked for, so the last line may end in the middle. The
// changing number keeps blocks of the text from being identical.
std::string Text(size_t size) {
  std::string s;
  for (int line = 0; s.size() < size; ++line)
    s += "line " + std::to_string(line) + " of a text that compresses well\n";
  s.resize(size);
  return s;
}

// One entry as Python's zipfile sees it.
struct TSeenEntry {
  std::string Name;
  // Mode is the upper half of the external attributes (the Unix mode) and Dos their lowest byte;
  // System tells which of the two a reader should trust.
  unsigned Flags = 0, System = 0, Mode = 0, Dos = 0, Method = 0;
  int64_t CSize = 0, Size = 0;
  bool IsDir = false;
  std::string Extra;  // hex
};

// Prints one line per entry with ten fields between bars. PythonEntries picks the fields by
// position, so the order here and there must match, and an entry name must not contain a bar or a
// line break.
constexpr const char* kListScript = R"(import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print('|'.join(str(v) for v in (i.filename, i.flag_bits, i.create_system,
          i.external_attr >> 16, i.external_attr & 0xFF, i.compress_type,
          i.compress_size, i.file_size, int(i.is_dir()), i.extra.hex())))
)";

// Writes the script into the test's folder, runs it and parses its output into a map by name. Two
// entries of the same name would fall together, so tests that check the size of the map also check
// for duplicates. The script list.py stays in the folder.
std::map<std::string, TSeenEntry> PythonEntries(const TempDir& dir, const std::string& zip) {
  const std::string script = dir / "list.py";
  WriteFileBytes(script, kListScript);
  const auto result = zvtest::Run("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(zip));
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::map<std::string, TSeenEntry> entries;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string v; std::getline(fields, v, '|');) f.push_back(v);
    // An entry without extra fields ends its line with a bar, and getline yields no empty field
    // after the last one. The missing tenth field is added, or the next line would drop the entry.
    if (f.size() == 9) f.push_back("");
    if (f.size() != 10) continue;
    TSeenEntry e{f[0],
                 static_cast<unsigned>(std::stoul(f[1])),
                 static_cast<unsigned>(std::stoul(f[2])),
                 static_cast<unsigned>(std::stoul(f[3])),
                 static_cast<unsigned>(std::stoul(f[4])),
                 static_cast<unsigned>(std::stoul(f[5])),
                 std::stoll(f[6]),
                 std::stoll(f[7]),
                 f[8] == "1",
                 f[9]};
    entries[e.Name] = e;
  }
  return entries;
}

// The AES extra (tag 0x9901) among an entry's extra fields given in hex:
// its version, strength and method.
bool AesExtraOf(const std::string& Hex, unsigned& Version, unsigned& Strength, unsigned& Method) {
  // Two hex digits make a byte; an odd digit at the end is ignored.
  std::vector<unsigned> b;
  for (size_t i = 0; i + 1 < Hex.size(); i += 2) b.push_back(std::stoul(Hex.substr(i, 2), nullptr, 16));
  // Steps from field to field: each has two bytes of tag, two of size and then its data, all
  // little-endian. A zip64 field with 8 bytes of data, for example, moves the position on by 12.
  for (size_t at = 0; at + 4 <= b.size();) {
    const unsigned tag = b[at] | (b[at + 1] << 8), size = b[at + 2] | (b[at + 3] << 8);
    // The seven data bytes are version (2), the letters AE (2), strength (1) and method (2). With
    // the four bytes in front that makes 11, which must lie within the list before they are read.
    if (tag == 0x9901 && size == 7 && at + 11 <= b.size()) {
      Version = b[at + 4] | (b[at + 5] << 8);
      Strength = b[at + 8];
      Method = b[at + 9] | (b[at + 10] << 8);
      return b[at + 6] == 'A' && b[at + 7] == 'E';
    }
    at += 4 + size;
  }
  return false;
}

// Adds a folder tree the way a backup run walks it: each folder, then its
// files, in name order.
void AddTree(TZipWrite& zip, const std::string& dir, bool compress = true) {
  // Collected and sorted first, because the iterator gives no fixed order and the tests need the
  // same archive each time.
  std::vector<fs::path> items;
  for (const auto& e : fs::directory_iterator(dir)) items.push_back(e.path());
  std::sort(items.begin(), items.end());
  for (const auto& p : items) {
    if (fs::is_directory(p)) {
      // The folder goes in before its content, so that even an empty one has an entry.
      zip.AddDir(p.string());
      AddTree(zip, p.string(), compress);
    } else {
      zip.AddFile(p.string(), compress);
    }
  }
}

// A small mixed tree: folders (one empty), an empty file, names beyond
// ASCII that code page 437 holds and one it does not, text and random data.
std::string MakeTree(const TempDir& dir) {
  const std::string src = dir / "src";
  fs::create_directories(src + "/docs/empty");
  WriteFileBytes(src + "/docs/readme.txt", Text(50000));
  WriteFileBytes(src + "/docs/\xC3\x84rger.txt", "cp437 name\n");      // Ä
  WriteFileBytes(src + "/docs/\xE2\x82\xAC-prices.txt", "utf-8 name\n");  // €
  WriteFileBytes(src + "/data.bin", RandomBytes(300000, 7));
  WriteFileBytes(src + "/empty.dat", "");
  return src;
}

// Judges by exit codes alone. It is meant for whole archives without a password, as unzip and
// Python's zipfile can read neither split sets nor AES.
void ExpectToolsAccept(const std::string& zip) {
  for (const std::string& cmd :
       {"unzip -t " + ShellQuote(zip), "zipinfo -v " + ShellQuote(zip),
        "/usr/bin/python3 -m zipfile -t " + ShellQuote(zip), "7z t " + ShellQuote(zip)}) {
    const auto result = zvtest::Run(cmd);
    EXPECT_EQ(result.exitCode, 0) << cmd << "\n" << result.out;
  }
}

// Sorted, so that two listings taken at different times can be compared as a whole. Folders are
// listed by name and not entered.
std::vector<std::string> FolderContents(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a fresh folder and skips it when an outside tool is missing.
class ZipWriteTest : public ::testing::Test {
protected:
  void SetUp() override {
    // GTEST_SKIP within SetUp keeps the test body from running at all.
    for (const char* tool : {"zip", "unzip", "zipinfo", "7z"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
};

// --- Plain archives and the outside tools --------------------------------------------

TEST_F(ZipWriteTest, ToolsAcceptTreeAndExtractionEqualsSource) {
  const std::string src = MakeTree(dir);
  const std::string zip = dir / "out.zip";
  // Both rounds write to the same name, so the second also replaces a finished archive.
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "deflated" : "stored");
    {
      // The second argument is the base folder: names in the archive are taken relative to it,
      // which is why the extracted tree can be compared directly with src.
      TZipWrite writer(zip, src, "");
      AddTree(writer, src, compress);
      writer.WriteDirectory();
    }
    ExpectToolsAccept(zip);

    const std::string out = dir / (compress ? "x1" : "x2");
    const auto extract = zvtest::Run("/usr/bin/python3 -c 'import sys,zipfile; "
                             "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
                             ShellQuote(zip) + " " + ShellQuote(out));
    ASSERT_EQ(extract.exitCode, 0) << extract.out;
    // A recursive diff also reports names found on one side only, so a lost empty folder fails the
    // test as well.
    const auto diff = zvtest::Run("diff -r " + ShellQuote(src) + " " + ShellQuote(out));
    EXPECT_EQ(diff.exitCode, 0) << diff.out;
  }
}

TEST_F(ZipWriteTest, LargeEntriesDeflatedInBlocksPassTheTools) {
  // Large enough to be deflated in blocks on several threads, plain and
  // encrypted.
  const std::string data = Text(3 << 20) + RandomBytes(1 << 20, 5) + Text(700001);
  // Compressible text, noise and text again, 4,894,305 bytes in all: blocks that shrink meet
  // blocks that do not, and the odd length leaves a last block that is not full.
  WriteFileBytes(dir / "large.txt", data);
  for (const bool aes : {false, true}) {
    SCOPED_TRACE(aes ? "AES" : "plain");
    const std::string zip = dir / (aes ? "aes.zip" : "plain.zip");
    {
      TZipWrite writer(zip, dir.path(), aes ? kPassword : "", aes ? 3 : 0);
      writer.AddFile(dir / "large.txt", true);
      writer.WriteDirectory();
      // Reads the finished archive back while the writer, and with it the password, is still
      // there.
      writer.Verify();
    }
    if (!aes) ExpectToolsAccept(zip);
    const std::string out = dir / (aes ? "x-aes" : "x-plain");
    const auto extract = zvtest::Run("7z x -y -o" + ShellQuote(out) + " -p" +
                                     ShellQuote(aes ? kPassword : "") + " " + ShellQuote(zip));
    ASSERT_EQ(extract.exitCode, 0) << extract.out;
    EXPECT_EQ(ReadFileBytes(out + "/large.txt"), data);
  }
}

TEST_F(ZipWriteTest, EntriesCarryUnixModeNamesAndMethods) {
  const std::string src = MakeTree(dir);
  // An unusual mode, so that the check further down cannot pass with a default one.
  chmod((src + "/data.bin").c_str(), 0640);
  const std::string zip = dir / "out.zip";
  {
    TZipWrite writer(zip, src, "");
    AddTree(writer, src);
    writer.WriteDirectory();
  }
  auto seen = PythonEntries(dir, zip);
  // Two folders and five files; the base folder itself gets no entry.
  ASSERT_EQ(seen.size(), 7u);
  for (const auto& [name, e] : seen) {
    SCOPED_TRACE(name);
    // 3 is the number for Unix, without which extractors would not take the upper attribute half
    // as a mode.
    EXPECT_EQ(e.System, 3u);
    EXPECT_EQ(e.Flags & 0x0008, 0u) << "no data descriptor";
  }
  // Expected view of each entry. Utf8 is true only for names beyond ASCII, and that includes the
  // one code page 437 could hold.
  struct {
    std::string Name;
    bool Utf8;
    bool Dir;
    unsigned Method;
  } cases[] = {
      {"docs/", false, true, 0},
      {"docs/empty/", false, true, 0},
      {"docs/\xC3\x84rger.txt", true, false, 8},
      {"docs/\xE2\x82\xAC-prices.txt", true, false, 8},
      {"docs/readme.txt", false, false, 8},
      {"data.bin", false, false, 8},
      // An empty file is stored and stays a file.
      {"empty.dat", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(seen.count(c.Name));
    const TSeenEntry& e = seen[c.Name];
    // Bit 11 declares the name as UTF-8.
    EXPECT_EQ((e.Flags & 0x0800) != 0, c.Utf8);
    EXPECT_EQ(e.IsDir, c.Dir);
    EXPECT_EQ(S_ISDIR(e.Mode), c.Dir);
    EXPECT_EQ(S_ISREG(e.Mode), !c.Dir);
    // 0x10 is the DOS folder attribute, which is set in addition to the Unix mode for readers that
    // know only DOS attributes.
    EXPECT_EQ((e.Dos & 0x10) != 0, c.Dir);
    EXPECT_EQ(e.Method, c.Method);
    // Bit 1 belongs to the options of deflate, so stored entries must leave it clear.
    EXPECT_EQ((e.Flags & 0x0002) != 0, c.Method == 8);
  }
  EXPECT_EQ(seen["data.bin"].Mode & 0777, 0640u);
  EXPECT_EQ(seen["empty.dat"].Size, 0);
}

// The ratio comes back through the int argument of AddFile. It is -1 when the entry ends up
// stored, whether because compression was not wanted or because it did not pay.
TEST_F(ZipWriteTest, RatioIsCompressedSizePerMille) {
  WriteFileBytes(dir / "text.txt", Text(100000));
  WriteFileBytes(dir / "noise.bin", RandomBytes(100000, 3));
  const std::string zip = dir / "out.zip";
  TZipWrite writer(zip, dir.path(), "");
  int textRatio = 0, noiseRatio = 0, storedRatio = 0;
  writer.AddFile(dir / "text.txt", textRatio, true);
  writer.AddFile(dir / "noise.bin", noiseRatio, true);
  writer.AddFile(dir / "text.txt", "copy.txt", storedRatio, false);
  const TPkHeader& text = *writer.Directory()[0].Header;
  // Half the size is added before dividing to round to the nearest value: of 100000 bytes, 8040
  // compressed give 80 and 8050 give 81.
  EXPECT_EQ(textRatio, static_cast<int>((text.CSize * 1000 + text.USize / 2) / text.USize));
  EXPECT_GT(textRatio, 0);
  EXPECT_LT(textRatio, 200);
  EXPECT_EQ(noiseRatio, -1) << "random data does not shrink";
  EXPECT_EQ(storedRatio, -1);
}

// --- AES ------------------------------------------------------------------------------

TEST_F(ZipWriteTest, AesArchivesPassSevenZipWithTheirPasswordOnly) {
  WriteFileBytes(dir / "big.txt", Text(40000));        // AE-1
  WriteFileBytes(dir / "small.txt", "nineteen bytes!!!!\n");  // 19 bytes: AE-2
  WriteFileBytes(dir / "twenty.txt", "twenty bytes here!!\n");  // 20 bytes: AE-1
  // Without data only the frame of the encryption is left: salt, two bytes of verifier and ten of
  // code. That is 16 + 2 + 10 = 28 bytes for key mode 3 and 8 + 2 + 10 = 20 for key mode 1, as
  // checked at the end of the loop.
  WriteFileBytes(dir / "empty.txt", "");
  fs::create_directories(dir / "sub");
  for (const int keyMode : {1, 3}) {
    for (const bool encryptNames : {false, true}) {
      SCOPED_TRACE("key mode " + std::to_string(keyMode) + (encryptNames ? ", names" : ""));
      const std::string zip = dir / ("aes" + std::to_string(keyMode) + ".zip");
      {
        TZipWrite writer(zip, dir.path(), kPassword, keyMode);
        // Set before the first add, so that all entries, the folder included, are treated alike.
        writer.SetEncryptNames(encryptNames);
        EXPECT_EQ(writer.EncryptNames(), encryptNames);
        writer.AddDir(dir / "sub");
        for (const char* f : {"big.txt", "small.txt", "twenty.txt", "empty.txt"})
          writer.AddFile(dir / f, true);
        writer.WriteDirectory();
        writer.Verify();
      }
      const auto good = zvtest::Run("7z t -p" + ShellQuote(kPassword) + " " + ShellQuote(zip));
      EXPECT_EQ(good.exitCode, 0) << good.out;
      // A tool that accepted any password would make the good result above worthless.
      const auto bad = zvtest::Run("7z t -pWrongPassword " + ShellQuote(zip));
      EXPECT_NE(bad.exitCode, 0) << bad.out;

      auto seen = PythonEntries(dir, zip);
      ASSERT_EQ(seen.size(), 5u);
      // Placeholder is the entry's position counted from 1, in eight digits; it stands in the
      // directory when names are encrypted. AesVersion changes at 20 bytes of data: 19 give AE-2,
      // which leaves the CRC out, and 20 give AE-1, which keeps it.
      struct {
        std::string Name, Placeholder;
        unsigned AesVersion, Method;
      } cases[] = {{"sub/", "00000001", 2, 0},
                   {"big.txt", "00000002", 1, 8},
                   {"small.txt", "00000003", 2, 8},
                   {"twenty.txt", "00000004", 1, 8},
                   {"empty.txt", "00000005", 2, 0}};
      for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string listed = encryptNames ? c.Placeholder : c.Name;
        ASSERT_TRUE(seen.count(listed));
        const TSeenEntry& e = seen[listed];
        unsigned version = 0, strength = 0, method = 0;
        const bool isDir = c.Name.back() == '/';
        // With readable names a folder has nothing to encrypt and carries no AES field. With
        // encrypted names it has one, though its method stays 0 and its encryption bit stays
        // clear.
        if (isDir && !encryptNames) {
          EXPECT_FALSE(AesExtraOf(e.Extra, version, strength, method)) << e.Extra;
          continue;
        }
        ASSERT_TRUE(AesExtraOf(e.Extra, version, strength, method)) << e.Extra;
        EXPECT_EQ(version, c.AesVersion);
        EXPECT_EQ(strength, static_cast<unsigned>(keyMode));
        EXPECT_EQ(method, c.Method);
        // 99 in the method field marks AES; the method really used for the data stands in the AES
        // field checked above.
        EXPECT_EQ(e.Method, isDir ? 0u : 99u);
        EXPECT_EQ((e.Flags & 1) != 0, !isDir);
        // Bit 8 is expected on each entry, folders included, exactly when the names are encrypted.
        EXPECT_EQ((e.Flags & 0x100) != 0, encryptNames);
      }
      // Salt, verifier and code around no data at all.
      EXPECT_EQ(seen[encryptNames ? "00000005" : "empty.txt"].CSize,
                keyMode == 3 ? 28 : 20);
    }
  }
}

TEST_F(ZipWriteTest, EncryptedNamesReadBackWithThePassword) {
  WriteFileBytes(dir / "\xE2\x82\xAC-secret.txt", Text(3000));
  const std::string zip = dir / "names.zip";
  {
    TZipWrite writer(zip, dir.path(), kPassword, 3);
    writer.SetEncryptNames(true);
    writer.AddFile(dir / "\xE2\x82\xAC-secret.txt", true);
    writer.WriteDirectory();
  }
  // The same archive is opened twice: only the reader that knows the password gets the real name,
  // while the other sees the placeholder and raises no error for it.
  TZipRead withPassword(zip, kPassword);
  withPassword.ReadDirectory();
  EXPECT_EQ(withPassword.Filename(0), "\xE2\x82\xAC-secret.txt");
  TZipRead withoutPassword(zip, "");
  withoutPassword.ReadDirectory();
  EXPECT_EQ(withoutPassword.Filename(0), "00000001");
}

// Without a password the request is dropped silently, and the getter tells the caller so.
TEST_F(ZipWriteTest, EncryptNamesNeedsAPassword) {
  TZipWrite writer(dir / "plain.zip", dir.path(), "");
  writer.SetEncryptNames(true);
  EXPECT_FALSE(writer.EncryptNames());
}

// --- zip64 ------------------------------------------------------------------------------

// Writes a 5 GiB archive and tests it: the slow one of these tests. Stored,
// so that the compressed size and the offset of the entry behind it need
// zip64 fields too, and the directory lies beyond 4 GiB.
class ZipWriteSlowTest : public ZipWriteTest {};

TEST_F(ZipWriteSlowTest, SparseFileAbove4GiBGetsZip64) {
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(dir.path().c_str(), &vfs), 0);
  // The cast comes before the multiplication, so the product is made in 64 bits. The 5 GiB archive
  // needs real space, whereas its sparse source takes almost none.
  if (static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < (6ull << 30))
    GTEST_SKIP() << "the temporary file system has less than 6 GiB free";
  const std::string big = dir / "big.img";
  ASSERT_EQ(zvtest::Run("truncate -s 5G " + ShellQuote(big)).exitCode, 0);
  WriteFileBytes(dir / "after.txt", "an entry behind the big one\n");
  const std::string zip = dir / "big.zip";
  {
    TZipWrite writer(zip, dir.path(), "");
    writer.AddFile(big, false);
    // Its header begins behind 5 GiB of data, beyond what a 32-bit offset can express.
    writer.AddFile(dir / "after.txt", true);
    writer.WriteDirectory();
  }
  fs::remove(big);
  const auto test = zvtest::Run("unzip -t " + ShellQuote(zip));
  EXPECT_EQ(test.exitCode, 0) << test.out;
  auto seen = PythonEntries(dir, zip);
  EXPECT_EQ(seen["big.img"].Size, 5368709120LL);
  EXPECT_EQ(seen["big.img"].CSize, 5368709120LL);
  // Tag 0x0001 in little-endian order.
  EXPECT_EQ(seen["big.img"].Extra.substr(0, 4), "0100") << "zip64 extra first";
  EXPECT_EQ(seen["after.txt"].Size, 28);
  // Tag 1 with a size of 8: one 64-bit value, the offset. The sizes of this small entry fit their
  // normal fields and are not repeated here.
  EXPECT_EQ(seen["after.txt"].Extra.substr(0, 8), "01000800") << "offset in a zip64 extra";
  EXPECT_EQ(zvtest::Run("unzip -p " + ShellQuote(zip) + " after.txt").out,
            "an entry behind the big one\n");
}

// --- Split sets ------------------------------------------------------------------------------

class ZipWriteSplitTest : public ZipWriteTest {
protected:
  // Every local header lies whole in its segment.
  void ExpectHeadersWithinSegments(const std::string& zip) {
    TZipRead reader(zip, "");
    reader.ReadDirectory();
    // Segments are counted from 0, so this number is also the index of the last one. The last one
    // carries the plain .zip name, the ones before it the names made by SegmentName.
    const int last = reader.NumberOfSegments();
    for (const auto& entry : reader.Directory()) {
      const TPkHeader& h = *entry.Header;
      const std::string segment = h.Segment == last ? zip : SegmentName(zip, h.Segment);
      const std::string bytes = ReadFileBytes(segment);
      // The 30 fixed bytes have to be there before the two length fields are read from them. The
      // ASSERT leaves only this helper, not the test that called it.
      ASSERT_LE(h.Offset + 30, static_cast<int64_t>(bytes.size())) << entry.Name;
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + h.Offset;
      EXPECT_EQ(GetLE32(p), kZipLocalHeaderSig) << entry.Name;
      // Name and extra field follow the fixed part, with their lengths at offsets 26 and 28; the
      // header counts as whole only with both.
      EXPECT_LE(h.Offset + 30 + GetLE16(p + 26) + GetLE16(p + 28),
                static_cast<int64_t>(bytes.size()))
          << entry.Name;
    }
  }
};

// zip's "-s 0" cannot join an entry that spans more than two segments (not
// even in sets zip wrote itself), so no entry here is larger than one.
TEST_F(ZipWriteSplitTest, SegmentsJoinAndTestWithTheTools) {
  const std::string src = dir / "src";
  fs::create_directories(src + "/sub");
  // The three random files alone make 2,700,000 bytes, more than two segments of 1,048,576, so the
  // set needs at least three parts.
  WriteFileBytes(src + "/a.bin", RandomBytes(900000, 1));
  WriteFileBytes(src + "/e.bin", RandomBytes(800000, 3));
  WriteFileBytes(src + "/sub/b.bin", RandomBytes(1000000, 2));
  WriteFileBytes(src + "/sub/c.txt", Text(300000));
  WriteFileBytes(src + "/d.txt", "small\n");
  const std::string zip = dir / "set.zip";
  constexpr int64_t kSegment = 1 << 20;
  {
    TZipWrite writer(zip, src, kSegment, "");
    writer.AddFile(src + "/a.bin", false);
    writer.AddDir(src + "/sub");
    writer.AddFile(src + "/sub/b.bin", true);
    writer.AddFile(src + "/sub/c.txt", true);
    writer.AddFile(src + "/d.txt", false);
    writer.AddFile(src + "/e.bin", false);
    writer.WriteDirectory();
    writer.Verify();
    EXPECT_GE(writer.NumberOfSegments(), 2);
  }
  const auto names = FolderContents(dir.path());
  int segments = 0;
  for (const auto& n : names) {
    // Takes the numbered parts only: the name has to start with "set.z", and the closing set.zip
    // is left out.
    if (n.rfind("set.z", 0) != 0 || n == "set.zip") continue;
    ++segments;
    EXPECT_LE(fs::file_size(dir / n), static_cast<uintmax_t>(kSegment)) << n;
  }
  EXPECT_GE(segments, 2);
  EXPECT_TRUE(fs::exists(dir / "set.z01"));
  // A split set opens with this four-byte marker ahead of the first local header.
  EXPECT_EQ(ReadFileBytes(dir / "set.z01").substr(0, 4), std::string("PK\x07\x08", 4));
  ExpectHeadersWithinSegments(zip);

  const std::string joined = dir / "joined.zip";
  // unzip cannot read a split set, so zip joins it first. 7z below reads the parts as they are.
  const auto join = zvtest::Run("cd " + ShellQuote(dir.path()) + " && zip -s 0 set.zip --out joined.zip" +
                        " && unzip -t joined.zip");
  EXPECT_EQ(join.exitCode, 0) << join.out;
  const auto seven = zvtest::Run("7z t " + ShellQuote(zip));
  EXPECT_EQ(seven.exitCode, 0) << seven.out;

  const std::string out = dir / "out";
  ASSERT_EQ(zvtest::Run("unzip -q " + ShellQuote(joined) + " -d " + ShellQuote(out)).exitCode, 0);
  EXPECT_EQ(zvtest::Run("diff -r " + ShellQuote(src) + " " + ShellQuote(out)).exitCode, 0);
}

// Progress reports with a negative count announce the size of the step that begins. Collecting
// them shows how the copy is cut at the segment boundaries.
TEST_F(ZipWriteSplitTest, StoredFileIsCopiedInSegmentSizedPieces) {
  WriteFileBytes(dir / "f.bin", RandomBytes(2500000, 5));
  const std::string zip = dir / "pieces.zip";
  std::vector<std::pair<TFileAction, int64_t>> steps;
  int64_t headerEnd = 0;
  {
    TZipWrite writer(zip, dir.path(), 1000000, "");
    writer.SetOnProgress([&steps](TFileAction action, int64_t count, bool) {
      if (count < 0 && (action == acZipCopy || action == acSegmentCopy))
        steps.emplace_back(action, -count);
    });
    // Marker, fixed header and name: 4 + 30 + 5 = 39 bytes stand before the data. The first piece
    // is thus 999,961 bytes, the second a full 1,000,000 and the last the remaining 500,039.
    headerEnd = 4 + 30 + static_cast<int64_t>(std::string("f.bin").size());
    writer.AddFile(dir / "f.bin", false);
    // The index of the current segment: two changes have taken place.
    EXPECT_EQ(writer.NumberOfSegments(), 2);
    writer.WriteDirectory();
  }
  const std::vector<std::pair<TFileAction, int64_t>> expected = {
      {acZipCopy, 1000000 - headerEnd},
      {acSegmentCopy, 1000000},
      {acSegmentCopy, 2500000 - (1000000 - headerEnd) - 1000000}};
  EXPECT_EQ(steps, expected);
  // Stored data may be cut anywhere, so both parts are filled to the last byte.
  EXPECT_EQ(fs::file_size(dir / "pieces.z01"), 1000000u);
  EXPECT_EQ(fs::file_size(dir / "pieces.z02"), 1000000u);
  const std::string out = dir / "out";
  const auto extract = zvtest::Run("7z x -o" + ShellQuote(out) + " " + ShellQuote(zip));
  ASSERT_EQ(extract.exitCode, 0) << extract.out;
  EXPECT_TRUE(ReadFileBytes(out + "/f.bin") == ReadFileBytes(dir / "f.bin"));
}

TEST_F(ZipWriteSplitTest, HeaderThatWouldCrossTheBoundaryStartsTheNextSegment) {
  constexpr int64_t kSegment = 1 << 20;
  // The first entry ends 10 bytes before the boundary: the next header
  // (30 bytes and its name) cannot fit behind it.
  const int64_t firstSize = kSegment - 4 - 30 - 5 - 10;
  WriteFileBytes(dir / "a.bin", RandomBytes(static_cast<size_t>(firstSize), 9));
  WriteFileBytes(dir / "b.bin", RandomBytes(1000, 10));
  const std::string zip = dir / "edge.zip";
  {
    TZipWrite writer(zip, dir.path(), kSegment, "");
    writer.AddFile(dir / "a.bin", false);
    writer.AddFile(dir / "b.bin", false);
    writer.WriteDirectory();
  }
  // The ten bytes stay unused: the part ends early rather than holding the beginning of a header.
  EXPECT_EQ(fs::file_size(dir / "edge.z01"), static_cast<uintmax_t>(kSegment - 10));
  TZipRead reader(zip, "");
  reader.ReadDirectory();
  ASSERT_EQ(reader.Directory().size(), 2u);
  EXPECT_EQ(reader.Directory()[1].Header->Segment, 1);
  // The marker stands in the first segment only, so the second one starts directly with the
  // header.
  EXPECT_EQ(reader.Directory()[1].Header->Offset, 0);
  ExpectHeadersWithinSegments(zip);
  EXPECT_EQ(zvtest::Run("7z t " + ShellQuote(zip)).exitCode, 0);
}

// A segment size was asked for, but the data never reached it. The result is a single .zip that
// keeps the marker, and it must not get a numbered part.
TEST_F(ZipWriteSplitTest, SetThatStayedInOneSegmentIsOneFileWithMarker) {
  WriteFileBytes(dir / "a.txt", "tiny\n");
  const std::string zip = dir / "one.zip";
  {
    TZipWrite writer(zip, dir.path(), 1 << 20, "");
    writer.AddFile(dir / "a.txt", true);
    writer.WriteDirectory();
    writer.Verify();
  }
  EXPECT_FALSE(fs::exists(dir / "one.z01"));
  EXPECT_EQ(ReadFileBytes(zip).substr(0, 4), std::string("PK\x07\x08", 4));
  // Counts the numbered parts beside the .zip, so a single file gives 0.
  EXPECT_EQ(GetSegmentCount(zip), 0);
}

// The archive of a whole run ends in a comment: the set is still counted,
// read and taken by the tools, whole or split.
TEST_F(ZipWriteSplitTest, AnArchiveWithACommentIsReadAsOneWithout) {
  fs::create_directories(dir / "src");
  WriteFileBytes(dir / "src/a.bin", RandomBytes(700000, 7));
  WriteFileBytes(dir / "src/b.txt", Text(5000));
  const std::string Comment = "# a comment\nof two lines\n";
  // 0 means no splitting. With 524,288 bytes the 700,000 stored bytes of a.bin fill one numbered
  // part and run on into the .zip.
  for (const int64_t Segment : {int64_t(0), int64_t(1) << 19}) {
    SCOPED_TRACE(Segment);
    const std::string zip = dir / ("c" + std::to_string(Segment) + ".zip");
    {
      TZipWrite writer(zip, dir / "src", Segment, "");
      // EntryNameOf cuts off the base folder and a "/" at the end. A path outside the base keeps
      // all its folders and loses just the leading "/".
      EXPECT_EQ(writer.EntryNameOf(dir / "src/sub/"), "sub");
      EXPECT_EQ(writer.EntryNameOf("/elsewhere/x"), "elsewhere/x");
      // Has to be set before WriteDirectory, since the comment belongs to the record that closes
      // the archive.
      writer.SetComment(Comment);
      writer.AddFile(dir / "src/a.bin", false);
      writer.AddFile(dir / "src/b.txt", true);
      writer.WriteDirectory();
      writer.Verify();
    }
    EXPECT_EQ(GetSegmentCount(zip), Segment == 0 ? 0 : 1);
    std::string Read;
    EXPECT_TRUE(ReadZipComment(zip, Read));
    EXPECT_EQ(Read, Comment);
    // Finding the directory is the point here: its end record no longer lies at a fixed distance
    // from the end of the file once a comment follows.
    TZipRead reader(zip, "");
    reader.ReadDirectory();
    EXPECT_EQ(reader.Comment(), Comment);
    ASSERT_EQ(reader.Directory().size(), 2u);
    reader.ExtractToFile(0, dir / "a.out", false);
    EXPECT_EQ(ReadFileBytes(dir / "a.out"), ReadFileBytes(dir / "src/a.bin"));
    const auto seven = zvtest::Run("7z t " + ShellQuote(zip));
    EXPECT_EQ(seven.exitCode, 0) << seven.out;
  }
  std::string None = "left";
  // A missing archive is answered with false, not with an exception.
  EXPECT_FALSE(ReadZipComment(dir / "missing.zip", None));
}

TEST_F(ZipWriteSplitTest, RenameAndDeleteTakeEverySegment) {
  // 2,500,000 bytes in segments of 1 MiB make three files: .z01, .z02 and the .zip.
  WriteFileBytes(dir / "f.bin", RandomBytes(2500000, 6));
  {
    TZipWrite writer(dir / "set.zip", dir.path(), 1 << 20, "");
    writer.AddFile(dir / "f.bin", false);
    writer.WriteDirectory();
    writer.RenameZipFile(dir / "moved.zip");
  }
  for (const char* gone : {"set.zip", "set.z01", "set.z02"}) EXPECT_FALSE(fs::exists(dir / gone));
  for (const char* there : {"moved.zip", "moved.z01", "moved.z02"})
    EXPECT_TRUE(fs::exists(dir / there)) << there;
  EXPECT_EQ(zvtest::Run("7z t " + ShellQuote(dir / "moved.zip")).exitCode, 0);

  const auto before = FolderContents(dir.path());
  // Deleting must work in both states: while the set is still unfinished and after WriteDirectory
  // has put it in place.
  for (const bool written : {false, true}) {
    TZipWrite writer(dir / "other.zip", dir.path(), 1 << 20, "");
    writer.AddFile(dir / "f.bin", false);
    if (written) writer.WriteDirectory();
    writer.DeleteZipFile();
  }
  EXPECT_EQ(FolderContents(dir.path()), before);
}

// A run writes its set under a hidden name and frees the writer before it
// puts the set in place: a cleanup beside it must take the set for a
// living one until then, and for a leftover once the run lets it go.
TEST_F(ZipWriteSplitTest, ASetUnderAHiddenNameStaysLivingWhileItsRunKeepsTheLock) {
  WriteFileBytes(dir / "f.bin", RandomBytes(2500000, 6));
  const std::string Temp = TempFileName(".set.zip", TempUniqueValue());
  // Cuts off ".zip", because the numbered parts share the rest of the hidden name.
  const std::string Base = Temp.substr(0, Temp.size() - 4);
  // Declared outside the writer's scope, so that the lock outlives the writer.
  TFsFd Kept;
  {
    TZipWrite writer(dir / Temp, dir.path(), 1 << 20, "");
    writer.AddFile(dir / "f.bin", false);
    writer.WriteDirectory();
    // Moves the hold on the name into Kept; 0 means success.
    ASSERT_EQ(writer.KeepNameLock(Kept), 0u);
  }
  TFsFd Folder;
  ASSERT_EQ(FsOpen(dir.path(), O_RDONLY | O_DIRECTORY, 0, Folder), 0u);
  const std::vector<std::string> Names = {Base + ".z01", Base + ".z02", Temp};
  for (const std::string& Name : Names) {
    ASSERT_TRUE(fs::exists(dir / Name)) << Name;
    EXPECT_TRUE(TempIsLivingAt(Folder.Get(), Name)) << Name;
  }
  // One lock stands for the whole set, so closing it turns all three files into leftovers at once.
  Kept.Close();
  for (const std::string& Name : Names) EXPECT_FALSE(TempIsLivingAt(Folder.Get(), Name)) << Name;
}

// --- Safety: temporary name, growth, cancel, damage -------------------------------------

TEST_F(ZipWriteTest, ArchiveAppearsOnlyWhenComplete) {
  WriteFileBytes(dir / "a.txt", Text(1000));
  const std::string zip = dir / "out.zip";
  // A former file of the same name, not even an archive, which makes any early write to the target
  // visible.
  WriteFileBytes(zip, "former archive");
  const auto before = FolderContents(dir.path());
  {
    TZipWrite writer(zip, dir.path(), "");
    writer.AddFile(dir / "a.txt", true);
    EXPECT_EQ(ReadFileBytes(zip), "former archive");
  }
  EXPECT_EQ(ReadFileBytes(zip), "former archive") << "a writer without directory changes nothing";
  EXPECT_EQ(FolderContents(dir.path()), before) << "and leaves nothing behind";

  {
    TZipWrite writer(zip, dir.path(), "");
    writer.AddFile(dir / "a.txt", true);
    writer.WriteDirectory();
  }
  // The listing is unchanged because out.zip existed before: it was replaced, and no working file
  // stayed beside it.
  EXPECT_EQ(FolderContents(dir.path()), before);
  EXPECT_EQ(zvtest::Run("unzip -t " + ShellQuote(zip)).exitCode, 0);
}

// The new archive is a single file, so the numbered parts of the former set have to go. Left in
// place, they would look like parts of the new one.
TEST_F(ZipWriteTest, FormerSplitSetIsReplacedAsAWhole) {
  WriteFileBytes(dir / "big.bin", RandomBytes(2500000, 4));
  WriteFileBytes(dir / "a.txt", "small\n");
  const std::string zip = dir / "set.zip";
  {
    TZipWrite writer(zip, dir.path(), 1 << 20, "");
    writer.AddFile(dir / "big.bin", false);
    writer.WriteDirectory();
  }
  ASSERT_TRUE(fs::exists(dir / "set.z02"));
  {
    TZipWrite writer(zip, dir.path(), "");
    writer.AddFile(dir / "a.txt", true);
    writer.WriteDirectory();
  }
  EXPECT_FALSE(fs::exists(dir / "set.z01"));
  EXPECT_FALSE(fs::exists(dir / "set.z02"));
  EXPECT_EQ(zvtest::Run("unzip -t " + ShellQuote(zip)).exitCode, 0);
}

TEST_F(ZipWriteTest, FileThatGrowsWhileAddedKeepsItsStartingSize) {
  const std::string original = RandomBytes(256 * 1024, 11);
  // MaxSize 0 means no splitting. With 200,000 the 262,144 bytes cross one boundary, so the limit
  // on the size must hold across a segment change too.
  struct {
    const char* Label;
    int64_t MaxSize;
    bool Compress;
  } cases[] = {{"deflated", 0, true}, {"stored split", 200000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string file = dir / "growing.log";
    WriteFileBytes(file, original);
    const std::string zip = dir / (std::string("grow-") + (c.Compress ? "d" : "s") + ".zip");
    {
      // The last argument is a buffer of 16 KiB, a sixteenth of the file, so most of it is still
      // unread when the first progress report comes.
      TZipWrite writer(zip, dir.path(), c.MaxSize, "", 0, 16 * 1024);
      bool grown = false;
      writer.SetOnProgress([&](TFileAction, int64_t, bool) {
        if (grown) return;
        grown = true;
        // The stream is a temporary that closes at the end of the statement, so the added bytes
        // are in the file before the writer reads on.
        std::ofstream(file, std::ios::app | std::ios::binary) << RandomBytes(1 << 20, 12);
      });
      writer.AddFile(file, c.Compress);
      EXPECT_TRUE(grown);
      EXPECT_EQ(writer.Directory()[0].Header->USize, static_cast<int64_t>(original.size()));
      // The callback refers to grown, which is declared after the writer and so ends before it; it
      // must be gone by then.
      writer.SetOnProgress(nullptr);
      writer.WriteDirectory();
      writer.Verify();
    }
    const std::string joined = dir / "joined.zip";
    std::string tested = zip;
    if (c.MaxSize > 0) {
      ASSERT_EQ(zvtest::Run("zip -q -s 0 " + ShellQuote(zip) + " --out " + ShellQuote(joined)).exitCode, 0);
      tested = joined;
    }
    EXPECT_EQ(zvtest::Run("unzip -t " + ShellQuote(tested)).exitCode, 0);
    const auto content = zvtest::Run("unzip -p " + ShellQuote(tested) + " growing.log");
    EXPECT_TRUE(content.out == original) << "extracted " << content.out.size() << " bytes";
    fs::remove(joined);
  }
}

TEST_F(ZipWriteTest, CancelDuringAddRaises384AndCutsTheEntryOff) {
  WriteFileBytes(dir / "first.txt", "first\n");
  WriteFileBytes(dir / "large.bin", RandomBytes(4 << 20, 13));
  WriteFileBytes(dir / "last.txt", "last\n");
  const std::string zip = dir / "out.zip";
  {
    // 64 KiB blocks give the 4 MiB file many reports, so the cancel at 256 KiB falls well inside
    // the entry.
    TZipWrite writer(zip, dir.path(), "", 0, 64 * 1024);
    writer.AddFile(dir / "first.txt", true);
    // The position a cancelled entry must return to. Without that cut, the directory would follow
    // half an entry.
    const int64_t afterFirst = writer.FilePosition();
    writer.SetOnProgress([&writer](TFileAction, int64_t count, bool) {
      if (count > 256 * 1024) writer.Cancel();
    });
    try {
      writer.AddFile(dir / "large.bin", true);
      ADD_FAILURE() << "the add was not cancelled";
    } catch (const EZipError& e) {
      EXPECT_EQ(e.ZipError, 384u | errOriginZip);
      EXPECT_EQ(std::string(e.what()), "Error adding file to \"" + zip + "\"");
    }
    EXPECT_EQ(writer.Directory().size(), 1u);
    EXPECT_EQ(writer.FilePosition(), afterFirst) << "back behind the first entry";
    // A cancelled writer adds nothing more.
    EXPECT_THROW(writer.AddFile(dir / "last.txt", true), EZipError);
    writer.SetOnProgress(nullptr);
    // Cancelling stops adds but not the closing: the entries finished before it still make a valid
    // archive.
    writer.WriteDirectory();
  }
  EXPECT_EQ(zvtest::Run("unzip -t " + ShellQuote(zip)).exitCode, 0);
  EXPECT_EQ(PythonEntries(dir, zip).size(), 1u);
}

TEST_F(ZipWriteTest, VerifyFindsDamageAfterWriting) {
  WriteFileBytes(dir / "a.txt", Text(20000));
  WriteFileBytes(dir / "b.txt", Text(30000));
  // An entry without password is checked by its CRC, an encrypted one by its authentication code.
  // Both must lead to the same error.
  for (const std::string password : {"", kPassword}) {
    SCOPED_TRACE(password.empty() ? "CRC" : "authentication code");
    const std::string zip = dir / "out.zip";
    TZipWrite writer(zip, dir.path(), password);
    writer.AddFile(dir / "a.txt", true);
    writer.AddFile(dir / "b.txt", true);
    writer.WriteDirectory();
    // Passes on the undamaged archive first, so the failure below can only come from the changed
    // byte.
    writer.Verify();
    const TPkHeader& last = *writer.Directory()[1].Header;
    {
      // A byte in the middle of b.txt's data (behind header, name and the
      // AES extra of an encrypted entry).
      const int64_t at = last.Offset + 30 + 5 + (password.empty() ? 0 : 11) + last.CSize / 2;
      // Opened for reading and writing together, which keeps the content; writing alone would
      // empty the file.
      std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
      f.seekg(at);
      const char c = static_cast<char>(f.get());
      // Reading moved the position on by one, so it is set back to overwrite the same byte. XOR
      // with a value other than zero always changes it.
      f.seekp(at);
      f.put(static_cast<char>(c ^ 0x55));
    }
    try {
      writer.Verify();
      ADD_FAILURE() << "damage not found";
    } catch (const EZipError& e) {
      // The mask drops the origin bits and keeps severity and kind.
      EXPECT_EQ(e.ZipError & 0xFFF, static_cast<uint32_t>(errError | ekVerify));
      EXPECT_EQ(std::string(e.what()), "Error verifying \"b.txt\"");
    }
  }
}

TEST_F(ZipWriteTest, FullDestinationFailsAndLeavesNothingBehind) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a small disk needs root";
  // The source lies outside the small disk, so the 3 MiB meet the 2 MiB limit in the archive only.
  WriteFileBytes(dir / "big.bin", RandomBytes(3 << 20, 14));
  struct {
    const char* Label;
    int64_t MaxSize;
    bool GiveUp;
    // Kinds accepted as the cause. Without segments the shortage may appear as a failed write or
    // as missing space.
    std::vector<uint32_t> Kinds;
  } cases[] = {
      {"segment switch with OnFullDisk giving up", 1 << 20, true, {ekDiskSpace}},
      {"disk runs full while writing", 0, false, {ekWrite, ekDiskSpace}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string target = dir / "disk";
    zvtest::ScopedTmpfs disk(target, "2m");
    ASSERT_TRUE(disk.Mounted());
    bool asked = false;
    try {
      TZipWrite writer(target + "/out.zip", dir.path(), c.MaxSize, "");
      // Returning true gives up. A return of false would ask the writer to go on, which needs
      // space that never comes on this disk.
      writer.SetOnFullDisk([&] {
        asked = true;
        return c.GiveUp;
      });
      try {
        writer.AddFile(dir / "big.bin", false);
        ADD_FAILURE() << "the add succeeded";
      } catch (const EZipError& e) {
        const uint32_t kind = e.ZipError & 0xFF;
        EXPECT_NE(std::find(c.Kinds.begin(), c.Kinds.end(), kind), c.Kinds.end()) << kind;
        EXPECT_EQ(e.ZipError & 0xF00, errError);
        EXPECT_TRUE(writer.ErrorFlag()) << "the destination is to blame";
      }
    } catch (const EZipError& e) {
      ADD_FAILURE() << e.what();
    }
    // The question belongs to the change of segments, so the archive in one piece must fail
    // without asking.
    EXPECT_EQ(asked, c.GiveUp);
    // Examined after the writer is gone but with the disk still mounted, as disk is declared
    // outside the try block.
    EXPECT_TRUE(FolderContents(target).empty());
  }
}

// An entry made ahead goes out with its header in one write, or in a split
// set from memory into the part it starts in: a disk that fills up in it is
// still a full disk, which lets the run ask for another medium.
TEST_F(ZipWriteTest, AFullDiskUnderAnEntryMadeAheadIsAFullDisk) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a small disk needs root";
  const std::string src = dir / "entry.bin";
  // 48 KiB, more than the 16 KiB that the filler below leaves free, and also more than one 32 KiB
  // part.
  WriteFileBytes(src, RandomBytes(48 << 10, 5));
  TWin32FindData found;
  ASSERT_EQ(GetFindData(src, found), 0u);
  struct {
    const char* Label;
    int64_t Part;
  } const cases[] = {{"one archive", 0}, {"split set, the entry crossing a part", 32 << 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string target = dir / "disk";
    zvtest::ScopedTmpfs disk(target, "1m");
    ASSERT_TRUE(disk.Mounted());
    WriteFileBytes(target + "/filler", std::string((1 << 20) - (16 << 10), 'f'));
    TZipWrite writer(target + "/out.zip", dir.path(), c.Part, "");
    std::unique_ptr<TCopyThread> worker;
    // PrepareFile describes the entry and creates the worker for its data, but does not start it.
    // The caller starts it and waits, and AddPrepared then only has to put the result into the
    // archive.
    auto entry = writer.PrepareFile(src, src, found, false, nullptr, worker);
    ASSERT_TRUE(worker);
    worker->Start();
    worker->WaitFor();
    // A split set begins with its marker.
    const int64_t before = writer.FilePosition();
    int ratio = 0;
    try {
      writer.AddPrepared(*entry, worker.get(), ratio);
      ADD_FAILURE() << "the add succeeded";
    } catch (const EZipError& e) {
      EXPECT_EQ(e.ZipError & 0xFF, static_cast<uint32_t>(ekDiskSpace)) << e.what();
      // Marks the destination as the cause, as opposed to a source that cannot be read.
      EXPECT_TRUE(writer.ErrorFlag());
    }
    EXPECT_EQ(writer.FilePosition(), before) << "the entry is cut off again";
  }
}

// --- Other adds and removals ------------------------------------------------------------

TEST_F(ZipWriteTest, RemLastDirDropsOnlyAFolder) {
  fs::create_directories(dir / "src/empty");
  WriteFileBytes(dir / "src/zero.dat", "");
  const std::string zip = dir / "out.zip";
  TZipWrite writer(zip, dir / "src", "");
  const int64_t start = writer.FilePosition();
  writer.AddDir(dir / "src/empty");
  EXPECT_GT(writer.FilePosition(), start);
  // Gives the name of the removed folder and takes its header off the archive, so the position is
  // back at the start.
  EXPECT_EQ(writer.RemLastDir(), "empty/");
  EXPECT_EQ(writer.FilePosition(), start);
  EXPECT_TRUE(writer.IsEmpty());
  writer.AddFile(dir / "src/zero.dat", true);
  // Both kinds of entry have no data, so a size of 0 must not be enough to take the last one for a
  // folder.
  EXPECT_EQ(writer.RemLastDir(), "") << "an empty file is no folder";
  EXPECT_EQ(writer.Directory().size(), 1u);
  writer.WriteDirectory();
  EXPECT_EQ(zvtest::Run("unzip -t " + ShellQuote(zip)).exitCode, 0);
}

TEST_F(ZipWriteTest, AddDirIgnoresBaseAndNonFolders) {
  WriteFileBytes(dir / "file.txt", "x");
  TZipWrite writer(dir / "out.zip", dir.path(), "");
  // The base with and without "/", a missing path and a file: each is passed over without an entry
  // and without an exception.
  for (const std::string& name : {dir.path(), dir.path() + "/", dir / "missing", dir / "file.txt"})
    writer.AddDir(name);
  EXPECT_TRUE(writer.IsEmpty());
}

TEST_F(ZipWriteTest, AddFilesTakesEveryMaskAndReportsFailures) {
  const std::string src = dir / "src";
  // Matches a mask but is a folder, so it must be neither added nor reported.
  fs::create_directories(src + "/folder.txt");
  WriteFileBytes(src + "/a.txt", "a");
  WriteFileBytes(src + "/b.log", "b");
  WriteFileBytes(src + "/c.dat", "c");
  // A named pipe matches "*.txt" too. Reading one could wait forever for a writer, so it has to be
  // refused and reported.
  ASSERT_EQ(mkfifo((src + "/pipe.txt").c_str(), 0644), 0);
  const std::string zip = dir / "out.zip";
  int count = 0;
  std::vector<std::string> errors;
  {
    TZipWrite writer(zip, src, "");
    // a.txt fits two of the three masks and still counts once. With b.log that makes two entries,
    // and c.dat fits none.
    writer.AddFiles(src, "*.txt;*.log;a.*", "sub/", count, &errors);
    writer.WriteDirectory();
  }
  EXPECT_EQ(count, 2);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("pipe.txt"), std::string::npos) << errors[0];
  auto seen = PythonEntries(dir, zip);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen.count("sub/a.txt"));
  EXPECT_TRUE(seen.count("sub/b.log"));
}

TEST_F(ZipWriteTest, StreamEntryIsReadableAndKeepsItsName) {
  const std::string zip = dir / "out.zip";
  const std::string report = Text(5000);
  {
    TZipWrite writer(zip, dir.path(), kPassword);
    // The writer owns the stream. Although it has a password, such entries stay readable without
    // one, which the method shows: 8 and not 99.
    writer.AddStream(std::make_unique<TMemoryStream>(report), "report \xE2\x82\xAC.txt", true);
    writer.AddStream(std::make_unique<TMemoryStream>(std::string()), "empty.txt", true);
    writer.WriteDirectory();
  }
  auto seen = PythonEntries(dir, zip);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen["report \xE2\x82\xAC.txt"].Method, 8u) << "never encrypted";
  EXPECT_EQ(seen["empty.txt"].Method, 0u);
  const auto content = zvtest::Run("unzip -p " + ShellQuote(zip) + " 'report*'");
  EXPECT_EQ(content.out, report);
  EXPECT_EQ(zvtest::Run("unzip -t " + ShellQuote(zip)).exitCode, 0);
}

// Entries whose data workers make ahead, side by side and finished in any
// order, give the archive of the same files added one after the other: the
// same bytes where nothing is random (AES salts are), and for AES one the
// tools accept and read back alike. A source that is gone fails as it does
// when added directly, and is cut off alike.
TEST_F(ZipWriteTest, EntriesMadeAheadGiveTheArchiveOfDirectAdds) {
  const std::string src = dir / "src";
  fs::create_directories(src);
  // The sizes reach the different ways an entry can go: empty, a few bytes, below one part, beyond
  // several parts and large enough for blocks.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", Text(40000)},          {"b.bin", RandomBytes(70000, 3)},
      {"c.dat", ""},                   {"d.txt", Text(1536 * 1024)},  // deflated in blocks
      {"e.txt", "a short line\n"},     {"f.bin", RandomBytes(300000, 4)},
      // Small entries of which some cross the end of a 64 KiB part.
      {"g.bin", RandomBytes(30000, 6)}, {"h.bin", RandomBytes(30000, 7)},
      {"i.bin", RandomBytes(30000, 8)}};
  for (const auto& [name, data] : files) WriteFileBytes(src + "/" + name, data);
  struct {
    const char* Label;
    int64_t Segment;
    const char* Password;
    bool Compress;
  } const cases[] = {
      {"deflated", 0, "", true},
      {"stored", 0, "", false},
      {"split set", 65536, "", true},
      // Entries that fit their part go out with their header, the rest
      // runs on into the next part.
      {"split set, stored", 65536, "", false},
      {"AES", 0, kPassword, true},
      {"AES split set", 65536, kPassword, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string direct = dir / "direct.zip";
    const std::string ahead = dir / "ahead.zip";
    // Removes both archives of the case before, numbered parts included. An old part would
    // otherwise be compared as if it belonged to the present set.
    for (const std::string& zip : {direct, ahead}) {
      for (const auto& n : FolderContents(dir.path()))
        if (n.rfind(fs::path(zip).stem().string() + ".z", 0) == 0) fs::remove(dir / n);
    }
    const std::string gone = src + "/gone.txt";
    const auto expectGoneRaises = [&](const std::function<void()>& add) {
      try {
        add();
        ADD_FAILURE() << "nothing raised";
      } catch (const EZipError& e) {
        EXPECT_EQ(e.ZipError, errOriginZip | errError | ekOpen) << e.what();
      }
    };
    // Stands for what a folder listing said about a file that has vanished since: the writer gets
    // these data and meets the loss only on opening the file.
    TWin32FindData goneData;
    goneData.LastWriteTime = CurrentFileTime();
    {
      TZipWrite writer(direct, src, c.Segment, c.Password, 3);
      int ratio = 0;
      for (const auto& [name, data] : files) {
        // The lost file is tried right before e.txt, in both ways of adding. A remainder of it
        // would shift all entries that follow.
        if (name == "e.txt")
          expectGoneRaises([&] { writer.AddFileFrom(gone, gone, goneData, ratio, c.Compress); });
        writer.AddFile(src + "/" + name, c.Compress);
      }
      writer.WriteDirectory();
    }
    {
      TZipWrite writer(ahead, src, c.Segment, c.Password, 3);
      std::vector<std::unique_ptr<TZipWrite::TPrepared>> entries;
      std::vector<std::unique_ptr<TCopyThread>> workers;
      for (const auto& [name, data] : files) {
        if (name == "e.txt") {
          // An empty slot goes in first and PrepareFile fills it through the reference, which
          // keeps entries and workers at equal indices.
          workers.emplace_back();
          entries.push_back(writer.PrepareFile(gone, gone, goneData, c.Compress, nullptr, workers.back()));
        }
        TWin32FindData found;
        ASSERT_EQ(GetFindData(src + "/" + name, found), 0u);
        workers.emplace_back();
        entries.push_back(
            writer.PrepareFile(src + "/" + name, src + "/" + name, found, c.Compress, nullptr,
                               workers.back()));
      }
      // The last made first.
      for (auto worker = workers.rbegin(); worker != workers.rend(); ++worker) (*worker)->Start();
      for (auto& worker : workers) worker->WaitFor();
      // The order of the entries in the archive is the order of these calls, not the order in
      // which the workers started or finished.
      for (size_t i = 0; i < entries.size(); ++i) {
        int ratio = 0;
        // Index 4 is the lost file, behind a.txt, b.bin, c.dat and d.txt. Its worker has already
        // failed, but the error is raised only here, where a direct add would raise it.
        if (i == 4) {
          expectGoneRaises([&] { writer.AddPrepared(*entries[i], workers[i].get(), ratio); });
          continue;
        }
        writer.AddPrepared(*entries[i], workers[i].get(), ratio);
      }
      writer.WriteDirectory();
    }
    // Every part the same: a split set made ahead is laid out as one added
    // entry by entry (AES salts differ from run to run).
    for (int part = 0; c.Segment > 0 && !*c.Password; ++part) {
      // Starts with part 0 and ends at the first name that does not exist; the closing .zip is
      // compared further down.
      const std::string directPart = SegmentName(direct, part);
      if (!fs::exists(directPart)) break;
      EXPECT_TRUE(ReadFileBytes(directPart) == ReadFileBytes(SegmentName(ahead, part)))
          << "part " << part;
    }
    // Salts make the encrypted bytes differ, so these archives are compared by what 7z extracts
    // from them, or for split sets by its test alone.
    if (*c.Password) {
      if (c.Segment > 0) {
        EXPECT_EQ(zvtest::Run("7z t " + ShellQuote("-p" + std::string(kPassword)) + " " +
                              ShellQuote(ahead))
                      .exitCode,
                  0);
        continue;
      }
      for (const std::string& zip : {direct, ahead}) {
        const std::string out = dir / ("out-" + fs::path(zip).stem().string());
        const auto seven = zvtest::Run("7z x -y " + ShellQuote("-p" + std::string(kPassword)) +
                                       " -o" + ShellQuote(out) + " " + ShellQuote(zip));
        ASSERT_EQ(seven.exitCode, 0) << seven.out;
        EXPECT_EQ(zvtest::Run("diff -r " + ShellQuote(src) + " " + ShellQuote(out)).exitCode, 0);
      }
      continue;
    }
    EXPECT_TRUE(ReadFileBytes(direct) == ReadFileBytes(ahead));
    if (c.Segment > 0) {
      EXPECT_EQ(zvtest::Run("7z t " + ShellQuote(ahead)).exitCode, 0);
    } else {
      ExpectToolsAccept(ahead);
    }
  }
}

TEST_F(ZipWriteTest, FailuresRaiseTheirCodes) {
  // Each Action builds its own writer, and the code is compared whole, with origin and severity.
  struct {
    const char* Label;
    uint32_t Code;
    std::function<void()> Action;
  } cases[] = {
      {"archive folder missing", errError | ekCreate,
       [&] { TZipWrite writer(dir / "no/such/out.zip", dir.path(), ""); }},
      {"source missing", errError | ekNotFound,
       [&] {
         TZipWrite writer(dir / "a.zip", dir.path(), "");
         // This short form looks the file up itself, so a missing one is ekNotFound. When the
         // caller brings the find data, the same loss shows as ekOpen, as in the test before.
         writer.AddFile(dir / "missing.txt", true);
       }},
      {"source is a folder", errError | ekOpen,
       [&] {
         fs::create_directories(dir / "folder");
         TZipWrite writer(dir / "b.zip", dir.path(), "");
         int ratio = 0;
         writer.AddFile(dir / "folder", "folder", TWin32FindData(), ratio, true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    try {
      c.Action();
      ADD_FAILURE() << "nothing raised";
    } catch (const EZipError& e) {
      EXPECT_EQ(e.ZipError, c.Code | errOriginZip) << e.what();
    }
  }
  // A failed add followed by no WriteDirectory leaves no archive under the final name.
  EXPECT_FALSE(fs::exists(dir / "a.zip"));
}

}  // namespace

// Linux extractors take the stored name bytes as they are unless bit 11
// says UTF-8: every name beyond ASCII must come out byte for byte.
TEST_F(ZipWriteTest, NonAsciiNamesComeOutOfUnzipAnd7zUnchanged) {
  const std::string src = dir / "src";
  // In the third name the literal is split after \x9F: the e that follows is a hex digit and would
  // be read as part of the escape.
  const std::vector<std::string> names = {
      "plain.txt", "\xC3\x84.txt" /* Ä */, "\xC3\x96l/stra\xC3\x9F" "e.txt" /* Öl/straße */,
      "caf\xC3\xA9.txt" /* café */, "\xE2\x82\xAC.txt" /* € */, "\xE6\x97\xA5\xE6\x9C\xAC.txt" /* 日本 */};
  for (const std::string& n : names) {
    fs::create_directories(fs::path(src + "/" + n).parent_path());
    // Each file contains its own name, so files that came out under each other's names would be
    // noticed.
    WriteFileBytes(src + "/" + n, n);
  }
  const std::string zip = dir / "names.zip";
  {
    TZipWrite writer(zip, src, "");
    AddTree(writer, src);
    writer.WriteDirectory();
  }
  // Lists regular files with their path relative to root, sorted, so the source and both outputs
  // are comparable.
  const auto filesUnder = [](const std::string& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) found.push_back(fs::relative(e.path(), root).string());
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> expected = filesUnder(src);
  ASSERT_EQ(expected.size(), names.size());
  const struct {
    const char* tool;
    std::string command;
    std::string out;
  } extractors[] = {
      {"unzip", "unzip -q " + ShellQuote(zip) + " -d " + ShellQuote(dir / "unzip"), dir / "unzip"},
      {"7z", "7z x -y " + ShellQuote("-o" + (dir / "7z")) + " " + ShellQuote(zip), dir / "7z"},
  };
  for (const auto& x : extractors) {
    SCOPED_TRACE(x.tool);
    // A UTF-8 locale keeps the tools from converting the names to the character set of the machine
    // running the test.
    const auto result = zvtest::Run("LC_ALL=C.UTF-8 " + x.command);
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(filesUnder(x.out), expected);
    for (const std::string& n : names) EXPECT_EQ(ReadFileBytes(x.out + "/" + n), n) << n;
  }
}

// --- Archives of many entries ---------------------------------------------------------

// The writer keeps only its latest entries listed; the records of the
// others wait in its store. Every entry still comes out in order, with the
// right position in the name placeholders of encrypted names, in the right
// segment of a split set, and is read back by Verify.
TEST_F(ZipWriteTest, ArchiveOfManyEntriesKeepsEveryEntryInOrder) {
  struct TCase {
    const char* Label;
    std::string Password;
    bool EncryptNames;
    int64_t Segment;
  };
  const TCase cases[] = {
      {"plain", "", false, 0},
      {"AES with encrypted names", kPassword, true, 0},
      {"split set", "", false, 64 << 10},
  };
  const std::string source = dir / "source.txt";
  const std::string content = Text(700);
  WriteFileBytes(source, content);
  constexpr int kEntries = 1100;
  // Spreads the entries over folders of a hundred: 600 gives d6/f0600.txt and 1099 gives
  // d10/f1099.txt.
  auto nameOf = [](int i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%d/f%04d.txt", i / 100, i);
    return std::string(name);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string zip = dir / "many.zip";
    {
      TZipWrite writer(zip, dir.path(), c.Segment, c.Password, 3);
      // Where the writer may keep the records that no longer fit its list.
      writer.SetTempDir(dir.path());
      writer.SetEncryptNames(c.EncryptNames);
      for (int i = 0; i < kEntries; ++i) writer.AddFile(source, nameOf(i), true);
      // EntryCount covers all entries, while Directory() holds just the latest ones, so an index
      // into Directory() is not the number of an entry.
      EXPECT_EQ(writer.EntryCount(), kEntries);
      EXPECT_LT(writer.Directory().size(), 2 * TZipWrite::kZipListedEntries);
      EXPECT_EQ(writer.Directory().back().Name, nameOf(kEntries - 1));
      EXPECT_FALSE(writer.IsEmpty());
      writer.WriteDirectory();
      writer.Verify();
      if (c.Segment > 0) {
        EXPECT_GE(writer.NumberOfSegments(), 3);
      }
    }
    TZipRead reader(zip, c.Password, 3);
    reader.ReadDirectory();
    ASSERT_EQ(reader.Directory().size(), static_cast<size_t>(kEntries));
    // Reads all names back from the finished directory, since a record lost or swapped in the
    // store would show only there.
    for (int i = 0; i < kEntries; ++i) ASSERT_EQ(reader.Filename(i), nameOf(i));
    // One entry from the beginning, which left the list long ago, one from the middle and the last
    // one.
    for (int i : {3, 600, kEntries - 1}) EXPECT_NO_THROW(reader.CompareToFile(i, source)) << i;
    if (c.Segment > 0) continue;
    const auto seven = zvtest::Run("7z t -p" + ShellQuote(c.Password.empty() ? "x" : c.Password) +
                                   " " + ShellQuote(zip));
    EXPECT_EQ(seven.exitCode, 0) << seven.out;
  }
}

// Verify reads back the entries that left the list too, and names the one
// that was damaged.
TEST_F(ZipWriteTest, VerifyFindsDamageInAnEarlyEntryOfManyEntries) {
  const std::string source = dir / "source.txt";
  WriteFileBytes(source, Text(2000));
  const std::string zip = dir / "many.zip";
  TZipWrite writer(zip, dir.path(), "");
  // Stored: the flipped byte is wrong data, not a broken deflate stream.
  for (int i = 0; i < 1100; ++i) writer.AddFile(source, "f" + std::to_string(i), false);
  writer.WriteDirectory();
  writer.Verify();
  // A separate reader supplies the offset, because the writer's own list no longer begins with the
  // first entry.
  TZipRead reader(zip, "");
  reader.ReadDirectory();
  const TZipDirEntry fifthEntry = reader.Directory()[5];
  const TPkHeader& fifth = *fifthEntry.Header;
  {
    // Behind the 30 fixed bytes and the two of "f5", halfway into the data: stored, the 2000 bytes
    // put it at 1000.
    const int64_t at = fifth.Offset + 30 + 2 + fifth.CSize / 2;
    std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    const char c = static_cast<char>(f.get());
    f.seekp(at);
    f.put(static_cast<char>(c ^ 0x55));
  }
  try {
    writer.Verify();
    ADD_FAILURE() << "damage not found";
  } catch (const EZipError& e) {
    EXPECT_EQ(e.ZipError & 0xFFF, static_cast<uint32_t>(errError | ekVerify));
    EXPECT_EQ(std::string(e.what()), "Error verifying \"f5\"");
  }
}

// What the writer holds per entry does not grow with the entries: 20,000
// entries need little more heap than the first few hundred. Measured as the
// heap of this thread (the writer lists its entries on the caller's
// thread), not timed.
TEST_F(ZipWriteTest, HeapStaysBoundedWhateverTheNumberOfEntries) {
  const std::string zip = dir / "many.zip";
  TZipWrite writer(zip, dir.path(), "");
  writer.SetTempDir(dir.path());
  auto addSome = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      writer.AddStream(std::make_unique<TMemoryStream>(std::string("x")),
                       "folder/entry " + std::to_string(i) + ".txt", false);
  };
  // A run-up that lets the list and the buffers reach their lasting size before the first
  // measurement.
  addSome(0, 2000);
  const size_t before = mallinfo2().uordblks;
  addSome(2000, 22000);
  const size_t after = mallinfo2().uordblks;
  // Both values are unsigned, so a heap that shrank would otherwise wrap round to a huge growth.
  const size_t growth = after > before ? after - before : 0;
  // 2 MiB over 20,000 entries are about 105 bytes each, so a writer that kept name and header of
  // each one in memory would be expected to exceed it.
  EXPECT_LT(growth, size_t(2) << 20) << "heap grew by " << growth << " bytes for 20,000 entries";
  writer.WriteDirectory();
  TZipRead reader(zip, "");
  reader.ReadDirectory();
  // The small heap must not come from lost entries: all 22,000 have to be in the finished archive.
  EXPECT_EQ(reader.Directory().size(), 22000u);
  EXPECT_EQ(reader.Filename(21999), "folder/entry 21999.txt");
}
