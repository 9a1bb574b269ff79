// The pty session: a child on the slave side of a pseudo-terminal, and
// the master side fed into a libvterm screen that the tests read back.
//
// All I/O on the master is non-blocking and driven by poll() with bounded
// timeouts; the terminal's own answers (cursor reports and the like) are
// queued with the typed keys and written back in order, as a terminal does.
#include "support/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <tavrel/console.hpp>

#include "support/pty.hpp"
#include "support/units.hpp"

#ifndef QUORVANE_BIN_DIR
#define QUORVANE_BIN_DIR "."
#endif

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Longest a single poll() sleeps, so that a child's exit is noticed quickly
// even when it leaves the slave open elsewhere.
constexpr int kPollSliceMs = 10;
// How long type() waits for a child that does not read its input.
constexpr auto kTypeTimeout = 10s;

// Masters of the sessions now open. A new child closes them: holding another
// session's master would keep that line from ever hanging up.
std::set<int>& open_masters() {
  static std::set<int> masters;
  return masters;
}

void close_master(int& fd) {
  if (fd < 0) return;
  open_masters().erase(fd);
  ::close(fd);
  fd = -1;
}

int ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(left.count(), kPollSliceMs));
}

void append_utf8(std::string& out, char32_t c) {
  auto u = static_cast<std::uint32_t>(c);
  if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) u = 0xFFFD;
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// libvterm numbers the 16 basic colours in ANSI order (1 red, 4 blue); the
// PC palette has red and blue the other way round: swap bits 0 and 2.
int pc_colour(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (!VTERM_COLOR_IS_INDEXED(&c)) return kRgbColour;
  int i = c.indexed.idx;
  if (i >= 16) return i;
  return (i & 0b1010) | ((i & 1) << 2) | ((i >> 2) & 1);
}

// The child's environment: ours, then LANG and TERM, then the test's list.
// LC_ALL and LC_CTYPE would override LANG's character set, so they go too.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  auto set = [&env](const std::string& entry) {
    auto eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    std::erase_if(env, [&name](const std::string& s) {
      return s.size() > name.size() && s.compare(0, name.size(), name) == 0 &&
             s[name.size()] == '=';
    });
    if (eq != std::string::npos) env.push_back(entry);
  };
  set("LC_ALL");
  set("LC_CTYPE");
  set("LANG=C.UTF-8");
  set("TERM=xterm-256color");
  for (const auto& entry : overrides) set(entry);
  return env;
}

std::string describe(const Exit& e) {
  if (e.exited) return "exited with status " + std::to_string(e.status);
  if (e.signalled) return "killed by signal " + std::to_string(e.signal);
  return "still running";
}

