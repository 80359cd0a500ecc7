// The confirmation of an interactive cleanup through the run's host: what
// the question shows for each subject, and that only what stays ticked goes.
#include <gtest/gtest.h>

#include "CleanupFixture.h"
#include "tasks/restore/FileConfirm.h"

namespace zvcleanup {
namespace {

// A host without a display whose confirmation answers from a function.
class TConfirmingHost : public THeadlessRunHost {
 public:
  TConfirmingHost() : THeadlessRunHost(false) {}
  // The confirmer belongs to the host, so the pointer is good only as long as the host lives.
  IFileConfirmer* FileConfirmer() override { return &Confirm; }
  // It starts without a function; each test assigns one before it starts the cleanup.
  TCallbackConfirmer Confirm{nullptr};
};

TEST_F(CleanupTest, TheHostsConfirmationShowsTheCandidatesAndDecides) {
  struct TCase {
    const char* Name;
    int Subject;
    TConfMode Mode;
    TContextMode Context;
    const char* Alter;
    const char* Untick;
    std::set<std::string> Files;  // the files left
  } const Cases[] = {
      {"files", kSubjectFiles, cmCleanupFiles, cmView, "Mode: all", "b.txt", {"b.txt"}},
      {"root folders", kSubjectRootDirs, cmCleanUpDirs, cmNone, "Directories only", "d",
       {"a.txt", "b.txt", "d/c.txt"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Put("a.txt", 100);
    Put("b.txt", 100);
    Put("d/c.txt", 100);
    TConfirmingHost Asking;
    TConfirmRequest Asked;
    Asking.Confirm = TCallbackConfirmer([&](const TConfirmRequest& R, TFileTransferList& List) {
      // The request is copied because R is only lent to the callback, while the checks run after
      // the cleanup has ended.
      Asked = R;
      for (int I = 0; I < List.Count(); ++I) {
        if (List.Name(I) == C.Untick) List.SetSelected(I, false);
      }
      return true;
    });
    // The fixture's Result is shared by the cases, so it is cleared to keep an exit code of the
    // case before out of this one.
    Result = TRunResult();
    StartCleanup(WriteTask([&](TCleanupTask& T) { T.Subject = C.Subject; }), 0, iaPrompt, Asking,
                 Result);
    EXPECT_EQ(Result.ExitCode.Code, 0) << LogText();
    std::set<std::string> Files;
    for (const std::string& Item : Listing(Loc)) {
      // Listing ends folder names with "/". They are left out, as the table names only the files
      // that stay: with "b.txt" unticked, a.txt and d/c.txt go; with the folder "d" unticked,
      // nothing goes.
      if (Item.back() != '/') Files.insert(Item);
    }
    EXPECT_EQ(Files, C.Files) << LogText();
    EXPECT_EQ(Asked.CMode, C.Mode);
    EXPECT_EQ(Asked.ContextMode, C.Context);
    EXPECT_EQ(Asked.Taskname, "clean.cuj");
    EXPECT_EQ(Asked.Source, Loc);
    EXPECT_EQ(Asked.sAlter, C.Alter);
    EXPECT_EQ(Asked.sTypen, "Age: All files");
    EXPECT_EQ(Asked.sFilter, "Filter: All files");
    // The next case builds its tree afresh, since Put creates the folders it needs.
    fs::remove_all(Loc);
  }
}

TEST_F(CleanupTest, NothingToDeleteIsToldInsteadOfAsked) {
  struct TCase {
    const char* Name;
    int Subject;
    const char* Told;
  } const Cases[] = {
      {"files", kSubjectFiles, "No matching files for Cleanup found!"},
      {"root folders", kSubjectRootDirs, "No matching directories found!"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The location has to exist but be empty, so that the run finds nothing to delete rather than
    // no folder.
    fs::create_directories(Loc);
    struct THost : TConfirmingHost {
      std::vector<std::string> Said;
      // The callback captures this host, so the host must not be copied or moved once it is built.
      THeadlessMessageBox Box{[this](const std::string& Text) { Said.push_back(Text); }};
      IMessageBoxHandler& MessageBox() override { return Box; }
    } Asking;
    bool Asked = false;
    // The assignment is also the return value: the callback notes that it was called and would
    // agree to the deletion.
    Asking.Confirm = TCallbackConfirmer([&](const TConfirmRequest&, TFileTransferList&) { return Asked = true; });
    Result = TRunResult();
    StartCleanup(WriteTask([&](TCleanupTask& T) { T.Subject = C.Subject; }), 0, iaPrompt, Asking, Result);
    EXPECT_FALSE(Asked);
    // Exactly one message is expected, and the check must stop the test here because Said[0] is
    // read next.
    ASSERT_EQ(Asking.Said.size(), 1u);
    EXPECT_NE(Asking.Said[0].find(C.Told), std::string::npos) << Asking.Said[0];
    EXPECT_EQ(Result.ExitCode.Code, 0) << LogText();
    fs::remove_all(Loc);
  }
}

}  // namespace
}  // namespace zvcleanup
