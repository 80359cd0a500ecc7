#pragma once
// The character table: the characters with the codes 0 to 255 in a grid of
// 16 x 16 cells, rows and columns headed by their hexadecimal digit pairs,
// and a field that takes a code in hexadecimal and moves to its cell.
#include <string>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TCharTableDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TCharTableDialog(QWidget* Parent = nullptr);

  // The font of the character cells (the grid's own font when empty).
  void SetGridFontName(const std::string& FontName);
  // The code of the current cell.
  int CurrentCode() const;

protected:
  void Retranslate() override;

private:
  void SetTexts();
  // A hexadecimal code typed into the value field; other text is ignored,
  // and so is a code beyond the table.
  void ValueEdited(const QString& Text);

  QTableWidget* CharGrid;
  QLabel* laValue;
  QLineEdit* leValue;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Shows the table at APos with the characters in FontName: the code of the
// chosen character, 0 when cancelled.
int SelectCharFromTable(TPoint APos, const std::string& FontName);
