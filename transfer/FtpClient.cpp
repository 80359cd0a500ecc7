/*
 * Speaks FTP over one control connection and opens a fresh data connection for each listing or
 * transfer. Connect builds the session in a fixed order: TLS, login, features, data protection,
 * binary type. Listings go through ReadListing, and both they and Get and Put end up in
 * RunDataCommand, which pairs the data connection with the replies on the control connection.
 * Replies carry no mark of the command they answer, so each one must be read before the next
 * command goes out, or the connection closed. The features and the agreed PROT state belong to one
 * session and are reset by Connect.
 */
#include "transfer/FtpClient.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/SysErrors.h"

namespace {

constexpr size_t kBlockSize = 64 * 1024;
// How long a failed transfer waits for the server's word on it before the
// control connection is given up.
constexpr int kAfterFailureTimeoutMs = 10000;

std::string Trim(const std::string& s) {
  // The search fails for an empty or all-blank string, which gives an empty result; past this
  // check both positions are valid.
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 become where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A 1xx reply announces that another reply to the same command will follow; a 2xx reply ends the
// command.
bool IsPreliminary(int code) { return code >= 100 && code < 200; }
bool IsComplete(int code) { return code >= 200 && code < 300; }

// The path inside the first pair of double quotes of a 257 reply, with
// doubled quotes made single; the first word when there are no quotes.
std::string QuotedPath(const std::string& text) {
  const size_t q = text.find('"');
  if (q == std::string::npos) {
    const std::string t = Trim(text);
    // With no space in the text, find returns npos and substr takes the whole of it.
    return t.substr(0, t.find(' '));
  }
  std::string path;
  // For the text "/a ""b""" is current, this yields /a "b": each doubled quote adds one quote, and
  // the first single one ends the path. If the closing quote never comes, the rest of the text is
  // taken.
  for (size_t i = q + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      path += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '"') {
      path += '"';
      ++i;
      continue;
    }
    break;
  }
  return path;
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" (the whole first line;
// some servers leave out the brackets): the port.
bool ParsePasvPort(const std::string& text, uint16_t& port) {
  // The search starts at index 4 to pass over the reply code and its separator; otherwise 227
  // would be taken for the first of the six numbers.
  size_t p = text.find_first_of("0123456789", 4);
  std::vector<long> n;
  while (p != std::string::npos && p < text.size() && n.size() < 6) {
    char* end = nullptr;
    long v = std::strtol(text.c_str() + p, &end, 10);
    n.push_back(v);
    p = static_cast<size_t>(end - text.c_str());
    // The first five numbers must each be followed directly by a comma. After the sixth anything
    // may come, a bracket, a full stop or nothing.
    if (n.size() < 6) {
      if (p >= text.size() || text[p] != ',') return false;
      ++p;
    }
  }
  if (n.size() != 6) return false;
  for (long v : n) {
    if (v < 0 || v > 255) return false;
  }
  // The last two numbers are the high and low byte of the port: 19,137 gives 19 * 256 + 137 =
  // 5001. The first four are checked for range only; OpenPassive does not use the address they
  // name.
  port = static_cast<uint16_t>(n[4] * 256 + n[5]);
  return port != 0;
}

// "229 Entering Extended Passive Mode (|||port|)": the port.
bool ParseEpsvPort(const std::string& text, uint16_t& port) {
  const size_t open = text.find('(');
  // The length check comes first so that the three delimiter positions and the one after them can
  // be indexed below.
  if (open == std::string::npos || open + 4 >= text.size()) return false;
  // The delimiter is whatever character follows the bracket, not necessarily a bar. In (|||6446|)
  // the port starts four places after the bracket and runs to the next bar.
  const char d = text[open + 1];
  if (text[open + 2] != d || text[open + 3] != d) return false;
  const size_t end = text.find(d, open + 4);
  if (end == std::string::npos) return false;
  const std::string digits = text.substr(open + 4, end - open - 4);
  // Five digits at most keep the conversion from overflowing; the range check then turns away
  // values such as 70000 and 0.
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return false;
  }
  const long v = std::atol(digits.c_str());
  if (v <= 0 || v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

TFtpClient::TFtpClient() {
  // The handler looks OnLog up at each call, so a caller may set or replace it after construction.
  // It captures this, which holds because the class cannot be copied.
  control_.OnLog = [this](TLogKind kind, const std::string& line) {
    if (OnLog) OnLog(kind, line);
  };
}

// No QUIT here: destruction should not wait for a server's reply.
TFtpClient::~TFtpClient() { Disconnect(false); }

// --- Connection --------------------------------------------------------------

void TFtpClient::Connect() {
  Disconnect(false);
  // What the last session learned does not hold for the next one. Clearing protSent_ in particular
  // makes SetupDataProtection send PROT again, as a new control connection starts without it.
  features_.clear();
  greeting_.clear();
  protSent_ = false;
  protState_ = TFtpDataProtection::Clear;
  refusedLogin_ = TFtpRefusedLogin::None;
  control_.ReadTimeout = ReadTimeout;

  // A proxy type without a host counts as no proxy. Login makes the same test, and the two must
  // agree, or the login sequence would not fit the machine connected to.
  const bool viaProxy = Proxy.ProxyType != fpcmNone && !Proxy.Host.empty();
  const std::string connHost = viaProxy ? Proxy.Host : Host;
  const uint16_t connPort = viaProxy ? Proxy.Port : Port;
  try {
    // Made before the connection, so a broken client certificate fails
    // without a word to the server.
    tls_ = TlsMode == TFtpTlsMode::None ? nullptr : std::make_shared<TTlsContext>(TlsConfig);
    // Kept for the data connections, which start TLS under the same name. Through a proxy it is
    // the proxy's name, since that is the peer of the TLS session.
    tlsServerName_ = connHost;
    control_.Log(TLogKind::Status, "Connecting to " + connHost + ":" + std::to_string(connPort));
    control_.Open(connHost, connPort, IPVersion, ConnectTimeout);
    if (TlsMode == TFtpTlsMode::Implicit) {
      control_.StartTls(tls_, connHost, ConnectTimeout);
      control_.Log(TLogKind::Status, "TLS established: " + control_.Channel().Tls()->ProtocolVersion());
    }
    // 120 means the service will be ready later, so the real greeting is still to come. Anything
    // but 220 after that ends the attempt.
    const TReply* reply = &control_.ReadReply();
    while (reply->Code == 120) reply = &control_.ReadReply();
    if (reply->Code != 220) control_.RaiseReplyError();
    greeting_ = reply->FullText();

    // HOST is optional for servers: a refusal only means they have one name.
    if (UseHost) control_.SendCmd("HOST " + Host);

    // Both modes ask in the same way and differ only in what a refusal does: Required fails,
    // Explicit goes on in plain text.
    if (TlsMode == TFtpTlsMode::Explicit || TlsMode == TFtpTlsMode::Required) {
      const TReply& auth = control_.SendCmd("AUTH TLS");
      if (auth.Code == 234) {
        control_.StartTls(tls_, connHost, ConnectTimeout);
        control_.Log(TLogKind::Status, "TLS established: " + control_.Channel().Tls()->ProtocolVersion());
      } else if (TlsMode == TFtpTlsMode::Required) {
        const std::string text = "The server refused TLS (" + auth.CodeAndText() + ")";
        control_.Log(TLogKind::Error, text);
        throw ETlsError(text);
      } else {
        control_.Log(TLogKind::Status, "The server does not offer TLS; the connection is not encrypted.");
        // The control channel stays plain, so TlsActive() is false from here on, and PBSZ, PROT
        // and TLS on data connections are all left out.
        tls_.reset();
      }
    }

    // Runs after the TLS step, so that with TLS agreed the user name and password travel
    // encrypted.
    Login();
    ReadFeatures();
    if (TlsActive()) {
      // The FTP security extensions want PBSZ before PROT; over TLS its value is 0, as the stream
      // needs no protection buffer.
      if (!IsComplete(control_.SendCmd("PBSZ 0").Code)) control_.RaiseReplyError();
      SetupDataProtection();
    }
    // Binary type, so the server sends and stores bytes without converting line ends, and byte
    // counts and restart offsets match the file.
    control_.SendCmdExpect("TYPE I", {200});
    AfterClientLogin();
  } catch (...) {
    // Any failure, including one thrown by the AfterClientLogin hook, closes the connection, so
    // callers never find a half-prepared session.
    control_.Close();
    throw;
  }
}

void TFtpClient::Login() {
  const bool viaProxy = Proxy.ProxyType != fpcmNone && !Proxy.Host.empty();
  std::string target = Host;
  // An IPv6 literal is bracketed so its colons cannot be confused with the one before the port:
  // ::1 with port 2121 becomes [::1]:2121. The default port 21 is left out.
  if (target.find(':') != std::string::npos) target = "[" + target + "]";
  if (Port != 21) target += ':' + std::to_string(Port);
  // A refusal is told with whose password it concerns, so that only that
  // one is asked for again.
  auto loginAs = [&](TFtpRefusedLogin whose, const std::string& user, const std::string& password,
                     const std::string& account) {
    try {
      LoginAs(user, password, account);
    } catch (...) {
      // Only 530 is put down to a password. Other failures leave refusedLogin_ as it is, and the
      // original exception goes on to the caller in either case.
      if (control_.LastReply().Code == 530) refusedLogin_ = whose;
      throw;
    }
  };
  auto serverLogin = [&](const std::string& user) {
    loginAs(TFtpRefusedLogin::Server, user, Password, {});
  };
  auto proxyLogin = [&](bool always) {
    // With always false, the proxy login is skipped when no proxy user is set, for proxies that
    // may not ask for one. The sequences that pass true send USER even with an empty name.
    if (always || !Proxy.Username.empty())
      loginAs(TFtpRefusedLogin::Proxy, Proxy.Username, Proxy.Password, {});
  };
  auto expectComplete = [&](const std::string& line) {
    if (!IsComplete(control_.SendCmd(line).Code)) control_.RaiseReplyError();
  };

  // Each case follows the sequence described at its enumerator. Those with two logins name the
  // proxy and the server separately, so a 530 is assigned to the one that was refused.
  switch (viaProxy ? Proxy.ProxyType : fpcmNone) {
    case fpcmNone:
      serverLogin(Username);
      break;
    case fpcmUserSite:
      proxyLogin(false);
      serverLogin(Username + "@" + target);
      break;
    case fpcmSite:
      proxyLogin(true);
      expectComplete("SITE " + target);
      serverLogin(Username);
      break;
    case fpcmOpen:
      proxyLogin(false);
      expectComplete("OPEN " + target);
      serverLogin(Username);
      break;
    case fpcmUserPass:
      // Both passwords travel in one PASS, so a 530 cannot tell which was wrong, hence Either. For
      // user u, proxy user p and host h the name sent is u@p@h.
      loginAs(TFtpRefusedLogin::Either, Username + "@" + Proxy.Username + "@" + target,
              Password + "@" + Proxy.Password, {});
      break;
    case fpcmTransparent:
      proxyLogin(true);
      serverLogin(Username);
      break;
    case fpcmUserHostFireWallID:
      // The proxy password goes in as the account, which LoginAs sends only if the server asks for
      // one with 332.
      loginAs(TFtpRefusedLogin::Either, Username + "@" + target + " " + Proxy.Username, Password,
              Proxy.Password);
      break;
  }
}

void TFtpClient::LoginAs(const std::string& user, const std::string& password, const std::string& account) {
  // The server's replies steer the sequence: 230 or 232 after USER means no password is wanted,
  // 331 asks for PASS, and 332 asks for ACCT and may follow either command. A code that fits none
  // of these is raised as the reply error.
  const TReply* reply = &control_.SendCmd("USER " + user);
  if (reply->Code == 230 || reply->Code == 232) return;
  if (reply->Code == 331) reply = &control_.SendCmd("PASS " + password);
  if (reply->Code == 230 || reply->Code == 202 || reply->Code == 232) return;
  if (reply->Code == 332) {
    control_.SendCmdExpect("ACCT " + account, {230, 202});
    return;
  }
  control_.RaiseReplyError();
}

void TFtpClient::AfterClientLogin() {
  if (OnAfterClientLogin) OnAfterClientLogin();
}

void TFtpClient::Disconnect(bool sendQuit) {
  // QUIT is a courtesy, and its failure is swallowed; the close below happens in either case.
  if (sendQuit && control_.Channel().IsOpen()) {
    try {
      control_.SendCmd("QUIT");
    } catch (const std::exception&) {
      // Leaving anyway.
    }
  }
  control_.Close();
}

bool TFtpClient::Connected() const { return control_.IsConnected(); }

// Asks the channel, not TlsMode, because Explicit mode may have ended in plain text.
bool TFtpClient::TlsActive() const { return control_.Channel().IsTls(); }

const TTlsPeerCert* TFtpClient::PeerCertificate() const {
  const TTlsStream* tls = control_.Channel().Tls();
  return tls ? &tls->PeerCert() : nullptr;
}

void TFtpClient::EnsureConnected() const {
  if (!control_.Channel().IsOpen()) throw EConnectionClosed("Not connected.");
}

// --- Features and plain commands ------------------------------------------------

bool TFtpClient::HasFeature(const std::string& name) const {
  const std::string wanted = Upper(name);
  for (const std::string& f : features_) {
    // Only the first word of a feature line is compared, so a line "REST STREAM" answers to REST,
    // and one without parameters is compared whole.
    if (Upper(f.substr(0, f.find(' '))) == wanted) return true;
  }
  return false;
}

// Either name will do, as the standard has servers announce MLSD support under MLST.
bool TFtpClient::CanUseMLS() const { return UseMLS && (HasFeature("MLST") || HasFeature("MLSD")); }

void TFtpClient::ReadFeatures() {
  features_.clear();
  const TReply& reply = SendCmd("FEAT");
  // A refusal is no error, as FEAT is optional: the list just stays empty and the client falls
  // back to the older commands, such as LIST for listings.
  if (reply.Code != 211 || reply.Lines.size() < 2) return;
  // The first and last lines frame the reply and hold no feature, so a reply of four lines gives
  // at most two entries.
  for (size_t i = 1; i + 1 < reply.Lines.size(); ++i) {
    std::string f = Trim(reply.Lines[i]);
    if (!f.empty()) features_.push_back(std::move(f));
  }
}

const TReply& TFtpClient::SendCmd(const std::string& line) {
  EnsureConnected();
  return control_.SendCmd(line);
}

const TReply& TFtpClient::SendCmdExpect(const std::string& line, std::initializer_list<int> okCodes) {
  EnsureConnected();
  return control_.SendCmdExpect(line, okCodes);
}

const TReply& TFtpClient::Opts(const std::string& text) { return SendCmd("OPTS " + text); }

const TReply& TFtpClient::Site(const std::string& text) { return SendCmd("SITE " + text); }

void TFtpClient::Noop() { SendCmdExpect("NOOP", {200}); }

void TFtpClient::Abort() {
  // The reply must be read in full here, because a leftover 226 would be taken as the answer to
  // the next command.
  const TReply* reply = &SendCmd("ABOR");
  // A transfer still running ends with 426 first, then 226.
  if (reply->Code == 426) reply = &control_.ReadReply();
  if (reply->Code != 225 && reply->Code != 226) control_.RaiseReplyError();
}

std::string TFtpClient::RetrieveCurrentDir() {
  SendCmdExpect("PWD", {257});
  return QuotedPath(control_.LastReply().FirstText());
}

void TFtpClient::ChangeDir(const std::string& dir) { SendCmdExpect("CWD " + dir, {250, 200}); }

void TFtpClient::ChangeDirUp() { SendCmdExpect("CDUP", {250, 200}); }

void TFtpClient::RefuseWhenReadOnly(const std::string& command) const {
  // Must run before the command is sent; each changing method calls it first. A new method that
  // changes something on the server needs the same call, since SendCmd, Opts and Site do not
  // check.
  if (ReadOnly) throw EReadOnlyRefusal(command);
}

void TFtpClient::MakeDir(const std::string& dir) {
  RefuseWhenReadOnly("MKD " + dir);
  SendCmdExpect("MKD " + dir, {257, 250, 200});
}

void TFtpClient::RemoveDir(const std::string& dir) {
  RefuseWhenReadOnly("RMD " + dir);
  SendCmdExpect("RMD " + dir, {250, 200});
}

void TFtpClient::Delete(const std::string& name) {
  RefuseWhenReadOnly("DELE " + name);
  SendCmdExpect("DELE " + name, {250, 200});
}

void TFtpClient::Rename(const std::string& from, const std::string& to) {
  RefuseWhenReadOnly("RNFR " + from);
  // 350 means the server holds the old name and waits for the new one. RNTO has to follow
  // directly, with no other command between the two.
  SendCmdExpect("RNFR " + from, {350});
  SendCmdExpect("RNTO " + to, {250, 200});
}

int64_t TFtpClient::Size(const std::string& name) {
  const TReply& reply = SendCmd("SIZE " + name);
  if (reply.Code != 213) return -1;
  const std::string text = Trim(reply.FirstText());
  // Eighteen digits always fit into an int64_t, so stoll below cannot overflow. A longer or
  // non-numeric text counts as no size.
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return -1;
  }
  return std::stoll(text);
}

TDateTime TFtpClient::ModifiedTimeGMT(const std::string& name) {
  const TReply& reply = SendCmd("MDTM " + name);
  TDateTime utc = 0;
  if (reply.Code != 213 || !ParseMlsxTime(Trim(reply.FirstText()), utc)) return 0;
  return utc;
}

void TFtpClient::SetModTimeGMT(const std::string& name, TDateTime utc) {
  // The chosen verb also goes into the read-only refusal, so its text names the command that would
  // have been sent.
  const std::string verb = HasFeature("MFMT") ? "MFMT " : "MDTM ";
  RefuseWhenReadOnly(verb + name);
  SendCmdExpect(verb + FormatMlsxTime(utc) + " " + name, {213, 200, 250});
}

void TFtpClient::SetModTime(const std::string& name, TDateTime local) {
  TDateTime utc = local;
  // When the conversion fails, utc is set back to the time given, which is then sent unconverted.
  if (!FileTimeToDateTime(LocalDateTimeToFileTime(local), utc)) utc = local;
  SetModTimeGMT(name, utc);
}

// --- Data connections ---------------------------------------------------------------

bool TFtpClient::Extended() const {
  // PASV and PORT have room for four address bytes only, so an IPv6 peer forces the extended forms
  // whatever the setting says.
  return UseExtendedDataPort || control_.Channel().Socket().PeerAddress().IPv6;
}

void TFtpClient::SetupDataProtection() {
  if (!TlsActive()) return;
  // DataProtection may be changed between transfers, so each data command comes through here; PROT
  // is sent only when the setting differs from what was last agreed.
  if (protSent_ && protState_ == DataProtection) return;
  const bool priv = DataProtection == TFtpDataProtection::Private;
  // A refused PROT P is an error: data must never go out in clear text
  // when it was meant to be protected.
  if (!IsComplete(SendCmd(priv ? "PROT P" : "PROT C").Code)) control_.RaiseReplyError();
  // Recorded only after the server accepted, so a refused PROT is sent again before the next data
  // connection.
  protState_ = DataProtection;
  protSent_ = true;
}

void TFtpClient::OpenPassive(TNetChannel& data) {
  // The data connection goes to the address the control connection uses,
  // whatever the reply names: a server behind NAT often names an inner
  // address, and a hostile one could name a third host.
  const TSockAddress peer = control_.Channel().Socket().PeerAddress();
  uint16_t port = 0;
  if (Extended()) {
    SendCmdExpect("EPSV", {229});
    if (!ParseEpsvPort(control_.LastReply().FirstText(), port)) {
      throw EProtocolError("Cannot read the EPSV reply: " + control_.LastReply().CodeAndText());
    }
  } else {
    SendCmdExpect("PASV", {227});
    if (!ParsePasvPort(control_.LastReply().Lines.front(), port)) {
      throw EProtocolError("Cannot read the PASV reply: " + control_.LastReply().CodeAndText());
    }
  }
  // The IP version is pinned to the control connection's, as the host is that peer's numeric
  // address.
  data.Connect(peer.Host, port, peer.IPv6 ? TIpVersion::V6 : TIpVersion::V4, ConnectTimeout);
}

TSocket TFtpClient::OpenActiveListener() {
  const TSockAddress local = control_.Channel().Socket().LocalAddress();
  // Listens on the local address the control connection uses, since the server can evidently be
  // reached through it. Port 0 lets the system pick a free one, which is read back below to be
  // announced.
  TSocket listener = TSocket::Listen(local.Host, 0);
  const TSockAddress bound = listener.LocalAddress();
  if (Extended()) {
    SendCmdExpect("EPRT |" + std::string(bound.IPv6 ? "2" : "1") + "|" + bound.Host + "|" +
                      std::to_string(bound.Port) + "|",
                  {200});
  } else {
    std::string host = bound.Host;
    std::replace(host.begin(), host.end(), '.', ',');
    // The port travels as two bytes: 50000 is sent as 195,80, because 195 * 256 + 80 = 50000.
    SendCmdExpect("PORT " + host + "," + std::to_string(bound.Port / 256) + "," + std::to_string(bound.Port % 256),
                  {200});
  }
  return listener;
}

// The order is set by the protocol: PROT, then the data endpoint, then REST, then the command
// itself. A passive connection is made before the command, an active one accepted after the
// preliminary reply, and TLS on either starts only after that reply. Whatever way it ends, the
// final reply has been read or the control connection closed, except where the command was refused
// at once and no further reply is due.
void TFtpClient::RunDataCommand(const std::string& command, const std::function<void(TNetChannel&)>& body,
                                int64_t restartAt) {
  EnsureConnected();
  SetupDataProtection();
  TNetChannel data;
  TSocket listener;
  if (Passive) {
    OpenPassive(data);
  } else {
    listener = OpenActiveListener();
  }
  // REST applies to the command right after it, so nothing may be sent in between. A server that
  // does not answer 350 ends the transfer here, before bytes could land at the wrong offset.
  if (restartAt > 0) SendCmdExpect("REST " + std::to_string(restartAt), {350});

  const TReply& first = SendCmd(command);
  if (!IsPreliminary(first.Code)) {
    data.Close();
    // Some servers answer an empty listing at once, without a data connection.
    if (IsComplete(first.Code)) return;
    control_.RaiseReplyError();
  }

  Control().Channel().Socket().SetKeepAlive(KeepAlive, KeepAliveIdleMs, KeepAliveIntervalMs);
  try {
    if (!Passive) {
      TSocket incoming = listener.Accept(ListenTimeout);
      // One data connection is expected, so the listener closes as soon as it has accepted one.
      listener.Close();
      // Anyone who reaches the port could connect first; only the host at the far end of the
      // control connection is accepted.
      const std::string expected = control_.Channel().Socket().PeerAddress().Host;
      if (incoming.PeerAddress().Host != expected) {
        throw ESocketError("The data connection came from " + incoming.PeerAddress().Host + ", not from the server.",
                           WSAECONNREFUSED);
      }
      data.Attach(std::move(incoming));
    }
    // The agreed state decides: after PROT C the data connection stays plain although the control
    // connection is encrypted.
    if (TlsActive() && protState_ == TFtpDataProtection::Private) {
      data.StartTls(tls_, tlsServerName_, ReadTimeout,
                    control_.Channel().Tls()->Session());
    }
    body(data);
    // For an upload, the close is what tells the server that the file is complete, so it has to
    // come before the wait for the final reply.
    data.CloseGracefully(ReadTimeout);
  } catch (const std::exception& e) {
    data.Close();
    Control().Channel().Socket().SetKeepAlive(false, 0, 0);
    // Closing the data connection makes the server end the transfer with a
    // reply of its own; read it, or give the control connection up when it
    // does not come, so the next command does not read a stale reply.
    const int saved = control_.ReadTimeout;
    // The wait is capped at ten seconds: a ReadTimeout of 60000 becomes 10000, 3000 stays 3000,
    // and 0, which sets no limit of its own, becomes 10000.
    control_.ReadTimeout = std::min(ReadTimeout > 0 ? ReadTimeout : kAfterFailureTimeoutMs, kAfterFailureTimeoutMs);
    int code = 0;
    try {
      const TReply* reply = &control_.ReadReply();
      while (IsPreliminary(reply->Code)) reply = &control_.ReadReply();
      code = reply->Code;
    } catch (const std::exception&) {
      control_.Close();
    }
    control_.ReadTimeout = saved;
    // A server that stops a transfer (disk full, quota) drops the data
    // connection and says why on the control connection: its reason is the
    // error, not the broken pipe it caused here.
    // A listing given up here is our own decision, which its error names.
    if (code >= 400 && dynamic_cast<const ENetError*>(&e) && !dynamic_cast<const EListingLimit*>(&e)) {
      control_.RaiseReplyError();
    }
    throw;
  }
  Control().Channel().Socket().SetKeepAlive(false, 0, 0);
  const TReply* reply = nullptr;
  try {
    reply = &control_.ReadReply();
    while (IsPreliminary(reply->Code)) reply = &control_.ReadReply();
  } catch (const ENetTimeout&) {
    // The reply is late, not lost: it would be read as the reply to the
    // next command. The connection has to be made anew.
    control_.Log(TLogKind::Error, "No reply to the transfer in time: the connection is closed.");
    control_.Close();
    throw;
  }
  if (!IsComplete(reply->Code)) control_.RaiseReplyError();
}

namespace {

// No listing line of any server comes near this; a longer one is skipped
// as it streams, never buffered whole.
constexpr size_t kMaxListingLine = 64 * 1024;

// Without a path the bare verb is sent, which the server applies to its current folder.
std::string WithArg(const char* verb, const std::string& path) {
  return path.empty() ? std::string(verb) : std::string(verb) + " " + path;
}

}  // namespace

std::string TFtpClient::ListingFolder(const std::string& path) const { return path.empty() ? "." : path; }

void TFtpClient::ReadListing(const std::string& verb, const std::string& path,
                             const std::function<bool(std::string&& line)>& onLine) {
  using Clock = std::chrono::steady_clock;
  // The clock starts before the data connection is opened, so the time spent on connecting counts
  // too. A steady clock is not moved by changes to the system time.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(ListingTimeout, 0));
  // Logs and builds the error but leaves the throw to the caller, so each place that gives up
  // shows it.
  auto limit = [&](const std::string& why) {
    const std::string text = "The listing of the folder \"" + ListingFolder(path) + "\" was given up: " + why;
    control_.Log(TLogKind::Error, text);
    return EListingLimit(text);
  };
  RunDataCommand(WithArg(verb.c_str(), path), [&](TNetChannel& data) {
    std::string line;
    bool skipping = false;  // inside an overlong line
    size_t entries = 0;
    int64_t received = 0;
    auto endLine = [&] {
      if (!skipping) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A listing names files: on a UTF-8 connection their bytes stay as
        // the server sent them, for a name that is no UTF-8 is still the
        // name the server knows the file by (a replacement character would
        // make two names one, and neither could be fetched).
        std::string entry =
            control_.Encoding == TWireEncoding::Utf8 ? line : DecodeFromWire(line, control_.Encoding);
        // The order of the conditions matters: only lines that onLine kept are counted. With a
        // limit of 250000, the 250001st kept entry ends the listing.
        if (!entry.empty() && onLine(std::move(entry)) && ++entries > MaxListingEntries) {
          throw limit("it holds more than " + std::to_string(MaxListingEntries) + " entries.");
        }
      }
      line.clear();
      skipping = false;
    };
    char buf[kBlockSize];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        // Adding 999 rounds up to whole seconds, so a limit of 1500 ms is reported as 2 seconds
        // and not as 1.
        throw limit("it did not end within " + std::to_string((ListingTimeout + 999) / 1000) + " seconds.");
      }
      // Each read waits for the shorter of the two limits. With ReadTimeout 60000 and 5000 ms
      // left, it waits 5000 and a timeout means the listing took too long; with more time left
      // than ReadTimeout, the timeout is an ordinary one and passes through.
      const bool byDeadline = ReadTimeout <= 0 || left < ReadTimeout;
      size_t n = 0;
      try {
        n = data.Read(buf, sizeof buf, byDeadline ? static_cast<int>(left) : ReadTimeout);
      } catch (const ENetTimeout&) {
        if (!byDeadline) throw;
        throw limit("it did not end within " + std::to_string((ListingTimeout + 999) / 1000) + " seconds.");
      }
      if (n == 0) break;
      // Counts raw bytes, including those of skipped lines, so an endless line without a line end
      // runs into this limit too.
      received += static_cast<int64_t>(n);
      if (received > MaxListingBytes) {
        throw limit("it is larger than " + std::to_string(MaxListingBytes) + " bytes.");
      }
      for (size_t p = 0; p < n;) {
        const char* nl = static_cast<const char*>(std::memchr(buf + p, '\n', n - p));
        const size_t stop = nl ? static_cast<size_t>(nl - buf) : n;
        if (!skipping) line.append(buf + p, stop - p);
        // Checked after each piece is added, so the buffer holds at most one block more than the
        // limit. From then on the rest of the line is dropped until endLine() clears the flag at
        // the next line end.
        if (line.size() > kMaxListingLine) {
          line.clear();
          skipping = true;
        }
        // Without a line end in the rest of the block, this ends the loop, and the partial line
        // waits in the buffer for the next read.
        p = stop;
        if (nl) {
          endLine();
          ++p;
        }
      }
    }
    // Checked before the last endLine(), so a name cut off in the middle is not handed on as an
    // entry.
    if (!data.CleanEnd()) throw EConnectionClosed("The listing ended without the TLS close.");
    // Hands over a last line that has no line end. After a normal ending the buffer is empty and
    // nothing is added.
    endLine();
  });
}

