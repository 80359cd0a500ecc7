/*
 * Tests the FTP client's path helpers, listings, transfers, time stamps and folder work, first as
 * plain functions, then against a scripted server in the same process, and last against real
 * servers. FakeFtp runs on a thread of its own and offers each command to a test's hook before it
 * falls back to built-in replies over an in-memory store, so a test can spoil one command and then
 * count what the client sent. CutProxy stands between a client and a real server and breaks one
 * transfer midway to force a reconnect. A test fills the fake's maps before the client connects
 * and afterwards touches them under the fake's mutex. Variables that a hook captures are declared
 * before the server, because its thread uses them until the server is destroyed.
 */
#include "transfer/FtpFiles.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "core/CopyErrors.h"
#include "core/XlFileUtils.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"
#include "transfer/FtpOwnFiles.h"
#include "transfer/FtpUtils.h"

using namespace zvtest;

namespace {

// A fixed seed gives the same bytes on each run, since the standard defines the sequence of
// mt19937, so a failure can be repeated.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

TDateTime Stamp(const char* text) {
  TDateTime t = 0;
  ParseMlsxTime(text, t);
  return t;
}

// TDateTime counts in days, so one second is 1/86400 of the unit.
constexpr double kSecond = 1.0 / 86400.0;

// --- A scripted FTP server with data connections ------------------------------------

// Serves one client connection at a time with a small in-memory file store
// (flat names), per-directory MLSD listings and passive data connections.
// A hook sees every command first: nullopt leaves it to the defaults, a text
// is sent as the reply (nothing when empty), kHangUp ends the connection.
class FakeFtp {
public:
  // Compared by value with what a hook or Default returns. An FTP reply starts with a digit, so
  // this one-byte text cannot be taken for one.
  static constexpr const char* kHangUp = "\x01";
  using Hook = std::function<std::optional<std::string>(FakeFtp& s, const std::string& verb, const std::string& arg)>;

  // Port 0 lets the system pick a free port. The port is read back and the root folder added
  // before the thread starts, so neither step needs the lock.
  explicit FakeFtp(Hook hook = nullptr,
                   std::string features = "211-Features:\r\n MLST type*;size*;modify*;\r\n SIZE\r\n MDTM\r\n"
                                          " MFMT\r\n UTF8\r\n211 End\r\n")
      : hook_(std::move(hook)), features_(std::move(features)), listener_(TSocket::Listen("127.0.0.1", 0)) {
    port_ = listener_.LocalAddress().Port;
    dirs.insert("/");
    thread_ = std::thread([this] { Loop(); });
  }
  ~FakeFtp() {
    // The loops look at this flag about every 100 ms, because their waits for a client and for a
    // command time out after that. The join therefore ends soon unless a data connection is still
    // being waited for, which can take 5 s.
    stop_ = true;
    thread_.join();
  }

  uint16_t Port() const { return port_; }
  int Connections() const { return connections_; }
  // Returns a copy, so a test can walk through the list while the server thread goes on adding to
  // it.
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex);
    return commands_;
  }
  // Compares the start of the line, so "STOR" counts "STOR f.bin", and a longer text such as "RMD
  // sub" narrows the count to one argument.
  int Count(const std::string& verb) {
    int n = 0;
    for (const std::string& c : Commands()) n += c.rfind(verb, 0) == 0;
    return n;
  }

  // For hooks (they run on the server thread).
  void Reply(const std::string& text) { client_.SendAll(text.data(), text.size(), 5000); }
  // Uses the listener of the latest PASV. Closing the connection is what tells the client that the
  // data has ended, so an empty text still needs the connection to be accepted and closed.
  void SendData(const std::string& bytes) {
    TSocket data = dataListener_.Accept(5000);
    if (!bytes.empty()) data.SendAll(bytes.data(), bytes.size(), 5000);
    data.Close();
  }
  // Reads until the client closes its side. A connection that breaks off cleanly looks the same as
  // a complete upload, which the partial upload test relies on.
  std::string ReceiveData() {
    TSocket data = dataListener_.Accept(5000);
    std::string bytes;
    char buf[65536];
    while (size_t n = data.Receive(buf, sizeof buf, 5000)) bytes.append(buf, n);
    return bytes;
  }
  // The root is handled apart to avoid a double slash: "b" becomes /a/b in /a, but /b in the root.
  std::string Path(const std::string& arg) const {
    if (!arg.empty() && arg[0] == '/') return arg;
    return cwd == "/" ? "/" + arg : cwd + "/" + arg;
  }

  // Not recursive. Default holds it for a whole command, data transfer included, so a test must
  // not hold it while it calls the client: the server could not even log the command.
  std::mutex mutex;  // guards files, listings and dirs against the test thread
  // Keyed by the argument as it was sent, without the current folder, so f.bin sent from two
  // folders is one entry.
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> listings;  // directory -> MLSD text
  std::set<std::string> dirs;
  std::string cwd = "/";

