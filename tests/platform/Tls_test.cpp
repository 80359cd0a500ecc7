/*
 * Runs the TLS client against a real `openssl s_server` on the loopback address and checks what it
 * accepts, refuses and reports. In most tests a StatusServer makes a self-signed certificate, the
 * client config names it as the CA file, a TCP socket connects, and the TTlsStream constructor
 * does the handshake over that socket. FetchStatus then proves that data flows both ways. Refusals
 * arrive as exceptions, so their types are part of what is checked. The server takes one
 * connection at a time, so a stream has to end before the next one can be served.
 */
#include "platform/Tls.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/FtpTestServer.h"
#include "support/TestSupport.h"

using namespace zvtest;

namespace {

// openssl s_server answering "GET /" with a status page, one connection at
// a time, on a certificate for 127.0.0.1 and localhost.
class StatusServer {
public:
  // Failures are kept in error_ rather than thrown, so a test must assert Ok() before it uses
  // Port() or CertFile().
  explicit StatusServer(const std::vector<std::string>& extra = {}) {
    error_ = MakeSelfSignedCert(dir_.path());
    if (!error_.empty()) return;
    // The command line is a function of the port because StartOnFreePort settles the port and
    // reports it through port_.
    auto args = [&](uint16_t port) {
      std::vector<std::string> args = {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                       "-cert", dir_ / "server.crt", "-key", dir_ / "server.key", "-www", "-quiet"};
      args.insert(args.end(), extra.begin(), extra.end());
      return args;
    };
    if (!StartOnFreePort(process_, args, dir_ / "server.log", port_)) {
      error_ = "openssl s_server did not start: " + ReadFileBytes(dir_ / "server.log");
    }
  }
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  uint16_t Port() const { return port_; }
  std::string CertFile() const { return dir_ / "server.crt"; }
  const TempDir& Dir() const { return dir_; }

private:
  // Members are destroyed in reverse order, so process_ goes first and the folder with its
  // certificate, key and log outlasts it.
  TempDir dir_;
  uint16_t port_ = 0;
  std::string error_;
  ServerProcess process_;
};

// The config is taken by value, so a test can change its own copy and build another context from
// it. Callbacks that capture by reference still point at the test's locals, which must outlive the
// context.
TTlsContextPtr Context(TTlsClientConfig config) { return std::make_shared<TTlsContext>(std::move(config)); }

// Sends GET / and reads the whole answer.
std::string FetchStatus(TTlsStream& tls) {
  // An HTTP/1.0 request without keep-alive makes the server close after its answer. The read loop
  // relies on that: it stops when Read returns 0.
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  tls.WriteAll(request.data(), request.size(), 5000);
  std::string answer;
  char buf[4096];
  while (size_t n = tls.Read(buf, sizeof buf, 5000)) answer.append(buf, n);
  return answer;
}

// Returns what follows the first '=' in openssl's output, so "serial=0A1B" gives "0A1B". Without a
// '=', find returns npos, adding 1 wraps to 0, and the whole text comes back; since stderr is
// merged in, the failed comparison then shows openssl's own message.
std::string OpensslField(const std::string& certFile, const std::string& option) {
  CommandResult r = zvtest::Run("openssl x509 -noout " + option + " -in " + ShellQuote(certFile) + " 2>&1");
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.substr(out.find('=') + 1);
}

}  // namespace

