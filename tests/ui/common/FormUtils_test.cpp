// Placement, text measuring and the small helpers every window uses, on the
// offscreen screen and its fonts.
#include "ui/common/FormUtils.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStringListModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/UiLabelOrder.h"
#include "support/UiTestSupport.h"


namespace {

// The last two arguments are margins: 20 applies on the left, top and right, 30 at the bottom. A
// rectangle past the right edge goes to 1000 - 200 - 20 = 780, one past the bottom to 700 - 100 -
// 30 = 570. When it is too large for the area, the left or top margin wins and the far side sticks
// out.
TEST(FitRectToArea, MovesIntoTheAreaWithItsMargins) {
  const QRect Area(0, 0, 1000, 700);
  struct Case {
    const char* Name;
    int Left, Top, Width, Height;
    int WantLeft, WantTop;
  } Cases[] = {
      {"inside stays", 100, 100, 200, 100, 100, 100},
      {"past the right edge", 900, 100, 200, 100, 1000 - 200 - 20, 100},
      {"left of the area", -50, 100, 200, 100, 20, 100},
      {"below a button near the bottom", 100, 650, 200, 100, 100, 700 - 100 - 30},
      {"above the area", 100, -10, 200, 100, 100, 20},
      {"wider than the area ends at the left margin", 10, 100, 1200, 100, 20, 100},
      {"higher than the area ends at the top margin", 100, 10, 200, 900, 100, 20},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Left and Top are changed in place, so each case works on copies.
    int Left = C.Left, Top = C.Top;
    FitRectToArea(Area, Left, Top, C.Width, C.Height, 20, 30);
    EXPECT_EQ(Left, C.WantLeft);
    EXPECT_EQ(Top, C.WantTop);
  }
}

// Gives each test a fresh dialog of 200 by 100 that has not been shown, so its place comes from
// the calls under test and not from a window manager.
class PlacedDialog : public ::testing::Test {
protected:
  PlacedDialog() {
    auto* Layout = new QVBoxLayout(&Dialog);
    Layout->addWidget(new QPushButton("A button", &Dialog));
    Dialog.resize(200, 100);
  }
  // The available geometry leaves out panels and docks, so it can be smaller than the screen and
  // need not start at 0,0.
  QRect Area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
  QDialog Dialog;
};

TEST_F(PlacedDialog, ANegativeCoordinateKeepsThePresentOne) {
  Dialog.move(150, 40);
  SetFormPosition(&Dialog, TPoint{-1, 200});
  EXPECT_EQ(Dialog.pos(), QPoint(150, 200));
  // With the third argument true, the y given is where the bottom of the frame goes, not its top:
  // a frame 100 high asked for 300 starts at 200. The x of -1 still keeps the 150 set earlier.
  SetFormPosition(&Dialog, TPoint{-1, 300}, true);
  EXPECT_EQ(Dialog.pos(), QPoint(150, 300 - Dialog.frameGeometry().height()));
  SetFormPosition(&Dialog, TPoint{60, -1});
  EXPECT_EQ(Dialog.pos(), QPoint(60, 300 - Dialog.frameGeometry().height()));
}

TEST_F(PlacedDialog, StaysInsideTheWorkArea) {
  // The point asked for lies inside the area, but the dialog does not fit to the right of it or
  // below it, so both coordinates have to be pulled back.
  SetFormPosition(&Dialog, TPoint{Area().right() - 20, Area().bottom() - 10});
  EXPECT_TRUE(Area().contains(Dialog.frameGeometry())) << Dialog.x() << "," << Dialog.y();
  // QRect::bottom() is top + height - 1, so 1 is added on both sides to compare true edges. The
  // gap of 30 is in design pixels and has to be scaled as the placement does.
  EXPECT_EQ(Dialog.frameGeometry().bottom() + 1, Area().bottom() + 1 - ScaleByMonitor(30, &Dialog));
}

TEST_F(PlacedDialog, CentresOnTheScreenOrTheMainWindow) {
  SetFormPosition(&Dialog, kScreenCentrePos);
  // Centres are found by halving whole pixels, so an odd size can put them one off in each
  // direction; a distance of 2 allows for that.
  EXPECT_LE((Dialog.frameGeometry().center() - Area().center()).manhattanLength(), 2);

  QWidget Main;
  // The main window sits in a corner of the area so that its centre differs from the screen's;
  // otherwise centring on the wrong one could go unnoticed.
  Main.setGeometry(Area().left() + 10, Area().top() + 10, 400, 300);
  QDialog Child(&Main);
  Child.resize(100, 50);
  SetFormPosition(&Child, kDefaultDialogPos);
  EXPECT_LE((Child.frameGeometry().center() - Main.frameGeometry().center()).manhattanLength(), 2);
}

TEST(CornerPos, CornersOfAControlOnTheScreen) {
  QWidget Window;
  Window.move(100, 80);
  QPushButton Button("x", &Window);
  Button.setGeometry(10, 20, 50, 30);
  const QPoint Origin = Window.mapToGlobal(QPoint(10, 20));
  EXPECT_EQ(CornerPos(&Button, TCorner::TopLeft), Origin);
  // The right edge is x + width, 50 here, one past what QRect::right() would give. The bottom is
  // counted the same way.
  EXPECT_EQ(CornerPos(&Button, TCorner::TopRight), Origin + QPoint(50, 0));
  EXPECT_EQ(CornerPos(&Button, TCorner::BottomLeft), Origin + QPoint(0, 30));
  // The offset is added to the corner: 50 + 2 and 30 - 3 give 52 and 27.
  EXPECT_EQ(CornerPos(&Button, TCorner::BottomRight, QPoint(2, -3)), Origin + QPoint(52, 27));
}

TEST(TextMeasure, LinesAndWidths) {
  const QFont Font = QApplication::font();
  const QFontMetrics M(Font);
  // The count is line breaks plus one, so an empty text still has one line. "\r\n" is a single
  // break: two of them make three lines, not five.
  EXPECT_EQ(LineCount(""), 1);
  EXPECT_EQ(LineCount("a\r\nb\r\nc"), 3);
  EXPECT_EQ(LineCount("a\nb"), 2);
  EXPECT_EQ(MaxLineWidth("", M), 0);
  // A last line of a single wide character counts.
  EXPECT_EQ(MaxLineWidth("i\r\nW", M), M.horizontalAdvance("W"));
  EXPECT_EQ(MaxLineWidth("short\r\nthe longest line\r\nmid", M), M.horizontalAdvance("the longest line"));
  EXPECT_EQ(MaxItemWidthInFont({"a", "wider item", "b"}, Font), M.horizontalAdvance("wider item"));
  // The width is that of the widest line. The height is the line count times the height of an "X",
  // not the font's line spacing, so a change of either measure shows here.
  const QSize Extent = TextExtentInFont("one\r\ntwo\r\nthree", Font);
  EXPECT_EQ(Extent.width(), M.horizontalAdvance("three"));
  EXPECT_EQ(Extent.height(), 3 * M.boundingRect("X").height());
}

TEST(TextMeasure, FitTextToWidthShortensWithDots) {
  const QFontMetrics M(QApplication::font());
  const QString Text = "/home/user/Documents/Backups/daily";
  // The first three characters are kept whatever the width. "abc" therefore comes back whole at 1
  // pixel, and the longer path below becomes "/ho..." even though that is wider than allowed.
  EXPECT_EQ(FitTextToWidth("abc", M, 1), "abc");
  EXPECT_EQ(FitTextToWidth(Text, M, 1), "/ho...");
  EXPECT_EQ(FitTextToWidth(Text, M, M.horizontalAdvance(Text)), Text);
  // Measured from a text instead of given in pixels, so the check holds for whichever font is
  // installed.
  const int Width = M.horizontalAdvance("/home/user...");
  const QString Short = FitTextToWidth(Text, M, Width);
  EXPECT_TRUE(Short.endsWith("...")) << Short.toStdString();
  EXPECT_LE(M.horizontalAdvance(Short), Width);
  // chopped(3) takes off the dots, leaving the part that must be an unchanged beginning of the
  // text.
  EXPECT_TRUE(Text.startsWith(Short.chopped(3)));
  // One more character would not have fitted.
  EXPECT_GT(M.horizontalAdvance(Text.left(Short.size() - 2) + "..."), Width);
}

// Folders are dropped from the front one at a time until the text fits, with the dots in their
// place. After "/.../q3.odt" the leading slash goes too, then the dots, and the file name itself
// is never cut. A relative path has no leading slash to begin with.
TEST(TextMeasure, MinimizeNameDropsLeadingFolders) {
  const QFontMetrics M(QApplication::font());
  const QString Path = "/home/ann/Documents/reports/q3.odt";
  // Each case: the widest text that must fit, and what comes out.
  struct Case {
    QString Path;
    QString Fits;
    QString Shown;
  } Cases[] = {
      {Path, Path, Path},
      {Path, "/.../ann/Documents/reports/q3.odt", "/.../ann/Documents/reports/q3.odt"},
      {Path, "/.../Documents/reports/q3.odt", "/.../Documents/reports/q3.odt"},
      {Path, "/.../reports/q3.odt", "/.../reports/q3.odt"},
      {Path, "/.../q3.odt", "/.../q3.odt"},
      {Path, ".../q3.odt", ".../q3.odt"},
      {Path, "q3.odt", "q3.odt"},
      // The bare name is the last step, wide or not.
      {Path, "q", "q3.odt"},
      {"relative/dir/name.txt", ".../dir/name.txt", ".../dir/name.txt"},
      {"relative/dir/name.txt", ".../name.txt", ".../name.txt"},
      {"name-only.txt", "n", "name-only.txt"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Fits.toStdString());
    // The limit is the measured width of Fits, so each case allows exactly that step and nothing
    // wider.
    EXPECT_EQ(MinimizeName(C.Path, M, M.horizontalAdvance(C.Fits)), C.Shown);
  }
}

TEST(ControlHint, ToolTipThenPlaceholderThenLabel) {
  QWidget Window;
  QLineEdit WithTip(&Window), WithPlaceholder(&Window), Labelled(&Window), Bare(&Window);
  WithTip.setToolTip("The tip");
  // Set only to show that the tool tip wins when a field has both.
  WithTip.setPlaceholderText("not this");
  WithPlaceholder.setPlaceholderText("Password");
  // A single "&" marks the access key and is dropped, while "&&" stands for a real one: the hint
  // reads "User & group:".
  QLabel Label("&User && group:", &Window);
  Label.setBuddy(&Labelled);
  EXPECT_EQ(ControlHint(&WithTip), "The tip");
  EXPECT_EQ(ControlHint(&WithPlaceholder), "Password");
  EXPECT_EQ(ControlHint(&Labelled), "User & group:");
  EXPECT_EQ(ControlHint(&Bare), "");
}

TEST(SetStaticTabStops, LabelsAndReadOnlyFieldsJoinTheTabOrder) {
  QWidget Window;
  QLabel Label("Text", &Window);
  // Blank labels are no stop until they say something, and none again
  // once their text is gone.
  QLabel Empty(&Window), Blank(" ", &Window);
  QLineEdit ReadOnly(&Window), Editable(&Window);
  ReadOnly.setReadOnly(true);
  SetStaticTabStops(&Window, true);
  EXPECT_TRUE(Label.focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(ReadOnly.focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(Empty.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(Blank.focusPolicy(), Qt::NoFocus);
  Window.show();
  // The texts change places after the tab stops were set: the empty label gets one and the filled
  // one goes blank, so the focus policies have to follow without another call to
  // SetStaticTabStops.
  Empty.setText("41 of 41 files copied");
  Label.setText(" ");
  QCoreApplication::sendPostedEvents();
  // grab() paints the label at once. Together with the posted events sent above, this brings the
  // label up to date without a running event loop.
  Empty.grab();
  Label.grab();
  EXPECT_TRUE(Empty.focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(Label.focusPolicy(), Qt::NoFocus);
  // Switching off is not the same for all: labels lose the focus altogether, even with a text, a
  // read-only field can still be clicked into, and an editable field was never changed.
  SetStaticTabStops(&Window, false);
  Empty.grab();
  EXPECT_EQ(Empty.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(Label.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(ReadOnly.focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(Editable.focusPolicy(), Qt::StrongFocus);
}

// A window that made its fields before their labels (or labels in a row
// after the fields of a grid): with a screen reader the label is the stop
// right before its field, and the other stops keep their order.
TEST(SetStaticTabStops, LabelsComeRightBeforeTheirFields) {
  // Qt puts widgets into the focus chain in the order they are made. With the labels made last,
  // they would all follow "Last" if SetStaticTabStops did not move them.
  QWidget Window;
  QPushButton First("First", &Window);
  QLineEdit Name(&Window), Size(&Window);
  QSpinBox Count(&Window);
  QPushButton Last("Last", &Window);
  QLabel NameLabel("Name:", &Window), SizeLabel("Size:", &Window), CountLabel("Count:", &Window);
  // The names serve only to spell out the order found in the chain below.
  for (QLabel* Label : {&NameLabel, &SizeLabel, &CountLabel}) Label->setObjectName(Label->text());
  Name.setObjectName("Name");
  Size.setObjectName("Size");
  Count.setObjectName("Count");
  Last.setObjectName("Last");
  NameLabel.setBuddy(&Name);
  SizeLabel.setBuddy(&Size);
  CountLabel.setBuddy(&Count);
  SetStaticTabStops(&Window, true);
  // The number of labels looked at is checked as well, because an empty list of misplaced ones
  // would also result if no label had been found.
  int Labelled = 0;
  EXPECT_EQ(zvuitest::LabelsAfterTheirFields(&Window, &Labelled), std::vector<std::string>{});
  EXPECT_EQ(Labelled, 3);
  QStringList Order;
  // The spin box's own line counts as the spin box.
  for (QWidget* W = First.nextInFocusChain(); W != &First; W = W->nextInFocusChain()) {
    // The chain is a ring that also holds the window itself and widgets Tab skips; neither is a
    // stop.
    if (!(W->focusPolicy() & Qt::TabFocus) || W->isWindow()) continue;
    // A spin box contains a line edit that takes part in the chain. Both get the spin box's name,
    // and the next line merges neighbours of the same name into one stop.
    const QString Name = Count.isAncestorOf(W) ? Count.objectName() : W->objectName();
    if (Order.isEmpty() || Order.last() != Name) Order << Name;
  }
  EXPECT_EQ(Order.join(' ').toStdString(), "Name: Name Size: Size Count: Count Last");
}

// Offscreen has no screen reader to hear a view's news: the view's own
// handler of its current row, the one that would tell of the focus, is
// counted instead.
template <class TView>
class TCountingView : public TView {
public:
  int Told = 0;

protected:
  // Called by the view's selection model when the current row changes. It passes the call on, so
  // the view still behaves as usual and is merely counted.
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override {
    ++Told;
    TView::currentChanged(Current, Previous);
  }
};

// Tells two audiences apart: Heard counts the selection model's signal, which the window's
// handlers listen to, and Told counts the view's own handler. A quiet change must raise the first
// and leave the second alone, yet still move and select the row.
template <class TView>
void ExpectQuietCurrentRow() {
  QStringListModel Model({QStringLiteral("docs"), QStringLiteral("mail"), QStringLiteral("photos")});
  TCountingView<TView> View;
  View.setModel(&Model);
  int Heard = 0;
  // Connected only after setModel, since that gives the view a new selection model and a
  // connection to an earlier one would hear nothing.
  QObject::connect(View.selectionModel(), &QItemSelectionModel::currentChanged, &View, [&] { ++Heard; });
  const int Before = View.Told;  // a new model is news of its own
  SetCurrentIndexQuietly(&View, Model.index(1), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(View.currentIndex().row(), 1);
  EXPECT_TRUE(View.selectionModel()->isSelected(Model.index(1)));
  EXPECT_EQ(Heard, 1);  // the window's own handlers
  EXPECT_EQ(View.Told, Before);
  // Only the one change was kept from the view: one made the plain way
  // reaches it again.
  View.selectionModel()->setCurrentIndex(Model.index(2), QItemSelectionModel::ClearAndSelect);
  // The totals go on from the quiet change: Heard rises from 1 to 2, while Told rises for the
  // first time since Before.
  EXPECT_EQ(Heard, 2);
  EXPECT_EQ(View.Told, Before + 1);
}

// The views are never shown, so they cannot have the focus. List and tree are both tried because
// each class has its own currentChanged.
TEST(SetCurrentIndexQuietly, AViewWithoutTheFocusIsNotToldButTheWindowIs) {
  {
    SCOPED_TRACE("list");
    ExpectQuietCurrentRow<QListView>();
  }
  {
    SCOPED_TRACE("tree");
    ExpectQuietCurrentRow<QTreeView>();
  }
}

// Design pixels are meant for 96 dots per inch, so 96 of them scale to the screen's own figure:
// 120 on a screen of 120 dpi. Without a screen the value is returned unscaled.
TEST(Scaling, DesignPixelsFollowTheScreensResolution) {
  const QScreen* Screen = QGuiApplication::primaryScreen();
  const double Dpi = Screen->logicalDotsPerInch();
  EXPECT_EQ(ScaleForMonitor(96, Screen), static_cast<int>(std::lround(Dpi)));
  EXPECT_EQ(ScaleForMonitor(87, nullptr), 87);
}

}  // namespace
