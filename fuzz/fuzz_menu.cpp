// GERE_MENU fed a menu built from the input (0 to 20 entries, title and
// entry texts of every length up to their capacity, any bytes) and keys of
// every kind (pc_keys.hpp), on a virtual screen of any size from 1x1 to
// 255x255.
//
// The keys' codes are run through a plain model of the menu's choice (digit
// runs with their 16-bit wrap, "+" and "-" stepping with the two range
// tests, Enter after digits or on a chosen entry); GERE_MENU must return the
// model's choice, or meet the end of input exactly when the model does. The
// choice lies in 0..NB, or is 0 or 1 for an empty menu. The caller's record
// is unchanged; after a return the console's cursor is where the terminal's
// is; no control byte of the texts reaches the terminal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tavrel/console.hpp>
#include "tavrel/tavrel.hpp"
#include "virtual_screen.hpp"

namespace {

constexpr const char* kTarget = "fuzz_menu";

std::int16_t wrap16(std::int32_t v) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

// The menu's choice as its keys are meant to work, on the code stream.
std::optional<std::int16_t> model_choice(const std::vector<std::uint8_t>& codes, int nb) {
  std::size_t at = 0;
  auto next = [&]() -> std::optional<std::uint8_t> {
    if (at >= codes.size()) return std::nullopt;
    return codes[at++];
  };
  auto in_range = [nb](int v) { return v >= 1 && v <= nb; };
  auto bring_back = [nb](std::int16_t& i) {
    if (i < 1) i = static_cast<std::int16_t>(nb);
    if (i > nb) i = 1;
  };
  auto is_digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
  std::int16_t choice = 0;
  auto code = next();
  for (;;) {
    if (!code) return std::nullopt;
    if (is_digit(*code)) {
      std::int16_t run = 0;
      while (code && is_digit(*code)) {
        const int digit = *code - '0';
        run = wrap16(run * 10 + digit);
        if (in_range(run)) {
          choice = run;
        } else if (in_range(digit)) {
          run = static_cast<std::int16_t>(digit);
          choice = run;
        }
        code = next();
      }
      if (!code) return std::nullopt;
      if (*code == 13) return choice;
      continue;  // the key after the run is handled as any other
    }
    if (*code == '+' || *code == '-') {
      bring_back(choice);
      choice = wrap16(*code == '+' ? choice + 1 : choice - 1);
      bring_back(choice);
    } else if (*code == 13 && in_range(choice)) {
      return choice;
    }
    code = next();
  }
}

template <std::size_t N>
void fill(tavrel::ShortString<N>& text, fuzzing::Reader& in) {
  const std::size_t length = in.next() % (N + 1);
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(in.next());
  text = tavrel::ShortString<N>(std::string_view(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Reader in{data, size};
  const std::uint8_t flags = in.next();
  const bool utf8 = (flags & 1) != 0;
  const auto [columns, rows] = fuzzing::read_window(in);

  tavrel::TABMENU menu;
  menu.NB = static_cast<std::int16_t>(in.next() % 21);
  fill(menu.TITRE, in);
  for (std::int16_t i = 1; i <= menu.NB; ++i) fill(menu.ITEM[i], in);
  const tavrel::TABMENU before = menu;
  const fuzzing::Typed keys = fuzzing::typed_keys(in.rest(), utf8);

  const std::optional<std::int16_t> expected = model_choice(keys.codes, menu.NB);

  fuzzing::VirtualScreen& vs = fuzzing::screen();
  vs.start(columns, rows, utf8, keys.bytes);
  std::optional<std::int16_t> got;
  int column = 0;
  int row = 0;
  try {
    got = tavrel::GERE_MENU(menu);
    column = tavrel::console::WHEREX();
    row = tavrel::console::WHEREY();
  } catch (const fuzzing::EndOfInput&) {
  }
  const std::string written = vs.stop();

  bool same = before.TITRE == menu.TITRE && before.NB == menu.NB;
  for (std::int16_t i = 1; i <= tavrel::TABMENU::Entries::count; ++i) {
    same = same && before.ITEM[i] == menu.ITEM[i];
  }
  if (!same) fuzzing::fail(kTarget, "the caller's record changed");
  const auto text = [](std::optional<std::int16_t> v) {
    return v ? std::optional(std::to_string(*v)) : std::nullopt;
  };
  fuzzing::check_result(kTarget, text(got), text(expected));
  vs.check_no_stray_controls(kTarget, written);
  if (!got) return 0;
  const int highest = menu.NB == 0 ? 1 : menu.NB;
  if (*got < 0 || *got > highest) fuzzing::fail(kTarget, "choice out of range");
  vs.check_cursor(kTarget, written, column, row);
  return 0;
}
