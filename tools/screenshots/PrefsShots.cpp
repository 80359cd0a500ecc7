/*
 * Fills the preferences, utilities list, update, download and date dialogs with fixed sample data
 * and returns them unshown. Each function creates one dialog, calls its Prepare and hands
 * ownership to the caller. Paths, versions and dates are constants, so the pictures do not depend
 * on the user's own settings or the clock.
 */
#include "tools/screenshots/PrefsShots.h"

#include "core/ZvSettings.h"
#include "ui/main/AppListDlg.h"
#include "ui/main/PrefsDlg.h"
#include "ui/main/SelectDateDlg.h"
#include "ui/main/UpdateDlg.h"

std::unique_ptr<QWidget> PrefsDialogShot(int Page) {
  auto Dialog = std::make_unique<TPrefsDialog>();
  TZvSettings S;
  // The defaults come first; the assignments below replace single values in them.
  DefaultSettings(S);
  S.Directories.TaskDir = "/home/anna/Backup tasks/";
  S.Directories.LogDir.clear();
  S.StartSettings.ProxySettings = {true, "proxy.example-company.com", "anna.schneider", "secret", 3128};
  S.OtherSettings.DefaultTask = "/home/anna/Documents/Zembra/Documents daily.buj";
  S.LogSettings.LogDelSettings = {2, 4, 1, 0};
  S.PrinterSettings.FontName = "DejaVu Sans Mono";
  // The places are set before Prepare, which is then called with the finished settings.
  Dialog->Places().DefTaskDir = "/home/anna/Documents/Zembra/";
  Dialog->Places().SettingsFolder = "/home/anna/.config/Zembra6/";
  Dialog->Places().TempDir = "/var/tmp/Zv-1000/";
  Dialog->Places().DocDir = "/home/anna/Documents/";
  // Folders that do not exist keep the applications installed on this machine out of the picture.
  Dialog->Places().Verb = {"/nonexistent/apps", "/nonexistent/machine"};
  Dialog->Prepare(Page, S);
  return Dialog;
}

std::unique_ptr<QWidget> AppListDialogShot() {
  auto Dialog = std::make_unique<TAppListDialog>();
  TAppList List;
  List.AddApp("Disk usage analyser", "/usr/bin/baobab");
  List.AddApp("Check the backup disk", "/home/anna/bin/check-backup-disk.sh --verbose");
  List.AddApp("Terminal", "/usr/bin/gnome-terminal");
  Dialog->Prepare("Edit list of utility programs", "/usr/bin/", List);
  return Dialog;
}

std::unique_ptr<QWidget> UpdateDialogShot() {
  auto Dialog = std::make_unique<TUpdateDialog>();
  Dialog->Prepare("6.3.14.0", true, false, true, 2);
  return Dialog;
}

std::unique_ptr<QWidget> DownloadShot() {
  auto Dialog = std::make_unique<TDownload>();
  Dialog->Prepare("Download Zembra Version 6.3.14.0",
                  "https://updates.zembra.example/zembra/download/zembra_6.3.14_amd64.deb",
                  "/home/anna/Documents/Zembra/Setup/zembra_6.3.14_amd64.deb");
  // Leaves the bar partly filled: 4200000 of 9800000 bytes is about 43 percent.
  Dialog->SetProgress(4200000, 9800000);
  return Dialog;
}

std::unique_ptr<QWidget> SelectDateDialogShot(bool Relative) {
  auto Dialog = std::make_unique<TSelectDateDialog>();
  TDateTime Now = 0;
  EncodeDateTime(2026, 12, 13, 10, 30, 0, 0, Now);
  // TDateTime counts in days, so Now - 30 is 13 November 2026, 10:30.
  Dialog->Prepare("Delete old log files", TDateSelection{Relative ? 2 : 0, 3, 1, Now - 30}, Now);
  return Dialog;
}
