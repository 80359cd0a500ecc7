// Zip archives made by another tool (Python's zipfile), damaged or holding
// links, restored and verified by the program: a directory that claims
// other sizes than the data holds is named as damage, an archive cut short
// is called so, and a stored link is compared with a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "HeadlessZembra.h"
#include "core/IniFileUtils.h"
#include "support/TestSupport.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

// Makes argv[1] from the files and links named after it (relative to the
// current folder), links stored as links; then, with ZV_PATCH=field:value,
// sets that field (crc, csize or usize) of the directory record of big.bin.
constexpr const char* kMakeZip =
    "import os, struct, sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    for n in sys.argv[2:]:\n"
    "        if os.path.islink(n):\n"
    "            i = zipfile.ZipInfo(n, (2023, 11, 14, 22, 13, 20))\n"
    "            i.create_system = 3\n"
    "            i.external_attr = 0o120777 << 16\n"
    "            z.writestr(i, os.readlink(n))\n"
    "        else:\n"
    "            z.write(n)\n"
    "patch = os.environ.get('ZV_PATCH')\n"
    "if patch:\n"
    "    field, value = patch.split(':')\n"
    "    data = bytearray(open(sys.argv[1], 'rb').read())\n"
    "    at = data.find(b'PK\\x01\\x02' )\n"
    "    while data[at + 46:at + 46 + 7] != b'big.bin':\n"
    "        at = data.find(b'PK\\x01\\x02', at + 4)\n"
    "    struct.pack_into('<I', data, at + {'crc': 16, 'csize': 20, 'usize': 24}[field], int(value))\n"
    "    open(sys.argv[1], 'wb').write(data)\n";

class ZipArchiveDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(Dir / "mkzip.py", kMakeZip);
    fs::create_directories(Files);
    // Data that does not shrink: 300 kB of a simple generator.
    std::string Big(300000, '\0');
    uint32_t X = 2463534242u;
    for (char& C : Big) {
      X ^= X << 13;
      X ^= X >> 17;
      X ^= X << 5;
      C = static_cast<char>(X);
    }
    WriteFileBytes(Files + "/big.bin", Big);
    WriteFileBytes(Files + "/small.txt", "small\n");
  }

  // The program's single archive Dir/dest/all.zip of Files; why the test
  // cannot go on, or nothing.
  std::string BackUpToOneArchive() {
    const std::string Task = zvapptest::WriteBackupTask(
        Dir / "zip.buj", Files, Dir / "dest", Dir / "backup.log", [](TBackupTaskData& T) {
          T.DestMode = 4;
          T.ZipName = "all";
        });
    const auto Backed = Zembra("-force -prompt:quiet " + ShellQuote(Task));
    if (Backed.exitCode != 0) {
      ADD_FAILURE() << Backed.out;
      return "the backup failed";
    }
    const std::string Listed = zvtest::Run("unzip -Z1 " + ShellQuote(Dir / "dest/all.zip")).out;
    if (Listed.find(Files.substr(1) + "/small.txt") == std::string::npos)
      return "the test's folder is not on the root file system";
    return {};
  }

  // The archive Dir/arc.zip of Names in Folder, with Patch (see kMakeZip).
  void MakeZip(const std::string& Folder, const std::string& Names,
               const std::string& Patch = "") {
    const auto R = zvtest::Run("cd " + ShellQuote(Folder) + " && ZV_PATCH=" + ShellQuote(Patch) +
                               " /usr/bin/python3 " + ShellQuote(Dir / "mkzip.py") + " " +
                               ShellQuote(Archive) + " " + Names + " 2>&1");
    ASSERT_EQ(R.exitCode, 0) << R.out;
  }

  zvtest::CommandResult Zembra(const std::string& Args) {
    return zvtest::Run(zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra",
                                                Dir / "home/zv.ini") +
                       " " + Args + " 2>&1");
  }

  // Restore of the archive into Dir/back: exit code; the log in RestoreLog.
  int Restore() {
    fs::remove_all(Dir / "back");
    fs::remove(Dir / "restore.log");
    const std::string Task = zvapptest::WriteRestoreTask(Dir.path(), Archive);
    {
      std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(Task, false);
      Ini->WriteInteger("Restore", "RestoreMode", kRestZipFile);
      EXPECT_TRUE(Ini->UpdateFile());
    }
    const auto R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
    RestoreLog = ReadFileBytes(Dir / "restore.log");
    return R.exitCode;
  }

  // Verify of the archive against Reference: exit code; the log in VerifyLog.
  int Verify(const std::string& Reference) {
    fs::remove(Dir / "verify.log");
    const std::string Task = zvapptest::WriteVerifyTask(Dir.path(), Archive);
    {
      std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(Task, false);
      Ini->WriteInteger("Verify", "VerifyMode", kVerifyZipFile);
      Ini->WriteString("Verify", "DestDir", Reference);
      EXPECT_TRUE(Ini->UpdateFile());
    }
    const auto R = Zembra("-verify -force -prompt:quiet " + ShellQuote(Task));
    VerifyLog = ReadFileBytes(Dir / "verify.log");
    return R.exitCode;
  }

  zvtest::TempDir Dir;
  const std::string Files = Dir / "files";
  const std::string Archive = Dir / "arc.zip";
  std::string RestoreLog, VerifyLog;
};