std::vector<std::string> TFtpClient::ListingLines(const char* verb, const std::string& path) {
  std::vector<std::string> lines;
  ReadListing(verb, path, [&](std::string&& line) {
    lines.push_back(std::move(line));
    // Every line counts as an entry here, since the raw listings do not parse them.
    return true;
  });
  return lines;
}

std::vector<std::string> TFtpClient::List(const std::string& path) { return ListingLines("LIST", path); }

std::vector<std::string> TFtpClient::NameList(const std::string& path) { return ListingLines("NLST", path); }

std::vector<std::string> TFtpClient::MachineList(const std::string& path) { return ListingLines("MLSD", path); }

std::vector<TFtpListItem> TFtpClient::DirectoryListing(const std::string& path) {
  std::vector<TFtpListItem> items;
  TFtpListItem item;
  if (CanUseMLS()) {
    std::string type;
    ReadListing("MLSD", path, [&](std::string&& line) {
      // Returning false keeps the line out of the entry count as well as out of the result.
      if (!ParseMlsdLine(line, item, type) || type == "cdir" || type == "pdir") return false;
      items.push_back(std::move(item));
      return true;
    });
    return items;
  }
  ReadListing("LIST", path, [&](std::string&& line) {
    if (!ParseListLine(line, item)) return false;
    items.push_back(std::move(item));
    return true;
  });
  return items;
}

