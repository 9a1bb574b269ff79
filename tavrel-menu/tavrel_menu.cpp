// tavrel-menu: asks the user to choose from a numbered menu, for shell
// scripts. The choice is the exit status and, when standard output is not
// a terminal, one line on it; the menu is then drawn on /dev/tty, or on
// standard error when there is no terminal to open:
//
//   choice=$(tavrel-menu 'Sauvegarde' 'Tout copier' 'Les nouveaux' 'Quitter')
//   case $choice in
//     1) rsync -a ~/ /mnt/backup/ ;;
//     2) rsync -a --ignore-existing ~/ /mnt/backup/ ;;
//   esac
//
// Around the library's menu, which stays as it is for the menus that fit,
// the program adds what a script needs: Down, Up, Home and End, Esc and
// Ctrl+C to cancel (with a hint on the prompt line), a default entry, tags,
// a time-out, and the library's scrolling menu for a list longer than 20
// entries or a window too small for the whole menu (refused only when not
// even the title, one entry and the prompt fit). The console does the
// rest: the terminal's alternate screen, so that the user's screen comes
// back after the choice, and the terminal given back however the program
// ends.
//
// Exit status (also in --help and tavrel-menu(1)): the entry chosen (its
// number; 0 when Enter follows digits that chose nothing), 0 for any choice
// with --success (and 1 for none, with no answer line), 124 at the end of
// --timeout, 255 when cancelled, 64 for a usage error, 74 when the keyboard
// input ends, 75 when the window is too small.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#ifndef TAVREL_MENU_VERSION
#define TAVREL_MENU_VERSION "unknown"
#endif

namespace {

constexpr int kUsageStatus = 64;               // sysexits' EX_USAGE
constexpr int kTooSmallStatus = 75;            // EX_TEMPFAIL: a larger window, then a retry, helps
constexpr int kTimeOutStatus = 124;            // as timeout(1) gives
constexpr int kCancelStatus = 255;             // as dialog and whiptail give for Esc
constexpr int kNoChoiceStatus = 1;             // with --success: Enter ended the menu with no entry
constexpr double kLongestTimeOut = 2000000.0;  // seconds, within the clock's int milliseconds

using tavrel::console::kKeyCtrlC;
using tavrel::console::kKeyEscape;
using tavrel::console::kKeyExtended;
using tavrel::console::kScanDown;
using tavrel::console::kScanEnd;
using tavrel::console::kScanHome;
using tavrel::console::kScanUp;

// The hint on the prompt line, beside the echo.
constexpr std::string_view kCancelHint = "(Échap ou Ctrl+C : annuler)";
constexpr char kCancelKeys[] = {static_cast<char>(kKeyEscape), static_cast<char>(kKeyCtrlC)};

constexpr const char* kUsage = "usage: tavrel-menu [OPTION...] TITLE [ENTRY...]\n";

constexpr const char* kHelp =
    "usage: tavrel-menu [OPTION...] TITLE [ENTRY...]\n"
    "Shows TITLE and numbered entries on the terminal (scrolling when they do not\n"
    "fit) and lets the user choose one; its number is the exit status. When\n"
    "standard output is not a terminal, as in choice=$(tavrel-menu ...), the menu\n"
    "is drawn on /dev/tty (on standard error without one) and the number is also\n"
    "written to standard output as one line.\n"
    "\n"
    "Options:\n"
    "  -t, --text         write the chosen entry's text instead of its number\n"
    "  -s, --success      exit with status 0 for any choice (for set -e scripts),\n"
    "                     1 with no answer line when no entry was chosen\n"
    "  --tags             the arguments after TITLE are TAG ENTRY pairs; write\n"
    "                     the chosen tag (the status stays the entry's number)\n"
    "  --default N        start on entry N (with --tags, the tag N): Enter takes it\n"
    "  --timeout SECONDS  end with status 124 and no answer line if nothing was\n"
    "                     confirmed in time\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "  --                 end of the options: TITLE may then begin with \"-\"\n"
    "Keys: digits, + and -, Down and Up, Home and End (PageDown and PageUp when\n"
    "the list scrolls) choose; Enter confirms; Esc or Ctrl+C cancels.\n"
    "Exit status: the entry chosen (0 when Enter follows digits that name no\n"
    "entry), 0 for any choice with --success (1 for none); 124 time-out; 255\n"
    "cancelled; 64 usage error; 74 end of the keyboard input; 75 window too small.\n";

// ---- Options ---------------------------------------------------------------

struct Settings {
  bool text = false;     // the entry's text on standard output, not its number
  bool success = false;  // status 0 for any choice
  bool tags = false;     // TAG ENTRY pairs; the tag on standard output
  const char* default_entry = nullptr;
  double timeout_s = 0;  // 0: none
  int first_operand = 1;
};

enum class Request { menu, help, version, error };

// An argument as a message may show it: UTF-8 kept, every control byte
// (C0, DEL, C1) and every byte that starts no well-formed character as
// "?", so that no argument reaches the terminal as a sequence.
std::string shown(std::string_view arg) {
  std::string out;
  std::size_t i = 0;
  while (i < arg.size()) {
    const auto byte = static_cast<unsigned char>(arg[i]);
    std::size_t length = byte < 0x80                    ? 1
                         : byte >= 0xC2 && byte <= 0xDF ? 2
                         : byte >= 0xE0 && byte <= 0xEF ? 3
                         : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                        : 0;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = i + k < arg.size() ? static_cast<unsigned char>(arg[i + k]) : 0;
      unsigned char low = 0x80, high = 0xBF;
      if (k == 1 && byte == 0xE0) low = 0xA0;   // overlong
      if (k == 1 && byte == 0xED) high = 0x9F;  // surrogates
      if (k == 1 && byte == 0xF0) low = 0x90;   // overlong
      if (k == 1 && byte == 0xF4) high = 0x8F;  // past U+10FFFF
      if (next < low || next > high) length = 0;
    }
    const bool control =
        byte < 0x20 || byte == 0x7F ||
        (length == 2 && byte == 0xC2 && static_cast<unsigned char>(arg[i + 1]) < 0xA0);
    if (length == 0 || control) {
      out += '?';
      i += control ? length : 1;
    } else {
      out.append(arg.substr(i, length));
      i += length;
    }
  }
  return out;
}

