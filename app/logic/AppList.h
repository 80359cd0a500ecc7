#pragma once
// The user's own programs of the utilities menu, kept in the settings file
// (section [Utilities]: Count and App00, App01, ... as "caption|program"),
// and their start.
//
// A program is a command line: the program file, then its arguments, split
// as stored command lines are and with the folder placeholders expanded in
// every argument. A ".desktop" file as program runs its command.
#include <cstdint>
#include <string>
#include <vector>

#include "core/WinExecute.h"

class TMemIniFile;

inline constexpr const char* kUtilitiesSection = "Utilities";

struct TAppDesc {
  std::string Caption;  // the text of the menu item
  std::string AppPath;  // the program (with its arguments)
};

class TAppList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::vector<TAppDesc>& Items() const { return FItems; }
  const std::string& Captions(int Index) const { return FItems.at(Index).Caption; }
  const std::string& Apps(int Index) const { return FItems.at(Index).AppPath; }
  void PutCaption(int Index, const std::string& ACaption) { FItems.at(Index).Caption = ACaption; }
  void PutApp(int Index, const std::string& APath) { FItems.at(Index).AppPath = APath; }
  int AddApp(const std::string& Desc, const std::string& AppPath);
  void Assign(const TAppList& AList) { FItems = AList.FItems; }
  void Clear() { FItems.clear(); }

  // Adds the entries of Section; an entry without caption or whose program
  // does not exist is dropped, and the entries after it move up.
  void LoadFromIni(const TMemIniFile& IniFile, const std::string& Section);
  // false when the file does not exist.
  bool LoadFromIni(const std::string& FileName, const std::string& Section);
  void SaveToIni(TMemIniFile& IniFile, const std::string& Section) const;
  // false when the file could not be written.
  bool SaveToIni(const std::string& FileName, const std::string& Section) const;

private:
  std::vector<TAppDesc> FItems;
};

// "App00", ... "App99", "App100": the key of entry Index.
std::string AppKeyName(int Index);
// "miApp00", ...: the name of the menu item of entry Index, and back (-1 for
// a name that carries no number).
std::string AppMenuItemName(int Index);
int AppIndexFromMenuItemName(const std::string& Name);

// The program file of AppPath (its first argument, placeholders expanded)
// exists; a bare name counts when it is found on PATH.
bool AppProgramExists(const std::string& AppPath);
// Starts AppPath in its program's folder. 0 and Child, or an error code with
// Message for the user ("Program "%s" not found!" for a missing program).
uint32_t StartApp(const std::string& AppPath, TProcessHandle& Child, std::string& Message);
