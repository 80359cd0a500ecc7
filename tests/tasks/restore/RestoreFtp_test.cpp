// Restores from backups that the project's own run uploaded to real FTP and
// FTPS servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "RestoreFixture.h"
#include "core/UnconfirmedCopies.h"
#include "support/FtpTestServer.h"
#include "FtpServerParams.h"

namespace zvrestore {
namespace {

using zvtest::ShellQuote;

class RestoreFtpTest : public TRestoreFixture {
 protected:
  // A backup of Src with its top folder's files at the server's folder: the
  // run's exit code.
  int BackupTo(const TServerInfo& Server) {
    return RunTask(WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      T.DestMode = 2;
      T.BuFtp = true;
      SetServer(T.FtpPar, Server);
    }));
  }

  // A backup of a.txt and "dirlink", a link to a folder in the target (a
  // link may lead only there), with links kept: the placeholder's path in
  // the server's folder.
  void BackupALinkTo(const zvtest::FtpTestServer& Server, const TServerInfo& Info,
                     std::string& Placeholder) {
    PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
    fs::create_directories(Out + "/there");
    fs::create_directory_symlink(Out + "/there", Src + "/dirlink");
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                                [&](TBackupTaskData& T) {
                                  T.DestMode = 2;
                                  T.BuFtp = true;
                                  T.IgnoreJunctions = false;
                                  SetServer(T.FtpPar, Info);
                                })),
              kExitOK)
        << LogText();
    for (const auto& Entry : fs::recursive_directory_iterator(Server.Home())) {
      if (Entry.path().filename() == "dirlink.zvlink") Placeholder = Entry.path();
    }
    ASSERT_FALSE(Placeholder.empty());
  }

  // Backs the fixture tree up to the server by Adjust, restores it into
  // Out and compares.
  void RoundTrip(const TServerInfo& Server, const std::function<void(TBackupTaskData&)>& Adjust) {
    fs::remove_all(Out);
    fs::remove(TaskLog);
    fs::remove(RestoreLog);
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      T.DestMode = 2;
      T.BuFtp = true;
      T.IgnoreJunctions = false;
      SetServer(T.FtpPar, Server);
      if (Adjust) Adjust(T);
    });
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    const std::string Restore = WriteRestoreTask("", Out, [&](TRestoreTask& T) {
      T.RsFtp = true;
      SetServer(T.FtpPar, Server);
      T.DefPwd = kPassword;
    });
    // The link to a folder outside the target comes back as it was.
    ASSERT_EQ(RunRestore(Restore), kExitOK) << RestoreLogText();
    const zvtest::CommandResult Diff = zvtest::Run("diff -r --no-dereference " + ShellQuote(Src) +
                                                   " " + ShellQuote(Out) + " 2>&1");
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out << RestoreLogText();
    for (const std::string& File : FilesBelow(Src)) {
      if (File.rfind("dirlink", 0) == 0) continue;
      EXPECT_EQ(Mtime(Out + "/" + File) / 1000000000, Mtime(Src + "/" + File) / 1000000000) << File;
    }
    EXPECT_EQ(fs::read_symlink(Out + "/dirlink"), Outside);
  }
};

TEST_F(RestoreFtpTest, BackupsOnPlainAndSecureServersComeBack) {
  zvtest::FtpTestServer Plain;
  ASSERT_TRUE(Plain.Ok()) << Plain.Error();
  zvtest::FtpTestServer Secure(zvtest::FtpTls::Explicit, true);
  ASSERT_TRUE(Secure.Ok()) << Secure.Error();
  MakeRichTree();
  struct TCase {
    const char* Name;
    TServerInfo Server;
    std::function<void(TBackupTaskData&)> Adjust;
  } const Cases[] = {
      {"plain copies", {Plain.Port(), Plain.User(), Plain.Password(), "/bu1", ""}, {}},
      {"encrypted gzip over explicit TLS",
       {Secure.Port(), Secure.User(), Secure.Password(), "/bu2",
        zvtest::CertMd5Fingerprint(Secure.CertFile())},
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       }},
      {"one-entry zip copies, encrypted",
       {Plain.Port(), Plain.User(), Plain.Password(), "/bu3", ""},
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RoundTrip(Case.Server, Case.Adjust);
  }
}