// Seconds: a positive decimal number, as timeout(1) takes it ("2", "0.5").
bool read_seconds(const char* text, double& seconds) {
  const std::string_view view(text);
  if (view.empty() || view.find_first_not_of("0123456789.") != std::string_view::npos) {
    return false;
  }
  char* end = nullptr;
  seconds = std::strtod(text, &end);
  return end != nullptr && *end == '\0' && seconds > 0 && seconds <= kLongestTimeOut;
}

// Options come before the title: the first argument that is not one (a
// lone "-" included), or the one after "--", is the title. Short options
// may be grouped ("-ts"); an option's value is the next argument, or
// follows "=" ("--default=3").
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
      const std::string_view name = arg.substr(0, arg.find('='));
      const bool has_value = name.size() < arg.size();
      const auto value = [&]() -> const char* {
        if (has_value) return argv[i] + name.size() + 1;
        return i + 1 < argc ? argv[++i] : nullptr;
      };
      if (name == "--default" || name == "--timeout") {
        const char* given = value();
        if (given == nullptr) {
          error = "tavrel-menu: option " + std::string(name) + " needs a value\n";
          return Request::error;
        }
        if (name == "--default") {
          settings.default_entry = given;
        } else if (!read_seconds(given, settings.timeout_s)) {
          error = "tavrel-menu: --timeout takes a number of seconds, not " + shown(given) + "\n";
          return Request::error;
        }
        continue;
      }
      if (has_value) {
        error = "tavrel-menu: unknown option " + shown(arg) + "\n";
        return Request::error;
      }
      if (arg == "--text") {
        settings.text = true;
      } else if (arg == "--success") {
        settings.success = true;
      } else if (arg == "--tags") {
        settings.tags = true;
      } else if (arg == "--help") {
        return Request::help;
      } else if (arg == "--version") {
        return Request::version;
      } else {
        error = "tavrel-menu: unknown option " + shown(arg) + "\n";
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
          error = "tavrel-menu: unknown option -" + shown(std::string_view(&letter, 1)) + "\n";
          return Request::error;
      }
    }
  }
  settings.first_operand = i;
  return Request::menu;
}

// ---- The run ---------------------------------------------------------------

tavrel::Texte g_hint;  // the cancel hint, cut to the window; empty in plain text

// Whether the screen shows the hint already: the scrolling menu's echo
// leaves it, and drawing it again would send it for nothing.
template <class Menu>
bool hint_shown(const Menu& menu) {
  for (std::size_t i = 0; i < g_hint.size(); ++i) {
    const tavrel::console::ScreenCell cell = tavrel::console::screen_cell(
        menu.beside_prompt_column() + static_cast<int>(i), menu.prompt_row());
    if (!cell.known || cell.ch != static_cast<std::uint8_t>(g_hint[i])) return false;
  }
  return true;
}

