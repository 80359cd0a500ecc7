/*
 * Keeps a most-recently-used list behind an editable combo box. The history list is the master and
 * the box's items are a copy made by UpdateList, so code that changes the list through
 * HistoryList() must call UpdateList itself. Entering the field notes its text; leaving it
 * compares, then puts the text into the list. The free functions at the end need no history list:
 * they read the items of any combo box, change them and put them back.
 */
#include "ui/common/HListBox.h"

#include <QCompleter>
#include <QFocusEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/StringUtils.h"
#include "ui/common/UiTexts.h"

namespace {

std::vector<std::string> ComboItems(const QComboBox* Combo) {
  std::vector<std::string> Items;
  for (int i = 0; i < Combo->count(); ++i) Items.push_back(FromQ(Combo->itemText(i)));
  return Items;
}

void SetComboItems(QComboBox* Combo, const std::vector<std::string>& Items) {
  // Emptying an editable box, and adding its first item, both change the edit text, so it is kept
  // here and restored at the end.
  const QString Text = Combo->currentText();
  Combo->clear();
  for (const std::string& Item : Items) Combo->addItem(ToQ(Item));
  if (Combo->isEditable()) Combo->setEditText(Text);
}

int ComboMax(const QComboBox* Combo, int Max) { return Max < 0 ? Combo->maxVisibleItems() : Max; }

}  // namespace

THistoryCombo::THistoryCombo(QWidget* Parent) : QComboBox(Parent) {
  // Comes first: the completer used below and the line edit that SetReadOnly needs exist only in
  // an editable box.
  setEditable(true);
  // Enter must not add items by itself: they would be missing from FHistoryList and vanish at the
  // next UpdateList.
  setInsertPolicy(QComboBox::NoInsert);
  // Completion must not turn "Server" typed into the "server" listed: the
  // entry takes the spelling typed last.
  completer()->setCaseSensitivity(Qt::CaseSensitive);
  UpdateList();
}

THistoryCombo::~THistoryCombo() {
  if (FIniFileName.empty() || FIniSection.empty()) return;
  FHistoryList.SaveToIni(FIniFileName, FIniSection, FEraseSection);
}

void THistoryCombo::AddItem(const std::string& Text) { AddItemObject(Text, nullptr); }

void THistoryCombo::AddItemObject(const std::string& Text, const void* Object) {
  FHistoryList.AddStringObject(Text, Object);
  UpdateList();
}

void THistoryCombo::DeleteItem(const std::string& Text) {
  FHistoryList.RemString(Text);
  UpdateList();
}

// Both sides are compared in lower case. With the entries "Server" and "mail", "MA" gives 1; an
// empty Text matches entry 0 when there is one.
int THistoryCombo::FindItem(const std::string& Text) const {
  const std::string Wanted = AnsiLowerCase(Text);
  for (int i = 0; i < FHistoryList.Count(); ++i) {
    if (AnsiLowerCase(FHistoryList.Strings(i)).starts_with(Wanted)) return i;
  }
  return -1;
}

void THistoryCombo::UpdateList() {
  std::vector<std::string> Items;
  for (const THistoryItem& Item : FHistoryList.Items()) Items.push_back(Item.Text);
  SetComboItems(this, Items);
  // showPopup and paintEvent both go by this flag. A read-only box keeps its items, it only stops
  // offering them.
  FDropDown = !Items.empty() && !FReadOnly;
  update();
}

void THistoryCombo::AssignList(const std::vector<std::string>& List) {
  FHistoryList.AssignList(List);
  UpdateList();
}

void THistoryCombo::LoadFromIni(const TMemIniFile& Ini, const std::string& Section) {
  FHistoryList.LoadFromIni(Ini, Section);
  UpdateList();
}

void THistoryCombo::LoadFromIni(const std::string& FileName, const std::string& Section) {
  // Remembered before the file is looked for, so a file that does not exist yet can still be named
  // as the target when the destructor saves.
  FIniFileName = FileName;
  FIniSection = Section;
  if (FileExists(FileName, true) && !Section.empty()) FHistoryList.LoadFromIni(FileName, Section);
  UpdateList();
}

void THistoryCombo::SaveToIni(TMemIniFile& Ini, const std::string& Section, bool Erase) {
  FHistoryList.SaveToIni(Ini, Section, Erase);
}

void THistoryCombo::SetMaxItems(int Value) {
  FHistoryList.SetMaxLen(Value);
  UpdateList();
}

void THistoryCombo::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  lineEdit()->setReadOnly(Value);
  // The entries are the same; this works out FDropDown again, which depends on FReadOnly.
  UpdateList();
}

void THistoryCombo::showPopup() {
  if (FDropDown) QComboBox::showPopup();
}

void THistoryCombo::focusInEvent(QFocusEvent* Event) {
  QComboBox::focusInEvent(Event);
  // Once the text counts as modified, the value it started from is kept.
  if (!FModified) FSaveText = FromQ(currentText());
}

void THistoryCombo::focusOutEvent(QFocusEvent* Event) {
  QComboBox::focusOutEvent(Event);
  // Opening the list or another window does not leave the field.
  if (Event->reason() == Qt::PopupFocusReason || Event->reason() == Qt::ActiveWindowFocusReason) return;
  const std::string Text = FromQ(currentText());
  // Only set here, not cleared when the old text comes back; SetModified(false) does that.
  if (!SameText(Text, FSaveText)) FModified = true;
  if (!FAutoUpdate) return;
  FHistoryList.AddString(Text);
  UpdateList();
}

void THistoryCombo::paintEvent(QPaintEvent* Event) {
  if (FDropDown) {
    QComboBox::paintEvent(Event);
    return;
  }
  // A box without a list shows no drop-down button.
  QStylePainter Painter(this);
  QStyleOptionComboBox Option;
  initStyleOption(&Option);
  Option.subControls &= ~QStyle::SC_ComboBoxArrow;
  // Draws the frame alone. The text is painted by the line edit, which is a child widget of its
  // own.
  Painter.drawComplexControl(QStyle::CC_ComboBox, Option);
}

void LoadComboHistory(const std::string& FileName, const std::string& Section, QComboBox* Combo, int Max,
                      bool Quotes) {
  std::vector<std::string> Items = ComboItems(Combo);
  LoadHistoryFromFileMax(FileName, Section, kHistoryKeyPrefix, Items, ComboMax(Combo, Max), Quotes);
  SetComboItems(Combo, Items);
  // Selecting item 0 replaces the edit text that SetComboItems has just restored; with no items
  // that text stays.
  if (Combo->count() > 0) Combo->setCurrentIndex(0);
}

bool SaveComboHistory(const std::string& FileName, const std::string& Section, bool Erase, QComboBox* Combo,
                      int Max, bool Quotes) {
  return SaveHistoryToFileMax(FileName, Section, kHistoryKeyPrefix, Erase, ComboItems(Combo), ComboMax(Combo, Max),
                              Quotes);
}

void AddComboHistory(QComboBox* Combo, const std::string& Text) {
  std::vector<std::string> Items = ComboItems(Combo);
  AddToHistoryMax(Items, Text, Combo->maxVisibleItems());
  SetComboItems(Combo, Items);
  if (Combo->count() > 0) Combo->setCurrentIndex(0);
}