// Downloads go one after the other; the record of unconfirmed copies is
// still synced once per batch of files, for plain and packed copies.
TEST_F(RestoreFtpTest, ManyFilesFromAServerTakeASyncOfTheRecordPerBatch) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  constexpr int kFiles = 300;
  for (int I = 0; I < kFiles; ++I)
    PutFile(Src + "/f" + std::to_string(I) + ".txt", Pseudorandom(200, I), kBaseTime);
  struct TCase {
    const char* Name;
    const char* Folder;
    bool Compress;
  } const Cases[] = {{"plain copies", "/plain", false}, {"gzip copies", "/gzip", true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Out);
    const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), Case.Folder, ""};
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                                [&](TBackupTaskData& T) {
                                  T.DestMode = 2;
                                  T.BuFtp = true;
                                  T.Compress = Case.Compress;
                                  SetServer(T.FtpPar, Info);
                                })),
              kExitOK)
        << LogText();
    const std::string Restore = WriteRestoreTask("", Out, [&](TRestoreTask& T) {
      T.RsFtp = true;
      SetServer(T.FtpPar, Info);
    });
    const uint64_t Before = TUnconfirmedCopies::NoteSyncs();
    ASSERT_EQ(RunRestore(Restore), kExitOK) << RestoreLogText();
    const uint64_t Syncs = TUnconfirmedCopies::NoteSyncs() - Before;
    // Batches of up to 256 files.
    EXPECT_GE(Syncs, 2u);
    EXPECT_LE(Syncs, 4u) << Syncs;
    for (int I = 0; I < kFiles; ++I) {
      const std::string Name = Out + "/f" + std::to_string(I) + ".txt";
      EXPECT_TRUE(zvtest::ReadFileBytes(Name) == Pseudorandom(200, I)) << Name;
    }
  }
}

// One-entry zip copies on the server that a failing disk emptied or cut
// short: each is an error naming the copy, never an empty ".zip" file in the
// target, never counted as restored; the sound copy comes back.
TEST_F(RestoreFtpTest, EmptiedOrCutZipCopiesAreErrorsNeverFiles) {
  zvtest::FtpTestServer Plain;
  ASSERT_TRUE(Plain.Ok()) << Plain.Error();
  PutFile(Src + "/f016.dat", std::string(50000, 'f'), kBaseTime);
  PutFile(Src + "/g.dat", std::string(50000, 'g'), kBaseTime);
  PutFile(Src + "/sound.txt", "sound\n", kBaseTime);
  const TServerInfo Server{Plain.Port(), Plain.User(), Plain.Password(), "/bu", ""};
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                              [&](TBackupTaskData& T) {
                                T.DestMode = 2;
                                T.BuFtp = true;
                                T.Compress = T.ZipCompress = true;
                                SetServer(T.FtpPar, Server);
                              })),
            kExitOK)
      << LogText();
  const std::string Emptied = Plain.Home() + "/bu/f016.dat.zip";
  const std::string Cut = Plain.Home() + "/bu/g.dat.zip";
  ASSERT_TRUE(fs::exists(Emptied) && fs::exists(Cut));
  fs::resize_file(Emptied, 0);
  fs::resize_file(Cut, fs::file_size(Cut) / 2);
  ASSERT_EQ(RunRestore(WriteRestoreTask("", Out, [&](TRestoreTask& T) {
              T.RsFtp = true;
              T.UnCompress = kUnpackGz | kUnpackZip;
              SetServer(T.FtpPar, Server);
            })),
            kExitErrors)
      << RestoreLogText();
  const std::string Log = RestoreLogText();
  EXPECT_NE(Log.find("/bu/f016.dat.zip"), std::string::npos) << Log;
  EXPECT_NE(Log.find("g.dat.zip"), std::string::npos) << Log;
  EXPECT_NE(Log.find("1 file restored"), std::string::npos) << Log;
  EXPECT_EQ(FilesBelow(Out), std::set<std::string>{"sound.txt"});
}

