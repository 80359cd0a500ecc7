#pragma once
// The program's FTP and FTPS connection as the backup, restore, verify and
// cleanup runs use it: TLS with the program's own certificate files, the
// server certificate judged inside the handshake (before USER is sent), the
// mapping of local names to remote names, a stored error text for the run's
// log, the protocol log "ZvFtp.log", and the reconnect-and-retry rule every
// remote operation follows.
//
// Threading: one thread at a time uses the object (the user interface for
// connecting, directory work and listings; one transfer thread for Flush or
// Fill). Only AbortTransfer may be called from another thread.
#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/FileTimes.h"
#include "core/Streams.h"
#include "core/StringUtils.h"
#include "transfer/FtpClient.h"
#include "transfer/FtpFiles.h"

struct TFtpParams;  // the stored FTP settings of a task

// The spelling is the established name of this record.
struct TCerticateInfo {
  int Version = 0;
  std::string SerialNumber;   // the whole serial, "01:AB:..." upper-case hex
  std::string Server;         // ServerName() of the connection
  std::string Issuer;         // one-line form: /C=DE/O=Example/CN=host
  std::string Fingerprint;    // MD5, "AB:CD:..." upper-case
  TDateTime ValidUntil = 0;   // local time
};
// Version 0, serial 0, empty texts, ValidUntil the current time.
void ClearCertInfo(TCerticateInfo& Info);
// The certificate as the check sees it, for ServerName.
TCerticateInfo MakeCertInfo(const TTlsPeerCert& Cert, const std::string& ServerName);

enum TFtpEncoding { feASCII, fe8Bit, feUtf8 };

// Asked for the password of the client key file.
using TGetPassword = std::function<void(std::string& APassword)>;
// Asked whether to trust a server certificate; true accepts it.
using TConfirmPeerCert = std::function<bool(const TCerticateInfo& ACertInfo)>;

// Asks through the program's message box (core/MessageBox.h) whether to
// trust the certificate. Without a display the box answers No.
bool ConfirmCertByMessageBox(const TCerticateInfo& ACertInfo);

// The program's certificate question, asked from any thread: the windowed
// certificate dialog installs itself when a program's windows start; until
// then, and with nullptr, the question goes to the message box above.
void SetCertQuestionHandler(TConfirmPeerCert Handler);
bool AskCertQuestion(const TCerticateInfo& ACertInfo);

// Certificate check modes (VerifyPeerMode).
inline constexpr int kVerifyNone = 0;         // system store or stored fingerprint
inline constexpr int kVerifyAsk = 1;          // ... else ask OnConfirmCert
inline constexpr int kVerifyFingerprint = 2;  // stored fingerprint only

// How often an operation reconnects and tries again after a transient
// failure (lost connection, time-out, 4xx reply) before it gives up.
inline constexpr int kFtpRetryLimit = 3;
// The pause before a reconnect and between connection attempts.
inline constexpr int kFtpRetryPauseMs = 200;

// A lost or broken connection: a socket error, a connection the server
// closed, a failed TLS record. Not a time-out, a refused certificate or a
// refusing reply.
bool IsFtpConnectionLoss(const std::exception& E);

inline constexpr const char* kFtpLogName = "ZvFtp.log";

// Text of a refused server certificate (stored for IndyError).
inline constexpr const char* kCertRefusedText = "Error verifying server certificate";

class TExtFtp : public TFtpClient {
public:
  // Path: folder of the certificate files Root (trusted root certificates),
  // Cert (client certificate) and Key (its key, password Pwd). Each file is
  // optional: a missing one is not used.
  TExtFtp(const std::string& Path, const std::string& Root, const std::string& Cert,
          const std::string& Key, const std::string& Pwd);
  TExtFtp();
  ~TExtFtp() override;

  // --- Configuration ----------------------------------------------------------
  // Takes the stored settings (not the passwords and not the proxy).
  void SetParams(const TFtpParams& FtpPar);
  // 0 none; 1 explicit TLS when the server offers it; 2 explicit TLS the
  // server must accept; 3 (and above) implicit TLS. Data connections are
  // protected whenever the control connection is.
  void SetSecureTransfer(int Value);
  int SecureTransfer() const { return fSecureMode; }
  bool CanUseTls() const { return fTLS; }

