/*
 * Cuts a configuration line into key and value, trimming the line first and then each part.
 */
#include "platform/KeyValueLines.h"

namespace {

constexpr char kBlanks[] = " \t\r";

}  // namespace

std::string TrimBlanks(const std::string& Text) {
  const size_t first = Text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const size_t last = Text.find_last_not_of(kBlanks);
  return Text.substr(first, last - first + 1);
}

bool SplitKeyValueLine(const std::string& Line, std::string& Key, std::string& Value) {
  const std::string line = TrimBlanks(Line);
  if (line.empty() || line[0] == '#') return false;
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  // An empty key is accepted: "=x" gives "" and "x". Key and Value are untouched when the result
  // is false.
  Key = TrimBlanks(line.substr(0, equals));
  Value = TrimBlanks(line.substr(equals + 1));
  return true;
}
