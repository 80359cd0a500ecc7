#pragma once
// A real SMTP server on 127.0.0.1 for the tests: Debian's aiosmtpd, plain,
// with STARTTLS or with TLS from the first byte (a self-signed certificate
// made with openssl req), AUTH with a fixed user and password, and a
// recipient that is refused with 550. Every accepted message is saved to a
// folder with its envelope, and every command the server saw is noted, so a
// test can tell what reached the wire. ParseSavedMail reads a saved message
// back with Python's email module.
#include <poll.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/FtpTestServer.h"  // ServerProcess, MakeSelfSignedCert
#include "support/TestSupport.h"

namespace zvtest {

enum class SmtpTls { Plain, StartTls, Implicit };

struct SmtpServerOptions {
  SmtpTls Tls = SmtpTls::StartTls;
  // The server refuses AUTH before TLS (as real servers do). Off, it would
  // take a password in clear text: the client must refuse on its own.
  bool AuthRequiresTls = true;
  // Offered AUTH methods; the server knows LOGIN, PLAIN, CRAM-MD5, CRAM-SHA1.
  std::vector<std::string> Mechanisms = {"LOGIN", "PLAIN"};
};

// A client certificate with its key enciphered under password, made with
// openssl req into dir ("client.crt", "client.key"). Returns an error text,
// empty on success.
inline std::string MakeClientCertificate(const std::string& dir, const std::string& password) {
  const std::string pwFile = dir + "/client.pw";
  WriteFileBytes(pwFile, password + "\n");
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -days 2 "
                          "-subj '/O=Zembra Test/CN=mail client' "
                          "-passout file:" + ShellQuote(pwFile) + " -keyout " + ShellQuote(dir + "/client.key") +
                          " -out " + ShellQuote(dir + "/client.crt") + " 2>&1";
  CommandResult r = Run(cmd);
  ::unlink(pwFile.c_str());
  return r.exitCode == 0 ? std::string() : "openssl req failed: " + r.out;
}

class SmtpTestServer {
public:
  explicit SmtpTestServer(const SmtpServerOptions& options = {}) {
    outDir_ = dir_ / "mail";
    ::mkdir(outDir_.c_str(), 0700);
    if (options.Tls != SmtpTls::Plain) {
      error_ = MakeSelfSignedCert(dir_.path());
      if (!error_.empty()) return;
    }
    std::string mechs;
    for (const std::string& m : options.Mechanisms) mechs += (mechs.empty() ? "\"" : ", \"") + m + "\"";
    const char* mode = options.Tls == SmtpTls::Plain ? "plain" : options.Tls == SmtpTls::StartTls ? "starttls" : "implicit";
    const std::string json = "{\"user\": \"" + user_ + "\", \"password\": \"" + password_ + "\", \"out\": \"" +
                             outDir_ + "\", \"mode\": \"" + mode + "\", \"auth_require_tls\": " +
                             (options.AuthRequiresTls && options.Tls == SmtpTls::StartTls ? "true" : "false") +
                             ", \"mechanisms\": [" + mechs + "], \"reject\": [\"" + rejected_ + "\"], \"cert\": \"" +
                             (dir_ / "server.crt") + "\", \"key\": \"" + (dir_ / "server.key") + "\"}";
    StartPythonServer(process_, dir_, json, kScript, "aiosmtpd", port_, error_);
  }

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  uint16_t Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // The address the server refuses with 550.
  const std::string& RejectedAddress() const { return rejected_; }
  // The server's certificate (its own root).
  std::string CertFile() const { return dir_ / "server.crt"; }
  const std::string& Folder() const { return dir_.path(); }
  std::string Log() const { return ReadFileBytes(dir_ / "server.log"); }

