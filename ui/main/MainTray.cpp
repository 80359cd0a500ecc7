/*
 * Builds the tray icon, its menu and its balloons, and turns menu choices into calls of the
 * owner's callbacks. The constructor builds the menu once; the parts that change later, such as
 * the backup entries, the history lists and the checked style, are refilled through kept pointers.
 * The picture on show follows shared state: the timer says whether the icon turns, frame_ which
 * picture of the turn is due, resting_ what comes back afterwards, and shown_ whether there is an
 * icon to change. A callback may be empty, so the handlers test it before the call.
 */
#include "ui/main/MainTray.h"

#include <QActionGroup>
#include <QCursor>
#include <QPainter>
#include <QWidget>

#include "app/logic/TrayTexts.h"
#include "core/ProgramInfo.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "core/HistoryList.h"
#include "ui/common/HistoryListMenu.h"
#include "ui/common/TrayIcons.h"
#include "ui/common/UiTexts.h"

// The icons are compiled into the library; a program that links it
// statically must register them before the first use.
static void RegisterIcons() { Q_INIT_RESOURCE(MainIcons); }

namespace {

// Six frames of 200 ms make one turn in 1.2 seconds.
constexpr int kFrameMs = 200;
// BusyTrayIcon moves the arc 60 degrees a frame, so 6 * 60 = 360 closes the circle; another count
// here needs another step there.
constexpr int kFrames = 6;

QIcon IconFile(const char* Name) {
  // The initializer of a function's static runs once, at the first icon asked for, so the resource
  // is registered before its path is looked up. RegisterIcons stands outside the namespace because
  // Q_INIT_RESOURCE cannot be used inside one.
  static const bool Registered = (RegisterIcons(), true);
  (void)Registered;
  return QIcon(QStringLiteral(":/zembra/icons/") + QLatin1String(Name));
}

}  // namespace

QIcon ApplicationIcon() { return IconFile("zembra.svg"); }

// A name not listed here, such as the "BIC" that resting_ starts with, falls through to the
// standard icon, so there is a picture for whatever comes in.
QIcon TrayIcon(const std::string& Name) {
  if (Name == "BICA") return IconFile("zembra-tray-error.svg");
  if (Name == "BICC") return IconFile("zembra-tray-yellow.svg");
  if (Name == "BICB") return IconFile("zembra-tray-classic.svg");
  return IconFile("zembra-tray.svg");
}

QIcon BusyTrayIcon(int Frame) {
  // The busy arrow with an arc that goes round once in six frames.
  constexpr int Size = 64;
  QPixmap Pixmap(Size, Size);
  // A new pixmap has undefined content; without this the icon's transparent parts would show
  // leftovers.
  Pixmap.fill(Qt::transparent);
  QPainter P(&Pixmap);
  P.setRenderHint(QPainter::Antialiasing);
  IconFile("zembra-tray-busy.svg").paint(&P, QRect(0, 0, Size, Size));
  QPen Pen(QColor(40, 160, 80), 6);
  Pen.setCapStyle(Qt::RoundCap);
  P.setPen(Pen);
  // Angles count in sixteenths of a degree, counterclockwise from three o'clock, and the negative
  // span draws clockwise. Frame 0 covers 90 down to 0 degrees, frame 1 covers 30 down to -60. The
  // inset of 6 leaves room for the pen, which reaches 3 pixels to either side of the line.
  P.drawArc(QRectF(6, 6, Size - 12, Size - 12), (90 - Frame * 60) * 16, -90 * 16);
  return QIcon(Pixmap);
}

