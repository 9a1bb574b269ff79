// The key decoder: terminal bytes in, PC key codes out.
#include "console/keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/decoder_probe.hpp"

namespace {

using namespace std::literals;
using Codes = std::vector<int>;

#define ESC "\x1b"
#define CSI "\x1b["
#define SS3 "\x1bO"

struct KeyCase {
  std::string_view bytes;
  Codes codes;
  bool pause = false;  // the codes come only once expire() reports the pause
  bool utf8 = false;
};

// clang-format off
const KeyCase kCases[] = {
  // Plain bytes.
  {"a", {'a'}},
  {"~", {'~'}},
  {"\r", {13}},
  {"\n", {13}},
  {"\r\n", {13}},
  {"\r\r", {13, 13}},
  {"\n\n", {13, 13}},
  {"\n\ra", {13, 13, 'a'}},
  {"\r\n\n", {13, 13}},
  {"\x7f", {8}},
  {"\b", {8}},
  {"\t", {9}},
  {"\x03", {3}},
  {"\0"sv, {0, 3}},  // Ctrl+@: never a bare 0 that would swallow the next key
  {"\xe9", {0xE9}},
  {"\x80\xff", {0x80, 0xFF}},
  {"\xc3\xa9", {0xC3, 0xA9}},  // without UTF-8 the bytes pass as they are

  // Cursor keys: CSI, SS3 (application mode).
  {CSI "A", {0, 72}}, {CSI "B", {0, 80}}, {CSI "C", {0, 77}}, {CSI "D", {0, 75}},
  {CSI "H", {0, 71}}, {CSI "F", {0, 79}},
  {SS3 "A", {0, 72}}, {SS3 "B", {0, 80}}, {SS3 "C", {0, 77}}, {SS3 "D", {0, 75}},
  {SS3 "H", {0, 71}}, {SS3 "F", {0, 79}},
  // xterm modifiers: 2 Shift (the plain key), 3 Alt, 5 Ctrl, others nothing.
  {CSI "1;2A", {0, 72}}, {CSI "1;2F", {0, 79}}, {CSI "1;1D", {0, 75}},
  {CSI "1;5D", {0, 115}}, {CSI "1;5C", {0, 116}}, {CSI "1;5A", {0, 141}},
  {CSI "1;5B", {0, 145}}, {CSI "1;5H", {0, 119}}, {CSI "1;5F", {0, 117}},
  {CSI "1;3A", {0, 152}}, {CSI "1;3B", {0, 160}}, {CSI "1;3D", {0, 155}},
  {CSI "1;3C", {0, 157}}, {CSI "1;3H", {0, 151}}, {CSI "1;3F", {0, 159}},
  {CSI "1;6A", {}}, {CSI "1;4A", {}}, {CSI "1;7A", {}}, {CSI "1;8A", {}}, {CSI "1;9A", {}},
  {SS3 "5A", {0, 141}}, {SS3 "1;3B", {0, 160}},  // older SS3 forms with modifiers

  // CSI n~ and CSI n;m~.
  {CSI "1~", {0, 71}}, {CSI "7~", {0, 71}}, {CSI "2~", {0, 82}}, {CSI "3~", {0, 83}},
  {CSI "4~", {0, 79}}, {CSI "8~", {0, 79}}, {CSI "5~", {0, 73}}, {CSI "6~", {0, 81}},
  {CSI "2;5~", {0, 146}}, {CSI "3;5~", {0, 147}}, {CSI "5;5~", {0, 132}},
  {CSI "6;5~", {0, 118}}, {CSI "1;5~", {0, 119}}, {CSI "8;5~", {0, 117}},
  {CSI "2;3~", {0, 162}}, {CSI "3;3~", {0, 163}}, {CSI "5;3~", {0, 153}},
  {CSI "6;3~", {0, 161}}, {CSI "7;3~", {0, 151}}, {CSI "4;3~", {0, 159}},
  {CSI "3;2~", {0, 83}}, {CSI "6;2~", {0, 81}}, {CSI "3;6~", {}},
  // Function keys.
  {SS3 "P", {0, 59}}, {SS3 "Q", {0, 60}}, {SS3 "R", {0, 61}}, {SS3 "S", {0, 62}},
  {CSI "11~", {0, 59}}, {CSI "14~", {0, 62}}, {CSI "15~", {0, 63}}, {CSI "17~", {0, 64}},
  {CSI "18~", {0, 65}}, {CSI "19~", {0, 66}}, {CSI "20~", {0, 67}}, {CSI "21~", {0, 68}},
  {CSI "23~", {0, 133}}, {CSI "24~", {0, 134}},
  {CSI "1;2P", {0, 84}}, {CSI "1;2S", {0, 87}}, {CSI "15;2~", {0, 88}}, {CSI "21;2~", {0, 93}},
  {CSI "1;5P", {0, 94}}, {CSI "1;5Q", {0, 95}}, {CSI "17;5~", {0, 99}}, {CSI "21;5~", {0, 103}},
  {CSI "1;3P", {0, 104}}, {CSI "1;3S", {0, 107}}, {CSI "15;3~", {0, 108}}, {CSI "21;3~", {0, 113}},
  {CSI "23;2~", {0, 135}}, {CSI "24;2~", {0, 136}}, {CSI "23;5~", {0, 137}},
  {CSI "24;5~", {0, 138}}, {CSI "23;3~", {0, 139}}, {CSI "24;3~", {0, 140}},
  {CSI "1;5R", {0, 96}}, {CSI "1;2R", {0, 86}},  // F3, no cursor query outstanding
  {CSI "1;6P", {}}, {CSI "24;6~", {}},
  {CSI "Z", {0, 15}},  // Shift+Tab
  // Linux console.
  {CSI "[A", {0, 59}}, {CSI "[B", {0, 60}}, {CSI "[C", {0, 61}}, {CSI "[D", {0, 62}},
  {CSI "[E", {0, 63}}, {CSI "[F", {}},
  // rxvt: CSI n$ Shift, CSI n^ Ctrl, CSI a..d Shift+arrows, SS3 a..d Ctrl+arrows.
  {CSI "2$", {0, 82}}, {CSI "3$", {0, 83}}, {CSI "7$", {0, 71}}, {CSI "6$", {0, 81}},
  {CSI "2^", {0, 146}}, {CSI "3^", {0, 147}}, {CSI "5^", {0, 132}}, {CSI "6^", {0, 118}},
  {CSI "7^", {0, 119}}, {CSI "8^", {0, 117}}, {CSI "11^", {0, 94}}, {CSI "24^", {0, 138}},
  {CSI "23$", {0, 135}},
  {CSI "a", {0, 72}}, {CSI "b", {0, 80}}, {CSI "c", {0, 77}}, {CSI "d", {0, 75}},
  {SS3 "a", {0, 141}}, {SS3 "b", {0, 145}}, {SS3 "c", {0, 116}}, {SS3 "d", {0, 115}},
  // Meta prefix: ESC before a key sequence is Alt where the PC has a code.
  {ESC CSI "A", {0, 152}}, {ESC SS3 "B", {0, 160}}, {ESC CSI "5~", {0, 153}},
  {ESC SS3 "P", {0, 104}}, {ESC CSI "24~", {0, 140}}, {ESC CSI "[A", {0, 104}},
  {ESC CSI "1;3A", {0, 152}}, {ESC CSI "1;5A", {}}, {ESC CSI "1;2A", {}},
  {ESC CSI "Z", {}}, {ESC SS3 "a", {}}, {ESC CSI "3^", {}},

  // Alt+letter, either case; Alt+digit.
  {ESC "q", {0, 16}}, {ESC "P", {0, 25}, true}, {ESC "p", {0, 25}}, {ESC "O", {0, 24}, true},
  {ESC "o", {0, 24}}, {ESC "a", {0, 30}}, {ESC "L", {0, 38}}, {ESC "z", {0, 44}},
  {ESC "M", {0, 50}}, {ESC "x", {0, 45}}, {ESC "X", {0, 45}}, {ESC "N", {0, 49}},
  {ESC "1", {0, 120}}, {ESC "9", {0, 128}}, {ESC "0", {0, 129}},
  // ESC alone, and ESC before a byte that starts nothing: 27, then the byte.
  {ESC, {27}, true},
  {ESC ESC, {27, 27}, true},
  {ESC ESC "x", {27, 0, 45}},
  {ESC ESC ",", {27, 27, ','}},
  {ESC SS3, {27, 0, 24}, true},
  {ESC ",", {27, ','}},
  {ESC "\r", {27, 13}},
  {ESC "\x7f", {27, 8}},
  {ESC "\xe9", {27, 0xE9}},
  {ESC "P" "\r", {0, 25, 13}},
  {SS3 "\r", {0, 24, 13}},

  // Unknown sequences are consumed whole.
  {CSI "?1;2c", {}}, {CSI "<0;10;20M", {}}, {CSI "1;5;7A", {}}, {CSI "99~", {}},
  {CSI "16~", {}}, {CSI "2 q", {}}, {CSI "1:2A", {}}, {CSI "5;5R", {}}, {CSI "2A", {}},
  {CSI "?1;2$y", {}}, {SS3 "x", {}}, {SS3 "M", {}}, {CSI "[1", {}},
  {ESC "]0;title\a" "x", {'x'}},
  {ESC "]11;rgb:0000/0000/0000" ESC "\\" "y", {'y'}},
  {ESC "P1$r0m" ESC "\\" "z", {'z'}},
  {ESC "]abc" CSI "A", {0, 72}},  // ESC inside a string ends it
  {ESC "]abc\x18" "q", {'q'}},  // CAN and SUB cancel a string
  {ESC "]abc\x1a" "q", {'q'}},
  {ESC "P1$r\x1a" "z", {'z'}},
  // Unfinished sequences: dropped at the pause, or ended by a control byte,
  // which is a key of its own.
  {CSI, {}, true}, {CSI "1;", {}, true}, {SS3 "1;", {}, true}, {ESC "]0;t", {}, true},
  {CSI "1;\r", {13}}, {CSI "1" CSI "B", {0, 80}}, {CSI "5\x7f", {8}},

  // UTF-8.
  {"\xc3\xa9", {0xE9}, false, true},
  {"\xc2\x80", {0x80}, false, true},
  {"\xc3\xbf", {0xFF}, false, true},
  {"a", {'a'}, false, true},
  {"\xe2\x82\xac", {'?'}, false, true},
  {"\xf0\x9f\x98\x80", {'?'}, false, true},
  {"\xc3" "a", {'?', 'a'}, false, true},
  {"\xe2\x82" "a", {'?', 'a'}, false, true},
  {"\x80", {'?'}, false, true},
  {"\xff", {'?'}, false, true},
  // One substitute for each ill-formed part (utf8_test holds the full table).
  {"\xc0\xaf", {'?', '?'}, false, true},
  {"\xe0\x80\xaf", {'?', '?', '?'}, false, true},
  {"\xed\xa0\x80", {'?', '?', '?'}, false, true},
  {"\xf4\x90\x80\x80", {'?', '?', '?', '?'}, false, true},
  // F5..F7 would lead characters past U+10FFFF: no lead byte at all, so each
  // byte after it is read on its own.
  {"\xf5\x80\x80\x80", {'?', '?', '?', '?'}, false, true},
  {"\xf6\x90\xa0\xb0", {'?', '?', '?', '?'}, false, true},
  {"\xf7\xbf\xbf\xbf", {'?', '?', '?', '?'}, false, true},
  {"\xc3" CSI "A", {'?', 0, 72}, false, true},
  {ESC "\xc3\xa9", {27, 0xE9}, false, true},
  {"\xc3", {'?'}, true, true},
};
// clang-format on

std::string shown(std::string_view bytes) {
  std::string s;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0x1B) {
      s += "ESC ";
    } else if (c >= 0x21 && c < 0x7F) {
      s += static_cast<char>(c);
      s += ' ';
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x ", c);
      s += hex;
    }
  }
  return s;
}

