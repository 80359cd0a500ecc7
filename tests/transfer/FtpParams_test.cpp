/*
 * Checks FTP settings on their way from a record to an INI task file and back, the URL built from
 * them, and the factory that turns them into a connected client. The INI tests send a filled
 * record through RoundTrip, or write single keys by hand, and compare what the reader returns. The
 * connection tests start a local server, take matching settings from ServerParams, change one
 * thing and look at what OpenFtpConnection gives back. Prompt handler, certificate handler and the
 * two folder variables are program-wide state, so a test that sets them has to put them back
 * before it ends.
 */
#include "transfer/FtpParams.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Prompts.h"
#include "core/ZvSettings.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"
#include "transfer/FtpUtils.h"

using namespace zvtest;

namespace {

// A record where every stored field differs from its default.
TFtpParams SampleParams() {
  TFtpParams p;
  // Must not come back from a file: RoundTrip expects it empty, while the reset and load tests
  // expect it to survive in the record.
  p.Caption = "not stored";
  p.Host = "ftp.example.org";
  p.Username = "backup user";
  p.Directory = "/daily/Zembra";
  p.InvalidChars = ":*?";
  p.Fingerprint = "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF";
  // Ends in a two-byte and a three-byte UTF-8 character, so enciphering and reading back must keep
  // bytes outside ASCII.
  p.Password = "S3cret pass \xC3\xA4\xE2\x82\xAC";
  p.Port = 2121;
  p.SecureMode = kFtpSecureRequired;
  p.TimeOffset = -300;
  p.ConnTimeout = 15000;
  p.ConnAttempts = 4;
  p.ResponseTimeOut = 25000;
  p.CertVerify = 2;
  p.KeepAlive = 1;
  p.UseTimeOffset = true;
  p.Quotes = true;
  // False because a reset record has Passive on; a field the writer forgot would come back true
  // and be noticed.
  p.Passive = false;
  p.UseHost = true;
  p.WriteLog = true;
  p.ForceUtf8 = true;
  p.UseIPv6 = true;
  p.UseExts = true;
  p.UseOpts = true;
  p.CaseMode = tcUpper;
  p.Proxy.Server = "proxy.example.org";
  p.Proxy.Username = "proxy user";
  p.Proxy.Password = "Proxy-Pw-7";
  p.Proxy.Port = 8021;
  p.Proxy.Mode = fpcmOpen;
  return p;
}

// Writes Params into a fresh task file and reads them back into a reset
// record.
TFtpParams RoundTrip(const TFtpParams& Params, const std::string& File, bool* Stored = nullptr) {
  {
    // The writer lives in its own block, so it is flushed by UpdateFile and destroyed before the
    // reader opens the same file.
    auto ini = TUnicodeIniFile::CreateForWrite(File, true);
    const bool ok = WriteFtpParams(*ini, kFtpSection, Params);
    if (Stored) *Stored = ok;
    EXPECT_TRUE(ini->UpdateFile());
  }
  TFtpParams read;
  // Starts from defaults, so a field that was never written or read shows up as a difference from
  // the sample instead of as a leftover.
  ResetFtpParams(read);
  auto ini = TUnicodeIniFile::CreateForRead(File);
  ReadFtpParams(*ini, kFtpSection, read);
  return read;
}

// A prompter that answers password questions with a fixed text and keeps
// the questions.
class TAnsweringPrompter : public THeadlessPrompter {
public:
  explicit TAnsweringPrompter(std::string Answer) : answer_(std::move(Answer)) {}
  TModalResult InputPassword(TPoint, const std::string& Title, const std::string& Prompt, bool,
                             std::string& Password) override {
    // Noted before the answer is chosen, so cancelled questions are counted as well.
    questions.push_back(Title + "|" + Prompt);
    // An empty answer stands for the user pressing Cancel; Password is then left untouched.
    if (answer_.empty()) return mrCancel;
    Password = answer_;
    return mrOk;
  }
  std::vector<std::string> questions;

private:
  std::string answer_;
};

// Installs a prompt handler for one scope. The destructor sets none instead of the former one, so
// two of these must not be nested.
class ScopedPrompter {
public:
  explicit ScopedPrompter(std::shared_ptr<IPromptHandler> Handler) { SetPromptHandler(std::move(Handler)); }
  ~ScopedPrompter() { SetPromptHandler(nullptr); }
};

// The program-wide folders the factory reads, pointed into a test folder.
class ScopedFolders {
public:
  // The old values are saved in the initializer list, before the body overwrites them. IniDir gets
  // a trailing slash and WorkTempDir does not. Declare this after its TempDir, so that the globals
  // are restored before the folder object goes away.
  explicit ScopedFolders(const TempDir& Dir) : oldIni_(IniDir), oldTemp_(WorkTempDir) {
    IniDir = Dir.path() + "/";
    WorkTempDir = Dir.path();
  }
  ~ScopedFolders() {
    IniDir = oldIni_;
    WorkTempDir = oldTemp_;
  }

private:
  std::string oldIni_, oldTemp_;
};

// Asks the openssl tool for the certificate's MD5 fingerprint and returns the part after the
// equals sign without its line end, the form that the Fingerprint field holds. A failed command or
// output without an equals sign gives an empty string, which callers have to check.
std::string Md5Fingerprint(const std::string& CertFile) {
  CommandResult r = Run("openssl x509 -noout -fingerprint -md5 -in " + ShellQuote(CertFile));
  const size_t eq = r.out.find('=');
  if (r.exitCode != 0 || eq == std::string::npos) return {};
  std::string fp = r.out.substr(eq + 1);
  while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r')) fp.pop_back();
  return fp;
}

// Works with any server type that offers Port, User and Password. Starting from a reset record
// keeps the remaining fields at their defaults; the two timeouts are then cut from 60000 to 10000.
template <typename Server>
TFtpParams ServerParams(const Server& server) {
  TFtpParams p;
  ResetFtpParams(p);
  p.Host = "127.0.0.1";
  p.Port = server.Port();
  p.Username = server.User();
  p.Password = server.Password();
  p.ConnTimeout = 10000;
  p.ResponseTimeOut = 10000;
  return p;
}

}  // namespace

