#pragma once
// A task window over the task of its kind. It holds the task shown, the
// interactive settings kept while a task file is shown and the history
// lists, and binds the groups every task window has (the source's server
// and account, filter, security copies, log, mail, age, drive identifier,
// fixed password) to the task's fields, so restore, verify and cleanup
// differ only in the controls of their own.
//
// Kind describes the kind of task:
//   TTask, THistory, TOptions        the task, its history lists, the
//                                    settings kept while a file is shown
//   Texts()                          the window's texts
//   HelpTopic                        the manual's page
//   Log, SecCopies                   the log kind, the security-copy action
//   JobName, Ftp, Source (of Task)   the task file's name, the FTP switch,
//                                    the folder the task works on
//   Read, Write                      the task file functions
//   LoadSettings, SaveSettings       the program settings functions
//   KeepOptions, TakeBackOptions     TTask into TOptions, and back
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <string>
#include <utility>
#include <vector>

#include "core/DisplayTexts.h"
#include "core/Translate.h"
#include "ui/common/HListBox.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/RestBakDlg.h"
#include "ui/tasks/TaskDialogBase.h"
#include "ui/tasks/TaskDialogParts.h"

template <class Base, class Kind>
class TTaskForm : public Base {
public:
  using TTask = typename Kind::TTask;

  explicit TTaskForm(QWidget* Parent) : Base(Parent) {}

  const TTask& Task() const { return FTask; }
  // Sets the window up for Task without showing it (tests, screenshots).
  void Prepare(const TTask& Task) {
    FTask = Task;
    this->ReloadControls();
    this->prepared_ = true;
    Prepared();
    this->SetCaption(Kind::JobName(FTask));
    this->SetEditStatus(esSaved);
  }

protected:
  static constexpr bool kHasPassword = requires(TTask& T) { T.DefPwd; };

  TTaskKindTexts Texts() const override { return Kind::Texts(); }
  std::string HelpTopic() const override { return Kind::HelpTopic; }
  std::string& TaskFileName() override { return Kind::JobName(FTask); }
  bool ReadTask(const std::string& FileName, std::string& Message,
                std::vector<TTaskFileFinding>& Findings) override {
    TTask Read;
    if (!Kind::Read(FileName, Read, Message, &Findings)) return false;
    FTask = std::move(Read);
    return true;
  }
  bool WriteTask(const std::string& FileName, std::string& Message) override {
    // The writer may settle values in what it writes; the window keeps
    // showing the task as edited.
    TTask Copy = FTask;
    return Kind::Write(FileName, Copy, Message);
  }
  void LoadSettings(const TUnicodeIniFile& Ini) override { Kind::LoadSettings(Ini, FTask, FHistory); }
  void SaveSettings(TUnicodeIniFile& Ini) override { Kind::SaveSettings(Ini, FTask, FHistory); }
  void KeepHistory() override {
    FHistory.Sources = HistoryItems(this->cbSource);
    if constexpr (requires(typename Kind::THistory& H) { H.Dests; }) FHistory.Dests = HistoryItems(this->cbDest);
  }
  void StoreOptions() override { Kind::KeepOptions(FTask, FOptions); }
  void TakeBackOptions() override { Kind::TakeBackOptions(FOptions, FTask); }
  void done(int Result) override {
    Base::done(Result);
    ForgetPassword();
  }

  // What Prepare leaves of a window's own (the verify window's pending
  // archive question).
  virtual void Prepared() {}
  // The filter dialog's title and description.
  virtual std::pair<std::string, std::string> FilterTitles() const {
    return {Kind::Texts().WorkTitle, _("Filter for filenames")};
  }
  virtual std::string SecCopiesTitle() const { return FromQ(this->gbBakFiles->title()); }
  // After the security-copy settings were edited and taken.
  virtual void SecCopiesEdited() {}

