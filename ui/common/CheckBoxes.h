#pragma once
// Two controls for choices of several items: a combo box whose list shows
// a check box before every item and stays open while items are ticked
// (week days, month days, months), and a group box whose caption is a check
// box that enables or disables everything inside the group.
#include <QComboBox>
#include <QGroupBox>
#include <bitset>
#include <cstdint>
#include <string>

// An item's text may hold a long and a short form, "Monday|Mo": the list
// and the hint show the long form, the closed box the short forms of the
// ticked items joined by ",".
class TCheckComboBox : public QComboBox {
  Q_OBJECT
public:
  using TIndexSet = std::bitset<256>;

  explicit TCheckComboBox(QWidget* Parent = nullptr);

  int AddChecked(const std::string& Text, bool Checked);
  // Out of range does nothing. Emits OnCheckClick.
  void SetChecked(int Index, bool Checked);
  bool IsChecked(int Index) const;
  void CheckAll(bool Checked);
  int CheckedCount();
  // The ticked items among the first 256, and bit i for item i among the
  // first 32.
  TIndexSet SelectedIndexes() const;
  void SetSelectedIndexes(const TIndexSet& Indexes);
  uint32_t Selected();
  void SetSelected(uint32_t Bits);
  std::string GetLongString(int Index) const;
  // The text the closed box shows: Caption when set, else the short forms.
  QString DisplayText();

  // Ticked when the list closes with nothing ticked; -1 for none.
  int DefaultIndex() const { return FDefaultIndex; }
  void SetDefaultIndex(int Index);
  // A fixed text for the closed box instead of the short forms.
  void SetCaption(const QString& Caption);
  void SetHintPrefix(const QString& Prefix);

  void hidePopup() override;

signals:
  void OnCheckClick();

protected:
  void paintEvent(QPaintEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void Toggle(int Index);
  void SetState(int Index, bool Checked);
  void Recalc();
  void Invalidate();

  int FDefaultIndex = -1;
  int FCheckedCount = 0;
  QString FCaption;
  QString FHintPrefix;
  QString FShortTexts;
  bool FCalcText = true;
};

// The caption's check box enables and disables the controls inside.
class TCheckGroupBox : public QGroupBox {
  Q_OBJECT
public:
  explicit TCheckGroupBox(QWidget* Parent = nullptr);
  explicit TCheckGroupBox(const QString& Caption, QWidget* Parent = nullptr);

  bool Checked() const { return isChecked(); }
  void SetChecked(bool Value) { setChecked(Value); }

signals:
  // The user ticked or cleared the caption.
  void OnCheckClick();
};
