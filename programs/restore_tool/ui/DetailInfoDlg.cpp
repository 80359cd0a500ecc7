/*
 * Shows one message with an icon and, behind a toggle button, a list of further lines. The
 * constructor builds the widgets once, Prepare fills them for a message and folds the list away,
 * and Execute adds the position and the modal run; ShowDetailInfo does all this with a dialog that
 * lives for one call. The list's visibility, the arrow and the window's size follow ShowDetails
 * and change together in ToggleDetails.
 */
#include "programs/restore_tool/ui/DetailInfoDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/Translate.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

namespace {
// The height the list adds when it is shown (at 96 dpi).
constexpr int kDetailsHeight = 94;
}  // namespace

TDetailInfoDialog::TDetailInfoDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TDetailInfoDialog"));
  setWindowTitle(ZvTr("Information"));
  auto* Layout = new QVBoxLayout(this);
  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  auto* Top = new QHBoxLayout(pnTop);
  imIcon = new QLabel(pnTop);
  imIcon->setObjectName(QStringLiteral("imIcon"));
  imIcon->setFixedSize(32, 32);
  laInfo = new QLabel(pnTop);
  laInfo->setObjectName(QStringLiteral("laInfo"));
  laInfo->setWordWrap(true);
  laInfo->setMinimumWidth(240);
  laInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* Buttons = new QVBoxLayout();
  btDetails = new QPushButton(ZvTr("&Details"), pnTop);
  btDetails->setObjectName(QStringLiteral("btDetails"));
  // Enter stays with OK even while this button has the focus, since an auto-default button would
  // then become the default one.
  btDetails->setAutoDefault(false);
  OKBtn = new QPushButton(ZvTr("OK"), pnTop);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  Buttons->addWidget(btDetails);
  Buttons->addWidget(OKBtn);
  Buttons->addStretch();
  Top->addWidget(imIcon, 0, Qt::AlignTop);
  Top->addWidget(laInfo, 1);
  Top->addLayout(Buttons);
  pnTop->setMinimumHeight(ScaleByMonitor(91, this));
  lbDetails = new QListWidget(this);
  lbDetails->setObjectName(QStringLiteral("lbDetails"));
  lbDetails->setAccessibleName(ZvTr("Details"));
  lbDetails->setMinimumHeight(ScaleByMonitor(kDetailsHeight, this) - 12);
  Layout->addWidget(pnTop);
  Layout->addWidget(lbDetails, 1);
  SetButtonResult(OKBtn, mrOk);
  SetCancelResult(mrOk);
  connect(btDetails, &QPushButton::clicked, this, &TDetailInfoDialog::ToggleDetails);
}

void TDetailInfoDialog::Prepare(const std::string& Title, const std::string& Info,
                                TInfoIcon InfoIcon, const std::vector<std::string>& Details) {
  const QStyle::StandardPixmap Pixmap =
      InfoIcon == iiError ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation;
  imIcon->setPixmap(style()->standardIcon(Pixmap).pixmap(32, 32));
  if (!Title.empty()) setWindowTitle(ToQ(Title));
  laInfo->setText(ToQ(Info));
  lbDetails->clear();
  for (const std::string& Line : Details) lbDetails->addItem(ToQ(Line));
  // Set to true so that the toggle turns it to false: list, arrow and size reach the folded state
  // by the usual path, whatever an earlier use left.
  ShowDetails = true;
  ToggleDetails();
}

void TDetailInfoDialog::ToggleDetails() {
  ShowDetails = !ShowDetails;
  lbDetails->setVisible(ShowDetails);
  btDetails->setIcon(style()->standardIcon(ShowDetails ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
  // Follows the change of visibility, because the layout counts only visible widgets in the size
  // it asks for.
  adjustSize();
}

void TDetailInfoDialog::Execute(TPoint APos, const std::string& Title, const std::string& Info,
                                TInfoIcon InfoIcon, const std::vector<std::string>& Details) {
  // Filling comes before placing, since Prepare changes the size of the box.
  Prepare(Title, Info, InfoIcon, Details);
  SetPosition(APos);
  TZvDialog::Execute();
}

void ShowDetailInfo(TPoint APos, const std::string& Title, const std::string& Text,
                    const std::vector<std::string>& Details, TInfoIcon InfoIcon, QWidget* Parent) {
  TDetailInfoDialog Dialog(Parent);
  Dialog.Execute(APos, Title, Text, InfoIcon, Details);
}