Codes feed(tavrel::console::KeyDecoder& decoder, std::string_view bytes) {
  std::vector<std::uint8_t> out;
  for (char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), out);
  return Codes(out.begin(), out.end());
}

Codes expire(tavrel::console::KeyDecoder& decoder) {
  std::vector<std::uint8_t> out;
  decoder.expire(out);
  return Codes(out.begin(), out.end());
}

Codes joined(Codes a, const Codes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Byte by byte, with the pause reported only at the end: a complete key
// comes out at its last byte, without waiting for the pause.
TEST(KeyDecoder, TableByteByByte) {
  for (const KeyCase& c : kCases) {
    SCOPED_TRACE(shown(c.bytes));
    tavrel::console::KeyDecoder decoder(c.utf8);
    const Codes before = feed(decoder, c.bytes);
    EXPECT_EQ(decoder.pending(), c.pause);
    const Codes after = expire(decoder);
    EXPECT_FALSE(decoder.pending());
    if (c.pause) {
      EXPECT_EQ(joined(before, after), c.codes);
    } else {
      EXPECT_EQ(before, c.codes);
      EXPECT_TRUE(after.empty());
    }
  }
}

// Twice in one go: the decoder is back between keys after each sequence.
TEST(KeyDecoder, TableTwiceInOneGo) {
  for (const KeyCase& c : kCases) {
    if (c.pause) continue;
    SCOPED_TRACE(shown(c.bytes));
    tavrel::console::KeyDecoder decoder(c.utf8);
    std::string twice(c.bytes);
    twice += c.bytes;
    const Codes out = joined(feed(decoder, twice), expire(decoder));
    EXPECT_EQ(out, joined(c.codes, c.codes));
  }
}

// CR LF is one Enter only when no pause (expire(), also the end of a read)
// comes between them: an LF after it is an Enter of its own.
TEST(KeyDecoder, PauseEndsTheCrLfPairing) {
  struct Case {
    std::vector<std::string_view> pieces;  // expire() after each
    Codes codes;
  };
  const Case cases[] = {
      {{"\r\n"}, {13}},
      {{"\r", "\n"}, {13, 13}},
      {{"\r", "\r\n", "\n"}, {13, 13, 13}},
      {{"a\r", "\nb"}, {'a', 13, 13, 'b'}},
  };
  for (const Case& c : cases) {
    tavrel::console::KeyDecoder decoder;
    Codes out;
    std::string shown_pieces;
    for (const std::string_view piece : c.pieces) {
      out = joined(joined(out, feed(decoder, piece)), expire(decoder));
      shown_pieces += shown(piece) + " | ";
    }
    EXPECT_EQ(out, c.codes) << shown_pieces;
  }
}

TEST(KeyDecoder, OverlongSequencesAreDroppedWithoutBuffering) {
  tavrel::console::KeyDecoder decoder;
  // A CSI far longer than any key is skipped up to its final byte.
  EXPECT_EQ(feed(decoder, CSI + std::string(100000, '1') + "A" + "q"), Codes{'q'});
  EXPECT_FALSE(decoder.pending());
  // So is a string, however long, without keeping its bytes.
  EXPECT_EQ(feed(decoder, ESC "]" + std::string(100000, ';') + "\a" + "q"), Codes{'q'});
  EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoder, CursorReport) {
  tavrel::console::KeyDecoder decoder;
  EXPECT_FALSE(decoder.take_cursor_report().has_value());
  decoder.expect_cursor_report();
  EXPECT_TRUE(test_support::expecting_cursor_report(decoder));
  // Keys typed before the answer pass through in order.
  EXPECT_EQ(feed(decoder, "a" CSI "A" CSI "12;40R"
                          "b"),
            (Codes{'a', 0, 72, 'b'}));
  EXPECT_FALSE(test_support::expecting_cursor_report(decoder));
  const auto report = decoder.take_cursor_report();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->row, 12);
  EXPECT_EQ(report->column, 40);
  EXPECT_FALSE(decoder.take_cursor_report().has_value());

  // CSI 1;5R is the answer while a query is outstanding, Ctrl+F3 after it.
  decoder.expect_cursor_report();
  EXPECT_EQ(feed(decoder, CSI "1;5R"), Codes{});
  EXPECT_EQ(feed(decoder, CSI "1;5R"), (Codes{0, 96}));
  const auto first = decoder.take_cursor_report();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->row, 1);
  EXPECT_EQ(first->column, 5);
}

