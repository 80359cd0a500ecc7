#pragma once
// A check list for choosing entries of a caller's list: the entries are
// shown sorted, and each tick lands on bit 0 of its entry's tag.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TSelectListItemsDialog;
}

// An entry and its tag: bit 0 marks it as chosen, the other bits belong to
// the caller.
struct TTaggedEntry {
  std::string Text;
  intptr_t Tag = 0;
};

class TSelectListItemsDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TSelectListItemsDialog(QWidget* Parent = nullptr);
  ~TSelectListItemsDialog() override;

  // Sets the dialog up without showing it; an empty ADesc hides the
  // description.
  void Prepare(const std::string& ATitle, const std::string& ADesc, const std::string& AName,
               const std::vector<TTaggedEntry>& SList);
  // Prepare, then shows it at APos. On OK bit 0 of each entry's tag follows
  // its tick; Cancel changes nothing.
  bool Execute(TPoint APos, const std::string& ATitle, const std::string& ADesc, const std::string& AName,
               std::vector<TTaggedEntry>& SList);

protected:
  void Retranslate() override;

private:
  void TickAll(bool Ticked);

  std::unique_ptr<Ui::TSelectListItemsDialog> ui;
};

// Creates the dialog, runs Execute and frees it.
bool SelectListEntries(TPoint APos, const std::string& ATitle, const std::string& ADesc, const std::string& AName,
                       std::vector<TTaggedEntry>& SList);
