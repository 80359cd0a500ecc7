/*
 * Moves text between files and the viewer: loading decodes bytes to UTF-8 and reports failures as
 * display text, saving writes UTF-8 back, and the window settings pass through one section of the
 * ini object.
 */
#include "core/ViewerFiles.h"

#include <algorithm>

#include "core/CodePages.h"
#include "core/ErrorTexts.h"
#include "core/IniFileUtils.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"

TViewLoad LoadViewerText(const std::string& FileName, int& CodePage, std::string& Text) {
  TFsStat St;
  std::string Bytes;
  // The size is checked before the read, so a file of exactly 2 GiB or more is refused without
  // being loaded into memory.
  if (FsStat(FileName, true, St) != 0 || St.Size >= kMaxViewFileSize || ReadWholeFile(FileName, Bytes) != 0) {
    Text = ViewerLoadErrorLine(FileName);
    return TViewLoad::FileError;
  }
  TViewLoad Result = TViewLoad::Loaded;
  // Zero and negative values both choose detection; CodePage then keeps its value and the result
  // is Loaded.
  if (CodePage <= 0) {
    Text = DecodeAutomatic(Bytes);
  } else if (!DecodeCodePage(Bytes, CodePage, Text)) {
    CodePage = kCpAnsi;
    DecodeCodePage(Bytes, CodePage, Text);
    Result = TViewLoad::InvalidCodePage;
  }
  // NUL characters, not bytes: a UTF-16 text keeps its characters.
  std::erase(Text, '\0');
  return Result;
}

std::string ViewerLoadErrorLine(const std::string& FileName) {
  return "*** " + SafeFormat(_("Error loading file: \"%s\""), {FileName});
}

uint32_t SaveViewerText(const std::string& FileName, const std::string& Text) {
  // The mark goes in front of Text unconditionally, so an empty Text gives a file of three bytes.
  return WriteFileAtomically(FileName, "\xEF\xBB\xBF" + Text);
}

void ReadViewWindowSettings(const TMemIniFile& Ini, TViewWindowSettings& S) {
  S.Top = Ini.ReadInteger(kViewSection, "Top", S.Top);
  S.Left = Ini.ReadInteger(kViewSection, "Left", S.Left);
  S.Height = Ini.ReadInteger(kViewSection, "Height", S.Height);
  S.Width = Ini.ReadInteger(kViewSection, "Width", S.Width);
  S.FontName = Ini.ReadString(kViewSection, "FontName", S.FontName);
  S.FontSize = Ini.ReadInteger(kViewSection, "FontSize", S.FontSize);
  // The cast keeps the low eight bits: a stored 257 is read as 1.
  S.FontStyle = TFontStyles::FromByte(static_cast<uint8_t>(Ini.ReadInteger(kViewSection, "FontStyle", 0)));
}

void WriteViewWindowSettings(TMemIniFile& Ini, const TViewWindowSettings& S) {
  Ini.WriteInteger(kViewSection, "Top", S.Top);
  Ini.WriteInteger(kViewSection, "Left", S.Left);
  Ini.WriteInteger(kViewSection, "Height", S.Height);
  Ini.WriteInteger(kViewSection, "Width", S.Width);
  Ini.WriteString(kViewSection, "FontName", S.FontName);
  Ini.WriteInteger(kViewSection, "FontSize", S.FontSize);
  Ini.WriteInteger(kViewSection, "FontStyle", S.FontStyle.ToByte());
}
