#include "tasks/restore/RestoreRun.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <set>

#include "RestoreFixture.h"
#include "core/UnconfirmedCopies.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

// The folder below Root that holds the restored top of the source: where
// the file of the source's top level lies.
std::string RestoredRoot(const std::string& Root) {
  if (!fs::exists(Root)) return Root;
  for (const auto& Item : fs::recursive_directory_iterator(Root)) {
    if (Item.path().filename() == "a b \xC3\xBC.txt") return Item.path().parent_path();
  }
  return Root;
}

class RestoreRoundTripTest : public TRestoreFixture {};

TEST_F(RestoreRoundTripTest, EachBackupMethodComesBackAsItWas) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    // Location of the backup for the restore task: "mirror" (the backup
    // folder of the source) or a path below Dest; the restore mode.
    std::string Location;
    int RestMode;
    bool Link;  // the method keeps links as placeholders
    bool Attr;  // the method keeps user attributes
  };
  auto Encrypted = [](TBackupTaskData& T) {
    T.Encrypt = true;
    T.FixPassword = true;
    T.CryptPwd = kPassword;
  };
  const TCase Cases[] = {
      {"separate files", [](TBackupTaskData&) {}, "mirror", kRestSeparate, true, true},
      {"gzip", [](TBackupTaskData& T) { T.Compress = true; }, "mirror", kRestSeparate, true, false},
      {"encrypted gzip",
       [&](TBackupTaskData& T) {
         T.Compress = true;
         Encrypted(T);
       },
       "mirror", kRestSeparate, true, false},
      {"encrypted", [&](TBackupTaskData& T) { Encrypted(T); }, "mirror", kRestSeparate, true, true},
      {"one-entry zip",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       },
       "mirror", kRestSeparate, true, false},
      {"zip per folder",
       [](TBackupTaskData& T) {
         T.DestMode = 7;
         T.ZipName = "arc";
       },
       "zipdirs", kRestZipDirs, false, false},
      {"one zip per run",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
       },
       "arc.zip", kRestZipFile, false, false},
      {"split zip set",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.MaxZipSize = 65536;
       },
       "arc.zip", kRestZipFile, false, false},
      {"AES zip with encrypted names",
       [&](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         Encrypted(T);
         T.EncryptFilenames = true;
       },
       "arc.zip", kRestZipFile, false, false},
  };
  MakeRichTree();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Out);
    fs::remove(TaskLog);
    fs::remove(RestoreLog);
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      T.CopyAltStreams = true;
      T.IgnoreJunctions = false;
      T.CopyPermissions = true;
      Case.Backup(T);
    });
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    std::string Location = std::string(Dest) + "/" + Case.Location;
    if (Case.Location == "mirror") Location = MirrorOfSrc();
    if (Case.Location == "zipdirs")
      Location = RemovePathDelimiter(MakeDestinationPath(7, "Drv?", Dest, Src)) + "/arc.zip";
    const std::string Restore = WriteRestoreTask(Location, Out, [&](TRestoreTask& T) {
      T.RestMode = Case.RestMode;
      T.DefPwd = kPassword;
    });
    // The link to a folder outside the target comes back as it was.
    ASSERT_EQ(RunRestore(Restore), kExitOK) << RestoreLogText();

    const std::string Root = RestoredRoot(Out);
    // Archives keep neither links nor empty folders.
    const std::string Exclude = Case.Link ? "" : " -x dirlink -x 'empty folder'";
    const zvtest::CommandResult Diff =
        zvtest::Run("diff -r --no-dereference" + Exclude + " " + ShellQuote(Src) + " " +
                    ShellQuote(Root) + " 2>&1");
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out << RestoreLogText();
    for (const std::string& File : FilesBelow(Src)) {
      if (File.rfind("dirlink", 0) == 0) continue;
      EXPECT_EQ(Mtime(Root + "/" + File) / 1000000000, Mtime(Src + "/" + File) / 1000000000)
          << File;
      EXPECT_EQ(ModeOf(Root + "/" + File), ModeOf(Src + "/" + File)) << File;
    }
    if (Case.Link) {
      EXPECT_EQ(fs::read_symlink(Root + "/dirlink"), Outside);
    }
    if (Case.Attr && HasAttr) { EXPECT_EQ(UserAttr(Root + "/a b \xC3\xBC.txt"), "hello"); }
    if (Case.RestMode == kRestSeparate) {
      EXPECT_EQ(Mtime(Root + "/sub dir") / 1000000000, kBaseTime + 200);
      EXPECT_EQ(ModeOf(Root + "/sub dir"), 0750u);
    }
    // Nothing but the restored tree: no hidden leftovers of the writes.
    for (const auto& Item : fs::recursive_directory_iterator(Out)) {
      EXPECT_NE(Item.path().filename().string()[0], '.') << Item.path();
    }
  }
}

