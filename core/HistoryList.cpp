/*
 * Keeps recent-entry lists in two forms: THistoryList, which carries its own length limit, case
 * rule and attached objects, and plain string vectors, whose callers pass the limit with each
 * call. A text's position is its age, so adding takes out an equal entry before inserting at the
 * front. The overloads that take a file name load the whole INI file into memory, hand it to the
 * overload for an open INI object and, when saving, write the whole file back with UpdateFile.
 * Only texts reach the file; attached objects do not. The task-folder functions make a path
 * relative to CurTaskDir before they store or compare it.
 */
#include "core/HistoryList.h"

#include <algorithm>
#include <cstdio>

#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/ZvSettings.h"

namespace {

// Bounds THistoryList only; the plain-list functions take whatever Max they are given.
constexpr int kMaxHistoryLen = 100;

std::string KeyPrefix(const std::string& Prefix) {
  return Prefix.empty() ? std::string(kHistoryKeyPrefix) : Prefix;
}

int IndexOfText(const std::vector<std::string>& List, const std::string& Text) {
  for (size_t i = 0; i < List.size(); ++i) {
    if (SameText(List[i], Text)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// --- THistoryList ------------------------------------------------------------------

void THistoryList::SetMaxLen(int Value) {
  if (Value < 1 || Value > kMaxHistoryLen) return;
  FMaxLen = Value;
  if (Count() > FMaxLen) FItems.resize(FMaxLen);
}

int THistoryList::IndexOf(const std::string& Text) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    const std::string& Entry = FItems[i].Text;
    if (FCaseSensitive ? Entry == Text : SameText(Entry, Text)) return static_cast<int>(i);
  }
  return -1;
}

void THistoryList::AddStringObject(const std::string& Text, const void* Object) {
  if (Text.empty()) return;
  int Index = IndexOf(Text);
  if (Index >= 0) FItems.erase(FItems.begin() + Index);
  FItems.insert(FItems.begin(), THistoryItem{Text, Object});
  // At most one entry was added, so one removal is enough: with a limit of 15, a new text makes 16
  // and the oldest goes, while a repeated text was erased above and leaves the count unchanged.
  if (Count() > FMaxLen) FItems.pop_back();
}

void THistoryList::RemString(const std::string& Text) {
  int Index = IndexOf(Text);
  if (Index >= 0) FItems.erase(FItems.begin() + Index);
}

// Entries are taken as they come: unlike AddStringObject, this neither skips empty texts nor
// merges equal ones.
void THistoryList::AssignList(const std::vector<std::string>& List) {
  FItems.clear();
  for (const std::string& Text : List) {
    if (Count() >= FMaxLen) break;
    FItems.push_back(THistoryItem{Text, nullptr});
  }
}

void THistoryList::LoadFromIni(const TMemIniFile& Ini, const std::string& Section) {
  FItems.clear();
  for (int i = 0; i < FMaxLen; ++i) {
    std::string Value = Ini.ReadString(Section, kHistoryKeyPrefix + std::to_string(i), "");
    // The INI loader trims values, so a stored blank would come back empty and be skipped below;
    // "?" survives the trimming.
    if (Value == "?") Value = " ";
    if (!Value.empty()) FItems.push_back(THistoryItem{Value, nullptr});
  }
}

void THistoryList::LoadFromIni(const std::string& FileName, const std::string& Section) {
  auto Ini = TUnicodeIniFile::CreateForRead(FileName);
  LoadFromIni(*Ini, Section);
}

void THistoryList::SaveToIni(TMemIniFile& Ini, const std::string& Section, bool Erase) {
  // Without Erase, keys beyond the current count stay: saving 3 entries over 5 leaves History3 and
  // History4 to be loaded next time.
  if (Erase) Ini.EraseSection(Section);
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].Text == " ") FItems[i].Text = "?";
    Ini.WriteString(Section, kHistoryKeyPrefix + std::to_string(i), FItems[i].Text);
  }
}

bool THistoryList::SaveToIni(const std::string& FileName, const std::string& Section, bool Erase) {
  // Read mode only keeps the destructor from writing; the explicit UpdateFile below does the
  // saving, so its result can be returned. Loading first preserves the file's other sections. An
  // existing file that cannot be read throws EStreamError instead of giving false.
  auto Ini = TUnicodeIniFile::CreateForRead(FileName);
  SaveToIni(*Ini, Section, Erase);
  return Ini->UpdateFile();
}

std::string HistoryMenuCaption(int Index, const std::string& Text, bool ShowHotKeys) {
  char Number[16];
  // Index 9 gives "&a " and index 15 gives "&10 ", where the hot key is just the "1".
  std::snprintf(Number, sizeof Number, "&%x ", Index + 1);
  std::string Caption = Number;
  for (char C : Text) {
    if (C == '&' && !ShowHotKeys) Caption += '&';
    Caption += C;
  }
  return Caption;
}

int HistoryIndexFromCaption(const std::string& Caption) {
  std::string Number = Caption.substr(0, Caption.find(' '));
  size_t Amp = Number.find('&');
  if (Amp != std::string::npos) Number.erase(Amp, 1);
  // Seven hexadecimal digits reach at most 0xFFFFFFF, which fits an int; an eighth could overflow
  // N.
  if (Number.empty() || Number.size() > 7) return -1;
  int N = 0;
  for (char C : Number) {
    int Digit;
    if (C >= '0' && C <= '9') {
      Digit = C - '0';
    } else if (C >= 'a' && C <= 'f') {
      Digit = C - 'a' + 10;
    } else if (C >= 'A' && C <= 'F') {
      Digit = C - 'A' + 10;
    } else {
      return -1;
    }
    N = N * 16 + Digit;
  }
  // Undoes the + 1 of HistoryMenuCaption: "&10 name" gives 16, hence index 15. A number of 0
  // stands for no entry.
  return N > 0 ? N - 1 : -1;
}

