#include "ui/common/Anzeige.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeySequence>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "app/logic/ProgramSettings.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/Neighbours.h"
#include "core/ProgramInfo.h"
#include "core/Streams.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "tasks/backup/run/end/RunResult.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"
#include "ui/common/GuiSession.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/StyleUtils.h"
#include "ui/common/UiTexts.h"
#include "ui_Anzeige.h"

namespace {

constexpr const char* kSection = "StatusWindow";

// The button glyphs.
enum TGlyph { glStopped, glFailed, glDone, glContinue, glPause };

QIcon GlyphIcon(const QStyle* Style, int Glyph) {
  switch (Glyph) {
    case glStopped: return Style->standardIcon(QStyle::SP_DialogCancelButton);
    case glFailed: return Style->standardIcon(QStyle::SP_MessageBoxWarning);
    case glDone: return Style->standardIcon(QStyle::SP_DialogApplyButton);
    case glContinue: return Style->standardIcon(QStyle::SP_MediaPlay);
    case glPause: return Style->standardIcon(QStyle::SP_MediaPause);
  }
  return QIcon();
}

// A stored colour (0x00BBGGRR).
QColor StoredToColor(uint32_t Value) { return QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF); }

// The prompt in Width: the path shortened; where even that is too wide,
// its start cut off three characters at a time behind "...".
QString ShortenPrompt(const QString& Text, const QFontMetrics& Metrics, int Width) {
  QString Result = MinimizeName(Text, Metrics, Width);
  if (Metrics.horizontalAdvance(Result) <= Width) return Result;
  while (Result.size() > 9 && Metrics.horizontalAdvance("..." + Result) > Width) Result.remove(0, 3);
  return "..." + Result;
}

}  // namespace

TZeigFortschritt::TZeigFortschritt(TRunRequests* Requests, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint),
      ui(std::make_unique<Ui::TZeigFortschritt>()),
      tmUpdate(new QTimer(this)),
      tmWait(new QTimer(this)),
      FRequests(Requests) {
  ui->setupUi(this);
  MarkAsDialog(this);
  setAttribute(Qt::WA_ShowWithoutActivating);
  tmUpdate->setObjectName(QStringLiteral("tmUpdate"));
  tmUpdate->setInterval(100);
  tmWait->setObjectName(QStringLiteral("tmWait"));
  tmWait->setInterval(1000);
  connect(tmUpdate, &QTimer::timeout, this, [this] { UpdateTick(); });
  connect(tmWait, &QTimer::timeout, this, [this] { WaitTick(); });

  connect(ui->Button, &QPushButton::clicked, this, [this] { ButtonClick(); });
  connect(ui->PauseBtn, &QPushButton::clicked, this, [this] { PauseBtnClick(); });
  connect(ui->MinimizeBtn, &QPushButton::clicked, this, [this] { MinimizeBtnClick(); });
  connect(ui->ViewLog, &QPushButton::clicked, this, [this] { ViewLogClick(); });
  const QList<QRadioButton*> Actions = ui->rgAction->findChildren<QRadioButton*>();
  for (int I = 0; I < Actions.size(); ++I)
    connect(Actions[I], &QRadioButton::toggled, this, [this, I](bool On) {
      if (On) FActionIndex.store(I);
    });

  // Escape cancels while the run goes on and closes the end state, as its
  // button does; Enter closes the end state.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          [this] { ui->Button->click(); });
  for (Qt::Key Key : {Qt::Key_Return, Qt::Key_Enter})
    connect(new QShortcut(QKeySequence(Key), this), &QShortcut::activated, this, [this] {
      if (!CancelMode) ui->Button->click();
    });
  connect(new QShortcut(QKeySequence(Qt::Key_F11), this), &QShortcut::activated, this, [this] { ShowHintKey(); });

  // The end actions go into two rows in a narrow window: their row of
  // five does not hold the window's width.
  ui->rgAction->setSizePolicy(QSizePolicy::Ignored, ui->rgAction->sizePolicy().verticalPolicy());
  // The long texts are shortened to the room they get, so they never widen
  // the window.
  for (QLabel* Label : {ui->ZielLabel, ui->HinweisLabel}) {
    Label->setSizePolicy(QSizePolicy::Ignored, Label->sizePolicy().verticalPolicy());
    Label->installEventFilter(this);
  }
  // An empty status line keeps its line.
  for (QLabel* Label : {ui->StatusLabel1, ui->StatusLabel2}) Label->setMinimumHeight(Label->fontMetrics().height());
  ui->MinimizeBtn->setIcon(style()->standardIcon(QStyle::SP_TitleBarMinButton));
  SetStaticTabStops(this, ScreenReaderActive);
  // The texts and bars change with every file: a screen reader hears them
  // a few times a second, not at the eye's pace.
  for (QLabel* Label : findChildren<QLabel*>()) TellCalmly(Label);
  TellCalmly(ui->EinzelBalken);
  TellCalmly(ui->GesamtBalken);

  // Shown only in the end state.
  ui->ViewLog->hide();
  ui->cbRepeat->hide();
  FCaption = windowTitle();
  resize(ScaleByMonitor(571, this), height());
  DefWidth = width();
  Top1 = Top2 = y();
  Left1 = Left2 = x();
  ResetView();
  ArrangeActions(width());
  FitHeight();
}