// The pty, the child and the emulator behind one Session.
struct Terminal {
  Size size;
  int master = -1;
  pid_t pid = -1;     // the job: the program or the function
  pid_t leader = -1;  // the session leader above it, which reports its end
  bool reaped = false;
  bool end_of_output = false;  // the master read EIO: no slave is open
  Exit exit;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  std::string raw;
  std::string raw_shown;  // raw less an emulator's notice, for raw()
  std::string to_child;   // typed keys and terminal answers not yet written
  bool input_closed = false;
  termios initial{};
  // Without background colour erase (as GNU screen by default): clears and
  // rows scrolled in take the default background, not the current one. The
  // output is cut into units by libvterm's parser, so that the ones that
  // blank cells can be fed with the default background.
  bool background_colour_erase = true;
  // Clears and rows scrolled in without reverse video or underline, as
  // xterm and tmux make them (libvterm itself gives them the current ones).
  bool attributes_in_blanks = true;
  UnitCutter cutter{[this](const Unit& unit) { feed_unit(unit); }};

  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    if (leader > 0 && !reaped) {
      // The job leads its own process group: take anything it started too.
      // The leader then reaps the job and ends; should it not, it is killed.
      if (pid > 0) ::kill(-pid, SIGKILL);
      int status = 0;
      pid_t r = 0;
      for (int i = 0; i < 200 && pid > 0 && (r = ::waitpid(leader, &status, WNOHANG)) == 0; ++i) {
        ::usleep(5000);
      }
      if (r == 0) {
        ::kill(leader, SIGKILL);
        while (::waitpid(leader, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
    close_master(master);
    if (vt != nullptr) vterm_free(vt);
  }

  // The emulator's answers (cursor reports and the like), sent as a
  // terminal sends them; none once the keyboard is closed.
  static void on_terminal_output(const char* s, size_t len, void* user) {
    auto* t = static_cast<Terminal*>(user);
    if (!t->input_closed) t->to_child.append(s, len);
  }

  std::string screen_text() const {
    std::string out;
    for (int r = 1; r <= size.rows; ++r) {
      if (r > 1) out += '\n';
      out += row(r);
    }
    return out;
  }

  std::string row(int r) const {
    std::string out;
    if (r < 1 || r > size.rows) return out;
    for (int c = 0; c < size.columns; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r - 1, c}, &cell);
      if (cell.chars[0] == 0xFFFFFFFFu) continue;  // right half of a wide character
      if (cell.chars[0] == 0) {
        out += ' ';
        continue;
      }
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) {
        append_utf8(out, static_cast<char32_t>(cell.chars[k]));
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  // Checks without blocking whether the child has ended.
  void check_child() {
    if (reaped || leader <= 0) return;
    int status = 0;
    pid_t r = ::waitpid(leader, &status, WNOHANG);
    if (r == leader) {
      reaped = true;
      if (WIFEXITED(status)) {
        exit.exited = true;
        exit.status = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        exit.signalled = true;
        exit.signal = WTERMSIG(status);
      }
    } else if (r < 0 && errno == ECHILD) {
      reaped = true;  // someone else reaped it; nothing more to learn
    }
  }

  // Output to the emulator, with or without background colour erase.
  void feed(const char* data, size_t n) {
    if (background_colour_erase && attributes_in_blanks) {
      vterm_input_write(vt, data, n);
    } else {
      cutter.feed(std::string_view(data, n));
    }
  }

  // Without background colour erase: a unit that blanks cells is fed in
  // the default background.
  void feed_unit(const Unit& unit) {
    bool blanks = false;
    switch (unit.kind) {
      case Unit::Kind::control:
        // A line feed on the bottom row scrolls a blank row in; so do
        // index, next line and reverse index.
        blanks = unit.control == '\n' || unit.control == '\v' || unit.control == '\f' ||
                 unit.control == 0x84 || unit.control == 0x85 || unit.control == 0x8d;
        break;
      case Unit::Kind::csi:
        // Erase in display and line, erase, insert and delete characters
        // and lines, scroll up and down.
        blanks = unit.command != 0 && std::strchr("JKX@PLMST", unit.command) != nullptr;
        break;
      default:
        break;
    }
    if (blanks && !attributes_in_blanks) {
      feed_without_attributes(unit.bytes);
    } else if (blanks) {
      feed_in_default_background(unit.bytes);
    } else {
      vterm_input_write(vt, unit.bytes.data(), unit.bytes.size());
    }
  }

  // Feeds bytes that blank cells with reverse video and underline off (and
  // the default background, without background colour erase), then puts
  // them back.
  void feed_without_attributes(const std::string& bytes) {
    VTermValue reverse{};
    VTermValue underline{};
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
    vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &underline);
    const std::string off = "\x1b[27;24m";
    vterm_input_write(vt, off.data(), off.size());
    if (background_colour_erase) {
      vterm_input_write(vt, bytes.data(), bytes.size());
    } else {
      feed_in_default_background(bytes);
    }
    std::string on;
    if (reverse.boolean != 0) on += "\x1b[7m";
    if (underline.number != 0) on += "\x1b[4m";
    vterm_input_write(vt, on.data(), on.size());
  }

  // Feeds bytes that blank cells with the default background in force, then
  // puts the current background back.
  void feed_in_default_background(const std::string& bytes) {
    VTermValue bg{};
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
    std::string out = "\x1b[49m" + bytes;
    if (VTERM_COLOR_IS_DEFAULT_BG(&bg.color)) {
      // Nothing to put back.
    } else if (VTERM_COLOR_IS_INDEXED(&bg.color)) {
      out += "\x1b[48;5;" + std::to_string(bg.color.indexed.idx) + "m";
    } else {
      out += "\x1b[48;2;" + std::to_string(bg.color.rgb.red) + ";" +
             std::to_string(bg.color.rgb.green) + ";" + std::to_string(bg.color.rgb.blue) + "m";
    }
    vterm_input_write(vt, out.data(), out.size());
  }

  // Reads everything the master has now into the screen. Returns the number
  // of bytes read.
  size_t read_available() {
    size_t total = 0;
    char buf[4096];
    while (master >= 0 && !end_of_output) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        raw.append(buf, static_cast<size_t>(n));
        feed(buf, static_cast<size_t>(n));
        total += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      end_of_output = true;  // EIO (slave closed everywhere) or end of file
    }
    return total;
  }

  // Writes what the child has not yet been given, as far as the pty takes it.
  void write_pending() {
    while (master >= 0 && !to_child.empty()) {
      ssize_t n = ::write(master, to_child.data(), to_child.size());
      if (n > 0) {
        to_child.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      to_child.clear();  // the line is gone: nobody will read it
    }
  }

  // Waits up to timeout_ms for the pty to have something to read or room
  // to write, then does both. Returns the number of bytes read.
  size_t pump(int timeout_ms) {
    write_pending();
    if (master < 0 || end_of_output) {
      if (timeout_ms > 0 && !reaped) ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
      check_child();
      return 0;
    }
    pollfd p{master, static_cast<short>(POLLIN | (to_child.empty() ? 0 : POLLOUT)), 0};
    int r = ::poll(&p, 1, timeout_ms);
    size_t got = 0;
    if (r > 0) {
      if ((p.revents & POLLOUT) != 0) write_pending();
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) got = read_available();
      write_pending();  // answers to what was just read
    }
    check_child();
    return got;
  }

  // Once the child has ended, reads what is left: up to the end of output,
  // or until nothing more comes for a short while (another process may
  // still hold the slave open).
  void drain_after_exit(Clock::time_point deadline) {
    auto quiet_since = Clock::now();
    while (!end_of_output && master >= 0) {
      if (pump(ms_until(deadline)) > 0) quiet_since = Clock::now();
      if (Clock::now() - quiet_since > scaled(20ms) || Clock::now() >= deadline) break;
    }
  }
};

}  // namespace

