/*
 * Runs blocking GET requests through libcurl, which is loaded at run time. Both public functions
 * fill a TTransfer with their destination, a string or a descriptor, and pass it to Get, which
 * sets up a new handle for each request. While the transfer runs, libcurl hands that TTransfer to
 * WriteBody and Progress; they deliver the data and can stop the request by their return values.
 * The flags they leave behind let Get choose the error text.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>

#include "platform/FileSystem.h"
#include "platform/Modules.h"

namespace {

constexpr long kMaxRedirects = 5;
// The longest body a text request takes: the server files of the update
// check are a few lines.
constexpr size_t kMaxTextBody = 1 << 20;

// libcurl is loaded by the first request, not with the program: the
// libraries it brings (TLS, Kerberos, LDAP and more) take longer to load
// than a whole unchanged backup run, and most runs never ask a server.
struct TCurl {
  decltype(&curl_global_init) GlobalInit = nullptr;
  decltype(&curl_easy_init) EasyInit = nullptr;
  decltype(&curl_easy_cleanup) EasyCleanup = nullptr;
  decltype(&curl_easy_setopt) EasySetopt = nullptr;
  decltype(&curl_easy_perform) EasyPerform = nullptr;
  decltype(&curl_easy_getinfo) EasyGetinfo = nullptr;
  decltype(&curl_easy_strerror) EasyStrerror = nullptr;
  std::string Error;  // why it could not be loaded; empty when it was
};

// The local static is filled once, even when several threads make the first request together. A
// failed load is kept as well: later requests get the same Error without another attempt.
const TCurl& Curl() {
  static const TCurl Api = [] {
    TCurl A;
    void* Library = LoadSystemLibrary("libcurl.so.4", A.Error);
    if (!Library) return A;
    if (!ResolveFunction(Library, "curl_global_init", A.GlobalInit) ||
        !ResolveFunction(Library, "curl_easy_init", A.EasyInit) ||
        !ResolveFunction(Library, "curl_easy_cleanup", A.EasyCleanup) ||
        !ResolveFunction(Library, "curl_easy_setopt", A.EasySetopt) ||
        !ResolveFunction(Library, "curl_easy_perform", A.EasyPerform) ||
        !ResolveFunction(Library, "curl_easy_getinfo", A.EasyGetinfo) ||
        !ResolveFunction(Library, "curl_easy_strerror", A.EasyStrerror)) {
      A.Error = "libcurl.so.4 lacks a function the program needs";
      return A;
    }
    // Reached only with all functions resolved, so an empty Error means that each pointer can be
    // called. Being inside the static's initialiser, it runs once and before any handle exists.
    A.GlobalInit(CURL_GLOBAL_DEFAULT);
    return A;
  }();
  return Api;
}

struct TCurlDeleter {
  void operator()(CURL* Handle) const { Curl().EasyCleanup(Handle); }
};
using TCurlPtr = std::unique_ptr<CURL, TCurlDeleter>;

// Shared by Get and the two callbacks. It lives on the stack of the public function, which is
// enough because EasyPerform returns only when the transfer is over. With Text set the body goes
// there, otherwise to Fd.
struct TTransfer {
  const THttpOptions* Options = nullptr;
  std::string* Text = nullptr;
  int Fd = -1;
  bool TooLong = false;
  bool WriteFailed = false;
  std::string WriteError;
};

// A return value other than the bytes offered makes libcurl end the transfer with a write error,
// so 0 means stop. The limit is checked before appending: with 1048000 bytes held, a block of 600
// would exceed 1048576 and is refused whole.
size_t WriteBody(char* Data, size_t Size, size_t Count, void* User) {
  auto* T = static_cast<TTransfer*>(User);
  size_t Bytes = Size * Count;
  if (T->Text != nullptr) {
    if (T->Text->size() + Bytes > kMaxTextBody) {
      T->TooLong = true;
      return 0;
    }
    T->Text->append(Data, Bytes);
    return Bytes;
  }
  int64_t Written = 0;
  uint32_t Err = FsWriteAll(T->Fd, Data, static_cast<int64_t>(Bytes), Written);
  if (Err != 0) {
    T->WriteFailed = true;
    return 0;
  }
  return Bytes;
}

// A non-zero return aborts the transfer. libcurl also calls this about once a second while no data
// moves, so Cancel is noticed on a stalled connection too.
int Progress(void* User, curl_off_t Total, curl_off_t Now, curl_off_t, curl_off_t) {
  auto* T = static_cast<TTransfer*>(User);
  if (T->Options->Cancel != nullptr && T->Options->Cancel->load()) return 1;
  if (T->Options->OnProgress) T->Options->OnProgress(Now, Total);
  return 0;
}

bool IsHttps(const std::string& Url) {
  return Url.size() >= 6 && strncasecmp(Url.c_str(), "https:", 6) == 0;
}

THttpResult Get(const std::string& Url, const THttpOptions& Options, TTransfer& T) {
  THttpResult Result;
  const TCurl& Api = Curl();
  if (!Api.Error.empty()) {
    Result.Error = Api.Error;
    return Result;
  }
  TCurlPtr Handle(Api.EasyInit());
  if (!Handle) {
    Result.Error = "Out of memory";
    return Result;
  }
  CURL* H = Handle.get();
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  T.Options = &Options;
  const char* Protocols = IsHttps(Url) ? "https" : "http,https";
  // The option call is variadic and converts nothing, hence the L suffixes and the casts to long
  // on numbers.
  Api.EasySetopt(H, CURLOPT_URL, Url.c_str());
  Api.EasySetopt(H, CURLOPT_PROTOCOLS_STR, Protocols);
  Api.EasySetopt(H, CURLOPT_REDIR_PROTOCOLS_STR, Protocols);
  Api.EasySetopt(H, CURLOPT_FOLLOWLOCATION, 1L);
  Api.EasySetopt(H, CURLOPT_MAXREDIRS, kMaxRedirects);
  // A status of 400 or above fails the request, so that an error page is not delivered as the
  // body.
  Api.EasySetopt(H, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  Api.EasySetopt(H, CURLOPT_NOSIGNAL, 1L);
  Api.EasySetopt(H, CURLOPT_ERRORBUFFER, ErrorBuffer);
  Api.EasySetopt(H, CURLOPT_SSL_VERIFYPEER, 1L);
  Api.EasySetopt(H, CURLOPT_SSL_VERIFYHOST, 2L);
  Api.EasySetopt(H, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!Options.CaFile.empty()) Api.EasySetopt(H, CURLOPT_CAINFO, Options.CaFile.c_str());
  // A read time-out: less than one byte a second for that long ends it. The
  // connect limit covers servers that never accept.
  long Seconds = Options.ReadTimeoutMs <= 1000 ? 1L : (Options.ReadTimeoutMs + 999) / 1000;
  Api.EasySetopt(H, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Seconds is rounded up, 1500 ms to 2, and is at least 1, since 0 would switch the check off.
  Api.EasySetopt(H, CURLOPT_LOW_SPEED_TIME, Seconds);
  Api.EasySetopt(H, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Options.ReadTimeoutMs));
  if (Options.Proxy.UseProxy && !Options.Proxy.Server.empty()) {
    Api.EasySetopt(H, CURLOPT_PROXY, Options.Proxy.Server.c_str());
    if (Options.Proxy.Port > 0) Api.EasySetopt(H, CURLOPT_PROXYPORT, static_cast<long>(Options.Proxy.Port));
    if (!Options.Proxy.Username.empty() && !Options.Proxy.Password.empty()) {
      Api.EasySetopt(H, CURLOPT_PROXYUSERNAME, Options.Proxy.Username.c_str());
      Api.EasySetopt(H, CURLOPT_PROXYPASSWORD, Options.Proxy.Password.c_str());
      Api.EasySetopt(H, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  } else {
    // An empty string, unlike an option left unset, stops libcurl from taking a proxy from the
    // environment. This also applies when UseProxy is set without a server.
    Api.EasySetopt(H, CURLOPT_PROXY, "");
  }
  Api.EasySetopt(H, CURLOPT_WRITEFUNCTION, WriteBody);
  Api.EasySetopt(H, CURLOPT_WRITEDATA, &T);
  Api.EasySetopt(H, CURLOPT_XFERINFOFUNCTION, Progress);
  Api.EasySetopt(H, CURLOPT_XFERINFODATA, &T);
  // Progress reporting is off by default; without this line Progress would not be called and
  // Cancel would have no effect.
  Api.EasySetopt(H, CURLOPT_NOPROGRESS, 0L);

  CURLcode Code = Api.EasyPerform(H);
  // Read before the outcome is judged, so that a failed request, such as one answered with 404,
  // still reports its status.
  Api.EasyGetinfo(H, CURLINFO_RESPONSE_CODE, &Result.Status);
  if (Code == CURLE_OK) {
    Result.Ok = true;
    return Result;
  }
  // The flags are tested before the general codes: a stop by WriteBody reaches this point only as
  // a write error, which does not tell a body that is too long from a failed write.
  if (Code == CURLE_ABORTED_BY_CALLBACK) {
    Result.Cancelled = true;
    Result.Error = "Cancelled";
  } else if (T.TooLong) {
    Result.Error = "The answer of the server is too long";
  } else if (T.WriteFailed) {
    Result.Error = "Error writing the downloaded file";
  } else if (Code == CURLE_OPERATION_TIMEDOUT) {
    Result.Error = "Read timed out";
  } else {
    Result.Error = ErrorBuffer[0] != '\0' ? ErrorBuffer : Api.EasyStrerror(Code);
  }
  return Result;
}

}  // namespace

// Body is emptied first because WriteBody appends, and again after a failure so that no partial
// text is left.
THttpResult HttpGetText(const std::string& Url, const THttpOptions& Options, std::string& Body) {
  Body.clear();
  TTransfer T;
  T.Text = &Body;
  THttpResult Result = Get(Url, Options, T);
  if (!Result.Ok) Body.clear();
  return Result;
}

// Fd is neither closed nor cut back here: after a failure it may hold the first part of the body.
THttpResult HttpGetToFd(const std::string& Url, const THttpOptions& Options, int Fd) {
  TTransfer T;
  T.Fd = Fd;
  return Get(Url, Options, T);
}