// The window goes with the application, after the runs have ended: no run
// waits for its end state then.
TZeigFortschritt::~TZeigFortschritt() = default;

void TZeigFortschritt::Post(std::function<void()> Fn) { PostToThreadOf(this, std::move(Fn)); }

// ---- Set-up ----

void TZeigFortschritt::SetShowOnTop(bool Value) {
  if (Value == FShowOnTop) return;
  FShowOnTop = Value;
  const bool Visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, Value);
  if (Visible) show();
}

void TZeigFortschritt::SetStartedByHand(bool Value) {
  FByHand = Value;
  setAttribute(Qt::WA_ShowWithoutActivating, !Value);
}

void TZeigFortschritt::WriteVersion(const std::string& AVersion, const std::string& AUser) {
  ui->VersionLabel->setText(ToQ(AVersion));
  ui->UserLabel->setText(ToQ(AUser));
}

void TZeigFortschritt::LoadFromIni(const std::string& AIniName) {
  FIniName = AIniName;
  if (FIniName.empty()) return;
  try {
    const TMemIniFile Ini(FIniName);
    Top1 = Ini.ReadInteger(kSection, "Top", y());
    Top2 = Ini.ReadInteger(kSection, "Top2", y());
    Left1 = Ini.ReadInteger(kSection, "Left", x());
    Left2 = Ini.ReadInteger(kSection, "Left2", x());
    // A width of less than half the present one is no width a user chose.
    const int Width = Ini.ReadInteger(kSection, "Width", width());
    if (Width >= width() / 2) {
      ArrangeActions(Width);
      resize(Width, height());
    }
  } catch (const EStreamError&) {
    // An unreadable file leaves the window where it is.
  }
}

void TZeigFortschritt::SaveToIni() {
  if (FIniName.empty()) return;
  TIniWriteError Error;
  const bool Saved = UpdateSettingsFile(
      FIniName,
      [this](TUnicodeIniFile& Ini) {
        Ini.WriteInteger(kSection, "Top", Top1);
        Ini.WriteInteger(kSection, "Top2", Top2);
        Ini.WriteInteger(kSection, "Left", Left1);
        Ini.WriteInteger(kSection, "Left2", Left2);
        Ini.WriteInteger(kSection, "Width", width());
      },
      Error);
  // A place that could not be kept is not worth a box: it is said on
  // standard error, as the dialogs' kept places are.
  if (!Saved) std::fprintf(stderr, "%s\n", Error.Message.c_str());
}

void TZeigFortschritt::ResetPosition() { move(50, 50); }

void TZeigFortschritt::ResetSize() {
  resize(DefWidth, height());
  FitHeight();
}

void TZeigFortschritt::ForgetStoredSize(const std::string& AIniName) {
  if (AIniName.empty() || !FileExists(AIniName, true)) return;
  TIniWriteError Error;
  if (!UpdateSettingsFile(AIniName, [](TUnicodeIniFile& Ini) { Ini.DeleteKey(kSection, "Width"); }, Error))
    std::fprintf(stderr, "%s\n", Error.Message.c_str());
}

