#pragma once
// The main window ("Zembra - Control Panel"): the page "Data backups", the
// program's menu of logs, the check box "Keep running in background", the
// status bar, and the icon in the notification area. It takes the task
// files that further starts hand over, and closes, hides into the
// notification area or first stops a run, as the user chooses.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <memory>
#include <string>

#include "app/logic/AutoBackups.h"
#include "app/logic/SingleInstance.h"
#include "ui/main/LogView.h"

class TBackupTaskPage;
class TBackupTaskStarter;
class TFormPlace;
class TMainTray;
class TProgramSettings;
class TWindowRun;

class TBuMainForm : public QMainWindow {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TBuMainForm)
public:
  TBuMainForm(TProgramSettings& Settings, QWidget* Parent = nullptr);
  ~TBuMainForm() override;

  TBackupTaskPage* BackupPage() const { return page_; }
  TMainTray* Tray() const { return tray_; }
  TLogView& Logs() { return logs_; }
  TWindowRun* Run() const { return run_; }
  // The program that runs the backups started here (this program's file
  // unless a test puts a stand-in there).
  void SetChildProgram(const std::string& File);

  // Shows the window (or brings it to the front) on the backups page.
  void ShowMainWindow();
  // A task file from a further start (OpenTaskFromInstance).
  void OpenTaskFromInstance(const TInstanceRequest& Request);
  // The exit code of the last run started from the window; 0 before one.
  int ExitCode() const { return exitCode_; }
  // Ends the program (the tray's "Quit program").
  void EndProgram();
  // Ends the program, and then the session or the machine by Mode (the
  // tray's "Shutdown" and "Logoff" without backup); the start-up carries
  // the end out once the window is gone (PendingEnd).
  void EndProgramWith(TDownMode Mode);
  TDownMode PendingEnd() const { return pendingEnd_; }
  // Standby at once; a refused one is reported.
  void StandbyNow();
  // Starts the slots of a tray menu entry after asking.
  void StartSlots(int Tag, const std::string& TaskName);
  // "-disable": the autostart entry is left as it is.
  void SetNoAutoMenu(bool NoAutoMenu) { noAutoMenu_ = NoAutoMenu; }
  // Writes or removes the autostart entry as the automatic backups and
  // "Keep running in background" ask (the window closing, "Reset program").
  void UpdateAutostart();

protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void BuildMenus();
  void BuildStatusBar();
  void Retranslate();
  void StoreSettings();
  void RunStarted(const QString& TaskFile);
  void RunEnded(int ExitCode);
  void TrayClicked();

  TProgramSettings& settings_;
  TAutoBackups auto_;
  TLogView logs_;
  std::unique_ptr<TBackupTaskStarter> starter_;
  std::unique_ptr<TFormPlace> place_;
  TWindowRun* run_;
  TBackupTaskPage* page_;
  TMainTray* tray_;
  QCheckBox* cbSysTray;
  QAction* itmClose = nullptr;
  QLabel* laVersion;
  QLabel* laUser;
  std::string childProgram_;
  std::string pendingTask_;  // handed over while a run was going
  int exitCode_ = 0;
  bool quitting_ = false;
  bool noAutoMenu_ = false;
  TDownMode pendingEnd_ = dmNone;
  bool placed_ = false;
};
