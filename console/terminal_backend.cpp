// The terminal backend: the program's descriptors, the kind of terminal
// they are, its settings and signals (terminal.cpp), the writes of the
// output buffer, the key reading and its timing, the pauses, and the end
// of input.
#include "console/render.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavrel::console::detail {

// Reads what in_fd has, blocking until something comes. False once input
// has ended (end of file, EIO or any other read error, which would
// otherwise repeat for ever). An input that another process made
// non-blocking is waited for by poll, at most again_wait_ms (-1: no limit).
bool read_terminal_input(int again_wait_ms) {
  State& s = state();
  std::uint8_t bytes[4096];
  for (;;) {
    const ssize_t n = read(s.in_fd, bytes, sizeof bytes);
    if (n > 0) {
      feed(bytes, static_cast<std::size_t>(n));
      // The bytes that came together are all fed: an LF in a later read is
      // a key of its own (Ctrl+J), not the end of a CR LF. A read that
      // filled the buffer may have more of the same burst behind it.
      if (static_cast<std::size_t>(n) < sizeof bytes) end_burst();
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (again_wait_ms == 0) return true;  // the caller polls again
      pollfd p{s.in_fd, POLLIN, 0};
      const int ready = poll(&p, 1, again_wait_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return true;
      if (ready > 0 && (p.revents & POLLNVAL) == 0) continue;
    }
    s.input_ended = true;
    return false;
  }
}

namespace {

// The locale's character set. A locale object of its own, so that the
// process locale is left as the program set it. It is made this thread's
// for the one question and the thread's own put back: the static C
// library's nl_langinfo_l() answers for the C locale whatever locale it is
// given, nl_langinfo() does not.
Charset locale_charset() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return Charset::latin1;
  const locale_t previous = uselocale(locale);
  const char* codeset = nl_langinfo(CODESET);
  Charset charset = Charset::latin1;
  if (codeset != nullptr) {
    if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0) {
      charset = Charset::utf8;
    } else if (strcasecmp(codeset, "ANSI_X3.4-1968") == 0 || strcasecmp(codeset, "ASCII") == 0 ||
               strcasecmp(codeset, "US-ASCII") == 0) {
      charset = Charset::ascii;
    }
  }
  uselocale(previous);
  freelocale(locale);
  return charset;
}