struct Session::Impl : Terminal {};

Session::Session(Impl* impl) : impl_(impl) {}
Session::Session(Session&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    delete impl_;
    impl_ = std::exchange(other.impl_, nullptr);
  }
  return *this;
}
Session::~Session() {
  delete impl_;
}

namespace {

// The child side is laid out as under a shell: a session leader that owns
// the pty as its controlling terminal, and the job in a process group of its
// own in the foreground. The job's process group is then not orphaned, so
// job-control signals (SIGTSTP, SIGTTOU) act on it as they do in a real
// terminal session; a lone session leader would have them discarded.

// Default signal actions and nothing blocked, whatever the test runner had.
void reset_signals() {
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void become_leader(pid_t parent, int master, int slave) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(126);
  ::close(master);
  attach_to_pty(slave);
  for (int fd : open_masters()) ::close(fd);
  reset_signals();
}

void become_job() {
  pid_t leader = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != leader) ::_exit(126);
  ::setpgid(0, 0);
  // Taking the foreground from the background would raise SIGTTOU.
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, nullptr);
  ::tcsetpgrp(0, ::getpgrp());
  reset_signals();
}

// Waits for the job and ends the same way: its exit status, or its signal.
[[noreturn]] void relay_end_of(pid_t job) {
  int status = 0;
  while (::waitpid(job, &status, 0) < 0) {
    if (errno != EINTR) ::_exit(126);
  }
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // the job has dumped already, if at all
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

// Opens the pty, forks, and runs child_main in the child on the slave side.
// child_main never returns.
template <typename ChildMain>
void start_session(Terminal* impl, Size size, const std::vector<std::string>& env,
                   ChildMain child_main) {
  if (size.columns < 1 || size.rows < 1) {
    Failure() << "harness: bad screen size " << size.columns << " x " << size.rows;
    size = Size{};
  }
  impl->size = size;
  // Until a child runs, every wait ends at once.
  impl->reaped = true;
  impl->end_of_output = true;
  impl->vt = vterm_new(size.rows, size.columns);
  vterm_set_utf8(impl->vt, 1);
  impl->screen = vterm_obtain_screen(impl->vt);
  // A second buffer for programs that switch to the alternate screen, as
  // xterm has: leaving it shows the normal screen as it was.
  vterm_screen_enable_altscreen(impl->screen, 1);
  vterm_screen_reset(impl->screen, 1);
  impl->state = vterm_obtain_state(impl->vt);
  vterm_output_set_callback(impl->vt, &Terminal::on_terminal_output, impl);

  int master = -1;
  int slave = -1;
  std::string error;
  if (!open_pty(size, false, master, slave, error)) {
    Failure() << "harness: " << error;
    return;
  }
  ::tcgetattr(master, &impl->initial);

  std::vector<std::string> environment = child_environment(env);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Output still buffered here would otherwise be written twice.
  std::fflush(nullptr);
  // Children reaped behind our back would leave no exit status to report.
  struct sigaction chld {};
  if (::sigaction(SIGCHLD, nullptr, &chld) == 0 && chld.sa_handler == SIG_IGN) {
    ::signal(SIGCHLD, SIG_DFL);
  }
  // The leader reports the job's pid through this pipe.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    Failure() << "harness: pipe failed: " << std::strerror(errno);
    ::close(master);
    ::close(slave);
    return;
  }
  pid_t parent = ::getpid();
  pid_t leader = ::fork();
  if (leader < 0) {
    Failure() << "harness: fork failed: " << std::strerror(errno);
    ::close(master);
    ::close(slave);
    ::close(report[0]);
    ::close(report[1]);
    return;
  }
  if (leader == 0) {
    ::close(report[0]);
    become_leader(parent, master, slave);
    pid_t job = ::fork();
    if (job == 0) {
      ::close(report[1]);
      become_job();
      environ = envp.data();
      child_main();
      ::_exit(127);
    }
    if (job > 0) ::setpgid(job, job);
    ssize_t ignored = ::write(report[1], &job, sizeof job);
    static_cast<void>(ignored);
    ::close(report[1]);
    if (job < 0) ::_exit(126);
    relay_end_of(job);
  }
  ::close(slave);
  ::close(report[1]);
  impl->reaped = false;
  impl->end_of_output = false;
  impl->master = master;
  open_masters().insert(master);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  int flags = ::fcntl(master, F_GETFL);
  ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
  impl->leader = leader;
  pid_t job = -1;
  pollfd p{report[0], POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(scaled(5s).count())) != 1 ||
      ::read(report[0], &job, sizeof job) != sizeof job || job <= 0) {
    Failure() << "harness: the child did not start";
    job = -1;
  }
  ::close(report[0]);
  impl->pid = job;
}

