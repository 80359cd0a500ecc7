#include "ui/common/GuiSession.h"

#include <QDir>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <clocale>
#include <string>
#include <thread>
#include <utility>

#include "core/ZvSettings.h"
#include "platform/Display.h"
#include "ui/common/Accessibility.h"
#include "ui/common/ChoiceKeys.h"
#include "ui/common/GuardedApplication.h"
#include "ui/common/GettextTranslator.h"
#include "ui/common/ScreenReaderWatch.h"
#include "ui/common/StopSignalDialogs.h"
#include "ui/common/StyleUtils.h"

namespace {

std::atomic<TGuiSession*> gSession{nullptr};

bool WaylandPlatformInstalled() {
  const QDir Platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  return !Platforms.entryList({"libqwayland*"}, QDir::Files).isEmpty();
}

// The platform Qt is to use: empty when QT_QPA_PLATFORM chooses it; "none"
// when no display can be reached. Naming it ourselves keeps Qt from trying
// a platform whose display is not there, which would end the process.
std::string ChoosePlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return std::string();
  if (X11DisplayReachable()) return "xcb";
  if (WaylandPlatformInstalled() && WaylandDisplayReachable()) return "wayland";
  return "none";
}

}  // namespace

bool DisplayExists() { return ChoosePlatform() != "none"; }

std::unique_ptr<QApplication> CreateApplication(const TApplicationOptions& Options) {
  const std::string Platform = ChoosePlatform();
  if (Platform == "none") return nullptr;
  if (Options.NoScale) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

  // QApplication keeps argc and argv for its lifetime.
  static std::string Args[3];
  static char* Argv[4];
  static int Argc;
  Args[0] = Options.DesktopEntry.empty() ? "zembra" : Options.DesktopEntry;
  Args[1] = "-platform";
  Args[2] = Platform;
  Argc = Platform.empty() ? 1 : 3;
  for (int I = 0; I < Argc; ++I) Argv[I] = Args[I].data();
  Argv[Argc] = nullptr;

  // QApplication sets the locale from the environment; the program has
  // chosen its own already (a language picked under the C locale needs the
  // message locale it set).
  const std::string Locale = std::setlocale(LC_ALL, nullptr);
  std::unique_ptr<QApplication> App = std::make_unique<TGuardedApplication>(Argc, Argv);
  std::setlocale(LC_ALL, Locale.c_str());
  // A screen reader names the program by it ("zvplaner's alert", not
  // "zembra's").
  if (!Options.ProgramName.empty()) QApplication::setApplicationName(QString::fromStdString(Options.ProgramName));
  if (!Options.DesktopEntry.empty()) QGuiApplication::setDesktopFileName(QString::fromStdString(Options.DesktopEntry));

  InstallGettextTranslator();
  if (Options.CancelQuestionsOnStop) new TStopSignalDialogs(App.get());
  InstallAccessibleRoles();
  FollowScreenReader();
  InstallRowChoiceKeys();
  InitStyleNames(kDarkStyleName);
  ApplyStartStyle(Options.DarkStyle, Options.FollowDesktopStyle);
  return App;
}

bool RunOnGuiThread(const std::function<void()>& Fn) {
  // Through the session, whose lock orders the making of the application
  // before its use on this thread.
  if (TGuiSession* Session = gSession.load(std::memory_order_acquire)) {
    if (!Session->RequestApplication()) return false;
  }
  QCoreApplication* App = QCoreApplication::instance();
  if (!App) return false;
  if (QThread::currentThread() == App->thread()) {
    Fn();
    return true;
  }
  QMetaObject::invokeMethod(App, [&Fn] { Fn(); }, Qt::BlockingQueuedConnection);
  return true;
}

void PostToThreadOf(QObject* Context, std::function<void()> Fn) {
  if (QThread::currentThread() == Context->thread()) {
    Fn();
    return;
  }
  QMetaObject::invokeMethod(Context, std::move(Fn), Qt::QueuedConnection);
}

TGuiSession::TGuiSession(TApplicationOptions Options) : options_(Options) {}

TGuiSession::~TGuiSession() = default;

bool TGuiSession::RequestApplication() {
  std::unique_lock<std::mutex> Lock(lock_);
  if (state_ == TAppState::asNone) {
    state_ = TAppState::asWanted;
    changed_.notify_all();
  }
  changed_.wait(Lock, [this] { return state_ == TAppState::asMade || state_ == TAppState::asFailed; });
  return state_ == TAppState::asMade;
}

bool TGuiSession::ApplicationMade() const {
  std::lock_guard<std::mutex> Lock(lock_);
  return made_;
}

int TGuiSession::Run(const std::function<int()>& Body) {
  gSession.store(this, std::memory_order_release);
  int Result = 0;
  std::thread Worker([this, &Body, &Result] {
    Result = Body();
    bool Quit;
    {
      std::lock_guard<std::mutex> Lock(lock_);
      done_ = true;
      Quit = state_ == TAppState::asMade;
    }
    changed_.notify_all();
    // Queued, so it ends the event loop even when that has not started yet.
    if (Quit) QMetaObject::invokeMethod(app_.get(), &QCoreApplication::quit, Qt::QueuedConnection);
  });

  std::unique_lock<std::mutex> Lock(lock_);
  changed_.wait(Lock, [this] { return done_ || state_ == TAppState::asWanted; });
  if (!done_) {
    Lock.unlock();
    std::unique_ptr<QApplication> App = CreateApplication(options_);
    // Dialogs come and go while the run goes on: the last one closing must
    // not end the event loop.
    if (App) App->setQuitOnLastWindowClosed(false);
    Lock.lock();
    app_ = std::move(App);
    made_ = app_ != nullptr;
    state_ = made_ ? TAppState::asMade : TAppState::asFailed;
    changed_.notify_all();
    while (made_ && !done_) {
      Lock.unlock();
      app_->exec();
      Lock.lock();
    }
    changed_.wait(Lock, [this] { return done_; });
  }
  Lock.unlock();
  Worker.join();
  gSession.store(nullptr, std::memory_order_release);
  app_.reset();
  return Result;
}
