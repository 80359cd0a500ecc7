// Backups to an FTP server on 127.0.0.1: every single-file form read back
// from the server's folder, security copies of replaced files, an old copy
// the server will not let go, connections cut in the middle of an upload,
// sessions dropped and a server that stops answering in the middle of a
// run, and zip sets uploaded whole.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/FtpTestServer.h"
#include "support/TestSupport.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/BackupRunProbe.h"
#include "transfer/FtpUtils.h"

namespace {

namespace fs = std::filesystem;
using namespace zvrun;
using zvtest::FtpTestServer;
using zvtest::FtpTls;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;

constexpr const char* kPassword = "correct horse battery";

std::string RandomBytes(size_t Size, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::string Bytes(Size, '\0');
  for (char& C : Bytes) C = static_cast<char>(Gen() & 0xFF);
  return Bytes;
}

// pyftpdlib as a server with the faults of a real one: a file without the
// owner's write bit can be neither deleted, renamed nor overwritten (as a
// read-only file on many servers), and uploads to names that hold one of
// the "refuse" texts (whatever temporary name they travel under) are
// refused.
constexpr const char* kFaultServerScript = R"PY(
import json, logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

cfg = json.load(open(sys.argv[1]))
logging.basicConfig(stream=sys.stderr, level=logging.INFO)
auth = DummyAuthorizer()
auth.add_user(cfg["user"], cfg["password"], cfg["home"], perm="elradfmwMT")

def locked(path):
    try:
        return os.path.isfile(path) and not (os.stat(path).st_mode & 0o200)
    except OSError:
        return False

class Handler(FTPHandler):
    def ftp_DELE(self, path):
        if locked(path):
            return self.respond("550 The file is read-only.")
        return FTPHandler.ftp_DELE(self, path)
    def ftp_RNFR(self, path):
        if locked(path):
            return self.respond("550 The file is read-only.")
        return FTPHandler.ftp_RNFR(self, path)
    def ftp_RNTO(self, path):
        if locked(path):
            self._rnfr = None
            return self.respond("550 The file is read-only.")
        return FTPHandler.ftp_RNTO(self, path)
    def ftp_STOR(self, file, mode="w"):
        if locked(file) or any(s in os.path.basename(file) for s in cfg["refuse"]):
            return self.respond("553 Refused.")
        return FTPHandler.ftp_STOR(self, file, mode)

Handler.authorizer = auth
Handler.auth_failed_timeout = 0.1
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
)PY";

class FaultFtpServer {
public:
  explicit FaultFtpServer(const std::string& RefusedEnding = "") {
    Home = Dir / "home";
    fs::create_directories(Home);
    const std::string Json = "{\"user\": \"zvtester\", \"password\": \"Pw-7a1b\", \"home\": \"" +
                             Home + "\", \"refuse\": [" +
                             (RefusedEnding.empty() ? "" : "\"" + RefusedEnding + "\"") + "]}";
    zvtest::StartPythonServer(Process, Dir, Json, kFaultServerScript, "fault server", Port, Error);
  }
  bool Ok() const { return Error.empty(); }
  std::string User() const { return "zvtester"; }
  std::string Password() const { return "Pw-7a1b"; }

  zvtest::TempDir Dir;
  std::string Home;
  uint16_t Port = 0;
  std::string Error;
  zvtest::ServerProcess Process;
};

// A TCP proxy in front of a plain FTP server that passes its passive data
// connections through itself and plays the faults of a network or a server:
//  - "cut_after": once an upload has sent that many bytes the server's side
//    of it is closed in order (the server then holds a short file and may
//    well report success) and the client's side is reset; only the first
//    "cuts" uploads that get that far are cut.
//  - "ctl_cut_after" / "ctl_cut_files": a session drops, control and data
//    connections at once, when its uploads have sent that many bytes, or
//    at its first "ctl_cut_at" command (STOR unless told) after that
//    many uploads; only "ctl_cuts" sessions drop. With "gone_after_cut"
//    every later session is refused.
//  - "stall_after": once the uploads have sent that many bytes nothing is
//    forwarded any more, in any session, and nothing is closed either;
//    new sessions are accepted and left silent.
// Each fault writes CUT, CTLCUT or STALL to the proxy's log.
constexpr const char* kCutProxyScript = R"PY(
import json, re, socket, struct, sys, threading

cfg = json.load(open(sys.argv[1]))
target = cfg["server_port"]
cut_after = cfg.get("cut_after", -1)
ctl_cut_after = cfg.get("ctl_cut_after", -1)
ctl_cut_files = cfg.get("ctl_cut_files", -1)
ctl_cut_at = cfg.get("ctl_cut_at", "STOR")
gone_after_cut = cfg.get("gone_after_cut", False)
stall_after = cfg.get("stall_after", -1)
state = {"cuts": cfg.get("cuts", 0), "ctl_cuts": cfg.get("ctl_cuts", 0), "gone": False,
         "uploaded": 0}
lock = threading.Lock()
stalled = threading.Event()
held = []

def close_quietly(s):
    try:
        s.close()
    except OSError:
        pass

def reset(s):
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    close_quietly(s)

