#pragma once
// The main program's icon in the notification area: its resting look (the
// chosen style, or the error look while runs with errors are counted), the
// turning look while a task runs, its tip, its balloons and its menu. The
// menu's commands are the window's; this class only builds and shows.
// Its balloons go to the desktop's notification server (DesktopNotify.h);
// without one, to the icon, and without a notification area either, to the
// program log (TrayIcons.h).
#include <QIcon>
#include <QMenu>
#include <array>
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/logic/AutoBackups.h"
#include "ui/common/DesktopNotify.h"
#include "core/ZvSettings.h"

class QWidget;
class THistoryList;
class THistoryListMenu;

// The id of the main window's icon.
inline constexpr int kMainTrayId = 1;

// The icons of the program, drawn for it (desktop/icons/).
QIcon ApplicationIcon();
// The resting icon by style (0 white arrow, 1 yellow arrow, 2 old style)
// or, when Name says so, the error icon: Name is TrayIconName's.
QIcon TrayIcon(const std::string& Name);
// Frame Frame (0 to 5) of the turning icon of a running task.
QIcon BusyTrayIcon(int Frame);

class TMainTray : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TMainTray)
public:
  struct TCommands {
    std::function<void()> ShowMainWindow;
    std::function<void(int Tag, const std::string& TaskName)> StartSlots;
    std::function<void()> ShowLog;
    // "Show" / "Error log", "Help", "License".
    std::function<void()> ShowErrorLog;
    std::function<void()> ShowHelp;
    std::function<void()> ShowLicense;
    std::function<void()> ShowVersion;
    std::function<void()> ResetProgram;
    // "Check for update ...".
    std::function<void()> CheckForUpdate;
    std::function<void()> Quit;
    std::function<void(int Style)> SetIconStyle;
    std::function<void(bool Left)> Clicked;
    // A right click: true when the program answered it itself (a window of
    // its own is shown), else the menu opens.
    std::function<bool()> ContextClicked;
    // "Suspend" / "without backup".
    std::function<void()> StandbyNow;
    // "Shutdown" and "Log out" without backup: the program ends, then the
    // session or the machine (dmPowerOff, dmHybrid, dmRestart, dmLogOff).
    std::function<void(TDownMode Mode)> EndNow;
    // The entries "with backup": the backups set up for logoff first, then
    // the end (dmShutdown, dmHybrid, dmRestart, dmLogOff) or the suspend.
    std::function<void(TDownMode Mode)> BackupThenEnd;
    std::function<void(TSuspendMode Mode)> BackupThenSuspend;
    // "Restore", "Verify", "Cleanup" / "Open dialog ..." (Kind 0, 1, 2),
    // and an entry of their history lists.
    std::function<void(int Kind)> NewToolTask;
    std::function<void(int Kind, const std::string& TaskName)> OpenToolTask;
  };

  TMainTray(QWidget* Owner, TCommands Commands);
  ~TMainTray() override;

  // Shows the icon at rest (again), with Balloon when it is not empty.
  void Show(const std::string& Balloon = {});
  void Remove();
  void ShowBalloon(const std::string& Text);
  // The icon turns while a task runs; Stop shows the resting icon again.
  void StartAnimation(const std::string& Progress);
  void StopAnimation();
  bool Animating() const { return timer_.isActive(); }
  // The resting icon follows the style and the error count.
  void SetRestingIcon(int OldIcon, int ErrorCount);
  // The entries of "Start backups" from the slots.
  void BuildTaskMenu(const std::vector<TAutoTask>& Slots);
  QMenu* Menu() { return &menu_; }
  // The restore, verify and cleanup entries list these history lists
  // (Kind 0, 1, 2) behind "Open dialog ...".
  void AttachHistoryMenu(int Kind, THistoryList& List);
  // A history list changed.
  void UpdateHistoryMenus();
  // "Utilities" holds the fixed entries of the window's utilities menu:
  // the same actions, so the two menus can never differ.
  void SetUtilityEntries(const QList<QAction*>& Entries);

private:
  void BuildMenu();
  void Tick();
  std::string Tip() const;

  QWidget* owner_;
  TCommands commands_;
  QMenu menu_;
  QMenu* taskMenu_ = nullptr;
  QMenu* utilitiesMenu_ = nullptr;
  std::array<QMenu*, 3> toolMenus_{};
  std::array<THistoryListMenu*, 3> historyMenus_{};
  std::vector<QAction*> styleActions_;
  QTimer timer_;
  int frame_ = 0;
  std::string progress_;
  std::string resting_ = "BIC";
  bool shown_ = false;
  // Balloons go to the desktop's notification server, as those of the
  // runs without the window do; only without one they take the icon's way.
  TDesktopNotifier notifier_;
};
