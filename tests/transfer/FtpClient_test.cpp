#include "transfer/FtpClient.h"

#include "platform/SysErrors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "support/FtpTestServer.h"
#include "support/TestSupport.h"

using namespace zvtest;

namespace {

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Collects the protocol log of a client.
struct LogSink {
  std::vector<std::pair<TLogKind, std::string>> lines;
  void Attach(TFtpClient& ftp) {
    ftp.OnLog = [this](TLogKind kind, const std::string& line) { lines.emplace_back(kind, line); };
  }
  std::string Text() const {
    std::string t;
    for (const auto& [kind, line] : lines) t += line + "\n";
    return t;
  }
  bool Has(const std::string& start) const {
    for (const auto& l : lines) {
      if (l.second.rfind(start, 0) == 0) return true;
    }
    return false;
  }
};

template <typename Server>
void Configure(TFtpClient& ftp, const Server& server, TFtpTlsMode mode) {
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = server.User();
  ftp.Password = server.Password();
  ftp.TlsMode = mode;
  ftp.TlsConfig.CaFile = server.CertFile();
  ftp.ConnectTimeout = 10000;
  ftp.ReadTimeout = 10000;
  ftp.ListenTimeout = 10000;
}

}  // namespace

// --- Listing parser ------------------------------------------------------------