// A second restore into the target the first one filled finds every file
// there and says which choice would restore them anyway.
TEST_F(RestoreFtpTest, FilesLeftOutByTheOverwriteRuleNameTheChoiceThatRestoresThem) {
  zvtest::FtpTestServer Plain;
  ASSERT_TRUE(Plain.Ok()) << Plain.Error();
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  const TServerInfo Server{Plain.Port(), Plain.User(), Plain.Password(), "/bu", ""};
  ASSERT_EQ(BackupTo(Server), kExitOK) << LogText();
  for (const int Overwrite : {kOverwriteAll, kOverwriteNone}) {
    fs::remove(RestoreLog);
    ASSERT_EQ(RunRestore(WriteRestoreTask("", Out, [&](TRestoreTask& T) {
                T.RsFtp = true;
                SetServer(T.FtpPar, Server);
                T.Overwrite = Overwrite;
              })),
              kExitOK)
        << RestoreLogText();
  }
  EXPECT_NE(RestoreLogText().find("No matching files for Restore found! 1 file is already "
                                  "existing! To restore it anyway, choose \"all existing files\" "
                                  "under \"Overwrite\"."),
            std::string::npos)
      << RestoreLogText();
}

TEST_F(RestoreFtpTest, VsftpdWithSessionReuse) {
  zvtest::VsftpdTestServer Server;
  if (!Server.Ok()) GTEST_SKIP() << Server.Error();
  MakeRichTree();
  RoundTrip({Server.Port(), Server.User(), Server.Password(), Server.Home() + "/bu",
             zvtest::CertMd5Fingerprint(Server.CertFile())},
            [](TBackupTaskData& T) { T.Compress = true; });
}

TEST_F(RestoreFtpTest, DriveFoldersOnTheServerGoBackToTheirMountPoints) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/sub/b.txt", "beta\n", kBaseTime);
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                              [&](TBackupTaskData& T) {
                                T.DestMode = 0;
                                T.BuFtp = true;
                                SetServer(T.FtpPar, Info);
                              })),
            kExitOK)
      << LogText();
  const std::string Saved = Dir / "saved";
  fs::copy(Src, Saved, fs::copy_options::recursive);
  fs::remove_all(Src);
  ASSERT_EQ(RunRestore(WriteRestoreTask("", "",
                                        [&](TRestoreTask& T) {
                                          T.RsFtp = true;
                                          T.Origin = true;
                                          SetServer(T.FtpPar, Info);
                                        })),
            kExitOK)
      << RestoreLogText();
  const zvtest::CommandResult Diff =
      zvtest::Run("diff -r " + ShellQuote(Saved) + " " + ShellQuote(Src) + " 2>&1");
  EXPECT_EQ(Diff.exitCode, 0) << Diff.out << RestoreLogText();
}

// A link placeholder on a server is read no further than a local one: a
// "placeholder" of many megabytes never fills the memory, and is no
// placeholder: it comes back whole as the file it is, never as a link made
// from its first lines.
TEST_F(RestoreFtpTest, AnOversizedPlaceholderIsAFileAndNeverFillsTheMemory) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  std::string Placeholder;
  ASSERT_NO_FATAL_FAILURE(BackupALinkTo(Server, Info, Placeholder));
  {
    std::ofstream Grow(Placeholder, std::ios::binary | std::ios::app);
    const std::string Padding(1 << 20, '#');
    for (int I = 0; I < 48; ++I) Grow << "\n" << Padding;
  }
  const zvtest::MemoryPeak Memory;
  ASSERT_EQ(RunRestore(WriteRestoreTask("", Out,
                                        [&](TRestoreTask& T) {
                                          T.RsFtp = true;
                                          SetServer(T.FtpPar, Info);
                                        })),
            kExitOK)
      << RestoreLogText();
  EXPECT_FALSE(fs::is_symlink(Out + "/dirlink"));
  EXPECT_EQ(fs::file_size(Out + "/dirlink.zvlink"), fs::file_size(Placeholder));
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/a.txt"), "alpha\n");
  if (Memory.Valid()) {
    EXPECT_LT(Memory.Growth(), int64_t(24) << 20);
  }
}

