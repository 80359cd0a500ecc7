#pragma once
// Editing a list whose entries the user selects and moves in a list editor:
// the selected entries move by one place as a block, and removing them
// leaves a sensible entry current.
#include <string>
#include <utility>
#include <vector>

// Selected sorted (ascending, or descending), duplicates and indices
// outside a list of Count entries dropped.
std::vector<int> SortedSelection(std::vector<int> Selected, int Count, bool Descending);

// Moves the entries at Selected (indices in any order) up by one place.
// Entries already at the top stay, and so does every selected entry right
// below them. Returns the new places of the moved entries, ascending.
template <class T>
std::vector<int> MoveEntriesUp(std::vector<T>& Items, std::vector<int> Selected) {
  Selected = SortedSelection(std::move(Selected), static_cast<int>(Items.size()), false);
  // K is the first place an entry may still move into.
  int K = 0;
  for (int& C : Selected) {
    if (C > K) {
      std::swap(Items[C], Items[C - 1]);
      --C;
    }
    if (C == K) ++K;
  }
  return Selected;
}

// The mirror image: down by one place; returns the new places descending
// (the entry furthest down first).
template <class T>
std::vector<int> MoveEntriesDown(std::vector<T>& Items, std::vector<int> Selected) {
  Selected = SortedSelection(std::move(Selected), static_cast<int>(Items.size()), true);
  int K = static_cast<int>(Items.size()) - 1;
  for (int& C : Selected) {
    if (C < K) {
      std::swap(Items[C], Items[C + 1]);
      ++C;
    }
    if (C == K) --K;
  }
  return Selected;
}

// Removes the entries at Selected and returns the entry to make current: the
// place Current had, or the new last entry when that lies beyond the end;
// -1 when the list is empty or no entry was current. Removed receives the removed entries, last
// first. Indices outside the list are ignored.
int RemoveEntries(std::vector<std::string>& Items, std::vector<int> Selected, int Current,
                  std::vector<std::string>* Removed = nullptr);
