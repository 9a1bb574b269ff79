// The real quorvane in a hostile environment, and the console under texts
// and windows that push it: signals from outside at each wait, end of input
// at each wait, standard output a pipe that is closed, full or cut short,
// windows of 8 columns and of 3 rows, control bytes inside texts.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tavrel/console.hpp>
#include "harness/harness.hpp"
#include "support/menu_record.hpp"
#include "tavrel/tavrel.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::guesses_of_1000;
using test_support::kFirstGuessPrompt;
using test_support::kQuestionStart;
using test_support::kWelcomeEnd;
using test_support::no_core_files;
using test_support::ReportPipe;
using test_support::Session;
using namespace test_support::keys;

const std::string kErrorLine = "compris entre 0 et 1000";

// The waits of the program, and how to bring it to each.
struct Wait {
  const char* name;
  std::string keys;  // typed once the welcome screen is up
  std::string shown;
};

const std::vector<Wait>& waits() {
  static const std::vector<Wait> all = {
      {"welcome", "", kWelcomeEnd},
      {"entry", "\r12", kFirstGuessPrompt},
      {"error_line", "\r1001\r", kErrorLine},
      {"replay", kEnter + guesses_of_1000(), kQuestionStart},
  };
  return all;
}

Session start_at(const Wait& wait, test_support::Size size = {80, 25}) {
  Session s = Session::program(test_support::built_program("quorvane"), {}, size);
  EXPECT_TRUE(s.wait_for_text(kWelcomeEnd));
  s.settle();
  if (!wait.keys.empty()) {
    s.type(wait.keys);
    EXPECT_TRUE(s.wait_for_text(wait.shown));
    s.settle(100ms);
  }
  return s;
}

void expect_no_sanitizer_report(const Session& s) {
  EXPECT_EQ(s.raw().find("ERROR: AddressSanitizer"), std::string::npos) << s.raw();
  EXPECT_EQ(s.raw().find("runtime error:"), std::string::npos) << s.raw();
}

// The program ends by itself with the given status within the time, gives
// the terminal its settings back and reports no sanitizer finding.
void expect_clean_end(Session& s, std::chrono::milliseconds timeout, int status = 0) {
  const test_support::Exit exit = s.wait_exit(timeout);
  EXPECT_TRUE(exit.exited) << "signal " << exit.signal << "\n" << s.screen_text();
  EXPECT_EQ(exit.status, status);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  expect_no_sanitizer_report(s);
}

// ---------------------------------------------------------------------------
// Signals from outside, at each wait.

struct SignalCase {
  int sig;
  const char* name;
};

const SignalCase kSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}};

class SignalAtWait : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(SignalAtWait, RestoresTheTerminalAndDiesOfTheSignal) {
  no_core_files();
  const Wait& wait = waits()[std::get<0>(GetParam())];
  const SignalCase& signal = kSignals[std::get<1>(GetParam())];
  Session s = start_at(wait);
  s.signal(signal.sig);
  const test_support::Exit exit = s.wait_exit(10s);
  EXPECT_TRUE(exit.signalled) << "status " << exit.status;
  EXPECT_EQ(exit.signal, signal.sig);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  // The attributes are reset, so the shell's text is in its own colours, and
  // its prompt starts at column 1 (after a line end when the cursor was
  // elsewhere, as in an entry with digits typed).
  const std::string& raw = s.raw();
  EXPECT_TRUE(raw.ends_with("\x1b[0m") || raw.ends_with("\x1b[0m\r\n"))
      << raw.substr(raw.size() - 20);
  EXPECT_EQ(s.cursor().column, 1) << s.screen_text();
  expect_no_sanitizer_report(s);
}

INSTANTIATE_TEST_SUITE_P(Hostile, SignalAtWait,
                         testing::Combine(testing::Range<std::size_t>(0, 4),
                                          testing::Range<std::size_t>(0, 4)),
                         [](const auto& p) {
                           return std::string(waits()[std::get<0>(p.param)].name) + "_" +
                                  kSignals[std::get<1>(p.param)].name;
                         });

// ---------------------------------------------------------------------------
// Signals the parent left ignored (nohup, trap '' SIG, the INT and QUIT of a
// background job in a script) stay ignored: the program survives them and
// plays on to a normal end.

class IgnoredByTheParent : public testing::TestWithParam<SignalCase> {};

