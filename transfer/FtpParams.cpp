/*
 * Moves a connection record between an ini file, a display URL and a live client. Reading starts
 * from a reset record, because some defaults come from the record itself, and passwords pass
 * through one cipher key in both directions. The proxy has a section of its own, which each read
 * and write uses whatever section the caller names. For a connection, ConfiguredClient builds the
 * client without passwords; then either the typed-password class fills the gaps in a private copy,
 * or the given passwords are used unchanged. A failed attempt leaves the caller's client pointer
 * empty.
 */
#include "transfer/FtpParams.h"

#include <ctime>

#include "core/ErrorTexts.h"
#include "core/Prompts.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/Streams.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "core/ZvSettings.h"
#include "engine/Crypt.h"
#include "transfer/FtpFiles.h"
#include "transfer/FtpUtils.h"

namespace {

// The stored offset is shifted into positive numbers; bit 12 carries the
// switch, so the low 12 bits hold the shifted offset.
constexpr int kTimeOffsetBias = 720;
constexpr int kTimeOffsetSwitch = 4096;
constexpr int kTimeOffsetMask = 0xFFF;

constexpr const char* kRootCertName = "zembraroot.pem";
constexpr const char* kClientCertName = "zembra.crt";
constexpr const char* kClientKeyName = "zembra.key";
constexpr const char* kClientKeyPassword = "QuindrelMotwax";

// Both StorePassword and LoadPassword get their key here, so a change to how it is derived makes
// passwords already stored in task files unreadable.
std::string ProgramKey() {
  std::string key;
  UnscrambleKey(CryptKeyHex, key);
  return key;
}

// A failed encryption still writes the key, with an empty value, so no older password stays behind
// under it; the result tells the caller that the password was lost.
bool StorePassword(TMemIniFile& Ini, const std::string& Section, const std::string& Password) {
  std::string stored;
  const bool ok = EncryptPassword(ProgramKey(), Password, kFtpMaxPasswordLength, false, stored);
  Ini.WriteString(Section, "Password", ok ? stored : std::string());
  return ok;
}

// The key and the false flag must match those StorePassword passes, or the stored text does not
// decipher.
std::string LoadPassword(const TMemIniFile& Ini, const std::string& Section) {
  std::string password;
  DecryptPassword(ProgramKey(), Ini.ReadString(Section, "Password", ""), false, password);
  return password;
}

// The writer quotes a value that holds a blank; a quoted value is taken
// apart again only then, so any other text comes back exactly as written.
std::string UnquoteIfBlank(const std::string& Text) {
  // Two characters are the least that can form an opening and a closing quote; a lone quote is
  // plain text.
  if (Text.size() < 2 || Text.front() != '"' || Text.back() != '"') return Text;
  std::string inner;
  for (size_t i = 1; i + 1 < Text.size(); ++i) {
    if (Text[i] == '"') {
      // Inside the quotes a quote counts only as a doubled pair. The first test keeps the closing
      // quote from serving as the second half of a pair: "a "" (five characters) fails at index 3,
      // since 3 + 2 reaches the size, and comes back unchanged.
      if (i + 2 >= Text.size() || Text[i + 1] != '"') return Text;  // not a quoted text
      ++i;
    }
    inner += Text[i];
  }
  // Example: "a b" with its quotes gives a b, while "ab" keeps its quotes, because the writer
  // would not have added them to a text without a blank.
  return inner.find(' ') == std::string::npos ? Text : inner;
}

// The writer stores the enumerator's own number, so tcNone must stay 0 and tcUpper 2 for a round
// trip. Other numbers, the reader's default of 1 among them, become tcLower.
TTextChange CaseModeFromInt(int Value) {
  switch (Value) {
    case 0: return tcNone;
    case 2: return tcUpper;
    default: return tcLower;
  }
}

TFtpProxyType ProxyTypeFromInt(int Value) {
  // The range test comes before the cast, so a number outside the enumeration in an edited file
  // means no proxy rather than an invalid mode.
  if (Value < fpcmNone || Value > fpcmUserHostFireWallID) return fpcmNone;
  return static_cast<TFtpProxyType>(Value);
}


}  // namespace

int LocalUtcOffsetMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  // tm_gmtoff counts seconds and includes daylight saving time when it is in force: 7200 gives
  // 120, and -12600 gives -210.
  return static_cast<int>(local.tm_gmtoff / 60);
}

void ResetFtpParams(TFtpParams& Params) {
  // The assignment below replaces the whole record, so the caption has to be saved first.
  const std::string caption = Params.Caption;
  Params = TFtpParams();
  Params.Caption = caption;
  Params.TimeOffset = LocalUtcOffsetMinutes();
}

// Call ResetFtpParams first: the defaults of TimeOffset and ConnTimeout are taken from what Params
// holds on entry. Caption and KeepAliveCmd are left as they are.
void ReadFtpParams(const TMemIniFile& Ini, const std::string& Section, TFtpParams& Params) {
  Params.Host = Ini.ReadString(Section, "Host", "");
  Params.Port = Ini.ReadInteger(Section, "Port", 21);
  Params.Username = Ini.ReadString(Section, "Username", "");
  Params.Password = LoadPassword(Ini, Section);
  Params.Directory = Ini.ReadString(Section, "SubDir", "");
  Params.SecureMode = Ini.ReadInteger(Section, "UseFTPS", 0);
  Params.Passive = Ini.ReadBool(Section, "Passive", true);
  Params.ForceUtf8 = Ini.ReadBool(Section, "ForceUtf8", false);
  Params.UseIPv6 = Ini.ReadBool(Section, "UseIPv6", false);
  Params.UseOpts = Ini.ReadBool(Section, "UseOpts", false);
  Params.UseExts = Ini.ReadBool(Section, "UseExtensions", false);
  Params.UseHost = Ini.ReadBool(Section, "UseHost", false);
  // The default is shifted like a stored value, so a missing key decodes back to the record's own
  // offset: 60 becomes 780, bit 12 is clear, and 780 - 720 gives 60 again.
  const int offset = Ini.ReadInteger(Section, "TimeOffset", Params.TimeOffset + kTimeOffsetBias);
  Params.UseTimeOffset = (offset & kTimeOffsetSwitch) != 0;
  Params.TimeOffset = (offset & kTimeOffsetMask) - kTimeOffsetBias;
  Params.ConnAttempts = Ini.ReadInteger(Section, "Retry", 1);
  Params.ConnTimeout = Ini.ReadInteger(Section, "ConnTimeout", Params.ResponseTimeOut);
  Params.ResponseTimeOut = Ini.ReadInteger(Section, "Timeout", 60000);
  Params.CertVerify = Ini.ReadInteger(Section, "PeerVerify", 0);
  Params.Fingerprint = Ini.ReadString(Section, "PeerFingerprint", "");
  Params.KeepAlive = Ini.ReadInteger(Section, "KeepAlive", 0);
  Params.WriteLog = Ini.ReadBool(Section, "LogFile", false);
  Params.CaseMode = CaseModeFromInt(Ini.ReadInteger(Section, "ChangeNames", 1));
  // Undoes the quoting WriteFtpParams applies, so that blanks at the ends of the character list
  // survive in the file.
  Params.InvalidChars = UnquoteIfBlank(Ini.ReadString(Section, "ReplChar", ""));
  Params.Quotes = Ini.ReadBool(Section, "Quotes", false);

  TFtpProxyParams& proxy = Params.Proxy;
  proxy.Server = Ini.ReadString(kFtpProxySection, "Server", "");
  proxy.Port = Ini.ReadInteger(kFtpProxySection, "Port", 2121);
  proxy.Username = Ini.ReadString(kFtpProxySection, "Username", "");
  proxy.Password = LoadPassword(Ini, kFtpProxySection);
  proxy.Mode = ProxyTypeFromInt(Ini.ReadInteger(kFtpProxySection, "ProxyType", fpcmNone));
}

