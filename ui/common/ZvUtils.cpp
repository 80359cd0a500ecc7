/*
 * Gives windows their shared services: stored places, tool tip switching, help and web pages, text
 * appending, file type lists and a wait. A place travels from the settings file through TFormPlace
 * into a TFormPos, which is applied to the form and filled again from it on storing. Help topics
 * and web addresses share one viewer owned by the application, and its late failures come back
 * through the event loop as error boxes.
 */
#include "ui/common/ZvUtils.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "app/logic/FormPlaces.h"
#include "core/ErrorTexts.h"
#include "core/HelpFile.h"
#include "core/MessageBox.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "ui/common/UiTexts.h"

namespace {

bool SeveralScreens() { return QGuiApplication::screens().size() > 1; }

int ScreenDpi(const QScreen* Screen) { return static_cast<int>(std::lround(Screen->logicalDotsPerInch())); }

// Swallows the tool tips of the controls it watches.
class TNoToolTips : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  // Returning true ends the handling of the event, so the control does not see it; other events
  // pass through.
  bool eventFilter(QObject*, QEvent* Event) override { return Event->type() == QEvent::ToolTip; }
};

// Owns the viewer whose threads wait for the browser starts; it ends with
// the application, which stops those waits.
class THelpHost : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  THelpViewer Viewer;
};

void HelpNotAvailable() { ErrorDialog(_("Help is not available on this system!")); }

// The host is created at first use and found again as a direct child of the application, so later
// calls share one viewer. Without an application the result is null, and callers must check for
// it.
THelpHost* HelpHost() {
  QCoreApplication* App = QCoreApplication::instance();
  if (!App) return nullptr;
  auto* Host = App->findChild<THelpHost*>(QString(), Qt::FindDirectChildrenOnly);
  return Host ? Host : new THelpHost(App);
}

}  // namespace

// ---- Stored places ----

void ApplyFormPos(TFormPos& Pos, QWidget* Form) {
  const QList<QScreen*> Screens = QGuiApplication::screens();
  if (Screens.isEmpty()) return;
  const bool Several = Screens.size() > 1;
  const QPoint Start = Several ? QPoint(Pos.xmult, Pos.ymult) : QPoint(Pos.xprim, Pos.yprim);
  QScreen* Screen = Several ? QGuiApplication::screenAt(Start) : Screens.first();
  // A stored corner may lie on no present screen, for example after a monitor was unplugged;
  // screenAt then gives null and the primary screen takes over.
  if (!Screen) Screen = QGuiApplication::primaryScreen();
  const QRect Area = Screen->availableGeometry();
  int X = Start.x(), Y = Start.y();
  FitFormPos(Pos, TWorkArea{Area.x(), Area.y(), Area.width(), Area.height()}, X, Y);
  Form->move(X, Y);
  if (ScreenDpi(Screen) == Pos.dpi) {
    Form->resize(Pos.w, Pos.h);
  } else {
    // Sizes taken at another resolution: the form keeps its own.
    Pos.w = Form->width();
    Pos.h = Form->height();
  }
  // The form's minimum size limits resize: with a stored width of 300 and a minimum of 340 the
  // form becomes 340 wide and wdiff 40. In the branch for another resolution the difference is 0.
  Pos.wdiff = Form->width() - Pos.w;
}

void SaveFormPos(TFormPos& Pos, QWidget* Form) {
  // A hidden form leaves Pos as it was.
  if (!Form->isVisible()) return;
  const QPoint Corner = Form->pos();
  if (SeveralScreens()) {
    Pos.xmult = Corner.x();
    Pos.ymult = Corner.y();
  } else {
    Pos.xprim = Corner.x();
    Pos.yprim = Corner.y();
  }
  Pos.w = Form->width();
  Pos.h = Form->height();
}

bool TFormPlace::Restore(QWidget* Form) {
  if (!LoadFormPos(SettingsFileName, FSection, FPos)) return false;
  FStored = true;
  ApplyFormPos(FPos, Form);
  return true;
}

bool TFormPlace::Store(QWidget* Form) {
  if (!Form->isVisible() || SettingsFileName.empty()) return false;
  SaveFormPos(FPos, Form);
  // The corner of the other screen layout stays as stored; a first store
  // has only this one.
  if (!FStored) {
    FPos.xmult = FPos.xprim = Form->x();
    FPos.ymult = FPos.yprim = Form->y();
  }
  if (const QScreen* Screen = Form->screen()) FPos.dpi = ScreenDpi(Screen);
  TIniWriteError Error;
  if (!StoreFormPos(SettingsFileName, FSection, FPos, Error)) {
    std::fprintf(stderr, "%s\n", Error.Message.c_str());
    return false;
  }
  // From now on this object's stores update just the corner of the screen layout in use.
  FStored = true;
  return true;
}

