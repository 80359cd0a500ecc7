// What a restore does when things go wrong: a missing backup, a wrong
// password, a damaged archive, names that lead out of the target, a full
// target, and a cancel by SIGTERM.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "RestoreFixture.h"
#include "support/ScopedMediumPlaces.h"
#include "support/ScopedTmpfs.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

// Regular files and links below Root, hidden names included.
std::set<std::string> EverythingBelow(const std::string& Root) {
  std::set<std::string> Found;
  if (!fs::exists(Root)) return Found;
  for (const auto& Item : fs::recursive_directory_iterator(Root)) {
    if (!Item.is_directory() || Item.is_symlink()) Found.insert(fs::relative(Item.path(), Root));
  }
  return Found;
}

bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

class RestoreFaultsTest : public TRestoreFixture {
 protected:
  // A backup of the fixture tree by method Adjust.
  void Backup(const std::function<void(TBackupTaskData&)>& Adjust = {}) {
    MakeRichTree();
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Adjust)), kExitOK) << LogText();
  }

  // Runs /usr/bin/python3 with Script; its exit code.
  int Python(const std::string& Script) {
    const std::string File = Dir / "script.py";
    zvtest::WriteFileBytes(File, Script);
    const zvtest::CommandResult R = zvtest::Run("/usr/bin/python3 " + ShellQuote(File) + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << R.out;
    return R.exitCode;
  }
};

TEST_F(RestoreFaultsTest, AMissingBackupLocationIsExitThree) {
  EXPECT_EQ(RunRestore(WriteRestoreTask(Dir / "no backup here", Out)), kExitSourceUnavailable);
  EXPECT_TRUE(Contains(RestoreLogText(), "Could not find directory")) << RestoreLogText();
  EXPECT_FALSE(fs::exists(Out));
  // A single-zip location whose archive is missing is missing too.
  EXPECT_EQ(RunRestore(WriteRestoreTask(Dir / "arc.zip", Out,
                                        [](TRestoreTask& T) { T.RestMode = kRestZipFile; })),
            kExitSourceUnavailable);
  // Per-folder archives: the folder is there, its archive is not.
  fs::create_directories(Dir / "bu");
  EXPECT_EQ(RunRestore(WriteRestoreTask(Dir / "bu/arc.zip", Out,
                                        [](TRestoreTask& T) { T.RestMode = kRestZipDirs; })),
            kExitErrors);
  EXPECT_TRUE(Contains(RestoreLogText(), "  *** Error on restore! File not found")) << RestoreLogText();
  EXPECT_FALSE(Contains(RestoreLogText(), " - Error on restore")) << RestoreLogText();
}

TEST_F(RestoreFaultsTest, AWrongPasswordWritesNothingAndIsAnError) {
  struct TCase {
    const char* Name;
    bool Compress;
    int DestMode;
    bool EncryptNames;
  } const Cases[] = {{"encrypted", false, 0, false},
                     {"encrypted gzip", true, 0, false},
                     {"AES zip", false, 4, false},
                     {"AES zip with encrypted names", false, 4, true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Src);
    fs::remove_all(Outside);
    fs::remove_all(Out);
    fs::remove(RestoreLog);
    Backup([&](TBackupTaskData& T) {
      T.Compress = Case.Compress;
      T.DestMode = Case.DestMode;
      T.ZipName = "arc";
      T.EncryptFilenames = Case.EncryptNames;
      T.Encrypt = true;
      T.FixPassword = true;
      T.CryptPwd = kPassword;
    });
    const bool Zip = Case.DestMode == 4;
    const std::string Task = WriteRestoreTask(Zip ? std::string(Dest) + "/arc.zip" : MirrorOfSrc(),
                                              Out, [&](TRestoreTask& T) {
                                                T.DefPwd = "not the password";
                                                if (Zip) T.RestMode = kRestZipFile;
                                              });
    EXPECT_EQ(RunRestore(Task), kExitErrors);
    EXPECT_TRUE(Contains(RestoreLogText(), "Decryption failed")) << RestoreLogText();
    std::set<std::string> Written = EverythingBelow(Out);
    Written.erase("dirlink");  // links need no password
    for (const std::string& File : Written) EXPECT_TRUE(fs::is_directory(Out + "/" + File)) << File;
  }
}

