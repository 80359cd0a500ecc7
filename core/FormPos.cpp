/*
 * Fits a stored window place into a work area, and keeps it in a settings section under keys that
 * reading and writing share.
 */
#include "core/FormPos.h"

#include "core/IniFileUtils.h"

namespace {

constexpr int kEdgeGap = 50;

}  // namespace

void FitFormPos(TFormPos& Pos, const TWorkArea& Area, int& X, int& Y) {
  const int Right = Area.Left + Area.Width;
  const int Bottom = Area.Top + Area.Height;
  // In an area 1000 wide at Left 0, a width of 980 becomes 950. From X = 100 it crosses the right
  // edge, so X becomes 0, and the left check, which runs last, makes it 50.
  if (Pos.w > Area.Width - 2 * kEdgeGap) Pos.w = Area.Width - kEdgeGap;
  if (X + Pos.w > Right) X = Right - Pos.w - kEdgeGap;
  if (X <= Area.Left) X = Area.Left + kEdgeGap;
  if (Pos.h > Area.Height - 2 * kEdgeGap) Pos.h = Area.Height - 2 * kEdgeGap;
  if (Y + Pos.h > Bottom) Y = Bottom - Pos.h - kEdgeGap;
  if (Y <= Area.Top) Y = Area.Top + kEdgeGap;
}

bool ReadFormPos(const TMemIniFile& Ini, const std::string& Section, TFormPos& Pos) {
  // Either key is enough. A section with only "Top" or "Height" counts as no place, and Pos stays
  // untouched.
  if (!Ini.ValueExists(Section, "Left") && !Ini.ValueExists(Section, "Width")) return false;
  Pos.dpi = Ini.ReadInteger(Section, "PixelsPerInch", Pos.dpi);
  Pos.xprim = Ini.ReadInteger(Section, "Left", Pos.xprim);
  Pos.xmult = Ini.ReadInteger(Section, "MultLeft", Pos.xprim);
  Pos.yprim = Ini.ReadInteger(Section, "Top", Pos.yprim);
  Pos.ymult = Ini.ReadInteger(Section, "MultTop", Pos.yprim);
  Pos.w = Ini.ReadInteger(Section, "Width", Pos.w);
  Pos.h = Ini.ReadInteger(Section, "Height", Pos.h);
  return true;
}

void WriteFormPos(TMemIniFile& Ini, const std::string& Section, const TFormPos& Pos) {
  Ini.WriteInteger(Section, "PixelsPerInch", Pos.dpi);
  Ini.WriteInteger(Section, "Left", Pos.xprim);
  Ini.WriteInteger(Section, "MultLeft", Pos.xmult);
  Ini.WriteInteger(Section, "Top", Pos.yprim);
  Ini.WriteInteger(Section, "MultTop", Pos.ymult);
  Ini.WriteInteger(Section, "Width", Pos.w - Pos.wdiff);
  Ini.WriteInteger(Section, "Height", Pos.h);
}
