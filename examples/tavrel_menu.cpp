// tavrel-menu: asks the user to choose from a numbered menu and exits with
// the number chosen, so that shell scripts can offer a choice.
//
//   tavrel-menu TITLE [ENTRY...]
//
//   tavrel-menu "Sauvegarde" "Tout copier" "Copier les nouveaux" "Quitter"
//   case $? in
//     1) rsync -a ~/ /mnt/backup/ ;;
//     2) rsync -a --ignore-existing ~/ /mnt/backup/ ;;
//   esac
//
// Exit status: the entry chosen (1 to 20, or 0 when Enter follows digits
// that chose nothing), 64 for a usage error (no title, more than 20 entries;
// the terminal is not touched), 74 when the keyboard input ends.
//
// Arguments come in the locale's encoding and are turned into Latin-1, the
// menu's own; a character that Latin-1 lacks, or a malformed byte, shows as
// one "?". Texts longer than the menu holds are cut.
#include <langinfo.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <tavrel/console.hpp>
#include "tavrel/tavrel.hpp"

namespace {

constexpr int kUsageStatus = 64;  // sysexits' EX_USAGE, outside 0..20

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes UTF-8 into Latin-1. A well-formed character up to U+00FF becomes
// its byte; any other well-formed character becomes one '?', and so does
// each byte that does not start a well-formed character (overlong forms,
// surrogates and values past U+10FFFF included).
std::string utf8_to_latin1(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07u, least = 0x10000;
    }
    bool ok = length != 0 && i + length <= in.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(in[i + k]);
      ok = is_continuation(next);
      value = (value << 6) | (next & 0x3Fu);
    }
    ok = ok && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    out += value <= 0xFF ? static_cast<char>(value) : '?';
    i += length;
  }
  return out;
}

// The argument in Latin-1. Other single-byte locales are taken as they are.
std::string to_latin1(const char* arg, bool utf8) {
  const std::string_view text(arg);
  return utf8 ? utf8_to_latin1(text) : std::string(text);
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc - 2;
  if (argc < 2 || entries > tavrel::TABMENU::Entries::count) {
    std::fprintf(stderr, "usage: tavrel-menu TITLE [ENTRY...] (at most %d entries)\n",
                 tavrel::TABMENU::Entries::count);
    return kUsageStatus;
  }

  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr &&
                    (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);

  tavrel::TABMENU menu;
  menu.TITRE = tavrel::ShortString<50>(to_latin1(argv[1], utf8));
  menu.NB = static_cast<std::int16_t>(entries);
  for (std::int16_t i = 1; i <= menu.NB; ++i) {
    menu.ITEM[i] = tavrel::ShortString<70>(to_latin1(argv[i + 1], utf8));
  }

  console::start();
  tavrel::INITIALISER();
  const std::int16_t choice = tavrel::GERE_MENU(menu);
  tavrel::RESTAURER();
  console::stop();
  return choice;
}
