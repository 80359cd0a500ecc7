#pragma once
// The FTP and FTPS client the program's own FTP connection builds on. It
// keeps the state a run needs between calls: the control connection, the
// last reply and command, the server's features, TLS on the control and the
// data connections (a data connection resumes the control connection's TLS
// session, which servers such as vsftpd insist on).
//
// Failures raise the network errors of platform/Socket.h, platform/Tls.h and
// transfer/LineConnection.h (ESocketError, EConnectionClosed, ENetTimeout,
// ETlsError, EReplyError, EProtocolError; all derive from ENetError). A
// failure of a local stream during a transfer passes through as it is.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FileTimes.h"
#include "core/Streams.h"
#include "transfer/FtpListing.h"
#include "transfer/LineConnection.h"

// A listing given up for its size or its duration: a server that sends
// without end, or trickles, must not hold the client for ever nor fill its
// memory. The text names the folder.
class EListingLimit : public EProtocolError {
public:
  using EProtocolError::EProtocolError;
};

// The server stopped taking an upload (it reset the data connection while
// bytes were still coming) and ended it with 426: it could not store what
// it took, as when its disk is full (pyftpdlib then says no more than
// "426 None; transfer aborted."). Trying again fills the time only.
class EUploadStopped : public EReplyError {
public:
  using EReplyError::EReplyError;
};

enum class TFtpTlsMode {
  None,      // plain text throughout
  Explicit,  // AUTH TLS; plain only when the server refuses AUTH (never after it agreed)
  Required,  // AUTH TLS, and the connection fails when the server refuses it
  Implicit,  // TLS from the first byte (usually port 990)
};

// PROT C or PROT P for data connections (only with TLS on the control
// connection).
enum class TFtpDataProtection { Clear, Private };

// Login sequences through an FTP proxy or firewall. The ordinals are stored
// in task files; keep their order.
enum TFtpProxyType {
  fpcmNone,                // no proxy
  fpcmUserSite,            // [USER/PASS proxy user], USER user@host, PASS password
  fpcmSite,                // USER/PASS proxy user, SITE host, USER user, PASS password
  fpcmOpen,                // [USER/PASS proxy user], OPEN host, USER user, PASS password
  fpcmUserPass,            // USER user@proxyuser@host, PASS password@proxypassword
  fpcmTransparent,         // USER/PASS proxy user, then USER/PASS user
  fpcmUserHostFireWallID,  // USER user@host proxyuser, PASS password, ACCT proxypassword on 332
};

// Whose password a refused login (reply 530) concerns: the FTP server's,
// the proxy's own, or, where one login carries both, either of them.
enum class TFtpRefusedLogin { None, Server, Proxy, Either };

struct TFtpProxySettings {
  TFtpProxyType ProxyType = fpcmNone;
  std::string Host;
  uint16_t Port = 2121;
  std::string Username;
  std::string Password;
};

enum class TWorkMode { Read, Write };
// count: bytes moved so far in this transfer.
using TWorkEvent = std::function<void(TWorkMode mode, int64_t count)>;
// total: bytes the transfer will move, -1 when unknown.
using TWorkBeginEvent = std::function<void(TWorkMode mode, int64_t total)>;
using TWorkEndEvent = std::function<void(TWorkMode mode)>;

// A change refused because the client only reads (TFtpClient::ReadOnly).
class EReadOnlyRefusal : public ENetError {
public:
  explicit EReadOnlyRefusal(const std::string& command)
      : ENetError("Not sent (the connection only reads): " + command) {}
};