TEST_F(ZipArchiveDamageTest, ADirectoryClaimingOtherSizesIsNamedAsDamage) {
  const char* const Patches[] = {"csize:2147483648", "usize:4294967280"};
  for (const char* Patch : Patches) {
    SCOPED_TRACE(Patch);
    MakeZip(Files, "big.bin small.txt", Patch);
    EXPECT_EQ(Restore(), 4) << RestoreLog;
    EXPECT_NE(RestoreLog.find("The archive is damaged: its directory claims"), std::string::npos)
        << RestoreLog;
    EXPECT_FALSE(fs::exists(Dir / "back/big.bin"));
    // The sound entry comes back all the same.
    EXPECT_EQ(ReadFileBytes(Dir / "back/small.txt"), "small\n");

    EXPECT_EQ(Verify(Files), 4) << VerifyLog;
    EXPECT_NE(VerifyLog.find("The archive is damaged: its directory claims"), std::string::npos)
        << VerifyLog;
  }
}

// An entry whose headers agree on a small size but whose data inflates to
// far more (its checksum taken over all of it) is damaged: the restore
// stops at the declared size, names the archive and writes nothing of it.
TEST_F(ZipArchiveDamageTest, DataBeyondTheDeclaredSizeIsDamage) {
  WriteFileBytes(Dir / "bomb.py",
                 "import struct, sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "    z.writestr('zeros.bin', bytes(16 << 20))\n"
                 "    z.writestr('small.txt', 'small\\n')\n"
                 "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                 "struct.pack_into('<I', data, 22, 10)\n"
                 "at = data.find(b'PK\\x01\\x02')\n"
                 "struct.pack_into('<I', data, at + 24, 10)\n"
                 "open(sys.argv[1], 'wb').write(data)\n");
  const auto Made = zvtest::Run("/usr/bin/python3 " + ShellQuote(Dir / "bomb.py") + " " +
                                ShellQuote(Archive) + " 2>&1");
  ASSERT_EQ(Made.exitCode, 0) << Made.out;
  EXPECT_EQ(Restore(), 4) << RestoreLog;
  EXPECT_NE(RestoreLog.find("larger than its declared size"), std::string::npos) << RestoreLog;
  EXPECT_NE(RestoreLog.find(Archive), std::string::npos) << RestoreLog;
  EXPECT_FALSE(fs::exists(Dir / "back/zeros.bin"));
  EXPECT_EQ(ReadFileBytes(Dir / "back/small.txt"), "small\n");
  for (const auto& Entry : fs::recursive_directory_iterator(Dir / "back"))
    EXPECT_LE(Entry.is_regular_file() ? Entry.file_size() : 0u, 10u) << Entry.path();
}

