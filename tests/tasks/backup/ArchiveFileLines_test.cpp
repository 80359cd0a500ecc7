#include "tasks/backup/run/zip/ArchiveFileLines.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/TestSupport.h"

namespace {

// Every line comes back in order with its place and size, whether the
// lines stay in memory or went to the scratch file, across the chunks they
// are packed in; and again after a Clear.
TEST(ArchiveFileLinesTest, LinesComeBackInOrderWithTheirPlaces) {
  struct Case {
    const char* what;
    int64_t limit;
  };
  for (const Case c : {Case{"in memory", int64_t(64) << 20}, Case{"scratch file", 64 << 10}}) {
    SCOPED_TRACE(c.what);
    zvtest::TempDir tmp;
    TArchiveFileLines Lines(c.limit, tmp.path());
    for (int Round = 0; Round < 2; ++Round) {
      std::vector<std::tuple<int, std::string, int64_t>> Expected;
      for (int I = 0; I < 30000; ++I) {
        // Places change now and then; a long line now and then.
        const int Place = I / 700 + Round;
        std::string Line = "Copied: f" + std::to_string(I) + (I % 997 == 0 ? std::string(5000, 'x') : "");
        const int64_t Size = I % 3 == 0 ? (int64_t(I) << 33) : -I;
        Expected.emplace_back(Place, Line, Size);
        Lines.Add(Place, Line, Size);
      }
      EXPECT_EQ(Lines.LastPlace(), std::get<0>(Expected.back()));
      size_t Seen = 0;
      Lines.ForEach([&](int Place, std::string_view Line, int64_t Size) {
        ASSERT_LT(Seen, Expected.size());
        EXPECT_EQ(Place, std::get<0>(Expected[Seen]));
        EXPECT_EQ(Line, std::get<1>(Expected[Seen]));
        EXPECT_EQ(Size, std::get<2>(Expected[Seen]));
        ++Seen;
      });
      EXPECT_EQ(Seen, Expected.size());
      Lines.Clear();
      EXPECT_TRUE(Lines.Empty());
      EXPECT_EQ(Lines.LastPlace(), -1);
    }
  }
}

}  // namespace
