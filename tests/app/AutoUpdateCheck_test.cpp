// The update check as the running program starts it, against a real HTTP
// server on 127.0.0.1: the weekly check's stored day and date, which results
// are told for the automatic check and for the one the user asks for, and a
// server that never answers.
#include "app/logic/AutoUpdateCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

namespace {

// 2026-12-07 is a Monday.
constexpr TDateTime kMonday = 46363;

class AutoUpdateCheckTest : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = ZvSettings;
    DefaultSettings(ZvSettings);
    ZvSettings.StartSettings.CheckUpdates = true;
    std::filesystem::create_directories(Root);
    Settings.LangFile = LangFile;
    SetMessageBoxHandler(std::make_shared<THeadlessMessageBox>([this](const std::string& Text) {
      std::lock_guard<std::mutex> Lock(M);
      Messages.push_back(Text);
    }));
  }
  // The program-wide settings go back as they were: the tests after these
  // in the same process rely on them.
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    ZvSettings = Saved;
  }
  TZvSettings Saved;

  // A check over the test's server, on the test's clock.
  std::unique_ptr<TAutoUpdateCheck> Make(const std::string& Base, bool UpdateCheck = true) {
    auto Check = std::make_unique<TAutoUpdateCheck>(Settings, UpdateCheck);
    Check->ProgramVersion = "6.3.12.0";
    Check->Now = [] { return kMonday + 0.5; };
    Check->RandomDay = [] { return 3; };
    Check->BaseUrl = [Base] { return Base; };
    Check->Http = [] {
      THttpOptions Http = UpdateHttpOptions(TProxyParams{});
      Http.ReadTimeoutMs = 1000;
      return Http;
    };
    Check->OnResultReady = [this] {
      std::lock_guard<std::mutex> Lock(M);
      Ready = true;
      Cv.notify_all();
    };
    return Check;
  }

  // Waits for the result and lets the check show it.
  void Finish(TAutoUpdateCheck& Check) {
    std::unique_lock<std::mutex> Lock(M);
    Cv.wait(Lock, [this] { return Ready; });
    Ready = false;
    Lock.unlock();
    EXPECT_TRUE(Check.UpdateCheckDone());
    EXPECT_FALSE(Check.IsUpdating());
  }

  std::string Key(const std::string& Name) {
    return TMemIniFile(LangFile).ReadString("Updates", Name, "<missing>");
  }

  zvtest::TempDir Dir;
  std::string Root = Dir / "www";
  std::string LangFile = Dir / "Zembra.cfg";
  TProgramSettings Settings{ZvSettings};
  std::mutex M;
  std::condition_variable Cv;
  bool Ready = false;
  std::vector<std::string> Messages;
};

TEST_F(AutoUpdateCheckTest, TheWeeklyCheckStoresItsDayAndDateAndRunsOncePerWeek) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  zvtest::WriteFileBytes(Root + "/zv-setup-63.ver", "6.3.12.0");
  Settings.Update.LastUpdateCheck = kMonday - 10;
  auto Check = Make(Server.Base);
  ASSERT_TRUE(Check->AutoCheckForUpdate());
  // Stored before the answer: a server that is down is not asked at every
  // start.
  EXPECT_EQ(Key("WeekDay"), "3");
  EXPECT_EQ(Key("LastCheck"), "46358 ; 2026-12-02");
  EXPECT_FALSE(Check->AutoCheckForUpdate());  // one at a time
  Finish(*Check);
  EXPECT_FALSE(Check->AutoCheckForUpdate());  // done for this week

  // Switched off in the settings or by "-noupdate", or no update source
  // set: the weekday is still chosen once, but nothing is asked, and the
  // user's own check does not start either without a source.
  struct TCase {
    bool CheckUpdates;
    bool UpdateCheck;
    std::string Source;
  } Cases[] = {{false, true, Server.Base}, {true, false, Server.Base}, {true, true, ""}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Source);
    std::filesystem::remove(LangFile);
    Settings.Update.UpdateDay = 0;
    Settings.Update.LastUpdateCheck = kMonday - 30;
    ZvSettings.StartSettings.CheckUpdates = C.CheckUpdates;
    auto Off = Make(C.Source, C.UpdateCheck);
    EXPECT_FALSE(Off->AutoCheckForUpdate()) << C.CheckUpdates;
    EXPECT_EQ(Key("WeekDay"), "3");
    EXPECT_EQ(Key("LastCheck"), "<missing>");
    if (C.Source.empty()) {
      EXPECT_FALSE(Off->CheckForUpdate());
    }
    EXPECT_FALSE(Off->IsUpdating());
  }
}

