// tavrel-menu: asks the user to choose from a numbered menu, for shell
// scripts. The choice is the exit status and, when standard output is not
// a terminal, one line on it; the menu is then drawn on /dev/tty:
//
//   choice=$(tavrel-menu 'Sauvegarde' 'Tout copier' 'Les nouveaux' 'Quitter')
//   case $choice in
//     1) rsync -a ~/ /mnt/backup/ ;;
//     2) rsync -a --ignore-existing ~/ /mnt/backup/ ;;
//   esac
//
// Around the library's menu, which stays as it is, the program adds what a
// script needs: Down, Up, Home and End translated into the menu's own keys,
// Esc and Ctrl+C to cancel (with a hint on the prompt line), a refusal of a
// window too small for the menu, and the terminal's alternate screen, so
// that the user's screen comes back after the choice.
//
// Exit status (also in --help and tavrel-menu(1)): the entry chosen (1 to
// 20; 0 when Enter follows digits that chose nothing), 0 for any choice
// with --success, 255 when cancelled, 64 for a usage error, 74 when the
// keyboard input ends, 75 when the window is too small.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include <tavrel/console.hpp>
#include "console/terminfo.hpp"
#include "tavrel/tavrel.hpp"
#include "tavrel_menu_text.hpp"

#ifndef TAVREL_MENU_VERSION
#define TAVREL_MENU_VERSION "unknown"
#endif

namespace {

constexpr int kUsageStatus = 64;     // sysexits' EX_USAGE
constexpr int kTooSmallStatus = 75;  // EX_TEMPFAIL: a larger window, then a retry, helps
constexpr int kCancelStatus = 255;   // as dialog and whiptail give for Esc

// The menu's working colours, white on cyan.
constexpr std::int16_t kWhite = 15;
constexpr std::int16_t kCyan = 3;

constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kEsc = 27;
// PC scan codes of the keys without a character that the program translates.
constexpr std::uint8_t kScanHome = 71;
constexpr std::uint8_t kScanUp = 72;
constexpr std::uint8_t kScanEnd = 79;
constexpr std::uint8_t kScanDown = 80;

// The hint on the prompt line, in Latin-1, from this column on: after
// " Votre choix : " and an echo of up to two digits.
constexpr std::string_view kCancelHint =
    "(\xC9"
    "chap ou Ctrl+C : annuler)";
constexpr int kHintColumn = 20;
// The prompt " Votre choix : " and an echo of two digits.
constexpr int kPromptWidth = 17;

constexpr const char* kUsage =
    "usage: tavrel-menu [OPTION...] TITLE [ENTRY...] (at most 20 entries)\n";

constexpr const char* kHelp =
    "usage: tavrel-menu [OPTION...] TITLE [ENTRY...]\n"
    "Shows TITLE and up to 20 numbered entries on the terminal and lets the user\n"
    "choose one. The number chosen is the exit status. When standard output is\n"
    "not a terminal, as in choice=$(tavrel-menu ...), the menu is drawn on\n"
    "/dev/tty and the number is also written to standard output as one line.\n"
    "\n"
    "Options:\n"
    "  -t, --text      write the chosen entry's text instead of its number\n"
    "  -s, --success   exit with status 0 for any choice (for set -e scripts)\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "  --              end of the options: TITLE may then begin with \"-\"\n"
    "\n"
    "Keys: digits, + and -, Down and Up, Home and End choose; Enter confirms;\n"
    "Esc or Ctrl+C cancels.\n"
    "\n"
    "Exit status: the entry chosen (1 to 20; 0 when Enter follows digits that\n"
    "name no entry), or 0 for any choice with --success; 255 cancelled;\n"
    "64 usage error; 74 end of the keyboard input; 75 window too small.\n";

// ---- Options ---------------------------------------------------------------

struct Settings {
  bool text = false;     // the entry's text on standard output, not its number
  bool success = false;  // status 0 for any choice
  int first_operand = 1;
};

enum class Request { menu, help, version, error };

// Options come before the title: the first argument that is not one (a
// lone "-" included), or the one after "--", is the title. Short options
// may be grouped ("-ts").
Request parse_options(int argc, char** argv, Settings& settings, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg.substr(0, 2) == "--") {
      if (arg == "--text") {
        settings.text = true;
      } else if (arg == "--success") {
        settings.success = true;
      } else if (arg == "--help") {
        return Request::help;
      } else if (arg == "--version") {
        return Request::version;
      } else {
        error = "tavrel-menu: unknown option " + std::string(arg) + "\n";
        return Request::error;
      }
      continue;
    }
    for (const char letter : arg.substr(1)) {
      switch (letter) {
        case 't':
          settings.text = true;
          break;
        case 's':
          settings.success = true;
          break;
        case 'h':
          return Request::help;
        case 'V':
          return Request::version;
        default:
          error = std::string("tavrel-menu: unknown option -") + letter + "\n";
          return Request::error;
      }
    }
  }
  settings.first_operand = i;
  return Request::menu;
}

