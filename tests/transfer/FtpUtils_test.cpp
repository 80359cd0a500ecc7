/*
 * Tests the FTP client class: its name and text helpers, its login sequences, its protocol log and
 * its TLS checks. Login corner cases run against ControlScript, a scripted server on its own
 * thread that handles just the control connection; directory changes, transfers and TLS run
 * against FtpTestServer. A connecting test sets the client's fields first, since they shape the
 * login, then calls DoConnect with the number of attempts. It judges by the client's state, the
 * lines the server received, or the log in a temporary directory, where a missing USER line shows
 * that a refused connection sent no login.
 */
#include "transfer/FtpUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/MessageBox.h"
#include "core/TextCodec.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"

using namespace zvtest;

namespace {

// A control-connection server for login and connection corner cases: it
// accepts connections one after another, greets each and answers every line
// through the responder (empty: no answer; nullopt: hang up). Counts the
// connections and records every line received.
class ControlScript {
public:
  using Responder = std::function<std::optional<std::string>(const std::string& line)>;

  // Port 0 lets the system pick a free port. The socket listens before the thread starts, so a
  // client may connect as soon as the constructor returns.
  ControlScript(std::string greeting, Responder responder) : listener_(TSocket::Listen("127.0.0.1", 0)) {
    port_ = listener_.LocalAddress().Port;
    // The responder runs on this thread, so whatever it captures by reference must outlive the
    // server object.
    thread_ = std::thread([this, greeting = std::move(greeting), responder = std::move(responder)] {
      while (!stop_) {
        TSocket s;
        try {
          // The timeout brings the loop back to look at stop_; an accept without one could keep
          // the destructor waiting in join.
          s = listener_.Accept(100);
        } catch (const ENetTimeout&) {
          continue;
        } catch (const std::exception&) {
          return;
        }
        // Counted before the greeting goes out, so a client that has read a reply is already in
        // the count.
        ++connections_;
        // Serves one client at a time; the next is accepted after this one has hung up or been
        // hung up on.
        Serve(s, greeting, responder);
      }
    });
  }
  ~ControlScript() {
    // Must come before the join, because the flag is what ends the thread's loops.
    stop_ = true;
    thread_.join();
  }
  uint16_t Port() const { return port_; }
  int Connections() const { return connections_; }
  // Returns a copy made under the lock, as the server's thread may still be adding lines. The
  // lines come without their CR LF.
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

private:
  void Serve(TSocket& s, const std::string& greeting, const Responder& responder) {
    try {
      s.SendAll(greeting.data(), greeting.size(), 5000);
      std::string buf;
      while (!stop_) {
        char chunk[512];
        if (!s.WaitReadable(100)) continue;
        const size_t n = s.Receive(chunk, sizeof chunk, 1000);
        if (n == 0) return;
        // TCP keeps no line limits: a chunk may end inside a line or hold several. After "USER
        // a\r\nPA" the inner loop handles "USER a" and leaves "PA" in buf for the next chunk.
        buf.append(chunk, n);
        size_t nl;
        while ((nl = buf.find("\r\n")) != std::string::npos) {
          const std::string line = buf.substr(0, nl);
          buf.erase(0, nl + 2);
          {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the responder is asked, so a line that makes the server hang up,
            // such as QUIT, is still in the list, and a client that got its answer can count on
            // finding the line there.
            received_.push_back(line);
          }
          const std::optional<std::string> r = responder(line);
          if (!r) return;
          if (!r->empty()) s.SendAll(r->data(), r->size(), 5000);
        }
      }
    } catch (const std::exception&) {
      // The client hung up.
    }
  }

