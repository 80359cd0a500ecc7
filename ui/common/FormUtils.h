#pragma once
// Helpers every window uses: keeping a window inside the work area of its
// screen, placing dialogs at a screen point or centred, the screen points of
// a control's corners (where pop-ups open), text measuring and shortening,
// scaling of the 96-dpi design sizes, keyboard reachability of static texts,
// the F11 hint key, and the entry of a file-dialog filter.
//
// Line breaks in texts are "\n"; a "\r" before one is ignored, so texts
// written with "\r\n" measure the same.
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <string>

#include "core/MessageBox.h"

class QAbstractItemView;
class QFont;
class QListWidget;
class QScreen;
class QStackedWidget;
class QWidget;

// The text viewer's marker: do not restore a stored position. The default
// position (centred on the main window) and the screen centre are
// kDefaultDialogPos and kScreenCentrePos of core/MessageBox.h.
inline constexpr TPoint kNoStoredPos{0, -1};

// ---- Placement ----

// A screen point as logic passes it (ConfirmDialogAt and the like).
inline TPoint ToTPoint(QPoint Point) { return TPoint{Point.x(), Point.y()}; }

// Moves the rectangle (Left, Top, Width, Height) into WorkArea: past the
// right edge it ends MarginX before it, left of the left edge it starts
// MarginX inside; past the bottom it ends MarginY2 above it, above the top
// it starts MarginX below it. The tests run in this order, so a rectangle
// larger than the area ends at the left or top margin.
void FitRectToArea(const QRect& WorkArea, int& Left, int& Top, int Width, int Height, int MarginX,
                   int MarginY2);
// FitRectToArea on the work area of the screen nearest to (Left, Top),
// with margins of 20 and 30 design pixels scaled to that screen.
void FitRectToWorkArea(int& Left, int& Top, int Width, int Height);
// The same for a window's frame; the window is moved.
void FitFormToWorkArea(QWidget* Form);

// kScreenCentrePos centres the window on its screen; kDefaultDialogPos on
// the main window (the parent's window, else the active window, else the
// screen). Any other point becomes the top-left corner, where a negative
// coordinate keeps the present one and Above puts the bottom edge at Pos;
// then the window is fitted into the work area. A window not yet shown is
// first given the size its layout asks for.
void SetFormPosition(QWidget* Form, TPoint Pos, bool Above = false);

// Shows a window that a run opens beside the window the user started it
// from: when that one is modal, a window beside it would take neither the
// mouse nor the keyboard, so this one becomes modal above it.
void ShowAboveModal(QWidget* Form);

// The mouse position in screen coordinates, moved by Offset.
QPoint CursorPos(QPoint Offset = QPoint());

enum class TCorner { TopLeft, TopRight, BottomLeft, BottomRight };
// The screen point of a corner of Control, moved by Offset.
QPoint CornerPos(const QWidget* Control, TCorner Corner, QPoint Offset = QPoint());

// Row becomes List's current row. A list view tells a screen reader that
// the focus went to its new current item, focused or not: a list without
// the focus (one being filled before its window shows) is set without
// signals, so a screen reader hears nothing of it (the caller does what
// currentRowChanged would have done).
void SetCurrentRowQuietly(QListWidget* List, int Row);

// Index becomes View's current index. A view without the focus (one filled
// before its window shows) sets it without telling a screen reader: Qt
// would tell of a focus on the new row that is not there. The selection
// model's own signals still reach their receivers.
void SetCurrentIndexQuietly(QAbstractItemView* View, const QModelIndex& Index,
                            QItemSelectionModel::SelectionFlags Flags);

// Shows page Index of Stack. Where the focus is on the page that goes, Qt
// would hand it to the window's next control while the page hides (a
// screen reader hears it there, a page title, a Cancel button) before the
// new page takes it: here it goes straight to Focus, or with Focus nullptr
// to the new page's first control, or with NoFocus nowhere until the
// caller gives it (a dialog that opens over the page at once).
void ShowStackPage(QStackedWidget* Stack, int Index, QWidget* Focus = nullptr, bool NoFocus = false);

// Tip as Control's tooltip, and its lines joined by blanks as the
// description a screen reader reads (it would read the line breaks too).
void SetToolTipOfLines(QWidget* Control, const QString& Tip);

// Labels (and read-only edits) take the keyboard focus with Tab when Value
// is set, so a screen reader reads them (a label only while its text is not
// blank); otherwise labels take none and read-only edits only a click.
// Recursive. Windows pass ScreenReaderActive.
void SetStaticTabStops(QWidget* Container, bool Value);

// ---- Text measuring (widths in pixels) ----

// 1 + the number of line breaks.
int LineCount(const QString& Text);
// The width of the widest line; 0 for an empty text.
int MaxLineWidth(const QString& Text, const QFontMetrics& Metrics);
int TextWidthInFont(const QString& Text, const QFont& Font);
int MaxLineWidthInFont(const QString& Text, const QFont& Font);
int MaxItemWidthInFont(const QStringList& Items, const QFont& Font);
// Width: the widest line; height: the height of a line times LineCount.
QSize TextExtentInFont(const QString& Text, const QFont& Font);

// Text when it fits into Width; else its start followed by "..." in at
// most Width, but never less than three characters and "...". Texts of at
// most three characters come back unchanged.
QString FitTextToWidth(const QString& Text, const QFontMetrics& Metrics, int Width);

// Path when it fits into Width; else the path with its leading folders
// replaced by "..." one after the other ("/.../docs/a.txt", ".../a.txt"),
// down to the bare file name, which may still be wider.
QString MinimizeName(const QString& Path, const QFontMetrics& Metrics, int Width);

// ---- Scaling of design sizes (96 dpi) ----

// Value x the logical dots per inch of the screen / 96, rounded. Qt scales
// whole screens itself; this covers a larger font resolution on a screen
// that Qt does not scale.
int ScaleForMonitor(int Value, const QScreen* Monitor);
int ScaleByMonitor(int Value, const QWidget* Form);
QPoint ScalePoint(QPoint Point, const QWidget* Form);

// ---- The hint key ----

// The hint of a control: its tool tip, else its placeholder text, else the
// text of the label that names it (without its mnemonic).
QString ControlHint(const QWidget* Control);
// F11 in Dialog shows the focused control's hint in a message box that
// closes itself (MessageDialog with mdtCustom).
void InstallHintKey(QWidget* Dialog);
