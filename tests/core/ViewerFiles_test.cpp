/*
 * Checks the viewer's way from file to screen and back: loading bytes as UTF-8 text, saving edited
 * text, and keeping the window's settings in an ini file. Loading takes the code page by reference
 * and may change it, so the tests check the result code, the code page and the text together.
 * Files are written byte for byte into a temporary folder.
 */
#include "core/ViewerFiles.h"

#include <gtest/gtest.h>

#include "core/CodePages.h"
#include "core/IniFileUtils.h"
#include "support/TestSupport.h"

namespace {

TEST(ViewerFiles, TextsAreDecodedAndLoseTheirNulCharacters) {
  zvtest::TempDir Dir;
  const std::string Utf8Bom = Dir.path() + "/bom.log";
  zvtest::WriteFileBytes(Utf8Bom, "\xEF\xBB\xBFK\xC3\xB6ln\r\n");
  const std::string Utf16 = Dir.path() + "/utf16.ini";
  // The length is given because the text holds NUL bytes, at which a plain literal would end. The
  // literal is split so that "\xFE" does not take the "a" as another hex digit and "\0" does not
  // take the "1" as an octal one.
  zvtest::WriteFileBytes(Utf16, std::string("\xFF\xFE" "a\0=\0" "1\0", 8));
  const std::string Zeros = Dir.path() + "/zeros.txt";
  zvtest::WriteFileBytes(Zeros, std::string("a\0b\0\0c", 6));
  const std::string Latin = Dir.path() + "/latin.txt";
  // A lone F6 byte is not valid UTF-8, which is what makes the row asking for 65001 fail.
  zvtest::WriteFileBytes(Latin, "K\xF6ln");

  struct Case {
    std::string File;
    int CodePage;
    TViewLoad Result;
    int CodePageAfter;
    std::string Text;
  } Cases[] = {
      {Utf8Bom, 0, TViewLoad::Loaded, 0, "K\xC3\xB6ln\r\n"},
      // The chosen code page shows the same bytes as that code page's text.
      {Utf8Bom, 1252, TViewLoad::Loaded, 1252, "\xC3\xAF\xC2\xBB\xC2\xBFK\xC3\x83\xC2\xB6ln\r\n"},
      {Utf16, 0, TViewLoad::Loaded, 0, "a=1"},
      {Zeros, 0, TViewLoad::Loaded, 0, "abc"},
      {Latin, 0, TViewLoad::Loaded, 0, "K\xC3\xB6ln"},
      {Latin, 65001, TViewLoad::InvalidCodePage, kCpAnsi, "K\xC3\xB6ln"},
      {Latin, 12345, TViewLoad::InvalidCodePage, kCpAnsi, "K\xC3\xB6ln"},
      {Dir.path() + "/missing.log", 0, TViewLoad::FileError, 0,
       "*** Error loading file: \"" + Dir.path() + "/missing.log\""},
      {Dir.path(), 0, TViewLoad::FileError, 0, "*** Error loading file: \"" + Dir.path() + "\""},
  };
  for (const Case& C : Cases) {
    // Both start values matter: the code page is changed in place, and "old" shows that a failed
    // load replaces the text with its message instead of leaving the former text.
    int CodePage = C.CodePage;
    std::string Text = "old";
    EXPECT_EQ(LoadViewerText(C.File, CodePage, Text), C.Result) << C.File << " " << C.CodePage;
    EXPECT_EQ(CodePage, C.CodePageAfter) << C.File << " " << C.CodePage;
    EXPECT_EQ(Text, C.Text) << C.File << " " << C.CodePage;
  }
}

TEST(ViewerFiles, SavedTextIsUtf8WithByteOrderMark) {
  zvtest::TempDir Dir;
  const std::string File = Dir.path() + "/edited.log";
  zvtest::WriteFileBytes(File, "old content");
  EXPECT_EQ(SaveViewerText(File, "K\xC3\xB6ln\n"), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(File), "\xEF\xBB\xBFK\xC3\xB6ln\n");
  EXPECT_NE(SaveViewerText(Dir.path() + "/no/such/folder.log", "x"), 0u);
}

TEST(ViewerFiles, WindowSectionReadsWhatIsWritten) {
  zvtest::TempDir Dir;
  const std::string File = Dir.path() + "/Zembra.ini";
  {
    TMemIniFile Ini(File);
    // The order is top, left, height, width. Read back below, the four numbers differ, so two
    // swapped keys would show.
    TViewWindowSettings View{10, 20, 500, 840, "DejaVu Sans Mono", 11, {fsBold, fsItalic}};
    WriteViewWindowSettings(Ini, View);
    // The settings reach the disk here; the second TMemIniFile below reads them from the file.
    ASSERT_TRUE(Ini.UpdateFile());
  }
  TMemIniFile Ini(File);
  TViewWindowSettings View{1, 2, 3, 4, "Kept", 5, {fsBold}};
  ReadViewWindowSettings(Ini, View);
  EXPECT_EQ(View.Top, 10);
  EXPECT_EQ(View.Left, 20);
  EXPECT_EQ(View.Height, 500);
  EXPECT_EQ(View.Width, 840);
  EXPECT_EQ(View.FontName, "DejaVu Sans Mono");
  EXPECT_EQ(View.FontSize, 11);
  EXPECT_EQ(View.FontStyle, (TFontStyles{fsBold, fsItalic}));
  // Missing keys: the window keeps its values.
  TMemIniFile Empty(Dir.path() + "/other.ini");
  TViewWindowSettings Current{1, 2, 3, 4, "Kept", 5, {fsBold}};
  ReadViewWindowSettings(Empty, Current);
  EXPECT_EQ(Current.Width, 4);
  EXPECT_EQ(Current.FontName, "Kept");
  // The style is the exception: without its key it is read as empty, and the bold set above is
  // lost.
  EXPECT_TRUE(Current.FontStyle.Empty());
}

}  // namespace
