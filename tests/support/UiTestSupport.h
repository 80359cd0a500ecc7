#pragma once
// Driving windows in tests: answer the next dialog that opens (modal
// dialogs run their own event loop, so the answer runs inside it), find
// controls by object name, type and click as a user would.
#include <QDialog>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <gtest/gtest.h>

namespace zvuitest {

// The next dialog shown (on any thread's request) gets Answer called with
// it once its event loop runs and it is the active window. Answers are
// used in the order given.
void AnswerNextDialog(std::function<void(QDialog*)> Answer);
// The next dialog shown is a message box: its message goes to Message
// (the shared string must outlive the answer) and Escape closes it.
void AnswerNextMessage(std::shared_ptr<std::string> Message);
// The next dialog shown is a question box: Yes (its centre button) or No
// (Escape) answers it; its message goes to Message when one is given.
void AnswerNextQuestion(bool Yes, std::shared_ptr<std::string> Message = nullptr);
// Dialogs shown since the running test began that no answer was waiting
// for (an answer missing in a test).
int UnansweredDialogs();
// Starts the count of UnansweredDialogs anew: the window tests' main does so
// before each test, so that dialogs an earlier test of the same program left
// unanswered are not counted against the next one.
void ResetUnansweredDialogs();
// Drops the answers no dialog took, so that they cannot answer the dialogs
// of a later test; how many there were (a dialog a test waited for that
// never showed).
int DropPendingAnswers();

// A thread of a test beside the window's thread (a run the window shows).
// However the test leaves its scope, a failed assertion included, the thread
// is joined, never left joinable (which would abort the whole binary):
// Release is called, with the window's events run between calls, until the
// thread has ended, so that a thread waiting for a window ends as well.
class TJoinedThread {
public:
  TJoinedThread(std::function<void()> Body, std::function<void()> Release);
  ~TJoinedThread();
  TJoinedThread(const TJoinedThread&) = delete;
  TJoinedThread& operator=(const TJoinedThread&) = delete;
  // Waits for the thread; Release is not called.
  void join();

private:
  std::function<void()> release_;
  std::shared_ptr<std::atomic<bool>> ended_;
  std::thread thread_;
};

// The child of Parent with this object name; fails the test when missing.
template <class T>
T* Find(QWidget* Parent, const char* Name) {
  T* Child = Parent->findChild<T*>(QString::fromLatin1(Name));
  EXPECT_NE(Child, nullptr) << "no " << Name << " in " << Parent->objectName().toStdString();
  return Child;
}

// Types Text into the control with the keyboard (it takes the focus first).
void Type(QWidget* Parent, const char* Name, const QString& Text);
// Clicks the button with the mouse.
void Click(QWidget* Parent, const char* Name);
// Chooses a radio button or toggles a check box as an assistive tool does,
// through its accessible action, then runs the calls the choice queued.
// False when a dialog opened before the action returned: a tool waits for
// the action's answer, and would wait until that dialog closed.
bool ChooseAsAssistiveTool(QWidget* Parent, const char* Name);
// Runs the calls queued so far (a dialog that opens after an action).
void RunQueuedCalls();
// A key on the widget that has the focus in Dialog (the dialog itself when
// none has).
void Key(QWidget* Dialog, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);

}  // namespace zvuitest
