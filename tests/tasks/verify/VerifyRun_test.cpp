#include "tasks/verify/VerifyRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "../restore/RestoreFixture.h"
#include "../restore/ScriptedHost.h"
#include "core/ZvSettings.h"
#include "platform/TempFiles.h"
#include "tasks/common/TaskRunCommon.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace zvverify {
namespace {

using namespace zvrestore;

constexpr const char* kDataFile = "sub dir/\xC3\xB6.dat";  // 70000 pseudorandom bytes

class VerifyFixture : public TRestoreFixture {
 protected:
  std::string WriteVerifyTask(const std::string& Location, const std::string& Reference,
                              const std::function<void(TVerifyTask&)>& Adjust = {}) {
    TVerifyTask Task;
    ResetVerifyTask(Task);
    Task.Source = Location;
    Task.DestDir = Reference;
    Task.Origin = false;
    Task.DriveIdent = "Drv?";
    Task.ProtMode = 2;
    Task.TaskLogName = VerifyLog;
    Task.DefPwd = kPassword;
    if (Adjust) Adjust(Task);
    const std::string File = Dir / "verify.vfj";
    std::string Message;
    EXPECT_TRUE(WriteVerifyTaskFile(File, Task, Message)) << Message;
    return File;
  }

  int RunVerify(const std::string& TaskFile) {
    ClearExitCode();
    VerifyResult = TRunResult();
    fs::remove(VerifyLog);
    StartVerify(TaskFile, 0, iaQuiet, Host, VerifyResult);
    return VerifyResult.ExitCode.Code;
  }

  std::string VerifyLogText() { return zvtest::ReadFileBytes(VerifyLog); }

  // Changes one byte of Path in place; size and time stay.
  static void FlipByte(const std::string& Path, std::streamoff Offset) {
    const auto Time = fs::last_write_time(Path);
    std::fstream File(Path, std::ios::in | std::ios::out | std::ios::binary);
    File.seekg(Offset);
    char C = 0;
    File.get(C);
    File.seekp(Offset);
    File.put(static_cast<char>(C ^ 0x5A));
    File.close();
    fs::last_write_time(Path, Time);
  }

  TRunResult VerifyResult;
  const std::string VerifyLog = Dir / "verify.log";
};

class VerifyMethodsTest : public VerifyFixture {};

// Every backup method of the project's own run: the untouched backup
// verifies clean, a source byte changed after the backup is reported with
// its offset, a source removed after the backup is reported missing.
TEST_F(VerifyMethodsTest, EachBackupMethodVerifiesAndReportsChangesAndMissingFiles) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    std::string Location;  // "mirror", "zipdirs" or a path below Dest
    int Mode;
    bool WholeDrive;  // entries carry the full path: compared below "/"
    // The copy of sub dir/deeper/d.txt, relative to the location's folder;
    // empty where it cannot be taken out of the backup alone.
    std::string Copy;
  };
  auto Encrypted = [](TBackupTaskData& T) {
    T.Encrypt = true;
    T.FixPassword = true;
    T.CryptPwd = kPassword;
  };
  const TCase Cases[] = {
      {"separate files", [](TBackupTaskData&) {}, "mirror", kVerifySeparate, false,
       "sub dir/deeper/d.txt"},
      {"gzip", [](TBackupTaskData& T) { T.Compress = true; }, "mirror", kVerifySeparate, false,
       "sub dir/deeper/d.txt.gz"},
      {"encrypted gzip",
       [&](TBackupTaskData& T) {
         T.Compress = true;
         Encrypted(T);
       },
       "mirror", kVerifySeparate, false, "sub dir/deeper/d.txt.gze"},
      {"encrypted", [&](TBackupTaskData& T) { Encrypted(T); }, "mirror", kVerifySeparate, false,
       "sub dir/deeper/d.txt.enc"},
      {"one-entry zip",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       },
       "mirror", kVerifySeparate, false, "sub dir/deeper/d.txt.zip"},
      {"zip per folder",
       [](TBackupTaskData& T) {
         T.DestMode = 7;
         T.ZipName = "arc";
       },
       "zipdirs", kVerifyZipDirs, false, "sub dir/deeper/arc.zip"},
      {"one zip per run",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
       },
       "arc.zip", kVerifyZipFile, true, ""},
      {"split zip set",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.MaxZipSize = 65536;
       },
       "arc.zip", kVerifyZipFile, true, ""},
      {"AES zip with encrypted names",
       [&](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         Encrypted(T);
         T.EncryptFilenames = true;
       },
       "arc.zip", kVerifyZipFile, true, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Src);
    fs::remove_all(Outside);
    fs::remove(TaskLog);
    MakeRichTree();
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) { Case.Backup(T); });
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    std::string Location = std::string(Dest) + "/" + Case.Location;
    if (Case.Location == "mirror") Location = MirrorOfSrc();
    if (Case.Location == "zipdirs")
      Location = RemovePathDelimiter(MakeDestinationPath(7, "Drv?", Dest, Src)) + "/arc.zip";
    const std::string Verify = WriteVerifyTask(Location, Case.WholeDrive ? "/" : Src,
                                               [&](TVerifyTask& T) { T.VerifyMode = Case.Mode; });
    ASSERT_EQ(RunVerify(Verify), kExitOK) << VerifyLogText();
    EXPECT_NE(VerifyLogText().find("Status: OK (4 files verified)"), std::string::npos)
        << VerifyLogText();

    FlipByte(Src + "/" + kDataFile, 54321);
    EXPECT_EQ(RunVerify(Verify), kExitErrors);
    std::string Log = VerifyLogText();
    EXPECT_NE(Log.find("\xC3\xB6.dat"), std::string::npos) << Log;
    EXPECT_NE(Log.find("offset 54321"), std::string::npos) << Log;
    EXPECT_NE(Log.find("1 error during verification"), std::string::npos) << Log;

    fs::remove(Src + "/a b \xC3\xBC.txt");
    EXPECT_EQ(RunVerify(Verify), kExitErrors);
    Log = VerifyLogText();
    EXPECT_NE(Log.find("a b \xC3\xBC.txt"), std::string::npos) << Log;
    EXPECT_NE(Log.find("2 errors during verification"), std::string::npos) << Log;

    // An empty copy is compared too: a source that is no longer empty differs.
    PutFile(Src + "/empty", "now filled", kBaseTime + 6);
    EXPECT_EQ(RunVerify(Verify), kExitErrors);
    Log = VerifyLogText();
    EXPECT_NE(Log.find("3 errors during verification"), std::string::npos) << Log;

    // A copy deleted from the backup, and a source file the backup never
    // got, are missing: each reported with its path and counted.
    PutFile(Src + "/sub dir/deeper/new.txt", "new", kBaseTime + 30);
    const std::string Folder = Case.Mode == kVerifySeparate ? Location : ExtractFileDir(Location);
    if (!Case.Copy.empty()) { ASSERT_TRUE(fs::remove(Folder + "/" + Case.Copy)); }
    EXPECT_EQ(RunVerify(Verify), kExitErrors);
    Log = VerifyLogText();
    EXPECT_NE(Log.find("Backup copy not found: " + Src + "/sub dir/deeper/new.txt"),
              std::string::npos)
        << Log;
    EXPECT_EQ(Log.find("Backup copy not found: " + Src + "/sub dir/deeper/d.txt") !=
                  std::string::npos,
              !Case.Copy.empty())
        << Log;
    EXPECT_NE(Log.find(Case.Copy.empty() ? "4 errors during" : "5 errors during"),
              std::string::npos)
        << Log;
    EXPECT_EQ(Log.find("o.txt"), std::string::npos) << Log;  // behind a link
  }
}

