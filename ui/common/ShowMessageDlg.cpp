/*
 * Shows a message box with an icon, a text and up to three buttons, and returns the modal result
 * of the one chosen. A table gives each message type its buttons; one set of widgets is built once
 * and filled from that table before each show. Filling also sets the title, the wrapping, the
 * screen reader texts and the time after which a timed box closes by itself, but the clock starts
 * only when the box appears. Callers on other threads are taken to the GUI thread, and when no box
 * can be shown there a headless message box answers instead.
 */
#include "ui/common/ShowMessageDlg.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "core/Translate.h"
#include "ui/common/Accessibility.h"
#include "ui/common/ReaderTexts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/GuiSession.h"
#include "ui/common/UiTexts.h"

namespace {

// Icons by the caption index of a message type.
enum TIconIndex { iiWarning, iiError, iiInformation, iiQuestion, iiNone };
// Button glyphs.
enum TGlyph { glClose, glCancel, glYes, glNo, glRetry };

constexpr int kIconSize = 32;

QIcon GlyphIcon(const QStyle* Style, int Glyph) {
  switch (Glyph) {
    case glClose: return Style->standardIcon(QStyle::SP_DialogCloseButton);
    case glCancel: return Style->standardIcon(QStyle::SP_DialogCancelButton);
    case glYes: return Style->standardIcon(QStyle::SP_DialogYesButton);
    case glNo: return Style->standardIcon(QStyle::SP_DialogNoButton);
    case glRetry: return Style->standardIcon(QStyle::SP_BrowserReload);
  }
  return QIcon();
}

QIcon MessageIcon(const QStyle* Style, TIconIndex Index) {
  switch (Index) {
    case iiWarning: return Style->standardIcon(QStyle::SP_MessageBoxWarning);
    case iiError: return Style->standardIcon(QStyle::SP_MessageBoxCritical);
    case iiInformation: return Style->standardIcon(QStyle::SP_MessageBoxInformation);
    case iiQuestion: return Style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case iiNone: break;
  }
  return QIcon();
}

// The buttons btLeft, btCenter and btClose of a message type: caption,
// glyph, result, and the default button that makes it the default.
constexpr int kAlways = -1;
// Both marks share DefaultWhen with the mb values, so no mb value may equal either of them.
constexpr int kNever = -2;
// A null Text hides the button. Text stays untranslated here and is translated when the button is
// set up.
struct TButtonSpec {
  const char* Text;
  int Glyph;
  TModalResult Result;
  int DefaultWhen;
};
struct TButtonSet {
  TMsgDialogType Type;
  TButtonSpec Buttons[3];
};
constexpr TButtonSpec kHidden{nullptr, 0, mrNone, kNever};
constexpr TButtonSpec kCloseButton{"&Close", glClose, mrCancel, kAlways};
constexpr TButtonSpec kYesButton{"&Yes", glYes, mrYes, mbYes};
constexpr TButtonSpec kCancelButton{"&Cancel", glCancel, mrCancel, kNever};
// Results belong to the type, not to the caption: "&Yes" gives mrYes for mdtConfirm but mrOk for
// mdtConfirmError. The third entry also decides what Escape returns, so mdtConfirm answers mrNo
// there and mdtConfirmYesNo answers mrCancel.
const TButtonSet kButtonSets[] = {
    {mdtInformation, {kHidden, kHidden, kCloseButton}},
    {mdtWarning, {kHidden, kHidden, kCloseButton}},
    {mdtError, {kHidden, kHidden, kCloseButton}},
    {mdtConfirm, {kHidden, kYesButton, {"&No", glNo, mrNo, mbNo}}},
    {mdtConfirmCancel, {kHidden, kYesButton, kCancelButton}},
    {mdtConfirmError, {kHidden, {"&Yes", glYes, mrOk, mbYes}, kCancelButton}},
    {mdtConfirmRetry, {kHidden, {"&Retry", glRetry, mrRetry, mbRetry}, kCancelButton}},
    {mdtConfirmYesNo, {kYesButton, {"&No", glNo, mrNo, mbNo}, kCancelButton}},
    {mdtCustom, {kHidden, kHidden, kHidden}},
};

// Questions about an error (mdtConfirmError, mdtConfirmRetry) show the error icon, not the
// question mark.
TIconIndex IconOf(TMsgDialogType DlgType) {
  switch (DlgType) {
    case mdtInformation: return iiInformation;
    case mdtWarning: return iiWarning;
    case mdtError:
    case mdtConfirmError:
    case mdtConfirmRetry: return iiError;
    case mdtConfirm:
    case mdtConfirmCancel:
    case mdtConfirmYesNo: return iiQuestion;
    case mdtCustom: break;
  }
  return iiNone;
}

// What a screen reader says of the icon.
QString IconName(TIconIndex Index) {
  switch (Index) {
    case iiWarning: return ZvTr("Warning");
    case iiError: return ZvTr("Error");
    case iiInformation: return ZvTr("Information");
    case iiQuestion: return ZvTr("Question");
    case iiNone: break;
  }
  return {};
}

}  // namespace