// Who wrote a file on a server cannot be told: a placeholder of the earlier
// form there, which carries no proof, comes back as the file it is (said
// once), while the run's own proven placeholder beside it is a link.
TEST_F(RestoreFtpTest, AnEarlierPlaceholderOnAServerStaysAFile) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  std::string Placeholder;
  ASSERT_NO_FATAL_FAILURE(BackupALinkTo(Server, Info, Placeholder));
  const std::string Folder = fs::path(Placeholder).parent_path();
  const std::string Head = "\xEF\xBB\xBF# Junction\r\n";
  const std::string Earlier = Head + Out + "/there\r\n1\r\n";
  const std::string Relative = Head + "/data/t\r\n2\r\n../../precious\r\n";
  PutFile(Folder + "/old.zvlink", Earlier, kBaseTime);
  PutFile(Folder + "/rel.zvlink", Relative, kBaseTime);

  EXPECT_EQ(RunRestore(WriteRestoreTask("", Out,
                                        [&](TRestoreTask& T) {
                                          T.RsFtp = true;
                                          SetServer(T.FtpPar, Info);
                                        })),
            kExitErrors)
      << RestoreLogText();
  const std::string Log = RestoreLogText();
  EXPECT_EQ(fs::read_symlink(Out + "/dirlink"), Out + "/there") << Log;
  EXPECT_FALSE(fs::is_symlink(Out + "/old")) << Log;
  EXPECT_FALSE(fs::is_symlink(Out + "/rel")) << Log;
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/old.zvlink"), Earlier);
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/rel.zvlink"), Relative);
  const std::string Said = "are restored as files, not as links";
  const size_t First = Log.find(Said);
  EXPECT_NE(First, std::string::npos) << Log;
  EXPECT_EQ(Log.find(Said, First + 1), std::string::npos) << Log;
}

// Every name a listing holds that would lead out of the target, file or
// folder, is reported as refused and makes the run end with errors; the
// safe entries still come back and nothing lands outside.
TEST_F(RestoreFtpTest, HostileListedNamesAreRefusedAndCounted) {
  zvtest::TempDir ServerDir;
  const std::string Home = ServerDir / "home";
  fs::create_directories(Home + "/sub");
  PutFile(Home + "/ok.txt", "fine\n", kBaseTime);
  PutFile(Home + "/sub/in.txt", "inner\n", kBaseTime);
  const std::string User = "zvtester", Password = "Pw-hostile-list";
  zvtest::ServerProcess Process;
  uint16_t Port = 0;
  std::string Error;
  ASSERT_TRUE(zvtest::StartHostileListingServer(Process, ServerDir, Home, User, Password, Port, Error))
      << Error;
  fs::create_directories(Out + "/deep/er");
  const std::string Target = Out + "/deep/er";
  ASSERT_EQ(RunRestore(WriteRestoreTask("", Target,
                                        [&](TRestoreTask& T) {
                                          T.RsFtp = true;
                                          SetServer(T.FtpPar, {Port, User, Password, "/", ""});
                                        })),
            kExitErrors)
      << RestoreLogText();
  const std::string Log = RestoreLogText();
  EXPECT_EQ(zvtest::ReadFileBytes(Target + "/ok.txt"), "fine\n") << Log;
  EXPECT_EQ(zvtest::ReadFileBytes(Target + "/sub/in.txt"), "inner\n") << Log;
  // As logged: a backslash is written doubled there.
  for (const char* Name : {"../x", "/abs", "a/../../x", "..\\\\x", "../evil.txt"}) {
    // Once for the top folder and once for "sub".
    const std::string Refused = std::string("Name \"") + Name + "\" listed in";
    size_t Seen = 0;
    for (size_t At = Log.find(Refused); At != std::string::npos; At = Log.find(Refused, At + 1))
      ++Seen;
    EXPECT_EQ(Seen, 2u) << Name << "\n" << Log;
  }
  // Only what the server really holds was written.
  std::vector<std::string> Written;
  for (const auto& Entry : fs::recursive_directory_iterator(Out))
    Written.push_back(fs::relative(Entry.path(), Out).string());
  std::sort(Written.begin(), Written.end());
  EXPECT_EQ(Written, (std::vector<std::string>{"deep", "deep/er", "deep/er/ok.txt", "deep/er/sub",
                                               "deep/er/sub/in.txt"}));
  EXPECT_FALSE(fs::exists("/abs"));
}

