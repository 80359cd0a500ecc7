/*
 * Keeps the list of tasks and comment lines behind a task page, with its selection and focus.
 * FItems and FSelected run in parallel, one flag per entry, and FFocus is an index or -1; a method
 * that inserts, removes or reorders entries has to bring all three along. Entries store short
 * names, which FullName expands, and searches compare the expanded form. Methods that hand out
 * task files skip comments, and the list can also be passed through a history list and read back.
 */
#include "app/logic/TaskPageList.h"

#include <algorithm>
#include <utility>

#include "core/HistoryList.h"
#include "core/ListEdits.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"

namespace {

// The check box of the "Remove all" question adds this to the answer.
constexpr int kConfirmBoxTicked = 256;

// A comment is one line of the list.
std::string OneLine(const std::string& Text) {
  // The pair "\r\n" goes first, so that it leaves one blank instead of two.
  return ReplaceLineBreaks(ReplaceChar(ReplaceAllText(Text, "\r\n", " "), U'\n', U' '), U' ');
}

}  // namespace

bool RemoveAllConfirmed(int Answer) { return Answer == kConfirmBoxTicked; }

TTaskPageList::TTaskPageList(std::string Ext) : FExt(std::move(Ext)) {}

// Old indexes mean nothing in the new list, so selection and focus are dropped.
void TTaskPageList::Assign(const TTaskList& Items) {
  FItems = Items;
  FSelected.assign(FItems.size(), false);
  FFocus = -1;
}

bool TTaskPageList::IsComment(int Index) const {
  return Index >= 0 && Index < Count() && FItems[Index].Comment;
}

std::string TTaskPageList::FullName(int Index) const {
  if (Index < 0 || Index >= Count() || FItems[Index].Comment) return {};
  return MakeTaskFileName(FItems[Index].Name, FExt);
}

// Both sides are expanded by MakeTaskFileName, so a name stored relative to the task folder is
// found by its full path. Comments are skipped even if their text equals a task name.
int TTaskPageList::IndexOfTask(const std::string& File) const {
  if (File.empty()) return -1;
  const std::string Wanted = MakeTaskFileName(File, FExt);
  for (int I = 0; I < Count(); ++I) {
    if (!FItems[I].Comment && FullName(I) == Wanted) return I;
  }
  return -1;
}

std::vector<int> TTaskPageList::Selection() const {
  std::vector<int> Result;
  for (int I = 0; I < Count(); ++I) {
    if (FSelected[I]) Result.push_back(I);
  }
  return Result;
}

int TTaskPageList::SelectedCount() const {
  return static_cast<int>(std::count(FSelected.begin(), FSelected.end(), true));
}

bool TTaskPageList::IsSelected(int Index) const {
  return Index >= 0 && Index < Count() && FSelected[Index];
}

// Replaces the selection. Indexes out of range are ignored, and such a focus becomes -1; the focus
// need not be among the selected entries.
void TTaskPageList::Select(const std::vector<int>& Indexes, int Focus) {
  FSelected.assign(FItems.size(), false);
  for (int I : Indexes) {
    if (I >= 0 && I < Count()) FSelected[I] = true;
  }
  FFocus = Focus >= 0 && Focus < Count() ? Focus : -1;
}

void TTaskPageList::SelectOnly(int Index) {
  if (Index < 0 || Index >= Count()) {
    Select({}, -1);
    return;
  }
  Select({Index}, Index);
}

// Brings flags and focus back in line with the number of entries: new entries at the end start
// unselected, and surplus flags are cut off.
void TTaskPageList::Clamp() {
  FSelected.resize(FItems.size(), false);
  if (FFocus >= Count()) FFocus = -1;
}

int TTaskPageList::SelectCurrent(const std::string& Current) {
  int Index = IndexOfTask(Current);
  // Runs only when Current was not found and stops at the first task. A list of comments alone
  // leaves -1, which clears the selection.
  for (int I = 0; Index < 0 && I < Count(); ++I) {
    if (!FItems[I].Comment) Index = I;
  }
  SelectOnly(Index);
  return Index;
}

