/*
 * Makes small controls for the task windows' forms and runs their folder, archive and drive
 * identifier prompts. The history helpers turn the box's Qt text into the program's strings and
 * back. Both pickers take one path: the current location is resolved from its volume form, the
 * dialog opens at the nearest existing folder, and the choice passes through KeepVolumeForm, so a
 * location held by volume label stays in that form. PickFolder and EditDriveIdent write to the
 * caller's string only after the user has confirmed.
 */
#include "ui/tasks/TaskDialogParts.h"

#include <QFileDialog>
#include <QLineEdit>

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/Prompts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"
#include "tasks/common/TaskDialogRules.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/common/HListBox.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/ZvUtils.h"

THistoryCombo* HistoryCombo(QWidget* Parent, const char* Name, const QString& Hint) {
  auto* Box = new THistoryCombo(Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  Box->setAccessibleName(Hint);
  Box->setToolTip(Hint);
  // Long paths widen the window when there is room; 20 characters keep the
  // dialogs within a screen of 1024 pixels.
  Box->setMinimumContentsLength(20);
  Box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return Box;
}

std::vector<std::string> HistoryItems(THistoryCombo* Box) {
  std::vector<std::string> List;
  for (const THistoryItem& Item : Box->HistoryList().Items()) List.push_back(Item.Text);
  return List;
}

// Empty text clears the edit field without entering the list. The edit text is set last, so it
// decides what the box shows.
void SetHistoryText(THistoryCombo* Box, const std::string& Text) {
  if (!Text.empty()) Box->AddItem(Text);
  Box->setEditText(ToQ(Text));
}

std::string HistoryText(const THistoryCombo* Box) { return Trim(FromQ(Box->currentText())); }

QLineEdit* UrlField(QWidget* Parent, const char* Name, const QString& AccessibleName) {
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  Edit->setReadOnly(true);
  Edit->setAccessibleName(AccessibleName);
  return Edit;
}

namespace {

// ":LABEL:" of a volume path, else empty.
std::string VolumePrefix(const std::string& Path) {
  // ":DATA:\docs" gives ":DATA:", while "C:\docs" and the unclosed ":DATA" give an empty string.
  // The search starts at 1 to pass over the leading colon.
  if (Path.size() < 3 || Path[0] != ':') return std::string();
  const size_t End = Path.find(':', 1);
  return End == std::string::npos ? std::string() : Path.substr(0, End + 1);
}

std::string KeepVolumeForm(const std::string& Original, const std::string& Chosen) {
  const std::string Prefix = VolumePrefix(Original);
  if (Prefix.empty()) return Chosen;
  const std::string Volume = MakeVolumePath(Chosen);
  // The labels must match exactly. A folder picked on another volume, or one that gets no volume
  // form, is returned as chosen.
  return VolumePrefix(Volume) == Prefix ? Volume : Chosen;
}

}  // namespace

bool PickFolder(const std::string& Title, const std::string& Current, std::string& Result) {
  std::string Start = Current.empty() ? std::string() : ResolveVolumePath(Current, false);
  if (!VolumePrefix(Start).empty()) Start.clear();  // the volume is not there
  Start = NearestExistingDir(Start, UserDocDir);
  std::string Dir = Start;
  // Dir carries the start folder in and the choice out. An accepted but empty choice counts as a
  // cancel.
  if (!SelectFolder(Title, true, false, UserDocDir, Dir) || Dir.empty()) return false;
  Result = KeepVolumeForm(Current, Dir);
  return true;
}

std::string PickArchive(QWidget* Parent, const std::string& Title, const std::string& Current,
                        const std::string& LastSource) {
  const std::string Resolved = Current.empty() ? std::string() : ResolveVolumePath(Current, false);
  std::string Folder = Resolved.empty() ? LastSource : Resolved;
  std::string Name;
  // What is not an existing folder is split: "D:\bak\a.zip" opens "D:\bak" with "a.zip" as the
  // name to select.
  if (!Folder.empty() && !DirectoryExists(Folder, true)) {
    Name = ExtractFileName(Folder);
    Folder = ExtractFileDir(Folder);
  }
  QFileDialog Dialog(Parent, ToQ(Title));
  Dialog.setObjectName(QStringLiteral("OpenZipDialog"));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  SetFileTypeItems(&Dialog, std::string(_("Zip archives|*.zip")) + "|" + _("all|*.*"));
  Dialog.setDirectory(ToQ(NearestExistingDir(Folder, UserDocDir)));
  // A name with an asterisk is a mask, not one file, so it is not preselected.
  if (!Name.empty() && Name.find('*') == std::string::npos) Dialog.selectFile(ToQ(Name));
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
  return KeepVolumeForm(Current, FromQ(Dialog.selectedFiles().first()));
}

bool EditDriveIdent(QWidget* Button, std::string& Ident) {
  std::string Text = WithDrivePlaceholder(Ident);
  if (!InputTextLine(ToTPoint(CornerPos(Button, TCorner::TopRight)), _("Folder name per volume"),
                     _("Use ? as placeholder for the volume label"), Text))
    return false;
  Text = Trim(Text);
  if (Text.empty()) return false;
  // The placeholder is applied again because the user may have deleted it from the text. True
  // means a confirmed, nonblank input, even if it equals the old one.
  Ident = WithDrivePlaceholder(Text);
  Button->setToolTip(ToQ(SafeFormat(_("Folder name per volume = %s"), {Ident})));
  return true;
}
