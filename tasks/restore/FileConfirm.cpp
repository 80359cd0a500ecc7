/*
 * Keeps one process-wide confirmer behind a mutex, and puts a run's question to the confirmer its
 * host supplies.
 */
#include "tasks/restore/FileConfirm.h"

#include <mutex>

#include "tasks/backup/run/RunHost.h"

namespace {

std::mutex HandlerLock;
std::shared_ptr<IFileConfirmer> Handler;

}  // namespace

void SetFileConfirmHandler(std::shared_ptr<IFileConfirmer> AHandler) {
  std::lock_guard<std::mutex> Guard(HandlerLock);
  Handler = std::move(AHandler);
}

IFileConfirmer* FileConfirmHandler() {
  std::lock_guard<std::mutex> Guard(HandlerLock);
  return Handler.get();
}

TConfirmAnswer AskFileConfirmation(IRunHost& Host, const TConfirmRequest& Request,
                                   TFileTransferList& List) {
  IFileConfirmer* Confirmer = Host.FileConfirmer();
  // Tested before the lock is taken, so a run with nobody to ask gets its answer without locking
  // its display.
  if (Confirmer == nullptr || !Confirmer->CanConfirm()) return TConfirmAnswer::NobodyToAsk;
  TQuestionLock Lock(Host.Progress());
  return Confirmer->ConfirmFiles(Request, List) ? TConfirmAnswer::Yes : TConfirmAnswer::No;
}
