/*
 * Checks that a window position survives a round trip through a settings file, leaves other
 * sections intact, and is refused with an error message when the file is read-only.
 */
#include "app/logic/FormPlaces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/logic/ProgramSettings.h"
#include "support/TestSupport.h"

namespace {

// A window's place goes into its own section under the settings file's
// lock; what the file held stays.
TEST(FormPlaces, StoredBesideTheOtherSettings) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "Zembra.ini";
  TIniWriteError Error;
  ASSERT_TRUE(UpdateSettingsFile(
      File, [](TUnicodeIniFile& Ini) { Ini.WriteString("Config", "JobDir", "/srv/tasks"); },
      Error));
  // The eight values all differ, so a swapped field shows up: the first returns as xprim (30), the
  // fourth as ymult (60), the fifth as w (700), the last as dpi (96).
  TFormPos P{30, 40, 50, 60, 700, 500, 0, 96};
  ASSERT_TRUE(StoreFormPos(File, "StatusWindow", P, Error)) << Error.Message;

  TFormPos Back;
  ASSERT_TRUE(LoadFormPos(File, "StatusWindow", Back));
  EXPECT_EQ(Back.xprim, 30);
  EXPECT_EQ(Back.ymult, 60);
  EXPECT_EQ(Back.w, 700);
  EXPECT_EQ(Back.dpi, 96);
  // A section never stored and a file that does not exist both yield false.
  EXPECT_FALSE(LoadFormPos(File, "Viewer", Back));
  EXPECT_FALSE(LoadFormPos(Dir / "missing.ini", "StatusWindow", Back));
  const auto Ini = TUnicodeIniFile::CreateForRead(File);
  EXPECT_EQ(Ini->ReadString("Config", "JobDir", ""), "/srv/tasks");
}

TEST(FormPlaces, AReadOnlySettingsFileIsLeftAlone) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "Zembra.ini";
  TIniWriteError Error;
  ASSERT_TRUE(UpdateSettingsFile(
      File, [](TUnicodeIniFile& Ini) { Ini.WriteString("Config", "Left", "1"); }, Error));
  const std::string Before = zvtest::ReadFileBytes(File);
  // The directory stays writable, so replacing the file by rename would still succeed; the refusal
  // must come from the file's own mode.
  chmod(File.c_str(), 0444);
  EXPECT_FALSE(StoreFormPos(File, "StatusWindow", TFormPos{}, Error));
  EXPECT_FALSE(Error.Message.empty());
  EXPECT_EQ(zvtest::ReadFileBytes(File), Before);
}

}  // namespace