// The record of unconfirmed copies is synced once per batch of files,
// whether the files are restored side by side (a split set's entries) or
// one after the other (entries under the old zip cipher, which only the
// reader's own steps decrypt); every file replaced is noted in it, and the
// record is written before the first file takes its name.
TEST_F(RestoreRoundTripTest, TheRecordOfUnconfirmedCopiesIsSyncedPerBatchNotPerFile) {
  constexpr int kFiles = 600;
  for (int I = 0; I < kFiles; ++I)
    PutFile(Src + "/many/f" + std::to_string(I) + ".txt", Pseudorandom(300, I), kBaseTime);
  struct TCase {
    const char* Name;
    std::string Location;  // below Dir
    std::function<bool()> Make;
  };
  const TCase Cases[] = {
      {"split set, side by side", "dest/arc.zip",
       [&] {
         const std::string Task = WriteTask({Src}, Dest, [](TBackupTaskData& T) {
           T.DestMode = 4;
           T.ZipName = "arc";
           T.MaxZipSize = 65536;
         });
         return RunTask(Task) == kExitOK && fs::exists(Dest + "/arc.z02");
       }},
      {"old zip cipher, one after the other", "foreign.zip",
       [&] {
         if (!zvtest::HaveTool("zip")) return false;
         return zvtest::Run("cd " + ShellQuote(Src) + " && zip -q -r -P " + kPassword + " " +
                            ShellQuote(Dir / "foreign.zip") + " many")
                    .exitCode == 0;
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Out);
    if (!Case.Make()) {
      ADD_FAILURE() << "no backup: " << LogText();
      continue;
    }
    const std::string Restore = WriteRestoreTask(Dir / Case.Location, Out, [](TRestoreTask& T) {
      T.RestMode = kRestZipFile;
      T.DefPwd = kPassword;
    });
    // A first run makes the folders; the second replaces every file.
    ASSERT_EQ(RunRestore(Restore), kExitOK) << RestoreLogText();
    std::string Folder;
    for (const auto& Item : fs::recursive_directory_iterator(Out))
      if (Item.path().filename() == "f0.txt") Folder = Item.path().parent_path();
    ASSERT_FALSE(Folder.empty());
    // The record as a run finds it, linked to a second name that keeps
    // what the run appends after the run drops it.
    const std::string Record = TUnconfirmedCopies::FileForTask(Restore, "restore");
    const std::string Kept = Dir / "kept-record";
    fs::remove(Kept);
    fs::create_directories(ExtractFileDir(Record));
    zvtest::WriteFileBytes(Record, "ZembraUnconfirm1");
    fs::permissions(Record, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(::link(Record.c_str(), Kept.c_str()), 0);

    const int Watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(Watch, 0);
    const int RecordDir = inotify_add_watch(Watch, ExtractFileDir(Record).c_str(), IN_MODIFY);
    const int TargetDir = inotify_add_watch(Watch, Folder.c_str(), IN_MOVED_TO | IN_CREATE);
    ASSERT_GE(RecordDir, 0);
    ASSERT_GE(TargetDir, 0);
    ASSERT_EQ(RunRestore(Restore), kExitOK) << RestoreLogText();
    int Writes = 0, Placed = 0, WritesBeforeFirst = -1;
    alignas(inotify_event) char Buffer[1 << 16];
    for (ssize_t Got; (Got = read(Watch, Buffer, sizeof Buffer)) > 0;) {
      for (char* At = Buffer; At < Buffer + Got;) {
        const auto* Event = reinterpret_cast<const inotify_event*>(At);
        At += sizeof(inotify_event) + Event->len;
        if (Event->wd == RecordDir) ++Writes;
        if (Event->wd != TargetDir || Event->len == 0 || Event->name[0] == '.') continue;
        if (Placed++ == 0) WritesBeforeFirst = Writes;
      }
    }
    close(Watch);
    EXPECT_EQ(Placed, kFiles);
    EXPECT_GE(WritesBeforeFirst, 1);
    // Batches, not one sync per file (a batch is one write).
    EXPECT_LE(Writes, kFiles / 8) << Writes;
    // The run confirmed its notes at its end; the kept name shows them.
    EXPECT_FALSE(fs::exists(Record));
    const std::string Notes = zvtest::ReadFileBytes(Kept);
    std::set<uint64_t> Noted;
    for (size_t At = 16; At + 8 <= Notes.size(); At += 8) {
      uint64_t Hash = 0;
      for (int B = 7; B >= 0; --B) Hash = (Hash << 8) | static_cast<unsigned char>(Notes[At + B]);
      Noted.insert(Hash);
    }
    for (int I = 0; I < kFiles; ++I) {
      const std::string Name = Folder + "/f" + std::to_string(I) + ".txt";
      EXPECT_TRUE(Noted.count(TUnconfirmedCopies::NameHash(Name))) << Name;
      EXPECT_TRUE(zvtest::ReadFileBytes(Name) == Pseudorandom(300, I)) << Name;
    }
  }
}

// Every form a copy may have comes back with a sync of the record per
// batch of files, whichever way the run restores it.
TEST_F(RestoreRoundTripTest, EveryFormOfCopyTakesASyncOfTheRecordPerBatch) {
  constexpr int kFiles = 300;
  for (int I = 0; I < kFiles; ++I)
    PutFile(Src + "/many/f" + std::to_string(I) + ".txt", Pseudorandom(300, I), kBaseTime);
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    std::string Location;  // "mirror", or below Dest
    int RestMode;
  };
  const TCase Cases[] = {
      {"separate files", [](TBackupTaskData&) {}, "mirror", kRestSeparate},
      {"gzip", [](TBackupTaskData& T) { T.Compress = true; }, "mirror", kRestSeparate},
      {"encrypted",
       [](TBackupTaskData& T) {
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       },
       "mirror", kRestSeparate},
      {"one-entry zip",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       },
       "mirror", kRestSeparate},
      {"one zip per run",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
       },
       "arc.zip", kRestZipFile},
      {"split zip set",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.MaxZipSize = 65536;
       },
       "arc.zip", kRestZipFile},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Out);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Case.Backup)), kExitOK) << LogText();
    const std::string Location =
        Case.Location == "mirror" ? MirrorOfSrc() : std::string(Dest) + "/" + Case.Location;
    const std::string Restore = WriteRestoreTask(Location, Out, [&](TRestoreTask& T) {
      T.RestMode = Case.RestMode;
      T.DefPwd = kPassword;
    });
    const uint64_t Before = TUnconfirmedCopies::NoteSyncs();
    ASSERT_EQ(RunRestore(Restore), kExitOK) << RestoreLogText();
    const uint64_t Syncs = TUnconfirmedCopies::NoteSyncs() - Before;
    // Batches of up to 256 files.
    EXPECT_GE(Syncs, 2u);
    EXPECT_LE(Syncs, 4u) << Syncs;
    std::string Folder;
    for (const auto& Item : fs::recursive_directory_iterator(Out))
      if (Item.path().filename() == "f0.txt") Folder = Item.path().parent_path();
    ASSERT_FALSE(Folder.empty());
    for (int I = 0; I < kFiles; ++I) {
      const std::string Name = Folder + "/f" + std::to_string(I) + ".txt";
      EXPECT_TRUE(zvtest::ReadFileBytes(Name) == Pseudorandom(300, I)) << Name;
    }
  }
}

