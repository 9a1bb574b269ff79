// Terminal mode and signals: the key-by-key settings, kept as an undo stack
// of recorded inverses; the handlers that give the terminal back when the
// process is killed, crashes or is suspended from outside, or that ask the
// main flow for a repaint (resume, window size change); and the one writer
// through which every byte of the console reaches its output.
//
// Everything a handler reads lives in plain static data below, the bytes it
// writes at the end included (prepared by start()); the handlers share no
// buffer with the main flow, never draw, and call only async-signal-safe
// functions (write, poll, fcntl, clock_gettime, tcsetattr, tcgetpgrp,
// sigaction, sigprocmask, sigpending, sigtimedwait, raise).
#include "console/internal.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tavrel::console::detail {

volatile std::sig_atomic_t g_resumed = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_out_fd = 1;
volatile std::sig_atomic_t g_escapes = 0;
volatile std::sig_atomic_t g_at_line_start = 1;

// ---- The one writer --------------------------------------------------------

bool write_bounded(int fd, const char* data, std::size_t length, int patience_ms) {
  if (fd < 0) return length == 0;  // poll would wait on it for ever
  const bool bounded = patience_ms >= 0;
  const long deadline = bounded ? now_ms() + patience_ms : 0;
  // A write on a blocking descriptor returns only once all of it went; a
  // bounded write therefore sends at most what POLLOUT promises room for
  // on a pipe (PIPE_BUF), so that a stalled reader cannot hold it.
  std::size_t most = length;
  if (bounded) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) most = PIPE_BUF;
  }
  // Without a bound the poll would only wait as the write itself does: the
  // main flow writes at once and polls only for an output that another
  // process made non-blocking (EAGAIN), so a write costs one system call.
  bool poll_first = bounded;
  while (length > 0) {
    if (poll_first) {
      const int wait = bounded ? ms_until(deadline) : -1;
      pollfd p{fd, POLLOUT, 0};
      const int ready = poll(&p, 1, wait);
      if (ready < 0 && errno == EINTR) continue;
      // Out of time, or the output is gone (POLLERR, POLLHUP, POLLNVAL).
      if (ready <= 0 || (p.revents & POLLOUT) == 0) return false;
    }
    poll_first = bounded;
    const ssize_t written = write(fd, data, std::min(length, most));
    if (written > 0) {
      data += written;
      length -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      poll_first = true;
      continue;
    }
    return false;  // EPIPE, EIO, ENOSPC and the like: the rest is dropped
  }
  return true;
}