  // The commands the server received, one a line ("EHLO name", "STARTTLS",
  // "AUTH PLAIN", "AUTH-RESULT PLAIN ok", "MAIL FROM:<a>", "RCPT TO:<b>",
  // "DATA"); AUTH lines carry the method only.
  std::string Commands() const { return ReadFileBytes(outDir_ + "/commands.txt"); }
  // Saved messages: msg1.eml, msg2.eml, ... with the envelope in msgN.env
  // ("from <a>", "to <b>" lines, "tls yes|no").
  int MessageCount() const {
    int n = 0;
    while (::access((outDir_ + "/msg" + std::to_string(n + 1) + ".eml").c_str(), F_OK) == 0) ++n;
    return n;
  }
  std::string MessageFile(int n) const { return outDir_ + "/msg" + std::to_string(n) + ".eml"; }
  std::string Envelope(int n) const { return ReadFileBytes(outDir_ + "/msg" + std::to_string(n) + ".env"); }

private:
  static constexpr const char* kScript = R"PY(
import asyncio, hmac, json, logging, os, ssl, sys, time
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING, auth_mechanism

cfg = json.load(open(sys.argv[1]))
out = cfg["out"]
logging.basicConfig(stream=sys.stderr, level=logging.INFO)
count = [0]

def note(line):
    with open(os.path.join(out, "commands.txt"), "a") as f:
        f.write(line + "\n")

class Handler:
    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.lower() in cfg["reject"]:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        base = os.path.join(out, "msg%d" % count[0])
        with open(base + ".env", "w") as f:
            f.write("from <%s>\n" % envelope.mail_from)
            for r in envelope.rcpt_tos:
                f.write("to <%s>\n" % r)
            f.write("options %s\n" % " ".join(envelope.mail_options))
            tls = session.ssl is not None or cfg["mode"] == "implicit"
            f.write("tls %s\n" % ("yes" if tls else "no"))
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 2.0.0 Message accepted"

def authenticator(server, session, envelope, mechanism, data):
    ok = (isinstance(data, LoginPassword) and data.login == cfg["user"].encode()
          and data.password == cfg["password"].encode())
    note("AUTH-RESULT %s %s" % (mechanism, "ok" if ok else "fail"))
    return AuthResult(success=ok, handled=False)

class Server(SMTP):
    async def smtp_EHLO(self, arg):
        note("EHLO " + arg)
        await super().smtp_EHLO(arg)
    async def smtp_HELO(self, arg):
        note("HELO " + arg)
        await super().smtp_HELO(arg)
    async def smtp_STARTTLS(self, arg):
        note("STARTTLS")
        await super().smtp_STARTTLS(arg)
    async def smtp_AUTH(self, arg):
        note("AUTH " + (arg.split()[0] if arg else ""))
        await super().smtp_AUTH(arg)
    async def smtp_MAIL(self, arg):
        note("MAIL " + arg)
        await super().smtp_MAIL(arg)
    async def smtp_RCPT(self, arg):
        note("RCPT " + arg)
        await super().smtp_RCPT(arg)
    async def smtp_DATA(self, arg):
        note("DATA")
        await super().smtp_DATA(arg)

    async def _cram(self, name, digest):
        challenge = "<%d.%d@zembra-test.local>" % (os.getpid(), time.time_ns())
        resp = await self.challenge_auth(challenge)
        if resp is MISSING:
            return AuthResult(success=False, handled=False)
        user, _, mac = resp.decode("utf-8", "replace").rpartition(" ")
        want = hmac.new(cfg["password"].encode(), challenge.encode(), digest).hexdigest()
        ok = user == cfg["user"] and hmac.compare_digest(mac, want)
        note("AUTH-RESULT %s %s" % (name, "ok" if ok else "fail"))
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user.encode(), b""))

    @auth_mechanism("CRAM-MD5")
    async def auth_CRAM_MD5(self, _, args):
        return await self._cram("CRAM-MD5", "md5")

    @auth_mechanism("CRAM-SHA1")
    async def auth_CRAM_SHA1(self, _, args):
        return await self._cram("CRAM-SHA1", "sha1")

async def main():
    ctx = None
    if cfg["mode"] != "plain":
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(cfg["cert"], cfg["key"])
    known = ["LOGIN", "PLAIN", "CRAM-MD5", "CRAM-SHA1"]
    def factory():
        return Server(Handler(), hostname="zembra-test.local",
                      tls_context=ctx if cfg["mode"] == "starttls" else None,
                      authenticator=authenticator, auth_required=False,
                      auth_require_tls=cfg["auth_require_tls"],
                      auth_exclude_mechanism=[m for m in known if m not in cfg["mechanisms"]])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, "127.0.0.1", 0,
                                      ssl=ctx if cfg["mode"] == "implicit" else None)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()

