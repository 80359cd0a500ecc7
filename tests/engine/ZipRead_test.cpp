#include "engine/ZipRead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/XlFileUtils.h"
#include "engine/CopyThread.h"
#include "engine/ZipWrite.h"
#include "engine/zip_fixtures.h"
#include "platform/Dirs.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using zvtest::HaveTool;
using zvtest::ReadFileBytes;

using zvtest::ShellQuote;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {

const char kPython[] = "/usr/bin/python3";

// Bytes that do not compress.
std::string NoiseBytes(size_t Length, unsigned Seed = 7) {
  std::string s(Length, '\0');
  uint32_t x = Seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

std::string TextBytes(size_t Length) {
  std::string s;
  while (s.size() < Length) s += "All work and no play makes a dull backup. 0123456789\n";
  s.resize(Length);
  return s;
}

// A small tree with what archives get wrong most: an empty file, an empty
// folder, a file that does not compress, a non-ASCII name.
void MakeTree(const std::string& Dir) {
  fs::create_directories(Dir + "/sub/deeper");
  fs::create_directories(Dir + "/sub/emptydir");
  WriteFileBytes(Dir + "/a.txt", TextBytes(20000));
  WriteFileBytes(Dir + "/noise.bin", NoiseBytes(70000));
  WriteFileBytes(Dir + "/empty", "");
  WriteFileBytes(Dir + "/sub/deeper/b.txt", "b\n");
  WriteFileBytes(Dir + "/sub/\xC3\x84rger \xE2\x82\xAC.txt", TextBytes(300));
}

// Extracts every entry below Target as the restore does (folders of an
// entry first); returns the entries that failed with their codes.
std::map<std::string, uint32_t> ExtractAll(TZipRead& Zip, const std::string& Target) {
  std::map<std::string, uint32_t> failed;
  for (size_t i = 0; i < Zip.Directory().size(); ++i) {
    const TZipDirEntry& entry = Zip.Directory()[i];
    const std::string dest = Target + "/" + entry.Name;
    if (!entry.Header->IsDir) fs::create_directories(fs::path(dest).parent_path());
    try {
      Zip.ExtractToFile(static_cast<int>(i), dest, false);
    } catch (const EZipError& e) {
      failed[entry.Name] = e.ZipError & 0xFFF;
    }
  }
  return failed;
}

std::vector<std::string> Names(const TZipRead& Zip) {
  std::vector<std::string> names;
  for (const TZipDirEntry& e : Zip.Directory()) names.push_back(e.Name);
  return names;
}

// The header of the entry of that name, a copy (the reader hands out
// copies); none when there is no such entry.
std::unique_ptr<TPkHeader> Find(const TZipRead& Zip, const std::string& Name) {
  for (size_t i = 0; i < Zip.Directory().size(); ++i) {
    TZipDirEntry e = Zip.Directory()[i];
    if (e.Name == Name) return std::move(e.Header);
  }
  return nullptr;
}

// Everything in Dir, to see that a failure left nothing behind.
std::vector<std::string> Listing(const std::string& Dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(Dir))
    names.push_back(fs::relative(e.path(), Dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes SRC's tree into ZIP with Python's zipfile; Options is Python code
// run on the open archive "z" before it is closed.
std::string PythonZipCommand(const std::string& Options, bool ForceZip64 = false) {
  std::string script =
      "import os, sys, zipfile\n"
      "src, out = sys.argv[1], sys.argv[2]\n"
      "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
      "for root, dirs, files in os.walk(src):\n"
      "    for d in dirs:\n"
      "        p = os.path.join(root, d); z.write(p, os.path.relpath(p, src))\n"
      "    for f in files:\n"
      "        p = os.path.join(root, f)\n"
      "        zi = zipfile.ZipInfo.from_file(p, os.path.relpath(p, src))\n"
      "        zi.compress_type = zipfile.ZIP_DEFLATED\n"
      "        with open(p, 'rb') as s, z.open(zi, 'w', force_zip64=" +
      std::string(ForceZip64 ? "True" : "False") +
      ") as d: d.write(s.read())\n" + Options +
      "\nz.close()\n";
  return std::string(kPython) + " -c " + ShellQuote(script) + " @SRC@ @ZIP@";
}

std::string Expand(std::string Command, const std::string& Src, const std::string& Zip) {
  for (size_t at; (at = Command.find("@SRC@")) != std::string::npos;)
    Command.replace(at, 5, ShellQuote(Src));
  for (size_t at; (at = Command.find("@ZIP@")) != std::string::npos;)
    Command.replace(at, 5, ShellQuote(Zip));
  return Command;
}

uint32_t CodeOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EZipError& e) {
    return e.ZipError & 0xFFF;
  }
  return 0;
}

}  // namespace

// --- Archives of other tools -------------------------------------------------------------------

TEST(ZipReadForeign, ArchivesOfOtherToolsExtractExactly) {
  if (!HaveTool("zip") || !HaveTool("7z")) GTEST_SKIP() << "zip and 7z are needed";
  struct TCase {
    const char* Label;
    std::string Command;
    const char* Password;
  };
  const TCase cases[] = {
      {"zip", "cd @SRC@ && zip -q -r @ZIP@ .", ""},
      {"7z", "cd @SRC@ && 7z a -tzip @ZIP@ . >/dev/null", ""},
      {"7z AES-256", "cd @SRC@ && 7z a -tzip -mem=AES256 -pS3cret @ZIP@ . >/dev/null", "S3cret"},
      {"zip -e", "cd @SRC@ && zip -q -r -e -P S3cret @ZIP@ .", "S3cret"},
      // Written to a pipe: the CRC follows the data, and the password is
      // checked against the time instead.
      {"zip -e to a pipe", "cd @SRC@ && zip -q -r -e -P S3cret - . > @ZIP@", "S3cret"},
      {"7z ZipCrypto", "cd @SRC@ && 7z a -tzip -mem=ZipCrypto -pS3cret @ZIP@ . >/dev/null", "S3cret"},
      {"python with comment", PythonZipCommand("z.comment = b'made for the reader ' * 40"), ""},
      {"python zip64", PythonZipCommand("zipfile.ZIP64_LIMIT = 0", true), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir tmp;
    MakeTree(tmp / "src");
    const std::string zipName = tmp / "archive.zip";
    auto made = zvtest::Run(Expand(c.Command, tmp / "src", zipName));
    ASSERT_EQ(made.exitCode, 0) << made.out;

    TZipRead zip(zipName, c.Password);
    ASSERT_EQ(CodeOf([&] { zip.ReadDirectory(); }), 0u);
    const std::unique_ptr<TPkHeader> empty = Find(zip, "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->IsDir) << "an empty file is a file";
    std::unique_ptr<TPkHeader> emptyDir = Find(zip, "sub/emptydir/");
    if (!emptyDir) emptyDir = Find(zip, "sub/emptydir");
    ASSERT_NE(emptyDir, nullptr);
    EXPECT_TRUE(emptyDir->IsDir);

    EXPECT_TRUE(ExtractAll(zip, tmp / "out").empty());
    auto diff = zvtest::Run("diff -r " + ShellQuote(tmp / "src") + " " + ShellQuote(tmp / "out"));
    EXPECT_EQ(diff.exitCode, 0) << diff.out;
  }
}

// Entries of methods the reader lacks (Deflate64 from 7z, BZip2 from
// Python) are refused one by one with their own reason, an entry under the
// old PKWARE cipher without its password as one that needs it; every other
// entry of the archive is listed and extracts.
TEST(ZipReadForeign, UnreadableEntriesAreRefusedAloneWithTheirReason) {
  if (!HaveTool("zip") || !HaveTool("7z")) GTEST_SKIP() << "zip and 7z are needed";
  TempDir tmp;
  fs::create_directories(tmp / "src");
  WriteFileBytes(tmp / "src/big.txt", TextBytes(200000));
  WriteFileBytes(tmp / "src/secret.txt", TextBytes(3000));
  const std::string zipName = tmp / "mixed.zip";
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('first.txt', 'first ' * 500, zipfile.ZIP_DEFLATED)\n"
      "    z.writestr('packed.bz2.txt', 'bzip2 ' * 500, zipfile.ZIP_BZIP2)\n"
      "    z.writestr('stored.txt', 'stored', zipfile.ZIP_STORED)\n";
  ASSERT_EQ(zvtest::Run(std::string(kPython) + " -c " + ShellQuote(script) + " " + ShellQuote(zipName)).exitCode, 0);
  const std::string cd = "cd " + ShellQuote(tmp / "src") + " && ";
  ASSERT_EQ(zvtest::Run(cd + "7z a -tzip -mm=Deflate64 " + ShellQuote(zipName) + " big.txt >/dev/null").exitCode, 0);
  ASSERT_EQ(zvtest::Run(cd + "zip -q -P S3cret " + ShellQuote(zipName) + " secret.txt").exitCode, 0);

  for (const char* password : {"", "wrong", "S3cret"}) {
    SCOPED_TRACE(std::string("password \"") + password + "\"");
    const bool rightPassword = std::string(password) == "S3cret";
    TZipRead zip(zipName, password);
    ASSERT_NO_THROW(zip.ReadDirectory());
    std::vector<std::string> names = Names(zip);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.txt", "first.txt", "packed.bz2.txt", "secret.txt", "stored.txt"}));
    const std::string out = tmp / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    const struct {
      const char* entry;
      uint32_t code;       // 0: extracts
      const char* reason;
    } cases[] = {
        {"first.txt", 0, ""},
        {"stored.txt", 0, ""},
        {"big.txt", 0x122, "method not supported"},
        {"packed.bz2.txt", 0x122, "method not supported"},
        {"secret.txt", rightPassword ? 0u : 0x10Bu, ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.entry);
      const int index = zip.IndexOf(c.entry);
      ASSERT_GE(index, 0);
      try {
        zip.ExtractToFile(index, out + "/" + c.entry, false);
        EXPECT_EQ(c.code, 0u) << "extracted";
      } catch (const EZipError& e) {
        EXPECT_EQ(e.ZipError & 0xFFF, c.code) << e.what() << " " << e.SysErrorMsg;
        EXPECT_EQ(e.SysErrorMsg, c.reason);
      }
    }
    EXPECT_EQ(ReadFileBytes(out + "/first.txt"), [] {
      std::string t;
      for (int i = 0; i < 500; ++i) t += "first ";
      return t;
    }());
    EXPECT_EQ(ReadFileBytes(out + "/stored.txt"), "stored");
    if (rightPassword) {
      EXPECT_EQ(ReadFileBytes(out + "/secret.txt"), TextBytes(3000));
      EXPECT_EQ(Listing(out), (std::vector<std::string>{"first.txt", "secret.txt", "stored.txt"}));
    } else {
      EXPECT_EQ(Listing(out), (std::vector<std::string>{"first.txt", "stored.txt"}));
    }
  }
}

// A link stored by "zip -y" is refused, in the one-entry worker too; no
// file with the target's name as content and the link's mode 0777 appears.
TEST(ZipReadForeign, LinkEntriesAreNotExtracted) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip is needed";
  TempDir tmp;
  fs::create_directories(tmp / "src");
  WriteFileBytes(tmp / "src/a.txt", "alpha");
  fs::create_symlink("a.txt", tmp / "src/link.txt");
  const std::string zipName = tmp / "links.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(tmp / "src") + " && zip -qy " + ShellQuote(zipName) + " a.txt link.txt").exitCode, 0);
  TZipRead zip(zipName, "");
  zip.ReadDirectory();
  const std::unique_ptr<TPkHeader> link = Find(zip, "link.txt");
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->IsLink());
  EXPECT_EQ(ExtractAll(zip, tmp / "out"), (std::map<std::string, uint32_t>{{"link.txt", 0x122}}));
  EXPECT_EQ(Listing(tmp / "out"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(zip.NewExtractWorker(zip.IndexOf("link.txt"), tmp / "out/link.txt", 0, nullptr), nullptr);
}

TEST(ZipReadForeign, SplitSetOfZipWithDirectoryAcrossSegments) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip is needed";
  TempDir tmp;
  // Enough long names that the central directory fills more than one
  // segment, and a file whose data runs over several segments.
  fs::create_directories(tmp / "src/many");
  WriteFileBytes(tmp / "src/big.bin", NoiseBytes(150000, 3));
  const std::string longName(200, 'n');
  for (int i = 0; i < 300; ++i)
    WriteFileBytes(tmp / ("src/many/" + longName + std::to_string(i)), std::to_string(i));
  const std::string zipName = tmp / "set.zip";
  auto made = zvtest::Run("cd " + ShellQuote(tmp / "src") + " && zip -q -r -s 64k " +
                  ShellQuote(zipName) + " .");
  ASSERT_EQ(made.exitCode, 0) << made.out;
  ASSERT_TRUE(fs::exists(tmp / "set.z01"));

  TZipRead zip(zipName, "");
  zip.ReadDirectory();
  EXPECT_GE(zip.NumberOfSegments(), 2);
  EXPECT_EQ(zip.Directory().size(), 302u);
  EXPECT_TRUE(ExtractAll(zip, tmp / "out").empty());
  auto diff = zvtest::Run("diff -r " + ShellQuote(tmp / "src") + " " + ShellQuote(tmp / "out"));
  EXPECT_EQ(diff.exitCode, 0) << diff.out;
}

TEST(ZipReadForeign, MissingSegmentIsReported) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip is needed";
  TempDir tmp;
  fs::create_directories(tmp / "src");
  WriteFileBytes(tmp / "src/big.bin", NoiseBytes(200000, 5));
  const std::string zipName = tmp / "set.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(tmp / "src") + " && zip -q -s 64k " + ShellQuote(zipName) +
                " big.bin")
                .exitCode,
            0);
  // The parts are held from the moment the directory is read: a part
  // taken away or replaced after that changes nothing of what is read.
  {
    TZipRead zip(zipName, "");
    zip.ReadDirectory();
    fs::rename(tmp / "set.z02", tmp / "held.z02");
    WriteFileBytes(tmp / "set.z02", "a part of another set");
    fs::create_directories(tmp / "held");
    EXPECT_EQ(CodeOf([&] { zip.ExtractToFile(0, tmp / "held/big.bin", false); }), 0u);
    EXPECT_EQ(ReadFileBytes(tmp / "held/big.bin"), NoiseBytes(200000, 5));
  }
  // A part missing when the set is opened is reported when it is reached.
  fs::remove(tmp / "set.z02");
  TZipRead zip(zipName, "");
  zip.ReadDirectory();
  fs::create_directories(tmp / "out");
  EXPECT_EQ(CodeOf([&] { zip.ExtractToFile(0, tmp / "out/big.bin", false); }), 0x124u);
  EXPECT_TRUE(Listing(tmp / "out").empty());
}

