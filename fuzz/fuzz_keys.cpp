// The key decoder fed byte streams built from the input.
//
// Most inputs are read as a list of pieces: printable bytes, control bytes,
// known key sequences of the usual terminals (with and without the Alt
// prefix), UTF-8 characters, sequences and strings that name no key, cursor
// reports, pauses, and stretches of arbitrary bytes followed by a pause.
// Every piece but the arbitrary ones has an exact expected code list, written
// here from the PC key codes, and the decoder must give exactly that, piece
// by piece. Arbitrary stretches are checked for structure: every 0 is
// followed by a known scan code, no more than two codes per byte, and
// nothing is held after the pause. Inputs whose first byte has bit 1 set are
// fed whole as arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/keys.hpp"

namespace {

using Codes = std::vector<std::uint8_t>;

// PC codes of the keys without a character: plain, Shift, Ctrl, Alt.
struct PcKey {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr PcKey kUp{72, 72, 141, 152};
constexpr PcKey kDown{80, 80, 145, 160};
constexpr PcKey kRight{77, 77, 116, 157};
constexpr PcKey kLeft{75, 75, 115, 155};
constexpr PcKey kHome{71, 71, 119, 151};
constexpr PcKey kEnd{79, 79, 117, 159};
constexpr PcKey kIns{82, 82, 146, 162};
constexpr PcKey kDel{83, 83, 147, 163};
constexpr PcKey kPgUp{73, 73, 132, 153};
constexpr PcKey kPgDn{81, 81, 118, 161};
constexpr PcKey kF[12] = {{59, 84, 94, 104},  {60, 85, 95, 105},    {61, 86, 96, 106},
                          {62, 87, 97, 107},  {63, 88, 98, 108},    {64, 89, 99, 109},
                          {65, 90, 100, 110}, {66, 91, 101, 111},   {67, 92, 102, 112},
                          {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140}};

struct Sequence {
  std::string bytes;
  Codes codes;
  bool needs_pause = false;  // ambiguous until expire() says no byte came
};

std::vector<Sequence> build_known() {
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

const std::vector<Sequence>& known() {
  static const std::vector<Sequence> table = build_known();
  return table;
}

// Scan codes that may follow a 0.
bool is_scan_code(std::uint8_t code) {
  static const std::vector<bool> set = [] {
    std::vector<bool> s(256, false);
    for (const Sequence& q : known()) {
      if (q.codes.size() == 2 && q.codes[0] == 0) s[q.codes[1]] = true;
    }
    s[3] = true;  // NUL, Ctrl+@
    return s;
  }();
  return set[code];
}

[[noreturn]] void fail(const char* what, const std::string& fed, const Codes& got,
                       const Codes& expected) {
  std::fprintf(stderr, "fuzz_keys: %s\n  fed:", what);
  for (const char c : fed) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n  got:");
  for (const std::uint8_t c : got) std::fprintf(stderr, " %u", c);
  std::fprintf(stderr, "\n  expected:");
  for (const std::uint8_t c : expected) std::fprintf(stderr, " %u", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

void check_structure(const std::string& fed, const Codes& got) {
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != 0) continue;
    if (i + 1 >= got.size() || !is_scan_code(got[i + 1])) {
      fail("a 0 not followed by a known scan code", fed, got, {});
    }
    ++i;
  }
  if (got.size() > 2 * fed.size()) fail("more than two codes per byte", fed, got, {});
}

// Reads the input a byte at a time; past its end every byte is 0.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

void feed(console::KeyDecoder& decoder, const std::string& bytes, Codes& out) {
  for (const char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), out);
}

void utf8_encode(std::uint32_t c, std::string& out) {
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

void run_pieces(Reader in, bool utf8) {
  console::KeyDecoder decoder(utf8);
  bool after_cr = false;  // the last piece was a CR: a LF now adds nothing
  Codes got;
  while (in.more()) {
    const std::uint8_t kind = in.next();
    std::string fed;
    Codes expected;
    bool pause = false;
    bool arbitrary = false;
    bool cr = false;
    switch (kind % 9) {
      case 0:  // a printable ASCII byte
      case 1: {
        const auto b = static_cast<std::uint8_t>(0x20 + in.next() % 95);
        fed += static_cast<char>(b);
        expected = {b};
        break;
      }
      case 2: {  // a control byte, or DEL
        const std::uint8_t b = in.next() % 33;
        if (b == 32) {
          fed += '\x7f';
          expected = {8};
        } else if (b == 27) {
          fed += '\x1b';
          expected = {27};
          pause = true;
        } else {
          fed += static_cast<char>(b);
          if (b == 0) {
            expected = {0, 3};
          } else if (b == '\r') {
            expected = {13};
            cr = true;
          } else if (b == '\n') {
            if (!after_cr) expected = {13};
          } else {
            expected = {b};
          }
        }
        break;
      }
      case 3:  // a known sequence
      case 4: {
        const std::size_t i = (std::size_t{in.next()} << 8 | in.next()) % known().size();
        fed = known()[i].bytes;
        expected = known()[i].codes;
        pause = known()[i].needs_pause;
        break;
      }
      case 5: {  // a character above ASCII
        if (utf8) {
          std::uint32_t c = (std::uint32_t{in.next()} << 8 | in.next()) % 0x1100;
          c = c < 0x80 ? c + 0x80 : c;
          if (c >= 0x100) c = c * 0x101 % 0x110000;
          if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xE9;
          utf8_encode(c, fed);
          expected = {c <= 0xFF ? static_cast<std::uint8_t>(c) : std::uint8_t{'?'}};
        } else {
          const auto b = static_cast<std::uint8_t>(0x80 | in.next());
          fed += static_cast<char>(b);
          expected = {b};
        }
        break;
      }
      case 6: {  // a cursor report, awaited
        const int row = 1 + in.next() % 255;
        const int column = 1 + in.next() % 255;
        decoder.expect_cursor_report();
        fed = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R";
        got.clear();
        feed(decoder, fed, got);
        const auto report = decoder.take_cursor_report();
        if (!got.empty() || !report || report->row != row || report->column != column) {
          fail("cursor report not taken as such", fed, got, {});
        }
        after_cr = false;
        continue;
      }
      case 7:  // a pause between keys
        pause = true;
        break;
      default: {  // arbitrary bytes, then a pause
        const std::size_t n = in.next() % 16;
        for (std::size_t k = 0; k < n; ++k) fed += static_cast<char>(in.next());
        pause = true;
        arbitrary = true;
        break;
      }
    }
    got.clear();
    feed(decoder, fed, got);
    if (pause) decoder.expire(got);
    if (arbitrary) {
      check_structure(fed, got);
    } else if (got != expected) {
      fail("codes differ from the expected ones", fed, got, expected);
    }
    // A complete key leaves nothing held (a pending CR LF pairing aside).
    if (decoder.pending()) fail("bytes still held after a complete piece", fed, got, expected);
    after_cr = cr;
    // Arbitrary bytes and pauses end a CR LF pair.
    if (pause) after_cr = false;
  }
}

void run_arbitrary(Reader in, bool utf8) {
  console::KeyDecoder decoder(utf8);
  std::string fed(reinterpret_cast<const char*>(in.data + in.at), in.size - in.at);
  Codes got;
  feed(decoder, fed, got);
  decoder.expire(got);
  check_structure(fed, got);
  if (decoder.pending()) fail("bytes still held after the pause", fed, got, {});
  // Whatever came before, a printable byte after the pause is itself.
  got.clear();
  decoder.feed('k', got);
  if (got != Codes{'k'}) fail("a plain key after the pause came out changed", fed, got, {'k'});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.next();
  const bool utf8 = (mode & 1) != 0;
  if ((mode & 2) != 0) {
    run_arbitrary(in, utf8);
  } else {
    run_pieces(in, utf8);
  }
  return 0;
}