// --- INI reader and writer ---------------------------------------------------------

TEST(FtpParamsIni, RoundTripKeepsEveryStoredField) {
  TempDir dir;
  const TFtpParams in = SampleParams();
  bool stored = false;
  const TFtpParams out = RoundTrip(in, dir / "task.buj", &stored);
  EXPECT_TRUE(stored);

  // Each comparison is made while the table is built, and its name is printed on failure, so one
  // run reports every field that was lost and not just the first.
  struct Field {
    const char* name;
    bool equal;
  };
  const Field fields[] = {
      {"Host", out.Host == in.Host},
      {"Username", out.Username == in.Username},
      {"Directory", out.Directory == in.Directory},
      {"InvalidChars", out.InvalidChars == in.InvalidChars},
      {"Fingerprint", out.Fingerprint == in.Fingerprint},
      {"Password", out.Password == in.Password},
      {"Port", out.Port == in.Port},
      {"SecureMode", out.SecureMode == in.SecureMode},
      {"TimeOffset", out.TimeOffset == in.TimeOffset},
      {"ConnTimeout", out.ConnTimeout == in.ConnTimeout},
      {"ConnAttempts", out.ConnAttempts == in.ConnAttempts},
      {"ResponseTimeOut", out.ResponseTimeOut == in.ResponseTimeOut},
      {"CertVerify", out.CertVerify == in.CertVerify},
      {"KeepAlive", out.KeepAlive == in.KeepAlive},
      {"UseTimeOffset", out.UseTimeOffset == in.UseTimeOffset},
      {"Quotes", out.Quotes == in.Quotes},
      {"Passive", out.Passive == in.Passive},
      {"UseHost", out.UseHost == in.UseHost},
      {"WriteLog", out.WriteLog == in.WriteLog},
      {"ForceUtf8", out.ForceUtf8 == in.ForceUtf8},
      {"UseIPv6", out.UseIPv6 == in.UseIPv6},
      {"UseExts", out.UseExts == in.UseExts},
      {"UseOpts", out.UseOpts == in.UseOpts},
      {"CaseMode", out.CaseMode == in.CaseMode},
      {"Proxy.Server", out.Proxy.Server == in.Proxy.Server},
      {"Proxy.Username", out.Proxy.Username == in.Proxy.Username},
      {"Proxy.Password", out.Proxy.Password == in.Proxy.Password},
      {"Proxy.Port", out.Proxy.Port == in.Proxy.Port},
      {"Proxy.Mode", out.Proxy.Mode == in.Proxy.Mode},
  };
  for (const Field& f : fields) EXPECT_TRUE(f.equal) << f.name;
  // The caption belongs to the dialog, not to the file.
  EXPECT_TRUE(out.Caption.empty());
}

