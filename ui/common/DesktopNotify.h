#pragma once
// Balloons as desktop notifications: a call to the session's notification
// server (org.freedesktop.Notifications on the session bus). Qt's own
// balloons reach that server only while a status-notifier host shows the
// icon; without one they fall back to a window of Qt's, or to nothing. The
// server is there on every desktop, with or without a panel for icons.
// GUI thread only.
#include <cstdint>
#include <string>

class TDesktopNotifier {
public:
  // Title and Text (lines separated by "\r\n" or "\n") as a notification
  // of the program; it replaces the one this notifier showed before. Sound
  // false asks the server to stay silent. false when no server took it.
  bool Notify(const std::string& Title, const std::string& Text, bool Sound);

private:
  uint32_t id_ = 0;
  // Whether the server reads the body as markup: asked once.
  int markup_ = -1;
  bool absent_ = false;
};