// A copy kept encrypted as stored ("No decryption of .enc") is noted under
// the name it is written to: torn by a run that never confirmed it, it is
// made again even where existing files are never overwritten.
TEST_F(RestoreRoundTripTest, AKeptEncryptedCopyTornByAnUnconfirmedRunIsMadeAgain) {
  PutFile(Src + "/docs/a.txt", Pseudorandom(5000, 1), kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                              [](TBackupTaskData& T) {
                                T.Encrypt = true;
                                T.FixPassword = true;
                                T.CryptPwd = kPassword;
                              })),
            kExitOK)
      << LogText();
  const std::string Restore = WriteRestoreTask(MirrorOfSrc(), Out, [](TRestoreTask& T) {
    T.RestMode = kRestSeparate;
    T.NoDecrypt = true;
    T.Overwrite = kOverwriteNone;
  });
  ASSERT_EQ(RunRestore(Restore), kExitOK) << RestoreLogText();
  std::string Kept;
  for (const auto& Item : fs::recursive_directory_iterator(Out))
    if (Item.path().filename() == "a.txt.enc") Kept = Item.path();
  ASSERT_FALSE(Kept.empty()) << RestoreLogText();
  const std::string Whole = zvtest::ReadFileBytes(Kept);
  // What a power loss leaves: a short copy, and the record of the run that
  // wrote it still noting it.
  fs::resize_file(Kept, Whole.size() / 2);
  const std::string Record = TUnconfirmedCopies::FileForTask(Restore, "restore");
  fs::create_directories(ExtractFileDir(Record));
  std::string Notes = "ZembraUnconfirm1";
  const uint64_t Hash = TUnconfirmedCopies::NameHash(Kept);
  for (int B = 0; B < 8; ++B) Notes += static_cast<char>((Hash >> (8 * B)) & 0xFF);
  zvtest::WriteFileBytes(Record, Notes);
  fs::permissions(Record, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(RunRestore(Restore), kExitOK) << RestoreLogText();
  EXPECT_TRUE(zvtest::ReadFileBytes(Kept) == Whole) << RestoreLogText();
}

}  // namespace
}  // namespace zvrestore

