#pragma once
// The FTP settings of a restore or verify task pointed at a test server on
// 127.0.0.1; with a fingerprint, explicit FTPS that checks the server's
// certificate against it.
#include <cstdint>
#include <string>

#include "transfer/FtpParams.h"

namespace zvrestore {

struct TServerInfo {
  uint16_t Port;
  std::string User, Password, Directory, Fingerprint;
};

inline void SetServer(TFtpParams& P, const TServerInfo& S) {
  P.Host = "127.0.0.1";
  P.Port = S.Port;
  P.Username = S.User;
  P.Password = S.Password;
  P.Directory = S.Directory;
  P.ConnTimeout = 10000;
  P.ResponseTimeOut = 10000;
  if (!S.Fingerprint.empty()) {
    P.SecureMode = 1;
    P.CertVerify = 2;
    P.Fingerprint = S.Fingerprint;
  }
}

}  // namespace zvrestore
