#pragma once
// Editing a list whose entries the user selects and moves in a list editor:
// the selected entries move by one place as a block, and removing them
// leaves a sensible entry current.
#include <string>
#include <vector>

// Moves the entries at Selected (indices in any order) up by one place.
// Entries already at the top stay, and so does every selected entry right
// below them. Returns the new places of the moved entries, ascending.
std::vector<int> MoveEntriesUp(std::vector<std::string>& Items, std::vector<int> Selected);
// The mirror image: down by one place; returns the new places descending
// (the entry furthest down first).
std::vector<int> MoveEntriesDown(std::vector<std::string>& Items, std::vector<int> Selected);

// Removes the entries at Selected and returns the entry to make current: the
// place Current had, or the new last entry when that lies beyond the end;
// -1 when the list is empty or no entry was current. Removed receives the removed entries, last
// first. Indices outside the list are ignored.
int RemoveEntries(std::vector<std::string>& Items, std::vector<int> Selected, int Current,
                  std::vector<std::string>* Removed = nullptr);
