#pragma once
// Named type lists the user keeps beside the tasks: taken from one source
// entry, given to another, kept in the program settings file (sections
// "Filter0", "Filter1", ... and "FilterCount" of "Backup") and exchanged as
// type-list files ("but"). Only a list's mode and the names of the list it
// rules with are kept.
#include <string>
#include <vector>

#include "tasks/backup/BackupTaskFile.h"

class TMemIniFile;

// The most lists the settings file gives back.
inline constexpr int kMaxPredefinedTypeLists = 100;

class TPredefinedTypeLists {
public:
  int Count() const { return static_cast<int>(FLists.size()); }
  const TTypeListFile& operator[](int Index) const { return FLists[static_cast<size_t>(Index)]; }
  const std::vector<TTypeListFile>& Lists() const { return FLists; }
  // The list of that name, letter case ignored; -1 when there is none.
  int IndexOf(const std::string& Name) const;

  // "New": the list Name takes the type rule of Entry; a name not yet
  // known makes a new list at the end. The list's index.
  int Store(const std::string& Name, const TExtensionList& Entry);
  // "Update": list Index takes the type rule of Entry.
  void Update(int Index, const TExtensionList& Entry);
  // "Remove": the list to select afterwards, the one before it (-1 when the
  // first was removed).
  int Remove(int Index);
  // "Apply": Entry takes the list's mode and types with zeroed counts, its
  // name filter is switched off and it is marked to be counted again.
  void ApplyTo(int Index, TExtensionList& Entry) const;
  // A list read from a type-list file: a new name is added at the end,
  // a known one replaces that list's mode and types. The list's index.
  int Take(const TTypeListFile& List);

  // The lists of a settings file: at most kMaxPredefinedTypeLists, a
  // section with an empty name is skipped.
  void LoadFromIni(const TMemIniFile& Ini);
  // Every numbered section of earlier lists is erased before the present
  // ones are written.
  void SaveToIni(TMemIniFile& Ini) const;
  // The same on the settings file itself; a file that cannot be read
  // gives no lists, a failed write returns false.
  void LoadFromFile(const std::string& FileName);
  bool SaveToFile(const std::string& FileName) const;

private:
  std::vector<TTypeListFile> FLists;
};

// The list's mode and types as a source entry would hold them.
TTypeListFile TypeListOfEntry(const std::string& Name, const TExtensionList& Entry);
