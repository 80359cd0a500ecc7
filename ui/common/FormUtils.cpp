/*
 * Places windows on their screens, moves the focus and current rows with regard to screen readers,
 * measures and shortens texts, scales design sizes and shows the hint of a control.
 * SetFormPosition gets the window's size from FormSize and, for a position other than the screen
 * centre, ends in FitRectToWorkArea, which picks the screen and leaves the arithmetic to
 * FitRectToArea. SetStaticTabStops leaves one shared event filter on the labels, which keeps their
 * Tab stops in step with their texts.
 */
#include "ui/common/FormUtils.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QWidget>
#include <cmath>
#include <limits>
#include <vector>

#include "core/StringUtils.h"
#include "ui/common/UiTexts.h"

namespace {

constexpr int kMarginX = 20;
constexpr int kMarginBottom = 30;

// The screen that holds Point, else the one whose area lies nearest to it.
QScreen* ScreenNearest(QPoint Point) {
  if (QScreen* At = QGuiApplication::screenAt(Point)) return At;
  // Stays null when there is no screen at all, which FitRectToWorkArea tests for.
  QScreen* Best = QGuiApplication::primaryScreen();
  long long BestDistance = std::numeric_limits<long long>::max();
  for (QScreen* Screen : QGuiApplication::screens()) {
    const QRect G = Screen->geometry();
    // The distance to the nearer edge, or 0 within the screen's span: for a screen from 0 to 1919,
    // x = -50 gives 50 and x = 2000 gives 81.
    const long long Dx = Point.x() < G.left() ? G.left() - Point.x() : std::max(0, Point.x() - G.right());
    const long long Dy = Point.y() < G.top() ? G.top() - Point.y() : std::max(0, Point.y() - G.bottom());
    // Squares order the distances as well as roots would, and long long keeps them from
    // overflowing. Of two screens equally near, the first one stays.
    if (Dx * Dx + Dy * Dy < BestDistance) {
      BestDistance = Dx * Dx + Dy * Dy;
      Best = Screen;
    }
  }
  return Best;
}

QStringList Lines(const QString& Text) {
  QStringList Result = Text.split('\n');
  for (QString& Line : Result)
    if (Line.endsWith('\r')) Line.chop(1);
  return Result;
}

// The size the window has, or will have when shown.
QSize FormSize(QWidget* Form) {
  // WA_Resized marks a window that was given a size explicitly; that size is kept, and only a
  // window without one is fitted to its layout.
  if (!Form->isVisible() && !Form->testAttribute(Qt::WA_Resized)) Form->adjustSize();
  // The frame is measured because move places the frame's corner, not that of the client area.
  return Form->frameGeometry().size();
}

void CentreOn(QWidget* Form, const QRect& Area) {
  const QSize Size = FormSize(Form);
  Form->move(Area.center() - QPoint(Size.width() / 2, Size.height() / 2));
}

// The window a dialog at the default position is centred on.
QWidget* MainFormOf(QWidget* Form) {
  if (QWidget* Parent = Form->parentWidget()) return Parent->window();
  QWidget* Active = QApplication::activeWindow();
  // Form itself may be the active window, and centring it on itself would mean nothing. Null sends
  // the caller to the screen centre.
  return Active && Active != Form ? Active : nullptr;
}

}  // namespace

// ---- Placement ----

void FitRectToArea(const QRect& WorkArea, int& Left, int& Top, int Width, int Height, int MarginX,
                   int MarginY2) {
  // Worked out from x and width because QRect::right() is one less: an area of width 1920 at 0 has
  // Right 1920, but right() 1919.
  const int Right = WorkArea.x() + WorkArea.width();
  const int Bottom = WorkArea.y() + WorkArea.height();
  // With an area from 0 to 1920 and a margin of 20, a width of 400 at Left 1700 would end at 2100,
  // so Left becomes 1500. A width of 2000 gives -100 here, which the next test turns into 20.
  if (Left + Width > Right) Left = Right - Width - MarginX;
  if (Left < WorkArea.x()) Left = WorkArea.x() + MarginX;
  if (Top + Height > Bottom) Top = Bottom - Height - MarginY2;
  if (Top < WorkArea.y()) Top = WorkArea.y() + MarginX;
}

