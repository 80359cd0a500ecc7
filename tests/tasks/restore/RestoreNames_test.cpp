// Names that are ordinary on Linux come back from every backup form as
// they were; only archives of DOS and Windows hosts take "\" for a folder
// separator.
#include <gtest/gtest.h>

#include <map>

#include "FtpServerParams.h"
#include "RestoreFixture.h"
#include "support/FtpTestServer.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

class RestoreNamesTest : public TRestoreFixture {};

// Every entry below Root by its relative path (raw bytes): a file with its
// content, a folder as "<folder>".
std::map<std::string, std::string> TreeBelow(const std::string& Root) {
  std::map<std::string, std::string> Tree;
  for (const auto& Item : fs::recursive_directory_iterator(Root)) {
    const std::string Rel = fs::relative(Item.path(), Root);
    Tree[Rel] = Item.is_directory() ? std::string("<folder>") : zvtest::ReadFileBytes(Item.path());
  }
  return Tree;
}

// A name with its bytes above 0x7E written as \xNN, as "ls -b" shows them.
std::string Visible(const std::string& Name) {
  std::string Out;
  for (const char C : Name) {
    // Where char is signed, 0xE9 is negative and its shift below would index before the start of
    // kHex.
    const auto B = static_cast<unsigned char>(C);
    // Control bytes are escaped as well, so a line feed cannot break a listing. A backslash passes
    // unchanged, so the result is for reading only.
    if (B >= 0x20 && B < 0x7F) {
      Out += C;
      continue;
    }
    static const char* const kHex = "0123456789abcdef";
    // The high half of the byte comes first: 0xE9 gives kHex[14] and kHex[9], written as \xe9.
    Out += std::string("\\x") + kHex[B >> 4] + kHex[B & 15];
  }
  return Out;
}

std::string Listing(const std::map<std::string, std::string>& Tree) {
  std::string Out;
  for (const auto& [Name, Content] : Tree) Out += Visible(Name) + " = " + Visible(Content) + "\n";
  return Out;
}

// The zip archives below Root.
std::vector<std::string> ZipsBelow(const std::string& Root) {
  std::vector<std::string> Zips;
  for (const auto& Item : fs::recursive_directory_iterator(Root))
    if (Item.is_regular_file() && Item.path().extension() == ".zip") Zips.push_back(Item.path());
  return Zips;
}

