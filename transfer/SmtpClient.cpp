/*
 * Runs one SMTP session over a line connection: connect and greet, optionally log in, hand over a
 * mail, say goodbye. Connect must come first, because it opens the channel and fills the
 * capability list from the EHLO reply; Authenticate picks its mechanism from that list and
 * SendMail its MAIL FROM parameters. The free functions above the class turn bytes into Base64 and
 * a message into its DATA block, and check host names. Two flags carry the state between calls:
 * one says there is a connection to close, the other that a disconnect event is owed. A failed
 * Connect cleans up through Disconnect and then rethrows.
 */
#include "transfer/SmtpClient.h"

#include <algorithm>
#include <cctype>

#include "platform/OpenSsl.h"
#include "platform/UserHost.h"

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kDataChunk = 32 * 1024;

// The cast to unsigned char matters: toupper has undefined behaviour for negative values, which a
// plain char above 127 can be.
std::string UpperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    const size_t start = p;
    while (p < text.size() && text[p] != ' ' && text[p] != '\t') ++p;
    // Trailing blanks leave p equal to start, so no empty word is stored.
    if (p > start) words.push_back(text.substr(start, p - start));
  }
  return words;
}

std::string Hex(const unsigned char* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

}  // namespace

// Three bytes become four symbols of six bits: "Man" is 0x4D616E, split into 19, 22, 5, 46, giving
// "TWFu". A rest of one or two bytes is filled up with zero bits and "=": "M" gives "TQ==", "Ma"
// gives "TWE=".
std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const uint32_t v = (static_cast<unsigned char>(data[i]) << 16) |
                       (static_cast<unsigned char>(data[i + 1]) << 8) | static_cast<unsigned char>(data[i + 2]);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (i < data.size()) {
    uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < data.size() ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Collects six bits per symbol and emits a byte once eight are there. For "TQ==" the two symbols
// give 12 bits: one byte goes out and the four left over are dropped. On false, data may already
// hold the bytes decoded so far.
bool Base64Decode(std::string_view text, std::string& data) {
  data.clear();
  uint32_t acc = 0;
  int bits = 0;
  size_t padding = 0;
  size_t symbols = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      ++symbols;
      continue;
    }
    if (padding) return false;  // data after the padding
    // Searching exactly 64 characters keeps the terminating NUL of the table out, so a NUL in the
    // text is refused.
    const char* pos = std::char_traits<char>::find(kB64, 64, c);
    if (!pos) return false;
    acc = (acc << 6) | static_cast<uint32_t>(pos - kB64);
    bits += 6;
    ++symbols;
    if (bits >= 8) {
      bits -= 8;
      data += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Padding counts as symbols, so "TQ" without its "==" fails, and so does "====" with its four
  // signs.
  return symbols % 4 == 0 && padding <= 2;
}

// A lone CR or LF also counts as a line ending: "a\n.b" becomes "a", "..b" and ".", each closed by
// CR LF. Without the doubling, a message line holding only "." would end the mail early.
std::string SmtpDataBlock(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 50 + 8);
  bool lineStart = true;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      out += "\r\n";
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = false;
  }
  // Closes an unfinished last line, as the final "." must stand on a line of its own. An empty
  // message yields just that line.
  if (!lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}

bool IsFullyQualifiedName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  size_t labels = 0;
  size_t p = 0;
  std::string_view last;
  // The test is <= so that a trailing dot produces one more, empty label and the name is refused.
  while (p <= text.size()) {
    size_t dot = text.find('.', p);
    if (dot == std::string_view::npos) dot = text.size();
    const std::string_view label = text.substr(p, dot - p);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    ++labels;
    last = label;
    p = dot + 1;
  }
  bool allDigits = true;
  for (char c : last) allDigits = allDigits && std::isdigit(static_cast<unsigned char>(c));
  // The digit test on the last label keeps dotted IPv4 addresses from passing as names.
  return labels >= 2 && !allDigits;
}

// ---------------------------------------------------------------------------

TSmtpClient::~TSmtpClient() { Disconnect(false); }

bool TSmtpClient::HasCapability(const std::string& name) const {
  const std::string wanted = UpperAscii(name);
  for (const std::string& line : capabilities_) {
    const std::string word = UpperAscii(line.substr(0, line.find_first_of(" =")));
    if (word == wanted) return true;
  }
  return false;
}

