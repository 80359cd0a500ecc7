#pragma once
// The FTP settings every task file carries (sections "Ftp" and "Proxy"),
// their reader and writer, their display as a URL, and the factory that
// turns them into a connected client for the restore, verify and cleanup
// runs. The backup run configures its own client from the same record with
// TExtFtp::SetParams.
//
// Stored passwords are enciphered with the program key; a password longer
// than kFtpMaxPasswordLength is refused by the writer rather than cut.
#include <functional>
#include <memory>
#include <string>

#include "core/IniFileUtils.h"
#include "core/StringUtils.h"
#include "transfer/FtpClient.h"

class TExtFtp;
struct TCerticateInfo;

// The section name every caller uses.
inline constexpr const char* kFtpSection = "Ftp";
inline constexpr const char* kFtpProxySection = "Proxy";

// Longest password (in characters) the task file can store.
inline constexpr int kFtpMaxPasswordLength = 64;

// Secure modes (SecureMode).
inline constexpr int kFtpSecureNone = 0;
inline constexpr int kFtpSecureExplicit = 1;  // explicit TLS when the server offers it
inline constexpr int kFtpSecureRequired = 2;  // explicit TLS, refused otherwise
inline constexpr int kFtpSecureImplicit = 3;  // TLS from the first byte

struct TFtpProxyParams {
  std::string Server;
  std::string Username;
  std::string Password;
  int Port = 2121;
  TFtpProxyType Mode = fpcmNone;
};

struct TFtpParams {
  std::string Caption;  // never read or written by the functions below
  std::string Host;
  std::string Username;
  std::string Directory;
  std::string InvalidChars;  // characters percent-encoded in remote names
  std::string Fingerprint;   // stored MD5 fingerprint of the server certificate
  std::string Password;
  int Port = 21;
  int SecureMode = kFtpSecureNone;
  int TimeOffset = 0;           // minutes; ResetFtpParams sets the local zone's offset
  int ConnTimeout = 60000;      // ms
  int ConnAttempts = 1;
  int ResponseTimeOut = 60000;  // ms
  int CertVerify = 0;           // 0 system store, 1 ask the user, 2 stored fingerprint only
  int KeepAlive = 0;            // above 0: keep the control connection alive during transfers
  int KeepAliveCmd = 0;         // not stored, not used by the client
  bool UseTimeOffset = false;
  bool Quotes = false;
  bool Passive = true;
  bool UseHost = false;
  bool WriteLog = false;
  bool ForceUtf8 = false;
  bool UseIPv6 = false;
  bool UseExts = false;
  bool UseOpts = false;
  TTextChange CaseMode = tcNone;
  TFtpProxyParams Proxy;
};

// Where the client certificate files lie, and the password of the key file.
struct TCertInfos {
  std::string CertDir;
  std::string RootCertFile;
  std::string CertFile;
  std::string KeyFile;
  std::string Password;
};

// The local time zone's current offset from UTC in minutes (east positive).
int LocalUtcOffsetMinutes();

// The defaults; Caption stays.
void ResetFtpParams(TFtpParams& Params);
// The record from Section and the proxy from section "Proxy"; missing keys
// take the reader defaults (ChangeNames: tcLower; ConnTimeout: the record's
// ResponseTimeOut; TimeOffset: the record's offset, switch off).
void ReadFtpParams(const TMemIniFile& Ini, const std::string& Section, TFtpParams& Params);
// Erases Section and writes the record; overwrites the keys of section
// "Proxy". false when a password could not be stored (longer than
// kFtpMaxPasswordLength, or the cipher failed): its key is then written
// empty, and the caller must tell the user.
bool WriteFtpParams(TMemIniFile& Ini, const std::string& Section, const TFtpParams& Params);

// "ftp://host:port/dir" ("ftps" with a secure mode, IPv6 hosts in brackets);
// empty without a host.
std::string BuildFtpUrl(const TFtpParams& Params, const std::string& Dir);
std::string FtpParamsToUrl(const TFtpParams& Params);
// Section "Ftp" of Ini read into a reset record, as URL.
std::string ReadFtpUrl(const TMemIniFile& Ini);
// The defaults when FileName does not exist; else section "Ftp" of it.
void LoadFtpParams(const std::string& FileName, TFtpParams& Params);
// The same from the bytes of FileName the caller read and judged.
void LoadFtpParamsFromBytes(const std::string& FileName, const std::string& Bytes,
                            TFtpParams& Params);
std::string LoadFtpUrl(const std::string& FileName);

// The program folder, "zembraroot.pem", "zembra.crt", "zembra.key" and the
// key file's password.
TCertInfos GetCertInfos();

// Tries of a typed FTP or proxy password, as of an archive's.
inline constexpr int kFtpPasswordTries = 3;

// The passwords of an FTP login that somebody types, the server's and the
// proxy's, one way for every run: those the settings lack are asked for,
// and one the login refused is asked again, kFtpPasswordTries tries in all.
class TFtpTypedPasswords {
public:
  // Asks Prompt for the password of Section (kFtpSection, kFtpProxySection);
  // false when nobody answered.
  using TAsk =
      std::function<bool(const std::string& Prompt, const char* Section, std::string& Password)>;
  // Why the question of Section comes although the settings seem to hold a
  // password; empty when they do not.
  using TNote = std::function<std::string(const char* Section)>;

  // The passwords go into Par, which must outlive this object.
  TFtpTypedPasswords(TFtpParams& Par, TAsk Ask, TNote Note);
  // Asks for the passwords Par lacks: the server's for a user name, the
  // proxy's for a proxy user. false when one was not given.
  bool AskMissing();
  // After a connection that failed as Refused: asks again for the typed
  // passwords the refusal concerns. false when it concerns none, the tries
  // are used up, or one was not given (Unanswered then says which).
  bool AskAgain(TFtpRefusedLogin Refused);
  // The question nobody answered, on one line; empty when none was left.
  const std::string& Unanswered() const { return FUnanswered; }

private:
  bool AskFor(const char* Section, bool Refused);

  TFtpParams& FPar;
  TAsk FAsk;
  TNote FNote;
  bool FServerTyped = false;
  bool FProxyTyped = false;
  int FTries = 1;
  std::string FUnanswered;
};

// A client configured from FtpPar (the configured certificate check
// included), logged in and in FtpPar.Directory (created when missing).
// Missing passwords are asked for through the prompter, for this connection
// only; without a user name the login is "anonymous", as the backup's. A
// certificate to be confirmed by the user is put to the program's
// certificate question unless AskCertificate is false (a quiet run), when
// it is refused. false and an empty AFtp when the host is missing, a prompt
// was cancelled, or the connection or the directory failed (the reason is in
// the protocol log when that is on, and in Error when given: the server's
// or the connection's own words). Refused, when given, tells whose login
// was refused (reply 530).
// EnterFolder false: the client stays in the login folder (a reader enters
// the task's folder itself, and never makes it).
bool OpenFtpConnection(const TFtpParams& FtpPar, std::unique_ptr<TExtFtp>& AFtp,
                       bool AskCertificate = true, std::string* Error = nullptr,
                       TFtpRefusedLogin* Refused = nullptr, bool EnterFolder = true);
// A client configured from FtpPar and logged in, in the login folder, with
// the passwords FtpPar holds (never asked for; an empty user logs in as
// "anonymous"). Confirm answers a certificate question where the settings
// ask one; it may be called on the calling thread inside the handshake.
bool ConnectFtpAsGiven(const TFtpParams& FtpPar, std::function<bool(const TCerticateInfo&)> Confirm,
                       std::unique_ptr<TExtFtp>& AFtp);
