/*
 * Shows the state of an operation while that operation works on its own thread. The setters copy
 * their arguments into a closure and pass it to Post, which has it run on the window's thread, so
 * widgets are touched only there. FStopped goes the other way: the Cancel button sets it, and the
 * caller reads it directly, which is why it is atomic. ShowStatus starts each round by clearing
 * that flag, then opens the window or updates the one already shown; on opening, showEvent puts it
 * at FPos.
 */
#include "ui/common/StatWind.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/ZvSettings.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"
#include "ui/common/GuiSession.h"
#include "ui/common/Prgrss.h"
#include "ui/common/UiTexts.h"

TStatusWindow::TStatusWindow(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("TStatusWindow"));
  MarkAsDialog(this);
  setWindowTitle(QString::fromUtf8(DomainText("dialogs", "Status")));

  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setTextFormat(Qt::PlainText);
  ProgLabel = new QLabel(this);
  ProgLabel->setObjectName(QStringLiteral("ProgLabel"));
  ProgLabel->setTextFormat(Qt::PlainText);
  // The information line is shortened to the bar: it never widens the
  // window.
  ProgLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  pbStatus = new TNewProgressBar(this);
  pbStatus->setObjectName(QStringLiteral("pbStatus"));
  pbStatus->setAccessibleName(ZvTr("Progress"));
  pbStatus->setMinimumSize(ScaleByMonitor(421, this), ScaleByMonitor(11, this));
  pbStatus->SetBorder(0);
  pbStatus->SetTransparent(false);
  pbStatus->SetBackColor(palette().color(QPalette::Light));

  btnCancel = new QPushButton(this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setText(QString::fromUtf8(DomainText("dialogs", "Cancel")));
  btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  btnCancel->setMinimumSize(ScaleByMonitor(96, this), ScaleByMonitor(31, this));
  btnCancel->setAutoDefault(false);
  // A press only raises the flag. The window stays open and the work goes on until the operation
  // polls Stopped and ends by itself.
  connect(btnCancel, &QPushButton::clicked, this, [this] { FStopped.store(true); });
  // Escape is the Cancel button's key, while it is there.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
    if (btnCancel->isVisible()) btnCancel->click();
  });

  auto* Buttons = new QHBoxLayout;
  Buttons->setObjectName(QStringLiteral("layButtons"));
  Buttons->addStretch(1);
  Buttons->addWidget(btnCancel);
  Buttons->addStretch(1);

  const int Margin = ScaleByMonitor(10, this);
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  Main->setContentsMargins(Margin, Margin, Margin, ScaleByMonitor(5, this));
  Main->addWidget(StatusLabel);
  Main->addWidget(ProgLabel);
  Main->addWidget(pbStatus);
  Main->addLayout(Buttons);
  // The window takes its size from its contents and the user cannot change it, so it shrinks when
  // the bar or the button is hidden.
  Main->setSizeConstraint(QLayout::SetFixedSize);
  SetStaticTabStops(this, ScreenReaderActive);
}

void TStatusWindow::Post(std::function<void()> Fn) { PostToThreadOf(this, std::move(Fn)); }

void TStatusWindow::ShowStatus(TPoint APos, const std::string& Titel, const std::string& Stat, bool AllowBreak,
                               int AInterval) {
  // Cleared on the calling thread, before anything is posted: a caller that polls Stopped straight
  // after this call must not see a press meant for the previous operation.
  FStopped.store(false);
  Post([=, this] {
    btnCancel->setVisible(AllowBreak);
    // Asked inside the closure, so it reflects the calls carried out before this one, not the
    // moment ShowStatus was called.
    const bool Opening = !isVisible();
    if (Opening || !Titel.empty()) setWindowTitle(ToQ(Titel));
    ProgLabel->clear();
    StatusLabel->setText(ToQ(Stat));
    if (Opening) {
      // The bar keeps its kind and place while the window is shown.
      pbStatus->setVisible(AInterval != 0);
      // For example, 50 gives a marquee with a step every 50 milliseconds and -1 a normal bar
      // starting at 0. With 0 the bar is hidden and its style is left alone.
      if (AInterval >= 1) {
        pbStatus->SetInterval(AInterval);
        pbStatus->SetStyle(npsContinuous);
        pbStatus->Reset();
      } else if (AInterval < 0) {
        pbStatus->SetStyle(npsNormal);
        pbStatus->SetPosition(0);
      }
      // Must be set before the window is shown, because showEvent reads it to place the window.
      FPos = APos;
      ShowAboveModal(this);
      return;
    }
    update();
  });
}

void TStatusWindow::showEvent(QShowEvent* Event) {
  SetFormPosition(this, FPos);
  FitFormToWorkArea(this);
  QWidget::showEvent(Event);
}

// The limit is the current width of the bar, measured in the label's own font. ShowStatus sets its
// status line without this step, so a long text there can widen the window.
void TStatusWindow::SetShortened(QLabel* Label, const QString& Text) {
  Label->setText(MinimizeName(Text, Label->fontMetrics(), pbStatus->width()));
}

void TStatusWindow::SetStatus(const std::string& Text) {
  Post([this, Text] { SetShortened(StatusLabel, ToQ(Text)); });
}

void TStatusWindow::SetInfo(const std::string& Text) {
  Post([this, Text] { SetShortened(ProgLabel, ToQ(Text)); });
}

void TStatusWindow::SetProgress(int Value) {
  // The range is read on the GUI thread, together with the change. With a range of 0 to 100, a
  // Value of 130 shows as 100.
  Post([this, Value] { pbStatus->SetPosition(std::clamp(Value, pbStatus->Min(), pbStatus->Max())); });
}

void TStatusWindow::changeEvent(QEvent* Event) {
  // Only the button's text is looked up again; the title and both lines stay as the caller passed
  // them.
  if (Event->type() == QEvent::LanguageChange)
    btnCancel->setText(QString::fromUtf8(DomainText("dialogs", "Cancel")));
  QWidget::changeEvent(Event);
}