// The hint beside the echo, where GERE_MENU's echo clears it each time the
// choice changes; the cursor goes back after the echo.
template <class Menu>
void draw_hint(const Menu& menu) {
  if (g_hint.empty() || hint_shown(menu)) return;
  const std::uint8_t column = tavrel::console::WHEREX();
  const std::uint8_t row = tavrel::console::WHEREY();
  tavrel::console::GOTOXY(menu.beside_prompt_column(), menu.prompt_row());
  tavrel::console::write_text(g_hint.view());
  tavrel::console::GOTOXY(column, row);
}

// The hint cut so that the window's last column stays free.
void set_hint(int column) {
  const int room = tavrel::console::window_columns() - column;
  if (room <= 0 || tavrel::console::plain_text()) return;
  g_hint = tavrel::latin1_from_utf8(kCancelHint);
  while (g_hint.size() > static_cast<std::size_t>(room)) g_hint.pop_back();
}

// A menu that fits: the library's menu driven key by key, with Down and Up
// as its "+" and "-", and Home and End choosing the first and last entry.
tavrel::Waited<std::int16_t> run_fitting(const tavrel::TABMENU& menu, std::int16_t initial,
                                         const tavrel::WaitLimits& limits) {
  const tavrel::console::Batch one_write_per_key;
  tavrel::MenuState state(menu);
  state.draw();
  set_hint(state.beside_prompt_column());
  state.choose(initial);
  draw_hint(state);
  for (;;) {
    const tavrel::Waited<tavrel::Key> key = tavrel::wait_key(limits);
    if (key.end != tavrel::WaitEnd::value) return {key.end, 0};
    tavrel::MenuChange change = tavrel::MenuChange::nothing;
    if (key.value.code != kKeyExtended) {
      change = state.key(key.value.code);
    } else if (key.value.scan == kScanDown) {
      change = state.key('+');
    } else if (key.value.scan == kScanUp) {
      change = state.key('-');
    } else if (key.value.scan == kScanHome) {
      change = state.choose(1);
    } else if (key.value.scan == kScanEnd) {
      change = state.choose(state.entries());
    } else {
      // Every other key goes to the menu as it came: its 0, then its
      // second code (Alt+X acts as "-").
      change = state.key(kKeyExtended);
      if (key.value.scan != 0) change = state.key(key.value.scan);
    }
    if (change == tavrel::MenuChange::ended) break;
    if (change == tavrel::MenuChange::choice) draw_hint(state);
  }
  state.finish();
  return {tavrel::WaitEnd::value, state.choice()};
}

