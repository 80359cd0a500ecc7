#pragma once
// "Insert placeholder": one placeholder chosen from the page that fits the
// field being edited; the caller inserts it at the caret.
#include <string>
#include <vector>

#include "core/Neighbours.h"
#include "tasks/backup/PlaceholderPages.h"
#include "ui/common/ZvDialog.h"

class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QRadioButton;
class QSpinBox;
class QWidget;

class TPlaceHolderDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlaceHolderDialog)
public:
  explicit TPlaceHolderDialog(QWidget* Parent = nullptr);

  // The page of Kind; Action completes the caption of the mail page.
  void Prepare(TPhType Kind, const std::string& Action);
  // Prepare, then modal at APos (centred on the screen when a coordinate is
  // negative). The chosen placeholder; empty when cancelled.
  std::string Execute(TPoint APos, TPhType Kind, const std::string& Action);

  TPhPage Page() const { return FPage; }

private:
  void ShowPage(TPhPage Page, int Item);
  void ItemChosen(int Item);
  std::string Choice() const;

  QGroupBox* gbPlaceholder;
  QGridLayout* ItemLayout;
  QButtonGroup* Items;
  std::vector<QRadioButton*> FButtons;
  QSpinBox* edCycle;
  TPhPage FPage = ppDateTime;
  std::string FAction;
};

// The dialog made, run and freed; the placeholder chosen, empty when none.
std::string SelectPlaceholderUi(TPoint APos, TPhType Kind, const std::string& Action);
// The placeholder of Kind chosen in the dialog opened at the bottom-right
// corner of Button, the one that asked for it (core's SelectPlaceholder:
// whatever dialog is installed); empty when none was chosen.
std::string SelectPlaceholderBelow(const QWidget* Button, TPhType Kind, const std::string& Action = {});
// Makes SelectPlaceholder of core show this dialog (the buttons of the
// editor, the wizard and the transfer dialogs then offer it).
void InstallPlaceholderDialog();
