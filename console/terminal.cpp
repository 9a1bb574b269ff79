// Terminal mode and signals: the key-by-key settings, kept as an undo stack
// of recorded inverses; the handlers that give the terminal back when the
// process is killed, crashes or is suspended from outside, or that ask the
// main flow for a repaint (resume, window size change); and the one writer
// through which every byte of the console reaches its output.
//
// Everything a handler reads lives in the signal block (internal.hpp, with
// its rule), the bytes it writes at the end included (prepared by start());
// the handlers share no buffer with the main flow, never draw, and call only
// async-signal-safe functions (write, send, poll, open, close, fstat, ioctl,
// fcntl, clock_gettime, tcgetattr, tcsetattr, tcgetpgrp, sigaction,
// sigprocmask, sigpending, sigtimedwait, sigaltstack, raise).
#include "console/internal.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tavrel::console::detail {

// Set up before any code runs (no constructor runs for it): a handler may
// read it at any time.
constinit SignalBlock g_signal;

// ---- The one writer --------------------------------------------------------

namespace {

// One try at writing: a socket is sent to without waiting and without
// SIGPIPE, whatever its descriptor's mode; anything else is written.
ssize_t write_once(const EndOutput& out, const char* data, std::size_t length) {
  const std::size_t n = std::min(length, out.most);
  if (out.socket) return send(out.fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  return write(out.fd, data, n);
}

}  // namespace

EndOutput open_end_output(int fd) {
  EndOutput out;
  out.fd = fd;
  if (fd < 0) return out;
  const int flags = fcntl(fd, F_GETFL);
  struct stat info {};
  if (flags < 0 || fstat(fd, &info) != 0) return out;  // gone: the write fails at once
  // Already non-blocking, or an output that never waits for a reader (a
  // file, a disk, /dev/null): written as it is.
  if ((flags & O_NONBLOCK) != 0 || S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return out;
  if (S_ISSOCK(info.st_mode)) {
    out.socket = true;
    return out;
  }
  // A pipe, a FIFO or a terminal waits for its reader. A file description
  // of our own on the same file, opened non-blocking, never waits, and the
  // program's own keeps its mode. A terminal's master side is not opened
  // again: that would make a new terminal.
  termios settings{};
  int number = 0;
  const bool terminal = S_ISCHR(info.st_mode) && tcgetattr(fd, &settings) == 0;
  const bool reopen = S_ISFIFO(info.st_mode) || (terminal && ioctl(fd, TIOCGPTN, &number) != 0);
  if (reopen) {
    constexpr std::string_view kPrefix = "/proc/self/fd/";
    char path[kPrefix.size() + 12];
    std::memcpy(path, kPrefix.data(), kPrefix.size());
    path[kPrefix.size() + format_decimal(fd, path + kPrefix.size())] = '\0';
    const int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat own_info {};
    if (own >= 0 && fstat(own, &own_info) == 0 && own_info.st_dev == info.st_dev &&
        own_info.st_ino == info.st_ino && own_info.st_rdev == info.st_rdev) {
      out.fd = own;
      out.opened = true;
      return out;
    }
    if (own >= 0) close(own);
  }
  // No description of our own (no /proc, a terminal in exclusive mode):
  // the program's blocking descriptor, polled before each write and
  // written in pieces that fit the room a poll promises: PIPE_BUF on a
  // pipe, one byte elsewhere.
  out.blocking = true;
  out.most = S_ISFIFO(info.st_mode) ? PIPE_BUF : 1;
  return out;
}

void close_end_output(const EndOutput& out) {
  if (out.opened) close(out.fd);
}

bool write_until(const EndOutput& out, const char* data, std::size_t length, long deadline) {
  if (out.fd < 0) return length == 0;  // poll would wait on it for ever
  bool poll_first = out.blocking;
  while (length > 0) {
    if (poll_first) {
      pollfd p{out.fd, POLLOUT, 0};
      const int ready = poll(&p, 1, ms_until(deadline));
      if (ready < 0 && errno == EINTR) continue;
      // Out of time, or the output is gone (POLLERR, POLLHUP, POLLNVAL).
      if (ready <= 0 || (p.revents & POLLOUT) == 0) return false;
    }
    poll_first = out.blocking;
    const ssize_t written = write_once(out, data, length);
    if (written > 0) {
      data += written;
      length -= static_cast<std::size_t>(written);
      // A reader that takes a little now and then does not hold the end
      // past its time either.
      if (length > 0 && ms_until(deadline) == 0) return false;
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

bool write_bounded(int fd, const char* data, std::size_t length, int patience_ms) {
  if (patience_ms >= 0) {
    const long deadline = now_ms() + patience_ms;
    const EndOutput out = open_end_output(fd);
    const bool all = write_until(out, data, length, deadline);
    close_end_output(out);
    return all;
  }
  if (fd < 0) return length == 0;
  // The main flow writes at once and polls only for an output that
  // another process made non-blocking (EAGAIN), so a write costs one
  // system call; an output that is merely slow is waited for.
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written > 0) {
      data += written;
      length -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = poll(&p, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (p.revents & POLLOUT) == 0) return false;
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
  for (int i = g_signal.undo_count - 1; i >= 0; --i) {
    Undo& change = g_signal.undo[i];
    if (change.kind == Undo::settings && change.applied != 0) {
      set_settings(change.fd, change.saved, true);
      change.applied = 0;
    }
  }
  g_signal.raw = 0;
}

void apply_raw_settings() {
  bool all = true;
  for (int i = 0; i < g_signal.undo_count; ++i) {
    Undo& change = g_signal.undo[i];
    if (change.kind == Undo::settings) {
      change.applied = set_settings(change.fd, change.raw, false) ? 1 : 0;
      all = change.applied != 0 && all;
    }
  }
  g_signal.raw = all ? 1 : 0;
}

void wake_main_flow() {
  const int fd = g_signal.wake_write;
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
  }
}

// The end of a handler: the bytes of its end in one write, within the
// patience.
void write_end_from_handler() {
  const QuietPipe quiet;
  const long deadline = now_ms() + kEndPatienceMs;
  char end[kEndBytesMax];
  const std::size_t n = compose_end(EndBy::signal, end);
  const EndOutput out = open_end_output(g_signal.out_fd);
  write_until(out, end, n, deadline);
  close_end_output(out);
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
  if (!g_signal.dying && g_signal.taken) {
    g_signal.dying = 1;
    write_end_from_handler();
    restore_settings();
  }
  set_default_and_raise(sig);
  errno = saved_errno;
}

void install(int sig, void (*handler)(int), int flags = 0);

// SIGTSTP from outside: the terminal goes back to the shell while stopped;
// once continued, the key-by-key mode again and a repaint by the main flow.
void on_stop_signal(int sig) {
  const int saved_errno = errno;
  const bool was_raw = g_signal.taken && g_signal.raw;
  if (g_signal.taken) write_end_from_handler();
  if (was_raw) restore_settings();
  set_default_and_raise(sig);  // stops here until SIGCONT
  install(sig, on_stop_signal);
  if (g_signal.taken && !g_signal.raw) apply_raw_settings();
  g_signal.resumed = 1;
  wake_main_flow();
  errno = saved_errno;
}

// SIGCONT: the key-by-key mode again, also after a SIGSTOP, which cannot be
// caught, and whatever a shell did to the terminal meanwhile; the main flow
// then repaints the window. Continued in the background (bg), the process
// takes the terminal only once it is in the foreground.
void on_continue_signal(int) {
  const int saved_errno = errno;
  if (g_signal.taken) apply_raw_settings();
  g_signal.resumed = 1;
  wake_main_flow();
  errno = saved_errno;
}

// SIGWINCH: the main flow reads the new size and repaints.
void on_resize_signal(int) {
  const int saved_errno = errno;
  g_signal.resized = 1;
  wake_main_flow();
  errno = saved_errno;
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in READKEY sees EINTR and notices a resume.
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

// Installs handler for sig only where the program left the default
// disposition: a signal it handles itself or ignores stays its own. Called
// with every signal blocked (take_terminal): ours goes in and the action it
// replaced comes out in one call, and an action that is not the default
// goes straight back before any signal can meet ours. One call per signal
// instead of two: the start sets some sixty.
void record_handler(int sig, void (*handler)(int), int flags = 0) {
  if (g_signal.undo_count >= kMaxUndo) return;
  Undo& change = g_signal.undo[g_signal.undo_count];
  change.kind = Undo::handler;
  change.sig = sig;
  struct sigaction ours {};
  ours.sa_handler = handler;
  sigemptyset(&ours.sa_mask);
  // No SA_RESTART: a wait in READKEY sees EINTR and notices a resume.
  ours.sa_flags = flags;
  if (sigaction(sig, &ours, &change.previous) != 0) return;
  if ((change.previous.sa_flags & SA_SIGINFO) != 0 || change.previous.sa_handler != SIG_DFL) {
    sigaction(sig, &change.previous, nullptr);
    return;
  }
  change.installed = handler;
  g_signal.undo_count = g_signal.undo_count + 1;
}

// Puts back the action that ours replaced, unless the program has set one
// of its own since: that one stays.
void restore_handler(const Undo& change) {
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
  if (g_signal.undo_count >= kMaxUndo || isatty(fd) == 0) return;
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
  Undo& change = g_signal.undo[g_signal.undo_count];
  change.kind = Undo::settings;
  change.fd = fd;
  change.saved = saved;
  change.raw = raw;
  change.applied = 0;
  g_signal.undo_count = g_signal.undo_count + 1;
}

// The signals whose default action ends the process, all but SIGKILL,
// which cannot be caught, and the real-time ones, from SIGRTMIN (a
// function: the C library keeps the first few for itself) to SIGRTMAX.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kOtherEndingSignals[] = {
    SIGTERM,   SIGHUP,  SIGINT,  SIGQUIT,   SIGABRT, SIGTRAP, SIGPIPE, SIGALRM, SIGUSR1,
    SIGUSR2,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The console's own alternate signal stack, for a fault handler that runs
// after the stack overflowed: set only where the program set none.
constexpr std::size_t kSignalStackSize = 64 * 1024;
alignas(64) char g_signal_stack[kSignalStackSize];

void take_signal_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ours{};
  ours.ss_sp = g_signal_stack;
  ours.ss_size = sizeof g_signal_stack;
  g_signal.signal_stack_ours = sigaltstack(&ours, nullptr) == 0 ? 1 : 0;
}

// Disabled again when it is still ours and not in use; a stack the program
// set since stays.
void give_signal_stack_back() {
  if (g_signal.signal_stack_ours == 0) return;
  g_signal.signal_stack_ours = 0;
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != g_signal_stack ||
      (current.ss_flags & (SS_DISABLE | SS_ONSTACK)) != 0) {
    return;
  }
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
}

}  // namespace

void take_terminal(int in_fd, int out_fd, bool handle_signals, bool set_mode) {
  if (g_signal.taken) return;
  // Handlers first, settings after: a signal in between finds nothing to
  // restore, and on the way back the settings go first.
  if (handle_signals) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      g_signal.wake_read = above_standard(fds[0]);
      g_signal.wake_write = above_standard(fds[1]);
      if (g_signal.wake_read < 0 || g_signal.wake_write < 0) {
        if (g_signal.wake_read >= 0) close(g_signal.wake_read);
        if (g_signal.wake_write >= 0) close(g_signal.wake_write);
        g_signal.wake_read = -1;
        g_signal.wake_write = -1;
      }
    }
    // The faults run on an alternate stack: after a stack overflow there
    // is no room left on the program's.
    take_signal_stack();
    // A signal that comes meanwhile waits until every handler is in place.
    sigset_t all;
    sigset_t mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &mask);
    for (const int sig : kFaultSignals) record_handler(sig, on_fatal_signal, SA_ONSTACK);
    for (const int sig : kOtherEndingSignals) record_handler(sig, on_fatal_signal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) record_handler(sig, on_fatal_signal);
    record_handler(SIGTSTP, on_stop_signal);
    record_handler(SIGCONT, on_continue_signal);
    record_handler(SIGWINCH, on_resize_signal);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
  }
  if (set_mode) {
    record_settings(out_fd);
    if (!same_terminal(in_fd, out_fd)) record_settings(in_fd);
  }
  // TCSANOW in set_settings: keys typed ahead stay in the input queue. In
  // the background this stops the process until it is in the foreground.
  apply_raw_settings();
  g_signal.taken = 1;
}

