/*
 * Browses the folders of an FTP server for a window that must not wait for it. TFtpDirWorker
 * queues Open, List and Enter as closures, and its thread runs them one after another against the
 * source, handing each reply to the callback, failed and cancelled ones included. TFtpServerDirs
 * turns these calls into commands on a single FTP client, so the client's current folder carries
 * over from one call to the next and Open has to come first to connect. A cancelled worker stays
 * cancelled, since its flag is never reset.
 */
#include "transfer/FtpDirBrowser.h"

#include <algorithm>

#include "core/StringUtils.h"
#include "core/Translate.h"
#include "transfer/FtpFiles.h"

void SortFolderNames(std::vector<std::string>& Names) {
  std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) {
    // CompareText finds "Docs" and "docs" equal, and std::sort may leave equal items in any order.
    // The byte comparison settles it with "Docs" first, so the tree looks the same each time.
    const int c = CompareText(A, B);
    return c != 0 ? c < 0 : A < B;
  });
}

std::string FtpParentDir(const std::string& Dir) {
  // The trailing slash goes first, or "/a/b/" would give "/a/b" instead of "/a".
  const std::string trimmed = RemoveTrailingSlash(DosToFtpPath(Dir));
  const std::string parent = ExtractFtpDir(trimmed);
  return parent.empty() ? "/" : parent;
}

// ---------------------------------------------------------------------------

TFtpServerDirs::TFtpServerDirs(const TFtpParams& Params, const TCertInfos& Certs, const std::string& LogName,
                               TConfirmPeerCert Confirm)
    : params_(Params),
      ftp_(std::make_unique<TExtFtp>(Certs.CertDir, Certs.RootCertFile, Certs.CertFile, Certs.KeyFile,
                                     Certs.Password)) {
  ftp_->SetParams(params_);
  // Names are shown and entered as the server lists them.
  ftp_->SetCaseMode(tcNone);
  ftp_->SetReplaceChars({});
  ftp_->SetUseQuotes(false);
  ftp_->UseHost = false;
  ftp_->SetVerifyPeerMode(kVerifyAsk);
  ftp_->OnConfirmCert = std::move(Confirm);
  ftp_->SetLogname(LogName);
  ftp_->SetWriteLogFile(!LogName.empty());
  ftp_->Password = params_.Password;
  const TFtpProxyParams& proxy = params_.Proxy;
  if (proxy.Mode != fpcmNone) {
    ftp_->Proxy.ProxyType = proxy.Mode;
    ftp_->Proxy.Host = proxy.Server;
    ftp_->Proxy.Port = static_cast<uint16_t>(proxy.Port);
    ftp_->Proxy.Username = proxy.Username;
    ftp_->Proxy.Password = proxy.Password;
  }
}

TFtpServerDirs::~TFtpServerDirs() { Close(); }

std::string TFtpServerDirs::FailureText() {
  // The server's reply with its code where there was one ("550 ..."), else
  // the connection's own error text.
  std::string text = ftp_->LastResponseString();
  ftp_->IndyError();  // read: the next failure stores its own text
  return text.empty() ? std::string(_("Unknown or other error")) : text;
}

TFtpDirReply TFtpServerDirs::Failed(TFtpDirReply Reply) {
  Reply.Ok = false;
  // A cancel reaches the client's caller as a failed call like any other, so the flag, not the
  // client's error text, decides what the user is told.
  Reply.Cancelled = cancel_.Cancelled();
  Reply.Names.clear();
  Reply.Error = Reply.Cancelled ? std::string(_("Cancelled by the user")) : FailureText();
  return Reply;
}

TFtpDirReply TFtpServerDirs::Open(const std::string& Directory) {
  TNetCancelScope scope(cancel_);
  TFtpDirReply reply;
  reply.Kind = TFtpDirReply::Opened;
  if (!ftp_->DoConnect(1, false)) {
    reply = Failed(reply);
    if (!reply.Cancelled) reply.Error = std::string(_("Connection to FTP server failed")) + "\n" + reply.Error;
    return reply;
  }
  const std::string dir = DosToFtpPath(Directory);
  // A folder that cannot be entered does not fail the call unless it was cancelled; ReadCurrentDir
  // then reports where the client really is.
  if (!dir.empty() && !ftp_->ChangeToDir(dir) && cancel_.Cancelled()) return Failed(reply);
  std::string current;
  if (!ftp_->ReadCurrentDir(current)) return Failed(reply);
  reply.Ok = true;
  reply.Path = current.empty() ? "/" : current;
  return reply;
}

