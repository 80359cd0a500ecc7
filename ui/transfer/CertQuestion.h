#pragma once
// The certificate question of a connection that runs on a worker thread:
// the worker waits inside the TLS handshake while the window's thread shows
// "Accept server certificate"; a window that closes meanwhile aborts the
// question, and the worker goes on with No.
#include <QObject>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "transfer/FtpUtils.h"

class TCertQuestion {
public:
  // Context: the window whose thread shows the question.
  explicit TCertQuestion(QObject* Context);
  TCertQuestion(const TCertQuestion&) = delete;
  TCertQuestion& operator=(const TCertQuestion&) = delete;

  // For the worker: shows the dialog on the context's thread and waits for
  // the answer; false when refused or aborted.
  bool Ask(const TCerticateInfo& Info);
  // Any thread: the open question and every later one answer No.
  void Abort();
  // The function the client calls (it shares this question's state).
  TConfirmPeerCert Confirm();

private:
  struct TState {
    std::mutex Mutex;
    std::condition_variable Answered;
    bool Aborted = false;
    int Asked = 0;   // questions put
    int Given = 0;   // answers given
    bool Answer = false;
  };
  static bool AskWith(QObject* Context, const std::shared_ptr<TState>& State, const TCerticateInfo& Info);

  QObject* FContext;
  std::shared_ptr<TState> FState = std::make_shared<TState>();
};