TEST(FtpParamsIni, PasswordsAreStoredEnciphered) {
  TempDir dir;
  const TFtpParams in = SampleParams();
  // Only the file is of interest here; the record read back is dropped.
  RoundTrip(in, dir / "task.buj");
  auto ini = TUnicodeIniFile::CreateForRead(dir / "task.buj");
  for (const auto& [section, password] :
       {std::pair<std::string, std::string>{kFtpSection, in.Password},
        std::pair<std::string, std::string>{kFtpProxySection, in.Proxy.Password}}) {
    // Reads the raw text of the key, past ReadFtpParams, which would decipher it. Both passwords
    // use the same key name and differ only in their section.
    const std::string stored = ini->ReadString(section, "Password", "");
    // Needed beside the search below: a missing key would give an empty string, in which no
    // password is found either.
    EXPECT_FALSE(stored.empty()) << section;
    EXPECT_EQ(stored.find(password), std::string::npos) << section;
    EXPECT_EQ(stored.find("ecret"), std::string::npos) << section;
  }
}

TEST(FtpParamsIni, PasswordLongerThanTheLimitIsRefusedNotCut) {
  TempDir dir;
  TFtpParams in = SampleParams();
  // The limit itself still fits: exactly kFtpMaxPasswordLength characters are stored, one more is
  // refused.
  in.Password = std::string(kFtpMaxPasswordLength, 'p');
  bool stored = false;
  EXPECT_EQ(RoundTrip(in, dir / "fits.buj", &stored).Password, in.Password);
  EXPECT_TRUE(stored);

  in.Password = std::string(kFtpMaxPasswordLength + 1, 'p');
  // A refused password makes WriteFtpParams return false, but the rest of the record is still
  // written, so false does not mean an untouched file.
  const TFtpParams out = RoundTrip(in, dir / "long.buj", &stored);
  EXPECT_FALSE(stored);
  // Nothing that would log in with a password the user never gave.
  EXPECT_TRUE(out.Password.empty());
  // The proxy password was stored all the same.
  EXPECT_EQ(out.Proxy.Password, in.Proxy.Password);

  // The same with the roles exchanged: a valid login password must not hide that the proxy
  // password was refused.
  in.Password = "short";
  in.Proxy.Password = std::string(kFtpMaxPasswordLength + 1, 'q');
  EXPECT_TRUE(RoundTrip(in, dir / "proxy.buj", &stored).Proxy.Password.empty());
  EXPECT_FALSE(stored);
}

