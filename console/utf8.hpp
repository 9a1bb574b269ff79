// UTF-8 decoding, one byte at a time: the console's key decoder reads typed
// characters with it, and tavrel reads texts from outside the program
// (latin1_from_utf8) with it, so that the same bytes give the same result
// in both.
//
// The rule, for both: a well-formed character gives its value, and each
// maximal ill-formed subpart gives one replacement, as Unicode recommends
// and as Python's bytes.decode("utf-8", "replace") and the browsers'
// decoders do. A subpart is a lead byte with the continuation bytes that
// may still follow it: after E0 only A0..BF (no overlong form), after ED
// only 80..9F (no surrogate), after F0 only 90..BF, after F4 only 80..8F
// (nothing past U+10FFFF), else 80..BF. A byte that cannot continue the
// character under way ends it, one replacement, and is then read afresh;
// a byte that can start nothing (80..BF, C0, C1, F5..FF) is a subpart of
// its own; a character cut short by the end of the input (for keys: by the
// pause after the last byte) is one replacement.
//
// Header only, with no state outside the decoder: the layers above use it
// without linking anything of the console's.
#pragma once

#include <cstdint>

namespace tavrel::console {

class Utf8Decoder {
 public:
  enum class Step : std::uint8_t {
    pending,    // the byte continues a character not yet complete
    character,  // the byte completes a character: value() holds it
    replaced,   // the byte is an ill-formed subpart of its own
    // The character under way is ill-formed without this byte, which
    // starts afresh: one replacement, then the byte is fed again.
    replaced_before,
  };

  constexpr Step feed(std::uint8_t byte) {
    if (needed_ == 0) return first(byte);
    if (byte < lower_ || byte > upper_) {
      needed_ = 0;
      return Step::replaced_before;
    }
    value_ = (value_ << 6) | (byte & 0x3Fu);
    lower_ = kContinuationLow;
    upper_ = kContinuationHigh;
    return --needed_ == 0 ? Step::character : Step::pending;
  }
  // The character that the last Step::character completed.
  constexpr std::uint32_t value() const { return value_; }
  // True while a character is under way: more bytes are wanted, and an end
  // there gives one replacement.
  constexpr bool pending() const { return needed_ != 0; }
  constexpr void reset() { needed_ = 0; }

 private:
  static constexpr std::uint8_t kContinuationLow = 0x80;
  static constexpr std::uint8_t kContinuationHigh = 0xBF;

  constexpr Step first(std::uint8_t byte) {
    value_ = byte;
    lower_ = kContinuationLow;
    upper_ = kContinuationHigh;
    if (byte < 0x80) return Step::character;
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed_ = 1;
      value_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      needed_ = 2;
      value_ = byte & 0x0Fu;
      if (byte == 0xE0) lower_ = 0xA0;
      if (byte == 0xED) upper_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      needed_ = 3;
      value_ = byte & 0x07u;
      if (byte == 0xF0) lower_ = 0x90;
      if (byte == 0xF4) upper_ = 0x8F;
    } else {
      return Step::replaced;
    }
    return Step::pending;
  }

  std::uint32_t value_ = 0;
  std::uint8_t needed_ = 0;  // continuation bytes still to come
  // The range the next continuation byte must lie in.
  std::uint8_t lower_ = kContinuationLow;
  std::uint8_t upper_ = kContinuationHigh;
};

}  // namespace tavrel::console
