/*
 * Takes a tool button's icon from the desktop theme or, when the theme gives a null icon, paints
 * the glyph with the button's font and text colour as they are at the call.
 */
#include "ui/common/ToolGlyphs.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

QIcon ToolIcon(const QWidget* Button, const char* ThemeName, const QString& Glyph) {
  const QIcon Themed = QIcon::fromTheme(QString::fromLatin1(ThemeName));
  if (!Themed.isNull()) return Themed;
  const qreal Ratio = Button->devicePixelRatioF();
  // At a ratio of 2 this is 40 x 32 device pixels, while the drawing below keeps to 20 x 16.
  QPixmap Image(QSize(20, 16) * Ratio);
  Image.setDevicePixelRatio(Ratio);
  Image.fill(Qt::transparent);
  QPainter Paint(&Image);
  Paint.setRenderHint(QPainter::TextAntialiasing);
  QFont Font = Button->font();
  Font.setBold(true);
  Font.setPixelSize(Glyph.size() > 1 ? 11 : 14);
  Paint.setFont(Font);
  Paint.setPen(Button->palette().color(QPalette::ButtonText));
  Paint.drawText(QRect(0, 0, 20, 16), Qt::AlignCenter, Glyph);
  return QIcon(Image);
}