// The terminal's own key strings, as the terminfo database gives them (a
// part of each entry), and a set of odd strings.
using Keys = std::vector<tavrel::console::KeyString>;
const Keys kLinux = {{"kcuu1", CSI "A"},
                     {"kf1", CSI "[A"},
                     {"khome", CSI "1~"},
                     {"kcbt", ESC "\t"},
                     {"kbs", "\x7f"}};
const Keys kVt100 = {{"kcuu1", SS3 "A"}, {"kf1", SS3 "P"},  {"kf5", SS3 "t"},
                     {"kf8", SS3 "l"},   {"kf10", SS3 "x"}, {"kbs", "\b"}};
const Keys kAnsi = {{"kich1", CSI "L"}, {"kcbt", CSI "Z"}, {"khome", CSI "H"}};
const Keys kSun = {
    {"khome", CSI "214z"}, {"kf1", CSI "224z"}, {"kf12", CSI "235z"}, {"kdch1", "\x7f"}};
const Keys kCons25 = {{"kf1", CSI "M"}, {"kf4", CSI "P"}, {"kf12", CSI "X"}, {"kpp", CSI "I"}};
const Keys kMach = {{"kdch1", CSI "9"}, {"kend", CSI "Y"}, {"kich1", CSI "@"}, {"kf10", SS3 "Y"}};
const Keys kVt52 = {{"kcuu1", ESC "A"}, {"kf1", ESC "P"}, {"kf2", ESC "Q"}, {"kf5", ESC "?t"}};
const Keys kOdd = {
    {"kf1", ""},
    {"kf2", "a"},
    {"kf3", ESC},
    {"kf4", "\r"},
    {"kf6", "ab"},
    {"kf7", ESC "x"},
    {"kf8", ESC "xy"},                 // kf7 is a prefix of it
    {"kf9", CSI "1;5A" CSI "B"},       // an ESC inside
    {"kf10", ESC "kkkkkkkkkkkkkkk"},   // 16 bytes: the longest taken
    {"kf11", ESC "jjjjjjjjjjjjjjjj"},  // 17 bytes
    {"kf12", ESC "q"},
    {"kf12", ESC "w"},   // the name again
    {"khome", ESC "q"},  // the same bytes again
    {"kfoo", ESC "e"},   // not a key of ours
    {"kbs", ESC "b"},
};