TEST_P(IgnoredByTheParent, SurvivesTheSignal) {
  const SignalCase& signal = GetParam();
  const std::string name = std::string(signal.name).substr(3);  // "HUP" for trap
  Session s = Session::program("/bin/sh",
                               {"-c", "trap '' " + name + "; exec \"$0\"",
                                test_support::runnable(test_support::built_program("quorvane"))});
  ASSERT_TRUE(s.wait_for_text(kWelcomeEnd));
  s.settle();
  s.signal(signal.sig);
  s.settle(100ms);
  s.type(kEnter + guesses_of_1000() + "0\r");
  expect_clean_end(s, 20s);
}

INSTANTIATE_TEST_SUITE_P(Hostile, IgnoredByTheParent, testing::ValuesIn(kSignals),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Suspended from outside at each wait (SIGTSTP, as Ctrl+Z from a shell would,
// or SIGSTOP, which cannot be caught), then continued: while stopped after
// SIGTSTP the terminal has its own settings back. Meanwhile the test does
// what a shell does: its own settings (line mode with echo) on the terminal,
// its messages on the screen. Once continued the program has taken the
// terminal again (key by key, no echo, its screen repainted over the
// shell's text) and plays on to a normal end.

// Keys that end the session from each wait.
std::string finishing_keys(const std::string& wait) {
  if (wait == "replay") return "0\r";
  if (wait == "entry") return "\x7f\x7f" + guesses_of_1000() + "0\r";
  return kEnter + guesses_of_1000() + "0\r";
}

class SuspendAtWait : public testing::TestWithParam<std::tuple<std::size_t, int>> {};

TEST_P(SuspendAtWait, GivesTheTerminalBackWhileStoppedAndGoesOnAfter) {
  const Wait& wait = waits()[std::get<0>(GetParam())];
  const int stop_signal = std::get<1>(GetParam());
  Session s = start_at(wait);
  s.signal(stop_signal);
  ASSERT_TRUE(s.wait_stopped());
  if (stop_signal == SIGTSTP) {
    EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  }
  const termios shell = s.initial_settings();
  ASSERT_EQ(shell.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  s.set_settings(shell);
  s.write_on_terminal("\r\n[1]+  Stopped    quorvane\r\n$ fg\r\nquorvane\r\n");
  ASSERT_TRUE(s.wait_for_text("Stopped"));
  s.signal(SIGCONT);
  s.settle(100ms);
  // Key by key again, without echo, and the shell's text painted over.
  EXPECT_EQ(s.settings().c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(s.screen_text().find("Stopped"), std::string::npos) << s.screen_text();
  s.type(finishing_keys(wait.name));
  expect_clean_end(s, 20s);
}

INSTANTIATE_TEST_SUITE_P(Hostile, SuspendAtWait,
                         testing::Combine(testing::Range<std::size_t>(0, 4),
                                          testing::Values(SIGTSTP, SIGSTOP)),
                         [](const auto& p) {
                           return std::string(waits()[std::get<0>(p.param)].name) +
                                  (std::get<1>(p.param) == SIGTSTP ? "_SIGTSTP" : "_SIGSTOP");
                         });

// ---------------------------------------------------------------------------
// End of input at each wait: status 74 at once, the terminal given back, no
// time spent spinning on a closed input.

class EndOfInputAtWait : public testing::TestWithParam<std::size_t> {};

TEST_P(EndOfInputAtWait, EndsWithStatus74WithoutSpinning) {
  const double cpu_before = test_support::cpu_seconds(RUSAGE_CHILDREN);
  {
    Session s = start_at(waits()[GetParam()]);
    s.close_input();
    expect_clean_end(s, 10s, tavrel::console::kEndOfInputStatus);
  }
  // The whole run, start-up and sanitizers included, takes a fraction of
  // this; a program that went on polling a closed input would not.
  EXPECT_LT(test_support::cpu_seconds(RUSAGE_CHILDREN) - cpu_before, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Hostile, EndOfInputAtWait, testing::Range<std::size_t>(0, 4),
                         [](const auto& p) { return std::string(waits()[p.param].name); });

// ---------------------------------------------------------------------------
// Standard output a pipe that takes nothing: closed at once, or read for ten
// bytes and then closed. Keys keep coming on the terminal (in line mode:
// with output no terminal, its settings are left alone); the program must
// play on to the end. A pipe that is never read holds the program, as it
// would hold any program, until it is killed.

struct SinkCase {
  test_support::Reader reader;  // reads: ten bytes, then closed
  const char* name;
};

const SinkCase kSinks[] = {{test_support::Reader::closed, "ClosedPipe"},
                           {test_support::Reader::reads, "HeadC10"}};

class OutputPipe : public testing::TestWithParam<SinkCase> {};

TEST_P(OutputPipe, NeitherKillsNorBlocksTheProgram) {
  const test_support::Reader reader = GetParam().reader;
  const std::string path = test_support::built_program("quorvane");
  Session s = Session::raw_function(
      [reader, path]() -> int { test_support::exec_with_output_pipe(reader, path, 10); });
  // A whole session: welcome, many refused numbers (far more output than a
  // pipe holds), a lost game, the answer 0. Lines, as the terminal is in
  // line mode.
  s.type(kEnter);
  for (int i = 0; i < 40; ++i) {
    std::string refused;
    for (int k = 0; k < 50; ++k) refused += "99999\r\r";
    s.type(refused);
  }
  s.type(guesses_of_1000());
  s.type("0\r");
  expect_clean_end(s, 60s);
}

INSTANTIATE_TEST_SUITE_P(Hostile, OutputPipe, testing::ValuesIn(kSinks),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(OutputPipeNeverRead, HoldsTheProgramUntilASignalEndsIt) {
  const std::string path = test_support::built_program("quorvane");
  Session s = Session::raw_function([path]() -> int {
    test_support::exec_with_output_pipe(test_support::Reader::never_reads, path);
  });
  s.type(kEnter);
  std::string refused;
  for (int k = 0; k < 50; ++k) refused += "99999\r\r";
  for (int i = 0; i < 20; ++i) s.type(refused);
  s.settle(2s, 3s);
  s.signal(SIGTERM);
  const test_support::Exit exit = s.wait_exit(10s);
  EXPECT_TRUE(exit.signalled && exit.signal == SIGTERM) << exit.status;
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  expect_no_sanitizer_report(s);
}

// ---------------------------------------------------------------------------
// The cursor model against the terminal after every operation.
//
// The child runs a list of steps; after each it writes its output out and
// reports WHEREX and WHEREY through a pipe, then waits for the test to say
// go. The test reads the screen in between and compares the emulator's
// cursor with the report.

// Child side: writes its output out and reports the model's cursor.
void report_cursor(const ReportPipe& report) {
  tavrel::console::flush();
  report.send({tavrel::console::WHEREX(), tavrel::console::WHEREY()});
}

// Test side: the report, read with the screen, then what came before it.
std::optional<test_support::Cursor> take_report(Session& s, const ReportPipe& report) {
  const std::vector<std::uint8_t> where = s.receive(report, 2);
  if (where.size() != 2) return std::nullopt;
  s.settle(30ms);
  return test_support::Cursor{where[0], where[1]};
}

struct Step {
  const char* name;
  std::function<void()> run;
  std::string keys;  // typed for this step
};

// Runs the steps in a child on a window of the given size, comparing model
// and terminal after each.
void run_steps(const std::vector<Step>& steps, test_support::Size size,
               std::vector<std::string> env = {}) {
  const ReportPipe report;
  const ReportPipe go;
  Session s = Session::function(
      [&steps, &report, &go]() -> int {
        for (const Step& step : steps) {
          if (go.receive(1, 30000).empty()) return 124;
          step.run();
          report_cursor(report);
        }
        return go.receive(1, 30000).empty() ? 124 : 0;
      },
      size, std::move(env));
  for (const Step& step : steps) {
    go.send({1});
    if (!step.keys.empty()) s.type(step.keys);
    const auto model = take_report(s, report);
    ASSERT_TRUE(model.has_value()) << "no report after " << step.name << "\n" << s.screen_text();
    EXPECT_EQ(s.cursor(), *model) << "after " << step.name << " on " << size.columns << "x"
                                  << size.rows << ": terminal " << s.cursor().column << ","
                                  << s.cursor().row << ", model " << model->column << ","
                                  << model->row << "\n"
                                  << s.screen_text();
  }
  go.send({1});
  expect_clean_end(s, 10s);
}

tavrel::TABMENU small_menu() {
  return test_support::menu_of(
      "Un titre plus large que la fen\xEAtre",
      {"Premier choix du menu", "Deux", "Troisi\xE8me choix, long lui aussi", "4"});
}

std::vector<Step> everyday_steps() {
  using namespace tavrel;
  return {
      {"INITIALISER", [] { INITIALISER(); }, ""},
      {"ECRIRE_TIT", [] { ECRIRE_TIT("Titre de vingt-cinq lettres"); }, ""},
      {"ECRIRE_MEN", [] { ECRIRE_MEN("Menu"); }, ""},
      {"ECRIRE_PERSO", [] { ECRIRE_PERSO("Perso sans fin de ligne", 4, 1); }, ""},
      {"write_text up to the last column",
       [] {
         tavrel::console::GOTOXY(1, 1);
         tavrel::console::write_text(
             std::string(static_cast<std::size_t>(tavrel::console::window_columns()), 'x'));
       },
       ""},
      {"write_char at the last column",
       [] {
         tavrel::console::GOTOXY(static_cast<std::uint8_t>(tavrel::console::window_columns()), 1);
         tavrel::console::write_char('z');
       },
       ""},
      {"write_int at the bottom right",
       [] {
         tavrel::console::GOTOXY(static_cast<std::uint8_t>(tavrel::console::window_columns()),
                                 static_cast<std::uint8_t>(tavrel::console::window_rows()));
         tavrel::console::write_int(-2147483647 - 1);
       },
       ""},
      {"end_line at the bottom", [] { tavrel::console::end_line(); }, ""},
      {"CLREOL after a move",
       [] {
         tavrel::console::GOTOXY(3, 1);
         tavrel::console::CLREOL();
       },
       ""},
      {"GOTOXY outside the window",
       [] {
         tavrel::console::GOTOXY(0, 1);
         tavrel::console::GOTOXY(1, 255);
         tavrel::console::write_text("a");
       },
       ""},
      {"ECRIRE_ERR", [] { ECRIRE_ERR("Erreur assez longue pour passer"); }, "ab\r"},
      {"ECRIRE_MSG", [] { ECRIRE_MSG("Message"); }, "\x1b[A\r"},
      {"FINIR_LIGNE", [] { FINIR_LIGNE(); }, "x\r"},
      {"SAISIR_NOMBRE wrapping its echo", [] { SAISIR_NOMBRE(); },
       "123456789012\x7f\x7f\x7f\x7f\x7f\r"},
      {"CONTROLER_SAISIE with an error line", [] { CONTROLER_SAISIE(0, 5); }, "77\r\r3\r"},
      {"SAISIR_TEXTE wrapping its echo", [] { SAISIR_TEXTE(255); },
       "abcdefgh\xC3\xA9ijkl\x1b[A\x7f\x7f\x7f\x7f\x7f\r"},
      {"CONTROLER_SAISIE with limits, cancelled in its error line",
       [] {
         CONTROLER_SAISIE(0, 5, {tavrel::console::clock_ms() + 60000, kCtrlC});
       },
       "77\r\x03"},
      {"GERE_MENU larger than the window", [] { GERE_MENU(small_menu()); }, "+3-\r"},
      {"RESTAURER", [] { RESTAURER(); }, ""},
      {"CLRSCR", [] { tavrel::console::CLRSCR(); }, ""},
  };
}

class SmallWindow : public testing::TestWithParam<test_support::Size> {};

TEST_P(SmallWindow, ModelAndTerminalAgreeAfterEveryOperation) {
  run_steps(everyday_steps(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Hostile, SmallWindow,
                         testing::Values(test_support::Size{8, 25}, test_support::Size{80, 3},
                                         test_support::Size{8, 3}, test_support::Size{1, 1}),
                         [](const auto& p) {
                           return std::to_string(p.param.columns) + "x" +
                                  std::to_string(p.param.rows);
                         });

// The real program in the same windows: the echo of the entry stands where
// the field began (column 1 of the line below the prompt, however that
// wrapped), Backspace walks back over it, and a whole session still ends
// normally.
class SmallWindowProgram : public testing::TestWithParam<test_support::Size> {};

TEST_P(SmallWindowProgram, EntryEchoAndBackspaceFollowTheCursor) {
  Session s = Session::program(test_support::built_program("quorvane"), {}, GetParam());
  s.settle(200ms);
  s.type(kEnter);
  s.settle(200ms);
  const struct {
    const char* keys;
    int column;  // where the cursor stands after them
  } steps[] = {{"1", 2}, {"2", 3}, {"\x7f", 2}, {"x\x1b[A", 2}, {"\x7f\x7f", 1}, {"1", 2}};
  const int row = s.cursor().row;
  for (const auto& step : steps) {
    s.type(step.keys);
    s.settle(100ms);
    EXPECT_EQ(s.cursor(), (test_support::Cursor{step.column, row})) << "after " << step.keys;
  }
  // 1000, always too high, and nine more: the game is lost, then 0.
  s.type("000\r" + guesses_of_1000().substr(5) + "0\r");
  expect_clean_end(s, 20s);
}

INSTANTIATE_TEST_SUITE_P(Hostile, SmallWindowProgram,
                         testing::Values(test_support::Size{8, 25}, test_support::Size{80, 3},
                                         test_support::Size{8, 3}),
                         [](const auto& p) {
                           return std::to_string(p.param.columns) + "x" +
                                  std::to_string(p.param.rows);
                         });

// ---------------------------------------------------------------------------
// Control bytes (0..31, 127) and C1 bytes (128..159) inside texts: each is
// one column on the screen, none reaches the terminal as a command.

std::string control_bytes() {
  std::string s = "<";
  for (int b = 0; b < 32; ++b) s += static_cast<char>(b);
  for (int b = 127; b < 160; ++b) s += static_cast<char>(b);
  s += ">";
  return s;
}

tavrel::Texte texte(const std::string& s) {
  return tavrel::Texte(std::string_view(s));
}

std::vector<Step> control_steps() {
  using namespace tavrel;
  return {
      {"INITIALISER", [] { INITIALISER(); }, ""},
      {"ECRIRE_TIT", [] { ECRIRE_TIT(texte(control_bytes())); }, ""},
      {"ECRIRE_MEN", [] { ECRIRE_MEN(texte(control_bytes())); }, ""},
      {"ECRIRE_PERSO", [] { ECRIRE_PERSO(texte(control_bytes()), 14, 4); }, ""},
      {"write_text", [] { tavrel::console::write_text(control_bytes()); }, ""},
      {"write_char", [] { tavrel::console::write_char(0x9B); }, ""},
      {"ECRIRE_MSG", [] { ECRIRE_MSG(texte(control_bytes())); }, kEnter},
      {"ECRIRE_ERR", [] { ECRIRE_ERR(texte(control_bytes())); }, kEnter},
      {"GERE_MENU",
       [] {
         TABMENU menu;
         menu.TITRE = texte(control_bytes().substr(0, 50));
         menu.NB = 3;
         menu.ITEM[1] = texte(control_bytes().substr(0, 35));
         menu.ITEM[2] = texte(control_bytes().substr(35));
         menu.ITEM[3] =
             "\x1b[2J\x1b]0;x\x07\x9b"
             "31m";
         GERE_MENU(menu);
       },
       "+++\r"},
  };
}

// Bytes of the output that a terminal takes as commands although the
// console did not mean one: control bytes other than ESC (which only the
// console's own sequences use), CR and LF; in UTF-8 output, characters
// U+0080..U+009F; in Latin-1 output, the bytes 128..159.
std::vector<std::size_t> stray_controls(const std::string& raw, bool utf8) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(raw[i]);
    if ((b < 32 && b != 27 && b != '\r' && b != '\n') || b == 127) at.push_back(i);
    if (utf8 && b == 0xC2 && i + 1 < raw.size()) {
      const auto next = static_cast<std::uint8_t>(raw[i + 1]);
      if (next >= 0x80 && next < 0xA0) at.push_back(i);
    }
    if (!utf8 && b >= 128 && b < 160) at.push_back(i);
  }
  return at;
}

struct LocaleCase {
  const char* name;
  const char* lang;
  bool utf8;
};

class ControlBytesInTexts : public testing::TestWithParam<LocaleCase> {};

TEST_P(ControlBytesInTexts, StayInTheirColumnsAndNeverReachTheTerminal) {
  for (const test_support::Size size : {test_support::Size{80, 25}, test_support::Size{8, 3}}) {
    run_steps(control_steps(), size, {std::string("LANG=") + GetParam().lang});
  }
  // The same again, to look at every byte written.
  const std::vector<Step> steps = control_steps();
  Session s = Session::function(
      [&steps]() -> int {
        for (const Step& step : steps) step.run();
        return 0;
      },
      {80, 25}, {std::string("LANG=") + GetParam().lang});
  std::string keys;
  for (const Step& step : steps) keys += step.keys;
  s.type(keys);
  const test_support::Exit exit = s.wait_exit(10s);
  EXPECT_EQ(exit.status, 0);
  // The cursor query at start is the terminal's answer; output only is read.
  const std::vector<std::size_t> stray = stray_controls(s.raw(), GetParam().utf8);
  EXPECT_TRUE(stray.empty()) << stray.size() << " stray control bytes, the first at " << stray[0]
                             << ": "
                             << static_cast<int>(static_cast<std::uint8_t>(s.raw()[stray[0]]));
}

INSTANTIATE_TEST_SUITE_P(Hostile, ControlBytesInTexts,
                         testing::Values(LocaleCase{"Utf8", "C.UTF-8", true},
                                         LocaleCase{"Latin1", "C", false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
