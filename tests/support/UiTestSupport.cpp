/*
 * Plays the user for the window tests. Answers wait in a queue inside one application-wide event
 * filter, which pairs each with the next top-level dialog shown and runs it from that dialog's
 * event loop. They must therefore be queued before the step that opens the dialog, in the order of
 * opening. The helpers for typing, clicking and keys send events to controls found by object name,
 * and a missing control fails the test without stopping it.
 */
#include "support/UiTestSupport.h"

#include "support/UiLabelOrder.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <deque>

namespace zvuitest {
namespace {

// Every path of the filter returns false, so the dialog still receives its show event. A dialog
// shown twice uses up two answers.
class TDialogWatch : public QObject {
public:
  std::deque<std::function<void(QDialog*)>> Answers;
  int Unanswered = 0;

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::Show) return false;
    auto* Dialog = qobject_cast<QDialog*>(Watched);
    if (!Dialog || !Dialog->isWindow()) return false;
    if (Answers.empty()) {
      // Only counted: the dialog stays open until something else closes it.
      ++Unanswered;
      return false;
    }
    // Taken off the queue before it runs, so a dialog opened by this answer gets the next one.
    auto Answer = std::move(Answers.front());
    Answers.pop_front();
    // Queued: it runs once the dialog's own event loop runs.
    QPointer<QDialog> Guard(Dialog);
    // With Dialog as its context the timer is dropped if the dialog dies first. Guard is tested
    // twice because the wait runs events for up to 2 s, in which the dialog may be deleted.
    QTimer::singleShot(0, Dialog, [Guard, Answer] {
      // Mnemonics and other shortcuts act in the active window only.
      if (Guard) (void)QTest::qWaitForWindowActive(Guard.data(), 2000);
      if (Guard) Answer(Guard);
    });
    return false;
  }
};

// Needs the application to exist at the first call, and dialogs shown before that call go unseen.
TDialogWatch& Watch() {
  static TDialogWatch* W = [] {
    auto* Created = new TDialogWatch;
    qApp->installEventFilter(Created);
    return Created;
  }();
  return *W;
}

}  // namespace

void AnswerNextDialog(std::function<void(QDialog*)> Answer) { Watch().Answers.push_back(std::move(Answer)); }

void AnswerNextMessage(std::shared_ptr<std::string> Message) {
  AnswerNextDialog([Message](QDialog* Box) {
    auto* Info = Box->findChild<QLabel*>(QStringLiteral("stInfo"));
    // The failure does not return, so Escape is still sent and a wrong dialog does not hold up the
    // test.
    EXPECT_NE(Info, nullptr) << Box->objectName().toStdString() << " is no message box";
    if (Info) *Message = Info->text().toStdString();
    Key(Box, Qt::Key_Escape);
  });
}

void AnswerNextQuestion(bool Yes, std::shared_ptr<std::string> Message) {
  AnswerNextDialog([Yes, Message](QDialog* Box) {
    auto* Info = Box->findChild<QLabel*>(QStringLiteral("stInfo"));
    EXPECT_NE(Info, nullptr) << Box->objectName().toStdString() << " is no message box";
    if (Message && Info) *Message = Info->text().toStdString();
    if (Yes)
      Click(Box, "btCenter");
    else
      Key(Box, Qt::Key_Escape);
  });
}

int UnansweredDialogs() { return Watch().Unanswered; }

void ResetUnansweredDialogs() { Watch().Unanswered = 0; }

int DropPendingAnswers() {
  const int Pending = static_cast<int>(Watch().Answers.size());
  Watch().Answers.clear();
  return Pending;
}

void Type(QWidget* Parent, const char* Name, const QString& Text) {
  QWidget* Field = Find<QWidget>(Parent, Name);
  if (!Field) return;
  Field->setFocus();
  // Nothing is cleared first: the keys act at the cursor or on the selection the field already
  // has.
  QTest::keyClicks(Field, Text);
}

void Click(QWidget* Parent, const char* Name) {
  auto* Button = Find<QAbstractButton>(Parent, Name);
  if (!Button) return;
  EXPECT_TRUE(Button->isVisible()) << Name << " is hidden";
  // A check box or radio button that its layout made wider than its text
  // takes clicks on its box and text only: click the box.
  QPoint At = Button->rect().center();
  // Only x moves, to just past the middle of the indicator: a width of 16 gives 16 / 2 + 1 = 9.
  if (qobject_cast<QRadioButton*>(Button))
    At.setX(Button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, Button) / 2 + 1);
  else if (qobject_cast<QCheckBox*>(Button))
    At.setX(Button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, Button) / 2 + 1);
  QTest::mouseClick(Button, Qt::LeftButton, Qt::NoModifier, At);
}