  TTextChange CaseMode() const { return CMode; }
  void SetCaseMode(TTextChange Value) { CMode = Value; }
  bool UseQuotes() const { return fQuotes; }
  void SetUseQuotes(bool Value) { fQuotes = Value; }
  const std::string& ReplaceChars() const { return fRepl; }
  void SetReplaceChars(const std::string& Value) { fRepl = Value; }
  bool ForceUtf8() const { return fForceUtf8; }
  void SetForceUtf8(bool Value) { fForceUtf8 = Value; }
  bool UseOpts() const { return fUseOpts; }
  void SetUseOpts(bool Value) { fUseOpts = Value; }
  bool UseExts() const { return fUseExts; }
  void SetUseExts(bool Value) { fUseExts = Value; }
  bool UseIPv6() const;
  void SetUseIPv6(bool Value);
  void SetUseKeepAlive(bool Value) { fUseKeepAlive = Value; }
  // Minutes by which a server's MDTM times deviate from UTC: added to local
  // times set on the server, taken off the times read back in local time.
  int TimeOffset() const { return fTimeOffset; }
  void SetTimeOffset(int Minutes) { fTimeOffset = Minutes; }
  const std::string& TempDir() const { return fTmpDir; }
  void SetTempDir(const std::string& Value);

  int VerifyPeerMode() const { return fVerifyPeerMode; }
  void SetVerifyPeerMode(int Value) { fVerifyPeerMode = Value; }
  const std::string& PeerFingerprint() const { return fPeerFingerprint; }
  void SetPeerFingerprint(const std::string& Value) { fPeerFingerprint = Value; }
  // The certificate of the last TLS handshake.
  const std::string& Fingerprint() const { return fFingerPrint; }
  const TCerticateInfo& CertInfo() const { return fCertInfo; }

  // The encoding names travel in.
  TFtpEncoding Encoding();
  void SetEncoding(TFtpEncoding Value);
  // feUtf8: "OPTS UTF8 ON" (and "OPTS UTF-8 NLST" when refused) with UseOpts;
  // others: "OPTS UTF8 OFF" with UseOpts.
  void ForceEncoding(TFtpEncoding Value, bool UseOpts);

  // The protocol log: file name (default: the log folder + "ZvFtp.log") and
  // whether it is written. Passwords never reach it.
  const std::string& Logname() const { return fLogName; }
  void SetLogname(const std::string& Value);
  void SetWriteLogFile(bool Value);

  // --- Texts ------------------------------------------------------------------
  // "ftps://host:port" (with TLS available) or "ftp://...", IPv6 in brackets.
  std::string ServerName() const;
  // The server's features as comma text.
  std::string CapabilitiesString() const;
  // Stores Text only while no text is stored (the first error survives until
  // it is read); line breaks become "<EOL>", "<CR>", "<LF>".
  void SetIndyError(const std::string& Text);
  // "Reported error: " + the stored text, or "Last FTP response: " + the
  // last reply; reading clears the stored text.
  std::string IndyError();
  // Code and first line of the last reply, with the stored error text in
  // brackets when the reply does not already hold it.
  std::string LastResponseString() const;
  const std::string& ChangeDirResponse() const { return FChangeDirResponse; }
  // The start directory read after connecting, and the working directory as
  // last known (both in local form).
  const std::string& RemoteDir() const { return fDir; }
  const std::string& CurrentDir() const { return fCurrentDir; }

  // --- Names -------------------------------------------------------------------
  // Remote form of a local name: ReplaceChars (and "%") percent-encoded, then
  // the case changed.
  std::string ModifyName(const std::string& FName) const;
  // Local form of a remote name: the percent codes decoded (case not undone).
  std::string RetrieveName(const std::string& FName) const;
  // In double quotes (inner quotes doubled) when quoting is on and the text
  // holds a blank.
  std::string MakeQuotedPath(const std::string& S) const;

