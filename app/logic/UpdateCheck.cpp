/*
 * Finds out whether the update server offers a newer version, fetches the package and hands it to
 * the desktop. TUpdateThread loads the version file on its own thread and holds the result back
 * until its owner allows it; GetDownloadInfo then turns a second small server file into the
 * package address. DownloadWithCheck stores the package under its final name after the digest has
 * matched, and HandOverPackage opens it. PlanAutoCheck decides separately whether the weekly check
 * is due and which version to compare with.
 */
#include "app/logic/UpdateCheck.h"

#include <fcntl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "platform/FileDigest.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

namespace {

constexpr const char* kUpdatesSection = "Updates";

// Puts Arg in for the first "%s" as plain text, so a percent sign in Arg or elsewhere in a
// translated pattern has no effect.
std::string FormatText(const char* Pattern, const std::string& Arg) {
  std::string P = Pattern;
  size_t At = P.find("%s");
  if (At == std::string::npos) return P;
  return P.substr(0, At) + Arg + P.substr(At + 2);
}

// The dotted version as one number: every part is a base-100 digit, and a
// missing part counts as 0, so "6.4" and "6.4.0.0" compare equal.
int64_t VersionNumber(const std::string& Version, int Parts) {
  std::string Text = Version;
  int64_t Number = 0;
  for (int i = 0; i < Parts; ++i) {
    int64_t Item = Text.empty() ? 0 : ReadNextInt(Text, U'.', 0);
    // "6.4" with four parts runs 6, 604, 60400, 6040000. The order holds as long as parts stay
    // below 100; parts beyond Parts are not compared.
    Number = Number * 100 + Item;
  }
  return Number;
}

bool FetchText(const std::string& Url, const THttpOptions& Http, std::string& Text,
               std::string& ErrorMsg) {
  THttpResult R = HttpGetText(Url, Http, Text);
  if (R.Ok) return true;
  // A failure leaves a non-empty ErrorMsg; a success does not touch it.
  ErrorMsg = R.Error.empty() ? std::string("Unknown error") : R.Error;
  return false;
}

}  // namespace

bool IsNewerVersion(const std::string& Current, const std::string& Candidate, int Parts) {
  return VersionNumber(Candidate, Parts) > VersionNumber(Current, Parts);
}

std::vector<std::string> ServerFileItems(const std::string& Text) {
  std::string Clean;
  for (char C : Text) {
    // A carriage return separates items just like "|", while a line feed is dropped with the other
    // control characters: "6.5\r\nabc" becomes "6.5|abc". The unsigned cast below keeps UTF-8
    // bytes, which would be negative as signed char.
    if (C == '\r') {
      Clean += '|';
    } else if (static_cast<unsigned char>(C) >= 0x20 && C != 0x7f) {
      Clean += C;
    }
  }
  std::vector<std::string> Items;
  while (!Clean.empty()) Items.push_back(Trim(ReadNextItem(Clean, U'|')));
  return Items;
}

std::string ChangeUrlExt(const std::string& Url, const std::string& Ext) {
  size_t Slash = Url.rfind('/');
  size_t Dot = Url.rfind('.');
  // A dot before the last slash belongs to the host or a folder: "v1.2/info" becomes
  // "v1.2/info.loc", not "v1.loc".
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) {
    return Url + "." + Ext;
  }
  return Url.substr(0, Dot + 1) + Ext;
}

bool IsHttpsAddress(const std::string& Url) {
  constexpr size_t kSchemeLength = 8;  // "https://"
  // The size test comes first so that the character after the scheme exists; a slash there means
  // the host is missing.
  return Url.size() > kSchemeLength && SameText(Url.substr(0, kSchemeLength), "https://") &&
         Url[kSchemeLength] != '/';
}

std::string ReadUpdateBaseUrl(const std::string& LangFileName) {
  std::string Url = ReadWebPageAddress(LangFileName, kUpdateSourceKey);
  // File names are appended directly to this address, so it must end in a slash. An empty one
  // stays empty, which TUpdateThread takes as no server.
  if (!Url.empty() && Url.back() != '/') Url += '/';
  return Url;
}

std::string ReadWebPageAddress(const std::string& LangFileName, const char* Key) {
  const std::string Url = Trim(ReadIniString(LangFileName, kUpdatesSection, Key, ""));
  return IsHttpsAddress(Url) ? Url : std::string();
}