def drop(s):
    # Another thread may be reading it: only a shutdown wakes that one.
    try:
        s.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    reset(s)

def hold_if_stalled():
    # A hung server: nothing moves any more, and nothing is closed either.
    if stalled.is_set():
        threading.Event().wait()

class Session:
    def __init__(self, client, server):
        self.client = client
        self.server = server
        self.data = []
        self.uploaded = 0
        self.stors = 0
        self.dropped = False

    def claim_cut(self):
        with lock:
            if self.dropped or state["ctl_cuts"] <= 0:
                return False
            state["ctl_cuts"] -= 1
            self.dropped = True
            if gone_after_cut:
                state["gone"] = True
            return True

    def drop(self):
        print("CTLCUT", file=sys.stderr, flush=True)
        drop(self.client)
        drop(self.server)
        for client, server in self.data:
            drop(client)
            drop(server)

def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            hold_if_stalled()
            dst.sendall(data)
    except OSError:
        pass
    try:
        dst.shutdown(socket.SHUT_WR)
    except OSError:
        pass

def upload_pump(session, client, server):
    sent = 0
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            hold_if_stalled()
            if stall_after >= 0:
                with lock:
                    room = stall_after - state["uploaded"]
                    state["uploaded"] += len(data)
                if room < len(data):
                    server.sendall(data[: max(0, room)])
                    print("STALL", file=sys.stderr, flush=True)
                    stalled.set()
                    hold_if_stalled()
            if ctl_cut_after >= 0 and session.uploaded + len(data) > ctl_cut_after and session.claim_cut():
                server.sendall(data[: max(0, ctl_cut_after - session.uploaded)])
                session.drop()
                return
            session.uploaded += len(data)
            if cut_after >= 0 and sent + len(data) > cut_after:
                with lock:
                    cut = state["cuts"] > 0
                    if cut:
                        state["cuts"] -= 1
                if cut:
                    print("CUT", file=sys.stderr, flush=True)
                    server.sendall(data[: max(0, cut_after - sent)])
                    server.shutdown(socket.SHUT_WR)
                    reset(client)
                    return
            server.sendall(data)
            sent += len(data)
    except OSError:
        pass
    try:
        server.shutdown(socket.SHUT_WR)
    except OSError:
        pass

def data_proxy(session, listener, port):
    try:
        client, _ = listener.accept()
    except OSError:
        return
    finally:
        close_quietly(listener)
    server = socket.create_connection(("127.0.0.1", port))
    session.data.append((client, server))
    down = threading.Thread(target=pump, args=(server, client), daemon=True)
    down.start()
    upload_pump(session, client, server)
    down.join(30)
    close_quietly(client)
    close_quietly(server)

def open_data(session, port):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    threading.Thread(target=data_proxy, args=(session, listener, port), daemon=True).start()
    return listener.getsockname()[1]

def replies(session):
    f = session.server.makefile("rb")
    try:
        for line in f:
            hold_if_stalled()
            text = line.decode("latin-1")
            m = re.match(r"227 .*\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", text)
            if m:
                port = open_data(session, int(m.group(5)) * 256 + int(m.group(6)))
                text = "227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n" % (port // 256, port % 256)
            m = re.match(r"229 .*\(\|\|\|(\d+)\|\)", text)
            if m:
                port = open_data(session, int(m.group(1)))
                text = "229 Entering Extended Passive Mode (|||%d|)\r\n" % port
            session.client.sendall(text.encode("latin-1"))
    except OSError:
        pass
    close_quietly(session.client)

def commands(session):
    f = session.client.makefile("rb")
    try:
        for line in f:
            hold_if_stalled()
            verb = line.split(b" ")[0].strip().upper().decode("latin-1")
            if verb == ctl_cut_at and session.stors == ctl_cut_files and session.claim_cut():
                session.drop()
                return
            if verb == "STOR":
                session.stors += 1
            session.server.sendall(line)
    except OSError:
        pass
    try:
        session.server.shutdown(socket.SHUT_WR)
    except OSError:
        pass

def serve(client):
    session = Session(client, socket.create_connection(("127.0.0.1", target)))
    threading.Thread(target=replies, args=(session,), daemon=True).start()
    commands(session)

main = socket.socket()
main.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
main.bind(("127.0.0.1", 0))
main.listen(8)
print("PORT %d" % main.getsockname()[1], flush=True)
while True:
    c, _ = main.accept()
    if stalled.is_set():
        held.append(c)
    elif state["gone"]:
        reset(c)
    else:
        threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

struct TProxyFaults {
  int64_t CutAfter = -1;
  int Cuts = 0;
  int64_t CtlCutAfter = -1;
  int CtlCutFiles = -1;
  const char* CtlCutAt = "STOR";
  int CtlCuts = 0;
  bool GoneAfterCut = false;
  int64_t StallAfter = -1;
};

class CutProxy {
public:
  CutProxy(uint16_t ServerPort, int64_t CutAfter, int Cuts)
      : CutProxy(ServerPort, TProxyFaults{.CutAfter = CutAfter, .Cuts = Cuts}) {}
  CutProxy(uint16_t ServerPort, const TProxyFaults& F) {
    const std::string Json =
        "{\"server_port\": " + std::to_string(ServerPort) +
        ", \"cut_after\": " + std::to_string(F.CutAfter) + ", \"cuts\": " + std::to_string(F.Cuts) +
        ", \"ctl_cut_after\": " + std::to_string(F.CtlCutAfter) +
        ", \"ctl_cut_files\": " + std::to_string(F.CtlCutFiles) +
        ", \"ctl_cut_at\": \"" + F.CtlCutAt + "\"" +
        ", \"ctl_cuts\": " + std::to_string(F.CtlCuts) +
        ", \"gone_after_cut\": " + (F.GoneAfterCut ? "true" : "false") +
        ", \"stall_after\": " + std::to_string(F.StallAfter) + "}";
    zvtest::StartPythonServer(Process, Dir, Json, kCutProxyScript, "cut proxy", Port, Error);
  }
  bool Ok() const { return Error.empty(); }
  std::string Log() const { return ReadFileBytes(Dir / "server.log"); }

  zvtest::TempDir Dir;
  uint16_t Port = 0;
  std::string Error;
  zvtest::ServerProcess Process;
};

class RunCopyFtpTest : public TRunFixture {
protected:
  // A method-2 task to the server's folder Folder (below its home).
  template <typename Server>
  std::string FtpTask(const Server& S, const std::string& Folder,
                      const std::function<void(TBackupTaskData&)>& Adjust = {}, int Level = 2,
                      uint16_t Port = 0) {
    return WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      T.DestMode = 2;
      T.BuFtp = true;
      T.FtpPar.Host = "127.0.0.1";
      T.FtpPar.Port = Port != 0 ? Port : S.Port;
      T.FtpPar.Username = S.User();
      T.FtpPar.Password = S.Password();
      T.FtpPar.Directory = "/" + Folder;
      T.FtpPar.ConnTimeout = 10000;
      T.FtpPar.ResponseTimeOut = 10000;
      if (Adjust) Adjust(T);
    }, Level);
  }
};

