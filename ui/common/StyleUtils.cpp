/*
 * Switches the application between its start look and a dark one, and answers colour questions
 * about the current look. One shared TStyleState remembers the style and palette found at the
 * start, and whether dark is on. ApplyStyle is the one place that changes the look;
 * ApplySystemStyle and ApplyStartStyle only decide which look to ask it for. The dark look is a
 * factory style wrapped in TDarkStyle plus the palette from DarkPalette. InitStyleNames has to run
 * before the first change, and EnsureInitialised sees to that when no caller did.
 */
#include "ui/common/StyleUtils.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>
#include <utility>

#include "core/ErrorTexts.h"
#include "core/Translate.h"
#include "platform/DesktopInfo.h"
#include "ui/common/UiTexts.h"

namespace {

// LightName and StartPalette describe the application before any change; Dark is the look applied
// last. Going back to light relies on LightName.
struct TStyleState {
  bool Initialised = false;
  QString LightName;
  QString DarkName;
  QPalette StartPalette;
  bool Dark = false;
};

TStyleState& State() {
  static TStyleState S;
  return S;
}

void EnsureInitialised() {
  if (!State().Initialised) InitStyleNames(kDarkStyleName);
}

// The style's own glyphs drawn in one dark colour (the media buttons, the
// title-bar buttons), made for a light window.
bool IsDarkGlyph(QStyle::StandardPixmap Pixmap) {
  switch (Pixmap) {
    case QStyle::SP_TitleBarMinButton:
    case QStyle::SP_TitleBarMaxButton:
    case QStyle::SP_TitleBarNormalButton:
    case QStyle::SP_TitleBarCloseButton:
    case QStyle::SP_TitleBarShadeButton:
    case QStyle::SP_TitleBarUnshadeButton:
    case QStyle::SP_MediaPlay:
    case QStyle::SP_MediaPause:
    case QStyle::SP_MediaStop:
    case QStyle::SP_MediaSkipForward:
    case QStyle::SP_MediaSkipBackward:
    case QStyle::SP_MediaSeekForward:
    case QStyle::SP_MediaSeekBackward:
      return true;
    default:
      return false;
  }
}

// Icon painted in Color where it has paint, at the sizes buttons use.
QIcon Recoloured(const QIcon& Icon, const QColor& Color, const QColor& DisabledColor) {
  QIcon Result;
  for (int Size : {16, 24, 32, 48}) {
    // Only the transparency of this picture matters below; its colours are replaced.
    const QImage Shape = Icon.pixmap(Size, Size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const auto& [Mode, Paint] : {std::pair{QIcon::Normal, Color}, std::pair{QIcon::Disabled, DisabledColor}}) {
      QImage Image = Shape;
      QPainter Painter(&Image);
      // SourceIn keeps the alpha already in the image and takes the colour from the fill, so a
      // half transparent edge pixel stays half transparent and the outline stays smooth.
      Painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      Painter.fillRect(Image.rect(), Paint);
      Painter.end();
      Result.addPixmap(QPixmap::fromImage(Image), Mode);
    }
  }
  return Result;
}

// The dark look's style: the chosen one, with the edges of check boxes and
// radio buttons drawn in a light grey (a disabled one in the grey of
// disabled texts), and its dark glyphs in the colour of button texts.
// Fusion outlines boxes darker than the window, which leaves an unticked box
// a dark square on a dark window, and draws glyphs for a light one.
class TDarkStyle : public QProxyStyle {
public:
  explicit TDarkStyle(QStyle* Base) : QProxyStyle(Base) {}

  QIcon standardIcon(StandardPixmap Pixmap, const QStyleOption* Option, const QWidget* Widget) const override {
    QIcon Icon = QProxyStyle::standardIcon(Pixmap, Option, Widget);
    if (!IsDarkGlyph(Pixmap) || Icon.isNull()) return Icon;
    // The most specific palette wins: the option's, then the widget's, then the application's.
    const QPalette Palette = Option ? Option->palette : Widget ? Widget->palette() : QApplication::palette();
    return Recoloured(Icon, Palette.color(QPalette::Active, QPalette::ButtonText),
                      Palette.color(QPalette::Disabled, QPalette::ButtonText));
  }

  void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override {
    // The wrapped style draws the complete element first; the light edge then goes on top of its
    // dark one, so the tick mark is kept.
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
    const bool Radio = Element == PE_IndicatorRadioButton;
    if (!Radio && Element != PE_IndicatorCheckBox && Element != PE_IndicatorItemViewItemCheck) return;
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing, true);
    const bool Enabled = Option->state & State_Enabled;
    QColor Edge = Option->palette.color(Enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    if (Enabled) Edge.setAlpha(150);
    Painter->setPen(QPen(Edge, 1));
    Painter->setBrush(Qt::NoBrush);
    // The half pixel puts the one pixel wide pen on whole pixels. For a rectangle of 16 by 16 at
    // the origin the box runs from 0.5 to 14.5, so the line covers pixels 0 to 14.
    const QRectF Box = QRectF(Option->rect).adjusted(0.5, 0.5, -1.5, -1.5);
    if (Radio)
      Painter->drawEllipse(Box.adjusted(0.5, 0.5, 0, 0));
    else
      Painter->drawRect(Box);
    Painter->restore();
  }
};

// The name QStyleFactory knows a style by, through the dark look's wrapper.
QString StyleName(const QStyle* Style) {
  // The wrapper is created directly and not by the factory, so the name to compare is that of the
  // style inside it.
  if (const auto* Proxy = qobject_cast<const QProxyStyle*>(Style)) return Proxy->baseStyle()->name();
  return Style->name();
}

// Dark means that the window is darker than the text on it: DarkPalette, with 53 against 230,
// counts as dark.
bool PaletteIsDark(const QPalette& Palette) {
  return Palette.color(QPalette::Window).lightness() < Palette.color(QPalette::WindowText).lightness();
}

}  // namespace