THttpOptions UpdateHttpOptions(const TProxyParams& Proxy) {
  THttpOptions Http;
  Http.Proxy.UseProxy = Proxy.UseProxy;
  Http.Proxy.Server = Proxy.Server;
  Http.Proxy.Port = Proxy.Port;
  Http.Proxy.Username = Proxy.Username;
  Http.Proxy.Password = Proxy.Password;
  Http.ReadTimeoutMs = 10000;
  return Http;
}

// --- TUpdateThread -----------------------------------------------------------------

TUpdateThread::TUpdateThread(std::string AUrl, std::string AVerName, std::string Version,
                             THttpOptions Http, int ALevel, TCheckTerminated AOnTermCheck,
                             TTerminateEvent AOnTerminate, bool AShowFault)
    : FUrl(std::move(AUrl)),
      FVerName(std::move(AVerName)),
      FVersion(std::move(Version)),
      FLevel(ALevel),
      FHttp(std::move(Http)),
      FShowFault(AShowFault),
      FOnTermCheck(std::move(AOnTermCheck)),
      FOnTerminate(std::move(AOnTerminate)) {
  // The requests watch this object's own flag, so the pointer must be set before the thread
  // starts. Starting it last also means that Execute finds the other members initialised.
  FHttp.Cancel = &FCancelled;
  FThread = std::thread([this] { Execute(); });
}

TUpdateThread::~TUpdateThread() {
  // Terminate ends the wait for the owner but not a request under way; call Cancel first to break
  // that off. The join means the object must not be destroyed from its own thread, for example
  // inside FOnTerminate.
  Terminate();
  WaitFor();
}

void TUpdateThread::Cancel() {
  FCancelled = true;
  // The flag stops the request, but a sleeping Execute does not test it when woken; setting
  // FRecheck makes it go round the loop and see it.
  Recheck();
}

void TUpdateThread::Terminate() {
  // Changing the flag under the mutex keeps the wake-up from falling between Execute's test and
  // its sleep.
  std::lock_guard<std::mutex> Lock(FMutex);
  FTerminated = true;
  FWake.notify_all();
}

void TUpdateThread::Recheck() {
  std::lock_guard<std::mutex> Lock(FMutex);
  FRecheck = true;
  FWake.notify_all();
}

void TUpdateThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

void TUpdateThread::Execute() {
  // Stays in force when there is no address or no version text comes back.
  FUpdateStatus = usNoServer;
  std::string Text;
  if (FUrl.empty()) {
    FErrorMsg = "Invalid IP Address";
  } else {
    FetchText(FUrl + FVerName, FHttp, Text, FErrorMsg);
  }
  std::vector<std::string> Items = ServerFileItems(Text);
  if (!Items.empty() && !Items[0].empty()) {
    if (IsNewerVersion(FVersion, Items[0], FLevel)) {
      FUpdateStatus = usAvail;
      // From here on FVersion holds the version found, no longer the one compared with.
      FVersion = Items[0];
    } else {
      FUpdateStatus = usNotAvail;
    }
  }
  if (FCancelled) FUpdateStatus = usCancel;

  // The result waits until the owner may show it.
  if (FOnTermCheck) {
    std::unique_lock<std::mutex> Lock(FMutex);
    for (;;) {
      // Cleared before asking, so a Recheck that arrives while FOnTermCheck runs is kept and the
      // wait below returns at once.
      FRecheck = false;
      if (FTerminated || FCancelled) break;
      // The callback runs without the lock; otherwise it could not call Recheck or Terminate, nor
      // wait for a thread that does.
      Lock.unlock();
      bool MayEnd = FOnTermCheck();
      Lock.lock();
      if (MayEnd) break;
      FWake.wait(Lock, [this] { return FRecheck || FTerminated; });
    }
  }
  // Asked again because a cancel may have come during the wait. FOnTerminate then runs on this
  // thread, also after Terminate.
  if (FCancelled) FUpdateStatus = usCancel;
  if (FOnTerminate) FOnTerminate(*this);
}

