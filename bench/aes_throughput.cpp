// Throughput of the AES stream code: the counter-mode key stream with its
// HMAC over in-memory buffers, whole streams through EncryptStreamEx, and
// the fixed cost of a stream start (key derivation).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/AesLib.h"

namespace {

// Neither read nor kept: the bench measures the cipher, not memory copies.
class TNullStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override { return count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

// Delivers Size zero bytes without holding them.
class TZeroSource : public TStream {
public:
  explicit TZeroSource(int64_t size) : FSize(size) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min(count, FSize - FPos);
    std::fill_n(static_cast<char*>(buffer), n, '\0');
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    FPos = origin == soBeginning ? offset : origin == soCurrent ? FPos + offset : FSize + offset;
    return FPos;
  }

private:
  int64_t FSize;
  int64_t FPos = 0;
};

void BM_EncryptBlock(benchmark::State& state) {
  const auto blockSize = static_cast<uint32_t>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  TEncryption crypt("bench password", mode, static_cast<int>(blockSize));
  TNullStream sink;
  crypt.WriteHeader(sink);
  std::string buffer(blockSize, 'x');
  for (auto _ : state) {
    crypt.EncryptBlock(buffer.data(), blockSize);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blockSize);
}
BENCHMARK(BM_EncryptBlock)
    ->ArgsProduct({{4096, 65536, 1 << 20}, {1, 3}})
    ->ArgNames({"block", "mode"});

void BM_EncryptStream(benchmark::State& state) {
  constexpr int64_t kStreamSize = 64 << 20;
  TEncryption crypt("bench password", 1, static_cast<int>(state.range(0)));
  TNullStream sink;
  for (auto _ : state) {
    TZeroSource source(kStreamSize);
    if (crypt.EncryptStreamEx(source, sink, false, nullptr) != orOk) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamSize);
}
BENCHMARK(BM_EncryptStream)->Arg(65536)->Arg(1 << 20)->ArgName("buffer")->Unit(benchmark::kMillisecond);

// Small zip entries and stored passwords pay mostly this.
void BM_StreamStart(benchmark::State& state) {
  TEncryption crypt("bench password", static_cast<int>(state.range(0)), 4096);
  TNullStream sink;
  for (auto _ : state) benchmark::DoNotOptimize(crypt.WriteHeader(sink));
}
BENCHMARK(BM_StreamStart)->DenseRange(1, 3)->ArgName("mode")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