TEST_F(RestoreFaultsTest, APasswordNobodyCanGiveIsAnErrorNotAWait) {
  Backup([](TBackupTaskData& T) {
    T.Encrypt = true;
    T.FixPassword = true;
    T.CryptPwd = kPassword;
  });
  // No fixed password: the headless prompter cannot ask, and the run ends
  // at the first encrypted copy, leaving no folder it made for nothing.
  EXPECT_EQ(RunRestore(WriteRestoreTask(MirrorOfSrc(), Out)), kExitInvalidTask);
  EXPECT_TRUE(Contains(RestoreLogText(), "no window can ask for it")) << RestoreLogText();
  EXPECT_FALSE(Contains(RestoreLogText(), "No password was given")) << RestoreLogText();
}

TEST_F(RestoreFaultsTest, AnEncryptedArchiveWithoutAPasswordSaysSo) {
  Backup([](TBackupTaskData& T) {
    T.DestMode = 4;
    T.ZipName = "arc";
    T.Encrypt = true;
    T.EncryptFilenames = true;
    T.FixPassword = true;
    T.CryptPwd = kPassword;
  });
  const std::string Task = WriteRestoreTask(std::string(Dest) + "/arc.zip", Out,
                                            [](TRestoreTask& T) { T.RestMode = kRestZipFile; });
  EXPECT_EQ(RunRestore(Task), kExitInvalidTask);
  EXPECT_TRUE(Contains(RestoreLogText(), "This task needs its password, and no window can ask for it"))
      << RestoreLogText();
}

// A folder that cannot be made is reported with the reason the system gave.
TEST_F(RestoreFaultsTest, AFolderThatCannotBeMadeNamesTheReason) {
  Backup();
  PutFile(Out + "/sub dir", "a file where the folder goes", kBaseTime);
  EXPECT_EQ(RunRestore(WriteRestoreTask(MirrorOfSrc(), Out)), kExitErrors);
  EXPECT_TRUE(Contains(RestoreLogText(), "Not a directory")) << RestoreLogText();
  EXPECT_FALSE(Contains(RestoreLogText(), "completed successfully")) << RestoreLogText();
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/sub dir"), "a file where the folder goes");
}

// And the other way round: a folder where a restored file goes stays as it
// is, with what it holds, and the file is an error, for plain and .gz copies.
TEST_F(RestoreFaultsTest, AFolderWhereAFileGoesIsLeftAndIsAnError) {
  for (const bool Compress : {false, true}) {
    SCOPED_TRACE(Compress ? ".gz" : "plain");
    for (const std::string& Made : {Src, Dest, Outside, Out}) fs::remove_all(Made);
    Backup([Compress](TBackupTaskData& T) { T.Compress = Compress; });
    PutFile(Out + "/empty/kept.txt", "inside the folder in the way", kBaseTime);
    EXPECT_EQ(RunRestore(WriteRestoreTask(MirrorOfSrc(), Out)), kExitErrors);
    EXPECT_EQ(zvtest::ReadFileBytes(Out + "/empty/kept.txt"), "inside the folder in the way");
    EXPECT_FALSE(Contains(RestoreLogText(), "completed successfully")) << RestoreLogText();
    EXPECT_EQ(zvtest::ReadFileBytes(Out + "/sub dir/deeper/d.txt"), std::string(3000, 'd'));
    for (const std::string& File : EverythingBelow(Out))
      EXPECT_NE(fs::path(File).filename().string()[0], '.') << File;
  }
}

TEST_F(RestoreFaultsTest, ADamagedEntryIsAnErrorAndTheOthersComeBack) {
  Backup([](TBackupTaskData& T) {
    T.DestMode = 4;
    T.ZipName = "arc";
  });
  const std::string Zip = std::string(Dest) + "/arc.zip";
  // Flip a byte in the middle of the data of the big entry.
  ASSERT_EQ(
      Python("import zipfile\n"
             "z = zipfile.ZipFile(" +
             zvtest::ShellQuote(Zip) +
             ")\n"
             "i = [x for x in z.infolist() if x.filename.endswith('.dat')][0]\n"
             "z.close()\n"
             "f = open(" +
             zvtest::ShellQuote(Zip) +
             ", 'r+b')\n"
             "f.seek(i.header_offset + 26)\n"
             "n = int.from_bytes(f.read(2), 'little'); e = int.from_bytes(f.read(2), 'little')\n"
             "p = i.header_offset + 30 + n + e + i.compress_size // 2\n"
             "f.seek(p); b = f.read(1); f.seek(p); f.write(bytes([b[0] ^ 0xFF])); f.close()\n"),
      0);
  const std::string Task =
      WriteRestoreTask(Zip, Out, [](TRestoreTask& T) { T.RestMode = kRestZipFile; });
  EXPECT_EQ(RunRestore(Task), kExitErrors);
  std::set<std::string> Names;
  for (const std::string& File : EverythingBelow(Out)) Names.insert(fs::path(File).filename());
  EXPECT_EQ(Names.count("\xC3\xB6.dat"), 0u);
  EXPECT_EQ(Names.count("a b \xC3\xBC.txt"), 1u);
  EXPECT_EQ(Names.count("d.txt"), 1u);
  for (const std::string& Name : Names) EXPECT_NE(Name[0], '.') << Name;
}