// Only the first line with this keyword counts: "AUTH PLAIN LOGIN" gives PLAIN and LOGIN. An
// unknown keyword and one without parameters both give an empty list.
std::vector<std::string> TSmtpClient::CapabilityParams(const std::string& name) const {
  const std::string wanted = UpperAscii(name);
  for (const std::string& line : capabilities_) {
    const size_t end = line.find_first_of(" =");
    if (UpperAscii(line.substr(0, end)) != wanted) continue;
    return end == std::string::npos ? std::vector<std::string>() : SplitWords(line.substr(end + 1));
  }
  return {};
}

void TSmtpClient::Connect() {
  Disconnect(false);
  // The settings are copied to the connection here, so changing them later has no effect on it
  // until the next Connect.
  conn_.OnLog = OnLog;
  conn_.ReadTimeout = ReadTimeout;
  conn_.Encoding = TWireEncoding::Utf8;
  capabilities_.clear();
  conn_.Log(TLogKind::Status, "Connecting to " + Host + ":" + std::to_string(Port) + " ...");
  try {
    conn_.Open(Host, Port, TIpVersion::Any, ConnectTimeout);
    // Set only after Open succeeded: when Open throws, the Disconnect in the handlers returns at
    // once and fires no event.
    open_ = true;
    // With implicit TLS even the greeting arrives encrypted, so the handshake has to precede the
    // first read.
    if (TlsMode == TSmtpTlsMode::Implicit) StartTls();
    const TReply& greeting = conn_.ReadReply();
    if (greeting.Code != 220) conn_.RaiseReplyError();
    announced_ = true;
    if (OnConnected) OnConnected();
    Hello();
    // None and Implicit are finished here; the rest concerns STARTTLS only.
    if (TlsMode != TSmtpTlsMode::Explicit && TlsMode != TSmtpTlsMode::Required) return;
    if (!HasCapability("STARTTLS")) {
      if (TlsMode == TSmtpTlsMode::Required) {
        throw ESmtpError("The server does not offer STARTTLS: the connection cannot be encrypted.");
      }
      // In Explicit mode this is no failure, but Authenticate will then refuse to send the
      // password.
      conn_.Log(TLogKind::Status, "The server does not offer STARTTLS: the connection stays unencrypted.");
      return;
    }
    conn_.SendCmdExpect("STARTTLS", {220});
    StartTls();
    // What the server announced before the handshake may have been forged.
    Hello();
  } catch (const EReplyError& e) {
    conn_.Log(TLogKind::Error, e.what());
    Disconnect(true);
    throw;
  } catch (const ESmtpError& e) {
    conn_.Log(TLogKind::Error, e.what());
    Disconnect(true);
    throw;
  } catch (const std::exception& e) {
    // A broken handshake leaves nothing a server could read as a QUIT.
    conn_.Log(TLogKind::Error, e.what());
    Disconnect(false);
    throw;
  }
}

void TSmtpClient::StartTls() {
  auto context = std::make_shared<TTlsContext>(TlsConfig);
  conn_.StartTls(std::move(context), Host, ConnectTimeout);
  const TTlsStream* tls = conn_.Channel().Tls();
  conn_.Log(TLogKind::Status, "TLS established: " + tls->ProtocolVersion() + ", " + tls->CipherName());
}

// Needs an open connection, since the last resort reads the local address of the socket. IPv6
// literals carry the "IPv6:" tag that SMTP demands.
std::string TSmtpClient::EhloName() const {
  if (IsFullyQualifiedName(HeloName)) return HeloName;
  const std::string host = HostName();
  if (IsFullyQualifiedName(host)) return host;
  const TSockAddress local = conn_.Channel().Socket().LocalAddress();
  if (local.Host.empty()) return "[127.0.0.1]";
  return local.IPv6 ? "[IPv6:" + local.Host + "]" : "[" + local.Host + "]";
}

