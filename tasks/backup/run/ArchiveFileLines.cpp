/*
 * Collects file lines with their sizes and places, and plays them back in the order they were
 * added. Filled chunks of encoded records go to FStore, newer records wait in FOpen, and FPlaces
 * keeps the places apart as runs.
 */
#include "tasks/backup/run/ArchiveFileLines.h"

TArchiveFileLines::TArchiveFileLines(int64_t Limit, std::string Folder)
    : FStore(Limit, std::move(Folder)) {}

void TArchiveFileLines::Add(int Place, std::string_view Line, int64_t Size) {
  AppendSignedVarint(FOpen, Size);
  AppendText(FOpen, Line);
  // Tested after a whole record, so none is split and ForEach can decode each chunk alone.
  if (FOpen.size() >= kChunk) {
    FChunks.push_back(FStore.Append(FOpen));
    FOpen.clear();
  }
  // Places 3, 3, 5 are stored as (3, 2), (5, 1).
  if (FPlaces.empty() || FPlaces.back().first != Place)
    FPlaces.emplace_back(Place, 1);
  else
    ++FPlaces.back().second;
}

void TArchiveFileLines::ForEach(
    const std::function<void(int Place, std::string_view Line, int64_t Size)>& Each) const {
  auto Place = FPlaces.begin();
  size_t LeftOfPlace = Place == FPlaces.end() ? 0 : Place->second;
  std::string Chunk;
  const auto Lines = [&](const std::string& Bytes) {
    const char* P = Bytes.data();
    const char* End = P + Bytes.size();
    while (P < End) {
      const int64_t Size = ReadSignedVarint(P, End);
      const std::string_view Line = ReadText(P, End);
      while (LeftOfPlace == 0) LeftOfPlace = (++Place)->second;
      --LeftOfPlace;
      Each(Place->first, Line, Size);
    }
  };
  for (const uint64_t At : FChunks) {
    // Chunk is reused, so a Line passed to Each must not be kept after the call.
    FStore.Read(At, Chunk);
    Lines(Chunk);
  }
  Lines(FOpen);
}

void TArchiveFileLines::Clear() {
  FStore.Clear();
  std::vector<uint64_t>().swap(FChunks);
  std::string().swap(FOpen);
  std::vector<std::pair<int, size_t>>().swap(FPlaces);
}
