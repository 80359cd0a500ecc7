/*
 * Runs the update check, the download and the weekly schedule against small HTTP servers on
 * loopback addresses and against fixed dates. The server tests write files into a temporary
 * folder, start a server on it, let an update thread finish and then read its status, version and
 * error. Download tests go on to the package and its digest file. The schedule tests need no
 * server: they pass settings and a date to the planner and look at both the plan and the changed
 * settings. The hand-over tests replace environment variables to decide whether a package path is
 * printed or opened.
 */
#include "app/logic/UpdateCheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/IniFileUtils.h"
#include "core/StringUtils.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

namespace {

// Built from default proxy parameters, so a check runs without a proxy unless a test passes its
// own options. The timeout of one second keeps the tests with a silent server short.
THttpOptions TestHttp() {
  THttpOptions Http = UpdateHttpOptions(TProxyParams{});
  Http.ReadTimeoutMs = 1000;
  return Http;
}

// Holds copies of the results, because the thread object is gone once RunCheck returns.
struct TCheckResult {
  TUpdateStatus Status;
  std::string Version;
  std::string Error;
};

TCheckResult RunCheck(const std::string& Url, const std::string& Version,
                      THttpOptions Http = TestHttp()) {
  TUpdateThread Thread(Url, kUpdateVersionFile, Version, Http, kUpdateVersionLevel, nullptr,
                       nullptr, true);
  // The results are read only after the thread has ended; before that the status could still
  // change.
  Thread.WaitFor();
  return {Thread.UpdateStatus(), Thread.Version(), Thread.ErrorMsg()};
}

TEST(UpdateVersion, ComparesFourPartsWithMissingPartsAsZero) {
  struct Case {
    const char* Current;
    const char* Candidate;
    bool Newer;
  } Cases[] = {
      {"6.3.12.0", "6.3.13", true},  {"6.3.12.0", "6.3.12", false}, {"6.3.12.0", "6.4", true},
      {"6.3.12.0", "6.3.11.9", false}, {"6.3.12.0", "", false},     {"6.3.12.0", "x.y", false},
      {"6.3.12.0", "7", true},       {"6.3.12.0", "6.3.12.1", true},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(IsNewerVersion(C.Current, C.Candidate, 4), C.Newer) << C.Candidate;
  }
}

TEST(UpdateVersion, ServerFileItemsAndAddresses) {
  using S = std::vector<std::string>;
  // Line breaks and '|' both separate items, and a line break at the end adds no empty item.
  EXPECT_EQ(ServerFileItems("6.3.13.0\r\n"), (S{"6.3.13.0"}));
  EXPECT_EQ(ServerFileItems("https://a/b/\r\nzv.deb\r\n"), (S{"https://a/b/", "zv.deb"}));
  EXPECT_EQ(ServerFileItems("6.4|beta"), (S{"6.4", "beta"}));
  EXPECT_EQ(ServerFileItems(""), S{});
  EXPECT_EQ(ChangeUrlExt("http://h/d/zv-setup-63.ver", "loc"), "http://h/d/zv-setup-63.loc");
  EXPECT_EQ(ChangeUrlExt("http://h.x/d/zembra_6.3_amd64.deb", "sha256"),
            "http://h.x/d/zembra_6.3_amd64.sha256");
  // Only a dot in the last path segment starts an extension. The dot in the host "h.x" must not be
  // taken for one, so ".md5" is appended here.
  EXPECT_EQ(ChangeUrlExt("http://h.x/d/setup", "md5"), "http://h.x/d/setup.md5");
}

// Gives each test its own served folder. Root is set in SetUp, so servers are created in the test
// body; they are also destroyed there, before the temporary folder goes.
class UpdateServer : public ::testing::Test {
protected:
  void SetUp() override {
    Root = Dir / "www";
    std::filesystem::create_directories(Root);
  }
  void Put(const std::string& Name, const std::string& Content) {
    zvtest::WriteFileBytes(Root + "/" + Name, Content);
  }
  zvtest::TempDir Dir;
  std::string Root;
};

TEST_F(UpdateServer, VersionFileDecidesWhetherAnUpdateIsOffered) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  struct Case {
    const char* OnServer;
    TUpdateStatus Status;
    const char* Version;
  } Cases[] = {
      {"6.3.13.0\r\n", usAvail, "6.3.13.0"},
      {"6.3.12\r\n", usNotAvail, "6.3.12.0"},
      {"6.3.11.5|note", usNotAvail, "6.3.12.0"},
      {"6.4", usAvail, "6.4"},
  };
  for (const Case& C : Cases) {
    // The server stays up while its file changes, so each pass has to fetch the file anew to get
    // the expected result.
    Put(kUpdateVersionFile, C.OnServer);
    TCheckResult R = RunCheck(Server.Base, "6.3.12.0");
    EXPECT_EQ(R.Status, C.Status) << C.OnServer;
    EXPECT_EQ(R.Version, C.Version) << C.OnServer;
  }
}

