#pragma once
// OpenSSL is loaded by its first user, not with the program: loading and
// relocating libssl and libcrypto costs every start about a millisecond,
// and most runs (a plain copy, a rerun with nothing to do) encrypt, hash
// and talk TLS never. The headers give types and constants only; every
// call goes through a table of the library's own functions.
//
// A function the headers define as a macro over another one (the
// SSL_CTX_ctrl family, the ex_data accessors, BN_num_bytes, OPENSSL_free)
// is called through the one it stands for.
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

// The functions of libcrypto the program calls.
#define ZV_LIBCRYPTO_FUNCTIONS(X)                                                                  \
  X(ASN1_INTEGER_to_BN) X(ASN1_TIME_to_tm) X(BN_bn2bin) X(BN_free) X(BN_num_bits)                  \
  X(CRYPTO_free) X(CRYPTO_memcmp) X(ERR_clear_error) X(ERR_error_string_n) X(ERR_get_error)        \
  X(ERR_peek_error) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_set_padding)     \
  X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_EncryptInit_ex)             \
  X(EVP_EncryptUpdate) X(EVP_MAC_CTX_free) X(EVP_MAC_CTX_new) X(EVP_MAC_fetch) X(EVP_MAC_final)    \
  X(EVP_MAC_free) X(EVP_MAC_init) X(EVP_MAC_update) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new)           \
  X(EVP_aes_128_ecb) X(EVP_aes_192_ecb) X(EVP_aes_256_ecb) X(EVP_get_digestbyname) X(EVP_md5)      \
  X(EVP_sha1) X(EVP_sha256) X(HMAC) X(OSSL_PARAM_construct_end)                                    \
  X(OSSL_PARAM_construct_utf8_string) X(PKCS5_PBKDF2_HMAC) X(RAND_bytes) X(X509_NAME_oneline)      \
  X(X509_STORE_CTX_get0_cert) X(X509_STORE_CTX_get_error) X(X509_STORE_CTX_get_ex_data)            \
  X(X509_STORE_CTX_set_error) X(X509_VERIFY_PARAM_set1_ip_asc) X(X509_cmp) X(X509_digest)          \
  X(X509_get0_notAfter) X(X509_get0_notBefore) X(X509_get0_serialNumber) X(X509_get_issuer_name)   \
  X(X509_get_subject_name) X(X509_get_version) X(X509_verify_cert)                                 \
  X(X509_verify_cert_error_string)

// The functions of libssl the program calls.
#define ZV_LIBSSL_FUNCTIONS(X)                                                                     \
  X(SSL_CIPHER_get_name) X(SSL_CTX_check_private_key) X(SSL_CTX_ctrl) X(SSL_CTX_free)              \
  X(SSL_CTX_load_verify_locations) X(SSL_CTX_new) X(SSL_CTX_set_cert_verify_callback)              \
  X(SSL_CTX_set_default_passwd_cb) X(SSL_CTX_set_default_passwd_cb_userdata)                       \
  X(SSL_CTX_set_default_verify_paths) X(SSL_CTX_set_verify) X(SSL_CTX_use_PrivateKey_file)         \
  X(SSL_CTX_use_certificate_chain_file) X(SSL_SESSION_free) X(SSL_SESSION_get0_peer)               \
  X(SSL_connect) X(SSL_ctrl) X(SSL_free) X(SSL_get0_param) X(SSL_get0_peer_certificate)            \
  X(SSL_get1_session) X(SSL_get_current_cipher) X(SSL_get_error) X(SSL_get_ex_data)                \
  X(SSL_get_ex_data_X509_STORE_CTX_idx) X(SSL_get_verify_result) X(SSL_get_version) X(SSL_new)     \
  X(SSL_pending) X(SSL_read_ex) X(SSL_session_reused) X(SSL_set1_host) X(SSL_set_ex_data)          \
  X(SSL_set_fd) X(SSL_set_session) X(SSL_shutdown) X(SSL_write_ex) X(TLS_client_method)

#define ZV_OPENSSL_POINTER(Name) decltype(&::Name) Name = nullptr;

struct TLibCrypto {
  ZV_LIBCRYPTO_FUNCTIONS(ZV_OPENSSL_POINTER)
  // Why the library cannot be used; empty when every function is there.
  std::string Error;
};

// libcrypto's functions; libssl's are only there when libcrypto's are.
struct TLibSsl {
  ZV_LIBSSL_FUNCTIONS(ZV_OPENSSL_POINTER)
  std::string Error;
};

#undef ZV_OPENSSL_POINTER

// "libcrypto.so.3" and "libssl.so.3", loaded by the first call (from any
// thread) and kept until the process ends. Check Error before calling
// through the table: a missing library leaves every pointer null.
const TLibCrypto& LibCrypto();
const TLibSsl& LibSsl();

// The table of the named file (a library built as libcrypto.so.3). Error
// holds the loader's text when it cannot be loaded or lacks a function.
TLibCrypto LoadLibCrypto(const char* FileName);