QuietPipe::QuietPipe() {
  sigemptyset(&pipe_set_);
  sigaddset(&pipe_set_, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  sigset_t pending;
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
}

QuietPipe::~QuietPipe() {
  const int saved = errno;
  sigset_t pending;
  sigpending(&pending);
  if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
    const timespec zero{};
    sigtimedwait(&pipe_set_, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  errno = saved;
}

namespace {

// One change made to the process or its terminal, with what undoes it.
struct Change {
  enum Kind { settings, handler } kind = settings;
  int fd = -1;
  termios saved{};  // settings: as they were before
  termios raw{};    // settings: as we set them (taken again after SIGCONT)
  // settings: ours are in force, so the saved ones go back at the end. A
  // terminal that was never taken (a job in the background) or that a shell
  // has taken back (continued in the background) is left as its owner has
  // it.
  volatile std::sig_atomic_t applied = 0;
  int sig = 0;
  struct sigaction previous {};      // handler: the action it replaced
  void (*installed)(int) = nullptr;  // handler: ours
};

constexpr int kMaxChanges = 24;
Change g_changes[kMaxChanges];
volatile std::sig_atomic_t g_change_count = 0;
// Between taking the terminal and giving it back.
volatile std::sig_atomic_t g_taken = 0;
// The key-by-key settings are in force (not while suspended).
volatile std::sig_atomic_t g_raw = 0;
// A fatal signal is being handled: a second one must not restore again.
volatile std::sig_atomic_t g_dying = 0;
// The pipe on which the handlers wake a key wait: read end, write end.
volatile std::sig_atomic_t g_wake_read = -1;
volatile std::sig_atomic_t g_wake_write = -1;

// True when the process may change fd's settings now: it is in the
// terminal's foreground process group, or SIGTTOU would stop it until it is
// (then the kernel decides, at the moment of the call, with no window
// between a check and the change). With SIGTTOU ignored or blocked the call
// would go through from the background, so the check decides.
bool may_take(int fd) {
  const pid_t front = tcgetpgrp(fd);
  if (front < 0 || front == getpgrp()) return true;
  struct sigaction action {};
  sigaction(SIGTTOU, nullptr, &action);
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return action.sa_handler == SIG_DFL && sigismember(&mask, SIGTTOU) == 0;
}

// tcsetattr, retried after EINTR.
//
// Giving the terminal back (restore) blocks SIGTTOU: a background process
// that ends or is killed must leave the terminal's own settings without
// being stopped for it.
//
// Taking the terminal (at start, on SIGCONT) happens only where may_take()
// allows: a process in the background is stopped by SIGTTOU from the kernel
// until the shell brings it to the front and continues it (the call then
// completes, restarted by the kernel or retried here after the EINTR that
// the SIGCONT handler causes), or, with SIGTTOU ignored or blocked, leaves
// the settings alone until it is in the front. A background job never puts
// the shell's terminal in key-by-key mode. A process whose group has no
// shell left (orphaned) gets EIO instead and goes on with the settings as
// they are.
bool set_settings(int fd, const termios& settings, bool restoring) {
  sigset_t block;
  sigset_t old;
  if (restoring) {
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
  } else if (!may_take(fd)) {
    return false;
  }
  int rc;
  do {
    rc = tcsetattr(fd, TCSANOW, &settings);
  } while (rc != 0 && errno == EINTR);
  if (restoring) sigprocmask(SIG_SETMASK, &old, nullptr);
  return rc == 0;
}

// The saved settings back on every terminal that has ours, newest first.
void restore_settings() {
  for (int i = g_change_count - 1; i >= 0; --i) {
    Change& change = g_changes[i];
    if (change.kind == Change::settings && change.applied != 0) {
      set_settings(change.fd, change.saved, true);
      change.applied = 0;
    }
  }
  g_raw = 0;
}

void apply_raw_settings() {
  bool all = true;
  for (int i = 0; i < g_change_count; ++i) {
    Change& change = g_changes[i];
    if (change.kind == Change::settings) {
      change.applied = set_settings(change.fd, change.raw, false) ? 1 : 0;
      all = change.applied != 0 && all;
    }
  }
  g_raw = all ? 1 : 0;
}

void wake_main_flow() {
  const int fd = g_wake_write;
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
  }
}

// What every end writes before the settings go back (the attributes reset,
// and whatever else start() chose), made by start() for the handlers.
constexpr std::size_t kEndCapacity = 64;
char g_end_bytes[kEndCapacity];
volatile std::sig_atomic_t g_end_length = 0;

// The prepared end, and a line end when the cursor is not at column 1 so
// that the shell's prompt starts on a line of its own; all within the
// patience. The end of a handler.
void write_end_from_handler() {
  const QuietPipe quiet;
  const int fd = g_out_fd;
  const long deadline = now_ms() + kEndPatienceMs;
  if (g_end_length > 0) {
    write_bounded(fd, g_end_bytes, static_cast<std::size_t>(g_end_length), ms_until(deadline));
  }
  // The alternate screen left: the cursor is back where the user's screen
  // had it, and no line end is needed.
  char leave[kAlternateLeaveMax];
  const std::size_t leave_length = take_alternate_leave(leave);
  if (leave_length > 0) {
    write_bounded(fd, leave, leave_length, ms_until(deadline));
    g_at_line_start = 1;
  }
  if (!g_at_line_start) {
    write_bounded(fd, "\r\n", 2, ms_until(deadline));
    g_at_line_start = 1;
  }
}

void set_default_and_raise(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
}

// Termination and fault signals: pending output, attributes reset, settings
// back, then death by the same signal so that the parent sees it.
void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  if (!g_dying && g_taken) {
    g_dying = 1;
    write_end_from_handler();
    restore_settings();
  }
  set_default_and_raise(sig);
  errno = saved_errno;
}

void install(int sig, void (*handler)(int));

// SIGTSTP from outside: the terminal goes back to the shell while stopped;
// once continued, the key-by-key mode again and a repaint by the main flow.
void on_stop_signal(int sig) {
  const int saved_errno = errno;
  const bool was_raw = g_taken && g_raw;
  if (g_taken) write_end_from_handler();
  if (was_raw) restore_settings();
  set_default_and_raise(sig);  // stops here until SIGCONT
  install(sig, on_stop_signal);
  if (g_taken && !g_raw) apply_raw_settings();
  g_resumed = 1;
  wake_main_flow();
  errno = saved_errno;
}

// SIGCONT: the key-by-key mode again, also after a SIGSTOP, which cannot be
// caught, and whatever a shell did to the terminal meanwhile; the main flow
// then repaints the window. Continued in the background (bg), the process
// takes the terminal only once it is in the foreground.
void on_continue_signal(int) {
  const int saved_errno = errno;
  if (g_taken) apply_raw_settings();
  g_resumed = 1;
  wake_main_flow();
  errno = saved_errno;
}

// SIGWINCH: the main flow reads the new size and repaints.
void on_resize_signal(int) {
  const int saved_errno = errno;
  g_resized = 1;
  wake_main_flow();
  errno = saved_errno;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in READKEY sees EINTR and notices a resume.
  sigaction(sig, &action, nullptr);
}

// Installs handler for sig only where the program left the default
// disposition: a signal it handles itself or ignores stays its own.
void record_handler(int sig, void (*handler)(int)) {
  if (g_change_count >= kMaxChanges) return;
  Change& change = g_changes[g_change_count];
  change.kind = Change::handler;
  change.sig = sig;
  if (sigaction(sig, nullptr, &change.previous) != 0) return;
  if ((change.previous.sa_flags & SA_SIGINFO) != 0 || change.previous.sa_handler != SIG_DFL) return;
  change.installed = handler;
  g_change_count = g_change_count + 1;
  install(sig, handler);
}

// Puts back the action that ours replaced, unless the program has set one
// of its own since: that one stays.
void restore_handler(const Change& change) {
  struct sigaction now {};
  if (sigaction(change.sig, nullptr, &now) != 0) return;
  if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != change.installed) return;
  sigaction(change.sig, &change.previous, nullptr);
}

