// The uploads an FTP destination decided on, queued until their batch
// goes: one sync of the record of unconfirmed copies for all their notes,
// then each one sent, put in place and booked at its place in the log.
#include "tasks/backup/run/ftp/FtpUploadBatch.h"

#include <utility>

#include "core/PathUtils.h"
#include "core/UnconfirmedCopies.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/ftp/FtpDestination.h"

void TFtpUploadBatch::Add(TQueuedUpload Upload) {
  if (FQueue.empty()) FFirst = std::chrono::steady_clock::now();
  FBytes += Upload.Props.SInfo.Size;
  for (const std::string& Other : OtherStoredForms(Upload.Props.DName, Upload.Props.EName))
    FOtherForms.insert(ExtractFileName(Other));
  FQueue.push_back(std::move(Upload));
}

bool TFtpUploadBatch::Due() const {
  if (FQueue.empty()) return false;
  return FQueue.size() >= kFiles || FBytes >= kBytes ||
         std::chrono::steady_clock::now() - FFirst >= kWait;
}

bool TFtpUploadBatch::Removes(const std::string& StoredName) const {
  return FOtherForms.count(StoredName) > 0;
}

uint64_t TFtpUploadBatch::LastTicket() const {
  return FQueue.empty() ? 0 : FQueue.back().Ticket;
}

std::vector<TQueuedUpload> TFtpUploadBatch::Take() {
  FOtherForms.clear();
  FBytes = 0;
  return std::exchange(FQueue, {});
}

// ---- The destination's side ----

int TFtpDestination::QueueUpload(TCopyProps& Props, const TStoredForm& Form, bool Exists,
                                 const std::string& Rel, TRunCounters& Counters,
                                 bool Interactive) {
  TQueuedUpload Upload;
  Upload.Props = Props;
  Upload.Form = Form;
  Upload.Exists = Exists;
  Upload.Rel = Rel;
  if (TUnconfirmedCopies* Unconfirmed = FRun->Unconfirmed())
    Upload.Ticket = Unconfirmed->Note(ServerCopyKey(ExtractFileName(Props.EName)));
  Upload.Counters = &Counters;
  Upload.Interactive = Interactive;
  // One file at a time, its upload and booking would come here.
  Upload.Place = FLog.OpenPlace();
  Upload.AtPlace = Counters;
  FUploads->Add(std::move(Upload));
  return FUploads->Due() ? SendQueuedUploads() : kFinishGoOn;
}

int TFtpDestination::SendQueuedUploads() {
  if (FUploads->Empty() || !FFtp) return kFinishGoOn;
  // A failed write of the record stands in it: later notes are not
  // written, and the run's end reports it, as with one sync per file.
  if (TUnconfirmedCopies* Unconfirmed = FRun->Unconfirmed())
    Unconfirmed->MakeDurable(FUploads->LastTicket());
  std::vector<TQueuedUpload> Batch = FUploads->Take();
  TRunCounters Booked;  // what the batch's bookings so far added
  for (TQueuedUpload& Upload : Batch) {
    TRunCounters& Counters = *Upload.Counters;
    const TRunCounters Before = Counters;
    FLog.BeginFill(Upload.Place);
    FRun->Watch().PollRequests();
    int Outcome = kFileNotCopied;
    if (!FReport.IsStopped() && FReport.Outcome().Status() == bsOK) {
      FRunHost.Progress().UpdatePrompt(ssFile, std::string(), Upload.Props.SName,
                                    Upload.Props.SInfo.Size);
      Outcome = UploadToServer(Upload.Props, Upload.Form, Upload.Exists, Upload.Rel,
                               Upload.Ticket);
    }
    const int Result = BookOffered(Outcome, Upload.Props, Counters, Upload.Interactive);
    if (Result == kFinishStop) {
      // One file at a time, the walk would have stopped here: what it
      // offered after this file is void, its lines and its counts.
      FLog.DropAfter(Upload.Place, false);
      const TRunCounters Added = Counters - Before;
      Counters = Upload.AtPlace;
      Counters += Booked;
      Counters += Added;
      FLog.EndFill(Upload.Place);
      FRun->ShowTaskProgress(Counters.FilesSelected, Counters.BytesSelected);
      return kFinishStop;
    }
    FLog.EndFill(Upload.Place);
    Booked += Counters - Before;
  }
  return kFinishGoOn;
}