class TFtpClient {
public:
  TFtpClient();
  virtual ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  // --- Settings, read by Connect -----------------------------------------
  std::string Host;
  uint16_t Port = 21;
  std::string Username;
  std::string Password;  // never logged, never part of an error text
  TIpVersion IPVersion = TIpVersion::Any;
  TFtpTlsMode TlsMode = TFtpTlsMode::None;
  // Trust, client certificate files and the verification callback (which
  // sees the certificate before USER is sent).
  TTlsClientConfig TlsConfig;
  TFtpProxySettings Proxy;
  bool UseHost = false;  // HOST before the login
  int ConnectTimeout = 60000;  // ms
  int ReadTimeout = 60000;     // ms, each wait for a reply or for data
  int ListenTimeout = 60000;   // ms, active mode: wait for the server's data connection
  // Bounds on one listing (LIST, NLST, MLSD): the entries kept, the bytes
  // received, and the time from the command to the listing's end (ms).
  // Beyond any of them the listing fails with EListingLimit.
  size_t MaxListingEntries = 250000;
  int64_t MaxListingBytes = int64_t(64) << 20;
  int ListingTimeout = 600000;

  // --- Settings that count from the next command on ----------------------
  bool Passive = true;
  // EPSV/EPRT instead of PASV/PORT (always used over IPv6).
  bool UseExtendedDataPort = false;
  // MLSD listings when the server announces them.
  bool UseMLS = true;
  // With TLS on the control connection; PROT is sent before the next data
  // connection when it changed.
  TFtpDataProtection DataProtection = TFtpDataProtection::Private;
  // TCP keep-alive probes on the control connection while a transfer runs,
  // so routers do not drop the idle control connection of a long transfer.
  bool KeepAlive = false;
  int KeepAliveIdleMs = 30000;
  int KeepAliveIntervalMs = 10000;
  // Nothing on the server may change: uploads, new folders, deletions,
  // renames and new time stamps raise EReadOnlyRefusal without a command
  // being sent. Connecting, listing, reading and changing folders work.
  bool ReadOnly = false;

  // --- Events --------------------------------------------------------------
  TProtocolLogEvent OnLog;
  TWorkBeginEvent OnWorkBegin;
  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;
  std::function<void()> OnAfterClientLogin;

  // --- Connection ----------------------------------------------------------
  // Connects, starts TLS as TlsMode says, reads the greeting, logs in
  // (through the proxy when one is set), reads the features, sets PBSZ/PROT
  // and TYPE I, then calls AfterClientLogin. On failure the connection is
  // closed again and the error raised.
  void Connect();
  // QUIT (when sendQuit and connected), then closes. Never raises.
  void Disconnect(bool sendQuit = true);
  // The control connection is open and the server has not hung up.
  bool Connected() const;
  // The control connection is encrypted.
  bool TlsActive() const;
  // The server's certificate; nullptr without TLS.
  const TTlsPeerCert* PeerCertificate() const;
  const std::string& Greeting() const { return greeting_; }
  // Whose login the last Connect was refused (None when no login was).
  TFtpRefusedLogin RefusedLogin() const { return refusedLogin_; }

  // --- Replies ---------------------------------------------------------------
  const TReply& LastReply() const { return control_.LastReply(); }
  int LastResponseCode() const { return control_.LastResponseCode(); }
  // "550 No such file": code and first text line.
  std::string LastResponseText() const { return control_.LastReply().CodeAndText(); }
  // The last command as logged (passwords masked).
  const std::string& LastCommand() const { return control_.LastCommand(); }

  // --- Features ----------------------------------------------------------------
  // The FEAT lines, trimmed, without the reply's first and last line.
  const std::vector<std::string>& Capabilities() const { return features_; }
  // The feature list holds a line whose first word is name (case ignored).
  bool HasFeature(const std::string& name) const;
  // UseMLS and the server announces MLSD (MLST).
  bool CanUseMLS() const;
  // Asks FEAT again (the list becomes empty when the server refuses it).
  void ReadFeatures();

  // How names and texts travel (UTF-8, Windows-1252 or ASCII).
  TWireEncoding Encoding() const { return control_.Encoding; }
  void SetEncoding(TWireEncoding encoding) { control_.Encoding = encoding; }

