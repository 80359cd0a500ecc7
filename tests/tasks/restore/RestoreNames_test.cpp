// Names that are ordinary on Linux come back from every backup form as
// they were; only archives of DOS and Windows hosts take "\" for a folder
// separator.
#include <gtest/gtest.h>

#include "RestoreFixture.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

class RestoreNamesTest : public TRestoreFixture {};

TEST_F(RestoreNamesTest, ColonsAndBackslashesAreCharactersOfAName) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    int RestMode;
  };
  const TCase Cases[] = {
      {"plain", [](TBackupTaskData&) {}, kRestSeparate},
      {"gzip", [](TBackupTaskData& T) { T.Compress = true; }, kRestSeparate},
      {"one-entry zip",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       },
       kRestSeparate},
      {"one archive",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
       },
       kRestZipFile},
  };
  PutFile(Src + "/a:b.txt", "colon", kBaseTime);
  PutFile(Src + "/back\\slash.txt", "backslash", kBaseTime);
  PutFile(Src + "/C:x", "drive-like", kBaseTime);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Out);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Case.Backup)), kExitOK) << LogText();
    const std::string Location =
        Case.RestMode == kRestZipFile ? std::string(Dest) + "/arc.zip" : MirrorOfSrc();
    const std::string Task =
        WriteRestoreTask(Location, Out, [&](TRestoreTask& T) { T.RestMode = Case.RestMode; });
    ASSERT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
    std::string Root = Out;
    for (const auto& Item : fs::recursive_directory_iterator(Out))
      if (Item.path().filename() == "a:b.txt") Root = Item.path().parent_path();
    EXPECT_EQ(zvtest::ReadFileBytes(Root + "/a:b.txt"), "colon");
    EXPECT_EQ(zvtest::ReadFileBytes(Root + "/back\\slash.txt"), "backslash");
    EXPECT_EQ(zvtest::ReadFileBytes(Root + "/C:x"), "drive-like");
    EXPECT_FALSE(fs::exists(Root + "/back"));
  }
}

TEST_F(RestoreNamesTest, OnlyArchivesOfDosHostsSeparateFoldersWithABackslash) {
  const std::string Zip = Dir / "hosts.zip";
  const std::string Script = Dir / "make.py";
  // One entry per host: MS-DOS (0), NTFS (10), VFAT (11, 14), Unix (3).
  zvtest::WriteFileBytes(Script,
                         "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                         "for host in (0, 10, 11, 14, 3):\n"
                         "    i = zipfile.ZipInfo('h%d\\\\x.txt' % host)\n"
                         "    i.create_system = host\n"
                         "    z.writestr(i, 'host %d' % host)\n"
                         "z.close()\n");
  const zvtest::CommandResult Made =
      zvtest::Run("/usr/bin/python3 " + ShellQuote(Script) + " " + ShellQuote(Zip) + " 2>&1");
  ASSERT_EQ(Made.exitCode, 0) << Made.out;
  const std::string Task =
      WriteRestoreTask(Zip, Out, [](TRestoreTask& T) { T.RestMode = kRestZipFile; });
  ASSERT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
  for (int Host : {0, 10, 11, 14})
    EXPECT_EQ(zvtest::ReadFileBytes(Out + "/h" + std::to_string(Host) + "/x.txt"),
              "host " + std::to_string(Host));
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/h3\\x.txt"), "host 3");
}

}  // namespace
}  // namespace zvrestore