TEST(FtpParamsIni, StoredFormOfTimeOffsetAndNames) {
  TempDir dir;
  {
    TFtpParams p;
    ResetFtpParams(p);
    p.TimeOffset = -60;
    p.UseTimeOffset = false;
    p.InvalidChars = "a \"b";
    auto ini = TUnicodeIniFile::CreateForWrite(dir / "w.buj", true);
    WriteFtpParams(*ini, kFtpSection, p);
    // The offset is stored shifted by 720 to stay positive: -60 + 720 = 660. With UseTimeOffset
    // off, the 4096 that marks it as on is not added.
    EXPECT_EQ(ini->ReadInteger(kFtpSection, "TimeOffset", 0), 660);
    // The value is wrapped in quotes and each quote inside is doubled, so a "b with its blank
    // becomes "a ""b".
    EXPECT_EQ(ini->ReadString(kFtpSection, "ReplChar", ""), "\"a \"\"b\"");
  }

  struct Case {
    const char* stored;  // nullptr: key missing
    int offset;
    bool use;
  };
  // Reading undoes the shift: 4876 - 4096 = 780 and 780 - 720 = 60, switched on; 660 gives -60 and
  // 720 gives 0, both switched off.
  const Case cases[] = {
      {"4876", 60, true},   // 4096 + 780
      {"660", -60, false},
      {"720", 0, false},
      {nullptr, 90, false},  // the record's offset stays, switched off
  };
  for (const Case& c : cases) {
    TMemIniFile ini(dir / "none.ini");
    if (c.stored) ini.WriteString(kFtpSection, "TimeOffset", c.stored);
    TFtpParams p;
    ResetFtpParams(p);
    // Neither value equals what a stored case expects, so those must overwrite the offset, while
    // the missing key must leave 90 and clear only the switch.
    p.TimeOffset = 90;
    p.UseTimeOffset = true;
    ReadFtpParams(ini, kFtpSection, p);
    EXPECT_EQ(p.TimeOffset, c.offset) << (c.stored ? c.stored : "missing");
    EXPECT_EQ(p.UseTimeOffset, c.use) << (c.stored ? c.stored : "missing");
  }
}

TEST(FtpParamsIni, ReaderDefaultsOfMissingKeys) {
  TempDir dir;
  TMemIniFile ini(dir / "empty.ini");
  TFtpParams p;
  ResetFtpParams(p);
  // Reset and reader disagree on purpose: a new record changes no names, while a file that lacks
  // the key reads as tcLower.
  EXPECT_EQ(p.CaseMode, tcNone);
  // A missing connect timeout takes over the response timeout the record held before the read. So
  // 12345 moves to ConnTimeout, while ResponseTimeOut itself falls back to 60000; the reader must
  // use the old value before replacing it.
  p.ResponseTimeOut = 12345;
  ReadFtpParams(ini, kFtpSection, p);
  // A file without the key was written before names were changed by default.
  EXPECT_EQ(p.CaseMode, tcLower);
  EXPECT_EQ(p.ConnTimeout, 12345);
  EXPECT_EQ(p.ResponseTimeOut, 60000);
  EXPECT_EQ(p.Port, 21);
  EXPECT_TRUE(p.Passive);
  EXPECT_EQ(p.Proxy.Port, 2121);
  EXPECT_EQ(p.Proxy.Mode, fpcmNone);
}

TEST(FtpParamsIni, QuotedLookingNamesWithoutBlankStayAsWritten) {
  TempDir dir;
  // Values that a reader could spoil by trimming blanks or taking off outer quotes: "*" would
  // shrink to a bare star and a single blank to nothing.
  for (const char* chars : {"\"*\"", "\"", "\" ", " ", "a b", "\"\""}) {
    TFtpParams in;
    ResetFtpParams(in);
    in.Host = "h";
    in.InvalidChars = chars;
    EXPECT_EQ(RoundTrip(in, dir / "q.buj").InvalidChars, chars);
  }
}

TEST(FtpParamsIni, LoadFromFile) {
  TempDir dir;
  // Filled beforehand to show that loading a missing file resets the record, caption excepted,
  // instead of keeping the former host.
  TFtpParams p = SampleParams();
  LoadFtpParams(dir / "missing.buj", p);
  EXPECT_TRUE(p.Host.empty());
  EXPECT_EQ(p.Port, 21);
  EXPECT_EQ(p.Caption, "not stored");
  EXPECT_EQ(LoadFtpUrl(dir / "missing.buj"), "");

  TFtpParams in = SampleParams();
  // Switched off because the URL expected below has the host without the brackets that the IPv6
  // case of BuildFtpUrl shows.
  in.UseIPv6 = false;
  RoundTrip(in, dir / "task.buj");
  LoadFtpParams(dir / "task.buj", p);
  EXPECT_EQ(p.Host, in.Host);
  EXPECT_EQ(p.Password, in.Password);
  EXPECT_EQ(LoadFtpUrl(dir / "task.buj"), "ftps://ftp.example.org:2121/daily/Zembra");
  auto ini = TUnicodeIniFile::CreateForRead(dir / "task.buj");
  EXPECT_EQ(ReadFtpUrl(*ini), "ftps://ftp.example.org:2121/daily/Zembra");
}