struct KeyStringCase {
  const Keys* keys;
  std::string_view bytes;
  Codes codes;
  bool pause = false;
};

// clang-format off
const KeyStringCase kKeyStringCases[] = {
  // Each terminal's strings give their keys; the table reads what they do
  // not list, also through the start of one of them (CSI 1 of CSI 1~).
  {&kLinux, ESC "\t", {0, 15}}, {&kLinux, CSI "[A", {0, 59}}, {&kLinux, CSI "1~", {0, 71}},
  {&kLinux, CSI "1;5A", {0, 141}}, {&kLinux, CSI "15;5~", {0, 98}}, {&kLinux, ESC "t", {0, 20}},
  {&kLinux, ESC, {27}, true}, {&kLinux, ESC ESC, {27, 27}, true}, {&kLinux, ESC ESC "x", {27, 0, 45}},
  {&kLinux, ESC "\r", {27, 13}}, {&kLinux, "\x7f", {8}}, {&kLinux, "\t", {9}},
  {&kLinux, ESC CSI "[A", {0, 104}},  // the meta prefix: the key with Alt
  {&kLinux, ESC ESC "\t", {}},             // Shift+Tab has no Alt form
  {&kVt100, SS3 "t", {0, 63}}, {&kVt100, SS3 "l", {0, 66}}, {&kVt100, SS3 "x", {0, 68}},
  {&kVt100, SS3 "P", {0, 59}}, {&kVt100, SS3 "a", {0, 141}}, {&kVt100, ESC "O", {0, 24}, true},
  {&kVt100, "\b", {8}},
  {&kAnsi, CSI "L", {0, 82}}, {&kAnsi, CSI "Z", {0, 15}}, {&kAnsi, CSI "2~", {0, 82}},
  {&kSun, CSI "214z", {0, 71}}, {&kSun, CSI "224z", {0, 59}}, {&kSun, CSI "235z", {0, 134}},
  {&kSun, CSI "21~", {0, 68}}, {&kSun, CSI "224~", {}},
  {&kSun, "\x7f", {8}},  // DEL stays Backspace, whatever kdch1 says
  {&kCons25, CSI "P", {0, 62}}, {&kCons25, CSI "M", {0, 59}}, {&kCons25, CSI "X", {0, 134}},
  {&kCons25, CSI "I", {0, 73}}, {&kCons25, CSI "1;2P", {0, 84}}, {&kCons25, ESC CSI "P", {0, 107}},
  {&kCons25, ESC ESC CSI "P", {27, 0, 107}}, {&kCons25, ESC "]0;t" CSI "P", {0, 62}},
  // mach's Delete, CSI 9, would go on in the table: it waits for the pause
  // or a byte that cannot continue it, and a printable byte goes to the table.
  {&kMach, CSI "9", {0, 83}, true}, {&kMach, CSI "9\r", {0, 83, 13}},
  {&kMach, CSI "9" CSI "Y", {0, 83, 0, 79}}, {&kMach, CSI "9x", {}}, {&kMach, CSI "9;1R", {}},
  {&kMach, CSI "@", {0, 82}}, {&kMach, SS3 "Y", {0, 68}},
  {&kVt52, ESC "A", {0, 72}}, {&kVt52, ESC "a", {0, 30}}, {&kVt52, ESC "Q", {0, 60}},
  {&kVt52, ESC "P", {0, 59}, true}, {&kVt52, ESC "P\r", {0, 59, 13}}, {&kVt52, ESC "p", {0, 25}},
  {&kVt52, ESC "?t", {0, 63}}, {&kVt52, ESC "?", {27, '?'}, true}, {&kVt52, ESC "?z", {27, '?', 'z'}},
  // Odd strings: only ESC and 1 to 15 bytes without ESC count, the first
  // for each name and for each string.
  {&kOdd, "a", {'a'}}, {&kOdd, "ab", {'a', 'b'}}, {&kOdd, "\r", {13}}, {&kOdd, ESC, {27}, true},
  {&kOdd, ESC "x", {0, 65}, true}, {&kOdd, ESC "xy", {0, 66}}, {&kOdd, ESC "xz", {0, 65, 'z'}},
  {&kOdd, ESC "x\r", {0, 65, 13}}, {&kOdd, ESC ESC "x", {0, 110}, true},
  {&kOdd, CSI "1;5A" CSI "B", {0, 141, 0, 80}},
  {&kOdd, ESC "kkkkkkkkkkkkkkk", {0, 68}},
  {&kOdd, ESC "jjjjjjjjjjjjjjjj", {0, 36, 'j', 'j', 'j', 'j', 'j', 'j', 'j', 'j', 'j', 'j', 'j',
                                    'j', 'j', 'j', 'j'}},
  {&kOdd, ESC "q", {0, 134}}, {&kOdd, ESC "w", {0, 17}}, {&kOdd, ESC "e", {0, 18}},
  {&kOdd, ESC "b", {8}}, {&kOdd, ESC ESC "b", {}},
};
// clang-format on

