#pragma once
// A gzip copy as the program writes it, proven with this process's key:
// what a renamed copy or a security copy of the program holds, with the
// stored name of choice. A program run by a test proves with the key of
// its own state; CopyOwnNamesKey makes it this process's.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/Streams.h"
#include "engine/GzFormats.h"
#include "engine/ZLibEx.h"
#include "platform/OwnNames.h"

namespace zvtest {

inline std::string OwnGzCopy(const std::string& Stored, const std::string& Data, uint32_t Time) {
  TMemoryStream Out;
  std::string Message;
  WriteGzHeader(Out, Stored, Time, -1, Message);
  const int64_t HeaderEnd = Out.GetPosition();
  {
    TZCompressionStream Deflater(Out, zcDefault, -15);
    Deflater.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    Deflater.Finish();
  }
  const int64_t Body = Out.GetPosition() - HeaderEnd;
  WriteGzTrailer(Out, Crc32(0, Data.data(), static_cast<int64_t>(Data.size())), Body,
                 static_cast<int64_t>(Data.size()), Message);
  return Out.ToString();
}

// This process's key as the key of the state folder StateHome (what
// XDG_STATE_HOME names for the program).
inline void CopyOwnNamesKey(const std::string& StateHome) {
  namespace fs = std::filesystem;
  fs::create_directories(StateHome + "/Zembra6");
  fs::copy_file(OwnNamesKeyFile(), StateHome + "/Zembra6/own-names.key",
                fs::copy_options::overwrite_existing);
}

}  // namespace zvtest