// A new file goes in at Pos, limited to the list's end, or at the top for a negative Pos. A file
// already listed is not doubled: it stays put for a Pos of 0 or more and moves to the top for a
// negative one. Returns where the entry stands.
int TTaskPageList::InsertPath(const std::string& File, int Pos) {
  const int Found = IndexOfTask(File);
  if (Found < 0) {
    const int At = Pos < 0 ? 0 : std::min(Pos, Count());
    FItems.insert(FItems.begin() + At, {MakeRelativePath(CurTaskDir, File), false});
    FSelected.insert(FSelected.begin() + At, false);
    // The focus stays on its entry, which has just moved down by one.
    if (FFocus >= At) ++FFocus;
    return At;
  }
  if (Found == 0 || Pos >= 0) return Found;
  // Moved to the top; selection and focus travel with the entries.
  std::rotate(FItems.begin(), FItems.begin() + Found, FItems.begin() + Found + 1);
  const bool WasSelected = FSelected[Found];
  FSelected.erase(FSelected.begin() + Found);
  FSelected.insert(FSelected.begin(), WasSelected);
  // With Found 2, the entries A B C become C A B: a focus on B goes from 1 to 2, one on C goes to
  // 0, and one behind Found stays.
  if (FFocus == Found) {
    FFocus = 0;
  } else if (FFocus >= 0 && FFocus < Found) {
    ++FFocus;
  }
  return 0;
}

// Returns the first file. A single file goes in before the focused entry, or stays where it is if
// already listed; several go to the top.
std::string TTaskPageList::OpenFiles(const std::vector<std::string>& Files,
                                     THistoryList* Recent) {
  if (Files.empty()) return {};
  if (Files.size() == 1) {
    InsertPath(Files[0], FFocus < 0 ? 0 : FFocus);
    return Files[0];
  }
  // From the last to the first, so that they stand at the top in the
  // dialog's order.
  for (size_t I = Files.size(); I-- > 0;) {
    InsertPath(Files[I], -1);
    // File 0 is not added to Recent here; it is only returned.
    if (I > 0 && Recent != nullptr) {
      std::string Relative;
      UpdateHistoryPath(*Recent, Files[I], Relative);
    }
  }
  return Files[0];
}

int TTaskPageList::InsertComment(const std::string& Text) {
  // The comment goes in before the focused entry, or at the end when nothing has the focus.
  const int At = FFocus < 0 ? Count() : FFocus;
  FItems.insert(FItems.begin() + At, {OneLine(Text), true});
  FSelected.insert(FSelected.begin() + At, false);
  if (FFocus >= At) ++FFocus;
  return At;
}

bool TTaskPageList::EditComment(int Index, const std::string& Text) {
  if (!IsComment(Index)) return false;
  FItems[Index].Name = OneLine(Text);
  return true;
}

// Comments keep their places and divide the list into blocks sorted separately: C, A, comment, D,
// B becomes A, C, comment, B, D. Afterwards only the focused entry is selected.
void TTaskPageList::SortBlocks() {
  // Sorts positions, so that the focused entry is found again even among
  // equal names.
  std::vector<int> Order(FItems.size());
  for (int I = 0; I < Count(); ++I) Order[I] = I;
  auto Begin = Order.begin();
  while (Begin != Order.end()) {
    auto End = std::find_if(Begin, Order.end(), [&](int I) { return FItems[I].Comment; });
    std::stable_sort(Begin, End, [&](int A, int B) {
      return CompareText(FItems[A].Name, FItems[B].Name) < 0;
    });
    // Steps over the comment that ended the block. At the end of the list there is nothing to step
    // over, and End + 1 would be out of range.
    Begin = End == Order.end() ? End : End + 1;
  }
  TTaskList Sorted;
  int NewFocus = -1;
  for (int I : Order) {
    if (I == FFocus) NewFocus = static_cast<int>(Sorted.size());
    Sorted.push_back(FItems[I]);
  }
  FItems = std::move(Sorted);
  SelectOnly(NewFocus);
}

