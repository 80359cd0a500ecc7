#pragma once
// Real FTP servers on 127.0.0.1 for the tests: Debian's pyftpdlib (plain,
// explicit FTPS, implicit FTPS) and, as root only, vsftpd with TLS session
// reuse required on data connections. Each server lives in a fresh
// temporary folder (certificate, home folder, log) and is stopped when its
// object goes out of scope. Passwords reach the servers through files of
// mode 0600 or standard input, never through a command line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace zvtest {

enum class FtpTls { Plain, Explicit, Implicit };

// A self-signed certificate for 127.0.0.1 and localhost, made with openssl
// req into dir ("server.crt", "server.key"). Returns an error text, empty on
// success.
inline std::string MakeSelfSignedCert(const std::string& dir, const std::string& commonName = "127.0.0.1") {
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj " +
                          ShellQuote("/C=DE/O=Zembra Test/CN=" + commonName) +
                          " -addext 'subjectAltName=IP:127.0.0.1,DNS:localhost' -keyout " +
                          ShellQuote(dir + "/server.key") + " -out " + ShellQuote(dir + "/server.crt") + " 2>&1";
  CommandResult r = Run(cmd);
  return r.exitCode == 0 ? std::string() : "openssl req failed: " + r.out;
}

// The MD5 fingerprint of a certificate file in the form the FTP client
// compares it ("AB:CD:..."); empty when openssl cannot read the file.
inline std::string CertMd5Fingerprint(const std::string& certFile) {
  const CommandResult r =
      Run("openssl x509 -noout -fingerprint -md5 -in " + ShellQuote(certFile) + " 2>&1");
  const size_t eq = r.out.find('=');
  if (r.exitCode != 0 || eq == std::string::npos) return {};
  std::string value = r.out.substr(eq + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

// A free TCP port on 127.0.0.1, free when asked only: another process may
// take it before the caller does. Servers that must be told their port
// start through StartOnFreePort; a port where nobody listens is a
// ClosedLocalPort.
inline uint16_t FreeLocalPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// A port on 127.0.0.1 that refuses connections for as long as the object
// lives: it is bound, so nobody else can take it, but never listens.
class ClosedLocalPort {
public:
  ClosedLocalPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~ClosedLocalPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClosedLocalPort(const ClosedLocalPort&) = delete;
  ClosedLocalPort& operator=(const ClosedLocalPort&) = delete;
  uint16_t Port() const { return port_; }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// true when process pid itself holds a socket listening on 127.0.0.1:port
// (read from /proc: a listener of another process on that port says
// nothing about the server).
inline bool ProcessListensOn(pid_t pid, uint16_t port) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string inode;
  std::istringstream table(ReadFileBytes("/proc/net/tcp"));
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
    if (local == wanted && state == "0A") inode = node;  // 0A: LISTEN
  }
  if (inode.empty()) return false;
  const std::string target = "socket:[" + inode + "]";
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fdDir, ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError).string() == target) return true;
  }
  return false;
}

// Waits until something accepts connections on 127.0.0.1:port.
inline bool WaitForListener(uint16_t port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return true;
    ::poll(nullptr, 0, 25);  // the server is still starting
  }
  return false;
}

// A spawned server process, killed and reaped on destruction.
class ServerProcess {
public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts args[0] with standard output and error appended to logFile;
  // stdoutPipe, when not null, receives the read end of a pipe on the
  // child's standard output instead.
  bool Start(const std::vector<std::string>& args, const std::string& logFile, int* stdoutPipe) {
    int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) return false;
    int pipeFds[2] = {-1, -1};
    if (stdoutPipe && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
      ::close(logFd);
      return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, stdoutPipe ? pipeFds[1] : logFd, 1);
    posix_spawn_file_actions_adddup2(&fa, logFd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // setpriv asks the kernel to kill the server when the test process ends,
    // so a crashed test leaves no server behind.
    std::vector<std::string> full = {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"};
    if (::access(full[0].c_str(), X_OK) != 0) full.clear();
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& a : full) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(logFd);
    if (stdoutPipe) {
      ::close(pipeFds[1]);
      if (rc == 0) {
        *stdoutPipe = pipeFds[0];
      } else {
        ::close(pipeFds[0]);
      }
    }
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);  // its own process group: vsftpd's session children too
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  pid_t Pid() const { return pid_; }

private:
  pid_t pid_ = -1;
};

