// Entry of the main program. Until the run engine exists it answers with its
// version and usage; it never needs a display.
#include <cstdio>
#include <cstring>

#include "BuildInfo.h"

int main(int argc, char** argv) {
  std::printf("Zembra %s\n", ZV_VERSION_TEXT);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-version") == 0 || std::strcmp(argv[i], "--version") == 0) return 0;
  }
  std::printf("Usage: zembra [switches] [task files]\n");
  return 0;
}