// The pyftpdlib server of tests/support offers Port() as a function.
struct TServerRef {
  const FtpTestServer& S;
  uint16_t Port;
  std::string User() const { return S.User(); }
  std::string Password() const { return S.Password(); }
};

// ---- Every single-file form, read back from the server ----

TEST_F(RunCopyFtpTest, EveryFormOnTheServerReadsBackAsTheSource) {
  FtpTestServer Plain;
  ASSERT_TRUE(Plain.Ok()) << Plain.Error();
  FtpTestServer Secure(FtpTls::Explicit, true);
  ASSERT_TRUE(Secure.Ok()) << Secure.Error();
  MakeTree();
  struct TCase {
    const char* Name;
    bool Compress, AsZip, Encrypt, Tls, Verify;
    const char* Ext;
  } const Cases[] = {
      {"plain", false, false, false, false, false, ""},
      {"plain over explicit TLS, verified", false, false, false, true, true, ""},
      {"gzip", true, false, false, false, false, ".gz"},
      {"encrypted gzip, verified", true, false, true, false, true, ".gze"},
      {"encrypted, verified", false, false, true, false, true, ".enc"},
      {"one-entry zip", true, true, false, false, false, ".zip"},
      {"encrypted one-entry zip over TLS, verified", true, true, true, true, true, ".zip"},
  };
  int N = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const FtpTestServer& Server = Case.Tls ? Secure : Plain;
    const std::string Folder = "bu" + std::to_string(++N);
    const std::string TaskFile = FtpTask(TServerRef{Server, Server.Port()}, Folder,
                                         [&](TBackupTaskData& T) {
      T.Compress = Case.Compress;
      T.ZipCompress = Case.AsZip;
      T.NoCompTypes.clear();
      T.Verify = Case.Verify;
      T.Encrypt = Case.Encrypt;
      T.FixPassword = Case.Encrypt;
      T.CryptPwd = Case.Encrypt ? kPassword : "";
      if (Case.Tls) {
        T.FtpPar.SecureMode = 1;
        T.FtpPar.CertVerify = 2;
        T.FtpPar.Fingerprint = zvtest::CertMd5Fingerprint(Server.CertFile());
      }
    });
    fs::remove(TaskLog);
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesCopied, 4);
    // A verified upload was downloaded again and compared.
    EXPECT_EQ(LogText().find("Copied and verified: \"a.txt\"") != std::string::npos, Case.Verify)
        << LogText();
    const std::string Remote = Server.Home() + "/" + Folder;
    const std::set<std::string> Expected = {
        std::string("a.txt") + Case.Ext, std::string("b.dat") + Case.Ext,
        std::string("sub/c.txt") + Case.Ext, std::string("sub/deeper/d.txt") + Case.Ext};
    EXPECT_EQ(FilesBelow(Remote), Expected) << LogText();

    for (const char* Rel : {"a.txt", "b.dat", "sub/c.txt", "sub/deeper/d.txt"}) {
      SCOPED_TRACE(Rel);
      const std::string Copy = Remote + "/" + Rel + Case.Ext;
      ExpectStoredCopyHolds(Copy, Src + "/" + Rel, Case.Compress, Case.AsZip,
                            Case.Encrypt ? kPassword : "");
      if (Case.Encrypt) {
        EXPECT_EQ(ReadFileBytes(Copy).find("gamma gamma"), std::string::npos);
      }
    }
    EXPECT_EQ(FilesBelow(Remote).count("a.txt" + std::string(Case.Ext) + ".tmp"), 0u);

    // The server's times let the next run find every file up to date.
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesCopied, 0) << LogText();
  }
}