bool TUpdateThread::GetDownloadInfo(std::string& AUrl, std::string& AName,
                                    const std::string& AltUrl) {
  AName.clear();
  if (FUrl.empty()) {
    FErrorMsg = "Invalid IP Address";
    return false;
  }
  // The location file lies beside the version file, with the extension "loc"; AltUrl replaces the
  // place it is read from, not the package folder.
  std::string InfoUrl =
      AltUrl.empty() ? ChangeUrlExt(FUrl + FVerName, "loc") : ChangeUrlExt(AltUrl, "loc");
  std::string Text;
  FetchText(InfoUrl, FHttp, Text, FErrorMsg);
  std::vector<std::string> Items = ServerFileItems(Text);
  std::string Base = FUrl;
  if (!Items.empty()) {
    AName = Items[0];
    // One item is a file name in the server folder; with two, the first is another folder and the
    // second the name. They are joined as they stand, so that folder must bring its final slash.
    if (Items.size() > 1) {
      Base = Items[0];
      AName = Items[1];
      // A mirror in clear text would deliver package and digest unchecked.
      if (!IsHttpsAddress(Base)) {
        FErrorMsg = SafeFormat(_("The update server names an address that is not secure (https): %s"), {Base});
        AName.clear();
        return false;
      }
    }
  }
  // A name is a file of the folder, never a path that climbs out of it.
  if (AName.find('/') != std::string::npos || AName == "." || AName == "..") AName.clear();
  AUrl = Base + AName;
  return !AName.empty();
}

// --- Weekly automatic check -------------------------------------------------------

int IsoDayOfWeek(TDateTime Date) {
  // Day 0 (1899-12-30) was a Saturday.
  int64_t Day = static_cast<int64_t>(std::floor(Date));
  // Day 0 gives (0 + 5) % 7 + 1 = 6, Saturday, with Monday as 1. Adding 7 corrects the negative
  // remainder of days before 1899.
  return static_cast<int>(((Day + 5) % 7 + 7) % 7) + 1;
}

bool IsUpdateCheckDue(int UpdateDay, TDateTime LastCheck, TDateTime Today) {
  int64_t Days = static_cast<int64_t>(std::floor(Today)) - static_cast<int64_t>(std::floor(LastCheck));
  // On the chosen weekday seven days suffice; if that day was missed, any later day will do.
  return (IsoDayOfWeek(Today) == UpdateDay && Days >= 7) || Days > 7;
}

TAutoCheckPlan PlanAutoCheck(TUpdateSettings& Update, bool CheckUpdates, bool UpdateCheck,
                             TDateTime Today, const std::string& ProgramVersion,
                             const std::function<int()>& RandomDay) {
  TAutoCheckPlan Plan;
  // Done even when checks are switched off; DayChosen tells the caller that the settings changed.
  if (Update.UpdateDay < 1 || Update.UpdateDay > 7) {
    Update.UpdateDay = RandomDay();
    Plan.DayChosen = true;
  }
  if (!CheckUpdates || !UpdateCheck) return Plan;
  if (!IsUpdateCheckDue(Update.UpdateDay, Update.LastUpdateCheck, Today)) return Plan;
  Plan.Due = true;
  double TodayDate = std::floor(Today);
  // Dates the check back to the latest UpdateDay, so a late check does not shift the weekly
  // rhythm: on a Thursday (4) with UpdateDay 2 it goes back (4 - 2 + 7) % 7 = 2 days, to Tuesday.
  Update.LastUpdateCheck = TodayDate - (IsoDayOfWeek(Today) - Update.UpdateDay + 7) % 7;
  bool DeclinedStillAhead = !Update.LastCheckedVersion.empty() &&
                            !IsNewerVersion(Update.LastCheckedVersion, ProgramVersion,
                                            kUpdateVersionLevel);
  // With program 6.4 and 6.5 last checked, 6.5 is not announced again but 6.6 is. Once the program
  // is newer than that version, its own version counts.
  Plan.CompareWith = DeclinedStillAhead ? Update.LastCheckedVersion : ProgramVersion;
  return Plan;
}

int RandomUpdateDay() {
  std::random_device Source;
  return std::uniform_int_distribution<int>(1, 7)(Source);
}

// --- Download ---------------------------------------------------------------------------

