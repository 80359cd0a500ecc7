#pragma once
// The page "Tools" of the main window: three panels of one design for
// restore, verify and cleanup tasks. Each keeps the user's list of task
// files of its kind with the history list the notification-area menu
// shows, describes the selected task from its file (app/logic/ToolTaskInfo)
// and offers the commands on it. The dialogs that build, edit and run the
// tasks stand behind TToolDialogs.
#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "app/logic/TaskPageList.h"
#include "app/logic/ToolTaskInfo.h"
#include "core/HistoryList.h"
#include "core/MessageBox.h"
#include "ui/common/FormUtils.h"
#include "ui/main/ToolDialogs.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TLogView;
class TTaskListModel;

// The most entries a panel's history list keeps.
inline constexpr int kToolHistoryMax = 25;

class TToolPanel : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TToolPanel)
public:
  TToolPanel(TToolKind Kind, TToolDialogs& Dialogs, QWidget* Parent = nullptr);
  ~TToolPanel() override;

  TToolKind Kind() const { return kind_; }
  // The entries as stored and the current task.
  void Load(const TTaskList& Items, const std::string& Current);
  TTaskList Items() const { return list_.Items(); }
  const std::string& CurrentTask() const { return current_; }
  THistoryList& History() { return history_; }
  const TToolTaskInfo& Info() const { return info_; }

  // Refresh: the history list follows the list; the current task (else the
  // first entry) is selected and described. true when the list has entries.
  bool ShowPanel();
  // Describes Name; true when the file exists.
  bool ShowTaskInfo(const std::string& Name);

  // The commands.
  void NewTask();
  void OpenTasks();
  void EditTask();
  void SortTasks();
  void MoveTask(int Step);
  void RemoveTask();
  void RemoveAllTasks();
  void CreateShortcut();
  // "systemd timers": a scheduled task for the current task file.
  void NewScheduledTask();
  void StartTask();
  // Opens File for editing: a missing one is reported. true when a task
  // came back (it is the current task then, at the top of the list).
  bool EditFile(const std::string& File);
  // A history menu entry: an existing file is edited, a missing one is
  // reported at Pos and leaves the list and the history list.
  void OpenFromHistory(const std::string& Name, TPoint Pos);
  // File was deleted: it leaves the list and the history list.
  void RemoveFile(const std::string& File);

  // The backup task "New" starts from; the program file a shortcut starts;
  // whether the window's run is free.
  std::function<std::string()> CurrentBackupTask;
  std::string ProgramFile;
  std::function<bool()> RunFree;
  // The run of a task started or ended.
  std::function<void(const std::string& TaskFile)> OnRunStarted;
  // A scheduled task of the panel's kind for a task file (the wizard);
  // empty while the system's task scheduler cannot be used.
  std::function<void(TToolKind Kind, const std::string& TaskFile)> ScheduleTask;

  // Start is enabled only while the window's run is free.
  void EnableButtons();

signals:
  // The list or the current task changed (the settings keep them, the
  // notification-area menu shows the history list).
  void listChanged();

private:
  void BuildPanel();
  void WireCommands();
  void SyncSelectionToView();
  void SelectionFromView(bool Clicked);
  void Changed();
  TPoint At(QWidget* Control, TCorner Corner) const;

  TToolKind kind_;
  const TToolPanelDef& def_;
  TToolDialogs& dialogs_;
  TTaskPageList list_;
  THistoryList history_;
  TToolTaskInfo info_;
  std::string current_;
  bool syncing_ = false;

  TTaskListModel* model_ = nullptr;
  QLabel* laList = nullptr;
  QListView* lbList = nullptr;
  QLabel* laTitle = nullptr;
  QLineEdit* edTask = nullptr;
  QLabel* laFrom = nullptr;
  QLineEdit* edFrom = nullptr;
  QLabel* laTo = nullptr;
  QLineEdit* edTo = nullptr;
  QLabel* laInfo = nullptr;
  QPushButton* bbNew = nullptr;
  QPushButton* bbOpen = nullptr;
  QPushButton* bbEdit = nullptr;
  QPushButton* bbStart = nullptr;
  QPushButton* bbShortcut = nullptr;
  QPushButton* bbSched = nullptr;
  QPushButton* bbSort = nullptr;
  QPushButton* bbUp = nullptr;
  QPushButton* bbDown = nullptr;
  QPushButton* bbRemove = nullptr;
  QPushButton* bbRemAll = nullptr;
};

class TToolsPage : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TToolsPage)
public:
  TToolsPage(TToolDialogs& Dialogs, TLogView& Logs, QWidget* Parent = nullptr);
  ~TToolsPage() override;

  TToolPanel* Panel(TToolKind Kind) const { return panels_[Kind]; }
  // The panel shown.
  TToolKind Shown() const;
  // ShowToolsPage: panel Index shown and refreshed (below 0: the one shown).
  void ShowPanel(int Index);
  // The log of the shown panel's current task.
  std::string CurrentLogName() const;
  void ShowLog();
  void EnableButtons();

signals:
  // The title and the help context of the panel now shown.
  void panelShown(const QString& Title, const QString& Topic, int HelpContext);

private:
  TLogView& logs_;
  std::array<TToolPanel*, 3> panels_{};
  std::array<QToolButton*, 3> buttons_{};
  QToolButton* sbViewLog = nullptr;
  QStackedWidget* pcTools = nullptr;
  bool switching_ = false;  // the page checks a button itself
};
