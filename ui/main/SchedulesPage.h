#pragma once
// The page "Backup schedules": the sixteen automatic-backup slots, the
// editor of one slot (task, start mode, time, weekdays, end interaction,
// priority) and the list of coming backups. What a choice stores into a
// slot and what the list shows is app/logic/SchedulesPage's; the page only
// shows the slots and hands the user's choices to it. It works on the
// slots of the main window's TAutoBackups, which the program settings keep.
#include <QAbstractTableModel>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/logic/SchedulesPage.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;
class QTreeView;
class TAutoBackups;
class TCheckComboBox;

// The rows of lvSchedules: a title and a schedule row per slot in use.
class TScheduleListModel : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TScheduleListModel)
public:
  // The slot index a row stands for (-1 for the row of an empty list).
  static constexpr int SlotRole = Qt::UserRole + 1;

  explicit TScheduleListModel(QObject* Parent = nullptr);
  void SetRows(std::vector<TScheduleRow> Rows);
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  // The title row of a slot; -1 when it is not listed.
  int TitleRow(int Slot) const;

private:
  std::vector<TScheduleRow> FRows;
};

class TSchedulesPage : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSchedulesPage)
public:
  // What the page asks of the main window; any may stay empty.
  struct TLinks {
    std::function<void(const std::string& TaskPath)> EditTask;
    std::function<void(int SlotNumber)> RunSlot;
    std::function<void(const std::string& TaskPath)> ShowLog;
    std::function<TDateTime()> Now;  // local time; default the clock
  };

  TSchedulesPage(TAutoBackups& Auto, TLinks Links, QWidget* Parent = nullptr);
  ~TSchedulesPage() override;

  // Shows slot Index (below 0 counts as 0) with the list and the buttons.
  void ShowAutoBackups(int Index);
  // The slot shown, -1 while no slot's edits are pending.
  int AutoTaskNr() const { return FAutoTaskNr; }
  // Stores the editor's values into the slot shown and lets it go (the page
  // is left).
  void LeavePage();
  // The wizard's automatic start into its slot.
  void SetAutoTask(const TBackupTask& Task);
  // A start mode chosen in the list; Forced skips the question.
  void ChangeAutoStartMode(TAutoStart Mode, bool Forced);
  // "Select": the slot takes TaskPath (the file dialog's choice).
  void LoadAutoTask(const std::string& TaskPath);
  // "Delete" after its question.
  void RemoveTask();
  // The text "copy list of schedules" puts on the clipboard.
  std::string ScheduleListText() const;
  bool KeepRunning() const;
  void SetKeepRunning(bool Keep);
  // The window's own "Keep running in background" takes the place of the
  // page's: the page ticks and reads that one.
  void UseKeepRunningBox(QCheckBox* Box);

signals:
  // A slot changed: the program settings should be saved.
  void SlotsChanged();
  // "Keep running in background" changed by the user.
  void KeepRunningChanged(bool Keep);

private:
  void BuildPage();
  void ShowAutoTask(int Index);
  void StoreAutoTask(int Index);
  void UpdateSchedules(int Selected);
  void UpdateAutoTaskButtons();
  void TimeChange();
  void SlotButtonClick(int Index);
  void ListClick(const QModelIndex& Index);
  void ListDoubleClick(const QModelIndex& Index);
  void SelectTaskClick();
  void RemoveTaskClick();
  void RunClick();
  void ShowFields(TAutoStart Mode);
  TSlotEditor Editor() const;
  void ShowEditor(const TSlotEditor& Editor);
  TDateTime Now() const;
  void Changed();

  TAutoBackups& FAuto;
  TLinks FLinks;
  int FAutoTaskNr = -1;
  TAutoStart FAutoMode = asNone;
  bool FAtShowing = false;

  TScheduleListModel* FModel = nullptr;
  QTreeView* lvSchedules = nullptr;
  QPushButton* bbSchedList = nullptr;
  QWidget* pnButtons = nullptr;
  QButtonGroup* FSlotButtons = nullptr;
  std::array<QToolButton*, 16> AutoTaskBtn{};
  QGroupBox* gbAutoStart = nullptr;
  QLineEdit* AutoTaskName = nullptr;
  QPushButton* bbEditTask = nullptr;
  QPushButton* bbLoadAutoTask = nullptr;
  QPushButton* bbRemTask = nullptr;
  QComboBox* cbAutoStart = nullptr;
  QPushButton* btbRunAuto = nullptr;
  QLabel* laAutoTime = nullptr;
  QTimeEdit* dtpAutoTime = nullptr;
  QLabel* laWeekdays = nullptr;
  TCheckComboBox* ccWeekdays = nullptr;
  QCheckBox* cbRunIfMissed = nullptr;
  QGroupBox* gbSchedInfo = nullptr;
  QLabel* laSchedInfo = nullptr;
  QPushButton* bbAltSched = nullptr;
  QComboBox* AutoEndCbx = nullptr;
  QComboBox* PriorityCB = nullptr;
  QLabel* LastAutoBuTime = nullptr;
  QLabel* LastBackupStatus = nullptr;
  QLabel* laAutoLog = nullptr;
  QPushButton* bbShowLog = nullptr;
  QCheckBox* cbSysTray = nullptr;
};
