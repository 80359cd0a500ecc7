/*
 * Chooses a log file and shows it in the shared text viewer. ShowProt does the showing and
 * remembers the name; ShowLog, ProtView and ShowOtherLog settle which name it gets, and the first
 * two ask the user when the file is missing. The remembered name, lastLogFile_, decides what
 * ProtView opens and what DeleteCurrentLog removes, with the program's own log as the fallback.
 */
#include "ui/main/LogView.h"

#include <QFileDialog>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/ShowMemo.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"

namespace {

// Where a log is looked for first: the log folder of the settings.
std::string LogFolder() {
  if (!ProgLogFile.empty()) return ExtractFilePath(ProgLogFile);
  return GetSettingsDir();
}

// The suffix takes the place of %s, so the first entry's pattern becomes *.log.
std::string LogFilter() { return SafeFormat(_("Log files|*.%s|all|*.*"), {std::string("log")}); }

}  // namespace

bool TLogView::ShowProt(const std::string& LogName, bool AllowEdit, bool Modal) {
  const std::string Name = LogName.empty() ? ProgLogFile : LogName;
  if (Name.empty() || !FileExists(Name, true)) return false;
  // The viewer is shared by the whole program, so a text still on show is closed before the new
  // one opens.
  CloseLogView();
  // A section begins with the header line of a run.
  TShowTextCall Call = LogFileCall(MakeWindowCaption(_("Show log file"), ""), Name, "Zembra -");
  Call.DlgType = Modal ? stModal : stShow;
  Call.Buttons = {sbOpen, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage};
  if (AllowEdit) Call.Buttons.Include(sbErase);
  ShowTextFile(Call, ZvSettings.PrinterSettings);
  // Remembered only after the existence check, so a call that shows nothing leaves the current log
  // as it was.
  lastLogFile_ = Name;
  return true;
}

bool TLogView::ShowLog(QWidget* Parent, const std::string& LogName, bool Modal) {
  std::string Name = LogName.empty() ? ProgLogFile : LogName;
  if (Name.empty() || !FileExists(Name, true)) {
    const int Answer = ButtonSelectDialog(
        _("View log"), std::string(_("Log file not found: ")) + "\r\n" + Name + "\r\n" + _("Show other log file?"),
        mtConfirmation, {}, {_("Select"), _("Default")}, "", 0, 0, "");
    // 0 is "Select" and 1 is "Default"; any other answer counts as cancelling.
    if (Answer == 0) {
      Name = SelectLogFile(Parent, _("Load log"));
      if (Name.empty()) return false;
    } else if (Answer == 1) {
      Name = ProgLogFile;
    } else {
      return false;
    }
  }
  // The log chosen as a substitute can be missing too, for instance when ProgLogFile is empty;
  // ShowProt then returns false.
  if (ShowProt(Name, true, Modal)) return true;
  InfoDialog(_("No log available!"));
  return false;
}

void TLogView::ProtView(QWidget* Parent, bool CheckMode, bool AllowEdit, bool LogOpen) {
  std::string Name = lastLogFile_.empty() ? ProgLogFile : lastLogFile_;
  if (Name.empty() || !FileExists(Name, true)) {
    const int Answer = ButtonSelectDialog(
        _("Show log"), std::string(_("Log file not found: ")) + "\r\n" + Name + "\r\n" + _("Show other log file?"),
        mtConfirmation, {}, {_("Select"), _("Default")}, "", 0, 0, "");
    if (Answer == 0) {
      Name = SelectLogFile(Parent, _("Load log"));
      if (Name.empty()) return;
    } else if (Answer == 1) {
      Name = ProgLogFile;
    } else {
      return;
    }
  }
  // CheckMode without an open log skips ShowProt through the short circuit, so no viewer opens and
  // lastLogFile_ stays unchanged.
  if ((CheckMode && !LogOpen) || !ShowProt(Name, AllowEdit)) InfoDialog(_("No log available!"));
}

std::string TLogView::SelectLogFile(QWidget* Parent, const std::string& Title) {
  QFileDialog Dialog(Parent, ToQ(Title), ToQ(LogFolder()));
  Dialog.setObjectName(QStringLiteral("dlgSelectLogFile"));
  Dialog.setFileMode(QFileDialog::ExistingFile);
  Dialog.setDefaultSuffix(QStringLiteral("log"));
  SetFileTypeItems(&Dialog, LogFilter());
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
  return FromQ(Dialog.selectedFiles().first());
}

void TLogView::ShowOtherLog(QWidget* Parent) {
  const std::string Name = SelectLogFile(Parent, _("Load log"));
  if (!Name.empty()) ShowProt(Name, true);
}

void TLogView::DeleteCurrentLog(TPoint Pos) {
  // A remembered log that has since vanished gives way to the program's log here, while ProtView
  // asks the user instead.
  const std::string Name = !lastLogFile_.empty() && FileExists(lastLogFile_, true) ? lastLogFile_ : ProgLogFile;
  if (Name.empty() || !FileExists(Name, true)) {
    ErrorDialogAt(Pos, _("No log available!"), dmActiveForm);
    return;
  }
  if (!ConfirmDialogAt(Pos, SafeFormat(_("Delete log file \"%s\"?"), {ExtractFileName(Name)}), mbYes,
                       dmActiveForm)) {
    return;
  }
  // The viewer must not keep showing, or write back, a file that is gone.
  if (TextViewer() && TextViewer()->TextName() == Name) CloseLogView();
  DeleteFile(Name);
  // The deleted log may have been the program's own, so its file is looked for again before it
  // becomes the current log; otherwise none is left.
  lastLogFile_ = !ProgLogFile.empty() && FileExists(ProgLogFile, true) ? ProgLogFile : std::string();
}

void TLogView::UpdateLogView() {
  if (TShowTextDialog* Viewer = TextViewer()) Viewer->ReloadText();
}

void TLogView::CloseLogView() {
  if (TShowTextDialog* Viewer = TextViewer(); Viewer && Viewer->isVisible()) Viewer->close();
}