TEST_F(UpdateServer, MissingFileDownServerAndHangingServerMeanNoServer) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  zvtest::THttpTestServer Hanging(Dir, Root, "hang");
  ASSERT_TRUE(Server.Ok() && Hanging.Ok());
  std::string Down = "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + "/";
  // Four causes share one status: no version file in the folder, a port nobody listens on, an
  // answer that never comes within the read timeout, and an empty address.
  for (const std::string& Url : {Server.Base, Down, Hanging.Base, std::string()}) {
    TCheckResult R = RunCheck(Url, "6.3.12.0");
    EXPECT_EQ(R.Status, usNoServer) << Url;
    EXPECT_FALSE(R.Error.empty()) << Url;
  }
  EXPECT_EQ(RunCheck("", "1").Error, "Invalid IP Address");
}

TEST_F(UpdateServer, CancelStopsAHangingRequest) {
  zvtest::THttpTestServer Hanging(Dir, Root, "hang");
  ASSERT_TRUE(Hanging.Ok());
  THttpOptions Http = TestHttp();
  // Ten minutes is far longer than the test should take, so the thread can end in time only
  // through Cancel, whether that arrives before or during the request.
  Http.ReadTimeoutMs = 600000;
  TUpdateThread Thread(Hanging.Base, kUpdateVersionFile, "6.3.12.0", Http, 4, nullptr, nullptr,
                       true);
  Thread.Cancel();
  Thread.WaitFor();
  EXPECT_EQ(Thread.UpdateStatus(), usCancel);
}

TEST_F(UpdateServer, RedirectToAnotherHostIsFollowed) {
  zvtest::THttpTestServer Target(Dir, Root, "serve", "127.0.0.2");
  ASSERT_TRUE(Target.Ok());
  zvtest::THttpTestServer Redirect(Dir, Root, "redirect", "127.0.0.1", Target.Base);
  ASSERT_TRUE(Redirect.Ok());
  Put(kUpdateVersionFile, "6.3.13.0");
  EXPECT_EQ(RunCheck(Redirect.Base, "6.3.12.0").Status, usAvail);
}

TEST_F(UpdateServer, RequestsGoThroughTheProgramsProxyOnly) {
  zvtest::THttpTestServer Proxy(Dir, Root, "proxy");
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Proxy.Ok() && Server.Ok());
  // Asked directly, this version means no update, whereas an answer through the proxy gives
  // usAvail. The status therefore shows which way a request went.
  Put(kUpdateVersionFile, "6.3.12.0");
  const std::string Log = Root + "/proxy.log";

  TProxyParams Params;
  Params.UseProxy = true;
  Params.Server = "127.0.0.1";
  Params.Port = Proxy.Port;
  Params.Username = "user";
  Params.Password = "secret";
  THttpOptions Http = UpdateHttpOptions(Params);
  Http.ReadTimeoutMs = 1000;
  // Names under .invalid never resolve, so this check can succeed only if the proxy receives the
  // full address.
  TCheckResult R = RunCheck("http://updates.zembra.invalid/zembra/download/", "6.3.12.0", Http);
  EXPECT_EQ(R.Status, usAvail) << R.Error;
  // "user:secret" in base64
  EXPECT_EQ(zvtest::ReadFileBytes(Log),
            "GET http://updates.zembra.invalid/zembra/download/zv-setup-63.ver HTTP/1.1|"
            "Basic dXNlcjpzZWNyZXQ=\n");

  // Without a password no credentials are sent.
  std::filesystem::remove(Log);
  Params.Password.clear();
  Http = UpdateHttpOptions(Params);
  EXPECT_EQ(RunCheck("http://updates.zembra.invalid/", "6.3.12.0", Http).Status, usAvail);
  // The field after '|' is empty although the user name is still set.
  EXPECT_EQ(zvtest::ReadFileBytes(Log), "GET http://updates.zembra.invalid/zv-setup-63.ver HTTP/1.1|\n");

  // Switched off, the proxy of the environment is not used either.
  std::filesystem::remove(Log);
  // The variable points to a proxy that works, so a request that followed it would leave a log
  // file behind.
  zvtest::ScopedEnv EnvProxy("http_proxy", Proxy.Base);
  EXPECT_EQ(RunCheck(Server.Base, "6.3.12.0").Status, usNotAvail);
  EXPECT_FALSE(std::filesystem::exists(Log));
}

