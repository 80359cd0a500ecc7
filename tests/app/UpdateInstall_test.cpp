// What follows an update check, against a real HTTP server on 127.0.0.1:
// the answers to the update question, the download with its digest, the
// hand-over of the package, what is stored in [Updates] for each way it
// ends, and the portable copy that is only offered the download page.
#include "app/logic/UpdateInstall.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>

#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPackage = "zv-setup-63.6.3.13.deb";

// Answers questions from a script (Cancel's answer when it runs out) and
// notes every message.
class TScriptedBox : public IMessageBoxHandler {
public:
  TModalResult Execute(TPoint&, const std::string& AHint, int, TMsgDialogType DlgType, TMsgDlgBtn,
                       TDefaultMonitor) override {
    Messages.push_back(AHint);
    if (DlgType == mdtConfirm && !Answers.empty()) {
      const TModalResult Answer = Answers.front();
      Answers.pop_front();
      return Answer;
    }
    return MsgDialogCancelResult(DlgType);
  }
  std::deque<TModalResult> Answers;
  std::vector<std::string> Messages;
};

class UpdateInstallTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Root);
    fs::create_directories(Downloads);
    Put(kUpdateVersionFile, "6.3.13.0\r\n");
    Put("zv-setup-63.loc", std::string(kPackage) + "\r\n");
    Put(kPackage, std::string(200000, 'p'));
    Sha = zvtest::Run("sha256sum " + zvtest::ShellQuote(Root + "/" + kPackage)).out.substr(0, 64);
    Put("zv-setup-63.6.3.13.sha256", Sha + "\n");
    Box = std::make_shared<TScriptedBox>();
    SetMessageBoxHandler(Box);
    Settings.LangFile = Dir / "Zembra.cfg";
  }
  void TearDown() override { SetMessageBoxHandler(nullptr); }

  void Put(const std::string& Name, const std::string& Content) {
    zvtest::WriteFileBytes(Root + "/" + Name, Content);
  }
  // A finished check against the server.
  std::unique_ptr<TUpdateThread> Check(const std::string& Base, bool ShowFault = false) {
    THttpOptions Http = UpdateHttpOptions(TProxyParams{});
    Http.ReadTimeoutMs = 2000;
    auto Thread = std::make_unique<TUpdateThread>(Base, kUpdateVersionFile, "6.3.12.0", Http,
                                                  kUpdateVersionLevel, nullptr, nullptr, ShowFault);
    Thread->WaitFor();
    return Thread;
  }
  std::string Stored(const std::string& Key) {
    return TMemIniFile(Settings.LangFile).ReadString("Updates", Key, "<none>");
  }

  zvtest::TempDir Dir;
  std::string Root = Dir / "www";
  std::string Downloads = Dir / "dl";
  std::string Sha;
  std::shared_ptr<TScriptedBox> Box;
  TProgramSettings Settings{ZvSettings};
};