void TZeigFortschritt::SetTitel(const std::string& Text) {
  FCaption = ToQ(Text);
  setWindowTitle(FCaption);
}

void TZeigFortschritt::SetDescription(const std::string& Text) { ui->laDesc->setText(ToQ(Text)); }

std::string TZeigFortschritt::TaskDescription() const { return TaskDesc; }

void TZeigFortschritt::CloseStatus() {
  if (!FAutoUpdate && !CancelMode) FinishEndState();
}

// ---- The protocol ----

void TZeigFortschritt::ShowProgress(const std::string& Task, const std::string& Desc, const std::string& Dest,
                                    TProgressOptions Options, int SelectedAction, int Wait, bool Swapped) {
  WithState([&](TProgressState& S) { S.Open(Swapped); });
  FStopped.store(false);
  FPaused.store(false);
  // What the end state decides on, known before the window has shown it.
  const bool WithAction = Options.Contains(poAction);
  FActionShown.store(WithAction);
  FSelAction.store(SelectedAction);
  FActionIndex.store(WithAction ? SelectedAction : 0);
  Post([=, this] {
    // A dash, as a title reads: a screen reader reads "=>" as "equals greater".
    SetTitel(ProgramVersionText(0) + " - " + Task);
    TaskDesc = Task;
    FDestination = ToQ(Dest);
    SetDescription(Desc + ":");
    ui->FilePercentLabel->clear();
    ui->TotalPercentLabel->clear();
    ui->FilePercentLabel->show();
    ui->TotalPercentLabel->show();
    IsBackup = Options.Contains(poBackup);
    IsAutoTask = Options.Contains(poAutoTask);
    ui->rgAction->setVisible(WithAction);
    const QList<QRadioButton*> Actions = ui->rgAction->findChildren<QRadioButton*>();
    const int Index = WithAction ? SelectedAction : 0;
    if (Index >= 0 && Index < Actions.size()) Actions[Index]->setChecked(true);
    ui->ViewLog->hide();
    ui->cbRepeat->hide();
    SetPauseGlyph();
    ui->PauseBtn->setVisible(Options.Contains(poPause));
    ui->PauseBtn->setEnabled(true);
    ui->MinimizeBtn->setVisible(Options.Contains(poMinimize));
    SetTaskBarState(1);
    ResetView();
    ui->Button->setEnabled(true);
    tmUpdate->start();
    FitHeight();
    if (Wait < 0) return;
    CopyPendingToView();
    FAutoUpdate = true;
    FIsActive = true;
    ShowAboveModal(this);
    // A screen reader follows the active window: a run started by hand is
    // heard from its start, and Escape or Space cancels it at once.
    if (FByHand) {
      raise();
      activateWindow();
      ui->Button->setFocus(Qt::ActiveWindowFocusReason);
    }
  });
}

void TZeigFortschritt::SetDestination(const std::string& Dest) {
  Post([this, Dest] {
    FDestination = ToQ(Dest);
    FitStaticTexts();
  });
}

void TZeigFortschritt::SetPrompt(const std::string& Text) {
  WithState([&](TProgressState& S) { S.SetPrompt(Text); });
}

void TZeigFortschritt::SetActionHint(const std::string& Hint) {
  WithState([&](TProgressState& S) { S.SetActionHint(Hint); });
}

void TZeigFortschritt::SetAction(TFileAction Action) {
  if (WithState([&](TProgressState& S) { return S.SetAction(Action); })) Post([this] { ui->FilePercentLabel->clear(); });
}

void TZeigFortschritt::SetSourceType(TSourceSelection Source) {
  WithState([&](TProgressState& S) { S.SetSourceType(Source); });
}

void TZeigFortschritt::SetStepStyle(int Style) {
  Post([this, Style] {
    const auto Value = static_cast<TNewProgressBarStyle>(Style);
    if (ui->EinzelBalken->Style() != Value) ui->EinzelBalken->SetStyle(Value);
  });
}

void TZeigFortschritt::SetStepAmount(int64_t Amount) {
  WithState([&](TProgressState& S) { S.SetStepAmount(Amount); });
}

void TZeigFortschritt::SetStepProgress(int Percent) {
  WithState([&](TProgressState& S) { S.SetStepProgress(Percent); });
}