// Names that are no UTF-8, and names that differ only in case, are
// compared file by file under their own bytes, from every form: each copy
// with its own source, a change in one of them reported under its name.
TEST_F(VerifyMethodsTest, NamesThatAreNoUtf8AreComparedUnderTheirBytes) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    std::string Location;  // "mirror" or below Dest
    int Mode;
    bool WholeDrive;  // the archive keeps whole paths: compared below "/"
  };
  const TCase Cases[] = {
      {"separate files", [](TBackupTaskData&) {}, "mirror", kVerifySeparate, false},
      {"gzip", [](TBackupTaskData& T) { T.Compress = true; }, "mirror", kVerifySeparate, false},
      {"one-entry zip",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       },
       "mirror", kVerifySeparate, false},
      {"one zip per run",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
       },
       "arc.zip", kVerifyZipFile, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Src);
    PutFile(Src + "/caf\xE9.txt", "e acute", kBaseTime);
    PutFile(Src + "/caf\xE8.txt", "e grave", kBaseTime);
    PutFile(Src + "/Case.txt", "upper", kBaseTime);
    PutFile(Src + "/case.txt", "lower", kBaseTime);
    PutFile(Src + "/dossi\xE9r/caf\xE9.txt", "in the folder", kBaseTime);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Case.Backup)), kExitOK) << LogText();
    const std::string Location =
        Case.Location == "mirror" ? MirrorOfSrc() : std::string(Dest) + "/" + Case.Location;
    const std::string Verify = WriteVerifyTask(Location, Case.WholeDrive ? "/" : Src,
                                               [&](TVerifyTask& T) { T.VerifyMode = Case.Mode; });
    ASSERT_EQ(RunVerify(Verify), kExitOK) << VerifyLogText();
    EXPECT_NE(VerifyLogText().find("Status: OK (5 files verified)"), std::string::npos)
        << VerifyLogText();
    FlipByte(Src + "/caf\xE8.txt", 2);
    EXPECT_EQ(RunVerify(Verify), kExitErrors);
    const std::string Log = VerifyLogText();
    // One copy differs, named as logged: the byte that is no UTF-8 written
    // as "\xe8".
    const size_t Differs = Log.find("(content differs)");
    ASSERT_NE(Differs, std::string::npos) << Log;
    const size_t LineStart = Log.rfind('\n', Differs) + 1;
    EXPECT_NE(Log.substr(LineStart, Differs - LineStart).find("caf\\xe8.txt"), std::string::npos)
        << Log;
    EXPECT_EQ(Log.find("(content differs)", Differs + 1), std::string::npos) << Log;
    EXPECT_NE(Log.find("1 error during verification"), std::string::npos) << Log;
  }
}

