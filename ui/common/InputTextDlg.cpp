/*
 * Asks for one text in an editable combo box whose list holds the earlier entries. The history
 * comes from the caller through SetHistory or from an INI section bound by LoadFromIni. Either way
 * the combo box itself is the store: History reads it out, and the destructor saves it when a
 * section is bound. Execute runs Prepare, places and shows the dialog, and adds the text to the
 * list only on OK.
 */
#include "ui/common/InputTextDlg.h"

#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/StringUtils.h"
#include "ui/common/CharTableDlg.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/HListBox.h"
#include "ui/common/UiTexts.h"

namespace {

constexpr int kDropDownCount = 15;

}  // namespace

TInputTextDialog::TInputTextDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TInputTextDialog"));
  Descriptor = NewTextLabel(this, "Descriptor", true);
  TextFeld = new QComboBox(this);
  TextFeld->setObjectName(QStringLiteral("TextFeld"));
  TextFeld->setEditable(true);
  // Enter must not add the text to the list by itself; Execute does that through AddComboHistory
  // once the answer is OK.
  TextFeld->setInsertPolicy(QComboBox::NoInsert);
  TextFeld->setMaxVisibleItems(kDropDownCount);
  // Long history entries do not widen the box with this policy; Prepare derives the window's width
  // from the text being edited.
  TextFeld->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Typing "ab" is not completed to "Abc", so the letters the user typed keep their case.
  TextFeld->completer()->setCaseSensitivity(Qt::CaseSensitive);
  TextFeld->completer()->setCompletionMode(QCompleter::InlineCompletion);
  Descriptor->setBuddy(TextFeld);
  CharTabBtn = NewDialogButton(this, "CharTabBtn", false, mrNone);
  OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  connect(CharTabBtn, &QPushButton::clicked, this, &TInputTextDialog::ShowCharTable);

  QHBoxLayout* Buttons = NewButtonRow("layButtons", {CharTabBtn}, {OKBtn, CancelBtn});
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  Main->addWidget(Descriptor);
  Main->addWidget(TextFeld);
  Main->addStretch(1);
  Main->addLayout(Buttons);
  setTabOrder(TextFeld, CharTabBtn);
  setTabOrder(CharTabBtn, OKBtn);
  setTabOrder(OKBtn, CancelBtn);

  defWidth = ScaleByMonitor(311, this);
  SetTexts();
}

TInputTextDialog::~TInputTextDialog() {
  // Without both names no history is bound and nothing is written. The answer is not looked at
  // here: after Cancel the list is saved too, without the text that was typed.
  if (FIniName.empty() || FIniSection.empty()) return;
  SaveComboHistory(FIniName, FIniSection, true, TextFeld, -1, false);
}

void TInputTextDialog::SetTexts() {
  setWindowTitle(FTitel.isEmpty() ? ZvTr("Edit text") : FTitel);
  CharTabBtn->setText(ZvTr("Character table"));
  OKBtn->setText(ZvTr("OK"));
  CancelBtn->setText(ZvTr("Cancel"));
}

void TInputTextDialog::Retranslate() { SetTexts(); }

void TInputTextDialog::LoadFromIni(const std::string& AIniName, const std::string& AIniSection) {
  FIniName = AIniName;
  FIniSection = AIniSection;
  if (FIniName.empty() || FIniSection.empty()) return;
  // Filling the list can change the text in the field, so it is kept and put back afterwards.
  const QString Text = TextFeld->currentText();
  LoadComboHistory(FIniName, FIniSection, TextFeld, -1, false);
  TextFeld->setEditText(Text);
}