namespace zvrestore {
namespace {

class RestoreOriginTest : public TRestoreFixture {};

// A name with a line break stays one log line, escaped once: the log
// escapes what it writes, so the restore must not escape it beforehand.
TEST_F(RestoreOriginTest, ANameWithALineBreakIsLoggedEscapedOnce) {
  PutFile(Src + "/line\nbreak.txt", "x", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  ASSERT_EQ(RunRestore(WriteRestoreTask(MirrorOfSrc(), Out, [](TRestoreTask&) {})), kExitOK)
      << RestoreLogText();
  const std::string Log = RestoreLogText();
  EXPECT_NE(Log.find("line\\nbreak.txt"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("\\\\x0A"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("line\nbreak"), std::string::npos) << Log;
}

// A target that already holds every file: nothing is restored, the run
// is no failure, and it names the choice that would restore them.
TEST_F(RestoreOriginTest, FilesLeftOutByTheOverwriteRuleNameTheChoiceThatRestoresThem) {
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  ASSERT_EQ(RunRestore(WriteRestoreTask(MirrorOfSrc(), Out)), kExitOK) << RestoreLogText();
  struct TCase {
    int Overwrite;
    bool Two;  // a second file waits in the target
    const char* Line;
  } const Cases[] = {
      {kOverwriteOlder, false,
       "No matching files for Restore found! 1 file is up to date! To restore it anyway, choose "
       "\"all existing files\" under \"Overwrite\"."},
      {kOverwriteNone, false,
       "No matching files for Restore found! 1 file is already existing! To restore it anyway, "
       "choose \"all existing files\" under \"Overwrite\"."},
      {kOverwriteNone, true,
       "No matching files for Restore found! 2 files are already existing! To restore them "
       "anyway, choose \"all existing files\" under \"Overwrite\"."},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Line);
    if (Case.Two) {
      PutFile(Src + "/b.txt", "beta\n", kBaseTime);
      ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
      ASSERT_EQ(RunRestore(WriteRestoreTask(MirrorOfSrc(), Out)), kExitOK) << RestoreLogText();
    }
    fs::remove(RestoreLog);
    EXPECT_EQ(RunRestore(WriteRestoreTask(MirrorOfSrc(), Out,
                                          [&](TRestoreTask& T) { T.Overwrite = Case.Overwrite; })),
              kExitOK);
    EXPECT_NE(RestoreLogText().find(Case.Line), std::string::npos) << RestoreLogText();
  }
}

TEST_F(RestoreOriginTest, DriveFoldersGoBackToTheirMountPoints) {
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/sub/b.txt", "beta\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  const std::string Saved = Dir / "saved";
  fs::copy(Src, Saved, fs::copy_options::recursive);
  // Folders above the source were there before: they keep their mode,
  // whatever the backup's folders that only held the path say.
  const std::string Above = Dir / "data";
  chmod(Above.c_str(), 0711);
  const mode_t DirMode = ModeOf(Dir.path());
  struct TCase {
    const char* Name;
    std::string Location;
  } const Cases[] = {
      {"location inside a drive folder", MirrorOfSrc()},
      {"location above the drive folders", Dest},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Src);
    ASSERT_EQ(
        RunRestore(WriteRestoreTask(Case.Location, "", [](TRestoreTask& T) { T.Origin = true; })),
        kExitOK)
        << RestoreLogText();
    const zvtest::CommandResult Diff =
        zvtest::Run("diff -r " + ShellQuote(Saved) + " " + ShellQuote(Src) + " 2>&1");
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out << RestoreLogText();
    EXPECT_EQ(ModeOf(Above), 0711u);
    EXPECT_EQ(ModeOf(Dir.path()), DirMode);
  }

  // Archives per drive and folder name their drive the same way.
  fs::remove_all(Dest);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                              [](TBackupTaskData& T) {
                                T.DestMode = 6;
                                T.ZipName = "arc";
                              })),
            kExitOK)
      << LogText();
  fs::remove_all(Src);
  const std::string Archive =
      AddPathDelimiter(MakeDestinationPath(6, "Drv?", Dest, Src)) + "arc.zip";
  ASSERT_EQ(RunRestore(WriteRestoreTask(Archive, "",
                                        [](TRestoreTask& T) {
                                          T.Origin = true;
                                          T.RestMode = kRestZipDirs;
                                        })),
            kExitOK)
      << RestoreLogText();
  const zvtest::CommandResult ZipDiff =
      zvtest::Run("diff -r " + ShellQuote(Saved) + " " + ShellQuote(Src) + " 2>&1");
  EXPECT_EQ(ZipDiff.exitCode, 0) << ZipDiff.out << RestoreLogText();