void TZeigFortschritt::SetTotalProgress(int Percent) {
  WithState([&](TProgressState& S) { S.SetTotalProgress(Percent); });
}

void TZeigFortschritt::SetTempTotalProgress(int Percent) {
  WithState([&](TProgressState& S) { S.SetTempTotalProgress(Percent); });
}

void TZeigFortschritt::UpdateTotalProgress(int Percent) {
  WithState([&](TProgressState& S) { S.UpdateTotalProgress(Percent); });
}

void TZeigFortschritt::SetTotalDone() {
  WithState([](TProgressState& S) { S.SetTotalDone(); });
}

void TZeigFortschritt::SetTotalAmount(const std::string& Text) {
  WithState([&](TProgressState& S) { S.SetTotalAmount(Text); });
}

void TZeigFortschritt::SetTotalCounting() {
  WithState([](TProgressState& S) { S.SetTotalCounting(); });
}

void TZeigFortschritt::SetElapsedTime(TDateTime Elapsed) {
  WithState([&](TProgressState& S) { S.SetElapsedTime(Elapsed); });
}

void TZeigFortschritt::SetSpeed(const std::string& Text) {
  WithState([&](TProgressState& S) { S.SetSpeed(Text); });
}

void TZeigFortschritt::WriteStatus(int Index, const std::string& Text) {
  WithState([&](TProgressState& S) { S.WriteStatus(Index, Text); });
}

void TZeigFortschritt::UpdatePrompt(TSourceSelection Source, const std::string& Hint, const std::string& Prompt,
                                    int64_t FileSize) {
  WithState([&](TProgressState& S) { S.UpdatePrompt(Source, Hint, Prompt, FileSize); });
  CopyViewSoon(true);
}

void TZeigFortschritt::UpdateView() { CopyViewSoon(false); }

void TZeigFortschritt::CopyViewSoon(bool OnlyVisible) {
  if (QThread::currentThread() == thread()) {
    if (!OnlyVisible || isVisible()) CopyPendingToView();
    return;
  }
  // A run asks for every file: one copy waits at a time, and while the
  // timer copies anyway it waits for the timer.
  if (FViewCopyQueued.exchange(true)) return;
  Post([this, OnlyVisible] {
    FViewCopyQueued.store(false);
    if (tmUpdate->isActive() && FAutoUpdate) return;
    if (!OnlyVisible || isVisible()) CopyPendingToView();
  });
}

void TZeigFortschritt::SetPauseEnabled(bool Enabled) {
  Post([this, Enabled] { ui->PauseBtn->setEnabled(Enabled); });
}

void TZeigFortschritt::BringToFront() {
  Post([this] {
    if (isVisible()) raise();
  });
}

int TZeigFortschritt::ShowStatus(TResultStatus Mode, const std::string& Hint, const std::string& Status1,
                                 const std::string& Status2, std::uint32_t Color, int Wait) {
  const bool ActionChosen = FActionShown.load() && FActionIndex.load() > 0 && FSelAction.load() == 0;
  // After a stop signal nobody is left to press "Done": the program ends.
  const TEndWait Waiting = StopSignalArrived()
                               ? TEndWait{TEndWait::ewNone, 0}
                               : EndWaitOf(Mode, Wait, ActionChosen, ZvSettings.ViewSettings.AutoWaitTime);
  WithState([&](TProgressState& S) { S.End(Mode, Hint, Status1, Status2); });
  if (Waiting.Kind == TEndWait::ewNone) {
    // The end state stays shown until the caller closes the window or
    // opens the next run.
    const int Result = EndStateResult(false, Mode, FActionIndex.load(), false);
    Post([=, this] { ShowEndState(Mode, Color, Waiting); });
    return Result;
  }

  {
    std::lock_guard<std::mutex> Guard(EndLock);
    EndResult.reset();
    EndWaiting = true;
    EndMode = Mode;
  }
  if (QThread::currentThread() == thread()) {
    // Asked on the GUI thread (no run does): the wait is a local event
    // loop, as a modal window's is.
    QEventLoop Loop;
    EndLoop = &Loop;
    ShowEndState(Mode, Color, Waiting);
    if (!EndResult) Loop.exec();
    EndLoop = nullptr;
  } else {
    Post([=, this] { ShowEndState(Mode, Color, Waiting); });
  }
  std::unique_lock<std::mutex> Guard(EndLock);
  EndDone.wait(Guard, [this] { return EndResult.has_value(); });
  EndWaiting = false;
  return *EndResult;
}