void FitRectToWorkArea(int& Left, int& Top, int Width, int Height) {
  QScreen* Screen = ScreenNearest(QPoint(Left, Top));
  if (!Screen) return;
  FitRectToArea(Screen->availableGeometry(), Left, Top, Width, Height, ScaleForMonitor(kMarginX, Screen),
                ScaleForMonitor(kMarginBottom, Screen));
}

void FitFormToWorkArea(QWidget* Form) {
  const QSize Size = FormSize(Form);
  int Left = Form->x(), Top = Form->y();
  FitRectToWorkArea(Left, Top, Size.width(), Size.height());
  Form->move(Left, Top);
}

void ShowAboveModal(QWidget* Form) {
  // Qt ignores a change of modality while a window is visible, so one already shown is left as it
  // is.
  if (Form->isVisible()) return;
  const QWidget* Modal = QApplication::activeModalWidget();
  Form->setWindowModality(Modal != nullptr && Modal != Form ? Qt::ApplicationModal : Qt::NonModal);
  Form->show();
}

void SetFormPosition(QWidget* Form, TPoint Pos, bool Above) {
  // Both markers are compared before the general case below, which would read a negative
  // coordinate as "keep the present one".
  if (Pos.X == kScreenCentrePos.X && Pos.Y == kScreenCentrePos.Y) {
    QScreen* Screen = Form->screen() ? Form->screen() : QGuiApplication::primaryScreen();
    if (Screen) CentreOn(Form, Screen->availableGeometry());
    return;
  }
  if (Pos.X == kDefaultDialogPos.X && Pos.Y == kDefaultDialogPos.Y) {
    if (QWidget* Main = MainFormOf(Form)) {
      CentreOn(Form, Main->frameGeometry());
      // A main window near a screen edge can put the centred dialog partly outside, so it is
      // fitted afterwards.
      FitFormToWorkArea(Form);
      return;
    }
    SetFormPosition(Form, kScreenCentrePos, false);
    return;
  }
  const QSize Size = FormSize(Form);
  int Left = Pos.X < 0 ? Form->x() : Pos.X;
  int Top = Pos.Y < 0 ? Form->y() : Pos.Y;
  // Turns the wanted bottom edge into a top edge: Y 500 with a height of 200 gives Top 300.
  if (Above) Top -= Size.height();
  FitRectToWorkArea(Left, Top, Size.width(), Size.height());
  Form->move(Left, Top);
}

QPoint CursorPos(QPoint Offset) { return QCursor::pos() + Offset; }

QPoint CornerPos(const QWidget* Control, TCorner Corner, QPoint Offset) {
  // Full width and height are used, so the right and bottom corners lie just past the last pixel:
  // a control 100 wide at screen x 50 has its right corner at 150.
  QPoint Local;
  switch (Corner) {
    case TCorner::TopLeft: Local = QPoint(0, 0); break;
    case TCorner::TopRight: Local = QPoint(Control->width(), 0); break;
    case TCorner::BottomLeft: Local = QPoint(0, Control->height()); break;
    case TCorner::BottomRight: Local = QPoint(Control->width(), Control->height()); break;
  }
  return Control->mapToGlobal(Local) + Offset;
}

void SetCurrentRowQuietly(QListWidget* List, int Row) {
  if (List->hasFocus()) {
    List->setCurrentRow(Row);
    return;
  }
  QItemSelectionModel* Selection = List->selectionModel();
  {
    // Blocks the model's signals for all receivers, the view included, which is why the viewport
    // is told to repaint below.
    const QSignalBlocker Quiet(Selection);
    Selection->setCurrentIndex(List->model()->index(Row, 0), QItemSelectionModel::ClearAndSelect);
  }
  List->viewport()->update();
}