  TSocket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};

// A client that trusts the test server's self-signed certificate as its
// root certificate file, with its protocol log in logDir.
std::unique_ptr<TExtFtp> TrustingClient(const std::string& certFile) {
  // The client takes directory and file name apart: "/tmp/x/cert.pem" becomes "/tmp/x" and
  // "cert.pem". The path must contain a slash.
  const size_t slash = certFile.rfind('/');
  return std::make_unique<TExtFtp>(certFile.substr(0, slash), certFile.substr(slash + 1), "", "", "");
}

template <typename Server>
void Configure(TExtFtp& ftp, const Server& server, int secure, const TempDir& logDir) {
  // Call this before DoConnect. The value of secure goes to SetSecureTransfer: 0 is no TLS, 1 TLS
  // when offered, 2 TLS required, 3 implicit TLS.
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = server.User();
  ftp.Password = server.Password();
  ftp.SetSecureTransfer(secure);
  ftp.ConnectTimeout = 10000;
  ftp.ReadTimeout = 10000;
  ftp.ListenTimeout = 10000;
  ftp.SetLogname(logDir / kFtpLogName);
  ftp.SetWriteLogFile(true);
}

std::string LogOf(const TempDir& logDir) { return ReadFileBytes(logDir / kFtpLogName); }

// The MD5 fingerprint as openssl prints it ("AB:CD:...").
std::string Md5Of(const std::string& certFile) {
  const CommandResult r = Run("openssl x509 -noout -fingerprint -md5 -in " + ShellQuote(certFile) + " 2>&1");
  const size_t eq = r.out.find('=');
  // Empty on failure; the length check in StoredFingerprintDecidesBeforeLogin catches that before
  // the value is used.
  if (r.exitCode != 0 || eq == std::string::npos) return {};
  return Trim(r.out.substr(eq + 1));
}

// Answers a login with the given features and "/" as the directory.
std::optional<std::string> PlainLogin(const std::string& line) {
  // "PWD" comes without an argument, so the cut leaves just the verb. A three-letter verb with an
  // argument would keep its blank, as in "CWD ", and end at the 502.
  const std::string verb = line.substr(0, 4);
  if (verb == "USER") return "331 password\r\n";
  if (verb == "PASS") return "230 in\r\n";
  // Announces UTF8; with SetUseOpts on, the client follows up with OPTS UTF8 ON, as
  // Utf8NegotiationAndEncoding checks.
  if (verb == "FEAT") return "211-Features:\r\n UTF8\r\n211 End\r\n";
  if (verb == "TYPE" || verb == "OPTS" || verb == "HOST") return "200 ok\r\n";
  if (verb == "PWD") return "257 \"/\" is the current directory\r\n";
  // Hangs up without a reply, so Disconnect has to cope with a server that just closes.
  if (verb == "QUIT") return std::nullopt;
  return "502 not here\r\n";
}

}  // namespace

// --- Names and texts -----------------------------------------------------------------