void TSmtpClient::Hello() {
  greetingName_ = EhloName();
  // Cleared before asking, so after a fallback to HELO the list is empty: no optional MAIL FROM
  // parameter is sent and Authenticate finds no mechanism.
  capabilities_.clear();
  const TReply& reply = conn_.SendCmd("EHLO " + greetingName_);
  if (reply.Code == 250) {
    // The first line names the server; each further line is one keyword.
    for (size_t i = 1; i < reply.Lines.size(); ++i) {
      // The first four characters are the code and its separator: "250-SIZE 1000" is stored as
      // "SIZE 1000".
      const std::string& line = reply.Lines[i];
      if (line.size() > 4) capabilities_.push_back(line.substr(4));
    }
    return;
  }
  conn_.SendCmdExpect("HELO " + greetingName_, {250});
}

void TSmtpClient::Authenticate() {
  if (TlsMode != TSmtpTlsMode::None && !TlsActive()) {
    const std::string msg =
        "The server offers no encryption: the password is not sent over an unencrypted connection.";
    conn_.Log(TLogKind::Error, msg);
    throw ESmtpError(msg);
  }
  const std::vector<std::string> offered = CapabilityParams("AUTH");
  // The order of SaslMechanisms decides, not the server's. Once a mechanism has been tried, a
  // refusal ends the login; the next one is not attempted.
  for (const std::string& mechanism : SaslMechanisms) {
    bool found = false;
    for (const std::string& o : offered) found = found || UpperAscii(o) == UpperAscii(mechanism);
    if (!found) continue;
    try {
      const std::string m = UpperAscii(mechanism);
      if (m == "PLAIN") {
        AuthPlain();
      } else if (m == "LOGIN") {
        AuthLogin();
      } else if (m == "CRAM-MD5") {
        AuthCram(m, "MD5");
      } else if (m == "CRAM-SHA1") {
        AuthCram(m, "SHA1");
      } else {
        // A configured name without an implementation here is passed over, even if the server
        // offers it.
        continue;
      }
    } catch (const EReplyError&) {
      // Only refusals by the server are reworded; a lost connection keeps its own error.
      throw ESmtpError("Authentication Failed");
    }
    return;
  }
  conn_.Log(TLogKind::Error, "The server offers none of the authentication methods " +
                                 [this] {
                                   std::string list;
                                   for (const std::string& m : SaslMechanisms) list += (list.empty() ? "" : ", ") + m;
                                   return list;
                                 }() +
                                 ".");
  throw ESmtpError("Authentication Failed");
}

void TSmtpClient::AuthPlain() {
  // The token is NUL, user, NUL, password; the empty part before the first NUL is the
  // authorization identity. User "u" with password "p" gives "AHUAcA==". The string(1, '\0') is
  // needed because a "\0" literal would convert to an empty string.
  const std::string token = Base64Encode(std::string(1, '\0') + Username + '\0' + Password);
  conn_.SendCmdExpect("AUTH PLAIN " + token, {235}, "AUTH PLAIN ***");
}

// The server asks twice with 334, first for the name, then for the password. The last argument of
// each command replaces the credentials in the log.
void TSmtpClient::AuthLogin() {
  conn_.SendCmdExpect("AUTH LOGIN", {334});
  conn_.SendCmdExpect(Base64Encode(Username), {334}, "***");
  conn_.SendCmdExpect(Base64Encode(Password), {235}, "***");
}

// The password itself does not travel: it keys an HMAC over the decoded challenge, and the answer
// is the Base64 of the user name, a blank and the MAC in lower-case hex (32 digits for MD5).
void TSmtpClient::AuthCram(const std::string& mechanism, const char* digest) {
  const TReply& reply = conn_.SendCmdExpect("AUTH " + mechanism, {334});
  std::string challenge;
  if (!Base64Decode(reply.FirstText(), challenge)) {
    conn_.SendCmd("*");  // cancels the exchange
    throw EReplyError(reply.Code, "The server sent a broken challenge.");
  }
  const TLibCrypto& crypto = LibCrypto();
  if (!crypto.Error.empty()) throw ESmtpError("Authentication Failed: " + crypto.Error);
  const EVP_MD* md = crypto.EVP_get_digestbyname(digest);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  if (!md || !crypto.HMAC(md, Password.data(), static_cast<int>(Password.size()),
                   reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), mac, &macLen)) {
    throw ESmtpError("Authentication Failed");
  }
  conn_.SendCmdExpect(Base64Encode(Username + " " + Hex(mac, macLen)), {235}, "***");
}

