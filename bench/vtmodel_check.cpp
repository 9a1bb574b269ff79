// Checks the wire accounting's terminal model on byte strings whose waste is
// known, so that a miss reported by wire is the program's and not the
// model's. Exits with status 1 on the first case that disagrees.
#include <cstdio>
#include <string>

#include "vtmodel.hpp"

namespace {

// One row of the table: bytes fed in one go to a new model, and what the model must then report.
// Both counts must match exactly, so a row of zeros checks that needed sequences are not flagged.
struct Case {
  const char* name;
  std::string bytes;
  int colour_or_cursor;  // findings expected
  int clears;
  // Rows that leave this out require that the model sends no answer at all.
  const char* replies = "";
};

// Expected values follow from the cursor's path: 80 x's from column 1 fill the row and leave a
// wrap pending, so the move to column 80 still counts; C3 A9 is two bytes but one column, so the
// move to column 2 changes nothing.
const Case kCases[] = {
    {"same colour twice", "\x1b[31m\x1b[31m", 1, 0},
    {"colour used by text, then another", "\x1b[31mA\x1b[32mB", 0, 0},
    {"colour set again before text", "\x1b[31m\x1b[32mA", 1, 0},
    {"foreground then background, both used", "\x1b[31m\x1b[44mA", 0, 0},
    {"reset with the pair, home, clear", "\x1b[0;97;46m\x1b[H\x1b[2J", 0, 0},
    {"a clear uses only the background", "\x1b[97m\x1b[K\x1b[36;43mA", 1, 0},
    {"move to the same place", "\x1b[5;5H\x1b[5;5H", 1, 0},
    {"move replaced before use", "\x1b[5;5H\x1b[6;6HX", 1, 0},
    {"move whose row a line feed uses", "\x1b[5;5H\r\n", 0, 0},
    {"column replaced by a carriage return", "\x1b[10G\rX", 1, 0},
    {"relative move of zero at the left edge", "\r\x1b[D", 1, 0},
    {"move off the pending wrap", "\x1b[1;1H" + std::string(80, 'x') + "\x1b[1;80H", 0, 0},
    {"UTF-8 character takes one column", "\x1b[1;1H\xC3\xA9\x1b[1;2H", 1, 0},
    {"second clear of the same cells", "\x1b[44m\x1b[K\x1b[97m\x1b[K", 0, 1},
    {"clear after text is needed", "\x1b[44m\x1b[KA\x1b[K", 0, 0},
    {"clear in another background is needed", "\x1b[44m\x1b[K\x1b[41m\x1b[K", 0, 0},
    {"second clear of a blank screen", "\x1b[2J\x1b[H\x1b[2J", 0, 1},
    {"cursor report from where the cursor is", "\x1b[6n", 0, 0, "\x1b[12;1R"},
};

}  // namespace

int main() {
  int failed = 0;
  for (const Case& c : kCases) {
    // A new model for each case, so that no colour, cursor position or blanked cell carries over.
    // The width must stay 80 for the pending wrap case.
    bench::VtModel model(80, 25);
    model.feed(c.bytes, 1);
    int found = 0;
    int clears = 0;
    // The flag picks which of the two counters goes up.
    for (const auto& f : model.findings()) ++(f.colour_or_cursor ? found : clears);
    const std::string replies = model.take_replies();
    if (found != c.colour_or_cursor || clears != c.clears || replies != c.replies) {
      std::printf(
          "FAIL %s: %d colour or cursor, %d clears, replies \"%s\" (expected %d, %d, \"%s\")\n",
          c.name, found, clears, bench::escaped(replies).c_str(), c.colour_or_cursor, c.clears,
          bench::escaped(c.replies).c_str());
      // Only totals are compared, so the list shows which sequences were judged and why.
      for (const auto& f : model.findings())
        std::printf("  %s: %s\n", f.sequence.c_str(), f.reason.c_str());
      // Counted without leaving the loop: the remaining cases still run.
      ++failed;
    }
  }
  const int total = static_cast<int>(sizeof kCases / sizeof kCases[0]);
  std::printf("%d passed, %d failed\n", total - failed, failed);
  return failed == 0 ? 0 : 1;
}