TEST(ExtFtpNames, MappingBetweenLocalAndRemoteNames) {
  struct Case {
    const char* repl;
    TTextChange mode;
    const char* local;
    const char* remote;
    const char* back;  // RetrieveName(remote): the case change stays
  };
  // A replaced character becomes "%" and four hex digits, and the case change covers the code too:
  // ":" is 003A, so "A:B.TXT" turns into "A%003AB.TXT", then "a%003ab.txt", and comes back as
  // "a:b.txt". Hex digits of either case must decode. With nothing to replace, "%" is an ordinary
  // character and "%41" stays as it is. The upper case row changes a two-byte UTF-8 letter, so
  // case works on characters, not bytes.
  const Case cases[] = {
      {":", tcLower, "A:B.TXT", "a%003ab.txt", "a:b.txt"},
      {":", tcNone, "A:B.TXT", "A%003AB.TXT", "A:B.TXT"},
      // "%" is encoded as well, so a name holding a code of its own comes
      // back unchanged.
      {":", tcNone, "50%003A:x", "50%0025003A%003Ax", "50%003A:x"},
      {"", tcUpper, "k\xC3\xA4se%41.txt", "K\xC3\x84SE%41.TXT", "K\xC3\x84SE%41.TXT"},
      {"*?", tcNone, "a*b?c", "a%002Ab%003Fc", "a*b?c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    TExtFtp ftp;
    ftp.SetReplaceChars(c.repl);
    ftp.SetCaseMode(c.mode);
    EXPECT_EQ(ftp.ModifyName(c.local), c.remote);
    EXPECT_EQ(ftp.RetrieveName(c.remote), c.back);
  }

  TExtFtp ftp;
  EXPECT_EQ(ftp.MakeQuotedPath("a b"), "a b");  // quoting off
  ftp.SetUseQuotes(true);
  // Switching quotes on does not quote each name: one without blanks or quotes stays bare, and a
  // quote inside a quoted name is doubled.
  EXPECT_EQ(ftp.MakeQuotedPath("ab.txt"), "ab.txt");
  EXPECT_EQ(ftp.MakeQuotedPath("my \"x\" file"), "\"my \"\"x\"\" file\"");
}

// The first stored error wins until IndyError reads it; that read clears it, and the next call
// falls back to the last server response, empty here as nothing was connected. LastResponseString
// shows the stored text without clearing it. Outer blanks are trimmed and line breaks become
// visible marks: CR LF is one <EOL>, a lone CR is <CR>, a lone LF is <LF>.
TEST(ExtFtpTexts, StoredErrorAndResponseTexts) {
  TExtFtp ftp;
  ftp.SetIndyError("  first\r\nline two\rthree\nfour  ");
  ftp.SetIndyError("second");  // the first error survives until read
  // Without a reply there is no code to show.
  EXPECT_EQ(ftp.LastResponseString(), "first<EOL>line two<CR>three<LF>four");
  EXPECT_EQ(ftp.IndyError(), "Reported error: first<EOL>line two<CR>three<LF>four");
  EXPECT_EQ(ftp.IndyError(), "Last FTP response: ");
  ftp.SetIndyError("second");
  EXPECT_EQ(ftp.IndyError(), "Reported error: second");

  ftp.Host = "ftp.example.com";
  ftp.Port = 2121;
  EXPECT_EQ(ftp.ServerName(), "ftp://ftp.example.com:2121");
  ftp.SetSecureTransfer(2);
  EXPECT_EQ(ftp.ServerName(), "ftps://ftp.example.com:2121");
  // An IPv6 address has colons of its own, so the brackets are needed to tell where the port
  // begins.
  ftp.Host = "::1";
  ftp.SetUseIPv6(true);
  EXPECT_EQ(ftp.ServerName(), "ftps://[::1]:2121");
}

TEST(ExtFtpConfig, SecureModesAndOptionalCertificateFiles) {
  // Missing certificate files do not switch TLS off: a client certificate
  // is optional, and the system store is the default trust.
  TempDir dir;
  WriteFileBytes(dir / "root.pem", "x");
  WriteFileBytes(dir / "client.crt", "x");
  TExtFtp ftp(dir.path(), "root.pem", "client.crt", "missing.key", "pw");
  ASSERT_TRUE(ftp.CanUseTls());
  // Values outside 0 to 3 go to the nearest mode: 7 becomes Implicit and -1 becomes None.
  const struct {
    int value;
    TFtpTlsMode mode;
  } cases[] = {{0, TFtpTlsMode::None},
               {1, TFtpTlsMode::Explicit},
               {2, TFtpTlsMode::Required},
               {3, TFtpTlsMode::Implicit},
               {7, TFtpTlsMode::Implicit},
               {-1, TFtpTlsMode::None}};
  for (const auto& c : cases) {
    ftp.SetSecureTransfer(c.value);
    EXPECT_EQ(ftp.TlsMode, c.mode) << c.value;
    // Whenever TLS is possible the data connection must be protected too; for None the setting is
    // left unchecked.
    if (c.mode != TFtpTlsMode::None) {
      EXPECT_EQ(ftp.DataProtection, TFtpDataProtection::Private);
    }
  }
  ftp.SetTempDir(dir.path());
  // The directory was given without a final slash and must come back with one.
  EXPECT_EQ(ftp.TempDir(), dir.path() + "/");
}

// --- Connecting ------------------------------------------------------------------------

TEST(ExtFtpConnect, AttemptsPauseBetweenThemAndReportTheReason) {
  // The 421 greeting refuses each connection before login, so each attempt fails and the
  // connection count equals the number of attempts.
  ControlScript server("421 Too many users\r\n", [](const std::string&) { return std::nullopt; });
  TempDir logDir;
  TExtFtp ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.ReadTimeout = 5000;
  ftp.SetLogname(logDir / kFtpLogName);
  ftp.SetWriteLogFile(true);

  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ftp.DoConnect(1, false));
  const auto once = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(server.Connections(), 1);
  // A single attempt must not pause at all, neither before nor after it.
  EXPECT_LT(once, std::chrono::milliseconds(kFtpRetryPauseMs));

  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ftp.DoConnect(3, false));
  const auto thrice = std::chrono::steady_clock::now() - t0;
  // One connection from the first call and three from the second.
  EXPECT_EQ(server.Connections(), 4);
  // Three attempts have two pauses between them. Only the lower limit is checked, as a slow
  // machine may take longer.
  EXPECT_GE(thrice, std::chrono::milliseconds(2 * kFtpRetryPauseMs));

  const std::string error = ftp.IndyError();
  EXPECT_EQ(error.rfind("Reported error: ", 0), 0u) << error;
  EXPECT_NE(error.find("Too many users"), std::string::npos) << error;
  const std::string log = LogOf(logDir);
  EXPECT_NE(log.find("Connection to FTP server: 127.0.0.1:" + std::to_string(server.Port())), std::string::npos);
  EXPECT_NE(log.find("Reported error: "), std::string::npos) << log;
}

