// The key decoder fed byte streams built from the input.
//
// Most inputs are read as a list of pieces: printable bytes, control bytes,
// known key sequences of the usual terminals (with and without the Alt
// prefix), UTF-8 characters, sequences and strings that name no key, cursor
// reports, pauses, and stretches of arbitrary bytes followed by a pause.
// Every piece but the arbitrary ones has an exact expected code list, from
// the key table of pc_keys.hpp, and the decoder must give exactly that,
// piece by piece. Arbitrary stretches are checked for structure: every 0 is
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
#include "pc_keys.hpp"

namespace {

using fuzzing::Codes;
using fuzzing::known;
using fuzzing::Sequence;
using fuzzing::utf8_encode;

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

void feed(tavrel::console::KeyDecoder& decoder, const std::string& bytes, Codes& out) {
  for (const char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), out);
}

void run_pieces(Reader in, bool utf8) {
  tavrel::console::KeyDecoder decoder(utf8);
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
  tavrel::console::KeyDecoder decoder(utf8);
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