  // --- Connection ---------------------------------------------------------------
  // Up to NRepeat attempts (at least one) with a pause between them. The
  // server certificate is checked inside every handshake, whatever Verify
  // says: a refused certificate ends the attempts at once, before the user
  // name is sent. Reads the start directory afterwards.
  bool DoConnect(int NRepeat, bool Verify);
  // With Check and a live connection: true at once. Otherwise connects anew
  // (three attempts), enters Dir and, with UpdateList, reads FileList again.
  bool ReConnect(std::string Dir, bool Check, bool UpdateList);
  // The running Flush or Fill stops after its current attempt.
  void AbortTransfer() { fAborted = true; }

  TGetPassword OnSSLPassword;
  TConfirmPeerCert OnConfirmCert;

  // --- Listings and lookups (names are local names) -------------------------------
  bool ValidDirectoryListing() const { return fValidDirectoryListing; }
  void SetValidDirectoryListing(bool Value) { fValidDirectoryListing = Value; }
  TFileList& FileList() { return FList; }
  // Lists the current directory again unless the cached listing is valid.
  bool UpdateListing();
  bool GetFileList(TFileList& AList);
  bool GetFileList();
  bool GetDirList(TDirectoryList& DirList);
  // The names of the cached listing that were left out because they would
  // lead out of the folder, as the server sent them: a caller that restores
  // reports them instead of dropping them unseen.
  const std::vector<std::string>& RefusedListedNames() const { return fRefused; }
  bool FtpFileExists(const std::string& FName);
  bool FtpDirExists(const std::string& DName);
  int64_t GetSize(const TFileList& AList, const std::string& FName) const;
  int64_t GetSize(const std::string& FName) const;
  // true when the listed size differs from ASize (unlisted counts as 0).
  bool CheckSize(const std::string& FName, int64_t ASize) const;

  // --- Deleting and renaming ------------------------------------------------------
  bool DeleteFile(const std::string& FName, bool InitListing);
  // 0 not there, 1 deleted, -1 failed.
  int DeleteExistingFile(const std::string& FName);
  // 1 deleted, 2 not there, 0 on failure.
  int DeleteSubDirFile(const std::string& ADir, const std::string& FName);
  // The number of names of FileList matching AMask (each deleted).
  int DeleteMatchingFiles(const std::string& AMask);
  bool RenameFile(const std::string& OldName, const std::string& NewName, bool InitListing);

  // --- Directories -------------------------------------------------------------------
  bool ReadCurrentDir(std::string& Dir);
  std::string GetCurrentDir();
  // CWD; raises the network error on failure.
  void FtpChangeDir(const std::string& DName);
  bool ChangeOneDirUp();
  bool ChangeToDir(const std::string& DName);
  // 0 entered, 1 created and entered, -1 failed.
  int ChangeToNewDir(const std::string& DName);
  // Enters a path, creating missing levels; DirCount() levels entered.
  bool ForceDir(const std::string& DName);
  bool ForceDirUp();
  int DirCount() const { return DCount; }
  bool SetRemoteDir(const std::string& Dir);
  // Enters Dir as SetRemoteDir does, without making what is missing.
  bool EnterRemoteDir(const std::string& Dir);
  bool DeleteDir(const std::string& DName);
  bool DeleteEmptyDirs(const std::string& DName, bool DelRoot, int& ADCount,
                       const std::function<bool()>& WasCanceled);
  bool DeleteTree(const std::string& DName, bool DelRoot, int& FCount);
  int DirFiles(const std::string& DName);

  // --- Time stamps (date-times; minutes / 1440 is a number of minutes) -------------
  // AFileName is sent as it is (callers pass it mapped and quoted).
  TDateTime GetModTime(const std::string& AFileName, bool AsGMT);
  TDateTime GetTimeStamp(const TFileList& AList, const std::string& FName, bool AsGMT);
  TDateTime GetTimeStamp(const std::string& FName, bool AsGMT);
  // 0 no remote time, 1 remote older, 2 equal within Delta seconds, 3 newer.
  int CheckTimeStamp(const std::string& FName, TDateTime tm, int Delta, TDateTime& fdt, bool AsGMT);
  int CheckTimeStamp(const std::string& FName, TDateTime tm, int Delta, bool AsGMT);
  FILETIME GetLocalFileTime(const TFileList& AList, const std::string& FName);
  FILETIME GetLocalFileTime(const std::string& FName);
  bool SetTimeStamp(const std::string& FName, TDateTime ATime, bool UseGMT);
  bool SetTimeStampFromFile(const std::string& ASourceFile, const std::string& FName, bool CheckTime);