bool WriteFtpParams(TMemIniFile& Ini, const std::string& Section, const TFtpParams& Params) {
  // Erasing first drops keys the code below does not write. The proxy section is not erased, so
  // foreign keys there stay.
  Ini.EraseSection(Section);
  Ini.WriteString(Section, "Host", Params.Host);
  Ini.WriteInteger(Section, "Port", Params.Port);
  Ini.WriteString(Section, "Username", Params.Username);
  bool stored = StorePassword(Ini, Section, Params.Password);
  Ini.WriteString(Section, "SubDir", Params.Directory);
  Ini.WriteInteger(Section, "UseFTPS", Params.SecureMode);
  Ini.WriteBool(Section, "Passive", Params.Passive);
  Ini.WriteBool(Section, "ForceUtf8", Params.ForceUtf8);
  Ini.WriteBool(Section, "UseIPv6", Params.UseIPv6);
  Ini.WriteBool(Section, "UseOpts", Params.UseOpts);
  Ini.WriteBool(Section, "UseExtensions", Params.UseExts);
  Ini.WriteBool(Section, "UseHost", Params.UseHost);
  // Example: 120 minutes with the switch on is stored as 120 + 720 + 4096 = 4936; the reader finds
  // bit 12 set, masks to 840 and subtracts 720. The sum of offset and bias must stay within 0 to
  // 4095, that is offsets from -720 to 3375, or it spills into the switch bit.
  Ini.WriteInteger(Section, "TimeOffset", Params.TimeOffset + kTimeOffsetBias +
                                              (Params.UseTimeOffset ? kTimeOffsetSwitch : 0));
  Ini.WriteInteger(Section, "Retry", Params.ConnAttempts);
  Ini.WriteInteger(Section, "ConnTimeout", Params.ConnTimeout);
  Ini.WriteInteger(Section, "Timeout", Params.ResponseTimeOut);
  Ini.WriteInteger(Section, "PeerVerify", Params.CertVerify);
  Ini.WriteString(Section, "PeerFingerprint", Params.Fingerprint);
  Ini.WriteInteger(Section, "KeepAlive", Params.KeepAlive);
  Ini.WriteBool(Section, "LogFile", Params.WriteLog);
  Ini.WriteInteger(Section, "ChangeNames", static_cast<int>(Params.CaseMode));
  Ini.WriteString(Section, "ReplChar", QuoteIfNeeded(Params.InvalidChars, " "));
  Ini.WriteBool(Section, "Quotes", Params.Quotes);

  const TFtpProxyParams& proxy = Params.Proxy;
  Ini.WriteString(kFtpProxySection, "Server", proxy.Server);
  Ini.WriteInteger(kFtpProxySection, "Port", proxy.Port);
  Ini.WriteString(kFtpProxySection, "Username", proxy.Username);
  // StorePassword stands left of the && so that it runs even when the server's password has
  // failed; the other way round, the proxy password would then not be written at all.
  stored = StorePassword(Ini, kFtpProxySection, proxy.Password) && stored;
  Ini.WriteInteger(kFtpProxySection, "ProxyType", static_cast<int>(proxy.Mode));
  return stored;
}

std::string BuildFtpUrl(const TFtpParams& Params, const std::string& Dir) {
  if (Params.Host.empty()) return {};
  std::string url = Params.SecureMode <= 0 ? "ftp" : "ftps";
  // The brackets keep the colons of an IPv6 address apart from the one before the port. The
  // UseIPv6 setting decides, not the form of the host.
  url += Params.UseIPv6 ? "://[" + Params.Host + "]" : "://" + Params.Host;
  url += ':' + std::to_string(Params.Port);
  return url + AddLeadingSlash(Dir);
}

std::string FtpParamsToUrl(const TFtpParams& Params) {
  return BuildFtpUrl(Params, Params.Directory);
}

std::string ReadFtpUrl(const TMemIniFile& Ini) {
  TFtpParams params;
  ResetFtpParams(params);
  ReadFtpParams(Ini, kFtpSection, params);
  return FtpParamsToUrl(params);
}

void LoadFtpParams(const std::string& FileName, TFtpParams& Params) {
  // Resetting before the existence test means a missing file leaves the defaults and not the
  // values of a previously loaded task.
  ResetFtpParams(Params);
  if (!LongFileExists(FileName, true)) return;
  try {
    std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateForRead(FileName);
    ReadFtpParams(*ini, kFtpSection, Params);
  } catch (const EStreamError&) {
    // An unreadable file shows as an unset connection, as a missing one does.
    ResetFtpParams(Params);
  }
}

