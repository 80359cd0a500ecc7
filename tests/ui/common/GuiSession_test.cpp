// When the program makes its QApplication: a run that asks nothing never
// makes one; the first question makes it on the main thread and the answer
// reaches the run's thread; without a display the question is answered as
// in a run without one. Each case is a child process of this program that
// starts without an application, as the program does.
#include "ui/common/GuiSession.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "support/TestSupport.h"
#include "ui/common/ShowMessageDlg.h"

namespace {

// The run of a case: "silent" asks nothing; "ask" runs a function on the
// GUI thread and shows a box that closes itself after a second. Prints
// what happened and ends with the run's result.
TEST(GuiSessionHelper, Main) {
  const char* Mode = std::getenv("ZV_SESSION_MODE");
  if (!Mode) GTEST_SKIP() << "only runs as the helper of the other tests";
  const std::thread::id MainThread = std::this_thread::get_id();
  TGuiSession Session{TApplicationOptions()};
  const int Code = Session.Run([&] {
    if (std::string(Mode) == "silent") return 11;
    bool OnMain = false;
    const bool Ran = RunOnGuiThread([&] { OnMain = std::this_thread::get_id() == MainThread; });
    TQtMessageBox Box;
    TPoint Pos = kDefaultDialogPos;
    const TModalResult Result = Box.Execute(Pos, "Backup|Closing soon", 1, mdtInformation, mbOK, dmActiveForm);
    std::printf("ran=%d on-main=%d result=%d\n", Ran, OnMain, Result);
    return 12;
  });
  std::printf("made=%d left=%d\n", Session.ApplicationMade(), QCoreApplication::instance() != nullptr);
  std::fflush(stdout);
  std::_Exit(Code);
}

TEST(GuiSession, MakesTheApplicationForTheFirstQuestionOnly) {
  const std::string Self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string Offscreen = "QT_QPA_PLATFORM=offscreen";
  const std::string NoDisplay = "-u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY";
  struct Case {
    const char* Mode;
    std::string Display;
    int ExitCode;
    std::string Says;
  } Cases[] = {
      {"silent", Offscreen, 11, "made=0 left=0"},
      {"silent", NoDisplay, 11, "made=0 left=0"},
      // The box closed itself (Cancel) on the main thread; the application
      // is gone once the run has ended.
      {"ask", Offscreen, 12, "ran=1 on-main=1 result=2\nmade=1 left=0"},
      // The headless answer, and the message on standard error.
      {"ask", NoDisplay, 12, "Backup: Closing soon\nran=0 on-main=0 result=2\nmade=0 left=0"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Mode) + " " + C.Display);
    const auto R = zvtest::Run("env " + C.Display + " ZV_TEST_WITHOUT_APPLICATION=1 ZV_SESSION_MODE=" +
                               std::string(C.Mode) + " " + zvtest::ShellQuote(Self) +
                               " --gtest_filter=GuiSessionHelper.Main 2>&1");
    EXPECT_EQ(R.exitCode, C.ExitCode) << R.out;
    EXPECT_NE(R.out.find(C.Says), std::string::npos) << R.out;
  }
}

}  // namespace
