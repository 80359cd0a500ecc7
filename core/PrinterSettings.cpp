/*
 * Copies the printer settings field by field between a TPrinterSettings and one section of a
 * settings file. Loading and saving each spell out the key names, so a name changed in one must
 * change in the other, or saved values give way to the defaults at the next load.
 */
#include "core/PrinterSettings.h"

#include "core/IniFileUtils.h"

void LoadPrinterSettings(const TMemIniFile& Ini, const std::string& Section,
                         TPrinterSettings& Settings) {
  Settings.PrtName = Ini.ReadString(Section, "Printer", "");
  Settings.Margins.Top = Ini.ReadInteger(Section, "TopMargin", 150);
  Settings.Margins.Bottom = Ini.ReadInteger(Section, "BottomMargin", 150);
  Settings.Margins.Left = Ini.ReadInteger(Section, "LeftMargin", 200);
  Settings.Margins.Right = Ini.ReadInteger(Section, "RightMargin", 100);
  Settings.FontName = Ini.ReadString(Section, "FontName", "Courier New");
  Settings.FontSize = Ini.ReadInteger(Section, "FontSize", 10);
  // Only the low four bits count, so higher bits in the file never reach FromByte: 19 is read as
  // 3.
  Settings.FontStyle =
      TFontStyles::FromByte(static_cast<uint8_t>(Ini.ReadInteger(Section, "FontStyle", 0) & 0x0F));
  Settings.Orientation =
      Ini.ReadInteger(Section, "Orientation", 0) == 1 ? poLandscape : poPortrait;
}

void SavePrinterSettings(TMemIniFile& Ini, const std::string& Section,
                         const TPrinterSettings& Settings) {
  Ini.WriteString(Section, "Printer", Settings.PrtName);
  Ini.WriteInteger(Section, "TopMargin", Settings.Margins.Top);
  Ini.WriteInteger(Section, "BottomMargin", Settings.Margins.Bottom);
  Ini.WriteInteger(Section, "LeftMargin", Settings.Margins.Left);
  Ini.WriteInteger(Section, "RightMargin", Settings.Margins.Right);
  Ini.WriteString(Section, "FontName", Settings.FontName);
  Ini.WriteInteger(Section, "FontSize", Settings.FontSize);
  Ini.WriteInteger(Section, "FontStyle", Settings.FontStyle.ToByte());
  // Writes 1 for landscape and 0 for anything else, matching the test in the loader.
  Ini.WriteInteger(Section, "Orientation", Settings.Orientation == poLandscape ? 1 : 0);
}