// What the backup never meant to hold is not missing from it: links,
// pipes, the program's own files, names the task's selection leaves out,
// security copies, and the folder that holds the backup.
TEST_F(VerifyMethodsTest, FilesTheBackupNeverHeldAreNotMissing) {
  MakeRichTree();
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  auto Add = [this](const std::string& Rel, int64_t Time = kBaseTime + 30) {
    PutFile(Src + "/" + Rel, "added after the backup", Time);
    return Src + "/" + Rel;
  };
  auto Since = [](int64_t Time) {
    return [Time](TVerifyTask& T) {
      T.AgeMode = 2;
      T.Date = UnixToDateTime(static_cast<uint32_t>(Time));
    };
  };
  auto SecNames = [](TVerifyTask& T) {
    T.BakSec.DirPrefix = "~";
    T.BakSec.FileSuffix = "bak";
  };
  struct TCase {
    const char* Name;
    std::function<std::string()> Change;  // returns what to remove afterwards
    std::function<void(TVerifyTask&)> Adjust;
  };
  const TCase Cases[] = {
      {"link to a file",
       [&] {
         fs::create_symlink(Outside + "/o.txt", Src + "/filelink");
         return Src + "/filelink";
       },
       {}},
      {"pipe",
       [&] {
         mkfifo((Src + "/pipe").c_str(), 0600);
         return Src + "/pipe";
       },
       {}},
      {"temporary file of an interrupted run",
       [&] { return Add("sub dir/" + TempFileName(".d.txt", TempUniqueValue())); }, {}},
      {"run marker", [&] { return Add("Zembra.lock"); }, {}},
      {"time-stamp file", [&] { return Add("$TimeStamp.zvu"); }, {}},
      {"left out by the name filter", [&] { return Add("sub dir/skip.log"); },
       [](TVerifyTask& T) {
         T.FilterMode = fmExclude;
         T.Filter = "*.log";
       }},
      {"security-copy suffix", [&] { return Add("notes.txt.bak"); }, SecNames},
      {"security-copy folder",
       [&] {
         Add("~old/x.txt");
         return Src + "/~old";
       },
       SecNames},
      {"older than the age selection", [&] { return Add("old.txt", kBaseTime - 86400 * 30); },
       Since(kBaseTime - 86400)},
      // The copy is too old for the selection, its source changed since.
      {"copy outside the age selection",
       [&] {
         SetMtime(Src + "/sub dir/deeper/d.txt", kBaseTime + 86400 * 30);
         return std::string();
       },
       Since(kBaseTime + 86400 * 10)},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Added = Case.Change();
    EXPECT_EQ(RunVerify(WriteVerifyTask(MirrorOfSrc(), Src, Case.Adjust)), kExitOK)
        << VerifyLogText();
    EXPECT_EQ(VerifyLogText().find("Backup copy not found"), std::string::npos) << VerifyLogText();
    if (!Added.empty()) fs::remove_all(Added);
  }

  // Security copies in the backup stand for no source file: never compared.
  PutFile(MirrorOfSrc() + "/~2023-11-14/a b \xC3\xBC.txt", "older", kBaseTime);
  PutFile(MirrorOfSrc() + "/sub dir/d.txt.bak1", "older", kBaseTime);
  EXPECT_EQ(RunVerify(WriteVerifyTask(MirrorOfSrc(), Src, SecNames)), kExitOK) << VerifyLogText();

  // A backup kept inside the folder it is compared with (moved there: a
  // backup run refuses such a destination) is not missing from itself.
  const std::string Inner = Src + "/backup";
  const std::string Mirror = Inner + MirrorOfSrc().substr(std::string(Dest).size());
  fs::rename(Dest, Inner);
  EXPECT_EQ(RunVerify(WriteVerifyTask(Mirror, Src, SecNames)), kExitOK) << VerifyLogText();
}

class VerifyFaultsTest : public VerifyFixture {};