// A menu that does not fit: the library's scrolling menu.
tavrel::Waited<std::int16_t> run_scrolling(tavrel::ScrollingMenu& menu, std::int16_t initial,
                                           const tavrel::WaitLimits& limits) {
  const tavrel::console::Batch one_write_per_key;
  menu.draw(initial);
  set_hint(menu.beside_prompt_column());
  draw_hint(menu);
  for (;;) {
    const tavrel::Waited<tavrel::Key> key = tavrel::wait_key(limits);
    if (key.end != tavrel::WaitEnd::value) return {key.end, 0};
    const tavrel::MenuChange change = menu.key(key.value);
    if (change == tavrel::MenuChange::ended) break;
    if (change == tavrel::MenuChange::choice) draw_hint(menu);
  }
  menu.finish();
  return {tavrel::WaitEnd::value, menu.choice()};
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::string error;
  switch (parse_options(argc, argv, settings, error)) {
    case Request::help:
      std::fputs(kHelp, stdout);
      return 0;
    case Request::version:
      std::fputs("tavrel-menu (quorvane) " TAVREL_MENU_VERSION "\n", stdout);
      return 0;
    case Request::error:
      std::fputs(error.c_str(), stderr);
      std::fputs(kUsage, stderr);
      return kUsageStatus;
    case Request::menu:
      break;
  }
  const int operands = argc - settings.first_operand;
  const int per_entry = settings.tags ? 2 : 1;
  if (operands < 1 || (operands - 1) % per_entry != 0) {
    if (operands > 1) std::fputs("tavrel-menu: --tags takes TAG ENTRY pairs\n", stderr);
    std::fputs(kUsage, stderr);
    return kUsageStatus;
  }
  const int count = (operands - 1) / per_entry;
  if (count > INT16_MAX) {
    std::fprintf(stderr, "tavrel-menu: at most %d entries\n", INT16_MAX);
    return kUsageStatus;
  }
  char** const title = argv + settings.first_operand;
  // Entry i (from 1): its text, and its tag with --tags.
  const auto text_of = [&](int i) { return title[(i - 1) * per_entry + per_entry]; };
  const auto tag_of = [&](int i) { return title[(i - 1) * per_entry + 1]; };

  std::int16_t initial = 0;
  if (settings.default_entry != nullptr) {
    const std::string_view wanted(settings.default_entry);
    for (int i = 1; i <= count && initial == 0; ++i) {
      if (settings.tags ? wanted == tag_of(i) : wanted == std::to_string(i)) {
        initial = static_cast<std::int16_t>(i);
      }
    }
    if (initial == 0) {
      std::fprintf(stderr, "tavrel-menu: --default %s names no entry\n", shown(wanted).c_str());
      std::fputs(kUsage, stderr);
      return kUsageStatus;
    }
  }

  // The arguments are UTF-8, as in the usual locales; the menu is Latin-1.
  tavrel::TABMENU menu;
  menu.TITRE = tavrel::latin1_from_utf8(title[0]);
  const bool up_to_twenty = count <= tavrel::TABMENU::Entries::count;
  if (up_to_twenty) {
    menu.NB = static_cast<std::int16_t>(count);
    for (std::int16_t i = 1; i <= menu.NB; ++i) menu.ITEM[i] = tavrel::latin1_from_utf8(text_of(i));
  }

  // With standard output captured, the menu goes to the controlling
  // terminal; without one, to standard error, so that standard output holds
  // the answer alone.
  tavrel::console::Options options;
  const bool out_terminal = isatty(STDOUT_FILENO) != 0;
  if (!out_terminal) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      options.in_fd = tty;
      options.out_fd = tty;
    } else {
      options.out_fd = STDERR_FILENO;
    }
  }
  options.alternate_screen = true;
  tavrel::console::start(options);

  tavrel::WaitLimits limits;
  limits.cancel_keys = std::string_view(kCancelKeys, sizeof kCancelKeys);
  if (settings.timeout_s > 0) {
    limits.deadline_ms =
        tavrel::console::clock_ms() + static_cast<std::int64_t>(settings.timeout_s * 1000.0);
  }

  // Plain text places nothing by row: the whole menu, whatever its size.
  const bool plain = tavrel::console::plain_text();
  const tavrel::console::WindowSize window = tavrel::console::window_size();
  bool fits = up_to_twenty;
  if (fits && !plain) {
    const tavrel::console::WindowSize room = tavrel::menu_room(menu);
    fits = window.width >= room.width && window.height >= room.height;
  }
  if (!fits && !plain) {
    // Refused before anything is drawn: the console then sends nothing.
    const tavrel::console::WindowSize room =
        tavrel::menu_scroll_room(static_cast<std::int16_t>(count));
    if (window.width < room.width || window.height < room.height) {
      tavrel::console::stop();
      std::fprintf(stderr,
                   "tavrel-menu: the window is too small for this menu: it needs at least "
                   "%d columns and %d rows, the window has %d columns and %d rows\n",
                   room.width, room.height, window.width, window.height);
      return kTooSmallStatus;
    }
  }

  // The working colours without the clear of INITIALISER: the menu clears.
  tavrel::INI_COUL(tavrel::console::kWhite, tavrel::console::kCyan);
  tavrel::Waited<std::int16_t> got;
  if (fits) {
    got = run_fitting(menu, initial, limits);
  } else {
    std::vector<tavrel::Texte> texts;
    texts.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) texts.push_back(tavrel::latin1_from_utf8(text_of(i)));
    tavrel::ScrollingMenu scrolling(tavrel::latin1_from_utf8(title[0]), std::move(texts));
    got = run_scrolling(scrolling, initial, limits);
  }
  tavrel::console::stop();
  if (got.end == tavrel::WaitEnd::cancelled) return kCancelStatus;
  if (got.end == tavrel::WaitEnd::timed_out) return kTimeOutStatus;

  const std::int16_t choice = got.value;
  const bool chosen = choice >= 1 && choice <= count;
  if (settings.success && !chosen) return kNoChoiceStatus;
  if (!out_terminal) {
    if (!settings.text && !settings.tags) {
      std::printf("%d\n", choice);
    } else {
      // As given, in the locale's encoding.
      const char* answer = !chosen ? "" : settings.text ? text_of(choice) : tag_of(choice);
      std::printf("%s\n", answer);
    }
  }
  // The status is one byte: past 255 an entry's number cannot be told by it.
  return settings.success ? 0 : choice;
}
