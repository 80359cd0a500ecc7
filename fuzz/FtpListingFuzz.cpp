// Directory listings as a server sends them: every line through the LIST
// parser (Unix and DOS styles), the MLSD parser and the MLSx time stamps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/FtpListing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TFtpListItem item;
    std::string type;
    ParseListLine(line, item);
    ParseMlsdLine(line, item, type);
    TDateTime utc = 0;
    if (ParseMlsxTime(line, utc)) FormatMlsxTime(utc);
    start = end + 1;
  }
  return 0;
}
