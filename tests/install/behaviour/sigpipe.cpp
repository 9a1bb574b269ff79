// Usage: sigpipe [ignore]. Puts the console's output on a pipe whose reader
// is gone, draws, and checks that SIGPIPE is as the program left it: not
// blocked, none pending, and ignored when the program ignored it (left at
// the default, it may carry the console's handler, which gives the
// terminal back and dies of it as the default does). Then writes to the
// pipe itself: by default SIGPIPE ends it; ignored, the write fails with
// EPIPE and it ends with 0. Its report goes to standard error.
#include <tavrel/tavrel.hpp>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const bool ignore = argc > 1 && std::strcmp(argv[1], "ignore") == 0;
  if (ignore) std::signal(SIGPIPE, SIG_IGN);
  struct sigaction before {};
  sigaction(SIGPIPE, nullptr, &before);
  int fds[2];
  if (pipe(fds) != 0) return 1;
  close(fds[0]);
  if (dup2(fds[1], 1) < 0) return 1;
  tavrel::INITIALISER();
  for (int i = 0; i < 100; ++i) tavrel::ECRIRE_TIT(std::string(200, 'x'));
  struct sigaction after {};
  sigaction(SIGPIPE, nullptr, &after);
  sigset_t blocked;
  sigset_t pending;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  sigpending(&pending);
  const bool kept = !ignore || after.sa_handler == before.sa_handler;
  const bool same =
      kept && sigismember(&blocked, SIGPIPE) == 0 && sigismember(&pending, SIGPIPE) == 0;
  std::fprintf(stderr, "console survived, SIGPIPE %s\r\n", same ? "as it was" : "changed");
  const ssize_t n = write(1, "x", 1);
  std::fprintf(stderr, "own write: %s\r\n", n < 0 && errno == EPIPE ? "EPIPE" : "other");
  return 0;
}
