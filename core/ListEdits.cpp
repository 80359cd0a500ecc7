/*
 * Turns a raw selection of list indices into a sorted, duplicate-free one and deletes the selected
 * entries in that order.
 */
#include "core/ListEdits.h"

#include <algorithm>
#include <functional>

std::vector<int> SortedSelection(std::vector<int> Selected, int Count, bool Descending) {
  std::erase_if(Selected, [Count](int I) { return I < 0 || I >= Count; });
  if (Descending)
    std::sort(Selected.begin(), Selected.end(), std::greater<int>());
  else
    std::sort(Selected.begin(), Selected.end());
  Selected.erase(std::unique(Selected.begin(), Selected.end()), Selected.end());
  return Selected;
}

int RemoveEntries(std::vector<std::string>& Items, std::vector<int> Selected, int Current,
                  std::vector<std::string>* Removed) {
  // Highest index first keeps the remaining indices valid: with 1 and 3 selected, erasing 3 leaves
  // entry 1 where it was.
  Selected = SortedSelection(std::move(Selected), static_cast<int>(Items.size()), true);
  for (int I : Selected) {
    if (Removed) Removed->push_back(std::move(Items[I]));
    Items.erase(Items.begin() + I);
  }
  if (Items.empty() || Current < 0) return -1;
  return std::clamp(Current, 0, static_cast<int>(Items.size()) - 1);
}