int TZeigFortschritt::Terminate() {
  SetTaskBarState(0);
  const int Result = SubsequentActionToResult(FActionIndex.load());
  WithState([](TProgressState& S) { S.Reset(); });
  Post([this] { ResetView(); });
  return Result;
}

void TZeigFortschritt::Close() {
  Post([this] {
    FIsActive = false;
    hide();
  });
}

// ---- The display ----

void TZeigFortschritt::CopyPendingToView() {
  TUpdateStatus S;
  std::string Speed, FilePercent, TotalPercent;
  {
    std::lock_guard<std::mutex> Guard(Lock);
    S = State.Pending();
    Speed = State.SpeedText();
    FilePercent = State.FilePercentText();
    TotalPercent = State.TotalPercentText();
  }
  ui->FileLabel->setText(ToQ(S.Subject));
  // The action starts where the subject ends, or at the left edge.
  ui->FileLabel->setVisible(!S.Subject.empty());
  ui->ActionLabel->setText(ToQ(S.Action));
  // A run blanks a status line with " ": a screen reader would read the blank.
  ui->StatusLabel1->setText(ToQ(S.Status1).trimmed());
  ui->StatusLabel2->setText(ToQ(S.Status2).trimmed());
  ui->SpeedLabel->setText(ToQ(Speed));
  ui->EinzelBalken->SetPosition(S.Single);
  ui->FilePercentLabel->setText(ToQ(FilePercent));
  // A total still being counted has no share to show: its bar is busy and
  // its text the count so far.
  const TNewProgressBarStyle TotalStyle = S.TotalCounting ? npsContinuous : npsNormal;
  if (ui->GesamtBalken->Style() != TotalStyle) ui->GesamtBalken->SetStyle(TotalStyle);
  ui->GesamtBalken->SetPosition(S.Total);
  ui->TotalPercentLabel->setText(ToQ(TotalPercent));
  FHinweis = ToQ(S.Hinweis);
  FitStaticTexts();
  if (isVisible() && FLockStatus.load() == kLockNone && !FMinimized && FShowOnTop) raise();
}

void TZeigFortschritt::FitStaticTexts() {
  // The destination and the prompt take the room the layout gives them
  // (up to the right end of the bars, and left of the file percentage).
  ui->ZielLabel->setText(MinimizeName(FDestination, ui->ZielLabel->fontMetrics(), ui->ZielLabel->width()));
  ui->ZielLabel->setToolTip(ui->ZielLabel->text() == FDestination ? QString() : FDestination);
  const QString Shown = ShortenPrompt(FHinweis, ui->HinweisLabel->fontMetrics(), ui->HinweisLabel->width());
  ui->HinweisLabel->setText(Shown);
  ui->HinweisLabel->setToolTip(Shown.size() < FHinweis.size() ? FHinweis : QString());
}

bool TZeigFortschritt::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Resize && (Watched == ui->ZielLabel || Watched == ui->HinweisLabel))
    FitStaticTexts();
  return QWidget::eventFilter(Watched, Event);
}

void TZeigFortschritt::ResetView() {
  ui->EinzelBalken->SetPosition(0);
  ui->GesamtBalken->SetStyle(npsNormal);
  ui->GesamtBalken->SetPosition(0);
  ui->TotalLabel->setText(ZvTr("Total:"));
  for (QLabel* Label : {ui->StatusLabel1, ui->StatusLabel2}) {
    Label->setPalette(palette());
    Label->clear();
  }
  ui->StatusLabel2->show();
  tmWait->stop();
  CloseCount = 0;
  ui->Button->setAccessibleName(QString());
  ui->FileLabel->clear();
  ui->ActionLabel->clear();
  ui->SpeedLabel->clear();
  ui->HinweisLabel->show();
  ui->HinweisLabel->clear();
  ui->HinweisLabel->setToolTip(QString());
  FHinweis.clear();
  ui->Button->setText(ZvTr("Cancel"));
  if (!ui->Button->accessibleDescription().isEmpty()) ui->Button->setAccessibleDescription(QString());
  CancelMode = true;
  ui->Button->setDefault(false);
  SetButtonGlyph(glStopped);
  FitHeight();
}

