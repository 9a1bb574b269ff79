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
// Around the library's menu, which stays as it is, the program adds what a
// script needs: Down, Up, Home and End translated into the menu's own keys,
// Esc and Ctrl+C to cancel (with a hint on the prompt line), and a refusal
// of a window too small for the menu. The console does the rest: the
// terminal's alternate screen, so that the user's screen comes back after
// the choice, and the terminal given back however the program ends.
//
// Exit status (also in --help and tavrel-menu(1)): the entry chosen (1 to
// 20; 0 when Enter follows digits that chose nothing), 0 for any choice
// with --success (and 1 for none, with no answer line), 255 when
// cancelled, 64 for a usage error, 74 when the keyboard input ends, 75 when
// the window is too small.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#ifndef TAVREL_MENU_VERSION
#define TAVREL_MENU_VERSION "unknown"
#endif

namespace {

constexpr int kUsageStatus = 64;     // sysexits' EX_USAGE
constexpr int kTooSmallStatus = 75;  // EX_TEMPFAIL: a larger window, then a retry, helps
constexpr int kCancelStatus = 255;   // as dialog and whiptail give for Esc
constexpr int kNoChoiceStatus = 1;   // with --success: Enter ended the menu with no entry

using tavrel::console::kKeyCtrlC;
using tavrel::console::kKeyEscape;
using tavrel::console::kKeyExtended;
using tavrel::console::kScanDown;
using tavrel::console::kScanEnd;
using tavrel::console::kScanHome;
using tavrel::console::kScanUp;

// The hint on the prompt line, from this column on: after " Votre choix : "
// and an echo of up to two digits.
constexpr std::string_view kCancelHint = "(Échap ou Ctrl+C : annuler)";
constexpr int kHintColumn = 20;

constexpr const char* kUsage =
    "usage: tavrel-menu [OPTION...] TITLE [ENTRY...] (at most 20 entries)\n";

constexpr const char* kHelp =
    "usage: tavrel-menu [OPTION...] TITLE [ENTRY...]\n"
    "Shows TITLE and up to 20 numbered entries on the terminal and lets the user\n"
    "choose one. The number chosen is the exit status. When standard output is\n"
    "not a terminal, as in choice=$(tavrel-menu ...), the menu is drawn on\n"
    "/dev/tty (on standard error when there is no terminal) and the number is\n"
    "also written to standard output as one line.\n"
    "\n"
    "Options:\n"
    "  -t, --text      write the chosen entry's text instead of its number\n"
    "  -s, --success   exit with status 0 for any choice (for set -e scripts),\n"
    "                  1 with no answer line when no entry was chosen\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "  --              end of the options: TITLE may then begin with \"-\"\n"
    "\n"
    "Keys: digits, + and -, Down and Up, Home and End choose; Enter confirms;\n"
    "Esc or Ctrl+C cancels.\n"
    "\n"
    "Exit status: the entry chosen (1 to 20; 0 when Enter follows digits that\n"
    "name no entry), or 0 for any choice with --success (1 for none);\n"
    "255 cancelled; 64 usage error; 74 end of the keyboard input; 75 window\n"
    "too small.\n";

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

// ---- The run: what the key filter and the hint need -------------------

// How the menu's wait ends early: thrown by the key filter (Esc, Ctrl+C) and
// at the end of the keyboard input, and caught around the menu, which the
// console leaves consistent.
struct Ended {
  int status;
};

std::int16_t g_entries = 0;
tavrel::Texte g_hint;  // the cancel hint, cut to the window; empty in plain text
int g_hint_row = 0;    // the prompt row, known at the first key wait

void end_of_input() {
  throw Ended{tavrel::console::kEndOfInputStatus};
}

// Home and End as the menu's own keys: a 0, which the menu ignores and which
// ends a run of digits, then the entry's number typed, then a 0 again, so
// that a digit typed next starts a number of its own.
tavrel::console::KeyCodes typed_number(std::int16_t number) {
  tavrel::console::KeyCodes out;
  out.codes[out.count++] = kKeyExtended;
  if (number < 1) return out;
  if (number >= 10) out.codes[out.count++] = static_cast<std::uint8_t>('0' + number / 10);
  out.codes[out.count++] = static_cast<std::uint8_t>('0' + number % 10);
  out.codes[out.count++] = kKeyExtended;
  return out;
}

tavrel::console::KeyCodes filter_key(std::uint8_t code, std::uint8_t scan) {
  if (code == kKeyEscape || code == kKeyCtrlC) throw Ended{kCancelStatus};
  tavrel::console::KeyCodes out;
  if (code != kKeyExtended) {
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
      return typed_number(g_entries);
    default:
      // Every other key goes to the menu as it came.
      out.codes[out.count++] = kKeyExtended;
      out.codes[out.count++] = scan;
      return out;
  }
}

// Whether the screen shows the hint already: a key that the menu ignored
// left it, and drawing it again would send it for nothing.
bool hint_shown() {
  for (std::size_t i = 0; i < g_hint.size(); ++i) {
    const tavrel::console::ScreenCell cell =
        tavrel::console::screen_cell(kHintColumn + static_cast<int>(i), g_hint_row);
    if (!cell.known || cell.ch != static_cast<std::uint8_t>(g_hint[i])) return false;
  }
  return true;
}

// Before each key wait: the hint to the right of the echo, which the echo
// clears with the rest of the line each time it changes.
void draw_hint() {
  if (g_hint.empty()) return;
  const std::uint8_t column = tavrel::console::WHEREX();
  const std::uint8_t row = tavrel::console::WHEREY();
  if (g_hint_row == 0) g_hint_row = row;
  if (hint_shown()) return;
  tavrel::console::GOTOXY(kHintColumn, static_cast<std::uint8_t>(g_hint_row));
  tavrel::console::write_text(g_hint.view());
  tavrel::console::GOTOXY(column, row);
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
  if (operands < 1 || operands - 1 > tavrel::TABMENU::Entries::count) {
    std::fputs(kUsage, stderr);
    return kUsageStatus;
  }
  char** const texts = argv + settings.first_operand;

  // The arguments are UTF-8, as in the usual locales; the menu is Latin-1.
  tavrel::TABMENU menu;
  menu.TITRE = tavrel::latin1_from_utf8(texts[0]);
  menu.NB = static_cast<std::int16_t>(operands - 1);
  for (std::int16_t i = 1; i <= menu.NB; ++i) menu.ITEM[i] = tavrel::latin1_from_utf8(texts[i]);
  g_entries = menu.NB;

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
  options.key_filter = filter_key;
  options.end_of_input = end_of_input;
  options.before_key_wait = draw_hint;
  tavrel::console::start(options);

  if (!tavrel::console::plain_text()) {
    // Refused before anything is drawn: the console then sends nothing.
    const tavrel::console::WindowSize window = tavrel::console::window_size();
    const tavrel::console::WindowSize room = tavrel::menu_room(menu);
    if (window.width < room.width || window.height < room.height) {
      tavrel::console::stop();
      std::fprintf(stderr,
                   "tavrel-menu: the window is too small for this menu: it needs at least "
                   "%d columns and %d rows, the window has %d columns and %d rows\n",
                   room.width, room.height, window.width, window.height);
      return kTooSmallStatus;
    }
    // Its last column stays free.
    const int room_for_hint = window.width - kHintColumn;
    if (room_for_hint > 0) {
      g_hint = tavrel::latin1_from_utf8(kCancelHint);
      while (g_hint.size() > static_cast<std::size_t>(room_for_hint)) g_hint.pop_back();
    }
  }

  // The working colours without the clear of INITIALISER: the menu clears.
  tavrel::INI_COUL(tavrel::console::kWhite, tavrel::console::kCyan);
  std::int16_t choice = 0;
  try {
    choice = tavrel::GERE_MENU(menu);
  } catch (const Ended& ended) {
    tavrel::console::stop();
    return ended.status;
  }
  tavrel::console::stop();

  const bool chosen = choice >= 1 && choice <= menu.NB;
  if (settings.success && !chosen) return kNoChoiceStatus;
  if (!out_terminal) {
    if (!settings.text) {
      std::printf("%d\n", choice);
    } else {
      std::printf("%s\n", chosen ? texts[choice] : "");  // as given, in the locale's encoding
    }
  }
  return settings.success ? 0 : choice;
}
