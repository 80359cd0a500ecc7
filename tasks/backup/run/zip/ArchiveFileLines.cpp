/*
 * Stores each line as one record, its size ahead of its text, and the places apart as run lengths,
 * which the replay counts down to give each line its place.
 */
#include "tasks/backup/run/zip/ArchiveFileLines.h"

TArchiveFileLines::TArchiveFileLines(int64_t Limit, std::string Folder)
    : FLines(Limit, std::move(Folder)) {}

void TArchiveFileLines::Add(int Place, std::string_view Line, int64_t Size) {
  std::string Record;
  AppendSignedVarint(Record, Size);
  Record += Line;
  FLines.Append(Record);
  // Lines at places 5, 5, 7 are kept as (5, 2), (7, 1).
  if (FPlaces.empty() || FPlaces.back().first != Place)
    FPlaces.emplace_back(Place, 1);
  else
    ++FPlaces.back().second;
}

void TArchiveFileLines::ForEach(
    const std::function<void(int Place, std::string_view Line, int64_t Size)>& Each) const {
  auto Place = FPlaces.begin();
  // Without places there are no records either, so end() is neither read nor advanced.
  size_t LeftOfPlace = Place == FPlaces.end() ? 0 : Place->second;
  FLines.ForEach([&](std::string_view Record) {
    const char* P = Record.data();
    const int64_t Size = ReadSignedVarint(P, Record.data() + Record.size());
    while (LeftOfPlace == 0) LeftOfPlace = (++Place)->second;
    --LeftOfPlace;
    Each(Place->first, Record.substr(static_cast<size_t>(P - Record.data())), Size);
  });
}

void TArchiveFileLines::Clear() {
  FLines.Clear();
  // The swap also gives back the capacity, which clear() would keep.
  std::vector<std::pair<int, size_t>>().swap(FPlaces);
}