void TZeigFortschritt::ShowEndState(TResultStatus Mode, std::uint32_t Color, TEndWait Waiting) {
  tmUpdate->stop();
  FIsActive = true;
  FAutoUpdate = false;
  FLockStatus.store(kLockNone);
  SetTaskBarState(0);
  ui->HinweisLabel->hide();
  ui->TotalLabel->setText(ZvTr("Status:"));
  CopyPendingToView();
  ui->EinzelBalken->SetPosition(0);
  for (QLabel* Label : {ui->StatusLabel1, ui->StatusLabel2}) {
    QPalette Colors = Label->palette();
    Colors.setColor(QPalette::WindowText, StyleColor(QPalette::WindowText, StoredToColor(Color)));
    Label->setPalette(Colors);
  }

  // The percentage the caption showed while the program was in the
  // background would stay there, stale: the run's own caption again.
  setWindowTitle(FCaption);

  const int Glyph = Mode == psCancel ? glStopped : Mode == psOK ? glDone : glFailed;
  if (ZvSettings.ViewSettings.PlaySound && SoundOn) QApplication::beep();
  ui->PauseBtn->hide();
  ui->MinimizeBtn->hide();
  // The result is said once, as the description of the button that has
  // the focus (a screen reader reads a change of it), before the button
  // is named "Done"; it stays there to be read again.
  ui->Button->setAccessibleDescription(EndResultText());
  ui->Button->setText(ZvTr("Done"));
  CancelMode = false;
  ui->Button->setEnabled(true);
  ui->Button->setDefault(true);
  SetButtonGlyph(Glyph);

  ShowLog = false;
  ui->cbRepeat->setChecked(false);
  const bool CountDown = Waiting.Kind == TEndWait::ewCountDown;
  if (Waiting.Kind != TEndWait::ewNone) {
    ui->ViewLog->setVisible(!CountDown);
    ui->cbRepeat->setVisible(!CountDown && Mode != psOK);
    if (CountDown) {
      CloseCount = Waiting.Seconds;
      // The seconds are for the eye: a screen reader would read the button
      // anew at every one of them.
      ui->Button->setAccessibleName(ZvTr("Done"));
      ui->Button->setText(ZvTr("Done") + QStringLiteral(" (%1 s)").arg(CloseCount));
      tmWait->start();
    }
  }
  FitHeight();
  ShowAboveModal(this);
  // A user working in one of our windows (the task window that started the
  // run) reaches "Done" by keyboard only when the end state takes the focus;
  // a run in the background takes it only when it waits for an answer.
  const QWidget* Active = QApplication::activeWindow();
  if (Waiting.Kind == TEndWait::ewUser || (Active != nullptr && Active != this)) {
    raise();
    activateWindow();
  }
  ui->Button->setFocus();
}

void TZeigFortschritt::StopWaitingForUser() {
  if (!CancelMode) FinishEndState();
}

QString TZeigFortschritt::EndResultText() const {
  QStringList Lines;
  for (const QLabel* Label : {ui->StatusLabel1, ui->StatusLabel2})
    if (!Label->text().trimmed().isEmpty()) Lines << Label->text().trimmed();
  return Lines.join(QStringLiteral(". "));
}

void TZeigFortschritt::FinishEndState() {
  tmWait->stop();
  FIsActive = false;
  int Result;
  {
    std::lock_guard<std::mutex> Guard(EndLock);
    Result = EndStateResult(ui->cbRepeat->isChecked(), EndMode, FActionIndex.load(), ShowLog);
  }
  WithState([](TProgressState& S) { S.Reset(); });
  ResetView();
  hide();
  {
    std::lock_guard<std::mutex> Guard(EndLock);
    if (!EndWaiting || EndResult) return;
    EndResult = Result;
  }
  EndDone.notify_all();
  if (EndLoop) EndLoop->quit();
}

// ---- Buttons and timers ----