void LoadFtpParamsFromBytes(const std::string& FileName, const std::string& Bytes,
                            TFtpParams& Params) {
  ResetFtpParams(Params);
  try {
    std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateFromBytes(FileName, Bytes);
    ReadFtpParams(*ini, kFtpSection, Params);
  } catch (const EStreamError&) {
    // The exception may come after some fields were filled, so the record is reset again rather
    // than left half read. Exceptions of other types pass on to the caller.
    ResetFtpParams(Params);
  }
}

// A missing or unreadable file yields an empty string, since the reset record has no host.
std::string LoadFtpUrl(const std::string& FileName) {
  TFtpParams params;
  LoadFtpParams(FileName, params);
  return FtpParamsToUrl(params);
}

TCertInfos GetCertInfos() {
  // The values are matched to the fields of TCertInfos by position, and all are strings, so a
  // changed field order would compile and silently mix them up.
  return TCertInfos{ProgDir, kRootCertName, kClientCertName, kClientKeyName, kClientKeyPassword};
}

namespace {

// A client configured from FtpPar, the proxy's host and user included; no
// password set, not connected.
std::unique_ptr<TExtFtp> ConfiguredClient(const TFtpParams& FtpPar) {
  const TCertInfos certs = GetCertInfos();
  auto ftp = std::make_unique<TExtFtp>(certs.CertDir, certs.RootCertFile, certs.CertFile,
                                       certs.KeyFile, certs.Password);
  // A configured work folder takes precedence; the program's own temporary folder is used only
  // when none is set.
  ftp->SetTempDir(WorkTempDir.empty() ? GetProgramTempDir() : WorkTempDir);
  ftp->SetLogname(GetSettingsDir() + kFtpLogName);
  // The certificate check and the stored fingerprint travel with the other
  // settings, so restore, verify and cleanup check the server as the backup
  // did.
  ftp->SetParams(FtpPar);
  // The handler is installed only for the asking mode. Both callers adjust it afterwards: one may
  // clear it for a quiet run, the other puts its own in place.
  if (FtpPar.CertVerify == kVerifyAsk) ftp->OnConfirmCert = AskCertQuestion;
  const TFtpProxyParams& proxy = FtpPar.Proxy;
  if (proxy.Mode != fpcmNone) {
    ftp->Proxy.ProxyType = proxy.Mode;
    ftp->Proxy.Host = proxy.Server;
    ftp->Proxy.Port = static_cast<uint16_t>(proxy.Port);
    ftp->Proxy.Username = proxy.Username;
  }
  return ftp;
}

}  // namespace

TFtpTypedPasswords::TFtpTypedPasswords(TFtpParams& Par, TAsk Ask, TNote Note)
    : FPar(Par), FAsk(std::move(Ask)), FNote(std::move(Note)) {}

// The server's password is asked for first, and an unanswered question ends the method before the
// proxy's turn.
bool TFtpTypedPasswords::AskMissing() {
  if (!FPar.Username.empty() && FPar.Password.empty()) {
    // Marked before asking: AskAgain repeats only questions for passwords typed here, so a refused
    // password from the settings is never asked for again.
    FServerTyped = true;
    if (!AskFor(kFtpSection, false)) return false;
  }
  if (FPar.Proxy.Mode != fpcmNone && !FPar.Proxy.Username.empty() && FPar.Proxy.Password.empty()) {
    FProxyTyped = true;
    if (!AskFor(kFtpProxySection, false)) return false;
  }
  return true;
}

bool TFtpTypedPasswords::AskAgain(TFtpRefusedLogin Refused) {
  const bool either = Refused == TFtpRefusedLogin::Either;
  const bool server = FServerTyped && (either || Refused == TFtpRefusedLogin::Server);
  const bool proxy = FProxyTyped && (either || Refused == TFtpRefusedLogin::Proxy);
  // FTries starts at 1 for the first login, so with a limit of 3 two further rounds are allowed. A
  // round that asks for both passwords counts as one try.
  if ((!server && !proxy) || FTries == kFtpPasswordTries) return false;
  ++FTries;
  return (!server || AskFor(kFtpSection, true)) && (!proxy || AskFor(kFtpProxySection, true));
}