// A backslash is a character of a name on this system: a file backed up
// under such a name comes back under it, and a filter that leaves it out
// leaves it out without an error.
TEST_F(RestoreFtpTest, ANameWithABackslashComesBack) {
  zvtest::FtpTestServer Plain;
  ASSERT_TRUE(Plain.Ok()) << Plain.Error();
  PutFile(Src + "/back\\slash.txt", "slash\n", kBaseTime);
  PutFile(Src + "/plain.txt", "plain\n", kBaseTime);
  const TServerInfo Server{Plain.Port(), Plain.User(), Plain.Password(), "/bu", ""};
  ASSERT_EQ(BackupTo(Server), kExitOK) << LogText();
  for (const bool Filtered : {false, true}) {
    SCOPED_TRACE(Filtered ? "left out by a filter" : "restored");
    fs::remove_all(Out);
    fs::remove(RestoreLog);
    ASSERT_EQ(RunRestore(WriteRestoreTask("", Out, [&](TRestoreTask& T) {
                T.RsFtp = true;
                SetServer(T.FtpPar, Server);
                if (!Filtered) return;
                T.FilterMode = fmExclude;
                T.Filter = "back*";
              })),
              kExitOK)
        << RestoreLogText();
    EXPECT_EQ(zvtest::ReadFileBytes(Out + "/plain.txt"), "plain\n");
    if (Filtered)
      EXPECT_FALSE(fs::exists(Out + "/back\\slash.txt"));
    else
      EXPECT_EQ(zvtest::ReadFileBytes(Out + "/back\\slash.txt"), "slash\n") << RestoreLogText();
  }
}

TEST_F(RestoreFtpTest, AServerThatCannotBeReachedIsExitThree) {
  const std::string Restore = WriteRestoreTask("", Out, [&](TRestoreTask& T) {
    T.RsFtp = true;
    SetServer(T.FtpPar, {zvtest::FreeLocalPort(), "u", "p", "/bu", ""});
    T.FtpPar.ConnAttempts = 1;
  });
  EXPECT_EQ(RunRestore(Restore), kExitSourceUnavailable);
  EXPECT_NE(RestoreLogText().find("Connection to FTP server failed"), std::string::npos)
      << RestoreLogText();
  EXPECT_EQ(RestoreLogText().find("\"p\""), std::string::npos);
}

// A server that dies while the restore runs is an error of the run (exit 4,
// as for verify and cleanup), never a cancel nobody asked for; nothing is
// synchronised after it.
TEST_F(RestoreFtpTest, AServerThatDiesIsAnErrorNotACancel) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  MakeRichTree();
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
    T.DestMode = 2;
    T.BuFtp = true;
    SetServer(T.FtpPar, Info);
  });
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  const std::string Restore = WriteRestoreTask("", Out, [&](TRestoreTask& T) {
    T.RsFtp = true;
    SetServer(T.FtpPar, Info);
    T.FtpPar.ConnAttempts = 1;
    T.FtpPar.ResponseTimeOut = 2000;
    T.FtpPar.ConnTimeout = 2000;
  });
  bool Killed = false;
  Host.Sink.OnPrompt = [&](const std::string&) {
    if (!Killed) Server.Kill();
    Killed = true;
  };
  const int Code = RunRestore(Restore);
  Host.Sink.OnPrompt = nullptr;
  EXPECT_TRUE(Killed);
  EXPECT_EQ(Code, kExitErrors) << RestoreLogText();
  EXPECT_EQ(RestoreLogText().find("Canceled by user"), std::string::npos) << RestoreLogText();
  EXPECT_NE(RestoreLogText().find("error(s) during restore"), std::string::npos)
      << RestoreLogText();
}