// No address is made up, and none in clear text is taken: the update
// source and the web pages are https addresses the user or the packager set.
TEST_F(UpdateServer, AddressSettingsTakeOnlyHttps) {
  std::string Lang = Dir / "lang.ini";
  // The file does not exist yet; a missing setting reads as an empty address, not as a default.
  EXPECT_EQ(ReadUpdateBaseUrl(Lang), "");
  EXPECT_EQ(ReadWebPageAddress(Lang, kHomePageKey), "");
  struct TCase {
    const char* Stored;
    const char* Base;
  } Cases[] = {
      {"https://127.0.0.1:8080/zembra/download", "https://127.0.0.1:8080/zembra/download/"},
      {"HTTPS://updates.example.org/zv/", "HTTPS://updates.example.org/zv/"},
      {"http://127.0.0.1:8080/zembra/download/", ""},
      {"ftp://updates.example.org/", ""},
      {"https:///no-host/", ""},
      {"updates.example.org/", ""},
  };
  // The scheme is matched without regard to case but kept as written, and a missing slash at the
  // end is added so that file names can be appended. An address without a host is refused even
  // with the right scheme. For the web page only acceptance is compared.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Stored);
    ASSERT_TRUE(WriteIniString(Lang, "Updates", "Url", C.Stored));
    ASSERT_TRUE(WriteIniString(Lang, "Updates", kDownloadPageKey, C.Stored));
    EXPECT_EQ(ReadUpdateBaseUrl(Lang), C.Base);
    EXPECT_EQ(ReadWebPageAddress(Lang, kDownloadPageKey).empty(), std::string(C.Base).empty());
  }
}

TEST_F(UpdateServer, DownloadInformationInBothForms) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  Put(kUpdateVersionFile, "6.3.13.0");
  struct Case {
    std::string Loc;
    std::string Url;
    std::string Name;
    bool Ok;
  } Cases[] = {
      {"zembra_6.3.13_amd64.deb\r\n", Server.Base + "zembra_6.3.13_amd64.deb",
       "zembra_6.3.13_amd64.deb", true},
      {"https://mirror.example/pkg/\r\nzembra.deb\r\n", "https://mirror.example/pkg/zembra.deb",
       "zembra.deb", true},
      // A mirror in clear text is refused: package and digest would travel
      // unprotected.
      {"http://mirror.example/pkg/\r\nzembra.deb\r\n", "", "", false},
      {"", Server.Base, "", false},
      {"../../etc/passwd", "", "", false},
  };
  // A single item is a file name next to the version file; with two items the first is the folder
  // address and the second the name. A name with path parts such as "../../etc/passwd" is refused,
  // because it later becomes part of a local path.
  for (const Case& C : Cases) {
    Put("zv-setup-63.loc", C.Loc);
    TUpdateThread Thread(Server.Base, kUpdateVersionFile, "6.3.12.0", TestHttp(), 4, nullptr,
                         nullptr, false);
    Thread.WaitFor();
    std::string Url, Name;
    EXPECT_EQ(Thread.GetDownloadInfo(Url, Name, ""), C.Ok) << C.Loc;
    EXPECT_EQ(Name, C.Name) << C.Loc;
    // The address is compared only on success; after a refusal the test leaves its value open.
    if (C.Ok) {
      EXPECT_EQ(Url, C.Url) << C.Loc;
    }
  }
}