TEST(KeyDecoder, TerminalKeyStrings) {
  for (const KeyStringCase& c : kKeyStringCases) {
    SCOPED_TRACE(shown(c.bytes));
    tavrel::console::KeyDecoder decoder;
    decoder.use_terminal_keys(*c.keys);
    const Codes before = feed(decoder, c.bytes);
    EXPECT_EQ(decoder.pending(), c.pause);
    const Codes after = expire(decoder);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(joined(before, after), c.codes);
    if (!c.pause) {
      EXPECT_TRUE(after.empty());
      // Twice in one go: nothing held over from the first.
      std::string twice(c.bytes);
      twice += c.bytes;
      EXPECT_EQ(joined(feed(decoder, twice), expire(decoder)), joined(c.codes, c.codes));
    }
  }
}

TEST(KeyDecoder, TerminalKeyStringsAndTheCursorReport) {
  tavrel::console::KeyDecoder decoder;
  // mach's Delete, CSI 9, is the start of a report on row 9.
  decoder.use_terminal_keys(kMach);
  decoder.expect_cursor_report();
  EXPECT_EQ(feed(decoder, CSI "9;12R"), Codes{});
  const auto report = decoder.take_cursor_report();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->row, 9);
  EXPECT_EQ(report->column, 12);

  // A key string of the report's form is the report while one is awaited.
  decoder.use_terminal_keys({{"kf3", CSI "1;5R"}});
  decoder.expect_cursor_report();
  EXPECT_EQ(feed(decoder, CSI "1;5R"), Codes{});
  EXPECT_TRUE(decoder.take_cursor_report().has_value());
  EXPECT_EQ(feed(decoder, CSI "1;5R"), (Codes{0, 61}));
}

