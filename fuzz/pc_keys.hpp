// The reference for key codes, shared by the fuzz targets: the bytes of the
// usual terminals' keys and the PC codes each must give, written here from
// the PC key codes and not from the decoder, and the keys typed by the
// fuzzers that drive tavrel, built from the input as pieces whose codes are
// known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

using Codes = std::vector<std::uint8_t>;

// PC codes of the keys without a character: plain, Shift, Ctrl, Alt.
struct PcKey {
  std::uint8_t plain, shift, ctrl, alt;
};

inline constexpr PcKey kUp{72, 72, 141, 152};
inline constexpr PcKey kDown{80, 80, 145, 160};
inline constexpr PcKey kRight{77, 77, 116, 157};
inline constexpr PcKey kLeft{75, 75, 115, 155};
inline constexpr PcKey kHome{71, 71, 119, 151};
inline constexpr PcKey kEnd{79, 79, 117, 159};
inline constexpr PcKey kIns{82, 82, 146, 162};
inline constexpr PcKey kDel{83, 83, 147, 163};
inline constexpr PcKey kPgUp{73, 73, 132, 153};
inline constexpr PcKey kPgDn{81, 81, 118, 161};
inline constexpr PcKey kF[12] = {{59, 84, 94, 104},  {60, 85, 95, 105},    {61, 86, 96, 106},
                                 {62, 87, 97, 107},  {63, 88, 98, 108},    {64, 89, 99, 109},
                                 {65, 90, 100, 110}, {66, 91, 101, 111},   {67, 92, 102, 112},
                                 {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140}};

struct Sequence {
  std::string bytes;
  Codes codes;
  bool needs_pause = false;  // ambiguous until expire() says no byte came
};

inline std::vector<Sequence> build_known() {
  std::vector<Sequence> all;
  auto key = [](std::uint8_t code) { return Codes{0, code}; };
  const std::string esc = "\x1b";
  const std::string csi = esc + "[";
  const std::string ss3 = esc + "O";
  // Cursor keys, Home and End: CSI X, SS3 X, CSI 1;m X; Alt also by ESC prefix.
  const struct {
    char final;
    PcKey pc;
  } cursor[] = {{'A', kUp}, {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome}, {'F', kEnd}};
  for (const auto& c : cursor) {
    const std::string f(1, c.final);
    all.push_back({csi + f, key(c.pc.plain)});
    all.push_back({ss3 + f, key(c.pc.plain)});
    all.push_back({csi + "1;2" + f, key(c.pc.shift)});
    all.push_back({csi + "1;5" + f, key(c.pc.ctrl)});
    all.push_back({csi + "1;3" + f, key(c.pc.alt)});
    all.push_back({esc + csi + f, key(c.pc.alt)});
    all.push_back({esc + ss3 + f, key(c.pc.alt)});
  }
  // Keys by number: CSI n~ and CSI n;m~, rxvt's CSI n$ and CSI n^.
  const struct {
    int number;
    PcKey pc;
  } numbered[] = {{1, kHome},  {2, kIns},   {3, kDel},   {4, kEnd},    {5, kPgUp},
                  {6, kPgDn},  {7, kHome},  {8, kEnd},   {11, kF[0]},  {12, kF[1]},
                  {13, kF[2]}, {14, kF[3]}, {15, kF[4]}, {17, kF[5]},  {18, kF[6]},
                  {19, kF[7]}, {20, kF[8]}, {21, kF[9]}, {23, kF[10]}, {24, kF[11]}};
  for (const auto& k : numbered) {
    const std::string n = std::to_string(k.number);
    all.push_back({csi + n + "~", key(k.pc.plain)});
    all.push_back({csi + n + ";2~", key(k.pc.shift)});
    all.push_back({csi + n + ";5~", key(k.pc.ctrl)});
    all.push_back({csi + n + ";3~", key(k.pc.alt)});
    all.push_back({esc + csi + n + "~", key(k.pc.alt)});
    all.push_back({csi + n + "$", key(k.pc.shift)});
    all.push_back({csi + n + "^", key(k.pc.ctrl)});
  }
  // F1..F4 as SS3 P..S and CSI 1;m P..S; the Linux console's CSI [A..E.
  for (int i = 0; i < 4; ++i) {
    const std::string f(1, static_cast<char>('P' + i));
    all.push_back({ss3 + f, key(kF[i].plain)});
    all.push_back({csi + "1;2" + f, key(kF[i].shift)});
    all.push_back({csi + "1;5" + f, key(kF[i].ctrl)});
    all.push_back({csi + "1;3" + f, key(kF[i].alt)});
  }
  for (int i = 0; i < 5; ++i) {
    all.push_back({csi + "[" + std::string(1, static_cast<char>('A' + i)), key(kF[i].plain)});
  }
  // rxvt: Shift+arrow CSI a..d, Ctrl+arrow SS3 a..d.
  const PcKey arrows[] = {kUp, kDown, kRight, kLeft};
  for (int i = 0; i < 4; ++i) {
    const std::string f(1, static_cast<char>('a' + i));
    all.push_back({csi + f, key(arrows[i].shift)});
    all.push_back({ss3 + f, key(arrows[i].ctrl)});
  }
  all.push_back({csi + "Z", key(15)});  // Shift+Tab
  // Alt with letters (either case) and digits.
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const std::uint8_t starts[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i] != '\0'; ++i) {
      const char upper = rows[r][i];
      const char lower = static_cast<char>(upper - 'A' + 'a');
      const auto code = static_cast<std::uint8_t>(starts[r] + i);
      // ESC O and ESC P could start a longer sequence: only a pause settles them.
      const bool ambiguous = upper == 'O' || upper == 'P';
      all.push_back({esc + std::string(1, upper), key(code), ambiguous});
      all.push_back({esc + std::string(1, lower), key(code)});
    }
  }
  for (int d = 1; d <= 9; ++d) {
    all.push_back({esc + std::string(1, static_cast<char>('0' + d)),
                   key(static_cast<std::uint8_t>(119 + d))});
  }
  all.push_back({esc + "0", key(129)});
  // Lone escapes.
  all.push_back({esc, {27}, true});
  all.push_back({esc + esc, {27, 27}, true});
  // ESC before a byte that starts nothing: Escape, then that byte.
  for (const char c : std::string("!#&'()*,./:;<=>?@\\^_`{|}~ ")) {
    all.push_back({esc + std::string(1, c), {27, static_cast<std::uint8_t>(c)}});
  }
  all.push_back({esc + "\t", {27, 9}});
  all.push_back({esc + "\x7f", {27, 8}});
  // Sequences and strings that name no key: consumed whole, nothing given.
  const char* silent[] = {"\x1b[?25h",        "\x1b[?1049l",
                          "\x1b[2;3;4~",      "\x1b[1;6A",
                          "\x1b[1;7B",        "\x1b[99~",
                          "\x1b[x",           "\x1b[>0;276;0c",
                          "\x1b]0;title\x07", "\x1b]2;t\x1b\\",
                          "\x1bPq#0\x1b\\",   "\x1b]52;c;YWJj\x07",
                          "\x1b[200~",        "\x1b[5;2;1;1;1;1~",
                          "\x1b[1:2A",        "\x1bO1;9A",
                          "\x1b[I",           "\x1b[O",
                          "\x1b]\x18",        "\x1bPx\x1a"};
  for (const char* s : silent) all.push_back({s, {}});
  return all;
}

