#pragma once
// Revises a list (a history, a list of names): entries are removed, changed
// and moved up and down, several at a time.
#include <memory>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TEditHistListDialog;
}

class TEditHistListDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TEditHistListDialog(QWidget* Parent = nullptr);
  ~TEditHistListDialog() override;

  // Sets the dialog up without showing it; an empty title keeps "Edit list
  // entries". Remove is shown with ADelete, Edit with AEdit; the entry at
  // AIndex (when there is one) starts selected.
  void Prepare(const std::string& Titel, const std::string& Desc, const std::vector<std::string>& HList,
               bool ADelete, bool AEdit, int AIndex);
  // Prepare, then shows it: centred on the screen for a point with a negative
  // coordinate, else with its top-left corner at APos. On OK HList becomes
  // the revised list and AIndex the current entry (AEdit), else the new
  // place of the entry it named (-1 when removed). Cancel changes nothing.
  bool Execute(TPoint APos, const std::string& Titel, const std::string& Desc,
               std::vector<std::string>& HList, bool ADelete, bool AEdit, int& AIndex);
  // The place in the given list of each entry of the revised one, so a
  // caller whose entries stand for objects can tell a changed entry from a
  // removed one.
  const std::vector<int>& Origins() const { return origins_; }

protected:
  void Retranslate() override;

private:
  std::vector<std::string> Entries() const;
  std::vector<int> origins_;
  std::vector<int> SelectedRows() const;
  // Refills the list, selects Rows and makes Current the current entry.
  void SetEntries(const std::vector<std::string>& Items, const std::vector<int>& Rows, int Current);
  void RemoveSelected();
  void EditCurrent();
  void MoveSelected(bool Up);

  std::unique_ptr<Ui::TEditHistListDialog> ui;
};

// Creates the dialog, runs Execute and frees it.
// Origins, when given, receives TEditHistListDialog::Origins after OK.
bool EditListEntriesUi(TPoint APos, const std::string& Titel, const std::string& Desc,
                       std::vector<std::string>& HList, bool ADelete, bool AEdit, int& AIndex,
                       std::vector<int>* Origins = nullptr);
