/*
 * Holds the record encoders and decoders of the zip dialect to exact bytes, sizes and limits, then
 * runs the routines that work on archive files. BuildZip is the common source: it turns a list of
 * entries into a whole archive in memory, which the tests read back through a TMemoryStream or
 * write into a TempDir of their own. Names, extra fields, end records and local headers come first
 * and need no files. The last group hands such archives to installed tools such as unzip and 7z,
 * and reads one made by zip, so that the encoders are not judged by their own decoders alone.
 */
#include "engine/ZipDialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FileTimes.h"
#include "core/FileUtils.h"
#include "core/TextCodec.h"
#include "engine/AesLib.h"
#include "engine/ZLibEx.h"
#include "support/TestSupport.h"

using zvtest::HaveTool;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {

const char kPython[] = "/usr/bin/python3";
// 2024-05-06 07:08:10 as DOS date (high word) and time (low word).
const uint32_t kDosTime = (((2024 - 1980) << 9 | 5 << 5 | 6) << 16) | (7 << 11 | 8 << 5 | 5);

// The negative window size asks zlib for a raw deflate stream without its own header and checksum,
// which is the form a zip entry holds. Finish has to come before ToString, since until then the
// compressor may still keep back the end of the stream.
std::string Deflate(const std::string& data) {
  TMemoryStream out;
  TZCompressionStream z(out, zcDefault, -15);
  z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  z.Finish();
  return out.ToString();
}

struct TTestEntry {
  std::string Name;  // UTF-8; a directory ends in "/"
  std::string Data;
  // Counts just for a file that has data and goes unencrypted: BuildZip stores an empty file and
  // deflates an encrypted one whatever this says.
  bool Deflate = true;
  // Octal with the file type in it: 0100000 is a regular file, 0644 its permissions. A directory
  // is written as 040755 and ignores this.
  uint32_t Mode = 0100644;
};

struct TBuildOptions {
  // Borrowed, so it must outlive the BuildZip call; null leaves the entries unencrypted.
  TEncryption* Encryption = nullptr;
  // Puts four bytes ahead of the first local header. The entries' offsets count them, as they are
  // taken from the length of the output.
  bool SplitMarker = false;
  // Added to the flags of each entry, in the local header and in the central one alike.
  uint16_t ExtraFlags = 0;
  // Goes into the end record alone, as its own segment and that of the directory; the output is
  // still one piece.
  uint32_t ThisSegment = 0;
};

// An archive laid out from the dialect's records alone, the way the writers
// lay it out: local headers with final CRC and sizes, the central directory,
// the end records.
std::string BuildZip(const std::vector<TTestEntry>& entries, const TBuildOptions& o = {}) {
  // The central directory grows in a string of its own, because it must follow the last entry's
  // data while each of its headers is made along with the local one.
  std::string out, central;
  if (o.SplitMarker) PutLE32(out, kZipSplitMarker);
  for (const TTestEntry& e : entries) {
    const bool dir = !e.Name.empty() && e.Name.back() == '/';
    const bool enc = o.Encryption && !dir;
    const TZipNameBytes name = EncodeZipName(e.Name);
    TZipLocalHeader lh;
    lh.Flags = name.Flags | o.ExtraFlags;
    lh.TimeStamp = kDosTime;
    // The checksum covers the plain data, not the deflated or encrypted body.
    lh.Crc = dir ? 0 : Crc32(0, e.Data.data(), static_cast<int64_t>(e.Data.size()));
    std::string body, extra;
    if (enc) {
      // Empty data is not deflated, since even an empty deflate stream takes up bytes; the method
      // in the AES field below says stored to match.
      const std::string packed = e.Data.empty() ? std::string() : Deflate(e.Data);
      TMemoryStream plain(packed), sealed;
      // EXPECT and not ASSERT: a fatal assertion returns without a value, so it compiles only in
      // functions that return void.
      EXPECT_TRUE(o.Encryption->EncryptStream(plain, sealed, false));
      body = sealed.ToString();
      TPKExtraEncField aes;
      aes.Version = static_cast<int64_t>(e.Data.size()) < kZipAe2Limit ? 2 : 1;
      aes.Strength = static_cast<uint8_t>(o.Encryption->KeyMode());
      // The header's own method field says AES, so the real compression method has to travel in
      // the extra field; a reader needs it after decrypting.
      aes.Method = e.Data.empty() ? kZipMethodStored : kZipMethodDeflated;
      extra = EncodeAesExtra(aes);
      // Version 2 leaves the checksum out, since that of a very short file would give away its
      // content. The central header copies this 0 later on.
      if (aes.Version == 2) lh.Crc = 0;
      lh.VersionNeeded = kZipVersionAes;
      lh.Flags |= kZipFlagEncrypted;
      lh.Method = kZipMethodAes;
    } else if (!dir && e.Deflate && !e.Data.empty()) {
      body = Deflate(e.Data);
      lh.Flags |= kZipFlagDeflated;
      lh.Method = kZipMethodDeflated;
    } else {
      body = e.Data;
    }
    // The size of the body as written. For an encrypted entry that includes what the encryption
    // adds around the deflated data, while USize below stays that of the plain data.
    lh.CSize = static_cast<uint32_t>(body.size());
    lh.USize = static_cast<uint32_t>(e.Data.size());
    lh.NameLength = static_cast<uint16_t>(name.Bytes.size());
    lh.ExtraLength = static_cast<uint16_t>(extra.size());
    // Filled from the finished local header, so that flags, method, checksum and sizes cannot
    // differ between the two. Any change to the local header has to happen above this point.
    TZipCentralHeader ch;
    ch.VersionMadeBy = ZipVersionMadeBy(lh.VersionNeeded);
    ch.VersionNeeded = lh.VersionNeeded;
    ch.Flags = lh.Flags;
    ch.Method = lh.Method;
    ch.TimeStamp = lh.TimeStamp;
    ch.Crc = lh.Crc;
    ch.CSize = lh.CSize;
    ch.USize = lh.USize;
    ch.NameLength = lh.NameLength;
    ch.ExtraLength = lh.ExtraLength;
    ch.ExternalAttr = dir ? ZipExternalAttributes(040755, faDirectory)
                          : ZipExternalAttributes(e.Mode, faArchive);
    // Taken before the entry is appended, so it points at the first byte of its local header. With
    // the split marker the first entry gets 4 instead of 0.
    ch.LocalOffset = static_cast<uint32_t>(out.size());
    out += EncodeLocalHeader(lh) + name.Bytes + extra + body;
    central += EncodeCentralHeader(ch) + name.Bytes + extra;
  }
  TZipDirectoryEnd end;
  end.ThisSegment = end.DirSegment = o.ThisSegment;
  end.EntriesThisSegment = end.EntriesTotal = entries.size();
  end.DirSize = central.size();
  // Must be read before the directory is appended in the next step, while the output ends where
  // the directory will begin.
  end.DirOffset = out.size();
  out += central;
  // Here the output ends behind the directory. That position is where a zip64 end record would
  // start, and the encoder writes it into the locator.
  return out + EncodeDirectoryEnd(end, out.size());
}

// --- Names ----------------------------------------------------------------------

TEST(ZipNames, NamesBeyondAsciiAreStoredAsUtf8AndOldOemNamesStillRead) {
  struct Case {
    const char* name;
    const char* bytes;
    uint16_t flags;
    bool oem;      // the OEM test lets the name through
    const char* oemBytes;  // its code page 437 form, as older archives hold it
  } cases[] = {
      {"plain/name.txt", "plain/name.txt", 0, true, "plain/name.txt"},
      {"Ä.txt", "Ä.txt", kZipFlagUtf8, true, "\x8E.txt"},
      {"ñandú/ß", "ñandú/ß", kZipFlagUtf8, true, "\xA4" "and\xA3/\xE1"},
      // Windows-1252 holds these, but their code page 437 forms are blanks
      // or control bytes.
      {"§.txt", "§.txt", kZipFlagUtf8, false, nullptr},
      {"á.txt", "á.txt", kZipFlagUtf8, false, nullptr},
      {"€.txt", "€.txt", kZipFlagUtf8, false, nullptr},
      {"Ω-ж.txt", "Ω-ж.txt", kZipFlagUtf8, false, nullptr},
      // A Linux name that is no UTF-8 goes as its bytes, without the flag
      // that would promise UTF-8.
      {"caf\xE9.txt", "caf\xE9.txt", 0, false, nullptr},
      {"dossi\xE9r/n\xF6te\xC3", "dossi\xE9r/n\xF6te\xC3", 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TZipNameBytes stored = EncodeZipName(c.name);
    EXPECT_EQ(stored.Bytes, c.bytes);
    EXPECT_EQ(stored.Flags, c.flags);
    EXPECT_EQ(IsOemName(c.name), c.oem);
    // The suite's entries come from a Unix host.
    EXPECT_EQ(DecodeZipName(stored.Bytes, stored.Flags, true), c.name);
    // Follows the name the way to its older form: UTF-8 to Windows-1252, then to code page 437, so
    // Ä goes from C3 84 over C4 to 8E. Reading 8E without the UTF-8 flag and without naming a Unix
    // host has to end at the UTF-8 name again.
    if (c.oemBytes) {
      std::string ansi;
      ASSERT_TRUE(Utf8ToWindows1252(c.name, ansi));
      EXPECT_EQ(AnsiToOemName(ansi), c.oemBytes);
      EXPECT_EQ(DecodeZipName(c.oemBytes, 0), c.name);
    }
  }
}

TEST(ZipNames, TablesAgreeOnEveryCharacterTheOemTestLetsThrough) {
  for (int b = 128; b < 256; ++b) {
    const std::string ansi(1, static_cast<char>(b));
    const std::string oem = AnsiToOemName(ansi);
    // Blanks and control bytes are left out, as several characters end up there: á, byte E1,
    // becomes 20, which leads back to no single character. The cast matters where char is signed,
    // because bytes from 80 on would then be negative and the loop would skip them all.
    if (static_cast<uint8_t>(oem[0]) < 33) continue;
    EXPECT_EQ(OemToAnsiName(oem), ansi) << "byte " << b;
  }
}

TEST(ZipNames, TableDeviations) {
  EXPECT_EQ(AnsiToOemName("\xA7\xB6\xE1\x83\x80"), "\x15\x14\x20\x20\x20");
  // The way back is not one to one: 14 and F4 both give B6, 15 and F5 both give A7, 9F and C9 both
  // give D7. A name that went through this table may therefore not return to its first bytes.
  EXPECT_EQ(OemToAnsiName("\x15\x14\xB3\xF4\xF5\x9F\xC9"), "\xA7\xB6\xA6\xB6\xA7\xD7\xD7");
  EXPECT_EQ(OemToAnsiName("abc/\x8E"), "abc/\xC4");
}

// A backslash is a character of a Linux name; the archive's host decides
// whether it separates folders (the listing does).
TEST(ZipNames, ReaderKeepsBackslashesAndTheBytesOfNamesThatAreNoUtf8) {
  EXPECT_EQ(DecodeZipName("a\\b.txt", 0), "a\\b.txt");
  EXPECT_EQ(DecodeZipName("a\\b\\", kZipFlagUtf8), "a\\b\\");
  // The host is the high byte of the "version made by" field and the low byte is the version, so
  // host 10 with version 20 makes 0x0A14. These four hosts count as DOS-like.
  const uint16_t Hosts[] = {0, 10, 11, 14};
  for (uint16_t Host : Hosts) EXPECT_TRUE(IsDosZipHost(static_cast<uint16_t>(Host << 8 | 20)));
  EXPECT_FALSE(IsDosZipHost(3 << 8 | 20));
  EXPECT_FALSE(IsDosZipHost(19 << 8 | 20));
  // Bytes that the flag calls UTF-8 but are none, and the bytes of a Unix
  // host's name, stay as they are: a replacement would make two names one.
  EXPECT_EQ(DecodeZipName("bad\xFF.txt", kZipFlagUtf8), "bad\xFF.txt");
  EXPECT_EQ(DecodeZipName("caf\xE9.txt", 0, true), "caf\xE9.txt");
  EXPECT_EQ(DecodeZipName("caf\xC3\xA9.txt", 0, true), "caf\xC3\xA9.txt");
  // Without the flag from other hosts: code page 437, as before; what
  // Windows-1252 cannot hold stays the code page 437 character, so Θ and Ω
  // are two names, not one "×".
  EXPECT_EQ(DecodeZipName("caf\x82.txt", 0), "caf\xC3\xA9.txt");
  EXPECT_EQ(DecodeZipName("\xE9.txt", 0), "\xCE\x98.txt");
  EXPECT_EQ(DecodeZipName("\xEA.txt", 0), "\xCE\xA9.txt");
  // C9 is the box corner ╔, which Windows-1252 lacks, so it keeps its own code point here, while
  // OemToAnsiName turns the same byte into a multiplication sign.
  EXPECT_EQ(DecodeZipName("\xC9\x15", 0), "\xE2\x95\x94\xC2\xA7");
}

// The limit is the code point: ÿ is U+00FF, the last one inside, and Ā is U+0100, the first one
// outside. The euro sign is U+20AC and fails too, although Windows-1252 has a byte for it.
TEST(ZipNames, Latin1Test) {
  EXPECT_TRUE(IsLatin1Text("Ä ÿ plain"));
  EXPECT_FALSE(IsLatin1Text("€"));
  EXPECT_FALSE(IsLatin1Text("Ā"));
}

// A directory ends in exactly one slash, added only if it is not there yet, and a leading slash is
// dropped so that the stored name is relative.
TEST(ZipNames, EntryNamesUseSlashesAndMarkDirectories) {
  EXPECT_EQ(ZipEntryName("docs/a.txt", false), "docs/a.txt");
  EXPECT_EQ(ZipEntryName("docs/sub", true), "docs/sub/");
  EXPECT_EQ(ZipEntryName("docs/sub/", true), "docs/sub/");
  EXPECT_EQ(ZipEntryName("/abs/x", false), "abs/x");
}

TEST(ZipNames, UnsafeNames) {
  // A part that is ".." as a whole makes a name unsafe wherever it stands, even in "a/..", which
  // does not climb above the start. Two dots that merely begin a longer part, as in "..b", do no
  // harm, nor does a single dot.
  struct Case {
    const char* name;
    bool unsafe;
  } cases[] = {
      {"a/b.txt", false},   {"a/..b/c", false},  {"a/./b", false},    {"..name", false},
      {"", true},           {"/etc/passwd", true}, {"..", true},      {"../x", true},
      {"a/../../x", true},  {"a/..", true},
      // Names of the listing have "/" as their separator: on Linux these
      // are names of one part each.
      {"\\x\\y", false},  {"C:/x", false},     {"c:x", false},      {"a\\..\\x", false},
      {"back\\slash.txt", false}, {"a:b.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUnsafeArchiveName(c.name), c.unsafe) << c.name;
  // The length is given because a plain literal would end at the zero byte. Such a name is
  // refused, since system calls would see just "a".
  EXPECT_TRUE(IsUnsafeArchiveName(std::string("a\0b", 3)));
}

TEST(ZipNames, DirectoryIsNameOrAttributeNeverSize) {
  // The host decides how the attributes are read: the first value has Unix in its high byte, the
  // second is a bare 20 with host 0, which is DOS.
  const uint16_t unix = ZipVersionMadeBy(20), dos = 20;
  struct Case {
    const char* name;
    uint16_t madeBy;
    uint32_t attr;
    bool dir;
  } cases[] = {
      {"sub/", unix, ZipExternalAttributes(0100644, 0), true},
      {"sub\\", dos, 0, true},
      {"sub", dos, faDirectory, true},
      {"sub", unix, ZipExternalAttributes(040755, 0), true},
      // An empty file: sizes 0, but a file.
      {"empty.txt", unix, ZipExternalAttributes(0100644, faArchive), false},
      {"empty.txt", dos, faArchive, false},
      // A foreign host's upper bits are no Unix mode.
      {"x", dos, 040755u << 16, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsZipDirEntry(c.name, c.madeBy, c.attr), c.dir) << c.name;
  // The mode sits in the upper 16 bits of the attributes, so it has to come back unchanged, file
  // type included, with the DOS archive bit set below it.
  EXPECT_EQ(ZipEntryMode(unix, ZipExternalAttributes(0100640, faArchive)), 0100640u);
  EXPECT_EQ(ZipVersionMadeBy(51), 0x0333);
}

// --- Extra fields ------------------------------------------------------------------

TEST(ZipExtras, WalkStopsAtAFieldThatOverruns) {
  // A sound AES field stands in front, so the walk has something to deliver before it meets the
  // field of 50 declared bytes with just two behind it.
  std::string extra = EncodeAesExtra({});
  PutLE16(extra, 0x7777);
  PutLE16(extra, 50);  // declares more than is there
  extra += "xy";
  size_t pos = 0;
  uint16_t tag = 0;
  std::string_view data;
  ASSERT_TRUE(NextZipExtra(extra, pos, tag, data));
  EXPECT_EQ(tag, kZipExtraAes);
  EXPECT_FALSE(NextZipExtra(extra, pos, tag, data));
  // Asked once more on purpose: after the failure the walk must stay at its end and not resume
  // behind the broken field.
  EXPECT_FALSE(NextZipExtra(extra, pos, tag, data));
  EXPECT_FALSE(FindZipExtra(extra, 0x7777, data));
  // A single byte is less than the four that tag and length need. The assignment in the argument
  // sets the position back to the start for this call.
  EXPECT_FALSE(NextZipExtra("\x01", pos = 0, tag, data));
}

TEST(ZipExtras, CentralZip64HoldsOnlyTheValuesThatOverflow) {
  // With no value to carry, not even an empty field with tag and length is written.
  EXPECT_EQ(EncodeCentralZip64Extra(5, 5, 5), "");
  // A stored file of 4,294,967,295 bytes: both sizes, not the offset.
  const std::string both = EncodeCentralZip64Extra(0xFFFFFFFF, 0xFFFFFFFF, 7);
  // Four bytes of tag and length plus two values of eight bytes. 0xFFFFFFFF counts as overflowing
  // although it fits in 32 bits, because in the header that value is the mark for "look in the
  // zip64 field".
  ASSERT_EQ(both.size(), 20u);
  EXPECT_EQ(GetLE16(both, 2), 16);
  const std::string some = EncodeCentralZip64Extra(0x100000000, 9, 0x200000000);
  // Again two values, this time the uncompressed size and the offset; the compressed size of 9
  // fits its header field and is left out.
  ASSERT_EQ(some.size(), 20u);

  std::string_view data;
  ASSERT_TRUE(FindZipExtra(some, kZipExtraZip64, data));
  // The marks steer the reading: the field does not say which values it holds, so they are handed
  // out in fixed order to those that are marked. csize is not, so the second eight bytes must go
  // to the offset; marking it here would give it the offset's value.
  uint64_t usize = kZip32Mark, csize = 9, offset = kZip32Mark;
  ApplyZip64Extra(data, usize, csize, &offset);
  EXPECT_EQ(usize, 0x100000000u);
  EXPECT_EQ(csize, 9u);
  EXPECT_EQ(offset, 0x200000000u);

  // A field too short for the marked values replaces what it has room for.
  usize = csize = kZip32Mark;
  // Eight bytes serve the first marked value alone, so csize keeps its mark. The null pointer
  // stands for a caller that wants no offset.
  ApplyZip64Extra(data.substr(0, 8), usize, csize, nullptr);
  EXPECT_EQ(usize, 0x100000000u);
  EXPECT_EQ(csize, kZip32Mark);
}

TEST(ZipExtras, AesFieldRoundTrip) {
  TPKExtraEncField f;
  f.Version = 1;
  f.Strength = 3;
  f.Method = 8;
  const std::string bytes = EncodeAesExtra(f);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kZipAesExtraSize));
  // In order: tag 0x9901 and length 7, both low byte first, version 1, the letters AE, strength 3,
  // method 8. The literal is split before "AE" because both letters are hex digits and would join
  // the escape. Its length is given because it contains zero bytes.
  EXPECT_EQ(bytes, std::string("\x01\x99\x07\x00\x01\x00" "AE\x03\x08\x00", 11));
  TPKExtraEncField back;
  // The decoder takes the field's content only, so the four bytes of tag and length are cut off
  // first.
  ASSERT_TRUE(DecodeAesExtra(std::string_view(bytes).substr(4), back));
  EXPECT_EQ(back.Version, 1);
  EXPECT_EQ(back.Strength, 3);
  EXPECT_EQ(back.Method, 8);
  EXPECT_FALSE(DecodeAesExtra("\x01\x00XY\x03\x08\x00", back));
  EXPECT_FALSE(DecodeAesExtra("\x01\x00" "AE", back));
}

TEST(ZipExtras, EncryptedNames) {
  TEncryption enc("secret", 3, 0x10000);
  // Twelve bytes in UTF-8, as Ä takes two, so the name is well under the 31 it is padded to.
  const std::string stored = EncodeZipName("Ä/short.txt").Bytes;
  std::string blob;
  ASSERT_TRUE(EncryptZipName(enc, stored, blob));
  // Short names are padded to 31 bytes behind the length.
  EXPECT_EQ(blob.size(), 16u + 2 + 2 + 31 + 10);
  std::string back;
  ASSERT_TRUE(DecryptZipName(enc, blob, back));
  EXPECT_EQ(back, stored);

  const std::string longName(40, 'n');
  ASSERT_TRUE(EncryptZipName(enc, longName, blob));
  // Forty bytes are over the padding limit and go in as they are, 70 in all. The stored length is
  // what lets the reader tell a name from its padding.
  EXPECT_EQ(blob.size(), 16u + 2 + 2 + 40 + 10);
  ASSERT_TRUE(DecryptZipName(enc, blob, back));
  EXPECT_EQ(back, longName);

  std::string damaged = blob;
  // Byte 25 lies behind the 16 + 2 + 2 bytes in front of the name, so the damage hits the name
  // itself, and decryption has to report it instead of returning an altered name.
  damaged[25] ^= 1;
  EXPECT_FALSE(DecryptZipName(enc, damaged, back));
  TEncryption other("other", 3, 0x10000);
  EXPECT_FALSE(DecryptZipName(other, blob, back));
  // Twenty bytes end right where the name would begin.
  EXPECT_FALSE(DecryptZipName(enc, blob.substr(0, 20), back));

  EXPECT_EQ(EncryptedNamePlaceholder(1), "00000001");
  // Eight upper-case hex digits, zero-filled: 300 is 12C.
  EXPECT_EQ(EncryptedNamePlaceholder(300), "0000012C");
  const std::string field = EncodeEncryptedNameExtra(blob);
  EXPECT_EQ(GetLE16(field, 0), kZipExtraEncName);
  EXPECT_EQ(GetLE16(field, 2), blob.size());
}

// --- End records --------------------------------------------------------------------

TEST(ZipEndRecords, Zip64RecordsOnlyWhenNeeded) {
  // The limits differ by one in kind: a count of 65535 already needs zip64, as it equals the
  // 16-bit mark, while a directory that ends at 0xFFFFFFFF still does without and one ending a
  // byte later does not. The directory's offset stays at 500 throughout, so it never causes the
  // switch.
  struct Case {
    uint64_t entries;
    uint64_t endOfDir;
    uint64_t dirSize;
    bool zip64;
  } cases[] = {
      {65534, 1000, 100, false},
      {65535, 1000, 100, true},
      {3, 0xFFFFFFFF, 100, false},
      {3, 0x100000000, 100, true},
      {3, 1000, 0x100000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    TZipDirectoryEnd end;
    end.EntriesThisSegment = end.EntriesTotal = c.entries;
    end.DirSize = c.dirSize;
    end.DirOffset = 500;
    const std::string bytes = EncodeDirectoryEnd(end, c.endOfDir);
    // 98 is the zip64 end record of 56 bytes, its locator of 20 and the plain end record of 22, in
    // that order; the checks below rely on these positions.
    ASSERT_EQ(bytes.size(), c.zip64 ? 98u : 22u);
    TZipEndRecord r;
    ASSERT_TRUE(DecodeEndRecord(std::string_view(bytes).substr(bytes.size() - 22), r));
    EXPECT_EQ(EndRecordNeedsZip64(r), c.zip64);
    EXPECT_EQ(r.EntriesTotal, c.entries >= 0xFFFF ? 0xFFFF : c.entries);
    EXPECT_EQ(r.EntriesThisSegment, r.EntriesTotal);
    // Once zip64 is used, fields that would have fitted are marked as well: the offset 500 and
    // segment 0 are then found in the zip64 record alone.
    EXPECT_EQ(r.DirOffset, c.zip64 ? kZip32Mark : 500u);
    EXPECT_EQ(r.ThisSegment, c.zip64 ? 0xFFFF : 0);
    if (!c.zip64) continue;
    TZip64EndRecord r64;
    TZip64Locator loc;
    ASSERT_TRUE(DecodeZip64EndRecord(bytes, r64));
    ASSERT_TRUE(DecodeZip64Locator(std::string_view(bytes).substr(56), loc));
    // The record's own length field leaves out the signature and itself, 4 + 8 bytes, so 56
    // becomes 44.
    EXPECT_EQ(GetLE64(bytes, 4), 44u);
    EXPECT_EQ(r64.EntriesTotal, c.entries);
    EXPECT_EQ(r64.DirSize, c.dirSize);
    EXPECT_EQ(r64.DirOffset, 500u);
    // The zip64 record starts right behind the directory, so its position is the directory's end.
    EXPECT_EQ(loc.EndRecordOffset, c.endOfDir);
    EXPECT_EQ(loc.TotalSegments, 1u);
  }
}

TEST(ZipEndRecords, ReadEndRecord) {
  const std::string plain = BuildZip({{"a.txt", "aaa"}, {"b.txt", "bbb"}});
  TZipDirectoryEnd many;
  many.EntriesThisSegment = many.EntriesTotal = 70000;
  many.DirOffset = 4;
  // Four bytes go first so that the zip64 record does not start at 0 and the locator has a real
  // offset to give. No entries back the count of 70000: ReadEndRecord reports what the record
  // says.
  const std::string zip64 = "PK--" + EncodeDirectoryEnd(many, 4);
  std::string pointsAway = zip64;
  // 4 + 56 is where the locator starts and 8 skips its signature and segment number, so this turns
  // the low byte of the offset from 4 into 100.
  pointsAway[4 + 56 + 8] = 100;  // locator offset beyond the locator

  // A count of -1 stands for "no usable end record". An archive comment leads there too, since it
  // pushes the record away from the last 22 bytes. "No locator" drops the zip64 record and the
  // locator together, leaving an end record whose marks lead nowhere.
  struct Case {
    const char* what;
    std::string bytes;
    int64_t count;
  } cases[] = {
      {"plain", plain, 2},
      {"zip64", zip64, 70000},
      {"comment", plain.substr(0, plain.size() - 2) + std::string("\x03\x00xyz", 5), -1},
      {"short", plain.substr(plain.size() - 21), -1},
      {"empty", "", -1},
      {"no locator", zip64.substr(0, 4) + zip64.substr(4 + 56 + 20), -1},
      {"bad zip64 offset", pointsAway, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s(c.bytes);
    // Starts in the middle to show that the reader finds the end by itself, whatever the position.
    // On success it goes back to 0, ready for the first local header.
    s.SetPosition(static_cast<int64_t>(c.bytes.size()) / 2);
    EXPECT_EQ(ReadEndRecord(s), c.count);
    if (c.count >= 0) {
      EXPECT_EQ(s.GetPosition(), 0);
    }
  }
}

// --- Local headers -------------------------------------------------------------------

TEST(ZipLocalHeaders, ReadLocalHeaderTakesZip64AndAesFields) {
  TZipLocalHeader lh;
  lh.VersionNeeded = kZipVersionAes;
  lh.Flags = kZipFlagEncrypted;
  lh.Method = kZipMethodAes;
  lh.TimeStamp = kDosTime;
  lh.Crc = 0x12345678;
  // Both sizes are marked, so the reader has to take them from the zip64 field. That field must
  // come through even with the AES field behind it.
  lh.CSize = lh.USize = kZip32Mark;
  TPKExtraEncField aes;
  aes.Strength = 3;
  const std::string extra = EncodeLocalZip64Extra(0x1FF000000, 0x1FE000000) + EncodeAesExtra(aes);
  // Must equal the length of the name appended below: the reader finds the extra fields, and then
  // the data, by adding up these two lengths.
  lh.NameLength = 7;
  lh.ExtraLength = static_cast<uint16_t>(extra.size());
  const std::string good = EncodeLocalHeader(lh) + "d\\x.bin" + extra + "DATA";

  TMemoryStream s(good);
  TZipFileInfo info;
  ASSERT_TRUE(ReadLocalHeader(s, info));
  // A local header names no host: the name stays as stored.
  EXPECT_EQ(info.Filename, "d\\x.bin");
  EXPECT_EQ(info.USize, 0x1FF000000);
  EXPECT_EQ(info.CSize, 0x1FE000000);
  EXPECT_EQ(info.KeyMode, 3);
  EXPECT_EQ(info.Crc, 0x12345678u);
  EXPECT_EQ(info.TimeStamp, kDosTime);
  EXPECT_EQ(info.Flag, kZipFlagEncrypted);
  EXPECT_EQ(info.Method, kZipMethodAes);
  // The reader stops at the first byte of the entry's data, here the four bytes of "DATA", so that
  // a caller can go on reading from there.
  EXPECT_EQ(s.GetPosition(), static_cast<int64_t>(good.size() - 4));
}

TEST(ZipLocalHeaders, DamagedHeaders) {
  TZipLocalHeader lh;
  lh.CSize = lh.USize = 3;
  lh.NameLength = 5;
  const std::string aes = EncodeAesExtra({});
  lh.ExtraLength = static_cast<uint16_t>(aes.size());
  // 30 bytes of header, 5 of name, 11 of extra and 3 of data. The cuts at 20, 32 and 40 below fall
  // into the first three of these.
  const std::string good = EncodeLocalHeader(lh) + "a.txt" + aes + "abc";
  std::string badSig = good;
  badSig[2] = 'X';
  // The AES field declares more bytes than the extra length holds.
  std::string overrun = good;
  // Skips header, name and the field's tag to reach the low byte of its length, which was 7. The
  // header still reads well, but the field is passed over and the key mode stays 0.
  overrun[30 + 5 + 2] = 40;

  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    // Taken from the AES field, not from the flags: the sound header has no encryption flag, yet
    // gives 1, the field's default strength.
    int keyMode;
  } cases[] = {
      {"good", good, true, 1},
      {"signature", badSig, false, 0},
      {"cut in header", good.substr(0, 20), false, 0},
      {"cut in name", good.substr(0, 32), false, 0},
      {"cut in extra", good.substr(0, 40), false, 0},
      {"field overruns", overrun, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s(c.bytes);
    TZipFileInfo info;
    EXPECT_EQ(ReadLocalHeader(s, info), c.ok);
    if (c.ok) {
      EXPECT_EQ(info.KeyMode, c.keyMode);
    }
  }
}

// --- Routines over archive files -----------------------------------------------------

TEST(ZipFiles, GetZipFileInfoTellsCopiesFromOtherArchives) {
  TempDir dir;
  TBuildOptions single;
  // Flag and count must both fit for a result of 0. Two entries with the flag give 1, and so does
  // one entry without it.
  single.ExtraFlags = kZipFlagSingleCopy;
  TBuildOptions marked = single;
  marked.SplitMarker = true;
  WriteFileBytes(dir / "copy.txt.zip", BuildZip({{"copy.txt", "hello hello hello"}}, single));
  WriteFileBytes(dir / "two.zip", BuildZip({{"a", "1"}, {"b", "2"}}, single));
  WriteFileBytes(dir / "plain.zip", BuildZip({{"a", "1"}}));
  WriteFileBytes(dir / "split.zip", BuildZip({{"a", "1"}}, marked));
  WriteFileBytes(dir / "empty.zip", BuildZip({}));
  WriteFileBytes(dir / "junk.zip", "not a zip at all, not even close");

  struct Case {
    const char* file;
    // 0 is a single-file copy and 1 another archive. 2 covers what cannot be read as one: no
    // entry, no zip, no file, or a split marker where the first local header should be.
    int result;
  } cases[] = {{"copy.txt.zip", 0}, {"two.zip", 1},   {"plain.zip", 1}, {"split.zip", 2},
               {"empty.zip", 2},    {"junk.zip", 2},  {"missing.zip", 2}};
  for (const Case& c : cases) {
    TGzFileInfo info;
    EXPECT_EQ(GetZipFileInfo(dir / c.file, info), c.result) << c.file;
  }

  TGzFileInfo info;
  ASSERT_EQ(GetZipFileInfo(dir / "copy.txt.zip", info), 0);
  EXPECT_EQ(info.Filename, "copy.txt");
  EXPECT_EQ(info.Count, 1);
  EXPECT_EQ(info.USize, 17);
  EXPECT_FALSE(info.Encrypted);
  EXPECT_EQ(info.UnixTime, static_cast<uint32_t>(DosTimeToUnix(kDosTime)));
  EXPECT_EQ(info.Attr, static_cast<uint16_t>(FileGetAttr(dir / "copy.txt.zip", false)));
  EXPECT_TRUE(ZipCopyExists(dir / "copy.txt"));
  // The routine is asked for the original's name and looks for that name plus ".zip". Here two.zip
  // is there but holds two entries, so finding the file is not enough.
  EXPECT_FALSE(ZipCopyExists(dir / "two"));
}

TEST(ZipFiles, SegmentNamesAndCounts) {
  EXPECT_EQ(SegmentName("/b/x.zip", 0), "/b/x.z01");
  // The index counts from 0 and the extension from 1, with at least two digits, so 99 gives z100.
  // The number replaces ".zip"; in the next case the dot belongs to the folder and must be left
  // alone.
  EXPECT_EQ(SegmentName("/b/x.zip", 99), "/b/x.z100");
  EXPECT_EQ(SegmentName("/b.d/x", 1), "/b.d/x.z02");

  TempDir dir;
  TBuildOptions third;
  third.ThisSegment = 3;
  WriteFileBytes(dir / "plain.zip", BuildZip({{"a", "1"}}));
  WriteFileBytes(dir / "set.zip", BuildZip({{"a", "1"}}, third));
  TZipDirectoryEnd many;
  many.ThisSegment = many.DirSegment = 2;
  // So many entries force the zip64 form, where the plain end record shows 0xFFFF as its segment.
  // The 2 expected below can only come from the zip64 record.
  many.EntriesThisSegment = many.EntriesTotal = 70000;
  WriteFileBytes(dir / "set64.zip", EncodeDirectoryEnd(many, 0));
  WriteFileBytes(dir / "junk.zip", "junk");
  EXPECT_EQ(GetSegmentCount(dir / "plain.zip"), 0);
  EXPECT_EQ(GetSegmentCount(dir / "set.zip"), 3);
  EXPECT_EQ(GetSegmentCount(dir / "set64.zip"), 2);
  EXPECT_EQ(GetSegmentCount(dir / "junk.zip"), 0);
  EXPECT_THROW(GetSegmentCount(dir / "missing.zip"), EStreamError);
}

TEST(ZipFiles, IsZipEncryptedReadsTheFirstSegment) {
  TempDir dir;
  TEncryption enc("secret", 2, 0x10000);
  TBuildOptions aes;
  aes.Encryption = &enc;
  WriteFileBytes(dir / "aes.zip", BuildZip({{"a.txt", std::string(100, 'a')}}, aes));
  WriteFileBytes(dir / "plain.zip", BuildZip({{"a.txt", "aaa"}}));
  // A set of two: the first segment starts with the split marker and holds
  // the entry, the ".zip" holds the directory.
  TBuildOptions first = aes;
  first.SplitMarker = true;
  const std::string whole = BuildZip({{"a.txt", std::string(100, 'a')}}, first);
  // The whole archive serves as first segment, its own directory included, because only the local
  // header at its start matters here.
  WriteFileBytes(dir / "set.z01", whole);
  TBuildOptions last;
  // The end record in set.zip says that one segment precedes it. With no entries of its own, a key
  // mode of 2 has to come from set.z01, read past the split marker.
  last.ThisSegment = 1;
  WriteFileBytes(dir / "set.zip", BuildZip({}, last));

  int keyMode = 0;
  EXPECT_TRUE(IsZipEncrypted(dir / "aes.zip", keyMode));
  EXPECT_EQ(keyMode, 2);
  EXPECT_FALSE(IsZipEncrypted(dir / "plain.zip", keyMode));
  // Still 2 from the call before, so this shows that the routine resets it for an archive without
  // encryption.
  EXPECT_EQ(keyMode, 0);
  EXPECT_TRUE(IsZipEncrypted(dir / "set.zip", keyMode));
  EXPECT_EQ(keyMode, 2);
  EXPECT_THROW(IsZipEncrypted(dir / "missing.zip", keyMode), EStreamError);
}

// --- Real tools judge the records ---------------------------------------------------------

TEST(ZipTools, ArchiveFromOurRecordsPassesUnzip7zAndPython) {
  if (!HaveTool("unzip") || !HaveTool("7z") || !HaveTool("zipinfo")) GTEST_SKIP();
  TempDir dir;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of the sample\n";
  const std::string zip = dir / "t.zip";
  // One entry for each path through BuildZip without encryption: deflated, stored with a mode of
  // its own, directory, and empty file.
  WriteFileBytes(zip, BuildZip({{"Ä.txt", text},
                                {"€.txt", "stored bytes", false, 0100600},
                                {"sub/", ""},
                                {"sub/empty.txt", ""}}));

  const auto unzip = zvtest::Run("unzip -t " + ShellQuote(zip));
  EXPECT_EQ(unzip.exitCode, 0) << unzip.out;
  EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;
  const auto sevenZip = zvtest::Run("7z t " + ShellQuote(zip));
  EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.out;
  EXPECT_NE(sevenZip.out.find("Everything is Ok"), std::string::npos) << sevenZip.out;

  // zipinfo prints the stored bytes: UTF-8 for both.
  const auto names = zvtest::Run("zipinfo -1 " + ShellQuote(zip));
  EXPECT_EQ(names.out, "Ä.txt\n€.txt\nsub/\nsub/empty.txt\n");
  const auto longList = zvtest::Run("zipinfo -l " + ShellQuote(zip));
  // The mode 0600 and the 12 bytes of the stored file. "2.0 unx" is the "version made by" field,
  // 20 with the Unix host, without which the mode would not be shown this way.
  EXPECT_NE(longList.out.find("-rw-------  2.0 unx       12 b-"), std::string::npos)
      << longList.out;
  EXPECT_NE(longList.out.find("drwxr-xr-x  2.0 unx        0 b-"), std::string::npos)
      << longList.out;

  // Python's reader decodes the names as UTF-8 by their flag.
  const auto py = zvtest::Run(std::string(kPython) + " -c " +
                      ShellQuote("import zipfile,sys\n"
                                 "z=zipfile.ZipFile(sys.argv[1])\n"
                                 "for i in z.infolist(): print(i.filename, i.is_dir(), "
                                 "len(z.read(i)), oct(i.external_attr>>16))\n") +
                      " " + ShellQuote(zip));
  // The script shifts the attributes down by 16 and prints the mode with its file type, hence
  // 0o100600 and not 0o600.
  EXPECT_EQ(py.out,
            "Ä.txt False " + std::to_string(text.size()) +
                " 0o100644\n€.txt False 12 0o100600\nsub/ True 0 0o40755\n"
                "sub/empty.txt False 0 0o100644\n");
}

TEST(ZipTools, AesEntriesPass7zWithThePassword) {
  if (!HaveTool("7z")) GTEST_SKIP();
  TempDir dir;
  TEncryption enc("secret", 3, 0x10000);
  TBuildOptions aes;
  aes.Encryption = &enc;
  const std::string zip = dir / "aes.zip";
  // 19 bytes: AE-2 without CRC; 20 and more: AE-1 with CRC.
  WriteFileBytes(zip, BuildZip({{"small.txt", std::string(19, 's')},
                                {"big.txt", std::string(5000, 'b')},
                                {"empty.txt", ""}},
                               aes));
  const auto ok = zvtest::Run("7z t -psecret " + ShellQuote(zip));
  EXPECT_EQ(ok.exitCode, 0) << ok.out;
  EXPECT_NE(ok.out.find("Everything is Ok"), std::string::npos) << ok.out;
  // The counter-check: if 7z took any password, the success above would say nothing about the
  // encryption.
  const auto wrong = zvtest::Run("7z t -pwrong " + ShellQuote(zip));
  EXPECT_NE(wrong.exitCode, 0) << wrong.out;
}

TEST(ZipTools, ForeignArchiveReadBack) {
  if (!HaveTool("zip")) GTEST_SKIP();
  TempDir dir;
  zvtest::Run("mkdir -p " + ShellQuote(dir / "a") + " && printf 'hello' > " + ShellQuote(dir / "a/b.txt"));
  const auto made = zvtest::Run("cd " + ShellQuote(dir.path()) + " && zip -q -r f.zip a");
  ASSERT_EQ(made.exitCode, 0) << made.out;

  TExtFileStream s(dir / "f.zip", fmOpenRead);
  // Two entries from one file, as zip -r also writes one for the folder. The stream is back at 0
  // afterwards, so the next read meets the first local header, which is the folder's.
  EXPECT_EQ(ReadEndRecord(s), 2);
  TZipFileInfo info;
  ASSERT_TRUE(ReadLocalHeader(s, info));
  EXPECT_EQ(info.Filename, "a/");
  s.SetPosition(0);

  // The central directory tells the directory by its name and attributes.
  const std::string bytes = ReadFileBytes(dir / "f.zip");
  TZipEndRecord end;
  // The last 22 bytes are the end record because zip was given no comment to write behind it.
  ASSERT_TRUE(DecodeEndRecord(std::string_view(bytes).substr(bytes.size() - 22), end));
  size_t at = end.DirOffset;
  std::vector<std::pair<std::string, bool>> entries;
  for (int i = 0; i < end.EntriesTotal; ++i) {
    TZipCentralHeader ch;
    ASSERT_TRUE(DecodeCentralHeader(std::string_view(bytes).substr(at), ch));
    const std::string name = DecodeZipName(bytes.substr(at + 46, ch.NameLength), ch.Flags);
    entries.emplace_back(name, IsZipDirEntry(name, ch.VersionMadeBy, ch.ExternalAttr));
    // 46 is the fixed part of a central header. All three variable lengths must be added, or the
    // next header would be sought in the middle of this one.
    at += 46 + ch.NameLength + ch.ExtraLength + ch.CommentLength;
  }
  const std::vector<std::pair<std::string, bool>> expected = {{"a/", true}, {"a/b.txt", false}};
  EXPECT_EQ(entries, expected);
}

}  // namespace