// A one-entry copy cut short is an error of that file: it never comes back
// as a file named after the copy, and a synchronisation keeps the target's file.
TEST_F(RestoreFaultsTest, ATruncatedZipCopyIsAnErrorOfThatFile) {
  Backup([](TBackupTaskData& T) {
    T.Compress = true;
    T.ZipCompress = true;
  });
  const std::string Copy = MirrorOfSrc() + "/sub dir/\xC3\xB6.dat.zip";
  ASSERT_TRUE(fs::exists(Copy));
  fs::resize_file(Copy, fs::file_size(Copy) / 2);
  PutFile(Out + "/sub dir/\xC3\xB6.dat", "the target's own", kBaseTime);
  const std::string Task =
      WriteRestoreTask(MirrorOfSrc(), Out, [](TRestoreTask& T) { T.SyncMode = true; });
  EXPECT_EQ(RunRestore(Task), kExitErrors);
  EXPECT_FALSE(fs::exists(Out + "/sub dir/\xC3\xB6.dat.zip"));
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/sub dir/\xC3\xB6.dat"), "the target's own");
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/sub dir/deeper/d.txt"), std::string(3000, 'd'));
  EXPECT_TRUE(Contains(RestoreLogText(), "cannot be read")) << RestoreLogText();
  EXPECT_TRUE(Contains(RestoreLogText(), "1 error")) << RestoreLogText();
}

TEST_F(RestoreFaultsTest, ArchiveNamesLeadingOutOfTheTargetAreRefused) {
  const std::string Zip = Dir / "slip.zip";
  ASSERT_EQ(Python("import zipfile\n"
                   "z = zipfile.ZipFile(" +
                   ShellQuote(Zip) +
                   ", 'w')\n"
                   "z.writestr('ok.txt', 'fine')\n"
                   "z.writestr('../evil.txt', 'escaped')\n"
                   "z.writestr('sub/../../evil2.txt', 'escaped')\n"
                   "z.writestr('/tmp/zembra-slip-abs.txt', 'absolute')\n"
                   "z.writestr('linked/x.txt', 'through a link')\n"
                   "z.writestr('../evildir/', '')\n"
                   "z.writestr('/tmp/zembra-slip-absdir/', '')\n"
                   "z.close()\n"),
            0);
  fs::create_directories(Out);
  fs::create_directories(Dir / "elsewhere");
  fs::create_directory_symlink(Dir / "elsewhere", Out + "/linked");
  const std::string Task =
      WriteRestoreTask(Zip, Out, [](TRestoreTask& T) { T.RestMode = kRestZipFile; });
  EXPECT_EQ(RunRestore(Task), kExitErrors);
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/ok.txt"), "fine");
  EXPECT_FALSE(fs::exists(Dir / "evil.txt"));
  EXPECT_FALSE(fs::exists(Dir / "evil2.txt"));
  EXPECT_FALSE(fs::exists("/tmp/zembra-slip-abs.txt"));
  EXPECT_TRUE(fs::is_empty(Dir / "elsewhere"));
  EXPECT_FALSE(fs::exists(Dir / "evildir"));
  EXPECT_FALSE(fs::exists("/tmp/zembra-slip-absdir"));
  EXPECT_TRUE(Contains(RestoreLogText(), "leads outside the target folder")) << RestoreLogText();
  // Folder entries are refused and counted as files are.
  EXPECT_TRUE(Contains(RestoreLogText(), "\"../evildir/\" was not extracted")) << RestoreLogText();
  EXPECT_TRUE(Contains(RestoreLogText(), "\"/tmp/zembra-slip-absdir/\" was not extracted"))
      << RestoreLogText();
  EXPECT_TRUE(Contains(RestoreLogText(), "(1 file restored - 6 errors)")) << RestoreLogText();
}