// Starts a server that must be told its port on the command line or in its
// configuration: args(port) makes the arguments (and may write the
// configuration). A port picked free may be taken by another process before
// the server binds it, so the server counts as started only once it listens
// there itself; when it ends instead (the port was taken), it is started
// again on another port.
inline bool StartOnFreePort(ServerProcess& process, const std::function<std::vector<std::string>(uint16_t)>& args,
                            const std::string& logFile, uint16_t& port) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    port = FreeLocalPort();
    if (port == 0 || !process.Start(args(port), logFile, nullptr)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (process.Running() && std::chrono::steady_clock::now() < deadline) {
      if (ProcessListensOn(process.Pid(), port)) return true;
      ::poll(nullptr, 0, 25);  // the server is still starting
    }
    process.Stop();
  }
  port = 0;
  return false;
}

// pyftpdlib serving one user (with a password) from a home folder.
// Starts a Python test server: writes its JSON configuration (0600: it holds
// the test password) and script into dir, runs the script with Debian's
// python3 and reads the "PORT n" line it prints once it listens. On failure
// error names the server and holds its log.
inline bool StartPythonServer(ServerProcess& process, const TempDir& dir, const std::string& json,
                              const char* script, const std::string& serverName, uint16_t& port,
                              std::string& error) {
  const std::string config = dir / "server.json";
  WriteFileBytes(config, json);
  ::chmod(config.c_str(), 0600);
  WriteFileBytes(dir / "server.py", script);
  int out = -1;
  if (!process.Start({"/usr/bin/python3", dir / "server.py", config}, dir / "server.log", &out)) {
    error = "cannot start /usr/bin/python3";
    return false;
  }
  std::string line;
  pollfd p{out, POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
    char buf[64];
    ssize_t n = ::read(out, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out);
  if (line.rfind("PORT ", 0) != 0) {
    error = serverName + " did not start: " + ReadFileBytes(dir / "server.log");
    return false;
  }
  port = static_cast<uint16_t>(std::stoi(line.substr(5)));
  return true;
}

// A pyftpdlib server whose every listing also names entries that lead out
// of the folder listed, as a hostile or broken server might send them.
inline constexpr const char* kHostileListingServer = R"PY(
import json, logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

cfg = json.load(open(sys.argv[1]))
logging.basicConfig(stream=sys.stderr, level=logging.INFO)
DIRS = ["../x", "/abs", "a/../../x", "..\\x"]
FILES = ["../evil.txt"]

class HostileFS(AbstractedFS):
    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        yield from AbstractedFS.format_mlsx(self, basedir, listing, perms, facts, ignore_err)
        for name in DIRS:
            yield ("type=dir;modify=20240101120000; %s\r\n" % name).encode()
        for name in FILES:
            yield ("type=file;size=4;modify=20240101120000; %s\r\n" % name).encode()
    def format_list(self, basedir, listing, ignore_err=True):
        yield from AbstractedFS.format_list(self, basedir, listing, ignore_err)
        for name in DIRS:
            yield ("drwxr-xr-x 1 u g 0 Jan 01 12:00 %s\r\n" % name).encode()
        for name in FILES:
            yield ("-rw-r--r-- 1 u g 4 Jan 01 12:00 %s\r\n" % name).encode()

auth = DummyAuthorizer()
auth.add_user(cfg["user"], cfg["password"], cfg["home"], perm="elradfmwMT")
class Handler(FTPHandler):
    pass
Handler.authorizer = auth
Handler.abstracted_fs = HostileFS
Handler.passive_ports = None
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
)PY";

// The names kHostileListingServer adds to every listing.
inline const char* const kHostileListedNames[] = {"../x", "/abs", "a/../../x", "..\\x",
                                                  "../evil.txt"};

