// Every kind of output shows the same screen from the same model: the
// game's and the menus' screens, after the same keys, drawn with escape
// sequences (an xterm with colours, a vt100 without), as plain text on a
// terminal that cannot address the cursor (TERM=dumb), as a stream on a
// pipe, and on the remembered screen alone. Each run reports the console's
// remembered screen (screen_cell, WHEREX, WHEREY) when its keys run out, and
// what the user sees must be that: on a pty, the emulator's cells; on a
// stream, its last lines. The runs on escape sequences must also have the
// same remembered screen as the screen-only run, the reference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include "harness.hpp"
#include "hasard.hpp"
#include "jeu.hpp"

namespace {

namespace console = tavrel::console;
using test_support::Session;

constexpr int kColumns = 80;
constexpr int kRows = 25;

// The background of INITIALISER's clear, which every screen here starts
// with: a terminal without colours shows a cell on another background in
// reverse video. Its foreground is white, already bright, so no cell is
// bold; vt100 has reverse video, so none is underlined.
constexpr int kGroundBackground = console::kCyan;

// The console's remembered screen and cursor, as a run reports it.
struct Model {
  console::ScreenCell cells[kRows][kColumns];
  std::uint8_t column = 0;
  std::uint8_t row = 0;

  const console::ScreenCell& at(int column_1, int row_1) const {
    return cells[row_1 - 1][column_1 - 1];
  }
};

Model remembered_screen() {
  Model m;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) m.cells[r - 1][c - 1] = console::screen_cell(c, r);
  }
  m.column = console::WHEREX();
  m.row = console::WHEREY();
  return m;
}

// The rows of the model as UTF-8, trailing blanks removed, as Session::row()
// gives the emulator's.
std::vector<std::string> rows_of(const Model& m) {
  std::vector<std::string> rows;
  for (int r = 1; r <= kRows; ++r) {
    std::string latin1;
    for (int c = 1; c <= kColumns; ++c) latin1 += static_cast<char>(m.at(c, r).ch);
    while (!latin1.empty() && latin1.back() == ' ') latin1.pop_back();
    rows.push_back(test_support::latin1_to_utf8(latin1));
  }
  return rows;
}

// ---- What is drawn -----------------------------------------------------------

// The game as its program runs it (one Batch around it), with a fixed clock
// so that every run draws the same secret number.
void game() {
  quorvane::set_clock([]() -> std::int64_t { return 1700000000; });
  const console::Batch one_write_per_key;
  quorvane::run_program();
}

// Entry texts with a letter beyond ASCII, which each kind of output writes
// in its own way.
std::vector<tavrel::Texte> numbered_entries(std::int32_t count) {
  std::vector<tavrel::Texte> entries;
  for (std::int32_t i = 1; i <= count; ++i) {
    entries.push_back(tavrel::Texte("Fichier num\xE9ro ") + tavrel::INT2STR(i));
  }
  return entries;
}

void twenty_entry_menu() {
  tavrel::INITIALISER();
  tavrel::TABMENU menu;
  menu.TITRE =
      "Vingt entr\xE9"
      "es";
  for (const tavrel::Texte& entry : numbered_entries(20)) menu.ITEM[++menu.NB] = entry;
  (void)tavrel::GERE_MENU(menu);
}

// Thirty entries: more than a window of 25 rows holds.
void scrolling_menu() {
  tavrel::INITIALISER();
  tavrel::ScrollingMenu menu(
      "Trente entr\xE9"
      "es",
      numbered_entries(30));
  (void)menu.run();
}

// Where a drawing is made of whole lines instead of the screen's layout:
// the model then differs from the screen-only one by design.
enum class WholeLines { never, on_a_stream, in_plain_text };

struct Screen {
  const char* name;
  void (*draw)();
  std::vector<std::string> keys;
  std::string first_text;  // on the first screen, before any key
  WholeLines whole_lines = WholeLines::never;
  // False where the keys take a typed character back, which a stream,
  // written once, cannot show.
  bool on_a_stream = true;
};

using namespace test_support::keys;
using test_support::kMenuPromptShown;
using test_support::kWelcomeEnd;