void give_terminal_back() {
  for (int i = g_signal.undo_count - 1; i >= 0; --i) {
    Undo& change = g_signal.undo[i];
    if (change.kind == Undo::settings) {
      if (change.applied != 0) set_settings(change.fd, change.saved, true);
    } else {
      restore_handler(change);
    }
    g_signal.undo_count = i;
  }
  if (g_signal.wake_write >= 0) close(g_signal.wake_write);
  if (g_signal.wake_read >= 0) close(g_signal.wake_read);
  g_signal.wake_write = -1;
  g_signal.wake_read = -1;
  give_signal_stack_back();
  g_signal.taken = 0;
  g_signal.raw = 0;
  g_signal.dying = 0;
}

void retake_terminal() {
  if (g_signal.taken && !g_signal.raw) apply_raw_settings();
}

int wake_fd() {
  return g_signal.wake_read;
}

void drain_wake() {
  const int fd = g_signal.wake_read;
  if (fd < 0) return;
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

void prepare_end(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), kEndCapacity);
  g_signal.end_length = 0;
  if (n > 0) std::memcpy(g_signal.end_bytes, bytes.data(), n);
  g_signal.end_length = static_cast<std::sig_atomic_t>(n);
}

std::size_t compose_end(EndBy by, char* out) {
  char leave[kAlternateLeaveMax];
  const std::size_t leave_length = take_alternate_leave(leave);
  std::size_t n = 0;
  // The real cursor to the model's, so that the shell's prompt comes where
  // the program's cursor is; no colour, as the reset undoes it. Leaving the
  // alternate screen puts the cursor back where the user's screen had it.
  if (by == EndBy::stop && g_signal.escapes && leave_length == 0) n += cursor_to_model(out);
  const std::size_t prepared = static_cast<std::size_t>(g_signal.end_length);
  std::memcpy(out + n, g_signal.end_bytes, prepared);
  n += prepared;
  std::memcpy(out + n, leave, leave_length);
  n += leave_length;
  if (leave_length > 0) g_signal.at_line_start = 1;
  // A handler may find the cursor anywhere in a line: the shell's prompt
  // then starts on a line of its own.
  if (by == EndBy::signal && !g_signal.at_line_start) {
    out[n++] = '\r';
    out[n++] = '\n';
    g_signal.at_line_start = 1;
  }
  return n;
}

}  // namespace tavrel::console::detail
