/*
 * Keeps the user's named type lists in memory and moves them between source entries, type-list
 * files and the settings file. Store, Update and ApplyTo convert to and from an entry, and Take
 * accepts a list that was read elsewhere. Names are compared without letter case through IndexOf,
 * so Store and Take replace a known list instead of adding a second one. The ini methods do the
 * real loading and saving; the file methods wrap them and turn exceptions into an empty set or
 * false.
 */
#include "tasks/backup/PredefinedTypeLists.h"

#include <algorithm>
#include <exception>

#include "core/IniFileUtils.h"
#include "core/StringUtils.h"

namespace {

const char* const kBackupSection = "Backup";
const char* const kCountKey = "FilterCount";

std::string ListSection(int Number) { return "Filter" + std::to_string(Number); }

const char* TypesKey(TIncludeMode Mode) { return Mode == buExclude ? "Exclude" : "Include"; }

}  // namespace

TTypeListFile TypeListOfEntry(const std::string& Name, const TExtensionList& Entry) {
  TTypeListFile List;
  List.Name = Name;
  List.Mode = Entry.InclMode;
  // Only the side the mode rules with is kept: in buExclude the Exclude names, in other modes the
  // Include names. The entry's other list is not stored.
  List.Types = (Entry.InclMode == buExclude ? Entry.Exclude : Entry.Include).Names();
  return List;
}

int TPredefinedTypeLists::IndexOf(const std::string& Name) const {
  for (size_t i = 0; i < FLists.size(); ++i)
    if (SameText(FLists[i].Name, Name)) return static_cast<int>(i);
  return -1;
}

int TPredefinedTypeLists::Store(const std::string& Name, const TExtensionList& Entry) {
  const int Known = IndexOf(Name);
  if (Known >= 0) {
    Update(Known, Entry);
    return Known;
  }
  FLists.push_back(TypeListOfEntry(Name, Entry));
  return Count() - 1;
}

void TPredefinedTypeLists::Update(int Index, const TExtensionList& Entry) {
  if (Index < 0 || Index >= Count()) return;
  TTypeListFile& List = FLists[static_cast<size_t>(Index)];
  // The stored name is passed back in, so updating "Photos" through Store("photos", ...) keeps the
  // spelling "Photos".
  List = TypeListOfEntry(List.Name, Entry);
}

int TPredefinedTypeLists::Remove(int Index) {
  if (Index < 0 || Index >= Count()) return -1;
  FLists.erase(FLists.begin() + Index);
  // Removing index 2 gives 1 and removing index 0 gives -1. An index out of range also gives -1,
  // with nothing removed.
  return Index - 1;
}

void TPredefinedTypeLists::ApplyTo(int Index, TExtensionList& Entry) const {
  if (Index < 0 || Index >= Count()) return;
  const TTypeListFile& List = FLists[static_cast<size_t>(Index)];
  // The rule is built in a fresh entry and handed over with CopyFilter, so the target gets the
  // filter part and not a whole new entry. Only the side that matches the mode is filled.
  TExtensionList Rule(TTimePeriod(), sdmNormal);
  Rule.InclMode = List.Mode;
  TExtTypeList& Types = List.Mode == buExclude ? Rule.Exclude : Rule.Include;
  for (const std::string& Type : List.Types) Types.Add(Type);
  Entry.CopyFilter(Rule);
  Entry.DoUpdate = true;
}

int TPredefinedTypeLists::Take(const TTypeListFile& List) {
  const int Known = IndexOf(List.Name);
  if (Known < 0) {
    FLists.push_back(List);
    return Count() - 1;
  }
  TTypeListFile& Old = FLists[static_cast<size_t>(Known)];
  Old.Mode = List.Mode;
  Old.Types = List.Types;
  return Known;
}

void TPredefinedTypeLists::LoadFromIni(const TMemIniFile& Ini) {
  FLists.clear();
  // The count comes from a file that may have been edited, so a negative or huge number is brought
  // into 0 to kMaxPredefinedTypeLists before it drives the loop.
  const int Stored = std::clamp(Ini.ReadInteger(kBackupSection, kCountKey, 0), 0, kMaxPredefinedTypeLists);
  for (int i = 0; i < Stored; ++i) {
    const std::string Section = ListSection(i);
    TTypeListFile List;
    List.Name = Ini.ReadString(Section, "Name", "");
    // Skipping closes the gap in memory: if "Filter1" has no name, the list from "Filter2" gets
    // index 1, and the next save writes it as "Filter1".
    if (List.Name.empty()) continue;
    // The same rule as a type-list file: an odd mode excludes.
    List.Mode = (Ini.ReadInteger(Section, "Mode", 1) & 1) != 0 ? buExclude : buInclude;
    // The mode must be known first, because it decides whether the "Exclude" or the "Include" key
    // is read.
    List.Types = SplitCommaText(Ini.ReadString(Section, TypesKey(List.Mode), ""));
    FLists.push_back(std::move(List));
  }
}

void TPredefinedTypeLists::SaveToIni(TMemIniFile& Ini) const {
  // No section of an earlier, longer set of lists stays behind.
  for (int i = 0; i < std::max(kMaxPredefinedTypeLists, Count()); ++i) Ini.EraseSection(ListSection(i));
  Ini.WriteInteger(kBackupSection, kCountKey, Count());
  for (int i = 0; i < Count(); ++i) {
    const TTypeListFile& List = FLists[static_cast<size_t>(i)];
    const std::string Section = ListSection(i);
    Ini.WriteString(Section, "Name", List.Name);
    Ini.WriteInteger(Section, "Mode", List.Mode == buExclude ? 1 : 0);
    Ini.WriteString(Section, TypesKey(List.Mode), JoinCommaText(List.Types));
  }
}

void TPredefinedTypeLists::LoadFromFile(const std::string& FileName) {
  FLists.clear();
  if (FileName.empty()) return;
  try {
    LoadFromIni(*TUnicodeIniFile::CreateForRead(FileName));
  } catch (const std::exception&) {
    // An unreadable settings file costs the lists, not the editor.
    FLists.clear();
  }
}

bool TPredefinedTypeLists::SaveToFile(const std::string& FileName) const {
  if (FileName.empty()) return false;
  try {
    // The present file is opened first and then changed. SaveToIni touches just the numbered
    // sections and the count, so the other settings in it are left as they are.
    auto Ini = TUnicodeIniFile::CreateForRead(FileName);
    SaveToIni(*Ini);
    return Ini->UpdateFile();
  } catch (const std::exception&) {
    return false;
  }
}
