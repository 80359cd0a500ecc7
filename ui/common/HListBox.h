#pragma once
// A combo box that remembers recently used values (servers, user names,
// folders, subjects): its drop-down list shows a most-recently-used list
// (core/HistoryList), the newest first, cut to MaxItems; the text is put on
// top when the user leaves the field. It loads its list from an INI section
// and writes it back there when it goes.
#include <QComboBox>
#include <string>
#include <vector>

#include "core/HistoryList.h"

class TMemIniFile;

class THistoryCombo : public QComboBox {
  Q_OBJECT
public:
  explicit THistoryCombo(QWidget* Parent = nullptr);
  // Writes the list to IniFileName's IniSection when both are set.
  ~THistoryCombo() override;

  void AddItem(const std::string& Text);
  void AddItemObject(const std::string& Text, const void* Object);
  void DeleteItem(const std::string& Text);
  // The first entry that begins with Text, ignoring case; -1 when none.
  int FindItem(const std::string& Text) const;
  // The drop-down list shows the history again; without entries, or read
  // only, the box has no drop-down list.
  void UpdateList();
  void AssignList(const std::vector<std::string>& List);

  void LoadFromIni(const TMemIniFile& Ini, const std::string& Section);
  // Remembers the file and section (for writing back); loads when the file
  // exists and the section is named.
  void LoadFromIni(const std::string& FileName, const std::string& Section);
  void SaveToIni(TMemIniFile& Ini, const std::string& Section, bool Erase);

  int MaxItems() const { return FHistoryList.MaxLen(); }
  void SetMaxItems(int Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The text differs from what it was when the user entered the field.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  // Leaving the field puts its text on top of the list (default on).
  void SetAutoUpdate(bool Value) { FAutoUpdate = Value; }
  const std::string& IniFileName() const { return FIniFileName; }
  const std::string& IniSection() const { return FIniSection; }
  void SetIniFileName(const std::string& Value) { FIniFileName = Value; }
  void SetIniSection(const std::string& Value) { FIniSection = Value; }
  // The section is emptied before the list is written back.
  void SetEraseSection(bool Value) { FEraseSection = Value; }

  THistoryList& HistoryList() { return FHistoryList; }
  bool HasDropDown() const { return FDropDown; }

  void showPopup() override;

protected:
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

private:
  THistoryList FHistoryList;
  std::string FSaveText;
  std::string FIniFileName;
  std::string FIniSection;
  bool FReadOnly = false;
  bool FModified = false;
  bool FAutoUpdate = true;
  bool FEraseSection = false;
  bool FDropDown = false;
};

// --- Any combo box's items as a history ------------------------------------------
// Max < 0 stands for the box's number of visible items.

// The section's "History<n>" values; item 0 selected when there are items.
void LoadComboHistory(const std::string& FileName, const std::string& Section, QComboBox* Combo, int Max,
                      bool Quotes);
// false when the file could not be written.
bool SaveComboHistory(const std::string& FileName, const std::string& Section, bool Erase, QComboBox* Combo,
                      int Max, bool Quotes);
// Text on top of the items (an equal item moves up), item 0 selected.
void AddComboHistory(QComboBox* Combo, const std::string& Text);
