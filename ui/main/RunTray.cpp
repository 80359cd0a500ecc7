/*
 * Puts a tray icon, its balloons and its menu on the GUI thread for calls that may come from
 * another thread. The public methods pass a function to OnGui, which makes the GUI side on first
 * use and hands it over. The two texts shared between threads, click info and progress, are kept
 * out of that path and guarded by a mutex instead. A timer turns the icon and picks up the latest
 * progress text at each tick. Menu commands become requests to the handler or open a view
 * directly.
 */
#include "ui/main/RunTray.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "app/logic/TrayTexts.h"
#include "core/MessageBox.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "tasks/backup/run/TaskLog.h"
#include "ui/common/Anzeige.h"
#include "ui/common/DesktopNotify.h"
#include "ui/common/DialogRunHost.h"
#include "ui/common/GuiSession.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ShowMemo.h"
#include "ui/common/TrayIcons.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/main/LogView.h"
#include "ui/main/MainTray.h"
#include "ui/main/StartDlg.h"

namespace {

// Six frames of 200 ms each make one turn last 1.2 seconds.
constexpr int kFrameMs = 200;
constexpr int kFrames = 6;

}  // namespace

// Used on the GUI thread only, so its fields need no lock. Shown tells whether Show has added the
// icon; Resting is the icon name to return to when the timer stops.
struct TRunTray::TGui {
  // The icon's owner; it is never shown.
  std::unique_ptr<QWidget> Owner = std::make_unique<QWidget>();
  QTimer Timer;
  int Frame = 0;
  std::string Resting = "BIC";
  bool Shown = false;
  TDesktopNotifier Notifier;
  // The menu while an automatic start waits; a child of Owner.
  TMainTray* Menu = nullptr;
  TLogView Logs;
};

TRunTray::TRunTray(std::function<QWidget*()> ProgressWindow, bool Sound)
    : progressWindow_(std::move(ProgressWindow)), sound_(Sound) {}

// Progress is held by reference and asked for its window at each click, so it must outlive this
// object.
TRunTray::TRunTray(TWindowedProgress& Progress, bool Sound)
    : TRunTray([&Progress]() -> QWidget* { return Progress.Window(); }, Sound) {}

TRunTray::~TRunTray() {
  if (!gui_) return;
  OnGui([this](TGui& G) {
    G.Timer.stop();
    DeleteTrayIcon(G.Owner.get(), kRunTrayId);
    // A click still being answered (its box open) runs on the owner: the
    // owner goes once that is over, and no later click reaches this object.
    QCoreApplication::removePostedEvents(G.Owner.get(), QEvent::MetaCall);
    // Releasing the owner first keeps the reset below from deleting it at once. The reset comes
    // last because G refers into gui_.
    G.Owner.release()->deleteLater();
    gui_.reset();
  });
}

// Callers capture locals by reference and read results afterwards, which relies on RunOnGuiThread
// returning only once the function has run. After one failure noGui_ stays set, and later calls
// return false without trying again.
bool TRunTray::OnGui(const std::function<void(TGui&)>& Fn) {
  if (noGui_) return false;
  const bool Ran = RunOnGuiThread([this, &Fn] {
    if (!gui_) {
      gui_ = std::make_unique<TGui>();
      gui_->Owner->setObjectName(QStringLiteral("RunTray"));
      gui_->Timer.setInterval(kFrameMs);
      QObject::connect(&gui_->Timer, &QTimer::timeout, gui_->Owner.get(), [this] {
        // Runs through 0 to 5: after frame 5, (5 + 1) % 6 gives 0 again.
        gui_->Frame = (gui_->Frame + 1) % kFrames;
        std::string Progress;
        {
          // The text is copied so that the lock is not held during the tray call.
          std::lock_guard<std::mutex> Lock(lock_);
          Progress = progress_;
        }
        ModifyTrayIcon(gui_->Owner.get(), kRunTrayId, BusyTrayIcon(gui_->Frame), ProgramVersionText(3) + Progress,
                       false);
      });
    }
    Fn(*gui_);
  });
  if (!Ran) noGui_ = true;
  return Ran;
}

void TRunTray::Show(const std::string& Balloon) {
  OnGui([this](TGui& G) {
    // When StartAnimation comes before Show, the timer already runs and the icon appears with the
    // current busy frame.
    const QIcon Icon = G.Timer.isActive() ? BusyTrayIcon(G.Frame) : TrayIcon(G.Resting);
    AddTrayIcon(
        G.Owner.get(), kRunTrayId,
        [this, Owner = G.Owner.get()](QSystemTrayIcon::ActivationReason Reason) {
          if (Reason != QSystemTrayIcon::Trigger && Reason != QSystemTrayIcon::Context) return;
          // The panel's call returns first: a box shown inside it would
          // hold the panel until the box closes.
          const bool Right = Reason == QSystemTrayIcon::Context;
          // The owner as receiver is what lets the destructor drop clicks still queued.
          QMetaObject::invokeMethod(Owner, [this, Right] { Clicked(Right); }, Qt::QueuedConnection);
        },
        Icon, QIcon(), "", "", ProgramVersionText(3), false);
    G.Shown = true;
  });
  if (!Balloon.empty()) ShowBalloon(Balloon);
}

void TRunTray::ShowBalloon(const std::string& Text) {
  if (!ZvSettings.ViewSettings.ShowNotifications) return;
  OnGui([this, &Text](TGui& G) {
    if (G.Notifier.Notify("Zembra", Text, sound_)) return;
    // No notification server: the tray's own balloon, or the program log.
    ShowTrayBalloon(G.Owner.get(), kRunTrayId, "Zembra", Text, sound_);
  });
}

