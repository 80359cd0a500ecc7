#pragma once
// What follows an update check: its result told, and for a newer version the
// question, the download of the package, its digest check and its hand-over
// to the desktop's package installer, after which the program ends so that
// it can be replaced. A portable copy is only offered the download page,
// when one is set ([Updates] DownloadPage).
//
// Questions and messages go through the message box. The update dialog and
// the save dialog are seams: without a window the update dialog tells the
// new version and answers "Later" (nothing is stored, the next due check
// tells it again) and the save dialog answers Cancel, so nothing blocks.
#include <cstdint>
#include <functional>
#include <string>

#include "app/logic/ProgramSettings.h"
#include "app/logic/UpdateCheck.h"

// What the update entries say while no update source is set.
std::string NoUpdateSourceText();

// Answers of the update dialog.
inline constexpr int kUpdateYes = 6;
inline constexpr int kUpdateLater = 2;
inline constexpr int kUpdateNo = 7;

// What the update dialog starts from and, on "Yes", what the user chose.
struct TUpdateChoice {
  bool CleanUpDl = false;  // delete previous downloads
  int CheckHash = kHashSha256;
};

// Where the save dialog starts: the last download folder, else
// "Zembra/Setup/" in the user's documents; the server's file name; its
// extension as the default one and in the filter.
struct TDownloadTarget {
  std::string Folder;
  std::string FileName;
  std::string DefaultExt;
  std::string Filter;
};

enum class TUpdateOutcome {
  uoNothing,         // no newer version, no server, or cancelled
  uoLater,           // asked again at the next due check
  uoDeclined,        // "No": this version is not offered again
  uoDownloadPage,    // a portable copy: the download page was opened
  uoNoDownloadPage,  // a portable copy, and no download page is set (told)
  uoNoPackage,       // the server names no package
  uoNotSaved,        // the save dialog was cancelled
  uoDownloadFailed,  // download or digest failed (told)
  uoNotInstalled,    // downloaded; the user installs it later
  uoHandOverFailed,  // the desktop could not open the package (told)
  uoPrinted,         // no display: where the package lies was printed
  uoHandedOver       // with the installer: the program is to end
};

class TUpdateInstall {
public:
  explicit TUpdateInstall(TProgramSettings& Settings);

  // ---- Seams; the defaults work without a window ----
  // The update dialog for Version: kUpdateYes (Choice then holds the
  // user's choices), kUpdateLater or kUpdateNo (ShowNeg: "No" is offered;
  // AutoClose: "Later" by itself after a while).
  std::function<int(const std::string& Version, bool ShowNeg, bool AutoClose,
                    TUpdateChoice& Choice)>
      ShowUpdateDialog;
  // The save dialog; true with FileName chosen.
  std::function<bool(const TDownloadTarget& Target, std::string& FileName)> SelectDownloadFile;
  // Progress of the download: bytes received and expected (0 unknown).
  std::function<void(int64_t Received, int64_t Total)> OnProgress;
  // HTTP settings of the requests (the program's proxy, 10 s).
  std::function<THttpOptions()> Http;
  // The download with its digest check (default DownloadWithCheck); a
  // window shows its progress under Title.
  std::function<bool(const std::string& Title, const std::string& Url, const std::string& FileName,
                     const THttpOptions& Http, int CheckHash, std::string& ErrorMsg)>
      Download;
  // Gives the package to the desktop (default: HandOverPackage, printing
  // to standard output without a display).
  std::function<THandOver(const std::string& FileName, std::string& Message)> HandOver;
  // Opens a web page in the browser (default: xdg-open).
  std::function<bool(const std::string& Url)> OpenWebPage;
  // The user's documents folder.
  std::string DocumentsDir;
  // The package is with the installer: the program ends now.
  std::function<void()> EndProgram;

  // The result of a check. IsPortable: a portable copy; StartTask: the
  // program was started to run tasks (the dialog closes by itself).
  TUpdateOutcome UpdateCheckDone(TUpdateThread& Thread, bool IsPortable, bool StartTask);
  // "Yes" to Version: fetch, verify and hand over the package.
  TUpdateOutcome DownloadAndInstall(TUpdateThread& Thread, const std::string& Version);

  // Where the save dialog starts for the server's file Name.
  TDownloadTarget DownloadTarget(const std::string& Name) const;

private:
  // The update state written with Version as the version the automatic
  // check compares with from the next start on; within this run the
  // declined version stays as it was.
  void StoreUpdateState(const std::string& Version);

  TProgramSettings& Settings;
};

// The download dialog's title for Version.
std::string DownloadTitle(const std::string& Version);
