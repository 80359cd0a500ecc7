// The confirmation of an interactive restore: only what stays ticked is
// restored, No restores nothing, a run nobody can confirm is an error, and
// the deletions of a synchronisation are confirmed the same way.
#include <gtest/gtest.h>

#include "RestoreFixture.h"
#include "ScriptedHost.h"
#include "tasks/restore/ConfirmViewFile.h"

namespace zvrestore {
namespace {

// Every test starts from a finished backup of three small files and restores it inside the test
// process. The host passed to Restore decides how the confirmation is answered, so no window or
// user input is needed.
class RestoreConfirmTest : public TRestoreFixture {
 protected:
  void SetUp() override {
    TRestoreFixture::SetUp();
    PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
    PutFile(Src + "/b.txt", "beta\n", kBaseTime);
    PutFile(Src + "/sub/c.txt", "gamma\n", kBaseTime);
    // The mirror made here is what the restores read. If the backup fails, the fatal assertion
    // keeps the test body from running against an empty Dest.
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  }
  // Always runs with iaPrompt, the mode in which a confirmation is needed; a quiet run has to call
  // StartRestore itself. The code returned is the one StartRestore leaves in Result.
  int Restore(IRunHost& With, const std::function<void(TRestoreTask&)>& Adjust = {}) {
    ClearExitCode();
    TRunResult Result;
    StartRestore(WriteRestoreTask(MirrorOfSrc(), Out, Adjust), 0, iaPrompt, With, Result);
    return Result.ExitCode.Code;
  }
  // Unticks the entries named Name.
  static void Untick(TFileTransferList& List, const std::string& Name) {
    // The loop does not stop at the first match, so equal names in different folders are all
    // unticked. A name that is not in the list changes nothing.
    for (int I = 0; I < List.Count(); ++I) {
      if (List.Name(I) == Name) List.SetSelected(I, false);
    }
  }
  // Each test sets Confirm before it calls Restore. The callbacks capture local variables by
  // reference, so one must not be called after the scope that created it has ended.
  TScriptedHost Scripted;
};

TEST_F(RestoreConfirmTest, OnlyTheTickedFilesComeBack) {
  TConfirmRequest Asked;
  Scripted.Confirm = TCallbackConfirmer([&](const TConfirmRequest& R, TFileTransferList& List) {
    // The request is copied so that it can be checked after the run, and before the untick below.
    Asked = R;
    Untick(List, "b.txt");
    return true;
  });
  EXPECT_EQ(Restore(Scripted), kExitOK) << RestoreLogText();
  EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"a.txt", "sub/c.txt"}));
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/a.txt"), "alpha\n");
  // What the question shows.
  EXPECT_EQ(Asked.CMode, cmRestore);
  EXPECT_EQ(Asked.ContextMode, cmAll);
  EXPECT_EQ(Asked.Taskname, "restore.rsj");
  EXPECT_EQ(Asked.Source, MirrorOfSrc());
  // All three files of the backup are counted, although only two come back: b.txt is unticked
  // after the request was made.
  EXPECT_EQ(Asked.Anzahl, 3);
  EXPECT_EQ(Asked.sAlter, "Mode: all existing files");
  EXPECT_EQ(Asked.sFilter, "Filter: All files");
  EXPECT_NE(Asked.sDest.find(Out), std::string::npos) << Asked.sDest;
}

TEST_F(RestoreConfirmTest, NoRestoresNothingAndSaysSo) {
  Scripted.Confirm = TCallbackConfirmer([](const TConfirmRequest&, TFileTransferList&) { return false; });
  // Answering No is a choice, not a failure, so the exit code stays OK.
  EXPECT_EQ(Restore(Scripted), kExitOK) << RestoreLogText();
  EXPECT_FALSE(fs::exists(Out + "/a.txt"));
  EXPECT_NE(RestoreLogText().find("==> Canceled by user"), std::string::npos) << RestoreLogText();
}

TEST_F(RestoreConfirmTest, NobodyToConfirmRestoresNothingAndIsAnError) {
  THeadlessRunHost Headless(false);
  EXPECT_EQ(Restore(Headless), kExitErrors) << RestoreLogText();
  // Not even the target folder may be made before the confirmation.
  EXPECT_FALSE(fs::exists(Out));
  EXPECT_NE(RestoreLogText().find("cannot be confirmed"), std::string::npos) << RestoreLogText();
  // Unattended, nothing is asked and everything comes back.
  ClearExitCode();
  TRunResult Result;
  // The host is the same as above; only iaQuiet in place of iaPrompt turns the error into a full
  // restore.
  StartRestore(WriteRestoreTask(MirrorOfSrc(), Out), 0, iaQuiet, Headless, Result);
  EXPECT_EQ(Result.ExitCode.Code, kExitOK);
  EXPECT_EQ(FilesBelow(Out), (std::set<std::string>{"a.txt", "b.txt", "sub/c.txt"}));
}

