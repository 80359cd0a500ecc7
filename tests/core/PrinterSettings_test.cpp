/*
 * Saves printer settings to an ini section, loads them back, and then loads from a section that
 * lacks nearly every key to see the defaults step in.
 */
#include "core/PrinterSettings.h"

#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"

namespace {

TEST(PrinterSettings, SectionReadsWhatIsWrittenAndDefaultsWhatIsMissing) {
  zvtest::TempDir Dir;
  TMemIniFile Ini(Dir / "Zembra.ini");
  TPrinterSettings Written;
  DefaultPrinterSettings(Written);
  Written.PrtName = "Office";
  // Four different values, so that two sides swapped on saving or loading would show.
  Written.Margins = {1, 2, 3, 4};
  Written.FontStyle = {fsItalic};
  Written.Orientation = poLandscape;
  SavePrinterSettings(Ini, "Printer", Written);
  TPrinterSettings Read;
  LoadPrinterSettings(Ini, "Printer", Read);
  EXPECT_EQ(Read.PrtName, "Office");
  EXPECT_EQ(Read.Margins.Left, 1);
  EXPECT_EQ(Read.Margins.Top, 2);
  EXPECT_EQ(Read.Margins.Right, 3);
  EXPECT_EQ(Read.Margins.Bottom, 4);
  EXPECT_EQ(Read.FontStyle, TFontStyles{fsItalic});
  EXPECT_EQ(Read.Orientation, poLandscape);

  TMemIniFile Other(Dir / "other.ini");
  Other.WriteInteger("Printer", "Orientation", 7);
  // Read still holds the values of the first half, so the checks below also prove that missing
  // keys overwrite old contents. The stored orientation 7 is not accepted and comes out as
  // portrait.
  LoadPrinterSettings(Other, "Printer", Read);
  TPrinterSettings Defaults;
  DefaultPrinterSettings(Defaults);
  EXPECT_EQ(Read.PrtName, "");
  EXPECT_EQ(Read.Margins.Top, 150);
  EXPECT_EQ(Read.Margins.Bottom, 150);
  EXPECT_EQ(Read.Margins.Left, 200);
  EXPECT_EQ(Read.Margins.Right, 100);
  EXPECT_EQ(Read.FontName, Defaults.FontName);
  EXPECT_EQ(Read.FontSize, 10);
  EXPECT_EQ(Read.Orientation, poPortrait);
}

}  // namespace
