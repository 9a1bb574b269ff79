// Pseudo-terminals and programs started on them; see pty.hpp.
#include "support/pty.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_support {

namespace {

// Moves a descriptor out of the way of 0..4 so that dup2 onto those numbers
// cannot close it.
int high(int fd) {
  // F_DUPFD takes the lowest free number from 10 up and leaves fd itself open: descriptor 3, say,
  // is copied to 10 if that is free.
  return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD, 10);
}

}  // namespace

bool open_pty(Size size, bool raw_output, int& master, int& slave, std::string& error) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(size.columns);
  ws.ws_row = static_cast<unsigned short>(size.rows);
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    error = std::string("openpty: ") + std::strerror(errno);
    master = slave = -1;
    return false;
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  if (raw_output) {
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
      t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ::tcsetattr(slave, TCSANOW, &t);
    }
  }
  return true;
}

// setsid() has to come first: only a session leader without a controlling terminal can take one
// with TIOCSCTTY. The slave is copied to 10 or above before the dup2 calls, and the original is
// closed only if its number is not one of 0..2.
void attach_to_pty(int slave) {
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  const int s = high(slave);
  ::dup2(s, 0);
  ::dup2(s, 1);
  ::dup2(s, 2);
  if (s > 2) ::close(s);
  if (slave > 2) ::close(slave);
}

pid_t spawn_on_pty(const Launch& launch, int& master, int control_fd, int record_fd,
                   std::string& error, std::chrono::steady_clock::time_point* forked_at) {
  int slave = -1;
  if (!open_pty({launch.columns, launch.rows}, launch.raw_output, master, slave, error)) return -1;

  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are made.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=xterm"};
  if (!launch.preload.empty()) env.push_back("LD_PRELOAD=" + launch.preload);
  if (record_fd >= 0) env.push_back("SYSCOUNT_FD=4");
  for (const auto& e : launch.env) env.push_back(e);
  // The pointers are gathered only once env is complete, since a push_back that reallocates would
  // move the strings and leave them dangling; args and argv follow the same order.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {launch.path};
  for (const auto& a : launch.args) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  if (forked_at != nullptr) *forked_at = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    ::close(slave);
    ::close(master);
    master = -1;
    return -1;
  }
  if (pid == 0) {
    // Both are copied high before any low number is overwritten: with record_fd 3, dup2(c, 3)
    // would otherwise close it before it reached 4. close_range() then drops everything from 5 up,
    // the high copies and the master included.
    const int c = high(control_fd);
    const int r = high(record_fd);
    attach_to_pty(slave);
    if (c >= 0) ::dup2(c, 3);
    if (r >= 0) ::dup2(r, 4);
    ::syscall(SYS_close_range, 5U, ~0U, 0U);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
  return pid;
}

}  // namespace test_support