void TSmtpClient::SendMail(const std::string& from, const std::vector<std::string>& recipients,
                           const std::string& message, bool eightBit) {
  if (recipients.empty()) throw ESmtpError("No recipient specified.");
  // Built before MAIL FROM, because the SIZE parameter announces the length of this block.
  const std::string block = SmtpDataBlock(message);
  std::string mailFrom = "MAIL FROM:<" + from + ">";
  if (eightBit && HasCapability("8BITMIME")) mailFrom += " BODY=8BITMIME";
  if (HasCapability("SIZE")) mailFrom += " SIZE=" + std::to_string(block.size());
  conn_.SendCmdExpect(mailFrom, {250});
  size_t accepted = 0;
  for (const std::string& rcpt : recipients) {
    const TReply& reply = conn_.SendCmd("RCPT TO:<" + rcpt + ">");
    // 251 means the server will forward the mail for a user who is not local, so it counts as
    // accepted.
    if (reply.Code == 250 || reply.Code == 251) {
      ++accepted;
      continue;
    }
    // Without a handler the first refusal ends the mail, even if earlier recipients were accepted.
    const bool goOn = OnFailedRecipient && OnFailedRecipient(rcpt, reply.Code, reply.FullText());
    if (!goOn) conn_.RaiseReplyError();
  }
  // Reached when the handler waved every refusal through. RSET drops the sender already given
  // before the error is raised.
  if (accepted == 0) {
    conn_.SendCmd("RSET");
    throw ESmtpError("No recipient accepted the mail.");
  }
  conn_.SendCmdExpect("DATA", {354});
  WriteData(block);
  // The server takes responsibility for the mail only with this reply to the closing "." line.
  const TReply& reply = conn_.ReadReply();
  if (reply.Code != 250) conn_.RaiseReplyError();
}

void TSmtpClient::WriteData(const std::string& block) {
  // The log gets the header lines; the body may be megabytes of base64.
  const size_t headerEnd = block.find("\r\n\r\n");
  // A block without an empty line has no recognisable header, so none of its lines is logged.
  const std::string header = block.substr(0, headerEnd == std::string::npos ? 0 : headerEnd);
  for (size_t p = 0; p < header.size();) {
    size_t e = header.find("\r\n", p);
    if (e == std::string::npos) e = header.size();
    conn_.Log(TLogKind::Sent, header.substr(p, e - p));
    p = e + 2;
  }
  conn_.Log(TLogKind::Status, "Message of " + std::to_string(block.size()) + " bytes sent.");

  if (OnWorkBegin) OnWorkBegin(TWorkMode::Write, static_cast<int64_t>(block.size()));
  size_t done = 0;
  try {
    while (done < block.size()) {
      // A block of 100000 bytes goes out in four pieces, and OnWork reports 32768, 65536, 98304
      // and 100000.
      const size_t n = std::min(kDataChunk, block.size() - done);
      conn_.Channel().WriteAll(block.data() + done, n, ReadTimeout);
      done += n;
      if (OnWork) OnWork(TWorkMode::Write, static_cast<int64_t>(done));
    }
  } catch (const ENetError&) {
    // Closed at once because the server is still reading message data: a later QUIT would be taken
    // for a line of the mail.
    conn_.Close();
    if (OnWorkEnd) OnWorkEnd(TWorkMode::Write);
    throw;
  }
  if (OnWorkEnd) OnWorkEnd(TWorkMode::Write);
}

void TSmtpClient::Disconnect(bool sendQuit) {
  if (!open_) return;
  // Cleared first, so a nested or second call returns at once.
  open_ = false;
  if (sendQuit && conn_.IsConnected()) {
    try {
      conn_.SendCmd("QUIT");
    } catch (const std::exception&) {
      // The mail is delivered or not by now; a lost goodbye changes nothing.
    }
  }
  conn_.Channel().CloseGracefully(2000);
  conn_.Close();
  capabilities_.clear();
  // A connection that failed before its greeting was never announced, so no OnDisconnected
  // follows.
  if (!announced_) return;
  announced_ = false;
  if (OnDisconnected) {
    try {
      OnDisconnected();
    } catch (...) {
      // Disconnect never raises.
    }
  }
}
