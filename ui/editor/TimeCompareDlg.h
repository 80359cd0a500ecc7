#pragma once
// "Settings for file comparison": how a backup decides that a file changed
// (time stamps, sizes) and the tolerance of the time comparison; the short
// form holds the tolerance only.
#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QRadioButton;
class QSpinBox;

class TTimeCompareDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TTimeCompareDialog)
public:
  explicit TTimeCompareDialog(QWidget* Parent = nullptr);

  // IsBackup shows the comparison modes (NoSzComp without the two by size).
  void Prepare(bool IsBackup, bool NoSzComp, int Mode, int Diff, bool DlSt);
  // Prepare, then modal at Pos (BottomPos: Pos is the bottom edge); the
  // values change only on OK. Without IsBackup the mode becomes 0.
  bool Execute(TPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int& Mode, int& Diff, bool& DlSt);

private:
  QGroupBox* gbMode;
  QButtonGroup* Modes;
  QRadioButton* rbSizes;
  QRadioButton* rbSizesOnly;
  QSpinBox* spDiff;
  QCheckBox* cbDlSt;
};

bool EditCompareMode(TPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int& Mode, int& Diff, bool& DlSt,
                     QWidget* Parent = nullptr);
// The short form: the tolerance only; the comparison mode is not touched.
bool EditTimeTolerance(TPoint Pos, int& Diff, bool& DlSt, QWidget* Parent = nullptr);