// What a server answers reaches the protocol log one line per reply line,
// in valid UTF-8 (the connection has already made its stray bytes U+FFFD),
// with its control characters escaped.
TEST(ExtFtpLog, ServerRepliesAreEscaped) {
  ControlScript server("220 Welcome \x1b[2J\xff\xfe\r\n", [](const std::string& line) -> std::optional<std::string> {
    // Without this answer a HOST command would end the connection before USER could draw the 530
    // reply.
    if (line.rfind("HOST", 0) == 0) return "200 ok\r\n";
    // Holds a bell and a lone CR. The CR must be escaped, or the text after it could pass for a
    // log line of its own.
    if (line.rfind("USER", 0) == 0) return "530 no\x07 entry\rForged line\r\n";
    return std::nullopt;
  });
  TempDir logDir;
  TExtFtp ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.ReadTimeout = 5000;
  ftp.SetLogname(logDir / kFtpLogName);
  ftp.SetWriteLogFile(true);
  EXPECT_FALSE(ftp.DoConnect(1, false));
  const std::string log = LogOf(logDir);
  EXPECT_TRUE(IsValidUtf8(log)) << log;
  EXPECT_NE(log.find("220 Welcome \\x1b[2J"), std::string::npos) << log;
  EXPECT_NE(log.find("530 no\\x07 entry\\rForged line"), std::string::npos) << log;
  // The text after the CR must not begin a line in the log.
  EXPECT_EQ(log.find("\nForged"), std::string::npos) << log;
}