TEST_F(RunCopyFtpTest, ChangedFileReplacesItsCopyAndOtherFormsGo) {
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  PutFile(Src + "/a.txt", "first version\n", kBaseTime);
  PutFile(Src + "/b.txt", "stays\n", kBaseTime);
  const std::string Remote = Server.Home() + "/bu";
  ASSERT_EQ(RunTask(FtpTask(TServerRef{Server, Server.Port()}, "bu")), kExitOK) << LogText();

  // A newer source replaces its copy; a compressed run leaves no plain
  // copy of the same file behind.
  PutFile(Src + "/a.txt", "second, longer version\n", kBaseTime + 100);
  const std::string Gz = FtpTask(TServerRef{Server, Server.Port()}, "bu", [](TBackupTaskData& T) {
    T.Compress = true;
    T.NoCompTypes.clear();
  });
  ASSERT_EQ(RunTask(Gz), kExitOK) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 2);
  EXPECT_EQ(FilesBelow(Remote), (std::set<std::string>{"a.txt.gz", "b.txt.gz"}));
  EXPECT_EQ(zvtest::Run("gzip -dc " + ShellQuote(Remote + "/a.txt.gz")).out,
            "second, longer version\n");

  PutFile(Src + "/a.txt", "third\n", kBaseTime + 200);
  ASSERT_EQ(RunTask(Gz), kExitOK) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 1);
  EXPECT_EQ(FilesBelow(Remote), (std::set<std::string>{"a.txt.gz", "b.txt.gz"}));
  EXPECT_EQ(zvtest::Run("gzip -dc " + ShellQuote(Remote + "/a.txt.gz")).out, "third\n");
}

// A server that knows only MDTM (vsftpd) is given UTC times and answers in
// UTC: the update decision must see a change of two hours that keeps the
// size on either side of UTC, and a file left alone as up to date.
TEST_F(RunCopyFtpTest, UpdateDecisionAgainstAnMdtmServerInZonesWestAndEastOfUtc) {
  struct TVsftpdRef {
    const zvtest::VsftpdTestServer& S;
    uint16_t Port;
    std::string User() const { return S.User(); }
    std::string Password() const { return S.Password(); }
  };
  for (const char* Zone : {"XST+5", "XST-3"}) {
    SCOPED_TRACE(Zone);
    zvtest::ScopedTimeZone Tz(Zone);
    zvtest::VsftpdTestServer Server;
    if (!Server.Ok()) GTEST_SKIP() << Server.Error();
    fs::remove_all(Src);
    fs::create_directories(Src);
    PutFile(Src + "/a.txt", "first\n", kBaseTime);
    const std::string TaskFile = FtpTask(TVsftpdRef{Server, Server.Port()}, "bu", [&](TBackupTaskData& T) {
      T.FtpPar.Directory = "bu";  // below the account's home: vsftpd shows the whole system
      T.FtpPar.SecureMode = 1;
      T.FtpPar.CertVerify = 2;
      T.FtpPar.Fingerprint = zvtest::CertMd5Fingerprint(Server.CertFile());
    });
    const std::string Remote = Server.Home() + "/bu/a.txt";
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesCopied, 1);
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesCopied, 0) << "an unchanged file is up to date";
    PutFile(Src + "/a.txt", "again\n", kBaseTime + 7200);
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesCopied, 1) << "a newer file of the same size is copied";
    EXPECT_EQ(ReadFileBytes(Remote), "again\n");
  }
}

// ---- Security copies ----

TEST_F(RunCopyFtpTest, ReplacedVersionsMoveUpANumberedHistory) {
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  struct TCase {
    const char* Name;
    TSecDirMode DirMode;
    const char* Folder;  // where the copies go, below the file's folder
  } const Cases[] = {
      {"beside the file", sdNone, ""},
      {"in a subfolder", sdSubDir, "old/"},
  };
  int N = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Folder = "hist" + std::to_string(++N);
    const std::string Remote = Server.Home() + "/" + Folder + "/";
    const std::string TaskFile =
        FtpTask(TServerRef{Server, Server.Port()}, Folder, [&](TBackupTaskData& T) {
          T.KeepBak = true;
          T.BakSec.DirMode = Case.DirMode;
          T.BakSec.DirPrefix = Case.DirMode == sdNone ? "" : "old";
          T.BakSec.DirSuffix.clear();
          T.BakSec.FileSuffix = "bak-#";
          T.BakSec.MaxHist = 3;
          T.BakSec.MinHist = 1;
        });
    for (int Version = 1; Version <= 5; ++Version) {
      PutFile(Src + "/a.txt", "version " + std::to_string(Version) + "\n",
              kBaseTime + 100 * Version);
      ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    }
    const std::string Copies = Remote + Case.Folder;
    EXPECT_EQ(ReadFileBytes(Remote + "a.txt"), "version 5\n");
    EXPECT_EQ(ReadFileBytes(Copies + "a.bak-1.txt"), "version 4\n");
    EXPECT_EQ(ReadFileBytes(Copies + "a.bak-2.txt"), "version 3\n");
    EXPECT_EQ(ReadFileBytes(Copies + "a.bak-3.txt"), "version 2\n");
    // Beyond the history's length the oldest version goes.
    std::set<std::string> Expected = {"a.txt", std::string(Case.Folder) + "a.bak-1.txt",
                                      std::string(Case.Folder) + "a.bak-2.txt",
                                      std::string(Case.Folder) + "a.bak-3.txt"};
    EXPECT_EQ(FilesBelow(Remote), Expected);
  }
}

