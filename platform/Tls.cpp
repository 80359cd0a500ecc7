/*
 * Runs TLS client connections over a connected socket, calling OpenSSL through the tables of
 * LibSsl and LibCrypto. A TTlsContext comes first; a TTlsStream then handshakes in its
 * constructor, so a constructed stream is ready for Read and WriteAll. In a full handshake OpenSSL
 * calls CertVerifyCallback, which finds the stream in slot 0 of the SSL object and lets
 * JudgeCertificate fill peer_ and, on refusal, set refused_, which the constructor turns into its
 * exception. SSL_get_error also looks at the thread's error queue, so the queue is emptied before
 * each handshake, read, write and shutdown call.
 */
#include "platform/Tls.h"

#include <arpa/inet.h>
#include <string.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/OpenSsl.h"
#include "platform/SysErrors.h"

namespace {

using Clock = std::chrono::steady_clock;

// The OpenSSL error queue of this thread as one text (and emptied).
std::string TakeSslErrors() {
  // ERR_get_error removes the oldest entry and returns 0 once none is left. With nothing queued
  // the text is empty, which the handshake uses to tell a plain socket failure from a TLS one.
  const TLibCrypto& crypto = LibCrypto();
  std::string text;
  while (unsigned long e = crypto.ERR_get_error()) {
    char buf[256];
    crypto.ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

// Milliseconds left for the next wait. With a positive timeoutMs the result is at least 1: 250 ms
// left gives 250, a deadline already passed gives 1. 0 comes back only when timeoutMs is not
// positive.
int LeftMs(Clock::time_point deadline, int timeoutMs) {
  if (timeoutMs <= 0) return 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 1 ? static_cast<int>(left) : 1;
}

// Bytes 0x0A 0xFF become "0A:FF"; no bytes give an empty text.
std::string HexPairs(const unsigned char* p, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ':';
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

// Empty when the digest can't be computed. The queue is then cleared, so that this failure does
// not turn up in the text of a later error.
std::string Fingerprint(X509* cert, const EVP_MD* md) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const TLibCrypto& crypto = LibCrypto();
  if (!md || crypto.X509_digest(cert, md, buf, &len) != 1) {
    crypto.ERR_clear_error();
    return {};
  }
  return HexPairs(buf, len);
}

std::string OneLineName(const X509_NAME* name) {
  if (!name) return {};
  const TLibCrypto& crypto = LibCrypto();
  // Given no buffer, OpenSSL allocates the text itself, so it has to go back through OpenSSL's own
  // free.
  char* text = crypto.X509_NAME_oneline(name, nullptr, 0);
  if (!text) return {};
  std::string s(text);
  crypto.CRYPTO_free(text, OPENSSL_FILE, OPENSSL_LINE);
  return s;
}

// 0 stands for a missing or unreadable time. The broken-down time is UTC, hence timegm; mktime
// would shift it by the local zone.
int64_t AsnTimeToUnix(const ASN1_TIME* t) {
  struct tm tm {};
  if (!t || LibCrypto().ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  return static_cast<int64_t>(timegm(&tm));
}

TTlsPeerCert DescribeCert(X509* cert) {
  TTlsPeerCert c;
  if (!cert) return c;
  const TLibCrypto& crypto = LibCrypto();
  // The certificate encodes its version from zero, so a stored 2 is shown as 3.
  c.Version = static_cast<int>(crypto.X509_get_version(cert)) + 1;
  if (BIGNUM* bn = crypto.ASN1_INTEGER_to_BN(crypto.X509_get0_serialNumber(cert), nullptr)) {
    // BN_num_bytes
    std::string bytes(static_cast<size_t>((crypto.BN_num_bits(bn) + 7) / 8), '\0');
    crypto.BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    crypto.BN_free(bn);
    // Bits are rounded up to whole bytes: 9 bits take (9 + 7) / 8 = 2. A serial number of zero has
    // 0 bits and so no bytes; the single zero byte makes it show as "00".
    if (bytes.empty()) bytes.assign(1, '\0');
    c.SerialNumber = HexPairs(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  c.Subject = OneLineName(crypto.X509_get_subject_name(cert));
  c.Issuer = OneLineName(crypto.X509_get_issuer_name(cert));
  c.Md5Fingerprint = Fingerprint(cert, crypto.EVP_md5());
  c.Sha1Fingerprint = Fingerprint(cert, crypto.EVP_sha1());
  c.Sha256Fingerprint = Fingerprint(cert, crypto.EVP_sha256());
  c.NotBefore = AsnTimeToUnix(crypto.X509_get0_notBefore(cert));
  c.NotAfter = AsnTimeToUnix(crypto.X509_get0_notAfter(cert));
  return c;
}

// OpenSSL asks here for the password of an encrypted key; the result is the number of bytes put in
// buf, without a closing zero. An exception must not unwind through OpenSSL's C code, so it
// becomes 0, as when no handler is set.
int PasswordCallback(char* buf, int size, int /*rwflag*/, void* userdata) {
  const auto* context = static_cast<const TTlsContext*>(userdata);
  if (!context || !context->Config().OnKeyPassword || size <= 0) return 0;
  std::string pwd;
  try {
    pwd = context->Config().OnKeyPassword();
  } catch (...) {
    return 0;
  }
  int n = static_cast<int>(pwd.size() < static_cast<size_t>(size) ? pwd.size() : static_cast<size_t>(size));
  std::memcpy(buf, pwd.data(), static_cast<size_t>(n));
  // Wipes the local copy; a plain memset before the string dies could be optimised away.
  explicit_bzero(pwd.data(), pwd.size());
  return n;
}

// Replaces OpenSSL's chain check, so that our verdict (and the callback's)
// is the one the handshake acts on.
int CertVerifyCallback(X509_STORE_CTX* store, void* /*arg*/) {
  const TLibSsl& lib = LibSsl();
  auto* ssl = static_cast<SSL*>(
      LibCrypto().X509_STORE_CTX_get_ex_data(store, lib.SSL_get_ex_data_X509_STORE_CTX_idx()));
  // SSL_get_app_data
  auto* stream = ssl ? static_cast<TTlsStream*>(lib.SSL_get_ex_data(ssl, 0)) : nullptr;
  // Without a stream nobody can judge the certificate, so it is refused.
  if (!stream) return 0;
  return stream->JudgeCertificate(store) ? 1 : 0;
}

// True for a literal IPv4 or IPv6 address; the buffer has the size of the larger form.
bool IsAddress(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// ---------------------------------------------------------------------------

TTlsContext::TTlsContext(TTlsClientConfig config) : config_(std::move(config)) {
  const TLibSsl& lib = LibSsl();
  // Has to come before the first call through the tables, which need loaded libraries.
  if (!lib.Error.empty()) throw ETlsError("Cannot create a TLS context: " + lib.Error);
  LibCrypto().ERR_clear_error();
  ctx_ = lib.SSL_CTX_new(lib.TLS_client_method());
  if (!ctx_) throw ETlsError("Cannot create a TLS context: " + TakeSslErrors());
  try {
    // SSL_CTX_set_min_proto_version
    lib.SSL_CTX_ctrl(ctx_, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    lib.SSL_CTX_set_default_verify_paths(ctx_);
    // CaFile adds to the default locations, and failing to load it ends the construction.
    if (!config_.CaFile.empty() && lib.SSL_CTX_load_verify_locations(ctx_, config_.CaFile.c_str(), nullptr) != 1) {
      throw ETlsError("Cannot load the root certificates " + config_.CaFile + ": " + TakeSslErrors());
    }
    lib.SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    lib.SSL_CTX_set_cert_verify_callback(ctx_, CertVerifyCallback, nullptr);
    // The password callback must be in place before the key file is read below, since that read is
    // what calls it.
    lib.SSL_CTX_set_default_passwd_cb(ctx_, PasswordCallback);
    lib.SSL_CTX_set_default_passwd_cb_userdata(ctx_, this);
    if (!config_.CertFile.empty()) {
      if (lib.SSL_CTX_use_certificate_chain_file(ctx_, config_.CertFile.c_str()) != 1) {
        throw ETlsError("Cannot load the client certificate " + config_.CertFile + ": " + TakeSslErrors());
      }
      // Without a KeyFile the key is expected in the same PEM file as the certificate. The check
      // after loading catches a key that doesn't belong to the certificate.
      const std::string& key = config_.KeyFile.empty() ? config_.CertFile : config_.KeyFile;
      if (lib.SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
          lib.SSL_CTX_check_private_key(ctx_) != 1) {
        throw ETlsError("Cannot load the client key " + key + ": " + TakeSslErrors());
      }
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so the context is freed here.
    lib.SSL_CTX_free(ctx_);
    throw;
  }
}

TTlsContext::~TTlsContext() { LibSsl().SSL_CTX_free(ctx_); }

std::string TTlsContext::LoadError() { return LibSsl().Error; }

// Finds out by making a bare context and dropping it; a failure leaves nothing in the error queue.
bool TTlsContext::Available() {
  const TLibSsl& lib = LibSsl();
  if (!lib.Error.empty()) return false;
  SSL_CTX* ctx = lib.SSL_CTX_new(lib.TLS_client_method());
  if (!ctx) {
    LibCrypto().ERR_clear_error();
    return false;
  }
  lib.SSL_CTX_free(ctx);
  return true;
}

// ---------------------------------------------------------------------------

TTlsStream::TTlsStream(TTlsContextPtr context, TSocket& socket, const std::string& serverName,
                       int timeoutMs, TTlsSessionPtr resume)
    : context_(std::move(context)), socket_(socket) {
  // A context exists, so both libraries are loaded.
  const TLibSsl& lib = LibSsl();
  const TLibCrypto& crypto = LibCrypto();
  crypto.ERR_clear_error();
  ssl_ = lib.SSL_new(context_->Handle());
  if (!ssl_) throw ETlsError("Cannot create a TLS connection: " + TakeSslErrors());
  try {
    // SSL_set_fd doesn't hand over the descriptor: SSL_free later leaves the socket open for its
    // owner.
    lib.SSL_set_fd(ssl_, socket_.Fd());
    // Must precede SSL_connect, during which CertVerifyCallback reads this slot.
    lib.SSL_set_ex_data(ssl_, 0, this);  // SSL_set_app_data
    if (!serverName.empty()) {
      // SNI carries host names only, so an address is just set as the expected IP. A name is both
      // sent and expected; an empty one sets neither.
      if (IsAddress(serverName)) {
        crypto.X509_VERIFY_PARAM_set1_ip_asc(lib.SSL_get0_param(ssl_), serverName.c_str());
      } else {
        // SSL_set_tlsext_host_name
        lib.SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(serverName.c_str()));
        lib.SSL_set1_host(ssl_, serverName.c_str());
      }
    }
    if (resume) lib.SSL_set_session(ssl_, resume.get());
    // Kept before connecting because JudgeCertificate compares the server's certificate with the
    // one in this session.
    resume_ = std::move(resume);

    // One deadline covers the whole handshake: of 10000 ms, a first wait of 3000 leaves about 7000
    // for the next.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
      crypto.ERR_clear_error();
      int rc = lib.SSL_connect(ssl_);
      if (rc == 1) break;
      int err = lib.SSL_get_error(ssl_, rc);
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        bool ready = err == SSL_ERROR_WANT_READ ? socket_.WaitReadable(LeftMs(deadline, timeoutMs))
                                                : socket_.WaitWritable(LeftMs(deadline, timeoutMs));
        if (!ready) throw ENetTimeout("TLS handshake timed out.");
        continue;
      }
      // Saved at once, as the calls that follow may change errno.
      const int sysErr = errno;
      std::string reason = TakeSslErrors();
      // Asked first, because a refusal also reaches this point as an ordinary handshake failure
      // and would otherwise lose its own exception type.
      if (refused_) {
        throw ETlsVerifyError("Server certificate refused" +
                              (peer_.TrustError.empty() ? std::string(".") : ": " + peer_.TrustError));
      }
      if (err == SSL_ERROR_SYSCALL && reason.empty()) {
        if (sysErr == 0) throw EConnectionClosed("Connection closed by the server during the TLS handshake.");
        throw ESocketError(std::string("TLS handshake: ") + std::strerror(sysErr), SysErrorFromErrno(sysErr));
      }
      throw ETlsError("TLS handshake failed: " + (reason.empty() ? std::string("unknown error") : reason));
    }
    // A resumed handshake carries no certificate, so JudgeCertificate did not run and peer_ is
    // still empty.
    if (peer_.Sha256Fingerprint.empty()) FillPeerCertFromSession();
  } catch (...) {
    lib.SSL_free(ssl_);
    ssl_ = nullptr;
    throw;
  }
}

TTlsStream::~TTlsStream() {
  if (ssl_) LibSsl().SSL_free(ssl_);
}

// Records the certificate in peer_, then decides: a certificate equal to the resume session's is
// accepted, else OnVerify answers, else Trusted or a cleared VerifyPeer accepts. For example, a
// self-signed certificate with no OnVerify and VerifyPeer false is accepted, with Trusted false
// and TrustError filled.
bool TTlsStream::JudgeCertificate(void* storeContext) {
  const TLibCrypto& crypto = LibCrypto();
  auto* store = static_cast<X509_STORE_CTX*>(storeContext);
  const int ok = crypto.X509_verify_cert(store);
  X509* leaf = crypto.X509_STORE_CTX_get0_cert(store);
  peer_ = DescribeCert(leaf);
  peer_.Trusted = ok == 1;
  if (!peer_.Trusted) {
    peer_.TrustError = crypto.X509_verify_cert_error_string(crypto.X509_STORE_CTX_get_error(store));
  }
  crypto.ERR_clear_error();

  bool accept = false;
  X509* earlierPeer = resume_ ? LibSsl().SSL_SESSION_get0_peer(resume_.get()) : nullptr;
  if (earlierPeer && leaf && crypto.X509_cmp(earlierPeer, leaf) == 0) {
    // A second connection to a server whose certificate was already accepted
    // (the server chose not to resume): no second question.
    accept = true;
  } else if (context_->Config().OnVerify) {
    // An exception can't pass through OpenSSL's frames, so it counts as a refusal.
    try {
      accept = context_->Config().OnVerify(peer_);
    } catch (...) {
      accept = false;
    }
  } else {
    accept = peer_.Trusted || !context_->Config().VerifyPeer;
  }
  if (!accept) {
    refused_ = true;
    // When the chain was good the store holds no error, so the refusal gets one of its own; a real
    // chain error stays as it is.
    if (ok == 1) crypto.X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return false;
  }
  // Replaces the error of a chain accepted all the same; its text is already kept in TrustError.
  crypto.X509_STORE_CTX_set_error(store, X509_V_OK);
  return true;
}

// Takes the certificate from the established connection; the pointer is borrowed and not freed.
void TTlsStream::FillPeerCertFromSession() {
  const TLibSsl& lib = LibSsl();
  X509* cert = lib.SSL_get0_peer_certificate(ssl_);
  peer_ = DescribeCert(cert);
  peer_.Trusted = lib.SSL_get_verify_result(ssl_) == X509_V_OK;
}

// The time-out applies to each wait, not to the call as a whole. A read may also have to wait for
// writing, since TLS can need to send protocol messages of its own.
size_t TTlsStream::Read(void* data, size_t size, int timeoutMs) {
  const TLibSsl& lib = LibSsl();
  const TLibCrypto& crypto = LibCrypto();
  cleanEnd_ = false;
  for (;;) {
    crypto.ERR_clear_error();
    size_t got = 0;
    int rc = lib.SSL_read_ex(ssl_, data, size, &got);
    if (rc == 1) return got;
    int err = lib.SSL_get_error(ssl_, rc);
    switch (err) {
      case SSL_ERROR_WANT_READ:
        if (!socket_.WaitReadable(timeoutMs)) throw ENetTimeout();
        continue;
      case SSL_ERROR_WANT_WRITE:
        if (!socket_.WaitWritable(timeoutMs)) throw ENetTimeout();
        continue;
      case SSL_ERROR_ZERO_RETURN:
        cleanEnd_ = true;
        return 0;
      case SSL_ERROR_SYSCALL: {
        const int sysErr = errno;
        // The connection ended without a close_notify: still 0, but cleanEnd_ stays false, so a
        // caller can notice a cut-off transfer.
        if (crypto.ERR_peek_error() == 0 && (sysErr == 0 || rc == 0)) return 0;
        TakeSslErrors();
        throw ESocketError(std::string("recv: ") + std::strerror(sysErr), SysErrorFromErrno(sysErr));
      }
      default: {
        unsigned long e = crypto.ERR_peek_error();
        // OpenSSL 3 reports that same abrupt end as a protocol error with this reason, so it is
        // treated alike.
        if (ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
          crypto.ERR_clear_error();
          return 0;
        }
        throw ETlsError("TLS read failed: " + TakeSslErrors());
      }
    }
  }
}

// p and size move only after a successful write. After a wait the same bytes are offered again, as
// OpenSSL demands of a repeated write. Each wait gets the full timeoutMs.
void TTlsStream::WriteAll(const void* data, size_t size, int timeoutMs) {
  const TLibSsl& lib = LibSsl();
  const TLibCrypto& crypto = LibCrypto();
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    crypto.ERR_clear_error();
    size_t written = 0;
    int rc = lib.SSL_write_ex(ssl_, p, size, &written);
    if (rc == 1) {
      p += written;
      size -= written;
      continue;
    }
    int err = lib.SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_WANT_WRITE) {
      if (!socket_.WaitWritableOrDraining(timeoutMs)) throw ENetTimeout("Write timed out.");
      continue;
    }
    if (err == SSL_ERROR_WANT_READ) {
      if (!socket_.WaitReadable(timeoutMs)) throw ENetTimeout("Write timed out.");
      continue;
    }
    if (err == SSL_ERROR_SYSCALL && crypto.ERR_peek_error() == 0) {
      // EPIPE stands in when errno is 0, so that the exception never reports success as its cause.
      const int sysErr = errno ? errno : EPIPE;
      throw ESocketError(std::string("send: ") + std::strerror(sysErr), SysErrorFromErrno(sysErr));
    }
    if (err == SSL_ERROR_ZERO_RETURN) throw EConnectionClosed();
    throw ETlsError("TLS write failed: " + TakeSslErrors());
  }
}

// Makes at most four tries and throws no error of its own for a failed call or a wait that times
// out: it simply stops.
void TTlsStream::Shutdown(int timeoutMs) {
  const TLibSsl& lib = LibSsl();
  const TLibCrypto& crypto = LibCrypto();
  for (int i = 0; i < 4; ++i) {
    crypto.ERR_clear_error();
    int rc = lib.SSL_shutdown(ssl_);
    if (rc >= 0) break;  // our close_notify is out; the peer's is not awaited
    int err = lib.SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_WANT_WRITE && socket_.WaitWritable(timeoutMs)) continue;
    if (err == SSL_ERROR_WANT_READ && socket_.WaitReadable(timeoutMs)) continue;
    break;
  }
  crypto.ERR_clear_error();
}

// Such bytes have already left the socket, so waiting for it to become readable could stall while
// they lie here.
bool TTlsStream::HasPending() const { return LibSsl().SSL_pending(ssl_) > 0; }

TTlsSessionPtr TTlsStream::Session() const {
  const TLibSsl& lib = LibSsl();
  // get1 adds a reference, which the shared pointer's deleter gives back; the session can
  // therefore outlive this stream.
  SSL_SESSION* s = lib.SSL_get1_session(ssl_);
  if (!s) return nullptr;
  return TTlsSessionPtr(s, lib.SSL_SESSION_free);
}

bool TTlsStream::SessionReused() const { return LibSsl().SSL_session_reused(ssl_) == 1; }

std::string TTlsStream::ProtocolVersion() const { return LibSsl().SSL_get_version(ssl_); }

std::string TTlsStream::CipherName() const {
  const TLibSsl& lib = LibSsl();
  // SSL_get_cipher_name
  const char* name = lib.SSL_CIPHER_get_name(lib.SSL_get_current_cipher(ssl_));
  return name ? name : "";
}
