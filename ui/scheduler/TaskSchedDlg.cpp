/*
 * Shows the wizard that sets up a scheduled task in up to three steps: the program with its
 * parameters, the kind of schedule with its settings, and the account. The dialog holds only
 * widgets; the values live in FWizard.Pages, which PagesToControls loads into the widgets and
 * ControlsToPages reads back. Execute hands a run to FWizard, which opens the dialog again through
 * its ShowPages callback. FUpdating is set while widgets are filled, so that their signals do not
 * write half-loaded values back. RunScheduleWizard drives the single shared dialog that
 * TaskScheduleDialog creates on first use.
 */
#include "ui/scheduler/TaskSchedDlg.h"

#include <QCoreApplication>
#include <QStyle>
#include <filesystem>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShortcut>
#include <QPointer>
#include <QVBoxLayout>

#include "app/logic/SchedulerPage.h"
#include "core/PathUtils.h"
#include "core/Prompts.h"
#include "core/StringUtils.h"
#include "scheduler/WinTaskScheduler.h"
#include "ui/common/CheckBoxes.h"
#include "ui/common/FormUtils.h"
#include "ui/common/NumberEd.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/scheduler/AdvancedScheduleDlg.h"
#include "ui/scheduler/ErrorActionDlg.h"
#include "ui/scheduler/SelSchedTaskDlg.h"