TEST_F(UpdateServer, DownloadKeepsOnlyVerifiedPackages) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  const std::string Package(300000, 'z');
  Put("zembra.deb", Package);
  // The tool prints the digest followed by the file name, so only the 64 hex digits of SHA-256 are
  // kept, and 32 for MD5 below.
  std::string Sha = zvtest::Run("sha256sum " + zvtest::ShellQuote(Root + "/zembra.deb")).out.substr(0, 64);
  std::string Md5 = zvtest::Run("md5sum " + zvtest::ShellQuote(Root + "/zembra.deb")).out.substr(0, 32);
  std::string Upper = Sha;
  for (char& C : Upper) C = static_cast<char>(toupper(C));
  struct Case {
    int CheckHash;
    const char* HashFile;  // nullptr: none on the server
    std::string Content;
    std::string Error;  // empty: kept
  } Cases[] = {
      {kHashSha256, "zembra.sha256", Sha + "\n", ""},
      {kHashSha256, "zembra.sha256", " " + Upper + "\r\n", ""},
      {kHashMd5, "zembra.md5", Md5, ""},
      {kHashNone, nullptr, "", ""},
      {kHashSha256, nullptr, "", "SHA256 hash file not found!"},
      {kHashSha256, "zembra.sha256", std::string(64, '0'), "SHA256 verification failed!"},
      {kHashSha256, "zembra.sha256", Sha + "  zembra.deb\n", "SHA256 verification failed!"},
      {kHashMd5, "zembra.md5", Sha, "MD5 verification failed!"},
  };
  int N = 0;
  // The digest file must hold the digest alone: blanks around it and upper case are accepted, but
  // the "digest  name" form of sha256sum fails. A missing digest file is an error of its own,
  // unless no check was asked for.
  for (const Case& C : Cases) {
    // Digest files of the previous case have to go, or the cases without one would find a
    // leftover.
    std::filesystem::remove(Root + "/zembra.sha256");
    std::filesystem::remove(Root + "/zembra.md5");
    if (C.HashFile != nullptr) Put(C.HashFile, C.Content);
    // A new folder for each case keeps the entry count below independent of earlier cases. N is
    // raised here, so failure messages count from 1.
    std::string Target = Dir / ("dl" + std::to_string(N++));
    std::filesystem::create_directories(Target);
    std::string File = Target + "/zembra.deb";
    std::string Error;
    bool Ok = DownloadWithCheck(Server.Base + "zembra.deb", File, TestHttp(), C.CheckHash, Error);
    EXPECT_EQ(Ok, C.Error.empty()) << N;
    EXPECT_EQ(Error, C.Error) << N;
    if (Ok) {
      EXPECT_EQ(zvtest::ReadFileBytes(File), Package);
    } else {
      EXPECT_FALSE(std::filesystem::exists(File)) << N;
    }
    // Nothing else is left in the folder: no temporary name either.
    int Entries = 0;
    for (auto& E : std::filesystem::directory_iterator(Target)) Entries += E.exists() ? 1 : 0;
    EXPECT_EQ(Entries, Ok ? 1 : 0) << N;
  }
}

TEST_F(UpdateServer, FailedDownloadLeavesAnEarlierFileAlone) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  std::string File = Dir / "zembra.deb";
  zvtest::WriteFileBytes(File, "earlier");
  std::string Error;
  // With no digest check requested, the failure comes from the transfer itself. The old content
  // must survive, so the target may be replaced only after a complete download.
  EXPECT_FALSE(DownloadWithCheck(Server.Base + "missing.deb", File, TestHttp(), kHashNone, Error));
  EXPECT_FALSE(Error.empty());
  EXPECT_EQ(zvtest::ReadFileBytes(File), "earlier");
}

TEST_F(UpdateServer, ResultWaitsUntilTheOwnerMayShowIt) {
  zvtest::THttpTestServer Server(Dir, Root, "serve");
  ASSERT_TRUE(Server.Ok());
  Put(kUpdateVersionFile, "6.3.13.0");
  // The callbacks use these variables by reference from the worker thread, so they are declared
  // before it and outlive it.
  std::atomic<bool> ProgressVisible{true};
  std::atomic<int> Asked{0};
  std::atomic<bool> Reported{false};
  std::mutex M;
  std::condition_variable Cv;
  TUpdateThread Thread(
      Server.Base, kUpdateVersionFile, "6.3.12.0", TestHttp(), 4,
      [&] {
        // Read before Asked is raised: once the test sees the count, the first answer is already
        // fixed as "not yet", and the later Recheck is really needed.
        bool May = !ProgressVisible;
        {
          // Asked is atomic, but raising it under the mutex keeps the notification from falling
          // between the waiter's test and its sleep.
          std::lock_guard<std::mutex> Lock(M);
          ++Asked;
        }
        Cv.notify_all();
        return May;
      },
      [&](TUpdateThread&) { Reported = true; }, false);
  {
    std::unique_lock<std::mutex> Lock(M);
    Cv.wait(Lock, [&] { return Asked > 0; });
  }
  EXPECT_FALSE(Reported);
  ProgressVisible = false;
  // The flag is changed first, since Recheck makes the thread ask again and it would otherwise get
  // the old answer.
  Thread.Recheck();
  Thread.WaitFor();
  EXPECT_TRUE(Reported);
  EXPECT_EQ(Thread.UpdateStatus(), usAvail);
}