// Runs body in the child and ends the child with its result: the child
// never returns into the test framework.
[[noreturn]] void run_body(const std::function<int()>& body, bool with_console) {
  int result = 125;
  try {
    if (with_console) tavrel::console::start();
    result = body();
    if (with_console) tavrel::console::stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "harness: child threw: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "harness: child threw\n");
  }
  std::fflush(nullptr);
  ::_exit(result);
}

}  // namespace

Session Session::function(std::function<int()> body, Size size, std::vector<std::string> env) {
  auto* impl = new Impl;
  start_session(impl, size, env, [&body] { run_body(body, true); });
  return Session(impl);
}

Session Session::raw_function(std::function<int()> body, Size size, std::vector<std::string> env) {
  auto* impl = new Impl;
  start_session(impl, size, env, [&body] { run_body(body, false); });
  return Session(impl);
}

Session Session::program(const std::string& path, std::vector<std::string> args, Size size,
                         std::vector<std::string> env) {
  auto* impl = new Impl;
  start_session(impl, size, env, [&args, &path] {
    exec_program(path, args);
    std::fprintf(stderr, "harness: cannot run %s: %s\n", path.c_str(), std::strerror(errno));
    std::fflush(stderr);
    ::_exit(127);
  });
  return Session(impl);
}

void Session::type(std::string_view bytes) {
  if (impl_->master < 0 || impl_->input_closed) {
    Failure() << "harness: typing after the keyboard was closed";
    return;
  }
  impl_->to_child.append(bytes);
  auto deadline = Clock::now() + scaled(kTypeTimeout);
  // Keep reading while writing: a child that echoes would otherwise block
  // on a full output buffer while we block on a full input buffer.
  while (!impl_->to_child.empty()) {
    if (Clock::now() >= deadline) {
      Failure() << "harness: the child did not take " << impl_->to_child.size()
                << " typed bytes in time (" << describe(impl_->exit) << ")\nScreen:\n"
                << impl_->screen_text();
      impl_->to_child.clear();
      return;
    }
    impl_->pump(ms_until(deadline));
    if (impl_->reaped && impl_->end_of_output) {
      impl_->to_child.clear();  // nobody is left to read it
      return;
    }
  }
}