// Names of another era's code page are bytes that are no UTF-8: two that
// differ only there are two files, from every backup form, and the
// archives that hold them stay readable for other tools. Names that differ
// only in case are two files as well.
TEST_F(RestoreNamesTest, NamesThatAreNoUtf8ComeBackByteForByte) {
  // A server that keeps the bytes of names, as Unix servers do.
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const TServerInfo OnServer{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    std::string Location;  // "mirror", "zipdirs", "ftp" or below Dest
    int RestMode;
  };
  auto ToServer = [&](TBackupTaskData& T) {
    T.DestMode = 2;
    T.BuFtp = true;
    SetServer(T.FtpPar, OnServer);
  };
  const TCase Cases[] = {
      {"plain", [](TBackupTaskData&) {}, "mirror", kRestSeparate},
      {"gzip", [](TBackupTaskData& T) { T.Compress = true; }, "mirror", kRestSeparate},
      {"one-entry zip",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       },
       "mirror", kRestSeparate},
      {"zip per folder",
       [](TBackupTaskData& T) {
         T.DestMode = 7;
         T.ZipName = "arc";
       },
       "zipdirs", kRestZipDirs},
      {"one archive",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
       },
       "arc.zip", kRestZipFile},
      {"AES archive with encrypted names",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
         T.EncryptFilenames = true;
       },
       "arc.zip", kRestZipFile},
      {"plain on a server", ToServer, "ftp", kRestSeparate},
      {"gzip on a server",
       [&](TBackupTaskData& T) {
         ToServer(T);
         T.Compress = true;
       },
       "ftp", kRestSeparate},
  };
  // This plain ASCII name is searched for after the restore to find the folder that corresponds to
  // Src.
  PutFile(Src + "/top.txt", "marks the top", kBaseTime);
  // In UTF-8, E9 and E8 must be followed by continuation bytes, which "." is not. Putting one
  // substitute character for the bad byte would make the two names collide.
  PutFile(Src + "/caf\xE9.txt", "e acute", kBaseTime);
  PutFile(Src + "/caf\xE8.txt", "e grave", kBaseTime);
  // C3 A9 is the UTF-8 form of the letter that is E9 in Latin-1, so this name catches a conversion
  // applied where none is needed.
  PutFile(Src + "/caf\xC3\xA9 utf8.txt", "valid UTF-8", kBaseTime);
  PutFile(Src + "/Case.txt", "upper", kBaseTime);
  PutFile(Src + "/case.txt", "lower", kBaseTime);
  // A \x escape takes in every hex digit that follows, so the next letter must not be one of a to
  // f; "r" and "t" end it here.
  PutFile(Src + "/dossi\xE9r/caf\xE9.txt", "in the folder", kBaseTime);
  PutFile(Src + "/dossi\xE9r/sous-dossi\xE8r/n\xF6te", "deeper", kBaseTime);
  // Taken once, since the cases only read Src: eight files and two folders make ten entries.
  const std::map<std::string, std::string> Expected = TreeBelow(Src);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each place a former case wrote to is emptied, on the server too, so its leftovers cannot
    // stand in for a file this case failed to store or restore.
    fs::remove_all(Dest);
    fs::remove_all(Out);
    fs::remove_all(Server.Home() + "/bu");
    fs::remove(RestoreLog);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Case.Backup)), kExitOK) << LogText();
    std::string Location = std::string(Dest) + "/" + Case.Location;
    if (Case.Location == "mirror") Location = MirrorOfSrc();
    // The 7 and "arc" repeat the DestMode and ZipName of the table row and have to change with it.
    if (Case.Location == "zipdirs")
      Location = RemovePathDelimiter(MakeDestinationPath(7, "Drv?", Dest, Src)) + "/arc.zip";
    const bool Ftp = Case.Location == "ftp";
    if (Ftp) {
      Location.clear();
      // The server holds the names as they are.
      const std::string Stored = std::string(Case.Name).rfind("gzip", 0) == 0 ? ".gz" : "";
      // Looks at the server's own disk before the restore runs, because a name changed on the way
      // up and changed back on the way down would pass the comparison below. The gzip case expects
      // caf\xE9.txt.gz.
      EXPECT_TRUE(fs::exists(Server.Home() + "/bu/caf\xE9.txt" + Stored))
          << Listing(TreeBelow(Server.Home()));
    }
    const std::string Task = WriteRestoreTask(Location, Out, [&](TRestoreTask& T) {
      T.RestMode = Case.RestMode;
      T.DefPwd = kPassword;
      if (!Ftp) return;
      T.RsFtp = true;
      SetServer(T.FtpPar, OnServer);
    });
    ASSERT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
    // An archive may bring back the path above the files too, so the tree can start deeper than
    // Out. If top.txt is missing, Root stays at Out and the comparison fails.
    std::string Root = Out;
    for (const auto& Item : fs::recursive_directory_iterator(Out))
      if (Item.path().filename() == "top.txt") Root = Item.path().parent_path();
    const std::map<std::string, std::string> Restored = TreeBelow(Root);
    // Whole maps are compared, so a lost, extra, renamed or altered entry fails. If the E9 and E8
    // names at the top fell together, nine entries would face the ten expected.
    EXPECT_EQ(Restored, Expected) << "restored:\n"
                                  << Listing(Restored) << "expected:\n"
                                  << Listing(Expected) << RestoreLogText();
    // Server backups do not go below Dest, and the tools are given no password for the AES
    // archive.
    if (Ftp || std::string(Case.Name).find("AES") != std::string::npos) continue;
    // Other tools read the archives that hold such names.
    for (const std::string& Zip : ZipsBelow(Dest)) {
      SCOPED_TRACE(Visible(Zip));
      const std::string Quoted = ShellQuote(Zip);
      // testzip returns the first damaged member or None, so the command exits with 0 only if all
      // members read back intact; an exception ends Python with 1.
      const zvtest::CommandResult Python = zvtest::Run(
          "/usr/bin/python3 -c 'import sys, zipfile; "
          "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
          Quoted + " 2>&1");
      EXPECT_EQ(Python.exitCode, 0) << Python.out;
      // unzip and 7z return 1 for mere warnings, so asking for 0 rules those out as well.
      const zvtest::CommandResult Unzip = zvtest::Run("unzip -tq " + Quoted + " 2>&1");
      EXPECT_EQ(Unzip.exitCode, 0) << Unzip.out;
      const zvtest::CommandResult SevenZip = zvtest::Run("7z t " + Quoted + " 2>&1");
      EXPECT_EQ(SevenZip.exitCode, 0) << SevenZip.out;
    }
  }
}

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
  // On Windows this would mean the file x in the current folder of drive C; here the colon is one
  // more character.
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
    // A restore that split the name at the backslash would have made this folder, with slash.txt
    // inside.
    EXPECT_FALSE(fs::exists(Root + "/back"));
  }
}

