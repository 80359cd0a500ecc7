/*
 * Builds the restore program's windows for a named kind of picture. The two "details" kinds give a
 * result dialog with invented errors; the others give the main window, started on the sample
 * folder or on a zip archive packed from it. The archive and the settings file share one temporary
 * folder that lasts until the program ends.
 */
#include "tools/screenshots/RestoreToolShots.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>

#include "engine/ZipWrite.h"
#include "programs/restore_tool/ui/DetailInfoDlg.h"
#include "programs/restore_tool/ui/RestoreMain.h"

namespace {

// A settings folder and a zip archive of the sample files, made once.
const QTemporaryDir& WorkDir() {
  static QTemporaryDir Dir;
  return Dir;
}

std::string SampleArchive(const std::string& Sample) {
  const std::string Archive = WorkDir().path().toStdString() + "/Daily backup.zip";
  // The initialiser of a local static runs once, so the archive is packed at the first call only.
  // A later call with another Sample gets the same archive back.
  static const bool Made = [&] {
    TZipWrite Zip(Archive, Sample, "");
    // One entry stored as it is: the list shows its own image for it.
    for (const char* Name : {"Annual report 2024.odt", "budget.ods", "notes.txt", "Invoices/March.pdf"})
      Zip.AddFile(Sample + "/" + Name, std::string(Name) != "notes.txt");
    // The directory of a zip file lists its entries, so it is written after the last of them.
    Zip.WriteDirectory();
    return true;
  }();
  (void)Made;
  return Archive;
}

}  // namespace

std::unique_ptr<QWidget> RestoreToolShot(const std::string& Kind, const std::string& SampleFolder) {
  if (Kind == "details" || Kind == "details-open") {
    auto Dialog = std::make_unique<TDetailInfoDialog>();
    Dialog->Prepare("Restore files from backup - 64-bit (6.0.0)", "3 files copied - 2 errors", iiError,
                    {"Error restoring file: /media/anna/Backup disk/Daily/Invoices/March.pdf.gze",
                     "   Error - Decryption failed: wrong password or damaged data",
                     "Error restoring file: /media/anna/Backup disk/Daily/notes.txt.gz",
                     "   Error - Data error: the file is damaged (CRC)"});
    if (Kind == "details-open") Dialog->ToggleDetails();
    return Dialog;
  }
  TRestoreStart Start;
  // "files" and "archive-folder" give 0, "schedule" gives 2, and the rest, "zip" and "directory"
  // among them, give 1.
  Start.RMode = Kind == "files" || Kind == "archive-folder" ? 0 : Kind == "schedule" ? 2 : 1;
  Start.Source = Kind == "archive-folder" ? SampleArchive(SampleFolder) : SampleFolder;
  if (Kind == "zip") {
    Start.ZipMode = true;
    Start.SingleZip = true;
    Start.ZipArchive = SampleArchive(SampleFolder);
  }
  // The settings path lies in the temporary folder, so the user's own settings file is not used.
  auto Form = std::make_unique<zvrestore::TMainForm>(WorkDir().path().toStdString() + "/ZvRestore.ini", Start);
  Form->SetTarget("/home/anna/Restored");
  // The archive opened as a folder, its inner folder showing.
  if (Kind == "archive-folder")
    if (auto* Tree = Form->findChild<QTreeView*>(QStringLiteral("ShellTree"))) Tree->expand(Tree->currentIndex());
  // One file left out shows the images of both states.
  if (auto* List = Form->findChild<QTreeWidget*>(QStringLiteral("lvFiles")))
    for (int I = 0; I < List->topLevelItemCount(); ++I)
      if (List->topLevelItem(I)->text(0) == QStringLiteral("budget.ods"))
        List->topLevelItem(I)->setCheckState(0, Qt::Unchecked);
  return Form;
}
