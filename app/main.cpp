// Entry of the main program. Until the run engine exists it answers with its
// version and usage; it never needs a display.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "core/ProgramInfo.h"

int main(int argc, char** argv) {
  // Number and date texts follow the user's locale, as in the desktop session.
  std::setlocale(LC_ALL, "");
  std::printf("%s\n%s\n", ProgramVersionText(3).c_str(), CopyrightLine().c_str());
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-version") == 0 || std::strcmp(argv[i], "--version") == 0) return 0;
  }
  std::printf("Usage: zembra [switches] [task files]\n");
  return 0;
}
