#include "ui/main/StartScreen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/common/UiTexts.h"
#include "ui/main/MainTray.h"

namespace {

// The logo's edge in device-independent pixels.
constexpr int kLogoSize = 128;
// The texts follow the logo after this long.
constexpr int kLabelDelayMs = 100;

}  // namespace

TStartScreen::TStartScreen(QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TStartScreen"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  setAccessibleName(QStringLiteral("Zembra"));
  imgLogo = new QLabel(this);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  imgLogo->setPixmap(ApplicationIcon().pixmap(kLogoSize, kLogoSize));
  imgLogo->setAlignment(Qt::AlignCenter);
  laVersion = new QLabel(this);
  laVersion->setObjectName(QStringLiteral("laVersion"));
  QFont Bold = laVersion->font();
  Bold.setBold(true);
  Bold.setPointSizeF(Bold.pointSizeF() * 1.3);
  laVersion->setFont(Bold);
  laLegal = new QLabel(this);
  laLegal->setObjectName(QStringLiteral("laLegal"));
  laHint = new QLabel(this);
  laHint->setObjectName(QStringLiteral("laHint"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setObjectName(QStringLiteral("layStartScreen"));
  Layout->setContentsMargins(32, 24, 32, 24);
  Layout->addWidget(imgLogo);
  for (QLabel* L : {laVersion, laLegal, laHint}) {
    L->setAlignment(Qt::AlignCenter);
    // Room for the texts that come later, so the screen does not grow then.
    QSizePolicy Policy = L->sizePolicy();
    Policy.setRetainSizeWhenHidden(true);
    L->setSizePolicy(Policy);
    L->setVisible(false);
    Layout->addWidget(L);
  }
  labelTimer_.setSingleShot(true);
  labelTimer_.setInterval(kLabelDelayMs);
  connect(&labelTimer_, &QTimer::timeout, this, [this] {
    for (QLabel* L : {laVersion, laLegal, laHint}) L->setVisible(true);
  });
}

void TStartScreen::ShowMsg(const std::string& Version, const std::string& Legal, const std::string& Hint) {
  laVersion->setText(ToQ(Version));
  laLegal->setText(ToQ(Legal).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  laHint->setText(ToQ(Hint));
  adjustSize();
  if (QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->geometry().center() - rect().center());
  show();
  // The window is built on this thread right after: the logo is painted
  // now, once, or it would show only when the main window is there.
  repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TStartScreen::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  labelTimer_.start();
}
