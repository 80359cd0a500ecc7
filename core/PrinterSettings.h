#pragma once
// The printer record of the text viewer in a section of a settings file
// (the program uses "Printer" of its settings file; the satellite programs
// read the same section).
#include <string>

#include "core/ZvSettings.h"

class TMemIniFile;

// Missing keys take the viewer's defaults: no printer, margins 150 top and
// bottom, 200 left, 100 right (tenths of a millimetre), "Courier New" at
// 10 points, plain, portrait. An orientation other than 0 or 1 is portrait.
// Feed is not stored and stays as it is.
void LoadPrinterSettings(const TMemIniFile& Ini, const std::string& Section,
                         TPrinterSettings& Settings);
void SavePrinterSettings(TMemIniFile& Ini, const std::string& Section,
                         const TPrinterSettings& Settings);