// Damage done to a backup after it was made: each is reported on the
// file's own error line, counted, and the run ends with exit code 4.
TEST_F(VerifyFaultsTest, DamagedCopiesAndWrongPasswordsAreReportedPerFile) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    std::string Location;  // "mirror" or a path below Dest
    int Mode;
    std::function<void(const std::string& Location)> Damage;
    std::string Password;  // the verify task's fixed password
    std::string Expected;  // in the log
  };
  auto Encrypted = [](TBackupTaskData& T) {
    T.Encrypt = true;
    T.FixPassword = true;
    T.CryptPwd = kPassword;
  };
  auto Mirror = [this] { return MirrorOfSrc(); };
  auto Half = [](const std::string& Path) { fs::resize_file(Path, fs::file_size(Path) / 2); };
  // The middle of the archive lies in the data of the largest entry.
  auto FlipMiddle = [](const std::string& Path) {
    FlipByte(Path, static_cast<std::streamoff>(fs::file_size(Path) / 2));
  };
  const TCase Cases[] = {
      {"byte of a plain copy", [](TBackupTaskData&) {}, "mirror", kVerifySeparate,
       [&](const std::string&) { FlipByte(Mirror() + "/" + kDataFile, 4321); }, kPassword,
       "offset 4321"},
      {"truncated gzip copy", [](TBackupTaskData& T) { T.Compress = true; }, "mirror",
       kVerifySeparate, [&](const std::string&) { Half(Mirror() + "/" + kDataFile + ".gz"); },
       kPassword, "      => Corrupt file (data error)"},
      {"wrong password of an encrypted gzip copy",
       [&](TBackupTaskData& T) {
         T.Compress = true;
         Encrypted(T);
       },
       "mirror", kVerifySeparate, [](const std::string&) {}, "wrong-password-123", "a b"},
      {"wrong password of an encrypted copy", [&](TBackupTaskData& T) { Encrypted(T); }, "mirror",
       kVerifySeparate, [](const std::string&) {}, "wrong-password-123", ".enc"},
      // Damage behind a right password is damage, never "Decryption
      // failed", told where the data shows it.
      {"byte of an encrypted copy", [&](TBackupTaskData& T) { Encrypted(T); }, "mirror",
       kVerifySeparate,
       [&](const std::string&) { FlipByte(Mirror() + "/" + kDataFile + ".enc", 40000); },
       kPassword, "=> Corrupt file (content differs at offset"},
      {"byte of an encrypted gzip copy",
       [&](TBackupTaskData& T) {
         T.Compress = true;
         Encrypted(T);
       },
       "mirror", kVerifySeparate,
       [&](const std::string&) { FlipByte(Mirror() + "/" + kDataFile + ".gze", 40000); },
       kPassword, "      => Corrupt file"},
      {"byte of a one-entry zip copy",
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.ZipCompress = true;
       },
       "mirror", kVerifySeparate,
       [&](const std::string&) { FlipMiddle(Mirror() + "/" + kDataFile + ".zip"); }, kPassword,
       "=> Corrupt file (content differs at offset"},
      {"byte of a zip entry",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
       },
       "arc.zip", kVerifyZipFile, FlipMiddle, kPassword,
       "=> Corrupt file (content differs at offset"},
      {"byte of an AES entry",
       [&](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         Encrypted(T);
       },
       "arc.zip", kVerifyZipFile, FlipMiddle, kPassword,
       "=> Corrupt file (content differs at offset"},
      // The size a gzip copy states for its data is checked against it.
      {"size field of a gzip copy", [](TBackupTaskData& T) { T.Compress = true; }, "mirror",
       kVerifySeparate,
       [&](const std::string&) { FlipByte(Mirror() + "/" + kDataFile + ".gz", 24); }, kPassword,
       "      => Corrupt file"},
      // No file's data lies behind a folder entry, but its header is the
      // archive's all the same.
      {"local header of a folder entry",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         T.EmptyDirs = true;
       },
       "arc.zip", kVerifyZipFile,
       [](const std::string& Path) {
         // The first local header whose name ends in "/".
         const std::string Bytes = zvtest::ReadFileBytes(Path);
         for (size_t At = Bytes.find("PK\x03\x04"); At != std::string::npos;
              At = Bytes.find("PK\x03\x04", At + 4)) {
           const size_t Length = static_cast<uint8_t>(Bytes[At + 26]) |
                                 static_cast<size_t>(static_cast<uint8_t>(Bytes[At + 27])) << 8;
           if (Length == 0 || Bytes[At + 30 + Length - 1] != '/') continue;
           FlipByte(Path, static_cast<std::streamoff>(At));
           return;
         }
         FAIL() << "no folder entry";
       },
       kPassword, "no entry header"},
      {"wrong password of an AES archive",
       [&](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
         Encrypted(T);
       },
       "arc.zip", kVerifyZipFile, [](const std::string&) {}, "wrong-password-123", "*** "},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Src);
    fs::remove_all(Outside);
    MakeRichTree();
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Case.Backup)), kExitOK) << LogText();
    const std::string Location =
        Case.Location == "mirror" ? MirrorOfSrc() : std::string(Dest) + "/" + Case.Location;
    Case.Damage(Location);
    const std::string Verify =
        WriteVerifyTask(Location, Case.Mode == kVerifyZipFile ? "/" : Src, [&](TVerifyTask& T) {
          T.VerifyMode = Case.Mode;
          T.DefPwd = Case.Password;
        });
    EXPECT_EQ(RunVerify(Verify), kExitErrors) << VerifyLogText();
    const std::string Log = VerifyLogText();
    EXPECT_NE(Log.find(Case.Expected), std::string::npos) << Log;
    EXPECT_NE(Log.find("during verification"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Status: OK"), std::string::npos) << Log;
    // A zip copy was unzipped, not gunzipped.
    if (std::string(Case.Name).find(" zip") != std::string::npos) {
      EXPECT_EQ(Log.find("gunzip"), std::string::npos) << Log;
    }
    if (std::string(Case.Name) == "byte of a one-entry zip copy") {
      EXPECT_NE(Log.find("(-> Unzip)"), std::string::npos) << Log;
    }
  }
}

