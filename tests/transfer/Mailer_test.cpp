/*
 * Tests TmMailer from single pieces of SMTP and MIME text up to complete deliveries. The message
 * tests save a mail to disk and have a separate parser read it, so that a mistake in the builder
 * is not repeated by the reader. The sending tests start a local server first, because its port,
 * login and certificate go into the mailer, and then compare the mailer's error list with the
 * commands and messages the server recorded. The last tests provoke awkward server replies and
 * file links to see what ends up in the protocol log.
 */
#include "transfer/Mailer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "core/TextCodec.h"

#include "support/SmtpTestServer.h"
#include "support/TestSupport.h"

using namespace zvtest;

namespace {

constexpr const char* kKeyPassword = "Kp-31c9-secret";

// The same size and seed give the same bytes on every call. The attachment test relies on this
// when it calls the function once for the file and once more for the expected data.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Removes every CR that stands directly before an LF; a CR elsewhere stays. As the search starts
// again from the front after each removal, "a\r\r\nb" also ends up as "a\nb".
std::string Lf(std::string s) {
  for (size_t p; (p = s.find("\r\n")) != std::string::npos;) s.erase(p, 1);
  return s;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The client certificate files a mailer is created with; the root file is
// the server's certificate (trusted), or any other certificate (untrusted).
struct CertFolder {
  TempDir dir;
  // Empty when the certificate was made. Google Test's fatal assertions cannot be used in a
  // constructor, so each test checks this text itself.
  std::string error;
  explicit CertFolder(const SmtpTestServer& server, bool trustServer = true) {
    // Has to come before root.pem is written: for a server that is not to be trusted, root.pem is
    // a copy of the client.crt created here.
    error = MakeClientCertificate(dir.path(), kKeyPassword);
    WriteFileBytes(dir / "root.pem", ReadFileBytes(trustServer ? server.CertFile() : dir / "client.crt"));
  }
};

// The login is filled in along with the addresses and a short body, so a test that wants no login
// has to clear the password afterwards.
std::unique_ptr<TmMailer> MakeMailer(const SmtpTestServer& server, const CertFolder& certs, TSecTransfer mode) {
  auto m = std::make_unique<TmMailer>(certs.dir.path(), "root.pem", "client.crt", "client.key", kKeyPassword);
  m->Host = "127.0.0.1";
  m->Port = server.Port();
  m->UserId = server.User();
  m->Password = server.Password();
  m->SetSecureTransfer(mode);
  m->ConnectTimeout = 10000;
  m->ReadTimeout = 10000;
  m->From = {"Zembra", "backup@zembra-test.local"};
  m->Recipients.SetEMailAddresses("admin@zembra-test.local");
  m->Subject = "Report";
  m->AddToBody("Backup finished.");
  return m;
}

std::string ErrorsText(const TmMailer& m) {
  std::string t;
  for (const TSendError& e : m.ErrorList()) t += std::to_string(e.ErrType) + ": " + e.ErrMsg + "\n";
  return t;
}

// A macro and not a function, because ASSERT_TRUE returns from the function it stands in. Inside a
// helper it would leave only the helper, and the test would go on without a server.
#define NEED_SERVER(server) \
  ASSERT_TRUE((server).Ok()) << (server).Error()

}  // namespace

// --- Pieces of the wire format ---------------------------------------------------

TEST(SmtpDataBlock, LineEndsAndLeadingDots) {
  // The block ends with a line holding a single dot. Text without a final line end gets one first,
  // and a line that starts with a dot gets one more, so ".." becomes "...". Dots inside a line
  // stay as they are.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"a\nb", "a\r\nb\r\n.\r\n"},              // bare LF, no final line end
      {"a\rb\r\n", "a\r\nb\r\n.\r\n"},          // bare CR
      {".\r\n", "..\r\n.\r\n"},                 // a lone dot would end the mail
      {"x\r\n.hidden\r\n..", "x\r\n..hidden\r\n...\r\n.\r\n"},
      {"mid.dot\r\n", "mid.dot\r\n.\r\n"},
      {"", ".\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(SmtpDataBlock(c.in), c.out) << c.in;
}

TEST(Base64, RoundTripAndRejects) {
  // Lengths 0 to 7 cover every remainder of a division by three, and so the results with no, one
  // and two padding characters.
  for (size_t n = 0; n < 8; ++n) {
    const std::string data = RandomBytes(n, static_cast<unsigned>(n));
    std::string back;
    ASSERT_TRUE(Base64Decode(Base64Encode(data), back));
    EXPECT_EQ(back, data);
  }
  // The length must be given because the text contains zero bytes; without it the string would end
  // at the first one and be empty. This is the form in which AUTH PLAIN sends a login.
  EXPECT_EQ(Base64Encode(std::string("\0user\0pw", 8)), "AHVzZXIAcHc=");
  std::string out;
  // Three kinds of bad input: data after the padding, a character outside the alphabet, and a
  // length that is not a multiple of four.
  EXPECT_FALSE(Base64Decode("QQ=A", out));
  EXPECT_FALSE(Base64Decode("Q!==", out));
  EXPECT_FALSE(Base64Decode("QUJ", out));
}

TEST(IsFullyQualifiedName, Table) {
  // A name needs at least one dot, yet an IPv4 address does not count. A hyphen may stand inside a
  // label but not at its start, and empty labels and underscores are refused.
  struct Case {
    const char* name;
    bool fqdn;
  } cases[] = {{"mail.example.org", true}, {"host-1.lan.example", true}, {"Zembra", false},
               {"Test", false},            {"", false},                  {"127.0.0.1", false},
               {"-bad.example.org", false}, {"a..b", false},             {"under_score.org", false}};
  for (const Case& c : cases) EXPECT_EQ(IsFullyQualifiedName(c.name), c.fqdn) << c.name;
}

TEST(EmailAddressList, CommaTextWithNamesAndQuotes) {
  TEmailAddressList list;
  // Blank pieces are skipped, and the comma inside the quotes does not split the name, so this
  // text gives three entries.
  list.SetEMailAddresses(" a@b.org, Jane Roe <c@d.org>,, \"Roe, John\" <e@f.org> ,");
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Items[0].Name, "");
  EXPECT_EQ(list.Items[0].Address, "a@b.org");
  EXPECT_EQ(list.Items[1].Name, "Jane Roe");
  EXPECT_EQ(list.Items[1].Address, "c@d.org");
  EXPECT_EQ(list.Items[2].Name, "Roe, John");
  EXPECT_EQ(list.Items[2].Address, "e@f.org");
  // The text form reads back to the same list.
  TEmailAddressList again;
  // The name with the comma has to be quoted again in the text form. Without quotes it would fall
  // apart at the comma when read back.
  again.SetEMailAddresses(list.EMailAddresses());
  ASSERT_EQ(again.Count(), 3u);
  EXPECT_EQ(again.Items[2].Name, "Roe, John");
}

// --- Building the message (read back by Python's email module) ---------------------

TEST(MailerMessage, ContentTypesAndCharsets) {
  // Twice the length that SMTP allows for a line. The builder has to encode it so that it travels
  // in shorter lines and still decodes to one.
  const std::string longLine(2000, 'x');
  struct Case {
    const char* label;
    TContentType type;
    std::vector<std::string> body, html;
    const char* topType;
    std::string plain;  // expected decoded plain body ("" = none)
    std::string htmlOut;
    // For ctAscii the label depends on the text: the German words fit into Latin-1 and are sent as
    // iso-8859-1, while the Chinese ones do not and switch the mail to utf-8.
    const char* rawCharset;  // charset label expected in the raw message
  } cases[] = {
      {"ascii latin-1", ctAscii, {"Gr\xC3\xBC\xC3\x9F" "e", "zweite Zeile"}, {}, "text/plain",
       "Gr\xC3\xBC\xC3\x9F" "e\nzweite Zeile\n", "", "iso-8859-1"},
      {"ascii beyond latin-1", ctAscii, {"Sicherung \xE5\xAE\x8C\xE6\x88\x90 \xE2\x9C\x93"}, {}, "text/plain",
       "Sicherung \xE5\xAE\x8C\xE6\x88\x90 \xE2\x9C\x93\n", "", "utf-8"},
      {"utf8", ctUtf8, {"caf\xC3\xA9"}, {}, "text/plain", "caf\xC3\xA9\n", "", "utf-8"},
      {"html alone", ctHtml, {}, {"<p>Hallo</p>"}, "text/html", "", "<p>Hallo</p>\n", "iso-8859-1"},
      {"html with text", ctHtml, {"Hallo"}, {"<p>Hallo</p>"}, "multipart/alternative", "Hallo\n",
       "<p>Hallo</p>\n", "iso-8859-1"},
      {"overlong line", ctAscii, {longLine}, {}, "text/plain", longLine + "\n", "", "iso-8859-1"},
      {"dots", ctAscii, {".", ".hidden", "end"}, {}, "text/plain", ".\n.hidden\nend\n", "", "iso-8859-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    TmMailer m;
    m.From = {"Zembra", "backup@example.org"};
    m.Recipients.SetEMailAddresses("admin@example.org");
    m.Subject = "Test";
    m.ContentType = c.type;
    m.Body = c.body;
    m.HTMLBody = c.html;
    ASSERT_TRUE(m.SaveToFile(dir / "m.eml"));
    const std::string raw = ReadFileBytes(dir / "m.eml");
    EXPECT_TRUE(Contains(raw, std::string("charset=") + c.rawCharset)) << raw.substr(0, 800);
    ParsedMail p = ParseSavedMail(dir / "m.eml");
    ASSERT_EQ(p.Error, "");
    // Python's parser accepts malformed mail and only notes the defects, so a successful parse
    // alone would not show that the structure is right.
    EXPECT_EQ(p.Defects, 0);
    EXPECT_EQ(p.ContentType, c.topType);
    EXPECT_EQ(p.PlainBody, c.plain);
    EXPECT_EQ(p.HtmlBody, c.htmlOut);
    // Walks over all lines of the mail, headers included. The difference e - pos is the length
    // without the line end, and e + 2 is the start of the next line.
    for (size_t pos = 0, e; (e = raw.find("\r\n", pos)) != std::string::npos; pos = e + 2) {
      ASSERT_LE(e - pos, 998u) << "line too long for SMTP";
    }
  }
}

TEST(MailerMessage, AttachmentTypes) {
  TempDir dir;
  WriteFileBytes(dir / "task.log", "line 1\nZeile 2 \xC3\xA4\n");
  WriteFileBytes(dir / "data.bin", RandomBytes(3000, 7));
  WriteFileBytes(dir / "log.zip", "PK\x03\x04 not really");
  WriteFileBytes(dir / "Bericht \xC3\xBC.pdf", "%PDF-1.4");
  TmMailer m;
  m.From = {"", "backup@example.org"};
  m.Recipients.SetEMailAddresses("admin@example.org");
  m.AddToBody("see attachments");
  // Each entry is a path with an optional type after a bar. The short form octet-stream is
  // completed to application/octet-stream. With no type, or an empty one as for the PDF, the
  // mailer finds the type itself.
  m.Attachments.AttachedFiles = {dir / "task.log|text/plain; charset=utf-8", dir / "data.bin|octet-stream",
                                 dir / "log.zip", dir / "Bericht \xC3\xBC.pdf|"};
  ASSERT_TRUE(m.SaveToFile(dir / "m.eml"));
  // The saved message has the line ends of the wire, in the text file too.
  const std::string raw = ReadFileBytes(dir / "m.eml");
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n') {
      ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  ParsedMail p = ParseSavedMail(dir / "m.eml");
  ASSERT_EQ(p.Error, "");
  EXPECT_EQ(p.Defects, 0);
  EXPECT_EQ(p.ContentType, "multipart/mixed");
  EXPECT_EQ(p.PlainBody, "see attachments\n");
  ASSERT_EQ(p.Attachments.size(), 4u);
  struct Want {
    const char* name;
    const char* type;
    // Read from the mail as sent: the text file travels as 8bit, everything else as base64.
    const char* cte;
    std::string data;
  } want[] = {{"task.log", "text/plain", "8bit", "line 1\nZeile 2 \xC3\xA4\n"},
              {"data.bin", "application/octet-stream", "base64", RandomBytes(3000, 7)},
              {"log.zip", "application/zip", "base64", "PK\x03\x04 not really"},
              {"Bericht \xC3\xBC.pdf", "application/pdf", "base64", "%PDF-1.4"}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(p.Attachments[i].FileName, want[i].name);
    EXPECT_EQ(p.Attachments[i].ContentType, want[i].type);
    EXPECT_EQ(p.Attachments[i].TransferEncoding, want[i].cte);
    // Text travels with CR LF line ends; the bytes stay otherwise.
    EXPECT_EQ(Lf(p.Attachments[i].Data), Lf(want[i].data));
  }
  // The comparison in the loop ignores a difference between CR LF and LF. Binary data must not
  // change even there, so it is compared once more byte for byte.
  EXPECT_EQ(p.Attachments[1].Data, want[1].data);

  // A missing file fails the build.
  m.Attachments.AttachedFiles = {dir / "gone.txt"};
  EXPECT_FALSE(m.SaveToFile(dir / "m2.eml"));
}

TEST(MailerMessage, LineBreaksNeverReachAHeaderRaw) {
  TempDir dir;
  TmMailer m;
  m.From = {"Zembra\r\nBcc: evil@example.org", "backup@example.org"};
  m.Recipients.SetEMailAddresses("admin@example.org");
  // The first break would start a header of its own, and the blank line would end the headers.
  // Each run of breaks becomes one space, which gives the single-line subject expected below.
  m.Subject = "Done\r\nBcc: victim@example.org\r\n\r\nforged body";
  // A bare LF has to be caught just like CR LF.
  m.AddExtraHeader("Reply-To", "help@example.org\nX-Injected: 1");
  m.AddExtraHeader("User-Agent", "Zembra 6.0");
  m.AddExtraHeader("user-agent", "Zembra 6.0.1");  // replaces, not repeats
  m.AddToBody("real body");
  ASSERT_TRUE(m.SaveToFile(dir / "m.eml"));
  const std::string raw = ReadFileBytes(dir / "m.eml");
  // The leading line feed limits the search to the start of a line. The same words may well appear
  // inside the subject.
  EXPECT_FALSE(Contains(raw, "\nBcc:"));
  EXPECT_FALSE(Contains(raw, "\nX-Injected:"));
  ParsedMail p = ParseSavedMail(dir / "m.eml");
  ASSERT_EQ(p.Error, "");
  EXPECT_EQ(p.Headers.count("bcc"), 0u);
  EXPECT_EQ(p.Headers["subject"], "Done Bcc: victim@example.org forged body");
  EXPECT_EQ(p.Headers["user-agent"], "Zembra 6.0.1");
  EXPECT_EQ(p.PlainBody, "real body\n");

  // An address with a line break is refused, not cleaned into another one.
  m.Recipients.Items = {{"", "admin@example.org\r\nRCPT TO:<x@example.org>"}};
  // The address was put straight into Items, past the parsing in SetEMailAddresses, so the refusal
  // has to come when the message is built.
  EXPECT_FALSE(m.SaveToFile(dir / "m2.eml"));
  // Restores a valid recipient, so that the header name with a space is the only thing left that
  // can make the next save fail.
  m.Recipients.SetEMailAddresses("admin@example.org");
  m.AddExtraHeader("Bad Name", "x");
  EXPECT_FALSE(m.SaveToFile(dir / "m3.eml"));
}

// --- Sending to a real server ---------------------------------------------------------

TEST(MailerSend, StartTlsAuthAndAttachment) {
  SmtpTestServer server;
  NEED_SERVER(server);
  CertFolder certs(server);
  ASSERT_EQ(certs.error, "");
  auto m = MakeMailer(server, certs, stExplicit);
  ASSERT_TRUE(m->TLSAvail());
  TempDir files;
  const std::string payload = RandomBytes(70000, 3);
  WriteFileBytes(files / "archive.zip", payload);
  const std::string subject = "Zembra: Sicherung \xE2\x80\x93 \xE5\xAE\x8C\xE6\x88\x90 \xE2\x9C\x93 (task \xC3\xA4)";
  // Not a fully qualified name, so the mailer must not pass it on in EHLO. What it sends instead
  // is checked further down.
  m->HeloName = "Zembra";
  m->Subject = subject;
  m->ContentType = ctUtf8;
  m->ClearBody();
  m->AddToBody("Zembra - 64-bit (Version 6.0.0.1)");
  m->AddToBody("  ==> Start: \xC3\x9C" "bersicht");
  // Sent as it is, this line would end the mail early. It has to arrive as one dot, followed by
  // the attachment.
  m->AddToBody(".");
  m->Recipients.SetEMailAddresses("Admin <admin@zembra-test.local>, second@zembra-test.local");
  // This address must show up in the envelope, or it gets no mail, but in no header, or the others
  // would see it.
  m->BCCList.SetEMailAddresses("hidden@zembra-test.local");
  m->Priority = mpHigh;
  m->Attachments.AttachedFiles = {files / "archive.zip|zip"};
  m->AddExtraHeader("User-Agent", "Zembra 64-bit (Version 6.0.0)");
  m->AddExtraHeader("Sender", "backup@zembra-test.local");
  m->AddExtraHeader("Reply-To", "help@zembra-test.local");
  // The start values differ on purpose: if neither callback ran, the comparison of last and total
  // below would fail.
  int64_t total = -1, last = 0;
  bool ended = false;
  m->OnBeginSend = [&](TWorkMode, int64_t size) { total = size; };
  m->OnSending = [&](TWorkMode, int64_t count) { last = count; };
  m->OnEndSend = [&](TWorkMode) { ended = true; };
  m->SetLogname(files / "ZvSmtp.log");
  m->SetWriteLogFile(true);

  ASSERT_TRUE(m->Send()) << ErrorsText(*m) << server.Log();
  m->SetWriteLogFile(false);
  EXPECT_TRUE(m->ErrorList().empty());
  // Base64 turns 3 bytes into 4 characters, so the 70000 bytes grow to 93336 characters even
  // before line ends and headers. The announced total must count the encoded mail and not the
  // file.
  EXPECT_GT(total, static_cast<int64_t>(payload.size()));
  EXPECT_EQ(last, total);
  EXPECT_TRUE(ended);

  const std::string commands = server.Commands();
  const size_t tls = commands.find("STARTTLS");
  ASSERT_NE(tls, std::string::npos) << commands;
  // The login must come after the switch to TLS. If no AUTH were found, npos would satisfy this
  // comparison too, so the next check is needed as well.
  EXPECT_LT(tls, commands.find("AUTH ")) << commands;
  EXPECT_TRUE(Contains(commands, "AUTH-RESULT LOGIN ok")) << commands;
  // EHLO names this machine in a form a server can check: a fully qualified
  // name or an address literal, never "Zembra".
  const size_t ehlo = commands.find("EHLO ");
  // Cuts out the text between "EHLO ", which is 5 characters long, and the end of that line. It
  // looks at the first greeting, the one sent before TLS starts.
  const std::string name = commands.substr(ehlo + 5, commands.find('\n', ehlo) - ehlo - 5);
  EXPECT_TRUE(IsFullyQualifiedName(name) || name == "[127.0.0.1]") << name;

  ASSERT_EQ(server.MessageCount(), 1);
  // Envelopes and message files are numbered from 1.
  const std::string env = server.Envelope(1);
  EXPECT_TRUE(Contains(env, "tls yes")) << env;
  EXPECT_TRUE(Contains(env, "to <hidden@zembra-test.local>")) << env;
  EXPECT_TRUE(Contains(env, "to <second@zembra-test.local>")) << env;
  ParsedMail p = ParseSavedMail(server.MessageFile(1));
  ASSERT_EQ(p.Error, "");
  EXPECT_EQ(p.Defects, 0);
  EXPECT_EQ(p.Headers["subject"], subject);
  EXPECT_EQ(p.Headers["from"], "Zembra <backup@zembra-test.local>");
  EXPECT_EQ(p.Headers["to"], "Admin <admin@zembra-test.local>, second@zembra-test.local");
  EXPECT_EQ(p.Headers.count("bcc"), 0u);
  EXPECT_EQ(p.Headers["reply-to"], "help@zembra-test.local");
  EXPECT_EQ(p.Headers["sender"], "backup@zembra-test.local");
  EXPECT_EQ(p.Headers["user-agent"], "Zembra 64-bit (Version 6.0.0)");
  // Only the leading digit is compared, which leaves room for words after it.
  EXPECT_EQ(p.Headers["x-priority"].substr(0, 1), "2");
  EXPECT_EQ(p.PlainBody, "Zembra - 64-bit (Version 6.0.0.1)\n  ==> Start: \xC3\x9C" "bersicht\n.\n");
  ASSERT_EQ(p.Attachments.size(), 1u);
  EXPECT_EQ(p.Attachments[0].FileName, "archive.zip");
  EXPECT_EQ(p.Attachments[0].ContentType, "application/zip");
  // Compared outside the macro, so that a failure does not print 70000 bytes of binary data.
  EXPECT_TRUE(p.Attachments[0].Data == payload) << "attachment bytes differ";

  const std::string log = ReadFileBytes(files / "ZvSmtp.log");
  EXPECT_TRUE(Contains(log, "Sent ")) << log;
  EXPECT_TRUE(Contains(log, "Recv ")) << log;
  EXPECT_FALSE(Contains(log, server.Password()));
  // AUTH LOGIN sends the password in Base64, so a search for the plain text alone would miss it in
  // the log.
  EXPECT_FALSE(Contains(log, Base64Encode(server.Password())));
}

TEST(MailerSend, AuthMethodsAndMaskedLog) {
  struct Case {
    const char* mechanism;
    bool rightPassword;
    bool withPassword;
  } cases[] = {{"LOGIN", true, true},     {"PLAIN", true, true},      {"CRAM-MD5", true, true},
               {"CRAM-SHA1", true, true}, {"PLAIN", false, true},     {"CRAM-MD5", false, true},
               {"PLAIN", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mechanism) + (c.rightPassword ? "" : " wrong") + (c.withPassword ? "" : " none"));
    SmtpServerOptions opt;
    opt.Tls = SmtpTls::Plain;
    opt.AuthRequiresTls = false;
    // Only one mechanism is offered per case, so the mailer has to use exactly this one.
    opt.Mechanisms = {c.mechanism};
    SmtpTestServer server(opt);
    NEED_SERVER(server);
    TmMailer m;
    m.Host = "127.0.0.1";
    m.Port = server.Port();
    m.UserId = server.User();
    const std::string password = c.rightPassword ? server.Password() : "Wrong-77aa";
    m.Password = c.withPassword ? password : "";
    m.From = {"", "backup@zembra-test.local"};
    m.Recipients.SetEMailAddresses("admin@zembra-test.local");
    m.AddToBody("x");
    TempDir dir;
    m.SetLogname(dir / "smtp.log");
    m.SetWriteLogFile(true);
    const bool sent = m.Send();
    m.SetWriteLogFile(false);
    const std::string commands = server.Commands();
    if (!c.withPassword) {
      // A user name without a password means: no login at all.
      EXPECT_TRUE(sent) << ErrorsText(m);
      EXPECT_FALSE(Contains(commands, "AUTH")) << commands;
      continue;
    }
    EXPECT_EQ(sent, c.rightPassword) << ErrorsText(m) << commands;
    EXPECT_TRUE(Contains(commands, std::string("AUTH-RESULT ") + c.mechanism + (c.rightPassword ? " ok" : " fail")))
        << commands;
    EXPECT_EQ(server.MessageCount(), c.rightPassword ? 1 : 0);
    if (!c.rightPassword) {
      // A failed login gives a single error, and the sending stops there: no MAIL command may
      // follow.
      ASSERT_EQ(m.ErrorList().size(), 1u);
      EXPECT_EQ(m.ErrorList()[0].ErrType, seSmtp);
      EXPECT_EQ(m.ErrorList()[0].ErrMsg, "Authentication Failed");
      EXPECT_FALSE(Contains(commands, "MAIL ")) << commands;
    }
    const std::string log = ReadFileBytes(dir / "smtp.log");
    EXPECT_TRUE(Contains(log, "AUTH")) << log;
    EXPECT_FALSE(Contains(log, password)) << log;
    EXPECT_FALSE(Contains(log, Base64Encode(password))) << log;
    // AUTH PLAIN encodes user and password as one block, in which the Base64 form of the password
    // alone need not appear. The leading zero byte is built as a std::string because a literal
    // "\0" would be taken as empty text.
    EXPECT_FALSE(Contains(log, Base64Encode(std::string(1, '\0') + server.User() + '\0' + password))) << log;
  }
}

TEST(MailerSend, RefusedRecipient) {
  for (bool goOn : {true, false}) {
    SCOPED_TRACE(goOn ? "continue" : "stop");
    SmtpServerOptions opt;
    opt.Tls = SmtpTls::Plain;
    SmtpTestServer server(opt);
    NEED_SERVER(server);
    TmMailer m;
    m.Host = "127.0.0.1";
    m.Port = server.Port();
    m.From = {"Zembra", "backup@zembra-test.local"};
    // The refused address stands in the middle: one recipient has already been accepted when the
    // refusal comes, and another is still waiting.
    m.Recipients.SetEMailAddresses("first@zembra-test.local, " + server.RejectedAddress() +
                                   ", third@zembra-test.local");
    m.ContinueOnFailedRecipient = goOn;
    m.AddToBody("x");
    // Send reports failure in both cases, even though with ContinueOnFailedRecipient the mail
    // reaches the other two. A caller has to read the error list to tell the cases apart.
    EXPECT_FALSE(m.Send());
    ASSERT_GE(m.ErrorList().size(), 1u) << ErrorsText(m);
    EXPECT_EQ(m.ErrorList()[0].ErrType, seFailedRecipient);
    EXPECT_EQ(m.ErrorList()[0].ErrMsg, server.RejectedAddress());
    if (goOn) {
      EXPECT_EQ(m.ErrorList().size(), 1u) << ErrorsText(m);
      ASSERT_EQ(server.MessageCount(), 1);
      const std::string env = server.Envelope(1);
      EXPECT_TRUE(Contains(env, "to <first@zembra-test.local>")) << env;
      EXPECT_TRUE(Contains(env, "to <third@zembra-test.local>")) << env;
      EXPECT_FALSE(Contains(env, server.RejectedAddress())) << env;
    } else {
      // When the mailer stops, a second error for the abandoned mail follows the one for the
      // address. The first recipient gets nothing, although the server had accepted that address.
      ASSERT_EQ(m.ErrorList().size(), 2u) << ErrorsText(m);
      EXPECT_EQ(m.ErrorList()[1].ErrType, seSmtp);
      EXPECT_EQ(server.MessageCount(), 0);
    }
  }
}

TEST(MailerSend, NoPasswordWithoutTheEncryptionAskedFor) {
  // The server would take AUTH in clear text, but offers no STARTTLS.
  struct Case {
    const char* label;
    // stExplicit does without encryption only if there is no login to protect. stRequired gives up
    // in either case.
    TSecTransfer mode;
    bool withLogin;
    bool delivered;
  } cases[] = {
      {"explicit with login", stExplicit, true, false},
      {"required with login", stRequired, true, false},
      {"required without login", stRequired, false, false},
      {"explicit without login goes unencrypted", stExplicit, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SmtpServerOptions opt;
    opt.Tls = SmtpTls::Plain;
    opt.AuthRequiresTls = false;
    SmtpTestServer server(opt);
    NEED_SERVER(server);
    CertFolder certs(server, false);  // a plain server has no certificate
    ASSERT_EQ(certs.error, "");
    auto m = MakeMailer(server, certs, c.mode);
    // Clearing the password is enough: a user name alone does not start a login.
    if (!c.withLogin) m->Password.clear();
    EXPECT_EQ(m->Send(), c.delivered) << ErrorsText(*m);
    const std::string commands = server.Commands();
    // Holds for every row, including the delivered one, which has no login to send.
    EXPECT_FALSE(Contains(commands, "AUTH")) << commands;
    EXPECT_EQ(server.MessageCount(), c.delivered ? 1 : 0);
    if (!c.delivered) {
      ASSERT_EQ(m->ErrorList().size(), 1u);
      EXPECT_EQ(m->ErrorList()[0].ErrType, seSmtp);
    }
  }
}

TEST(MailerSend, CertificateCheck) {
  struct Case {
    const char* label;
    SmtpTls tls;
    TSecTransfer mode;
    // If false, root.pem holds the client certificate, which did not sign the server's, so the
    // check has nothing to accept it by.
    bool trustServer;
    // Switches off only the check of the certificate. The connection is still encrypted, as the
    // "tls yes" in the envelope of the delivered mail shows.
    bool verify;
    bool delivered;
  } cases[] = {
      {"untrusted STARTTLS", SmtpTls::StartTls, stExplicit, false, true, false},
      {"untrusted STARTTLS, check switched off", SmtpTls::StartTls, stRequired, false, false, true},
      {"untrusted implicit", SmtpTls::Implicit, stImplicit, false, true, false},
      {"trusted implicit", SmtpTls::Implicit, stImplicit, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SmtpServerOptions opt;
    opt.Tls = c.tls;
    SmtpTestServer server(opt);
    NEED_SERVER(server);
    CertFolder certs(server, c.trustServer);
    ASSERT_EQ(certs.error, "");
    auto m = MakeMailer(server, certs, c.mode);
    m->VerifyServerCertificate = c.verify;
    EXPECT_EQ(m->Send(), c.delivered) << ErrorsText(*m) << server.Log();
    const std::string commands = server.Commands();
    EXPECT_EQ(server.MessageCount(), c.delivered ? 1 : 0);
    if (c.delivered) {
      // A login attempt on record shows that the mailer went on to use its password once the TLS
      // connection stood.
      EXPECT_TRUE(Contains(commands, "AUTH-RESULT")) << commands;
      EXPECT_TRUE(Contains(server.Envelope(1), "tls yes"));
      continue;
    }
    // The handshake failed: not even the login name was sent.
    EXPECT_FALSE(Contains(commands, "AUTH")) << commands;
    ASSERT_EQ(m->ErrorList().size(), 1u);
    EXPECT_EQ(m->ErrorList()[0].ErrType, seSmtp);
  }
}

// TLS needs no certificate files: absent files are simply not used. A client
// certificate that is present but does not load leaves the mailer without TLS,
// and then a send that asks for TLS makes no connection at all.
TEST(MailerSend, TlsUnavailableMakesNoConnection) {
  SmtpServerOptions opt;
  opt.Tls = SmtpTls::Plain;
  SmtpTestServer server(opt);
  NEED_SERVER(server);
  TempDir dir;
  TmMailer none;
  TmMailer missing(dir.path(), "root.pem", "client.crt", "client.key", kKeyPassword);
  EXPECT_TRUE(none.TLSAvail());
  EXPECT_TRUE(missing.TLSAvail());

  WriteFileBytes(dir / "broken.crt", "not a certificate");
  WriteFileBytes(dir / "broken.key", "not a key");
  TmMailer broken(dir.path(), "root.pem", "broken.crt", "broken.key", kKeyPassword);
  EXPECT_FALSE(broken.TLSAvail());
  broken.Host = "127.0.0.1";
  broken.Port = server.Port();
  broken.From = {"", "backup@zembra-test.local"};
  broken.Recipients.SetEMailAddresses("admin@zembra-test.local");
  broken.SetSecureTransfer(stRequired);
  broken.SetLogname(dir / "smtp.log");
  broken.SetWriteLogFile(true);
  EXPECT_FALSE(broken.Send());
  broken.SetWriteLogFile(false);
  ASSERT_EQ(broken.ErrorList().size(), 1u);
  EXPECT_EQ(broken.ErrorList()[0].ErrType, seNoSecure);
  EXPECT_EQ(broken.ErrorList()[0].ErrMsg, "Error creating SSL session.");
  // The server is up and reachable, so an empty record means that the mailer sent no command, not
  // that it failed to find a server.
  EXPECT_EQ(server.Commands(), "");
  EXPECT_TRUE(Contains(ReadFileBytes(dir / "smtp.log"), ": Error creating SSL session."));
}

TEST(MailerSend, ServerNotReachable) {
  const ClosedLocalPort closed;
  TmMailer m;
  m.Host = "127.0.0.1";
  m.Port = closed.Port();
  m.From = {"", "backup@zembra-test.local"};
  m.Recipients.SetEMailAddresses("admin@zembra-test.local");
  EXPECT_FALSE(m.Send());
  ASSERT_EQ(m.ErrorList().size(), 1u);
  EXPECT_EQ(m.ErrorList()[0].ErrType, seSmtp);
  // Only the presence of a message is checked here, not its wording.
  EXPECT_FALSE(m.ErrorList()[0].ErrMsg.empty());
}

namespace {

// A listener on 127.0.0.1 that greets every connection with one fixed
// answer and closes it.
class GreetingServer {
public:
  // If a socket call fails, the constructor returns early: the port stays 0 and no thread runs. A
  // test therefore checks Port() before it uses the server.
  explicit GreetingServer(std::string greeting) : greeting_(std::move(greeting)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is 0, so the system picks a free one. getsockname then writes the
    // chosen port back into the same structure.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    // Started last, when descriptor and greeting are set. The thread uses both through this, so
    // the object must stay where it is until the destructor has joined it.
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        // This is the way out of the endless loop: the shutdown in the destructor makes the
        // waiting accept fail.
        if (c < 0) return;
        // A failed write needs no action, since the connection is closed right afterwards in
        // either case.
        if (::write(c, greeting_.data(), greeting_.size()) < 0) {
        }
        ::close(c);
      }
    });
  }
  // The order matters. The shutdown wakes the thread, the join waits for it, and only then is the
  // descriptor closed; closed earlier, its number could be given to another file while accept
  // still uses it.
  ~GreetingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }

private:
  std::string greeting_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

// A server's answer reaches the protocol log on one line, in valid UTF-8
// (the connection has already made its stray bytes U+FFFD), with its
// control characters escaped.
TEST(MailerLog, ServerRepliesAreEscaped) {
  // Code 554 turns the client away at once, so Send fails on the greeting. The text carries an
  // escape sequence, a byte that is invalid in UTF-8 and a lone CR, which would look like a line
  // break in some viewers. Only the final CR LF ends the reply.
  GreetingServer server("554 go away\x1b[2J\xff\rForged line\r\n");
  ASSERT_NE(server.Port(), 0);
  TempDir dir;
  TmMailer m;
  m.Host = "127.0.0.1";
  m.Port = server.Port();
  m.From = {"", "backup@zembra-test.local"};
  m.Recipients.SetEMailAddresses("admin@zembra-test.local");
  m.SetLogname(dir / "smtp.log");
  m.SetWriteLogFile(true);
  EXPECT_FALSE(m.Send());
  m.SetWriteLogFile(false);
  const std::string log = ReadFileBytes(dir / "smtp.log");
  EXPECT_TRUE(IsValidUtf8(log)) << log;
  // The escape and CR characters appear as the visible texts \x1b and \r, and the invalid byte as
  // U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_TRUE(Contains(log, "554 go away\\x1b[2J\xEF\xBF\xBD\\rForged line")) << log;
  EXPECT_FALSE(Contains(log, "\nForged")) << log;
}

TEST(MailerLog, LinkUnderTheLogNameIsNotFollowed) {
  TempDir dir;
  WriteFileBytes(dir / "victim", "keep");
  // The log name now points to another file. If the mailer opened it in the ordinary way, the log
  // lines would land in that file.
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "smtp.log").c_str()), 0);
  TmMailer m;
  m.Host = "127.0.0.1";
  m.Port = FreeLocalPort();
  m.From = {"", "backup@zembra-test.local"};
  m.Recipients.SetEMailAddresses("admin@zembra-test.local");
  // Capturing starts before the log is set up and ends after it is switched off, so the complaint
  // is caught whichever of these calls prints it.
  testing::internal::CaptureStderr();
  m.SetLogname(dir / "smtp.log");
  m.SetWriteLogFile(true);
  EXPECT_FALSE(m.Send());
  m.SetWriteLogFile(false);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFileBytes(dir / "victim"), "keep");
  // The mailer must not drop the log silently: its message on stderr has to name the path that it
  // refused to open.
  EXPECT_TRUE(Contains(err, dir / "smtp.log")) << err;
}
