// Runs that give every folder an archive of its own: where the archives go
// (locally and on an FTP server) and what they hold (judged by unzip and
// 7z), when the sources of a folder go, and what a failed or cancelled
// archive leaves behind.
#include <cstring>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "RunFixture.h"
#include "core/PathUtils.h"
#include "engine/SetJournal.h"
#include "platform/Process.h"
#include "platform/TempFiles.h"
#include "support/FtpTestServer.h"

namespace zvrun {
namespace {

using zvtest::HaveTool;
using zvtest::ShellQuote;

constexpr const char* kZip = "Box.zip";

bool EndsWith(const std::string& Text, const std::string& Tail) {
  return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// The entry names of an archive, sorted.
std::vector<std::string> EntriesOf(const std::string& Zip) {
  std::vector<std::string> Names;
  std::string Out = zvtest::Run("unzip -Z1 " + ShellQuote(Zip) + " 2>/dev/null").out;
  size_t Start = 0;
  while (Start < Out.size()) {
    size_t End = Out.find('\n', Start);
    if (End == std::string::npos) End = Out.size();
    if (End > Start) Names.push_back(Out.substr(Start, End - Start));
    Start = End + 1;
  }
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Every file below Root whose name says it is a temporary archive or a
// writer's hidden part.
std::vector<std::string> LeftoversBelow(const std::string& Root) {
  std::vector<std::string> Found;
  if (!fs::exists(Root)) return Found;
  for (const auto& Item : fs::recursive_directory_iterator(Root)) {
    const std::string Name = Item.path().filename();
    if (Name.find(".tmp.") != std::string::npos || Name.starts_with(".")) Found.push_back(Item.path());
  }
  return Found;
}

class RunWalkZipTest : public TRunFixture {
protected:
  // The fixture tree, a folder without files and one holding only a
  // subfolder.
  void MakeZipTree() {
    MakeTree();
    fs::create_directories(Src + "/empty");
    PutFile(Src + "/outer/inner/e.txt", "epsilon\n", kBaseTime + 40);
  }

  std::string ZipTask(int Method, const std::function<void(TBackupTaskData&)>& More = {}) {
    return WriteTask({Src}, Dest, [&](TBackupTaskData& Task) {
      Task.DestMode = Method;
      Task.ZipName = kZip;
      if (More) More(Task);
    });
  }

  // The folder below Base (Dest unless given) that holds the archive of the
  // source root: the shortest path of an archive of that name.
  std::string RootArchiveDir() { return RootArchiveDir(Dest); }
  std::string RootArchiveDir(const std::string& Base) {
    std::string Best;
    for (const std::string& File : FilesBelow(Base)) {
      if (!EndsWith(File, kZip) || File.find(".tmp") != std::string::npos) continue;
      if (Best.empty() || File.size() < Best.size()) Best = File;
    }
    if (Best.empty()) return std::string();
    return Base + "/" + Best.substr(0, Best.size() - std::string(kZip).size());
  }

  // The archives below the root's folder, relative to it.
  std::set<std::string> ArchivesBelow(const std::string& RootDir) {
    std::set<std::string> Found;
    for (const std::string& File : FilesBelow(RootDir))
      if (EndsWith(File, ".zip")) Found.insert(File);
    return Found;
  }

  // Deleted sources go to a trash of the test's own.
  zvtest::ScopedEnv Share{"XDG_DATA_HOME", Dir / "share"};
};

// Each folder with files gets one archive of its own files, in its own
// destination folder; a folder without files gets none, except the root.
TEST_F(RunWalkZipTest, EveryFolderGetsItsOwnArchive) {
  if (!HaveTool("unzip") || !HaveTool("7z")) GTEST_SKIP() << "unzip or 7z missing";
  struct TCase {
    int Method;
    bool EmptyDirs;
    bool Compress;
    bool OnlyFolderLeft;  // the folder without files stays at the destination
  };
  const TCase Cases[] = {
      {6, false, true, true},
      {6, true, true, false},
      {7, false, false, true},
      {7, true, true, false},
  };
  const std::map<std::string, std::vector<std::string>> Expected = {
      {kZip, {"a.txt", "b.dat"}},
      {std::string("sub/") + kZip, {"c.txt"}},
      {std::string("sub/deeper/") + kZip, {"d.txt"}},
      {std::string("outer/inner/") + kZip, {"e.txt"}},
  };
  MakeZipTree();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE("method " + std::to_string(Case.Method) + (Case.EmptyDirs ? " EmptyDirs" : ""));
    fs::remove_all(Dest);
    const std::string Task = ZipTask(Case.Method, [&](TBackupTaskData& T) {
      T.EmptyDirs = Case.EmptyDirs;
      T.Compress = Case.Compress;
    });
    ASSERT_EQ(RunTask(Task), 0) << LogText();
    const std::string Root = RootArchiveDir();
    ASSERT_FALSE(Root.empty()) << LogText();
    // Method 6 keeps the drives apart in folders of their own.
    const std::string Below = fs::relative(Root, Dest).string();
    EXPECT_EQ(Below.starts_with("Drv"), Case.Method == 6) << Below;
    EXPECT_TRUE(EndsWith(RemovePathDelimiter(Root), "data/src")) << Root;

    std::set<std::string> Names;
    for (const auto& Item : Expected) Names.insert(Item.first);
    EXPECT_EQ(ArchivesBelow(Root), Names);
    EXPECT_TRUE(LeftoversBelow(Dest).empty());
    for (const auto& [Rel, Entries] : Expected) {
      const std::string Zip = Root + Rel;
      EXPECT_EQ(EntriesOf(Zip), Entries) << Rel;
      EXPECT_EQ(zvtest::Run("unzip -tq " + ShellQuote(Zip)).exitCode, 0) << Rel;
      EXPECT_EQ(zvtest::Run("7z t " + ShellQuote(Zip) + " >/dev/null").exitCode, 0) << Rel;
    }
    EXPECT_EQ(zvtest::Run("unzip -p " + ShellQuote(Root + kZip) + " b.dat").out,
              ReadFileBytes(Src + "/b.dat"));
    EXPECT_EQ(fs::is_directory(Root + "empty"), Case.OnlyFolderLeft);
    EXPECT_TRUE(fs::is_directory(Root + "outer/inner"));
  }
}

// The root keeps an (empty) archive even when it holds no files: with
// tagged subfolders its files are never taken.
// A subfolder named like a folder archive's temporary name ("Backup.tmp.zip"
// beside "Backup.zip") is a folder like any other.
TEST_F(RunWalkZipTest, AFolderNamedLikeATemporaryArchiveIsBackedUp) {
  MakeTree();
  const std::string Named = AddNameSuffix(kZip, ".tmp");
  PutFile(Src + "/" + Named + "/f.txt", "phi", kBaseTime);
  for (int Run = 0; Run < 2; ++Run) {
    SCOPED_TRACE("run " + std::to_string(Run + 1));
    ASSERT_EQ(RunTask(ZipTask(6)), 0) << LogText();
    const std::string Root = RootArchiveDir();
    ASSERT_FALSE(Root.empty()) << LogText();
    EXPECT_TRUE(fs::is_directory(Root + "/" + Named));
    EXPECT_TRUE(ArchivesBelow(Root).count(Named + "/" + kZip)) << LogText();
    EXPECT_TRUE(ArchivesBelow(Root).count(kZip));
  }
}

TEST_F(RunWalkZipTest, RootOfTaggedEntryKeepsAnEmptyArchive) {
  MakeZipTree();
  const std::string Task = ZipTask(7, [&](TBackupTaskData& T) {
    T.Dirs[0].IncludeDirs = true;
    T.Dirs[0].SubDirList[Src + "/sub/"] = false;
  });
  ASSERT_EQ(RunTask(Task), 0) << LogText();
  const std::string Root = RootArchiveDir();
  ASSERT_FALSE(Root.empty()) << LogText();
  EXPECT_EQ(ArchivesBelow(Root),
            (std::set<std::string>{kZip, std::string("sub/") + kZip, std::string("sub/deeper/") + kZip}));
  // An archive without entries, as a reader sees it.
  const auto Listed = zvtest::Run("/usr/bin/python3 -c 'import sys, zipfile; "
                                  "z = zipfile.ZipFile(sys.argv[1]); print(len(z.namelist()))' " +
                                  ShellQuote(Root + kZip));
  EXPECT_EQ(Listed.exitCode, 0);
  EXPECT_EQ(Listed.out, "0\n");
}

// "Delete source files after backup": a folder's sources go once its
// archive is in place, and stay when it could not be put there.
TEST_F(RunWalkZipTest, SourcesGoOnlyWithTheirArchiveInPlace) {
  MakeZipTree();
  // A first run shows where the archives go.
  ASSERT_EQ(RunTask(ZipTask(7)), 0) << LogText();
  const std::string Root = RootArchiveDir();
  ASSERT_FALSE(Root.empty());
  fs::remove_all(Dest);
  // A folder where the archive of "sub" should go: it cannot be replaced.
  fs::create_directories(Root + "sub/" + kZip);

  const std::string Task = ZipTask(7, [](TBackupTaskData& T) {
    T.DeleteSource = true;
    T.DelSourceDelDir = 1;
  });
  EXPECT_NE(RunTask(Task), 0);
  const std::string Log = LogText();
  EXPECT_NE(Log.find("Error renaming"), std::string::npos) << Log;
  // Archived and in place: gone from the source, with emptied folders.
  EXPECT_FALSE(fs::exists(Src + "/a.txt"));
  EXPECT_FALSE(fs::exists(Src + "/sub/deeper"));
  EXPECT_FALSE(fs::exists(Src + "/outer"));
  EXPECT_EQ(EntriesOf(Root + "sub/deeper/" + kZip), std::vector<std::string>{"d.txt"});
  // Its archive could not be put in place: the source stays, and nothing
  // temporary is left beside the blocked name.
  EXPECT_EQ(ReadFileBytes(Src + "/sub/c.txt"), "gamma gamma\n");
  EXPECT_TRUE(fs::is_directory(Root + "sub/" + kZip));
  EXPECT_TRUE(LeftoversBelow(Dest).empty());
}

// A cancel while a folder's archive is written leaves nothing temporary
// and keeps that folder's previous archive as it was.
TEST_F(RunWalkZipTest, CancelKeepsThePreviousArchive) {
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  ASSERT_EQ(RunTask(ZipTask(6)), 0) << LogText();
  const std::string Root = RootArchiveDir();
  ASSERT_FALSE(Root.empty());
  const std::string Before = ReadFileBytes(Root + kZip);

  // Only a file large enough that its add is still running when the
  // cancel comes, also with every core deflating it.
  fs::remove(Src + "/a.txt");
  std::string Big(192 << 20, '\0');
  uint64_t Seed = 12345;
  for (size_t I = 0; I + 8 <= Big.size(); I += 8) {
    Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
    std::memcpy(&Big[I], &Seed, 8);
  }
  PutFile(Src + "/big.bin", Big, kBaseTime + 50);
  Host.Sink.OnStepProgress = [this] { Host.Requests().RequestCancel(false); };
  const std::string Task = ZipTask(6, [](TBackupTaskData& T) {
    T.DeleteSource = true;
    T.Compress = true;
  });
  EXPECT_EQ(RunTask(Task), 5) << LogText();
  Host.Sink.OnStepProgress = nullptr;

  EXPECT_EQ(ReadFileBytes(Root + kZip), Before);
  EXPECT_TRUE(LeftoversBelow(Dest).empty());
  // Nothing of the cancelled archive counts as backed up.
  EXPECT_EQ(LogText().find("Copied: \"big.bin\""), std::string::npos);
  EXPECT_TRUE(fs::exists(Src + "/big.bin"));
}

// A folder's archive that the run gives up on holds nothing: none of the
// files that went into it before is logged as copied, or counted so, and
// each keeps its source.
TEST_F(RunWalkZipTest, AnArchiveGivenUpLeavesNoFileOfItCopied) {
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/b.txt", "beta\n", kBaseTime);
  std::string Big(12 << 20, '\0');
  uint64_t Seed = 777;
  for (size_t I = 0; I + 8 <= Big.size(); I += 8) {
    Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
    std::memcpy(&Big[I], &Seed, 8);
  }
  PutFile(Src + "/big.bin", Big, kBaseTime);
  // The cancel comes while the large file goes in, after the small ones.
  Host.Sink.OnPrompt = [this](const std::string& Shown) {
    if (EndsWith(Shown, "big.bin")) Host.Requests().RequestCancel(false);
  };
  const std::string Task = ZipTask(6, [](TBackupTaskData& T) {
    T.DeleteSource = true;
    T.Compress = true;
  });
  EXPECT_EQ(RunTask(Task), 5) << LogText();
  Host.Sink.OnPrompt = nullptr;
  const std::string Log = LogText();
  for (const char* Name : {"a.txt", "b.txt", "big.bin"}) {
    EXPECT_EQ(Log.find("Copied: \"" + std::string(Name) + "\""), std::string::npos) << Log;
    EXPECT_TRUE(fs::exists(Src + "/" + Name)) << Name;
  }
  EXPECT_EQ(Result.Counters.FilesCopied, 0);
  EXPECT_EQ(Result.Counters.BytesCopied, 0);
  EXPECT_TRUE(LeftoversBelow(Dest).empty());
}

// ---- FTP destination ----

// pyftpdlib that refuses uploads (STOR and APPE, "550") into the folders
// named, one a line, in a file the test rewrites between runs.
class TRefusingFtpServer {
public:
  TRefusingFtpServer() {
    fs::create_directories(Home);
    const std::string Json = "{\"user\": \"" + User + "\", \"password\": \"" + Password +
                             "\", \"home\": \"" + Home + "\", \"refuse\": \"" +
                             (Dir / "refuse") + "\"}";
    zvtest::StartPythonServer(Process, Dir, Json, kScript, "pyftpdlib", Port, Error);
  }

  void RefuseUploadsInto(const std::string& Folder) { WriteFileBytes(Dir / "refuse", Folder + "\n"); }
  void AcceptAllUploads() { fs::remove(Dir / "refuse"); }

  zvtest::TempDir Dir;
  const std::string Home = Dir / "home";
  const std::string User = "zvtester";
  const std::string Password = "Pw-51ab-secret";
  uint16_t Port = 0;
  std::string Error;

private:
  static constexpr const char* kScript = R"PY(
import json, logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

cfg = json.load(open(sys.argv[1]))
logging.basicConfig(stream=sys.stderr, level=logging.INFO)
auth = DummyAuthorizer()
auth.add_user(cfg["user"], cfg["password"], cfg["home"], perm="elradfmwMT")

def refused():
    try:
        with open(cfg["refuse"]) as f:
            return {os.path.realpath(l.strip()) for l in f if l.strip()}
    except OSError:
        return set()

class Handler(FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        if os.path.realpath(os.path.dirname(file)) in refused():
            self.respond("550 Uploads into this folder are refused.")
            return None
        return FTPHandler.ftp_STOR(self, file, mode)

Handler.authorizer = auth
Handler.passive_ports = None
Handler.auth_failed_timeout = 0.1
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
)PY";

  zvtest::ServerProcess Process;
};

class RunWalkZipFtpTest : public RunWalkZipTest {
protected:
  void SetUp() override {
    RunWalkZipTest::SetUp();
    if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib' 2>&1").exitCode != 0)
      GTEST_SKIP() << "pyftpdlib is not installed";
    if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
    ASSERT_TRUE(Server.Error.empty()) << Server.Error;
    // The archives are staged in the run's temporary folder, below TMPDIR.
    fs::create_directories(Dir / "tmp");
    Temp = std::make_unique<zvtest::ScopedEnv>("TMPDIR", Dir / "tmp");
  }
  void TearDown() override {
    Temp.reset();
    RunWalkZipTest::TearDown();
  }

  // A task of Method to the server's folder "bu".
  std::string FtpZipTask(int Method, const std::function<void(TBackupTaskData&)>& More = {}) {
    return ZipTask(Method, [&](TBackupTaskData& T) {
      T.BuFtp = true;
      T.FtpPar.Host = "127.0.0.1";
      T.FtpPar.Port = Server.Port;
      T.FtpPar.Username = Server.User;
      T.FtpPar.Password = Server.Password;
      T.FtpPar.Directory = "/bu";
      T.FtpPar.ConnTimeout = 10000;
      T.FtpPar.ResponseTimeOut = 10000;
      if (More) More(T);
    });
  }

  // What the archives were staged in before their upload: nothing may stay.
  std::set<std::string> Staged() { return FilesBelow(Dir / "tmp"); }

  // Files on the server whose names say they are uploads not yet renamed.
  std::vector<std::string> RemoteTemps() {
    std::vector<std::string> Found;
    for (const std::string& File : FilesBelow(Remote))
      if (File.find(".tmp") != std::string::npos) Found.push_back(File);
    return Found;
  }

  TRefusingFtpServer Server;
  std::unique_ptr<zvtest::ScopedEnv> Temp;
  const std::string Remote = Server.Home + "/bu";
  const std::set<std::string> AllArchives = {kZip, std::string("sub/") + kZip,
                                             std::string("sub/deeper/") + kZip,
                                             std::string("outer/inner/") + kZip};
};

// A run killed while it staged a set for its upload leaves its parts under
// the set's names and under its writer's hidden ones: the next run into
// the same temporary folder removes them all. A file that only looks like
// one of them is a user's, and stays.
TEST_F(RunWalkZipFtpTest, WhatAKilledUploadStagedIsRemovedUnderEveryName) {
  MakeZipTree();
  const std::string Staging = Dir / ("tmp/Zv-" + std::to_string(getuid()));
  fs::create_directories(Staging);
  fs::permissions(Staging, fs::perms::owner_all);
  const std::string Dead = "ZvTemp-999999999.zip";  // no process has this id
  std::string Part = TempFileName("." + Dead, TempUniqueValue());
  Part.replace(Part.size() - 4, 4, ".z01");
  const std::vector<std::string> Left = {Dead, "ZvTemp-999999999.z01",
                                         TempFileName("." + Dead, TempUniqueValue()), Part,
                                         SetJournalName(Dead, TempUniqueValue())};
  const std::string Users = ".ZvTemp-999999999.zip.0123456789ab.tmp";
  for (const std::string& Name : Left) WriteFileBytes(Staging + "/" + Name, "left");
  WriteFileBytes(Staging + "/" + Users, "the user's");
  ASSERT_EQ(RunTask(FtpZipTask(4)), kExitOK) << LogText();
  for (const std::string& Name : Left) EXPECT_FALSE(fs::exists(Staging + "/" + Name)) << Name;
  EXPECT_TRUE(fs::exists(Staging + "/" + Users));
}

// Each folder's archive is made in the temporary folder and uploaded into
// that folder's remote counterpart; a second run replaces every archive.
TEST_F(RunWalkZipFtpTest, EveryFolderArchiveIsUploadedIntoItsRemoteFolder) {
  struct TCase {
    int Method;
    bool Verify;
  } const Cases[] = {{6, false}, {7, true}};
  const std::string StagedName =
      "Zv-" + std::to_string(getuid()) + "/ZvTemp-" + std::to_string(CurrentProcessId()) + ".zip";
  for (const TCase& Case : Cases) {
    SCOPED_TRACE("method " + std::to_string(Case.Method));
    fs::remove_all(Src);
    fs::remove_all(Remote);
    MakeZipTree();
    const std::string Task = FtpZipTask(Case.Method, [&](TBackupTaskData& T) {
      T.Verify = Case.Verify;
      T.Compress = true;
    });
    std::set<std::string> SeenStaged;
    Host.Sink.OnStepProgress = [&] {
      for (const std::string& File : Staged()) SeenStaged.insert(File);
    };
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    Host.Sink.OnStepProgress = nullptr;

    const std::string Root = RootArchiveDir(Remote);
    ASSERT_FALSE(Root.empty()) << LogText();
    const std::string Below = fs::relative(Root, Remote).string();
    EXPECT_EQ(Below.starts_with("Drv"), Case.Method == 6) << Below;
    EXPECT_TRUE(EndsWith(RemovePathDelimiter(Root), "data/src")) << Root;
    EXPECT_EQ(ArchivesBelow(Root), AllArchives);
    EXPECT_EQ(EntriesOf(Root + kZip), (std::vector<std::string>{"a.txt", "b.dat"}));
    EXPECT_EQ(EntriesOf(Root + "sub/" + kZip), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(EntriesOf(Root + "sub/deeper/" + kZip), std::vector<std::string>{"d.txt"});
    EXPECT_EQ(EntriesOf(Root + "outer/inner/" + kZip), std::vector<std::string>{"e.txt"});
    for (const std::string& Rel : AllArchives)
      EXPECT_EQ(zvtest::Run("unzip -tq " + ShellQuote(Root + Rel)).exitCode, 0) << Rel;
    const std::string Copied = std::string("Zip archive \"") + kZip +
                               "\" was copied to FTP server" +
                               (Case.Verify ? " and verified (" : " (");
    EXPECT_NE(LogText().find(Copied), std::string::npos) << LogText();
    EXPECT_TRUE(SeenStaged.count(StagedName)) << "staged elsewhere";
    EXPECT_TRUE(Staged().empty());
    EXPECT_TRUE(RemoteTemps().empty());

    // Changed and added files reach the server in a new archive of their
    // folder.
    PutFile(Src + "/sub/c.txt", "gamma, second run\n", kBaseTime + 500);
    PutFile(Src + "/sub/added.txt", "new\n", kBaseTime + 500);
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    EXPECT_EQ(ArchivesBelow(Root), AllArchives);
    EXPECT_EQ(EntriesOf(Root + "sub/" + kZip), (std::vector<std::string>{"added.txt", "c.txt"}));
    EXPECT_EQ(zvtest::Run("unzip -p " + ShellQuote(Root + "sub/" + kZip) + " c.txt").out,
              "gamma, second run\n");
    for (const std::string& Rel : AllArchives)
      EXPECT_EQ(zvtest::Run("unzip -tq " + ShellQuote(Root + Rel)).exitCode, 0) << Rel;
    EXPECT_TRUE(Staged().empty());
    EXPECT_TRUE(RemoteTemps().empty());
  }
}

// "Delete source files after backup": a folder's sources go once its
// archive is on the server. An upload the server refuses, or an archive
// that cannot take its name there, keeps them and the folder's previous
// archive, and leaves no upload under a temporary name. The root's archive
// is the last one made, so what its failure leaves stays in sight.
TEST_F(RunWalkZipFtpTest, SourcesGoOnlyOnceTheirArchiveIsOnTheServer) {
  struct TCase {
    int Method;
    bool Refuse;         // else a remote folder takes the archive's name
    const char* Folder;  // the one whose archive fails, below the root
    const char* File;    // its file
  } const Cases[] = {
      {6, true, "sub/", "sub/c.txt"},
      {7, true, "", "a.txt"},
      {6, false, "", "a.txt"},
      {7, false, "sub/", "sub/c.txt"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE("method " + std::to_string(Case.Method) +
                 (Case.Refuse ? " upload refused in \"" : " name taken in \"") + Case.Folder +
                 "\"");
    const bool RootFails = std::string(Case.Folder).empty();
    Server.AcceptAllUploads();
    fs::remove_all(Src);
    fs::remove_all(Remote);
    MakeZipTree();
    ASSERT_EQ(RunTask(FtpZipTask(Case.Method)), kExitOK) << LogText();
    const std::string Root = RootArchiveDir(Remote);
    ASSERT_FALSE(Root.empty()) << LogText();
    const std::string FailingZip = Root + Case.Folder + kZip;
    const std::string Before = ReadFileBytes(FailingZip);
    if (Case.Refuse) {
      Server.RefuseUploadsInto(RemovePathDelimiter(Root + Case.Folder));
    } else {
      fs::remove(FailingZip);
      fs::create_directories(FailingZip);
    }
    PutFile(Src + "/" + Case.File, "changed for the second run\n", kBaseTime + 500);

    const std::string Task = FtpZipTask(Case.Method, [](TBackupTaskData& T) {
      T.DeleteSource = true;
      T.DelSourceDelDir = 1;
    });
    EXPECT_EQ(RunTask(Task), kExitErrors) << LogText();
    const std::string Log = LogText();
    EXPECT_NE(Log.find(std::string("  *** Error writing to FTP server: ") + kZip), std::string::npos)
        << Log;
    // Not on the server: the source stays, and so does what was there.
    EXPECT_EQ(ReadFileBytes(Src + "/" + Case.File), "changed for the second run\n");
    if (Case.Refuse) {
      EXPECT_EQ(ReadFileBytes(FailingZip), Before);
    } else {
      EXPECT_TRUE(fs::is_directory(FailingZip));
    }
    // Uploaded: gone from the source, with the folders it emptied.
    EXPECT_EQ(fs::exists(Src + "/b.dat"), RootFails);
    EXPECT_EQ(fs::exists(Src + "/sub"), !RootFails);
    EXPECT_FALSE(fs::exists(Src + "/sub/deeper"));
    EXPECT_FALSE(fs::exists(Src + "/outer"));
    EXPECT_EQ(EntriesOf(Root + "sub/deeper/" + kZip), std::vector<std::string>{"d.txt"});
    EXPECT_TRUE(RemoteTemps().empty());
    EXPECT_TRUE(Staged().empty());
  }
}

}  // namespace
}  // namespace zvrun