TEST(FtpParamsUrl, BuildFtpUrl) {
  struct Case {
    const char* host;
    int port;
    int secure;
    bool ipv6;
    const char* dir;
    const char* url;
  };
  // The port is written even when it is 21, and an empty host gives no URL at all. A directory
  // gets a leading slash only if it has none, so backup and /a/b both end up with one. Secure
  // modes 1 and 3 give ftps, 0 and -1 give ftp.
  const Case cases[] = {
      {"::1", 21, 0, true, "backup", "ftp://[::1]:21/backup"},
      {"", 21, 0, false, "backup", ""},
      {"host", 990, 3, false, "/a/b", "ftps://host:990/a/b"},
      {"host", 21, 1, false, "", "ftps://host:21/"},
      {"host", 21, -1, false, "x", "ftp://host:21/x"},
  };
  for (const Case& c : cases) {
    TFtpParams p;
    ResetFtpParams(p);
    p.Host = c.host;
    p.Port = c.port;
    p.SecureMode = c.secure;
    p.UseIPv6 = c.ipv6;
    p.Directory = c.dir;
    // BuildFtpUrl takes the directory as an argument and FtpParamsToUrl takes it from the record;
    // both are given the same one, so both must agree.
    EXPECT_EQ(BuildFtpUrl(p, c.dir), c.url) << c.host << " " << c.dir;
    EXPECT_EQ(FtpParamsToUrl(p), c.url);
  }
}

TEST(FtpParamsDefaults, ResetKeepsCaptionAndTakesTheZoneOffset) {
  // Has to be set before the reset, which reads the zone: two hours east gives an offset of 120
  // minutes, filled in but not switched on.
  ScopedTimeZone zone("UTC-2");  // POSIX sign: two hours east of UTC
  TFtpParams p = SampleParams();
  ResetFtpParams(p);
  EXPECT_EQ(p.Caption, "not stored");
  EXPECT_EQ(p.TimeOffset, 120);
  EXPECT_FALSE(p.UseTimeOffset);
  EXPECT_TRUE(p.Password.empty());
  EXPECT_EQ(p.ConnTimeout, 60000);
  EXPECT_EQ(p.ConnAttempts, 1);
  EXPECT_EQ(p.Proxy.Port, 2121);
  EXPECT_TRUE(p.Passive);
}

TEST(FtpParamsDefaults, CertInfos) {
  // Pins the exact values, so a change in GetCertInfos has to be made here too.
  const TCertInfos c = GetCertInfos();
  EXPECT_EQ(c.RootCertFile, "zembraroot.pem");
  EXPECT_EQ(c.CertFile, "zembra.crt");
  EXPECT_EQ(c.KeyFile, "zembra.key");
  EXPECT_EQ(c.Password, "QuindrelMotwax");
}

// --- Connection factory -------------------------------------------------------------

TEST(OpenFtpConnection, ConnectsAndEntersTheDirectory) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  TempDir dir;
  ScopedFolders folders(dir);
  TFtpParams p = ServerParams(server);
  // Nothing in this test creates these folders; the stat below finds both levels on the server's
  // disk after the connection is open.
  p.Directory = "backups/daily";
  p.WriteLog = true;
  std::unique_ptr<TExtFtp> ftp;
  ASSERT_TRUE(OpenFtpConnection(p, ftp));
  ASSERT_TRUE(ftp);
  EXPECT_TRUE(ftp->Connected());
  EXPECT_EQ(ftp->TempDir(), dir.path() + "/");
  struct stat st {};
  EXPECT_EQ(stat((server.Home() + "/backups/daily").c_str(), &st), 0);
  // The client is destroyed before its log is read, so whatever it writes up to its end is
  // included.
  ftp.reset();
  const std::string log = ReadFileBytes(dir / "ZvFtp.log");
  EXPECT_NE(log.find("USER"), std::string::npos);
  // The login is logged, but the password must not appear in it.
  EXPECT_EQ(log.find(server.Password()), std::string::npos);
}