// Two descriptors on one terminal open the same character device. Compared
// by device number rather than by ttyname(), which costs a search through
// /proc and /dev for each descriptor at every start.
bool same_terminal(int a, int b) {
  if (a == b) return true;
  struct stat info_a {};
  struct stat info_b {};
  if (fstat(a, &info_a) != 0 || fstat(b, &info_b) != 0) return false;
  return S_ISCHR(info_a.st_mode) && S_ISCHR(info_b.st_mode) && info_a.st_rdev == info_b.st_rdev;
}

// fd moved to a descriptor above 2, or -1. A standard descriptor that the
// program left closed stays free: the console's own pipe on descriptor 0
// would be read as the keyboard, on 1 or 2 written as the screen.
int above_standard(int fd) {
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

void record_settings(int fd) {
  if (g_change_count >= kMaxChanges || isatty(fd) == 0) return;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return;
  termios raw = saved;
  // Keys one at a time, not after Enter, and never shown by the terminal:
  // the program echoes what it accepts itself.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // Ctrl+C, Ctrl+\ and Ctrl+Z reach the program as the codes 3, 28 and 26
  // instead of raising signals.
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  // No Ctrl+V literal-next or other extended input processing.
  raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
  // Ctrl+S and Ctrl+Q are keys, not flow control that would freeze output.
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  // Enter stays CR (13) and Ctrl+J stays LF (10): no translation either way.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  // Output goes out as written: the console sends CR LF itself and keeps
  // its cursor model exact.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // read() returns as soon as one byte is there, with no timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  Change& change = g_changes[g_change_count];
  change.kind = Change::settings;
  change.fd = fd;
  change.saved = saved;
  change.raw = raw;
  change.applied = 0;
  g_change_count = g_change_count + 1;
}

}  // namespace

void take_terminal(int in_fd, int out_fd, bool handle_signals, bool set_mode) {
  if (g_taken) return;
  // Handlers first, settings after: a signal in between finds nothing to
  // restore, and on the way back the settings go first.
  if (handle_signals) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      g_wake_read = above_standard(fds[0]);
      g_wake_write = above_standard(fds[1]);
      if (g_wake_read < 0 || g_wake_write < 0) {
        if (g_wake_read >= 0) close(g_wake_read);
        if (g_wake_write >= 0) close(g_wake_write);
        g_wake_read = -1;
        g_wake_write = -1;
      }
    }
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
      record_handler(sig, on_fatal_signal);
    }
    record_handler(SIGTSTP, on_stop_signal);
    record_handler(SIGCONT, on_continue_signal);
    record_handler(SIGWINCH, on_resize_signal);
  }
  if (set_mode) {
    record_settings(out_fd);
    if (!same_terminal(in_fd, out_fd)) record_settings(in_fd);
  }
  // TCSANOW in set_settings: keys typed ahead stay in the input queue. In
  // the background this stops the process until it is in the foreground.
  apply_raw_settings();
  g_taken = 1;
}

void give_terminal_back() {
  for (int i = g_change_count - 1; i >= 0; --i) {
    Change& change = g_changes[i];
    if (change.kind == Change::settings) {
      if (change.applied != 0) set_settings(change.fd, change.saved, true);
    } else {
      restore_handler(change);
    }
    g_change_count = i;
  }
  if (g_wake_write >= 0) close(g_wake_write);
  if (g_wake_read >= 0) close(g_wake_read);
  g_wake_write = -1;
  g_wake_read = -1;
  g_taken = 0;
  g_raw = 0;
  g_dying = 0;
}

void retake_terminal() {
  if (g_taken && !g_raw) apply_raw_settings();
}

int wake_fd() {
  return g_wake_read;
}

void drain_wake() {
  const int fd = g_wake_read;
  if (fd < 0) return;
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

void prepare_end(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), kEndCapacity);
  g_end_length = 0;
  if (n > 0) std::memcpy(g_end_bytes, bytes.data(), n);
  g_end_length = static_cast<std::sig_atomic_t>(n);
}

std::string_view end_bytes() {
  return {g_end_bytes, static_cast<std::size_t>(g_end_length)};
}

}  // namespace tavrel::console::detail
