// The key strings of the terminfo database, for every terminal type of the
// base set Debian installs on every system: each must decode as its key
// (or as listed in kExceptions) once the decoder has that terminal's
// strings. An entry the database on this machine lacks is skipped. The
// figures printed are how many decode as their key with the table alone
// and with the terminal's strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"
#include "console/terminfo.hpp"

namespace {

using Codes = std::vector<int>;

// The terminal types of the base set (ncurses-base), links left out.
// clang-format off
constexpr const char* kBaseTerminals[] = {
    "ansi", "cons25", "cons25-debian", "cygwin", "dumb", "Eterm", "hurd", "linux", "mach",
    "mach-bold", "mach-color", "mach-gnu", "mach-gnu-color", "pcansi", "rxvt", "rxvt-basic",
    "rxvt-unicode", "rxvt-unicode-256color", "screen", "screen-256color", "screen-256color-bce",
    "screen-bce", "screen-s", "screen-w", "screen.xterm-256color", "sun", "tmux",
    "tmux-256color", "vt100", "vt102", "vt220", "vt52", "wsvt25", "wsvt25m", "xterm",
    "xterm-256color", "xterm-color", "xterm-mono", "xterm-r5", "xterm-r6", "xterm-vt220",
    "xterm-xfree86",
};
// clang-format on

// What each key string must give: the PC code of its key.
struct Expected {
  std::string_view name;
  Codes codes;
};

const Expected kExpected[] = {
    {"kcuu1", {0, 72}}, {"kcud1", {0, 80}}, {"kcub1", {0, 75}}, {"kcuf1", {0, 77}},
    {"khome", {0, 71}}, {"kend", {0, 79}},  {"kpp", {0, 73}},   {"knp", {0, 81}},
    {"kich1", {0, 82}}, {"kdch1", {0, 83}}, {"kf1", {0, 59}},   {"kf2", {0, 60}},
    {"kf3", {0, 61}},   {"kf4", {0, 62}},   {"kf5", {0, 63}},   {"kf6", {0, 64}},
    {"kf7", {0, 65}},   {"kf8", {0, 66}},   {"kf9", {0, 67}},   {"kf10", {0, 68}},
    {"kf11", {0, 133}}, {"kf12", {0, 134}}, {"kcbt", {0, 15}},  {"kbs", {8}},
};

// Key strings that cannot decode as their key: the Delete key of the sun
// and cons25 consoles sends DEL, which is Backspace on every terminal.
struct Exception {
  std::string_view term;
  std::string_view name;
  Codes codes;
};

const Exception kExceptions[] = {
    {"cons25", "kdch1", {8}},
    {"sun", "kdch1", {8}},
};

const Codes* expected_codes(std::string_view term, std::string_view name) {
  for (const Exception& e : kExceptions) {
    if (e.term == term && e.name == name) return &e.codes;
  }
  for (const Expected& e : kExpected) {
    if (e.name == name) return &e.codes;
  }
  return nullptr;
}

// One key press as the console sees it: its bytes in one read, then the
// end of the read.
Codes decode(tavrel::console::KeyDecoder& decoder, const std::string& bytes) {
  std::vector<std::uint8_t> out;
  for (const char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), out);
  decoder.expire(out);
  return Codes(out.begin(), out.end());
}

std::string shown(const std::string& bytes) {
  std::string s;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    char part[8];
    if (c == 0x1B) {
      s += "ESC ";
    } else if (c > 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
      s += ' ';
    } else {
      std::snprintf(part, sizeof part, "\\x%02x ", c);
      s += part;
    }
  }
  return s;
}

TEST(TerminfoKeys, BaseSetDecodesAsItsKeys) {
  int terminals = 0;
  int strings = 0;
  int right_with_table = 0;
  int right = 0;
  for (const char* term : kBaseTerminals) {
    const tavrel::console::Capabilities caps = tavrel::console::read_capabilities(term);
    if (caps.keys.empty()) continue;  // not in this database, or no keys (dumb)
    ++terminals;
    tavrel::console::KeyDecoder table_only;
    tavrel::console::KeyDecoder decoder;
    decoder.use_terminal_keys(caps.keys);
    for (const tavrel::console::KeyString& key : caps.keys) {
      const Codes* expected = expected_codes(term, key.name);
      ASSERT_NE(expected, nullptr) << key.name;
      ++strings;
      const Codes* key_codes = expected_codes("", key.name);
      if (decode(table_only, key.bytes) == *key_codes) ++right_with_table;
      const Codes got = decode(decoder, key.bytes);
      if (got == *key_codes) ++right;
      EXPECT_EQ(got, *expected) << term << " " << key.name << " " << shown(key.bytes);
    }
  }
  if (terminals == 0) GTEST_SKIP() << "no terminal of the base set in this terminfo database";
  std::printf(
      "%d terminal types, %d key strings: %d decode right with the table alone, %d with "
      "the terminal's strings\n",
      terminals, strings, right_with_table, right);
}

}  // namespace