bool TFtpTypedPasswords::AskFor(const char* Section, bool Refused) {
  // Compares the text, not the pointers, so a section name held at another address is still
  // recognized.
  const bool ofProxy = std::string(Section) == kFtpProxySection;
  std::string prompt =
      ofProxy ? SafeFormat(_("Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\nrequires a "
                             "password!"),
                           {FPar.Proxy.Server, FPar.Proxy.Port, FPar.Proxy.Username})
              : SafeFormat(_("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                           {FPar.Host, FPar.Port, FPar.Username});
  if (Refused)
    prompt = (ofProxy ? _("The FTP proxy server refused the password.")
                      : _("The FTP server refused the password.")) +
             std::string("\r\n") + prompt;
  if (const std::string note = FNote ? FNote(Section) : std::string(); !note.empty())
    prompt += "\r\n" + note;
  std::string& password = ofProxy ? FPar.Proxy.Password : FPar.Password;
  std::string entered;
  // An empty entry counts as no answer. The old password stays in the record then, because it is
  // replaced only after this test.
  if (!FAsk(prompt, Section, entered) || entered.empty()) {
    FUnanswered = ReplaceAllText(prompt, "\r\n", " ", false);
    return false;
  }
  password = entered;
  return true;
}

bool OpenFtpConnection(const TFtpParams& FtpPar, std::unique_ptr<TExtFtp>& AFtp,
                       bool AskCertificate, std::string* Error, TFtpRefusedLogin* Refused,
                       bool EnterFolder) {
  // The client is created before the host is checked, since fail reads its error text from it. A
  // client the caller still held in AFtp is destroyed here.
  AFtp = ConfiguredClient(FtpPar);
  if (!AskCertificate) AFtp->OnConfirmCert = nullptr;
  if (Refused) *Refused = TFtpRefusedLogin::None;
  // The error text and the refused login must be fetched before the reset, which destroys the
  // client holding them.
  auto fail = [&AFtp, Error, Refused] {
    if (Error) *Error = AFtp->IndyError();
    if (Refused) *Refused = AFtp->RefusedLogin();
    AFtp.reset();
    return false;
  };
  if (FtpPar.Host.empty()) return fail();
  // Without a user name the backup logs in as "anonymous"; what reads its
  // files back logs in the same way, with no password to ask for.
  if (AFtp->Username.empty()) AFtp->Username = "anonymous";

  // Typed passwords go into this copy, so the caller's settings never receive them.
  TFtpParams typed = FtpPar;
  TFtpTypedPasswords passwords(
      typed,
      [](const std::string& Prompt, const char*, std::string& Password) {
        return InputPasswordAnsi(_("FTP connection"), Prompt, false, Password) == mrOk;
      },
      nullptr);
  // Only missing passwords are asked for. A refused one is not asked again here; the caller learns
  // of it through Refused and decides.
  if (!passwords.AskMissing()) return fail();
  // The client was built without passwords, so both must be set before DoConnect logs in.
  AFtp->Password = typed.Password;
  AFtp->Proxy.Password = typed.Proxy.Password;

  if (!AFtp->DoConnect(FtpPar.ConnAttempts, false)) return fail();
  // With EnterFolder false the test stops before SetRemoteDir, so no folder is entered or created.
  if (EnterFolder && !AFtp->SetRemoteDir(FtpPar.Directory)) return fail();
  return true;
}

bool ConnectFtpAsGiven(const TFtpParams& FtpPar, std::function<bool(const TCerticateInfo&)> Confirm,
                       std::unique_ptr<TExtFtp>& AFtp) {
  AFtp = ConfiguredClient(FtpPar);
  if (FtpPar.Host.empty()) {
    AFtp.reset();
    return false;
  }
  // Takes the place of the program's own certificate question, which ConfiguredClient installed
  // for this mode. In the other modes Confirm is not used.
  if (FtpPar.CertVerify == kVerifyAsk) AFtp->OnConfirmCert = std::move(Confirm);
  if (AFtp->Username.empty()) AFtp->Username = "anonymous";
  AFtp->Password = FtpPar.Password;
  AFtp->Proxy.Password = FtpPar.Proxy.Password;
  // The client goes with the failure, and with it its error text; a caller that needs the reason
  // has to use OpenFtpConnection.
  if (!AFtp->DoConnect(FtpPar.ConnAttempts, false)) {
    AFtp.reset();
    return false;
  }
  return true;
}