// Only the sign of Step counts. The positions returned by the move become the new selection, and
// the first of them gets the focus.
void TTaskPageList::MoveSelected(int Step) {
  if (Step == 0 || SelectedCount() == 0) return;
  const std::vector<int> Moved =
      Step < 0 ? MoveEntriesUp(FItems, Selection()) : MoveEntriesDown(FItems, Selection());
  Select(Moved, Moved.front());
}

// Returns the task now standing where the first removed entry was, or the last one if the list
// became shorter. Removing 1 and 3 of five entries gives the former entry 2; removing 3 and 4
// gives entry 2 as well. Empty when the list is empty or a comment stands there. Nothing is
// selected afterwards.
std::string TTaskPageList::RemoveSelected() {
  const std::vector<int> Gone = Selection();
  if (Gone.empty()) return {};
  const int First = Gone.front();
  TTaskList Kept;
  for (int I = 0; I < Count(); ++I) {
    if (!FSelected[I]) Kept.push_back(FItems[I]);
  }
  FItems = std::move(Kept);
  FSelected.assign(FItems.size(), false);
  FFocus = -1;
  if (FItems.empty()) return {};
  return FullName(std::min(First, Count() - 1));
}

void TTaskPageList::Clear() {
  FItems.clear();
  FSelected.clear();
  FFocus = -1;
}

std::vector<std::string> TTaskPageList::SelectedTaskFiles() const {
  std::vector<std::string> Files;
  for (int I : Selection()) {
    if (!FItems[I].Comment) Files.push_back(FullName(I));
  }
  return Files;
}

// Uses the selection only when more than one entry is selected, otherwise Current. Comments count
// towards that number but are left out of the result, so a task and a comment give one name.
std::string TTaskPageList::SchedulerTaskList(const std::string& Current) const {
  std::vector<std::string> Files;
  if (SelectedCount() > 1) {
    Files = SelectedTaskFiles();
  } else if (!Current.empty()) {
    Files.push_back(Current);
  }
  std::string List;
  for (const std::string& File : Files) {
    if (!List.empty()) List += ",";
    // A name with a comma needs quotes, as the comma also separates the names.
    List += QuoteIfNeeded(File, " ,");
  }
  return List;
}

// The name comes from Current alone, "Zv-Bu-daily" for "daily.buj", while task list and
// description follow the selection in list order.
TTaskPageList::TMultiShortcut TTaskPageList::MultiShortcut(const std::string& Current) const {
  TMultiShortcut Shortcut;
  Shortcut.Name = "Zv-Bu-" + RemoveFileExt(ExtractFileName(Current));
  std::string Names;
  for (const std::string& File : SelectedTaskFiles()) {
    if (!Shortcut.TaskList.empty()) Shortcut.TaskList += " ";
    Shortcut.TaskList += QuoteIfNeeded(File, "");
    if (!Names.empty()) Names += ", ";
    Names += RemoveFileExt(ExtractFileName(File));
  }
  Shortcut.Description = _("Backup: ") + Names;
  return Shortcut;
}

void TTaskPageList::MirrorHistory(THistoryList& History) {
  THistoryItems Entries;
  for (const TTaskListItem& Item : FItems) {
    // A comment carries this object's address and a task a null pointer, which tells the two apart
    // in the history items.
    Entries.push_back({Item.Name, Item.Comment ? this : nullptr});
  }
  FillHistoryList(Entries, History);
  // The list is rebuilt from what the history now holds, and Assign drops selection and focus.
  TTaskList Items;
  for (const THistoryItem& Entry : History.Items()) Items.push_back({Entry.Text, false});
  Assign(Items);
}
