/*
 * Tests text formatting, system error texts and stream hashing. The formatting tests run tables of
 * patterns and arguments through SafeFormat. The hash tests share a fixture that keeps the same
 * bytes in memory and in a temporary file: GetStreamHash reads the first through a stream,
 * command-line tools read the second, and the two digests must agree. Two small stream classes
 * imitate a file that ends too soon and a device that fails.
 */
#include "core/ErrorTexts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/Streams.h"
#include "core/StringUtils.h"
#include "support/TestStreams.h"
#include "support/TestSupport.h"

namespace {

struct FormatCase {
  const char* pattern;
  TFormatArgs args;
  // Left empty in the table of bad patterns, whose loop builds the expected text from the pattern
  // itself.
  std::string expected;
};

TEST(SafeFormat, FormatsTheClassLibraryPatternLanguage) {
  // An explicit index also moves the position for later specifiers: in "%1:s %s" the first takes
  // argument 1 and the second goes on with argument 2, giving "b c". In "%*:s" the star reads the
  // index from argument 0, here 1, so "b" is printed. Width and precision count characters, not
  // bytes: "Größe" has five, so width 6 adds one space. A negative star width justifies left.
  const FormatCase cases[] = {
      {"%s", {"a"}, "a"},
      {"%d files", {5}, "5 files"},
      {"%d", {-42}, "-42"},
      {"%d", {uint64_t(18446744073709551615ull)}, "18446744073709551615"},
      {"%u", {-1}, "4294967295"},
      {"%u", {int64_t(-1)}, "18446744073709551615"},
      {"%x", {255}, "FF"},
      {"%X", {0xabcu}, "ABC"},
      {"%x", {-1}, "FFFFFFFF"},
      {" (0x%.8x)", {2u}, " (0x00000002)"},
      {"0x%.8x", {0x80070005u}, "0x80070005"},
      {"%.3d", {-5}, "-005"},
      {"%.1d", {1234}, "1234"},
      {"[%5d]", {42}, "[   42]"},
      {"[%-5d]", {42}, "[42   ]"},
      {"[%*d]", {6, 42}, "[    42]"},
      {"[%-*d]", {4, 7}, "[7   ]"},
      {"[%*d]", {-4, 7}, "[7   ]"},
      {"[%-10s]", {"ab"}, "[ab        ]"},
      {"[%6s]", {"Größe"}, "[ Größe]"},
      {"[%.3s]", {"Größe"}, "[Grö]"},
      {"[%.*s]", {2, "abc"}, "[ab]"},
      {"100%%", {}, "100%"},
      {"%s", {std::string("x%dy")}, "x%dy"},
      {"%s", {"a", "unused"}, "a"},
      {"%D", {7}, "7"},
      {"%1:s %0:s", {"a", "b"}, "b a"},
      {"%1:s %s", {"a", "b", "c"}, "b c"},
      {"%s%s (Version %d.%d, Build %d, %6:s)", {"Linux", " Pro", 6, 1, 7601, 0, "64-bit"},
       "Linux Pro (Version 6.1, Build 7601, 64-bit)"},
      {"%s%s - Service Pack %5:d (Version %2:d.%3:d, Build %4:d, %6:s)",
       {"Linux", "", 5, 1, 2600, 3, "32-bit"},
       "Linux - Service Pack 3 (Version 5.1, Build 2600, 32-bit)"},
      {"%*:s", {1, "b"}, "b"},
      {"%.2f", {3.14159}, "3.14"},
      {"%f", {2.5}, "2.50"},
      {"%.0f", {2.5}, "3"},
      {"%.0f", {-2.5}, "-3"},
      {"%.2f", {0.125}, "0.13"},
      {"%.1f", {0.15}, "0.1"},  // 0.15 lies below the tie in binary
      {"%.1f", {7}, "7.0"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {-0.00125}, "-1.25E-003"},
      {"%g", {1.5}, "1.5"},
      {"%g", {100.0}, "100"},
      {"%g", {1e20}, "1E20"},
      {"%g", {1e-7}, "1E-7"},
      {"%g", {0.0}, "0"},
      {"%f", {1.0 / 0.0}, "INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SafeFormat(c.pattern, c.args), c.expected) << "pattern: " << c.pattern;
}

TEST(SafeFormat, GroupsThousandsWithTheLocaleSeparator) {
  // Zero means that the locale has no separator; the digits then stand together, so the expected
  // text gets an empty string.
  char32_t sep = LocaleThousandSeparator();
  std::string s = sep ? CodePointToUtf8(sep) : std::string();
  EXPECT_EQ(SafeFormat("%.2n", {1234567.5}), "1" + s + "234" + s + "567.50");
  EXPECT_EQ(SafeFormat("%.0n", {-999.0}), "-999");
  EXPECT_EQ(SafeFormat("%.0n", {int64_t(12345)}), "12" + s + "345");
}

TEST(SafeFormat, BadPatternsAndArgumentsGiveTheFormatErrorText) {
  const FormatCase cases[] = {
      {"%d files", {"x"}, ""},          // text for a number
      {"%s", {5}, ""},                  // number for a text
      {"%x", {1.5}, ""},                // float for an integer
      {"%f", {"x"}, ""},                // text for a float
      {"%s and %s", {"a"}, ""},         // too few arguments
      {"%d", {}, ""},                   // none at all
      {"%5:s", {"a"}, ""},              // index beyond the arguments
      {"%*d", {"x", 5}, ""},            // width from a text
      {"%.*s", {1.5, "abc"}, ""},       // precision from a float
      {"50%", {}, ""},                  // pattern ends inside a specifier
      {"%-", {1}, ""},
      {"%12", {1}, ""},
      {"%.", {1}, ""},
      {"abc %q", {1}, ""},              // unknown type
      {"%p", {1}, ""},
      {"%999999999d", {1}, ""},         // absurd width: refused, not allocated
      {"%.999999999d", {1}, ""},
      {"%*d", {int64_t(1) << 40, 1}, ""},
      {"%.200f", {1.0}, ""},
      {"%5-d", {1}, ""},                // justification after the width
  };
  // The error text repeats the pattern with its specifiers unexpanded, so a caller can still see
  // which pattern failed.
  for (const auto& c : cases)
    EXPECT_EQ(SafeFormat(c.pattern, c.args), std::string("Format error: ") + c.pattern)
        << "pattern: " << c.pattern;
}

TEST(SystemErrorText, ShowsTheSystemTextWithoutItsNumber) {
  EXPECT_EQ(SystemErrorText(2), "The system cannot find the file specified");
  EXPECT_EQ(SystemErrorText(3), "The system cannot find the path specified");
  EXPECT_EQ(SystemErrorText(112), "There is not enough space on the disk");
  // A COM code that wraps a Windows error keeps its whole number.
  EXPECT_EQ(SystemErrorText(0x80070005), "Access is denied");
}

TEST(SystemErrorText, CodeWithoutTextShowsTheNumberOnly) {
  EXPECT_EQ(SystemErrorText(12345), "Error code = 0x00003039");
  // The low half is 5 here too, but without the 0x8007 prefix it must not be read as a wrapped
  // "Access is denied".
  EXPECT_EQ(SystemErrorText(0xC0000005), "Error code = 0xC0000005");
}

// ---------------------------------------------------------------------------

class HashTest : public ::testing::Test {
protected:
  // Without the i / 13 term the bytes would repeat every 256, and a 4096-byte block read twice or
  // out of order would leave the digest unchanged.
  void SetUp() override {
    // Not a multiple of any block size used below, and not text.
    for (int i = 0; i < 100003; ++i) data_ += static_cast<char>((i * 7919 + i / 13) & 0xFF);
    zvtest::WriteFileBytes(file_, data_);
  }
  // What a command-line tool says about the fixture (or its tail).
  std::string ToolDigest(const std::string& tool, int64_t skip = 0) {
    // tail counts bytes from 1, so skip 0 becomes +1, the whole file, and skip 5000 becomes +5001.
    std::string cmd = "tail -c +" + std::to_string(skip + 1) + " " + zvtest::ShellQuote(file_) +
                      " | " + tool;
    auto r = zvtest::Run(cmd);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The tools print the digest, then a space and the input's name; only the part before the
    // first space is wanted.
    return r.out.substr(0, r.out.find(' '));
  }

  zvtest::TempDir dir_;
  // Built from dir_, which must therefore stay declared before it.
  std::string file_ = dir_ / "fixture.bin";
  std::string data_;
};

TEST_F(HashTest, DigestsMatchTheCommandLineTools) {
  // The last row passes the bare number 7 and expects the MD5 digest.
  struct {
    int kind;
    const char* tool;
  } kinds[] = {{hkMd5, "md5sum"}, {hkSha1, "sha1sum"}, {hkSha256, "sha256sum"}, {7, "md5sum"}};
  for (const auto& k : kinds) {
    std::string expected = ToolDigest(k.tool);
    // Size 7 leaves a last block of one byte (14286 * 7 = 100002), 0x2000000 holds all the data at
    // once, and 0 must still give the full digest.
    for (int64_t block : {int64_t(7), int64_t(4096), int64_t(0x2000000), int64_t(0)}) {
      TMemoryStream stream(data_);
      std::string digest;
      ASSERT_TRUE(GetStreamHash(k.kind, stream, block, digest)) << k.tool << " block " << block;
      EXPECT_EQ(digest, expected) << k.tool << " block " << block;
    }
  }
}

TEST_F(HashTest, HashesFromTheCurrentPosition) {
  TMemoryStream stream(data_);
  std::string digest;
  // Nothing is left to read from here, so the result must be the well-known MD5 of empty input,
  // not a failure.
  stream.SetPosition(stream.GetSize());
  ASSERT_TRUE(GetStreamHash(hkMd5, stream, 4096, digest));
  EXPECT_EQ(digest, "d41d8cd98f00b204e9800998ecf8427e");

  stream.SetPosition(5000);
  ASSERT_TRUE(GetStreamHash(hkSha256, stream, 4096, digest));
  EXPECT_EQ(digest, ToolDigest("sha256sum", 5000));
}

TEST_F(HashTest, ShortReadsAreNotTheEnd) {
  zvtest::TTrickleStream stream(data_.substr(0, 1000));
  std::string digest;
  ASSERT_TRUE(GetStreamHash(hkSha1, stream, 64, digest));
  TMemoryStream whole(data_.substr(0, 1000));
  std::string expected;
  // The reference digest comes from the same 1000 bytes read as one block.
  ASSERT_TRUE(GetStreamHash(hkSha1, whole, 1000, expected));
  EXPECT_EQ(digest, expected);
}

// A file that shrank after its size was taken: the size still promises
// more than the reads deliver.
class TShrunkStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  // Promises 100 bytes more than Read can deliver, so the data runs out while the hash still
  // expects some.
  int64_t GetSize() override { return TMemoryStream::GetSize() + 100; }
};

class TFailingStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  // Throws on the first read; GetStreamHash must turn the exception into a false result.
  int64_t Read(void*, int64_t) override { throw EReadError("device gone", 1117); }
};

TEST_F(HashTest, AStreamThatEndsEarlyOrFailsGivesNoDigest) {
  TShrunkStream shrunk(data_);
  // A preset value shows that failure clears the digest, so an old one cannot pass for the result.
  std::string digest = "stale";
  EXPECT_FALSE(GetStreamHash(hkSha256, shrunk, 4096, digest));
  EXPECT_EQ(digest, "");

  TFailingStream failing(data_);
  digest = "stale";
  EXPECT_FALSE(GetStreamHash(hkSha256, failing, 4096, digest));
  EXPECT_EQ(digest, "");
}

TEST_F(HashTest, ReportsProgressOfEachBlock) {
  TMemoryStream stream(data_);
  std::vector<std::pair<int, int64_t>> calls;
  std::string digest;
  ASSERT_TRUE(GetStreamHash(hkMd5, stream, 40000, digest,
                            [&](int step, int64_t value) { calls.emplace_back(step, value); }));
  const int64_t size = static_cast<int64_t>(data_.size());
  // Step 0 brings the total size, 3 the bytes of one block, 2 the running sum and 1 the end. With
  // blocks of 40000 the last holds 100003 - 80000 = 20003 bytes.
  std::vector<std::pair<int, int64_t>> expected = {
      {0, size},  {3, 40000}, {2, 40000}, {3, 40000}, {2, 80000},
      {3, 20003}, {2, size},  {1, size},
  };
  EXPECT_EQ(calls, expected);
}

}  // namespace
