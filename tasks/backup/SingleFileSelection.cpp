/*
 * Turns the "|"-separated filter text of a source entry into file names and back, lists a folder's
 * files in sorted order, and merges chosen names into a list without repeats.
 */
#include "tasks/backup/SingleFileSelection.h"

#include <algorithm>

#include "core/FileScan.h"
#include "core/PathUtils.h"

std::vector<std::string> SplitFileList(const std::string& FilterText) {
  std::vector<std::string> Names;
  size_t Start = 0;
  while (Start <= FilterText.size()) {
    // A missing bar gives npos, which the minimum clamps to the text's length; Start then lands
    // one past it and ends the loop. Empty pieces are dropped, so "a||b" gives a and b.
    const size_t Bar = std::min(FilterText.find('|', Start), FilterText.size());
    if (Bar > Start) Names.push_back(FilterText.substr(Start, Bar - Start));
    Start = Bar + 1;
  }
  return Names;
}

std::string JoinFileList(const std::vector<std::string>& Names) {
  std::string Text;
  for (const std::string& Name : Names) {
    if (!Text.empty()) Text += '|';
    Text += Name;
  }
  return Text;
}

std::vector<std::string> FilesOfDirectory(const std::string& Dir) {
  std::vector<std::string> Names;
  TSearchRec Rec;
  if (FindFirst(AddPathDelimiter(Dir) + "*", faAnyFile, Rec) != 0) return Names;
  do {
    if ((Rec.Attr & faDirectory) == 0) Names.push_back(Rec.Name);
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  std::sort(Names.begin(), Names.end());
  return Names;
}

void AddFileNames(std::vector<std::string>& List, const std::vector<std::string>& Chosen) {
  for (const std::string& Name : Chosen)
    if (std::find(List.begin(), List.end(), Name) == List.end()) List.push_back(Name);
}
