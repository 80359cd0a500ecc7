/*
 * Turns the result of a finished update check into messages and, for a newer version, into a
 * download that ends with the package handed over. UpdateCheckDone is the entry: it sorts out the
 * results that need no action and treats a portable copy apart, and only a "Yes" leads on to
 * DownloadAndInstall. Each dialog and outside action on that path is a replaceable function set up
 * in the constructor. The folder, clean-up and digest choices live in the shared program settings,
 * so what one update chose is the starting point of the next.
 */
#include "app/logic/UpdateInstall.h"

#include <cstdio>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "core/ZvSettings.h"

namespace {

std::string Titled(const std::string& Text) {
  return std::string(_("Software update")) + "|" + Text;
}

std::string AvailableText(const std::string& Version) {
  return SafeFormat(_("There is an update available to\r\nZembra Version %s"), {Version});
}

// True only when xdg-open could be started and exited with 0; a failed start counts as not opened,
// which lets UpdateCheckDone show the address instead.
bool OpenWithDesktop(const std::string& Url) {
  try {
    TProcessHandle Child = StartProcess(std::vector<std::string>{"xdg-open", Url}, std::string());
    return WaitForProcess(Child, 0, true) == 0;
  } catch (const EProcessError&) {
    return false;
  }
}

}  // namespace

std::string NoUpdateSourceText() {
  return Titled(std::string(_("No update source is set.")) + "\r\n" +
                _("Updates come with the package you installed. To check a source of your own, "
                  "enter its https address under Preferences > Program start."));
}

std::string DownloadTitle(const std::string& Version) {
  return SafeFormat(_("Download Zembra Version %s"), {Version});
}

// OnProgress and EndProgram stay empty here, so EndProgram is tested before it is called. The Http
// default reads the proxy settings at each call, so a proxy changed after construction counts for
// the next download.
TUpdateInstall::TUpdateInstall(TProgramSettings& ASettings) : Settings(ASettings) {
  ShowUpdateDialog = [](const std::string& Version, bool, bool, TUpdateChoice&) {
    InfoDialog(Titled(AvailableText(Version)));
    return kUpdateLater;
  };
  SelectDownloadFile = [](const TDownloadTarget&, std::string&) { return false; };
  Http = [] { return UpdateHttpOptions(ZvSettings.StartSettings.ProxySettings); };
  HandOver = [](const std::string& FileName, std::string& Message) {
    return HandOverPackage(FileName, Message, stdout);
  };
  Download = [](const std::string&, const std::string& Url, const std::string& FileName,
                const THttpOptions& Options, int CheckHash, std::string& ErrorMsg) {
    return DownloadWithCheck(Url, FileName, Options, CheckHash, ErrorMsg);
  };
  OpenWebPage = OpenWithDesktop;
  DocumentsDir = GetUserDocumentsDir();
}

// LastCheckedVersion is kept aside across the save and put back. With "6.2" declined and "6.3"
// passed in, "6.3" goes to SaveUpdateInfo while this run continues with "6.2".
void TUpdateInstall::StoreUpdateState(const std::string& Version) {
  const std::string Declined = Settings.Update.LastCheckedVersion;
  Settings.SaveUpdateInfo(Version);
  Settings.Update.LastCheckedVersion = Declined;
}

// With no stored folder, documents in "/home/u/Documents" and the name "zv-setup-63.deb", the
// folder is "/home/u/Documents/Zembra/Setup/" and the untranslated filter
// "Applications|*.deb|all|*.*". A name without an extension gets the mask "*".
TDownloadTarget TUpdateInstall::DownloadTarget(const std::string& Name) const {
  TDownloadTarget Target;
  Target.Folder = Settings.Update.DownloadDir;
  if (Target.Folder.empty()) {
    Target.Folder = AddPathDelimiter(AddPathDelimiter(DocumentsDir) + "Zembra/Setup");
  }
  Target.FileName = Name;
  Target.DefaultExt = GetFileExtNoDot(Name);
  const std::string Mask = Target.DefaultExt.empty() ? "*" : "*." + Target.DefaultExt;
  Target.Filter = std::string(_("Applications")) + "|" + Mask + "|" + _("all") + "|*.*";
  return Target;
}