  // --- Commands ----------------------------------------------------------------
  // Any command; the reply is returned whatever its code.
  const TReply& SendCmd(const std::string& line);
  // As SendCmd; EReplyError unless the reply's code is one of okCodes.
  const TReply& SendCmdExpect(const std::string& line, std::initializer_list<int> okCodes);
  const TReply& Opts(const std::string& text);  // "OPTS " + text
  const TReply& Site(const std::string& text);  // "SITE " + text
  void Noop();
  // ABOR between transfers (225 or 226 expected).
  void Abort();

  std::string RetrieveCurrentDir();                // PWD, the quoted path
  void ChangeDir(const std::string& dir);          // CWD
  void ChangeDirUp();                              // CDUP
  void MakeDir(const std::string& dir);            // MKD
  void RemoveDir(const std::string& dir);          // RMD
  void Delete(const std::string& name);            // DELE
  void Rename(const std::string& from, const std::string& to);  // RNFR, RNTO
  // SIZE; -1 when the server gives no size.
  int64_t Size(const std::string& name);
  // MDTM; the time in UTC, 0 when the server gives none.
  TDateTime ModifiedTimeGMT(const std::string& name);
  // MFMT (or the MDTM form with a time when MFMT is not announced).
  void SetModTimeGMT(const std::string& name, TDateTime utc);
  // As SetModTimeGMT for a local time (converted with the local zone).
  void SetModTime(const std::string& name, TDateTime local);

  // --- Listings (over a data connection) ----------------------------------------
  // Each is read as it streams in and kept within the listing bounds above;
  // an empty line is no entry.
  std::vector<std::string> List(const std::string& path = {});         // LIST lines
  std::vector<std::string> NameList(const std::string& path = {});     // NLST lines
  std::vector<std::string> MachineList(const std::string& path = {});  // MLSD lines
  // MLSD when CanUseMLS(), else LIST, parsed line by line as it comes;
  // lines that cannot be parsed and MLSD's cdir/pdir entries are left out
  // (and do not count as entries).
  std::vector<TFtpListItem> DirectoryListing(const std::string& path = {});

  // --- Transfers ------------------------------------------------------------------
  // RETR into dest at its current position (REST first when restartAt > 0).
  void Get(const std::string& remote, TStream& dest, int64_t restartAt = 0);
  // STOR (or APPE) of source from its current position to its end. A
  // server that drops the data connection while the upload is under way and
  // then answers 426 raises EUploadStopped.
  void Put(TStream& source, const std::string& remote, bool append = false);

protected:
  // After a successful login: fires OnAfterClientLogin. Subclasses extend it.
  virtual void AfterClientLogin();
  TLineConnection& Control() { return control_; }
  // How a listing's error names its folder: the path asked for, or, for
  // the current folder, what a subclass knows of it.
  virtual std::string ListingFolder(const std::string& path) const;

private:
  void Login();
  void LoginAs(const std::string& user, const std::string& password, const std::string& account);
  void SetupDataProtection();
  // Runs a listing command and hands each non-empty line (decoded, without
  // CR LF) to onLine, which says whether it kept the line as an entry.
  void ReadListing(const std::string& verb, const std::string& path,
                   const std::function<bool(std::string&& line)>& onLine);
  std::vector<std::string> ListingLines(const char* verb, const std::string& path);
  // Runs one data command: opens the data connection, sends the command and
  // hands the connection to body, then reads the final reply.
  void RunDataCommand(const std::string& command, const std::function<void(TNetChannel&)>& body,
                      int64_t restartAt = 0);
  void OpenPassive(TNetChannel& data);
  TSocket OpenActiveListener();
  bool Extended() const;
  void EnsureConnected() const;
  // Raises EReadOnlyRefusal for command when the client only reads.
  void RefuseWhenReadOnly(const std::string& command) const;

  TLineConnection control_;
  TTlsContextPtr tls_;
  std::string tlsServerName_;  // the name the certificate was checked against
  std::string greeting_;
  std::vector<std::string> features_;
  bool protSent_ = false;
  TFtpDataProtection protState_ = TFtpDataProtection::Clear;
  TFtpRefusedLogin refusedLogin_ = TFtpRefusedLogin::None;
};
