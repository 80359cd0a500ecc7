#pragma once
// The program's mail sender: report mails after a run, the test mail of the
// mail settings and the error mails of the satellites all go through one
// TmMailer. Callers fill its properties, call Send and read ErrorList; Send
// never raises.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "transfer/SmtpClient.h"

// The TLS mode of a mail connection; the ordinals are stored in task files.
enum TSecTransfer { stNone, stExplicit, stRequired, stImplicit };

enum TContentType { ctAscii, ctHtml, ctUtf8 };

enum TMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

enum TSendErrorType { seUnknown, seSmtp, seFailedRecipient, seNoSecure };

struct TSendError {
  TSendErrorType ErrType = seUnknown;
  std::string ErrMsg;
};
using TSendErrors = std::vector<TSendError>;

// Asked for the password of the client key file.
using TGetPassword = std::function<void(std::string& APassword)>;

// A display name and an address.
struct TEmailAddressItem {
  std::string Name;
  std::string Address;
  // "Name <address>", or the address alone.
  std::string Text() const;
};

class TEmailAddressList {
public:
  std::vector<TEmailAddressItem> Items;

  void Clear() { Items.clear(); }
  void Add(const TEmailAddressItem& item) { Items.push_back(item); }
  size_t Count() const { return Items.size(); }
  // The list as comma text of TEmailAddressItem::Text().
  std::string EMailAddresses() const;
  // Replaces the list with the entries of a comma text: "a@b.org",
  // "Name <a@b.org>", "\"Last, First\" <a@b.org>"; empty entries are skipped.
  void SetEMailAddresses(const std::string& text);
};

// The attached files: one line each, the local file, a "|" (the last one of
// the line, as a file name may hold one) and an optional MIME type
// ("text/plain; charset=utf-8") or short type ("zip" stands for
// "application/zip"); without a type it comes from the file's extension.
class TAttachement {
public:
  std::vector<std::string> AttachedFiles;
  void Clear() { AttachedFiles.clear(); }
};

class TmMailer {
public:
  // No client certificate, so no TLS.
  TmMailer();
  // Path: the folder of the root certificate file Root (trusted beside the
  // system's store), the client certificate Cert and its key Key, whose
  // password is Pwd. TLS is available when the three are named and exist
  // and a TLS context can be made with them.
  TmMailer(const std::string& Path, const std::string& Root, const std::string& Cert,
           const std::string& Key, const std::string& Pwd);
  ~TmMailer();
  TmMailer(const TmMailer&) = delete;
  TmMailer& operator=(const TmMailer&) = delete;

  const std::string& About() const;

  std::string Host;
  int Port = 25;
  std::string UserId;
  std::string Password;  // never logged
  // Used with EHLO only when it is a fully qualified name (see TSmtpClient).
  std::string HeloName = "Test";
  TMessagePriority Priority = mpNormal;
  TEmailAddressItem From;
  TEmailAddressList Recipients;
  TEmailAddressList CCList;
  TEmailAddressList BCCList;
  std::vector<std::string> Body;
  std::vector<std::string> HTMLBody;
  std::string Subject;
  TContentType ContentType = ctAscii;
  TAttachement Attachments;
  bool ContinueOnFailedRecipient = false;
  // The server's certificate must lead to a trusted root and name the host.
  // Switching it off is the user's explicit choice for a server with a
  // certificate of its own making.
  bool VerifyServerCertificate = true;
  int ConnectTimeout = 30000;  // ms
  int ReadTimeout = 30000;     // ms

  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  TWorkEvent OnSending;
  TWorkBeginEvent OnBeginSend;  // the size is that of the whole message
  TWorkEndEvent OnEndSend;
  TGetPassword OnSSLPassword;

  void SetSecureTransfer(TSecTransfer value);
  bool TLSAvail() const { return tlsAvail_; }
  const TSendErrors& ErrorList() const { return errors_; }

  // The protocol log: by default "SmtpLog.txt" in the program's private
  // temporary folder; lines are appended while it is switched on.
  const std::string& Logname() const { return logName_; }
  void SetLogname(const std::string& name);
  void SetWriteLogFile(bool on);

  void ClearBody() { Body.clear(); }
  void AddToBody(const std::string& text) { Body.push_back(text); }
  void ClearExtraHeaders() { extraHeaders_.clear(); }
  // Sets header id to contents, replacing an earlier value of that name.
  void AddExtraHeader(const std::string& id, const std::string& contents);

  // Builds the message and writes it to a file (atomically); false on any
  // error.
  bool SaveToFile(const std::string& fileName);
  // Builds and sends the message; true when ErrorList stayed empty.
  bool Send();

private:
  struct TBuiltMessage {
    std::string Text;
    bool EightBit = false;  // bytes above 127 in the message
  };
  TBuiltMessage BuildMessage(bool allow8Bit) const;
  TTlsClientConfig TlsConfig() const;
  void AddError(TSendErrorType type, const std::string& msg);
  void WriteLog(const char* kind, const std::string& text);
  bool FailedRecipient(const std::string& address, const std::string& text);

  std::string rootFile_, certFile_, keyFile_;
  std::string certPwd_;
  bool tlsAvail_ = false;
  TSecTransfer secure_ = stNone;
  std::vector<std::pair<std::string, std::string>> extraHeaders_;
  TSendErrors errors_;
  std::string logName_;
  bool logOn_ = false;
  TFsFd logFd_;
};