TEST_F(AutoUpdateCheckTest, AutomaticChecksTellOnlyANewerVersionAskedChecksTellEverything) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  const std::string Down = "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + "/";
  const std::string Newer = "Software update: There is an update available to\nZembra Version 6.3.13.0";
  const std::string Same = "Software update: There is no new update available!";
  const std::string NoServer = "Software update: Update server is not available!\n";
  struct TCase {
    bool Asked;
    const char* OnServer;  // nullptr: the server is down
    std::string Told;      // the start of the one message; empty: none
  } Cases[] = {
      {false, "6.3.13.0\r\n", Newer}, {false, "6.3.12", ""}, {false, nullptr, ""},
      {true, "6.3.13.0\r\n", Newer},  {true, "6.3.12", Same}, {true, nullptr, NoServer},
  };
  for (const TCase& C : Cases) {
    const std::string Label = std::string(C.Asked ? "asked, " : "automatic, ") +
                              (C.OnServer ? C.OnServer : "down");
    if (C.OnServer) zvtest::WriteFileBytes(Root + "/zv-setup-63.ver", C.OnServer);
    Messages.clear();
    std::filesystem::remove(LangFile);
    Settings.Update = TUpdateSettings();
    Settings.Update.UpdateDay = 1;
    auto Check = Make(C.OnServer ? Server.Base : Down);
    ASSERT_TRUE(C.Asked ? Check->CheckForUpdate() : Check->AutoCheckForUpdate()) << Label;
    Finish(*Check);
    if (C.Told.empty()) {
      EXPECT_TRUE(Messages.empty()) << Label;
    } else {
      ASSERT_EQ(Messages.size(), 1u) << Label;
      EXPECT_EQ(Messages[0].substr(0, C.Told.size()), C.Told) << Label;
    }
    // Told, not declined: the next due check tells a newer version again.
    EXPECT_EQ(Key("LastCheckedVersion"), "<missing>") << Label;
    // Both count as this week's check.
    EXPECT_EQ(Key("LastCheck"), "46363 ; 2026-12-07") << Label;
  }
}

TEST_F(AutoUpdateCheckTest, TheAutomaticResultWaitsForTheOwner) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  zvtest::WriteFileBytes(Root + "/zv-setup-63.ver", "6.3.13.0");
  Settings.Update.UpdateDay = 1;
  auto Check = Make(Server.Base);
  bool Allowed = false;
  int Asked = 0;
  Check->CanShowResult = [&] {
    std::lock_guard<std::mutex> Lock(M);
    ++Asked;
    Cv.notify_all();
    return Allowed;
  };
  ASSERT_TRUE(Check->AutoCheckForUpdate());
  {
    std::unique_lock<std::mutex> Lock(M);
    Cv.wait(Lock, [&] { return Asked > 0; });
    EXPECT_FALSE(Ready);
    Allowed = true;
  }
  EXPECT_FALSE(Check->UpdateCheckDone());
  Check->Recheck();
  Finish(*Check);
  ASSERT_EQ(Messages.size(), 1u);

  // The check the user asks for is shown at once.
  Asked = 0;
  Allowed = false;
  ASSERT_TRUE(Check->CheckForUpdate());
  Finish(*Check);
  EXPECT_EQ(Asked, 0);
}

TEST_F(AutoUpdateCheckTest, AServerThatNeverAnswersIsGivenUpSilently) {
  zvtest::THttpTestServer Hanging(Dir, Root, "hang");
  ASSERT_TRUE(Hanging.Ok());
  Settings.Update.UpdateDay = 1;
  auto Check = Make(Hanging.Base);
  Check->Http = [] {
    THttpOptions Http = UpdateHttpOptions(TProxyParams{});
    Http.ReadTimeoutMs = 600000;
    return Http;
  };
  ASSERT_TRUE(Check->CheckForUpdate());
  Check->TerminateUpdateThread();
  EXPECT_FALSE(Check->IsUpdating());
  EXPECT_FALSE(Check->UpdateCheckDone());
  EXPECT_TRUE(Messages.empty());
}

}  // namespace
