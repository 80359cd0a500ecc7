#include "ui/common/SelectDlg.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "core/Translate.h"
#include "ui/common/Accessibility.h"
#include "ui/common/ReaderTexts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/GuiSession.h"
#include "ui/common/UiTexts.h"

namespace {

constexpr int kIconSize = 32;
constexpr int kDefaultButtonWidth = 105;
constexpr int kColumns = 3;

QIcon TypeIcon(const QStyle* Style, TMsgDlgType DlgType) {
  switch (DlgType) {
    case mtWarning: return Style->standardIcon(QStyle::SP_MessageBoxWarning);
    case mtError: return Style->standardIcon(QStyle::SP_MessageBoxCritical);
    case mtInformation: return Style->standardIcon(QStyle::SP_MessageBoxInformation);
    case mtConfirmation: return Style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case mtCustom: break;
  }
  return QIcon();
}

// What a screen reader says of the icon.
QString IconName(TMsgDlgType DlgType) {
  switch (DlgType) {
    case mtWarning: return ZvTr("Warning");
    case mtError: return ZvTr("Error");
    case mtInformation: return ZvTr("Information");
    case mtConfirmation: return ZvTr("Question");
    case mtCustom: break;
  }
  return {};
}

// The message box's type of the same caption.
TMsgDialogType CaptionType(TMsgDlgType DlgType) {
  switch (DlgType) {
    case mtWarning: return mdtWarning;
    case mtError: return mdtError;
    case mtInformation: return mdtInformation;
    case mtConfirmation: return mdtConfirm;
    case mtCustom: break;
  }
  return mdtCustom;
}

QString CancelCaption() { return QString::fromUtf8(DomainText("dialogs", "Cancel")); }

}  // namespace

TSelectDialog::TSelectDialog(QWidget* Parent) : TZvDialog(Parent) {
  MarkAsAlert(this, QString());
  setObjectName(QStringLiteral("TSelectDialog"));
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setFixedSize(ScaleByMonitor(kIconSize, this), ScaleByMonitor(kIconSize, this));

  stCaption = new QLabel(this);
  stCaption->setObjectName(QStringLiteral("stCaption"));
  stCaption->setTextFormat(Qt::PlainText);
  stCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  cbOption = new QCheckBox(this);
  cbOption->setObjectName(QStringLiteral("cbOption"));

  layButtons = new QGridLayout;
  layButtons->setObjectName(QStringLiteral("layButtons"));
  layButtons->setSpacing(ScaleByMonitor(5, this));
  // Column 0 takes the free room, so the buttons keep to the right.
  layButtons->setColumnStretch(0, 1);

  // The message starts 50 design pixels from the left: margin, icon, gap.
  const int Margin = ScaleByMonitor(10, this);
  auto* Main = new QGridLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  Main->setContentsMargins(Margin, Margin, Margin, ScaleByMonitor(5, this) + Margin / 2);
  Main->setHorizontalSpacing(ScaleByMonitor(50, this) - Margin - ScaleByMonitor(kIconSize, this));
  Main->setVerticalSpacing(Margin);
  Main->setColumnMinimumWidth(0, ScaleByMonitor(kIconSize, this));
  Main->addWidget(imgIcon, 0, 0, Qt::AlignTop);
  Main->addWidget(stCaption, 0, 1);
  Main->addWidget(cbOption, 1, 1);
  Main->addLayout(layButtons, 2, 0, 1, 2);
  Main->setColumnStretch(1, 1);
  Main->setSizeConstraint(QLayout::SetFixedSize);
}

void TSelectDialog::ClearButtons() {
  for (QPushButton* Button : Buttons) {
    layButtons->removeWidget(Button);
    delete Button;
  }
  Buttons.clear();
}

QPushButton* TSelectDialog::AddButton(const QString& Caption, int Tag) {
  auto* Button = new QPushButton(Caption, this);
  Button->setObjectName(QStringLiteral("btAnswer%1").arg(Tag));
  // Enter presses the focused button, as the preselection intends.
  Button->setAutoDefault(true);
  Button->setProperty("tag", Tag);
  connect(Button, &QPushButton::clicked, this, [this, Tag] {
    Selection = Tag;
    done(mrOk);
  });
  Buttons.push_back(Button);
  return Button;
}