  // --- Transfers (copy error codes: 0, 257, 258, 280 to 285) ------------------------
  uint32_t CopyFile(const std::string& ASourceFile, const std::string& ADestFile);
  // Uploads ASource: from its start (STOR), or with AAppend (APPE) from the
  // size the server reports for ADestFile.
  uint32_t Flush(TStream& ASource, const std::string& ADestFile, bool AAppend);
  // Downloads ASourceFile into ADest at its current position; a download
  // shorter than the server's size is retried, never taken as complete.
  uint32_t Fill(const std::string& ASourceFile, TStream& ADest);

protected:
  void AfterClientLogin() override;
  // The working directory as last known, for the current folder.
  std::string ListingFolder(const std::string& path) const override;

private:
  void Init();
  void PrepareTls();
  void WriteLog(TLogKind Kind, const std::string& Line);
  bool JudgeCertificate(const TTlsPeerCert& Cert);
  // The remote form of a path: the start-directory part exactly as the
  // server reported it, the rest mapped.
  std::string RemotePath(const std::string& DName) const;
  // Logs "Trying to reconnect - reason", pauses and reconnects.
  bool RetryReconnect(bool UpdateList);
  void InvalidateListing() { fValidDirectoryListing = false; }
  void FillList(TFtpNameList& AList, bool Dirs) const;
  // The recursive work of DeleteEmptyDirs, DeleteTree and DirFiles, on
  // remote names (sub-directories are entered by their listed names).
  bool DeleteEmptyDirsRemote(const std::string& Remote, bool DelRoot, int& ADCount,
                             const std::function<bool()>& WasCanceled);
  bool DeleteTreeRemote(const std::string& Remote, bool DelRoot, int& FCount);
  int DirFilesRemote(const std::string& Remote);
  void ChangeDirRemote(const std::string& Remote);
  bool DeleteListed(const std::string& Remote, bool InitListing);
  // PWD as the server reports it (at most two tries, no reconnect).
  bool ReadCurrentDirRaw(std::string& Raw);

  TFileList FList;
  TTextChange CMode = tcNone;
  bool fQuotes = false;
  bool fTLS = false;
  bool fUseOpts = false;
  bool fForceUtf8 = false;
  bool fUseIPv6 = false;
  bool fUseExts = false;
  bool fUTF8 = false;
  bool fUseKeepAlive = false;
  std::atomic<bool> fAborted{false};
  std::string fDir;
  std::string fDirRaw;  // the start directory as the server reported it
  std::string fCurrentDir;
  std::string FChangeDirResponse;
  std::string fRepl;
  std::string fFingerPrint;
  TCerticateInfo fCertInfo;
  std::string fCertPwd;
  TFtpEncoding fEncoding = feUtf8;
  std::string fPeerFingerprint;
  std::string fRoot, fCert, fKey;
  std::string fTmpDir;
  std::string fIdError;
  // The code of the reply fIdError was taken from; 0 for errors of the
  // connection (time-outs, cut connections), which have no reply.
  int fIdErrorCode = 0;
  int fVerifyPeerMode = kVerifyNone;
  int fTimeOffset = 0;
  int DCount = 0;
  bool fValidDirectoryListing = false;
  int fSecureMode = 0;
  bool fCertRefused = false;  // the last handshake refused the certificate
  std::vector<TFtpListItem> fListing;  // the cached listing, unsafe names left out
  std::vector<std::string> fRefused;   // the unsafe names of that listing

  std::string fLogName;
  bool fLogActive = false;
  std::mutex fLogMutex;
};
