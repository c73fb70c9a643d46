// How one large file is best fed to the matcher: pread into a chunk buffer, as
// the file scanner does, against a read-only mapping with sequential advice.
// Every strategy runs the matcher over every 2048-byte block of the file for
// both modes, as the file scanner does, so the figures are those of a scan,
// not of a copy alone. Strategies run in interleaved rounds; the figures are
// medians of wall time and of CPU time (user + system) per strategy.
//
//   read_strategy_bench FILE [ROUNDS]
//
// Run it on a file that is already in the page cache (cat it first), on a
// machine that is otherwise quiet, or with enough rounds that it does not matter.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/BlockMatcher.h"

namespace {

class CountingSink : public SigFoundInFileEvent {
 public:
  int32_t SigFound(const std::string&, int64_t, int32_t) override {
    ++hits;
    return 1;
  }
  int64_t hits = 0;
};

// The file scanner's work on one block of n bytes, both modes.
void MatchBlock(const uint8_t* data, int32_t n, ScanContext& context) {
  if (BlockMayHoldSignature(data, n, Mode1 | Mode2XA)) {
    ScanBlock(data, n, Mode1, 1, &context);
    ScanBlock(data, n, Mode2XA, 1, &context);
  }
  context.baseOffset += n;
}

void MatchRange(const uint8_t* data, int64_t bytes, ScanContext& context) {
  for (int64_t at = 0; at < bytes; at += BlockSize)
    MatchBlock(data + at, static_cast<int32_t>(std::min<int64_t>(BlockSize, bytes - at)), context);
}

struct alignas(64) Chunk {
  uint8_t bytes[1 << 20];
};

// Reads in chunks of `chunk` bytes (a multiple of the block size) into one buffer.
bool ScanPread(int fd, int64_t chunk, ScanContext& context) {
  static const std::unique_ptr<Chunk> buffer(new Chunk);
  for (int64_t offset = 0;;) {
    const ssize_t got = ::pread(fd, buffer->bytes, static_cast<size_t>(chunk), offset);
    if (got < 0) return false;
    MatchRange(buffer->bytes, got, context);
    offset += got;
    if (got < chunk) return true;
  }
}

// Maps the whole file read-only, advises sequential access, scans the mapping.
bool ScanMmap(int fd, int64_t size, int extraFlags, ScanContext& context) {
  void* map =
      ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | extraFlags, fd, 0);
  if (map == MAP_FAILED) return false;
  ::madvise(map, static_cast<size_t>(size), MADV_SEQUENTIAL);
  MatchRange(static_cast<const uint8_t*>(map), size, context);
  ::munmap(map, static_cast<size_t>(size));
  return true;
}

struct Strategy {
  const char* name;
  int64_t chunk;  // pread chunk; 0 for a mapping
  int mapFlags;
  int advice;
  std::vector<double> wall, cpu;
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 7;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < SyncLength) {
    std::perror(argv[1]);
    return 1;
  }
  const int64_t size = st.st_size;
  std::vector<Strategy> strategies = {
      {"pread, 1 MiB chunks (the file scanner)", 1 << 20, 0, MADV_NORMAL, {}, {}},
      {"pread, 128 KiB chunks", 128 << 10, 0, MADV_NORMAL, {}, {}},
      {"mmap, MADV_SEQUENTIAL", 0, 0, MADV_SEQUENTIAL, {}, {}},
      {"mmap, MADV_SEQUENTIAL, MAP_POPULATE", 0, MAP_POPULATE, MADV_SEQUENTIAL, {}, {}},
      {"mmap, no advice", 0, 0, MADV_NORMAL, {}, {}},
  };
  CountingSink sink;
  // Round 0 only warms the page cache and the code.
  for (int round = 0; round <= rounds; ++round) {
    for (Strategy& s : strategies) {
      ScanContext context{0, argv[1], &sink};
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = CpuSeconds();
      const bool ok =
          s.chunk > 0 ? ScanPread(fd, s.chunk, context) : ScanMmap(fd, size, s.mapFlags, context);
      const double c1 = CpuSeconds();
      const auto t1 = std::chrono::steady_clock::now();
      if (!ok || context.baseOffset != size) {
        std::fprintf(stderr, "%s: read %lld of %lld bytes\n", s.name,
                     static_cast<long long>(context.baseOffset), static_cast<long long>(size));
        return 1;
      }
      if (round == 0) continue;
      s.wall.push_back(std::chrono::duration<double>(t1 - t0).count());
      s.cpu.push_back(c1 - c0);
    }
  }
  const double gib = static_cast<double>(size) / (1 << 30);
  const double baseWall = Median(strategies[0].wall);
  std::printf("%-40s %10s %10s %10s %12s\n", "strategy", "wall ms", "cpu ms", "GiB/s", "vs 1 MiB");
  for (const Strategy& s : strategies) {
    const double wall = Median(s.wall);
    std::printf("%-40s %10.1f %10.1f %10.2f %11.2fx\n", s.name, wall * 1000, Median(s.cpu) * 1000,
                gib / wall, wall / baseWall);
  }
  std::printf(
      "(%d rounds, medians; %lld signatures reported per scan)\n", rounds,
      static_cast<long long>(sink.hits / (rounds + 1) / static_cast<long long>(strategies.size())));
  return 0;
}
