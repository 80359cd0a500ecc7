#pragma once
// Streams that behave the way real ones may, for the tests of their readers.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/Streams.h"

namespace zvtest {

// Hands out at most PerRead bytes a call, as pipes and network streams do.
class TTrickleStream : public TMemoryStream {
public:
  explicit TTrickleStream(std::string bytes, int64_t perRead = 3)
      : TMemoryStream(std::move(bytes)), perRead_(perRead) {}
  int64_t Read(void* buffer, int64_t count) override {
    return TMemoryStream::Read(buffer, std::min(count, perRead_));
  }

private:
  int64_t perRead_;
};

}  // namespace zvtest