bool IsDesktopDarkMode() {
  EnsureInitialised();
  // Looks at the palette saved at the start, not the current one; otherwise the program's own dark
  // palette would pass for a dark desktop.
  return DesktopPrefersDark() || PaletteIsDark(State().StartPalette);
}

void InitStyleNames(const QString& DarkStyle) {
  TStyleState& S = State();
  S.Initialised = true;
  // Takes whatever style is active now as the light one, so a call made while the dark look is on
  // would record the dark look's style as light.
  S.LightName = StyleName(QApplication::style());
  S.DarkName = DarkStyle;
  S.StartPalette = QApplication::palette();
  S.Dark = false;
}

bool ApplyStyle(bool Dark, QString* Error) {
  EnsureInitialised();
  TStyleState& S = State();
  const QString& Name = Dark ? S.DarkName : S.LightName;
  // The name alone does not settle it, since both looks may use the same style and differ only in
  // wrapper and palette. Style names are compared without regard to case, as the factory does.
  if (S.Dark == Dark && StyleName(QApplication::style()).compare(Name, Qt::CaseInsensitive) == 0) return true;
  QStyle* Style = QStyleFactory::create(Name);
  // Nothing has been changed yet at this point, so a failure leaves the current look and State as
  // they were.
  if (!Style) {
    if (Error) *Error = ToQ(SafeFormat(_("The style \"%s\" is not available."), {FromQ(Name)}));
    return false;
  }
  // The application takes ownership of the style it is given, and the wrapper owns the style it
  // wraps, so neither is deleted here.
  QApplication::setStyle(Dark ? new TDarkStyle(Style) : Style);
  // An empty palette gives back the desktop's (or the style's own).
  QApplication::setPalette(Dark ? DarkPalette() : QPalette());
  S.Dark = Dark;
  return true;
}

bool ApplySystemStyle() { return ApplyStyle(IsDesktopDarkMode()); }

// DarkSwitch takes precedence over FollowDesktop; with neither set, the start look stays
// untouched.
void ApplyStartStyle(bool DarkSwitch, bool FollowDesktop) {
  if (DarkSwitch) {
    ApplyStyle(true);
    return;
  }
  if (FollowDesktop) ApplySystemStyle();
}

bool IsStyled() { return State().Dark; }

// In the light look the caller's own colour is used, and the palette is consulted only when dark
// is on.
QColor StyleColor(QPalette::ColorRole Role, const QColor& Default) {
  if (!IsStyled()) return Default;
  return QApplication::palette().color(Role);
}

QPalette DarkPalette() {
  const QColor Window(53, 53, 53), Base(35, 35, 35), Text(230, 230, 230), Disabled(140, 140, 140);
  const QColor Highlight(42, 130, 218);
  QPalette P;
  P.setColor(QPalette::Window, Window);
  P.setColor(QPalette::WindowText, Text);
  P.setColor(QPalette::Base, Base);
  P.setColor(QPalette::AlternateBase, Window);
  P.setColor(QPalette::ToolTipBase, Window);
  P.setColor(QPalette::ToolTipText, Text);
  P.setColor(QPalette::PlaceholderText, Disabled);
  P.setColor(QPalette::Text, Text);
  P.setColor(QPalette::Button, Window);
  P.setColor(QPalette::ButtonText, Text);
  P.setColor(QPalette::BrightText, Qt::red);
  P.setColor(QPalette::Link, Highlight.lighter(130));
  P.setColor(QPalette::Highlight, Highlight);
  P.setColor(QPalette::HighlightedText, Qt::white);
  // The bevel shades are derived from Window and follow it when it changes: from 53, Light comes
  // out near 80 and Dark near 35.
  P.setColor(QPalette::Light, Window.lighter(150));
  P.setColor(QPalette::Midlight, Window.lighter(125));
  P.setColor(QPalette::Mid, Window.darker(125));
  P.setColor(QPalette::Dark, Window.darker(150));
  P.setColor(QPalette::Shadow, Qt::black);
  // Setting a colour without a group fills all groups, so these disabled entries must come after
  // the general ones or they would be overwritten.
  for (QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                   QPalette::HighlightedText})
    P.setColor(QPalette::Disabled, Role, Disabled);
  P.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
  return P;
}

// The root mean square of the three channel differences, from 0 for equal colours to 255 for black
// against white. Pure red against black gives the root of 255 * 255 / 3, rounded to 147.
int ColorDistance(uint32_t A, uint32_t B) {
  if (A == B) return 0;
  const bool SystemA = A >= 0x1000000, SystemB = B >= 0x1000000;
  // A value above the 24 colour bits is not a plain RGB colour, so its distance to one is set to
  // the maximum without comparing channels.
  if (SystemA != SystemB) return 255;
  auto Channel = [](uint32_t C, int Shift) { return static_cast<int>((C >> Shift) & 0xFF); };
  double Sum = 0;
  for (int Shift : {0, 8, 16}) {
    const int D = Channel(A, Shift) - Channel(B, Shift);
    Sum += D * D;
  }
  return static_cast<int>(std::lround(std::sqrt(Sum / 3)));
}