TEST(Tls, CertificateAsTheCallbackSeesIt) {
  StatusServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  TTlsPeerCert seen;
  TTlsClientConfig config;
  config.CaFile = server.CertFile();
  // Returning true lets the handshake finish whatever the verdict was, so Trusted needs its own
  // check below.
  config.OnVerify = [&](const TTlsPeerCert& cert) {
    seen = cert;
    return true;
  };
  TSocket socket = TSocket::Connect("127.0.0.1", server.Port(), TIpVersion::V4, 5000);
  TTlsStream tls(Context(config), socket, "127.0.0.1", 5000);
  EXPECT_NE(FetchStatus(tls).find("200 ok"), std::string::npos);

  const std::string cert = server.CertFile();
  EXPECT_EQ(seen.Sha256Fingerprint, OpensslField(cert, "-fingerprint -sha256"));
  EXPECT_EQ(seen.Sha1Fingerprint, OpensslField(cert, "-fingerprint -sha1"));
  EXPECT_EQ(seen.Md5Fingerprint, OpensslField(cert, "-fingerprint -md5"));
  std::string serial = OpensslField(cert, "-serial");
  std::string ours = seen.SerialNumber;
  // Our serial may have colons between bytes and openssl's has none: "0A:1B" becomes "0A1B" before
  // the comparison.
  ours.erase(std::remove(ours.begin(), ours.end(), ':'), ours.end());
  EXPECT_EQ(ours, serial);
  EXPECT_EQ(seen.Version, 3);
  EXPECT_EQ(seen.Subject, "/C=DE/O=Zembra Test/CN=127.0.0.1");
  EXPECT_EQ(seen.Issuer, seen.Subject);
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The certificate was made moments ago, so its start may lie at most a minute ahead. Its end
  // must fall between one and three days from now, a day being 86400 seconds.
  EXPECT_LE(seen.NotBefore, now + 60);
  EXPECT_GT(seen.NotAfter, now + 86400);
  EXPECT_LT(seen.NotAfter, now + 3 * 86400);
  EXPECT_TRUE(seen.Trusted);
  EXPECT_EQ(tls.PeerCert().Sha256Fingerprint, seen.Sha256Fingerprint);
  EXPECT_TRUE(tls.ProtocolVersion() == "TLSv1.3" || tls.ProtocolVersion() == "TLSv1.2");
}

