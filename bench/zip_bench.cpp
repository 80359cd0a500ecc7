// Writes one zip archive of a folder tree with the suite's zip writer, so
// that bench/zip_bench.sh can time it against other archivers.
//
//   zip_bench [-0] [-s SEGMENT_BYTES] [-v] ARCHIVE FOLDER
//
// -0 stores instead of deflating, -s writes a split set, -v verifies the
// archive after writing it. A password in ZIP_BENCH_PASSWORD (never on the
// command line, where every user could read it) encrypts with AES-256.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ZipWrite.h"

namespace {

void AddTree(TZipWrite& Zip, const std::filesystem::path& Dir, bool Compress) {
  std::vector<std::filesystem::path> items;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) items.push_back(e.path());
  std::sort(items.begin(), items.end());
  for (const auto& p : items) {
    if (std::filesystem::is_symlink(p)) continue;
    if (std::filesystem::is_directory(p)) {
      Zip.AddDir(p.string());
      AddTree(Zip, p, Compress);
    } else if (std::filesystem::is_regular_file(p)) {
      Zip.AddFile(p.string(), Compress);
    }
  }
}

int Usage() {
  std::fprintf(stderr, "usage: zip_bench [-0] [-s SEGMENT_BYTES] [-v] ARCHIVE FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool compress = true, verify = false;
  int64_t segment = 0;
  std::string password;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-0") {
      compress = false;
    } else if (a == "-v") {
      verify = true;
    } else if (a == "-s" && i + 1 < argc) {
      segment = std::atoll(argv[++i]);
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 2) return Usage();
  if (const char* secret = std::getenv("ZIP_BENCH_PASSWORD")) password = secret;
  try {
    TZipWrite zip(args[0], args[1], segment, password, password.empty() ? 0 : 3);
    AddTree(zip, args[1], compress);
    zip.WriteDirectory();
    if (verify) zip.Verify();
  } catch (const EZipError& e) {
    std::fprintf(stderr, "%s: %s\n", e.what(), e.SysErrorMsg.c_str());
    return 1;
  }
  return 0;
}