// "." parts and doubled separators name the same place: such entries come
// back where they point.
TEST_F(RestoreFaultsTest, ArchiveNamesWithDotPartsComeBackWhereTheyPoint) {
  const std::string Zip = Dir / "dots.zip";
  ASSERT_EQ(Python("import zipfile\n"
                   "z = zipfile.ZipFile(" +
                   ShellQuote(Zip) +
                   ", 'w')\n"
                   "z.writestr('./', '')\n"
                   "z.writestr('./ok.txt', 'top')\n"
                   "z.writestr('./d/./x.txt', 'below')\n"
                   "z.writestr('d//y.txt', 'doubled')\n"
                   "z.writestr('./e/', '')\n"
                   "z.close()\n"),
            0);
  const std::string Task =
      WriteRestoreTask(Zip, Out, [](TRestoreTask& T) { T.RestMode = kRestZipFile; });
  EXPECT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/ok.txt"), "top");
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/d/x.txt"), "below");
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/d/y.txt"), "doubled");
  EXPECT_FALSE(Contains(RestoreLogText(), "leads outside")) << RestoreLogText();
}

TEST_F(RestoreFaultsTest, AFolderLinkInTheTargetIsNeverWrittenThrough) {
  Backup();
  fs::create_directories(Out);
  fs::create_directories(Dir / "elsewhere");
  fs::create_directory_symlink(Dir / "elsewhere", Out + "/sub dir");
  EXPECT_EQ(RunRestore(WriteRestoreTask(MirrorOfSrc(), Out)), kExitErrors);
  EXPECT_TRUE(fs::is_empty(Dir / "elsewhere"));
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/a b \xC3\xBC.txt"), "alpha beta\n");
}

TEST_F(RestoreFaultsTest, AFullTargetLeavesNoPartialFile) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  Backup([](TBackupTaskData& T) { T.Compress = true; });
  zvtest::ScopedTmpfs Small(Out, "48k");
  if (!Small.Mounted()) GTEST_SKIP() << "no tmpfs here";
  EXPECT_EQ(RunRestore(WriteRestoreTask(MirrorOfSrc(), Out)), kExitErrors);
  for (const std::string& File : EverythingBelow(Out)) {
    EXPECT_NE(fs::path(File).filename().string()[0], '.') << File;
    EXPECT_NE(fs::path(File).filename(), "\xC3\xB6.dat") << File;
  }
  EXPECT_TRUE(Contains(RestoreLogText(), "Restoring")) << RestoreLogText();
}

TEST_F(RestoreFaultsTest, SigtermCancelsWithExitFiveAndNothingHalfWritten) {
  Backup();
  const std::string Task = WriteRestoreTask(MirrorOfSrc(), Out);
  // The signal comes while the first file is being restored.
  bool Sent = false;
  Host.Sink.OnPrompt = [&](const std::string&) {
    if (!Sent) raise(SIGTERM);
    Sent = true;
  };
  ClearExitCode();
  const int Code = RunRestoreTaskFiles(Task, iaQuiet, Host);
  Host.Sink.OnPrompt = nullptr;
  EXPECT_EQ(Code, kExitCancelled);
  EXPECT_TRUE(Sent);
  EXPECT_LE(EverythingBelow(Out).size(), 2u);
  for (const std::string& File : EverythingBelow(Out))
    EXPECT_NE(fs::path(File).filename().string()[0], '.') << File;
  EXPECT_TRUE(Contains(RestoreLogText(), "Canceled by user")) << RestoreLogText();
}

// A cancel while an archive entry is being extracted is logged as the
// cancel only, never as a read error of the archive.
TEST_F(RestoreFaultsTest, SigtermDuringAZipRestoreIsOnlyTheCancel) {
  const std::string Zip = Dir / "Arch.zip";
  // An entry large enough that its extraction is still running when the
  // reader next asks whether to stop.
  ASSERT_EQ(Python("import zipfile\n"
                   "z = zipfile.ZipFile(" + ShellQuote(Zip) +
                   ", 'w', zipfile.ZIP_DEFLATED, compresslevel=1)\n"
                   "with z.open('big.bin', 'w', force_zip64=True) as f:\n"
                   "    block = bytes(1 << 20)\n"
                   "    for i in range(1024):\n"
                   "        f.write(block)\n"
                   "z.writestr('after.txt', 'later')\n"
                   "z.close()\n"),
            0);
  const std::string Task =
      WriteRestoreTask(Zip, Out, [](TRestoreTask& T) { T.RestMode = kRestZipFile; });
  bool Sent = false;
  Host.Sink.OnPrompt = [&](const std::string&) {
    if (!Sent) raise(SIGTERM);
    Sent = true;
  };
  ClearExitCode();
  const int Code = RunRestoreTaskFiles(Task, iaQuiet, Host);
  Host.Sink.OnPrompt = nullptr;
  EXPECT_EQ(Code, kExitCancelled);
  EXPECT_TRUE(Sent);
  const std::string Log = RestoreLogText();
  EXPECT_TRUE(Contains(Log, "Canceled by user")) << Log;
  EXPECT_FALSE(Contains(Log, "Timeout error")) << Log;
  EXPECT_FALSE(Contains(Log, "Error reading from")) << Log;
  for (const std::string& File : EverythingBelow(Out))
    EXPECT_NE(fs::path(File).filename().string()[0], '.') << File;
  EXPECT_FALSE(fs::exists(Out + "/after.txt"));
}