// kHostileListingServer serving User (with Password) from Home.
inline bool StartHostileListingServer(ServerProcess& process, const TempDir& dir,
                                      const std::string& home, const std::string& user,
                                      const std::string& password, uint16_t& port,
                                      std::string& error) {
  return StartPythonServer(process, dir,
                           "{\"user\": \"" + user + "\", \"password\": \"" + password +
                               "\", \"home\": \"" + home + "\"}",
                           kHostileListingServer, "pyftpdlib", port, error);
}

// Python the test server runs before it serves, to behave as some real
// server does: it may change Handler (its commands, its abstracted_fs) and
// reads cfg.
struct FtpServerQuirk {
  std::string Python;
};

class FtpTestServer {
public:
  // anonymous: the server also lets "anonymous" in, to the same folder.
  // sendLimit: bytes a second each download is held to (0: no limit).
  explicit FtpTestServer(FtpTls tls = FtpTls::Plain, bool tlsRequired = false, bool anonymous = false,
                         int sendLimit = 0, const FtpServerQuirk& quirk = {})
      : tls_(tls) {
    home_ = dir_ / "home";
    ::mkdir(home_.c_str(), 0700);
    if (!quirk.Python.empty()) WriteFileBytes(dir_ / "quirk.py", quirk.Python);
    if (tls != FtpTls::Plain) {
      error_ = MakeSelfSignedCert(dir_.path());
      if (!error_.empty()) return;
    }
    const std::string json = "{\"user\": \"" + user_ + "\", \"password\": \"" + password_ + "\", \"home\": \"" +
                             home_ + "\", \"tls\": \"" +
                             (tls == FtpTls::Plain ? "plain" : tls == FtpTls::Explicit ? "explicit" : "implicit") +
                             "\", \"required\": " + (tlsRequired ? "true" : "false") + ", \"cert\": \"" +
                             (dir_ / "server.crt") + "\", \"key\": \"" + (dir_ / "server.key") +
                             "\", \"anonymous\": " + (anonymous ? "true" : "false") +
                             ", \"send_limit\": " + std::to_string(sendLimit) + ", \"quirk\": \"" +
                             (quirk.Python.empty() ? std::string() : dir_ / "quirk.py") + "\"}";
    StartPythonServer(process_, dir_, json, kScript, "pyftpdlib", port_, error_);
  }

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  uint16_t Port() const { return port_; }
  const std::string& Home() const { return home_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  std::string CertFile() const { return dir_ / "server.crt"; }
  std::string Log() const { return ReadFileBytes(dir_ / "server.log"); }
  // Kills the server at once: a server that dies under its clients.
  void Kill() { process_.Stop(); }

private:
  static constexpr const char* kScript = R"PY(
import json, logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

cfg = json.load(open(sys.argv[1]))
logging.basicConfig(stream=sys.stderr, level=logging.INFO)
auth = DummyAuthorizer()
auth.add_user(cfg["user"], cfg["password"], cfg["home"], perm="elradfmwMT")
if cfg.get("anonymous"):
    import warnings
    warnings.simplefilter("ignore")
    auth.add_anonymous(cfg["home"], perm="elradfmwMT")
if cfg["tls"] == "plain":
    class Handler(FTPHandler):
        pass
else:
    class Handler(TLS_FTPHandler):
        if cfg["tls"] == "implicit":
            def handle(self):
                self.secure_connection(self.ssl_context)
            def handle_ssl_established(self):
                TLS_FTPHandler.handle(self)
    Handler.certfile = cfg["cert"]
    Handler.keyfile = cfg["key"]
    Handler.tls_control_required = cfg["required"]
    Handler.tls_data_required = cfg["required"]
Handler.authorizer = auth
Handler.passive_ports = None
Handler.auth_failed_timeout = 0.1
if cfg.get("send_limit"):
    from pyftpdlib.handlers import ThrottledDTPHandler
    class Sending(ThrottledDTPHandler):
        write_limit = cfg["send_limit"]
    Handler.dtp_handler = Sending
# Names are bytes, as on a Unix server: one that is no UTF-8 keeps them,
# in commands, listings and replies alike.
Handler.unicode_errors = "surrogateescape"
def push(self, text):
    super(FTPHandler, self).push(text.encode("utf8", "surrogateescape"))
Handler.push = push
if cfg.get("quirk"):
    exec(open(cfg["quirk"]).read())
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
)PY";