// Call it once the check has ended, as it reads the thread's results. Without ShowFault, a missing
// update or server passes silently.
TUpdateOutcome TUpdateInstall::UpdateCheckDone(TUpdateThread& Thread, bool IsPortable,
                                               bool StartTask) {
  switch (Thread.UpdateStatus()) {
    case usNotAvail:
      if (Thread.ShowFault()) InfoDialog(Titled(_("There is no new update available!")));
      return TUpdateOutcome::uoNothing;
    case usNoServer:
      if (Thread.ShowFault()) {
        InfoDialog(Titled(std::string(_("Update server is not available!")) + "\r\n" +
                          Thread.ErrorMsg()));
      }
      return TUpdateOutcome::uoNothing;
    case usCancel:
      return TUpdateOutcome::uoNothing;
    case usAvail:
      break;
  }
  const std::string Version = Thread.Version();
  if (IsPortable) {
    // Nothing is stored: the question comes again at the next due check.
    const std::string DownloadPage = ReadWebPageAddress(Settings.LangFile, kDownloadPageKey);
    if (DownloadPage.empty()) {
      InfoDialog(Titled(AvailableText(Version) + "\r\n" +
                        _("No download page is set: get the new version where you got this copy.")));
      return TUpdateOutcome::uoNoDownloadPage;
    }
    if (!ConfirmDialog(Titled(AvailableText(Version) + "\r\n" +
                              _("Download updated portable version as zip file?")))) {
      return TUpdateOutcome::uoLater;
    }
    // The outcome stays uoDownloadPage when the browser fails; the user then gets the address to
    // open by hand.
    if (!OpenWebPage(DownloadPage)) InfoDialog(Titled(DownloadPage));
    return TUpdateOutcome::uoDownloadPage;
  }
  // The dialog works on a copy: its changes reach the settings only on "Yes" and are dropped on
  // any other answer.
  TUpdateChoice Choice{Settings.Update.CleanUpDl, Settings.Update.CheckHash};
  switch (ShowUpdateDialog(Version, !Thread.ShowFault(), StartTask, Choice)) {
    case kUpdateNo:
      // Saved directly rather than through StoreUpdateState, which would restore the previously
      // declined version.
      Settings.SaveUpdateInfo(Version);
      return TUpdateOutcome::uoDeclined;
    case kUpdateYes:
      Settings.Update.CleanUpDl = Choice.CleanUpDl;
      Settings.Update.CheckHash = Choice.CheckHash;
      return DownloadAndInstall(Thread, Version);
    // Any answer besides "Yes" and "No" counts as "Later", and nothing is saved.
    default:
      return TUpdateOutcome::uoLater;
  }
}

TUpdateOutcome TUpdateInstall::DownloadAndInstall(TUpdateThread& Thread,
                                                  const std::string& Version) {
  std::string Url;
  std::string Name;
  // The empty third argument selects the "loc" file beside the version file.
  if (!Thread.GetDownloadInfo(Url, Name, std::string())) {
    // The user said "Yes": that nothing comes of it is told.
    InfoDialog(Titled(std::string(_("Update server is not available!")) + "\r\n" +
                      Thread.ErrorMsg()));
    StoreUpdateState(Version);
    return TUpdateOutcome::uoNoPackage;
  }
  std::string FileName;
  // An accepted dialog with an empty file name is treated like a cancelled one.
  if (!SelectDownloadFile(DownloadTarget(Name), FileName) || FileName.empty()) {
    StoreUpdateState(Version);
    return TUpdateOutcome::uoNotSaved;
  }
  Settings.Update.DownloadDir = ExtractFilePath(FileName);
  // Clean-up must precede the download: the new package can match the same pattern, such as
  // "zv-setup-63*.deb", and would be deleted with the old ones.
  if (Settings.Update.CleanUpDl) {
    DeleteOlderDownloads(Settings.Update.DownloadDir, kUpdateVersionFile, Name);
  }
  THttpOptions Options = Http();
  Options.OnProgress = OnProgress;
  std::string Error;
  if (!Download(DownloadTitle(Version), Url, FileName, Options, Settings.Update.CheckHash, Error)) {
    ErrorDialog(Titled(SafeFormat(_("Error on downloading update (%s)\r\nfrom \"%s\"\r\nto \"%s\""),
                                  {Error, Url, FileName})));
    StoreUpdateState(Version);
    return TUpdateOutcome::uoDownloadFailed;
  }
  if (!ConfirmDialog(Titled(_("Download was successful!\r\nDo you want to proceed with "
                              "installation of update right now?")))) {
    StoreUpdateState(Version);
    return TUpdateOutcome::uoNotInstalled;
  }
  std::string Message;
  switch (HandOver(FileName, Message)) {
    case THandOver::hoFailed:
      ErrorDialog(Titled(Message));
      return TUpdateOutcome::uoHandOverFailed;
    case THandOver::hoPrinted:
      // Installed by hand: the program goes on meanwhile.
      StoreUpdateState(Version);
      return TUpdateOutcome::uoPrinted;
    case THandOver::hoOpened:
      break;
  }
  // The state is stored before EndProgram, since nothing after that call can be relied on to run.
  // Without an EndProgram, the caller learns from uoHandedOver that the program is to end.
  StoreUpdateState(Version);
  if (EndProgram) EndProgram();
  return TUpdateOutcome::uoHandedOver;
}
