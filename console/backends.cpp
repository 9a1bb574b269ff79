// The two backends, with their parts of start() and stop(): the terminal,
// whose key reading and writer live with the input and the terminal's
// settings (input.cpp, terminal.cpp), and the remembered screen alone,
// which holds the keys the program gives and a virtual clock.
#include "console/render.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavrel::console::detail {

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
  void flush_stdio() override { flush_terminal_stdio(); }
  void wait_input(int limit_ms) override { wait_terminal_input(limit_ms); }
  bool timed_wait_over(int /*limit_ms*/, long deadline) override { return ms_until(deadline) == 0; }
  bool resumable() const override { return false; }
  [[noreturn]] void end_without_keys() override { end_terminal_without_keys(); }
  std::int64_t clock_ms() override { return now_ms(); }
  void pause(int milliseconds) override { pause_on_terminal(milliseconds); }
  void give_keys(std::string_view /*bytes*/) override {}
  void reset() override {}
};

// No terminal: the model is the screen, the keys are what the program gave,
// and only DELAY and the timed waits that find no key move the clock, by
// the time they were given.
class ScreenOnlyBackend final : public Backend {
 public:
  // No file descriptor at all, a terminal with escape sequences, colours
  // and background colour erase, no alternate screen; the keys decode the
  // same on every machine (Latin-1 unless UTF-8 is asked for), whatever
  // the environment.
  Surroundings open(State& s, const Options& /*options*/) override {
    s.in_fd = -1;
    g_signal.out_fd = -1;
    s.out_terminal = false;
    s.in_terminal = false;
    s.out_pipe = false;
    Surroundings r;
    r.mode = Mode::terminal;
    r.starts_blank = true;
    return r;
  }
  bool terminal_size(int& /*columns*/, int& /*rows*/) override { return false; }
  void take_over(const State& /*s*/, const Options& /*options*/) override {
    g_signal.escapes = 0;
    prepare_end(std::string_view());
  }
  void end(State& s) override { s.out.clear(); }

  void send() override {
    State& s = state();
    s.out.clear();
    s.repaint_start = State::kNoRepaint;
  }
  void flush_stdio() override {}
  // The keys given, all at once; once none is left, a wait without a limit
  // finds the input ended.
  void wait_input(int limit_ms) override {
    State& s = state();
    if (!take_given() && s.keys.empty() && limit_ms < 0) s.input_ended = true;
  }
  // One look at the keys given; the time the wait was given then passes.
  bool timed_wait_over(int limit_ms, long /*deadline*/) override {
    virtual_ms_ += limit_ms;
    return true;
  }
  // The keys ran out for now: a test may give more after it caught the
  // exception.
  bool resumable() const override { return true; }
  [[noreturn]] void end_without_keys() override { throw NoKeysLeft(); }
  std::int64_t clock_ms() override { return virtual_ms_; }
  void pause(int milliseconds) override { virtual_ms_ += std::max(0, milliseconds); }
  void give_keys(std::string_view bytes) override { given_.emplace_back(bytes); }
  void reset() override {
    given_.clear();
    virtual_ms_ = 0;
  }

 private:
  // Each part given is one read of a terminal's after which nothing more
  // comes: its end ends a sequence begun at once (a lone ESC is the Escape
  // key, a character cut short is dropped), with no time passing. False
  // when none was given.
  bool take_given() {
    if (given_.empty()) return false;
    for (const std::string& part : given_) {
      feed(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
      end_of_bytes();
    }
    given_.clear();
    return true;
  }

  std::vector<std::string> given_;
  std::int64_t virtual_ms_ = 0;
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

Backend& terminal_backend() {
  // Never destroyed, as the console's state: stop() may run at exit.
  static auto* const backend = new TerminalBackend;
  return *backend;
}

Backend& screen_only_backend() {
  static auto* const backend = new ScreenOnlyBackend;
  return *backend;
}

}  // namespace

Backend& backend_for(const Options& options) {
  return options.screen_only ? screen_only_backend() : terminal_backend();
}

Backend& backend() {
  Backend* const chosen = state().backend;
  return chosen != nullptr ? *chosen : terminal_backend();
}

}  // namespace tavrel::console::detail
