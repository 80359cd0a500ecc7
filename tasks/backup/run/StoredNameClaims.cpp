#include "tasks/backup/run/StoredNameClaims.h"

#include <functional>

bool TStoredNameClaims::Claim(std::string_view Name, std::string_view Source, std::string& Holder) {
  MakeRoom();
  const size_t Mask = FSlots.size() - 1;
  for (size_t At = std::hash<std::string_view>{}(Name) & Mask;; At = (At + 1) & Mask) {
    if (FSlots[At] == 0) break;
    const TClaim& Taken = FClaims[FSlots[At] - 1];
    if (NameOf(Taken) != Name) continue;
    Holder = FFolders[Taken.Folder];
    Holder += Text(Taken.OwnAt, Taken.OwnSize);
    return Holder == Source;
  }
  const size_t Slash = Source.rfind('/');
  const std::string_view Folder = Source.substr(0, Slash == std::string_view::npos ? 0 : Slash + 1);
  const std::string_view Own = Source.substr(Folder.size());
  // A walk claims the files of one folder after the other.
  if (FFolders.empty() || FFolders.back() != Folder) FFolders.emplace_back(Folder);
  TClaim& Claim = FClaims.emplace_back();
  Claim.NameAt = Keep(Name);
  Claim.NameSize = static_cast<uint32_t>(Name.size());
  Claim.OwnAt = Own == Name ? Claim.NameAt : Keep(Own);
  Claim.OwnSize = static_cast<uint32_t>(Own.size());
  Claim.Folder = static_cast<uint32_t>(FFolders.size() - 1);
  Place(static_cast<uint32_t>(FClaims.size() - 1));
  return true;
}

void TStoredNameClaims::Clear() {
  // Handed back, not kept: the next folder is mostly far smaller.
  std::string().swap(FChars);
  std::vector<TClaim>().swap(FClaims);
  std::vector<std::string>().swap(FFolders);
  std::vector<uint32_t>().swap(FSlots);
}

uint32_t TStoredNameClaims::Keep(std::string_view Text) {
  const auto At = static_cast<uint32_t>(FChars.size());
  FChars.append(Text);
  return At;
}

void TStoredNameClaims::MakeRoom() {
  constexpr size_t kFirstSlots = 64;
  if (2 * (FClaims.size() + 1) <= FSlots.size()) return;
  FSlots.assign(FSlots.empty() ? kFirstSlots : 2 * FSlots.size(), 0);
  for (uint32_t I = 0; I < FClaims.size(); ++I) Place(I);
}

void TStoredNameClaims::Place(uint32_t Index) {
  const size_t Mask = FSlots.size() - 1;
  size_t At = std::hash<std::string_view>{}(NameOf(FClaims[Index])) & Mask;
  while (FSlots[At] != 0) At = (At + 1) & Mask;
  FSlots[At] = Index + 1;
}