// ---- An old copy the server keeps ----

TEST_F(RunCopyFtpTest, OldCopyThatCannotBeReplacedIsAnErrorAndKeepsTheSource) {
  FaultFtpServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error;
  PutFile(Src + "/a.txt", "old\n", kBaseTime);
  const std::string Remote = Server.Home + "/bu";
  auto Adjust = [](TBackupTaskData& T) { T.DeleteSource = false; };
  ASSERT_EQ(RunTask(FtpTask(Server, "bu", Adjust)), kExitOK) << LogText();
  ASSERT_EQ(ReadFileBytes(Remote + "/a.txt"), "old\n");
  ASSERT_EQ(chmod((Remote + "/a.txt").c_str(), 0444), 0);

  for (bool KeepBak : {false, true}) {
    SCOPED_TRACE(KeepBak ? "with security copies" : "without");
    PutFile(Src + "/a.txt", "new\n", kBaseTime + 100 + KeepBak);
    const std::string TaskFile = FtpTask(Server, "bu", [KeepBak](TBackupTaskData& T) {
      T.DeleteSource = true;
      T.KeepBak = KeepBak;
    });
    EXPECT_EQ(RunTask(TaskFile), kExitErrors) << LogText();
    EXPECT_EQ(Result.Counters.FilesCopied, 0);
    EXPECT_EQ(Result.Counters.Errors, 1);
    EXPECT_TRUE(fs::exists(Src + "/a.txt"));
    EXPECT_EQ(ReadFileBytes(Remote + "/a.txt"), "old\n");
    EXPECT_EQ(FilesBelow(Remote), std::set<std::string>{"a.txt"});
  }
}

// ---- The program's temporary names beside the user's files ----

// "note.txt.tmp" is a file like any other, however much its name looks
// like a temporary of "note.txt": an upload of "note.txt" never writes or
// deletes it, so its copy outlives the original, and nothing of the
// program's is left beside them.
TEST_F(RunCopyFtpTest, AUsersFileNamedLikeATemporaryKeepsItsOnlyCopy) {
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const TServerRef Ref{Server, Server.Port()};
  const std::string Remote = Server.Home() + "/bu";
  PutFile(Src + "/note.txt", "first\n", kBaseTime);
  PutFile(Src + "/note.txt.tmp", "the only copy\n", kBaseTime);
  ASSERT_EQ(RunTask(FtpTask(Ref, "bu")), kExitOK) << LogText();
  ASSERT_EQ(ReadFileBytes(Remote + "/note.txt.tmp"), "the only copy\n");

  fs::remove(Src + "/note.txt.tmp");
  PutFile(Src + "/note.txt", "second\n", kBaseTime + 100);
  EXPECT_EQ(RunTask(FtpTask(Ref, "bu")), kExitOK) << LogText();
  EXPECT_EQ(ReadFileBytes(Remote + "/note.txt"), "second\n");
  EXPECT_EQ(ReadFileBytes(Remote + "/note.txt.tmp"), "the only copy\n");
  EXPECT_EQ(FilesBelow(Remote), (std::set<std::string>{"note.txt", "note.txt.tmp"}));
}

// ---- Connections cut during an upload ----

TEST_F(RunCopyFtpTest, CutUploadIsRetriedOrReportedNeverTakenAsComplete) {
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const std::string Content = RandomBytes(6 << 20, 7);
  PutFile(Src + "/big.bin", Content, kBaseTime);
  struct TCase {
    const char* Name;
    int Cuts;
    bool Arrives;
  } const Cases[] = {
      {"cut once", 1, true},
      {"cut every time", 1000, false},
  };
  int N = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    CutProxy Proxy(Server.Port(), 1 << 20, Case.Cuts);
    ASSERT_TRUE(Proxy.Ok()) << Proxy.Error;
    const std::string Folder = "cut" + std::to_string(++N);
    const std::string Remote = Server.Home() + "/" + Folder;
    const int Code = RunTask(FtpTask(TServerRef{Server, Server.Port()}, Folder, {}, 3, Proxy.Port));
    EXPECT_NE(ReadFileBytes(Proxy.Dir / "server.log").find("CUT"), std::string::npos);
    if (Case.Arrives) {
      EXPECT_EQ(Code, kExitOK) << LogText();
      EXPECT_EQ(Result.Counters.FilesCopied, 1);
      EXPECT_TRUE(ReadFileBytes(Remote + "/big.bin") == Content);
    } else {
      EXPECT_EQ(Code, kExitErrors) << LogText();
      EXPECT_EQ(Result.Counters.FilesCopied, 0);
      // The cut is met and retried, and the retry meets it again; when the
      // server behind the proxy lags (a loaded machine) a write makes no
      // progress first and times out instead: either way a failure of the
      // file, never a copy.
      const std::string Log = LogText();
      const bool Lagged = Log.find("Timeout error on copying file via FTP") != std::string::npos;
      EXPECT_TRUE(Lagged || Log.find("FTP connection broken - try to reconnect") != std::string::npos) << Log;
      EXPECT_TRUE(Lagged || Log.find("FTP connection lost!") != std::string::npos) << Log;
      // Nothing short is left under the file's name.
      EXPECT_EQ(FilesBelow(Remote), std::set<std::string>{});
    }
  }
}

