// A fault that escapes an event handler is shown in an error box and the
// program goes on: the event loop keeps delivering events afterwards.
#include "ui/common/GuardedApplication.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <new>
#include <stdexcept>

#include "core/WinExecute.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Throws a process error, std::bad_alloc and a plain int out of a button's clicked handler and
// compares the text of the error box with what each should show. The answer for the box is
// registered before the click, because the box stays open until it gets one. The timers and the
// wait share one event loop, which must survive the fault.
TEST(GuardedApplication, FaultInAHandlerIsShownAndTheProgramGoesOn) {
  ASSERT_NE(qobject_cast<TGuardedApplication*>(QCoreApplication::instance()), nullptr);
  struct TCase {
    std::function<void()> Handler;
    const char* Shown;
  } Cases[] = {
      {[] { throw EProcessError("Program \"xdg-open\" not found", 2); },
       "The command could not be carried out.\nProgram \"xdg-open\" not found"},
      {[] { throw std::bad_alloc(); }, "The command could not be carried out.\nstd::bad_alloc"},
      {[] { throw 42; }, "The command could not be carried out."},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Shown);
    QString Shown;
    AnswerNextDialog([&](QDialog* Box) {
      Shown = Find<QLabel>(Box, "stInfo")->text();
      zvuitest::Key(Box, Qt::Key_Escape);
    });
    QPushButton Button;
    QObject::connect(&Button, &QPushButton::clicked, &Button, C.Handler);
    bool After = false;
    // The click comes from a timer, so the exception leaves a handler under the event loop, not
    // the test body.
    QTimer::singleShot(0, &Button, [&] { Button.click(); });
    QTimer::singleShot(10, &Button, [&] { After = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return After; }, 10000));
    EXPECT_EQ(Shown.toStdString(), C.Shown);
  }
}

}  // namespace