// --- Damaged archives and wrong passwords --------------------------------------------------------

namespace {

// Where an entry's data starts: behind its local header, name and extra.
int64_t DataOffset(const std::string& Bytes, const TPkHeader& Header) {
  const auto at = static_cast<size_t>(Header.Offset);
  return Header.Offset + kZipLocalHeaderSize + GetLE16(Bytes, at + kLhNameLength) +
         GetLE16(Bytes, at + kLhExtraLength);
}

// The last byte of an old-cipher entry's 12-byte header deciphered with
// Password. One wrong password in 256 gives the entry's check byte, and only
// the CRC tells it is wrong.
uint8_t OldCipherCheckByte(const std::string& Bytes, int64_t DataAt, const std::string& Password) {
  const z_crc_t* table = get_crc_table();
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  const auto update = [&](uint8_t c) {
    k0 = (k0 >> 8) ^ table[(k0 ^ c) & 0xFF];
    k1 = (k1 + (k0 & 0xFF)) * 134775813 + 1;
    k2 = (k2 >> 8) ^ table[(k2 ^ (k1 >> 24)) & 0xFF];
  };
  for (const unsigned char c : Password) update(c);
  uint8_t plain = 0;
  for (int i = 0; i < 12; ++i) {
    const uint32_t t = (k2 | 2) & 0xFFFF;
    plain = static_cast<uint8_t>(static_cast<uint8_t>(Bytes[static_cast<size_t>(DataAt + i)]) ^
                                 static_cast<uint8_t>((t * (t ^ 1)) >> 8));
    update(plain);
  }
  return plain;
}

}  // namespace