bool DownloadWithCheck(const std::string& Url, const std::string& FileName,
                       const THttpOptions& Http, int CheckHash, std::string& ErrorMsg) {
  ErrorMsg.clear();
  std::string Dir = FsParentDir(FileName);
  std::string Name = FileName.substr(FileName.rfind('/') + 1);
  TFsFd Fd;
  std::string TempName;
  // The temporary file is created in the target folder so that the final rename stays on one file
  // system; an existing FileName is untouched until then.
  if (uint32_t Err = FsCreateTemp(Dir, "." + Name, 0644, Fd, TempName)) {
    ErrorMsg = SysErrorMessage(Err);
    return false;
  }
  auto Fail = [&](const std::string& Message) {
    Fd.Close();
    FsUnlink(TempName);
    ErrorMsg = Message;
    return false;
  };
  THttpResult R = HttpGetToFd(Url, Http, Fd.Get());
  if (!R.Ok) return Fail(R.Error);
  // Write errors can surface as late as the close, so its result counts before the file is
  // digested.
  if (uint32_t Err = Fd.Close()) return Fail(SysErrorMessage(Err));

  if (CheckHash == kHashMd5 || CheckHash == kHashSha256) {
    bool Md5 = CheckHash == kHashMd5;
    const char* HashName = Md5 ? "MD5" : "SHA256";
    std::string Expected;
    std::string Ignored;
    // The digest file is no part of the download's progress.
    THttpOptions DigestHttp = Http;
    DigestHttp.OnProgress = nullptr;
    // The result is not needed: a failed fetch leaves Expected empty, which is reported as a
    // missing hash file below. "app_6.5.deb" has its digest in "app_6.5.sha256".
    FetchText(ChangeUrlExt(Url, Md5 ? "md5" : "sha256"), DigestHttp, Expected, Ignored);
    Expected = Trim(Expected);
    if (Expected.empty()) {
      return Fail(FormatText(DomainText("dialogs", "%s hash file not found!"), HashName));
    }
    std::string Actual;
    uint32_t Err = FileDigestHex(TempName, Md5 ? TDigestKind::dkMd5 : TDigestKind::dkSha256, Actual);
    if (Err != 0) return Fail(SysErrorMessage(Err));
    // The whole trimmed text is compared, ignoring case, so the digest file must hold nothing but
    // the hex digest.
    if (!SameText(Actual, Expected)) {
      return Fail(FormatText(DomainText("dialogs", "%s verification failed!"), HashName));
    }
  }
  if (uint32_t Err = FsRename(TempName, FileName)) return Fail(SysErrorMessage(Err));
  return true;
}

int DeleteOlderDownloads(const std::string& Dir, const std::string& VerName,
                         const std::string& PackageName) {
  std::string Stem = VerName.substr(0, VerName.rfind('.'));
  size_t Dot = PackageName.rfind('.');
  std::string Ext = Dot == std::string::npos ? std::string() : PackageName.substr(Dot);
  // Without a stem the mask would be "*" plus the extension and hit unrelated files. "prog.ver"
  // and "prog_6.5.deb" give "prog*.deb", which matches the new package too, so this belongs before
  // the download.
  if (Stem.empty()) return 0;
  return DeleteFilesByMask(Dir, Stem + "*" + Ext);
}

THandOver HandOverPackage(const std::string& FileName, std::string& Message, FILE* Out) {
  const char* X = std::getenv("DISPLAY");
  const char* W = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  bool HaveDisplay = (X != nullptr && *X != '\0') || (W != nullptr && *W != '\0');
  if (!HaveDisplay) {
    Message = "The update package was saved as \"" + FileName + "\"; install it with the system's package tools.";
    std::fprintf(Out, "%s\n", Message.c_str());
    std::fflush(Out);
    return THandOver::hoPrinted;
  }
  // xdg-open hands the file on and ends; its exit code tells whether the
  // desktop had something to open it with.
  uint32_t Result = 0;
  try {
    TProcessHandle Child = StartProcess(std::vector<std::string>{"xdg-open", FileName},
                                        FsParentDir(FileName));
    Result = WaitForProcess(Child, 0, true);
  } catch (const EProcessError& E) {
    // A start failure without a code becomes 2, as 0 would pass for success below.
    Result = E.ErrorCode != 0 ? E.ErrorCode : 2;
  }
  if (Result != 0) {
    Message = DomainText("dialogs", "Execution of update failed!");
    return THandOver::hoFailed;
  }
  Message.clear();
  return THandOver::hoOpened;
}
