#pragma once
// The stored names taken in one destination folder, each with the source
// file that took it: two source files whose copies would carry the same
// name (a file and its packed form, two folders stored into one) must not
// overwrite each other's copy.
//
// A folder may hold a few hundred thousand files, and each is claimed
// before it is decided on: the names are kept in one block of characters,
// each claim in a few bytes beside it (the source's folder once per folder,
// the source's own name only where it differs from the stored one), and
// found through a table of their positions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStoredNameClaims {
public:
  // Claims Name for the source file Source (a full path). True when the
  // name was free or Source holds it already; otherwise false, and Holder
  // is the source that holds it.
  bool Claim(std::string_view Name, std::string_view Source, std::string& Holder);
  void Clear();
  size_t Size() const { return FClaims.size(); }

private:
  struct TClaim {
    uint32_t NameAt = 0, NameSize = 0;  // in FChars
    uint32_t OwnAt = 0, OwnSize = 0;    // the source's own name, in FChars
    uint32_t Folder = 0;                // the source's folder, in FFolders
  };
  std::string_view Text(uint32_t At, uint32_t Size) const {
    return std::string_view(FChars).substr(At, Size);
  }
  std::string_view NameOf(const TClaim& Claim) const { return Text(Claim.NameAt, Claim.NameSize); }
  uint32_t Keep(std::string_view Text);
  // Room for one more claim in the table, at most half of its slots taken.
  void MakeRoom();
  void Place(uint32_t Index);

  std::string FChars;
  std::vector<TClaim> FClaims;
  std::vector<std::string> FFolders;  // with their last "/"
  std::vector<uint32_t> FSlots;       // 1 + the index of a claim, 0 free; a power of two
};
