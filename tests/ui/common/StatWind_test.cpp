// The status window as an operation on a worker thread and its user see
// it: opening with a marquee or a bar, Cancel, a second call that keeps the
// bar, clamped progress, shortened lines.
#include "ui/common/StatWind.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

#include "support/UiTestSupport.h"
#include "ui/common/Prgrss.h"

namespace {

using zvuitest::Find;

TNewProgressBar* Bar(QWidget* W) { return W->findChild<TNewProgressBar*>("pbStatus"); }

TEST(StatusWindow, OpensWithTheBarAskedFor) {
  struct Case {
    const char* Name;
    int Interval;
    bool BarShown;
    TNewProgressBarStyle Style;
    bool Moving;
  } Cases[] = {
      {"marquee", 10, true, npsContinuous, true},
      {"bar", -1, true, npsNormal, false},
      {"no bar", 0, false, npsNormal, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TStatusWindow W;
    W.ShowStatus(kDefaultDialogPos, "FTP connection", "Connecting to ftp.example.org ...", true, C.Interval);
    ASSERT_TRUE(W.isVisible());
    EXPECT_EQ(W.windowTitle(), "FTP connection");
    EXPECT_EQ(Find<QLabel>(&W, "StatusLabel")->text(), "Connecting to ftp.example.org ...");
    EXPECT_EQ(Bar(&W)->isVisible(), C.BarShown);
    EXPECT_EQ(Bar(&W)->Style(), C.Style);
    EXPECT_EQ(Bar(&W)->Moving(), C.Moving);
    if (C.Moving) {
      EXPECT_EQ(Bar(&W)->Interval(), C.Interval);
    }
  }
}

TEST(StatusWindow, CancelIsPolledAndASecondCallKeepsTheBar) {
  TStatusWindow W;
  W.ShowStatus(kDefaultDialogPos, "Scan", "Scanning /home/ann", true, -1);
  W.SetProgress(40);
  EXPECT_FALSE(W.Stopped());
  zvuitest::Click(&W, "btnCancel");
  EXPECT_TRUE(W.Stopped());

  // Shown already: an empty title keeps the caption, the bar keeps its
  // kind and place; the information line is emptied, Stopped cleared.
  W.SetInfo("12 folders");
  W.ShowStatus(kDefaultDialogPos, "", "Checking the destination", false, 10);
  EXPECT_FALSE(W.Stopped());
  EXPECT_EQ(W.windowTitle(), "Scan");
  EXPECT_EQ(Find<QLabel>(&W, "StatusLabel")->text(), "Checking the destination");
  EXPECT_EQ(Find<QLabel>(&W, "ProgLabel")->text(), "");
  EXPECT_FALSE(Find<QPushButton>(&W, "btnCancel")->isVisible());
  EXPECT_EQ(Bar(&W)->Style(), npsNormal);
  EXPECT_EQ(Bar(&W)->Position(), 40);

  // Beyond the bar's range the position is clamped.
  W.SetProgress(150);
  EXPECT_EQ(Bar(&W)->Position(), 100);
  W.SetProgress(-3);
  EXPECT_EQ(Bar(&W)->Position(), 0);
}

TEST(StatusWindow, ShowsWhatAWorkerThreadReports) {
  TStatusWindow W;
  const std::string Long = "/media/ann/backup/" + std::string(200, 'f') + "/archive/2024/file.zip";
  std::thread Worker([&] {
    W.ShowStatus(kDefaultDialogPos, "Test mail", "Sending a test mail", true, 10);
    W.SetInfo(Long);
  });
  Worker.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Find<QLabel>(&W, "ProgLabel")->text().isEmpty(); }, 10000));
  EXPECT_TRUE(W.isVisible());
  auto* Info = Find<QLabel>(&W, "ProgLabel");
  EXPECT_TRUE(Info->text().endsWith("/file.zip")) << Info->text().toStdString();
  EXPECT_LE(Info->fontMetrics().horizontalAdvance(Info->text()), Bar(&W)->width());
}

}  // namespace
