// The editor's side of the new-task wizard: the wizard's answers become the
// editor's task, saved at once under the name chosen on "Done", and the
// automatic start goes to the main window's slot.
#include "core/Translate.h"
#include "tasks/backup/WizardTask.h"
#include "ui/editor/BackupForm.h"
#include "ui/editor/SourcesPage.h"
#include "ui/editor/Wizard.h"

TModalResult TBackupForm::NewTaskFromWizard() {
  TBackupTask BuTa;
  BuTa.TargetDir = FTask.Destination;
  BuTa.FtpTarget = FTask.BuFtp;
  BuTa.FtpSettings = FTask.FtpPar;
  TWizardDialog::TLinks Links;
  Links.GetFreeAutoTask = FAutoLinks.GetFreeAutoTask;
  Links.SelectSaveName = [this](std::string& FileName) { return SelectSaveName(_("Save current task"), FileName); };
  const TModalResult Result = ShowBackupWizard(BuTa, Links, this);
  if (Result == kWizardConfigureTask) ClearTask();
  if (Result != kWizardDone) return Result;

  ClearTask();
  FTask = TaskFromWizard(BuTa);
  FSources->Reload();
  if (!WriteTask(BuTa.NewTaskName)) {
    // Not saved (the message said why): closing the editor asks, so the
    // answers are not lost without a word.
    SetEditStatus(esChanged);
    RefreshPages();
    return Result;
  }
  if (BuTa.AutoNr >= 0 && FAutoLinks.SetAutoTask) FAutoLinks.SetAutoTask(BuTa);
  RefreshPages();
  // Saved, but not yet looked at in the editor.
  SetEditStatus(esNew);
  return Result;
}