TShowMsgDialog::TShowMsgDialog(QWidget* Parent) : TZvDialog(Parent, false) {
  setObjectName(QStringLiteral("TShowMsgDialog"));
  MarkAsAlert(this, QString());
  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setFixedSize(kIconSize, kIconSize);
  imgIcon->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  stInfo = new QLabel(this);
  stInfo->setObjectName(QStringLiteral("stInfo"));
  // Markup characters in a message, such as those of a file name or a tag, appear as written.
  stInfo->setTextFormat(Qt::PlainText);
  // Puts the message itself in the tab order, which a plain label is not part of.
  stInfo->setFocusPolicy(Qt::StrongFocus);
  stInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  btLeft = new QPushButton(this);
  btLeft->setObjectName(QStringLiteral("btLeft"));
  btCenter = new QPushButton(this);
  btCenter->setObjectName(QStringLiteral("btCenter"));
  btClose = new QPushButton(this);
  btClose->setObjectName(QStringLiteral("btClose"));

  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setSingleShot(true);
  // A timeout gives mrCancel whatever the type, even for mdtConfirm, where Escape gives mrNo.
  connect(Timer, &QTimer::timeout, this, [this] { done(mrCancel); });

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  for (QPushButton* Button : {btLeft, btCenter, btClose}) {
    // Enter chooses the default button only: a focused button does not
    // become the default by itself.
    Button->setAutoDefault(false);
    Button->setMinimumHeight(ScaleByMonitor(32, this));
    Buttons->addWidget(Button);
    // The result is read at the click, so Prepare can give a button a new meaning without
    // connecting it again.
    connect(Button, &QPushButton::clicked, this, [this, Button] { done(Button->property("result").toInt()); });
  }
  btLeft->setMinimumWidth(ScaleByMonitor(87, this));
  btCenter->setMinimumWidth(ScaleByMonitor(87, this));
  btClose->setMinimumWidth(ScaleByMonitor(112, this));

  auto* Grid = new QGridLayout(this);
  Grid->addWidget(imgIcon, 0, 0, Qt::AlignTop);
  Grid->addWidget(stInfo, 0, 1);
  Grid->addLayout(Buttons, 1, 0, 1, 2);
  Grid->setColumnStretch(1, 1);
  Grid->setHorizontalSpacing(ScaleByMonitor(12, this));
  Grid->setVerticalSpacing(ScaleByMonitor(16, this));
  // The box follows its content: a new text or button set resizes it, and the user cannot.
  Grid->setSizeConstraint(QLayout::SetFixedSize);

  // A key press goes first to the child with the focus, so the filter must sit on each child as
  // well as on the dialog to see keys before a button uses them.
  for (QWidget* Child : {static_cast<QWidget*>(imgIcon), static_cast<QWidget*>(stInfo),
                         static_cast<QWidget*>(btLeft), static_cast<QWidget*>(btCenter),
                         static_cast<QWidget*>(btClose)})
    Child->installEventFilter(this);
  installEventFilter(this);
}

// Stores the result that the click handler reads later. The accessible name drops the shortcut
// mark: "&Yes" is read as "Yes".
void TShowMsgDialog::SetButton(QPushButton* Button, const char* Text, int Glyph, TModalResult Result,
                               bool Default) {
  Button->setText(ZvTr(Text));
  Button->setIcon(GlyphIcon(style(), Glyph));
  Button->setProperty("result", Result);
  Button->setDefault(Default);
  Button->setAccessibleName(Button->text().remove('&'));
  Button->show();
}

