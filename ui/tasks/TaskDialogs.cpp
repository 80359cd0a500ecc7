/*
 * Keeps at most one window for each kind of task and forwards the program's calls to it. Calls
 * that start, create or edit a task go through Restore, Cleanup or Verify, which make the window
 * on first use. Resetting a position or saving settings looks at the slot directly and so does not
 * create a window just for that. The slots are shared without a lock and hold Qt widgets, so calls
 * belong on the GUI thread. At the end SaveTaskDialogSettings has to run before
 * DestroyTaskDialogs, which drops the windows without writing their settings.
 */
#include "ui/tasks/TaskDialogs.h"

#include <memory>

#include "ui/tasks/Cleanup.h"
#include "ui/tasks/Restore.h"
#include "ui/tasks/Verify.h"

namespace {

// These own the windows. They have to be emptied while the QApplication still exists, since
// widgets must not outlive it; DestroyTaskDialogs does that.
std::unique_ptr<TRestoreDialog> RestoreDialog;
std::unique_ptr<TCleanUpDialog> CleanupDialog;
std::unique_ptr<TVerifyDialog> VerifyDialog;
// Held apart from the window because it can be set before the cleanup window exists.
std::function<bool(TFileTransferList&, int)> CleanupConfirm;

// The window of its kind, made with the program settings when first used.
template <class TWindow>
TWindow& Window(std::unique_ptr<TWindow>& Slot) {
  // Init runs once per window, so a later change of SettingsFileName does not reach a window
  // already made.
  if (!Slot) {
    Slot = std::make_unique<TWindow>();
    Slot->Init(SettingsFileName);
  }
  return *Slot;
}

TRestoreDialog& Restore() { return Window(RestoreDialog); }

TCleanUpDialog& Cleanup() {
  // A new window gets the confirmation here, before its first use; an existing one gets changes
  // from SetCleanupConfirmation.
  if (!CleanupDialog) Window(CleanupDialog).SetConfirm(CleanupConfirm);
  return *CleanupDialog;
}

TVerifyDialog& Verify() { return Window(VerifyDialog); }

template <class TWindow>
void ResetPositionOf(const std::unique_ptr<TWindow>& Slot) {
  if (Slot) Slot->ResetPosition();
}

// The window's settings written now, and not again when it goes.
template <class TWindow>
void SaveSettingsOf(const std::unique_ptr<TWindow>& Slot) {
  if (!Slot) return;
  // Saving comes first because ForgetIni clears the name of the settings file.
  Slot->SaveToIni();
  Slot->ForgetIni();
}

}  // namespace

TBuResult StartRestoreTask(const std::string& TaskFile, int Wait, int SelAction, TInteraction IaMode) {
  return Restore().StartRestore(TaskFile, Wait, SelAction, IaMode);
}

std::string NewRestoreTask(const std::string& BuTask) { return Restore().RestoreDir(BuTask); }

std::string EditRestoreTask(const std::string& RestFile) { return Restore().RestoreTask(RestFile); }

void ResetRestorePosition() { ResetPositionOf(RestoreDialog); }

void SaveRestoreSettings() { SaveSettingsOf(RestoreDialog); }

TBuResult StartCleanupTask(const std::string& TaskFile, int Wait, int SelAction, TInteraction IaMode) {
  return Cleanup().StartClean(TaskFile, Wait, SelAction, IaMode);
}

std::string NewCleanupTask(const std::string& BuTask) { return Cleanup().CleanUpNew(BuTask); }

std::string EditCleanupTask(const std::string& CleanFile) { return Cleanup().CleanupTask(CleanFile); }

void ResetCleanupPosition() { ResetPositionOf(CleanupDialog); }

void SaveCleanupSettings() { SaveSettingsOf(CleanupDialog); }

void SetCleanupConfirmation(std::function<bool(TFileTransferList& List, int Count)> Confirm) {
  CleanupConfirm = std::move(Confirm);
  // Without a window the stored function waits until Cleanup makes one.
  if (CleanupDialog) CleanupDialog->SetConfirm(CleanupConfirm);
}

TBuResult StartVerifyTask(const std::string& TaskFile, int Wait, int SelAction, TInteraction IaMode) {
  return Verify().StartVerify(TaskFile, Wait, SelAction, IaMode);
}

std::string VerifyBackupDir(const std::string& BuTask, const std::string& Location, const std::string& ZipBase,
                            const std::string& Compare, const std::string& DriveId, int DestMode, bool UnComp) {
  return Verify().VerifyDir(BuTask, Location, ZipBase, Compare, DriveId, DestMode, UnComp);
}

std::string VerifyBackupFtp(const TFtpParams& FtpPar, const std::string& BuTask, const std::string& Compare,
                            const std::string& DriveId) {
  return Verify().VerifyFTP(FtpPar, BuTask, Compare, DriveId);
}

std::string NewVerifyTask(const std::string& BuTask) { return Verify().VerifyNew(BuTask); }

std::string EditVerifyTask(const std::string& VerFile) { return Verify().VerifyTask(VerFile); }

void ResetVerifyPosition() { ResetPositionOf(VerifyDialog); }

void SaveVerifySettings() { SaveSettingsOf(VerifyDialog); }

std::string VerifyBackupTask(const std::string& BuTask, const TBackupTaskData& Task) {
  return Verify().VerifyBackup(BuTask, Task);
}

void SaveTaskDialogSettings() {
  SaveRestoreSettings();
  SaveCleanupSettings();
  SaveVerifySettings();
}

void DestroyTaskDialogs() {
  // The names are cleared before the windows go, or their destruction could still write the
  // settings. Afterwards the slots are empty, and a further task call would build a new window.
  if (RestoreDialog) RestoreDialog->ForgetIni();
  if (CleanupDialog) CleanupDialog->ForgetIni();
  if (VerifyDialog) VerifyDialog->ForgetIni();
  RestoreDialog.reset();
  CleanupDialog.reset();
  VerifyDialog.reset();
}