TEST(ZipReadDamage, EachDamageGivesItsErrorAndWritesNothing) {
  if (!HaveTool("7z") || !HaveTool("zip")) GTEST_SKIP() << "7z and zip are needed";
  TempDir tmp;
  fs::create_directories(tmp / "src");
  WriteFileBytes(tmp / "src/stored.bin", NoiseBytes(5000));
  WriteFileBytes(tmp / "src/text.txt", TextBytes(40000));
  const std::string plain = tmp / "plain.zip", aes = tmp / "aes.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(tmp / "src") + " && 7z a -tzip " + ShellQuote(plain) +
                " stored.bin text.txt >/dev/null")
                .exitCode,
            0);
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(tmp / "src") + " && 7z a -tzip -mem=AES256 -pS3cret " +
                ShellQuote(aes) + " text.txt >/dev/null")
                .exitCode,
            0);

  const std::string oldCipher = tmp / "old-cipher.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(tmp / "src") + " && zip -q -P S3cret " +
                        ShellQuote(oldCipher) + " stored.bin text.txt")
                .exitCode,
            0);
  const std::string plainBytes = ReadFileBytes(plain), aesBytes = ReadFileBytes(aes);
  // Entry positions as the intact archives tell them.
  auto positions = [](const std::string& Name) {
    TZipRead zip(Name, "S3cret");
    zip.ReadDirectory();
    std::map<std::string, TPkHeader> headers;
    for (const TZipDirEntry& e : zip.Directory()) headers.emplace(e.Name, *e.Header);
    return headers;
  };
  const std::string oldBytes = ReadFileBytes(oldCipher);
  const auto plainAt = positions(plain), aesAt = positions(aes), oldAt = positions(oldCipher);
  const int64_t oldData = DataOffset(oldBytes, oldAt.at("stored.bin"));
  // A wrong password the check byte refuses: the header's random bytes make
  // some other wrong password pass it.
  std::string wrongOld;
  {
    const TPkHeader& text = oldAt.at("text.txt");
    const int64_t at = DataOffset(oldBytes, text);
    for (int n = 0; wrongOld.empty(); ++n) {
      const std::string candidate = "wrong" + std::to_string(n);
      const uint8_t check = OldCipherCheckByte(oldBytes, at, candidate);
      if (check != (text.CRC >> 24) && check != ((text.TimeStamp >> 8) & 0xFF))
        wrongOld = candidate;
    }
  }
  const int64_t storedData = DataOffset(plainBytes, plainAt.at("stored.bin"));
  const int64_t textData = DataOffset(plainBytes, plainAt.at("text.txt"));
  const int64_t aesData = DataOffset(aesBytes, aesAt.at("text.txt"));
  const size_t dirAt = plainBytes.rfind(std::string("PK\x01\x02", 4));
  const size_t endAt = plainBytes.rfind(std::string("PK\x05\x06", 4));

  struct TCase {
    const char* Label;
    std::string Bytes;
    const char* Password;
    const char* Entry;      // extracted after the directory was read
    uint32_t DirCode;       // expected from ReadDirectory (0: reads)
    uint32_t ExtractCode;   // expected from the extraction
  };
  auto flip = [](std::string Bytes, int64_t At) {
    Bytes[static_cast<size_t>(At)] ^= 0x20;
    return Bytes;
  };
  auto patch16 = [](std::string Bytes, size_t At, uint16_t Value) {
    Bytes[At] = static_cast<char>(Value & 0xFF);
    Bytes[At + 1] = static_cast<char>(Value >> 8);
    return Bytes;
  };
  std::string movedDir = plainBytes;
  movedDir[endAt + 16] = static_cast<char>(movedDir[endAt + 16] - 1);
  std::string farHeader = plainBytes;
  farHeader[dirAt + 42 + 3] = 0x7F;  // local header offset of the last entry

  const TCase cases[] = {
      // Damage is told as damage (0x109), the medium's failure (0x104) apart.
      {"truncated", plainBytes.substr(0, plainBytes.size() / 2), "", "", 0x109, 0},
      // A changed byte is corrupt data, with the right password too.
      {"stored byte flipped", flip(plainBytes, storedData + 100), "", "stored.bin", 0, 0x109},
      {"deflated byte flipped", flip(plainBytes, textData + 50), "", "text.txt", 0, 0x109},
      {"AES byte flipped", flip(aesBytes, aesData + 40), "S3cret", "text.txt", 0, 0x109},
      {"wrong password", aesBytes, "wrong", "text.txt", 0, 0x10B},
      {"no password", aesBytes, "", "text.txt", 0, 0x10B},
      // The old cipher: its header's check byte, then the CRC (of an entry
      // stored as it is, which inflating cannot find first).
      {"old PKWARE cipher, wrong password", oldBytes, wrongOld.c_str(), "text.txt", 0, 0x10B},
      {"old PKWARE cipher, byte flipped", flip(oldBytes, oldData + 12 + 50), "S3cret", "stored.bin", 0, 0x109},
      {"directory signature broken", flip(plainBytes, static_cast<int64_t>(dirAt) + 1), "", "",
       0x120, 0},
      {"bytes between directory and end record", movedDir, "", "", 0x128, 0},
      // The entry alone is refused; the directory reads.
      {"unknown method", patch16(plainBytes, dirAt + 10, 12), "", "text.txt", 0, 0x122},
      {"local header beyond the end", farHeader, "", "text.txt", 0, 0x109},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string name = tmp / "damaged.zip";
    WriteFileBytes(name, c.Bytes);
    TZipRead zip(name, c.Password);
    EXPECT_EQ(CodeOf([&] { zip.ReadDirectory(); }), c.DirCode);
    if (c.DirCode != 0) continue;
    const std::string out = tmp / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    const int index = zip.IndexOf(c.Entry);
    ASSERT_GE(index, 0);
    EXPECT_EQ(CodeOf([&] { zip.ExtractToFile(index, out + "/" + c.Entry, false); }),
              c.ExtractCode);
    EXPECT_TRUE(Listing(out).empty()) << "a failed extraction leaves nothing behind";
  }
}

