/*
 * Checks reading a whole block from a stream that hands out its data in small pieces: ReadFull
 * reports how many bytes it got, and ReadBuffer throws when that is fewer than wanted.
 */
#include "core/Streams.h"

#include <gtest/gtest.h>

#include "support/TestStreams.h"

namespace {

TEST(StreamTest, ShortReadsAreNotTheEnd) {
  struct Case {
    const char* what;
    int64_t position, want, got;
  };
  // From position 4, ten wanted bytes yield the six left, 456789. Wanting nothing counts as a
  // complete read.
  const Case cases[] = {
      {"all in one call", 0, 10, 10},
      {"up to the end", 4, 10, 6},
      {"at the end", 10, 4, 0},
      {"nothing wanted", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::TTrickleStream stream("0123456789", 3);
    stream.SetPosition(c.position);
    std::string buffer(static_cast<size_t>(c.want), '-');
    ASSERT_EQ(stream.ReadFull(buffer.data(), c.want), c.got);
    EXPECT_EQ(buffer.substr(0, static_cast<size_t>(c.got)),
              std::string("0123456789").substr(static_cast<size_t>(c.position),
                                               static_cast<size_t>(c.got)));
    // ReadFull has moved the position, so it is set back before the second read.
    stream.SetPosition(c.position);
    if (c.got == c.want) {
      EXPECT_NO_THROW(stream.ReadBuffer(buffer.data(), c.want));
    } else {
      EXPECT_THROW(stream.ReadBuffer(buffer.data(), c.want), EReadError);
    }
  }
}

}  // namespace