namespace {

// Notes a dialog shown while Acting is set.
class TActionWatch : public QObject {
public:
  bool Acting = true;
  bool Held = false;

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Acting && Event->type() == QEvent::Show) {
      auto* Dialog = qobject_cast<QDialog*>(Watched);
      if (Dialog && Dialog->isWindow()) Held = true;
    }
    return false;
  }
};

}  // namespace

bool ChooseAsAssistiveTool(QWidget* Parent, const char* Name) {
  auto* Button = Find<QAbstractButton>(Parent, Name);
  if (!Button) return false;
  QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(Button);
  EXPECT_TRUE(Face && Face->actionInterface()) << Name << " has no accessible action";
  if (!Face || !Face->actionInterface()) return false;
  TActionWatch Spy;
  qApp->installEventFilter(&Spy);
  // A modal dialog opened directly by the action keeps this call from returning until it closes,
  // so an answer must be queued for it. Its show event arrives while Acting is set and marks Held.
  Face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  // Switched off before the queued calls run, since a dialog they open does not keep the tool
  // waiting.
  Spy.Acting = false;
  qApp->removeEventFilter(&Spy);
  RunQueuedCalls();
  return !Spy.Held;
}

void RunQueuedCalls() {
  // Delivers the posted events first; processEvents then handles timers and window system events.
  // A modal dialog opened here delays the return until it closes.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void Key(QWidget* Dialog, Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
  QWidget* Target = Dialog->focusWidget() ? Dialog->focusWidget() : Dialog;
  QTest::keyClick(Target, Key, Modifiers);
}

}  // namespace zvuitest

namespace zvuitest {

TJoinedThread::TJoinedThread(std::function<void()> Body, std::function<void()> Release)
    : release_(std::move(Release)), ended_(std::make_shared<std::atomic<bool>>(false)) {
  // Started in the body, when release_ and ended_ are ready. The flag is set after Body returns,
  // so the destructor can poll it and keep the window's events running instead of blocking in
  // join.
  thread_ = std::thread([Body = std::move(Body), Ended = ended_] {
    Body();
    Ended->store(true);
  });
}

TJoinedThread::~TJoinedThread() {
  if (!thread_.joinable()) return;
  // Only a test that left early gets here.
  for (int Round = 0; Round < 600 && !ended_->load(); ++Round) {
    // A question the thread waits for is answered first.
    if (auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) Dialog->reject();
    // Called again each round, so Release must bear repeated calls. 600 rounds of 100 ms allow
    // about a minute.
    if (release_) release_();
    // Runs the window's events, without which a thread waiting for the window could not go on.
    QTest::qWait(100);
  }
  // Reported before join, which waits without limit if the thread is still running.
  EXPECT_TRUE(ended_->load()) << "the test's thread did not end when released";
  thread_.join();
}

// Runs no window events while it waits, so the thread must not need the window any more. Call it
// once at most; the destructor then has nothing left to do.
void TJoinedThread::join() { thread_.join(); }

std::vector<std::string> LabelsAfterTheirFields(QWidget* Window, int* Labelled) {
  std::vector<std::string> Faults;
  int Count = 0;
  for (QLabel* Label : Window->findChildren<QLabel*>()) {
    QWidget* Field = Label->buddy();
    if (Field == nullptr || Label->text().trimmed().isEmpty()) continue;
    ++Count;
    // The next widget Tab could stop at, the field's own inner parts
    // (an editable list's line) counting as the field.
    QWidget* Next = Label->nextInFocusChain();
    while (Next != Label && !Next->isWindow() && !(Next->focusPolicy() & Qt::TabFocus)) Next = Next->nextInFocusChain();
    // The field, a part inside it and a container around it all count as the right stop. If Tab
    // reaches edB after the label of edA, the line reads "lbA (Name) before edB, not edA".
    if (Next == Field || Field->isAncestorOf(Next) || Next->isAncestorOf(Field)) continue;
    Faults.push_back(Label->objectName().toStdString() + " (" + Label->text().toStdString() + ") before " +
                     Next->objectName().toStdString() + ", not " + Field->objectName().toStdString());
  }
  // Lets the caller tell a window without labelled fields from one where all are right; both give
  // an empty list.
  if (Labelled != nullptr) *Labelled = Count;
  return Faults;
}

}  // namespace zvuitest