private:
  void Loop() {
    while (!stop_) {
      try {
        client_ = listener_.Accept(100);
      } catch (const ENetTimeout&) {
        continue;
      } catch (const std::exception&) {
        return;
      }
      ++connections_;
      // A client that reconnects starts in the root again, as after a fresh login, and has to find
      // its way back itself.
      cwd = "/";
      try {
        Serve();
      } catch (const std::exception&) {
        // The client went away.
      }
      client_.Close();
    }
  }

  void Serve() {
    Reply("220 fake\r\n");
    std::string buf;
    while (!stop_) {
      if (!client_.WaitReadable(100)) continue;
      char chunk[1024];
      const size_t n = client_.Receive(chunk, sizeof chunk, 1000);
      if (n == 0) return;
      // TCP keeps no line borders: a read can bring half a command or several. The rest stays in
      // buf until its line end arrives.
      buf.append(chunk, n);
      size_t nl;
      while ((nl = buf.find("\r\n")) != std::string::npos) {
        const std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 2);
        {
          std::lock_guard<std::mutex> lock(mutex);
          // Logged before the hook runs and before a reply goes out, so a test that has its reply
          // finds the command in the list.
          commands_.push_back(line);
        }
        const size_t sp = line.find(' ');
        const std::string verb = line.substr(0, sp);
        const std::string arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        // Called without the mutex, so that a hook can lock it itself, as several below do.
        std::optional<std::string> r = hook_ ? hook_(*this, verb, arg) : std::nullopt;
        if (!r) r = Default(verb, arg);
        if (*r == kHangUp) return;
        // An empty text means that the hook has already sent what it wanted through Reply.
        if (!r->empty()) Reply(*r);
      }
    }
  }

  // Answers the commands that the hook left alone. SIZE, RETR, STOR and APPE work on the same
  // store, so an undisturbed transfer agrees with its size check.
  std::string Default(const std::string& verb, const std::string& arg) {
    std::lock_guard<std::mutex> lock(mutex);
    if (verb == "USER") return "331 password\r\n";
    if (verb == "PASS") return "230 in\r\n";
    if (verb == "FEAT") return features_;
    if (verb == "TYPE" || verb == "OPTS" || verb == "NOOP" || verb == "HOST") return "200 ok\r\n";
    if (verb == "QUIT") return kHangUp;
    if (verb == "PWD") return "257 \"" + cwd + "\" is current\r\n";
    if (verb == "CWD") {
      std::string p = Path(arg);
      // Folders are stored without a trailing slash, so /sub/ has to lose its own before the
      // lookup. The size test keeps the root intact.
      if (p.size() > 1 && p.back() == '/') p.pop_back();
      if (!dirs.count(p)) return "550 no such directory\r\n";
      cwd = p;
      return "250 OK\r\n";
    }
    if (verb == "CDUP") {
      // From /a/b the last slash is at 2, which leaves /a. From /a and from the root it is at 0,
      // and the result is the root.
      const size_t slash = cwd.rfind('/');
      cwd = slash == 0 ? "/" : cwd.substr(0, slash);
      return "250 OK\r\n";
    }
    if (verb == "MKD") {
      dirs.insert(Path(arg));
      return "257 \"" + Path(arg) + "\" created\r\n";
    }
    if (verb == "RMD") return dirs.erase(Path(arg)) ? "250 removed\r\n" : "550 no\r\n";
    if (verb == "PASV") {
      // Replaces the listener of the previous PASV, so the next data command is served from the
      // newest port.
      dataListener_ = TSocket::Listen("127.0.0.1", 0);
      const uint16_t p = dataListener_.LocalAddress().Port;
      // The port travels as two bytes: 50000 is sent as 195,80, since 195 * 256 + 80 = 50000.
      return "227 Entering Passive Mode (127,0,0,1," + std::to_string(p / 256) + "," + std::to_string(p % 256) +
             ")\r\n";
    }
    if (verb == "SIZE") {
      auto it = files.find(arg);
      return it == files.end() ? "550 no\r\n" : "213 " + std::to_string(it->second.size()) + "\r\n";
    }
    if (verb == "MLSD") {
      Reply("150 listing\r\n");
      // A folder without a listing text gets an empty one from the map's operator, which the
      // client sees as an empty folder.
      SendData(listings[cwd]);
      return "226 done\r\n";
    }
    if (verb == "RETR") {
      auto it = files.find(arg);
      if (it == files.end()) return "550 no\r\n";
      Reply("150 sending\r\n");
      SendData(it->second);
      return "226 done\r\n";
    }
    if (verb == "STOR" || verb == "APPE") {
      Reply("150 receiving\r\n");
      const std::string bytes = ReceiveData();
      if (verb == "STOR") files[arg] = bytes;
      else files[arg] += bytes;
      return "226 done\r\n";
    }
    // Also succeeds for a name that is not in the store. Tests can therefore delete files that
    // exist only in a listing text.
    if (verb == "DELE") return files.erase(arg) ? "250 deleted\r\n" : "250 gone\r\n";
    if (verb == "RNFR") return "350 go on\r\n";
    if (verb == "RNTO") return "250 renamed\r\n";
    return "502 not implemented\r\n";
  }

  Hook hook_;
  std::string features_;
  TSocket listener_;
  TSocket client_;
  TSocket dataListener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<std::string> commands_;
  std::thread thread_;
};

void ConfigureFake(TExtFtp& ftp, const FakeFtp& server) {
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = "anna";
  ftp.Password = "pw-secret";
  ftp.UseHost = false;
  // Short limits let a test fail within seconds when the client waits for something that the
  // script does not send.
  ftp.ConnectTimeout = 5000;
  ftp.ReadTimeout = 5000;
}

// --- A proxy that cuts a transfer ---------------------------------------------------------

// Forwards FTP on 127.0.0.1 to a plain server, passing the passive data
// connections through itself (the PASV reply is rewritten). The first data
// connection that carries more than cutAfter bytes is cut, together with its
// control connection, as a broken line would do; later ones pass.
class CutProxy {
public:
  CutProxy(uint16_t target, int64_t cutAfter)
      : target_(target), cutAfter_(cutAfter), listener_(TSocket::Listen("127.0.0.1", 0)) {
    port_ = listener_.LocalAddress().Port;
    acceptor_ = std::thread([this] {
      while (!stop_) {
        TSocket c;
        try {
          c = listener_.Accept(100);
        } catch (const ENetTimeout&) {
          continue;
        } catch (const std::exception&) {
          return;
        }
        // The socket goes into a shared pointer because Spawn takes a std::function, which needs a
        // callable that can be copied.
        Spawn([this, c = std::make_shared<TSocket>(std::move(c))] { Session(*c); });
      }
    });
  }
  ~CutProxy() {
    stop_ = true;
    // The acceptor goes first, so that no new session can start. A running session may still add a
    // pump, so the threads are taken out one at a time and the list is looked at again after each
    // join. Joining happens outside the lock, since Spawn needs it to add that pump.
    acceptor_.join();
    for (;;) {
      std::thread t;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (threads_.empty()) break;
        t = std::move(threads_.back());
        threads_.pop_back();
      }
      t.join();
    }
  }
  uint16_t Port() const { return port_; }
  int Cuts() const { return cuts_; }