void SetCurrentIndexQuietly(QAbstractItemView* View, const QModelIndex& Index,
                            QItemSelectionModel::SelectionFlags Flags) {
  QItemSelectionModel* Selection = View->selectionModel();
  if (View->hasFocus()) {
    Selection->setCurrentIndex(Index, Flags);
    return;
  }
  // The view tells of the focus from its own handler of the change, with
  // the focus or without: that one is left out, and its drawing and
  // scrolling done here. Where it cannot be (Qt connected it another way),
  // the change is told as before.
  const bool Detached = QObject::disconnect(Selection, SIGNAL(currentChanged(QModelIndex, QModelIndex)), View,
                                            SLOT(currentChanged(QModelIndex, QModelIndex)));
  Selection->setCurrentIndex(Index, Flags);
  // Connected again only if it was disconnected above; otherwise the view's slot would be
  // connected twice and run twice for each change.
  if (Detached)
    QObject::connect(Selection, SIGNAL(currentChanged(QModelIndex, QModelIndex)), View,
                     SLOT(currentChanged(QModelIndex, QModelIndex)));
  View->viewport()->update();
  if (Index.isValid() && View->isVisible() && View->hasAutoScroll()) View->scrollTo(Index);
}

void ShowStackPage(QStackedWidget* Stack, int Index, QWidget* Focus, bool NoFocus) {
  QWidget* Old = Stack->currentWidget();
  QWidget* Focused = Stack->window()->focusWidget();
  // Must be worked out before the switch, after which Old is no longer the current page.
  const bool Leaving =
      Stack->currentIndex() != Index && Old != nullptr && Focused != nullptr && Old->isAncestorOf(Focused);
  if (Leaving) Focused->clearFocus();
  Stack->setCurrentIndex(Index);
  // An explicit Focus is honoured even if the focus was not on the old page, and it outranks
  // NoFocus.
  if (Focus != nullptr) {
    Focus->setFocus(Qt::OtherFocusReason);
    return;
  }
  QWidget* Page = Stack->currentWidget();
  if (!Leaving || NoFocus || Page == nullptr) return;
  // The focus chain is a ring through the whole window, so widgets outside Page are passed over,
  // and coming back to Page means that it has no usable Tab stop.
  for (QWidget* Next = Page->nextInFocusChain(); Next != Page && Next != nullptr; Next = Next->nextInFocusChain()) {
    if (Page->isAncestorOf(Next) && Next->isVisible() && Next->isEnabled() &&
        (Next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
      Next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void SetToolTipOfLines(QWidget* Control, const QString& Tip) {
  Control->setToolTip(Tip);
  // A run of breaks counts as one, so "A\r\n\r\nB" is described as "A B".
  QStringList Lines = Tip.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
  for (QString& Line : Lines) Line = Line.trimmed();
  // Each change is told to a screen reader: only a new one is set.
  const QString Description = Lines.join(QLatin1Char(' '));
  if (Description != Control->accessibleDescription()) Control->setAccessibleDescription(Description);
}

namespace {

// A label is a Tab stop only while it says something: a blank one would be
// a stop a screen reader reads as nothing. Its text is set anew while the
// window shows (a task's figures, a status line), and it paints each time.
// A label that names a field is the Tab stop right before it, whatever
// order the window made them in: a screen reader reads what a field is
// before the field. The stop before the field takes the label behind it.
void PutLabelBeforeItsField(QLabel* Label) {
  QWidget* Field = Label->buddy();
  // Tab order can only be set between widgets of one window.
  if (Field == nullptr || Field->window() != Label->window() || Field->isWindow()) return;
  for (QWidget* Before = Field->previousInFocusChain(); Before != nullptr && Before != Field;
       Before = Before->previousInFocusChain()) {
    // Label is already the nearest stop before the field. Leaving here keeps the repeated calls
    // from the paint events from rebuilding the order.
    if (Before == Label) return;
    if (Before->isWindow() || Field->isAncestorOf(Before) || !(Before->focusPolicy() & Qt::TabFocus)) continue;
    // Label goes directly behind Before: the stops Other, Field, Label become Other, Label, Field.
    QWidget::setTabOrder(Before, Label);
    return;
  }
}

void FitLabelStop(QLabel* Label) {
  const Qt::FocusPolicy Wanted = Label->text().trimmed().isEmpty() ? Qt::NoFocus : Qt::StrongFocus;
  // Runs at each paint of the label, so the policy is touched only when it differs.
  if (Label->focusPolicy() != Wanted) Label->setFocusPolicy(Wanted);
  if (Wanted != Qt::NoFocus) PutLabelBeforeItsField(Label);
}

class TLabelStopWatch : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // QLabel has no signal for a changed text, so the paint that follows is taken as the sign. The
    // cast relies on the filter being installed on labels only.
    if (Event->type() == QEvent::Paint || Event->type() == QEvent::Show)
      FitLabelStop(static_cast<QLabel*>(Watched));
    return false;
  }
};

QObject* LabelStopWatch() {
  static QPointer<TLabelStopWatch> Watch;
  // The application object owns the filter. The QPointer turns null when that deletes it, so a
  // later call makes a new one instead of using a dangling pointer.
  if (!Watch) Watch = new TLabelStopWatch(QCoreApplication::instance());
  return Watch;
}

}  // namespace

void SetStaticTabStops(QWidget* Container, bool Value) {
  for (QWidget* Child : Container->findChildren<QWidget*>()) {
    if (auto* Label = qobject_cast<QLabel*>(Child)) {
      // With Value false the filter has to go, or the next paint would make the label a Tab stop
      // again.
      Label->removeEventFilter(LabelStopWatch());
      if (Value) {
        Label->installEventFilter(LabelStopWatch());
        FitLabelStop(Label);
      } else {
        Label->setFocusPolicy(Qt::NoFocus);
      }
      continue;
    }
    bool ReadOnly = false;
    if (auto* Edit = qobject_cast<QLineEdit*>(Child)) ReadOnly = Edit->isReadOnly();
    else if (auto* Text = qobject_cast<QTextEdit*>(Child)) ReadOnly = Text->isReadOnly();
    else if (auto* Plain = qobject_cast<QPlainTextEdit*>(Child)) ReadOnly = Plain->isReadOnly();
    // ClickFocus still lets the user select and copy the text with the mouse. Edits that can be
    // written in keep their policy.
    if (ReadOnly) Child->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

// ---- Text measuring ----

int LineCount(const QString& Text) { return 1 + static_cast<int>(Text.count('\n')); }

int MaxLineWidth(const QString& Text, const QFontMetrics& Metrics) {
  if (Text.isEmpty()) return 0;
  int Widest = 0;
  for (const QString& Line : Lines(Text)) Widest = std::max(Widest, Metrics.horizontalAdvance(Line));
  return Widest;
}

int TextWidthInFont(const QString& Text, const QFont& Font) { return QFontMetrics(Font).horizontalAdvance(Text); }

int MaxLineWidthInFont(const QString& Text, const QFont& Font) { return MaxLineWidth(Text, QFontMetrics(Font)); }

int MaxItemWidthInFont(const QStringList& Items, const QFont& Font) {
  const QFontMetrics Metrics(Font);
  int Widest = 0;
  for (const QString& Item : Items) Widest = std::max(Widest, Metrics.horizontalAdvance(Item));
  return Widest;
}

QSize TextExtentInFont(const QString& Text, const QFont& Font) {
  const QFontMetrics Metrics(Font);
  // Each line counts with the same height, blank ones too: three lines of 15 pixels give 45. An
  // empty text has width 0 but the height of one line.
  return QSize(MaxLineWidth(Text, Metrics), Metrics.boundingRect(QStringLiteral("X")).height() * LineCount(Text));
}

QString FitTextToWidth(const QString& Text, const QFontMetrics& Metrics, int Width) {
  static const QString Dots = QStringLiteral("...");
  if (Text.size() <= 3) return Text;
  const QString Shortest = Text.left(3) + Dots;
  if (Metrics.horizontalAdvance(Shortest) >= Width) return Shortest;
  if (Metrics.horizontalAdvance(Text) <= Width) return Text;
  QString Head = Text;
  // The whole text is known to be too wide here, so at least one character goes before the first
  // measurement: "abcdefgh" is tried as "abcdefg...", then "abcdef...".
  do {
    Head.chop(1);
    // Never half a character: a surrogate pair goes whole.
    if (!Head.isEmpty() && Head.back().isHighSurrogate()) Head.chop(1);
  } while (Head.size() > 3 && Metrics.horizontalAdvance(Head + Dots) > Width);
  return Head + Dots;
}

namespace {

// "/a/b/" gives "/.../b/", "/.../b/" gives "/.../", "..." gives "".
QString CutFirstDirectory(QString Dir) {
  const bool Root = Dir.startsWith('/');
  if (Root) Dir.remove(0, 1);
  // An earlier cut left this marker; it goes together with the folder behind it, so the markers
  // don't pile up. "/.../b/" is reduced to "b/" here, then to ".../", and gets its leading slash
  // back.
  if (Dir.startsWith(QStringLiteral(".../"))) Dir.remove(0, 4);
  const int Slash = Dir.indexOf('/');
  Dir = Slash < 0 ? QString() : QStringLiteral(".../") + Dir.mid(Slash + 1);
  return Root ? '/' + Dir : Dir;
}

}  // namespace

QString MinimizeName(const QString& Path, const QFontMetrics& Metrics, int Width) {
  // Without a slash this is -1: Dir is empty, Name is the whole path, and the path comes back
  // unchanged.
  const int Slash = Path.lastIndexOf('/');
  QString Dir = Path.left(Slash + 1);
  const QString Name = Path.mid(Slash + 1);
  QString Result = Path;
  while (!Dir.isEmpty() && Metrics.horizontalAdvance(Result) > Width) {
    // For "/home/docs/a.txt" the folder part goes through "/.../docs/", "/.../", ".../" and the
    // empty string, stopping at the first that fits. Dropping the leading slash of "/.../" is a
    // step of its own.
    Dir = Dir == QStringLiteral("/.../") ? QStringLiteral(".../") : CutFirstDirectory(Dir);
    Result = Dir + Name;
  }
  return Result;
}

// ---- Scaling ----

int ScaleForMonitor(int Value, const QScreen* Monitor) {
  if (!Monitor) return Value;
  // Halves round away from zero: 20 at 120 dpi gives 25, and 10 gives 12.5 and so 13.
  return static_cast<int>(std::lround(Value * Monitor->logicalDotsPerInch() / 96.0));
}

int ScaleByMonitor(int Value, const QWidget* Form) {
  const QScreen* Screen = Form ? Form->screen() : nullptr;
  // With no screen at all this passes null, and ScaleForMonitor returns Value unscaled.
  return ScaleForMonitor(Value, Screen ? Screen : QGuiApplication::primaryScreen());
}

QPoint ScalePoint(QPoint Point, const QWidget* Form) {
  return QPoint(ScaleByMonitor(Point.x(), Form), ScaleByMonitor(Point.y(), Form));
}

// ---- The hint key ----

QString ControlHint(const QWidget* Control) {
  // InstallHintKey passes the focus widget, which is null while nothing has the focus.
  if (!Control) return QString();
  if (!Control->toolTip().isEmpty()) return Control->toolTip();
  if (auto* Edit = qobject_cast<const QLineEdit*>(Control); Edit && !Edit->placeholderText().isEmpty())
    return Edit->placeholderText();
  // The whole window is searched, since a label need not share a parent with the control it names.
  for (const QLabel* Label : Control->window()->findChildren<QLabel*>()) {
    if (Label->buddy() != Control) continue;
    QString Text = Label->text();
    // "&&" stands for a single "&"; a lone "&" marks the mnemonic.
    Text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // The doubled "&" is parked as character 1 meanwhile, so this removes mnemonics only: "Save &&
    // &quit" ends as "Save & quit".
    Text.remove('&');
    Text.replace(QChar(1), QChar('&'));
    return Text;
  }
  return QString();
}

void InstallHintKey(QWidget* Dialog) {
  auto* Key = new QShortcut(QKeySequence(Qt::Key_F11), Dialog);
  // Fires while Dialog's window is active, whichever of its controls has the focus.
  Key->setContext(Qt::WindowShortcut);
  QObject::connect(Key, &QShortcut::activated, Dialog, [Dialog] {
    // Read before the message box opens, as that takes the focus away from the control.
    const QString Hint = ControlHint(QApplication::focusWidget());
    if (!Hint.isEmpty()) MessageDialog(FromQ(Hint), mdtCustom);
  });
}