// Prepares the menu and the timer but shows no icon yet; that is left to Show. Owner is also the
// QObject parent, so this object is deleted with the window at the latest.
TMainTray::TMainTray(QWidget* Owner, TCommands Commands)
    : QObject(Owner), owner_(Owner), commands_(std::move(Commands)) {
  menu_.setObjectName(QStringLiteral("pmTray"));
  BuildMenu();
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

// The icon's callback captures this object and its context menu is a member here, so the icon has
// to go before the members do.
TMainTray::~TMainTray() { Remove(); }

// The progress text is appended as it is, without a separator of its own; at rest it is empty and
// the tip is the version text alone.
std::string TMainTray::Tip() const { return ProgramVersionText(3) + progress_; }

// Needs commands_ to be set already, because the Offer calls read it while building. Texts in
// tables are marked with N_ and translated when the entry is added; the object names stay the same
// in each language.
void TMainTray::BuildMenu() {
  QAction* Title = menu_.addAction(ApplicationIcon(), QStringLiteral("Zembra"));
  Title->setObjectName(QStringLiteral("itmZembra"));
  QFont Bold = Title->font();
  Bold.setBold(true);
  Title->setFont(Bold);
  connect(Title, &QAction::triggered, this, [this] { if (commands_.ShowMainWindow) commands_.ShowMainWindow(); });
  // An entry whose command the icon's program lacks is shown disabled.
  auto Offer = [](QAction* A, bool Has) { A->setEnabled(Has); };
  menu_.addSeparator();
  taskMenu_ = menu_.addMenu(ZvTr("Start backups"));
  taskMenu_->setObjectName(QStringLiteral("itmStartBackups"));
  taskMenu_->setEnabled(false);
  // The tools: a new task of the kind, or one of the kind's recent tasks.
  const char* ToolNames[] = {"itmRestore", "itmVerify", "itmCleanup"};
  const char* ToolTexts[] = {N_("Restore"), N_("Verify"), N_("Cleanup")};
  // Kind is the index shared by toolMenus_, historyMenus_ and the commands' Kind argument. The
  // submenu is kept so that AttachHistoryMenu can add the recent tasks behind this first entry.
  for (int Kind = 0; Kind < 3; ++Kind) {
    QMenu* Tool = menu_.addMenu(ZvTr(ToolTexts[Kind]));
    Tool->setObjectName(QString::fromLatin1(ToolNames[Kind]));
    QAction* New = Tool->addAction(ZvTr("Open dialog ..."));
    New->setObjectName(QString::fromLatin1(ToolNames[Kind]) + QStringLiteral("Dlg"));
    connect(New, &QAction::triggered, this, [this, Kind] { if (commands_.NewToolTask) commands_.NewToolTask(Kind); });
    Offer(New, static_cast<bool>(commands_.NewToolTask));
    toolMenus_[static_cast<size_t>(Kind)] = Tool;
  }
  menu_.addSeparator();
  // The session's end, with the backups set up for logoff first or at once.
  QMenu* Standby = menu_.addMenu(ZvTr("Suspend"));
  Standby->setObjectName(QStringLiteral("itmStandby"));
  QAction* StandbyBackup = Standby->addAction(ZvTr("with backup"));
  StandbyBackup->setObjectName(QStringLiteral("itmStandbyBackup"));
  connect(StandbyBackup, &QAction::triggered, this,
          [this] { if (commands_.BackupThenSuspend) commands_.BackupThenSuspend(smStandby); });
  QAction* StandbyNow = Standby->addAction(ZvTr("without backup"));
  StandbyNow->setObjectName(QStringLiteral("itmStandbyNow"));
  connect(StandbyNow, &QAction::triggered, this, [this] { if (commands_.StandbyNow) commands_.StandbyNow(); });
  // Mode is copied into the handler, which runs long after this helper is gone.
  auto EndEntry = [this](QMenu* Menu, const char* Name, const char* Text, TDownMode Mode) {
    QAction* A = Menu->addAction(ZvTr(Text));
    A->setObjectName(QString::fromLatin1(Name));
    connect(A, &QAction::triggered, this, [this, Mode] { if (commands_.EndNow) commands_.EndNow(Mode); });
  };
  auto BackupEntry = [this](QMenu* Menu, const char* Name, const char* Text, TDownMode Mode) {
    QAction* A = Menu->addAction(ZvTr(Text));
    A->setObjectName(QString::fromLatin1(Name));
    connect(A, &QAction::triggered, this, [this, Mode] { if (commands_.BackupThenEnd) commands_.BackupThenEnd(Mode); });
  };
  QMenu* Shutdown = menu_.addMenu(ZvTr("Shutdown"));
  Shutdown->setObjectName(QStringLiteral("itmShutdown"));
  BackupEntry(Shutdown, "itmShutdownBackup", N_("with backup"), dmShutdown);
  BackupEntry(Shutdown, "itmHybridBackup", N_("with backup then hybrid sleep"), dmHybrid);
  BackupEntry(Shutdown, "itmRestartBackup", N_("with backup then restart"), dmRestart);
  Shutdown->addSeparator();
  // Power off has a mode of its own here, while dmHybrid and dmRestart serve both halves of the
  // menu: what tells those apart is the command called, EndNow or BackupThenEnd.
  EndEntry(Shutdown, "itmShutdownNow", N_("without backup"), dmPowerOff);
  EndEntry(Shutdown, "itmHybridNow", N_("and allow hybrid sleep"), dmHybrid);
  EndEntry(Shutdown, "itmRestartNow", N_("and restart"), dmRestart);
  QMenu* Logoff = menu_.addMenu(ZvTr("Log out"));
  Logoff->setObjectName(QStringLiteral("itmLogoff"));
  BackupEntry(Logoff, "itmLogoffBackup", N_("with backup"), dmLogOff);
  EndEntry(Logoff, "itmLogoffNow", N_("without backup"), dmLogOff);
  menu_.addSeparator();
  QMenu* Show = menu_.addMenu(ZvTr("Show"));
  Show->setObjectName(QStringLiteral("itmShow"));
  QAction* Log = Show->addAction(ZvTr("Log file"));
  Log->setObjectName(QStringLiteral("itmLogFile"));
  connect(Log, &QAction::triggered, this, [this] { if (commands_.ShowLog) commands_.ShowLog(); });
  QAction* ErrorLog = Show->addAction(ZvTr("Error log"));
  ErrorLog->setObjectName(QStringLiteral("itmErrorLog"));
  connect(ErrorLog, &QAction::triggered, this, [this] { if (commands_.ShowErrorLog) commands_.ShowErrorLog(); });
  QAction* Help = Show->addAction(ZvTr("Help"));
  Help->setObjectName(QStringLiteral("itmTrayHelp"));
  connect(Help, &QAction::triggered, this, [this] { if (commands_.ShowHelp) commands_.ShowHelp(); });
  QAction* Version = Show->addAction(ZvTr("Version info"));
  Version->setObjectName(QStringLiteral("itmVersion"));
  connect(Version, &QAction::triggered, this, [this] { if (commands_.ShowVersion) commands_.ShowVersion(); });
  QAction* License = Show->addAction(ZvTr("License"));
  License->setObjectName(QStringLiteral("itmTrayLicense"));
  connect(License, &QAction::triggered, this, [this] { if (commands_.ShowLicense) commands_.ShowLicense(); });
  QMenu* Style = menu_.addMenu(ZvTr("Tray icon"));
  Style->setObjectName(QStringLiteral("itmTrayIcon"));
  // An action group is exclusive by default, so checking one style unchecks the other two.
  auto* Group = new QActionGroup(this);
  const char* Names[] = {N_("White arrow"), N_("Yellow arrow"), N_("Old-style")};
  for (int I = 0; I < 3; ++I) {
    QAction* A = Style->addAction(ZvTr(Names[I]));
    A->setObjectName(QStringLiteral("itmIconStyle%1").arg(I));
    A->setCheckable(true);
    Group->addAction(A);
    // The position in this list is the style number SetRestingIcon compares with, so the order
    // must match the numbers.
    styleActions_.push_back(A);
    connect(A, &QAction::triggered, this, [this, I] { if (commands_.SetIconStyle) commands_.SetIconStyle(I); });
    Offer(A, static_cast<bool>(commands_.SetIconStyle));
  }
  utilitiesMenu_ = menu_.addMenu(ZvTr("Utilities"));
  utilitiesMenu_->setObjectName(QStringLiteral("itmUtilities"));
  utilitiesMenu_->setToolTipsVisible(true);
  utilitiesMenu_->setEnabled(false);  // until it has entries
  menu_.addSeparator();
  QAction* Update = menu_.addAction(ZvTr("Check for update ..."));
  Update->setObjectName(QStringLiteral("itmCheckUpdate"));
  connect(Update, &QAction::triggered, this, [this] { if (commands_.CheckForUpdate) commands_.CheckForUpdate(); });
  Offer(Update, static_cast<bool>(commands_.CheckForUpdate));
  QAction* Reset = menu_.addAction(ZvTr("Reset program"));
  Reset->setObjectName(QStringLiteral("itmReset"));
  connect(Reset, &QAction::triggered, this, [this] { if (commands_.ResetProgram) commands_.ResetProgram(); });
  Offer(Reset, static_cast<bool>(commands_.ResetProgram));
  QAction* Quit = menu_.addAction(ZvTr("Quit program"));
  Quit->setObjectName(QStringLiteral("itmQuit"));
  connect(Quit, &QAction::triggered, this, [this] { if (commands_.Quit) commands_.Quit(); });
  menu_.addSeparator();
  // Has no handler: choosing it closes the menu and does nothing else.
  QAction* Cancel = menu_.addAction(ZvTr("Cancel"));
  Cancel->setObjectName(QStringLiteral("itmCancel"));
}

void TMainTray::BuildTaskMenu(const std::vector<TAutoTask>& Slots) {
  taskMenu_->clear();
  // The leading :: picks the free function; without it the name would mean this method.
  const std::vector<TTaskMenuEntry> Entries = ::BuildTaskMenu(Slots);
  taskMenu_->setEnabled(!Entries.empty());
  for (const TTaskMenuEntry& E : Entries) {
    QAction* A = taskMenu_->addAction(ToQ(E.Caption));
    A->setObjectName(ToQ(E.Name));
    // Tag and name are copied into the handler, since Entries ends with this call.
    connect(A, &QAction::triggered, this, [this, Tag = E.Tag, Task = E.TaskName] {
      if (commands_.StartSlots) commands_.StartSlots(Tag, Task);
    });
  }
}

void TMainTray::AttachHistoryMenu(int Kind, THistoryList& List) {
  if (Kind < 0 || Kind > 2) return;
  // A reference to the slot: a list attached earlier for this kind is deleted before the new one
  // takes its place, and on the first call the slot is null, which delete accepts.
  auto*& Menu = historyMenus_[static_cast<size_t>(Kind)];
  delete Menu;
  Menu = new THistoryListMenu(List, this);
  Menu->SetShowHotKeys(false);
  Menu->OnAutoItemClick = [this, Kind](QMenu*, const std::string& Name) {
    if (commands_.OpenToolTask) commands_.OpenToolTask(Kind, Name);
  };
  Menu->SetMenu(toolMenus_[static_cast<size_t>(Kind)]);
}

// clear() deletes just those actions the menu itself owns. The entries belong to the window, so
// they outlast a refill and are merely taken out and put in again.
void TMainTray::SetUtilityEntries(const QList<QAction*>& Entries) {
  utilitiesMenu_->clear();
  utilitiesMenu_->addActions(Entries);
  utilitiesMenu_->setEnabled(!Entries.isEmpty());
}

void TMainTray::UpdateHistoryMenus() {
  for (THistoryListMenu* Menu : historyMenus_) {
    if (Menu) Menu->Rebuild();
  }
}

void TMainTray::SetRestingIcon(int OldIcon, int ErrorCount) {
  resting_ = TrayIconName(OldIcon, ErrorCount);
  for (size_t I = 0; I < styleActions_.size(); ++I) styleActions_[I]->setChecked(static_cast<int>(I) == OldIcon);
  // While the icon turns, the new name is only noted and StopAnimation shows it; a hidden icon
  // gets it from the next Show.
  if (shown_ && !Animating()) SetTrayIcon(owner_, kMainTrayId, TrayIcon(resting_), false);
}

void TMainTray::Show(const std::string& Balloon) {
  // Keeps the result: as long as it is false, StartAnimation and ShowBalloon try again to add the
  // icon.
  shown_ = AddTrayIcon(
      owner_, kMainTrayId,
      [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger && commands_.Clicked) commands_.Clicked(true);
        // Middle and double clicks end here.
        if (Reason != QSystemTrayIcon::Context) return;
        // The panel's call returns first: a question shown inside it would
        // hold the panel until it is answered.
        QMetaObject::invokeMethod(
            this,
            [this] {
              // Runs from the event loop. When the program answers the click itself, a menu the
              // desktop has already opened through setContextMenu is closed again.
              if (commands_.ContextClicked && commands_.ContextClicked()) {
                menu_.hide();
                return;
              }
              // The desktop may have opened the menu by itself, so it is opened here only when it
              // is not showing yet.
              if (!menu_.isVisible()) menu_.popup(QCursor::pos());
            },
            Qt::QueuedConnection);
      },
      Animating() ? BusyTrayIcon(frame_) : TrayIcon(resting_), ApplicationIcon(), std::string(), std::string(),
      Tip(), ZvSettings.ViewSettings.PlaySound);
  // The icon is looked up by its name, "TrayIcon1" for id 1. Without one there is nothing to
  // attach the menu to.
  if (auto* Icon = owner_->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon%1").arg(kMainTrayId),
                                                      Qt::FindDirectChildrenOnly)) {
    Icon->setContextMenu(&menu_);
  }
  // Comes last, with shown_ settled. ShowBalloon in turn calls Show without a text, so the two
  // cannot call each other endlessly.
  if (!Balloon.empty()) ShowBalloon(Balloon);
}

