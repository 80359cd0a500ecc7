#pragma once
// Most-recently-used lists (servers, user names, folders, mail subjects, task
// files) and their form in an INI section: one value per entry under the keys
// "History0", "History1", ..., the most recent first.
//
// THistoryList keeps the entries and the numbering of the menu that shows
// them; the menus and combo boxes themselves belong to the user interface,
// which rebuilds them from Items() after every change.
#include <string>
#include <vector>

class TMemIniFile;

// An entry and the caller's object attached to it (not owned).
struct THistoryItem {
  std::string Text;
  const void* Object = nullptr;
};
using THistoryItems = std::vector<THistoryItem>;

inline constexpr const char* kHistoryKeyPrefix = "History";
inline constexpr int kDefaultHistoryMax = 50;

class THistoryList {
public:
  int MaxLen() const { return FMaxLen; }
  // 1..100; other values are ignored. Entries beyond it are dropped.
  void SetMaxLen(int Value);

  int Count() const { return static_cast<int>(FItems.size()); }
  const THistoryItems& Items() const { return FItems; }
  const std::string& Strings(int Index) const { return FItems.at(Index).Text; }
  const void* Objects(int Index) const { return FItems.at(Index).Object; }
  // The entry equal to Text, compared without regard to case unless the list
  // holds file paths (case-sensitive on this system); -1 when none.
  int IndexOf(const std::string& Text) const;
  void SetCaseSensitive(bool Value) { FCaseSensitive = Value; }

  // Puts a non-empty Text on top; an equal entry goes, the last entry goes
  // when the list outgrows MaxLen.
  void AddString(const std::string& Text) { AddStringObject(Text, nullptr); }
  void AddStringObject(const std::string& Text, const void* Object);
  void RemString(const std::string& Text);
  void ClearAll() { FItems.clear(); }
  // The first MaxLen entries of List.
  void AssignList(const std::vector<std::string>& List);

  // Empties the list and reads History0 .. History<MaxLen-1>; "?" stands for
  // a single blank (an empty choice kept in the list); empty values are
  // skipped.
  void LoadFromIni(const TMemIniFile& Ini, const std::string& Section);
  void LoadFromIni(const std::string& FileName, const std::string& Section);
  // Writes every entry; a single-blank entry becomes "?", in the list too.
  void SaveToIni(TMemIniFile& Ini, const std::string& Section, bool Erase);
  // false when the file could not be written.
  bool SaveToIni(const std::string& FileName, const std::string& Section, bool Erase);

private:
  THistoryItems FItems;
  int FMaxLen = 15;
  bool FCaseSensitive = false;
};

// The caption of the menu item of entry Index: its number (Index + 1, in
// hexadecimal, as the item's hot key) and the entry; without hot keys every
// "&" of the entry is doubled so that it shows as itself.
std::string HistoryMenuCaption(int Index, const std::string& Text, bool ShowHotKeys);
// The entry index a menu caption stands for; -1 when it carries no number.
int HistoryIndexFromCaption(const std::string& Caption);

// --- Plain lists in an INI section --------------------------------------------
// An empty Prefix means "History". With Quotes, "#" in the file stands for a
// double quote.
//
// A missing section leaves List as it is. Otherwise List gets the non-empty
// values Prefix0 .. Prefix<Max-1> not yet in it; gaps do not stop the reading.
void LoadHistoryFromIniMax(const TMemIniFile& Ini, const std::string& Section,
                           const std::string& Prefix, std::vector<std::string>& List, int Max,
                           bool Quotes);
void LoadHistoryFromFileMax(const std::string& FileName, const std::string& Section,
                            const std::string& Prefix, std::vector<std::string>& List, int Max,
                            bool Quotes);
// Writes the first Max entries (the section erased first with Erase).
void SaveHistoryToIniMax(TMemIniFile& Ini, const std::string& Section, const std::string& Prefix,
                         bool Erase, const std::vector<std::string>& List, int Max, bool Quotes);
// false when the file could not be written.
bool SaveHistoryToFileMax(const std::string& FileName, const std::string& Section,
                          const std::string& Prefix, bool Erase,
                          const std::vector<std::string>& List, int Max, bool Quotes);
// Puts Text on top (an equal entry moves up and takes Text's spelling); the
// last entry goes when the list holds Max or more. Returns 0.
int AddToHistoryMax(std::vector<std::string>& List, const std::string& Text, int Max);
void RemoveFromHistory(std::vector<std::string>& List, const std::string& Text);

// --- Task-folder histories ---------------------------------------------------------
// An entry below the task folder (CurTaskDir) is kept relative to it.
//
// Removes Path from List and puts it on top relative to the task folder;
// RelPath receives that form.
void UpdateHistoryPath(THistoryList& List, const std::string& Path, std::string& RelPath);
// Refills List from Strings, skipping items with an object, so that the first
// remaining item ends on top.
void FillHistoryList(const THistoryItems& Strings, THistoryList& List);
// Path relative to the task folder (compared case-sensitively, as file names
// are): inserted with Obj at Pos (0 when Pos is
// negative) when Strings lacks it; moved to the top with Obj when it is
// further down and Pos is negative; otherwise nothing changes.
void InsertRecentPath(THistoryItems& Strings, const std::string& Path, int Pos, const void* Obj);