void Session::without_background_colour_erase() {
  impl_->background_colour_erase = false;
}

void Session::with_plain_blanks() {
  impl_->attributes_in_blanks = false;
}

void Session::resize(Size size) {
  if (size.columns < 1 || size.rows < 1 || impl_->master < 0) {
    Failure() << "harness: cannot resize to " << size.columns << " x " << size.rows;
    return;
  }
  impl_->pump(0);  // what came before belongs to the old size
  impl_->size = size;
  vterm_set_size(impl_->vt, size.rows, size.columns);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(size.rows);
  ws.ws_col = static_cast<unsigned short>(size.columns);
  ::ioctl(impl_->master, TIOCSWINSZ, &ws);
}

void Session::type_keys(const std::vector<std::string>& keys, std::chrono::milliseconds pause) {
  for (const auto& key : keys) {
    type(key);
    auto until = Clock::now() + pause;
    do {
      impl_->pump(ms_until(until));
    } while (Clock::now() < until);
  }
}

std::chrono::milliseconds Session::type_split(std::string_view key,
                                              std::chrono::milliseconds pause) {
  std::chrono::milliseconds longest{0};
  Clock::time_point last{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i > 0) {
      const auto until = last + pause;
      while (Clock::now() < until) impl_->pump(ms_until(until));
    }
    const auto now = Clock::now();
    if (i > 0) {
      longest =
          std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - last));
    }
    last = now;
    type(key.substr(i, 1));
  }
  return longest;
}

void Session::close_input() {
  if (impl_->master < 0 || impl_->input_closed) return;
  type("");  // what is still queued goes first
  impl_->input_closed = true;
  // A terminal's input ends only with the end-of-file key in line mode (or a
  // hang-up, which would also end its output). So the line is put in line
  // mode, which keeps what was typed and not yet read, and the key is typed:
  // the first one ends a line typed without Enter, the second the input.
  termios t{};
  if (::tcgetattr(impl_->master, &t) != 0) return;
  if ((t.c_lflag & ICANON) == 0 || t.c_cc[VEOF] == _POSIX_VDISABLE) {
    t.c_lflag |= ICANON;
    if (t.c_cc[VEOF] == _POSIX_VDISABLE) t.c_cc[VEOF] = 4;  // Ctrl+D
    ::tcsetattr(impl_->master, TCSANOW, &t);
  }
  impl_->to_child.append(2, static_cast<char>(t.c_cc[VEOF]));
  impl_->write_pending();
}

bool Session::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + scaled(timeout);
  for (;;) {
    for (int r = 1; r <= impl_->size.rows; ++r) {
      if (impl_->row(r).find(text) != std::string::npos) return true;
    }
    bool gone = impl_->reaped && impl_->end_of_output;
    if (gone || Clock::now() >= deadline) {
      Failure() << "harness: the text \"" << text << "\" did not appear "
                << (gone ? "before the child ended" : "in time") << " (" << describe(impl_->exit)
                << ")\nScreen:\n"
                << impl_->screen_text();
      return false;
    }
    impl_->pump(ms_until(deadline));
    if (impl_->reaped) impl_->drain_after_exit(deadline);
  }
}

void Session::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  quiet = scaled(quiet);
  timeout = scaled(timeout);
  auto start = Clock::now();
  auto deadline = start + timeout;
  auto quiet_since = start;
  for (;;) {
    if (impl_->end_of_output || Clock::now() - quiet_since >= quiet) return;
    if (Clock::now() >= deadline) {
      Failure() << "harness: output did not settle within " << timeout.count() << " ms\nScreen:\n"
                << impl_->screen_text();
      return;
    }
    auto until_quiet = quiet_since + quiet;
    if (impl_->pump(ms_until(std::min(deadline, until_quiet))) > 0) quiet_since = Clock::now();
  }
}

void Session::read_for(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + scaled(duration);
  while (!impl_->end_of_output && Clock::now() < deadline) impl_->pump(ms_until(deadline));
}