namespace {

// The position in this table is the value kept in Options.Prompt, and the same holds for the
// priorities, log modes and end actions below. Inserting or reordering an entry therefore changes
// the meaning of stored values, and a new entry also needs the matching Fill call in Retranslate
// and the range check in PagesToControls. The texts are kept untranslated here and are translated
// where they are shown.
constexpr const char* kPrompts[] = {N_("Wait for prompt"), N_("Close automatically"), N_("Not visible"),
                                    N_("Wait only on errors"), N_("Not visible except on errors")};
constexpr const char* kPriorities[] = {N_("Normal"), N_("Low"), N_("High")};
constexpr const char* kLogModes[] = {N_("As in task"), N_("Short"), N_("Long"), N_("Verbose")};
// Entry 0 stands for no action at all. OptionsClick and ErrorActionClick rely on this when they
// treat an index of 0 as nothing to disable on errors.
constexpr const char* kEnds[] = {N_("None"), N_("Suspend"), N_("Hibernate"),
                                 N_("Log out"), N_("Shutdown"), N_("Restart")};
// The position is the schedule kind stored in Schedule.Cycle. It numbers the rbCycle buttons and
// also indexes kCyclePage, so the two tables have to be changed together.
constexpr const char* kCycles[] = {N_("Daily"),         N_("Weekly"),   N_("Monthly"),
                                   N_("One time only"), N_("At login"), N_("On waking up the computer")};
// The trigger's order of the weekday boxes (Sunday first) and the order
// they are shown in.
constexpr const char* kWeekDays[] = {N_("Sunday"),   N_("Monday"), N_("Tuesday"), N_("Wednesday"),
                                     N_("Thursday"), N_("Friday"), N_("Saturday")};
constexpr const char* kWeekDayNames[] = {"cbSunday",   "cbMonday", "cbTuesday", "cbWednesday",
                                         "cbThursday", "cbFriday", "cbSaturday"};
// Entry i is the trigger index of the box shown in place i: place 0 shows index 1, Monday, and
// place 6 shows index 0, Sunday.
constexpr int kWeekDayOrder[] = {1, 2, 3, 4, 5, 6, 0};
constexpr const char* kMonths[] = {N_("Jan"), N_("Feb"), N_("Mar"), N_("Apr"), N_("May"), N_("Jun"),
                                   N_("Jul"), N_("Aug"), N_("Sep"), N_("Oct"), N_("Nov"), N_("Dec")};
constexpr const char* kMonthNames[] = {"cbJan", "cbFeb", "cbMar", "cbApr", "cbMay", "cbJun",
                                       "cbJul", "cbAug", "cbSep", "cbOct", "cbNov", "cbDec"};
constexpr const char* kWeeksOfMonth[] = {N_("First|1st"), N_("Second|2nd"), N_("Third|3rd"),
                                         N_("Fourth|4th"), N_("Last")};
// This list starts with Monday, while kWeekDays starts with Sunday, so an index into one must not
// be used for the other.
constexpr const char* kMonthWeekdays[] = {N_("Monday|Mo"),   N_("Tuesday|Tu"), N_("Wednesday|We"),
                                          N_("Thursday|Th"), N_("Friday|Fr"),  N_("Saturday|Sa"),
                                          N_("Sunday|Su")};
constexpr const char* kDelayUnits[] = {N_("hour(s)"), N_("minute(s)"), N_("seconds(s)")};
// The step page of each schedule kind (both event kinds share one).
constexpr int kCyclePage[kScheduleKinds] = {0, 1, 2, 3, 4, 4};
// Step pages are counted in the order in which the constructor adds them to pcSteps: daily,
// weekly, monthly, one time, events, account. A page inserted before the account page shifts this
// number, the entries of kCyclePage and the fixed index 4 in ShowCyclePage.
constexpr int kUserPage = 5;

// The parent owns the new widget and deletes it, so the returned pointer must not be deleted by
// the caller. T needs a constructor that takes the parent widget.
template <class T>
T* Named(QWidget* Parent, const char* Name) {
  auto* Widget = new T(Parent);
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

// With a buddy set, a shortcut letter in the label's text moves the focus to that widget.
QLabel* Label(QWidget* Parent, const char* Name, QWidget* Buddy = nullptr) {
  auto* L = Named<QLabel>(Parent, Name);
  if (Buddy) L->setBuddy(Buddy);
  return L;
}

// Without auto-default, Enter goes to the dialog's default button, btnNext, instead of pressing
// whichever other button was focused last.
QPushButton* Button(QWidget* Parent, const char* Name) {
  auto* B = Named<QPushButton>(Parent, Name);
  B->setAutoDefault(false);
  return B;
}

// Makes a number field and its spin arrows as two separate widgets. The field is returned and the
// arrows come back through Up; the caller has to put both into a layout.
TRangeEdit* Range(QWidget* Parent, const char* Name, int Min, int Max, TNumUpDown*& Up, const char* UpName) {
  auto* Edit = Named<TRangeEdit>(Parent, Name);
  Edit->SetMinValue(Min);
  Edit->SetMaxValue(Max);
  Up = Named<TNumUpDown>(Parent, UpName);
  Up->SetAssociate(Edit);
  return Edit;
}

// The layout is returned without a parent, so the caller must add it to another layout, which then
// takes it over. The stretch at the end keeps the widgets together at the left; pass false where a
// field is to fill the row.
QHBoxLayout* Row(std::initializer_list<QWidget*> Widgets, bool Stretch = true) {
  auto* L = new QHBoxLayout();
  for (QWidget* W : Widgets) L->addWidget(W);
  if (Stretch) L->addStretch();
  return L;
}

// Turns a filter of the form name, bar, pattern into Qt's form with the pattern in brackets:
// "Tasks|*.abc" becomes "Tasks (*.abc)". Only the first bar is looked for, and a text without one
// is passed on unchanged.
QString QtFileFilter(const std::string& Filter) {
  const size_t Bar = Filter.find('|');
  if (Bar == std::string::npos) return ToQ(Filter);
  return ToQ(Filter.substr(0, Bar) + " (" + Filter.substr(Bar + 1) + ")");
}

// Reads the link that Linux keeps to the running executable. The error_code overload does not
// throw for a failed read; the caller gets an empty string instead.
std::string RunningProgram() {
  std::error_code Ec;
  const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
  return Ec ? std::string() : Exe.string();
}

}  // namespace

// Builds the widgets first, then connects them, then fills in texts and default values. The order
// matters: Retranslate touches nearly every widget and fills the combo boxes, and PagesToControls
// can select an entry only once the boxes have some. FWizard starts without a scheduler;
// TaskScheduleDialog supplies it through InitTaskScheduler before a run.
TTaskScheduleDialog::TTaskScheduleDialog(QWidget* Parent, const std::string& ProgramFile)
    : TZvDialog(Parent), FWizard(nullptr, ProgramFile.empty() ? RunningProgram() : ProgramFile) {
  setObjectName(QStringLiteral("TTaskScheduleDialog"));
  FWizard.ShowPages = [this](TTaskWizard&) { return ShowPages(); };
  // The scheduler is asked for when the callback runs, not when it is set, because it is still
  // null at this point and can change from one run to the next.
  FWizard.SelectTask = [this](const std::string& Title, const std::string& Filter, int& TaskIndex,
                              int& TrgIndex) {
    return static_cast<int>(SelectScheduledTask(Title, FWizard.Scheduler(), Filter, TaskIndex, TrgIndex));
  };
  auto* Main = new QVBoxLayout(this);

  // ---- Top ----
  edJobName = Named<QLineEdit>(this, "edJobName");
  edJobName->setReadOnly(true);
  // Leaves the read-only name out of the Tab order, while a click still allows its text to be
  // selected and copied.
  edJobName->setFocusPolicy(Qt::ClickFocus);
  laJobName = Label(this, "laJobName", edJobName);
  Main->addLayout(Row({laJobName, edJobName}, false));

  pcMain = Named<QStackedWidget>(this, "pcMain");
  Main->addWidget(pcMain, 1);

  // ---- Program page ----
  tsProgram = Named<QWidget>(pcMain, "tsProgram");
  auto* PG = new QGridLayout(tsProgram);
  edTasks = Named<QLineEdit>(tsProgram, "edTasks");
  laTasks = Label(tsProgram, "laTasks", edTasks);
  btnTask = Named<QToolButton>(tsProgram, "btnTask");
  btnTask->setText(QStringLiteral("..."));
  PG->addWidget(laTasks, 0, 0);
  PG->addWidget(edTasks, 0, 1, 1, 3);
  PG->addWidget(btnTask, 0, 4);
  edOptions = Named<QLineEdit>(tsProgram, "edOptions");
  edOptions->setReadOnly(true);
  laOptions = Label(tsProgram, "laOptions", edOptions);
  edUserOptions = Named<QLineEdit>(tsProgram, "edUserOptions");
  PG->addWidget(laOptions, 1, 0);
  PG->addWidget(edOptions, 1, 1, 1, 2);
  PG->addWidget(edUserOptions, 1, 3, 1, 2);
  edWorkDir = Named<QLineEdit>(tsProgram, "edWorkDir");
  laWorkDir = Label(tsProgram, "laWorkDir", edWorkDir);
  btWorkDir = Named<QToolButton>(tsProgram, "btWorkDir");
  btWorkDir->setText(QStringLiteral("..."));
  PG->addWidget(laWorkDir, 2, 0);
  PG->addWidget(edWorkDir, 2, 1, 1, 3);
  PG->addWidget(btWorkDir, 2, 4);
  edIniFile = Named<QLineEdit>(tsProgram, "edIniFile");
  laIniFile = Label(tsProgram, "laIniFile", edIniFile);
  PG->addWidget(laIniFile, 3, 0);
  PG->addWidget(edIniFile, 3, 1, 1, 4);
  cbxPrompt = Named<QComboBox>(tsProgram, "cbxPrompt");
  laStatus = Label(tsProgram, "laStatus", cbxPrompt);
  reWait = Range(tsProgram, "reWait", 1, 99, udWait, "udWait");
  laWait = Label(tsProgram, "laWait", reWait);
  laSecond = Label(tsProgram, "laSecond");
  PG->addWidget(laStatus, 4, 0);
  PG->addWidget(cbxPrompt, 4, 1);
  auto* WaitRow = new QHBoxLayout();
  WaitRow->setSpacing(0);
  WaitRow->addWidget(laWait);
  WaitRow->addSpacing(6);
  WaitRow->addWidget(reWait);
  WaitRow->addWidget(udWait);
  WaitRow->addSpacing(6);
  WaitRow->addWidget(laSecond);
  WaitRow->addStretch();
  PG->addLayout(WaitRow, 4, 2, 1, 3);
  rgEnd = Named<QGroupBox>(tsProgram, "rgEnd");
  auto* EndGrid = new QGridLayout(rgEnd);
  for (int i = 0; i < 6; ++i) {
    // The six buttons share rgEnd as parent, which makes Qt treat them as one exclusive group.
    // They fill the grid column by column: button 4, Shutdown, goes to row 1, column 1. Row 3
    // stays free for the error button.
    rbEnd[i] = Named<QRadioButton>(rgEnd, ("rbEnd" + std::to_string(i)).c_str());
    EndGrid->addWidget(rbEnd[i], i % 3, i / 3);
  }
  bbErrorAction = Button(rgEnd, "bbErrorAction");
  EndGrid->addWidget(bbErrorAction, 3, 0, 1, 2, Qt::AlignLeft);
  PG->addWidget(rgEnd, 5, 0, 4, 2);
  cbHide = Named<QCheckBox>(tsProgram, "cbHide");
  cbParallel = Named<QCheckBox>(tsProgram, "cbParallel");
  cbLog = Named<QComboBox>(tsProgram, "cbLog");
  laLog = Label(tsProgram, "laLog", cbLog);
  cbxPriority = Named<QComboBox>(tsProgram, "cbxPriority");
  laPriority = Label(tsProgram, "laPriority", cbxPriority);
  PG->addWidget(cbHide, 5, 2, 1, 3);
  PG->addWidget(cbParallel, 6, 2, 1, 3);
  PG->addWidget(laLog, 7, 2);
  PG->addWidget(cbLog, 7, 3, 1, 2);
  PG->addWidget(laPriority, 8, 2);
  PG->addWidget(cbxPriority, 8, 3, 1, 2);
  PG->setRowStretch(9, 1);
  PG->setColumnStretch(1, 1);
  PG->setColumnStretch(3, 1);
  pcMain->addWidget(tsProgram);

  // ---- Schedule page ----
  tsSchedule = Named<QWidget>(pcMain, "tsSchedule");
  auto* SG = new QGridLayout(tsSchedule);
  laTrigger = Label(tsSchedule, "laTrigger");
  // This bold font is also used by the StepPage lambda and the event page for their headings, so
  // it has to outlive those blocks.
  QFont Bold = laTrigger->font();
  Bold.setBold(true);
  laTrigger->setFont(Bold);
  SG->addWidget(laTrigger, 0, 0, 1, 2);
  rgCycle = Named<QGroupBox>(tsSchedule, "rgCycle");
  auto* CycleL = new QVBoxLayout(rgCycle);
  for (int i = 0; i < kScheduleKinds; ++i) {
    rbCycle[i] = Named<QRadioButton>(rgCycle, ("rbCycle" + std::to_string(i)).c_str());
    CycleL->addWidget(rbCycle[i]);
  }
  CycleL->addStretch();
  cbEnabled = Named<QCheckBox>(tsSchedule, "cbEnabled");
  auto* Left = new QVBoxLayout();
  Left->addWidget(rgCycle, 1);
  Left->addWidget(cbEnabled);
  SG->addLayout(Left, 1, 0);
  pcSteps = Named<QStackedWidget>(tsSchedule, "pcSteps");
  SG->addWidget(pcSteps, 1, 1);
  SG->setColumnStretch(1, 1);
  pcMain->addWidget(tsSchedule);

  // A step page: its heading, the start row and the advanced button.
  auto StepPage = [&](const char* Name, QLabel*& Heading, const char* HeadingName, const char* Adv,
                      const char* Picker) {
    // The advanced button is created here but not yet placed, because it belongs below the
    // controls that each page adds afterwards. The caller takes it as FAdvButtons.back() and adds
    // it last, which works only as long as no other button is pushed in between.
    auto* Page = Named<QWidget>(pcSteps, Name);
    auto* L = new QVBoxLayout(Page);
    Heading = Label(Page, HeadingName);
    Heading->setFont(Bold);
    L->addWidget(Heading);
    auto* Time = Named<QTimeEdit>(Page, (std::string("tp") + Picker).c_str());
    auto* Date = Named<QDateEdit>(Page, (std::string("dp") + Picker).c_str());
    Time->setDisplayFormat(ToQ(PickerTimeFormat));
    Date->setDisplayFormat(ToQ(PickerDateFormat));
    Date->setCalendarPopup(true);
    // Skipping the two letters of the page name gives the label its own name: "tsDaily" becomes
    // "laStartDaily". A page name passed in must therefore have such a two-letter prefix.
    auto* Start = Label(Page, (std::string("laStart") + (Name + 2)).c_str(), Time);
    // The lists let Retranslate, SetStart and the connections below treat the widgets of all pages
    // alike, without a member for each of them.
    FStartLabels.push_back(Start);
    FTimes.push_back(Time);
    FDates.push_back(Date);
    L->addLayout(Row({Start, Time, Date}));
    auto* AdvButton = Button(Page, Adv);
    FAdvButtons.push_back(AdvButton);
    return std::make_pair(Page, L);
  };

  {  // Daily
    auto [Page, L] = StepPage("tsDaily", laDay, "laDay", "btAdvDaily", "StartDaily");
    pnlDaily = Named<QGroupBox>(Page, "pnlDaily");
    auto* DL = new QVBoxLayout(pnlDaily);
    rbEveryDay = Named<QRadioButton>(pnlDaily, "rbEveryDay");
    rbSkipDays = Named<QRadioButton>(pnlDaily, "rbSkipDays");
    // The lower limit is 2 because an interval of one day is already covered by rbEveryDay.
    reDays = Range(pnlDaily, "reDays", 2, 99, udDays, "udDays");
    laDays = Label(pnlDaily, "laDays");
    DL->addWidget(rbEveryDay);
    auto* Skip = new QHBoxLayout();
    Skip->setSpacing(0);
    Skip->addWidget(rbSkipDays);
    Skip->addSpacing(6);
    Skip->addWidget(reDays);
    Skip->addWidget(udDays);
    Skip->addSpacing(6);
    Skip->addWidget(laDays);
    Skip->addStretch();
    DL->addLayout(Skip);
    L->addWidget(pnlDaily);
    L->addStretch();
    L->addWidget(FAdvButtons.back(), 0, Qt::AlignRight);
    pcSteps->addWidget(Page);
  }
  {  // Weekly
    auto [Page, L] = StepPage("tsWeekly", laWeek, "laWeek", "btExtWeek", "StartWeekly");
    reWeeks = Range(Page, "reWeeks", 1, 99, udWeeks, "udWeeks");
    laEvery = Label(Page, "laEvery", reWeeks);
    laWeeks = Label(Page, "laWeeks");
    auto* Every = new QHBoxLayout();
    Every->setSpacing(0);
    Every->addWidget(laEvery);
    Every->addSpacing(6);
    Every->addWidget(reWeeks);
    Every->addWidget(udWeeks);
    Every->addSpacing(6);
    Every->addWidget(laWeeks);
    Every->addStretch();
    L->addLayout(Every);
    pnlWeekDays = Named<QGroupBox>(Page, "pnlWeekDays");
    auto* WL = new QGridLayout(pnlWeekDays);
    for (int i = 0; i < 7; ++i) {
      // The box is stored under its trigger index but placed by its display position. Code that
      // loops over cbWeekDay can thus use the index directly as the bit number in
      // Schedule.WeekDays.
      const int Day = kWeekDayOrder[i];
      cbWeekDay[Day] = Named<QCheckBox>(pnlWeekDays, kWeekDayNames[Day]);
      WL->addWidget(cbWeekDay[Day], i / 4, i % 4);
    }
    L->addWidget(pnlWeekDays);
    L->addStretch();
    L->addWidget(FAdvButtons.back(), 0, Qt::AlignRight);
    pcSteps->addWidget(Page);
  }
  {  // Monthly
    auto [Page, L] = StepPage("tsMonthly", laMonth, "laMonth", "btExtMon", "StartMonthly");
    // Both radio buttons sit in this panel of their own, so they form one exclusive pair, each
    // with its combo boxes beside it.
    auto* Select = Named<QWidget>(Page, "pnlSelectDays");
    auto* SL = new QGridLayout(Select);
    SL->setContentsMargins(0, 0, 0, 0);
    rbDayOfMonth = Named<QRadioButton>(Select, "rbDayOfMonth");
    ccMonthDays = Named<TCheckComboBox>(Select, "ccMonthDays");
    ccMonthDays->setMaxVisibleItems(15);
    rbSpecialday = Named<QRadioButton>(Select, "rbSpecialday");
    ccMonthStart = Named<TCheckComboBox>(Select, "ccMonthStart");
    ccWeekdays = Named<TCheckComboBox>(Select, "ccWeekdays");
    SL->addWidget(rbDayOfMonth, 0, 0);
    SL->addWidget(ccMonthDays, 0, 1, 1, 2);
    SL->addWidget(rbSpecialday, 1, 0);
    SL->addWidget(ccMonthStart, 1, 1);
    SL->addWidget(ccWeekdays, 1, 2);
    SL->setColumnStretch(3, 1);
    L->addWidget(Select);
    pnlMonths = Named<QGroupBox>(Page, "pnlMonths");
    auto* ML = new QGridLayout(pnlMonths);
    for (int i = 0; i < 12; ++i) {
      cbMonth[i] = Named<QCheckBox>(pnlMonths, kMonthNames[i]);
      ML->addWidget(cbMonth[i], i / 4, i % 4);
    }
    L->addWidget(pnlMonths);
    L->addStretch();
    L->addWidget(FAdvButtons.back(), 0, Qt::AlignRight);
    pcSteps->addWidget(Page);
  }
  {  // One time
    auto [Page, L] = StepPage("tsOneTime", laSingle, "laSingle", "btAdvOneTime", "OneTime");
    auto* Panel = Named<QWidget>(Page, "paRandom");
    cbRandom = Named<QCheckBox>(Panel, "cbRandom");
    Random = MakeUnitField(Panel, "reRandom", "udRandom", "cbRndUnit", 1);
    auto* RL = new QVBoxLayout(Panel);
    RL->setContentsMargins(0, 0, 0, 0);
    RL->addWidget(cbRandom);
    // Indents the number field so that it reads as belonging to the check box above it.
    Random.Layout->insertSpacing(0, 18);
    RL->addLayout(Random.Layout);
    L->addWidget(Panel);
    L->addStretch();
    L->addWidget(FAdvButtons.back(), 0, Qt::AlignRight);
    pcSteps->addWidget(Page);
  }
  {  // Events
    // Built by hand instead of through StepPage, since its date and time depend on cbActivate and
    // have no start label. It has to remain the last block that pushes to FDates, FTimes and
    // FAdvButtons: other methods reach this page's widgets through back() on those lists.
    auto* Page = Named<QWidget>(pcSteps, "tsEvent");
    auto* L = new QVBoxLayout(Page);
    laEvent = Label(Page, "laEvent");
    laEvent->setFont(Bold);
    laUser = Label(Page, "laUser");
    btEventEdit = Button(Page, "btEventEdit");
    btEventReset = Button(Page, "btEventReset");
    L->addWidget(laEvent);
    L->addLayout(Row({laUser, btEventEdit, btEventReset}));
    cbActivate = Named<QCheckBox>(Page, "cbActivate");
    auto* Date = Named<QDateEdit>(Page, "dpEventTime");
    auto* Time = Named<QTimeEdit>(Page, "tpEventTime");
    Time->setDisplayFormat(ToQ(PickerTimeFormat));
    Date->setDisplayFormat(ToQ(PickerDateFormat));
    Date->setCalendarPopup(true);
    FDates.push_back(Date);
    FTimes.push_back(Time);
    L->addLayout(Row({cbActivate, Date, Time}));
    auto* Panel = Named<QWidget>(Page, "paDelay");
    cbDelay = Named<QCheckBox>(Panel, "cbDelay");
    Delay = MakeUnitField(Panel, "reDelay", "udDelay", "cbDelUnit", 1);
    auto* DL = new QHBoxLayout(Panel);
    DL->setContentsMargins(0, 0, 0, 0);
    DL->addWidget(cbDelay);
    DL->addLayout(Delay.Layout);
    L->addWidget(Panel);
    L->addStretch();
    FAdvButtons.push_back(Button(Page, "btEvAdv"));
    L->addWidget(FAdvButtons.back(), 0, Qt::AlignRight);
    pcSteps->addWidget(Page);
  }
  {  // Account
    // The account page has no date, time or advanced button, so it leaves the shared lists alone
    // and the event page stays last in them.
    tsUser = Named<QWidget>(pcSteps, "tsUser");
    auto* L = new QVBoxLayout(tsUser);
    leDesc = Named<QLineEdit>(tsUser, "leDesc");
    laDesc = Label(tsUser, "laDesc", leDesc);
    L->addWidget(laDesc);
    L->addWidget(leDesc);
    gbSecurity = Named<QGroupBox>(tsUser, "gbSecurity");
    auto* GL = new QGridLayout(gbSecurity);
    rbLoggedUser = Named<QRadioButton>(gbSecurity, "rbLoggedUser");
    rbAnyUser = Named<QRadioButton>(gbSecurity, "rbAnyUser");
    edUser = Named<QLineEdit>(gbSecurity, "edUser");
    laUserName = Label(gbSecurity, "laUserName", edUser);
    edPwd = Named<QLineEdit>(gbSecurity, "edPwd");
    edPwd->setEchoMode(QLineEdit::Password);
    laPwd = Label(gbSecurity, "laPwd", edPwd);
    cbRunLevel = Named<QCheckBox>(gbSecurity, "cbRunLevel");
    // The timers of the user never run with root rights: the box has no
    // effect here and stays off, with the reason as its hint.
    cbRunLevel->setEnabled(false);
    GL->addWidget(rbLoggedUser, 0, 0, 1, 2);
    GL->addWidget(rbAnyUser, 1, 0, 1, 2);
    GL->addWidget(laUserName, 2, 0);
    GL->addWidget(edUser, 2, 1);
    GL->addWidget(laPwd, 3, 0);
    GL->addWidget(edPwd, 3, 1);
    GL->addWidget(cbRunLevel, 4, 0, 1, 2);
    L->addWidget(gbSecurity);
    L->addStretch();
    pcSteps->addWidget(tsUser);
  }

  // ---- Buttons ----
  btnBack = Button(this, "btnBack");
  btnNext = Button(this, "btnNext");
  btnNext->setDefault(true);
  btnCancel = Button(this, "btnCancel");
  auto* Buttons = new QHBoxLayout();
  Buttons->addStretch();
  Buttons->addWidget(btnBack);
  Buttons->addWidget(btnNext);
  Buttons->addWidget(btnCancel);
  Main->addLayout(Buttons);

  // ---- Reactions ----
  connect(btnNext, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(btnBack, &QPushButton::clicked, this, [this] { BackClick(); });
  SetButtonResult(btnCancel, mrCancel);
  // clicked and activated are sent for actions of the user, not for setChecked or setCurrentIndex,
  // so loading the pages does not trigger these handlers. textChanged of reWait does fire for
  // values set by code; there OptionsClick relies on FUpdating.
  connect(cbHide, &QCheckBox::clicked, this, [this] { OptionsClick(); });
  connect(cbLog, &QComboBox::activated, this, [this] { OptionsClick(); });
  connect(cbxPriority, &QComboBox::activated, this, [this] { OptionsClick(); });
  connect(reWait, &QLineEdit::textChanged, this, [this] { OptionsClick(); });
  for (QRadioButton* Rb : rbEnd) connect(Rb, &QRadioButton::clicked, this, [this] { OptionsClick(); });
  connect(cbxPrompt, &QComboBox::activated, this, [this] {
    // The wait fields are brought up to date at once, as the prompt mode just picked decides
    // whether a waiting time applies.
    UpdateWaitControls();
    OptionsClick();
  });
  connect(bbErrorAction, &QPushButton::clicked, this, [this] { ErrorActionClick(); });
  connect(btnTask, &QToolButton::clicked, this, [this] { TaskClick(); });
  connect(btWorkDir, &QToolButton::clicked, this, [this] { WorkDirClick(); });
  for (QRadioButton* Rb : rbCycle) {
    // toggled is sent for both the button that goes off and the one that goes on, so only the
    // latter is acted on. It also fires when PagesToControls sets a button, hence the check of
    // FUpdating; and on the program page the step page is chosen later, by NextClick.
    connect(Rb, &QRadioButton::toggled, this, [this](bool On) {
      if (On && !FUpdating && pcMain->currentWidget() == tsSchedule) ShowCyclePage();
    });
  }
  // The buttons of all step pages open the same settings, so a change made on one page also holds
  // after switching to another kind of schedule.
  for (QPushButton* Adv : FAdvButtons) connect(Adv, &QPushButton::clicked, this, [this] { AdvancedClick(); });
  connect(btEventEdit, &QPushButton::clicked, this, [this] { EventEditClick(); });
  connect(btEventReset, &QPushButton::clicked, this, [this] { FWizard.Pages.Schedule.Query = kWakeUpQuery; });
  connect(cbActivate, &QCheckBox::toggled, this, [this](bool On) {
    // The last entries are the date and time of the event page, which count only while the
    // activation box is checked.
    FDates.back()->setEnabled(On);
    FTimes.back()->setEnabled(On);
  });
  connect(cbRandom, &QCheckBox::toggled, this, [this](bool On) { Random.SetEnabled(On); });
  connect(cbDelay, &QCheckBox::toggled, this, [this](bool On) { Delay.SetEnabled(On); });
  // DelayUnitChanged gives the values that go with the newly chosen unit, and Show puts them into
  // the field, so that number and unit fit together. The delay field of the event page works the
  // same way.
  connect(Random.Unit, &QComboBox::activated, this, [this](int Unit) { Random.Show(DelayUnitChanged(Unit)); });
  connect(Delay.Unit, &QComboBox::activated, this, [this](int Unit) { Delay.Show(DelayUnitChanged(Unit)); });
  for (QDateEdit* Date : FDates) {
    // The sender is passed along so that SyncStart can tell whether the date or the time was
    // changed.
    connect(Date, &QDateEdit::dateChanged, this, [this, Date] { SyncStart(Date); });
  }
  for (QTimeEdit* Time : FTimes) {
    connect(Time, &QTimeEdit::timeChanged, this, [this, Time] { SyncStart(Time); });
  }
  for (QCheckBox* Month : cbMonth) {
    connect(Month, &QCheckBox::toggled, this, [this] {
      for (QCheckBox* Box : cbMonth) {
        if (Box->isChecked()) return;
      }
      cbMonth[0]->setChecked(true);
    });
  }
  for (QCheckBox* Day : cbWeekDay) {
    // Keeps at least one weekday checked: when the last one is cleared, Monday is checked again.
    // That setChecked calls this handler once more, which then finds Monday and returns. While the
    // dialog is hidden nothing is forced, so that loading can clear and set the boxes one by one
    // without adding Monday on the way.
    connect(Day, &QCheckBox::toggled, this, [this] {
      if (!isVisible()) return;
      for (QCheckBox* Box : cbWeekDay) {
        if (Box->isChecked()) return;
      }
      cbWeekDay[1]->setChecked(true);
    });
  }
  // The two buttons exclude each other, so watching one of them covers a change in either
  // direction. The same goes for rbDayOfMonth.
  connect(rbEveryDay, &QRadioButton::toggled, this, [this] { ShowDaily(); });
  connect(rbDayOfMonth, &QRadioButton::toggled, this, [this] { ShowMonthly(); });
  connect(rbLoggedUser, &QRadioButton::clicked, this, [this] { UpdateAccountControls(); });
  connect(rbAnyUser, &QRadioButton::clicked, this, [this] { UpdateAccountControls(); });

  auto* Help = new QShortcut(QKeySequence::HelpContents, this);
  connect(Help, &QShortcut::activated, this, [] { ShowHelpTopic("zv-sched.html"); });
  // Day n gets position n - 1, so the 31 days take positions 0 to 30 and "Last" follows at 31. The
  // loops below likewise give the weeks positions 0 to 4 and the weekdays 0 to 6, from Monday on.
  for (int i = 1; i <= 31; ++i) ccMonthDays->AddChecked(std::to_string(i), false);
  ccMonthDays->AddChecked(_("Last"), false);
  for (const char* Week : kWeeksOfMonth) ccMonthStart->AddChecked(_(Week), false);
  for (const char* Day : kMonthWeekdays) ccWeekdays->AddChecked(_(Day), false);
  Retranslate();
  resize(ScaleByMonitor(465, this), ScaleByMonitor(370, this));
  // Defaults for a new dialog: the status window closes automatically after 3 seconds and no
  // splash screen is shown. They are written to the pages, not to the widgets, because
  // PagesToControls would overwrite the widgets.
  FWizard.Pages.Options.Prompt = 1;
  FWizard.Pages.Options.Wait = 3;
  FWizard.Pages.Options.Hide = true;
  SetScheduleDefaults(FWizard.Pages.Schedule, NowDateTime());
  PagesToControls();
}

TTaskScheduleDialog::~TTaskScheduleDialog() = default;

// Sets the texts again in the current language and can be called at any time after the widgets
// exist. The selections in the plain combo boxes and the caption of the Next button are kept in
// step with the current state.
void TTaskScheduleDialog::Retranslate() {
  ShowActionTexts();
  laJobName->setText(ZvTr("Name of scheduled task:"));
  btnTask->setToolTip(ZvTr("Add backup task"));
  btnTask->setAccessibleName(ZvTr("Add backup task"));
  laOptions->setText(ZvTr("Command line parameters:"));
  edOptions->setToolTip(ZvTr("Fixed parameters"));
  edUserOptions->setToolTip(ZvTr("User defined parameters"));
  edUserOptions->setAccessibleName(ZvTr("User defined parameters"));
  laWorkDir->setText(ZvTr("Start in (optional):"));
  btWorkDir->setToolTip(ZvTr("Select backup directory"));
  btWorkDir->setAccessibleName(ZvTr("Select backup directory"));
  laIniFile->setText(ZvTr("Ini file:"));
  laStatus->setText(ZvTr("Status window"));
  auto Fill = [](QComboBox* Box, std::initializer_list<const char*> Items) {
    // The index is read before clear(), which resets it to -1. On the first call the box is still
    // empty and the index already -1, so entry 0 is selected.
    const int Index = Box->currentIndex();
    Box->clear();
    for (const char* Item : Items) Box->addItem(ZvTr(Item));
    Box->setCurrentIndex(Index < 0 ? 0 : Index);
  };
  Fill(cbxPrompt, {kPrompts[0], kPrompts[1], kPrompts[2], kPrompts[3], kPrompts[4]});
  Fill(cbxPriority, {kPriorities[0], kPriorities[1], kPriorities[2]});
  Fill(cbLog, {kLogModes[0], kLogModes[1], kLogModes[2], kLogModes[3]});
  laWait->setText(ZvTr("Close after:"));
  laSecond->setText(ZvTr("seconds"));
  rgEnd->setTitle(ZvTr("Subsequent action"));
  for (int i = 0; i < 6; ++i) rbEnd[i]->setText(ZvTr(kEnds[i]));
  bbErrorAction->setText(ZvTr("Error handling"));
  cbHide->setText(ZvTr("No splash screen"));
  laLog->setText(ZvTr("Log mode"));
  cbParallel->setText(ZvTr("Parallel processing of tasks"));
  laPriority->setText(ZvTr("Process priority"));
  rgCycle->setTitle(ZvTr("Perform this task:"));
  for (int i = 0; i < kScheduleKinds; ++i) rbCycle[i]->setText(ZvTr(kCycles[i]));
  cbEnabled->setText(ZvTr("Schedule enabled"));
  for (QLabel* Start : FStartLabels) Start->setText(ZvTr("Start:"));
  for (QTimeEdit* Time : FTimes) {
    Time->setToolTip(ZvTr("Select time"));
    Time->setAccessibleName(ZvTr("Select time"));
  }
  for (QDateEdit* Date : FDates) {
    Date->setToolTip(ZvTr("Select date"));
    Date->setAccessibleName(ZvTr("Select date"));
  }
  for (QPushButton* Adv : FAdvButtons) Adv->setText(ZvTr("Advanced settings ..."));
  laDay->setText(ZvTr("Settings for daily schedule:"));
  pnlDaily->setTitle(ZvTr("Perform this task:"));
  rbEveryDay->setText(ZvTr("Every day"));
  rbSkipDays->setText(ZvTr("Every"));
  reDays->setToolTip(ZvTr("Number of days"));
  reDays->setAccessibleName(ZvTr("Number of days"));
  laDays->setText(ZvTr("days"));
  laWeek->setText(ZvTr("Settings for weekly schedule:"));
  laEvery->setText(ZvTr("Every"));
  reWeeks->setToolTip(ZvTr("Number of weeks"));
  laWeeks->setText(ZvTr("weeks"));
  pnlWeekDays->setTitle(ZvTr("On the following days of the week"));
  for (int i = 0; i < 7; ++i) cbWeekDay[i]->setText(ZvTr(kWeekDays[i]));
  laMonth->setText(ZvTr("Settings for monthly schedule:"));
  rbDayOfMonth->setText(ZvTr("Days:"));
  rbSpecialday->setText(ZvTr("On:"));
  ccMonthDays->setAccessibleName(ZvTr("Days of the month"));
  ccMonthStart->setAccessibleName(ZvTr("Weeks of the month"));
  ccWeekdays->setAccessibleName(ZvTr("Days of the week"));
  pnlMonths->setTitle(ZvTr("of the following months:"));
  for (int i = 0; i < 12; ++i) cbMonth[i]->setText(ZvTr(kMonths[i]));
  laSingle->setText(ZvTr("Settings for one time trigger:"));
  cbRandom->setText(ZvTr("Delay task for up to (random delay):"));
  Random.SetUnits({kDelayUnits[0], kDelayUnits[1], kDelayUnits[2]});
  btEventEdit->setText(ZvTr("Event ..."));
  btEventEdit->setToolTip(ZvTr("User defined event"));
  btEventReset->setText(ZvTr("Default"));
  btEventReset->setToolTip(ZvTr("Reset to default event"));
  cbActivate->setText(ZvTr("Activate:"));
  cbDelay->setText(ZvTr("Delay task for:"));
  Delay.SetUnits({kDelayUnits[0], kDelayUnits[1], kDelayUnits[2]});
  laDesc->setText(ZvTr("Description:"));
  gbSecurity->setTitle(ZvTr("Start this task:"));
  rbLoggedUser->setText(ZvTr("As logged-on user"));
  rbAnyUser->setText(ZvTr("As any user with password"));
  laUserName->setText(ZvTr("User name:"));
  edUser->setPlaceholderText(ZvTr("User name"));
  laPwd->setText(ZvTr("Password:"));
  edPwd->setPlaceholderText(ZvTr("Password"));
  cbRunLevel->setText(ZvTr("Run with highest privileges"));
  cbRunLevel->setToolTip(ZvTr("A systemd timer of the user cannot start a program with root rights; "
                              "start the program with root rights instead."));
  btnBack->setText(ZvTr("Back"));
  btnCancel->setText(ZvTr("Cancel"));
  // The button reads "Done" only on the account page. Testing pcMain as well matters because
  // pcSteps keeps its own current page even while the program page is in front.
  SetButtonNext(pcMain->currentWidget() == tsSchedule && pcSteps->currentWidget() == tsUser);
}

// The texts that depend on the wizard's action are kept apart from the rest of Retranslate,
// because the one dialog is used again for different actions and PagesToControls has to refresh
// them before each run. Error handling is offered for backups only.
void TTaskScheduleDialog::ShowActionTexts() {
  const TZvAction Action = FWizard.ZvAction;
  setWindowTitle(ToQ(ZvWizardCaption(Action)));
  laTasks->setText(ToQ(ZvTaskLabel(Action)));
  bbErrorAction->setVisible(Action == paBackup);
}

void TTaskScheduleDialog::SetButtonNext(bool Done) {
  btnNext->setText(Done ? ZvTr("Done") : ZvTr("Next"));
  btnNext->setIcon(style()->standardIcon(Done ? QStyle::SP_DialogApplyButton : QStyle::SP_ArrowRight));
  // Right-to-left order puts the arrow of "Next" behind its text; the check mark of "Done" stands
  // in front.
  btnNext->setLayoutDirection(Done ? Qt::LeftToRight : Qt::RightToLeft);
}

// ---- Pages and controls ----

void TTaskScheduleDialog::SetStart(TDateTime Start) {
  // The old state is restored instead of simply clearing the flag: PagesToControls calls this in
  // the middle of its own update, and clearing it there would let the remaining assignments
  // trigger handlers. When called from SyncStart, the flag stops setDate and setTime from starting
  // SyncStart again.
  const bool Was = FUpdating;
  FUpdating = true;
  for (QDateEdit* Date : FDates) Date->setDate(DateOfDateTime(Start));
  for (QTimeEdit* Time : FTimes) Time->setTime(TimeOfDateTime(Start));
  FUpdating = Was;
}

void TTaskScheduleDialog::SyncStart(QObject* Sender) {
  if (FUpdating) return;
  // Every page shows the same start: the changed part goes to all of them.
  TDateTime& Start = FWizard.Pages.Schedule.Start;
  // Both parts are taken from the stored start and only the sender's part is replaced. If the
  // start is the 5th at 08:15 and the user picks the 10th on the weekly page, the result is the
  // 10th at 08:15 on every page.
  QDate Date = DateOfDateTime(Start);
  QTime Time = TimeOfDateTime(Start);
  if (auto* D = qobject_cast<QDateEdit*>(Sender)) Date = D->date();
  if (auto* T = qobject_cast<QTimeEdit*>(Sender)) Time = T->time();
  // Only hours and minutes are shown; a second the field holds besides is
  // not the user's.
  Start = WholeMinute(DateTimeOf(Date, QTime(Time.hour(), Time.minute())));
  SetStart(Start);
}

void TTaskScheduleDialog::ShowDaily() {
  const bool Skip = !rbEveryDay->isChecked();
  reDays->setEnabled(Skip);
  udDays->setEnabled(Skip);
  laDays->setEnabled(Skip);
}

void TTaskScheduleDialog::ShowMonthly() {
  ccMonthDays->setEnabled(rbDayOfMonth->isChecked());
  ccMonthStart->setEnabled(!rbDayOfMonth->isChecked());
  ccWeekdays->setEnabled(!rbDayOfMonth->isChecked());
}

void TTaskScheduleDialog::UpdateWaitControls() {
  // WaitApplies decides from the prompt mode whether a closing time has a meaning. The field is
  // only disabled and keeps its number, so switching back to the earlier mode brings the same
  // value into use again.
  const bool On = WaitApplies(cbxPrompt->currentIndex());
  // The casts give the list a single element type; pointers to different widget classes could not
  // be deduced as one list.
  for (QWidget* W : {static_cast<QWidget*>(reWait), static_cast<QWidget*>(udWait),
                     static_cast<QWidget*>(laWait), static_cast<QWidget*>(laSecond)}) {
    W->setEnabled(On);
  }
}

// Runs when the user picks one of the two account buttons. For another user the typed name is
// stored first, so that UpdateAccount works with what is in the field. The resulting name is then
// shown both here and on the event page, and the password is visible only when it is needed.
void TTaskScheduleDialog::UpdateAccountControls() {
  FWizard.Pages.LoggedUser = rbLoggedUser->isChecked();
  if (!FWizard.Pages.LoggedUser) FWizard.Pages.User = FromQ(edUser->text());
  FWizard.UpdateAccount();
  edUser->setText(ToQ(FWizard.Pages.User));
  edUser->setEnabled(!FWizard.Pages.LoggedUser);
  laPwd->setVisible(!FWizard.Pages.LoggedUser);
  edPwd->setVisible(!FWizard.Pages.LoggedUser);
  laUser->setText(ToQ(FWizard.Pages.User));
}

// Loads everything from FWizard.Pages into the widgets. Stored numbers outside the range of their
// list fall back to entry 0, so an end action of 7 shows as "None". Enabled states are set
// explicitly as well, since setChecked sends toggled only when the state really changes.
void TTaskScheduleDialog::PagesToControls() {
  const TWizardPages& P = FWizard.Pages;
  const TScheduleOptions& O = P.Options;
  FUpdating = true;
  ShowActionTexts();
  edJobName->setText(ToQ(P.JobName));
  edTasks->setText(ToQ(O.Tasks));
  // For these three actions the task text is not a list of files the user picks: the field becomes
  // read-only and the browse button disappears.
  const bool Files = FWizard.ZvAction != paSchedule && FWizard.ZvAction != paStarter &&
                     FWizard.ZvAction != paZvMailBackup;
  btnTask->setVisible(Files);
  edTasks->setReadOnly(!Files);
  edUserOptions->setText(ToQ(Trim(O.UserOptions)));
  edWorkDir->setText(ToQ(P.WorkDir));
  edWorkDir->setToolTip(ToQ(P.WorkDir));
  edIniFile->setText(ToQ(O.IniFile));
  cbxPrompt->setCurrentIndex(O.Prompt >= 0 && O.Prompt <= 4 ? O.Prompt : 0);
  reWait->SetValue(O.Wait);
  rbEnd[O.End >= 0 && O.End <= 5 ? O.End : 0]->setChecked(true);
  cbHide->setChecked(O.Hide);
  cbParallel->setChecked(O.Parallel);
  cbLog->setCurrentIndex(O.LogMode >= 0 && O.LogMode <= 3 ? O.LogMode : 0);
  cbxPriority->setCurrentIndex(O.Priority >= 0 && O.Priority <= 2 ? O.Priority : 0);
  // setCurrentIndex does not send activated, so the handler that normally adjusts the wait fields
  // has not run.
  UpdateWaitControls();

  const TSchedulePages& S = P.Schedule;
  laTrigger->setText(ToQ(S.Title));
  rbCycle[S.Cycle >= 0 && S.Cycle < kScheduleKinds ? S.Cycle : 0]->setChecked(true);
  cbEnabled->setChecked(S.Enabled);
  SetStart(S.Start);
  (S.EveryDay ? rbEveryDay : rbSkipDays)->setChecked(true);
  reDays->SetValue(S.Days);
  ShowDaily();
  reWeeks->SetValue(S.Weeks);
  // Bit i belongs to the day with trigger index i, Sunday being bit 0. A value of 34 is 2 + 32,
  // bits 1 and 5, and checks Monday and Friday.
  for (int i = 0; i < 7; ++i) cbWeekDay[i]->setChecked((S.WeekDays >> i) & 1);
  (S.DayOfMonth ? rbDayOfMonth : rbSpecialday)->setChecked(true);
  ccMonthDays->SetSelected(S.MonthDays);
  ccMonthStart->SetSelected(S.MonthWeeks);
  ccWeekdays->SetSelected(S.MonthWeekdays);
  ShowMonthly();
  for (int i = 0; i < 12; ++i) cbMonth[i]->setChecked((S.Months >> i) & 1);
  cbRandom->setChecked(S.RandomDelay);
  Random.Show(S.Random);
  Random.SetEnabled(S.RandomDelay);
  cbActivate->setChecked(S.Activate);
  FDates.back()->setEnabled(S.Activate);
  FTimes.back()->setEnabled(S.Activate);
  cbDelay->setChecked(S.Delay);
  Delay.Show(S.DelayBy);
  Delay.SetEnabled(S.Delay);

  leDesc->setText(ToQ(P.Description));
  (P.LoggedUser ? rbLoggedUser : rbAnyUser)->setChecked(true);
  edUser->setText(ToQ(P.User));
  edPwd->setText(ToQ(P.Password));
  cbRunLevel->setChecked(false);
  edUser->setEnabled(!P.LoggedUser);
  laPwd->setVisible(!P.LoggedUser);
  edPwd->setVisible(!P.LoggedUser);
  // The event page shows the stored login user here, not the account name P.User. NextClick makes
  // the two equal when the wizard is finished.
  laUser->setText(ToQ(S.LogonUser));
  // The flag must be cleared before OptionsClick, which would otherwise return at once and leave
  // the fixed parameters of the previous run in edOptions.
  FUpdating = false;
  OptionsClick();
}

// Reads the widgets back into the pages, the reverse of PagesToControls. Some values are missing
// here on purpose of design elsewhere: the start is kept current by SyncStart, while ActErr,
// AdvSet and the event query are written by their own dialogs. A new widget needs a line in both
// methods, or its value is lost on the next load.
void TTaskScheduleDialog::ControlsToPages() {
  TWizardPages& P = FWizard.Pages;
  TScheduleOptions& O = P.Options;
  O.Tasks = FromQ(edTasks->text());
  O.UserOptions = FromQ(edUserOptions->text());
  P.WorkDir = FromQ(edWorkDir->text());
  O.IniFile = FromQ(edIniFile->text());
  O.Prompt = cbxPrompt->currentIndex();
  O.Wait = static_cast<int>(reWait->Value());
  O.End = 0;
  for (int i = 0; i < 6; ++i) {
    if (rbEnd[i]->isChecked()) O.End = i;
  }
  O.Hide = cbHide->isChecked();
  O.Parallel = cbParallel->isChecked();
  O.LogMode = cbLog->currentIndex();
  O.Priority = cbxPriority->currentIndex();

  TSchedulePages& S = P.Schedule;
  for (int i = 0; i < kScheduleKinds; ++i) {
    if (rbCycle[i]->isChecked()) S.Cycle = i;
  }
  S.Enabled = cbEnabled->isChecked();
  S.EveryDay = rbEveryDay->isChecked();
  S.Days = static_cast<int>(reDays->Value());
  S.Weeks = static_cast<int>(reWeeks->Value());
  // The mask is built up from 0 so that days cleared by the user drop out. Monday, Wednesday and
  // Friday give 2 + 8 + 32 = 42.
  S.WeekDays = 0;
  for (int i = 0; i < 7; ++i) {
    if (cbWeekDay[i]->isChecked()) S.WeekDays |= 1u << i;
  }
  S.DayOfMonth = rbDayOfMonth->isChecked();
  S.MonthDays = ccMonthDays->Selected();
  S.MonthWeeks = ccMonthStart->Selected();
  S.MonthWeekdays = ccWeekdays->Selected();
  // January is bit 0 and December bit 11, so these two months together give 1 + 2048 = 2049.
  S.Months = 0;
  for (int i = 0; i < 12; ++i) {
    if (cbMonth[i]->isChecked()) S.Months |= 1u << i;
  }
  S.RandomDelay = cbRandom->isChecked();
  // Unit and position are stored even when the delay is switched off, so the field shows the same
  // values if it is switched on later.
  S.Random.Unit = Random.UnitIndex();
  S.Random.Position = Random.Position();
  S.Activate = cbActivate->isChecked();
  S.Delay = cbDelay->isChecked();
  S.DelayBy.Unit = Delay.UnitIndex();
  S.DelayBy.Position = Delay.Position();

  P.Description = FromQ(leDesc->text());
  P.LoggedUser = rbLoggedUser->isChecked();
  P.User = FromQ(edUser->text());
  P.Password = FromQ(edPwd->text());
  P.RunLevel = false;
}

// Updates the read-only preview of the parameters. FixedOptions takes its input from the wizard
// and not from the widgets, so the current choices have to be stored before it is called.
void TTaskScheduleDialog::OptionsClick() {
  if (FUpdating) return;
  TScheduleOptions& O = FWizard.Pages.Options;
  O.Hide = cbHide->isChecked();
  O.Prompt = cbxPrompt->currentIndex();
  O.Wait = static_cast<int>(reWait->Value());
  O.LogMode = cbLog->currentIndex();
  O.Priority = cbxPriority->currentIndex();
  for (int i = 0; i < 6; ++i) {
    if (rbEnd[i]->isChecked()) O.End = i;
  }
  O.Action = FWizard.ZvAction;
  edOptions->setText(ToQ(FWizard.FixedOptions()));
  // A long text would otherwise be scrolled to its end; this shows its beginning.
  edOptions->setCursorPosition(0);
  // Error handling needs an action that can be held back, so the button is off for "None". With
  // index 4 the hint names the action as in "Disable Shutdown on errors".
  bbErrorAction->setEnabled(O.End > 0);
  bbErrorAction->setToolTip(O.End > 0 ? ToQ(SafeFormat(_("Disable %s on errors"), {_(kEnds[O.End])}))
                                      : QString());
}

// ---- Navigation ----

void TTaskScheduleDialog::ShowStep(int Page) {
  // Every change of the step page during navigation goes through here so that the button caption
  // follows: only on the account page does the next click finish the wizard.
  pcSteps->setCurrentIndex(Page);
  SetButtonNext(Page == kUserPage);
}

// Brings up the step page of the checked schedule kind. Login and wake-up share one page, so its
// heading and buttons are adapted here: the user name belongs to a login, the editable query to a
// wake-up. For the other kinds that page is not in front, and its heading stays as it was.
void TTaskScheduleDialog::ShowCyclePage() {
  int Cycle = 0;
  for (int i = 0; i < kScheduleKinds; ++i) {
    if (rbCycle[i]->isChecked()) Cycle = i;
  }
  ShowStep(kCyclePage[Cycle]);
  if (Cycle == skLogon) {
    laEvent->setText(ZvTr("At login of:"));
    btEventEdit->setVisible(false);
  } else if (Cycle == skWakeUp) {
    laEvent->setText(ZvTr("On waking up the computer:"));
    btEventEdit->setVisible(true);
  }
  // isHidden reports only whether the button itself was hidden. isVisible would be false whenever
  // the dialog is not on screen, and Prepare calls this method before the dialog opens.
  btEventReset->setVisible(!btEventEdit->isHidden());
  laUser->setVisible(Cycle == skLogon);
  pcSteps->widget(4)->setWindowTitle(laEvent->text());
}

// Moves one step forward: from the program page to the schedule, from there to the account page,
// and from there to the end. The program page is left only when CheckProgramPage returns an empty
// text; otherwise the message is shown and the focus goes to the task field.
void TTaskScheduleDialog::NextClick() {
  btnBack->setEnabled(true);
  if (pcMain->currentWidget() == tsProgram) {
    ControlsToPages();
    const std::string Error = FWizard.CheckProgramPage();
    if (!Error.empty()) {
      ErrorDialog("|" + Error);
      edTasks->setFocus();
      return;
    }
    pcMain->setCurrentWidget(tsSchedule);
    ShowCyclePage();
    return;
  }
  if (pcSteps->currentWidget() == tsUser) {
    // The schedule and account widgets are read only now. Until this point they keep their
    // contents themselves while the user moves between the pages.
    ControlsToPages();
    // The login trigger gets the name entered on the account page, the last place where the user
    // could change it.
    FWizard.Pages.Schedule.LogonUser = FWizard.Pages.User;
    done(mrOk);
    return;
  }
  ShowStep(kUserPage);
  // The password field is hidden explicitly when the logged-on user is chosen; it gets the focus
  // only if it takes input.
  if (!edPwd->isHidden()) edPwd->setFocus();
}

void TTaskScheduleDialog::BackClick() {
  // A step back from a schedule page leads to the program page, if the run has one. From the
  // account page it leads to the schedule page first. There Back stays enabled only when the
  // program page can still be reached.
  if (FWizard.ShowProgPage && pcSteps->currentWidget() != tsUser) {
    btnBack->setEnabled(false);
    pcMain->setCurrentWidget(tsProgram);
    SetButtonNext(false);
    return;
  }
  btnBack->setEnabled(FWizard.ShowProgPage);
  ShowCyclePage();
}

// ---- Buttons of the pages ----

void TTaskScheduleDialog::TaskClick() {
  // Only the first entry of the comma-separated list decides where the file dialog opens: in its
  // own folder if the path is absolute, otherwise in the wizard's folder FPath.
  std::string Rest = FromQ(edTasks->text());
  const std::string First = Trim(ReadNextQuotedItem(Rest, U',', U'"'));
  const QString Start = ToQ(IsAbsolutePath(First) ? ExtractFileDir(First) : FWizard.FPath);
  const QStringList Files = QFileDialog::getOpenFileNames(this, ZvTr("Select tasks to be executed"), Start,
                                                          QtFileFilter(ZvTaskFilter(FWizard.ZvAction)));
  // The text is read from the field again, so whatever the parsing did to Rest has no influence on
  // the list. If the file dialog is cancelled, the loop has nothing to do and the same text is
  // written back.
  std::string Text = FromQ(edTasks->text());
  for (const QString& File : Files) {
    std::string Name = FromQ(File);
    // A file is stored relative to FPath where that is possible. When FPath is empty or no
    // relative path results, the full name is kept.
    const std::string Relative = FWizard.FPath.empty() ? std::string() : MakeRelativePath(FWizard.FPath, Name);
    if (!Relative.empty()) Name = Relative;
    if (!Text.empty()) Text += ",";
    // Blanks and commas call for quotes, because the comma separates the entries. Adding "my job"
    // to a list holding "first" gives first,"my job".
    Text += QuoteIfNeeded(Name, " ,");
  }
  edTasks->setText(ToQ(Text));
}

void TTaskScheduleDialog::WorkDirClick() {
  std::string Dir = FromQ(edWorkDir->text());
  // An empty field starts the selection in the folder of the running program. Dir is only a copy,
  // so cancelling leaves the field as it was.
  if (Dir.empty()) Dir = ExtractFileDir(RunningProgram());
  if (!SelectFolder(_("Select backup directory"), true, true, Dir, Dir)) return;
  edWorkDir->setText(ToQ(Dir));
  edWorkDir->setToolTip(ToQ(Dir));
}

void TTaskScheduleDialog::ErrorActionClick() {
  int End = 0;
  for (int i = 0; i < 6; ++i) {
    if (rbEnd[i]->isChecked()) End = i;
  }
  if (End == 0) return;
  // The dialog edits a copy of the mask, and the stored one is replaced only on confirmation.
  // OptionsClick afterwards rebuilds the displayed parameters from the new state.
  int Mask = FWizard.Pages.Options.ActErr;
  if (!EditErrorActions(ToTPoint(CornerPos(bbErrorAction, TCorner::BottomRight)), _(kEnds[End]), Mask)) return;
  FWizard.Pages.Options.ActErr = Mask;
  OptionsClick();
}

void TTaskScheduleDialog::AdvancedClick() { EditAdvancedScheduleSettings(FWizard.Pages.Schedule.AdvSet); }

void TTaskScheduleDialog::EventEditClick() {
  // For editing, each element of the query goes on its own line: "<a><b>" is shown as "<a>", a
  // line break and "<b>". On confirmation every CR and LF is taken out again, including those
  // typed by the user, so the query is stored as a single line. Cancelling leaves it unchanged.
  std::string Query = ReplaceAllText(FWizard.Pages.Schedule.Query, "><", ">\r\n<");
  if (!EditMemoText(ToTPoint(CornerPos(FAdvButtons.back(), TCorner::BottomLeft)), FromQ(laEvent->text()),
                    _("Query string to select the event:"), Query)) {
    return;
  }
  FWizard.Pages.Schedule.Query = RemoveChars(Query, "\r\n");
}

// ---- Calls ----

bool TTaskScheduleDialog::ShowPages() {
  // The pages are loaded and the first one is chosen before the dialog appears. A run without a
  // program page starts directly with the schedule.
  Prepare(FWizard.ShowProgPage ? 0 : 1);
  SetPosition(kDefaultDialogPos);
  // The qualified name is required, since the Execute overloads of this class hide the one of the
  // base class. Anything other than mrOk counts as cancelled.
  return TZvDialog::Execute() == mrOk;
}

// Page 0 stands for the program page, 1 for the schedule and 2 for the account. A request for page
// 0 in a run without a program page ends up on the schedule. PagesToControls comes first because
// ShowCyclePage reads the checked kind from the radio buttons.
void TTaskScheduleDialog::Prepare(int Page) {
  PagesToControls();
  if (Page == 0 && FWizard.ShowProgPage) {
    pcMain->setCurrentWidget(tsProgram);
    btnBack->setEnabled(false);
    // The dialog is used again, so pcSteps may still stand on the account page of the previous
    // run.
    pcSteps->setCurrentIndex(0);
    SetButtonNext(false);
    return;
  }
  pcMain->setCurrentWidget(tsSchedule);
  // From the account page there is always the schedule page to return to, even in a run without a
  // program page.
  btnBack->setEnabled(FWizard.ShowProgPage || Page == 2);
  ShowCyclePage();
  // ShowCyclePage has already run at this point, so the event page has the right heading and
  // buttons if the user goes back.
  if (Page == 2) ShowStep(kUserPage);
}

// Passes the call on to FWizard, which uses the ShowPages and SelectTask callbacks to come back to
// this dialog. ATaskNr and ATrgNr are references through which the wizard can report the task and
// trigger concerned.
int TTaskScheduleDialog::Execute(int AIndex, int ATrgIndex, TZvAction AZvAction, const std::string& APath,
                                 const std::string& ATask, const std::string& AOptions, int& ATaskNr,
                                 int& ATrgNr, bool Retry) {
  return FWizard.Execute(AIndex, ATrgIndex, AZvAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
}

// Shorter form for callers that do not choose a trigger; it uses trigger index 0.
int TTaskScheduleDialog::Execute(int AIndex, TZvAction AZvAction, const std::string& APath,
                                 const std::string& ATask, const std::string& AOptions, int& ATaskNr,
                                 int& ATrgNr, bool Retry) {
  return Execute(AIndex, 0, AZvAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
}

// For callers that need only the answer: the task and trigger numbers go into local variables and
// are dropped.
int TTaskScheduleDialog::Execute(int AIndex, TZvAction AZvAction, const std::string& APath,
                                 const std::string& ATask, const std::string& AOptions, bool Retry) {
  int TaskNr = 0;
  int TrgNr = 0;
  return Execute(AIndex, 0, AZvAction, APath, ATask, AOptions, TaskNr, TrgNr, Retry);
}

TTaskScheduleDialog& TaskScheduleDialog(TWinTaskScheduler* Scheduler) {
  // QPointer becomes null by itself when the dialog is deleted, so a later call makes a new one
  // instead of using a dangling pointer. Deleting it on aboutToQuit also avoids a widget being
  // destroyed after the application object.
  static QPointer<TTaskScheduleDialog> Dialog;
  if (!Dialog) {
    Dialog = new TTaskScheduleDialog();
    // The one wizard lives until the application ends.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, Dialog.data(),
                     &QObject::deleteLater);
  }
  // Set on every call, not just on creation, because the same dialog can be asked to work with
  // another scheduler.
  Dialog->InitTaskScheduler(Scheduler);
  return *Dialog;
}

// Request says which task and trigger the wizard works on, while TaskIndex and Trigger belong to
// the caller and receive the result. They are changed only when the answer is kWizRegistered; the
// wizard works on local copies, so after any other answer the caller's selection is untouched.
int RunScheduleWizard(TWinTaskScheduler* Scheduler, const TSchedWizardRequest& Request, int& TaskIndex,
                      int& Trigger) {
  TTaskScheduleDialog& Wizard = TaskScheduleDialog(Scheduler);
  // A task index of -2 marks an import; the name of the file to import then takes the place of the
  // task files.
  const std::string Task = Request.TaskIndex == -2 ? Request.ImportFile : Request.TaskFiles;
  int TaskNr = TaskIndex;
  int TrgNr = Trigger;
  const int Answer = Wizard.Execute(Request.TaskIndex, Request.Trigger, static_cast<TZvAction>(Request.Action),
                                    Request.TaskFolder, Task, "", TaskNr, TrgNr, Request.Repeat);
  if (Answer == kWizRegistered) {
    TaskIndex = TaskNr;
    Trigger = TrgNr;
  }
  return Answer;
}
