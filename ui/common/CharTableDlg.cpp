/*
 * Lets the user pick one of 256 character codes, in a grid or by typing the hexadecimal value. The
 * grid's current cell is the one place that holds the choice: typing moves it, and CurrentCode
 * computes the code back from it. SelectCharFromTable runs the whole exchange, setting position
 * and font before the dialog is shown and reading the cell once it was accepted.
 */
#include "ui/common/CharTableDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

namespace {

constexpr int kSide = 16;
constexpr int kCellSize = 20;

// Two digits with a leading zero, in capitals: 10 gives 0A.
QString HexPair(int Value) { return QStringLiteral("%1").arg(Value, 2, 16, QChar('0')).toUpper(); }

// Control characters have no picture; their cells stay empty.
QString CellText(int Code) {
  const QChar C(static_cast<char16_t>(Code));
  return C.isPrint() ? QString(C) : QString();
}

}  // namespace

TCharTableDialog::TCharTableDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TCharTableDialog"));
  CharGrid = new QTableWidget(kSide, kSide, this);
  CharGrid->setObjectName(QStringLiteral("CharGrid"));
  CharGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  CharGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab leaves the grid for the value field instead of walking through the cells.
  CharGrid->setTabKeyNavigation(false);
  CharGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  CharGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QStringList Heads;
  for (int i = 0; i < kSide; ++i) Heads << HexPair(i);
  CharGrid->setHorizontalHeaderLabels(Heads);
  CharGrid->setVerticalHeaderLabels(Heads);
  QFont HeadFont = CharGrid->font();
  HeadFont.setPointSize(8);
  for (QHeaderView* Header : {CharGrid->horizontalHeader(), CharGrid->verticalHeader()}) {
    Header->setFont(HeadFont);
    Header->setSectionResizeMode(QHeaderView::Fixed);
    Header->setDefaultSectionSize(ScaleByMonitor(kCellSize, this));
    Header->setMinimumSectionSize(ScaleByMonitor(kCellSize, this));
    Header->setHighlightSections(true);
  }
  CharGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  for (int Code = 0; Code < kSide * kSide; ++Code) {
    auto* Cell = new QTableWidgetItem(CellText(Code));
    Cell->setTextAlignment(Qt::AlignCenter);
    // The row is the high hexadecimal digit, the column the low one: code 65 (hex 41) lands in row
    // 4, column 1.
    CharGrid->setItem(Code / kSide, Code % kSide, Cell);
  }
  CharGrid->setCurrentCell(0, 0);
  // The whole table without scrolling.
  const int Width = CharGrid->verticalHeader()->sizeHint().width() + kSide * CharGrid->columnWidth(0) +
                    2 * CharGrid->frameWidth();
  const int Height = CharGrid->horizontalHeader()->sizeHint().height() + kSide * CharGrid->rowHeight(0) +
                     2 * CharGrid->frameWidth();
  // Both scroll bars are off, so in a smaller grid the last cells would be out of sight.
  CharGrid->setFixedSize(Width, Height);

  laValue = NewTextLabel(this, "laValue", false);
  leValue = new QLineEdit(this);
  leValue->setObjectName(QStringLiteral("leValue"));
  leValue->setMaxLength(4);
  laValue->setBuddy(leValue);
  OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  connect(CharGrid, &QTableWidget::cellDoubleClicked, this, [this] { done(mrOk); });
  // textEdited reports typing, not text set by code.
  connect(leValue, &QLineEdit::textEdited, this, &TCharTableDialog::ValueEdited);

  QHBoxLayout* Bottom = NewButtonRow("layBottom", {laValue, leValue}, {OKBtn, CancelBtn});
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  Main->addWidget(CharGrid, 0, Qt::AlignHCenter);
  Main->addLayout(Bottom);
  Main->setSizeConstraint(QLayout::SetFixedSize);
  setTabOrder(CharGrid, leValue);
  setTabOrder(leValue, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  // Needs the grid, label and buttons to exist, so it comes last.
  SetTexts();
}

void TCharTableDialog::SetTexts() {
  setWindowTitle(ZvTr("Character table"));
  CharGrid->setAccessibleName(ZvTr("Character table"));
  laValue->setText(ZvTr("Hex value:"));
  OKBtn->setText(ZvTr("Select"));
  CancelBtn->setText(ZvTr("Cancel"));
}

void TCharTableDialog::Retranslate() { SetTexts(); }

void TCharTableDialog::SetGridFontName(const std::string& FontName) {
  QFont Font = CharGrid->font();
  if (!FontName.empty()) Font.setFamily(ToQ(FontName));
  Font.setPointSize(8);
  Font.setBold(false);
  Font.setItalic(false);
  // The constructor gave each cell an item, so item() is not null here.
  for (int Code = 0; Code < kSide * kSide; ++Code) CharGrid->item(Code / kSide, Code % kSide)->setFont(Font);
}

int TCharTableDialog::CurrentCode() const {
  // The table reports -1 when it has no current cell, which counts as 0 here. Row 4, column 1
  // gives 4 * 16 + 1 = 65.
  const int Row = std::max(CharGrid->currentRow(), 0);
  const int Column = std::max(CharGrid->currentColumn(), 0);
  return Row * kSide + Column;
}

void TCharTableDialog::ValueEdited(const QString& Text) {
  bool Ok = false;
  const int Value = Text.trimmed().toInt(&Ok, 16);
  // Typing 41 is read as 65 and moves to row 4, column 1. Typing 100 gives 256, one past the last
  // cell, so the current cell stays; an emptied field does not convert and leaves it too.
  if (!Ok || Value < 0 || Value >= kSide * kSide) return;
  CharGrid->setCurrentCell(Value / kSide, Value % kSide);
}

int SelectCharFromTable(TPoint APos, const std::string& FontName) {
  TCharTableDialog Dialog;
  Dialog.SetPosition(APos);
  Dialog.SetGridFontName(FontName);
  if (Dialog.Execute() != mrOk) return 0;
  return Dialog.CurrentCode();
}
