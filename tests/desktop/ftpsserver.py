"""An FTPS server on 127.0.0.1 for the desktop tests: pyftpdlib's TLS
handler with a self-signed certificate made for the test, one account whose
home is a folder of the test, and TLS required on the control and the data
connections, so a client that gave TLS up would be refused.

The server runs as a process of its own (this file run with /usr/bin/python3),
so a test that waits on the accessibility bus never holds it up.
"""

import os
import subprocess
import sys
import time


def make_certificate(folder):
    """A self-signed certificate with its key in one PEM file."""
    pem = os.path.join(folder, "ftps.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-keyout", pem, "-out", pem],
                   check=True, capture_output=True)
    return pem


def md5_fingerprint(pem):
    """The certificate's MD5 fingerprint as openssl prints it (AA:BB:...)."""
    out = subprocess.run(["openssl", "x509", "-in", pem, "-noout", "-fingerprint", "-md5"],
                         check=True, capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1]


class FtpsServer:
    """Started by start(), ended by stop(); port is known once started."""

    def __init__(self, home, folder, user, password):
        self.home = home
        self.folder = folder
        self.user = user
        self.password = password
        self.port = None
        self.proc = None
        self.certificate = None

    def start(self, timeout=30):
        self.certificate = make_certificate(self.folder)
        port_file = os.path.join(self.folder, "ftps.port")
        self.log = open(os.path.join(self.folder, "ftps.log"), "w")
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), self.home,
                                      self.certificate, port_file, self.user, self.password],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    text = f.read().strip()
                if text:
                    self.port = int(text)
                    return self
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        self.stop()
        raise RuntimeError("the FTPS server did not start: %s" % self.output())

    def output(self):
        try:
            with open(os.path.join(self.folder, "ftps.log")) as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        if getattr(self, "log", None):
            self.log.close()
            self.log = None


def serve(home, certificate, port_file, user, password):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import TLS_FTPHandler
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")
    handler = TLS_FTPHandler
    handler.certfile = certificate
    handler.authorizer = authorizer
    handler.tls_control_required = True
    handler.tls_data_required = True
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    serve(*sys.argv[1:6])