void TInputTextDialog::SetHistory(const std::vector<std::string>& Items, bool Sorted) {
  // Remembered for Execute, which has to sort again after a new entry was put on top.
  FSorted = Sorted;
  std::vector<std::string> List = Items;
  // The sort is stable: entries that compare equal keep the order the caller gave them.
  if (Sorted)
    std::stable_sort(List.begin(), List.end(),
                     [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
  // clear() empties the field as well, and the first item added to an empty combo box becomes the
  // current one. Without this copy the user's text would be lost.
  const QString Text = TextFeld->currentText();
  TextFeld->clear();
  for (const std::string& Item : List) TextFeld->addItem(ToQ(Item));
  TextFeld->setEditText(Text);
}

std::vector<std::string> TInputTextDialog::History() const {
  std::vector<std::string> Items;
  for (int i = 0; i < TextFeld->count(); ++i) Items.push_back(FromQ(TextFeld->itemText(i)));
  return Items;
}

void TInputTextDialog::Prepare(const std::string& Titel, const std::string& Desc, bool ShowTable,
                               const std::string& AFontName, const std::string& AText) {
  FTitel = ToQ(Titel);
  SetTexts();
  Descriptor->setText(ToQ(Desc));
  Descriptor->setVisible(!Desc.empty());
  CharTabBtn->setVisible(ShowTable);
  // Starts from the dialog's own font each time, so a font name from an earlier call does not
  // linger when AFontName is empty.
  QFont Font = font();
  if (!AFontName.empty()) Font.setFamily(ToQ(AFontName));
  TextFeld->setFont(Font);
  TextFeld->setEditText(ToQ(AText));
  TextFeld->setToolTip(ToQ(Desc));
  TextFeld->setAccessibleName(Desc.empty() ? ZvTr("Text") : ToQ(Desc));
  TextFeld->lineEdit()->selectAll();
  TextFeld->setFocus();
  const int Wanted = TextWidthInFont(TextFeld->currentText(), Font) + ScaleByMonitor(20, this);
  // The minimum is that of the window, so the layout's side margins are added to the field's
  // width. With defWidth 311, a Wanted of 400 and margins of 9 on each side, it becomes max(311,
  // 418) = 418.
  setMinimumWidth(std::max(defWidth, Wanted + layout()->contentsMargins().left() +
                                         layout()->contentsMargins().right()));
  adjustSize();
}

bool TInputTextDialog::Execute(TPoint APos, const std::string& Titel, const std::string& Desc,
                               bool ShowTable, const std::string& AFontName, std::string& AText) {
  Prepare(Titel, Desc, ShowTable, AFontName, AText);
  SetPosition(APos);
  if (TZvDialog::Execute() != mrOk) return false;
  AText = FromQ(TextFeld->currentText());
  AddComboHistory(TextFeld, AText);
  // The new text was put on top, out of order. With "a" and "c" in the list, "b" gives b, a, c,
  // and sorting again makes it a, b, c. SetHistory keeps the text in the field.
  if (FSorted) SetHistory(History(), true);
  return true;
}

void TInputTextDialog::ShowCharTable() {
  const int Code = SelectCharFromTable(ToTPoint(CornerPos(CharTabBtn, TCorner::TopRight)),
                                       FromQ(TextFeld->font().family()));
  // Code 0 leaves the text as it is. Any other code is appended as one UTF-16 unit at the end of
  // the text, wherever the cursor was.
  if (Code != 0) TextFeld->setEditText(TextFeld->currentText() + QChar(static_cast<char16_t>(Code)));
  TextFeld->setFocus();
  // With nothing selected and the cursor at the end, the next key adds to the text instead of
  // replacing it.
  TextFeld->lineEdit()->deselect();
  TextFeld->lineEdit()->end(false);
}

bool InputTextWithHistoryUi(TPoint APos, const std::string& Titel, const std::string& Desc,
                            bool ShowTable, const std::string& AFontName,
                            std::vector<std::string>* HistList, bool Sorted, std::string& AText) {
  TInputTextDialog Dialog;
  if (HistList) Dialog.SetHistory(*HistList, Sorted);
  // Unless the answer is OK, both the caller's list and AText stay as they were.
  if (!Dialog.Execute(APos, Titel, Desc, ShowTable, AFontName, AText)) return false;
  if (HistList) *HistList = Dialog.History();
  return true;
}