  // A drive folder of a drive that is not mounted now is an error of its own.
  fs::create_directories(Dest + "/Drvno such drive/x");
  PutFile(Dest + "/Drvno such drive/x/y.txt", "y", kBaseTime);
  EXPECT_EQ(RunRestore(WriteRestoreTask(Dest, "", [](TRestoreTask& T) { T.Origin = true; })),
            kExitErrors);
  EXPECT_NE(RestoreLogText().find("No mounted drive for the drive folder \"Drvno such drive\""),
            std::string::npos)
      << RestoreLogText();
  EXPECT_FALSE(fs::exists("/x/y.txt"));
}

}  // namespace
}  // namespace zvrestore

namespace zvrestore {
namespace {

class RestoreLinksTest : public TRestoreFixture {};

TEST_F(RestoreLinksTest, LinksComeBackOnlyWhenTheTaskSaysSo) {
  // A link to a folder that lies in the target, holding a file of its own.
  const std::string There = Out + "/there";
  PutFile(There + "/t.txt", "there", kBaseTime);
  PutFile(Src + "/a.txt", "alpha", kBaseTime);
  fs::create_directory_symlink(There, Src + "/dirlink");
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.IgnoreJunctions = false; })),
            kExitOK)
      << LogText();
  for (const bool Allow : {false, true}) {
    SCOPED_TRACE(Allow);
    const std::string Task =
        WriteRestoreTask(MirrorOfSrc(), Out, [&](TRestoreTask& T) { T.AllowJunctions = Allow; });
    ASSERT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
    EXPECT_EQ(fs::is_symlink(Out + "/dirlink"), Allow);
    if (Allow) {
      EXPECT_EQ(fs::read_symlink(Out + "/dirlink"), There);
    }
    EXPECT_FALSE(fs::exists(Out + "/dirlink.zvlink"));
    // The link is made, never written through: its target stays as it was.
    EXPECT_EQ(FilesBelow(There), std::set<std::string>{"t.txt"});
  }
}