std::vector<std::string> guesses(int count, const std::string& number) {
  std::vector<std::string> keys = {kEnter};
  for (int i = 0; i < count; ++i) {
    for (const char c : number) keys.emplace_back(1, c);
    keys.push_back(kEnter);
  }
  return keys;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Screen kScreens[] = {
    {"GameWelcome", game, {}, kWelcomeEnd},
    // Two hints, then a number too large: the error line waits for its Enter.
    {"GameHintsAndErrorLine", game, joined(guesses(2, "500"), {"1", "0", "0", "1", kEnter}),
     kWelcomeEnd},
    {"GameDigitTakenBack",
     game,
     {kEnter, "5", "0", "9", kBackspace, "0", kEnter, "7", "7", kBackspace},
     kWelcomeEnd,
     WholeLines::never,
     false},
    // Ten numbers that are never the secret: the game is lost, the screen
    // has scrolled, the replay question waits.
    {"GameLostAndReplayQuestion", game, guesses(10, "1000"), kWelcomeEnd},
    {"MenuDrawn", twenty_entry_menu, {}, kMenuPromptShown, WholeLines::on_a_stream},
    {"MenuAfterKeys",
     twenty_entry_menu,
     {"+", "+", "-", "1", "2", "x", "-"},
     kMenuPromptShown,
     WholeLines::on_a_stream},
    {"MenuRoundTheEnds",
     twenty_entry_menu,
     {"-", "+", "+", "3", "0"},
     kMenuPromptShown,
     WholeLines::on_a_stream},
    {"ScrollingMenuDrawn", scrolling_menu, {}, kMenuPromptShown, WholeLines::in_plain_text},
    {"ScrollingMenuScrolled",
     scrolling_menu,
     {kDown, "2", "4", kDown, kDown, kPageDown},
     kMenuPromptShown,
     WholeLines::in_plain_text},
    {"ScrollingMenuBackUp",
     scrolling_menu,
     {"2", "9", kPageUp, kUp, kUp, "+"},
     kMenuPromptShown,
     WholeLines::in_plain_text},
};

// ---- Where it is drawn -----------------------------------------------------

enum class Output { escapes, escapes_without_colours, plain_terminal, stream };

struct Renderer {
  const char* name;
  Output output;
  const char* term;  // TERM for the runs on a pty
};

const Renderer kRenderers[] = {
    {"Escapes", Output::escapes, "TERM=xterm-256color"},
    {"EscapesWithoutColours", Output::escapes_without_colours, "TERM=vt100"},
    {"PlainTerminal", Output::plain_terminal, "TERM=dumb"},
    {"Stream", Output::stream, ""},
};

// The screen-only run: the keys given, the drawing run until they are used up.
Model screen_only_model(const Screen& screen) {
  console::Options options;
  options.screen_only = true;
  console::start(options);
  for (const std::string& key : screen.keys) console::give_keys(key);
  try {
    screen.draw();
  } catch (const console::NoKeysLeft&) {
  }
  const Model m = remembered_screen();
  console::stop();
  quorvane::set_clock(nullptr);
  return m;
}

// In the child of a run: where its model goes at the end of its keys.
int g_report_fd = -1;

[[noreturn]] void report_model_and_end() {
  const Model m = remembered_screen();
  test_support::ReportPipe::send(g_report_fd,
                                 std::string_view(reinterpret_cast<const char*>(&m), sizeof m));
  console::stop();
  std::_Exit(0);
}

// The child's body: the console started as a program starts it, the end of
// the keys reporting the model.
int draw_until_the_keys_end(const Screen& screen, int report_fd) {
  g_report_fd = report_fd;
  console::Options options;
  options.end_of_input = report_model_and_end;
  console::start(options);
  screen.draw();
  return 1;  // the drawing ended before its keys did
}

std::optional<Model> received_model(const test_support::ReportPipe& pipe) {
  const std::vector<std::uint8_t> bytes = pipe.receive(sizeof(Model));
  if (bytes.size() != sizeof(Model)) return std::nullopt;
  Model m;
  std::memcpy(&m, bytes.data(), sizeof m);
  return m;
}

std::string where(int column, int row, const std::vector<std::string>& rows) {
  return "cell " + std::to_string(column) + "," + std::to_string(row) + " in row \"" +
         rows[static_cast<std::size_t>(row - 1)] + "\"";
}

// The run's model is the screen-only model: the same cells, colours and
// cursor from the same keys.
void expect_same_model(const Model& run, const Model& reference) {
  const std::vector<std::string> rows = rows_of(reference);
  ASSERT_EQ(rows_of(run), rows);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const console::ScreenCell& a = run.at(c, r);
      const console::ScreenCell& b = reference.at(c, r);
      ASSERT_TRUE(a.fg == b.fg && a.bg == b.bg && a.blink == b.blink && a.known == b.known)
          << where(c, r, rows) << ": " << int{a.fg} << " on " << int{a.bg} << " in this run, "
          << int{b.fg} << " on " << int{b.bg} << " on the screen alone";
    }
  }
  EXPECT_EQ(run.column, reference.column);
  EXPECT_EQ(run.row, reference.row);
}