// Without a chosen folder, the per-drive folder of the backup names the
// source: from a location inside it and from the folder above it.
// A link kept in a placeholder is compared by its text: the same text
// verifies, another text or a link gone from the reference is reported, and
// a placeholder of an earlier version (where the link led) still verifies.
TEST_F(VerifyFaultsTest, LinksAreComparedByTheirText) {
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/dir/b.txt", "beta\n", kBaseTime);
  fs::create_symlink("a.txt", Src + "/rel");
  fs::create_directory_symlink("dir", Src + "/dirlink");
  fs::create_symlink("nowhere", Src + "/dangling");
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.IgnoreJunctions = false; })),
            kExitOK)
      << LogText();
  const std::string Verify = WriteVerifyTask(MirrorOfSrc(), Src);
  ASSERT_EQ(RunVerify(Verify), kExitOK) << VerifyLogText();
  EXPECT_NE(VerifyLogText().find("Verified: dangling -> \"nowhere\""), std::string::npos)
      << VerifyLogText();

  // The same place by another text is another link.
  fs::remove(Src + "/rel");
  fs::create_symlink(Src + "/a.txt", Src + "/rel");
  fs::remove(Src + "/dangling");
  EXPECT_EQ(RunVerify(Verify), kExitErrors);
  const std::string Log = VerifyLogText();
  EXPECT_NE(Log.find("Verification failed: \"rel\" (link text differs)"), std::string::npos) << Log;
  EXPECT_NE(Log.find("\"dangling\" (reference link missing)"), std::string::npos) << Log;

  // An earlier version's placeholder: where the link led, no text.
  fs::remove(MirrorOfSrc() + "/rel.zvlink");
  fs::remove(MirrorOfSrc() + "/dangling.zvlink");
  zvtest::WriteFileBytes(MirrorOfSrc() + "/rel.zvlink",
                         "\xEF\xBB\xBF# Junction\r\n" + Src + "/a.txt\r\n2\r\n");
  EXPECT_EQ(RunVerify(Verify), kExitOK) << VerifyLogText();
}

// Only the program's own placeholders stand for links: a user's x.zvlink
// beside a link x and a user's four-line notes.zvlink are compared as the
// files they are, and a placeholder that is a fifo is named, never waited on.
TEST_F(VerifyFaultsTest, PlaceholdersAreOnlyTheProgramsOwnFiles) {
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/x.zvlink", "the user's own\n", kBaseTime);
  PutFile(Src + "/notes.zvlink", "one\r\n/etc\r\n2\r\nfour\r\n", kBaseTime);
  fs::create_symlink("a.txt", Src + "/x");
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.IgnoreJunctions = false; })),
            kExitOK)
      << LogText();
  const std::string Verify = WriteVerifyTask(MirrorOfSrc(), Src);
  ASSERT_EQ(RunVerify(Verify), kExitOK) << VerifyLogText();
  EXPECT_NE(VerifyLogText().find("Verified: x -> \"a.txt\""), std::string::npos)
      << VerifyLogText();

  PutFile(MirrorOfSrc() + "/notes.zvlink", "one\r\n/etc\r\n2\r\nFOUR\r\n", kBaseTime);
  fs::remove(MirrorOfSrc() + "/x.1.zvlink");
  ASSERT_EQ(mkfifo((MirrorOfSrc() + "/x.1.zvlink").c_str(), 0600), 0);
  EXPECT_EQ(RunVerify(Verify), kExitErrors) << VerifyLogText();
  const std::string Log = VerifyLogText();
  for (const char* Named : {"notes.zvlink", "x.1.zvlink"})
    EXPECT_NE(Log.find(Named), std::string::npos) << Named << "\n" << Log;
}

