#pragma once
// Where a window opens again: its stored place (TFormPos) fitted into the
// work area of a screen, and the record kept in a section of a settings
// file.
#include <string>

#include "core/ZvSettings.h"

class TMemIniFile;

// The part of a screen that windows may cover (without panels and docks).
struct TWorkArea {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// The place of a window stored at (X, Y) with the size Pos.w x Pos.h,
// fitted into Area: a width beyond the area's width - 100 becomes the width
// - 50, a height beyond the area's height - 100 becomes the height - 100
// (Pos.w and Pos.h change); a window crossing the right or bottom edge
// moves in to 50 pixels before it, and one at or beyond the left or top
// edge starts 50 pixels inside.
void FitFormPos(TFormPos& Pos, const TWorkArea& Area, int& X, int& Y);

// Reads Pos from the keys "PixelsPerInch", "Left", "MultLeft", "Top",
// "MultTop", "Width" and "Height" of Section; a missing key leaves its
// field as it was (a missing "MultLeft"/"MultTop" takes "Left"/"Top").
// false when the section holds no place.
bool ReadFormPos(const TMemIniFile& Ini, const std::string& Section, TFormPos& Pos);
// Writes those keys; the width less Pos.wdiff, so a window made wider than
// stored (by its own minimum) does not grow with every save.
void WriteFormPos(TMemIniFile& Ini, const std::string& Section, const TFormPos& Pos);