void TRunTray::StartAnimation() {
  // Starts as true so that without a GUI, where the function never runs, Show is not called in
  // vain.
  bool Shown = true;
  OnGui([&Shown](TGui& G) {
    G.Frame = 1;
    G.Timer.start();
    Shown = G.Shown;
    if (Shown) ModifyTrayIcon(G.Owner.get(), kRunTrayId, BusyTrayIcon(G.Frame), "", false);
  });
  if (!Shown) Show({});
}

void TRunTray::StopAnimation() {
  // Cleared first, so a last tick before the timer stops cannot bring the old progress back into
  // the tip.
  SetProgress({});
  OnGui([](TGui& G) {
    G.Timer.stop();
    if (G.Shown) ModifyTrayIcon(G.Owner.get(), kRunTrayId, TrayIcon(G.Resting), ProgramVersionText(3), false);
  });
}

void TRunTray::SetRestingIcon(const std::string& Name) {
  OnGui([&Name](TGui& G) {
    // Remembered even while the icon turns; StopAnimation then shows it.
    G.Resting = Name;
    if (G.Shown && !G.Timer.isActive()) SetTrayIcon(G.Owner.get(), kRunTrayId, TrayIcon(Name), false);
  });
}

void TRunTray::SetClickInfo(const std::string& Text) {
  std::lock_guard<std::mutex> Lock(lock_);
  clickInfo_ = Text;
}

void TRunTray::SetProgress(const std::string& Text) {
  std::lock_guard<std::mutex> Lock(lock_);
  progress_ = Text;
}

// Runs on the GUI thread from the queued call in Show. The waiting menu comes first, then a
// visible progress window, then the click info; with an empty text nothing happens.
void TRunTray::Clicked(bool Right) {
  // A right click opens the menu of a waiting program (where the panel has
  // not opened it itself).
  if (Right && gui_ && gui_->Menu) {
    if (!gui_->Menu->Menu()->isVisible()) gui_->Menu->Menu()->popup(QCursor::pos());
    return;
  }
  // While a task runs its progress window answers the click.
  if (QWidget* Window = progressWindow_ ? progressWindow_() : nullptr; Window && Window->isVisible()) {
    Window->showNormal();
    Window->raise();
    Window->activateWindow();
    return;
  }
  std::string Text;
  {
    // The lock ends before the box opens, otherwise SetClickInfo would block its thread until the
    // user closes it.
    std::lock_guard<std::mutex> Lock(lock_);
    Text = clickInfo_;
  }
  if (!Text.empty()) InfoDialog(Text);
}

// Replaces any earlier menu; an empty Handler only takes it away. The menu is attached to the icon
// if that exists already, and Clicked can still open it by itself.
void TRunTray::SetMenu(const std::vector<TAutoTask>& Slots, TTrayRequestHandler Handler) {
  OnGui([&Slots, &Handler](TGui& G) {
    delete G.Menu;
    G.Menu = nullptr;
    if (!Handler) {
      if (auto* Icon = G.Owner->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon%1").arg(kRunTrayId)))
        Icon->setContextMenu(nullptr);
      return;
    }
    // The commands keep copies of Handler, since they run long after this call has returned.
    auto Send = [Handler](TTrayRequest::TKind Kind) {
      TTrayRequest R;
      R.Kind = Kind;
      Handler(R);
    };
    TMainTray::TCommands C;
    C.ShowMainWindow = [Send] { Send(TTrayRequest::trShowWindow); };
    C.StartSlots = [Handler](int Tag, const std::string& Task) {
      const int Answer = AskStartImmediate(ToTPoint(QCursor::pos()), Task);
      // A cancelled question sends no request, so the program goes on waiting.
      if (Answer < 0 || Answer == kStartImmCancel) return;
      TTrayRequest R;
      R.Kind = TTrayRequest::trStartSlots;
      R.Tag = Tag;
      R.Answer = Answer;
      Handler(R);
    };
    C.ShowLog = [&G] { G.Logs.ProtView(nullptr, false, true); };
    C.ShowErrorLog = [] {
      ShowTextFileAt(MakeWindowCaption(_("Show log file"), ""), GetSettingsDir() + kErrorLogName, kDefaultDialogPos,
                     stShow, {sbOpen, sbErase, sbPrint, sbSearch, sbFont, sbCodepage}, ZvSettings.PrinterSettings,
                     true, 0);
    };
    C.ShowHelp = [] { ShowHelpTopic(""); };
    C.ShowLicense = [] { ShowHelpTopic("zv-info.html#license"); };
    C.ShowVersion = [] { InfoDialog(ProgramVersionText(4) + "\r\n" + CopyrightLine()); };
    C.Quit = [Send] { Send(TTrayRequest::trQuit); };
    C.StandbyNow = [Send] { Send(TTrayRequest::trStandbyNow); };
    C.EndNow = [Handler](TDownMode Mode) {
      TTrayRequest R;
      R.Kind = TTrayRequest::trEndNow;
      R.Mode = Mode;
      Handler(R);
    };
    C.BackupThenEnd = [Handler](TDownMode Mode) {
      TTrayRequest R;
      R.Kind = TTrayRequest::trBackupThenEnd;
      R.Mode = Mode;
      Handler(R);
    };
    // The suspend mode travels in R.Suspend, while the two commands above fill R.Mode; the handler
    // has to read the field that fits the Kind.
    C.BackupThenSuspend = [Handler](TSuspendMode Mode) {
      TTrayRequest R;
      R.Kind = TTrayRequest::trBackupThenSuspend;
      R.Suspend = Mode;
      Handler(R);
    };
    G.Menu = new TMainTray(G.Owner.get(), std::move(C));
    G.Menu->BuildTaskMenu(Slots);
    if (auto* Icon = G.Owner->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon%1").arg(kRunTrayId)))
      Icon->setContextMenu(G.Menu->Menu());
  });
}