TEST_F(RunCopyFtpTest, DroppedSessionIsResumedOrTheRunEndsBroken) {
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  // Two folders, so that the walk itself meets the dropped session too.
  const std::vector<std::string> Names = {"sub/one.bin", "sub/two.bin", "three.bin", "four.bin"};
  std::vector<std::string> Contents;
  for (size_t I = 0; I < Names.size(); ++I) {
    Contents.push_back(RandomBytes(300000, 11 + static_cast<unsigned>(I)));
    PutFile(Src + "/" + Names[I], Contents.back(), kBaseTime);
  }
  struct TCase {
    const char* Name;
    TProxyFaults Faults;
    bool Completes;
    // The part of a file that reached a server which then went away stays
    // there under its temporary name, as nothing can remove it any more.
    bool MayStrandPart;
    // Of a run that ends broken: the files the walk offered up to the one
    // at which it stopped; those it decided on ahead of their uploads are
    // neither counted nor in the log.
    int Offered;
  } const Cases[] = {
      {"dropped in the middle of the second file",
       {.CtlCutAfter = 450000, .CtlCuts = 1}, true, false, 4},
      {"dropped at the upload of the third file", {.CtlCutFiles = 2, .CtlCuts = 1}, true, false, 4},
      {"dropped as the walk leaves the subfolder",
       {.CtlCutFiles = 2, .CtlCutAt = "CWD", .CtlCuts = 1}, true, false, 4},
      {"dropped in the middle of the second file, server gone",
       {.CtlCutAfter = 450000, .CtlCuts = 1, .GoneAfterCut = true}, false, true, 2},
      {"dropped at the upload of the third file, server gone",
       {.CtlCutFiles = 2, .CtlCuts = 1, .GoneAfterCut = true}, false, false, 3},
      {"dropped as the walk leaves the subfolder, server gone",
       {.CtlCutFiles = 2, .CtlCutAt = "CWD", .CtlCuts = 1, .GoneAfterCut = true}, false, false, 2},
  };
  int N = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    CutProxy Proxy(Server.Port(), Case.Faults);
    ASSERT_TRUE(Proxy.Ok()) << Proxy.Error;
    const std::string Folder = "drop" + std::to_string(++N);
    const std::string Remote = Server.Home() + "/" + Folder;
    fs::remove(TaskLog);
    const int Code = RunTask(FtpTask(TServerRef{Server, Server.Port()}, Folder, {}, 3, Proxy.Port));
    EXPECT_NE(Proxy.Log().find("CTLCUT"), std::string::npos);
    int Whole = 0;
    int Short = 0;
    for (size_t I = 0; I < Names.size(); ++I) {
      const std::string Copy = Remote + "/" + Names[I];
      if (!fs::exists(Copy)) continue;
      if (ReadFileBytes(Copy) == Contents[I])
        ++Whole;
      else
        ++Short;
    }
    // Whatever the run counts as copied is whole on the server, and a part
    // the server kept when it went away lies only under a temporary name,
    // where no later run takes it for a copy.
    EXPECT_EQ(Whole, Result.Counters.FilesCopied) << LogText();
    EXPECT_EQ(Short, 0) << LogText();
    size_t Stranded = 0;
    for (const std::string& File : FilesBelow(Remote))
      if (File.size() > 4 && File.compare(File.size() - 4, 4, ".tmp") == 0) ++Stranded;
    EXPECT_LE(Stranded, Case.MayStrandPart ? 1u : 0u) << LogText();
    EXPECT_EQ(FilesBelow(Remote).size(), static_cast<size_t>(Whole) + Stranded);
    if (Case.Completes) {
      EXPECT_EQ(Code, kExitOK) << LogText();
      EXPECT_EQ(Whole, 4);
    } else {
      // A server gone is an error of the run, as for a zip sent to one.
      EXPECT_EQ(Code, kExitErrors) << LogText();
      EXPECT_EQ(Result.BuStatus, bsBroken) << LogText();
      // The retry meets the cut again, or, when the server behind the proxy
      // lags (a loaded machine), a write that makes no progress: either way
      // a failure of the file, never a copy.
      const std::string Log = LogText();
      EXPECT_TRUE(Log.find("FTP connection lost!") != std::string::npos ||
                  Log.find("Timeout error on copying file via FTP") != std::string::npos)
          << Log;
      EXPECT_LT(Whole, 4);
      // The run stops at the lost connection instead of failing the rest
      // of the files one by one.
      EXPECT_EQ(Result.Counters.Errors, 1) << LogText();
    }
    EXPECT_EQ(Result.Counters.FilesSelected, Case.Offered) << LogText();
    int Examined = 0;
    const std::string Log = LogText();
    for (size_t At = 0; (At = Log.find("is being examined", At)) != std::string::npos; ++At)
      ++Examined;
    EXPECT_EQ(Examined, Case.Offered) << Log;
  }
}

