/*
 * Runs the control side of the FTP client: settings, TLS and the certificate decision, name
 * encoding, the log, error texts and reconnecting. SetParams stores the settings, and DoConnect
 * builds the TLS configuration from them, connects with retries, agrees on the encoding and reads
 * the current directory. ReConnect adds the return to a given directory, and the transfer loops
 * reach it through RetryReconnect. JudgeCertificate is called back during the handshake and
 * reports a refusal to DoConnect through fCertRefused. The first error stays in fIdError until
 * IndyError reads it or a new DoConnect clears it.
 */
#include "transfer/FtpUtils.h"

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/ErrorTexts.h"
#include "core/LogFiles.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "transfer/FtpParams.h"

namespace {

TDateTime NowLocal() {
  TDateTime now = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), now);
  return now;
}

// Local time with milliseconds. strftime has no field for them, so they are the remainder of the
// epoch count: 1234567 ms gives ".567", and 7 is padded to ".007".
std::string LogStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d", buf, static_cast<int>(ms));
  return out;
}

const char* LogPrefix(TLogKind Kind) {
  switch (Kind) {
    case TLogKind::Sent: return "Sent ";
    case TLogKind::Received: return "Recv ";
    case TLogKind::Status: return "Stat ";
    case TLogKind::Error: return "Err  ";
  }
  return "";
}

// Passwords are masked before a command is logged; this catches a password
// that shows up anywhere else (an echoing server, an error text).
std::string HidePassword(std::string Line, const std::string& Password) {
  // An empty or very short password would match ordinary parts of a line, so below four characters
  // nothing is replaced.
  if (Password.size() < 4) return Line;
  return ReplaceAllText(Line, Password, "***");
}

}  // namespace

// ---------------------------------------------------------------------------

bool IsFtpConnectionLoss(const std::exception& E) {
  // Has to come before the wider TLS test: a rejected certificate is not a lost connection, and
  // Flush and Fill use this result to decide whether to try again.
  if (dynamic_cast<const ETlsVerifyError*>(&E)) return false;
  return dynamic_cast<const ESocketError*>(&E) || dynamic_cast<const EConnectionClosed*>(&E) ||
         dynamic_cast<const ETlsError*>(&E);
}

void ClearCertInfo(TCerticateInfo& Info) {
  Info = TCerticateInfo();
  Info.ValidUntil = NowLocal();
}

TCerticateInfo MakeCertInfo(const TTlsPeerCert& Cert, const std::string& ServerName) {
  TCerticateInfo info;
  info.Server = ServerName;
  info.Version = Cert.Version;
  info.SerialNumber = Cert.SerialNumber;
  info.Issuer = Cert.Issuer;
  info.Fingerprint = Cert.Md5Fingerprint;
  info.ValidUntil = 0;
  // NotAfter counts seconds since 1970, while the conversion wants file time ticks since 1601, so
  // the seconds are scaled and added to the epoch's tick value. A certificate without an end date
  // keeps ValidUntil at 0.
  if (Cert.NotAfter > 0) {
    FileTimeToLocalDateTime(kUnixEpochAsFileTime + static_cast<uint64_t>(Cert.NotAfter) * kFileTimeTicksPerSecond,
                            info.ValidUntil);
  }
  return info;
}

bool ConfirmCertByMessageBox(const TCerticateInfo& ACertInfo) {
  std::string issuer = ACertInfo.Issuer;
  // The leading slash goes first, or it would turn into a leading comma: "/C=DE/O=Example" becomes
  // "C=DE, O=Example".
  if (!issuer.empty() && issuer.front() == '/') issuer.erase(0, 1);
  issuer = ReplaceAllText(issuer, "/", ", ");
  const std::string text =
      SafeFormat(_("Accept server certificate|Please confirm that you trust this certificate\n\n"
                   "Server: %s\nIssuer: %s\nSerial number: %s\nMD5 fingerprint: %s"),
                 {ACertInfo.Server, issuer, ACertInfo.SerialNumber, ACertInfo.Fingerprint});
  return ConfirmDialog(text);
}

namespace {

std::mutex& CertQuestionMutex() {
  static std::mutex M;
  return M;
}

TConfirmPeerCert& CertQuestionHandler() {
  static TConfirmPeerCert Handler;
  return Handler;
}

}  // namespace

