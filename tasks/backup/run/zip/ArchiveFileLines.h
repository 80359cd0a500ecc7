#pragma once
// The "Copied" lines of the files of a folder's archive (methods 6 and 7),
// each with its file's size and its place in the log: written once the
// archive is in place, dropped (with the files' counts) when it is not. A
// folder may hold a million files: the lines wait in a record queue (a
// scratch file past its limit), and a run of lines with
// nothing between them in the log shares one place (TTaskLog::OpenPlace
// with the last place), so that memory stays the same whatever the count.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/RecordStore.h"

class TArchiveFileLines {
public:
  // Limit: the bytes of lines kept in memory; Folder: where the scratch
  // file goes (empty: the program's private temporary folder).
  explicit TArchiveFileLines(int64_t Limit = int64_t(4) << 20, std::string Folder = "");

  void Add(int Place, std::string_view Line, int64_t Size);
  bool Empty() const { return FPlaces.empty(); }
  // The place of the last line, -1 when there is none.
  int LastPlace() const { return FPlaces.empty() ? -1 : FPlaces.back().first; }
  // Every line in order, with its place and size.
  void ForEach(const std::function<void(int Place, std::string_view Line, int64_t Size)>& Each) const;
  void Clear();

private:
  TRecordQueue FLines;  // each line after its file's size
  // Each place with the number of its lines, in order.
  std::vector<std::pair<int, size_t>> FPlaces;
};