TEST_F(RestoreConfirmTest, TheSynchronisationDeletesOnlyWhatStaysTicked) {
  // The target already holds every file of the backup, so with kOverwriteNone no restore question
  // comes before the one about deletions.
  PutFile(Out + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Out + "/b.txt", "beta\n", kBaseTime);
  PutFile(Out + "/sub/c.txt", "gamma\n", kBaseTime);
  const auto Sync = [](TRestoreTask& T) {
    T.SyncMode = true;
    T.Overwrite = kOverwriteNone;
  };
  struct TCase {
    const char* Name;
    bool Answer;
    // Both cases untick keep.txt. With yes, only sub/gone.txt is deleted; with no, the ticks do
    // not matter and both extra files stay.
    std::set<std::string> Left;
  } const Cases[] = {
      {"yes, one kept", true, {"a.txt", "b.txt", "sub/c.txt", "keep.txt"}},
      {"no", false, {"a.txt", "b.txt", "sub/c.txt", "keep.txt", "sub/gone.txt"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Both extra files are written again for each case, because the first one deletes
    // sub/gone.txt.
    PutFile(Out + "/keep.txt", "not in the backup", kBaseTime);
    PutFile(Out + "/sub/gone.txt", "not in the backup", kBaseTime);
    TConfirmRequest Asked;
    int Questions = 0;
    Scripted.Confirm = TCallbackConfirmer([&](const TConfirmRequest& R, TFileTransferList& List) {
      ++Questions;
      Asked = R;
      // "Show file" opens the target's file, the one that would go.
      for (int I = 0; I < List.Count(); ++I) {
        if (List.GetFileType(I) != ftFile) continue;
        EXPECT_TRUE(fs::exists(List.GetFileTransferInfo(I).FSource));
      }
      Untick(List, "keep.txt");
      return C.Answer;
    });
    EXPECT_EQ(Restore(Scripted, Sync), kExitOK) << RestoreLogText();
    EXPECT_EQ(FilesBelow(Out), C.Left) << RestoreLogText();
    // Nothing to restore (all exist): the only question is the deletion.
    EXPECT_EQ(Questions, 1);
    EXPECT_EQ(Asked.CMode, cmCleanupFiles);
    EXPECT_EQ(Asked.ContextMode, cmView);
    EXPECT_EQ(Asked.Source, Out);
    // The two are keep.txt and sub/gone.txt, counted before keep.txt is unticked.
    EXPECT_EQ(Asked.Anzahl, 2);
  }
}

TEST_F(RestoreConfirmTest, DeletionsNobodyCanConfirmAreNotMade) {
  PutFile(Out + "/a.txt", "alpha\n", kBaseTime);
  PutFile(Out + "/b.txt", "beta\n", kBaseTime);
  PutFile(Out + "/sub/c.txt", "gamma\n", kBaseTime);
  PutFile(Out + "/extra.txt", "not in the backup", kBaseTime);
  THeadlessRunHost Headless(false);
  // As nothing needs restoring, the error comes from the deletion of extra.txt, which this host
  // cannot confirm.
  EXPECT_EQ(Restore(Headless,
                    [](TRestoreTask& T) {
                      T.SyncMode = true;
                      T.Overwrite = kOverwriteNone;
                    }),
            kExitErrors)
      << RestoreLogText();
  EXPECT_TRUE(fs::exists(Out + "/extra.txt"));
}

}  // namespace
}  // namespace zvrestore

namespace zvrestore {
namespace {

// Deriving from TRestoreFixture directly avoids the plain backup that RestoreConfirmTest makes in
// SetUp; the test below needs an encrypted one.
class ViewEncryptedTest : public TRestoreFixture {};

TEST_F(ViewEncryptedTest, AWrongPasswordIsReportedAndForgotten) {
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                              [](TBackupTaskData& T) {
                                T.Compress = true;
                                T.Encrypt = true;
                                T.FixPassword = true;
                                T.CryptPwd = kPassword;
                              })),
            kExitOK)
      << LogText();
  const std::string Copy = MirrorOfSrc() + "/a.txt.gze";
  ASSERT_TRUE(fs::exists(Copy));
  TFileTransferList List;
  // The entry is built by hand and no restore runs: its source is the encrypted copy, its target a
  // path this test never creates.
  const int Entry = List.AddItem("a.txt", ftFile, Copy, Out + "/a.txt", 0, 0, 0, 6, 0, true,
                                 false, true, true);
  fs::create_directories(Dir / "tmp");
  TViewExtractor Extractor("wrong", 0);
  Extractor.TempDir = Dir / "tmp";
  std::string Shown, Current, Error;
  const uint32_t Code = Extractor.Extract(List, Entry, Shown, Current, Error);
  // Only the low byte is compared, so the higher bits may differ without failing the test.
  EXPECT_EQ(Code & 0xFF, 11u) << Error;
  EXPECT_EQ(Error, "The password entered for file:\r\n" + Copy + "\r\nis invalid!");
  EXPECT_TRUE(Extractor.NeedsPassword(List, Entry));  // the next show asks again
  // The same extractor is used again, which shows that a failed attempt does not block a later one
  // with the right password.
  Extractor.Password = kPassword;
  ASSERT_EQ(Extractor.Extract(List, Entry, Shown, Current, Error), 0u) << Error;
  EXPECT_EQ(Shown, Dir / "tmp/a.txt");
  // Current names the file's place in the target, while Shown is the decrypted copy in TempDir.
  EXPECT_EQ(Current, Out + "/a.txt");
  EXPECT_EQ(zvtest::ReadFileBytes(Shown), "alpha\n");
  // The temporary file holds decrypted text, so it must not outlast the viewing.
  Extractor.RemoveTemporaries();
  EXPECT_FALSE(fs::exists(Dir / "tmp/a.txt"));
}

}  // namespace
}  // namespace zvrestore