inline const std::vector<Sequence>& known() {
  static const std::vector<Sequence> table = build_known();
  return table;
}

inline void utf8_encode(std::uint32_t c, std::string& out) {
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
}

// Keys typed on the keyboard and the codes READKEY must give for them when
// they all come at once.
struct Typed {
  std::string bytes;
  Codes codes;
};

// Builds keys from the input, one piece per input byte: a printable byte, a
// control byte, DEL or Enter is itself (NUL is Ctrl+@, DEL and BS are
// Backspace, LF is Enter unless it ends a CR LF); ESC takes the next byte
// as the index of a known sequence (those that only a pause settles are
// passed over); a byte from 128 up takes the next as well and is a character
// above ASCII, as UTF-8 when utf8.
inline Typed typed_keys(std::string_view input, bool utf8) {
  Typed t;
  bool after_cr = false;
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t {
    return at < input.size() ? static_cast<std::uint8_t>(input[at++]) : 0;
  };
  std::vector<const Sequence*> settled;
  for (const Sequence& s : known()) {
    if (!s.needs_pause) settled.push_back(&s);
  }
  while (at < input.size()) {
    const std::uint8_t b = next();
    bool cr = false;
    if (b == 27) {
      const Sequence& s = *settled[next() % settled.size()];
      t.bytes += s.bytes;
      t.codes.insert(t.codes.end(), s.codes.begin(), s.codes.end());
    } else if (b >= 128) {
      if (utf8) {
        std::uint32_t c = (std::uint32_t{b} << 8 | next()) % 0x1100;
        c = c < 0x80 ? c + 0x80 : c;
        if (c >= 0x100) c = c * 0x101 % 0x110000;
        if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xE9;
        utf8_encode(c, t.bytes);
        t.codes.push_back(c <= 0xFF ? static_cast<std::uint8_t>(c) : std::uint8_t{'?'});
      } else {
        t.bytes += static_cast<char>(b);
        t.codes.push_back(b);
      }
    } else {
      t.bytes += static_cast<char>(b);
      if (b == 0) {
        t.codes.insert(t.codes.end(), {0, 3});
      } else if (b == 127 || b == 8) {
        t.codes.push_back(8);
      } else if (b == '\n') {
        if (!after_cr) t.codes.push_back(13);
      } else {
        t.codes.push_back(b);
        cr = b == '\r';
      }
    }
    after_cr = cr;
  }
  return t;
}

}  // namespace fuzzing
