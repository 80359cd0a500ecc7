// The main program starts without a display and answers with its version.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

TEST(MainProgram, StartsHeadlessAndNamesItsVersion) {
  const auto r = zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY " ZV_BIN_DIR "/zembra -version");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Zembra"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("6.0.0"), std::string::npos) << r.out;
}