TEST(FtpListing, ListLines) {
  struct Case {
    const char* line;
    bool ok;
    const char* name;
    TFtpItemKind kind;
    int64_t size;
  };
  const Case cases[] = {
      {"-rw-r--r--   1 owner    group     3145728 Jan 05  2021 data.bin", true, "data.bin", TFtpItemKind::File,
       3145728},
      {"drwxr-xr-x   2 owner    group        4096 Mar 10 12:34 sub dir", true, "sub dir", TFtpItemKind::Directory,
       4096},
      // A name that starts with a blank keeps it.
      {"-rw-r--r--   1 owner    group          10 Mar 10 12:34  lead", true, " lead", TFtpItemKind::File, 10},
      {"lrwxrwxrwx   1 owner    group           7 Feb 29  2020 link -> target", true, "link", TFtpItemKind::Link,
       7},
      // No group column.
      {"-rw-r--r-- 1 ftp 42 Dec 31 2019 nogroup.txt", true, "nogroup.txt", TFtpItemKind::File, 42},
      {"01-31-20  03:04PM       <DIR>          Folder Name", true, "Folder Name", TFtpItemKind::Directory, 0},
      {"12-01-2019  15:04                 1234 file.txt", true, "file.txt", TFtpItemKind::File, 1234},
      {"total 12", false, "", TFtpItemKind::File, 0},
      {"", false, "", TFtpItemKind::File, 0},
      {"-rw-r--r--   1 owner group 10 Feb 30 2020 badday", false, "", TFtpItemKind::File, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TFtpListItem item;
    ASSERT_EQ(ParseListLine(c.line, item), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(item.FileName, c.name);
    EXPECT_EQ(item.Kind, c.kind);
    EXPECT_EQ(item.Size, c.size);
    EXPECT_GT(item.ModifiedDate, 1.0);
  }
}

TEST(FtpListing, UnixTimeWithoutYearIsNotInTheFuture) {
  ScopedTimeZone tz("UTC");
  // The listed month and day are always at most a day ahead of now; so an
  // entry dated next month belongs to last year.
  std::time_t now = std::time(nullptr);
  struct tm lt {};
  localtime_r(&now, &lt);
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string nextMonth = kMonths[(lt.tm_mon + 1) % 12];
  TFtpListItem item;
  ASSERT_TRUE(ParseListLine("-rw-r--r-- 1 u g 1 " + nextMonth + " 01 10:00 f", item));
  const double nowDays = static_cast<double>(now) / 86400.0 + 25569.0;
  EXPECT_LT(item.ModifiedDate, nowDays);
  EXPECT_GT(item.ModifiedDate, nowDays - 366);
  EXPECT_DOUBLE_EQ(item.ModifiedDate, item.ModifiedDateGMT);
}

TEST(FtpListing, MlsdLines) {
  ScopedTimeZone tz("UTC");
  TFtpListItem item;
  std::string type;
  ASSERT_TRUE(ParseMlsdLine("type=file;size=1024;modify=20200229123456;perm=r; a; b.txt", item, type));
  EXPECT_EQ(item.FileName, "a; b.txt");
  EXPECT_EQ(item.Size, 1024);
  EXPECT_EQ(item.Kind, TFtpItemKind::File);
  EXPECT_EQ(FormatMlsxTime(item.ModifiedDateGMT), "20200229123456");

  ASSERT_TRUE(ParseMlsdLine("Type=cdir;Modify=20200101000000; /home/x", item, type));
  EXPECT_EQ(type, "cdir");
  EXPECT_EQ(item.Kind, TFtpItemKind::Directory);
  ASSERT_TRUE(ParseMlsdLine("type=OS.unix=symlink;size=3; ln", item, type));
  EXPECT_EQ(item.Kind, TFtpItemKind::Link);
  EXPECT_FALSE(ParseMlsdLine("noname", item, type));
  EXPECT_FALSE(ParseMlsdLine("nofacts name", item, type));
}

TEST(FtpListing, MlsxTimes) {
  struct Case {
    const char* text;
    bool ok;
    const char* formatted;
  };
  const Case cases[] = {
      {"19991231235959", true, "19991231235959"},
      {"20240229000000.75", true, "20240229000001"},  // rounds to the second
      {"20230229000000", false, ""},                 // no leap year
      {"2023010112000", false, ""},
      {"20230101120000x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime t = 0;
    ASSERT_EQ(ParseMlsxTime(c.text, t), c.ok);
    if (c.ok) {
      EXPECT_EQ(FormatMlsxTime(t), c.formatted);
    }
  }
  TDateTime t = 0;
  ASSERT_TRUE(ParseMlsxTime("18991230000000", t));
  EXPECT_DOUBLE_EQ(t, 0.0);
}

// --- Command lines and masking ---------------------------------------------------

TEST(FtpCommands, SecretsAreMaskedInLogs) {
  struct Case {
    const char* line;
    const char* shown;
  };
  const Case cases[] = {
      {"PASS hunter2", "PASS ***"},
      {"pass hunter2", "PASS ***"},
      {"ACCT fwpass", "ACCT ***"},
      {"AUTH PLAIN AHVzZXIAcGFzcw==", "AUTH PLAIN ***"},
      {"AUTH TLS", "AUTH TLS"},
      {"USER anna", "USER anna"},
      {"PASSIVE", "PASSIVE"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskCommand(c.line), c.shown) << c.line;
}

TEST(FtpCommands, WireEncodings) {
  const std::string text = "K\xC3\xA4se \xE2\x82\xAC \xE4\xB8\xAD";  // Käse € 中
  EXPECT_EQ(EncodeForWire(text, TWireEncoding::Utf8), text);
  EXPECT_EQ(EncodeForWire(text, TWireEncoding::Ansi), "K\xE4se \x80 ?");
  EXPECT_EQ(EncodeForWire(text, TWireEncoding::Ascii), "K?se ? ?");
  EXPECT_EQ(DecodeFromWire("K\xE4se", TWireEncoding::Ansi), "K\xC3\xA4se");
  // Invalid UTF-8 from a server shows as U+FFFD.
  EXPECT_EQ(DecodeFromWire("a\xE4z", TWireEncoding::Utf8), "a\xEF\xBF\xBDz");
}

// --- A scripted server for protocol corner cases -----------------------------------

namespace {

// Accepts one connection, sends the greeting as it is, and answers every
// received line with the next entry of replies (nothing when they run out;
// an empty entry hangs up) or with what a responder says. Records what it
// received.
class ScriptedServer {
public:
  using Responder = std::function<std::optional<std::string>(const std::string& line)>;

  ScriptedServer(std::string greeting, std::vector<std::string> replies)
      : ScriptedServer(std::move(greeting), [replies = std::move(replies), next = size_t(0)](
                                                const std::string&) mutable -> std::optional<std::string> {
          if (next >= replies.size()) return std::string();
          const std::string& r = replies[next++];
          if (r.empty()) return std::nullopt;
          return r;
        }) {}

  // responder gives the reply to each line: empty for none, nullopt to hang up.
  ScriptedServer(std::string greeting, Responder responder) : listener_(TSocket::Listen("127.0.0.1", 0)) {
    port_ = listener_.LocalAddress().Port;
    thread_ = std::thread([this, greeting = std::move(greeting), responder = std::move(responder)] {
      try {
        TSocket s = listener_.Accept(10000);
        s.SendAll(greeting.data(), greeting.size(), 5000);
        std::string buf;
        for (;;) {
          char chunk[512];
          // Long enough for a client busy with a large listing.
          size_t n = s.Receive(chunk, sizeof chunk, 30000);
          if (n == 0) break;
          buf.append(chunk, n);
          size_t nl;
          while ((nl = buf.find("\r\n")) != std::string::npos) {
            received_.push_back(buf.substr(0, nl));
            buf.erase(0, nl + 2);
            const std::optional<std::string> r = responder(received_.back());
            if (!r) return;  // hang up
            if (!r->empty()) s.SendAll(r->data(), r->size(), 5000);
          }
        }
      } catch (const std::exception&) {
        // The client hung up or the test ended.
      }
    });
  }
  ~ScriptedServer() {
    if (thread_.joinable()) thread_.join();
  }
  uint16_t Port() const { return port_; }
  // Valid after the client has disconnected and the thread ended.
  std::vector<std::string> Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

private:
  TSocket listener_;
  uint16_t port_ = 0;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace

TEST(FtpScripted, MultiLineRepliesAndFeatures) {
  ScriptedServer server("220-Welcome\r\n220-second line\r\n 123 not the end\r\n220 ready\r\n",
                        {"331 password please\r\n", "230 in\r\n",
                         "211-Features:\r\n MLST type*;size*;modify*;\r\n UTF8\r\n MFMT\r\n211 End\r\n", "200 binary\r\n",
                         "221 bye\r\n"});
  TFtpClient ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.Password = "s3cret";
  ftp.ReadTimeout = 5000;
  int afterLogin = 0;
  ftp.OnAfterClientLogin = [&] { ++afterLogin; };
  ASSERT_NO_THROW(ftp.Connect());
  EXPECT_EQ(afterLogin, 1);
  EXPECT_EQ(ftp.Greeting(), "Welcome\nsecond line\n 123 not the end\nready");
  EXPECT_TRUE(ftp.HasFeature("utf8"));
  EXPECT_TRUE(ftp.HasFeature("MFMT"));
  EXPECT_TRUE(ftp.CanUseMLS());
  EXPECT_FALSE(ftp.HasFeature("MDTM"));
  EXPECT_EQ(ftp.LastCommand(), "TYPE I");
  ftp.Disconnect();
  const std::vector<std::string> got = server.Received();
  const std::vector<std::string> expected = {"USER anna", "PASS s3cret", "FEAT", "TYPE I", "QUIT"};
  EXPECT_EQ(got, expected);
}

TEST(FtpScripted, LineBreaksInNamesAreRefused) {
  ScriptedServer server("220 hi\r\n", {"230 in\r\n", "500 no\r\n", "200 ok\r\n", "221 bye\r\n"});
  TFtpClient ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.ReadTimeout = 5000;
  ASSERT_NO_THROW(ftp.Connect());
  // A name holding CR LF would carry a second command to the server.
  EXPECT_THROW(ftp.Delete("x\r\nDELE important"), EProtocolError);
  ftp.Disconnect();
  for (const std::string& line : server.Received()) EXPECT_EQ(line.find("important"), std::string::npos) << line;
}

TEST(FtpScripted, LostAndSilentServers) {
  {
    ScriptedServer server("220 hi\r\n", {"230 in\r\n", "500 no\r\n", "200 ok\r\n", ""});
    TFtpClient ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.Username = "anna";
    ftp.ReadTimeout = 5000;
    ASSERT_NO_THROW(ftp.Connect());
    EXPECT_THROW(ftp.RetrieveCurrentDir(), EConnectionClosed);
    EXPECT_FALSE(ftp.Connected());
    EXPECT_THROW(ftp.Noop(), EConnectionClosed);
  }
  {
    ScriptedServer server("220 hi\r\n", {"230 in\r\n", "500 no\r\n", "200 ok\r\n"});
    TFtpClient ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.Username = "anna";
    ftp.ReadTimeout = 300;
    ASSERT_NO_THROW(ftp.Connect());
    EXPECT_THROW(ftp.RetrieveCurrentDir(), ENetTimeout);
    ftp.Disconnect(false);
  }
}

// A reply that comes after the client gave up waiting would be read as the
// reply to the next command (a late "213" taken for NOOP's, or a late 226
// for DELE's success).
TEST(FtpScripted, LateReplyIsNeverTakenForTheNextCommands) {
  bool late = false;
  ScriptedServer server("220 hi\r\n", [&](const std::string& line) -> std::optional<std::string> {
    const std::string verb = line.substr(0, line.find(' '));
    if (verb == "USER") return std::string("230 in\r\n");
    if (verb == "FEAT") return std::string("500 no\r\n");
    if (verb == "SIZE") {
      late = true;
      return std::string();
    }
    if (late) {
      late = false;
      return "213 5\r\n200 " + verb + " ok\r\n";
    }
    return "200 " + verb + " ok\r\n";
  });
  TFtpClient ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.ReadTimeout = 300;
  ASSERT_NO_THROW(ftp.Connect());
  EXPECT_THROW(ftp.Size("f.bin"), ENetTimeout);
  try {
    EXPECT_EQ(ftp.SendCmd("NOOP").Code, 200);
  } catch (const ENetError&) {
    EXPECT_FALSE(ftp.Connected());
  }
  ftp.Disconnect(false);
}

TEST(FtpScripted, ProxyLoginSequences) {
  struct Case {
    TFtpProxyType type;
    std::vector<std::string> login;
  };
  const Case cases[] = {
      {fpcmUserSite, {"USER fw", "PASS fwpw", "USER anna@ftp.example.com", "PASS pw"}},
      {fpcmSite, {"USER fw", "PASS fwpw", "SITE ftp.example.com", "USER anna", "PASS pw"}},
      {fpcmOpen, {"USER fw", "PASS fwpw", "OPEN ftp.example.com", "USER anna", "PASS pw"}},
      {fpcmUserPass, {"USER anna@fw@ftp.example.com", "PASS pw@fwpw"}},
      {fpcmTransparent, {"USER fw", "PASS fwpw", "USER anna", "PASS pw"}},
      {fpcmUserHostFireWallID, {"USER anna@ftp.example.com fw", "PASS pw", "ACCT fwpw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    bool wantAccount = false;
    ScriptedServer server("220 proxy\r\n", [&](const std::string& line) -> std::optional<std::string> {
      const std::string verb = line.substr(0, 4);
      if (verb == "USER") {
        wantAccount = line.find(' ', 5) != std::string::npos;
        return "331 password\r\n";
      }
      if (verb == "PASS") return wantAccount ? "332 account\r\n" : "230 in\r\n";
      if (verb == "ACCT") return "230 in\r\n";
      if (verb == "SITE" || verb == "OPEN") return "220 connected\r\n";
      if (verb == "TYPE") return "200 binary\r\n";
      if (verb == "QUIT") return std::nullopt;
      return "500 unknown\r\n";
    });
    TFtpClient ftp;
    LogSink log;
    log.Attach(ftp);
    ftp.Host = "ftp.example.com";  // reached through the proxy only
    ftp.Username = "anna";
    ftp.Password = "pw";
    ftp.Proxy = {c.type, "127.0.0.1", server.Port(), "fw", "fwpw"};
    ftp.ReadTimeout = 5000;
    ASSERT_NO_THROW(ftp.Connect());
    ftp.Disconnect();
    std::vector<std::string> expected = c.login;
    expected.insert(expected.end(), {"FEAT", "TYPE I", "QUIT"});
    EXPECT_EQ(server.Received(), expected);
    EXPECT_EQ(log.Text().find("pw"), std::string::npos) << log.Text();
  }
}

// A refused login tells whose password it concerns, so that only that one
// is asked again: the proxy's own login, the server's behind it, or both in
// the kinds that send them in one login.
TEST(FtpScripted, ARefusedLoginTellsWhosePasswordItConcerns) {
  struct Case {
    TFtpProxyType type;
    const char* refusedPass;  // the PASS line the server answers 530
    TFtpRefusedLogin expected;
  };
  const Case cases[] = {
      {fpcmNone, "PASS pw", TFtpRefusedLogin::Server},
      {fpcmTransparent, "PASS fwpw", TFtpRefusedLogin::Proxy},
      {fpcmTransparent, "PASS pw", TFtpRefusedLogin::Server},
      {fpcmSite, "PASS fwpw", TFtpRefusedLogin::Proxy},
      {fpcmUserPass, "PASS pw@fwpw", TFtpRefusedLogin::Either},
      {fpcmTransparent, "PASS other", TFtpRefusedLogin::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusedPass);
    ScriptedServer server("220 proxy\r\n", [&](const std::string& line) -> std::optional<std::string> {
      const std::string verb = line.substr(0, 4);
      if (verb == "USER") return "331 password\r\n";
      if (line == c.refusedPass) return "530 login incorrect\r\n";
      if (verb == "PASS") return "230 in\r\n";
      if (verb == "SITE") return "220 connected\r\n";
      if (verb == "TYPE") return "200 binary\r\n";
      if (verb == "QUIT") return std::nullopt;
      return "500 unknown\r\n";
    });
    TFtpClient ftp;
    ftp.Username = "anna";
    ftp.Password = "pw";
    if (c.type == fpcmNone) {
      ftp.Host = "127.0.0.1";
      ftp.Port = server.Port();
    } else {
      ftp.Host = "ftp.example.com";  // reached through the proxy only
      ftp.Proxy = {c.type, "127.0.0.1", server.Port(), "fw", "fwpw"};
    }
    ftp.ReadTimeout = 5000;
    if (c.expected == TFtpRefusedLogin::None) {
      EXPECT_NO_THROW(ftp.Connect());
    } else {
      EXPECT_ANY_THROW(ftp.Connect());
    }
    EXPECT_EQ(ftp.RefusedLogin(), c.expected);
    ftp.Disconnect(false);
  }
}

TEST(FtpScripted, ServerStoppingAnUploadGivesItsReason) {
  // The data side takes the connection and drops it, as a server does when
  // its disk is full; the control side then says why.
  TSocket dataListener = TSocket::Listen("127.0.0.1", 0);
  const uint16_t dataPort = dataListener.LocalAddress().Port;
  std::thread dataSide([&] {
    try {
      TSocket s = dataListener.Accept(5000);
    } catch (const std::exception&) {
    }
  });
  const std::string pasv = "227 Entering Passive Mode (127,0,0,1," + std::to_string(dataPort / 256) + "," +
                           std::to_string(dataPort % 256) + ")\r\n";
  ScriptedServer server("220 hi\r\n", {"230 in\r\n", "500 no\r\n", "200 ok\r\n", pasv,
                                         "150 go\r\n452 Insufficient storage space\r\n", "200 ok\r\n"});
  TFtpClient ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.ReadTimeout = 5000;
  ASSERT_NO_THROW(ftp.Connect());
  TMemoryStream big(RandomBytes(8 * 1024 * 1024, 5));
  int code = 0;
  try {
    ftp.Put(big, "x.bin");
  } catch (const EReplyError& e) {
    code = e.Code;
  } catch (const ENetError& e) {
    ADD_FAILURE() << "the server's reason was lost: " << e.what();
  }
  dataSide.join();
  EXPECT_EQ(code, 452);
  // Nothing stale is left on the control connection.
  EXPECT_NO_THROW(ftp.Noop());
  ftp.Disconnect(false);
}

TEST(FtpScripted, RequiredTlsRefusedByServerNeverSendsCredentials) {
  ScriptedServer server("220 hi\r\n", {"500 AUTH not understood\r\n", "331 go on\r\n", "230 in\r\n"});
  TFtpClient ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.Password = "s3cret";
  ftp.TlsMode = TFtpTlsMode::Required;
  ftp.ReadTimeout = 5000;
  EXPECT_THROW(ftp.Connect(), ETlsError);
  EXPECT_FALSE(ftp.Connected());
  const std::vector<std::string> got = server.Received();
  const std::vector<std::string> expected = {"AUTH TLS"};
  EXPECT_EQ(got, expected);
}

TEST(FtpScripted, PlainBytesBeforeTheHandshakeAreRefused) {
  // A man in the middle could queue a reply behind 234 to have it read as
  // if it came over TLS.
  ScriptedServer server("220 hi\r\n", {"234 go ahead\r\n230 injected\r\n"});
  TFtpClient ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.TlsMode = TFtpTlsMode::Required;
  ftp.ReadTimeout = 5000;
  EXPECT_THROW(ftp.Connect(), EProtocolError);
  server.Received();
}

// --- Servers that send without end ----------------------------------------------------

namespace {

// The data side of a scripted server: accepts one data connection and
// sends what feed gives, chunk after chunk, until the client hangs up, feed
// gives nothing more, or the bounds of a test run out (bytes, seconds).
class DataFeeder {
public:
  using Feed = std::function<std::string(size_t call)>;
  explicit DataFeeder(Feed feed, int64_t maxBytes = int64_t(256) << 20)
      : listener_(TSocket::Listen("127.0.0.1", 0)) {
    const uint16_t port = listener_.LocalAddress().Port;
    pasv_ = "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256) +
            ")\r\n";
    thread_ = std::thread([this, feed = std::move(feed), maxBytes] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      try {
        TSocket s = listener_.Accept(10000);
        for (size_t call = 0; sent_ < maxBytes && std::chrono::steady_clock::now() < end; ++call) {
          const std::string chunk = feed(call);
          if (chunk.empty()) break;
          s.SendAll(chunk.data(), chunk.size(), 5000);
          sent_ += static_cast<int64_t>(chunk.size());
        }
      } catch (const std::exception&) {
        // The client hung up.
      }
    });
  }
  ~DataFeeder() { thread_.join(); }
  const std::string& PasvReply() const { return pasv_; }

private:
  TSocket listener_;
  std::string pasv_;
  int64_t sent_ = 0;
  std::thread thread_;
};

std::string Repeated(const std::string& line, size_t bytes) {
  std::string block;
  while (block.size() < bytes) block += line;
  return block;
}

}  // namespace

// A server may send a listing without end, or trickle it a line at a time:
// the client gives the listing up (naming the folder) within its bounds of
// entries, bytes and time, with its memory bounded, and the connection goes
// on. The bounds are set lower than a run's, so the test is quick; the
// server would send 256 MiB.
TEST(FtpScripted, EndlessAndTricklingListingsAreGivenUp) {
  const std::string unixBlock =
      Repeated("-rw-r--r--   1 anna  users   1234 Jan 31  2020 a-listed-file-with-a-longer-name.txt\r\n", 1 << 20);
  const std::string mlsdBlock =
      Repeated("type=file;size=1234;modify=20200131120000; a-listed-file-with-a-longer-name.txt\r\n", 1 << 20);
  const std::string garbageBlock = Repeated("total 0 and nothing an entry could be made of\r\n", 1 << 20);
  const std::string noBreak(1 << 20, 'x');
  struct Case {
    const char* name;
    bool mlsd;
    DataFeeder::Feed feed;
    int listingTimeoutMs;
    const char* why;        // in the error text
    int64_t maxGrowth;      // of the client's memory, bytes
  };
  const Case cases[] = {
      {"endless LIST", false, [&](size_t) { return unixBlock; }, 60000, "entries", int64_t(48) << 20},
      {"endless MLSD", true, [&](size_t) { return mlsdBlock; }, 60000, "entries", int64_t(48) << 20},
      {"endless lines that are no entries", false, [&](size_t) { return garbageBlock; }, 60000, "bytes",
       int64_t(16) << 20},
      {"one line without end", false, [&](size_t) { return noBreak; }, 60000, "bytes", int64_t(16) << 20},
      {"trickle", false,
       [&](size_t) {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         return std::string("-rw-r--r--   1 anna  users   1 Jan 31  2020 slow.txt\r\n");
       },
       1500, "seconds", int64_t(16) << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFeeder data(c.feed);
    ScriptedServer server("220 hi\r\n", [&](const std::string& line) -> std::optional<std::string> {
      const std::string verb = line.substr(0, line.find(' '));
      if (verb == "USER") return std::string("230 in\r\n");
      if (verb == "FEAT") return std::string(c.mlsd ? "211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n"
                                                    : "500 no\r\n");
      if (verb == "PASV") return data.PasvReply();
      // The final reply waits behind the first; the client reads it when
      // it ends the transfer.
      if (verb == "LIST" || verb == "MLSD") return std::string("150 Here it comes\r\n426 Transfer aborted\r\n");
      if (verb == "QUIT") return std::nullopt;
      return "200 " + verb + " ok\r\n";
    });
    TFtpClient ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.Username = "anna";
    ftp.ReadTimeout = 5000;
    ftp.ListingTimeout = c.listingTimeoutMs;
    ftp.MaxListingEntries = 50000;
    ftp.MaxListingBytes = int64_t(16) << 20;
    ASSERT_NO_THROW(ftp.Connect());
    const MemoryPeak memory;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
      ftp.DirectoryListing("/backups/daily");
      ADD_FAILURE() << "an endless listing was taken as complete";
    } catch (const EListingLimit& e) {
      error = e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not given up for its bounds: " << e.what();
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(error.find("\"/backups/daily\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_LT(seconds, 20);
    if (memory.Valid()) {
      EXPECT_LT(memory.Growth(), c.maxGrowth);
    }
    // The aborted transfer's reply was read: the next command gets its own.
    EXPECT_NO_THROW(ftp.Noop());
    ftp.Disconnect();
  }
}

namespace {

// A control connection whose reply never ends: from the greeting on (when
// after is empty) or as the answer to the command after (every command
// before it is answered with a positive reply). Bounded in bytes and time.
class EndlessReplyServer {
public:
  explicit EndlessReplyServer(std::string after) : listener_(TSocket::Listen("127.0.0.1", 0)) {
    port_ = listener_.LocalAddress().Port;
    thread_ = std::thread([this, after = std::move(after)] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      try {
        TSocket s = listener_.Accept(10000);
        std::string code = "220";
        if (!after.empty()) {
          s.SendAll("220 hi\r\n", 8, 5000);
          std::string buf;
          for (bool found = false; !found;) {
            char chunk[512];
            const size_t n = s.Receive(chunk, sizeof chunk, 5000);
            if (n == 0) return;
            buf.append(chunk, n);
            for (size_t nl; !found && (nl = buf.find("\r\n")) != std::string::npos; buf.erase(0, nl + 2)) {
              const std::string verb = buf.substr(0, std::min(buf.find(' '), nl));
              found = verb == after;
              if (!found) s.SendAll(verb == "USER" ? "230 in\r\n" : "200 ok\r\n", 8, 5000);
            }
          }
          code = "211";
        }
        const std::string line = code + "-" + std::string(60000, 'x') + "\r\n";
        for (int64_t sent = 0; sent < (int64_t(256) << 20) && std::chrono::steady_clock::now() < end;
             sent += static_cast<int64_t>(line.size())) {
          s.SendAll(line.data(), line.size(), 5000);
        }
      } catch (const std::exception&) {
        // The client hung up.
      }
    });
  }
  ~EndlessReplyServer() { thread_.join(); }
  uint16_t Port() const { return port_; }

private:
  TSocket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace

// One reply of 60 KB lines without end, as the greeting or as the FEAT
// list: the client gives it up after a few MiB, its memory bounded, and
// the connection is closed.
TEST(FtpScripted, EndlessRepliesAreGivenUp) {
  for (const char* after : {"", "FEAT"}) {
    SCOPED_TRACE(after);
    EndlessReplyServer server(after);
    TFtpClient ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.Username = "anna";
    ftp.ReadTimeout = 5000;
    const MemoryPeak memory;
    EXPECT_THROW(ftp.Connect(), EProtocolError);
    if (memory.Valid()) {
      EXPECT_LT(memory.Growth(), int64_t(32) << 20);
    }
    EXPECT_FALSE(ftp.Connected());
  }
}

// --- Real servers ---------------------------------------------------------------------

struct ServerCase {
  FtpTls tls;
  TFtpTlsMode mode;
  bool passive;
  bool extended;  // EPSV/EPRT
  const char* name;
};

class FtpServerTest : public ::testing::TestWithParam<ServerCase> {};

TEST_P(FtpServerTest, DirectoriesTransfersAndListings) {
  const ServerCase& c = GetParam();
  FtpTestServer server(c.tls);
  ASSERT_TRUE(server.Ok()) << server.Error();
  TFtpClient ftp;
  LogSink log;
  log.Attach(ftp);
  Configure(ftp, server, c.mode);
  ftp.Passive = c.passive;
  ftp.UseExtendedDataPort = c.extended;
  ASSERT_NO_THROW(ftp.Connect()) << log.Text() << server.Log();
  EXPECT_EQ(ftp.TlsActive(), c.mode != TFtpTlsMode::None);
  if (ftp.TlsActive()) {
    ASSERT_NE(ftp.PeerCertificate(), nullptr);
    EXPECT_TRUE(ftp.PeerCertificate()->Trusted);
  }
  // The log shows the login, never the password.
  EXPECT_TRUE(log.Has("PASS ***"));
  EXPECT_EQ(log.Text().find(server.Password()), std::string::npos);

  EXPECT_EQ(ftp.RetrieveCurrentDir(), "/");
  ftp.MakeDir("backup set");
  EXPECT_EQ(ftp.LastResponseCode(), 257);
  ftp.ChangeDir("backup set");
  EXPECT_EQ(ftp.RetrieveCurrentDir(), "/backup set");

  // Upload and download of 3 MiB, checked against the server's folder.
  const std::string data = RandomBytes(3 * 1024 * 1024, 7);
  TMemoryStream up(data);
  int64_t lastWrite = 0;
  ftp.OnWork = [&](TWorkMode mode, int64_t count) {
    if (mode == TWorkMode::Write) lastWrite = count;
  };
  ASSERT_NO_THROW(ftp.Put(up, "data.bin")) << log.Text();
  EXPECT_EQ(lastWrite, static_cast<int64_t>(data.size()));
  EXPECT_EQ(ReadFileBytes(server.Home() + "/backup set/data.bin"), data);

  TMemoryStream down;
  ASSERT_NO_THROW(ftp.Get("data.bin", down)) << log.Text();
  EXPECT_TRUE(down.ToString() == data);

  EXPECT_EQ(ftp.Size("data.bin"), static_cast<int64_t>(data.size()));
  EXPECT_EQ(ftp.Size("missing.bin"), -1);
  struct stat st {};
  ASSERT_EQ(::stat((server.Home() + "/backup set/data.bin").c_str(), &st), 0);
  EXPECT_EQ(DateTimeToUnix(ftp.ModifiedTimeGMT("data.bin")), st.st_mtime);

  // MLSD listing.
  ASSERT_TRUE(ftp.CanUseMLS());
  std::vector<TFtpListItem> items = ftp.DirectoryListing();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].FileName, "data.bin");
  EXPECT_EQ(items[0].Size, static_cast<int64_t>(data.size()));
  EXPECT_EQ(DateTimeToUnix(items[0].ModifiedDateGMT), st.st_mtime);

  ftp.Rename("data.bin", "renamed.bin");
  EXPECT_FALSE(ReadFileBytes(server.Home() + "/backup set/renamed.bin").empty());
  ftp.Delete("renamed.bin");
  EXPECT_NE(::access((server.Home() + "/backup set/renamed.bin").c_str(), F_OK), 0);
  EXPECT_THROW(ftp.Delete("renamed.bin"), EReplyError);
  EXPECT_EQ(ftp.LastResponseCode(), 550);
  // The connection survives a refused command.
  ftp.ChangeDirUp();
  EXPECT_EQ(ftp.RetrieveCurrentDir(), "/");
  ftp.RemoveDir("backup set");
  EXPECT_TRUE(ftp.Connected());
  ftp.Disconnect();
  EXPECT_FALSE(ftp.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FtpServerTest,
    ::testing::Values(ServerCase{FtpTls::Plain, TFtpTlsMode::None, true, false, "PlainPassive"},
                      ServerCase{FtpTls::Plain, TFtpTlsMode::None, false, false, "PlainActive"},
                      ServerCase{FtpTls::Plain, TFtpTlsMode::None, true, true, "PlainExtendedPassive"},
                      ServerCase{FtpTls::Explicit, TFtpTlsMode::Required, true, false, "ExplicitPassive"},
                      ServerCase{FtpTls::Explicit, TFtpTlsMode::Explicit, false, false, "ExplicitActive"},
                      ServerCase{FtpTls::Explicit, TFtpTlsMode::Required, false, true, "ExplicitExtendedActive"},
                      ServerCase{FtpTls::Implicit, TFtpTlsMode::Implicit, true, false, "ImplicitPassive"}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

TEST(FtpServer, ListingsAndTimeStamps) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  WriteFileBytes(server.Home() + "/a.txt", "abc");
  ::mkdir((server.Home() + "/sub").c_str(), 0755);
  TFtpClient ftp;
  Configure(ftp, server, TFtpTlsMode::None);
  ASSERT_NO_THROW(ftp.Connect());

  ftp.SetModTimeGMT("a.txt", 44000.5);  // 2020-06-18 12:00 UTC
  struct stat st {};
  ASSERT_EQ(::stat((server.Home() + "/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, DateTimeToUnix(44000.5));
  EXPECT_DOUBLE_EQ(ftp.ModifiedTimeGMT("a.txt"), 44000.5);
  EXPECT_EQ(ftp.ModifiedTimeGMT("nothere.txt"), 0.0);

  // The LIST parser and MLSD see the same entries.
  auto byName = [](std::vector<TFtpListItem> v) {
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.FileName < b.FileName; });
    return v;
  };
  const std::vector<TFtpListItem> mlsd = byName(ftp.DirectoryListing());
  ftp.UseMLS = false;
  const std::vector<TFtpListItem> list = byName(ftp.DirectoryListing());
  ASSERT_EQ(mlsd.size(), 2u);
  ASSERT_EQ(list.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(mlsd[i].FileName, list[i].FileName);
    EXPECT_EQ(mlsd[i].Kind, list[i].Kind);
  }
  EXPECT_EQ(list[0].Size, 3);
  const std::vector<std::string> names = ftp.NameList();
  EXPECT_EQ(names.size(), 2u);
  // Resume a download from an offset.
  TMemoryStream tail;
  ftp.Get("a.txt", tail, 1);
  EXPECT_EQ(tail.ToString(), "bc");
  // Append.
  TMemoryStream more(std::string("def"));
  ftp.Put(more, "a.txt", true);
  EXPECT_EQ(ReadFileBytes(server.Home() + "/a.txt"), "abcdef");
  ftp.Noop();
  ftp.Disconnect();
}

TEST(FtpServer, ReadOnlyClientReadsButChangesNothing) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  WriteFileBytes(server.Home() + "/a.txt", "abc");
  ::mkdir((server.Home() + "/sub").c_str(), 0755);
  struct stat before {};
  ASSERT_EQ(::stat((server.Home() + "/a.txt").c_str(), &before), 0);
  TFtpClient ftp;
  Configure(ftp, server, TFtpTlsMode::None);
  ftp.ReadOnly = true;
  ASSERT_NO_THROW(ftp.Connect());

  EXPECT_EQ(ftp.DirectoryListing().size(), 2u);
  TMemoryStream read;
  ftp.Get("a.txt", read);
  EXPECT_EQ(read.ToString(), "abc");
  EXPECT_NO_THROW(ftp.ChangeDir("sub"));
  EXPECT_NO_THROW(ftp.ChangeDirUp());

  struct TChange {
    const char* Name;
    std::function<void()> Try;
  } const changes[] = {
      {"upload", [&] {
         TMemoryStream data(std::string("new"));
         ftp.Put(data, "new.txt");
       }},
      {"append", [&] {
         TMemoryStream data(std::string("def"));
         ftp.Put(data, "a.txt", true);
       }},
      {"new folder", [&] { ftp.MakeDir("made"); }},
      {"folder removed", [&] { ftp.RemoveDir("sub"); }},
      {"file deleted", [&] { ftp.Delete("a.txt"); }},
      {"file renamed", [&] { ftp.Rename("a.txt", "b.txt"); }},
      {"time stamp", [&] { ftp.SetModTimeGMT("a.txt", 44000.5); }},
  };
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    EXPECT_THROW(change.Try(), EReadOnlyRefusal);
    // Refused before anything was sent: the session goes on.
    EXPECT_TRUE(ftp.Connected());
    EXPECT_NO_THROW(ftp.Noop());
  }
  ftp.Disconnect();
  EXPECT_EQ(ReadFileBytes(server.Home() + "/a.txt"), "abc");
  EXPECT_TRUE(std::filesystem::is_directory(server.Home() + "/sub"));
  EXPECT_FALSE(std::filesystem::exists(server.Home() + "/new.txt"));
  EXPECT_FALSE(std::filesystem::exists(server.Home() + "/made"));
  EXPECT_FALSE(std::filesystem::exists(server.Home() + "/b.txt"));
  struct stat after {};
  ASSERT_EQ(::stat((server.Home() + "/a.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
}

TEST(FtpServer, ExplicitIfOfferedFallsBackOnlyWhenRefused) {
  FtpTestServer server;  // plain: AUTH is not understood
  ASSERT_TRUE(server.Ok()) << server.Error();
  TFtpClient ftp;
  LogSink log;
  log.Attach(ftp);
  Configure(ftp, server, TFtpTlsMode::Explicit);
  ftp.TlsConfig.CaFile.clear();  // a plain server has no certificate
  ASSERT_NO_THROW(ftp.Connect());
  EXPECT_FALSE(ftp.TlsActive());
  ftp.Disconnect();

  ftp.TlsMode = TFtpTlsMode::Required;
  log.lines.clear();
  EXPECT_THROW(ftp.Connect(), ETlsError);
  EXPECT_FALSE(ftp.Connected());
  EXPECT_FALSE(log.Has("USER"));
  EXPECT_FALSE(log.Has("PASS"));
}

TEST(FtpServer, RefusedCertificateStopsBeforeLogin) {
  for (FtpTls kind : {FtpTls::Explicit, FtpTls::Implicit}) {
    FtpTestServer server(kind);
    ASSERT_TRUE(server.Ok()) << server.Error();
    TFtpClient ftp;
    LogSink log;
    log.Attach(ftp);
    Configure(ftp, server, kind == FtpTls::Implicit ? TFtpTlsMode::Implicit : TFtpTlsMode::Required);
    TTlsPeerCert seen;
    int calls = 0;
    ftp.TlsConfig.OnVerify = [&](const TTlsPeerCert& cert) {
      seen = cert;
      ++calls;
      return false;
    };
    EXPECT_THROW(ftp.Connect(), ETlsVerifyError);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ftp.Connected());
    EXPECT_FALSE(log.Has("USER"));
    EXPECT_FALSE(log.Has("PASS"));
    // The callback saw the server's certificate as openssl describes it.
    const CommandResult fp =
        zvtest::Run("openssl x509 -noout -fingerprint -sha256 -in " + ShellQuote(server.CertFile()) + " 2>&1");
    ASSERT_EQ(fp.exitCode, 0);
    EXPECT_NE(fp.out.find(seen.Sha256Fingerprint), std::string::npos) << fp.out;
    EXPECT_EQ(seen.Subject, "/C=DE/O=Zembra Test/CN=127.0.0.1");
    EXPECT_TRUE(seen.Trusted);  // CaFile holds it: refused by the callback alone
  }
}

TEST(FtpServer, UntrustedCertificateIsRefusedByDefault) {
  FtpTestServer server(FtpTls::Explicit);
  ASSERT_TRUE(server.Ok()) << server.Error();
  TFtpClient ftp;
  LogSink log;
  log.Attach(ftp);
  Configure(ftp, server, TFtpTlsMode::Required);
  ftp.TlsConfig.CaFile.clear();  // a self-signed certificate is not in the system store
  EXPECT_THROW(ftp.Connect(), ETlsVerifyError);
  EXPECT_FALSE(log.Has("PASS"));

  // The callback may accept it (a fingerprint the user confirmed).
  std::string md5;
  ftp.TlsConfig.OnVerify = [&](const TTlsPeerCert& cert) {
    md5 = cert.Md5Fingerprint;
    return !cert.Trusted;
  };
  ASSERT_NO_THROW(ftp.Connect());
  EXPECT_EQ(md5.size(), 47u);  // 16 hex pairs with colons
  TMemoryStream up(std::string("payload"));
  ASSERT_NO_THROW(ftp.Put(up, "p.txt"));  // the data connection needs no second question
  EXPECT_EQ(ReadFileBytes(server.Home() + "/p.txt"), "payload");
  ftp.Disconnect();
}

TEST(FtpServer, RefusedDataConnectionKeepsTheControlConnection) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  TFtpClient ftp;
  Configure(ftp, server, TFtpTlsMode::None);
  ASSERT_NO_THROW(ftp.Connect());
  TMemoryStream sink;
  EXPECT_THROW(ftp.Get("missing.bin", sink), EReplyError);
  EXPECT_EQ(ftp.LastResponseCode(), 550);
  EXPECT_EQ(sink.GetSize(), 0);
  EXPECT_EQ(ftp.RetrieveCurrentDir(), "/");
}

TEST(FtpServer, LocalWriteFailureLeavesAUsableConnection) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  WriteFileBytes(server.Home() + "/big.bin", RandomBytes(2 * 1024 * 1024, 3));
  // A stream that fails like a full disk after the first block.
  class FullDisk : public TMemoryStream {
  public:
    int64_t Write(const void* buffer, int64_t count) override {
      if (GetSize() > 0) throw EWriteError("disk full", 112);
      return TMemoryStream::Write(buffer, count);
    }
  } full;
  TFtpClient ftp;
  Configure(ftp, server, TFtpTlsMode::None);
  ASSERT_NO_THROW(ftp.Connect());
  EXPECT_THROW(ftp.Get("big.bin", full), EWriteError);
  // The server's word on the broken transfer was read: the next reply
  // belongs to the next command.
  if (ftp.Connected()) {
    EXPECT_EQ(ftp.RetrieveCurrentDir(), "/");
  }
}

TEST(FtpServer, WrongPasswordIsAReplyError) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  TFtpClient ftp;
  Configure(ftp, server, TFtpTlsMode::None);
  ftp.Password = "wrong";
  try {
    ftp.Connect();
    FAIL() << "login with a wrong password succeeded";
  } catch (const EReplyError& e) {
    EXPECT_EQ(e.Code, 530);
    EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos);
  }
  EXPECT_FALSE(ftp.Connected());
}

TEST(FtpServer, ConnectFailures) {
  const ClosedLocalPort closed;
  TFtpClient ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = closed.Port();
  ftp.ConnectTimeout = 2000;
  try {
    ftp.Connect();
    FAIL();
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.ErrorCode, WSAECONNREFUSED);
  }
  ftp.Host = "no-such-host.invalid";
  EXPECT_THROW(ftp.Connect(), ESocketError);
  // Commands without a connection count as a lost connection.
  EXPECT_THROW(ftp.Noop(), EConnectionClosed);
}

TEST(FtpVsftpd, SessionReuseOnDataConnections) {
  VsftpdTestServer server;
  if (!server.Ok()) GTEST_SKIP() << server.Error();
  TFtpClient ftp;
  LogSink log;
  log.Attach(ftp);
  Configure(ftp, server, TFtpTlsMode::Required);
  ASSERT_NO_THROW(ftp.Connect()) << log.Text() << server.Log();
  const std::string data = RandomBytes(3 * 1024 * 1024, 11);
  TMemoryStream up(data);
  ASSERT_NO_THROW(ftp.Put(up, "reuse.bin")) << log.Text() << server.Log();
  EXPECT_EQ(ReadFileBytes(server.Home() + "/reuse.bin"), data);
  TMemoryStream down;
  ASSERT_NO_THROW(ftp.Get("reuse.bin", down)) << log.Text() << server.Log();
  EXPECT_TRUE(down.ToString() == data);
  ftp.UseMLS = false;
  const std::vector<TFtpListItem> items = ftp.DirectoryListing();
  ASSERT_EQ(items.size(), 1u) << log.Text();
  EXPECT_EQ(items[0].FileName, "reuse.bin");
  EXPECT_EQ(items[0].Size, static_cast<int64_t>(data.size()));
  EXPECT_EQ(log.Text().find(server.Password()), std::string::npos);
  ftp.Disconnect();
}

// An upload to a slow server goes on while the server takes data, however
// long the send buffer takes to drain, and waits for the final reply while
// the last bytes still drain. A time-out means no progress for that long.
TEST(FtpVsftpd, UploadToAThrottledServerDoesNotTimeOutWhileDataFlows) {
  VsftpdTestServer server("local_max_rate=1000000\n");
  if (!server.Ok()) GTEST_SKIP() << server.Error();
  TFtpClient ftp;
  LogSink log;
  log.Attach(ftp);
  Configure(ftp, server, TFtpTlsMode::Required);
  ftp.ReadTimeout = 1000;
  ASSERT_NO_THROW(ftp.Connect()) << log.Text() << server.Log();
  const std::string data = RandomBytes(6 * 1024 * 1024, 7);
  TMemoryStream up(data);
  ASSERT_NO_THROW(ftp.Put(up, "slow.bin")) << log.Text();
  EXPECT_EQ(ReadFileBytes(server.Home() + "/slow.bin"), data);
  EXPECT_NO_THROW(ftp.Noop()) << log.Text();
}

// A transfer whose final reply comes late leaves that reply on the control
// connection; the next command must not take it for its own. A throttled
// vsftpd holds back the 226 of a small upload well beyond the time-out.
TEST(FtpVsftpd, LateTransferReplyIsNotTakenByTheNextCommand) {
  VsftpdTestServer server("local_max_rate=20000\n");
  if (!server.Ok()) GTEST_SKIP() << server.Error();
  TFtpClient ftp;
  LogSink log;
  log.Attach(ftp);
  Configure(ftp, server, TFtpTlsMode::Required);
  ftp.ReadTimeout = 1000;
  ASSERT_NO_THROW(ftp.Connect()) << log.Text() << server.Log();
  TMemoryStream up(RandomBytes(100 * 1024, 5));
  EXPECT_THROW(ftp.Put(up, "slow.bin"), ENetTimeout) << log.Text();
  // The server has answered the transfer by now.
  for (int i = 0; i < 400 && server.Log().find("OK UPLOAD") == std::string::npos; ++i) ::poll(nullptr, 0, 50);
  ASSERT_NE(server.Log().find("OK UPLOAD"), std::string::npos) << server.Log();
  ::poll(nullptr, 0, 100);  // the reply follows the log line
  // Either the late reply was read and dropped, or the connection is gone.
  try {
    EXPECT_EQ(ftp.SendCmd("NOOP").Code, 200) << log.Text();
  } catch (const ENetError&) {
    EXPECT_FALSE(ftp.Connected());
  }
}
