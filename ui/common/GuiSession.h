#pragma once
// When the program has a QApplication. Only a window on a display that
// exists needs one: a run without a display, and a quiet run, never create
// it, so no Qt platform plugin is ever loaded for them. A run that may ask
// questions runs on a worker thread, and the main thread creates the
// application the first time the run shows something (a dialog, its icon in
// the notification area); a run that shows nothing ends without one.
#include <QApplication>
#include <condition_variable>
#include <string>
#include <functional>
#include <memory>
#include <mutex>

struct TApplicationOptions {
  // The switch "noscale": Qt's own scaling to the screen stays off.
  bool NoScale = false;
  // The switch "dark": the dark style from the start.
  bool DarkStyle = false;
  // The setting DarkMode: follow the desktop's dark mode.
  bool FollowDesktopStyle = false;
  // A process without a main window: a stop signal cancels its questions
  // (ui/common/StopSignalDialogs.h).
  bool CancelQuestionsOnStop = false;
  // The name the program gives itself to the desktop and to a screen
  // reader ("ZvPlaner"), and its desktop entry ("zvplaner"); empty: the
  // main program's.
  std::string ProgramName;
  std::string DesktopEntry;
};

// A window can be shown: QT_QPA_PLATFORM names a platform (the user's
// choice, or offscreen for tests and screenshots), or an X display accepts a
// connection, or a Wayland display does and Qt has its Wayland platform.
bool DisplayExists();

// The one place that creates the application object, on the calling thread
// (which becomes the GUI thread): nullptr when no display exists. Qt sees
// none of the program's arguments. Installs the gettext translator and the
// start style of Options; the process's locale stays as the program set it.
std::unique_ptr<QApplication> CreateApplication(const TApplicationOptions& Options);

// Runs Fn on the GUI thread and returns when it has run: at once on the GUI
// thread, from any other thread through a blocking queued call. When no
// application exists yet while a TGuiSession runs, the session's main
// thread creates it first. false (Fn not run) when there is no application
// and none can be had: the caller then answers as a run without a display.
bool RunOnGuiThread(const std::function<void()>& Fn);

// Runs Fn on Context's thread without waiting for it: at once when called
// there, else queued to Context (and dropped when Context goes first).
// Calls posted from one thread run in the order they were posted.
void PostToThreadOf(QObject* Context, std::function<void()> Fn);

// Runs the program's work (Body) on a worker thread while the calling main
// thread waits to become the GUI thread. One session at a time.
class TGuiSession {
public:
  explicit TGuiSession(TApplicationOptions Options);
  ~TGuiSession();
  TGuiSession(const TGuiSession&) = delete;
  TGuiSession& operator=(const TGuiSession&) = delete;

  // Body's result. Called on the main thread; returns when Body has
  // returned, after the application (when one was made) has closed.
  int Run(const std::function<int()>& Body);

  // Worker side of RunOnGuiThread: asks the main thread for the
  // application and waits for it; false when none could be made.
  bool RequestApplication();

  // Whether this session made an application (tests).
  bool ApplicationMade() const;

private:
  enum class TAppState { asNone, asWanted, asMade, asFailed };

  TApplicationOptions options_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  TAppState state_ = TAppState::asNone;
  bool done_ = false;
  bool made_ = false;
  std::unique_ptr<QApplication> app_;
};