TEST_F(RestoreNamesTest, OnlyArchivesOfDosHostsSeparateFoldersWithABackslash) {
  const std::string Zip = Dir / "hosts.zip";
  // Two levels of escaping lie between the script text and an entry's name: four backslashes in
  // C++ are two in Python and one in the archive, so host 0 gets h0\x.txt. On Linux ZipInfo leaves
  // that backslash alone, and create_system sets the host number stored with the entry.
  const std::string Script = Dir / "make.py";
  // One entry per host: MS-DOS (0), NTFS (10), VFAT (11, 14), Unix (3).
  zvtest::WriteFileBytes(Script,
                         "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                         "for host in (0, 10, 11, 14, 3):\n"
                         "    i = zipfile.ZipInfo('h%d\\\\x.txt' % host)\n"
                         "    i.create_system = host\n"
                         "    z.writestr(i, 'host %d' % host)\n"
                         // Code page 437 names (no UTF-8 flag) that
                         // Windows-1252 cannot hold: still two files.
                         "for name in ('\\u0398.txt', '\\u03a9.txt'):\n"
                         "    i = zipfile.ZipInfo(name)\n"
                         "    i.create_system = 0\n"
                         "    z.writestr(i, name)\n"
                         "z.close()\n");
  const zvtest::CommandResult Made =
      zvtest::Run("/usr/bin/python3 " + ShellQuote(Script) + " " + ShellQuote(Zip) + " 2>&1");
  ASSERT_EQ(Made.exitCode, 0) << Made.out;
  const std::string Task =
      WriteRestoreTask(Zip, Out, [](TRestoreTask& T) { T.RestMode = kRestZipFile; });
  ASSERT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
  // For these hosts the backslash became a folder: h10\x.txt lies at h10/x.txt. The entries hold
  // no path above that, so they are looked for directly below Out.
  for (int Host : {0, 10, 11, 14})
    EXPECT_EQ(zvtest::ReadFileBytes(Out + "/h" + std::to_string(Host) + "/x.txt"),
              "host " + std::to_string(Host));
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/h3\\x.txt"), "host 3");
  // These entries hold their own name as content, which writestr encodes as UTF-8: U+0398 is CE 98
  // and U+03A9 is CE A9. If both came back under one name, the other file would be missing.
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/\xCE\x98.txt"), "\xCE\x98.txt");
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/\xCE\xA9.txt"), "\xCE\xA9.txt");
}

}  // namespace
}  // namespace zvrestore