// The scan of a server leaves security copies out as a local scan does; a
// restore from a server neither synchronises nor empties its target, and
// says so in its log rather than doing nothing silently.
TEST_F(RestoreFtpTest, SecurityCopiesSyncAndClearingAsFromALocalBackup) {
  zvtest::FtpTestServer Server;
  if (!Server.Ok()) GTEST_SKIP() << Server.Error();
  const std::string Home = Server.Home() + "/bu";
  PutFile(Home + "/a.txt", "a\n", kBaseTime);
  PutFile(Home + "/a.bak.txt", "old a\n", kBaseTime - 100);
  PutFile(Home + "/~bak/sub/c.txt", "old c\n", kBaseTime - 100);
  PutFile(Home + "/sub/c.txt", "c\n", kBaseTime);
  struct TCase {
    const char* Name;
    bool SecurityCopies;
    TSecSelections Taken;
    std::set<std::string> Expected;
  } const Cases[] = {
      {"not looked at", false, {}, {"a.txt", "a.bak.txt", "~bak/sub/c.txt", "sub/c.txt"}},
      {"left out", true, {}, {"a.txt", "sub/c.txt"}},
      {"files taken", true, {ssFiles}, {"a.txt", "a.bak.txt", "sub/c.txt"}},
      {"folders taken, mapped back", true, {ssDirs}, {"a.txt", "sub/c.txt"}},
  };
  const TServerInfo Info{Server.Port(), Server.User(), Server.Password(), "/bu", ""};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Out);
    fs::remove(RestoreLog);
    PutFile(Out + "/stray.txt", "the user's own\n", kBaseTime);
    const std::string Task = WriteRestoreTask("", Out, [&](TRestoreTask& T) {
      T.RsFtp = true;
      SetServer(T.FtpPar, Info);
      T.SecurityCopies = Case.SecurityCopies;
      T.BakSec.DirPrefix = "~";
      T.BakSec.FileSuffix = "bak";
      T.BakSec.Selection = Case.Taken;
      T.SyncSec.Selection = Case.Taken;
      T.SyncMode = true;
    });
    {
      std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(Task, false);
      Ini->WriteBool("Restore", "ClearDest", true);
      ASSERT_TRUE(Ini->UpdateFile());
    }
    const zvtest::CommandResult R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Task));
    EXPECT_EQ(R.exitCode, 0) << R.out << RestoreLogText();
    std::set<std::string> Expected = Case.Expected;
    Expected.insert("stray.txt");
    EXPECT_EQ(FilesBelow(Out), Expected) << RestoreLogText();
    if (Case.Taken.Contains(ssDirs)) {
      // The newer of the two versions of sub/c.txt.
      EXPECT_EQ(zvtest::ReadFileBytes(Out + "/sub/c.txt"), "c\n");
    }
    EXPECT_NE(RestoreLogText().find("A restore from an FTP server does not synchronize"),
              std::string::npos)
        << RestoreLogText();
    EXPECT_NE(RestoreLogText().find("A restore from an FTP server does not empty the target"),
              std::string::npos)
        << RestoreLogText();
  }
}

// What a second look at a server's folder found replaced, judged by the
// sets read: parts of one set read from two backups are named; a single
// file is one version whenever it was replaced.
TEST(MixedFtpSets, OnlyASetReadFromMoreThanOneFileIsNamed) {
  TFileTransferList List;
  std::vector<int> Read;
  for (const char* Name : {"all.z01", "all.zip", "notes.txt", "photo.jpg", "photo.xmp"})
    Read.push_back(List.AddItem(Name, ftFile, Name, std::string("/back/") + Name, 0, 0));
  const std::string Named = MixedFtpSetText("/bu", "all.zip");
  EXPECT_NE(Named.find("\"/bu/all.*\""), std::string::npos) << Named;
  const struct {
    const char* Name;
    std::vector<int> Changed, Held;
    std::vector<std::string> Sets;
  } Cases[] = {
      {"a part replaced", {0}, {}, {"all.zip"}},
      {"a set still held", {}, {1}, {"all.zip"}},
      {"a single file replaced", {2}, {}, {}},
      {"two sets", {0, 3}, {4}, {"all.zip", "photo.jpg"}},
      {"nothing", {}, {}, {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFtpSecondLook Look;
    for (const int Index : Case.Changed) Look.Changed.emplace_back(Index, TFtpFileInfo{});
    Look.Held = Case.Held;
    std::vector<std::string> Expected;
    for (const std::string& Set : Case.Sets) Expected.push_back(MixedFtpSetText("/bu", Set));
    EXPECT_EQ(MixedFtpSets(List, "/bu", Read, Look), Expected);
  }
}

}  // namespace
}  // namespace zvrestore
