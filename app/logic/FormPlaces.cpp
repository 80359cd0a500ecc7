/*
 * Loads and stores the place of one window in a section of the settings file. Loading turns an
 * empty file name or a stream error into false, while storing hands UpdateSettingsFile the change
 * as a callback.
 */
#include "app/logic/FormPlaces.h"

#include "app/logic/ProgramSettings.h"
#include "core/Streams.h"

bool LoadFormPos(const std::string& FileName, const std::string& Section, TFormPos& Pos) {
  if (FileName.empty()) return false;
  try {
    const auto Ini = TUnicodeIniFile::CreateForRead(FileName);
    return ReadFormPos(*Ini, Section, Pos);
  } catch (const EStreamError&) {
    return false;
  }
}

bool StoreFormPos(const std::string& FileName, const std::string& Section, const TFormPos& Pos,
                  TIniWriteError& Error) {
  return UpdateSettingsFile(
      FileName, [&](TUnicodeIniFile& Ini) { WriteFormPos(Ini, Section, Pos); }, Error);
}