// ---- Writing to a descriptor -------------------------------------------

// Writes all of text unless the descriptor fails or stays unwritable for
// half a second. Async-signal-safe.
void write_all(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, 500);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = write(fd, text, length);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void write_all(int fd, std::string_view text) {
  write_all(fd, text.data(), text.size());
}

// ---- The run: what the key filter, the hint and the ends need ----------

struct Run {
  std::int16_t entries = 0;
  int out_fd = 1;
  bool screen = false;  // a terminal that can address the cursor
  bool alternate = false;
  std::string leave;  // what gives the user's screen back at the end
  std::string hint;   // the cancel hint, cut to the window
  int hint_row = 0;   // the prompt row, known at the first key wait
};

Run g_run;

// The same, for the signal handlers: set before they are installed.
char g_signal_leave[256];
std::size_t g_signal_leave_length = 0;
volatile std::sig_atomic_t g_signal_out_fd = -1;
volatile std::sig_atomic_t g_left = 0;

// A terminfo string without its padding ("$<5>", "$<2*/>"), which only a
// terminfo library's output routine honours.
std::string without_padding(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      const std::size_t end = text.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The console gives the terminal back (settings, attributes), then the
// user's screen comes back: the alternate screen is left, or, on a terminal
// without one, the screen is cleared in the user's own colours rather than
// left in the menu's. The alternate screen is cleared too before it is
// left: a terminal that ignores it (GNU screen without "altscreen on")
// would otherwise keep the menu, with the shell's next line over it.
void leave_screen() {
  sigset_t fatal;
  sigset_t old;
  sigemptyset(&fatal);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&fatal, sig);
  // A signal in between would leave the alternate screen up: it comes
  // once the screen is back, with the action the program had at start.
  sigprocmask(SIG_BLOCK, &fatal, &old);
  tavrel::console::stop();
  if (g_left == 0) write_all(g_run.out_fd, g_run.leave);
  g_left = 1;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

[[noreturn]] void leave_and_exit(int status) {
  leave_screen();
  std::exit(status);
}

void end_of_input() {
  leave_and_exit(tavrel::console::kEndOfInputStatus);
}

// Home and End as the menu's own keys: a 0, which the menu ignores and which
// ends a run of digits, then the entry's number typed, then a 0 again, so
// that a digit typed next starts a number of its own.
tavrel::console::KeyCodes typed_number(std::int16_t number) {
  tavrel::console::KeyCodes out;
  out.codes[out.count++] = 0;
  if (number < 1) return out;
  if (number >= 10) out.codes[out.count++] = static_cast<std::uint8_t>('0' + number / 10);
  out.codes[out.count++] = static_cast<std::uint8_t>('0' + number % 10);
  out.codes[out.count++] = 0;
  return out;
}

tavrel::console::KeyCodes filter_key(std::uint8_t code, std::uint8_t scan) {
  if (code == kEsc || code == kCtrlC) leave_and_exit(kCancelStatus);
  tavrel::console::KeyCodes out;
  if (code != 0) {
    out.codes[out.count++] = code;
    return out;
  }
  switch (scan) {
    case kScanDown:
      out.codes[out.count++] = '+';
      return out;
    case kScanUp:
      out.codes[out.count++] = '-';
      return out;
    case kScanHome:
      return typed_number(1);
    case kScanEnd:
      return typed_number(g_run.entries);
    default:
      // Every other key goes to the menu as it came.
      out.codes[out.count++] = 0;
      out.codes[out.count++] = scan;
      return out;
  }
}

// Before each key wait: the hint to the right of the echo, which the echo
// clears with the rest of the line each time it changes.
void draw_hint() {
  const std::uint8_t column = tavrel::console::WHEREX();
  const std::uint8_t row = tavrel::console::WHEREY();
  if (g_run.hint_row == 0) g_run.hint_row = row;
  tavrel::console::GOTOXY(kHintColumn, static_cast<std::uint8_t>(g_run.hint_row));
  tavrel::console::write_text(g_run.hint);
  tavrel::console::GOTOXY(column, row);
}

// Fatal signals from outside while the menu is up: the console gives the
// terminal back (settings, attributes; stop() is safe in a handler), the
// alternate screen is left, and the process dies by the signal.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void on_fatal_signal(int sig) {
  tavrel::console::stop();
  if (g_left == 0) {
    g_left = 1;
    write_all(g_signal_out_fd, g_signal_leave, g_signal_leave_length);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Installed after tavrel::console::start(), in front of the console's handlers.
// A signal that was ignored at start (nohup) stays ignored.
void chain_fatal_signals() {
  const std::string attributes_and_leave = "\x1b[0m" + g_run.leave;
  g_signal_leave_length = std::min(attributes_and_leave.size(), sizeof g_signal_leave);
  std::memcpy(g_signal_leave, attributes_and_leave.data(), g_signal_leave_length);
  g_signal_out_fd = g_run.out_fd;
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction current {};
    if (sigaction(kFatalSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    sigaction(kFatalSignals[i], &action, nullptr);
  }
}

struct WindowSize {
  int columns = 80;
  int rows = 25;
};

// The window as the console will take it: the terminal's size, or 80 x 25
// when it tells none, at most 255 each way.
WindowSize window_size(int fd) {
  WindowSize size;
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = std::min<int>(ws.ws_col, 255);
    size.rows = std::min<int>(ws.ws_row, 255);
  }
  return size;
}

// One row per line: the empty first row, the title, the entries and the
// prompt; each line shorter than the window, whose last column would wrap.
WindowSize needed_size(const tavrel::TABMENU& menu) {
  std::size_t widest = kPromptWidth;
  widest = std::max(widest, menu.TITRE.view().size() + 9);  // " *** " and " ***"
  for (std::int16_t i = 1; i <= menu.NB; ++i) {
    // "  i) " and the text.
    widest = std::max(widest, menu.ITEM[i].view().size() + (i >= 10 ? 6u : 5u));
  }
  return {static_cast<int>(widest) + 1, menu.NB + 3};
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::string error;
  switch (parse_options(argc, argv, settings, error)) {
    case Request::help:
      write_all(STDOUT_FILENO, kHelp);
      return 0;
    case Request::version:
      write_all(STDOUT_FILENO, "tavrel-menu (quorvane) " TAVREL_MENU_VERSION "\n");
      return 0;
    case Request::error:
      write_all(STDERR_FILENO, error);
      write_all(STDERR_FILENO, kUsage);
      return kUsageStatus;
    case Request::menu:
      break;
  }
  const int operands = argc - settings.first_operand;
  if (operands < 1 || operands - 1 > tavrel::TABMENU::Entries::count) {
    write_all(STDERR_FILENO, kUsage);
    return kUsageStatus;
  }
  char** const texts = argv + settings.first_operand;

  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr &&
                    (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);

  tavrel::TABMENU menu;
  menu.TITRE = tavrel::ShortString<50>(menu_text::to_latin1(texts[0], utf8));
  menu.NB = static_cast<std::int16_t>(operands - 1);
  for (std::int16_t i = 1; i <= menu.NB; ++i) {
    menu.ITEM[i] = tavrel::ShortString<70>(menu_text::to_latin1(texts[i], utf8));
  }

  // With standard output captured, the menu goes to the controlling
  // terminal; without one, it is plain text on standard output as ever.
  tavrel::console::Options options;
  const bool out_terminal = isatty(STDOUT_FILENO) != 0;
  if (!out_terminal) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      options.in_fd = tty;
      options.out_fd = tty;
    }
  }
  g_run.entries = menu.NB;
  g_run.out_fd = options.out_fd;
  tavrel::console::Capabilities caps;
  if (isatty(options.out_fd) != 0) {
    caps = tavrel::console::read_capabilities(std::getenv("TERM"));
    g_run.screen = caps.screen;
    g_run.alternate = caps.screen && !caps.enter_alternate.empty() && !caps.leave_alternate.empty();
  }

  std::string enter;
  if (g_run.screen) {
    const WindowSize window = window_size(options.out_fd);
    const WindowSize needed = needed_size(menu);
    if (window.columns < needed.columns || window.rows < needed.rows) {
      std::fprintf(stderr,
                   "tavrel-menu: the window is too small for this menu: it needs at least "
                   "%d columns and %d rows, the window has %d columns and %d rows\n",
                   needed.columns, needed.rows, window.columns, window.rows);
      return kTooSmallStatus;
    }
    const int room = window.columns - kHintColumn;  // its last column stays free
    if (room > 0) g_run.hint = kCancelHint.substr(0, static_cast<std::size_t>(room));
    g_run.leave = "\x1b[H\x1b[2J";
    if (g_run.alternate) {
      enter = without_padding(caps.enter_alternate);
      g_run.leave += without_padding(caps.leave_alternate);
    }
    options.before_key_wait = draw_hint;
  }
  options.key_filter = filter_key;
  options.end_of_input = end_of_input;

  tavrel::console::start(options);
  chain_fatal_signals();
  write_all(options.out_fd, enter);
  // The working colours without the clear of INITIALISER: the menu clears.
  tavrel::INI_COUL(kWhite, kCyan);
  const std::int16_t choice = tavrel::GERE_MENU(menu);
  leave_screen();

  if (!out_terminal) {
    std::string answer;
    if (!settings.text) {
      answer = std::to_string(choice);
    } else if (choice >= 1 && choice <= menu.NB) {
      answer = texts[choice];  // as given, in the locale's encoding
    }
    answer += '\n';
    write_all(STDOUT_FILENO, answer);
  }
  return settings.success ? 0 : choice;
}