asyncio.run(main())
)PY";

  TempDir dir_;
  std::string outDir_;
  std::string user_ = "zvmailer";
  std::string password_ = "Sm-4b7e-secret";
  std::string rejected_ = "nobody@zembra-test.local";
  uint16_t port_ = 0;
  std::string error_;
  ServerProcess process_;
};

// A saved message as Python's email module reads it (policy "default":
// headers decoded, bodies decoded to text, attachments to bytes).
struct ParsedMail {
  std::string Error;  // empty when the parser ran
  std::map<std::string, std::string> Headers;  // lower-case names, decoded values
  std::string PlainBody;                      // LF line ends
  std::string HtmlBody;
  std::string ContentType;                    // of the whole message
  struct Attachment {
    std::string FileName;
    std::string ContentType;
    std::string TransferEncoding;
    std::string Data;  // decoded bytes
  };
  std::vector<Attachment> Attachments;
  int Defects = 0;  // problems the parser found in the structure
};

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline ParsedMail ParseSavedMail(const std::string& emlFile) {
  static constexpr const char* kParser = R"PY(
import email, email.policy, sys
msg = email.message_from_bytes(open(sys.argv[1], "rb").read(), policy=email.policy.default)
h = lambda s: s.encode("utf-8", "surrogateescape").hex()
for name in ["Subject", "From", "To", "Cc", "Bcc", "Sender", "Reply-To", "User-Agent", "X-Priority", "Date", "Message-ID"]:
    if msg[name] is not None:
        print("header\t%s\t%s" % (name.lower(), h(str(msg[name]))))
print("ctype\t%s" % h(msg.get_content_type()))
defects = len(msg.defects)
for part in msg.walk():
    defects += len(part.defects)
print("defects\t%d" % defects)
for kind in ("plain", "html"):
    body = msg.get_body(preferencelist=(kind,))
    if body is not None and body.get_content_type() == "text/" + kind:
        print("%s\t%s" % (kind, h(body.get_content().replace("\r\n", "\n"))))
for part in msg.iter_attachments():
    print("att\t%s\t%s\t%s\t%s" % (h(part.get_filename() or ""), h(part.get_content_type()),
          h(str(part.get("Content-Transfer-Encoding", ""))), part.get_payload(decode=True).hex()))
)PY";
  ParsedMail mail;
  TempDir tmp;
  WriteFileBytes(tmp / "parse.py", kParser);
  CommandResult r = Run("/usr/bin/python3 " + ShellQuote(tmp / "parse.py") + " " + ShellQuote(emlFile) + " 2>&1");
  if (r.exitCode != 0) {
    mail.Error = r.out;
    return mail;
  }
  size_t p = 0;
  while (p < r.out.size()) {
    size_t e = r.out.find('\n', p);
    if (e == std::string::npos) e = r.out.size();
    std::vector<std::string> f;
    const std::string line = r.out.substr(p, e - p);
    p = e + 1;
    for (size_t q = 0; q <= line.size();) {
      size_t t = line.find('\t', q);
      if (t == std::string::npos) t = line.size();
      f.push_back(line.substr(q, t - q));
      q = t + 1;
    }
    if (f[0] == "header" && f.size() == 3) mail.Headers[f[1]] = FromHex(f[2]);
    if (f[0] == "ctype" && f.size() == 2) mail.ContentType = FromHex(f[1]);
    if (f[0] == "defects" && f.size() == 2) mail.Defects = std::stoi(f[1]);
    if (f[0] == "plain" && f.size() == 2) mail.PlainBody = FromHex(f[1]);
    if (f[0] == "html" && f.size() == 2) mail.HtmlBody = FromHex(f[1]);
    if (f[0] == "att" && f.size() == 5) {
      mail.Attachments.push_back({FromHex(f[1]), FromHex(f[2]), FromHex(f[3]), FromHex(f[4])});
    }
  }
  return mail;
}

}  // namespace zvtest
