#pragma once
// The icon in the notification area of a run without the main window: the
// program's resting icon, turning while a task runs, its tip the program's
// name and version. Balloons go to the desktop's notification server
// (TDesktopNotifier); where none answers, they take the way of the tray's
// other balloons (TrayIcons.h). A click brings the run's progress window
// forward, or, while none is up, tells what SetClickInfo gave.
//
// The run control calls it from its worker thread; everything Qt happens on
// the GUI thread, whose application the first call makes. Without one
// (no display could be reached) nothing is shown.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/logic/RunTray.h"

class QWidget;
class TWindowedProgress;

// The id of the run's icon.
inline constexpr int kRunTrayId = 2;

class TRunTray : public IRunTray {
public:
  // ProgressWindow: the run's progress window, nullptr while there is none
  // (called on the GUI thread). Sound: balloons may sound.
  TRunTray(std::function<QWidget*()> ProgressWindow, bool Sound);
  // The progress window of the runs of Progress.
  TRunTray(TWindowedProgress& Progress, bool Sound);
  // Removes the icon.
  ~TRunTray() override;
  TRunTray(const TRunTray&) = delete;
  TRunTray& operator=(const TRunTray&) = delete;

  void Show(const std::string& Balloon) override;
  void ShowBalloon(const std::string& Text) override;
  void StartAnimation() override;
  void StopAnimation() override;
  void SetRestingIcon(const std::string& Name) override;
  void SetClickInfo(const std::string& Text) override;
  // The main window's icon menu: what the waiting program can do itself
  // runs through Handler; the entries only the window has are disabled.
  void SetMenu(const std::vector<TAutoTask>& Slots, TTrayRequestHandler Handler) override;
  // The progress part of the tip while the icon turns (ProgressInfoText);
  // any thread, cheap: the next turn of the icon shows it.
  void SetProgress(const std::string& Text);

private:
  struct TGui;
  // Runs Fn with the GUI side on the GUI thread; false without one.
  bool OnGui(const std::function<void(TGui&)>& Fn);
  void Clicked(bool Right);

  std::function<QWidget*()> progressWindow_;
  bool sound_;
  std::mutex lock_;
  std::string clickInfo_;
  std::string progress_;
  std::unique_ptr<TGui> gui_;  // made and used on the GUI thread only
  bool noGui_ = false;
};