// A link under the log's name is never written through; the connection
// goes on without its log and says so once.
TEST(ExtFtpLog, LinkUnderTheLogNameIsNotFollowed) {
  ControlScript server("421 Too many users\r\n", [](const std::string&) { return std::nullopt; });
  TempDir logDir;
  WriteFileBytes(logDir / "victim", "keep");
  // The log's name is taken by a link before the client opens it; following the link would change
  // the victim's "keep".
  ASSERT_EQ(::symlink((logDir / "victim").c_str(), (logDir / kFtpLogName).c_str()), 0);
  TExtFtp ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.ReadTimeout = 5000;
  ftp.SetLogname(logDir / kFtpLogName);
  ftp.SetWriteLogFile(true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ftp.DoConnect(1, false));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFileBytes(logDir / "victim"), "keep");
  // Looks at the link itself, which stat would follow, and so shows that it was neither removed
  // nor replaced by a file.
  struct stat st {};
  ASSERT_EQ(::lstat((logDir / kFtpLogName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(err.find(logDir / kFtpLogName), std::string::npos) << err;
  // The first line break is also the last character, so the message was exactly one line.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// A port where nobody listens must make DoConnect and ReConnect return false, with a text to read
// afterwards. An exception getting out would fail the test.
TEST(ExtFtpConnect, ServerThatIsGoneIsAnError) {
  TempDir logDir;
  const ClosedLocalPort closed;
  TExtFtp ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = closed.Port();
  ftp.ConnectTimeout = 2000;
  EXPECT_FALSE(ftp.DoConnect(2, true));
  EXPECT_FALSE(ftp.Connected());
  EXPECT_FALSE(ftp.ReConnect("", true, false));
  EXPECT_EQ(ftp.IndyError().rfind("Reported error: ", 0), 0u);
}

TEST(ExtFtpConnect, FirewallLoginSequences) {
  struct Case {
    TFtpProxyType type;
    std::vector<std::string> login;
  };
  const Case cases[] = {
      {fpcmUserSite, {"USER fw", "PASS fwpw-secret", "USER anna@ftp.example.com", "PASS pw-secret"}},
      {fpcmSite, {"USER fw", "PASS fwpw-secret", "SITE ftp.example.com", "USER anna", "PASS pw-secret"}},
      {fpcmOpen, {"USER fw", "PASS fwpw-secret", "OPEN ftp.example.com", "USER anna", "PASS pw-secret"}},
      {fpcmUserPass, {"USER anna@fw@ftp.example.com", "PASS pw-secret@fwpw-secret"}},
      {fpcmTransparent, {"USER fw", "PASS fwpw-secret", "USER anna", "PASS pw-secret"}},
      {fpcmUserHostFireWallID, {"USER anna@ftp.example.com fw", "PASS pw-secret", "ACCT fwpw-secret"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // Used by the responder on the server's thread. Declared before the server, it is destroyed
    // after the server's destructor has joined that thread.
    bool wantAccount = false;
    ControlScript server("220 firewall\r\n", [&](const std::string& line) -> std::optional<std::string> {
      const std::string verb = line.substr(0, 4);
      if (verb == "USER") {
        wantAccount = line.find(' ', 5) != std::string::npos;
        return "331 password\r\n";
      }
      if (verb == "PASS") return wantAccount ? "332 account\r\n" : "230 in\r\n";
      if (verb == "ACCT") return "230 in\r\n";
      if (verb == "SITE" || verb == "OPEN") return "220 connected\r\n";
      return PlainLogin(line);
    });
    TempDir logDir;
    TExtFtp ftp;
    ftp.Host = "ftp.example.com";  // reachable through the firewall only
    ftp.Username = "anna";
    ftp.Password = "pw-secret";
    // Keeps the HOST command out of the sequence, which is compared in full below.
    ftp.UseHost = false;
    ftp.Proxy = {c.type, "127.0.0.1", server.Port(), "fw", "fwpw-secret"};
    ftp.ReadTimeout = 5000;
    ftp.SetLogname(logDir / kFtpLogName);
    ftp.SetWriteLogFile(true);
    ASSERT_TRUE(ftp.DoConnect(1, true)) << ftp.IndyError();
    EXPECT_EQ(ftp.RemoteDir(), "/");
    // Has to come before Received is read, since the expected list ends with QUIT.
    ftp.Disconnect();
    std::vector<std::string> expected = c.login;
    // The same commands follow each kind of login, so the table holds just what differs.
    expected.insert(expected.end(), {"FEAT", "TYPE I", "PWD", "QUIT"});
    EXPECT_EQ(server.Received(), expected);
    const std::string log = LogOf(logDir);
    // "fwpw-secret" contains "pw-secret", so this one search covers both passwords.
    EXPECT_EQ(log.find("pw-secret"), std::string::npos) << log;
    EXPECT_NE(log.find("USER anna"), std::string::npos) << log;
  }
}

// With SetUseOpts on, UTF-8 is switched on after FEAT and TYPE, and the client then reports
// feUtf8. The list of received lines also proves the order, with PWD coming after the switch, so
// the directory name is already read in the agreed encoding.
TEST(ExtFtpConnect, Utf8NegotiationAndEncoding) {
  ControlScript server("220 hi\r\n", PlainLogin);
  TExtFtp ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.ReadTimeout = 5000;
  ftp.UseHost = false;
  ftp.SetUseOpts(true);
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
  EXPECT_EQ(ftp.Encoding(), feUtf8);
  // On an open connection the change is passed on to the server, which shows as OPTS UTF8 OFF
  // after PWD.
  ftp.SetEncoding(fe8Bit);
  EXPECT_EQ(ftp.Encoding(), fe8Bit);
  ftp.Disconnect();
  const std::vector<std::string> got = server.Received();
  // No password was set, yet PASS is still sent, with an empty argument.
  const std::vector<std::string> expected = {"USER anna",    "PASS ",         "FEAT", "TYPE I", "OPTS UTF8 ON",
                                             "PWD",          "OPTS UTF8 OFF", "QUIT"};
  EXPECT_EQ(got, expected);
}

// --- Real servers -------------------------------------------------------------------------

TEST(ExtFtpServer, ProtocolLogAndReconnectIntoTheSameDirectory) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  ::mkdir((server.Home() + "/sub dir").c_str(), 0755);
  TempDir logDir;
  TExtFtp ftp;
  Configure(ftp, server, 0, logDir);
  ASSERT_TRUE(ftp.DoConnect(1, true)) << ftp.IndyError();
  EXPECT_EQ(ftp.RemoteDir(), "/");
  EXPECT_FALSE(ftp.CapabilitiesString().empty());
  ASSERT_TRUE(ftp.ChangeToDir("sub dir"));
  EXPECT_EQ(ftp.CurrentDir(), "/sub dir");

  // A dropped connection is made again and the directory entered again.
  ftp.Disconnect(false);
  // The client still knows its directory after the drop, and ReConnect is told to enter it again.
  ASSERT_TRUE(ftp.ReConnect(ftp.CurrentDir(), true, false)) << ftp.IndyError();
  EXPECT_EQ(ftp.GetCurrentDir(), "/sub dir");
  // A directory that is gone is a failure, not a connection in some other
  // directory.
  ::rmdir((server.Home() + "/sub dir").c_str());
  ftp.Disconnect(false);
  EXPECT_FALSE(ftp.ReConnect("/sub dir", true, false));

  ftp.SetWriteLogFile(false);
  // Kept as the reference for the last check, which expects the file to stay exactly like this.
  const std::string log = LogOf(logDir);
  EXPECT_NE(log.find("USER " + server.User()), std::string::npos) << log;
  EXPECT_NE(log.find("PASS ***"), std::string::npos) << log;
  // The user name may appear in the log, but the password must be masked.
  EXPECT_EQ(log.find(server.Password()), std::string::npos) << log;
  struct stat st {};
  ASSERT_EQ(::stat((logDir / kFtpLogName).c_str(), &st), 0);
  // Only the owner may read or write the log, which names the account.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing more is written once the log is switched off.
  ftp.ReConnect("", false, false);
  EXPECT_EQ(LogOf(logDir), log);
}

// Runs each of its tests once for explicit and once for implicit TLS.
class ExtFtpCertificate : public ::testing::TestWithParam<FtpTls> {
protected:
  // Explicit TLS uses 2 (required) and not 1, because with 1 the client may go on without TLS and
  // a refusal would prove less.
  int Secure() const { return GetParam() == FtpTls::Implicit ? 3 : 2; }
};

// The certificate is judged between the TLS handshake and the login. With the wrong fingerprint,
// the log must contain neither USER nor PASS; with the right one, the login succeeds although no
// root file vouches for the certificate.
TEST_P(ExtFtpCertificate, StoredFingerprintDecidesBeforeLogin) {
  FtpTestServer server(GetParam());
  ASSERT_TRUE(server.Ok()) << server.Error();
  const std::string md5 = Md5Of(server.CertFile());
  // An MD5 value has 16 bytes: 32 hex digits and 15 colons make 47 characters.
  ASSERT_EQ(md5.size(), 47u);
  {
    TempDir logDir;
    TExtFtp ftp;  // no root file: the self-signed certificate is not trusted
    Configure(ftp, server, Secure(), logDir);
    ftp.SetVerifyPeerMode(kVerifyFingerprint);
    ftp.SetPeerFingerprint("00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF");
    EXPECT_FALSE(ftp.DoConnect(3, true));
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(ftp.IndyError(), std::string("Reported error: ") + kCertRefusedText);
    // The fingerprint that was seen stays readable after the refusal.
    EXPECT_EQ(ftp.Fingerprint(), md5);
    const std::string log = LogOf(logDir);
    EXPECT_EQ(log.find("USER"), std::string::npos) << log;
    EXPECT_EQ(log.find("PASS"), std::string::npos) << log;
  }
  {
    TempDir logDir;
    TExtFtp ftp;
    Configure(ftp, server, Secure(), logDir);
    ftp.SetVerifyPeerMode(kVerifyFingerprint);
    ftp.SetPeerFingerprint(AnsiLowerCase(md5));  // case does not matter
    ASSERT_TRUE(ftp.DoConnect(1, true)) << ftp.IndyError() << LogOf(logDir);
    EXPECT_TRUE(ftp.TlsActive());
    const TCerticateInfo& info = ftp.CertInfo();
    EXPECT_EQ(info.Fingerprint, md5);
    EXPECT_EQ(info.Issuer, "/C=DE/O=Zembra Test/CN=127.0.0.1");
    EXPECT_EQ(info.Server, ftp.ServerName());
    EXPECT_EQ(info.Version, 3);
    EXPECT_GT(info.ValidUntil, 40000.0);

    // The check holds for every connection, reconnects included.
    ftp.SetPeerFingerprint("00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF");
    // Changed while connected; the open connection is dropped so that the next handshake has to
    // meet the new value.
    ftp.Disconnect(false);
    EXPECT_FALSE(ftp.ReConnect("", true, false));
    EXPECT_FALSE(ftp.Connected());
  }
}

// Goes through the ways a self-signed certificate can be judged: the system store refuses it, a
// root file that contains it accepts it, and in asking mode the answer of OnConfirmCert decides.
// USER in the log tells whether the login was reached.
TEST_P(ExtFtpCertificate, SystemStoreRootFileOrTheUser) {
  FtpTestServer server(GetParam());
  ASSERT_TRUE(server.Ok()) << server.Error();
  {
    // No check asked for: still the system store, which does not know a
    // self-signed certificate.
    TempDir logDir;
    TExtFtp ftp;
    Configure(ftp, server, Secure(), logDir);
    EXPECT_FALSE(ftp.DoConnect(1, false));
    EXPECT_EQ(LogOf(logDir).find("USER"), std::string::npos);
  }
  {
    // The program's root certificate file trusts it; no client certificate.
    TempDir logDir;
    std::unique_ptr<TExtFtp> ftp = TrustingClient(server.CertFile());
    Configure(*ftp, server, Secure(), logDir);
    ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->IndyError();
    // Sends a small file as well, because a transfer opens a data connection, which has to get
    // through TLS on its own.
    TMemoryStream up(std::string("payload"));
    EXPECT_EQ(ftp->Flush(up, "p.txt", false), 0u);
    EXPECT_EQ(ReadFileBytes(server.Home() + "/p.txt"), "payload");
  }
  struct Answer {
    bool set;
    bool accept;
  };
  // No handler, a handler that says no, and one that says yes. Without a handler nobody can agree,
  // so the certificate is refused.
  for (const Answer a : {Answer{false, false}, Answer{true, false}, Answer{true, true}}) {
    SCOPED_TRACE(std::to_string(a.set) + std::to_string(a.accept));
    TempDir logDir;
    TExtFtp ftp;
    Configure(ftp, server, Secure(), logDir);
    ftp.SetVerifyPeerMode(kVerifyAsk);
    int asked = 0;
    TCerticateInfo shown;
    if (a.set) {
      ftp.OnConfirmCert = [&](const TCerticateInfo& info) {
        ++asked;
        shown = info;
        return a.accept;
      };
    }
    EXPECT_EQ(ftp.DoConnect(3, true), a.accept);
    // Three attempts are allowed, but the user is asked once: a refusal ends the attempts instead
    // of leading to the same question again.
    EXPECT_EQ(asked, a.set ? 1 : 0);
    if (a.set) {
      EXPECT_EQ(shown.Fingerprint, Md5Of(server.CertFile()));
    }
    EXPECT_EQ(LogOf(logDir).find("USER") != std::string::npos, a.accept);
  }
  {
    // The message box of a run without a display answers No.
    TempDir logDir;
    TExtFtp ftp;
    Configure(ftp, server, Secure(), logDir);
    ftp.SetVerifyPeerMode(kVerifyAsk);
    std::vector<std::string> shown;
    SetMessageBoxHandler(std::make_shared<THeadlessMessageBox>([&](const std::string& t) { shown.push_back(t); }));
    ftp.OnConfirmCert = ConfirmCertByMessageBox;
    EXPECT_FALSE(ftp.DoConnect(1, true));
    // The handler is global and its callback refers to the local vector, so it is taken out before
    // the ASSERT below can leave the test.
    SetMessageBoxHandler(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(Md5Of(server.CertFile())), std::string::npos) << shown[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Tls, ExtFtpCertificate, ::testing::Values(FtpTls::Explicit, FtpTls::Implicit),
                         [](const ::testing::TestParamInfo<FtpTls>& info) {
                           // Gives the two runs readable names; without this function they would
                           // be numbered.
                           return std::string(info.param == FtpTls::Implicit ? "Implicit" : "Explicit");
                         });

TEST(ExtFtpServer, StoredFingerprintNeverFallsBackToClearText) {
  // "TLS when offered" meets a server without TLS; with a fingerprint to
  // check, the login must not go out in clear text.
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  TempDir logDir;
  TExtFtp ftp;
  // The 1 means TLS when offered, the one TLS mode that may go on in clear text.
  Configure(ftp, server, 1, logDir);
  ftp.SetVerifyPeerMode(kVerifyFingerprint);
  ftp.SetPeerFingerprint("00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF");
  EXPECT_FALSE(ftp.DoConnect(1, true));
  EXPECT_EQ(LogOf(logDir).find("USER"), std::string::npos) << LogOf(logDir);

  // Without a fingerprint to check, "when offered" goes on without TLS.
  ftp.SetVerifyPeerMode(kVerifyNone);
  EXPECT_TRUE(ftp.DoConnect(1, true)) << ftp.IndyError();
  EXPECT_FALSE(ftp.TlsActive());
}

TEST(ExtFtpServer, ClientCertificateIsSentWhenComplete) {
  FtpTestServer server(FtpTls::Explicit);
  ASSERT_TRUE(server.Ok()) << server.Error();
  TempDir certDir;
  // Makes a self-signed client certificate whose key is encrypted with "keypw", so it cannot be
  // used without the password.
  const CommandResult made =
      zvtest::Run("openssl req -x509 -newkey rsa:2048 -days 2 -subj /CN=client -passout pass:keypw -keyout " +
          ShellQuote(certDir / "zembra.key") + " -out " + ShellQuote(certDir / "zembra.crt") + " 2>&1");
  ASSERT_EQ(made.exitCode, 0) << made.out;
 // The client looks for root file, certificate and key in one directory, so the server's
 // certificate is copied next to the others.
 zvtest::Run("cp " + ShellQuote(server.CertFile()) + " " + ShellQuote(certDir / "root.pem"));
  struct Case {
    const char* key;
    const char* pwd;
    bool ok;
  };
  // A wrong key password fails the connection before a word is sent; a
  // missing key file leaves the certificate out.
  for (const Case& c : {Case{"zembra.key", "keypw", true}, Case{"zembra.key", "wrong", false},
                        Case{"missing.key", "", true}}) {
    SCOPED_TRACE(std::string(c.key) + "/" + c.pwd);
    TempDir logDir;
    TExtFtp ftp(certDir.path(), "root.pem", "zembra.crt", c.key, c.pwd);
    Configure(ftp, server, 2, logDir);
    EXPECT_EQ(ftp.DoConnect(1, true), c.ok) << ftp.IndyError();
    // Checked for the failing cases too, where an error text might repeat the password.
    EXPECT_EQ(LogOf(logDir).find("keypw"), std::string::npos);
  }
  // The key password may also come from the event.
  TempDir logDir;
  // The key is encrypted but the password argument is empty, so the connection can succeed only if
  // the client asks the event for it.
  TExtFtp ftp(certDir.path(), "root.pem", "zembra.crt", "zembra.key", "");
  Configure(ftp, server, 2, logDir);
  ftp.OnSSLPassword = [](std::string& pwd) { pwd = "keypw"; };
  EXPECT_TRUE(ftp.DoConnect(1, true)) << ftp.IndyError();
}