// The program's descriptors, its terminal's settings and signals, the
// locale and the environment.
class TerminalBackend final : public Backend {
 public:
  // An input that is closed or not open at the start is the end of input
  // at the first key wait.
  Surroundings open(State& s, const Options& options) override {
    s.in_fd = options.in_fd;
    g_signal.out_fd = options.out_fd;
    Surroundings r;
    r.out_tty = isatty(options.out_fd) != 0;
    r.in_tty = isatty(options.in_fd) != 0;
    r.in_open = fcntl(options.in_fd, F_GETFL) >= 0;
    struct stat info {};
    s.out_terminal = r.out_tty;
    s.in_terminal = r.in_tty;
    s.out_pipe =
        fstat(options.out_fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
    r.mode = options.mode;
    if (options.utf8 < 0) r.locale_charset = locale_charset();
    r.escape_delay = std::getenv("ESCDELAY");
    r.alternate_screen = true;
    return r;
  }
  bool terminal_size(int& columns, int& rows) override {
    winsize size{};
    if (ioctl(g_signal.out_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
      return false;
    }
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
  }
  void take_over(const State& s, const Options& options) override {
    g_signal.escapes = s.drawing == Drawing::escapes ? 1 : 0;
    prepare_end(g_signal.escapes ? kResetAttributes : std::string_view());
    take_terminal(s.in_fd, g_signal.out_fd, options.handle_signals, s.drawing != Drawing::stream);
  }
  void end(State& s) override;

  void send() override {
    State& s = state();
    // What the program wrote with stdio before this call comes first.
    if (__fpending(stdout) > 0) std::fflush(stdout);
    // A signal handler that runs during the write, or on its return before
    // the line below, ends the line: the text may be on the screen already.
    // At worst that leaves one empty line before the shell's prompt.
    if (s.out_terminal) at_line_start() = 0;
    alternate_screen_before_write();
    bool ok = false;
    if (s.out_pipe) {
      const QuietPipe quiet;
      ok = write_bounded(out_fd(), s.out.data(), s.out.size(), -1);
    } else {
      ok = write_bounded(out_fd(), s.out.data(), s.out.size(), -1);
    }
    const bool ends_line = s.out.back() == '\n';
    s.out.clear();
    s.repaint_start = State::kNoRepaint;
    if (!ok) forget_real_state();
    // Whether a signal handler must end the line before the shell's prompt.
    at_line_start() = !s.out_terminal || renderer().left_at_line_start(ends_line) ? 1 : 0;
  }
  void flush_stdio() override {
    if (__fpending(stdout) > 0) std::fflush(stdout);
  }
  // Waits for input at most limit_ms (-1: no limit, 0: not at all), feeding
  // what comes to the decoder; also wakes for the signals' work (resume,
  // resize: the repaint is done here). Sets input_ended when input ends.
  void wait_input(int limit_ms) override {
    State& s = state();
    // The wait is a poll on the input and on the pipe that the signal
    // handlers wake. A terminal is polled also for another reason: its input
    // ends while the program waits only when its mode is switched to line
    // mode and the end-of-file key typed, and a read begun in key-by-key
    // mode does not return for that, but a poll does. With a sequence begun,
    // the rest follows at once or the key was a lone ESC.
    const int wake = wake_fd();
    const bool pending = s.decoder.pending();
    if (pending || s.in_terminal || wake >= 0 || limit_ms >= 0) {
      int timeout = limit_ms;
      if (pending) {
        const long left = std::max(0L, s.escape_delay_ms - (now_ms() - s.input_at_ms));
        timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
      }
      pollfd p[2] = {{s.in_fd, POLLIN, 0}, {wake, POLLIN, 0}};
      const int ready = poll(p, wake >= 0 ? 2 : 1, timeout);
      if (ready < 0) {
        if (errno == EINTR) {
          ready_for_wait();  // the signals' work, if any
        } else {
          s.input_ended = true;
        }
        return;
      }
      if (ready == 0) {
        expire_if_paused();
        return;
      }
      if (wake >= 0 && p[1].revents != 0) {
        // Emptied here also when the flags say nothing is left to do (their
        // work done before this byte was read), so that the next poll waits.
        drain_wake();
        ready_for_wait();  // the signals' work
        if (p[0].revents == 0) return;
      }
      if ((p[0].revents & POLLNVAL) != 0) {
        s.input_ended = true;
        return;
      }
      if (p[0].revents == 0) return;
    }
    read_terminal_input(limit_ms);
    // A late answer to the position query is no key.
    s.decoder.take_cursor_report();
  }
  bool timed_wait_over(int /*limit_ms*/, long deadline) override { return ms_until(deadline) == 0; }
  bool resumable() const override { return false; }
  // The terminal's end: pending output written, the terminal given back,
  // then the program's normal exit path (atexit handlers, static destructors,
  // stdio buffers), as after a return from main.
  [[noreturn]] void end_without_keys() override {
    write_out();
    std::fflush(stdout);
    stop();
    std::exit(kEndOfInputStatus);
  }
  std::int64_t clock_ms() override { return now_ms(); }
  void pause(int milliseconds) override {
    const long deadline = now_ms() + std::max(0, milliseconds);
    for (;;) {
      const long left = deadline - now_ms();
      if (left <= 0) return;
      const int wake = wake_fd();
      if (wake < 0) {
        const timespec pause{left / 1000, (left % 1000) * 1000000L};
        nanosleep(&pause, nullptr);  // woken early by a signal: the loop goes on
      } else {
        pollfd p{wake, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) > 0) drain_wake();
      }
      {
        // The signals' work (a repaint after a resume or a resize), at once.
        Operation op;
        write_out();
      }
      tell_resize();
    }
  }
  void give_keys(std::string_view /*bytes*/) override {}
  void reset() override {}
};

// Only fixed buffers and the bounded writer: this may run in a signal
// handler, also while the output does not move. Inside an operation the
// model may be half-changed, so only the prepared end goes out.
void TerminalBackend::end(State& s) {
  const bool in_operation = s.operation_depth > 0;
  const bool sends_buffer = !in_operation && !s.out.empty();
  // Nothing sent on the alternate screen and nothing to send now: nothing
  // to undo on the terminal either.
  if (alternate_screen_unsent() && !sends_buffer) {
    s.out.clear();
    give_terminal_back();
    g_signal.escapes = 0;
    return;
  }
  // The entry, when due, in front of what a Batch gathered.
  const std::string_view entry = sends_buffer ? take_alternate_entry() : std::string_view();
  char end_bytes[kEndBytesMax];
  std::size_t n = compose_end(in_operation ? EndBy::stop_in_operation : EndBy::stop, end_bytes);
  {
    // One deadline for every part: the end takes kEndPatienceMs in all.
    const QuietPipe quiet;
    const long deadline = now_ms() + kEndPatienceMs;
    const EndOutput out = open_end_output(g_signal.out_fd);
    if (!entry.empty()) write_until(out, entry.data(), entry.size(), deadline);
    if (sends_buffer) {
      // What a Batch gathered goes out with the end, in one write when the
      // buffer has room without growing (no allocation here).
      if (s.out.size() + n <= s.out.capacity()) {
        s.out.append(end_bytes, n);
        n = 0;
      }
      write_until(out, s.out.data(), s.out.size(), deadline);
      s.out.clear();
    }
    if (n > 0) write_until(out, end_bytes, n, deadline);
    close_end_output(out);
  }
  give_terminal_back();
  g_signal.escapes = 0;
}

}  // namespace

Backend& terminal_backend() {
  // Never destroyed, as the console's state: stop() may run at exit.
  static auto* const backend = new TerminalBackend;
  return *backend;
}

}  // namespace tavrel::console::detail
