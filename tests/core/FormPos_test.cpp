/*
 * Checks how a window's place is fitted into a work area and how it survives being stored in an
 * ini file. The fitting cases run one table against a single area, comparing position and size
 * after the call. The ini cases write or preset keys in a fresh temporary folder, then read them
 * back into a position whose earlier values act as defaults.
 */
#include "core/FormPos.h"

#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"

namespace {

TFormPos Sized(int W, int H) {
  TFormPos P;
  P.w = W;
  P.h = H;
  return P;
}

// A work area of 1000 x 800 that starts at (100, 30), below a panel.
TEST(FitFormPos, KeepsTheWindowInsideTheWorkArea) {
  // The area ends at 1100 across and 830 down. A window past an end is put 50 inside it: 1100 - 50
  // - 400 = 650, and 830 - 50 - 300 = 480. Ending exactly at 1100 is still left alone, but
  // starting exactly at 100 moves to 150.
  const TWorkArea Area{100, 30, 1000, 800};
  struct TCase {
    const char* Name;
    int X, Y, W, H;
    int ExpX, ExpY, ExpW, ExpH;
  } Cases[] = {
      {"inside", 200, 100, 400, 300, 200, 100, 400, 300},
      {"at the right edge exactly", 700, 100, 400, 300, 700, 100, 400, 300},
      {"past the right edge", 800, 100, 400, 300, 650, 100, 400, 300},
      {"past the bottom edge", 200, 700, 400, 300, 200, 480, 400, 300},
      {"left of the area", 20, 100, 400, 300, 150, 100, 400, 300},
      {"on the left edge", 100, 100, 400, 300, 150, 100, 400, 300},
      {"above the area", 200, -500, 400, 300, 200, 80, 400, 300},
      // Wider than the area less 100: the area less 50, 50 pixels inside.
      {"too wide", 300, 100, 950, 300, 150, 100, 950, 300},
      {"far too wide", 300, 100, 3000, 300, 150, 100, 950, 300},
      // Higher than the area less 100: the area less 100.
      {"too high", 200, 300, 400, 2000, 200, 80, 400, 700},
      {"on another screen to the right", 2500, 100, 400, 300, 650, 100, 400, 300},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFormPos P = Sized(C.W, C.H);
    // Copies, because the call changes the position and the size in place.
    int X = C.X, Y = C.Y;
    FitFormPos(P, Area, X, Y);
    EXPECT_EQ(X, C.ExpX);
    EXPECT_EQ(Y, C.ExpY);
    EXPECT_EQ(P.w, C.ExpW);
    EXPECT_EQ(P.h, C.ExpH);
  }
}

TEST(FormPosInIni, RoundTripWithoutTheAddedWidth) {
  zvtest::TempDir Dir;
  TMemIniFile Ini(Dir / "z.ini");
  TFormPos Out{10, 2010, 20, 40, 640, 480, 25, 120};
  WriteFormPos(Ini, "StatusWindow", Out);
  // The added width of 25 is taken off before storing: 640 - 25 = 615.
  EXPECT_EQ(Ini.ReadInteger("StatusWindow", "Width", 0), 615);
  TFormPos In;
  ASSERT_TRUE(ReadFormPos(Ini, "StatusWindow", In));
  EXPECT_EQ(In.xprim, 10);
  EXPECT_EQ(In.xmult, 2010);
  EXPECT_EQ(In.yprim, 20);
  EXPECT_EQ(In.ymult, 40);
  EXPECT_EQ(In.w, 615);
  EXPECT_EQ(In.h, 480);
  EXPECT_EQ(In.dpi, 120);
}

TEST(FormPosInIni, MissingKeysKeepTheirDefaults) {
  zvtest::TempDir Dir;
  TMemIniFile Ini(Dir / "z.ini");
  TFormPos P = Sized(500, 400);
  P.dpi = 96;
  // Nothing is stored yet, so the read reports false and leaves the preset width.
  EXPECT_FALSE(ReadFormPos(Ini, "Viewer", P));
  EXPECT_EQ(P.w, 500);
  Ini.WriteInteger("Viewer", "Left", 70);
  Ini.WriteInteger("Viewer", "Top", 60);
  ASSERT_TRUE(ReadFormPos(Ini, "Viewer", P));
  // One monitor's place stands for the other until both are stored.
  EXPECT_EQ(P.xmult, 70);
  EXPECT_EQ(P.ymult, 60);
  EXPECT_EQ(P.w, 500);
  EXPECT_EQ(P.h, 400);
  EXPECT_EQ(P.dpi, 96);
}

}  // namespace