TEST_F(UpdateInstallTest, EveryWayTheDownloadCanEnd) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  struct TCase {
    const char* What;
    bool Saved;          // the save dialog gives a file
    bool GoodDigest;     // the digest file on the server matches
    TModalResult Install;  // the question after the download
    THandOver HandOver;
    TUpdateOutcome Outcome;
    bool Kept;           // the package lies in the download folder
    bool StoredState;    // [Updates] got the new version
    bool Ended;
    const char* Message;  // the start of the last message shown
  } Cases[] = {
      {"installed", true, true, mrYes, THandOver::hoOpened, TUpdateOutcome::uoHandedOver, true,
       true, true, "Software update|Download was successful!"},
      {"later", true, true, mrNo, THandOver::hoOpened, TUpdateOutcome::uoNotInstalled, true, true,
       false, "Software update|Download was successful!"},
      {"no display", true, true, mrYes, THandOver::hoPrinted, TUpdateOutcome::uoPrinted, true,
       true, false, "Software update|Download was successful!"},
      {"installer missing", true, true, mrYes, THandOver::hoFailed,
       TUpdateOutcome::uoHandOverFailed, true, false, false,
       "Software update|Execution of update failed!"},
      {"bad digest", true, false, mrYes, THandOver::hoOpened, TUpdateOutcome::uoDownloadFailed,
       false, true, false,
       "Software update|Error on downloading update (SHA256 verification failed!)"},
      {"not saved", false, true, mrYes, THandOver::hoOpened, TUpdateOutcome::uoNotSaved, false,
       true, false, nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    fs::remove_all(Downloads);
    fs::create_directories(Downloads);
    fs::remove(Settings.LangFile);
    Settings.Update = TUpdateSettings();
    Settings.Update.CheckHash = kHashNone;
    Box->Messages.clear();
    Box->Answers = {C.Install};
    Put("zv-setup-63.6.3.13.sha256", C.GoodDigest ? Sha : std::string(64, '0'));
    // An earlier download, which "Delete previous downloads" removes.
    zvtest::WriteFileBytes(Downloads + "/zv-setup-63.6.3.11.deb", "old");

    TUpdateInstall Install(Settings);
    Install.DocumentsDir = Dir / "docs";
    bool AskedNeg = false;
    Install.ShowUpdateDialog = [&](const std::string& Version, bool ShowNeg, bool AutoClose,
                                   TUpdateChoice& Choice) {
      EXPECT_EQ(Version, "6.3.13.0");
      EXPECT_FALSE(AutoClose);
      AskedNeg = ShowNeg;
      Choice.CleanUpDl = true;
      Choice.CheckHash = kHashSha256;
      return kUpdateYes;
    };
    TDownloadTarget Offered;
    Install.SelectDownloadFile = [&](const TDownloadTarget& Target, std::string& FileName) {
      Offered = Target;
      FileName = Downloads + "/" + Target.FileName;
      return C.Saved;
    };
    int64_t LastTotal = 0;
    Install.OnProgress = [&](int64_t, int64_t Total) { LastTotal = Total; };
    std::string HandedOver;
    Install.HandOver = [&](const std::string& FileName, std::string& Message) {
      HandedOver = FileName;
      Message = C.HandOver == THandOver::hoFailed ? "Execution of update failed!" : "";
      return C.HandOver;
    };
    bool Ended = false;
    Install.EndProgram = [&] { Ended = true; };

    auto Thread = Check(Server.Base);
    EXPECT_EQ(Install.UpdateCheckDone(*Thread, false, false), C.Outcome);
    EXPECT_TRUE(AskedNeg);  // an automatic check offers "No"
    EXPECT_EQ(Offered.Folder, Dir / "docs/Zembra/Setup/");
    EXPECT_EQ(Offered.FileName, kPackage);
    EXPECT_EQ(Offered.DefaultExt, "deb");
    EXPECT_EQ(Offered.Filter, "Applications|*.deb|all|*.*");
    const std::string Package = Downloads + "/" + kPackage;
    EXPECT_EQ(fs::exists(Package), C.Kept);
    if (C.Kept) {
      EXPECT_EQ(HandedOver.empty(), C.Install != mrYes);
      EXPECT_EQ(LastTotal, 200000);
    }
    EXPECT_EQ(fs::exists(Downloads + "/zv-setup-63.6.3.11.deb"), !C.Saved);
    EXPECT_EQ(Stored("LastCheckedVersion"), C.StoredState ? "6.3.13.0" : "<none>");
    if (C.StoredState) {
      EXPECT_EQ(Stored("UseHashCheck"), "2");
      EXPECT_EQ(Stored("DeleteOlderVersion"), "1");
      EXPECT_EQ(Stored("DownloadDir"), C.Saved ? Downloads + "/" : "");
    }
    // Within this run only "No" makes a version one not to offer again.
    EXPECT_EQ(Settings.Update.LastCheckedVersion, "");
    EXPECT_EQ(Ended, C.Ended);
    if (C.Message == nullptr) {
      EXPECT_TRUE(Box->Messages.empty());
    } else {
      ASSERT_FALSE(Box->Messages.empty());
      EXPECT_EQ(Box->Messages.back().rfind(C.Message, 0), 0u) << Box->Messages.back();
    }
  }
}

