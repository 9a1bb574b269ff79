// Usage: end_of_input DATA MARKER. Leaves "data" unflushed in a FILE* on
// DATA and registers an atexit handler that writes MARKER, then waits for
// Enter. When its input ends the program goes out through exit(): the
// handler runs and stdio writes DATA's buffer.
#include <tavrel/tavrel.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* g_marker = nullptr;

void write_marker() {
  const int fd = open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, "atexit ran\n", 11) != 11) std::abort();
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  g_marker = argv[2];
  std::FILE* data = std::fopen(argv[1], "w");
  if (data == nullptr) return 1;
  std::fputs("data\n", data);  // stays in the buffer
  std::atexit(write_marker);
  tavrel::INITIALISER();
  tavrel::ECRIRE_MSG("waiting");
  return 0;
}
