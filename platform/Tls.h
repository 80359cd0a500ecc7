#pragma once
// TLS client connections (OpenSSL 3) for FTPS and SMTP. TLS 1.2 is the
// lowest version offered. The peer certificate is judged inside the
// handshake, so a refused server never sees a byte of application data
// (user names and passwords above all).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Socket.h"

struct ssl_ctx_st;
struct ssl_st;
struct ssl_session_st;

// The handshake or a TLS record failed.
class ETlsError : public ENetError {
public:
  explicit ETlsError(const std::string& msg) : ENetError(msg) {}
};

// The server's certificate was refused (untrusted, wrong host, or refused by
// the verification callback).
class ETlsVerifyError : public ETlsError {
public:
  explicit ETlsVerifyError(const std::string& msg) : ETlsError(msg) {}
};

// What the server presented, as the verification callback and the user see it.
struct TTlsPeerCert {
  int Version = 0;            // X.509 version as people count it (1 to 3)
  std::string SerialNumber;   // bytes as upper-case hex pairs joined by ":"
  std::string Subject;        // one-line form: /C=DE/O=Example/CN=host
  std::string Issuer;         // same form
  std::string Md5Fingerprint;     // "AB:CD:..." upper-case hex pairs
  std::string Sha1Fingerprint;
  std::string Sha256Fingerprint;
  int64_t NotBefore = 0;      // Unix seconds, UTC
  int64_t NotAfter = 0;
  // The chain leads to a trusted root and the certificate names the host.
  bool Trusted = false;
  std::string TrustError;     // the reason when not Trusted
};

// Returns true to accept the certificate. Called once per full handshake,
// before any application data is sent.
using TTlsVerifyEvent = std::function<bool(const TTlsPeerCert& cert)>;
// Returns the password of the client key file.
using TTlsPasswordEvent = std::function<std::string()>;

struct TTlsClientConfig {
  // Without OnVerify, an untrusted certificate is refused when this is set
  // and accepted when not. With OnVerify, its answer decides (it sees Trusted).
  bool VerifyPeer = true;
  std::string CaFile;    // trust anchors used beside the system store
  std::string CertFile;  // client certificate (PEM), optional
  std::string KeyFile;   // its private key (PEM), optional
  TTlsPasswordEvent OnKeyPassword;
  TTlsVerifyEvent OnVerify;
};

// One SSL_CTX: settings shared by a control connection and its data
// connections (a session can only be resumed within the same context).
class TTlsContext {
public:
  // ETlsError when the context or the client certificate cannot be set up.
  explicit TTlsContext(TTlsClientConfig config);
  ~TTlsContext();
  TTlsContext(const TTlsContext&) = delete;
  TTlsContext& operator=(const TTlsContext&) = delete;

  // true when a TLS context can be made at all.
  static bool Available();
  // The loader's text when OpenSSL cannot be loaded (loading it first);
  // empty when it can.
  static std::string LoadError();

  const TTlsClientConfig& Config() const { return config_; }
  ssl_ctx_st* Handle() const { return ctx_; }

private:
  TTlsClientConfig config_;
  ssl_ctx_st* ctx_ = nullptr;
};

using TTlsContextPtr = std::shared_ptr<TTlsContext>;
// A negotiated session, handed to a second connection to resume it.
using TTlsSessionPtr = std::shared_ptr<ssl_session_st>;

// TLS over a connected socket, which it does not own (the socket must live
// longer). Every wait is bounded by the time-out passed in.
class TTlsStream {
public:
  // Handshakes at once; serverName is sent as SNI (unless it is an address)
  // and is the name the certificate must carry. A resume session, when
  // given, is offered to the server. ETlsVerifyError when the certificate is
  // refused, ETlsError for other handshake failures, ENetTimeout, or the
  // socket's errors.
  TTlsStream(TTlsContextPtr context, TSocket& socket, const std::string& serverName,
             int timeoutMs, TTlsSessionPtr resume = nullptr);
  ~TTlsStream();
  TTlsStream(const TTlsStream&) = delete;
  TTlsStream& operator=(const TTlsStream&) = delete;

  // Up to size bytes; 0 when the peer ended the TLS session or closed the
  // connection (CleanEnd() tells which).
  size_t Read(void* data, size_t size, int timeoutMs);
  void WriteAll(const void* data, size_t size, int timeoutMs);
  // Sends close_notify (does not wait for the peer's).
  void Shutdown(int timeoutMs);
  // Bytes already decrypted and waiting to be read.
  bool HasPending() const;
  // The last Read that returned 0 saw the peer's close_notify.
  bool CleanEnd() const { return cleanEnd_; }

  // The certificate the server presented (also for a resumed session).
  const TTlsPeerCert& PeerCert() const { return peer_; }
  // The current session, for resumption by another connection (read it
  // again after some data has flowed: TLS 1.3 hands out sessions late).
  TTlsSessionPtr Session() const;
  bool SessionReused() const;
  std::string ProtocolVersion() const;  // "TLSv1.3"
  std::string CipherName() const;

  // Used by the handshake's verification hook.
  bool JudgeCertificate(void* storeContext);

private:
  void FillPeerCertFromSession();

  TTlsContextPtr context_;
  TSocket& socket_;
  ssl_st* ssl_ = nullptr;
  TTlsSessionPtr resume_;
  TTlsPeerCert peer_;
  bool refused_ = false;
  bool cleanEnd_ = false;
};