void TMainTray::Remove() {
  // Stopped first, as a later tick would try to change an icon that is gone.
  timer_.stop();
  if (owner_) DeleteTrayIcon(owner_, kMainTrayId);
  shown_ = false;
}

void TMainTray::ShowBalloon(const std::string& Text) {
  // The setting silences both ways, the notification server and the icon's balloon.
  if (!ZvSettings.ViewSettings.ShowNotifications) return;
  if (notifier_.Notify("Zembra", Text, ZvSettings.ViewSettings.PlaySound)) return;
  // No notification server: the icon's own balloon, or the program log.
  if (!shown_) Show();
  ShowTrayBalloon(owner_, kMainTrayId, "Zembra", Text, ZvSettings.ViewSettings.PlaySound);
}

// A second call while the icon turns replaces the progress text and begins again at frame 1.
void TMainTray::StartAnimation(const std::string& Progress) {
  progress_ = Progress;
  frame_ = 1;
  if (!shown_) Show();
  ModifyTrayIcon(owner_, kMainTrayId, BusyTrayIcon(frame_), Tip(), false);
  timer_.start();
}

void TMainTray::Tick() {
  // Counts 1, 2, 3, 4, 5, 0 and round again.
  frame_ = (frame_ + 1) % kFrames;
  ModifyTrayIcon(owner_, kMainTrayId, BusyTrayIcon(frame_), Tip(), false);
}

void TMainTray::StopAnimation() {
  timer_.stop();
  // Cleared before the icon is changed, because Tip() reads it.
  progress_.clear();
  if (shown_) ModifyTrayIcon(owner_, kMainTrayId, TrayIcon(resting_), Tip(), false);
}