TEST(ZipReadDamage, MissingArchiveAndIndexOutOfRange) {
  TempDir tmp;
  try {
    TZipRead missing(tmp / "none.zip", "");
    ADD_FAILURE() << "opened a missing archive";
  } catch (const EZipError& e) {
    EXPECT_EQ(e.ZipError, 0x4102u);
    EXPECT_NE(std::string(e.what()).find("none.zip"), std::string::npos);
  }
  const std::string zipName = tmp / "one.zip";
  zvtest::WriteFixtureZip(zipName, {{"only.txt", "x"}});
  TZipRead zip(zipName, "");
  zip.ReadDirectory();
  EXPECT_EQ(CodeOf([&] { zip.ExtractToFile(1, tmp / "x", false); }), 0x104u);
  EXPECT_EQ(CodeOf([&] { zip.CompareToFile(-1, tmp / "x"); }), 0u);
  EXPECT_EQ(zip.Filename(5), "");
}

TEST(ZipReadDamage, FailedExtractionKeepsTheFormerFile) {
  if (!HaveTool("7z")) GTEST_SKIP() << "7z is needed";
  TempDir tmp;
  fs::create_directories(tmp / "src");
  WriteFileBytes(tmp / "src/doc.txt", TextBytes(30000));
  const std::string name = tmp / "aes.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(tmp / "src") + " && 7z a -tzip -mem=AES256 -pS3cret " +
                ShellQuote(name) + " doc.txt >/dev/null")
                .exitCode,
            0);
  WriteFileBytes(tmp / "doc.txt", "the version the user still has");
  TZipRead zip(name, "not it");
  zip.ReadDirectory();
  EXPECT_EQ(CodeOf([&] { zip.ExtractToFile(0, tmp / "doc.txt", false); }), 0x10Bu);
  EXPECT_EQ(ReadFileBytes(tmp / "doc.txt"), "the version the user still has");
}

// --- Names that would leave the target folder ----------------------------------------------------