TEST_F(RunCopyFtpTest, ServerThatStopsAnsweringEndsTheRunWithATimeOut) {
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  PutFile(Src + "/big.bin", RandomBytes(4 << 20, 5), kBaseTime);
  CutProxy Proxy(Server.Port(), TProxyFaults{.StallAfter = 1 << 20});
  ASSERT_TRUE(Proxy.Ok()) << Proxy.Error;
  const std::string TaskFile = FtpTask(TServerRef{Server, Server.Port()}, "stall",
                                       [](TBackupTaskData& T) {
    T.CopyTimeout = 1;
    // The client's own waits bound each step after the time-out (the
    // cancelled transfer, the removal of its remains, the reconnects); with
    // their defaults of a minute the run would take many minutes to end.
    T.FtpPar.ConnTimeout = 1000;
    T.FtpPar.ResponseTimeOut = 1000;
  }, 3, Proxy.Port);
  const auto Start = std::chrono::steady_clock::now();
  const int Code = RunTask(TaskFile);
  const auto Took = std::chrono::steady_clock::now() - Start;
  EXPECT_NE(Proxy.Log().find("STALL"), std::string::npos);
  EXPECT_LT(Took, std::chrono::seconds(20));
  EXPECT_EQ(Code, kExitErrors) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 0) << LogText();
  EXPECT_NE(LogText().find("Timeout error on copying file via FTP: \"big.bin\""), std::string::npos)
      << LogText();
  // The connection does not come back from a silent server: the run ends.
  EXPECT_EQ(Result.BuStatus, bsBroken) << LogText();
  EXPECT_NE(LogText().find("FTP connection lost!"), std::string::npos) << LogText();
}

// ---- Zip sets ----

TEST_F(RunCopyFtpTest, ZipArchiveOfTheRunArrivesSound) {
  if (!zvtest::HaveTool("unzip")) GTEST_SKIP() << "unzip is missing";
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  MakeTree();
  const std::string TaskFile =
      FtpTask(TServerRef{Server, Server.Port()}, "zipped", [](TBackupTaskData& T) {
        T.DestMode = 4;
      });
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  std::vector<std::string> Zips;
  for (const std::string& Name : FilesBelow(Server.Home()))
    if (fs::path(Name).extension() == ".zip") Zips.push_back(Name);
  ASSERT_EQ(Zips.size(), 1u) << LogText();
  const std::string Archive = Server.Home() + "/" + Zips[0];
  const zvtest::CommandResult Tested = zvtest::Run("unzip -t " + ShellQuote(Archive) + " 2>&1");
  EXPECT_EQ(Tested.exitCode, 0) << Tested.out;
  EXPECT_NE(Tested.out.find("sub/deeper/d.txt"), std::string::npos) << Tested.out;
  // Nothing of the upload's temporary names stays.
  for (const std::string& Name : FilesBelow(Server.Home()))
    EXPECT_EQ(Name.find(".tmp"), std::string::npos) << Name;
}

class UploadZipSetTest : public TRunFixture {
protected:
  // A split zip set "set.zip" with its segments in Work; their contents
  // by name.
  std::vector<std::string> MakeSplitSet() {
    const std::string Work = Dir / "work";
    fs::create_directories(Work + "/in");
    zvtest::WriteFileBytes(Work + "/in/data.bin", RandomBytes(200000, 3));
    zvtest::CommandResult Zipped =
        zvtest::Run("cd " + ShellQuote(Work) + " && zip -q -s 64k -r set.zip in 2>&1");
    EXPECT_EQ(Zipped.exitCode, 0) << Zipped.out;
    std::vector<std::string> Parts;
    for (const char* Name : {"set.z01", "set.z02", "set.z03", "set.zip"})
      if (fs::exists(Work + "/" + Name)) Parts.push_back(Name);
    return Parts;
  }

  template <typename Server>
  void Connect(TBackupRunProbe& Run, const Server& S, uint16_t Port) {
    std::unique_ptr<TExtFtp>& Ftp = Run.FtpDest.ConnectionOwner();
    Ftp = std::make_unique<TExtFtp>();
    Ftp->Host = "127.0.0.1";
    Ftp->Port = Port;
    Ftp->Username = S.User();
    Ftp->Password = S.Password();
    Ftp->ConnectTimeout = 10000;
    Ftp->ReadTimeout = 10000;
    ASSERT_TRUE(Ftp->DoConnect(1, false)) << Ftp->IndyError();
  }
};