private:
  void Spawn(std::function<void()> f) {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.emplace_back([f = std::move(f)] {
      // An exception that leaves a thread function ends the whole program, and sockets that throw
      // are expected here once a side has hung up.
      try {
        f();
      } catch (const std::exception&) {
        // A side hung up.
      }
    });
  }

  void Session(TSocket& client) {
    TSocket server = TSocket::Connect("127.0.0.1", target_, TIpVersion::V4, 5000);
    // One flag per control connection, shared with its data pumps. Shared ownership keeps it valid
    // for a pump that outlives the session.
    auto cut = std::make_shared<std::atomic<bool>>(false);
    std::string fromServer;
    char buf[65536];
    // The poll below waits at most 50 ms, so a cut or a stop is noticed quickly. Leaving the loop
    // ends the session, which closes both control sockets.
    while (!stop_ && !*cut) {
      pollfd p[2] = {{client.Fd(), POLLIN, 0}, {server.Fd(), POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      // Tests for any event, not just readable data, so that a hang-up also reaches Receive.
      if (p[0].revents) {
        const size_t n = client.Receive(buf, sizeof buf, 1000);
        if (n == 0) break;
        server.SendAll(buf, n, 5000);
      }
      if (p[1].revents) {
        const size_t n = server.Receive(buf, sizeof buf, 1000);
        if (n == 0) break;
        // Replies are collected into whole lines, because a 227 reply can be rewritten only when
        // it is complete. The client's commands need no change and go through as they arrive.
        fromServer.append(buf, n);
        size_t nl;
        while ((nl = fromServer.find("\r\n")) != std::string::npos) {
          std::string line = fromServer.substr(0, nl + 2);
          fromServer.erase(0, nl + 2);
          if (line.rfind("227 ", 0) == 0) line = PassThrough(line, cut);
          client.SendAll(line.data(), line.size(), 5000);
        }
      }
    }
  }

  // Starts a data pump for the server's passive port; the reply names ours.
  std::string PassThrough(const std::string& line, const std::shared_ptr<std::atomic<bool>>& cut) {
    int n[6] = {};
    const size_t open = line.find('(');
    // A 227 line without six numbers in this form is passed on unchanged, and no pump is started
    // for it.
    if (std::sscanf(line.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) != 6) {
      return line;
    }
    const uint16_t serverPort = static_cast<uint16_t>(n[4] * 256 + n[5]);
    // Listening starts before the rewritten reply is returned, so the client can connect at once,
    // even if the pump's thread is not running yet.
    auto listener = std::make_shared<TSocket>(TSocket::Listen("127.0.0.1", 0));
    const uint16_t ours = listener->LocalAddress().Port;
    Spawn([this, listener, serverPort, cut] { Pump(*listener, serverPort, *cut); });
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(ours / 256) + "," + std::to_string(ours % 256) +
           ")\r\n";
  }

  // Copies in both directions, as the proxy does not know whether the transfer is an upload or a
  // download. Returning closes both data sockets, which is how a cut and a normal end both reach
  // the other side.
  void Pump(TSocket& listener, uint16_t serverPort, std::atomic<bool>& cut) {
    TSocket client = listener.Accept(5000);
    TSocket server = TSocket::Connect("127.0.0.1", serverPort, TIpVersion::V4, 5000);
    int64_t count = 0;
    char buf[16384];
    while (!stop_) {
      pollfd p[2] = {{client.Fd(), POLLIN, 0}, {server.Fd(), POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      for (int side = 0; side < 2; ++side) {
        if (!p[side].revents) continue;
        TSocket& from = side == 0 ? client : server;
        TSocket& to = side == 0 ? server : client;
        const size_t n = from.Receive(buf, sizeof buf, 1000);
        if (n == 0) return;
        to.SendAll(buf, n, 5000);
        // Adds up both directions. With a limit of 1 MiB and full 16 KiB pieces, 64 pieces make
        // exactly the limit and pass; the 65th brings 1064960 bytes and triggers the cut, after it
        // was sent on.
        count += static_cast<int64_t>(n);
        // The exchange lets a single pump win for the whole proxy, and the size test before it
        // keeps small transfers, such as a listing, from using up the one cut.
        if (count > cutAfter_ && !cutDone_.exchange(true)) {
          ++cuts_;
          // Ends the session's loop as well, so the client loses its control connection together
          // with the data and cannot carry on without a new login.
          cut = true;
          return;
        }
      }
    }
  }

  uint16_t target_;
  int64_t cutAfter_;
  TSocket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cutDone_{false};
  std::atomic<int> cuts_{0};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A client trusting the test server's self-signed certificate through the
// program's root certificate file.
template <typename Server>
std::unique_ptr<TExtFtp> ClientFor(const Server& server, int secure) {
  const std::string cert = server.CertFile();
  const size_t slash = cert.rfind('/');
  auto ftp = std::make_unique<TExtFtp>(cert.substr(0, slash), cert.substr(slash + 1), "", "", "");
  ftp->Host = "127.0.0.1";
  ftp->Port = server.Port();
  ftp->Username = server.User();
  ftp->Password = server.Password();
  ftp->SetSecureTransfer(secure);
  ftp->ConnectTimeout = 10000;
  ftp->ReadTimeout = 10000;
  return ftp;
}

bool SameFile(const std::string& a, const std::string& b) {
  // cmp returns 0 only for equal contents, so a missing file counts as different rather than
  // stopping the test.
  return zvtest::Run("cmp -s " + ShellQuote(a) + " " + ShellQuote(b)).exitCode == 0;
}

}  // namespace

// --- Remote paths and lists ------------------------------------------------------------

TEST(FtpPaths, RemotePathFunctions) {
  // The empty path stays empty here, since a slash would turn "the current folder" into the root.
  // AddLeadingSlash does make it the root.
  EXPECT_EQ(AddTrailingSlash(""), "");
  EXPECT_EQ(AddTrailingSlash("a"), "a/");
  EXPECT_EQ(AddTrailingSlash("a/"), "a/");
  EXPECT_EQ(AddLeadingSlash(""), "/");
  EXPECT_EQ(AddLeadingSlash("a"), "/a");
  EXPECT_EQ(AddLeadingSlash("/a"), "/a");
  EXPECT_EQ(RemoveTrailingSlash("a/b/"), "a/b");
  // One slash is taken off, not the whole run of them.
  EXPECT_EQ(RemoveTrailingSlash("a//"), "a/");
  EXPECT_TRUE(HasLeadingSlash("/a"));
  EXPECT_FALSE(HasLeadingSlash(""));
  EXPECT_EQ(DosToFtpPath("a\\b\\c"), "a/b/c");
  // The first argument lists the separators. Both kinds occur in the name, and the last one of
  // either kind decides.
  EXPECT_EQ(ExtractFtpName("/\\", "a/b\\c.txt"), "c.txt");
  EXPECT_EQ(ExtractFtpName("/", "plain"), "plain");
  EXPECT_EQ(ExtractFtpDir("a/b\\c.txt"), "a/b");
  EXPECT_EQ(ExtractFtpDir("c.txt"), "");
  EXPECT_EQ(JoinFtpPath("", "n"), "n");
  EXPECT_EQ(JoinFtpPath("/d", "n"), "/d/n");
  // The base is matched without regard to case or kind of slash, and the rest keeps its leading
  // slash. A path outside the base gives an empty text.
  EXPECT_EQ(GetRelativeFtpPath("/Backup", "/backup\\set\\f"), "/set/f");
  EXPECT_EQ(GetRelativeFtpPath("/other", "/backup/f"), "");
}

TEST(FtpPaths, ListedNamesThatCannotEscape) {
  // A name is refused when it is empty, is a dot name, holds a slash or a line break, or has a
  // part between backslashes that is exactly two dots. A backslash alone is allowed, and so are
  // dots that merely start or end a longer part, as in ..x.
  const struct {
    const char* name;
    bool safe;
  } cases[] = {{"file.txt", true}, {"a b", true},  {"k\xC3\xA4se", true}, {"", false},     {".", false},
               {"..", false},      {"../x", false}, {"a/b", false},       {"/abs", false}, {"a\\..\\b", false},
               {"a\nb", false},    {"..x", true},      {"back\\slash.txt", true}, {"..\\x", false},
               {"x\\..", false},    {"a\\..b", true},
               // A tab or an escape is part of a name; a line break or NUL is not.
               {"a\tb", true},     {"esc\x1B[1m", true}, {"del\x7F", true}, {"a\rb", false}};
  for (const auto& c : cases) EXPECT_EQ(IsSafeListedName(c.name), c.safe) << c.name;
  // Built with its length, because a plain literal would end at the NUL and test the harmless name
  // "a" instead.
  EXPECT_FALSE(IsSafeListedName(std::string("a\0b", 3)));
}

TEST(FtpLists, LookupsGoByTheListedName) {
  TFileList list;
  // The key is the local name, while the file info carries the name as the server lists it: %003a
  // stands for the colon. Remote lookups must go by the second one.
  list.Add("a:b.txt", TFtpFileInfo("a%003ab.txt", 10, 1.0, 2.0));
  list.Add("UPPER.TXT", TFtpFileInfo("UPPER.TXT", 20, 1.0, 2.0));
  list.Add("a:b.txt", TFtpFileInfo("a%003ab.txt", 11, 1.0, 2.0));  // listed twice: the later wins
  // The repeated entry replaces the first in place, so the list holds two and the index of the
  // file stays 0.
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOfRemote("a%003ab.txt"), 0);
  EXPECT_EQ(list.FindRemote("a%003ab.txt")->FSize, 11);
  EXPECT_EQ(list.IndexOfRemote("a:b.txt"), -1);
  EXPECT_EQ(list.IndexOfRemote("upper.txt"), -1);  // case-sensitive
  // The copy needs a lookup of its own: clearing the original must not empty it.
  TFileList copy = list;
  list.Clear();
  EXPECT_EQ(list.IndexOfRemote("UPPER.TXT"), -1);
  EXPECT_EQ(copy.IndexOfRemote("UPPER.TXT"), 1);
}

// --- Scripted server ---------------------------------------------------------------------

TEST(FtpFilesScripted, ListingsLookupsAndUnsafeNames) {
  FakeFtp server;
  // Mixes usable entries with names that lead out of the folder, by slash and by backslash, and
  // with the entries for the folder itself and its parent.
  server.listings["/"] =
      "type=file;size=3;modify=20240101120000; a%003ab.txt\r\n"
      "type=file;size=5;modify=20240101120000; UPPER.TXT\r\n"
      "type=OS.unix=symlink;size=7;modify=20240101120000; link\r\n"
      "type=file;size=1;modify=20240101120000; ../evil\r\n"
      "type=file;size=1;modify=20240101120000; a\\..\\..\\evil2\r\n"
      "type=dir;modify=20240101120000; ..\r\n"
      "type=cdir;modify=20240101120000; .\r\n"
      "type=dir;modify=20240101120000; sub\r\n"
      "type=dir;modify=20240101120000; ../up\r\n";
  server.dirs.insert("/sub");
  TExtFtp ftp;
  ConfigureFake(ftp, server);
  // Local names are turned to lower case and their colons encoded on the way to the server, so
  // A:B.TXT looks for a%003ab.txt.
  ftp.SetReplaceChars(":");
  ftp.SetCaseMode(tcLower);
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();

  ASSERT_TRUE(ftp.GetFileList());
  std::set<std::string> names;
  for (int i = 0; i < ftp.FileList().Count(); ++i) names.insert(ftp.FileList().Strings(i));
  // Listed names only have their encoding undone; the case mode leaves UPPER.TXT as it is. The
  // symlink is taken as a file.
  EXPECT_EQ(names, (std::set<std::string>{"a:b.txt", "UPPER.TXT", "link"}));
  TDirectoryList dirs;
  ASSERT_TRUE(ftp.GetDirList(dirs));
  ASSERT_EQ(dirs.Count(), 1);
  EXPECT_EQ(dirs.Strings(0), "sub");

  // A local name finds its entry through the name mapping.
  EXPECT_TRUE(ftp.FtpFileExists("A:B.TXT"));
  EXPECT_EQ(ftp.GetSize("A:b.txt"), 3);
  // True means that the sizes differ. Both an equal size and a file that is not listed give false.
  EXPECT_FALSE(ftp.CheckSize("a:b.txt", 3));
  EXPECT_TRUE(ftp.CheckSize("a:b.txt", 4));
  EXPECT_FALSE(ftp.CheckSize("not-listed", 0));
  EXPECT_TRUE(ftp.FtpDirExists("SUB"));
  EXPECT_FALSE(ftp.FtpDirExists("up"));

  // Deleting by mask uses the names as listed.
  EXPECT_EQ(ftp.DeleteMatchingFiles("*.txt"), 2);
  // The mask matches without regard to case, but the command must carry the exact remote name. The
  // encoded colon would otherwise be lost.
  const std::vector<std::string> cmds = server.Commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "DELE UPPER.TXT"), cmds.end());
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "DELE a%003ab.txt"), cmds.end());

  // A whole tree: nothing outside it is touched.
  int deleted = 0;
  ASSERT_TRUE(ftp.DeleteTree("", false, deleted));
  // The fake's listing text does not change with a DELE, so the same three files are found again:
  // the two .txt names and the link. The folder sub has no listing and adds none.
  EXPECT_EQ(deleted, 3);
  for (const std::string& c : server.Commands()) {
    // The command log is searched, as a name that leads outside would show there even if the
    // server had refused it.
    EXPECT_EQ(c.find("evil"), std::string::npos) << c;
    EXPECT_EQ(c.find(".."), std::string::npos) << c;
    EXPECT_NE(c, "CWD up") << c;
  }
  EXPECT_EQ(server.Count("RMD sub"), 1);
}