TEST(ZipReadNames, EntriesLeavingTheTargetAreRefusedAndTheRestExtracts) {
  TempDir tmp;
  const std::string zipName = tmp / "evil.zip";
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for n in ['good.txt', '../evil.txt', '/abs.txt', 'sub/../../up.txt',\n"
      "              'C:/drive.txt', 'sub/ok.txt']:\n"
      "        z.writestr(zipfile.ZipInfo(n), n)\n";
  auto made = zvtest::Run(std::string(kPython) + " -c " + ShellQuote(script) + " " + ShellQuote(zipName));
  ASSERT_EQ(made.exitCode, 0) << made.out;

  TZipRead zip(zipName, "");
  zip.ReadDirectory();
  // Names of a Unix host are listed as stored: "C:" is a folder name there
  // (a drive is dropped only from archives of DOS and Windows hosts).
  EXPECT_EQ(Names(zip), (std::vector<std::string>{"good.txt", "../evil.txt", "/abs.txt",
                                                  "sub/../../up.txt", "C:/drive.txt",
                                                  "sub/ok.txt"}));
  const std::string target = tmp / "target/inner";
  fs::create_directories(target);
  const auto failed = ExtractAll(zip, target);
  EXPECT_EQ(failed, (std::map<std::string, uint32_t>{
                        {"../evil.txt", 0x121}, {"/abs.txt", 0x121}, {"sub/../../up.txt", 0x121}}));
  EXPECT_EQ(Listing(tmp / "target"),
            (std::vector<std::string>{"inner", "inner/C:", "inner/C:/drive.txt", "inner/good.txt",
                                      "inner/sub", "inner/sub/ok.txt"}));
  try {
    zip.ExtractToFile(1, target + "/../evil.txt", false);
    ADD_FAILURE() << "no error";
  } catch (const EZipError& e) {
    EXPECT_NE(std::string(e.what()).find("../evil.txt"), std::string::npos) << e.what();
  }
}

TEST(ZipReadNames, SymbolicLinkInTheTargetIsNotFollowed) {
  TempDir tmp;
  fs::create_directories(tmp / "outside");
  fs::create_directories(tmp / "target");
  fs::create_symlink(tmp / "outside", tmp / "target/link");
  // A link in the place of the file itself is replaced, not written through.
  WriteFileBytes(tmp / "victim.txt", "victim");
  fs::create_symlink(tmp / "victim.txt", tmp / "target/plain.txt");
  const std::string zipName = tmp / "link.zip";
  zvtest::WriteFixtureZip(zipName, {{"link/file.txt", "escaped"}, {"plain.txt", "stays"}});
  TZipRead zip(zipName, "");
  zip.ReadDirectory();
  const auto failed = ExtractAll(zip, tmp / "target");
  EXPECT_EQ(failed, (std::map<std::string, uint32_t>{{"link/file.txt", 0x121}}));
  EXPECT_TRUE(Listing(tmp / "outside").empty());
  EXPECT_EQ(ReadFileBytes(tmp / "target/plain.txt"), "stays");
  EXPECT_FALSE(fs::is_symlink(tmp / "target/plain.txt"));
  EXPECT_EQ(ReadFileBytes(tmp / "victim.txt"), "victim");
}

// --- The suite's own dialect: AES, encrypted names, split sets -------------------------------------

TEST(ZipReadDialect, AesEntriesHonourTheirVersionAndInnerMethod) {
  TempDir tmp;
  const std::string text = TextBytes(5000), noise = NoiseBytes(3000);
  struct TCase {
    const char* Label;
    zvtest::TFixtureEntry Entry;
    uint32_t Code;
  };
  const TCase cases[] = {
      {"AE-1 deflated", zvtest::TFixtureEntry("a", text).Encrypted(), 0},
      {"AE-1 stored", zvtest::TFixtureEntry("a", noise).Stored().Encrypted(), 0},
      {"AE-2 deflated", zvtest::TFixtureEntry("a", text).Encrypted(2), 0},
      {"AE-2 stored", zvtest::TFixtureEntry("a", "tiny").Stored().Encrypted(), 0},
      {"AE-2 empty", zvtest::TFixtureEntry("a", "").Encrypted(), 0},
      {"AE-1 with a wrong CRC", zvtest::TFixtureEntry("a", text).Encrypted().BadCrc(), 0x109},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string zipName = tmp / "aes.zip";
    zvtest::WriteFixtureZip(zipName, {c.Entry}, zvtest::TFixtureOptions().Encrypted("pw", 2));
    TZipRead zip(zipName, "pw");
    zip.ReadDirectory();
    fs::remove(tmp / "a");
    EXPECT_EQ(CodeOf([&] { zip.ExtractToFile(0, tmp / "a", false); }), c.Code);
    if (c.Code == 0) EXPECT_TRUE(ReadFileBytes(tmp / "a") == c.Entry.Data);
    else EXPECT_FALSE(fs::exists(tmp / "a"));
  }
}

TEST(ZipReadDialect, EncryptedNamesNeedTheRightPassword) {
  TempDir tmp;
  const std::string zipName = tmp / "names.zip";
  zvtest::WriteFixtureZip(
      zipName,
      {zvtest::TFixtureEntry("docs/").NameEncrypted().Attributes(0x10),
       zvtest::TFixtureEntry("docs/Brief \xC3\xBC.txt", TextBytes(900)).Encrypted().NameEncrypted()},
      zvtest::TFixtureOptions().Encrypted("Richtig", 3));

  TZipRead right(zipName, "Richtig");
  right.ReadDirectory();
  EXPECT_EQ(Names(right), (std::vector<std::string>{"docs/", "docs/Brief \xC3\xBC.txt"}));
  fs::create_directories(tmp / "out/docs");
  right.ExtractToFile(1, tmp / "out/docs/Brief \xC3\xBC.txt", false);
  EXPECT_EQ(ReadFileBytes(tmp / "out/docs/Brief \xC3\xBC.txt"), TextBytes(900));

  // Without a password the placeholders are what there is to list.
  TZipRead none(zipName, "");
  none.ReadDirectory();
  EXPECT_EQ(Names(none), (std::vector<std::string>{"00000001", "00000002"}));
  EXPECT_EQ(CodeOf([&] { none.ExtractToFile(1, tmp / "x", false); }), 0x10Bu);

  TZipRead wrong(zipName, "Falsch");
  EXPECT_EQ(CodeOf([&] { wrong.ReadDirectory(); }), 0x10Bu);
  EXPECT_EQ(wrong.Directory().size(), 2u) << "the entries stay listed";
  // A second try with the right password reads them.
  wrong.InitEncryption("Richtig", 0);
  wrong.ReadDirectory();
  EXPECT_EQ(wrong.Filename(1), "docs/Brief \xC3\xBC.txt");
}

TEST(ZipReadDialect, NamesSeparatorsAndFolders) {
  TempDir tmp;
  const std::string zipName = tmp / "names.zip";
  zvtest::WriteFixtureZip(zipName, {{"win\\style\\path.txt", "w"},
                                    {"D:\\drive\\x.txt", "d"},
                                    zvtest::TFixtureEntry("folder").Attributes(0x10),
                                    zvtest::TFixtureEntry("unixdir").Attributes(040755u << 16, 0x031E),
                                    {"empty", ""},
                                    {"Docs/A.txt", "case"}});
  TZipRead zip(zipName, "");
  zip.ReadDirectory();
  EXPECT_EQ(Names(zip), (std::vector<std::string>{"win/style/path.txt", "drive/x.txt", "folder",
                                                  "unixdir", "empty", "Docs/A.txt"}));
  EXPECT_TRUE(Find(zip, "folder")->IsDir);
  EXPECT_TRUE(Find(zip, "unixdir")->IsDir);
  EXPECT_FALSE(Find(zip, "empty")->IsDir);

  EXPECT_TRUE(ExtractAll(zip, tmp / "out").empty());
  EXPECT_TRUE(fs::is_directory(tmp / "out/folder"));
  EXPECT_TRUE(fs::is_regular_file(tmp / "out/empty"));
  EXPECT_EQ(ReadFileBytes(tmp / "out/win/style/path.txt"), "w");

  TMemoryStream stream;
  EXPECT_TRUE(zip.ExtractToStream("docs/a.txt", stream));
  EXPECT_EQ(stream.ToString(), "case");
  EXPECT_FALSE(zip.ExtractToStream("docs/missing.txt", stream));
}

TEST(ZipReadDialect, EndRecordPlacesAndSplitSets) {
  TempDir tmp;
  std::vector<zvtest::TFixtureEntry> entries;
  for (int i = 0; i < 40; ++i)
    entries.emplace_back("file-with-a-long-name-" + std::to_string(i) + ".txt",
                         TextBytes(100 + 37 * i));
  entries.push_back(zvtest::TFixtureEntry("noise.bin", NoiseBytes(9000)).Stored());
  struct TCase {
    const char* Label;
    zvtest::TFixtureOptions Options;
  };
  const TCase cases[] = {
      {"plain", zvtest::TFixtureOptions()},
      {"comment",
       zvtest::TFixtureOptions().Commented(std::string(3000, 'c') + "PK\x05\x06 in the comment")},
      {"zip64 end records", zvtest::TFixtureOptions().Zip64()},
      // The directory (about 3 KB) starts in an earlier segment than the
      // end record's.
      {"split, directory across segments", zvtest::TFixtureOptions().Split(1000)},
      {"split with zip64 records", zvtest::TFixtureOptions().Split(1500).Zip64()},
      {"encrypted split", zvtest::TFixtureOptions().Encrypted("pw").Split(2048)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    const std::string zipName = dir / "set.zip";
    std::vector<zvtest::TFixtureEntry> these = entries;
    for (auto& e : these) e.Encrypt = !c.Options.Password.empty();
    const int segments = zvtest::WriteFixtureZip(zipName, these, c.Options);
    TZipRead zip(zipName, c.Options.Password);
    ASSERT_EQ(CodeOf([&] { zip.ReadDirectory(); }), 0u);
    EXPECT_EQ(zip.NumberOfSegments(), segments);
    ASSERT_EQ(zip.Directory().size(), these.size());
    for (size_t i = 0; i < these.size(); ++i) {
      TMemoryStream out;
      if (these[i].Encrypt) {
        ASSERT_EQ(CodeOf([&] { zip.ExtractToFile(static_cast<int>(i), dir / "x", false); }), 0u)
            << these[i].Name;
        EXPECT_TRUE(ReadFileBytes(dir / "x") == these[i].Data) << these[i].Name;
      } else {
        ASSERT_EQ(CodeOf([&] { zip.ExtractToStream(static_cast<int>(i), out); }), 0u)
            << these[i].Name;
        EXPECT_TRUE(out.ToString() == these[i].Data) << these[i].Name;
      }
    }
  }
}

// A split set held whole is read side by side as one archive is: each
// worker reads its entry across the parts through a view of its own, and
// an entry or header that runs on from one part into the next comes out
// whole. A set whose parts were not all there when its directory was read
// is left to the reader's own steps, which name the missing part.
TEST(ZipReadDialect, SplitSetEntriesExtractAndCompareSideBySide) {
  std::vector<zvtest::TFixtureEntry> entries;
  for (int i = 0; i < 30; ++i)
    entries.emplace_back("entry-" + std::to_string(i) + ".txt", TextBytes(50 + 97 * i));
  entries.push_back(zvtest::TFixtureEntry("noise.bin", NoiseBytes(5000)).Stored());
  struct TCase {
    const char* Label;
    zvtest::TFixtureOptions Options;
    bool PartMissing;
  };
  const TCase cases[] = {
      {"parts of 700 bytes", zvtest::TFixtureOptions().Split(700), false},
      {"zip64 records", zvtest::TFixtureOptions().Split(1500).Zip64(), false},
      {"a part missing", zvtest::TFixtureOptions().Split(700), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    const std::string zipName = dir / "set.zip";
    const int segments = zvtest::WriteFixtureZip(zipName, entries, c.Options);
    ASSERT_GE(segments, 3);
    if (c.PartMissing) fs::remove(dir / "set.z02");
    TZipRead zip(zipName, "");
    ASSERT_EQ(CodeOf([&] { zip.ReadDirectory(); }), 0u);
    const std::string outDir = dir / "out";
    fs::create_directories(outDir);
    TDirHandle out;
    ASSERT_EQ(DirOpen(outDir, true, out), 0u);
    std::vector<std::unique_ptr<TCopyThread>> workers;
    for (size_t i = 0; i < entries.size(); ++i) {
      workers.push_back(zip.NewExtractWorker(static_cast<int>(i), outDir + "/" + entries[i].Name,
                                             out.Get(), nullptr));
      EXPECT_EQ(workers.back() == nullptr, c.PartMissing) << entries[i].Name;
      TZipCompareJob job;
      EXPECT_EQ(zip.PrepareCompare(static_cast<int>(i), dir / "none", 1 << 16, job),
                !c.PartMissing);
    }
    if (c.PartMissing) continue;
    for (auto& worker : workers) worker->Start();
    for (size_t i = 0; i < entries.size(); ++i) {
      workers[i]->WaitFor();
      EXPECT_EQ(workers[i]->ErrorCode(), 0u) << entries[i].Name << workers[i]->SysErrorMsg();
      EXPECT_TRUE(ReadFileBytes(outDir + "/" + entries[i].Name) == entries[i].Data)
          << entries[i].Name;
    }
    // Compared side by side: the extracted file is equal, one changed byte
    // is found.
    const std::string changed = dir / "changed";
    std::string data = entries[29].Data;
    data[data.size() / 2] ^= 1;
    WriteFileBytes(changed, data);
    const std::pair<std::string, uint32_t> refs[] = {{outDir + "/" + entries[29].Name, 0u},
                                                     {changed, 0x11Eu}};
    for (const auto& [ref, code] : refs) {
      TZipCompareJob job;
      ASSERT_TRUE(zip.PrepareCompare(29, ref, 1 << 16, job));
      ASSERT_TRUE(job.Worker->ClaimStart());
      job.Worker->RunClaimed();
      EXPECT_EQ(job.Worker->ErrorCode() & 0xFFF, code) << ref;
    }
  }
}

// --- Comparison, time stamps, permissions, cancel --------------------------------------------------

TEST(ZipReadCompare, EntryAgainstFiles) {
  TempDir tmp;
  const std::string zipName = tmp / "c.zip";
  zvtest::WriteFixtureZip(zipName, {{"doc.txt", TextBytes(4000)}});
  TZipRead zip(zipName, "");
  zip.ReadDirectory();

  struct TCase {
    const char* Label;
    const char* Content;  // nullptr: no reference file
    uint32_t Code;
  };
  std::string same = TextBytes(4000), changed = same, longer = same + "!";
  changed[1234] = '#';
  const TCase cases[] = {
      {"equal", same.c_str(), 0},
      {"different byte", changed.c_str(), 0x11E},
      {"different length", longer.c_str(), 0x115},
      {"missing reference", nullptr, 0x10E},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string ref = tmp / "ref.txt";
    fs::remove(ref);
    if (c.Content) WriteFileBytes(ref, c.Content);
    EXPECT_EQ(CodeOf([&] { zip.CompareToFile(0, ref); }), c.Code);
    EXPECT_FALSE(zip.ErrorFlag());
  }
}

// A backup may put another archive under the name while a verify compares
// the entries of the one it read the directory of: the compare jobs read
// that one, never the new one at the places of the old one's directory.
TEST(ZipReadCompare, AJobReadsTheArchiveItsDirectoryCameFromAfterTheNameIsReplaced) {
  TempDir tmp;
  const std::string zipName = tmp / "c.zip", newer = tmp / ".c.zip.new";
  const std::string same = TextBytes(4000);
  std::string changed = same;
  changed[1234] = '#';
  // Stored entries of one length: every offset of the one fits the other.
  zvtest::WriteFixtureZip(zipName, {zvtest::TFixtureEntry("doc.txt", same).Stored()});
  zvtest::WriteFixtureZip(newer, {zvtest::TFixtureEntry("doc.txt", changed).Stored()});
  const std::string ref = tmp / "ref.txt";
  WriteFileBytes(ref, same);
  TZipRead zip(zipName, "");
  zip.ReadDirectory();
  ASSERT_EQ(::rename(newer.c_str(), zipName.c_str()), 0);

  TZipCompareJob job;
  ASSERT_TRUE(zip.PrepareCompare(0, ref, 1 << 16, job));
  ASSERT_TRUE(job.Worker->ClaimStart());
  job.Worker->RunClaimed();
  EXPECT_EQ(job.Worker->ErrorCode(), 0u);
}

TEST(ZipReadExtract, TimeStampAndPermissionsOfTheEntry) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip is needed";
  TempDir tmp;
  fs::create_directories(tmp / "src");
  WriteFileBytes(tmp / "src/run.sh", "#!/bin/sh\n");
  WriteFileBytes(tmp / "src/locked.txt", "read only");
  chmod((tmp / "src/run.sh").c_str(), 0750);
  chmod((tmp / "src/locked.txt").c_str(), 0444);
  ASSERT_EQ(zvtest::Run("touch -d '2021-03-04 05:06:08' " + ShellQuote(tmp / "src/run.sh")).exitCode, 0);
  const std::string zipName = tmp / "p.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(tmp / "src") + " && zip -q " + ShellQuote(zipName) +
                " run.sh locked.txt")
                .exitCode,
            0);
  TZipRead zip(zipName, "");
  zip.ReadDirectory();
  EXPECT_TRUE(ExtractAll(zip, tmp / "out").empty());
  struct stat st {};
  ASSERT_EQ(stat((tmp / "out/run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  struct stat src {};
  ASSERT_EQ(stat((tmp / "src/run.sh").c_str(), &src), 0);
  EXPECT_EQ(st.st_mtime, src.st_mtime);
  ASSERT_EQ(stat((tmp / "out/locked.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // A read-only file in the way is replaced like any other.
  EXPECT_TRUE(ExtractAll(zip, tmp / "out").empty());
}

// The DOS time of a header counts in two seconds; an extra field of the
// entry may hold the time to the second (zip's extended timestamp) or to
// 100 ns (7-Zip's NTFS times, also in its AES archives).
TEST(ZipReadExtract, TheMostExactTimeOfTheEntryIsTaken) {
  if (!HaveTool("zip") || !HaveTool("7z")) GTEST_SKIP() << "zip and 7z are needed";
  const struct {
    const char* label;
    const char* command;
    const char* password;
    long nsec;  // what of the fraction comes back
  } cases[] = {
      {"zip", "zip -q @ZIP@ t.txt", "", 0},
      {"7z", "7z a -tzip @ZIP@ t.txt >/dev/null", "", 123456700},
      {"7z AES-256", "7z a -tzip -mem=AES256 -pS3cret @ZIP@ t.txt >/dev/null", "S3cret", 123456700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    fs::create_directories(tmp / "src");
    WriteFileBytes(tmp / "src/t.txt", "timed\n");
    // An odd second, which a DOS time cannot hold.
    ASSERT_EQ(zvtest::Run("TZ=UTC touch -d '2021-03-04 05:06:07.123456789' " + ShellQuote(tmp / "src/t.txt")).exitCode, 0);
    const std::string zipName = tmp / "t.zip";
    ASSERT_EQ(zvtest::Run("cd " + ShellQuote(tmp / "src") + " && " + Expand(c.command, "", zipName)).exitCode, 0);
    TZipRead zip(zipName, c.password);
    zip.ReadDirectory();
    EXPECT_TRUE(ExtractAll(zip, tmp / "out").empty());
    struct stat src {}, out {};
    ASSERT_EQ(stat((tmp / "src/t.txt").c_str(), &src), 0);
    ASSERT_EQ(stat((tmp / "out/t.txt").c_str(), &out), 0);
    EXPECT_EQ(out.st_mtim.tv_sec, src.st_mtim.tv_sec);
    EXPECT_EQ(out.st_mtim.tv_nsec, c.nsec);
  }
}

TEST(ZipReadExtract, CancelAndTimeOutStopAnExtractionAndLeaveNothing) {
  TempDir tmp;
  const std::string zipName = tmp / "big.zip";
  zvtest::WriteFixtureZip(zipName, {zvtest::TFixtureEntry("big.bin", NoiseBytes(8 << 20)).Stored()});
  fs::create_directories(tmp / "out");
  {
    TZipRead zip(zipName, "", 0, 4096);
    zip.ReadDirectory();
    // The first progress report cancels.
    zip.SetOnProgress([&](TFileAction, int64_t Count, bool) {
      if (Count > 0) zip.Cancel();
    });
    EXPECT_EQ(CodeOf([&] { zip.ExtractToFile(0, tmp / "out/big.bin", false); }), 0x180u);
    EXPECT_TRUE(Listing(tmp / "out").empty());
  }
  {
    TZipRead zip(zipName, "", 0, 4096);
    zip.ReadDirectory();
    // A worker that is given up on is reported as timed out, not cancelled.
    std::atomic<bool> started{false};
    zip.SetOnProgress([&](TFileAction, int64_t Count, bool) {
      if (Count > 0) started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    zip.SetOnTimeout([&] { return started.load(); });
    EXPECT_EQ(CodeOf([&] { zip.ExtractToFile(0, tmp / "out/big.bin", false); }), 0x111u);
    EXPECT_TRUE(Listing(tmp / "out").empty());
  }
}

// --- Archives of the suite's own writer ------------------------------------------------------------

TEST(ZipReadOwnWriter, SplitSetsWithTheDirectoryInAnEarlierSegment) {
  struct TCase {
    const char* Label;
    const char* Password;
    bool EncryptNames;
  };
  const TCase cases[] = {
      {"plain", "", false},
      {"encrypted names", "Pa\xC3\x9F" "wort", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir tmp;
    const std::string src = tmp / "src";
    MakeTree(src);
    // Long names make a directory larger than a segment.
    fs::create_directories(src + "/many");
    for (int i = 0; i < 120; ++i)
      WriteFileBytes(src + "/many/" + std::string(120, 'm') + std::to_string(i), TextBytes(i));
    const std::string zipName = tmp / "own.zip";
    {
      TZipWrite writer(zipName, src, 16384, c.Password, 3);
      writer.SetEncryptNames(c.EncryptNames);
      std::vector<fs::path> paths;
      for (const auto& e : fs::recursive_directory_iterator(src)) paths.push_back(e.path());
      std::sort(paths.begin(), paths.end());
      for (const fs::path& p : paths) {
        if (fs::is_directory(p))
          writer.AddDir(p.string());
        else
          writer.AddFile(p.string(), true);
      }
      writer.WriteDirectory();
    }
    const std::string bytes = ReadFileBytes(zipName);
    TZipEndRecord end;
    ASSERT_TRUE(DecodeEndRecord(std::string_view(bytes).substr(bytes.size() - 22), end));
    ASSERT_LT(end.DirSegment, end.ThisSegment) << "the case this test is about";

    TZipRead zip(zipName, c.Password);
    ASSERT_EQ(CodeOf([&] { zip.ReadDirectory(); }), 0u);
    EXPECT_GE(zip.NumberOfSegments(), 2);
    EXPECT_TRUE(ExtractAll(zip, tmp / "out").empty());
    auto diff = zvtest::Run("diff -r " + ShellQuote(src) + " " + ShellQuote(tmp / "out"));
    EXPECT_EQ(diff.exitCode, 0) << diff.out;
  }
}

namespace {

// The directory of an archive far larger than its memory limit: positions
// and records lie mostly in the scratch file, the memory stays at the
// limit, and entries come back whole, also to several readers at once (as
// the extract and compare workers read it).
TEST(ZipReadDirectory, DirectoryBeyondItsMemoryLimitStaysBoundedAndRight) {
  constexpr size_t kEntries = 120000;
  const int64_t limit = 128 << 10;
  auto nameOf = [](size_t I) {
    return "folder " + std::to_string(I / 40) + "/entry " + std::to_string(I) + ".txt";
  };
  TZipDirectory directory(limit);
  for (size_t I = 0; I < kEntries; ++I) {
    const TPkHeader header(nameOf(I), "", 0, 46, 0x5A21 + uint32_t(I), uint32_t(I) * 2654435761u,
                           0x20, 20, 0, 8, 0, 0, 0, 0, int64_t(I) * 1000, int64_t(I) * 3,
                           int64_t(I) * 7, 0100644);
    directory.push_back(nameOf(I), header);
  }
  ASSERT_EQ(directory.size(), kEntries);
  // 8 bytes an entry of positions before: close to 1 MB here.
  EXPECT_LT(directory.MemoryBytes(), 2 * limit + 64 * 1024);
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int T = 0; T < 4; ++T) {
    readers.emplace_back([&, T] {
      for (size_t I = size_t(T); I < kEntries; I += 37 + size_t(T)) {
        const TZipDirEntry entry = directory[I];
        if (entry.Name != nameOf(I) || entry.Header->FName != nameOf(I) ||
            entry.Header->Offset != int64_t(I) * 1000 || entry.Header->USize != int64_t(I) * 7 ||
            entry.Header->CRC != uint32_t(I) * 2654435761u || entry.Header->Mode != 0100644)
          ++wrong;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(directory.Name(0), nameOf(0));
  EXPECT_EQ(directory.Name(kEntries - 1), nameOf(kEntries - 1));
  EXPECT_LT(directory.MemoryBytes(), 2 * limit + 64 * 1024);
}

}  // namespace
