/*
 * Keeps each tray icon as a QSystemTrayIcon child of its window, named after its number, so no
 * table of icons is needed: FindIcon looks the child up by that name. Adding, changing, deleting
 * and showing a balloon all start from this lookup. Balloon texts pass through Balloon, which cuts
 * them and sends them to the icon or, without a notification area, to LogBalloon.
 */
#include "ui/common/TrayIcons.h"

#include <QWidget>
#include <cstdio>
#include <utility>

#include "core/DisplayTexts.h"
#include "core/FileTimes.h"
#include "core/LogFiles.h"
#include "core/StringUtils.h"
#include "core/ZvSettings.h"
#include "ui/common/UiTexts.h"

namespace {

// Cuts after the conversion, so Chars counts UTF-16 units of the QString and not UTF-8 bytes.
QString Cut(const std::string& Text, int Chars) { return ToQ(Text).left(Chars); }

QString IconName(int Id) { return QStringLiteral("TrayIcon%1").arg(Id); }

// Only direct children count, so an icon with the same Id on a child window is not mistaken for
// this one.
QSystemTrayIcon* FindIcon(QWidget* Wnd, int Id) {
  return Wnd ? Wnd->findChild<QSystemTrayIcon*>(IconName(Id), Qt::FindDirectChildrenOnly) : nullptr;
}

// One line of the program log: the time, the title and the text. The
// balloon's own lines are joined with " - " (a log reader wants words, not
// escaped line breaks); other control characters are escaped.
void LogBalloon(const QString& Title, const QString& Text) {
  // The pairs go first: "A\r\nB" becomes "A\nB" and then "A - B", with no "\r" left over for
  // EscapeLogText.
  std::string Joined = ReplaceAllText(FromQ(Text), "\r\n", "\n");
  Joined = ReplaceAllText(Joined, "\n", " - ");
  const std::string Line = TimestampText(FileTimeToLocalDateTimeDef(CurrentFileTime())) + " " +
                           EscapeLogText(FromQ(Title) + ": " + Joined) + "\n";
  if (ProgLogFile.empty()) {
    std::fputs(Line.c_str(), stderr);
    return;
  }
  TFsFd Fd;
  // When the log cannot be opened the message is dropped, and Balloon still returns true.
  if (OpenLogForAppend(ProgLogFile, Fd) != 0) return;
  int64_t Written = 0;
  FsWriteAll(Fd.Get(), Line.data(), static_cast<int64_t>(Line.size()), Written);
}

bool Balloon(QSystemTrayIcon* Icon, const std::string& Title, const std::string& Text, const QIcon& Image) {
  const QString ShownTitle = Cut(Title, kTrayBalloonTitleChars);
  const QString ShownText = Cut(Text, kTrayBalloonTextChars);
  // Checked before Icon, so without a notification area even a balloon for an icon that does not
  // exist is logged and counts as shown.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    LogBalloon(ShownTitle, ShownText);
    return true;
  }
  if (!Icon) return false;
  if (Image.isNull())
    Icon->showMessage(ShownTitle, ShownText, QSystemTrayIcon::Information);
  else
    Icon->showMessage(ShownTitle, ShownText, Image);
  return true;
}

}  // namespace

bool AddTrayIcon(QWidget* Wnd, int Id, TTrayCallback Callback, const QIcon& Icon, const QIcon& BalloonIcon,
                 const std::string& BalloonTitle, const std::string& BalloonText, const std::string& Tip,
                 bool /*Sound*/) {
  if (!Wnd) return false;
  QSystemTrayIcon* Tray = FindIcon(Wnd, Id);
  if (!Tray) {
    Tray = new QSystemTrayIcon(Wnd);
    Tray->setObjectName(IconName(Id));
  }
  if (!Icon.isNull()) Tray->setIcon(Icon);
  if (!Tip.empty()) Tray->setToolTip(Cut(Tip, kTrayTipChars));
  // A second call for the same Id reuses the icon; without this, one click would run the old
  // callback as well as the new one. An empty Callback leaves the icon without any.
  QObject::disconnect(Tray, &QSystemTrayIcon::activated, nullptr, nullptr);
  if (Callback) QObject::connect(Tray, &QSystemTrayIcon::activated, Tray, Callback);
  const bool Shown = QSystemTrayIcon::isSystemTrayAvailable();
  if (Shown) Tray->show();
  if (!BalloonTitle.empty()) Balloon(Tray, BalloonTitle, BalloonText, BalloonIcon.isNull() ? Icon : BalloonIcon);
  // Tells about the icon only: false also when the balloon went to the log. The icon object exists
  // even then, so ModifyTrayIcon still finds it.
  return Shown;
}

bool AddTrayIconNoBalloon(QWidget* Wnd, int Id, TTrayCallback Callback, const QIcon& Icon,
                          const std::string& BalloonTitle, const std::string& BalloonText, const std::string& Tip,
                          bool Sound) {
  return AddTrayIcon(Wnd, Id, std::move(Callback), Icon, QIcon(), BalloonTitle, BalloonText, Tip, Sound);
}

bool ShowTrayBalloon(QWidget* Wnd, int Id, const std::string& Title, const std::string& Text, bool /*Sound*/) {
  if (Title.empty()) return false;
  QSystemTrayIcon* Tray = FindIcon(Wnd, Id);
  // Tray may be null here; Balloon then logs the text or returns false.
  return Balloon(Tray, Title, Text, Tray ? Tray->icon() : QIcon());
}

bool ModifyTrayIcon(QWidget* Wnd, int Id, const QIcon& Icon, const std::string& Tip, bool /*Sound*/) {
  QSystemTrayIcon* Tray = FindIcon(Wnd, Id);
  if (!Tray) return false;
  if (!Icon.isNull()) Tray->setIcon(Icon);
  if (!Tip.empty()) Tray->setToolTip(Cut(Tip, kTrayTipChars));
  return true;
}

// The empty tip leaves the present tool tip as it is.
bool SetTrayIcon(QWidget* Wnd, int Id, const QIcon& Icon, bool Sound) { return ModifyTrayIcon(Wnd, Id, Icon, "", Sound); }

bool DeleteTrayIcon(QWidget* Wnd, int Id) {
  QSystemTrayIcon* Tray = FindIcon(Wnd, Id);
  if (!Tray) return false;
  // Deleting the child also takes it from its window at once, so the Id is free for a new
  // AddTrayIcon.
  delete Tray;
  return true;
}