void TZeigFortschritt::ButtonClick() {
  if (FLockStatus.load() == kLockQuestion) return;
  if (!CancelMode) {
    FinishEndState();
    return;
  }
  if (FLockStatus.load() == kLockExternal) {
    if (FRequests) FRequests->RequestStopWaiting();
    return;
  }
  // A backup that runs because the session ends is not to be stopped.
  if (IsBackup && IdleBackup) return;

  // The run waits while the user decides.
  if (FRequests) FRequests->RequestPause(true);
  tmUpdate->stop();
  bool Confirmed;
  bool All = false;
  if (IsAutoTask) {
    const QPoint At = CornerPos(ui->Button, TCorner::BottomRight, QPoint(10, 50));
    const int Answer = ButtonSelectDialogAt(
        ToTPoint(At), FromQ(windowTitle()),
        std::string(_("An automatic backup is running!")) + "\r\n" + _("Do you really want to cancel?"),
        mtConfirmation, TFontStyles{fsBold}, {_("Only current"), _("Cancel all")}, "", 0, 0, _("Continue"));
    Confirmed = Answer >= 0;
    All = Answer == 1;
  } else {
    const QPoint At = CornerPos(ui->Button, TCorner::TopRight, QPoint(10, -100));
    Confirmed = ConfirmDialogAt(ToTPoint(At), _("Do you really want to cancel the action?"), mbNo, dmActiveForm);
  }
  if (Confirmed) {
    FStopped.store(true);
    if (FRequests) FRequests->RequestCancel(All);
  }
  // A cancelled run goes on to its end, a declined question lets it go on.
  if (FRequests) FRequests->RequestPause(false);
  tmUpdate->start();
}

void TZeigFortschritt::PauseBtnClick() {
  if (FLockStatus.load() != kLockNone) return;
  const bool Paused = !FPaused.load();
  FPaused.store(Paused);
  if (FRequests) FRequests->RequestPause(Paused);
  SetTaskBarState(Paused ? 8 : 2);
  SetPauseGlyph();
  // A busy total stands still with the run.
  ui->GesamtBalken->Pause(Paused);
  // No cancelling and no display updates while paused.
  ui->Button->setEnabled(!Paused);
  if (ui->Button->isEnabled())
    tmUpdate->start();
  else
    tmUpdate->stop();
}

void TZeigFortschritt::SetPauseGlyph() {
  const bool Paused = FPaused.load();
  const QString Hint = Paused ? ZvTr("Continue") : ZvTr("Pause");
  ui->PauseBtn->setToolTip(Hint);
  ui->PauseBtn->setAccessibleName(Hint);
  ui->PauseBtn->setIcon(GlyphIcon(style(), Paused ? glContinue : glPause));
}

void TZeigFortschritt::SetButtonGlyph(int Index) { ui->Button->setIcon(GlyphIcon(style(), Index)); }

void TZeigFortschritt::MinimizeBtnClick() {
  if (FLockStatus.load() != kLockNone) return;
  FMinimized = true;
  showMinimized();
}

void TZeigFortschritt::ViewLogClick() {
  ShowLog = true;
  FinishEndState();
}

void TZeigFortschritt::UpdateTick() {
  if (isVisible() && FAutoUpdate) CopyPendingToView();
  // Outside the program the caption shows how far the run is.
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
    setWindowTitle(FCaption);
  } else {
    const int Percent = ui->GesamtBalken->Percent();
    setWindowTitle(Percent < 0 ? FDestination : QStringLiteral("%1% - ").arg(Percent) + FDestination);
  }
  UpdateTaskBar(static_cast<uint32_t>(std::max(0, ui->GesamtBalken->Position())),
                static_cast<uint32_t>(ui->GesamtBalken->Max()));
}

void TZeigFortschritt::WaitTick() {
  --CloseCount;
  ui->Button->setText(ZvTr("Done") + QStringLiteral(" (%1 s)").arg(CloseCount));
  if (CloseCount <= 0) FinishEndState();
}

void TZeigFortschritt::ShowHintKey() {
  if (CancelMode) {
    InfoDialog(std::string(_("Total progress")) + ": " + FromQ(ui->TotalPercentLabel->text()));
    return;
  }
  std::string Text = std::string(_("Backup completed")) + ": " + FromQ(ui->StatusLabel1->text());
  if (!ui->StatusLabel2->text().isEmpty()) Text += "\r\n" + FromQ(ui->StatusLabel2->text());
  InfoDialog(Text);
}

