#pragma once
// Icons of tool buttons: the desktop theme's icon where it has one, else a
// glyph drawn in the button's text colour, so a button never shows empty.
#include <QIcon>
#include <QString>

class QWidget;

// ThemeName: a freedesktop icon name ("view-refresh"). Glyph: one or two
// characters drawn in place of a missing icon ("Aa").
QIcon ToolIcon(const QWidget* Button, const char* ThemeName, const QString& Glyph);
