// The real quorvane's screen where the terminal does things to it: a stop
// and "fg" under a job-control shell that writes on the terminal meanwhile,
// a window that shrinks and grows again, and the terminal types that TERM
// names (no cursor addressing, no colours, no background colour erase).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>
#include "harness/harness.hpp"
#include "support/menu_record.hpp"
#include "support/waste_check.hpp"

namespace {

using namespace std::chrono_literals;
using tavrel::console::kCyan;
using test_support::guesses_of_1000;
using test_support::JobShell;
using test_support::kFirstGuessPrompt;
using test_support::kWelcomeEnd;
using test_support::Session;
using namespace test_support::keys;

// Every sequence in raw from the first `from` on changes something on a
// terminal of that size; what comes before it (the reset sent while the
// terminal's attributes are not known) is not counted.
void expect_no_waste_from(const std::string& raw, std::string_view from, test_support::Size size) {
  const std::size_t at = raw.find(from);
  ASSERT_NE(at, std::string::npos) << test_support::escaped(from) << " never came";
  test_support::WasteCheck check(size.columns, size.rows);
  check.feed(raw.substr(0, at), 0);
  check.feed(raw.substr(at), 1);
  EXPECT_EQ(check.findings_for(1), 0) << test_support::escaped(raw);
}

// What the user sees: every cell's character, background and blinking, the
// foreground of the cells that hold a character, and the cursor.
struct Look {
  test_support::Size size;
  std::vector<test_support::ShownCell> cells;
  test_support::Cursor cursor;
};

Look look_of(const Session& s) {
  Look look{s.size(), {}, s.cursor()};
  for (int r = 1; r <= look.size.rows; ++r) {
    for (int c = 1; c <= look.size.columns; ++c) look.cells.push_back(s.cell(c, r));
  }
  return look;
}

const test_support::ShownCell& cell_of(const Look& look, int column, int row) {
  return look.cells[static_cast<std::size_t>((row - 1) * look.size.columns + column - 1)];
}

// The first difference between what the session shows and the top left of
// look (all of it when the sizes are the same), or "" when there is none.
// The cursor counts where look has it inside the session's screen.
std::string difference(const Session& s, const Look& look) {
  const test_support::Size shown = s.size();
  for (int r = 1; r <= shown.rows && r <= look.size.rows; ++r) {
    for (int c = 1; c <= shown.columns && c <= look.size.columns; ++c) {
      const test_support::ShownCell got = s.cell(c, r);
      const test_support::ShownCell& want = cell_of(look, c, r);
      if (got.ch != want.ch || got.bg != want.bg || got.blink != want.blink ||
          (want.ch != U' ' && got.fg != want.fg)) {
        return "cell " + std::to_string(c) + "," + std::to_string(r) + " differs; screen:\n" +
               s.screen_text();
      }
    }
  }
  if (look.cursor.column <= shown.columns && look.cursor.row <= shown.rows &&
      s.cursor() != look.cursor) {
    return "cursor at " + std::to_string(s.cursor().column) + "," + std::to_string(s.cursor().row) +
           ", not " + std::to_string(look.cursor.column) + "," + std::to_string(look.cursor.row);
  }
  return "";
}

bool key_by_key(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// ---------------------------------------------------------------------------
// Stopped and brought back under a shell.

class StoppedUnderAShell : public testing::TestWithParam<int> {};

// Stopped in the middle of an entry, with the shell's lines written over the
// game's screen while it was stopped: brought back, the game shows its
// screen and cursor exactly as before, and the entry goes on.
// quorvane runs as a job under the test-support library's job-control
// shell. For the stop, the shell sends the signal, takes the foreground
// back once the job has stopped, puts its own line mode with echo on the
// terminal (what a shell does when a job stops) and writes its notice and
// the next command; for "fg" it gives the job the foreground and SIGCONT.
TEST_P(StoppedUnderAShell, RepaintsTheScreenExactlyAndTheEntryGoesOn) {
  JobShell shell;
  const std::string game = test_support::built_program("quorvane");
  Session s = Session::raw_function([&] { return shell.run_program(game); });
  ASSERT_TRUE(s.wait_for_text(kWelcomeEnd));
  s.type("\r12");
  ASSERT_TRUE(s.wait_for_text(kFirstGuessPrompt));
  s.settle(100ms);
  const Look before = look_of(s);

  ASSERT_TRUE(shell.signal(GetParam()));
  ASSERT_TRUE(shell.wait_stopped());
  ASSERT_TRUE(shell.back());
  ASSERT_TRUE(shell.set_settings(s.initial_settings()));
  ASSERT_TRUE(shell.write("\n[1]+  Stopped                 quorvane\n$ fg\nquorvane\n"));
  ASSERT_TRUE(s.wait_for_text("Stopped"));
  EXPECT_NE(s.settings().c_lflag & ICANON, 0u);
  EXPECT_NE(s.settings().c_lflag & ECHO, 0u);

  ASSERT_TRUE(shell.front());
  ASSERT_TRUE(shell.signal(SIGCONT));
  // Read until the screen is the one before, at most 10 s.
  std::string differs = "not compared";
  for (int i = 0; i < 1000 && !differs.empty(); ++i) {
    s.read_for(10ms);
    differs = difference(s, before);
  }
  EXPECT_EQ(differs, "");
  EXPECT_TRUE(key_by_key(s.settings()));

  // The digits typed before the stop are still the entry's.
  s.type("3");
  s.settle();
  EXPECT_EQ(s.cursor(), (test_support::Cursor{before.cursor.column + 1, before.cursor.row}));
  EXPECT_NE(s.row(before.cursor.row).find("123"), std::string::npos) << s.screen_text();
  s.type(kEnter);
  ASSERT_TRUE(s.wait_for_text("VOUS ETES"));
  s.type(guesses_of_1000(9) + "0\r");
  const test_support::Exit exit = s.wait_exit(20s);
  EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status << " " << exit.signal;
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(Hostile, StoppedUnderAShell, testing::Values(SIGTSTP, SIGSTOP),
                         [](const auto& p) {
                           return std::string(p.param == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
                         });

// After one stop and "fg" the repaint is done once: each key typed then
// costs what it cost before the stop (a digit's echo), not a repaint.
class ResumedOnce : public testing::TestWithParam<int> {};

TEST_P(ResumedOnce, KeysCostWhatTheyCostBefore) {
  Session s = Session::program(test_support::built_program("quorvane"));
  ASSERT_TRUE(s.wait_for_text(kWelcomeEnd));
  s.type(kEnter);
  ASSERT_TRUE(s.wait_for_text(kFirstGuessPrompt));
  int entry_row = 0;
  for (int r = 1; r <= 25 && entry_row == 0; ++r) {
    if (s.row(r).find(kFirstGuessPrompt) != std::string::npos) entry_row = r + 1;
  }
  // The bytes a digit brings, once its echo shows and nothing more comes.
  std::string entry;
  const auto cost_of = [&](const std::string& digit) {
    const std::size_t mark = s.raw().size();
    entry += digit;
    s.type(digit);
    for (int i = 0; i < 1000 && s.row(entry_row) != entry; ++i) s.read_for(10ms);
    EXPECT_EQ(s.row(entry_row), entry);
    s.settle();
    return s.raw().size() - mark;
  };
  cost_of("1");
  const std::size_t before = cost_of("2");
  s.signal(GetParam());
  ASSERT_TRUE(s.wait_stopped());
  const std::size_t stopped = s.raw().size();
  s.signal(SIGCONT);
  // The repaint that the resume asks for.
  for (int i = 0; i < 1000 && s.raw().size() == stopped; ++i) s.read_for(10ms);
  s.settle();
  for (const std::string digit : {"3", "4", "5"}) {
    EXPECT_EQ(cost_of(digit), before) << "the digit " << digit;
  }
  s.signal(SIGTERM);
  s.wait_exit();
}

INSTANTIATE_TEST_SUITE_P(Hostile, ResumedOnce, testing::Values(SIGTSTP, SIGSTOP),
                         [](const auto& p) {
                           return std::string(p.param == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
                         });

// ---------------------------------------------------------------------------
// A window that shrinks and grows again.

// Reads both games until the resized one shows the top left of the steady
// one's screen, at most 10 s; the last difference ("" once they agree).
// The steady game must first have answered the keys just typed (its
// output grew past mark), so that two screens not yet changed do not count.
std::string difference_once_answered(Session& resized, Session& steady, std::size_t mark) {
  std::string differs = "not compared";
  for (int i = 0; i < 500 && !differs.empty(); ++i) {
    steady.read_for(10ms);
    resized.read_for(10ms);
    if (steady.raw().size() > mark) differs = difference(resized, look_of(steady));
  }
  return differs;
}

// The same keys go to two games, one whose window shrinks to 40 x 10 while
// it plays on (an entry echoed beyond the edge, guesses whose lines scroll
// the window) and one whose window stays: while small, the first shows the
// top left of the second's screen and nothing else; grown back to 80 x 25 it
// shows the same screen and cursor. Every guess is 1000, which no secret
// is, so that the two games play alike whatever their secrets.
TEST(Resized, ShowsTheTopLeftWhileSmallAndAllOfItAfterGrowing) {
  Session resized = Session::program(test_support::built_program("quorvane"));
  Session steady = Session::program(test_support::built_program("quorvane"));
  const auto both = [&](const std::string& keys) {
    const std::size_t mark = steady.raw().size();
    resized.type(keys);
    steady.type(keys);
    return mark;
  };
  ASSERT_TRUE(resized.wait_for_text(kWelcomeEnd));
  ASSERT_TRUE(steady.wait_for_text(kWelcomeEnd));
  both(kEnter);
  ASSERT_TRUE(resized.wait_for_text(kFirstGuessPrompt));
  ASSERT_TRUE(steady.wait_for_text(kFirstGuessPrompt));
  resized.resize({40, 10});
  EXPECT_EQ(difference_once_answered(resized, steady, 0), "") << "after the shrink";
  const std::vector<std::string> steps = {"10", kBackspace, "000\r", guesses_of_1000(3), "1000"};
  for (const std::string& keys : steps) {
    const std::size_t mark = both(keys);
    EXPECT_EQ(difference_once_answered(resized, steady, mark), "") << "while small, after " << keys;
  }
  resized.resize({80, 25});
  EXPECT_EQ(difference_once_answered(resized, steady, 0), "") << "after growing";
  // The fifth guess, five more to lose the game, and the end.
  both(kEnter + guesses_of_1000(5) + "0\r");
  for (Session* s : {&resized, &steady}) {
    const test_support::Exit exit = s->wait_exit(30s);
    EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status << " " << exit.signal;
  }
}

// The repaint after a size change sends no more than a fresh draw of the
// same screen: the welcome screen as the game first draws it, and a menu.
TEST(Resized, RepaintCostsNoMoreThanAFreshDraw) {
  struct Case {
    const char* name;
    Session session;
    std::string last_text;
  };
  Case cases[] = {
      {"welcome screen", Session::program(test_support::built_program("quorvane")), kWelcomeEnd},
      {"menu",
       Session::program(test_support::built_program("tavrel-menu"),
                        {"Un titre", "Premier", "Deuxi\xC3\xA8me", "Troisi\xC3\xA8me"}),
       test_support::kMenuPromptShown},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session& s = c.session;
    ASSERT_TRUE(s.wait_for_text(c.last_text));
    s.settle(100ms);
    const std::size_t fresh = s.raw().size();
    const Look before = look_of(s);
    s.resize({81, 25});
    s.settle(100ms);
    const std::size_t repaint = s.raw().size() - fresh;
    RecordProperty(std::string(c.name) + " fresh", static_cast<int>(fresh));
    RecordProperty(std::string(c.name) + " repaint", static_cast<int>(repaint));
    EXPECT_GT(repaint, 0U);
    EXPECT_LE(repaint, fresh) << testing::PrintToString(s.raw().substr(fresh));
    EXPECT_EQ(difference(s, before), "");
  }
}

// On a terminal grown taller than the window, a line end at the window's
// bottom scrolls the window by a repaint. A guess, whose answer ends several
// lines there in one write, sends one repaint, not one for each line end,
// and shows what a game never resized shows.
TEST(Resized, AGrownTerminalGetsOneRepaintPerWrite) {
  Session grown = Session::program(test_support::built_program("quorvane"), {}, {40, 10});
  Session steady = Session::program(test_support::built_program("quorvane"), {}, {40, 10});
  for (Session* s : {&grown, &steady}) {
    ASSERT_TRUE(s->wait_for_text(kWelcomeEnd));
    s->type(kEnter + guesses_of_1000(2));
    s->settle(100ms);
  }
  const std::size_t before = grown.raw().size();
  grown.resize({80, 25});
  grown.settle(100ms);
  const std::size_t repaint = grown.raw().size() - before;
  ASSERT_GT(repaint, 0U);
  for (Session* s : {&grown, &steady}) {
    s->type(guesses_of_1000(1));
    s->settle(100ms);
  }
  const std::size_t guess = grown.raw().size() - before - repaint;
  EXPECT_LT(guess, 2 * repaint) << testing::PrintToString(grown.raw().substr(before + repaint));
  EXPECT_EQ(difference(grown, look_of(steady)), "");
}

// ---------------------------------------------------------------------------
// What TERM names.

// A terminal that cannot address the cursor gets plain text; one the
// database does not know is taken as xterm-like; one without colours gets
// none; one without background colour erase gets its cyan painted with
// spaces, on an emulator that erases in its default colours.
TEST(Term, OutputFollowsTheTerminalType) {
  enum class Expect { plain_text, white_on_cyan, no_colour };
  struct Case {
    const char* name;
    std::string term;  // the environment entry
    bool background_colour_erase;
    Expect expect;
  };
  const Case cases[] = {
      {"dumb", "TERM=dumb", true, Expect::plain_text},
      {"unset", "TERM", true, Expect::plain_text},
      {"empty", "TERM=", true, Expect::plain_text},
      {"unknown name", "TERM=no-such-terminal-anywhere", true, Expect::white_on_cyan},
      {"vt100: no colours", "TERM=vt100", true, Expect::no_colour},
      {"screen: no background colour erase", "TERM=screen", false, Expect::white_on_cyan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Session::program(test_support::built_program("quorvane"), {}, {80, 25}, {c.term});
    if (!c.background_colour_erase) s.without_background_colour_erase();
    ASSERT_TRUE(s.wait_for_text(kWelcomeEnd));
    s.settle();
    EXPECT_TRUE(key_by_key(s.settings()));
    bool all_cyan = true;
    bool any_colour = false;
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        const test_support::ShownCell cell = s.cell(col, r);
        all_cyan = all_cyan && cell.bg == kCyan;
        any_colour = any_colour || cell.bg != -1 || cell.fg != -1;
      }
    }
    const bool escapes = s.raw().find('\x1b') != std::string::npos;
    switch (c.expect) {
      case Expect::plain_text:
        EXPECT_FALSE(escapes);
        break;
      case Expect::white_on_cyan:
        EXPECT_TRUE(all_cyan) << s.screen_text();
        break;
      case Expect::no_colour:
        EXPECT_TRUE(escapes);
        EXPECT_FALSE(any_colour);
        break;
    }
    // A whole lost game, its lines scrolling the screen, then the end.
    s.type("\r12\x7f\r" + guesses_of_1000(9) + "0\r");
    const test_support::Exit exit = s.wait_exit(20s);
    EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status << " " << exit.signal;
    EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
    if (c.expect == Expect::plain_text) {
      EXPECT_EQ(s.raw().find('\x1b'), std::string::npos);
      EXPECT_NE(s.screen_text().find(test_support::kQuestionStart), std::string::npos);
    }
  }
}

// On a terminal without colours the attributes of its entry show what the
// colours showed: on the white-on-cyan screen the text is plain, the menu's
// current entry and the error and message lines (with the rest of their
// row, as their background fills it) are in reverse video, and no colour
// is sent. Each row as a mark for each column: 'r' reverse, 'b' bold, 'u'
// underline, '.' none.
TEST(Term, WithoutColoursTheHighlightsAreInReverseVideo) {
  auto marks = [](const Session& s, int row) {
    std::string out;
    for (int c = 1; c <= s.size().columns; ++c) {
      const test_support::Rendition look = s.rendition(c, row);
      out += look.reverse ? 'r' : look.bold ? 'b' : look.underline ? 'u' : '.';
    }
    return out;
  };
  // Columns 1 to n reverse, the rest of a 30-column row plain.
  auto reverse_to = [](std::size_t n) { return std::string(n, 'r') + std::string(30 - n, '.'); };
  const std::string plain(30, '.');
  for (const char* term : {"TERM=vt100", "TERM=vt220"}) {
    SCOPED_TRACE(term);
    Session s = Session::function(
        [] {
          tavrel::INITIALISER();
          const int choice =
              tavrel::GERE_MENU(test_support::menu_of("Menu", {"Un", "Deux", "Trois"}));
          tavrel::ECRIRE_ERR("Erreur");
          tavrel::ECRIRE_MSG("Message");
          // The remembered screen keeps the colours.
          namespace console = tavrel::console;
          const bool colours_kept = console::screen_cell(1, 4).bg == console::kBrown &&
                                    console::screen_cell(1, 8).bg == console::kRed &&
                                    console::screen_cell(1, 9).bg == console::kBlue &&
                                    console::screen_cell(1, 6).bg == kCyan;
          return colours_kept ? choice : 100;
        },
        {30, 12}, {term});
    ASSERT_TRUE(s.wait_for_text(test_support::kMenuPromptShown));
    s.type("2");
    ASSERT_TRUE(s.wait_for_text(test_support::kMenuPrompt + "2"));
    s.settle();
    const std::vector<std::string> menu_marks = {plain, plain, plain, reverse_to(s.row(4).size()),
                                                 plain, plain, plain};
    for (int row = 1; row <= 7; ++row) {
      EXPECT_EQ(marks(s, row), menu_marks[static_cast<std::size_t>(row - 1)])
          << "row " << row << "\n"
          << s.screen_text();
    }
    s.type(kEnter);
    ASSERT_TRUE(s.wait_for_text("Erreur"));
    s.settle();
    EXPECT_EQ(marks(s, 8), reverse_to(30)) << s.screen_text();
    s.type(kEnter);
    ASSERT_TRUE(s.wait_for_text("Message"));
    s.settle();
    EXPECT_EQ(marks(s, 9), reverse_to(30)) << s.screen_text();
    EXPECT_EQ(marks(s, 8), reverse_to(30));
    for (int r = 1; r <= 12; ++r) {
      for (int c = 1; c <= 30; ++c) {
        const test_support::ShownCell cell = s.cell(c, r);
        EXPECT_TRUE(cell.fg == -1 && cell.bg == -1) << "colour at " << c << "," << r;
      }
    }
    // Every sequence sent changes something, but for the reset that goes
    // with the first text, as the terminal's attributes are not known then
    // (the emulator starts plain).
    const std::string raw = s.raw();
    ASSERT_NO_FATAL_FAILURE(expect_no_waste_from(raw, " *** Menu", {30, 12}));
    // A repaint (here after the terminal grew) draws the same.
    std::vector<std::string> before;
    for (int row = 1; row <= 12; ++row) before.push_back(marks(s, row));
    s.resize({34, 12});
    auto repainted = [&] {
      for (int row = 1; row <= 12; ++row) {
        if (marks(s, row) != before[static_cast<std::size_t>(row - 1)] + "....") return false;
      }
      return s.raw().size() > raw.size();
    };
    for (int i = 0; i < 100 && !repainted(); ++i) s.read_for(50ms);
    for (int row = 1; row <= 12; ++row) {
      EXPECT_EQ(marks(s, row), before[static_cast<std::size_t>(row - 1)] + "....")
          << "row " << row << " after the repaint";
    }
    s.type(kEnter);
    const test_support::Exit exit = s.wait_exit();
    EXPECT_TRUE(exit.exited && exit.status == 2) << exit.status << " (100: colours not kept)";
  }
}

// The game on vt100 shows in reverse video exactly the cells that a colour
// terminal shows on another background than the screen's cyan, with the
// same characters, through error lines and scrolling: on a terminal whose
// clears and scrolled-in rows take the attributes in force, and on one
// whose blanks are always plain.
TEST(Term, WithoutColoursTheGameShowsWhereTheColoursWere) {
  // The last error line is on the bottom row: its Enter scrolls a row in
  // on which 77 is typed.
  const std::string keys = "\r2000\r\r" + guesses_of_1000(6) + "5000\r\r77";
  auto play = [&keys](Session& s) {
    if (!s.wait_for_text(kWelcomeEnd)) return false;
    s.type(keys);
    if (!s.wait_for_text("77")) return false;
    s.settle(100ms);
    return true;
  };
  Session colour = Session::program(test_support::built_program("quorvane"), {}, {80, 25});
  ASSERT_TRUE(play(colour));
  for (const bool plain_blanks : {false, true}) {
    SCOPED_TRACE(plain_blanks ? "plain blanks" : "blanks in the attributes in force");
    Session mono =
        Session::program(test_support::built_program("quorvane"), {}, {80, 25}, {"TERM=vt100"});
    if (plain_blanks) mono.with_plain_blanks();
    ASSERT_TRUE(play(mono));
    EXPECT_EQ(mono.screen_text(), colour.screen_text());
    int reversed = 0;
    std::string wrong;
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        const bool other = colour.cell(c, r).bg != kCyan;
        reversed += other ? 1 : 0;
        if (mono.rendition(c, r).reverse != other && wrong.empty()) {
          wrong = std::to_string(c) + "," + std::to_string(r);
        }
      }
    }
    EXPECT_EQ(wrong, "") << mono.screen_text();
    EXPECT_GT(reversed, 0) << mono.screen_text();
    // Every sequence changes something, but for the reset in front of the
    // first clear (the terminal's attributes are not known at the start).
    expect_no_waste_from(mono.raw(), "\x1b[H\x1b[2J", {80, 25});
  }
}

// Without background colour erase, the rows that the game's scrolling
// brings in are painted cyan too.
TEST(Term, RowsScrolledInArePaintedWithoutBackgroundColourErase) {
  Session s =
      Session::program(test_support::built_program("quorvane"), {}, {80, 25}, {"TERM=screen"});
  s.without_background_colour_erase();
  ASSERT_TRUE(s.wait_for_text(kWelcomeEnd));
  s.type(kEnter + guesses_of_1000(6));
  s.settle(100ms);
  for (int r = 1; r <= 25; ++r) {
    for (int col = 1; col <= 80; ++col) {
      const test_support::ShownCell cell = s.cell(col, r);
      if (cell.ch == U' ' && cell.bg != kCyan) {
        ADD_FAILURE() << "blank cell " << col << "," << r << " in " << cell.bg << "\n"
                      << s.screen_text();
        return;
      }
    }
  }
}

}  // namespace
