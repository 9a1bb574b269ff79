/* The yardstick for quorvane's start-up: a minimal C program that writes
 * the bytes given as its one argument to standard output in one write and
 * ends. The start-up benchmark hands it quorvane's own first screen. */
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const size_t size = strlen(argv[1]);
  return write(1, argv[1], size) == (ssize_t)size ? 0 : 1;
}
