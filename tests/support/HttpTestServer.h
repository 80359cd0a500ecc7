#pragma once
// A real HTTP(S) server on a loopback address for the tests: Python's
// http.server serving a folder, or answering in one of the ways a server can
// go wrong (never answering, redirecting elsewhere), or acting as a proxy.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/TestSupport.h"

namespace zvtest {

// Serves a folder on a loopback address and prints "<port> <pid>". Modes:
// "serve"; "hang" (accepts, never answers); "redirect <base>" (every request
// is sent on to base + path); "proxy" (an HTTP proxy that logs each request
// line and its Proxy-Authorization to proxy.log and answers "6.3.13.0").
// With a certificate and key it speaks HTTPS.
inline constexpr const char* kHttpServerScript = R"PY(
import http.server, os, ssl, sys, time
root, mode, host = sys.argv[1], sys.argv[2], sys.argv[3]
target = sys.argv[4] if len(sys.argv) > 4 else ''
cert = sys.argv[5] if len(sys.argv) > 5 else ''
key = sys.argv[6] if len(sys.argv) > 6 else ''
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        if mode == 'hang':
            time.sleep(3600)
            return
        if mode == 'proxy':
            with open(os.path.join(root, 'proxy.log'), 'a') as log:
                log.write(self.requestline + '|' + self.headers.get('Proxy-Authorization', '') + '\n')
            body = b'6.3.13.0'
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if mode == 'redirect':
            self.send_response(302)
            self.send_header('Location', target + self.path.lstrip('/'))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        super().do_GET()
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
server = Server((host, 0), Handler)
if cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
)PY";

// A Python server process for one test; Base is its address with a final "/".
class THttpTestServer {
public:
  THttpTestServer(const TempDir& Dir, const std::string& Root, const std::string& Mode,
            const std::string& Host = "127.0.0.1", const std::string& Target = "",
            const std::string& Cert = "", const std::string& Key = "") {
    std::string Script = Dir / "server.py";
    WriteFileBytes(Script, kHttpServerScript);
    std::string Cmd = "exec /usr/bin/python3 " + ShellQuote(Script) + " " +
                      ShellQuote(Root) + " " + Mode + " " + Host + " " +
                      ShellQuote(Target.empty() ? "-" : Target);
    if (!Cert.empty()) Cmd += " " + ShellQuote(Cert) + " " + ShellQuote(Key);
    Pipe = popen(Cmd.c_str(), "r");
    if (Pipe != nullptr && std::fscanf(Pipe, "%d %d", &Port, &Pid) != 2) Port = 0;
    Base = std::string(Cert.empty() ? "http://" : "https://") + Host + ":" +
           std::to_string(Port) + "/";
  }
  ~THttpTestServer() { Stop(); }
  void Stop() {
    if (Pid > 0) kill(Pid, SIGKILL);
    Pid = 0;
    if (Pipe != nullptr) pclose(Pipe);
    Pipe = nullptr;
  }
  bool Ok() const { return Port > 0; }
  int Port = 0;
  int Pid = 0;
  std::string Base;

private:
  FILE* Pipe = nullptr;
};

// A loopback port where nobody listens.
inline int ClosedPort() {
  int Fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
  socklen_t Len = sizeof A;
  getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len);
  close(Fd);
  return ntohs(A.sin_port);
}

// A CA of the test and a server certificate it signed for 127.0.0.1.
struct TTestCa {
  explicit TTestCa(const TempDir& Dir)
      : Ca(Dir / "ca.pem"), Cert(Dir / "srv.pem"), Key(Dir / "srv.key") {
    std::string D = ShellQuote(Dir.path());
    std::string Ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    Ok = Run("cd " + D + " && openssl req -x509" + Ec +
                     "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Zembra Test CA'"
                     " -addext basicConstraints=critical,CA:TRUE"
                     " -addext keyUsage=critical,keyCertSign").exitCode == 0 &&
         Run("cd " + D + " && openssl req" + Ec +
                     "-keyout srv.key -out srv.csr -subj /CN=127.0.0.1").exitCode == 0 &&
         Run("cd " + D + " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext &&"
                     " openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
                     " -out srv.pem -days 2 -extfile ext").exitCode == 0;
  }
  std::string Ca, Cert, Key;
  bool Ok = false;
};

}  // namespace zvtest