TEST_F(VerifyFaultsTest, DriveFoldersLeadBackToTheSource) {
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/sub/b.txt", "beta\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  for (const std::string& Location : {MirrorOfSrc(), std::string(Dest)}) {
    SCOPED_TRACE(Location);
    const std::string Verify =
        WriteVerifyTask(Location, "", [](TVerifyTask& T) { T.Origin = true; });
    EXPECT_EQ(RunVerify(Verify), kExitOK) << VerifyLogText();
    EXPECT_NE(VerifyLogText().find("2 files verified"), std::string::npos) << VerifyLogText();
  }
  // Archives per drive and folder name their drive the same way.
  ASSERT_EQ(RunTask(WriteTask({Src}, Dir / "zips",
                              [](TBackupTaskData& T) {
                                T.DestMode = 6;
                                T.ZipName = "arc";
                              })),
            kExitOK)
      << LogText();
  const std::string Archive =
      AddPathDelimiter(MakeDestinationPath(6, "Drv?", Dir / "zips", Src)) + "arc.zip";
  auto ZipTask = [&] {
    return WriteVerifyTask(Archive, "", [](TVerifyTask& T) {
      T.Origin = true;
      T.VerifyMode = kVerifyZipDirs;
    });
  };
  EXPECT_EQ(RunVerify(ZipTask()), kExitOK) << VerifyLogText();
  EXPECT_NE(VerifyLogText().find("2 files verified"), std::string::npos) << VerifyLogText();

  PutFile(Src + "/sub/b.txt", "bets\n", kBaseTime);
  EXPECT_EQ(RunVerify(WriteVerifyTask(MirrorOfSrc(), "", [](TVerifyTask& T) { T.Origin = true; })),
            kExitErrors);
  EXPECT_NE(VerifyLogText().find("offset 3"), std::string::npos) << VerifyLogText();
  EXPECT_EQ(RunVerify(ZipTask()), kExitErrors);
  EXPECT_NE(VerifyLogText().find("offset 3"), std::string::npos) << VerifyLogText();
  // The error line says in words why: a source of another length.
  PutFile(Src + "/sub/b.txt", "beta and more\n", kBaseTime);
  EXPECT_EQ(RunVerify(WriteVerifyTask(MirrorOfSrc(), "", [](TVerifyTask& T) { T.Origin = true; })),
            kExitErrors);
  EXPECT_NE(VerifyLogText().find("b.txt\" (size differs)"), std::string::npos) << VerifyLogText();
}

// A location that is not there ends the run with 3 and a log line; a
// missing comparison folder likewise.
TEST_F(VerifyFaultsTest, MissingLocationOrComparisonFolderIsExitCodeThree) {
  EXPECT_EQ(RunVerify(WriteVerifyTask(Dir / "gone", Src)), kExitSourceUnavailable);
  EXPECT_NE(VerifyLogText().find("gone (S)"), std::string::npos) << VerifyLogText();
  fs::create_directories(Dest);
  EXPECT_EQ(RunVerify(WriteVerifyTask(Dest, Dir / "nothing")), kExitSourceUnavailable);
  EXPECT_NE(VerifyLogText().find("nothing (D)"), std::string::npos) << VerifyLogText();
  // Both missing: the location is named.
  EXPECT_EQ(RunVerify(WriteVerifyTask(Dir / "gone", Dir / "nothing")), kExitSourceUnavailable);
  EXPECT_NE(VerifyLogText().find("gone (S)"), std::string::npos) << VerifyLogText();
}

// Copies are compared several at a time, yet each result belongs to its
// own file and the lines follow the backup folder's names in order.
TEST_F(VerifyFaultsTest, ResultsKeepTheirFilesAndTheFolderOrder) {
  for (int I = 0; I < 40; ++I)
    PutFile(Src + "/f" + std::to_string(I), Pseudorandom(1000 + 3000 * (I % 7), I), kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  for (const int I : {3, 17, 18, 39}) FlipByte(Src + "/f" + std::to_string(I), 100 + I);
  EXPECT_EQ(RunVerify(WriteVerifyTask(MirrorOfSrc(), Src)), kExitErrors);
  const std::string Log = VerifyLogText();
  std::vector<std::string> Listed, Logged;
  for (const auto& Entry : fs::directory_iterator(MirrorOfSrc()))
    Listed.push_back(Entry.path().filename());
  std::sort(Listed.begin(), Listed.end());
  std::istringstream Lines(Log);
  for (std::string Line; std::getline(Lines, Line);) {
    const size_t Verified = Line.find("Verified: ");
    const size_t Failed = Line.find("Verification failed: \"");
    if (Verified != std::string::npos)
      Logged.push_back(Line.substr(Verified + 10, Line.find(" (") - Verified - 10));
    if (Failed != std::string::npos)
      Logged.push_back(Line.substr(Failed + 22, Line.find('"', Failed + 22) - Failed - 22));
  }
  EXPECT_EQ(Logged, Listed) << Log;
  for (const int I : {3, 17, 18, 39}) {
    const std::string Name = "\"f" + std::to_string(I) + "\"";
    const size_t At = Log.find(Name);
    ASSERT_NE(At, std::string::npos) << Log;
    EXPECT_NE(Log.find("offset " + std::to_string(100 + I), At), std::string::npos) << Log;
  }
  EXPECT_NE(Log.find("4 errors during verification (40 files verified)"), std::string::npos)
      << Log;
}

// The entries of one archive are inflated side by side, yet each result
// belongs to its own entry and the lines follow the archive's order; a
// large entry (staged in a file) and a missing reference among them too.
TEST_F(VerifyFaultsTest, ArchiveEntriesKeepTheirResultsAndTheArchiveOrder) {
  for (int I = 0; I < 40; ++I)
    PutFile(Src + "/f" + std::to_string(I),
            Pseudorandom(I == 20 ? 3 << 20 : 1000 + 3000 * (I % 7), I), kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                              [](TBackupTaskData& T) {
                                T.DestMode = 4;
                                T.ZipName = "arc";
                              })),
            kExitOK)
      << LogText();
  for (const int I : {3, 17, 20, 39}) FlipByte(Src + "/f" + std::to_string(I), 100 + I);
  fs::remove(Src + "/f25");
  EXPECT_EQ(RunVerify(WriteVerifyTask(std::string(Dest) + "/arc.zip", "/",
                                      [](TVerifyTask& T) { T.VerifyMode = kVerifyZipFile; })),
            kExitErrors);
  const std::string Log = VerifyLogText();
  const auto Listed = zvtest::Run("unzip -Z1 " + zvtest::ShellQuote(std::string(Dest) + "/arc.zip"));
  ASSERT_EQ(Listed.exitCode, 0) << Listed.out;
  // Each entry's line where the archive lists it.
  size_t At = 0;
  std::istringstream Names(Listed.out);
  int Entries = 0;
  for (std::string Name; std::getline(Names, Name);) {
    if (Name.empty() || Name.back() == '/') continue;
    ++Entries;
    const size_t Found = Log.find(Name, At);
    ASSERT_NE(Found, std::string::npos) << Name << "\n" << Log;
    At = Found + Name.size();
  }
  EXPECT_EQ(Entries, 40);
  for (const int I : {3, 17, 20, 39}) {
    const size_t Name = Log.find("/f" + std::to_string(I) + "\"");
    ASSERT_NE(Name, std::string::npos) << Log;
    EXPECT_NE(Log.find("offset " + std::to_string(100 + I), Name), std::string::npos) << Log;
  }
  EXPECT_NE(Log.find("Reference file not found: " + Src + "/f25"), std::string::npos) << Log;
  EXPECT_NE(Log.find("5 errors during verification (40 files verified)"), std::string::npos)
      << Log;
}