// Replaces the question for the whole process. An empty handler brings back the message box.
void SetCertQuestionHandler(TConfirmPeerCert Handler) {
  const std::lock_guard<std::mutex> Lock(CertQuestionMutex());
  CertQuestionHandler() = std::move(Handler);
}

bool AskCertQuestion(const TCerticateInfo& ACertInfo) {
  // The handler is copied under the lock and called after it is released. The question may wait
  // long for an answer, and a handler that calls SetCertQuestionHandler would otherwise block on
  // the mutex its own thread holds.
  TConfirmPeerCert Handler;
  {
    const std::lock_guard<std::mutex> Lock(CertQuestionMutex());
    Handler = CertQuestionHandler();
  }
  return Handler ? Handler(ACertInfo) : ConfirmCertByMessageBox(ACertInfo);
}

// ---------------------------------------------------------------------------

TExtFtp::TExtFtp() { Init(); }

TExtFtp::TExtFtp(const std::string& Path, const std::string& Root, const std::string& Cert,
                 const std::string& Key, const std::string& Pwd) {
  Init();
  // An empty name stays empty instead of becoming the bare directory, because PrepareTls takes an
  // empty name as "not configured".
  auto full = [&](const std::string& name) {
    if (name.empty()) return std::string();
    return Path.empty() ? name : AddPathDelimiter(Path) + name;
  };
  fRoot = full(Root);
  fCert = full(Cert);
  fKey = full(Key);
  fCertPwd = Pwd;
}

TExtFtp::~TExtFtp() {
  // Disconnecting comes first so that what the closing connection reports can still reach the log.
  Disconnect(false);
  SetWriteLogFile(false);
}

void TExtFtp::Init() {
  UseMLS = true;
  Passive = true;
  UseHost = true;
  KeepAlive = false;
  KeepAliveIdleMs = 30000;
  KeepAliveIntervalMs = 10000;
  // The client certificate is optional, so TLS only needs OpenSSL itself.
  fTLS = TTlsContext::Available();
  ClearCertInfo(fCertInfo);
  fLogName = GetSettingsDir() + kFtpLogName;
  // The callback holds this object's address, so the object must stay where it was constructed.
  OnLog = [this](TLogKind kind, const std::string& line) { WriteLog(kind, line); };
  fEncoding = Encoding();
}

// --- Configuration -------------------------------------------------------------

void TExtFtp::SetParams(const TFtpParams& FtpPar) {
  SetSecureTransfer(FtpPar.SecureMode);
  Host = FtpPar.Host;
  // Only the low 16 bits are kept: 65557 becomes 21.
  Port = static_cast<uint16_t>(FtpPar.Port & 0xFFFF);
  Passive = FtpPar.Passive;
  fForceUtf8 = FtpPar.ForceUtf8;
  fUseKeepAlive = FtpPar.KeepAlive != 0;
  SetUseIPv6(FtpPar.UseIPv6);
  fUseOpts = FtpPar.UseOpts;
  fUseExts = FtpPar.UseExts;
  UseHost = FtpPar.UseHost;
  Username = FtpPar.Username;
  fVerifyPeerMode = FtpPar.CertVerify;
  fPeerFingerprint = FtpPar.Fingerprint;
  SetWriteLogFile(FtpPar.WriteLog);
  CMode = FtpPar.CaseMode;
  fQuotes = FtpPar.Quotes;
  fRepl = FtpPar.InvalidChars;
  // A disabled offset is stored as 0, so the time stamp methods can apply it without asking
  // whether it is in use.
  fTimeOffset = FtpPar.UseTimeOffset ? FtpPar.TimeOffset : 0;
  ConnectTimeout = FtpPar.ConnTimeout;
  ReadTimeout = FtpPar.ResponseTimeOut;
  ListenTimeout = FtpPar.ResponseTimeOut;
}

void TExtFtp::SetSecureTransfer(int Value) {
  // Negative values count as 0, no TLS. 1 uses TLS when the server offers it and falls back to
  // clear text when OpenSSL is absent, 2 insists on it, and anything higher means implicit TLS.
  fSecureMode = Value < 0 ? 0 : Value;
  DataProtection = TFtpDataProtection::Private;
  if (fSecureMode == 0 || (fSecureMode == 1 && !fTLS)) {
    TlsMode = TFtpTlsMode::None;
    return;
  }
  // Without OpenSSL a required TLS connection fails when it is made; it is
  // never turned into a clear-text one.
  TlsMode = fSecureMode == 1 ? TFtpTlsMode::Explicit
            : fSecureMode == 2 ? TFtpTlsMode::Required
                               : TFtpTlsMode::Implicit;
}

