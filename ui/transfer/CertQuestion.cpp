/*
 * Lets a worker thread wait for a yes-or-no answer from a dialog on the window's thread, with one
 * mutex-guarded state shared by both sides.
 */
#include "ui/transfer/CertQuestion.h"

#include <QMetaObject>

#include "ui/transfer/ConfirmCertDlg.h"

TCertQuestion::TCertQuestion(QObject* Context) : FContext(Context) {}

bool TCertQuestion::AskWith(QObject* Context, const std::shared_ptr<TState>& State, const TCerticateInfo& Info) {
  int Number = 0;
  {
    std::lock_guard<std::mutex> Lock(State->Mutex);
    if (State->Aborted) return false;
    Number = ++State->Asked;
  }
  QMetaObject::invokeMethod(
      Context,
      [State, Info, Number] {
        {
          std::lock_guard<std::mutex> Lock(State->Mutex);
          if (State->Aborted) return;
        }
        // The mutex is free while the dialog is open, so Abort can get in; it then turns even a
        // Yes into No.
        const bool Yes = ShowConfirmCertDialog(Info);
        std::lock_guard<std::mutex> Lock(State->Mutex);
        State->Given = Number;
        State->Answer = Yes && !State->Aborted;
        State->Answered.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> Lock(State->Mutex);
  // Comparing the numbers ignores stray wake-ups and answers to other questions.
  State->Answered.wait(Lock, [&] { return State->Aborted || State->Given == Number; });
  return !State->Aborted && State->Answer;
}

bool TCertQuestion::Ask(const TCerticateInfo& Info) { return AskWith(FContext, FState, Info); }

void TCertQuestion::Abort() {
  std::lock_guard<std::mutex> Lock(FState->Mutex);
  FState->Aborted = true;
  FState->Answered.notify_all();
}

TConfirmPeerCert TCertQuestion::Confirm() {
  // The copied shared_ptr keeps the state alive for the client's function.
  auto State = FState;
  QObject* Raw = FContext;
  return [Raw, State](const TCerticateInfo& Info) { return AskWith(Raw, State, Info); };
}
