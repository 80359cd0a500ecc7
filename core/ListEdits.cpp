#include "core/ListEdits.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Sorted in Order, duplicates and indices outside the list dropped.
template <class TOrder>
std::vector<int> Normalised(std::vector<int> Selected, int Count, TOrder Order) {
  std::erase_if(Selected, [Count](int I) { return I < 0 || I >= Count; });
  std::sort(Selected.begin(), Selected.end(), Order);
  Selected.erase(std::unique(Selected.begin(), Selected.end()), Selected.end());
  return Selected;
}

}  // namespace

std::vector<int> MoveEntriesUp(std::vector<std::string>& Items, std::vector<int> Selected) {
  Selected = Normalised(std::move(Selected), static_cast<int>(Items.size()), std::less<int>());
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

std::vector<int> MoveEntriesDown(std::vector<std::string>& Items, std::vector<int> Selected) {
  Selected = Normalised(std::move(Selected), static_cast<int>(Items.size()), std::greater<int>());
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

int RemoveEntries(std::vector<std::string>& Items, std::vector<int> Selected, int Current,
                  std::vector<std::string>* Removed) {
  Selected = Normalised(std::move(Selected), static_cast<int>(Items.size()), std::greater<int>());
  for (int I : Selected) {
    if (Removed) Removed->push_back(std::move(Items[I]));
    Items.erase(Items.begin() + I);
  }
  if (Items.empty() || Current < 0) return -1;
  return std::clamp(Current, 0, static_cast<int>(Items.size()) - 1);
}