TFtpDirReply TFtpServerDirs::List(const std::string& Path) {
  TNetCancelScope scope(cancel_);
  TFtpDirReply reply;
  reply.Kind = TFtpDirReply::Listed;
  reply.Path = Path;
  TDirectoryList dirs;
  // GetDirList lists the current folder, so Path has to be entered first, and the client stays
  // there afterwards.
  if (!ftp_->ChangeToDir(Path) || !ftp_->GetDirList(dirs)) return Failed(reply);
  for (int i = 0; i < dirs.Count(); ++i) reply.Names.push_back(dirs.Strings(i));
  SortFolderNames(reply.Names);
  reply.Ok = true;
  return reply;
}

TFtpDirReply TFtpServerDirs::Enter(const std::string& Path) {
  TNetCancelScope scope(cancel_);
  TFtpDirReply reply;
  reply.Kind = TFtpDirReply::Entered;
  std::string current;
  if (!ftp_->ChangeToDir(Path) || !ftp_->ReadCurrentDir(current)) return Failed(reply);
  reply.Ok = true;
  // The path comes from the client's answer, not from the request, as the two may differ.
  reply.Path = current.empty() ? "/" : current;
  return reply;
}

void TFtpServerDirs::Close() {
  TNetCancelScope scope(cancel_);
  ftp_->Disconnect(ftp_->Connected());
}

// ---------------------------------------------------------------------------

TFtpDirWorker::TFtpDirWorker(std::unique_ptr<IFtpDirSource> Source, TDeliver Deliver)
    : source_(std::move(Source)), deliver_(std::move(Deliver)) {
  // Started in the body, when the members that Run uses have been constructed.
  thread_ = std::thread([this] { Run(); });
}

TFtpDirWorker::~TFtpDirWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the worker cannot miss it between testing its condition and falling
    // asleep.
    stop_ = true;
  }
  Cancel();
  wake_.notify_all();
  // Run still answers the queued requests before it ends, so what the callback uses has to live
  // until this join returns.
  thread_.join();
}

void TFtpDirWorker::Open(const std::string& Directory, int Tag) {
  Queue([this, Directory] { return source_->Open(Directory); }, TFtpDirReply::Opened, Directory, Tag);
}

void TFtpDirWorker::List(const std::string& Path, int Tag) {
  Queue([this, Path] { return source_->List(Path); }, TFtpDirReply::Listed, Path, Tag);
}

void TFtpDirWorker::Enter(const std::string& Path, int Tag) {
  Queue([this, Path] { return source_->Enter(Path); }, TFtpDirReply::Entered, Path, Tag);
}

void TFtpDirWorker::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  // The flag is set before the source is told: when the running call returns early, Run already
  // sees the next request as cancelled.
  source_->Cancel();
  wake_.notify_all();
}

void TFtpDirWorker::Queue(std::function<TFtpDirReply()> Call, TFtpDirReply::TKind Kind, const std::string& Path,
                          int Tag) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({std::move(Call), Kind, Path, Tag});
  }
  wake_.notify_all();
}

void TFtpDirWorker::Run() {
  for (;;) {
    TRequest request;
    bool cancelled = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // An empty queue here means stop_ is set. Leaving only then gives each queued request its
      // reply.
      if (queue_.empty()) break;
      request = std::move(queue_.front());
      queue_.pop_front();
      // Copied under the lock, because the call and its delivery run without it; Queue and Cancel
      // therefore never wait for the server.
      cancelled = cancelled_;
    }
    TFtpDirReply reply;
    if (cancelled) {
      reply.Kind = request.Kind;
      reply.Path = request.Path;
      reply.Cancelled = true;
      reply.Error = _("Cancelled by the user");
    } else {
      reply = request.Call();
    }
    // The source knows nothing of tags, so both branches get theirs here.
    reply.Tag = request.Tag;
    if (deliver_) deliver_(std::move(reply));
  }
  // Logging out on this thread, after the last call, keeps the client's commands in one sequence.
  source_->Close();
}