TEST_F(UploadZipSetTest, SetArrivesWholeThenLocalPartsGo) {
  if (!zvtest::HaveTool("zip")) GTEST_SKIP() << "zip is missing";
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const std::vector<std::string> Parts = MakeSplitSet();
  ASSERT_GE(Parts.size(), 3u);
  const std::string Work = Dir / "work";
  std::vector<std::string> Contents;
  for (const std::string& Part : Parts) Contents.push_back(ReadFileBytes(Work + "/" + Part));

  TRunOptions Options;
  TRunResult RunResult;
  TBackupRunProbe Run(Host, Options, RunResult);
  Run.Task.Verify = true;
  Connect(Run, TServerRef{Server, Server.Port()}, Server.Port());
  int64_t Size = 0;
  int Count = 0;
  EXPECT_EQ(Run.FtpDest.UploadZipSet(Work + "/set.zip", "/", true, Size, Count, "remote.zip"), 0u);
  EXPECT_EQ(Count, static_cast<int>(Parts.size()));
  int64_t Total = 0;
  for (size_t I = 0; I < Parts.size(); ++I) {
    const std::string Remote = Server.Home() + "/remote." + fs::path(Parts[I]).extension().string().substr(1);
    EXPECT_TRUE(ReadFileBytes(Remote) == Contents[I]) << Remote;
    Total += static_cast<int64_t>(Contents[I].size());
    EXPECT_FALSE(fs::exists(Work + "/" + Parts[I])) << Parts[I];
  }
  EXPECT_EQ(Size, Total);
  EXPECT_EQ(FilesBelow(Server.Home()).size(), Parts.size());
  if (zvtest::HaveTool("7z")) {
    // The set on the server is a sound archive under its new name.
    const zvtest::CommandResult Tested =
        zvtest::Run("7z t " + ShellQuote(Server.Home() + "/remote.zip") + " 2>&1");
    EXPECT_EQ(Tested.exitCode, 0) << Tested.out;
  }
}

// A set with fewer parts than the one it replaces leaves none of the old
// set's parts behind (they would join the new set for a reader).
TEST_F(UploadZipSetTest, ShorterSetRemovesTheReplacedSetsSurplusParts) {
  if (!zvtest::HaveTool("zip")) GTEST_SKIP() << "zip is missing";
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const std::vector<std::string> Parts = MakeSplitSet();
  ASSERT_GE(Parts.size(), 3u);
  ASSERT_LT(Parts.size(), 8u);
  const std::string Work = Dir / "work";
  std::set<std::string> Expected = {"other.z09"};
  for (const std::string& Part : Parts) Expected.insert("remote." + fs::path(Part).extension().string().substr(1));
  // The old set: twelve segments and its ".zip"; a file of another set.
  for (int I = 1; I <= 12; ++I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "remote.z%.2d", I);
    zvtest::WriteFileBytes(Server.Home() + "/" + Name, "old segment");
  }
  zvtest::WriteFileBytes(Server.Home() + "/remote.zip", "old directory");
  zvtest::WriteFileBytes(Server.Home() + "/other.z09", "another set");

  TRunOptions Options;
  TRunResult RunResult;
  TBackupRunProbe Run(Host, Options, RunResult);
  Connect(Run, TServerRef{Server, Server.Port()}, Server.Port());
  int64_t Size = 0;
  int Count = 0;
  ASSERT_EQ(Run.FtpDest.UploadZipSet(Work + "/set.zip", "/", false, Size, Count, "remote.zip"), 0u);
  std::set<std::string> Found;
  for (const std::string& Name : FilesBelow(Server.Home())) Found.insert(fs::path(Name).filename().string());
  EXPECT_EQ(Found, Expected);
  if (zvtest::HaveTool("7z")) {
    const zvtest::CommandResult Tested =
        zvtest::Run("7z t " + ShellQuote(Server.Home() + "/remote.zip") + " 2>&1");
    EXPECT_EQ(Tested.exitCode, 0) << Tested.out;
  }
}

TEST_F(UploadZipSetTest, RefusedPartLeavesNothingOnTheServerAndKeepsEveryLocalPart) {
  if (!zvtest::HaveTool("zip")) GTEST_SKIP() << "zip is missing";
  FaultFtpServer Server(".z02");
  ASSERT_TRUE(Server.Ok()) << Server.Error;
  const std::vector<std::string> Parts = MakeSplitSet();
  ASSERT_GE(Parts.size(), 3u);
  const std::string Work = Dir / "work";
  // An older set of that name stays usable.
  zvtest::WriteFileBytes(Server.Home + "/remote.zip", "older set");

  TRunOptions Options;
  TRunResult RunResult;
  TBackupRunProbe Run(Host, Options, RunResult);
  Connect(Run, Server, Server.Port);
  int64_t Size = 0;
  int Count = 0;
  const TFileErrorCode Code = Run.FtpDest.UploadZipSet(Work + "/set.zip", "", true, Size, Count, "remote.zip");
  EXPECT_NE(Code & errError, 0u) << Code;
  for (const std::string& Part : Parts) EXPECT_TRUE(fs::exists(Work + "/" + Part)) << Part;
  EXPECT_EQ(FilesBelow(Server.Home), std::set<std::string>{"remote.zip"});
  EXPECT_EQ(ReadFileBytes(Server.Home + "/remote.zip"), "older set");
}

}  // namespace