// ---- Hints ----

void SetShowHintAll(QWidget* Container, bool Value) {
  // One filter per container is reused, because switching tool tips on again must remove the very
  // object that was installed. Controls added later are not watched until the next call with
  // false.
  auto* Filter = Container->findChild<TNoToolTips*>(QString(), Qt::FindDirectChildrenOnly);
  if (!Filter) Filter = new TNoToolTips(Container);
  for (QWidget* Child : Container->findChildren<QWidget*>()) {
    if (Value)
      Child->removeEventFilter(Filter);
    else
      Child->installEventFilter(Filter);
  }
}

// ---- Help ----

void ShowHelpTopic(const std::string& Topic) {
  THelpHost* Host = HelpHost();
  if (!Host) return;
  // The answer can arrive after the application has destroyed the host; the guarded pointer is
  // null by then and the answer is dropped.
  QPointer<THelpHost> Guard(Host);
  const bool Started = Host->Viewer.Show(Topic, stdout, [Guard](bool Opened) {
    if (Opened || !Guard) return;
    // Queued, so the error box opens from the event loop of the host's thread and not inside the
    // viewer's callback.
    QMetaObject::invokeMethod(Guard.data(), &HelpNotAvailable, Qt::QueuedConnection);
  });
  // A start that fails at once is reported here directly, without waiting for the callback.
  if (!Started) HelpNotAvailable();
}

std::string WebPageNotOpenedText(const std::string& Url) {
  return SafeFormat(_("The web page\r\n%s\r\ncould not be opened: the desktop has no program for it.\r\n"
                      "Install the package \"xdg-utils\" and a web browser."),
                    {Url});
}

void OpenWebAddress(const std::string& Url) {
  THelpHost* Host = HelpHost();
  if (!Host) return;
  QPointer<THelpHost> Guard(Host);
  // Url is captured by value because the queued call can run after OpenWebAddress has returned.
  auto NotOpened = [Url] { ErrorDialog(WebPageNotOpenedText(Url)); };
  const bool Started = Host->Viewer.OpenAddress(Url, stdout, [Guard, NotOpened](bool Opened) {
    if (Opened || !Guard) return;
    QMetaObject::invokeMethod(Guard.data(), NotOpened, Qt::QueuedConnection);
  });
  if (!Started) NotOpened();
}

// ---- Edits and file dialogs ----

void AppendEditText(QWidget* Edit, const QString& Text) {
  if (auto* Line = qobject_cast<QLineEdit*>(Edit)) {
    Line->setText(Line->text() + Text);
    Line->deselect();
    Line->end(false);
  } else if (auto* Plain = qobject_cast<QPlainTextEdit*>(Edit)) {
    Plain->moveCursor(QTextCursor::End);
    Plain->insertPlainText(Text);
    Plain->moveCursor(QTextCursor::End);
  } else if (auto* Rich = qobject_cast<QTextEdit*>(Edit)) {
    Rich->moveCursor(QTextCursor::End);
    Rich->insertPlainText(Text);
    Rich->moveCursor(QTextCursor::End);
  } else {
    return;
  }
  Edit->setFocus();
}

QStringList FileTypeItems(const std::string& Spec) {
  const QStringList Fields = ToQ(Spec).split('|');
  QStringList Items;
  // Steps over name and mask pairs: "Text files|*.txt;*.log|All|*" splits into four fields, and I
  // = 0 and 2 give "Text files (*.txt *.log)" and "All (*)".
  for (qsizetype I = 0; I < Fields.size(); I += 2) {
    const QString Name = Fields[I];
    QString Masks = I + 1 < Fields.size() ? Fields[I + 1] : QString();
    Masks.replace(';', ' ');
    Items << (Masks.isEmpty() ? Name : Name + " (" + Masks.simplified() + ")");
  }
  return Items;
}

void SetFileTypeItems(QFileDialog* Dialog, const std::string& Spec) { Dialog->setNameFilters(FileTypeItems(Spec)); }

// ---- Waiting ----

void DelayWithMessages(int Seconds) {
  QEventLoop Loop;
  QTimer::singleShot(std::max(1, Seconds) * 1000, &Loop, &QEventLoop::quit);
  // Other handlers run inside this nested loop, so callers must expect their windows and data to
  // have changed, or the same action to have started again, when it returns.
  Loop.exec();
}

#include "ZvUtils.moc"
