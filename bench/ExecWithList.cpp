// exec_with_list LIST PROGRAM [ARGS...]: becomes PROGRAM ARGS... followed by the
// NUL-ended names in LIST, as a shell does after expanding a glob. bench/run
// names thousands of files this way, and this stands in for the shell's part:
// xargs would add a fork and a wait, and a shell array's expansion several
// times the scan. Plain C calls and a static link keep its own start small.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LIST PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  size_t size = 0, room = 1 << 20;
  char* list = static_cast<char*>(std::malloc(room));
  for (ssize_t got = 1; fd >= 0 && list != nullptr && got > 0;) {
    if (size == room) list = static_cast<char*>(std::realloc(list, room *= 2));
    if (list == nullptr) break;
    got = ::read(fd, list + size, room - size);
    if (got < 0) size = room + 1;  // a failed read
    if (got > 0) size += static_cast<size_t>(got);
  }
  if (fd < 0 || list == nullptr || size > room) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 2;
  }
  size_t names = 0;
  for (size_t i = 0; i < size; ++i) names += list[i] == '\0';
  char** words = static_cast<char**>(std::malloc((static_cast<size_t>(argc) + names) * sizeof(char*)));
  if (words == nullptr) return 2;
  size_t count = 0;
  for (int i = 2; i < argc; ++i) words[count++] = argv[i];
  // A name without its NUL at the end was cut short, and is left out.
  for (size_t at = 0; at < size;) {
    const char* end = static_cast<const char*>(std::memchr(list + at, '\0', size - at));
    if (end == nullptr) break;
    words[count++] = list + at;
    at = static_cast<size_t>(end - list) + 1;
  }
  words[count] = nullptr;
  ::execvp(words[0], words);
  std::perror(words[0]);
  return 127;
}
