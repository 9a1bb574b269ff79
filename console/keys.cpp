// Key decoding: terminal input bytes in, PC key codes out.
#include "console/keys.hpp"

namespace console {

namespace {
constexpr std::uint8_t kEsc = 0x1B;
constexpr int kGround = 0;
constexpr int kEscape = 1;
}  // namespace

void KeyDecoder::feed(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (state_ == kEscape) {
    // Escape sequences are not decoded yet: the ESC is a key of its own.
    state_ = kGround;
    out.push_back(kEsc);
  }
  const bool after_cr = after_cr_;
  after_cr_ = false;
  switch (byte) {
    case kEsc:
      state_ = kEscape;
      return;
    case '\r':
      after_cr_ = true;
      out.push_back(13);
      return;
    case '\n':
      // CR LF is one Enter; a lone LF is Enter too.
      if (!after_cr) out.push_back(13);
      return;
    case 127:
      out.push_back(8);
      return;
    default:
      out.push_back(byte);
  }
}

bool KeyDecoder::pending() const {
  return state_ != kGround;
}

void KeyDecoder::expire(std::vector<std::uint8_t>& out) {
  if (state_ == kEscape) out.push_back(kEsc);
  state_ = kGround;
  after_cr_ = false;
}

std::optional<CursorReport> KeyDecoder::take_cursor_report() {
  std::optional<CursorReport> report = report_;
  report_.reset();
  return report;
}

}  // namespace console
