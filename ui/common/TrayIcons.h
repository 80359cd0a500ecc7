#pragma once
// Icons in the desktop's notification area, with their tool tips and
// balloon messages. An icon belongs to a window (Wnd) and has a number (Id)
// there; it goes with its window. Where the desktop has no notification
// area, no icon is shown and a balloon's title and text go to the program
// log (standard error while there is none), one line each.
//
// Texts are cut as the notification area keeps them: the tip at 127
// characters, a balloon's title at 63 and its text at 255. GUI thread only.
#include <QIcon>
#include <QSystemTrayIcon>
#include <functional>
#include <string>

class QWidget;

// Called when the user clicks or double-clicks the icon.
using TTrayCallback = std::function<void(QSystemTrayIcon::ActivationReason Reason)>;

inline constexpr int kTrayTipChars = 127;
inline constexpr int kTrayBalloonTextChars = 255;
inline constexpr int kTrayBalloonTitleChars = 63;

// Adds icon Id to Wnd: Icon (when not null), the tip (when not empty), a
// balloon when BalloonTitle is not empty (with BalloonIcon, else Icon,
// else the information icon). Callback receives the icon's clicks. true
// when the icon is shown. Sound: the desktop decides whether a balloon
// sounds.
bool AddTrayIcon(QWidget* Wnd, int Id, TTrayCallback Callback, const QIcon& Icon, const QIcon& BalloonIcon,
                 const std::string& BalloonTitle, const std::string& BalloonText, const std::string& Tip,
                 bool Sound);
// AddTrayIcon without a balloon icon of its own.
bool AddTrayIconNoBalloon(QWidget* Wnd, int Id, TTrayCallback Callback, const QIcon& Icon,
                          const std::string& BalloonTitle, const std::string& BalloonText,
                          const std::string& Tip, bool Sound);
// A balloon at icon Id when Title is not empty. true when it was shown, or
// written to the log for lack of a notification area.
bool ShowTrayBalloon(QWidget* Wnd, int Id, const std::string& Title, const std::string& Text, bool Sound);
// Changes the icon (when not null) and the tip (when not empty) of icon
// Id; false when Wnd has no such icon.
bool ModifyTrayIcon(QWidget* Wnd, int Id, const QIcon& Icon, const std::string& Tip, bool Sound);
bool SetTrayIcon(QWidget* Wnd, int Id, const QIcon& Icon, bool Sound);
// Removes icon Id; false when Wnd has none.
bool DeleteTrayIcon(QWidget* Wnd, int Id);
