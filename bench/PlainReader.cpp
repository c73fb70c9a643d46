// The least a Linux program does to read every file of a tree on every core:
// list the folders, then open, read to the end and close each file, with
// nothing checked and nothing kept in order. bench/run sets the scanner and
// ripgrep against it on a tree of small files, to show where this machine's
// limit lies. Usage: plain_reader FOLDER THREADS; prints the bytes read.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER THREADS\n", argv[0]);
    return 2;
  }
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(argv[1], error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file(error)) files.push_back(it->path().string());
  std::atomic<size_t> next{0};
  std::atomic<unsigned long long> total{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < std::atoi(argv[2]); ++t)
    threads.emplace_back([&] {
      std::vector<char> buffer(256 << 10);
      unsigned long long bytes = 0;
      for (size_t i; (i = next.fetch_add(1)) < files.size();) {
        const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += static_cast<unsigned long long>(n);
        ::close(fd);
      }
      total += bytes;
    });
  for (std::thread& t : threads) t.join();
  std::printf("%llu\n", total.load());
  return 0;
}