// The emulator shows the model's characters and cursor, and its colours as
// the kind of output can: all of them with colours (a blank cell shows only
// its background), reverse video for another background without, none on
// a plain terminal.
void expect_screen_shows(const Session& s, const Model& m, Output output) {
  const std::vector<std::string> rows = rows_of(m);
  ASSERT_EQ(s.rows(), rows) << s.screen_text();
  EXPECT_EQ(s.cursor(), (test_support::Cursor{m.column, m.row}));
  if (output == Output::plain_terminal) return;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const console::ScreenCell& want = m.at(c, r);
      if (!want.known) continue;  // shows what was there before
      const test_support::ShownCell cell = s.cell(c, r);
      if (output == Output::escapes) {
        const bool blank = want.ch == ' ';
        ASSERT_TRUE(cell.bg == want.bg &&
                    (blank || (cell.fg == want.fg && cell.blink == want.blink)))
            << where(c, r, rows) << ": " << cell.fg << " on " << cell.bg << " shown, "
            << int{want.fg} << " on " << int{want.bg} << " in the model";
      } else {
        const test_support::Rendition shown = s.rendition(c, r);
        ASSERT_EQ(shown.reverse, want.bg != kGroundBackground)
            << where(c, r, rows) << ": the model's background is " << int{want.bg};
        ASSERT_FALSE(shown.bold || shown.underline) << where(c, r, rows);
      }
    }
  }
}

// The stream's lines, trailing blanks removed; the last one is the line the
// cursor is on.
std::vector<std::string> lines_of(const std::string& stream) {
  std::vector<std::string> lines(1);
  for (const char c : stream) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  return lines;
}

// A stream shows the model's rows, down to the cursor's, as its last lines
// (UTF-8, as the locale asks): nothing but text and line ends.
void expect_stream_shows(const std::string& stream, const Model& m) {
  EXPECT_EQ(stream.find_first_of("\x1b\r"), std::string::npos) << stream;
  std::vector<std::string> rows = rows_of(m);
  std::size_t shown = m.row;
  for (std::size_t r = shown; r < rows.size(); ++r) {
    if (!rows[r].empty()) shown = r + 1;
  }
  rows.resize(shown);
  std::vector<std::string> lines = lines_of(stream);
  if (lines.size() > rows.size()) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(rows.size()));
  }
  EXPECT_EQ(lines, rows) << stream;
}

void PrintTo(const Screen& screen, std::ostream* os) {
  *os << screen.name;
}
void PrintTo(const Renderer& renderer, std::ostream* os) {
  *os << renderer.name;
}

class Renderers : public ::testing::TestWithParam<std::tuple<Screen, Renderer>> {};

TEST_P(Renderers, ShowTheModel) {
  const Screen& screen = std::get<0>(GetParam());
  const Renderer& renderer = std::get<1>(GetParam());
  const Model reference = screen_only_model(screen);
  test_support::ReportPipe pipe;

  if (renderer.output == Output::stream) {
    std::string keys;
    for (const std::string& key : screen.keys) keys += key;
    test_support::PipedOptions options;
    options.input = keys;
    // The locale of the runs on a pty, which the console follows.
    const test_support::PipedRun run = test_support::run_piped(
        [&screen, &pipe] {
          ::setenv("LANG", "C.UTF-8", 1);
          ::unsetenv("LC_ALL");
          ::unsetenv("LC_CTYPE");
          return draw_until_the_keys_end(screen, pipe.writer());
        },
        options);
    pipe.close_writer();
    ASSERT_TRUE(run.finished && run.exited && run.status == 0) << run.status << "\n" << run.output;
    const std::optional<Model> model = received_model(pipe);
    ASSERT_TRUE(model.has_value());
    expect_stream_shows(run.output, *model);
    if (screen.whole_lines == WholeLines::never) expect_same_model(*model, reference);
    return;
  }

  Session s = Session::raw_function(
      [&screen, &pipe] { return draw_until_the_keys_end(screen, pipe.writer()); },
      {kColumns, kRows}, {renderer.term});
  pipe.close_writer();
  // Keys typed once the console has the terminal, as a user types them.
  ASSERT_TRUE(s.wait_for_text(screen.first_text));
  s.type_keys(screen.keys);
  s.close_input();
  const test_support::Exit exit = s.wait_exit();
  ASSERT_TRUE(exit.exited && exit.status == 0) << exit.status << "\n" << s.screen_text();
  const std::optional<Model> model = received_model(pipe);
  ASSERT_TRUE(model.has_value());
  expect_screen_shows(s, *model, renderer.output);
  const bool whole_lines =
      renderer.output == Output::plain_terminal && screen.whole_lines == WholeLines::in_plain_text;
  if (!whole_lines) expect_same_model(*model, reference);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Screen, Renderer>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Every screen on every kind of output, but for the screens that a stream
// cannot show.
std::vector<std::tuple<Screen, Renderer>> cases() {
  std::vector<std::tuple<Screen, Renderer>> all;
  for (const Screen& screen : kScreens) {
    for (const Renderer& renderer : kRenderers) {
      if (renderer.output == Output::stream && !screen.on_a_stream) continue;
      all.emplace_back(screen, renderer);
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Screens, Renderers, ::testing::ValuesIn(cases()), case_name);

}  // namespace
