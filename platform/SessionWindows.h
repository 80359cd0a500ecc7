#pragma once
// The application windows of the user's X11 session as its window manager
// lists them (EWMH: _NET_CLIENT_LIST, _NET_WM_PID), and the request to the
// manager to close one (_NET_CLOSE_WINDOW). The X server is the one DISPLAY
// names, reached through libxcb, which is loaded by the first use: programs
// that never ask do not carry it. A Wayland session gives no program the
// windows of others, so there is no list there.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TSessionWindow {
  uint32_t Id = 0;
  std::string Title;  // _NET_WM_NAME, else WM_NAME
  // _NET_WM_PID; 0 when the window does not name it or runs on another host
  // (WM_CLIENT_MACHINE), where the number means another process.
  int Pid = 0;
};

// Why the windows cannot be listed; Detail() adds the display's name or the
// loader's text.
enum class TWindowListFault { wfNone, wfWayland, wfNoDisplay, wfNoLibrary, wfNoConnection, wfNoManager };

class TSessionWindows {
public:
  // Connects to the display; Available() tells whether that worked.
  TSessionWindows();
  ~TSessionWindows();
  TSessionWindows(const TSessionWindows&) = delete;
  TSessionWindows& operator=(const TSessionWindows&) = delete;

  // false with Fault() saying why the windows cannot be listed here.
  bool Available() const { return fault_ == TWindowListFault::wfNone; }
  TWindowListFault Fault() const { return fault_; }
  const std::string& Detail() const { return detail_; }

  // The manager's windows in its order that have a title and are normal
  // application windows (no panels, desktops, docks or menus), each once.
  // false when
  // the manager keeps no list (Fault() then says so).
  bool List(std::vector<TSessionWindow>& Windows);
  // Asks the manager to close the window as its close button would.
  bool Close(uint32_t Window);

  struct TImpl;

private:
  std::unique_ptr<TImpl> impl_;
  TWindowListFault fault_ = TWindowListFault::wfNone;
  std::string detail_;
};

// Hands the keyboard to Window of this program's own X connection (an
// xcb_connection_t), as a session without a window manager needs when the
// window another program focused is gone. false where libxcb is missing.
bool GiveWindowTheKeyboard(void* Connection, uint32_t Window);
// The window the X server gives the keyboard to now (0 where that cannot be
// asked): a window manager may hand it to a window of ours in a way Qt
// does not hear of (while a dialog of the window was still closing).
uint32_t WindowWithTheKeyboard(void* Connection);