// A new set replaces the old one, also while bytes of a key string are held.
TEST(KeyDecoder, TerminalKeyStringsReplaced) {
  tavrel::console::KeyDecoder decoder;
  decoder.use_terminal_keys(kOdd);
  EXPECT_EQ(feed(decoder, ESC "x"), Codes{});
  decoder.use_terminal_keys(kMach);
  EXPECT_EQ(expire(decoder), (Codes{0, 45}));  // Alt+X, as mach has no ESC x
  EXPECT_EQ(feed(decoder, CSI "9"), Codes{});
  decoder.use_terminal_keys(kMach);
  EXPECT_EQ(expire(decoder), (Codes{0, 83}));
  decoder.use_terminal_keys({});
  EXPECT_EQ(feed(decoder, CSI "Y"), Codes{});
}

// Any bytes at all, with pauses anywhere, with and without the terminal's
// key strings: every batch of codes is whole keys (a 0 always has its scan
// code with it), at most two codes come per byte, and a pause always leaves
// the decoder between keys.
TEST(KeyDecoder, ArbitraryBytesGiveWholeKeys) {
  const Keys none;
  std::mt19937 random(777);
  for (const Keys* keys : {&none, &kLinux, &kMach, &kVt52, &kOdd}) {
    for (const bool utf8 : {false, true}) {
      tavrel::console::KeyDecoder decoder(utf8);
      decoder.use_terminal_keys(*keys);
      std::size_t fed = 0;
      std::size_t produced = 0;
      auto check_batch = [&](const std::vector<std::uint8_t>& batch) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
          if (batch[i] == 0) {
            ASSERT_LT(i + 1, batch.size()) << "a 0 without its scan code";
            ++i;
          }
        }
        produced += batch.size();
      };
      for (int i = 0; i < 200000; ++i) {
        std::vector<std::uint8_t> out;
        // Bytes that start or end sequences come often, so that the states
        // are all reached.
        static constexpr std::uint8_t kSequenceBytes[] = {
            0x1B, '[', 'O', 'P', ']', ';', '1', '5', '~', 'A', '\\', 0x07, '$', 0xC3, 0xA9, 0x80};
        const auto byte = random() % 3 == 0 ? kSequenceBytes[random() % sizeof kSequenceBytes]
                                            : static_cast<std::uint8_t>(random() % 256);
        decoder.feed(byte, out);
        ++fed;
        check_batch(out);
        if (random() % 50 == 0) {
          out.clear();
          decoder.expire(out);
          ASSERT_FALSE(decoder.pending());
          check_batch(out);
        }
      }
      EXPECT_LE(produced, 2 * fed);
    }
  }
}

// Printable bytes around known sequences come out in order, whatever the
// mix: no sequence leaks a byte or swallows the next key, also with the key
// strings of terminals that agree with the table on those sequences.
TEST(KeyDecoder, RandomMixKeepsOrder) {
  const Keys none;
  std::vector<const KeyCase*> sequences;
  for (const KeyCase& c : kCases) {
    if (!c.pause && !c.utf8 && c.bytes.size() > 1 && c.bytes[0] == '\x1b') {
      sequences.push_back(&c);
    }
  }
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    Codes expected;
    for (int i = 0; i < 30; ++i) {
      if (random() % 2 == 0) {
        const char c = static_cast<char>(0x20 + random() % 95);
        bytes += c;
        expected.push_back(c);
      } else {
        const KeyCase& c = *sequences[random() % sequences.size()];
        bytes += c.bytes;
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
      }
    }
    SCOPED_TRACE(shown(bytes));
    for (const Keys* keys : {&none, &kLinux, &kAnsi, &kSun, &kMach}) {
      tavrel::console::KeyDecoder decoder;
      decoder.use_terminal_keys(*keys);
      EXPECT_EQ(joined(feed(decoder, bytes), expire(decoder)), expected);
    }
  }
}

}  // namespace