// --- Plain lists ---------------------------------------------------------------------

void LoadHistoryFromIniMax(const TMemIniFile& Ini, const std::string& Section,
                           const std::string& Prefix, std::vector<std::string>& List, int Max,
                           bool Quotes) {
  // SectionExists wants at least one key, so a section that is empty or holds only comments also
  // leaves List untouched.
  if (!Ini.SectionExists(Section)) return;
  List.clear();
  std::string Keys = KeyPrefix(Prefix);
  for (int i = 0; i < Max; ++i) {
    std::string Value = Ini.ReadString(Section, Keys + std::to_string(i), "");
    if (Value.empty()) continue;
    if (Quotes) Value = ReplaceChar(Value, U'#', U'"');
    // Compared after the quotes are restored and without regard to case, so the first spelling,
    // the most recent one, is kept.
    if (IndexOfText(List, Value) >= 0) continue;
    List.push_back(Value);
  }
}

void LoadHistoryFromFileMax(const std::string& FileName, const std::string& Section,
                            const std::string& Prefix, std::vector<std::string>& List, int Max,
                            bool Quotes) {
  auto Ini = TUnicodeIniFile::CreateForRead(FileName);
  LoadHistoryFromIniMax(*Ini, Section, Prefix, List, Max, Quotes);
}

void SaveHistoryToIniMax(TMemIniFile& Ini, const std::string& Section, const std::string& Prefix,
                         bool Erase, const std::vector<std::string>& List, int Max, bool Quotes) {
  if (Erase) Ini.EraseSection(Section);
  std::string Keys = KeyPrefix(Prefix);
  // A Max of zero or less writes nothing, yet with Erase the old section is already gone.
  int N = std::min(Max, static_cast<int>(List.size()));
  for (int i = 0; i < N; ++i) {
    std::string Value = Quotes ? ReplaceChar(List[i], U'"', U'#') : List[i];
    Ini.WriteString(Section, Keys + std::to_string(i), Value);
  }
}

bool SaveHistoryToFileMax(const std::string& FileName, const std::string& Section,
                          const std::string& Prefix, bool Erase,
                          const std::vector<std::string>& List, int Max, bool Quotes) {
  auto Ini = TUnicodeIniFile::CreateForRead(FileName);
  SaveHistoryToIniMax(*Ini, Section, Prefix, Erase, List, Max, Quotes);
  return Ini->UpdateFile();
}

int AddToHistoryMax(std::vector<std::string>& List, const std::string& Text, int Max) {
  if (Text.empty()) return 0;
  int Index = IndexOfText(List, Text);
  if (Index < 0) {
    // Room is made before the insertion, and by one entry only: a list already longer than Max
    // keeps its length rather than shrinking to Max.
    if (!List.empty() && static_cast<int>(List.size()) >= Max) List.pop_back();
    List.insert(List.begin(), Text);
    return 0;
  }
  List.erase(List.begin() + Index);
  List.insert(List.begin(), Text);
  return 0;
}

void RemoveFromHistory(std::vector<std::string>& List, const std::string& Text) {
  if (Text.empty()) return;
  int Index = IndexOfText(List, Text);
  if (Index >= 0) List.erase(List.begin() + Index);
}

// --- Task-folder histories ---------------------------------------------------------

void UpdateHistoryPath(THistoryList& List, const std::string& Path, std::string& RelPath) {
  // AddString drops only an entry equal to the relative form, so the full form must be removed
  // here or the same file would be listed twice.
  List.RemString(Path);
  RelPath = MakeRelativePath(CurTaskDir, Path);
  List.AddString(RelPath);
}

void FillHistoryList(const THistoryItems& Strings, THistoryList& List) {
  List.ClearAll();
  // Each AddString goes on top, so walking backwards keeps the order: A, B, C are added as C, B, A
  // and A ends first. Beyond MaxLen, the items at the end of Strings are the ones lost.
  for (auto It = Strings.rbegin(); It != Strings.rend(); ++It) {
    if (It->Object == nullptr) List.AddString(It->Text);
  }
}

void InsertRecentPath(THistoryItems& Strings, const std::string& Path, int Pos, const void* Obj) {
  std::string RelPath = MakeRelativePath(CurTaskDir, Path);
  auto It = std::find_if(Strings.begin(), Strings.end(),
                         [&](const THistoryItem& Item) { return Item.Text == RelPath; });
  if (It == Strings.end()) {
    // A Pos past the end appends: 9 with 4 items becomes 4. Strings has no length limit here.
    size_t At = Pos < 0 ? 0 : std::min(static_cast<size_t>(Pos), Strings.size());
    Strings.insert(Strings.begin() + At, THistoryItem{RelPath, Obj});
    return;
  }
  // An item already on top keeps its old object; Obj is not stored then.
  if (It == Strings.begin() || Pos >= 0) return;
  Strings.erase(It);
  Strings.insert(Strings.begin(), THistoryItem{RelPath, Obj});
}
