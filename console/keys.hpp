// Key decoding: terminal input bytes in, PC key codes out.
//
// A pure state machine with no I/O, so that it can be fed byte by byte in
// tests and fuzzers. The console layer feeds it what read() returns and asks
// expire() when no further byte came within a short wait, or when a read's
// bytes are all fed and nothing is pending.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/terminfo.hpp"
#include "console/utf8.hpp"

namespace tavrel::console {

// Where a cursor-position report (CSI row ; column R) puts the cursor.
struct CursorReport {
  int row = 0;
  int column = 0;
};

class KeyDecoder {
 public:
  // The longest key string of the terminal's that is taken, ESC included.
  static constexpr std::size_t kMaxKeyString = 16;

  // utf8: input is UTF-8 (read as utf8.hpp says), so a character
  // U+0080..U+00FF becomes its single Latin-1 code, and any other non-ASCII
  // character and each ill-formed part one substitute code.
  explicit KeyDecoder(bool utf8 = false) : utf8_(utf8) {}

  // Feeds one byte and appends to out the codes that it completes: one code
  // for a key with a character, 0 then the scan code for a key without one,
  // nothing while a sequence is still incomplete or for a sequence that
  // names no PC key.
  void feed(std::uint8_t byte, std::vector<std::uint8_t>& out);

  // True while the decoder holds the start of a sequence (a lone ESC, an
  // unfinished escape sequence or UTF-8 character) and wants more bytes.
  bool pending() const;

  // No further byte came within the wait: a lone ESC is delivered as 27
  // (ESC O and ESC P, which could start a sequence, as Alt+O and Alt+P);
  // anything else held is dropped. It also ends a CR's pairing with an LF:
  // CR LF is one Enter only when no expire() came between them. With
  // nothing pending it does only that, so the console calls it too once
  // the bytes of one read are all fed.
  void expire(std::vector<std::uint8_t>& out);

  // The key strings the terminfo database gives for the terminal in use
  // (kcuu1 ... kdch1, kf1..kf12, kcbt, kbs): each decodes as its key, ahead
  // of the built-in table where both know a sequence. Only strings of ESC
  // and 1 to kMaxKeyString - 1 further bytes, none of them ESC, are taken;
  // others, unknown names and a second string for a name or for the same
  // bytes are ignored (keys.cpp says why). Replaces any earlier set.
  void use_terminal_keys(const std::vector<KeyString>& keys);

  // A cursor-position query was sent: the next CSI row ; column R is taken
  // as its answer instead of as a key.
  void expect_cursor_report() { expect_report_ = true; }
  // The answer, once it has come; taking it clears it.
  std::optional<CursorReport> take_cursor_report();

 private:
  // The codes one key gives: 0 and a scan code, one code, or none.
  struct KeyStringCodes {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 2> code{};
  };
  // One of the terminal's key strings.
  struct TerminalKey {
    std::string bytes;
    KeyStringCodes plain;
    KeyStringCodes alt;  // after the meta prefix ESC
    // The table would read on past these bytes (ESC [ 9, ESC P): the key
    // waits for the pause or for a byte that cannot continue the sequence.
    bool open = false;
  };

  bool utf8_;
  bool expect_report_ = false;
  std::optional<CursorReport> report_;
  std::vector<TerminalKey> terminal_keys_;
  // Decoder state is the implementation's own (keys.cpp).
  int state_ = 0;
  bool after_cr_ = false;
  bool meta_ = false;               // an ESC came before the sequence being read
  std::vector<std::uint8_t> held_;  // parameter bytes of a CSI or SS3, bounded
  Utf8Decoder utf8_decoder_;
  // The bytes read while they can still be one of the terminal's key
  // strings (a meta ESC, then at most kMaxKeyString), and the key string
  // they spell exactly so far (-1: none).
  std::array<std::uint8_t, kMaxKeyString + 1> spelled_{};
  std::size_t spelled_size_ = 0;
  int spelled_key_ = -1;
  bool table_only_ = false;  // re-reading spelled bytes with the table alone

  // One method per phase of a sequence, named after the state it reads in.
  void dispatch(std::uint8_t byte, std::vector<std::uint8_t>& out, bool after_cr = false);
  void ground(std::uint8_t byte, std::vector<std::uint8_t>& out, bool after_cr = false);
  void key_string(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void escape(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void meta_escape(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void csi(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void csi_skip(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void linux_f(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void ss3(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void esc_p(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void control_string(std::uint8_t byte);
  void control_string_esc(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void utf8(std::uint8_t byte, std::vector<std::uint8_t>& out);

  void start_escape();
  void parameter(std::uint8_t byte);
  void finish_csi(std::uint8_t final_byte, std::vector<std::uint8_t>& out);
  void finish_ss3(std::uint8_t final_byte, std::vector<std::uint8_t>& out);
  void interrupt(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void unfinished(std::vector<std::uint8_t>& out);
  int spelled_match(bool& longer) const;
  void deliver_spelled_key(std::vector<std::uint8_t>& out) const;
  void read_spelled_by_table(std::vector<std::uint8_t>& out);
  void reset();
};

}  // namespace tavrel::console