// Without a fixed password the run asks once and keeps the answer; a wrong
// one is asked again, but a copy damaged behind the right password is a
// difference, never a reason to ask again.
TEST_F(VerifyFaultsTest, PasswordsAreAskedOnceAndDamageIsNoWrongPassword) {
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Src + "/b.dat", Pseudorandom(50000, 7), kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                              [](TBackupTaskData& T) {
                                T.Encrypt = true;
                                T.FixPassword = true;
                                T.CryptPwd = kPassword;
                              })),
            kExitOK)
      << LogText();
  FlipByte(MirrorOfSrc() + "/b.dat.enc", 30000);
  const std::string Task = WriteVerifyTask(MirrorOfSrc(), Src, [](TVerifyTask& T) {
    T.DefPwd.clear();
  });
  TScriptedHost Scripted;
  Scripted.Prompts.Answers = {"wrong", kPassword, kPassword};
  ClearExitCode();
  TRunResult Result;
  fs::remove(VerifyLog);
  StartVerify(Task, 0, iaPrompt, Scripted, Result);
  EXPECT_EQ(Result.ExitCode.Code, kExitErrors);
  EXPECT_EQ(Scripted.Prompts.Asked, 2);
  const std::string Log = VerifyLogText();
  EXPECT_NE(Log.find("Verified: a.txt"), std::string::npos) << Log;
  EXPECT_NE(Log.find("b.dat.enc\" (Corrupt file)"), std::string::npos) << Log;
  EXPECT_NE(Log.find("content differs at offset"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("Decryption failed"), std::string::npos) << Log;
}

class VerifyReadOnlyTest : public VerifyFixture {};

// Verify only reads: no file or folder of the source or of the backup gets
// another access, change or modification time (access times long before
// the last change would be renewed by any ordinary read or listing).
TEST_F(VerifyReadOnlyTest, VerifyingLeavesEveryTimeStampAlone) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Backup;
    bool Archive;  // one zip archive "arc.zip", compared below "/"
  };
  const TCase Cases[] = {
      {"plain copies", [](TBackupTaskData&) {}, false},
      {"gzip", [](TBackupTaskData& T) { T.Compress = true; }, false},
      {"encrypted",
       [](TBackupTaskData& T) {
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       },
       false},
      {"one zip archive",
       [](TBackupTaskData& T) {
         T.DestMode = 4;
         T.ZipName = "arc";
       },
       true},
  };
  // The three times of each path; stat alone, which changes none of them.
  auto Times = [](const std::vector<std::string>& Paths) {
    std::map<std::string, std::string> Result;
    for (const std::string& Path : Paths) {
      struct stat St {};
      lstat(Path.c_str(), &St);
      Result[Path] = std::to_string(St.st_atim.tv_sec) + "/" + std::to_string(St.st_mtim.tv_sec) +
                     "/" + std::to_string(St.st_ctim.tv_sec) + "." +
                     std::to_string(St.st_ctim.tv_nsec);
    }
    return Result;
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Src);
    PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
    PutFile(Src + "/sub/b.txt", "beta\n", kBaseTime);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Case.Backup)), kExitOK) << LogText();
    // Listed first: a listing renews a folder's old access time too.
    std::vector<std::string> Paths{Src, Dest};
    for (const std::string& Root : {Src, std::string(Dest)})
      for (const auto& Entry : fs::recursive_directory_iterator(Root)) Paths.push_back(Entry.path());
    for (const std::string& Path : Paths) {
      struct stat St {};
      ASSERT_EQ(stat(Path.c_str(), &St), 0);
      const struct timespec Set[2] = {{St.st_mtim.tv_sec - 86400 * 10, 0}, St.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Set, 0), 0) << Path;
    }
    const auto Before = Times(Paths);
    const std::string Verify =
        Case.Archive ? WriteVerifyTask(std::string(Dest) + "/arc.zip", "/",
                                       [](TVerifyTask& T) { T.VerifyMode = kVerifyZipFile; })
                     : WriteVerifyTask(MirrorOfSrc(), Src);
    ASSERT_EQ(RunVerify(Verify), kExitOK) << VerifyLogText();
    const auto After = Times(Paths);
    for (const std::string& Path : Paths) EXPECT_EQ(After.at(Path), Before.at(Path)) << Path;
  }
}