void TShowMsgDialog::Prepare(const std::string& AHint, int Delay, TMsgDialogType DlgType,
                             TMsgDlgBtn DefaultButton) {
  // Hidden buttons skip SetButton, so a default left from an earlier call has to be cleared here.
  for (QPushButton* Button : {btLeft, btCenter, btClose}) Button->setDefault(false);
  // btClose is the cancel button of every set: Escape and the window's
  // close button give its result (Cancel when it is hidden).
  btClose->setProperty("result", mrCancel);
  for (const TButtonSet& Set : kButtonSets) {
    if (Set.Type != DlgType) continue;
    QPushButton* const Buttons[] = {btLeft, btCenter, btClose};
    for (int I = 0; I < 3; ++I) {
      const TButtonSpec& B = Set.Buttons[I];
      if (!B.Text) {
        Buttons[I]->hide();
        continue;
      }
      // For mdtConfirm with mbNo, Yes compares mbYes with mbNo and stays plain, while No matches
      // and becomes the default. A DefaultButton that the set lacks leaves the box without a
      // default.
      SetButton(Buttons[I], B.Text, B.Glyph, B.Result, B.DefaultWhen == kAlways || B.DefaultWhen == DefaultButton);
    }
  }
  // Must follow the loop, which may have replaced mrCancel by the set's own result.
  SetCancelResult(btClose->property("result").toInt());

  const TIconIndex Icon = IconOf(DlgType);
  imgIcon->setVisible(Icon != iiNone);
  imgIcon->setPixmap(MessageIcon(style(), Icon).pixmap(ScaleByMonitor(kIconSize, this)));

  std::string Caption, Text;
  SplitMessageCaption(AHint, Caption, Text);
  if (Caption.empty()) Caption = MsgDialogTypeCaption(DlgType);
  setWindowTitle(ToQ(Caption));
  // FCaption holds the message body, not the window title.
  FCaption = ToQ(Text).remove('\r');
  FDlgType = DlgType;
  stInfo->setText(FCaption);
  // A screen reader reads the name: the message itself, the box's kind after it.
  // In one line, as a reader would otherwise read the breaks of a text shown
  // in several.
  stInfo->setAccessibleName(OneLineText(FCaption));
  stInfo->setAccessibleDescription(OneLineText(windowTitle()));
  MarkAsAlert(this, OneLineText(FCaption));
  imgIcon->setAccessibleName(IconName(Icon));

  // A message wider than most of the screen breaks into lines instead of
  // pushing the box off the screen.
  const QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen();
  // Three quarters of the usable width: 1920 pixels allow 1440.
  const int MaxWidth = Screen ? Screen->availableGeometry().width() * 3 / 4 : 1000;
  const bool Wrap = MaxLineWidth(FCaption, stInfo->fontMetrics()) > MaxWidth;
  stInfo->setWordWrap(Wrap);
  // A wrapped label is pinned to exactly MaxWidth; otherwise both limits are reset, as an earlier
  // message may have set them.
  stInfo->setMinimumWidth(Wrap ? MaxWidth : 0);
  stInfo->setMaximumWidth(Wrap ? MaxWidth : QWIDGETSIZE_MAX);
  // The text row is at least as high as the icon.
  stInfo->setMinimumHeight(DlgType == mdtCustom ? 0 : ScaleByMonitor(kIconSize, this));

  FRunTimer = DlgType == mdtCustom || Delay > 0;
  // Delay counts seconds. Without one the time grows with the text: 50 characters give 2000 + 120
  // * 50 = 8000 ms. The interval is set even when FRunTimer is false and the timer will not start.
  Timer->setInterval(Delay > 0 ? Delay * 1000 : 2000 + 120 * static_cast<int>(FCaption.size()));
  stInfo->setFocus();
}

int TShowMsgDialog::TimerInterval() const { return Timer->interval(); }

TModalResult TShowMsgDialog::Execute(TPoint& APos, const std::string& AHint, int Delay,
                                     TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                                     TDefaultMonitor /*AMonitor*/) {
  Prepare(AHint, Delay, DlgType, DefaultButton);
  SetPosition(APos);
  const TModalResult Result = exec();
  // A button or key may end the box before the timeout; stopping the timer keeps it from calling
  // done() on a closed box.
  Timer->stop();
  return Result;
}

void TShowMsgDialog::showEvent(QShowEvent* Event) {
  TZvDialog::showEvent(Event);
  stInfo->setFocus();
  if (FRunTimer) Timer->start();
}

// F11 closes the box at any time. While the timer runs, any key does, with mrCancel: even Enter
// then does not press the default button.
bool TShowMsgDialog::PreviewKey(int Key) {
  if (Key == Qt::Key_F11 || (FRunTimer && Timer->isActive())) {
    done(mrCancel);
    return true;
  }
  return false;
}

bool TShowMsgDialog::eventFilter(QObject* Watched, QEvent* Event) {
  // Returning true consumes the key, so neither the focused button nor the dialog acts on it as
  // well.
  if (Event->type() == QEvent::KeyPress && PreviewKey(static_cast<QKeyEvent*>(Event)->key())) return true;
  return TZvDialog::eventFilter(Watched, Event);
}

// An empty message shows nothing and gives mrNone.
TModalResult TQtMessageBox::Execute(TPoint& APos, const std::string& AHint, int Delay,
                                    TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                                    TDefaultMonitor AMonitor) {
  if (AHint.empty()) return mrNone;
  TModalResult Result = mrNone;
  // The lambda writes Result and APos by reference, so it has to be finished before RunOnGuiThread
  // returns.
  const bool Shown = RunOnGuiThread([&] {
    TShowMsgDialog Box;
    Result = Box.Execute(APos, AHint, Delay, DlgType, DefaultButton, AMonitor);
  });
  if (!Shown) return headless_.Execute(APos, AHint, Delay, DlgType, DefaultButton, AMonitor);
  return Result;
}
