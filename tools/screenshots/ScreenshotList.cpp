#include "tools/screenshots/ScreenshotList.h"

#include "ui/common/Anzeige.h"
#include "ui/common/LogonDlg.h"
#include "ui/common/PwdDlg.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/StatWind.h"
#include "ui/common/ShowMessageDlg.h"

namespace {

// A message box set up as a call of logic would set it up.
std::unique_ptr<QWidget> MessageBox(const char* Text, int Delay, TMsgDialogType Type, TMsgDlgBtn Default) {
  auto Box = std::make_unique<TShowMsgDialog>();
  Box->Prepare(Text, Delay, Type, Default);
  return Box;
}

// The progress window in the middle of a run, or at its end.
std::unique_ptr<QWidget> ProgressWindow(bool End) {
  auto Window = std::make_unique<TZeigFortschritt>();
  Window->WriteVersion("Zembra 6.0.0", "User name: ann");
  Window->ShowProgress("Documents daily", "Destination", "/media/ann/backup/Documents/daily/2024-05-01",
                       TProgressOptions{poBackup, poAction, poMinimize, poPause}, 0, -1, false);
  Window->SetSourceType(ssFile);
  Window->SetAction(acCompress);
  Window->UpdatePrompt(ssFile, "", "/home/ann/Documents/reports/2024/quarterly/Q1-sales-and-forecast.ods", 3 << 20);
  Window->SetStepProgress(42);
  Window->SetTotalProgress(63);
  Window->SetTotalAmount("1,024 files");
  Window->SetSpeed("12.4 MB/s");
  Window->SetElapsedTime(95.0 / 86400);
  Window->WriteStatus(1, "640 of 1,024 files copied (1.20 GB of 1.91 GB)");
  Window->WriteStatus(2, "Synchronizing: 3 files deleted");
  Window->UpdateView();
  if (End)
    Window->ShowStatus(psError, "Backup completed", "2 errors during backup - 1,022 of 1,024 files copied",
                       "Warning: There were errors during synchronization!", kStatusColorFailed, -1);
  return Window;
}

// The one list: a window added to ui/ gets a line here.
const std::vector<TScreenshot> kScreenshots = {
    {"TShowMsgDialog-Information", [] { return MessageBox("The backup has finished.\r\n1024 files were copied.", 0, mdtInformation, mbOK); }},
    {"TShowMsgDialog-Warning", [] { return MessageBox("The destination is almost full.", 0, mdtWarning, mbOK); }},
    {"TShowMsgDialog-Error", [] { return MessageBox("Could not open the log file|Access denied (/var/log/zembra/daily.log)", 0, mdtError, mbOK); }},
    {"TShowMsgDialog-Confirm", [] { return MessageBox("No encryption password specified!\r\nContinue backup without encryption?", 0, mdtConfirm, mbYes); }},
    {"TShowMsgDialog-ConfirmCancel", [] { return MessageBox("Stop the running backup?", 0, mdtConfirmCancel, mbYes); }},
    {"TShowMsgDialog-ConfirmError", [] { return MessageBox("The archive is damaged.\r\nRestore the readable files?", 0, mdtConfirmError, mbCancel); }},
    {"TShowMsgDialog-ConfirmRetry", [] { return MessageBox("The destination drive is not ready.", 0, mdtConfirmRetry, mbRetry); }},
    {"TShowMsgDialog-ConfirmYesNo", [] { return MessageBox("Save the changes to the task \"daily\"?", 0, mdtConfirmYesNo, mbNo); }},
    {"TShowMsgDialog-Custom", [] { return MessageBox("Name of the user on the FTP server", 0, mdtCustom, mbOK); }},
    {"TPasswordDialog", [] {
       auto Dialog = std::make_unique<TPasswordDialog>();
       Dialog->Prepare("File encryption", "Password for the encrypted archive\r\n/media/backup/daily/2024-05-01.zip:", true);
       return Dialog;
     }},
    {"TLogonDialog", [] {
       auto Dialog = std::make_unique<TLogonDialog>();
       Dialog->Prepare("Connect to nas.local", "The share //nas.local/backup needs a user name and a password.", true, "backup");
       return Dialog;
     }},
    {"TSelectDialog", [] {
       auto Dialog = std::make_unique<TSelectDialog>();
       Dialog->Prepare("", "An automatic backup is running!\r\nDo you really want to cancel?", mtConfirmation,
                       TFontStyles{fsBold}, {"Only current", "Cancel all"}, "", 0, 0, "Continue");
       return Dialog;
     }},
    {"TSelectDialog-Rows", [] {
       auto Dialog = std::make_unique<TSelectDialog>();
       Dialog->Prepare("Restore", "The file \"/home/ann/Documents/report.odt\" exists already.", mtWarning,
                       TFontStyles{}, {"Overwrite", "Keep both", "Skip", "Overwrite all", "Skip all"},
                       "Do the same for every further conflict of this restore", 0, 256 + 1, "");
       return Dialog;
     }},
    {"TStatusWindow", [] {
       auto Window = std::make_unique<TStatusWindow>();
       Window->ShowStatus(kDefaultDialogPos, "FTP connection", "Connecting to ftp.example.org (port 21) ...", true, 10);
       Window->SetInfo("/backup/ann/Documents/daily");
       return Window;
     }},
    {"TStatusWindow-Bar", [] {
       auto Window = std::make_unique<TStatusWindow>();
       Window->ShowStatus(kDefaultDialogPos, "Scan", "Scanning the source folders", false, -1);
       Window->SetInfo("/home/ann/Pictures/2023/holidays/Lisbon");
       Window->SetProgress(35);
       return Window;
     }},
    {"TZeigFortschritt", [] { return ProgressWindow(false); }},
    {"TZeigFortschritt-End", [] { return ProgressWindow(true); }},
};

}  // namespace

const std::vector<TScreenshot>& Screenshots() { return kScreenshots; }