TEST_F(UpdateServer, HttpsIsVerifiedAndNeverRedirectedToPlainText) {
  if (!zvtest::HaveTool("openssl")) GTEST_SKIP() << "openssl not installed";
  zvtest::TTestCa Ca(Dir);
  ASSERT_TRUE(Ca.Ok);
  zvtest::THttpTestServer Tls(Dir, Root, "serve", "127.0.0.1", "", Ca.Cert, Ca.Key);
  zvtest::THttpTestServer Plain(Dir, Root, "serve");
  ASSERT_TRUE(Tls.Ok() && Plain.Ok());
  zvtest::THttpTestServer TlsToPlain(Dir, Root, "redirect", "127.0.0.1", Plain.Base, Ca.Cert, Ca.Key);
  ASSERT_TRUE(TlsToPlain.Ok());
  Put(kUpdateVersionFile, "6.3.13.0");

  THttpOptions Trusting = TestHttp();
  Trusting.CaFile = Ca.Ca;
  EXPECT_EQ(RunCheck(Tls.Base, "6.3.12.0", Trusting).Status, usAvail);
  // The system store does not know the test's CA.
  TCheckResult Untrusted = RunCheck(Tls.Base, "6.3.12.0");
  EXPECT_EQ(Untrusted.Status, usNoServer);
  EXPECT_FALSE(Untrusted.Error.empty());
  EXPECT_EQ(RunCheck(TlsToPlain.Base, "6.3.12.0", Trusting).Status, usNoServer);
  // The plain server itself answers, so the refusal is the redirect's.
  EXPECT_EQ(RunCheck(Plain.Base, "6.3.12.0").Status, usAvail);
}

TEST(UpdateSchedule, WeeklyCheckOnTheUsersWeekday) {
  // 2026-12-07 is a Monday.
  const TDateTime Monday = 46363;
  ASSERT_EQ(IsoDayOfWeek(Monday), 1);
  struct Case {
    int Day;
    double DaysAgo;
    bool Due;
    double NewLastCheck;  // days before Monday
  } Cases[] = {
      {3, 10, true, 5},   // more than a week: last Wednesday
      {1, 7, true, 0},    // the weekday, a whole week
      {1, 6, false, 0},
      {2, 7, false, 0},   // a week, but not the weekday
      {2, 8, true, 6},
  };
  for (const Case& C : Cases) {
    TUpdateSettings U;
    U.UpdateDay = C.Day;
    // Whole days count, not the exact span: with DaysAgo 7 the difference is 7.1, yet it is not
    // "more than a week", so on another weekday nothing is due.
    U.LastUpdateCheck = Monday - C.DaysAgo + 0.4;
    TAutoCheckPlan P = PlanAutoCheck(U, true, true, Monday + 0.5, "6.3.12.0", [] { return 5; });
    EXPECT_EQ(P.Due, C.Due) << C.Day << " " << C.DaysAgo;
    EXPECT_FALSE(P.DayChosen);
    if (C.Due) {
      // The stored date is moved back to the chosen weekday and loses its time: for Wednesday it
      // becomes 46363 - 5 = 46358. The schedule thus stays on that weekday after a late check.
      EXPECT_EQ(U.LastUpdateCheck, Monday - C.NewLastCheck) << C.Day;
    }
  }
}

TEST(UpdateSchedule, WeekdayChosenOnceAndSwitchesRespected) {
  TUpdateSettings U;
  // With the first flag false the planner takes the weekday from the function passed in, and no
  // check is due in that same call.
  TAutoCheckPlan P = PlanAutoCheck(U, false, true, 46363, "6.3.12.0", [] { return 4; });
  EXPECT_TRUE(P.DayChosen);
  EXPECT_EQ(U.UpdateDay, 4);
  EXPECT_FALSE(P.Due);
  // The second flag switches the check off. The day is already chosen, so the 6 offered here must
  // not replace the 4.
  P = PlanAutoCheck(U, true, false, 46363, "6.3.12.0", [] { return 6; });
  EXPECT_FALSE(P.DayChosen);
  EXPECT_FALSE(P.Due);
  EXPECT_EQ(U.UpdateDay, 4);
  // The result is random, so many draws are made; the range is that of IsoDayOfWeek, with Monday
  // as 1.
  for (int i = 0; i < 50; ++i) {
    int D = RandomUpdateDay();
    EXPECT_TRUE(D >= 1 && D <= 7);
  }
}