TEST(Tls, TrustDecisions) {
  StatusServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  // Each refused row breaks just one condition, the name or the trust, so the refusal can be
  // pinned to it. The last row breaks both and still passes because VerifyPeer is off.
  struct Case {
    const char* what;
    bool withCa;
    const char* serverName;
    bool verifyPeer;
    bool accepted;
  };
  const Case cases[] = {
      {"trusted, address matches", true, "127.0.0.1", true, true},
      {"trusted, DNS name matches", true, "localhost", true, true},
      {"trusted, wrong host name", true, "other.example", true, false},
      {"not in the trust store", false, "127.0.0.1", true, false},
      {"checking switched off", false, "other.example", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTlsClientConfig config;
    if (c.withCa) config.CaFile = server.CertFile();
    config.VerifyPeer = c.verifyPeer;
    TSocket socket = TSocket::Connect("127.0.0.1", server.Port(), TIpVersion::V4, 5000);
    if (!c.accepted) {
      // The exception has to come from the constructor itself, before a caller holds a stream it
      // could send data on.
      EXPECT_THROW(TTlsStream(Context(config), socket, c.serverName, 5000), ETlsVerifyError);
      continue;
    }
    TTlsStream tls(Context(config), socket, c.serverName, 5000);
    EXPECT_NE(FetchStatus(tls).find("200 ok"), std::string::npos);
  }
}

TEST(Tls, CallbackSeesWhyAnUntrustedCertificateFails) {
  StatusServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  TTlsClientConfig config;
  // The issuer is trusted here, which leaves the wrong host name as the reason for the failure.
  config.CaFile = server.CertFile();
  TTlsPeerCert seen;
  config.OnVerify = [&](const TTlsPeerCert& cert) {
    seen = cert;
    return true;  // the user trusts it anyway
  };
  TSocket socket = TSocket::Connect("127.0.0.1", server.Port(), TIpVersion::V4, 5000);
  TTlsStream tls(Context(config), socket, "wrong.example", 5000);
  EXPECT_FALSE(seen.Trusted);
  EXPECT_NE(seen.TrustError.find("mismatch"), std::string::npos) << seen.TrustError;
}

TEST(Tls, OldProtocolVersionsAreRefused) {
  // The cipher string lowers OpenSSL's security level to 0, as higher levels can keep the server
  // from offering TLS 1.1 at all.
  StatusServer server({"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
  ASSERT_TRUE(server.Ok()) << server.Error();
  TTlsClientConfig config;
  // With certificate checks off, the protocol version is what remains to fail the handshake.
  config.VerifyPeer = false;
  TSocket socket = TSocket::Connect("127.0.0.1", server.Port(), TIpVersion::V4, 5000);
  // Handlers are tried in order: ETlsVerifyError stands first so that it cannot pass for the
  // expected ENetError.
  try {
    TTlsStream tls(Context(config), socket, "127.0.0.1", 5000);
    FAIL() << "handshake with a TLS 1.1 server succeeded";
  } catch (const ETlsVerifyError&) {
    FAIL() << "a protocol failure reported as a certificate failure";
  } catch (const ENetError&) {
  }
}

TEST(Tls, SecondConnectionResumesTheSession) {
  for (bool tls13 : {true, false}) {
    SCOPED_TRACE(tls13 ? "TLS 1.3" : "TLS 1.2");
    StatusServer server(tls13 ? std::vector<std::string>{} : std::vector<std::string>{"-no_tls1_3"});
    ASSERT_TRUE(server.Ok()) << server.Error();
    TTlsClientConfig config;
    config.CaFile = server.CertFile();
    // Counts the callback's calls over both connections. It must stay at 1, as a resumed session
    // does not ask the user again.
    int questions = 0;
    config.OnVerify = [&](const TTlsPeerCert&) {
      ++questions;
      return true;
    };
    TTlsContextPtr context = Context(config);
    TTlsSessionPtr session;
    std::string fingerprint;
    {
      TSocket first = TSocket::Connect("127.0.0.1", server.Port(), TIpVersion::V4, 5000);
      TTlsStream a(context, first, "127.0.0.1", 5000);
      FetchStatus(a);  // TLS 1.3 hands out its session tickets after the handshake
      EXPECT_FALSE(a.SessionReused());
      session = a.Session();
      fingerprint = a.PeerCert().Sha256Fingerprint;
      a.Shutdown(1000);
    }
    // The server serves one connection at a time.
    TSocket second = TSocket::Connect("127.0.0.1", server.Port(), TIpVersion::V4, 5000);
    TTlsStream b(context, second, "127.0.0.1", 5000, session);
    EXPECT_TRUE(b.SessionReused());
    EXPECT_EQ(questions, 1);
    // A resumed handshake carries no certificate, yet the stream must still report the one from
    // the first connection.
    EXPECT_EQ(b.PeerCert().Sha256Fingerprint, fingerprint);
    EXPECT_NE(FetchStatus(b).find("200 ok"), std::string::npos);
  }
}

TEST(Tls, ClientCertificateWithKeyPassword) {
  TempDir dir;
  const std::string crt = dir / "client.crt", key = dir / "client.key";
  // The password goes through a file, not the command line.
  WriteFileBytes(dir / "pw", "Key-Pw-42\n");
  // openssl takes the first line of the file as the password, so the trailing newline is not part
  // of it.
  ASSERT_EQ(zvtest::Run("openssl req -x509 -newkey rsa:2048 -days 2 -subj /CN=zvclient -passout file:" +
                        ShellQuote(dir / "pw") + " -keyout " + ShellQuote(key) + " -out " + ShellQuote(crt) + " 2>&1")
                .exitCode,
            0);
  // A capital -Verify demands a client certificate, where -verify would only ask for one. The
  // self-signed client certificate serves as its own CA.
  StatusServer server({"-Verify", "1", "-CAfile", crt});
  ASSERT_TRUE(server.Ok()) << server.Error();

  TTlsClientConfig config;
  config.CaFile = server.CertFile();
  config.CertFile = crt;
  config.KeyFile = key;
  config.OnKeyPassword = [] { return std::string("wrong"); };
  // The key is decrypted while the context is built, so a wrong password fails before any
  // connection is made.
  EXPECT_THROW(Context(config), ETlsError);

  config.OnKeyPassword = [] { return std::string("Key-Pw-42"); };
  {
    TSocket socket = TSocket::Connect("127.0.0.1", server.Port(), TIpVersion::V4, 5000);
    TTlsStream tls(Context(config), socket, "127.0.0.1", 5000);
    EXPECT_NE(FetchStatus(tls).find("200 ok"), std::string::npos);
  }
  // Without a client certificate the server ends the session.
  TTlsClientConfig bare;
  bare.CaFile = server.CertFile();
  TSocket socket = TSocket::Connect("127.0.0.1", server.Port(), TIpVersion::V4, 5000);
  // The fetch belongs inside the block: in TLS 1.3 the client can finish its handshake before the
  // server rejects the missing certificate, and the error then shows only on a later read or
  // write.
  EXPECT_THROW(
      {
        TTlsStream tls(Context(bare), socket, "127.0.0.1", 5000);
        FetchStatus(tls);
      },
      ENetError);
}

TEST(Tls, SilentPeerTimesOut) {
  // The kernel completes the TCP connection; nobody ever answers the hello.
  TSocket listener = TSocket::Listen("127.0.0.1", 0);
  TSocket socket = TSocket::Connect("127.0.0.1", listener.LocalAddress().Port, TIpVersion::V4, 5000);
  TTlsClientConfig config;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(TTlsStream(Context(config), socket, "127.0.0.1", 300), ENetTimeout);
  // The bound is loose enough for a slow machine, but still shows that the 300 ms limit ended the
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}