  // The fixed password is never kept beyond the window's use.
  void ForgetPassword() {
    if constexpr (kHasPassword) FTask.DefPwd.clear();
  }
  // The task file File shown modally: the task file in the window when it
  // closes.
  std::string ShowTaskModal(const std::string& File) {
    this->ShowTaskFile(File);
    ForgetPassword();
    this->Execute();
    return this->FSavedName;
  }
  // Task shown modally as a new task without a file: the task file saved
  // in the window, or empty.
  std::string ShowNewModal(const TTask& Task) {
    FTask = Task;
    Kind::JobName(FTask).clear();
    FTask.TaskLogName.clear();
    ForgetPassword();
    this->ShowNewTask();
    this->Execute();
    return this->FSavedName;
  }
  // The start button, once the controls are in the task and it may start:
  // the places shown go into their history lists (no change of the task),
  // then Run runs a copy of the task from the window.
  template <class TRun>
  void StartShown(TRun Run) {
    if (this->EditStatus() == esNew) this->SetEditStatus(esChanged);
    this->loading_ = true;
    KeepPlacesShown();
    this->loading_ = false;
    TTask Shown = FTask;
    this->RunFromWindow(
        [&](IRunHost& Host, TRunResult& Result) { return Run(Shown, Host, Result); });
  }
  // The places of the task into the texts of their history boxes.
  void KeepPlacesShown() {
    if (!Kind::Ftp(FTask) && !Kind::Source(FTask).empty()) SetHistoryText(this->cbSource, Kind::Source(FTask));
    if constexpr (requires(TTask& T) { T.Origin; })
      if (!FTask.Origin && !FTask.DestDir.empty()) SetHistoryText(this->cbDest, FTask.DestDir);
  }

  // The groups every window has, bound to the task.
  void BindSharedGroups() {
    this->OnChosen(this->rbLocal, [this] {
      this->SetFtpSource(false, true);
      this->Changed();
    });
    this->OnChosen(this->rbFtp, [this] {
      this->SetFtpSource(true, true);
      this->Changed();
    });
    this->BindSource(FTask.FtpPar, FTask.UserAccount, FTask.UserPwd, Kind::Texts().WorkTitle);
    QObject::connect(this->FilterBtn, &QPushButton::clicked, this, [this] {
      const auto [Title, Desc] = FilterTitles();
      this->EditNameFilter(Title, Desc, FTask.FilterRegular, FTask.FilterMode, FTask.Filter, this->FilterText);
    });
    QObject::connect(this->btnBakCopies, &QPushButton::clicked, this, [this] {
      if (!EditRestoreSecCopies(Kind::SecCopies, SecCopiesTitle(), FTask.BakSec, FTask.BuJobName, FTask.SyncSec,
                                this))
        return;
      SecCopiesEdited();
      ShowSecCopySettings();
      this->Changed();
    });
    QObject::connect(this->btnLog, &QPushButton::clicked, this,
                     [this] { this->EditTaskLog(Kind::Log, FTask.ProtMode, FTask.TaskLogName, this->lbProt); });
    QObject::connect(this->bbtShowLog, &QPushButton::clicked, this, [this] {
      this->ShowTaskLog(FTask.TaskLogName, Kind::Ftp(FTask) ? std::string() : HistoryText(this->cbSource));
    });
    QObject::connect(this->bbtDriveId, &QPushButton::clicked, this, [this] {
      if (EditDriveIdent(this->bbtDriveId, FTask.DriveIdent)) this->Changed();
    });
    QObject::connect(this->Age, &TAgeGroup::changed, this, [this] { this->Changed(); });
    this->BindMail(this->cbMail, this->MailBtn, FTask.MailMode, FTask.MailData);
    if constexpr (kHasPassword)
      QObject::connect(this->bbPassword, &QPushButton::clicked, this,
                       [this] { this->EditFixedPassword(this->bbPassword, FTask.DefPwd); });
  }
  // The task's values in the shared groups.
  void ShowSharedGroups() {
    this->Age->SetMode(FTask.AgeMode, FTask.TimeCount, FTask.Date);
    this->FilterText->setText(ToQ(this->NameFilterText(FTask.FilterRegular, FTask.FilterMode, FTask.Filter)));
    this->lbProt->setText(ToQ(LogModeText(FTask.ProtMode)));
    this->cbMail->setChecked(FTask.MailMode != mmNone);
    this->ShowDriveIdent(this->bbtDriveId, FTask.DriveIdent);
    ShowPassword();
  }
  // The shared groups' values into the task.
  void TakeSharedGroups() {
    FTask.AgeMode = this->Age->Mode();
    FTask.TimeCount = this->Age->Count();
    FTask.Date = this->Age->Date();
  }
  void ShowSecCopySettings() { this->ShowSecCopies(FTask.BakSec, FTask.SyncSec); }
  void ShowPassword() {
    if constexpr (kHasPassword) this->ShowPasswordState(this->bbPassword, FTask.DefPwd);
  }

  TTask FTask;
  typename Kind::TOptions FOptions;
  typename Kind::THistory FHistory;
};