bool TExtFtp::UseIPv6() const { return IPVersion == TIpVersion::V6; }

void TExtFtp::SetUseIPv6(bool Value) {
  fUseIPv6 = Value;
  IPVersion = Value ? TIpVersion::V6 : TIpVersion::V4;
}

void TExtFtp::SetTempDir(const std::string& Value) { fTmpDir = AddPathDelimiter(Value); }

TFtpEncoding TExtFtp::Encoding() {
  switch (TFtpClient::Encoding()) {
    case TWireEncoding::Utf8: fEncoding = feUtf8; break;
    case TWireEncoding::Ansi: fEncoding = fe8Bit; break;
    case TWireEncoding::Ascii: fEncoding = feASCII; break;
  }
  return fEncoding;
}

void TExtFtp::SetEncoding(TFtpEncoding Value) {
  if (Value != fEncoding) ForceEncoding(Value, fUseOpts);
}

void TExtFtp::ForceEncoding(TFtpEncoding Value, bool UseOpts) {
  // Commands go out only when allowed and connected; otherwise just the local encoding changes.
  // For UTF-8 a reply other than 200 or 220 leads to the older "UTF-8 NLST" form, whose reply is
  // not examined. If a command throws, the encoding stays as it was.
  const bool talk = UseOpts && Connected();
  if (Value == feUtf8) {
    if (talk) {
      const int code = Opts("UTF8 ON").Code;
      if (code != 200 && code != 220) Opts("UTF-8 NLST");
    }
    TFtpClient::SetEncoding(TWireEncoding::Utf8);
  } else {
    if (talk) Opts("UTF8 OFF");
    TFtpClient::SetEncoding(Value == fe8Bit ? TWireEncoding::Ansi : TWireEncoding::Ascii);
  }
  fEncoding = Value;
}

void TExtFtp::SetLogname(const std::string& Value) {
  std::lock_guard<std::mutex> lock(fLogMutex);
  fLogName = Value;
  // A new name does not switch logging on; an empty one switches it off.
  fLogActive = fLogActive && !fLogName.empty();
}

void TExtFtp::SetWriteLogFile(bool Value) {
  std::lock_guard<std::mutex> lock(fLogMutex);
  fLogActive = Value && !fLogName.empty();
}

void TExtFtp::WriteLog(TLogKind Kind, const std::string& Line) {
  // The mutex is not recursive, so nothing called while it is held may write to the log itself.
  std::lock_guard<std::mutex> lock(fLogMutex);
  if (!fLogActive) return;
  // Masking comes before escaping, since escaping could change the password's characters and the
  // search would miss it.
  std::string text = HidePassword(HidePassword(Line, Password), Proxy.Password);
  text = LogStamp() + " " + LogPrefix(Kind) + EscapeLogText(text) + "\n";
  // Opened for each line, so a log deleted or moved by the user while the
  // connection is open starts again instead of writing into the void.
  TFsFd fd;
  if (OpenLogForAppend(fLogName, fd) != 0) return;
  int64_t written = 0;
  FsWriteAll(fd.Get(), text.data(), static_cast<int64_t>(text.size()), written);
}

// --- Texts -----------------------------------------------------------------------

std::string TExtFtp::ServerName() const {
  const std::string scheme = fTLS && fSecureMode > 0 ? "ftps" : "ftp";
  const std::string port = std::to_string(Port);
  // An IPv6 literal contains colons, and the brackets keep them apart from the one before the
  // port.
  if (UseIPv6() || Host.find(':') != std::string::npos) return scheme + "://[" + Host + "]:" + port;
  return scheme + "://" + Host + ":" + port;
}

std::string TExtFtp::CapabilitiesString() const {
  std::string s;
  for (const std::string& f : Capabilities()) {
    if (!s.empty()) s += ',';
    s += QuoteIfNeeded(f, " ,\"");
  }
  return s;
}