TEST(OpenFtpConnection, MissingSettingsAndFailuresGiveNoClient) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  TempDir dir;
  ScopedFolders folders(dir);
  auto quiet = std::make_shared<TAnsweringPrompter>("");
  ScopedPrompter prompter(quiet);

  struct Case {
    const char* what;
    void (*change)(TFtpParams&);
  };
  // The order matters, as the questions are checked by position. Only the two prompt cases ask:
  // the first three either have a password or end before one is needed, and the proxy case keeps
  // the server's password, so just the proxy question comes up.
  const Case cases[] = {
      {"no host", [](TFtpParams& p) { p.Host.clear(); }},
      {"no user", [](TFtpParams& p) { p.Username.clear(); }},
      {"wrong password", [](TFtpParams& p) { p.Password = "wrong"; }},
      {"password prompt cancelled", [](TFtpParams& p) { p.Password.clear(); }},
      {"proxy password prompt cancelled",
       [](TFtpParams& p) {
         p.Proxy.Mode = fpcmUserSite;
         p.Proxy.Server = "127.0.0.1";
         p.Proxy.Username = "proxy";
       }},
  };
  for (const Case& c : cases) {
    TFtpParams p = ServerParams(server);
    c.change(p);
    // Starts with an existing client, so the check for null shows that a failed call clears the
    // pointer and does not merely leave it alone.
    std::unique_ptr<TExtFtp> ftp = std::make_unique<TExtFtp>();
    EXPECT_FALSE(OpenFtpConnection(p, ftp)) << c.what;
    EXPECT_FALSE(ftp) << c.what;
  }
  // Stops the test here if the count is wrong, since the lines below index the list.
  ASSERT_EQ(quiet->questions.size(), 2u);
  EXPECT_EQ(quiet->questions[0], "FTP connection|Connection to FTP server: 127.0.0.1:" +
                                     std::to_string(server.Port()) + "\r\nfor user: " + server.User() +
                                     "\r\nrequires a password!");
  // Port 2121 is the proxy default from the reset; the case sets only mode, server and user.
  EXPECT_EQ(quiet->questions[1], "FTP connection|Connection to FTP proxy server: 127.0.0.1:2121\r\n"
                                 "for user: proxy\r\nrequires a password!");
}

TEST(OpenFtpConnection, AskedPasswordServesThisConnection) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  TempDir dir;
  ScopedFolders folders(dir);
  auto answering = std::make_shared<TAnsweringPrompter>(server.Password());
  ScopedPrompter prompter(answering);
  TFtpParams p = ServerParams(server);
  p.Password.clear();
  std::unique_ptr<TExtFtp> ftp;
  ASSERT_TRUE(OpenFtpConnection(p, ftp));
  EXPECT_TRUE(ftp->Connected());
  EXPECT_EQ(answering->questions.size(), 1u);
  // The typed password serves the connection only and is not written back into the caller's
  // settings.
  EXPECT_TRUE(p.Password.empty());
}

