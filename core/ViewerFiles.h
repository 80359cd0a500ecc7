#pragma once
// The files of the text viewer: a text file read for display in a chosen
// or detected code page, an edited text written back, the window's section
// "View" of the settings file (the printer record's section is
// core/PrinterSettings).
#include <cstdint>
#include <string>

#include "core/ZvSettings.h"

class TMemIniFile;

// Files from this size on are not shown.
inline constexpr int64_t kMaxViewFileSize = int64_t{2} << 30;

enum class TViewLoad { Loaded, FileError, InvalidCodePage };

// Text becomes FileName's text without NUL characters, decoded in CodePage
// (0: automatic, CodePages.h). FileError: the file is missing, unreadable
// or too large; Text then holds the error line. InvalidCodePage: CodePage
// could not decode it; it becomes kCpAnsi and Text is decoded with that.
TViewLoad LoadViewerText(const std::string& FileName, int& CodePage, std::string& Text);
// "*** Error loading file: "<name>""
std::string ViewerLoadErrorLine(const std::string& FileName);
// Replaces FileName by Text in UTF-8 with a byte-order mark; 0 or the
// system error.
uint32_t SaveViewerText(const std::string& FileName, const std::string& Text);

// The window's place, size and text font.
struct TViewWindowSettings {
  int Top = 0;
  int Left = 0;
  int Height = 0;
  int Width = 0;
  std::string FontName;
  int FontSize = 0;
  TFontStyles FontStyle;
};
inline constexpr const char* kViewSection = "View";
// Keys missing from the file keep the values Settings holds (the font
// style becomes none).
void ReadViewWindowSettings(const TMemIniFile& Ini, TViewWindowSettings& Settings);
void WriteViewWindowSettings(TMemIniFile& Ini, const TViewWindowSettings& Settings);
