#pragma once
// The light and the dark look of the user interface. The light look is the
// desktop's own: the Qt style and palette in effect when the application
// started. The dark look is a style that Qt has (Fusion) with a dark
// palette. Colours that a window paints itself follow the look through
// StyleColor.
#include <QColor>
#include <QPalette>
#include <QString>
#include <cstdint>

// The style of the dark look.
inline constexpr const char* kDarkStyleName = "Fusion";

// The desktop asks for dark applications: its colour scheme or theme says
// so (DesktopPrefersDark), or its palette has light text on a dark window.
bool IsDesktopDarkMode();

// The light look becomes the style and palette in effect now; the dark
// look becomes DarkStyle with the dark palette. Call once the application
// exists.
void InitStyleNames(const QString& DarkStyle);

// Switches to the dark or the light look unless it is in effect already.
// false (nothing changed) when the style is not one Qt has; Error then
// names it.
bool ApplyStyle(bool Dark, QString* Error = nullptr);
// ApplyStyle(IsDesktopDarkMode()).
bool ApplySystemStyle();
// The look at start: the switch "dark" asks for the dark one, the setting
// DarkMode for the desktop's choice; otherwise the light one stays.
void ApplyStartStyle(bool DarkSwitch, bool FollowDesktop);

// The dark look is in effect.
bool IsStyled();

// Default in the light look, else the dark palette's colour of Role (text
// roles give the font colours).
QColor StyleColor(QPalette::ColorRole Role, const QColor& Default);

// The palette of the dark look.
QPalette DarkPalette();

// How far apart two stored colours (0x00BBGGRR) are: 0 when equal; 255
// when exactly one of them is a system colour reference (0x1000000 and
// above); else the root of the mean square of the channel differences,
// rounded.
int ColorDistance(uint32_t A, uint32_t B);