TEST_F(VerifyReadOnlyTest, SigtermCancelsWithExitFive) {
  MakeRichTree();
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  const std::string Task = WriteVerifyTask(MirrorOfSrc(), Src);
  // The signal comes while the first file is being compared.
  bool Sent = false;
  Host.Sink.OnPrompt = [&](const std::string&) {
    if (!Sent) raise(SIGTERM);
    Sent = true;
  };
  ClearExitCode();
  const int Code = RunVerifyTaskFiles(Task, iaQuiet, Host);
  Host.Sink.OnPrompt = nullptr;
  EXPECT_TRUE(Sent);
  EXPECT_EQ(Code, kExitCancelled);
  EXPECT_NE(VerifyLogText().find("Canceled by user"), std::string::npos) << VerifyLogText();
}

// A cancel while an archive entry is being compared is logged as the cancel
// only, never as a time-out or read error of the archive.
TEST_F(VerifyReadOnlyTest, SigtermDuringAZipVerifyIsOnlyTheCancel) {
  const std::string Zip = Dir / "Arch.zip";
  const std::string Reference = Dir / "reference";
  // An entry large enough that its comparison is still running when the
  // reader next asks whether to stop; the reference is sparse.
  const std::string Script = Dir / "make.py";
  zvtest::WriteFileBytes(Script,
                         "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, "
                         "compresslevel=1)\n"
                         "with z.open('big.bin', 'w', force_zip64=True) as f:\n"
                         "    block = bytes(1 << 20)\n"
                         "    for i in range(1024):\n"
                         "        f.write(block)\n"
                         "z.writestr('after.txt', 'later')\n"
                         "z.close()\n");
  const zvtest::CommandResult Made = zvtest::Run("/usr/bin/python3 " + zvtest::ShellQuote(Script) +
                                                 " " + zvtest::ShellQuote(Zip) + " 2>&1");
  ASSERT_EQ(Made.exitCode, 0) << Made.out;
  fs::create_directories(Reference);
  zvtest::WriteFileBytes(Reference + "/after.txt", "later");
  zvtest::WriteFileBytes(Reference + "/big.bin", "");
  fs::resize_file(Reference + "/big.bin", std::uintmax_t(1) << 30);
  const std::string Task =
      WriteVerifyTask(Zip, Reference, [](TVerifyTask& T) { T.VerifyMode = kVerifyZipFile; });
  bool Sent = false;
  Host.Sink.OnPrompt = [&](const std::string&) {
    if (!Sent) raise(SIGTERM);
    Sent = true;
  };
  ClearExitCode();
  const int Code = RunVerifyTaskFiles(Task, iaQuiet, Host);
  Host.Sink.OnPrompt = nullptr;
  EXPECT_TRUE(Sent);
  EXPECT_EQ(Code, kExitCancelled);
  const std::string Log = VerifyLogText();
  EXPECT_NE(Log.find("Canceled by user"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("Timeout error"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("Error reading from"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("Verification failed: \"big.bin\""), std::string::npos) << Log;
}

// A settings file without a usable block size must not make the runs read
// a byte at a time: 1 GiB compared in 1-byte blocks took minutes.
TEST(RunBufferSizeTest, AMissingOrTinySettingFallsBackToTheDefault) {
  const int Saved = ZvSettings.CopySettings.BufferSize;
  const struct {
    int Setting;
    int Used;
  } Cases[] = {{0, 4 << 20}, {1, 4 << 20}, {-5, 4 << 20}, {4095, 4 << 20}, {4096, 4096}, {8 << 20, 8 << 20}};
  for (const auto& Case : Cases) {
    ZvSettings.CopySettings.BufferSize = Case.Setting;
    EXPECT_EQ(RunBufferSize(), Case.Used) << Case.Setting;
  }
  ZvSettings.CopySettings.BufferSize = Saved;
}

}  // namespace
}  // namespace zvverify
