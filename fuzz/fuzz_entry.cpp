// SAISIR_NOMBRE and CONTROLER_SAISIE fed keys of every kind (pc_keys.hpp)
// on a virtual screen of any size from 1x1 to 255x255, with any bounds
// min <= max.
//
// The keys' codes are run through a plain model of the entry (digits kept
// up to 254, Backspace drops one, Enter takes a number up to 2147483647 or
// starts again, a number out of bounds costs an error line that waits for
// Enter); the operation must return exactly the model's number as canonical
// decimal text, or meet the end of input exactly when the model does. After
// a return the console's cursor must be where the terminal's is, and no
// control byte may have reached the terminal outside the console's own
// sequences.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tavrel/console.hpp>
#include "tavrel/tavrel.hpp"
#include "virtual_screen.hpp"

namespace {

constexpr const char* kTarget = "fuzz_entry";

// The entry as its keys are meant to work, on the code stream.
class EntryModel {
 public:
  explicit EntryModel(std::vector<std::uint8_t> codes) : codes_(std::move(codes)) {}

  // SAISIR_NOMBRE: the number accepted, or nothing when the keys ran out.
  std::optional<std::int32_t> entry() {
    for (;;) {
      std::string digits;
      for (;;) {
        const auto code = next();
        if (!code) return std::nullopt;
        if (*code == 13) break;
        if (*code >= '0' && *code <= '9') {
          if (digits.size() < 254) digits += static_cast<char>(*code);
        } else if (*code == 8 && !digits.empty()) {
          digits.pop_back();
        }
      }
      if (digits.empty()) continue;
      const std::size_t first = digits.find_first_not_of('0');
      const std::string significant = first == std::string::npos ? "" : digits.substr(first);
      if (significant.size() > 10) continue;
      const long long value = significant.empty() ? 0 : std::stoll(significant);
      if (value > 2147483647LL) continue;
      return static_cast<std::int32_t>(value);
    }
  }

  // CONTROLER_SAISIE: entries until one lies in min..max; each one outside
  // waits for Enter on its error line.
  std::optional<std::int32_t> bounded(std::int32_t min, std::int32_t max) {
    for (;;) {
      const auto value = entry();
      if (!value) return std::nullopt;
      if (*value >= min && *value <= max) return value;
      for (;;) {
        const auto code = next();
        if (!code) return std::nullopt;
        if (*code == 13) break;
      }
    }
  }

 private:
  std::optional<std::uint8_t> next() {
    if (at_ >= codes_.size()) return std::nullopt;
    return codes_[at_++];
  }
  std::vector<std::uint8_t> codes_;
  std::size_t at_ = 0;
};

std::int32_t read_int32(fuzzing::Reader& in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | in.next();
  return static_cast<std::int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Reader in{data, size};
  const std::uint8_t flags = in.next();
  const bool utf8 = (flags & 1) != 0;
  const bool bounded = (flags & 2) == 0;
  std::int32_t min = 0;
  std::int32_t max = 0;
  switch ((flags >> 2) & 3) {
    case 0:
      min = read_int32(in);
      max = read_int32(in);
      if (min > max) std::swap(min, max);
      break;
    case 1:  // the game's guesses
      max = 1000;
      break;
    case 2:  // the replay question
      max = 1;
      break;
    default:
      min = in.next();
      max = min + in.next() * in.next();
      break;
  }
  const auto [columns, rows] = fuzzing::read_window(in);
  const std::uint8_t start_column = in.next();
  const std::uint8_t start_row = in.next();
  const fuzzing::Typed keys = fuzzing::typed_keys(in.rest(), utf8);

  EntryModel model(keys.codes);
  const std::optional<std::int32_t> expected = bounded ? model.bounded(min, max) : model.entry();

  fuzzing::VirtualScreen& vs = fuzzing::screen();
  vs.start(columns, rows, utf8, keys.bytes);
  std::optional<tavrel::Texte> got;
  int field_row = 1;
  int column = 0;
  int row = 0;
  try {
    tavrel::console::GOTOXY(start_column, start_row);
    field_row = tavrel::console::WHEREY();
    got = bounded ? tavrel::CONTROLER_SAISIE(min, max) : tavrel::SAISIR_NOMBRE();
    column = tavrel::console::WHEREX();
    row = tavrel::console::WHEREY();
  } catch (const fuzzing::EndOfInput&) {
  }
  const std::string written = vs.stop();

  fuzzing::check_result(kTarget, got ? std::optional(std::string(got->view())) : std::nullopt,
                        expected ? std::optional(std::to_string(*expected)) : std::nullopt);
  vs.check_no_stray_controls(kTarget, written);
  if (!got) return 0;
  if (bounded && (*expected < min || *expected > max))
    fuzzing::fail(kTarget, "model out of bounds");
  vs.check_cursor(kTarget, written, column, row);
  // The entry ends with a line end from its field start.
  if (!bounded && (column != 1 || row != std::min(field_row + 1, rows))) {
    fuzzing::fail(kTarget, "the entry did not end at the start of the line below its field");
  }
  return 0;
}