// --- Transfers -------------------------------------------------------------------------

void TFtpClient::Get(const std::string& remote, TStream& dest, int64_t restartAt) {
  // The size is not asked for, so the total is given as unknown.
  if (OnWorkBegin) OnWorkBegin(TWorkMode::Read, -1);
  RunDataCommand(
      "RETR " + remote,
      [&](TNetChannel& data) {
        std::vector<char> buf(kBlockSize);
        int64_t count = 0;
        while (size_t n = data.Read(buf.data(), buf.size(), ReadTimeout)) {
          dest.WriteBuffer(buf.data(), static_cast<int64_t>(n));
          // Counts the bytes of this transfer only: after a restart at 1000, the first 500 bytes
          // are reported as 500, not 1500.
          count += static_cast<int64_t>(n);
          if (OnWork) OnWork(TWorkMode::Read, count);
        }
        // Without the TLS close a cut connection looks like a short file.
        if (!data.CleanEnd()) throw EConnectionClosed("The download ended without the TLS close.");
      },
      restartAt);
  // Reached only on success; a failed transfer leaves by exception without this event. Put does
  // the same.
  if (OnWorkEnd) OnWorkEnd(TWorkMode::Read);
}

void TFtpClient::Put(TStream& source, const std::string& remote, bool append) {
  // Comes before OnWorkBegin, so a refused upload fires no events.
  RefuseWhenReadOnly((append ? "APPE " : "STOR ") + remote);
  // Only what lies ahead of the current position is sent: a source of 1000 bytes standing at 400
  // gives a total of 600.
  const int64_t total = source.GetSize() - source.GetPosition();
  if (OnWorkBegin) OnWorkBegin(TWorkMode::Write, total);
  bool cut = false;  // the server dropped the data connection under the upload
  try {
    RunDataCommand((append ? "APPE " : "STOR ") + remote, [&](TNetChannel& data) {
      std::vector<char> buf(kBlockSize);
      int64_t count = 0;
      try {
        while (int64_t n = source.Read(buf.data(), static_cast<int64_t>(buf.size()))) {
          data.WriteAll(buf.data(), static_cast<size_t>(n), ReadTimeout);
          count += n;
          if (OnWork) OnWork(TWorkMode::Write, count);
        }
        // A slow server may still be taking megabytes from the send buffer;
        // its final reply comes only after that, so the wait for it starts
        // then.
        data.Socket().WaitSent(ReadTimeout);
      } catch (const ESocketError&) {
        // Remembers that the connection itself broke. RunDataCommand may replace this exception
        // with the server's reply error, and the flag is then the only trace of it.
        cut = true;
        throw;
      } catch (const EConnectionClosed&) {
        cut = true;
        throw;
      }
    });
  } catch (const EReplyError& e) {
    // Both signs are needed: the connection broke during the upload and the server closed the
    // transfer with 426. A 426 without the break, or a break followed by another code such as 552,
    // goes on as the plain reply error.
    if (e.Code == 426 && cut) throw EUploadStopped(e.Code, e.what());
    throw;
  }
  if (OnWorkEnd) OnWorkEnd(TWorkMode::Write);
}