TEST(FtpFilesScripted, UploadRepliesDecideWhetherToRetry) {
  struct Case {
    const char* name;
    std::vector<int> codes;  // the replies to the STORs in turn; 0: accept
    uint32_t result;
    int stors;
  };
  // 550 and 425 end the upload after one attempt, while 451 is worth another. The six codes of the
  // last case must cover kFtpRetryLimit + 1 attempts, since the fake accepts a STOR once the codes
  // have run out.
  const Case cases[] = {
      {"permanent 550", {550}, errError | ekFtpWrite, 1},
      {"no data connection 425", {425}, errError | ekFtpData, 1},
      {"passing 451", {451, 0}, 0, 2},
      {"451 for ever", {451, 451, 451, 451, 451, 451}, errError | ekFtpWrite, kFtpRetryLimit + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t next = 0;
    FakeFtp server([&](FakeFtp&, const std::string& verb, const std::string&) -> std::optional<std::string> {
      // Leaving the command to the defaults means that the upload is really received and stored.
      if (verb != "STOR" || next >= c.codes.size()) return std::nullopt;
      const int code = c.codes[next++];
      if (code == 0) return std::nullopt;
      return std::to_string(code) + " refused\r\n";
    });
    TExtFtp ftp;
    ConfigureFake(ftp, server);
    ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
    TMemoryStream data(std::string("payload"));
    EXPECT_EQ(ftp.Flush(data, "f.bin", false), c.result);
    EXPECT_EQ(server.Count("STOR"), c.stors);
    if (c.result == 0) {
      std::lock_guard<std::mutex> lock(server.mutex);
      EXPECT_EQ(server.files["f.bin"], "payload");
    }
  }
}

TEST(FtpFilesScripted, UploadTheServerHoldsOnlyPartOfIsRetried) {
  // A cut plain data connection looks like the end of the file to the
  // server, which then reports success for what it got.
  int stors = 0;
  FakeFtp server([&](FakeFtp& s, const std::string& verb, const std::string& arg) -> std::optional<std::string> {
    // Spoils only the first STOR; the retry is handled by the default and replaces the half file.
    if (verb != "STOR" || ++stors > 1) return std::nullopt;
    s.Reply("150 receiving\r\n");
    const std::string bytes = s.ReceiveData();
    // Locked only now, after the data has come in, so the mutex is not held while the hook waits
    // for the client.
    std::lock_guard<std::mutex> lock(s.mutex);
    // Keeps 5 of the 10 bytes and still answers 226, so the reply alone cannot show the loss. The
    // client has to compare sizes.
    s.files[arg] = bytes.substr(0, bytes.size() / 2);
    return std::string("226 done\r\n");
  });
  TExtFtp ftp;
  ConfigureFake(ftp, server);
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
  TMemoryStream data(std::string("0123456789"));
  EXPECT_EQ(ftp.Flush(data, "f.bin", false), 0u);
  EXPECT_EQ(server.Count("STOR"), 2);
  std::lock_guard<std::mutex> lock(server.mutex);
  EXPECT_EQ(server.files["f.bin"], "0123456789");
}

TEST(FtpFilesScripted, AppendResumesAtTheServersSize) {
  FakeFtp server;
  server.files["part.bin"] = "abcd";
  TExtFtp ftp;
  ConfigureFake(ftp, server);
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
  TMemoryStream data(std::string("abcdefgh"));
  // The server holds 4 bytes, so efgh must be sent. Starting at the local position would give
  // abcdgh, and starting at 0 would give abcdabcdefgh.
  data.SetPosition(6);  // the local position is not what the server holds
  EXPECT_EQ(ftp.Flush(data, "part.bin", true), 0u);
  std::lock_guard<std::mutex> lock(server.mutex);
  EXPECT_EQ(server.files["part.bin"], "abcdefgh");
}

TEST(FtpFilesScripted, ShortDownloadIsNeverASuccess) {
  for (bool healsLater : {false, true}) {
    SCOPED_TRACE(healsLater);
    int retrs = 0;
    FakeFtp server([&](FakeFtp& s, const std::string& verb, const std::string&) -> std::optional<std::string> {
      if (verb != "RETR") return std::nullopt;
      // The counter moves only in the round that heals. In the other round each RETR falls short,
      // until the client gives up.
      if (healsLater && ++retrs > 1) return std::nullopt;
      s.Reply("150 sending\r\n");
      s.SendData("012345");  // SIZE says 10
      return std::string("226 done\r\n");
    });
    server.files["f.bin"] = "0123456789";
    TExtFtp ftp;
    ConfigureFake(ftp, server);
    ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
    TMemoryStream down;
    const uint32_t r = ftp.Fill("f.bin", down);
    if (healsLater) {
      EXPECT_EQ(r, 0u);
      // The fake sends the whole file on the second attempt, so the six bytes of the first must be
      // gone from the stream. The position is back at 0, ready for the caller to read.
      EXPECT_EQ(down.ToString(), "0123456789");
      EXPECT_EQ(down.GetPosition(), 0);
      EXPECT_EQ(server.Count("RETR"), 2);
    } else {
      EXPECT_EQ(r, errError | ekFtpClosed);
      EXPECT_EQ(server.Count("RETR"), kFtpRetryLimit + 1);
      EXPECT_NE(ftp.IndyError().find("incomplete"), std::string::npos);
    }
  }
}

// A download with a bound never holds more than the bound: a file listed
// larger is not fetched at all, and one larger than listed is cut off at
// the bound, without a second attempt.
TEST(FtpFilesScripted, BoundedDownloadStopsAtItsBound) {
  constexpr int64_t kBound = 1000;
  struct Case {
    const char* name;
    size_t size;
    size_t listed;
    bool read;
    // A size equal to the bound is allowed. The 1001 bytes are refused from the listing alone,
    // with no RETR. The 64 KiB file passes that test as 10 bytes and has to be stopped while its
    // data comes in.
    int retrs;
  } const cases[] = {
      {"at the bound", 1000, 1000, true, 1},
      {"listed larger", 1001, 1001, false, 0},
      {"larger than listed", 64 << 10, 10, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtp server;
    server.files["f.bin"] = std::string(c.size, 'x');
    server.listings["/"] =
        "type=file;size=" + std::to_string(c.listed) + ";modify=20240101120000; f.bin\r\n";
    TExtFtp ftp;
    ConfigureFake(ftp, server);
    ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
    TFileList files;
    ASSERT_TRUE(ftp.GetFileList(files));
    ASSERT_EQ(files.Count(), 1);
    TMemoryStream down;
    const uint32_t r = FtpFillBounded(ftp, files, 0, down, kBound);
    EXPECT_EQ(server.Count("RETR"), c.retrs);
    EXPECT_LE(down.GetSize(), kBound);
    if (c.read) {
      EXPECT_EQ(r, 0u) << ftp.IndyError();
      EXPECT_EQ(down.GetSize(), static_cast<int64_t>(c.size));
    } else {
      EXPECT_EQ(r, errError | ekFtpRead);
      EXPECT_NE(ftp.IndyError().find("larger than 1000 bytes"), std::string::npos);
    }
  }
}

TEST(FtpFilesScripted, CreatedDirectoryFromTheMkdReply) {
  // The server names the created directory; it is entered when it lies
  // below the current one, otherwise the requested name is.
  std::string mkdPath;
  // Adds both the requested folder and the one named in the reply, so entering either would
  // succeed. The current folder afterwards then shows which of them the client chose.
  FakeFtp server([&](FakeFtp& s, const std::string& verb, const std::string& arg) -> std::optional<std::string> {
    if (verb != "MKD" || mkdPath.empty()) return std::nullopt;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dirs.insert(s.Path(arg));
    s.dirs.insert(mkdPath);
    return "257 \"" + mkdPath + "\" created\r\n";
  });
  server.dirs.insert("/a");
  server.dirs.insert("/c");
  TExtFtp ftp;
  ConfigureFake(ftp, server);
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();

  ASSERT_TRUE(ftp.ChangeToDir("/a"));
  mkdPath = "/a/b";
  EXPECT_EQ(ftp.ChangeToNewDir("b"), 1);
  EXPECT_EQ(ftp.CurrentDir(), "/a/b");

  ASSERT_TRUE(ftp.ChangeToDir("/c"));
  mkdPath = "/a/x";
  EXPECT_EQ(ftp.ChangeToNewDir("x"), 1);
  // The reply names /a/x, which is not below /c, so the client goes by the name it asked for.
  EXPECT_EQ(ftp.CurrentDir(), "/c/x");
  EXPECT_EQ(ftp.ChangeToNewDir(""), 0);
  // Counts the commands before and after, because a true result alone would not show that the
  // server was left alone.
  const size_t before = server.Commands().size();
  EXPECT_TRUE(ftp.ChangeToDir(""));  // nothing is sent
  EXPECT_EQ(server.Commands().size(), before);
}

TEST(FtpFilesScripted, TimeStampsAndTheirZoneOffsets) {
  // POSIX turns the sign round: XST-5:30 is 5 h 30 min ahead of UTC.
  ScopedTimeZone tz("XST-5:30");  // half-hour zone, no time-zone data needed
  std::string mdtm;
  FakeFtp server([&](FakeFtp&, const std::string& verb, const std::string&) -> std::optional<std::string> {
    if (verb != "MDTM") return std::nullopt;
    return "213 " + mdtm + "\r\n";
  });
  server.listings["/"] =
      "type=file;size=3;modify=20240101120000; f.txt\r\n"
      "type=file;size=3; untimed.txt\r\n";
  TExtFtp ftp;
  ConfigureFake(ftp, server);
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();

  // An offset in the reply is taken off to get UTC: 12:00 with +0530 is 06:30, with -01:45 it is
  // 13:45, and with +90, read as minutes, it is 10:30. The local case adds the zone instead: 12:00
  // becomes 17:30. An offset that is out of range spoils the whole time.
  const struct {
    const char* reply;
    bool asGmt;
    const char* expected;  // 0 when no time
  } cases[] = {
      {"20240101120000", true, "20240101120000"},
      {"20240101120000", false, "20240101173000"},  // MFMT announced: UTC, shown in local time
      {"20240101120000+0530", true, "20240101063000"},
      {"20240101120000-01:45", true, "20240101134500"},
      {"20240101120000+90", true, "20240101103000"},  // minutes
      {"20240101120000+99999", true, nullptr},
      {"garbage", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    mdtm = c.reply;
    const TDateTime t = ftp.GetModTime("f.txt", c.asGmt);
    if (!c.expected) {
      EXPECT_EQ(t, 0.0);
      continue;
    }
    EXPECT_EQ(FormatMlsxTime(t), c.expected);
  }

  ASSERT_TRUE(ftp.GetFileList());
  const TDateTime listed = Stamp("20240101120000");
  EXPECT_DOUBLE_EQ(ftp.GetTimeStamp("f.txt", true), listed);
  TDateTime fdt = 0;
  // The results are 1 when the given time is later than the remote one, 2 when they agree, 3 when
  // it is earlier, and 0 for a file that is not listed. With a tolerance of 2 s a difference of
  // exactly 2 s still agrees, and 3 s does not.
  const struct {
    double shift;  // seconds added to the remote time for tm
    int expected;
  } checks[] = {{2, 2}, {3, 1}, {-3, 3}, {-2, 2}, {0, 2}};
  for (const auto& c : checks) {
    EXPECT_EQ(ftp.CheckTimeStamp("f.txt", listed + c.shift * kSecond, 2, fdt, true), c.expected) << c.shift;
  }
  EXPECT_EQ(ftp.CheckTimeStamp("not-listed.txt", listed, 2, true), 0);
  // An entry without a time is asked for with MDTM.
  mdtm = "20230615080000";
  EXPECT_EQ(FormatMlsxTime(ftp.GetTimeStamp("untimed.txt", true)), "20230615080000");
  // The entry is listed, so its missing time must lead to a question to the server rather than to
  // a zero time.
  EXPECT_EQ(server.Commands().back(), "MDTM untimed.txt");
}

// --- Real servers --------------------------------------------------------------------------

class FtpFilesServer : public ::testing::TestWithParam<FtpTls> {
protected:
  // Turns the kind of TLS into the number that SetSecureTransfer takes: 0 for none, 2 for explicit
  // and 3 for implicit.
  int Secure() const { return GetParam() == FtpTls::Plain ? 0 : GetParam() == FtpTls::Explicit ? 2 : 3; }
};

TEST_P(FtpFilesServer, FoldersTransfersListingsAndTimeStamps) {
  FtpTestServer server(GetParam());
  ASSERT_TRUE(server.Ok()) << server.Error();
  std::unique_ptr<TExtFtp> ftp = ClientFor(server, Secure());
  TempDir local;
  // The log is switched on before the connect, so that the login is in it when the last lines look
  // for the password.
  ftp->SetLogname(local / kFtpLogName);
  ftp->SetWriteLogFile(true);
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
  EXPECT_EQ(ftp->TlsActive(), GetParam() != FtpTls::Plain);

  // Folders: a relative path is created level by level and left again.
  ASSERT_TRUE(ftp->ForceDir("backup/2024/set one"));
  // The three levels are what ForceDirUp climbs further down to get back to the root.
  EXPECT_EQ(ftp->DirCount(), 3);
  EXPECT_EQ(ftp->CurrentDir(), "/backup/2024/set one");
  const std::string remoteDir = server.Home() + "/backup/2024/set one";

  // Upload, compared with the server's copy.
  const std::string source = local / "source.bin";
  // The extra 17 bytes make the last block a partial one.
  WriteFileBytes(source, RandomBytes(1536 * 1024 + 17, 3));
  EXPECT_EQ(ftp->CopyFile(source, "data file.bin"), 0u);
  EXPECT_TRUE(SameFile(source, remoteDir + "/data file.bin"));
  // A source that cannot be opened and an empty target name have separate error codes.
  EXPECT_EQ(ftp->CopyFile(local / "missing", "x"), errError | ekOpen);
  EXPECT_EQ(ftp->CopyFile(source, ""), errError | ekCreate);

  ASSERT_TRUE(ftp->GetFileList());
  ASSERT_EQ(ftp->FileList().Count(), 1);
  EXPECT_TRUE(ftp->FtpFileExists("data file.bin"));
  EXPECT_EQ(ftp->GetSize("data file.bin"), 1536 * 1024 + 17);

  // Time stamps: set in UTC, read back from the listing and with MDTM.
  const TDateTime when = Stamp("20200618120000");
  ASSERT_TRUE(ftp->SetTimeStamp("data file.bin", when, true)) << ftp->IndyError();
  struct stat st {};
  ASSERT_EQ(::stat((remoteDir + "/data file.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, DateTimeToUnix(when));
  // Marks the listing as out of date, so that the next call fetches it again with the new time.
  ftp->SetValidDirectoryListing(false);
  ASSERT_TRUE(ftp->GetFileList());
  EXPECT_DOUBLE_EQ(ftp->GetTimeStamp("data file.bin", true), when);
  EXPECT_EQ(ftp->CheckTimeStamp("data file.bin", when + 3 * kSecond, 2, true), 1);
  EXPECT_DOUBLE_EQ(ftp->GetModTime("data file.bin", true), when);
  {
    // A local time with an offset of minutes.
    ScopedTimeZone tz("XST-5:30");
    // 12:00 in a zone 5 h 30 min ahead is 06:30 UTC, and the offset of 30 minutes makes it 07:00.
    // It is set back to 0 below, or it would shift the later time stamps too.
    ftp->SetTimeOffset(30);
    ASSERT_TRUE(ftp->SetTimeStamp("data file.bin", Stamp("20200618120000"), false));
    ftp->SetTimeOffset(0);
    ASSERT_EQ(::stat((remoteDir + "/data file.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, DateTimeToUnix(Stamp("20200618070000")));
  }
  {
    // A local file dated ahead is set as now.
    const std::string future = local / "future.txt";
    WriteFileBytes(future, "f");
    // Both times are set two days ahead, far beyond the 5 s allowed below, so keeping the file's
    // own time would fail.
    const timeval tv[2] = {{time(nullptr) + 2 * 86400, 0}, {time(nullptr) + 2 * 86400, 0}};
    ASSERT_EQ(::utimes(future.c_str(), tv), 0);
    ASSERT_TRUE(ftp->SetTimeStampFromFile(future, "data file.bin", true));
    ASSERT_EQ(::stat((remoteDir + "/data file.bin").c_str(), &st), 0);
    EXPECT_LE(std::abs(st.st_mtime - time(nullptr)), 5);
  }

  // Download.
  TMemoryStream down;
  EXPECT_EQ(ftp->Fill("data file.bin", down), 0u);
  EXPECT_EQ(down.GetPosition(), 0);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print 1.5 MB of random bytes.
  EXPECT_TRUE(down.ToString() == ReadFileBytes(source));
  TMemoryStream none;
  EXPECT_EQ(ftp->Fill("missing.bin", none), errError | ekFtpRead);

  // Rename and delete.
  ASSERT_TRUE(ftp->RenameFile("data file.bin", "renamed.bin", true));
  EXPECT_TRUE(SameFile(source, remoteDir + "/renamed.bin"));
  // The first rename took the old name away, so a second one has no source.
  EXPECT_FALSE(ftp->RenameFile("data file.bin", "again.bin", true));
  // Here 0 means that there was nothing to delete, and 1 that the file was deleted.
  EXPECT_EQ(ftp->DeleteExistingFile("missing.bin"), 0);
  TMemoryStream small(std::string("x"));
  EXPECT_EQ(ftp->Flush(small, "gone.txt", false), 0u);
  EXPECT_EQ(ftp->DeleteExistingFile("gone.txt"), 1);
  EXPECT_NE(::access((remoteDir + "/gone.txt").c_str(), F_OK), 0);
  EXPECT_FALSE(ftp->DeleteFile("gone.txt", true));
  EXPECT_EQ(ftp->Flush(small, "sub.txt", false), 0u);

  // Back to the start, then the tree is counted and removed.
  ASSERT_TRUE(ftp->ForceDirUp());
  EXPECT_EQ(ftp->CurrentDir(), "/");
  // Counts through the whole tree: renamed.bin and sub.txt lie two levels below backup. The
  // current folder must be the root again afterwards.
  EXPECT_EQ(ftp->DirFiles("backup"), 2);
  EXPECT_EQ(ftp->CurrentDir(), "/");
  ASSERT_TRUE(ftp->ChangeToDir("/backup/2024"));
  // 2 stands for a file that is not there, 1 for one that was deleted. Either way the client
  // returns to the folder it came from.
  EXPECT_EQ(ftp->DeleteSubDirFile("set one", "nothere"), 2);
  EXPECT_EQ(ftp->DeleteSubDirFile("set one", "sub.txt"), 1);
  EXPECT_NE(::access((remoteDir + "/sub.txt").c_str(), F_OK), 0);
  EXPECT_EQ(ftp->CurrentDir(), "/backup/2024");
  ASSERT_TRUE(ftp->ChangeToDir("/"));
  int files = 0;
  ASSERT_TRUE(ftp->DeleteTree("backup", true, files));
  // sub.txt is already deleted, so renamed.bin is the one file left to count.
  EXPECT_EQ(files, 1);
  EXPECT_NE(::access((server.Home() + "/backup").c_str(), F_OK), 0);
  EXPECT_EQ(ftp->GetCurrentDir(), "/");

  const std::string log = ReadFileBytes(local / kFtpLogName);
  EXPECT_EQ(log.find(server.Password()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpFilesServer,
                         ::testing::Values(FtpTls::Plain, FtpTls::Explicit, FtpTls::Implicit),
                         [](const ::testing::TestParamInfo<FtpTls>& info) {
                           return std::string(info.param == FtpTls::Plain      ? "Plain"
                                              : info.param == FtpTls::Explicit ? "Explicit"
                                                                               : "Implicit");
                         });

TEST(FtpFilesServer, ForceDirCountsTheLevelsItCanClimb) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  ::mkdir((server.Home() + "/a").c_str(), 0755);
  ::mkdir((server.Home() + "/x").c_str(), 0755);
  ::mkdir((server.Home() + "/x/y").c_str(), 0755);
  std::unique_ptr<TExtFtp> ftp = ClientFor(server, 0);
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();

  // The first folder exists and the other two are made, yet all three count, since the way back
  // has to climb each of them.
  ASSERT_TRUE(ftp->ForceDir("a/b/c"));
  EXPECT_EQ(ftp->DirCount(), 3);
  EXPECT_EQ(ftp->CurrentDir(), "/a/b/c");
  ASSERT_TRUE(ftp->ForceDirUp());
  EXPECT_EQ(ftp->CurrentDir(), "/");

  ASSERT_TRUE(ftp->ForceDir("/x/y"));  // exists: entered at once
  // An existing absolute path still counts its levels, so ForceDirUp can climb from /x/y to the
  // root.
  EXPECT_EQ(ftp->DirCount(), 2);
  ASSERT_TRUE(ftp->ForceDirUp());
  ASSERT_TRUE(ftp->ForceDir("/x/new/deeper"));  // created: absolute, no climbing back
  // A path that had to be created from an absolute name counts as 0 levels, so the test goes back
  // with SetRemoteDir instead.
  EXPECT_EQ(ftp->DirCount(), 0);
  EXPECT_EQ(ftp->CurrentDir(), "/x/new/deeper");
  struct stat st {};
  EXPECT_EQ(::stat((server.Home() + "/x/new/deeper").c_str(), &st), 0);
  ASSERT_TRUE(ftp->SetRemoteDir("/"));
  EXPECT_EQ(ftp->CurrentDir(), "/");
}

TEST(FtpFilesServer, DeleteEmptyDirsKeepsWhatHoldsFiles) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  const std::string home = server.Home();
  // Parents stand before their children, because mkdir makes one level at a time.
  for (const char* d : {"/tree", "/tree/a", "/tree/b", "/tree/c", "/tree/c/d"}) ::mkdir((home + d).c_str(), 0755);
  WriteFileBytes(home + "/tree/b/keep.txt", "k");
  std::unique_ptr<TExtFtp> ftp = ClientFor(server, 0);
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();

  int removed = 0;
  // A callback that returns true cancels. The call then fails, and no folder may have been
  // removed.
  EXPECT_FALSE(ftp->DeleteEmptyDirs("tree", true, removed, [] { return true; }));  // cancelled
  EXPECT_EQ(removed, 0);
  ASSERT_TRUE(ftp->DeleteEmptyDirs("tree", true, removed, nullptr));
  // These are a, c/d and c. The folder c becomes empty only once d is gone, so the deepest must go
  // first; b keeps its file and thereby keeps tree as well.
  EXPECT_EQ(removed, 3);
  struct stat st {};
  EXPECT_EQ(::stat((home + "/tree/b/keep.txt").c_str(), &st), 0);
  EXPECT_NE(::stat((home + "/tree/a").c_str(), &st), 0);
  EXPECT_NE(::stat((home + "/tree/c").c_str(), &st), 0);
  EXPECT_EQ(ftp->GetCurrentDir(), "/");
  EXPECT_FALSE(ftp->DeleteEmptyDirs("no such dir", true, removed, nullptr));
  EXPECT_EQ(ftp->GetCurrentDir(), "/");
}

TEST(FtpFilesServer, CutTransfersReconnectAndComplete) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  const std::string data = RandomBytes(4 * 1024 * 1024, 9);
  // The upload comes first because the download reads the big.bin it leaves. Each round gets a new
  // proxy, as one proxy cuts only once.
  for (bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    // The cut comes a little after 1 MiB of 4 MiB, so a good part has been sent and much is still
    // to come.
    CutProxy proxy(server.Port(), 1024 * 1024);
    TempDir local;
    TExtFtp ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = proxy.Port();
    ftp.Username = server.User();
    ftp.Password = server.Password();
    ftp.ConnectTimeout = 10000;
    ftp.ReadTimeout = 10000;
    ftp.SetLogname(local / kFtpLogName);
    ftp.SetWriteLogFile(true);
    ASSERT_TRUE(ftp.DoConnect(1, true)) << ftp.IndyError();
    if (upload) {
      TMemoryStream up(data);
      EXPECT_EQ(ftp.Flush(up, "big.bin", false), 0u) << ftp.IndyError();
      EXPECT_TRUE(ReadFileBytes(server.Home() + "/big.bin") == data);
    } else {
      TMemoryStream down;
      EXPECT_EQ(ftp.Fill("big.bin", down), 0u) << ftp.IndyError();
      EXPECT_TRUE(down.ToString() == data);
    }
    // Without this check the round could pass with an unbroken transfer and prove nothing about
    // reconnecting.
    EXPECT_EQ(proxy.Cuts(), 1);
    EXPECT_NE(ReadFileBytes(local / kFtpLogName).find("Trying to reconnect - "), std::string::npos);
  }
}

TEST(FtpFilesServer, ServerThatIsGoneGivesErrors) {
  auto server = std::make_unique<FtpTestServer>();
  ASSERT_TRUE(server->Ok()) << server->Error();
  TExtFtp ftp;
  ftp.Host = "127.0.0.1";
  ftp.Port = server->Port();
  ftp.Username = server->User();
  ftp.Password = server->Password();
  // The operations below each run into a server that does not answer, so a short limit keeps the
  // whole test short.
  ftp.ConnectTimeout = 2000;
  ftp.ReadTimeout = 2000;
  ASSERT_TRUE(ftp.DoConnect(1, true)) << ftp.IndyError();
  // The client is not told and still takes itself for connected, so each operation has to find the
  // loss on its own.
  server.reset();

  TMemoryStream up(std::string("data"));
  // The error names the failed connection and not the write, since the server cannot be reached
  // again for another attempt.
  EXPECT_EQ(ftp.Flush(up, "f.bin", false), errError | ekFtpConnect);
  TMemoryStream down;
  EXPECT_EQ(ftp.Fill("f.bin", down), errError | ekFtpConnect);
  EXPECT_FALSE(ftp.GetFileList());
  EXPECT_FALSE(ftp.DeleteFile("f.bin", true));
  EXPECT_FALSE(ftp.RenameFile("f.bin", "g.bin", true));
  EXPECT_FALSE(ftp.ChangeToDir("/x"));
  EXPECT_FALSE(ftp.ForceDir("x/y"));
  EXPECT_FALSE(ftp.SetTimeStamp("f.bin", 44000.0, true));
  EXPECT_EQ(ftp.IndyError().rfind("Reported error: ", 0), 0u);
}

// The run's update decision reads back in local time what it set from a
// local file's time. Both must agree on both sides of UTC, with a server
// that announces MFMT and MLSD and with one that knows only MDTM (also when
// that one keeps its zone's time and the offset corrects it); a change of a
// few hours that keeps the size must count as newer.
TEST(FtpFilesServer, TimeSetFromAFileIsReadBackInEveryZone) {
  enum Kind { Pyftpdlib, Vsftpd, VsftpdLocalTime };
  const struct {
    // The sign in a POSIX zone is the reverse of the distance from UTC: XST+5 lies 5 hours behind,
    // hence -300.
    const char* zone;
    int offsetMinutes;  // the zone's distance from UTC
  } zones[] = {{"XST+5", -300}, {"XST-3", 180}};
  for (const auto& z : zones) {
    for (const Kind kind : {Pyftpdlib, Vsftpd, VsftpdLocalTime}) {
      SCOPED_TRACE(std::string(z.zone) + " server kind " + std::to_string(kind));
      // Set before the server starts: vsftpd keeps its local time in it.
      ScopedTimeZone tz(z.zone);
      std::unique_ptr<FtpTestServer> py;
      std::unique_ptr<VsftpdTestServer> vs;
      std::unique_ptr<TExtFtp> ftp;
      std::string home;
      if (kind == Pyftpdlib) {
        py = std::make_unique<FtpTestServer>();
        ASSERT_TRUE(py->Ok()) << py->Error();
        ftp = ClientFor(*py, 0);
        home = py->Home();
      } else {
        vs = std::make_unique<VsftpdTestServer>(kind == VsftpdLocalTime ? "use_localtime=YES\n" : "");
        // Skips the test when this server cannot be started, instead of reporting a failure of the
        // client.
        if (!vs->Ok()) GTEST_SKIP() << vs->Error();
        ftp = ClientFor(*vs, 2);
        home = vs->Home();
      }
      // This server reports its zone's time where UTC is expected, and the offset takes that
      // difference out again.
      if (kind == VsftpdLocalTime) ftp->SetTimeOffset(z.offsetMinutes);
      ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
      TempDir local;
      const std::string source = local / "data.txt";
      WriteFileBytes(source, "first");
      const time_t first = 1709287200;  // 2024-03-01 10:00:00 UTC
      const timeval tv1[2] = {{first, 0}, {first, 0}};
      ASSERT_EQ(::utimes(source.c_str(), tv1), 0);
      ASSERT_EQ(ftp->CopyFile(source, "data.txt"), 0u) << ftp->IndyError();
      ASSERT_TRUE(ftp->SetTimeStampFromFile(source, "data.txt", false)) << ftp->IndyError();
      struct stat st {};
      ASSERT_EQ(::stat((home + "/data.txt").c_str(), &st), 0);
      // The file on disk is checked first. An error in setting that is undone by the same error in
      // reading would otherwise go unnoticed.
      EXPECT_EQ(st.st_mtime, first);

      ASSERT_TRUE(ftp->FtpFileExists("data.txt"));
      // 2 stands for the same time, within 2 s.
      EXPECT_EQ(ftp->CheckTimeStamp("data.txt", LongFileAgeDef(source, 0), 2, false), 2);

      // Two hours later, same size: less than either zone's offset.
      WriteFileBytes(source, "again");
      const timeval tv2[2] = {{first + 7200, 0}, {first + 7200, 0}};
      ASSERT_EQ(::utimes(source.c_str(), tv2), 0);
      ftp->SetValidDirectoryListing(false);
      ASSERT_TRUE(ftp->FtpFileExists("data.txt"));
      // The local file is now 2 h later. An error of a whole zone, 3 or 5 h, would be larger than
      // that and could make the new file look older than the remote one.
      EXPECT_EQ(ftp->CheckTimeStamp("data.txt", LongFileAgeDef(source, 0), 2, false), 1);
      ftp->Disconnect();
    }
  }
}

// The text an upload's failure leaves for the log names the reply of the
// command that failed, whatever came after it; an error without a reply
// (the server went away) shows no code at all.
TEST(FtpFilesServer, ErrorTextsNameTheFailedCommandsReplyOnly) {
  auto server = std::make_unique<FtpTestServer>();
  ASSERT_TRUE(server->Ok()) << server->Error();
  std::unique_ptr<TExtFtp> ftp = ClientFor(*server, 0);
  ftp->ConnectTimeout = 2000;
  ftp->ReadTimeout = 2000;
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();

  TMemoryStream up(std::string("data"));
  // The folder does not exist, so the server refuses the STOR itself after it has accepted the
  // passive connection.
  EXPECT_EQ(ftp->Flush(up, "no-such-folder/f.bin", false), errError | ekFtpWrite);
  EXPECT_EQ(ftp->GetCurrentDir(), "/");  // a later command that succeeds
  // The 550 must still be there after the successful question for the current folder, and the 227
  // of the passive mode must not have got into the text.
  EXPECT_EQ(ftp->LastResponseString().rfind("550 ", 0), 0u) << ftp->LastResponseString();
  EXPECT_EQ(ftp->IndyError().find("227"), std::string::npos);

  server.reset();
  EXPECT_EQ(ftp->Flush(up, "f.bin", false), errError | ekFtpConnect);
  const std::string text = ftp->LastResponseString();
  EXPECT_FALSE(text.empty());
  // A text that starts with a digit would look like a server's reply, although none came for this
  // upload.
  EXPECT_FALSE(!text.empty() && text[0] >= '0' && text[0] <= '9') << text;
}
