#include "core/Neighbours.h"

#include <mutex>

namespace {

std::mutex gPlaceholderMutex;
TSelectPlaceholderHandler gSelectPlaceholder;

}  // namespace

bool CanUseTaskbarButton = false;
bool SoundOn = true;
bool IdleBackup = false;
int ZvInstance = 0;

void SetSelectPlaceholderHandler(TSelectPlaceholderHandler Handler) {
  std::lock_guard<std::mutex> lock(gPlaceholderMutex);
  gSelectPlaceholder = std::move(Handler);
}

bool HasSelectPlaceholderHandler() {
  std::lock_guard<std::mutex> lock(gPlaceholderMutex);
  return static_cast<bool>(gSelectPlaceholder);
}

std::string SelectPlaceholder(TPoint APos, TPhType Kind, const std::string& Action) {
  TSelectPlaceholderHandler handler;
  {
    std::lock_guard<std::mutex> lock(gPlaceholderMutex);
    handler = gSelectPlaceholder;
  }
  return handler ? handler(APos, Kind, Action) : std::string();
}

void SetTaskBarState(int State) { (void)State; }

void UpdateTaskBar(uint32_t Position, uint32_t MaxValue) {
  (void)Position;
  (void)MaxValue;
}
