#pragma once
// The stored places of the program's windows, each in a section of its own
// in the settings file. Writes go through the settings file's lock, so the
// values other processes wrote in the meantime stay.
#include <string>

#include "core/FormPos.h"
#include "core/IniFileUtils.h"

// Pos from Section of FileName; false (Pos unchanged) when the file or the
// section holds no place, or the file cannot be read.
bool LoadFormPos(const std::string& FileName, const std::string& Section, TFormPos& Pos);
// Pos into Section of FileName; false with Error set when the file could not
// be written (it is then left as it was).
bool StoreFormPos(const std::string& FileName, const std::string& Section, const TFormPos& Pos,
                  TIniWriteError& Error);
