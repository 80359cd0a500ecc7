#pragma once
// Plain GET requests over HTTP and HTTPS (libcurl), for the update check.
// HTTPS verifies the server against the system's certificate store and its
// name; that cannot be switched off. A redirect is followed only to the same
// kind of address or from http to https: an https request never continues
// in plain text.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct THttpProxy {
  bool UseProxy = false;  // without it no proxy is used, whatever the environment says
  std::string Server;
  int Port = 0;
  std::string Username;  // sent only when both are set
  std::string Password;
};

struct THttpOptions {
  THttpProxy Proxy;
  // No byte for this long ends the request (also while connecting).
  int ReadTimeoutMs = 10000;
  // A certificate bundle to trust instead of the system store (tests with a
  // CA of their own); empty: the system store.
  std::string CaFile;
  // Set from another thread to stop a request; it then fails.
  const std::atomic<bool>* Cancel = nullptr;
  // Received bytes and the expected total (0 while unknown).
  std::function<void(int64_t Received, int64_t Total)> OnProgress;
};

struct THttpResult {
  bool Ok = false;
  bool Cancelled = false;
  long Status = 0;     // the HTTP status of the last response, 0 without one
  std::string Error;   // why it failed, for the user
};

// The whole body of Url.
THttpResult HttpGetText(const std::string& Url, const THttpOptions& Options, std::string& Body);
// Writes the body of Url into the open descriptor Fd.
THttpResult HttpGetToFd(const std::string& Url, const THttpOptions& Options, int Fd);