  FtpTls tls_;
  TempDir dir_;
  std::string home_;
  std::string user_ = "zvtester";
  std::string password_ = "Pw-9f2c-secret";
  uint16_t port_ = 0;
  std::string error_;
  ServerProcess process_;
};

// vsftpd in the foreground with FTPS required on control and data
// connections and TLS session reuse required on data connections. It is the
// binary unpacked into the build folder, logging in with the test account
// made once per test run (tools/test-vsftpd.sh, run by CTest before the
// first test); each server serves a folder of its own. Needs root; Ok() is
// false otherwise, or without the binary or account, with the reason in
// Error(). extraConfig holds further
// "key=value" lines, which override the defaults.
class VsftpdTestServer {
public:
  explicit VsftpdTestServer(const std::string& extraConfig = {}) {
    if (!IsRoot()) {
      error_ = "vsftpd needs root (a local account with a password)";
      return;
    }
    if (::access(ZV_VSFTPD_BIN, X_OK) != 0) {
      error_ = std::string("no vsftpd at ") + ZV_VSFTPD_BIN + " (CTest unpacks it: tools/test-vsftpd.sh)";
      return;
    }
    const std::string pam = std::string("/etc/pam.d/") + user_;
    if (::access(pam.c_str(), R_OK) != 0) {
      error_ = "no test account " + user_ + " (CTest makes it: tools/test-vsftpd.sh)";
      return;
    }
    home_ = dir_ / "home";
    ::mkdir(home_.c_str(), 0755);
    ::chmod(dir_.path().c_str(), 0755);  // the account must reach its folder
    Run("chown " + user_ + " " + ShellQuote(home_));
    ::mkdir((dir_ / "empty").c_str(), 0755);
    error_ = MakeSelfSignedCert(dir_.path());
    if (!error_.empty()) return;
    const std::string conf = dir_ / "vsftpd.conf";
    auto args = [&](uint16_t port) -> std::vector<std::string> {
      WriteFileBytes(conf, "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\nlisten_port=" +
                               std::to_string(port) + "\nseccomp_sandbox=NO\npam_service_name=" + user_ +
                               "\nsecure_chroot_dir=" + (dir_ / "empty") + "\nlocal_root=" + home_ +
                               "\nanonymous_enable=NO\n"
                               "local_enable=YES\nwrite_enable=YES\nlocal_umask=022\nmdtm_write=YES\n"
                               "connect_from_port_20=NO\nuse_localtime=NO\n"
                               "ssl_enable=YES\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
                               "require_ssl_reuse=YES\nssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\n"
                               "rsa_cert_file=" + (dir_ / "server.crt") + "\nrsa_private_key_file=" +
                               (dir_ / "server.key") + "\nvsftpd_log_file=" + (dir_ / "vsftpd.log") +
                               "\nxferlog_enable=YES\nlog_ftp_protocol=YES\n" + extraConfig);
      ::chmod(conf.c_str(), 0600);
      return {ZV_VSFTPD_BIN, conf};
    };
    if (!StartOnFreePort(process_, args, dir_ / "server.log", port_)) {
      error_ = "vsftpd did not start: " + ReadFileBytes(dir_ / "server.log");
    }
  }

  ~VsftpdTestServer() { process_.Stop(); }

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  uint16_t Port() const { return port_; }
  const std::string& Home() const { return home_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  std::string CertFile() const { return dir_ / "server.crt"; }
  std::string Log() const { return ReadFileBytes(dir_ / "server.log") + ReadFileBytes(dir_ / "vsftpd.log"); }

private:
  TempDir dir_;
  std::string home_;
  std::string user_ = ZV_VSFTPD_ACCOUNT;
  std::string password_ = "Vs-7d1e-secret";  // as tools/test-vsftpd.sh sets it
  uint16_t port_ = 0;
  std::string error_;
  ServerProcess process_;
};

}  // namespace zvtest
