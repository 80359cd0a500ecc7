/*
 * Picks a file dialog's filter entry and counts text lines, both by plain scans that keep no
 * state.
 */
#include "core/FormHelpers.h"

#include <string>

#include "core/StringUtils.h"

int GetFilterIndex(std::string_view Filter, std::string_view Ext) {
  int Pairs = 0;
  size_t At = 0;
  while (At < Filter.size()) {
    // Description, then masks.
    size_t Bar = Filter.find('|', At);
    At = Bar == std::string_view::npos ? Filter.size() : Bar + 1;
    Bar = Filter.find('|', At);
    const std::string_view Masks =
        Filter.substr(At, Bar == std::string_view::npos ? std::string_view::npos : Bar - At);
    At = Bar == std::string_view::npos ? Filter.size() : Bar + 1;
    ++Pairs;
    // Ext matches anywhere in the masks, so ".bu" fits "*.buj" too. With "Backup
    // tasks|*.buj|all|*.*", ".txt" fits neither pair and the result is 2.
    if (PosText(Ext, Masks) > 0) return Pairs;
  }
  return Pairs;
}

int LineCount(std::string_view Text) {
  int Count = 1;
  for (size_t At = Text.find("\r\n"); At != std::string_view::npos; At = Text.find("\r\n", At + 2)) {
    ++Count;
  }
  return Count;
}