TEST_F(UpdateInstallTest, AnswersToTheUpdateQuestion) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  Settings.Update.DownloadDir = Downloads + "/";
  TUpdateInstall Install(Settings);
  // The save dialog starts in the last download folder.
  EXPECT_EQ(Install.DownloadTarget("zembra.deb").Folder, Downloads + "/");
  bool Selected = false;
  Install.SelectDownloadFile = [&](const TDownloadTarget&, std::string&) {
    Selected = true;
    return false;
  };

  // "Later" stores nothing; the next due check asks again.
  Install.ShowUpdateDialog = [](const std::string&, bool ShowNeg, bool AutoClose,
                                TUpdateChoice& Choice) {
    EXPECT_FALSE(ShowNeg);  // the check the user asked for
    EXPECT_TRUE(AutoClose);
    Choice.CheckHash = kHashMd5;
    return kUpdateLater;
  };
  EXPECT_EQ(Install.UpdateCheckDone(*Check(Server.Base, true), false, true), TUpdateOutcome::uoLater);
  EXPECT_FALSE(fs::exists(Settings.LangFile));
  EXPECT_EQ(Settings.Update.CheckHash, 2);  // the dialog's values count only on "Yes"

  // "No": this version is not offered again, from now on.
  Install.ShowUpdateDialog = [](const std::string&, bool, bool, TUpdateChoice&) { return kUpdateNo; };
  EXPECT_EQ(Install.UpdateCheckDone(*Check(Server.Base), false, false), TUpdateOutcome::uoDeclined);
  EXPECT_EQ(Stored("LastCheckedVersion"), "6.3.13.0");
  EXPECT_EQ(Settings.Update.LastCheckedVersion, "6.3.13.0");
  EXPECT_FALSE(Selected);

  // "Yes" while the server names no package: told, not silently dropped.
  fs::remove(Root + "/zv-setup-63.loc");
  Install.ShowUpdateDialog = [](const std::string&, bool, bool, TUpdateChoice&) { return kUpdateYes; };
  EXPECT_EQ(Install.UpdateCheckDone(*Check(Server.Base), false, false),
            TUpdateOutcome::uoNoPackage);
  ASSERT_FALSE(Box->Messages.empty());
  EXPECT_EQ(Box->Messages.back().rfind("Software update|Update server is not available!\r\n", 0), 0u);
  EXPECT_FALSE(Selected);
}

TEST_F(UpdateInstallTest, PortableCopyIsOfferedTheDownloadPageOnly) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  // Without a download page there is nothing to offer: the new version is
  // told.
  {
    TUpdateInstall Install(Settings);
    Install.OpenWebPage = [](const std::string&) {
      ADD_FAILURE() << "no page is set";
      return true;
    };
    EXPECT_EQ(Install.UpdateCheckDone(*Check(Server.Base), true, false), TUpdateOutcome::uoNoDownloadPage);
    EXPECT_EQ(Box->Messages.back(),
              "Software update|There is an update available to\r\nZembra Version 6.3.13.0\r\n"
              "No download page is set: get the new version where you got this copy.");
  }
  const std::string Page = "https://downloads.example.org/zembra/";
  ASSERT_TRUE(WriteIniString(Settings.LangFile, "Updates", kDownloadPageKey, Page));
  const std::string Before = zvtest::ReadFileBytes(Settings.LangFile);
  TUpdateInstall Install(Settings);
  std::vector<std::string> Opened;
  Install.OpenWebPage = [&](const std::string& Url) {
    Opened.push_back(Url);
    return true;
  };
  Install.ShowUpdateDialog = [](const std::string&, bool, bool, TUpdateChoice&) {
    ADD_FAILURE() << "no update dialog for a portable copy";
    return kUpdateYes;
  };
  Box->Answers = {mrYes, mrNo};
  EXPECT_EQ(Install.UpdateCheckDone(*Check(Server.Base), true, false),
            TUpdateOutcome::uoDownloadPage);
  EXPECT_EQ(Opened, std::vector<std::string>{Page});
  EXPECT_EQ(Box->Messages.back(),
            "Software update|There is an update available to\r\nZembra Version 6.3.13.0\r\n"
            "Download updated portable version as zip file?");
  EXPECT_EQ(Install.UpdateCheckDone(*Check(Server.Base), true, false), TUpdateOutcome::uoLater);
  EXPECT_EQ(Opened.size(), 1u);
  // Nothing is stored: the question comes again at the next due check.
  EXPECT_EQ(zvtest::ReadFileBytes(Settings.LangFile), Before);
}

TEST_F(UpdateInstallTest, WithoutAWindowTheVersionIsToldAndNothingBlocks) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  TUpdateInstall Install(Settings);
  EXPECT_EQ(Install.UpdateCheckDone(*Check(Server.Base), false, true), TUpdateOutcome::uoLater);
  ASSERT_EQ(Box->Messages.size(), 1u);
  EXPECT_EQ(Box->Messages[0],
            "Software update|There is an update available to\r\nZembra Version 6.3.13.0");
  EXPECT_FALSE(fs::exists(Settings.LangFile));
  EXPECT_EQ(DownloadTitle("6.3.13.0"), "Download Zembra Version 6.3.13.0");
}

}  // namespace