TEST_F(ZipArchiveDamageTest, AnArchiveCutShortSaysSo) {
  MakeZip(Files, "big.bin small.txt");
  fs::resize_file(Archive, fs::file_size(Archive) / 2);
  EXPECT_EQ(Restore(), 4) << RestoreLog;
  EXPECT_NE(RestoreLog.find("The archive is cut short"), std::string::npos) << RestoreLog;
  EXPECT_EQ(Verify(Files), 4) << VerifyLog;
  EXPECT_NE(VerifyLog.find("The archive is cut short"), std::string::npos) << VerifyLog;
  // One archive, one error.
  const size_t First = VerifyLog.find("Corrupt file");
  ASSERT_NE(First, std::string::npos) << VerifyLog;
  EXPECT_EQ(VerifyLog.find("Corrupt file", First + 1), std::string::npos) << VerifyLog;
}

// Damage of any kind is told as damage, "Corrupt file", with the archive
// named, by restore and verify alike; "Unsupported file format" and "Could
// not read from file" say other things (a method this reader lacks, a
// medium that fails).
TEST_F(ZipArchiveDamageTest, DamageIsHeadlinedAsDamageAndNamesTheArchive) {
  std::string Text;
  for (int Line = 0; Line < 20000; ++Line) Text += "line " + std::to_string(Line) + " of text\n";
  WriteFileBytes(Files + "/text.txt", Text);
  // Offset of the local header of the entry Name.
  const auto HeaderOf = [this](const std::string& Name) {
    const std::string Bytes = ReadFileBytes(Archive);
    for (size_t At = Bytes.find("PK\x03\x04"); At != std::string::npos;
         At = Bytes.find("PK\x03\x04", At + 1))
      if (Bytes.compare(At + 30, Name.size(), Name) == 0) return At;
    ADD_FAILURE() << "no local header of " << Name;
    return std::string::npos;
  };
  const auto Patch = [this](size_t At, const std::string& With) {
    std::string Bytes = ReadFileBytes(Archive);
    Bytes.replace(At, With.size(), With);
    WriteFileBytes(Archive, Bytes);
  };
  const struct {
    const char* Name;
    const char* DirPatch;
    std::function<void()> Damage;
    const char* Detail;
  } Cases[] = {
      {"a directory that claims less than the data holds", "csize:1000", [] {},
       "The archive is damaged: its directory claims 1000 bytes"},
      {"a directory that gives another checksum than the data's", "crc:1", [] {},
       "The archive is damaged: its directory gives \"big.bin\" another checksum"},
      {"cut inside a local header", "",
       [&] { fs::resize_file(Archive, HeaderOf("text.txt") + 10); },
       "The archive is cut short"},
      {"a local header overwritten", "", [&] { Patch(HeaderOf("text.txt"), "XXXX"); },
       "its directory leads to no entry header"},
      {"a flipped byte in compressed data", "",
       [&] {
         const size_t At = HeaderOf("text.txt") + 30 + 8 + 1000;
         Patch(At, std::string(1, static_cast<char>(ReadFileBytes(Archive)[At] ^ 0x55)));
       },
       ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    MakeZip(Files, "big.bin small.txt text.txt", Case.DirPatch);
    Case.Damage();
    EXPECT_EQ(Restore(), 4) << RestoreLog;
    EXPECT_EQ(Verify(Files), 4) << VerifyLog;
    for (const std::string* Log : {&RestoreLog, &VerifyLog}) {
      EXPECT_NE(Log->find("Corrupt file"), std::string::npos) << *Log;
      EXPECT_NE(Log->find("\"" + Archive + "\""), std::string::npos) << *Log;
      EXPECT_NE(Log->find(Case.Detail), std::string::npos) << *Log;
      EXPECT_EQ(Log->find("Unsupported file format"), std::string::npos) << *Log;
      EXPECT_EQ(Log->find("Could not read from file"), std::string::npos) << *Log;
    }
  }
}

// A single archive the program wrote holds each file under its path from
// the root of its file system: a verify task that compares with the
// source folders (the default) and names no folder finds them there.
TEST_F(ZipArchiveDamageTest, ASingleArchiveIsComparedWithTheSourcesByDefault) {
  if (const std::string Why = BackUpToOneArchive(); !Why.empty()) GTEST_SKIP() << Why;
  const std::string Verify = zvapptest::WriteVerifyTask(Dir.path(), Dir / "dest/all.zip");
  {
    std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(Verify, false);
    Ini->WriteInteger("Verify", "VerifyMode", kVerifyZipFile);
    Ini->WriteBool("Verify", "Origin", true);
    Ini->WriteString("Verify", "DestDir", "");
    ASSERT_TRUE(Ini->UpdateFile());
  }
  const auto Verified = Zembra("-verify -force -prompt:quiet " + ShellQuote(Verify));
  const std::string Log = ReadFileBytes(Dir / "verify.log");
  EXPECT_EQ(Verified.exitCode, 0) << Verified.out << Log;
  EXPECT_NE(Log.find("small.txt"), std::string::npos) << Log;
}

// So is a restore of it into the source folders: a file gone from them
// comes back where it was.
TEST_F(ZipArchiveDamageTest, ASingleArchiveIsRestoredIntoTheSourcesByDefault) {
  if (const std::string Why = BackUpToOneArchive(); !Why.empty()) GTEST_SKIP() << Why;
  fs::remove(Files + "/small.txt");
  const std::string Restore = zvapptest::WriteRestoreTask(Dir.path(), Dir / "dest/all.zip");
  {
    std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(Restore, false);
    Ini->WriteInteger("Restore", "RestoreMode", kRestZipFile);
    Ini->WriteBool("Restore", "Origin", true);
    Ini->WriteString("Restore", "DestDir", "");
    ASSERT_TRUE(Ini->UpdateFile());
  }
  const auto Restored = Zembra("-restore -force -prompt:quiet " + ShellQuote(Restore));
  const std::string Log = ReadFileBytes(Dir / "restore.log");
  EXPECT_EQ(Restored.exitCode, 0) << Restored.out << Log;
  EXPECT_EQ(ReadFileBytes(Files + "/small.txt"), "small\n") << Log;
  EXPECT_FALSE(fs::exists(Dir / "back")) << Log;
}

TEST_F(ZipArchiveDamageTest, AStoredLinkIsComparedWithALink) {
  const std::string Links = Dir / "links";
  fs::create_directories(Links + "/folder");
  WriteFileBytes(Links + "/file.txt", "file\n");
  WriteFileBytes(Links + "/other.txt", "other\n");
  fs::create_symlink("file.txt", Links + "/to_file");
  fs::create_symlink("folder", Links + "/to_folder");
  MakeZip(Links, "file.txt other.txt to_file to_folder");
  EXPECT_EQ(Verify(Links), 0) << VerifyLog;

  // A link with another text, and a file where the link was, differ.
  fs::remove(Links + "/to_file");
  fs::create_symlink("other.txt", Links + "/to_file");
  fs::remove(Links + "/to_folder");
  WriteFileBytes(Links + "/to_folder", "folder");
  EXPECT_EQ(Verify(Links), 4) << VerifyLog;
  EXPECT_NE(VerifyLog.find("link text differs: \"file.txt\" in the archive, \"other.txt\" at "
                           "the reference"),
            std::string::npos)
      << VerifyLog;
  EXPECT_NE(VerifyLog.find("the reference is no symbolic link"), std::string::npos) << VerifyLog;
  EXPECT_EQ(VerifyLog.find("reference file missing"), std::string::npos) << VerifyLog;
}

}  // namespace
