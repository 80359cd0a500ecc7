// "Never overwrite" and "only older" hold for files that reach the target
// after the scan looked at it: while the user confirms, or while the
// restore writes. A file someone else wrote there is never replaced unasked.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "RestoreFixture.h"
#include "ScriptedHost.h"

namespace zvrestore {
namespace {

struct TForm {
  const char* Name;
  bool Archive;
};
const TForm kForms[] = {{"separate files", false}, {"zip archive", true}};

class RestoreOverwriteRaceTest : public TRestoreFixture {
 protected:
  // The backup of Src in the form asked for; the restore task of it.
  std::string BackUp(const TForm& Form, int Overwrite) {
    fs::remove_all(Dest);
    EXPECT_EQ(RunTask(WriteTask({Src}, Dest,
                                [&](TBackupTaskData& T) {
                                  T.ZipName = "arc";
                                  if (Form.Archive) T.DestMode = 4;
                                })),
              kExitOK)
        << LogText();
    return WriteRestoreTask(Form.Archive ? std::string(Dest) + "/arc.zip" : MirrorOfSrc(), Out,
                            [&](TRestoreTask& T) {
                              if (Form.Archive) T.RestMode = kRestZipFile;
                              T.Overwrite = Overwrite;
                            });
  }
  // Where the files of Src come back: an archive keeps their whole path.
  std::string Restored(const TForm& Form) const {
    return Form.Archive ? std::string(Out) + std::string(Src) : std::string(Out);
  }
  int RestoreAsking(const std::string& Task) {
    ClearExitCode();
    TRunResult Result;
    StartRestore(Task, 0, iaPrompt, Scripted, Result);
    return Result.ExitCode.Code;
  }
  TScriptedHost Scripted;
};

// Files written while the user looks at the question: the scan saw an
// empty target (or an older file), the rename sees the file as it is now.
TEST_F(RestoreOverwriteRaceTest, FilesWrittenDuringTheQuestionAreDecidedAtTheRename) {
  PutFile(Src + "/appeared.txt", "backup\n", kBaseTime);
  PutFile(Src + "/renewed.txt", "backup\n", kBaseTime);
  PutFile(Src + "/outdated.txt", "backup\n", kBaseTime);
  PutFile(Src + "/untouched.txt", "backup\n", kBaseTime);
  struct TRule {
    const char* Name;
    int Overwrite;
    // What each file holds afterwards.
    const char *Appeared, *Renewed, *Outdated;
    // The file written during the question that the rename kept.
    const char* Kept;
  };
  const TRule Rules[] = {
      {"never", kOverwriteNone, "user\n", "user\n", "user\n", "appeared.txt"},
      {"only older", kOverwriteOlder, "backup\n", "user\n", "backup\n", "renewed.txt"},
  };
  for (const TForm& Form : kForms) {
    for (const TRule& Rule : Rules) {
      SCOPED_TRACE(std::string(Form.Name) + ", " + Rule.Name);
      const std::string Task = BackUp(Form, Rule.Overwrite);
      const std::string At = Restored(Form);
      fs::remove_all(Out);
      fs::remove(RestoreLog);
      // Before the scan: two files older than the backup.
      PutFile(At + "/renewed.txt", "old\n", kBaseTime - 1000);
      PutFile(At + "/outdated.txt", "old\n", kBaseTime - 1000);
      Scripted.Confirm =
          TCallbackConfirmer([&](const TConfirmRequest&, TFileTransferList&) {
            PutFile(At + "/appeared.txt", "user\n", kBaseTime - 1000);
            PutFile(At + "/renewed.txt", "user\n", kBaseTime + 1000);
            PutFile(At + "/outdated.txt", "user\n", kBaseTime - 500);
            return true;
          });
      EXPECT_EQ(RestoreAsking(Task), kExitOK) << RestoreLogText();
      EXPECT_EQ(zvtest::ReadFileBytes(At + "/appeared.txt"), Rule.Appeared);
      EXPECT_EQ(zvtest::ReadFileBytes(At + "/renewed.txt"), Rule.Renewed);
      EXPECT_EQ(zvtest::ReadFileBytes(At + "/outdated.txt"), Rule.Outdated);
      EXPECT_EQ(zvtest::ReadFileBytes(At + "/untouched.txt"), "backup\n");
      EXPECT_NE(RestoreLogText().find("Skipped: " + At + "/" + Rule.Kept +
                                      " (the file now at the target is kept)"),
                std::string::npos)
          << RestoreLogText();
      // No output of the restore is left beside the files it kept.
      EXPECT_EQ(FilesBelow(At), (std::set<std::string>{"appeared.txt", "renewed.txt",
                                                        "outdated.txt", "untouched.txt"}));
    }
  }
}

// A program writing into the target while the restore runs: every file it
// managed to create first is still its own afterwards.
TEST_F(RestoreOverwriteRaceTest, AWriterRacingTheRestoreKeepsItsFiles) {
  constexpr int kFiles = 400;
  const auto Name = [](int I) { return "f" + std::to_string(1000 + I) + ".txt"; };
  for (int I = 0; I < kFiles; ++I) PutFile(Src + "/" + Name(I), "backup\n", kBaseTime);
  for (const TForm& Form : kForms) {
    SCOPED_TRACE(Form.Name);
    const std::string Task = BackUp(Form, kOverwriteNone);
    const std::string At = Restored(Form);
    fs::remove_all(Out);
    std::atomic<bool> Done{false};
    std::vector<std::string> Written;
    std::thread Writer;
    // The writer starts once the scan has found the target empty, and
    // works from the end of the list towards the restore.
    Scripted.Confirm = TCallbackConfirmer([&](const TConfirmRequest&, TFileTransferList&) {
      Writer = std::thread([&] {
        fs::create_directories(At);
        for (int I = kFiles - 1; I >= 0 && !Done; --I) {
          const std::string Path = At + "/" + Name(I);
          const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
          if (Fd < 0) continue;
          const bool Ok = write(Fd, "user\n", 5) == 5;
          close(Fd);
          if (Ok) Written.push_back(Path);
        }
      });
      return true;
    });
    const int Code = RestoreAsking(Task);
    Done = true;
    Writer.join();
    EXPECT_EQ(Code, kExitOK) << RestoreLogText();
    ASSERT_FALSE(Written.empty()) << "the writer never got a file in";
    int Replaced = 0;
    for (const std::string& Path : Written) Replaced += zvtest::ReadFileBytes(Path) != "user\n";
    EXPECT_EQ(Replaced, 0) << "of " << Written.size() << " files written during the run";
    EXPECT_EQ(FilesBelow(At).size(), static_cast<size_t>(kFiles));
  }
}

// A file of the user's named like a leftover of an interrupted run is an
// ordinary file: whatever the overwrite rule, it stays as it is, and the
// backup's file of the name it seems to stand for is judged on its own.
TEST_F(RestoreOverwriteRaceTest, AFileNamedLikeALeftoverIsTheUsersAndStays) {
  PutFile(Src + "/doc.txt", "backup\n", kBaseTime);
  const std::string Memo = ".doc.txt.0123456789ab.old";
  for (const TForm& Form : kForms) {
    for (const int Rule : {kOverwriteAll, kOverwriteOlder, kOverwriteNone}) {
      SCOPED_TRACE(std::string(Form.Name) + ", rule " + std::to_string(Rule));
      const std::string Task = BackUp(Form, Rule);
      const std::string At = Restored(Form);
      fs::remove_all(Out);
      PutFile(At + "/" + Memo, "user's memo\n", kBaseTime + 1000);
      EXPECT_EQ(RestoreAsking(Task), kExitOK) << RestoreLogText();
      EXPECT_EQ(zvtest::ReadFileBytes(At + "/doc.txt"), "backup\n");
      EXPECT_EQ(zvtest::ReadFileBytes(At + "/" + Memo), "user's memo\n");
      EXPECT_EQ(FilesBelow(At), (std::set<std::string>{"doc.txt", Memo}));
    }
  }
}

}  // namespace
}  // namespace zvrestore
