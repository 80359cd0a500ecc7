#pragma once
// The update check: the version file on the update server, the weekly
// automatic check on this user's weekday, the download-information file and
// the verified download of the new package.
//
// The downloaded package is never run by this program: it is handed to the
// desktop (xdg-open gives a .deb to the system's package installer) or, with
// no display, its path is printed. A download whose hash file is missing or
// does not match is deleted.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/logic/ProgramSettings.h"
#include "core/ZvSettings.h"
#include "platform/HttpClient.h"

enum TUpdateStatus { usNotAvail, usAvail, usCancel, usNoServer };

// The update source: the base address of the server files, key "Url" of
// section [Updates]. There is none unless the user or the packager sets
// one: updates normally come with the package the user installed.
inline constexpr const char* kUpdateSourceKey = "Url";
// The web pages of the help menu, keys of the same section; an entry whose
// page is not set is not shown.
inline constexpr const char* kHomePageKey = "HomePage";
inline constexpr const char* kDownloadPageKey = "DownloadPage";
inline constexpr const char* kDonatePageKey = "DonatePage";
inline constexpr const char* kUpdateVersionFile = "zv-setup-63.ver";
inline constexpr int kUpdateVersionLevel = 4;
// CheckHash values.
inline constexpr int kHashNone = 0;
inline constexpr int kHashMd5 = 1;
inline constexpr int kHashSha256 = 2;

// Candidate is newer than Current, comparing Parts dotted numbers (a missing
// part counts as 0, a part that is no number as 0).
bool IsNewerVersion(const std::string& Current, const std::string& Candidate, int Parts);
// The items of a server file: carriage returns and "|" separate them, other
// control characters are dropped.
std::vector<std::string> ServerFileItems(const std::string& Text);
// Url with the extension of its last path segment replaced by Ext.
std::string ChangeUrlExt(const std::string& Url, const std::string& Ext);
// Url begins with "https://" (any case) and names a host. The update check
// and its download use no other address: package and digest never travel
// in clear text.
bool IsHttpsAddress(const std::string& Url);
// The base address the check uses: [Updates] Url of the language and update
// file, with a final "/"; empty when none is set or it is no https address.
std::string ReadUpdateBaseUrl(const std::string& LangFileName);
// The web page under Key of [Updates] (kHomePageKey ...); empty when none is
// set or it is no https address.
std::string ReadWebPageAddress(const std::string& LangFileName, const char* Key);
// HTTP settings of every update request: the program's proxy, 10 s read
// time-out.
THttpOptions UpdateHttpOptions(const TProxyParams& Proxy);

// One check of the version file on a worker thread, started by the
// constructor. When the check is done the thread waits until it may end
// (OnCheckTerminated, asked again on every Recheck, e.g. when a progress
// window closes; without it at once), then calls OnTerminate on the worker
// thread: a window posts it on to its own thread. The owner destroys the
// object, which joins the thread.
class TUpdateThread {
public:
  using TCheckTerminated = std::function<bool()>;
  using TTerminateEvent = std::function<void(TUpdateThread&)>;

  TUpdateThread(std::string AUrl, std::string AVerName, std::string Version,
                THttpOptions Http, int ALevel, TCheckTerminated AOnTermCheck,
                TTerminateEvent AOnTerminate, bool AShowFault);
  ~TUpdateThread();
  TUpdateThread(const TUpdateThread&) = delete;
  TUpdateThread& operator=(const TUpdateThread&) = delete;

  // The result becomes usCancel; a running request stops.
  void Cancel();
  // Ends without asking OnCheckTerminated again.
  void Terminate();
  void Recheck();
  void WaitFor();

  // Valid once OnTerminate was called or WaitFor returned.
  TUpdateStatus UpdateStatus() const { return FUpdateStatus; }
  const std::string& Version() const { return FVersion; }
  const std::string& ErrorMsg() const { return FErrorMsg; }
  bool ShowFault() const { return FShowFault; }

  // The package's address and file name from the download-information file
  // (AltUrl with the extension "loc", else the version file's "loc"); false
  // when it names nothing, or names a base address that is no https one.
  // Call it after the check ended.
  bool GetDownloadInfo(std::string& AUrl, std::string& AName, const std::string& AltUrl);

private:
  void Execute();

  std::string FUrl;
  std::string FVerName;
  std::string FVersion;
  std::string FErrorMsg;
  int FLevel;
  THttpOptions FHttp;
  std::atomic<bool> FCancelled{false};
  bool FShowFault;
  TUpdateStatus FUpdateStatus = usNoServer;
  TCheckTerminated FOnTermCheck;
  TTerminateEvent FOnTerminate;

  std::mutex FMutex;
  std::condition_variable FWake;
  bool FTerminated = false;
  bool FRecheck = false;
  std::thread FThread;
};

// --- Weekly automatic check -------------------------------------------------------
// Monday 1 .. Sunday 7.
int IsoDayOfWeek(TDateTime Date);
// Today is the update weekday and at least 7 days passed since LastCheck, or
// more than 7 days passed.
bool IsUpdateCheckDue(int UpdateDay, TDateTime LastCheck, TDateTime Today);

struct TAutoCheckPlan {
  bool DayChosen = false;   // UpdateDay was 0 and got a weekday: store it (WeekDay)
  bool Due = false;         // start a check; LastUpdateCheck changed: store it (LastCheck)
  std::string CompareWith;  // the version a newer one must beat
};
// The decisions of the automatic check. RandomDay gives 1..7.
TAutoCheckPlan PlanAutoCheck(TUpdateSettings& Update, bool CheckUpdates, bool UpdateCheck,
                             TDateTime Today, const std::string& ProgramVersion,
                             const std::function<int()>& RandomDay);
// A weekday 1..7 from a random source.
int RandomUpdateDay();

// --- Download ---------------------------------------------------------------------------
// Downloads Url to FileName (under a temporary name until complete and
// verified). With CheckHash 1 or 2 the digest file beside Url ("md5",
// "sha256") must match, ignoring case; else nothing is kept. false with
// ErrorMsg on failure; an existing FileName then stays as it was.
bool DownloadWithCheck(const std::string& Url, const std::string& FileName,
                       const THttpOptions& Http, int CheckHash, std::string& ErrorMsg);

// Removes earlier downloads from Dir before a new one: the files named like
// the version file without its extension, then anything, then the
// package's extension ("zv-setup-63*.deb"). Returns how many went.
int DeleteOlderDownloads(const std::string& Dir, const std::string& VerName,
                         const std::string& PackageName);

enum class THandOver { hoOpened, hoPrinted, hoFailed };
// Gives the package to the desktop (xdg-open, waited for) when there is a
// display, else prints where it lies on Out. Message tells the user what
// happened ("Execution of update failed!" when xdg-open is missing or fails).
THandOver HandOverPackage(const std::string& FileName, std::string& Message, FILE* Out);