Exit Session::wait_exit(std::chrono::milliseconds timeout) {
  timeout = scaled(timeout);
  auto deadline = Clock::now() + timeout;
  impl_->check_child();
  while (!impl_->reaped) {
    if (Clock::now() >= deadline) {
      Failure() << "harness: the child did not end within " << timeout.count() << " ms\nScreen:\n"
                << impl_->screen_text();
      return Exit{};
    }
    impl_->pump(ms_until(deadline));
  }
  impl_->drain_after_exit(std::max(deadline, Clock::now() + scaled(100ms)));
  return impl_->exit;
}

namespace {

// True when /proc shows the process stopped by a signal.
bool is_stopped(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return false;
  char buf[512] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string_view stat(buf, n);
  auto paren = stat.rfind(')');  // the command name may hold blanks and parentheses
  return paren != std::string_view::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

}  // namespace

bool Session::wait_stopped(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + scaled(timeout);
  for (;;) {
    if (impl_->pid > 0 && !impl_->reaped && is_stopped(impl_->pid)) return true;
    if (impl_->reaped || Clock::now() >= deadline) {
      Failure() << "harness: the child did not stop "
                << (impl_->reaped ? "before it ended" : "in time") << " (" << describe(impl_->exit)
                << ")\nScreen:\n"
                << impl_->screen_text();
      return false;
    }
    impl_->pump(ms_until(deadline));
  }
}

void Session::signal(int sig) {
  impl_->check_child();
  if (impl_->pid > 0 && !impl_->reaped) ::kill(impl_->pid, sig);
}

void Session::set_settings(const termios& settings) {
  if (impl_->master < 0 || ::tcsetattr(impl_->master, TCSANOW, &settings) != 0) {
    Failure() << "harness: the terminal settings cannot be set (keyboard closed?)";
  }
}

void Session::write_on_terminal(std::string_view text) {
  const char* name = impl_->master < 0 ? nullptr : ::ptsname(impl_->master);
  // Closed at once: a slave held open here would keep the line from ever
  // hanging up.
  const int fd = name == nullptr ? -1 : ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  bool ok = fd >= 0;
  while (ok && !text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  if (!ok) Failure() << "harness: cannot write on the terminal";
  impl_->pump(0);
}

pid_t Session::pid() const {
  return impl_->pid;
}

std::vector<std::uint8_t> Session::receive(const ReportPipe& pipe, std::size_t count,
                                           std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> got;
  const auto deadline = Clock::now() + scaled(timeout);
  while (got.size() < count && Clock::now() < deadline) {
    const std::vector<std::uint8_t> more = pipe.receive(count - got.size(), 1);
    got.insert(got.end(), more.begin(), more.end());
    if (got.size() < count) impl_->pump(ms_until(deadline));
  }
  return got;
}

std::string Session::row(int row) const {
  if (row < 1 || row > impl_->size.rows) {
    Failure() << "harness: row " << row << " is off the screen";
    return {};
  }
  return impl_->row(row);
}

std::vector<std::string> Session::rows() const {
  std::vector<std::string> out;
  for (int r = 1; r <= impl_->size.rows; ++r) out.push_back(impl_->row(r));
  return out;
}

std::string Session::screen_text() const {
  return impl_->screen_text();
}

namespace {

// The emulator's cell at column, row (1-based); false, and a failure, off
// the screen.
bool emulator_cell(const Terminal& t, int column, int row, VTermScreenCell& c) {
  if (column < 1 || column > t.size.columns || row < 1 || row > t.size.rows) {
    Failure() << "harness: cell " << column << ", " << row << " is off the screen";
    return false;
  }
  vterm_screen_get_cell(t.screen, VTermPos{row - 1, column - 1}, &c);
  return true;
}

}  // namespace

ShownCell Session::cell(int column, int row) const {
  VTermScreenCell c{};
  if (!emulator_cell(*impl_, column, row, c)) return ShownCell{};
  ShownCell out;
  out.ch =
      (c.chars[0] == 0 || c.chars[0] == 0xFFFFFFFFu) ? U' ' : static_cast<char32_t>(c.chars[0]);
  out.fg = pc_colour(c.fg, true);
  out.bg = pc_colour(c.bg, false);
  out.blink = c.attrs.blink != 0;
  return out;
}

Rendition Session::rendition(int column, int row) const {
  VTermScreenCell c{};
  if (!emulator_cell(*impl_, column, row, c)) return Rendition{};
  return Rendition{c.attrs.reverse != 0, c.attrs.bold != 0, c.attrs.underline != 0};
}

Cursor Session::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  return Cursor{pos.col + 1, pos.row + 1};
}

Size Session::size() const {
  return impl_->size;
}

const std::string& Session::raw() const {
  // Under an emulator, a guest killed by a signal that dumps core has
  // qemu-user add a line of its own ("qemu: uncaught target signal 3
  // (Quit) - core dumped"), which no terminal would see from the program:
  // one for the program and one for the session leader that reports its
  // end the same way.
  impl_->raw_shown = impl_->raw;
  const char* emulator = std::getenv("QUORVANE_TEST_EMULATOR");
  std::string& shown = impl_->raw_shown;
  while (emulator != nullptr && *emulator != '\0' && shown.ends_with("\r\n")) {
    const auto notice = shown.rfind("qemu: uncaught target signal ");
    if (notice == std::string::npos || shown.find('\n', notice) != shown.size() - 1) break;
    shown.erase(notice);
  }
  return shown;
}

termios Session::settings() const {
  termios t{};
  if (impl_->master < 0 || ::tcgetattr(impl_->master, &t) != 0) {
    Failure() << "harness: the terminal settings cannot be read (keyboard closed?)";
  }
  return t;
}

termios Session::initial_settings() const {
  return impl_->initial;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  for (const char c : latin1) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string built_program(const std::string& name) {
  return std::string(QUORVANE_BIN_DIR) + "/" + name;
}

namespace {

// The command that runs path: the emulator's words first when path is a
// built program and QUORVANE_TEST_EMULATOR is set.
std::vector<std::string> command_words(const std::string& path) {
  std::vector<std::string> words;
  const std::string built_here = std::string(QUORVANE_BIN_DIR) + "/";
  const char* emulator = std::getenv("QUORVANE_TEST_EMULATOR");
  if (emulator != nullptr && path.starts_with(built_here)) {
    std::string_view rest = emulator;
    while (!rest.empty()) {
      const auto start = rest.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const auto end = std::min(rest.find(' '), rest.size());
      words.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
  }
  words.push_back(path);
  return words;
}

// The folder of the scripts that runnable() writes, removed when the test
// process that made it ends (not its forked children).
struct ScriptFolder {
  std::string path;
  pid_t owner = 0;
  std::map<std::string, std::string> written;  // wrapper: its script
  ~ScriptFolder() {
    if (path.empty() || ::getpid() != owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

void exec_program(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> words = command_words(path);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The emulator may be named without its folder; a path with a slash is
  // run as it is.
  ::execvp(argv[0], argv.data());
}

std::string runnable(const std::string& path) {
  const std::vector<std::string> words = command_words(path);
  if (words.size() == 1) return path;
  static ScriptFolder folder;
  if (folder.path.empty()) {
    std::string name =
        (std::filesystem::temp_directory_path() / "quorvane-emulated-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      Failure() << "harness: cannot make a folder for " << name;
      return path;
    }
    folder.path = name;
    folder.owner = ::getpid();
  }
  std::string script = "#!/bin/sh\nexec";
  for (const auto& w : words) {
    script += " '";
    for (const char c : w) script += c == '\'' ? std::string("'\\''") : std::string(1, c);
    script += '\'';
  }
  script += " \"$@\"\n";
  const std::string wrapper = folder.path + "/" + std::filesystem::path(path).filename().string();
  // Each wrapper is written once, under another name and then renamed into
  // place: a wrapper that a program (tmux, a shell) is starting at that
  // moment cannot be opened for writing (ETXTBSY), and it stays whole.
  const auto known = folder.written.find(wrapper);
  if (known != folder.written.end() && known->second == script) return wrapper;
  const std::string part = wrapper + ".part";
  std::FILE* f = std::fopen(part.c_str(), "w");
  const bool written = f != nullptr && std::fputs(script.c_str(), f) >= 0;
  if (f == nullptr || std::fclose(f) != 0 || !written || ::chmod(part.c_str(), 0755) != 0 ||
      ::rename(part.c_str(), wrapper.c_str()) != 0) {
    Failure() << "harness: cannot write " << wrapper << ": " << std::strerror(errno);
    return path;
  }
  folder.written[wrapper] = script;
  return wrapper;
}

}  // namespace test_support