void TExtFtp::SetIndyError(const std::string& Text) {
  // The first error wins: what fails afterwards is usually a consequence of it. A caller that
  // wants to store another text has to clear fIdError first.
  if (!fIdError.empty()) return;
  std::string t = Trim(Text);
  // A refused command raises its reply's text: that reply goes with the
  // error. Any other error came after whatever reply was read last (the 227
  // of PASV before a time-out, say), which says nothing about it.
  const TReply& reply = LastReply();
  std::string full = reply.FullText();
  while (!full.empty() && (full.back() == '\n' || full.back() == ' ')) full.pop_back();
  const bool fromReply = reply.Code != 0 && !t.empty() && (t == Trim(full) || t == Trim(reply.CodeAndText()));
  fIdErrorCode = fromReply ? reply.Code : 0;
  // The code is kept in fIdErrorCode, so it is taken off the text: "550 No such file" is stored as
  // 550 and "No such file". LastResponseString puts the two together again without doubling the
  // number.
  if (fromReply && t == Trim(reply.CodeAndText())) t = Trim(reply.FirstText());
  // The pair is replaced first, or one line break would show up as "<CR><LF>".
  t = ReplaceAllText(t, "\r\n", "<EOL>");
  t = ReplaceAllText(t, "\r", "<CR>");
  fIdError = ReplaceAllText(t, "\n", "<LF>");
}

std::string TExtFtp::IndyError() {
  if (fIdError.empty()) return "Last FTP response: " + LastResponseString();
  std::string s = "Reported error: " + fIdError;
  // Reading the error consumes it and makes room for the next one, so a second call returns the
  // last server response instead.
  fIdError.clear();
  fIdErrorCode = 0;
  return s;
}

std::string TExtFtp::LastResponseString() const {
  if (!fIdError.empty()) return fIdErrorCode != 0 ? std::to_string(fIdErrorCode) + " " + fIdError : fIdError;
  // A connection made anew (or none) has no reply to show.
  return LastResponseCode() != 0 ? LastResponseText() : std::string();
}

// --- Names -------------------------------------------------------------------------

std::string TExtFtp::ModifyName(const std::string& FName) const {
  // RetrieveName undoes only the percent encoding; a change of case made here cannot be reversed.
  return ChangeTextCase(PercentEncodeChars(FName, fRepl), CMode);
}

std::string TExtFtp::RetrieveName(const std::string& FName) const {
  if (fRepl.empty()) return FName;
  return PercentDecodeChars(FName, fRepl);
}

std::string TExtFtp::MakeQuotedPath(const std::string& S) const {
  if (!fQuotes || S.find(' ') == std::string::npos) return S;
  // Inner quotes are doubled: my "new" file becomes "my ""new"" file".
  return '"' + ReplaceAllText(S, "\"", "\"\"") + "\"";
}

// --- Connection ------------------------------------------------------------------------

void TExtFtp::PrepareTls() {
  // Started afresh for every connection, so a certificate file that has since been removed or
  // unset does not linger in the configuration.
  TlsConfig = TTlsClientConfig();
  TlsConfig.VerifyPeer = true;
  if (!fRoot.empty() && LongFileExists(fRoot, true)) TlsConfig.CaFile = fRoot;
  // A client certificate is sent only when its key is at hand too (or the
  // certificate file carries the key).
  if (!fCert.empty() && LongFileExists(fCert, true)) {
    if (fKey.empty() || LongFileExists(fKey, true)) {
      TlsConfig.CertFile = fCert;
      TlsConfig.KeyFile = fKey;
    } else {
      WriteLog(TLogKind::Status, "Client certificate not used: the key file is missing (" + fKey + ")");
    }
  }
  TlsConfig.OnKeyPassword = [this] {
    // The handler gets a copy, with the stored password as its default, so fCertPwd itself stays
    // unchanged.
    std::string pwd = fCertPwd;
    if (OnSSLPassword) OnSSLPassword(pwd);
    return pwd;
  };
  TlsConfig.OnVerify = [this](const TTlsPeerCert& cert) { return JudgeCertificate(cert); };
}