TEST(UpdateSchedule, DeclinedVersionIsNotOfferedAgain) {
  struct Case {
    const char* Declined;
    const char* Compare;
  } Cases[] = {{"", "6.3.12.0"}, {"6.3.13.0", "6.3.13.0"}, {"6.3.11.0", "6.3.12.0"}};
  for (const Case& C : Cases) {
    TUpdateSettings U;
    U.UpdateDay = 1;
    U.LastCheckedVersion = C.Declined;
    TAutoCheckPlan P = PlanAutoCheck(U, true, true, 46363, "6.3.12.0", [] { return 1; });
    ASSERT_TRUE(P.Due);
    EXPECT_EQ(P.CompareWith, C.Compare);
  }
}

TEST(UpdateDownloads, OnlyEarlierPackagesAreCleanedUp) {
  zvtest::TempDir Dir;
  for (const char* Name : {"zv-setup-63-6.3.11.deb", "zv-setup-63-6.3.12.deb", "zv-setup-63.ver",
                           "zv-setup-63-6.3.12.sha256", "other.deb", "notes.txt"}) {
    zvtest::WriteFileBytes(Dir / Name, "x");
  }
  // Only .deb files that begin with the name of the version file are removed, here two. The
  // version file, the digest file and other.deb each miss one of these conditions.
  EXPECT_EQ(DeleteOlderDownloads(Dir.path(), kUpdateVersionFile, "zv-setup-63-6.3.13.deb"), 2);
  std::vector<std::string> Left;
  for (auto& E : std::filesystem::directory_iterator(Dir.path())) {
    Left.push_back(E.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted before comparing.
  std::sort(Left.begin(), Left.end());
  EXPECT_EQ(Left, (std::vector<std::string>{"notes.txt", "other.deb", "zv-setup-63-6.3.12.sha256",
                                            "zv-setup-63.ver"}));
}

TEST(UpdateHandOver, WithoutDisplayThePathIsPrinted) {
  // Both variables must be unset, since either one can announce a display on the machine running
  // the test.
  zvtest::ScopedEnv NoX("DISPLAY", std::nullopt);
  zvtest::ScopedEnv NoW("WAYLAND_DISPLAY", std::nullopt);
  zvtest::TempDir Dir;
  std::string OutFile = Dir / "out.txt";
  FILE* Out = std::fopen(OutFile.c_str(), "w");
  std::string Message;
  EXPECT_EQ(HandOverPackage("/tmp/zembra.deb", Message, Out), THandOver::hoPrinted);
  // Closing writes out the buffered text; read earlier, the file could still be empty.
  std::fclose(Out);
  EXPECT_NE(zvtest::ReadFileBytes(OutFile).find("/tmp/zembra.deb"), std::string::npos);
}

}  // namespace

namespace {

TEST(UpdateHandOver, WithDisplayThePackageGoesToXdgOpen) {
  zvtest::TempDir Dir;
  std::string Log = Dir / "opened";
  std::string Fake = Dir / "xdg-open";
  zvtest::WriteFileBytes(Fake, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + Log + "'\nexit ${ZV_FAKE_EXIT:-0}\n");
  chmod(Fake.c_str(), 0755);
  // The test folder comes first in the search path, so the script is found before an installed
  // xdg-open.
  zvtest::ScopedEnv Path("PATH", Dir.path() + ":/usr/bin:/bin");
  zvtest::ScopedEnv X("DISPLAY", std::string(":99"));
  std::string Message;
  EXPECT_EQ(HandOverPackage(Dir / "zv-setup-63-6.3.13.deb", Message, stdout), THandOver::hoOpened);
  // One line with the whole path shows that the package was passed as a single argument.
  EXPECT_EQ(zvtest::ReadFileBytes(Log), Dir / "zv-setup-63-6.3.13.deb\n");

  zvtest::ScopedEnv Fails("ZV_FAKE_EXIT", std::string("3"));
  // A non-zero exit status counts as a failed hand-over, even though the program itself could be
  // started.
  EXPECT_EQ(HandOverPackage(Dir / "x.deb", Message, stdout), THandOver::hoFailed);
  EXPECT_EQ(Message, "Execution of update failed!");
}

}  // namespace