// A backup without a user name logs in as "anonymous"; restore, verify and
// cleanup read it back the same way, without asking for a password.
TEST(OpenFtpConnection, WithoutUserNameLogsInAsAnonymousAsTheBackupDoes) {
  FtpTestServer server(FtpTls::Plain, false, true);
  ASSERT_TRUE(server.Ok()) << server.Error();
  TempDir dir;
  ScopedFolders folders(dir);
  // Would cancel any question, so a password prompt for the anonymous login would show both as a
  // failed connection and as an entry in the list.
  auto quiet = std::make_shared<TAnsweringPrompter>("");
  ScopedPrompter prompter(quiet);
  TFtpParams p = ServerParams(server);
  p.Username.clear();
  p.Password.clear();
  p.Directory = "backups";
  std::unique_ptr<TExtFtp> ftp;
  ASSERT_TRUE(OpenFtpConnection(p, ftp));
  EXPECT_TRUE(ftp->Connected());
  EXPECT_EQ(ftp->Username, "anonymous");
  EXPECT_TRUE(quiet->questions.empty());
  struct stat st {};
  EXPECT_EQ(stat((server.Home() + "/backups").c_str(), &st), 0);
}

// A certificate the user is to confirm goes to the program's certificate
// question; a quiet run asks nothing and refuses it.
TEST(OpenFtpConnection, CertificateQuestionOnlyWhereTheRunMayAsk) {
  FtpTestServer server(FtpTls::Explicit, true);
  ASSERT_TRUE(server.Ok()) << server.Error();
  TempDir dir;
  ScopedFolders folders(dir);
  int asked = 0;
  bool answer = false;
  // The handler holds references to the two locals above. The loop therefore uses EXPECT and not
  // ASSERT: an early return would leave it installed with both variables gone.
  SetCertQuestionHandler([&](const TCerticateInfo&) {
    ++asked;
    return answer;
  });
  struct Case {
    const char* what;
    bool mayAsk;
    bool answer;
    int asked;
    bool connects;
  };
  // The quiet run has a handler that would say yes, so its refusal can only come from mayAsk, and
  // the count of 0 proves the handler was not called.
  const Case cases[] = {
      {"trusted", true, true, 1, true},
      {"refused", true, false, 1, false},
      {"quiet run", false, true, 0, false},
  };
  for (const Case& c : cases) {
    asked = 0;
    answer = c.answer;
    TFtpParams p = ServerParams(server);
    p.SecureMode = kFtpSecureRequired;
    p.CertVerify = kVerifyAsk;
    std::unique_ptr<TExtFtp> ftp;
    EXPECT_EQ(OpenFtpConnection(p, ftp, c.mayAsk), c.connects) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
  }
  // Also matters to the certificate test that follows, whose asking case relies on no handler
  // being left to answer.
  SetCertQuestionHandler(nullptr);
}

// Restore, verify and cleanup connect through the factory: the check the
// task asks for must hold there as it does for the backup.
TEST(OpenFtpConnection, ServerCertificateIsChecked) {
  FtpTestServer server(FtpTls::Explicit, true);
  ASSERT_TRUE(server.Ok()) << server.Error();
  TempDir dir;
  ScopedFolders folders(dir);
  const std::string fingerprint = Md5Fingerprint(server.CertFile());
  // With an empty fingerprint the matching case would silently turn into the one without a stored
  // fingerprint.
  ASSERT_FALSE(fingerprint.empty());

  struct Case {
    const char* what;
    int verify;
    std::string fingerprint;
    bool connects;
  };
  // The server and its certificate stay the same throughout; only the way of checking and the
  // stored fingerprint vary. With mode 2 an empty fingerprint is a refusal, not a reason to skip
  // the check.
  const Case cases[] = {
      {"stored fingerprint matches", 2, fingerprint, true},
      {"wrong stored fingerprint", 2, "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF", false},
      {"no stored fingerprint", 2, "", false},
      // Self-signed: the system's trust store does not know it.
      {"system store only", 0, "", false},
      // Asking the user without a display answers No.
      {"ask the user", 1, "", false},
  };
  for (const Case& c : cases) {
    TFtpParams p = ServerParams(server);
    p.SecureMode = kFtpSecureRequired;
    p.CertVerify = c.verify;
    p.Fingerprint = c.fingerprint;
    std::unique_ptr<TExtFtp> ftp;
    EXPECT_EQ(OpenFtpConnection(p, ftp), c.connects) << c.what;
    // The caller may rely on the pointer alone: it is set exactly when the call succeeded.
    EXPECT_EQ(ftp != nullptr, c.connects) << c.what;
  }
}
