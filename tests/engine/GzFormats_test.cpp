/*
 * Checks the program's gzip form, with sizes and a proof in the header's extra field, and its own
 * encrypted form. WriteOurGz makes the samples in the order the format needs: header, deflated and
 * perhaps encrypted body, then the trailer, which goes back to fill in the sizes. From these and
 * hand-made bytes the tests check header layout, the sorting of copies from users' files, the
 * trailer check and write errors. Later ones hand files to the gzip tools and read theirs, and the
 * last group covers the short header in front of an encrypted stream.
 */
#include "engine/GzFormats.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/FileUtils.h"
#include "engine/AesLib.h"
#include "engine/ZLibEx.h"
#include "support/TestSupport.h"

using zvtest::HaveTool;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {

const uint32_t kTime = 1700000000;

// Multiplying by 7919 scatters the numbers (0, 919, 838, ...), so the text is repeatable yet not a
// plain count. The last line is cut wherever the size falls.
std::string SampleText(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += "sample line " + std::to_string(i * 7919 % 1000) + "\n";
  s.resize(size);
  return s;
}

std::string Deflate(const std::string& data) {
  TMemoryStream out;
  // Window bits of -15 give raw deflate without zlib's own header and checksum, as a gzip body
  // needs. Finish has to run before the result is taken, since it writes out what the compressor
  // still holds.
  TZCompressionStream z(out, zcDefault, -15);
  z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  z.Finish();
  return out.ToString();
}

uint32_t Crc(const std::string& data) {
  return Crc32(0, data.data(), static_cast<int64_t>(data.size()));
}

// A gzip file written the way the gzip worker writes it: header, body,
// trailer; with an encryption object the deflated body is one AES stream.
// Returns the body length.
int64_t WriteOurGz(TStream& out, const std::string& name, const std::string& data,
                   TEncryption* enc = nullptr) {
  std::string msg;
  EXPECT_EQ(WriteGzHeader(out, name, kTime, enc ? enc->KeyMode() : -1, msg), 0u) << msg;
  const int64_t headerEnd = out.GetPosition();
  // Compression comes first, as encrypted bytes would hardly shrink. The reading side therefore
  // decrypts before it inflates.
  std::string body = Deflate(data);
  if (enc) {
    TMemoryStream plain(body), sealed;
    EXPECT_TRUE(enc->EncryptStream(plain, sealed, false));
    body = sealed.ToString();
  }
  out.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
  const int64_t ctotal = out.GetPosition() - headerEnd;
  // An encrypted file gets 0 in place of the data's CRC. The call needs a stream that can seek:
  // after the eight trailer bytes it returns to the header's size subfield and leaves the position
  // there, so nothing may be appended without seeking to the end first.
  EXPECT_EQ(WriteGzTrailer(out, enc ? 0 : Crc(data), ctotal,
                           static_cast<int64_t>(data.size()), msg),
            0u)
      << msg;
  return ctotal;
}

std::string OurGz(const std::string& name, const std::string& data, TEncryption* enc = nullptr) {
  TMemoryStream out;
  WriteOurGz(out, name, data, enc);
  return out.ToString();
}

// --- Names by extension -------------------------------------------------------------

TEST(GzNames, ExtensionsDecideIgnoringCase) {
  // The last extension of the last path part decides: "a.gz.bak" and "/x.gz/name" are no gzip
  // files, and a bare "gz" has no extension.
  struct Case {
    const char* name;
    bool gz, gze, enc, zip;
  } cases[] = {
      {"a.gz", true, false, false, false},    {"/d/A.GZ", true, false, false, false},
      {"a.gze", false, true, false, false},   {"a.gz.bak", false, false, false, false},
      {"a.Enc", false, false, true, false},   {"a.ZIP", false, false, false, true},
      {"/x.gz/name", false, false, false, false}, {"gz", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsGzFile(c.name), c.gz);
    EXPECT_EQ(IsGzeFile(c.name), c.gze);
    EXPECT_EQ(IsEncFile(c.name), c.enc);
    EXPECT_EQ(IsZipFile(c.name), c.zip);
  }
}

// --- Header layout ---------------------------------------------------------------------

TEST(GzHeader, NameEncodingFollowsWhatWindows1252Holds) {
  // The OS byte tells a reader how the name is stored: 0 for one byte a character, 11 for UTF-8, 3
  // for bytes taken over as they are. Ä becomes the single byte C4 under 0, while € keeps its
  // three UTF-8 bytes under 11.
  struct Case {
    const char* name;
    uint8_t os;
    const char* stored;
  } cases[] = {
      {"plain.txt", 0, "plain.txt"},
      {"Ä.txt", 0, "\xC4.txt"},
      {"€.txt", 11, "€.txt"},
      // Latin-1, but a C1 control that Windows-1252 cannot hold.
      {"\xC2\x80.txt", 11, "\xC2\x80.txt"},
      // No UTF-8 at all: the name's bytes, from Unix (3), as gzip -N has them.
      {"caf\xE9.txt", 3, "caf\xE9.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gz = OurGz(c.name, "data");
    EXPECT_EQ(static_cast<uint8_t>(gz[9]), c.os);
    // The name starts at 60: ten fixed bytes, two for the extra length and 48 of extra field. The
    // added NUL checks that the name ends right there.
    EXPECT_EQ(gz.substr(60, std::string(c.stored).size() + 1), std::string(c.stored) + '\0');
    TMemoryStream s(gz);
    TGzHeader h;
    ASSERT_EQ(ReadGzHeader(s, h), 0u);
    EXPECT_EQ(h.Name, c.name);
  }
}

TEST(GzHeader, KeyModeSubfieldAgreesWithTheExtraLength) {
  // The extra field takes 48 bytes for the size and proof subfields; a key mode adds a subfield of
  // six, four of them id and length. In the flags 0x04 is the extra field, 0x08 the name, and 0x20
  // marks encryption, so files written with 0 or 4 are known as encrypted but read back as mode 0.
  struct Case {
    int32_t written;
    uint8_t flags;
    uint16_t xlen;
    int32_t read;
  } cases[] = {
      {-1, 0x0C, 48, -1}, {1, 0x2C, 54, 1}, {2, 0x2C, 54, 2}, {3, 0x2C, 54, 3},
      // Outside 1 to 3: marked encrypted, but no key-mode subfield that the
      // extra length would not count.
      {0, 0x2C, 48, 0},   {4, 0x2C, 48, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    TMemoryStream s;
    std::string msg;
    ASSERT_EQ(WriteGzHeader(s, "n.txt", kTime, c.written, msg), 0u);
    // The X stands where the body would begin; reading it back shows that the reader stopped
    // exactly after the header.
    s.WriteBuffer("X", 1);
    const std::string bytes = s.ToString();
    EXPECT_EQ(static_cast<uint8_t>(bytes[3]), c.flags);
    EXPECT_EQ(GetLE16(bytes, kGzXLenOffset), c.xlen);
    s.SetPosition(0);
    TGzHeader h;
    ASSERT_EQ(ReadGzMemberHeader(s, h), 0u);
    EXPECT_EQ(h.Name, "n.txt");
    EXPECT_EQ(h.KeyMode, c.read);
    EXPECT_EQ(h.UnixTime, kTime);
    char next = 0;
    s.ReadBuffer(&next, 1);
    EXPECT_EQ(next, 'X');
  }
}

// Only what the program packed is a copy to unpack: a copy with its proof,
// or one in the exact form earlier versions wrote; a gzip file made by
// anything else is the user's. A copy with nothing left of it is damaged.
TEST(GzHeader, OnlyTheProgramsOwnCopiesArePacked) {
  const std::string Ours = OurGz("a.txt", "alpha\n");
  // The same copy as an earlier version wrote it: XLEN 20, no proof.
  std::string Earlier = Ours.substr(0, 10);
  // Bytes 12 to 31 are the size subfield. The 28 proof bytes from 32 to 59 are left out, and the
  // name and body follow from byte 60.
  Earlier += std::string("\x14\x00", 2) + Ours.substr(12, 20) + Ours.substr(12 + 48);
  std::string Commented = Earlier;
  Commented[3] = static_cast<char>(Commented[3] | kGzFlagComment);
  // A gzip comment follows the name, so it goes in behind the 12 + 20 bytes of header and extra
  // field and the six of "a.txt" with its NUL. Its flag has to be set too, or the note would be
  // read as body.
  Commented.insert(12 + 20 + 6, std::string("note\0", 5));
  std::string Foreign = Ours;
  Foreign[12 + 48] = 'b';  // the stored name no longer the proven one
  // The literal is split after \x03 because the "a" of the name would otherwise be taken as a
  // further hex digit. Flag 0x08 means a name and no extra field, as gzip itself writes it.
  std::string Gzip("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03" "a.txt\0", 16);
  Gzip += Deflate("alpha\n") + std::string(8, '\0');
  const struct {
    const char* What;
    std::string Bytes;
    TGzCopyKind Kind;
  } Cases[] = {
      {"a copy the program wrote", Ours, TGzCopyKind::Packed},
      {"an earlier version's copy", Earlier, TGzCopyKind::Packed},
      {"gzip's own file", Gzip, TGzCopyKind::UsersFile},
      {"the earlier form with a comment", Commented, TGzCopyKind::UsersFile},
      {"the form proven under another key", Foreign, TGzCopyKind::OtherKey},
      {"no gzip at all", "notes\n", TGzCopyKind::UsersFile},
      {"an empty file", "", TGzCopyKind::Damaged},
      {"a header cut short", Ours.substr(0, 30), TGzCopyKind::Damaged},
      {"a header cut after its size subfield's id", Ours.substr(0, 16), TGzCopyKind::Damaged},
      // A user's small file whose header cannot be read is the user's file:
      // nothing in it is the program's form.
      {"a cut download", Gzip.substr(0, 7), TGzCopyKind::UsersFile},
      {"another method", std::string("\x1f\x8b\x09\x00", 4) + std::string(20, '\0'),
       TGzCopyKind::UsersFile},
      {"a name without its end", Gzip.substr(0, 14), TGzCopyKind::UsersFile},
      {"the bare magic", "\x1f\x8b", TGzCopyKind::UsersFile},
      {"the program's form cut before its subfield", Ours.substr(0, 12),
       TGzCopyKind::UsersFile},
      {"no room for a trailer", Ours.substr(0, 12 + 48 + 6 + 3), TGzCopyKind::Damaged},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TGzHeader Header;
    // The size passed is that of the bytes themselves, so each head is a whole file. The header
    // cut at 30 bytes is damaged here, yet the same bytes as the head of a file of 100000 are the
    // user's.
    EXPECT_EQ(ClassifyGzHead(C.Bytes, static_cast<int64_t>(C.Bytes.size()), Header), C.Kind);
  }
  // A head of a longer file whose header does not end in it is not one the
  // program writes.
  TGzHeader Header;
  EXPECT_EQ(ClassifyGzHead(Ours.substr(0, 30), 100000, Header), TGzCopyKind::UsersFile);
}

TEST(GzHeader, TrailerFillsTheSizeSubfield) {
  const std::string data = SampleText(5000);
  TMemoryStream s;
  const int64_t body = WriteOurGz(s, "", data);
  const std::string bytes = s.ToString();
  EXPECT_EQ(static_cast<uint8_t>(bytes[3]), kGzFlagExtra);  // no name
  EXPECT_EQ(GetLE64(bytes, kGzCSizeOffset), static_cast<uint64_t>(body));
  EXPECT_EQ(GetLE64(bytes, kGzUSizeOffset), data.size());
  EXPECT_EQ(s.GetPosition(), kGzUSizeOffset + 8);
  EXPECT_EQ(GetLE32(bytes, bytes.size() - 8), Crc(data));
  EXPECT_EQ(GetLE32(bytes, bytes.size() - 4), data.size());

  s.SetPosition(0);
  TGzHeader h;
  ASSERT_EQ(ReadGzHeader(s, h), 0u);
  EXPECT_TRUE(h.HasSizes);
  EXPECT_EQ(h.Name, "");
  EXPECT_EQ(h.CSize, body);
  EXPECT_EQ(h.USize, static_cast<int64_t>(data.size()));
  EXPECT_EQ(s.GetPosition(), 12 + 48);  // the size and proof subfields, no name
}

TEST(GzHeader, DamagedAndForeignHeaders) {
  const std::string body = Deflate("abc");
  std::string trailer;
  PutLE32(trailer, Crc("abc"));
  PutLE32(trailer, 3);
  const std::string fixedExtraName = std::string("\x1F\x8B\x08\x0C\0\0\0\0\0\3", 10);
  std::string overrun = fixedExtraName;  // subfield declares 9, XLEN holds 6
  PutLE16(overrun, 6);
  // Six bytes of extra field hold a four-byte subfield head and two bytes of data, though the head
  // claims nine. The reader has to stay within XLEN, or it would take the name for data.
  overrun += std::string("ab\x09\0xy", 6) + "n.txt" + '\0' + body + trailer;
  std::string otherFirst = fixedExtraName;  // unknown subfield before the sizes
  // The first subfield takes 4 + 3 bytes and the size subfield 4 + 16, so XLEN is 27. The reader
  // must step over the unknown one by its length to find id 1.
  PutLE16(otherFirst, 4 + 3 + 20);
  otherFirst += std::string("ZZ\x03\0zzz", 7);
  PutLE16(otherFirst, 1);
  PutLE16(otherFirst, 16);
  PutLE64(otherFirst, body.size());
  PutLE64(otherFirst, 3);
  otherFirst += "n.txt" + std::string(1, '\0') + body + trailer;
  // The header CRC is the low half of the CRC-32 of the header before it.
  const std::string commentHead =
      std::string("\x1F\x8B\x08\x1A\0\0\0\0\0\3", 10) + "n.txt" + '\0' + "a comment" + '\0';
  // Flags 0x1A are header CRC, name and comment. The CRC covers both strings with their NULs and
  // sits directly before the body; flipping one bit of it must make the reading fail.
  std::string headerCrc;
  PutLE16(headerCrc, static_cast<uint16_t>(Crc(commentHead) & 0xFFFF));
  const std::string commentCrc = commentHead + headerCrc + body + trailer;
  std::string badCrc = headerCrc;
  badCrc[0] = static_cast<char>(badCrc[0] ^ 1);
  const std::string commentBadCrc = commentHead + badCrc + body + trailer;
  const std::string longName =
      std::string("\x1F\x8B\x08\x08\0\0\0\0\0\3", 10) + std::string(0x10001, 'n') + '\0' + body;

  struct Case {
    const char* what;
    std::string bytes;
    uint32_t result;
    int64_t csize;
  } cases[] = {
      {"empty", "", kGzReadFailed, 0},
      {"zip magic", "PK\x03\x04" + std::string(30, '\0'), kGzBadHeader, 0},
      {"cut in fixed part", "\x1F\x8B\x08\x00\x00", kGzReadFailed, 0},
      {"name without end", std::string("\x1F\x8B\x08\x08\0\0\0\0\0\3", 10) + "name",
       kGzReadFailed, 0},
      {"extra beyond end", std::string("\x1F\x8B\x08\x04\0\0\0\0\0\3\xC8\0", 12) + "xx",
       kGzReadFailed, 0},
      {"no room for trailer", OurGz("n", "abc").substr(0, 36), kGzReadFailed, 0},
      {"name too long", longName, kGzBadHeader, 0},
      {"subfield overruns", overrun, kGzOk, static_cast<int64_t>(body.size())},
      {"other subfield first", otherFirst, kGzOk, static_cast<int64_t>(body.size())},
      {"comment and header crc", commentCrc, kGzOk, static_cast<int64_t>(body.size())},
      {"a header crc that fails", commentBadCrc, kGzReadFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s(c.bytes);
    TGzHeader h;
    ASSERT_EQ(ReadGzHeader(s, h), c.result);
    if (c.result != kGzOk) continue;
    EXPECT_EQ(h.Name, "n.txt");
    // With no size subfield the body length is what is left of the file after the header and the
    // eight trailer bytes; the entry with the subfield must give the same.
    EXPECT_EQ(h.CSize, c.csize);
    EXPECT_EQ(h.USize, 3);
    EXPECT_EQ(s.GetPosition(), static_cast<int64_t>(c.bytes.size() - body.size() - 8));
  }
}

// --- Trailer ------------------------------------------------------------------------------

TEST(GzTrailer, CheckComparesCrcAndSizes) {
  auto trailer = [](uint32_t crc, uint32_t isize) {
    std::string t;
    PutLE32(t, crc);
    PutLE32(t, isize);
    return t;
  };
  const int64_t big = 0x100000005LL;  // 4 GiB + 5
  struct Case {
    const char* what;
    std::string bytes;
    // usize is the size the file states. When known is true it came from the 64-bit subfield and
    // must equal utotal, the bytes really unpacked; otherwise just the low 32 bits can be
    // compared. So 5 unpacked bytes fail against a stated 4 GiB + 5 although the trailer's 5
    // agrees.
    int64_t usize;
    bool known;
    int64_t utotal;
    uint32_t result;
  } cases[] = {
      {"good", trailer(7, 100), 100, true, 100, kGzOk},
      {"crc", trailer(8, 100), 100, true, 100, kGzErrCorrupt},
      {"isize", trailer(7, 99), 100, true, 100, kGzErrCorrupt},
      {"total", trailer(7, 100), 100, true, 101, kGzErrCorrupt},
      {"big with size field", trailer(7, 5), big, true, big, kGzOk},
      {"big size field, short data", trailer(7, 5), big, true, 5, kGzErrCorrupt},
      // A foreign file of 4 GiB or more knows its length only modulo 2^32.
      {"big foreign", trailer(7, 5), 5, false, big, kGzOk},
      {"big foreign, wrong", trailer(7, 6), 6, false, big, kGzErrCorrupt},
      {"cut off", trailer(7, 100).substr(0, 5), 100, true, 100, kGzErrRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s(c.bytes);
    std::string msg;
    EXPECT_EQ(CheckGzTrailer(s, 7, c.usize, c.known, c.utotal, msg), c.result);
    if (c.result == kGzErrRead) {
      EXPECT_FALSE(msg.empty());
    }
  }
}

// A target that takes Room bytes and then fewer, or raises with Code.
class TFailingTarget : public TMemoryStream {
public:
  TFailingTarget(int64_t room, uint32_t code) : room_(room), code_(code) {}
  // A write that fits goes through whole and uses up room. The first that does not fit either
  // raises, with a nonzero code, or stores what still fits and returns that smaller count; later
  // writes then store nothing.
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= room_) {
      room_ -= count;
      return TMemoryStream::Write(buffer, count);
    }
    if (code_) throw EWriteError("write failed", code_);
    const int64_t n = TMemoryStream::Write(buffer, room_);
    room_ = 0;
    return n;
  }

private:
  int64_t room_;
  uint32_t code_;
};

TEST(GzWrite, FailuresGiveTheirCodes) {
  // Running out of room without an exception counts as a full disk, as does code 112, the Windows
  // error for one. Another code, such as 5, is a plain write error.
  struct Case {
    int64_t room;
    uint32_t code;
    uint32_t header, trailer;
  } cases[] = {
      {5, 0, kGzErrDiskFull, kGzErrDiskFull},
      {25, 0, kGzErrDiskFull, kGzErrDiskFull},
      {34, 0, kGzErrDiskFull, kGzErrDiskFull},  // in the name
      {5, 112, kGzErrDiskFull, kGzErrDiskFull},
      {5, 5, kGzErrWrite, kGzErrWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    TFailingTarget out(c.room, c.code);
    std::string msg;
    EXPECT_EQ(WriteGzHeader(out, "name.txt", kTime, -1, msg), c.header);
    if (c.code) {
      EXPECT_EQ(msg, "write failed");
    }
    // The trailer is eight bytes long, so a room of 25 or 34 would hold it; those rows get no room
    // at all so that the write fails.
    TFailingTarget tail(c.room < 8 ? c.room : 0, c.code);
    EXPECT_EQ(WriteGzTrailer(tail, 1, 2, 3, msg), c.trailer);
  }
}

// --- Real tools ------------------------------------------------------------------------------

TEST(GzTools, OurGzipPassesGzipTestListAndZcat) {
  if (!HaveTool("gzip")) GTEST_SKIP();
  TempDir dir;
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"plain.txt", SampleText(200000)},
      {"Ä.txt", SampleText(3000)},
      {"€.txt", SampleText(10)},
      {"", "no name"},
      {"empty", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gz = dir / ("f" + std::to_string(n) + ".gz");
    const std::string orig = dir / ("f" + std::to_string(n++) + ".orig");
    WriteFileBytes(orig, c.data);
    {
      // The inner scope closes the file, so the tools see it complete.
      TExtFileStream out(gz, fmCreate);
      WriteOurGz(out, c.name, c.data);
    }
    const auto test = zvtest::Run("gzip -t " + ShellQuote(gz));
    EXPECT_EQ(test.exitCode, 0) << test.out;
    // The pipe's exit code is that of cmp, which is 0 when the unpacked bytes equal the original.
    const auto cmp = zvtest::Run("zcat " + ShellQuote(gz) + " | cmp - " + ShellQuote(orig));
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out;
    // gzip -l: compressed, uncompressed, ratio, name.
    const auto list = zvtest::Run("gzip -l " + ShellQuote(gz));
    ASSERT_EQ(list.exitCode, 0) << list.out;
    std::istringstream lines(list.out);
    std::string heading, line;
    std::getline(lines, heading);
    std::getline(lines, line);
    std::istringstream fields(line);
    int64_t compressed = 0, uncompressed = 0;
    fields >> compressed >> uncompressed;
    EXPECT_EQ(compressed, static_cast<int64_t>(ReadFileBytes(gz).size()));
    EXPECT_EQ(uncompressed, static_cast<int64_t>(c.data.size()));

    TGzFileInfo info;
    ASSERT_TRUE(GetGzFileInfo(gz, info));
    EXPECT_EQ(info.Filename, c.name);
    EXPECT_EQ(info.UnixTime, kTime);
    EXPECT_EQ(info.USize, static_cast<int64_t>(c.data.size()));
    EXPECT_EQ(info.Count, 1);
    EXPECT_FALSE(info.Encrypted);
    EXPECT_EQ(info.EncMode, -1);
    EXPECT_EQ(info.Attr, static_cast<uint16_t>(FileGetAttr(gz, false)));
  }
}

TEST(GzTools, ForeignAndMultiMemberFilesAreReadWhole) {
  if (!HaveTool("gzip")) GTEST_SKIP();
  TempDir dir;
  const std::string a = SampleText(70000), b = "second member\n";
  WriteFileBytes(dir / "a name.txt", a);
  WriteFileBytes(dir / "b.txt", b);
  const auto made = zvtest::Run("cd " + ShellQuote(dir.path()) +
                                " && gzip -k 'a name.txt' b.txt && cat 'a name.txt.gz' b.txt.gz > ab.gz");
  ASSERT_EQ(made.exitCode, 0) << made.out;

  // One member from the gzip tool: no size subfield, sizes from the file.
  const std::string aGz = ReadFileBytes(dir / "a name.txt.gz");
  TGzFileInfo info;
  ASSERT_TRUE(GetGzFileInfo(dir / "a name.txt.gz", info));
  EXPECT_EQ(info.Filename, "a name.txt");
  EXPECT_EQ(info.EncMode, -1);
  EXPECT_EQ(info.USize, static_cast<int64_t>(a.size()));
  // sizeof counts the literal's NUL, which gzip stores as well: 10 + 11 = 21 header bytes. The
  // eight taken off next are the trailer.
  const int64_t headerLen = 10 + static_cast<int64_t>(sizeof "a name.txt");
  EXPECT_EQ(info.CSize, static_cast<int64_t>(aGz.size()) - headerLen - 8);

  const std::string ab = ReadFileBytes(dir / "ab.gz");
  std::string trailingGarbage = ab + "junk";
  std::string damagedSecond = ab;
  damagedSecond[aGz.size() + 1] = 0x00;  // second member's magic
  std::string damagedData = ab;
  // The second member's header is 10 + 6 bytes, with "b.txt" and its NUL, so offset 20 lies four
  // bytes into its compressed data.
  damagedData[aGz.size() + 20] ^= 0x55;
  // After a good first member damage counts as corruption, while a bad first header gives
  // kGzBadHeader. Zero bytes at the end pass as padding; other trailing bytes do not. In the
  // encrypted entry just the flags byte changes, to 0x2C, and unpacking has to refuse it.
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t result;
    std::string data;
  } cases[] = {
      {"one member", aGz, kGzOk, a},
      {"two members", ab, kGzOk, a + b},
      {"our member then theirs", OurGz("x", a) + ReadFileBytes(dir / "b.txt.gz"), kGzOk, a + b},
      {"zero padding", ab + std::string(512, '\0'), kGzOk, a + b},
      {"trailing garbage", trailingGarbage, kGzErrCorrupt, ""},
      {"second header damaged", damagedSecond, kGzErrCorrupt, ""},
      {"second body damaged", damagedData, kGzErrCorrupt, ""},
      {"cut off", ab.substr(0, ab.size() - 3), kGzErrCorrupt, ""},
      {"first header damaged", "XY" + ab.substr(2), kGzBadHeader, ""},
      {"encrypted", OurGz("x", a, nullptr).replace(3, 1, "\x2C"), kGzErrCorrupt, ""},
      // The program's size subfield states the size exactly: one bit of it
      // flipped, or an earlier copy claiming 2^63 - 1 bytes, is damage.
      {"our size field flipped", [&] {
         std::string bytes = OurGz("x", a);
         // The size of 70000 is 0x11170, stored low byte first, so flipping bit 0 makes the file
         // claim 70001 bytes.
         bytes[kGzUSizeOffset] = static_cast<char>(bytes[kGzUSizeOffset] ^ 1);
         return bytes;
       }(), kGzErrCorrupt, ""},
      {"our size field claiming 2^63 - 1", [&] {
         std::string bytes = OurGz("x", a);
         std::string huge;
         PutLE64(huge, 0x7FFFFFFFFFFFFFFFULL);
         return bytes.replace(kGzUSizeOffset, 8, huge);
       }(), kGzErrCorrupt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream in(c.bytes), out;
    uint32_t crc = 0;
    int64_t total = 0;
    int64_t blocks = 0;
    std::string msg;
    // The callback runs on the unpacked blocks and returns true to go on; counting shows that it
    // was called. crc and total run over the data of the members joined together, not per member.
    const uint32_t result = InflateGzMembers(
        in, &out, [&](const void*, int64_t) { return ++blocks > 0; }, crc, total, msg);
    EXPECT_EQ(result, c.result) << msg;
    if (c.result != kGzOk) continue;
    EXPECT_EQ(out.ToString(), c.data);
    EXPECT_EQ(total, static_cast<int64_t>(c.data.size()));
    EXPECT_EQ(crc, Crc(c.data));
    EXPECT_GT(blocks, 0);
  }

  TMemoryStream in(ab);
  uint32_t crc = 0;
  int64_t total = 0;
  std::string msg;
  // A null target unpacks without writing, and a callback returning false ends the work with
  // kGzUserBreak.
  EXPECT_EQ(InflateGzMembers(in, nullptr, [](const void*, int64_t) { return false; }, crc, total,
                             msg),
            kGzUserBreak);
}

TEST(GzTools, EncryptedGzipReadsBack) {
  TempDir dir;
  TEncryption enc("secret", 2, 0x10000);
  const std::string data = SampleText(10000);
  const std::string gze = dir / "f.gze";
  int64_t body = 0;
  {
    TExtFileStream out(gze, fmCreate);
    body = WriteOurGz(out, "Ä.txt", data, &enc);
  }
  TGzFileInfo info;
  ASSERT_TRUE(GetGzFileInfo(gze, info));
  EXPECT_TRUE(info.Encrypted);
  EXPECT_EQ(info.EncMode, 2);
  EXPECT_EQ(info.CSize, body);
  EXPECT_EQ(info.USize, static_cast<int64_t>(data.size()));
  EXPECT_EQ(info.Filename, "Ä.txt");

  TExtFileStream in(gze, fmOpenRead);
  int32_t keyMode = 0;
  int64_t csize = 0, usize = 0;
  // GetGzSizes leaves the stream at the start of the body, where DecryptStream reads on; csize
  // keeps it from running into the trailer.
  ASSERT_EQ(GetGzSizes(in, keyMode, csize, usize), 0u);
  // The object starts in mode 1 although the file uses 2, so SetKeyMode with the value from the
  // file has to come before decrypting.
  TEncryption dec("secret", 1, 0x10000);
  dec.SetKeyMode(keyMode);
  TMemoryStream packed;
  ASSERT_TRUE(dec.DecryptStream(in, &packed, csize, false));
  packed.SetPosition(0);
  TZDecompressionStream z(packed, 0, -15);
  std::string back(data.size(), '\0');
  z.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, data);

  WriteFileBytes(dir / "junk.gz", "junk junk junk");
  EXPECT_FALSE(GetGzFileInfo(dir / "junk.gz", info));
  EXPECT_THROW(GetGzFileInfo(dir / "missing.gz", info), EStreamError);
}

// --- Own encrypted form ------------------------------------------------------------------------

TEST(EncFormat, HeaderBytes) {
  // After the three letters comes a byte that depends on the key mode, 0x5B for 3 and 0x4B for 1,
  // then the time in four bytes and the attributes in two, low byte first: 0x01020304 becomes 04
  // 03 02 01.
  EXPECT_EQ(EncodeEncHeader(3, 0x01020304, 0x21), std::string("KQE\x5B\x04\x03\x02\x01\x21\x00", 10));
  EXPECT_EQ(EncodeEncHeader(1, 0, 0).substr(3, 1), "\x4B");
}

TEST(EncFormat, ReadEncHeaderForms) {
  const std::string full = EncodeEncHeader(2, kTime, 0x0021) + "salt and the rest";
  const std::string shortForm = std::string("KQE\x5A", 4) + "salt and the rest";
  // Without a header the call still succeeds: key mode and length are 0, attributes 0xFFFF, and
  // the stream is back at its start, ready to be decrypted whole. The letters with an unsuitable
  // fourth byte count as such a stream too. Failure is left for input too short to decide and for
  // a ten-byte header cut off.
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    uint8_t keyMode;
    int length;
    uint32_t time;
    uint16_t attr;
    int64_t position;
  } cases[] = {
      {"ten bytes", full, true, 2, 10, kTime, 0x0021, 10},
      {"four bytes", shortForm, true, 3, 4, 0, 0xFFFF, 4},
      {"bare stream", "0123456789abcdef", true, 0, 0, 0, 0xFFFF, 0},
      {"magic, wrong flags", std::string("KQE\x44", 4) + "0123456789", true, 0, 0, 0, 0xFFFF, 0},
      {"too short", "KQ", false, 0, 0, 0, 0xFFFF, 0},
      {"ten bytes cut", full.substr(0, 7), false, 0, 0, 0, 0xFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s(c.bytes);
    uint8_t keyMode = 99;
    TEncHeader h;
    ASSERT_EQ(ReadEncHeader(s, keyMode, h), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(keyMode, c.keyMode);
    EXPECT_EQ(h.Length, c.length);
    EXPECT_EQ(h.UnixTime, c.time);
    EXPECT_EQ(h.Attr, c.attr);
    EXPECT_EQ(s.GetPosition(), c.position);
  }
}

TEST(EncFormat, CheckEncHeaderSetsTheKeyModeFound) {
  TEncryption enc("secret", 1, 0x10000);
  TMemoryStream bare("0123456789abcdefghij");
  EXPECT_EQ(CheckEncHeader(bare, enc), 0u);
  // A stream without a header says nothing about the mode, so the object keeps the one it was made
  // with.
  EXPECT_EQ(enc.KeyMode(), 1);
  TMemoryStream withHeader(EncodeEncHeader(3, 0, 0) + "0123456789");
  TEncHeader h;
  EXPECT_EQ(CheckEncHeaderEx(withHeader, enc, h), 0u);
  EXPECT_EQ(enc.KeyMode(), 3);
  TMemoryStream empty;
  EXPECT_EQ(CheckEncHeader(empty, enc), 4u);
}

TEST(EncFormat, GetEncFileInfoGivesTheDataSize) {
  TempDir dir;
  TEncryption enc("secret", 3, 0x10000);
  const std::string data = SampleText(1234);
  TMemoryStream plain(data), sealed;
  ASSERT_TRUE(enc.EncryptStream(plain, sealed, false));
  const std::string stream = sealed.ToString();
  WriteFileBytes(dir / "full.enc", EncodeEncHeader(3, kTime, 0x21) + stream);
  WriteFileBytes(dir / "short.enc", std::string("KQE\x5A", 4) + stream);
  WriteFileBytes(dir / "bare.enc", stream);
  WriteFileBytes(dir / "tiny.enc", EncodeEncHeader(3, kTime, 0x21) + "x");

  // A bare stream is turned down here, although ReadEncHeader accepts one: nothing in it says that
  // it is encrypted data.
  struct Case {
    const char* file;
    bool ok;
    uint32_t time;
    uint16_t attr;
  } cases[] = {
      {"full.enc", true, kTime, 0x21},
      // The four-byte header leaves six more bytes to the data.
      {"short.enc", true, 0, 0xFFFF},
      {"bare.enc", false, 0, 0},
      {"tiny.enc", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TGzFileInfo info;
    info.Filename = "untouched";
    ASSERT_EQ(GetEncFileInfo(dir / c.file, info), c.ok);
    EXPECT_EQ(info.Filename, "untouched");
    if (!c.ok) continue;
    // The header, ten or four bytes, and what encryption adds both have to come off the file's
    // length before the size equals the original 1234.
    EXPECT_EQ(info.USize, static_cast<int64_t>(data.size()));
    EXPECT_EQ(info.UnixTime, c.time);
    EXPECT_EQ(info.Attr, c.attr);
  }
  TGzFileInfo info;
  EXPECT_THROW(GetEncFileInfo(dir / "missing.enc", info), EStreamError);
}

}  // namespace
