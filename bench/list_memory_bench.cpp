// The memory of the scanned-file list and of a zip directory read back at
// many entries, in process (no files are made but the scratch file):
//
//   list_memory_bench list|zip ENTRIES
//
// list: entries as a restore or verify scan adds them (folders of 50
// files, each destination looked up before it is added), then a pass that
// reads every entry and changes every tenth selection. zip: a directory of
// that many entries, then every entry read. Prints the structure's own
// count (MemoryBytes), the peak resident set of the process and the time.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/ZipRead.h"
#include "tasks/restore/FileTransferList.h"

namespace {

double PeakMiB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return static_cast<double>(Usage.ru_maxrss) / 1024.0;  // KiB
}

std::string Folder(long I) { return "/home/user/data/d" + std::to_string(I / 50); }
std::string Leaf(long I) { return "file " + std::to_string(I) + ".txt"; }

int FillList(long Entries) {
  TFileTransferList List;
  for (long I = 0; I < Entries; ++I) {
    if (I % 50 == 0)
      List.AddItem("d" + std::to_string(I / 50) + "/", ftDir, "/backup" + Folder(I),
                   "/restored" + Folder(I), 1, 16, 0, 0, 0, false, false, false, true);
    const std::string Dest = "/restored" + Folder(I) + "/" + Leaf(I);
    if (List.IndexOfDestFile(Dest) >= 0) return 1;
    List.AddItem(Leaf(I), ftFile, "/backup" + Folder(I) + "/" + Leaf(I), Dest, 100 + I, 0x20,
                 0, I, I, false, false, false, true);
  }
  const int64_t Filled = List.MemoryBytes();
  int64_t Sum = 0;
  for (int I = 0; I < List.Count(); ++I) {
    Sum += List.GetFileTransferInfo(I).FSize;
    if (I % 10 == 0) List.SetSelected(I, false);
  }
  std::printf("list %ld entries: MemoryBytes %.1f MiB after the scan, %.1f MiB after a pass (%lld)\n",
              Entries, Filled / 1048576.0, List.MemoryBytes() / 1048576.0,
              static_cast<long long>(Sum % 10));
  return 0;
}

int FillZip(long Entries) {
  TZipDirectory Directory;
  for (long I = 0; I < Entries; ++I) {
    const std::string Name = Folder(I).substr(1) + "/" + Leaf(I);
    Directory.push_back(Name, TPkHeader(Name, "", 0, 46, 0x5A21, uint32_t(I), 0x20, 20, 0, 8, 0, 0,
                                        0, 0, I * 300, I, I * 2, 0100644));
  }
  const int64_t Filled = Directory.MemoryBytes();
  int64_t Sum = 0;
  for (const TZipDirEntry& Entry : Directory) Sum += Entry.Header->CSize;
  std::printf("zip %ld entries: MemoryBytes %.1f MiB after reading, %.1f MiB after a pass (%lld)\n",
              Entries, Filled / 1048576.0, Directory.MemoryBytes() / 1048576.0,
              static_cast<long long>(Sum % 10));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "list") != 0 && std::strcmp(argv[1], "zip") != 0)) {
    std::fprintf(stderr, "usage: list_memory_bench list|zip ENTRIES\n");
    return 2;
  }
  const long Entries = std::atol(argv[2]);
  const auto Start = std::chrono::steady_clock::now();
  const int Result = std::strcmp(argv[1], "list") == 0 ? FillList(Entries) : FillZip(Entries);
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  std::printf("  peak resident set %.1f MiB, %.2f s\n", PeakMiB(), Seconds);
  if (Result != 0) std::fprintf(stderr, "a destination was found before it was added\n");
  return Result;
}