bool TExtFtp::JudgeCertificate(const TTlsPeerCert& Cert) {
  // Recorded before the decision, so the details of a refused certificate are available too.
  fFingerPrint = Cert.Md5Fingerprint;
  fCertInfo = MakeCertInfo(Cert, ServerName());
  const std::string stored = Trim(fPeerFingerprint);
  const bool known = !stored.empty() && SameText(stored, fFingerPrint);
  bool accept = false;
  // In this mode only the stored fingerprint counts, even for a certificate with a valid chain. In
  // the others a valid chain or a matching fingerprint is enough, and the user is asked only if
  // both fail. With no fingerprint stored, or no handler to ask, those routes end in refusal.
  if (fVerifyPeerMode == kVerifyFingerprint) {
    accept = known;
  } else {
    accept = Cert.Trusted || known;
    if (!accept && fVerifyPeerMode == kVerifyAsk && OnConfirmCert) accept = OnConfirmCert(fCertInfo);
  }
  if (!accept) {
    fCertRefused = true;
    WriteLog(TLogKind::Error, std::string(kCertRefusedText) + ": " + fFingerPrint +
                                  (Cert.TrustError.empty() ? std::string() : " (" + Cert.TrustError + ")"));
  }
  return accept;
}

bool TExtFtp::DoConnect(int NRepeat, bool /*Verify: the check is part of every handshake*/) {
  fIdError.clear();
  WriteLog(TLogKind::Status, SafeFormat("Connection to FTP server: %s:%u", {Host, static_cast<unsigned>(Port)}));
  InvalidateListing();
  PrepareTls();
  // The mode may be tightened for this connection only; the configured one is put back after the
  // loop.
  const TFtpTlsMode configured = TlsMode;
  // A stored fingerprint can only be checked over TLS: no clear-text
  // fallback, so the password never goes out to an unchecked server.
  if (TlsMode == TFtpTlsMode::Explicit && fVerifyPeerMode == kVerifyFingerprint) TlsMode = TFtpTlsMode::Required;
  UseExtendedDataPort = fUseExts;

  // Counts attempts, not repeats: 3 means up to three connections with two pauses between them,
  // and anything below 1 still makes one.
  int left = NRepeat < 1 ? 1 : NRepeat;
  bool ok = false;
  for (;;) {
    fCertRefused = false;
    try {
      Connect();
      ok = true;
      break;
    } catch (const ENetError& e) {
      SetIndyError(e.what());
    }
    // The same certificate would be refused again.
    if (fCertRefused || --left <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kFtpRetryPauseMs));
    Disconnect(false);
  }
  TlsMode = configured;
  if (!ok) {
    if (fCertRefused) {
      // The handshake has already stored its own error, which would keep SetIndyError from taking
      // the clearer text.
      fIdError.clear();
      SetIndyError(kCertRefusedText);
    }
    WriteLog(TLogKind::Error, "Reported error: " + fIdError);
    return false;
  }

  try {
    // Forced UTF-8 applies even if the server does not announce it. Otherwise the command is sent
    // only when AfterClientLogin found the feature.
    if (fForceUtf8) {
      ForceEncoding(feUtf8, fUseOpts);
    } else if (fUseOpts && fUTF8) {
      Opts("UTF8 ON");
    }
  } catch (const ENetError& e) {
    SetIndyError(e.what());
    WriteLog(TLogKind::Error, "Reported error: " + fIdError);
    Disconnect(false);
    return false;
  }
  std::string raw;
  const bool read = ReadCurrentDirRaw(raw);
  // The server's spelling is kept beside the decoded name, because decoding cannot always be
  // reversed exactly.
  fDirRaw = raw;
  fDir = RetrieveName(raw);
  return read;
}

// Dir is a copy on purpose of safety: callers pass fCurrentDir, and the target must hold whatever
// happens to that member while connecting. With Check set, a live connection returns at once,
// without changing directory or refreshing the list.
bool TExtFtp::ReConnect(std::string Dir, bool Check, bool UpdateList) {
  if (Check && Connected()) return true;
  Disconnect(false);
  if (!DoConnect(3, false)) return false;
  // Carrying on in another directory would put files in the wrong place.
  if (!ChangeToDir(Dir)) return false;
  if (UpdateList) GetFileList();
  return true;
}

void TExtFtp::AfterClientLogin() {
  fUTF8 = HasFeature("UTF8");
  Encoding();
  TFtpClient::AfterClientLogin();
}

bool TExtFtp::RetryReconnect(bool UpdateList) {
  // Logged before reconnecting, since DoConnect clears fIdError.
  WriteLog(TLogKind::Error, "Trying to reconnect - " + fIdError);
  std::this_thread::sleep_for(std::chrono::milliseconds(kFtpRetryPauseMs));
  // Check is false because a connection that was cut or timed out may still look connected; this
  // forces a new one.
  return ReConnect(fCurrentDir, false, UpdateList);
}