void TSelectDialog::LayoutButtons(int Count, int ButtonWidth) {
  // Every button is as wide as the widest caption needs, at least the
  // given width, so the three columns line up.
  int Width = ButtonWidth;
  for (QPushButton* Button : Buttons) Width = std::max(Width, Button->sizeHint().width());
  const int Height = QFontInfo(font()).pixelSize() * 24 / 10;
  for (QPushButton* Button : Buttons) {
    Button->setMinimumWidth(Width);
    Button->setMinimumHeight(Height);
  }
  // Full rows of answers first; the last row holds the rest and the cancel
  // button, right-aligned, so the cancel button is always in the right-most
  // column.
  const int FullRows = Count / kColumns;
  for (int I = 0; I < FullRows * kColumns; ++I) layButtons->addWidget(Buttons[I], I / kColumns, 1 + I % kColumns);
  const int Rest = static_cast<int>(Buttons.size()) - FullRows * kColumns;
  for (int I = 0; I < Rest; ++I)
    layButtons->addWidget(Buttons[FullRows * kColumns + I], FullRows, 1 + kColumns - Rest + I);
}

void TSelectDialog::SetCaptionWidth(int ButtonWidth) {
  // A bold message is measured a quarter wider than in the plain font.
  QFont Plain = stCaption->font();
  Plain.setBold(false);
  int TextWidth = MaxLineWidthInFont(FCaption, Plain);
  if (stCaption->font().bold()) TextWidth = TextWidth * 5 / 4;
  const int Base = ScaleByMonitor(70, this) + kColumns * ButtonWidth;
  int Width = Base - ScaleByMonitor(60, this) > TextWidth ? Base - ScaleByMonitor(60, this) : TextWidth;

  // A message wider than most of the screen breaks into lines instead of
  // pushing the dialog off the screen.
  const QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen();
  const int MaxWidth = Screen ? Screen->availableGeometry().width() * 3 / 4 : 1000;
  stCaption->setWordWrap(Width > MaxWidth);
  Width = std::min(Width, MaxWidth);
  stCaption->setMinimumWidth(Width);
  stCaption->setMaximumWidth(stCaption->wordWrap() ? Width : QWIDGETSIZE_MAX);
}

void TSelectDialog::Prepare(const std::string& ATitle, const std::string& ACaption, TMsgDlgType DlgType,
                            TFontStyles ACaptionFormat, const TButtonArray& AButtons,
                            const std::string& AOption, int ButtonWidth, int PreSelection,
                            const std::string& DefaultButton) {
  FDlgType = DlgType;
  FTitleGiven = !ATitle.empty();
  setWindowTitle(FTitleGiven ? ToQ(ATitle) : ToQ(MsgDialogTypeCaption(CaptionType(DlgType))));

  FCaption = ToQ(ACaption).remove('\r');
  QFont CaptionFont = font();
  CaptionFont.setBold(ACaptionFormat.Contains(fsBold));
  CaptionFont.setItalic(ACaptionFormat.Contains(fsItalic));
  CaptionFont.setUnderline(ACaptionFormat.Contains(fsUnderline));
  CaptionFont.setStrikeOut(ACaptionFormat.Contains(fsStrikeOut));
  stCaption->setFont(CaptionFont);
  stCaption->setText(FCaption);
  // A screen reader reads the name: the question itself, the title after it.
  // In one line, as a reader would otherwise read the breaks of a text shown
  // in several.
  stCaption->setAccessibleName(OneLineText(FCaption));
  stCaption->setAccessibleDescription(OneLineText(windowTitle()));
  MarkAsAlert(this, OneLineText(FCaption));
  imgIcon->setAccessibleName(IconName(DlgType));

  imgIcon->setVisible(DlgType != mtCustom);
  imgIcon->setPixmap(TypeIcon(style(), DlgType).pixmap(ScaleByMonitor(kIconSize, this)));

  cbOption->setText(ToQ(AOption));
  cbOption->setVisible(!AOption.empty());
  cbOption->setChecked(!AOption.empty() && PreSelection > 0 && (PreSelection & kSelectOptionBit) != 0);

  ClearButtons();
  const int Count = static_cast<int>(AButtons.size());
  for (int I = 0; I < Count; ++I) AddButton(ToQ(AButtons[I]), I);
  FDefaultGiven = !DefaultButton.empty();
  FDefault = FDefaultGiven ? ToQ(DefaultButton) : CancelCaption();
  AddButton(FDefault, Count == 0 ? 0 : -1)->setObjectName(QStringLiteral("btCancel"));

  const int Width = ScaleByMonitor(ButtonWidth > 0 ? ButtonWidth : kDefaultButtonWidth, this);
  LayoutButtons(Count, Width);
  SetCaptionWidth(Width);

  // The low 8 bits name the focused button; past the answers it is the
  // cancel button.
  FPreSel = PreSelection < 0 ? Count : std::min(PreSelection & 0xFF, Count);
  Selection = -1;
  SetTabOrder();
}

