#pragma once
// Whether a graphical session can be reached, asked without any toolkit: a
// toolkit that is started on a display it cannot reach ends the process, so
// the program looks first and stays headless when nobody could see a window.
#include <string>

// Where the display of WAYLAND_DISPLAY or DISPLAY listens.
struct TDisplayAddress {
  enum TKind { dkNone, dkUnixSocket, dkTcp } Kind = dkNone;
  // A file-system socket; for X also the same name in the abstract namespace.
  std::string SocketPath;
  bool AlsoAbstract = false;
  std::string Host;  // dkTcp
  int Port = 0;      // dkTcp
};

// WAYLAND_DISPLAY: a name relative to RuntimeDir (XDG_RUNTIME_DIR) or an
// absolute path. Empty values give dkNone.
TDisplayAddress WaylandDisplayAddress(const std::string& WaylandDisplay, const std::string& RuntimeDir);
// DISPLAY "[host]:number[.screen]": local (no host, or "unix") is the socket
// /tmp/.X11-unix/X<number>; another host is TCP port 6000 + number. A value
// that is no display name gives dkNone.
TDisplayAddress X11DisplayAddress(const std::string& Display);

// true when the address accepts a connection within TimeoutMs; the
// connection is closed at once.
bool DisplayAccepts(const TDisplayAddress& Address, int TimeoutMs);

// true when WAYLAND_DISPLAY (with XDG_RUNTIME_DIR), or DISPLAY, names a
// display that accepts a connection.
bool WaylandDisplayReachable();
bool X11DisplayReachable();

// The environment names a display or a Qt platform (DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM is set and not empty). Nothing is
// tried: a start without one stays headless from the beginning.
bool DisplayNamed();