// ---- Size and place ----

void TZeigFortschritt::ArrangeActions(int ForWidth) {
  // A narrow window puts the end actions in two rows.
  const int Columns = ForWidth < DefWidth ? 3 : 5;
  auto* Grid = static_cast<QGridLayout*>(ui->rgAction->layout());
  const QList<QRadioButton*> Actions = ui->rgAction->findChildren<QRadioButton*>();
  for (int I = 0; I < Actions.size(); ++I) {
    int Row, Column, RowSpan, ColumnSpan;
    Grid->getItemPosition(Grid->indexOf(Actions[I]), &Row, &Column, &RowSpan, &ColumnSpan);
    if (Row == I / Columns && Column == I % Columns) continue;
    Grid->removeWidget(Actions[I]);
    Grid->addWidget(Actions[I], I / Columns, I % Columns);
  }
}

void TZeigFortschritt::FitHeight() {
  // The button stays in the middle: both sides of it are equally wide.
  auto* Buttons = static_cast<QGridLayout*>(ui->pnButton->layout());
  const int Side = std::max(Buttons->itemAtPosition(0, 0)->sizeHint().width(),
                            Buttons->itemAtPosition(0, 2)->sizeHint().width());
  Buttons->setColumnMinimumWidth(0, Side);
  Buttons->setColumnMinimumWidth(2, Side);
  layout()->activate();
  setFixedHeight(sizeHint().height());
}

void TZeigFortschritt::PlaceWindow() {
  const QList<QScreen*> Screens = QGuiApplication::screens();
  const bool OneScreen = Screens.size() <= 1;
  QPoint Pos = OneScreen ? QPoint(Left1, Top1) : QPoint(Left2, Top2);
  const QScreen* Screen = OneScreen ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(Pos);
  if (!Screen) Screen = QGuiApplication::primaryScreen();
  if (!Screen) return;
  const QRect Area = Screen->availableGeometry();
  const QSize Size = frameGeometry().size();
  if (ZvInstance > 0) {
    // A child instance of parallel runs tiles its window by its number.
    const int N = ZvInstance - 1;
    const int Rows = std::max(1, Area.height() / (Size.height() + 10));
    Pos = QPoint(N / Rows * (Size.width() + 10) + 10, N % Rows * (Size.height() + 10) + 10) + Area.topLeft();
  } else {
    if (Pos.x() + Size.width() > Area.right()) Pos.setX(Area.right() - Size.width() - 50);
    if (Pos.x() <= Area.left()) Pos.setX(Area.left() + 50);
    if (Pos.y() + Size.height() > Area.bottom()) Pos.setY(Area.bottom() - Size.height() - 50);
    if (Pos.y() <= Area.top()) Pos.setY(Area.top() + 50);
  }
  move(Pos);
  FitFormToWorkArea(this);
}

void TZeigFortschritt::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous()) {
    FitHeight();
    PlaceWindow();
    FMinimized = false;
    CopyPendingToView();
  }
  QWidget::showEvent(Event);
}

void TZeigFortschritt::hideEvent(QHideEvent* Event) {
  // Minimising hides too, but closes nothing.
  if (!Event->spontaneous() && !isMinimized()) {
    setWindowTitle(FCaption);
    if (QGuiApplication::screens().size() <= 1) {
      Left1 = x();
      Top1 = y();
    } else {
      Left2 = x();
      Top2 = y();
    }
    // A child instance's place comes from its number, not from the file.
    if (ZvInstance == 0) SaveToIni();
  }
  QWidget::hideEvent(Event);
}

void TZeigFortschritt::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  ArrangeActions(width());
  FitHeight();
}

void TZeigFortschritt::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) {
    // The caller's texts stay; the window's own are translated again.
    const QString Desc = ui->laDesc->text();
    const bool Running = CancelMode;
    ui->retranslateUi(this);
    ui->laDesc->setText(Desc);
    setWindowTitle(FCaption);
    ui->TotalLabel->setText(Running ? ZvTr("Total:") : ZvTr("Status:"));
    ui->Button->setText(Running ? ZvTr("Cancel") : ZvTr("Done"));
    SetPauseGlyph();
  }
  QWidget::changeEvent(Event);
}
