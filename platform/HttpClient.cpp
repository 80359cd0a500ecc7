#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/FileSystem.h"

namespace {

constexpr long kMaxRedirects = 5;
// The longest body a text request takes: the server files of the update
// check are a few lines.
constexpr size_t kMaxTextBody = 1 << 20;

void GlobalInit() {
  static std::once_flag Once;
  std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
  void operator()(CURL* Handle) const { curl_easy_cleanup(Handle); }
};
using TCurlPtr = std::unique_ptr<CURL, TCurlDeleter>;

struct TTransfer {
  const THttpOptions* Options = nullptr;
  std::string* Text = nullptr;
  int Fd = -1;
  bool TooLong = false;
  bool WriteFailed = false;
  std::string WriteError;
};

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

int Progress(void* User, curl_off_t Total, curl_off_t Now, curl_off_t, curl_off_t) {
  auto* T = static_cast<TTransfer*>(User);
  if (T->Options->Cancel != nullptr && T->Options->Cancel->load()) return 1;
  if (T->Options->OnProgress) T->Options->OnProgress(Now, Total);
  return 0;
}

bool IsHttps(const std::string& Url) {
  return Url.size() >= 6 && curl_strnequal(Url.c_str(), "https:", 6);
}

THttpResult Get(const std::string& Url, const THttpOptions& Options, TTransfer& T) {
  GlobalInit();
  THttpResult Result;
  TCurlPtr Handle(curl_easy_init());
  if (!Handle) {
    Result.Error = "Out of memory";
    return Result;
  }
  CURL* H = Handle.get();
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  T.Options = &Options;
  const char* Protocols = IsHttps(Url) ? "https" : "http,https";
  curl_easy_setopt(H, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(H, CURLOPT_PROTOCOLS_STR, Protocols);
  curl_easy_setopt(H, CURLOPT_REDIR_PROTOCOLS_STR, Protocols);
  curl_easy_setopt(H, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(H, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(H, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(H, CURLOPT_ERRORBUFFER, ErrorBuffer);
  curl_easy_setopt(H, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(H, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(H, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!Options.CaFile.empty()) curl_easy_setopt(H, CURLOPT_CAINFO, Options.CaFile.c_str());
  // A read time-out: less than one byte a second for that long ends it. The
  // connect limit covers servers that never accept.
  long Seconds = Options.ReadTimeoutMs <= 1000 ? 1L : (Options.ReadTimeoutMs + 999) / 1000;
  curl_easy_setopt(H, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(H, CURLOPT_LOW_SPEED_TIME, Seconds);
  curl_easy_setopt(H, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Options.ReadTimeoutMs));
  if (Options.Proxy.UseProxy && !Options.Proxy.Server.empty()) {
    curl_easy_setopt(H, CURLOPT_PROXY, Options.Proxy.Server.c_str());
    if (Options.Proxy.Port > 0) curl_easy_setopt(H, CURLOPT_PROXYPORT, static_cast<long>(Options.Proxy.Port));
    if (!Options.Proxy.Username.empty() && !Options.Proxy.Password.empty()) {
      curl_easy_setopt(H, CURLOPT_PROXYUSERNAME, Options.Proxy.Username.c_str());
      curl_easy_setopt(H, CURLOPT_PROXYPASSWORD, Options.Proxy.Password.c_str());
      curl_easy_setopt(H, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  } else {
    curl_easy_setopt(H, CURLOPT_PROXY, "");
  }
  curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(H, CURLOPT_WRITEDATA, &T);
  curl_easy_setopt(H, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(H, CURLOPT_XFERINFODATA, &T);
  curl_easy_setopt(H, CURLOPT_NOPROGRESS, 0L);

  CURLcode Code = curl_easy_perform(H);
  curl_easy_getinfo(H, CURLINFO_RESPONSE_CODE, &Result.Status);
  if (Code == CURLE_OK) {
    Result.Ok = true;
    return Result;
  }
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
    Result.Error = ErrorBuffer[0] != '\0' ? ErrorBuffer : curl_easy_strerror(Code);
  }
  return Result;
}

}  // namespace

THttpResult HttpGetText(const std::string& Url, const THttpOptions& Options, std::string& Body) {
  Body.clear();
  TTransfer T;
  T.Text = &Body;
  THttpResult Result = Get(Url, Options, T);
  if (!Result.Ok) Body.clear();
  return Result;
}

THttpResult HttpGetToFd(const std::string& Url, const THttpOptions& Options, int Fd) {
  TTransfer T;
  T.Fd = Fd;
  return Get(Url, Options, T);
}
