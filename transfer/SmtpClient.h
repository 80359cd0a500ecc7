#pragma once
// The SMTP client the mail sender stands on: greeting, EHLO (HELO for old
// servers), STARTTLS or TLS from the first byte, SASL authentication (LOGIN,
// PLAIN, CRAM-MD5, CRAM-SHA1), the envelope and the message with
// dot-stuffing. The message itself is built by the caller.
//
// Failures raise the network errors of transfer/LineConnection.h (all derive
// from ENetError); ESmtpError marks the refusals this client makes itself.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/FtpClient.h"  // TWorkMode and the work events
#include "transfer/LineConnection.h"

// A failure this client decides on its own (no usable authentication
// method, STARTTLS missing where it was required, no recipient accepted).
class ESmtpError : public ENetError {
public:
  explicit ESmtpError(const std::string& msg) : ENetError(msg) {}
};

enum class TSmtpTlsMode {
  None,      // plain text throughout
  Explicit,  // STARTTLS when the server offers it; without it, no password is sent
  Required,  // STARTTLS, and the connection fails without it
  Implicit,  // TLS from the first byte (usually port 465)
};

// Base64 as MIME and SASL use it (no line breaks).
std::string Base64Encode(std::string_view data);
// false for characters outside the alphabet or a broken length; blanks and
// line breaks are skipped.
bool Base64Decode(std::string_view text, std::string& data);

// The DATA block of a message: every line ending made CR LF, a leading "."
// doubled, and the closing "." line appended.
std::string SmtpDataBlock(std::string_view message);

// Text is a host name with at least two labels that a server can resolve
// (letters, digits and hyphens; the last label not all digits).
bool IsFullyQualifiedName(std::string_view text);

class TSmtpClient {
public:
  TSmtpClient() = default;
  ~TSmtpClient();
  TSmtpClient(const TSmtpClient&) = delete;
  TSmtpClient& operator=(const TSmtpClient&) = delete;

  // --- Settings, read by Connect and Authenticate ----------------------------
  std::string Host;
  uint16_t Port = 25;
  std::string Username;
  std::string Password;  // never logged, never part of an error text
  // Sent with EHLO when it is a fully qualified name; otherwise the
  // machine's fully qualified name or, lacking one, the address literal of
  // our end of the connection ("[127.0.0.1]").
  std::string HeloName;
  TSmtpTlsMode TlsMode = TSmtpTlsMode::None;
  TTlsClientConfig TlsConfig;
  int ConnectTimeout = 30000;  // ms
  int ReadTimeout = 30000;     // ms, each wait for a reply
  // Tried in this order; the first one the server offers is used.
  std::vector<std::string> SaslMechanisms = {"LOGIN", "PLAIN", "CRAM-MD5", "CRAM-SHA1"};

  // --- Events ----------------------------------------------------------------
  TProtocolLogEvent OnLog;
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  // A recipient was refused; return true to go on with the others.
  std::function<bool(const std::string& address, int code, const std::string& text)> OnFailedRecipient;
  TWorkBeginEvent OnWorkBegin;
  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;

  // --- Session ---------------------------------------------------------------
  // Connects, starts TLS as TlsMode says, reads the greeting and greets the
  // server. On failure the connection is closed and the error raised.
  void Connect();
  // SASL login with Username and Password. Where TLS was asked for but is
  // not active, nothing is sent and ESmtpError raised; a refused login
  // raises ESmtpError "Authentication Failed".
  void Authenticate();
  // MAIL FROM, RCPT TO for each recipient, DATA with the message (CR LF
  // lines, not yet dot-stuffed). eightBit: the message holds bytes above 127.
  void SendMail(const std::string& from, const std::vector<std::string>& recipients,
                const std::string& message, bool eightBit);
  // QUIT (when sendQuit and connected), then closes. Never raises.
  void Disconnect(bool sendQuit = true);

  bool Connected() const { return conn_.IsConnected(); }
  bool TlsActive() const { return conn_.Channel().IsTls(); }
  // The EHLO keywords with their parameters ("AUTH PLAIN LOGIN", "SIZE 1000").
  const std::vector<std::string>& Capabilities() const { return capabilities_; }
  // The capability list holds a line whose first word is name (case ignored).
  bool HasCapability(const std::string& name) const;
  // The words after the capability's name ("AUTH=LOGIN" counts as well).
  std::vector<std::string> CapabilityParams(const std::string& name) const;
  const TReply& LastReply() const { return conn_.LastReply(); }
  // The name sent with the last EHLO or HELO.
  const std::string& GreetingName() const { return greetingName_; }

private:
  void StartTls();
  void Hello();
  std::string EhloName() const;
  void AuthPlain();
  void AuthLogin();
  void AuthCram(const std::string& mechanism, const char* digest);
  void WriteData(const std::string& block);

  TLineConnection conn_;
  std::vector<std::string> capabilities_;
  std::string greetingName_;
  bool open_ = false;
  bool announced_ = false;  // OnConnected fired, OnDisconnected owed
};