// A link comes back with the text it had, wherever it leads, as a copy of
// the tree with its links would make it (an absolute path elsewhere, ".."
// above the target, a link that leads nowhere), from the placeholders of
// this version and of earlier ones. Nothing the restore writes goes
// through such a link: the backup's folder of the link's name stays out.
TEST_F(RestoreLinksTest, PlaceholdersComeBackWithTheirOwnText) {
  struct TCase {
    const char* Placeholder;  // below the backup
    const char* Link;         // below the target
    std::string Content;
    std::string Text;  // of the link made
  } const Cases[] = {
      {"abs", "abs", "/x\r\n2\r\n" + Outside + "\r\n", Outside},
      {"up.txt", "up.txt", "/x\r\n2\r\n../outside\r\n", "../outside"},
      {"sub/upup", "sub/upup", "/x\r\n1\r\n../../outside\r\n", "../../outside"},
      {"in", "in", "/x\r\n1\r\nsub\r\n", "sub"},
      {"sub/round", "sub/round", "/x\r\n1\r\n./../sub/../in2\r\n", "./../sub/../in2"},
      {"dangling", "dangling", "/x\r\n2\r\nno/such/file\r\n", "no/such/file"},
      // Earlier versions: the resolved target, the link named without its
      // extension.
      {"old", "old", Outside + "\r\n1\r\n", Outside},
      {"sub/older", "sub/older", Out + "/sub\r\n", Out + "/sub"},
  };
  const std::string Store = Dir / "store";
  PutFile(Store + "/sub/f.txt", "f", kBaseTime);
  PutFile(Store + "/in2/g.txt", "g", kBaseTime);
  for (const TCase& Case : Cases)
    zvtest::WriteFileBytes(Store + "/" + Case.Placeholder + ".zvlink",
                           "\xEF\xBB\xBF# Junction\r\n" + Case.Content);
  // A backup that holds a folder of a link's name too.
  PutFile(Store + "/abs/planted.txt", "planted", kBaseTime);
  const std::set<std::string> OutsideBefore = FilesBelow(Outside);
  // The folder of the link's name is an error, whichever comes first.
  EXPECT_EQ(RunRestore(WriteRestoreTask(Store, Out)), kExitErrors) << RestoreLogText();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Link);
    const std::string Path = Out + "/" + Case.Link;
    ASSERT_TRUE(fs::is_symlink(Path)) << RestoreLogText();
    EXPECT_EQ(fs::read_symlink(Path), Case.Text);
  }
  EXPECT_EQ(FilesBelow(Outside), OutsideBefore);
  EXPECT_FALSE(fs::exists(Outside + "/planted.txt"));
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/sub/f.txt"), "f");
}

}  // namespace
}  // namespace zvrestore
