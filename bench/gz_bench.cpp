// Packs one file to gzip with the backup worker and reports how long it
// took, so the worker's block loop and deflate settings can be compared
// with gzip on the same data (bench/gzip_vs_gzip.sh).
//
//   gz_bench <source> <dest.gz> [block size in bytes, default 524288]
//
// Prints "seconds <elapsed> bytes <source size> compressed <dest size>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/GzipWorker.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <source> <dest.gz> [block size]\n", argv[0]);
    return 2;
  }
  const int32_t blockSize = argc > 3 ? std::atoi(argv[3]) : 524288;
  TGZipThread worker(argv[1], argv[2], nullptr, true, blockSize);
  worker.SetOverwrite(true);
  const auto start = std::chrono::steady_clock::now();
  worker.Start();
  worker.WaitFor(-1);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (worker.ErrorCode() != 0) {
    std::fprintf(stderr, "gz_bench: error 0x%04X %s\n", worker.ErrorCode(),
                 worker.SysErrorMsg().c_str());
    return 1;
  }
  std::printf("seconds %.3f bytes %lld compressed %lld\n", elapsed.count(),
              static_cast<long long>(worker.GetUTotal()),
              static_cast<long long>(worker.GetCTotal()));
  return 0;
}