void TSelectDialog::SetTabOrder() {
  // A screen reader reads the message and the check box before the
  // answers; otherwise the check box comes after the buttons.
  QWidget* Previous = ScreenReaderActive ? static_cast<QWidget*>(cbOption) : nullptr;
  if (ScreenReaderActive) setTabOrder(stCaption, cbOption);
  for (QPushButton* Button : Buttons) {
    if (Previous) setTabOrder(Previous, Button);
    Previous = Button;
  }
  if (!ScreenReaderActive) setTabOrder(Previous, cbOption);
}

int TSelectDialog::Execute(TPoint APos, const std::string& ATitle, const std::string& ACaption,
                           TMsgDlgType DlgType, TFontStyles ACaptionFormat, const TButtonArray& AButtons,
                           const std::string& AOption, int ButtonWidth, int PreSelection,
                           const std::string& DefaultButton) {
  Prepare(ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption, ButtonWidth, PreSelection, DefaultButton);
  SetPosition(APos);
  exec();
  int Result = Selection;
  if (Result >= 0 && !AOption.empty() && cbOption->isChecked()) Result += kSelectOptionBit;
  ClearButtons();
  return Result;
}

void TSelectDialog::showEvent(QShowEvent* Event) {
  TZvDialog::showEvent(Event);
  if (ScreenReaderActive) {
    stCaption->setFocus();
    return;
  }
  if (FPreSel < static_cast<int>(Buttons.size())) Buttons[FPreSel]->setFocus();
}

void TSelectDialog::keyPressEvent(QKeyEvent* Event) {
  // Escape presses the cancel button (the only button answers 0); the
  // window's close button leaves the selection at -1.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier && !Buttons.empty()) {
    Buttons.back()->click();
    return;
  }
  TZvDialog::keyPressEvent(Event);
}

void TSelectDialog::Retranslate() {
  // The texts are the caller's, translated by it; only the standard
  // caption and the standard cancel text are ours.
  if (!FTitleGiven) setWindowTitle(ToQ(MsgDialogTypeCaption(CaptionType(FDlgType))));
  if (!FDefaultGiven && !Buttons.empty()) Buttons.back()->setText(CancelCaption());
}

int ButtonSelectDialogAt(TPoint APos, const std::string& ATitle, const std::string& ACaption,
                         TMsgDlgType DlgType, TFontStyles ACaptionFormat, const TButtonArray& AButtons,
                         const std::string& AOption, int ButtonWidth, int PreSelection,
                         const std::string& DefaultButton) {
  int Result = -1;
  const bool Shown = RunOnGuiThread([&] {
    TSelectDialog Dialog;
    Result = Dialog.Execute(APos, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption, ButtonWidth,
                            PreSelection, DefaultButton);
  });
  if (Shown) return Result;
  // As a box without a display: the question is written where the user can
  // read it, and the answer is the cancel button's.
  const std::string Hint = (ATitle.empty() ? MsgDialogTypeCaption(CaptionType(DlgType)) : ATitle) + "|" + ACaption;
  THeadlessMessageBox().Execute(APos, Hint, 0, mdtConfirmCancel, mbCancel, dmActiveForm);
  return -1;
}

int ButtonSelectDialog(const std::string& ATitle, const std::string& ACaption, TMsgDlgType DlgType,
                       TFontStyles ACaptionFormat, const TButtonArray& AButtons, const std::string& AOption,
                       int ButtonWidth, int PreSelection, const std::string& DefaultButton) {
  return ButtonSelectDialogAt(kDefaultDialogPos, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption,
                              ButtonWidth, PreSelection, DefaultButton);
}
