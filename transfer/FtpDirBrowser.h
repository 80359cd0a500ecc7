#pragma once
// The remote folder browser of the FTP settings as plain logic: a source of
// folder listings (IFtpDirSource), its implementation on a real server
// (TFtpServerDirs), and a worker (TFtpDirWorker) that runs the source's
// calls on a thread of its own, one at a time and in order, so a window that
// shows the tree never waits for the server. A cancel ends the running call
// and every later one at once, also when the server has stopped answering.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "transfer/FtpParams.h"
#include "transfer/FtpUtils.h"

struct TFtpDirReply {
  enum TKind { Opened, Listed, Entered };
  TKind Kind = Opened;
  int Tag = 0;             // the caller's, handed back
  bool Ok = false;
  bool Cancelled = false;  // ended by Cancel (Ok is false)
  // Opened, Entered: the remote folder now current; Listed: the folder listed.
  std::string Path;
  std::vector<std::string> Names;  // Listed: the sub-folders, sorted
  std::string Error;               // when not Ok: what went wrong, for the user
};

// What the browser asks of a server. Paths are absolute remote paths.
class IFtpDirSource {
public:
  virtual ~IFtpDirSource() = default;
  // Connects, logs in and enters Directory; a Directory that is empty or
  // cannot be entered leaves the login folder current (browsing never
  // creates folders).
  virtual TFtpDirReply Open(const std::string& Directory) = 0;
  // The sub-folders of Path.
  virtual TFtpDirReply List(const std::string& Path) = 0;
  // Enters Path.
  virtual TFtpDirReply Enter(const std::string& Path) = 0;
  // Logs out (QUIT) when connected.
  virtual void Close() = 0;
  // From any thread: the running call and every later one end at once with
  // Cancelled.
  virtual void Cancel() = 0;
};

// The sub-folders in the order the tree shows them: alphabetically, case
// ignored, then by their bytes.
void SortFolderNames(std::vector<std::string>& Names);
// The parent of a remote folder ("/a/b" gives "/a", "/a" and "/" give "/").
std::string FtpParentDir(const std::string& Dir);

class TFtpServerDirs final : public IFtpDirSource {
public:
  // Params: the settings being edited (passwords in clear text). LogName:
  // the protocol log, none when empty. Confirm is asked, on the thread that
  // calls Open, about a server certificate that neither the system's store
  // nor the stored fingerprint vouches for, whatever check the settings
  // name: browsing is how the user meets a server's certificate first. The
  // question comes inside the handshake, before the user name is sent.
  // Without Confirm such a certificate is refused.
  TFtpServerDirs(const TFtpParams& Params, const TCertInfos& Certs, const std::string& LogName,
                 TConfirmPeerCert Confirm);
  ~TFtpServerDirs() override;

  TFtpDirReply Open(const std::string& Directory) override;
  TFtpDirReply List(const std::string& Path) override;
  TFtpDirReply Enter(const std::string& Path) override;
  void Close() override;
  void Cancel() override { cancel_.Cancel(); }

  // The client (tests read what it saw).
  const TExtFtp& Client() const { return *ftp_; }

private:
  // The error text of the last failure (the server's reply where it gave
  // one).
  std::string FailureText();
  TFtpDirReply Failed(TFtpDirReply Reply);

  TFtpParams params_;
  std::unique_ptr<TExtFtp> ftp_;
  TNetCancel cancel_;
};

class TFtpDirWorker {
public:
  // Deliver gets each reply on the worker thread, in the order asked.
  using TDeliver = std::function<void(TFtpDirReply)>;
  TFtpDirWorker(std::unique_ptr<IFtpDirSource> Source, TDeliver Deliver);
  // Cancels what is still to come and waits for the thread, which the
  // cancel has already freed from any wait for the server.
  ~TFtpDirWorker();
  TFtpDirWorker(const TFtpDirWorker&) = delete;
  TFtpDirWorker& operator=(const TFtpDirWorker&) = delete;

  void Open(const std::string& Directory, int Tag = 0);
  void List(const std::string& Path, int Tag = 0);
  void Enter(const std::string& Path, int Tag = 0);
  // Any thread: ends the running call and drops the queued ones (they are
  // delivered as cancelled, so the caller can tidy up).
  void Cancel();

private:
  void Queue(std::function<TFtpDirReply()> Call, TFtpDirReply::TKind Kind, const std::string& Path, int Tag);
  void Run();

  struct TRequest {
    std::function<TFtpDirReply()> Call;
    TFtpDirReply::TKind Kind;
    std::string Path;
    int Tag;
  };
  std::unique_ptr<IFtpDirSource> source_;
  TDeliver deliver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TRequest> queue_;
  bool stop_ = false;
  bool cancelled_ = false;
  std::thread thread_;
};