// The folder entries an archive holds come back with their mode and time,
// empty folders too, from one archive and from per-folder archives; a
// folder's time is the stored one although files were written into it.
TEST_F(RestoreFaultsTest, ZipFolderEntriesComeBackWithModeAndTime) {
  const std::string Bu = Dir / "bu";
  fs::create_directories(Bu + "/sub");
  // Each archive: its folder entries (name, mode) and one file "f.txt" in
  // each, all of the same stored time; per folder, "sub" has its own archive.
  const std::string Make =
      "import zipfile\n"
      "T = (2020, 5, 6, 7, 8, 10)\n"
      "def folder(z, name, mode):\n"
      "    i = zipfile.ZipInfo(name, T)\n"
      "    i.create_system = 3\n"
      "    i.external_attr = ((0o040000 | mode) << 16) | 0x10\n"
      "    z.writestr(i, '')\n"
      "def file(z, name):\n"
      "    i = zipfile.ZipInfo(name, T)\n"
      "    i.create_system = 3\n"
      "    i.external_attr = 0o100600 << 16\n"
      "    z.writestr(i, 'data')\n";
  ASSERT_EQ(Python(Make + "z = zipfile.ZipFile(" + ShellQuote(Dir / "one.zip") + ", 'w')\n"
                   "folder(z, 'keep/', 0o750)\n"
                   "file(z, 'keep/f.txt')\n"
                   "folder(z, 'empty/', 0o700)\n"
                   "folder(z, 'empty/deeper/', 0o711)\n"
                   "file(z, 'f.txt')\n"
                   "z.close()\n"
                   "z = zipfile.ZipFile(" + ShellQuote(Bu + "/arc.zip") + ", 'w')\n"
                   "file(z, 'f.txt')\n"
                   "folder(z, 'empty/', 0o700)\n"
                   "folder(z, 'empty/deeper/', 0o711)\n"
                   "z.close()\n"
                   "z = zipfile.ZipFile(" + ShellQuote(Bu + "/sub/arc.zip") + ", 'w')\n"
                   "file(z, 'f.txt')\n"
                   "folder(z, 'keep/', 0o750)\n"
                   "z.close()\n"),
            0);
  struct TCase {
    const char* Name;
    std::string Location;
    int Mode;
    std::vector<std::pair<std::string, int>> Folders;  // below the target, with mode
  } const Cases[] = {
      {"one archive", Dir / "one.zip", kRestZipFile,
       {{"keep", 0750}, {"empty", 0700}, {"empty/deeper", 0711}}},
      {"per folder", Bu + "/arc.zip", kRestZipDirs,
       {{"empty", 0700}, {"empty/deeper", 0711}, {"sub/keep", 0750}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Out);
    ASSERT_EQ(RunRestore(WriteRestoreTask(Case.Location, Out,
                                          [&](TRestoreTask& T) { T.RestMode = Case.Mode; })),
              kExitOK)
        << RestoreLogText();
    const int64_t Stored = Mtime(Out + "/f.txt");
    for (const auto& [Folder, Mode] : Case.Folders) {
      struct stat St {};
      ASSERT_EQ(::lstat((Out + "/" + Folder).c_str(), &St), 0) << Folder;
      EXPECT_TRUE(S_ISDIR(St.st_mode)) << Folder;
      EXPECT_EQ(St.st_mode & 07777, static_cast<mode_t>(Mode)) << Folder;
      EXPECT_EQ(Mtime(Out + "/" + Folder), Stored) << Folder;
    }
  }
}

// A target on a disk that is not there gets nothing: the restore would
// land on the disk below it.
TEST_F(RestoreFaultsTest, ATargetOnADiskThatIsNotThereIsNotAvailable) {
  zvtest::ScopedMediumPlaces Places(Dir / "desktop");
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  struct TCase {
    const char* Name;
    std::string Target;
    std::string Absent;
  } const Cases[] = {
      {"a stick that is not plugged in", Places.MediaOfUser() + "/STICK/restored",
       Places.MediaOfUser() + "/STICK"},
      {"fstab's disk that is not mounted", Places.FstabPoint() + "/restored",
       Places.FstabPoint()},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove(RestoreLog);
    const std::string Task = WriteRestoreTask(MirrorOfSrc(), Case.Target);
    EXPECT_EQ(RunRestore(Task), kExitDestUnavailable) << RestoreLogText();
    EXPECT_FALSE(fs::exists(Places.MediaOfUser() + "/STICK"));
    EXPECT_TRUE(fs::is_empty(Places.FstabPoint()));
    EXPECT_TRUE(Contains(RestoreLogText(), "not available: connect the disk that is mounted at \"" +
                                               Case.Absent + "\""))
        << RestoreLogText();
  }
}

// A disk mounted one level deeper in /media, and the user's own folder there
// that holds files, take a restore; a backup location named by a label no
// mounted disk carries names that label, once.
TEST_F(RestoreFaultsTest, ATargetOnADiskMountedInTheMediaFoldersTakesTheRestore) {
  zvtest::ScopedMediumPlaces Places(Dir / "desktop");
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  zvtest::ScopedTmpfs Disk(Places.Media() + "/disks/usb1", "1m");
  if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  PutFile(Places.Media() + "/data/earlier.txt", "e", kBaseTime);
  for (const std::string& Target :
       {Places.Media() + "/disks/usb1/restored", Places.Media() + "/data/restored"}) {
    SCOPED_TRACE(Target);
    EXPECT_EQ(RunRestore(WriteRestoreTask(MirrorOfSrc(), Target)), kExitOK) << RestoreLogText();
    EXPECT_EQ(zvtest::ReadFileBytes(Target + "/a.txt"), "alpha\n") << RestoreLogText();
  }

  fs::remove(RestoreLog);
  const std::string Label = "ZVGONE" + std::to_string(getpid() % 100000);
  EXPECT_EQ(RunRestore(WriteRestoreTask(":" + Label + ":/backup", Dir / "restored")),
            kExitSourceUnavailable)
      << RestoreLogText();
  EXPECT_FALSE(fs::exists(Dir / "restored"));
  const std::string Said = "connect the disk labelled \"" + Label + "\"";
  const std::string Text = RestoreLogText();
  ASSERT_NE(Text.find(Said), std::string::npos) << Text;
  EXPECT_EQ(Text.find(Said, Text.find(Said) + 1), std::string::npos) << Text;
}

// Nor is the folder a stick left behind its backup, whatever stale files it
// holds: the target keeps its own files, also with synchronisation.
TEST_F(RestoreFaultsTest, ABackupOnADiskThatIsNotThereIsNotAvailable) {
  zvtest::ScopedMediumPlaces Places(Dir / "desktop");
  const std::string Stick = Places.MediaOfUser() + "/STICK";
  PutFile(Stick + "/backup/a.txt", "stale\n", kBaseTime);
  const std::string Target = Dir / "restored";
  for (const bool Sync : {false, true}) {
    SCOPED_TRACE(Sync ? "synchronising" : "restoring only");
    fs::remove_all(Target);
    PutFile(Target + "/a.txt", "the user's own\n", kBaseTime + 1);
    PutFile(Target + "/b.txt", "the user's own\n", kBaseTime);
    fs::remove(RestoreLog);
    const std::string Task =
        WriteRestoreTask(Stick + "/backup", Target, [Sync](TRestoreTask& T) { T.SyncMode = Sync; });
    EXPECT_EQ(RunRestore(Task), kExitSourceUnavailable) << RestoreLogText();
    EXPECT_EQ(zvtest::ReadFileBytes(Target + "/a.txt"), "the user's own\n");
    EXPECT_TRUE(fs::exists(Target + "/b.txt"));
    EXPECT_TRUE(Contains(RestoreLogText(), "not available: connect the disk that is mounted at \"" +
                                               Stick + "\""))
        << RestoreLogText();
  }
}

}  // namespace
}  // namespace zvrestore
