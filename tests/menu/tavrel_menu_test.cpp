// The tavrel-menu program on a pseudo-terminal, as shell scripts use it:
// the choice captured by $(...), the options, cancelling, the arrow keys,
// the refusal of a window too small, the alternate screen and the screen
// left after the end, the usage errors and --help, and the arguments turned
// from UTF-8 into the menu's Latin-1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>
#include "console/terminfo.hpp"
#include "harness/harness.hpp"
#include "support/menu_record.hpp"

namespace {

using tavrel::console::kBrown;
using tavrel::console::kCyan;
using test_support::Session;
using namespace std::chrono_literals;
using namespace test_support::keys;

// Test names from the case tables.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
  return param_info.param.name;
}

std::string program() {
  return test_support::built_program("tavrel-menu");
}

Session run_program(std::vector<std::string> args, test_support::Size size = {}) {
  return Session::program(program(), std::move(args), size);
}

// Runs script under sh with the program as $0 and args as $1...
Session run_shell(const std::string& script, std::vector<std::string> args,
                  test_support::Size size = {}, std::vector<std::string> env = {}) {
  std::vector<std::string> sh_args{"-c", script, test_support::runnable(program())};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  return Session::program("/bin/sh", std::move(sh_args), size, std::move(env));
}

using test_support::kMenuPrompt;

// The cancel hint, from column 20 of the prompt line, in Latin-1 ("\xC9"
// is "É") and as the UTF-8 terminal shows it.
const std::string kHintLatin1 = std::string("(\xC9") + "chap ou Ctrl+C : annuler)";
const std::string kHint = test_support::latin1_to_utf8(kHintLatin1);

std::vector<std::string> entries(const std::string& title, int count) {
  std::vector<std::string> args{title};
  for (int i = 1; i <= count; ++i) args.push_back("E" + std::to_string(i));
  return args;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the terminal database gives for the harness's terminal.
const tavrel::console::Capabilities& xterm() {
  static const tavrel::console::Capabilities caps =
      tavrel::console::read_capabilities("xterm-256color");
  return caps;
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// ---- The choice captured by $(...) ---------------------------------------

// The shell captures standard output, a pipe, with a marker after it so that
// every byte counts ("2\n" shows as "2|x"), then prints it and the status on
// the terminal's normal screen.
const char kCaptureScript[] =
    "out=$(\"$0\" \"$@\"; s=$?; echo x; exit $s); st=$?\n"
    "printf 'out=%s status=%d\\n' \"$(printf '%s' \"$out\" | tr '\\n' '|')\" \"$st\"\n"
    "exit $st\n";

struct Captured {
  std::string out;  // the captured output, "\n" shown as "|", then "x"
  int status = -1;
};

Captured wait_captured(Session& s) {
  const test_support::Exit e = s.wait_exit();
  Captured c;
  EXPECT_TRUE(e.exited) << "signal " << e.signal;
  c.status = e.status;
  for (const std::string& row : s.rows()) {
    if (!starts_with(row, "out=")) continue;
    const auto status_at = row.rfind(" status=");
    c.out = row.substr(4, status_at - 4);
    EXPECT_EQ(std::atoi(row.c_str() + status_at + 8), e.status) << row;
  }
  return c;
}

struct CaptureCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> keys;
  std::string out;
  int status;
};

const std::vector<std::string> kThree{"Titre", "Un", "Deux", "Trois"};

const CaptureCase kCaptureCases[] = {
    {"Number", kThree, {"2", kEnter}, "2|x", 2},
    {"EntryText", concat({"-t"}, kThree), {"2", kEnter}, "Deux|x", 2},
    {"EntryTextLong", concat({"--text"}, kThree), {"+", kEnter}, "Un|x", 1},
    // The text as given, not as the menu shows it in Latin-1.
    {"EntryTextAsGiven",
     {"-t", "T",
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA"},
     {"1", kEnter},
     "\xC5\x81\xC3\xB3"
     "d\xC5\xBA|x",
     1},
    {"Success", concat({"--success"}, kThree), {"3", kEnter}, "3|x", 0},
    {"TextAndSuccessGrouped", concat({"-ts"}, kThree), {"1", kEnter}, "Un|x", 0},
    // Enter after a digit that names nothing ends with no entry chosen.
    {"NothingChosen", kThree, {"9", kEnter}, "0|x", 0},
    {"NothingChosenText", concat({"-t"}, kThree), {"9", kEnter}, "|x", 0},
    // With -s a choice is status 0, so nothing chosen is 1 and no answer.
    {"NothingChosenWithSuccess", concat({"-s"}, kThree), {"9", kEnter}, "x", 1},
    {"NothingChosenTextWithSuccess", concat({"-ts"}, kThree), {"9", kEnter}, "x", 1},
    {"Escape", kThree, {kEscape}, "x", 255},
    {"EscapeAfterAChoice", kThree, {"2", kEscape}, "x", 255},
    {"CtrlC", kThree, {"+", kCtrlC}, "x", 255},
    {"CancelWithSuccess", concat({"-s"}, kThree), {kEscape}, "x", 255},
    {"Down", kThree, {kDown, kDown, kEnter}, "2|x", 2},
    {"DownGoesRound", kThree, {kDown, kDown, kDown, kDown, kEnter}, "1|x", 1},
    {"DownInApplicationMode", kThree, {"\x1bOB", kEnter}, "1|x", 1},
    // Up with nothing chosen is "-": the entry before the last.
    {"Up", kThree, {kUp, kEnter}, "2|x", 2},
    {"UpGoesRound", kThree, {kDown, kUp, kEnter}, "3|x", 3},
    {"Home", kThree, {"3", kHome, kEnter}, "1|x", 1},
    {"HomeVt220", kThree, {"3", "\x1b[1~", kEnter}, "1|x", 1},
    {"End", kThree, {kEnd, kEnter}, "3|x", 3},
    {"EndVt220", kThree, {"1", "\x1b[4~", kEnter}, "3|x", 3},
    {"EndOfTen", entries("T", 10), {kEnd, kEnter}, "10|x", 10},
    {"EndOfTwelve", entries("T", 12), {kEnd, kEnter}, "12|x", 12},
    {"EndThenUp", entries("T", 12), {kEnd, kUp, kEnter}, "11|x", 11},
    // Home ends a run of digits before it and starts none after it: not 11,
    // not 12.
    {"DigitThenHome", entries("T", 12), {"1", kHome, kEnter}, "1|x", 1},
    {"HomeThenDigit", entries("T", 12), {kHome, "2", kEnter}, "2|x", 2},
    // Keys the program does not translate reach the menu as they came:
    // Alt+X (0, then the code of "-") acts as "-".
    {"AltXIsStillMinus", kThree, {"\x1bx", kEnter}, "2|x", 2},
    // A default entry: chosen and shown from the start, so Enter alone
    // takes it.
    {"DefaultThenEnter", concat({"--default", "2"}, kThree), {kEnter}, "2|x", 2},
    {"DefaultThenDown", concat({"--default=2"}, kThree), {kDown, kEnter}, "3|x", 3},
    {"DefaultOfAScrollingList",
     concat({"--default", "25"}, entries("T", 30)),
     {kEnter},
     "25|x",
     25},
    // Tags: the tag written, the status still the entry's number.
    {"Tags", {"--tags", "T", "cp", "Copier", "mv", "D\xC3\xA9placer"}, {"2", kEnter}, "mv|x", 2},
    {"TagsWithSuccess",
     {"--tags", "-s", "T", "cp", "Copier", "mv", "Bouger"},
     {"1", kEnter},
     "cp|x",
     0},
    {"TagsDefault",
     {"--tags", "--default", "mv", "T", "cp", "Copier", "mv", "Bouger"},
     {kEnter},
     "mv|x",
     2},
    {"TagsWithText",
     {"--tags", "-t", "T", "cp", "Copier", "mv", "Bouger"},
     {"2", kEnter},
     "Bouger|x",
     2},
    {"TagsNothingChosen", {"--tags", "T", "cp", "Copier"}, {"9", kEnter}, "|x", 0},
    // A time-out: no answer line, whatever choice is shown.
    {"TimeOut", concat({"--timeout", "2"}, kThree), {}, "x", 124},
    {"TimeOutWithAChoiceShown", concat({"--timeout", "2"}, kThree), {"2"}, "x", 124},
    {"TimeOutNotReached", concat({"--timeout", "60"}, kThree), {"3", kEnter}, "3|x", 3},
    // A list longer than twenty entries scrolls, with the same keys.
    {"ThirtyEntriesEnd", entries("T", 30), {kEnd, kEnter}, "30|x", 30},
    {"ThirtyEntriesTwoDigits", entries("T", 30), {"2", "7", kEnter}, "27|x", 27},
    {"ThirtyEntriesEscape", entries("T", 30), {kDown, kEscape}, "x", 255},
    {"OptionsOnlyBeforeTheTitle", {"-t", "T", "-s", "-h"}, {"2", kEnter}, "-h|x", 2},
    {"TitleAfterDoubleDash", {"--", "-t", "Un"}, {"1", kEnter}, "1|x", 1},
    // A lone "-" is no option: it is the title.
    {"LoneDashIsTheTitle", {"-", "Un", "Deux"}, {"2", kEnter}, "2|x", 2},
};

class TavrelMenuCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(TavrelMenuCapture, WritesTheAnswerAndExits) {
  const CaptureCase& c = GetParam();
  Session s = run_shell(kCaptureScript, c.args);
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
  s.type_keys(c.keys, 40ms);
  const Captured got = wait_captured(s);
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.status, c.status);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(Keys, TavrelMenuCapture, ::testing::ValuesIn(kCaptureCases),
                         case_name<CaptureCase>);

// With standard output a pipe, the menu is drawn on the terminal and reads
// its keys there; the prompt line tells how to cancel.
TEST(TavrelMenu, CapturedMenuIsDrawnOnTheTerminal) {
  Session s = run_shell(kCaptureScript, {"--", "-titre", "Un", "Deux"});
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
  s.settle();
  EXPECT_EQ(s.row(1), "");
  EXPECT_EQ(s.row(2), " *** -titre ***");
  EXPECT_EQ(s.row(3), "  1) Un");
  EXPECT_EQ(s.row(4), "  2) Deux");
  EXPECT_EQ(s.row(5), kMenuPrompt + "    " + kHint);
  EXPECT_EQ(s.cursor(), (test_support::Cursor{16, 5}));
  EXPECT_EQ(s.cell(20, 5).bg, kCyan);  // in the menu's colours
  s.type("2");
  s.settle();
  // The echo clears the rest of the line; the hint comes back beside it.
  EXPECT_EQ(s.row(5), kMenuPrompt + "2   " + kHint);
  EXPECT_EQ(s.cell(3, 4).bg, kBrown);  // entry 2 highlighted
  EXPECT_EQ(s.cursor(), (test_support::Cursor{17, 5}));
  s.type(kEnter);
  const Captured got = wait_captured(s);
  EXPECT_EQ(got.out, "2|x");
  EXPECT_EQ(got.status, 2);
}

// With standard output captured the keys come from the terminal, never from
// standard input, whatever that is: the end of a file, a pipe of other
// bytes, or the file of a shell's "while read" loop, whose lines the menu
// must leave to the loop. Each menu's keys are typed once its title shows.
struct StdinCase {
  const char* name;
  const char* script;
  std::vector<std::pair<std::string, std::string>> menus;  // title shown, keys typed
  std::vector<std::string> lines;                          // then on the screen
};

const StdinCase kStdinCases[] = {
    {"DevNull",
     "out=$(\"$0\" Menu Un Deux Trois </dev/null); printf 'out=%s status=%d\\n' \"$out\" $?",
     {{" *** Menu ***", "2\r"}},
     {"out=2 status=2"}},
    {"PipeOfOtherKeys",
     "out=$(printf '3\\n' | \"$0\" Menu Un Deux Trois); printf 'out=%s status=%d\\n' \"$out\" $?",
     {{" *** Menu ***", "2\r"}},
     {"out=2 status=2"}},
    {"WhileReadLoop",
     "while read line; do out=$(\"$0\" \"$line\" Un Deux Trois); printf 'line=%s out=%s\\n' "
     "\"$line\" \"$out\"; done <<EOF\na\nb\nEOF\necho done",
     {{" *** a ***", "2\r"}, {" *** b ***", "1\r"}},
     {"line=a out=2", "line=b out=1", "done"}},
};

class TavrelMenuStdin : public ::testing::TestWithParam<StdinCase> {};

TEST_P(TavrelMenuStdin, KeysComeFromTheTerminal) {
  const StdinCase& c = GetParam();
  Session s = run_shell(c.script, {});
  for (const auto& [title, keys] : c.menus) {
    ASSERT_TRUE(s.wait_for_text(title)) << s.screen_text();
    ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
    s.type(keys);
  }
  const test_support::Exit e = s.wait_exit();
  EXPECT_TRUE(e.exited) << "signal " << e.signal;
  std::vector<std::string> shown;
  for (const std::string& row : s.rows()) {
    if (!row.empty()) shown.push_back(row);
  }
  EXPECT_EQ(shown, c.lines) << s.screen_text();
}

INSTANTIATE_TEST_SUITE_P(StandardInput, TavrelMenuStdin, ::testing::ValuesIn(kStdinCases),
                         case_name<StdinCase>);

// A key the menu ignores changes nothing on the screen, so nothing is sent
// for it: the hint is drawn again only where the echo cleared it.
TEST(TavrelMenu, IgnoredKeySendsNothing) {
  Session s = run_program({"T", "Un", "Deux"});
  ASSERT_TRUE(s.wait_for_text(kHint));
  s.settle();
  const std::size_t drawn = s.raw().size();
  s.type_keys({"x", kRight, kEnter}, 50ms);
  s.settle();
  EXPECT_EQ(s.raw().substr(drawn), "");
  s.type("2");
  s.settle();
  EXPECT_EQ(s.row(5), kMenuPrompt + "2   " + kHint);
  s.type(kEnter);
  EXPECT_EQ(s.wait_exit().status, 2);
}

// The hint is cut to the window and never reaches its last column.
TEST(TavrelMenu, HintCutToANarrowWindow) {
  Session s = run_program({"T", "Un"}, {31, 10});
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
  s.settle();
  // Columns 20 to 30 of 31.
  EXPECT_EQ(s.row(4),
            kMenuPrompt + "    " + test_support::latin1_to_utf8(kHintLatin1.substr(0, 11)));
  EXPECT_EQ(s.cursor(), (test_support::Cursor{16, 4}));
  s.type("1\r");
  EXPECT_EQ(s.wait_exit().status, 1);
}

// Without a terminal to open (no controlling terminal, keys on a pipe, as
// under cron) the menu is drawn on standard error, and standard output
// holds the answer alone. Here standard error is a file: plain text.
TEST(TavrelMenu, WithoutATerminalDrawsOnStandardError) {
  Session s = run_shell(
      "err=$(mktemp); setsid -w sh -c 'out=$(printf \"3\\n\" | \"$0\" -t T a b c 2>\"$1\"); st=$?;"
      " printf \"out=%s status=%d\\n\" \"$out\" $st;"
      " printf \"err=%s\\n\" \"$(tr \"\\n\\033\" \"|#\" <\"$1\")\"; rm -f \"$1\"; exit $st' \"$0\" "
      "\"$err\"",
      {});
  const Captured got = wait_captured(s);
  EXPECT_EQ(got.out, "c");
  EXPECT_EQ(got.status, 3);
  const std::string text = s.screen_text();
  const auto err = text.find("err=");
  ASSERT_NE(err, std::string::npos) << text;
  const std::string drawn = text.substr(err, text.find('\n', err) - err);
  EXPECT_EQ(drawn.find('#'), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" *** T ***|  1) a|  2) b|  3) c|"), std::string::npos) << drawn;
}

// The same with standard error left on the terminal: the menu is drawn
// there in colour, and the answer is still alone on standard output.
TEST(TavrelMenu, WithoutAControllingTerminalDrawsOnTheTerminalOfStandardError) {
  Session s = run_shell(
      "setsid -w sh -c 'out=$(printf \"3\\n\" | \"$0\" T a b c); st=$?;"
      " printf \"out=%s status=%d\\n\" \"$out\" $st; exit $st' \"$0\"",
      {});
  const Captured got = wait_captured(s);
  EXPECT_EQ(got.out, "3");
  EXPECT_EQ(got.status, 3);
  EXPECT_NE(s.raw().find("  3) c"), std::string::npos) << s.raw();
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

// ---- Help, version and usage errors ---------------------------------------

struct InfoCase {
  const char* name;
  std::vector<std::string> args;
  const char* first_row;
};

const InfoCase kInfoCases[] = {
    {"Help", {"--help"}, "usage: tavrel-menu [OPTION...] TITLE [ENTRY...]"},
    {"ShortHelp", {"-h"}, "usage: tavrel-menu [OPTION...] TITLE [ENTRY...]"},
    {"HelpBeforeATitle",
     {"-t", "-h", "Titre", "Un"},
     "usage: tavrel-menu [OPTION...] TITLE [ENTRY...]"},
    {"Version", {"--version"}, "tavrel-menu (quorvane) "},
    {"ShortVersion", {"-V"}, "tavrel-menu (quorvane) "},
};

class TavrelMenuInfo : public ::testing::TestWithParam<InfoCase> {};

// On standard output (standard error goes nowhere here), with status 0 and
// no escape sequence; the terminal is not taken.
TEST_P(TavrelMenuInfo, OnStandardOutput) {
  Session s = run_shell("exec \"$0\" \"$@\" 2>/dev/null", GetParam().args);
  const test_support::Exit e = s.wait_exit();
  ASSERT_TRUE(e.exited);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(s.raw().find('\x1b'), std::string::npos) << s.raw();
  EXPECT_TRUE(starts_with(s.row(1), GetParam().first_row)) << s.row(1);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

TEST(TavrelMenu, HelpNamesEveryOptionAndStatus) {
  Session s = run_program({"--help"});
  ASSERT_TRUE(s.wait_exit().exited);
  const std::string text = s.screen_text();
  for (const char* word :
       {"-t, --text", "-s, --success", "--tags", "--default N", "--timeout SECONDS", "-h, --help",
        "-V, --version", "--  ", "Esc or Ctrl+C", "PageDown", "124", "255", "64", "74", "75"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

INSTANTIATE_TEST_SUITE_P(Options, TavrelMenuInfo, ::testing::ValuesIn(kInfoCases),
                         case_name<InfoCase>);

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* first_row;  // before the usage line, or null
};

const UsageCase kUsageCases[] = {
    {"NoTitle", {}, nullptr},
    {"OptionsButNoTitle", {"-t", "--success"}, nullptr},
    {"DoubleDashButNoTitle", {"--"}, nullptr},
    {"UnknownShortOption", {"-tx", "T"}, "tavrel-menu: unknown option -x"},
    {"UnknownLongOption", {"--texte", "T"}, "tavrel-menu: unknown option --texte"},
    // An argument's control bytes never reach the terminal as a sequence.
    {"ControlBytesShownAsQuestionMarks", {"--]0;x", "T"}, "tavrel-menu: unknown option --?]0;x?"},
    {"C1ControlShownAsQuestionMark",
     {"--a\xC2\x9B"
      "1m",
      "T"},
     "tavrel-menu: unknown option --a?1m"},
    {"TagsWithoutPairs", {"--tags", "T", "a"}, "tavrel-menu: --tags takes TAG ENTRY pairs"},
    {"DefaultNamesNoEntry",
     {"--default", "4", "T", "a", "b"},
     "tavrel-menu: --default 4 names no entry"},
    {"DefaultNeedsAValue", {"--default"}, "tavrel-menu: option --default needs a value"},
    {"TimeoutNotANumber",
     {"--timeout", "soon", "T", "a"},
     "tavrel-menu: --timeout takes a number of seconds, not soon"},
    {"TimeoutZero",
     {"--timeout=0", "T", "a"},
     "tavrel-menu: --timeout takes a number of seconds, not 0"},
};

class TavrelMenuUsage : public ::testing::TestWithParam<UsageCase> {};

// A usage error is told on standard error (standard output goes nowhere
// here); the terminal is not taken over: no control sequence is sent and
// its settings stay as they were.
TEST_P(TavrelMenuUsage, ExitsWith64AndLeavesTheTerminalAlone) {
  const UsageCase& c = GetParam();
  Session s = run_shell("exec \"$0\" \"$@\" >/dev/null", c.args);
  const test_support::Exit e = s.wait_exit();
  ASSERT_TRUE(e.exited);
  EXPECT_EQ(e.status, 64);
  EXPECT_EQ(s.raw().find('\x1b'), std::string::npos) << s.raw();
  int row = 1;
  if (c.first_row != nullptr) {
    EXPECT_EQ(s.row(row++), c.first_row);
  }
  EXPECT_EQ(s.row(row++), "usage: tavrel-menu [OPTION...] TITLE [ENTRY...]");
  EXPECT_EQ(s.row(row), "");
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(Arguments, TavrelMenuUsage, ::testing::ValuesIn(kUsageCases),
                         case_name<UsageCase>);

// ---- Window size -----------------------------------------------------------

struct SizeCase {
  const char* name;
  std::vector<std::string> args;
  test_support::Size size;
  const char* needed;  // the size the message names; null: the menu fits
};

const SizeCase kSizeCases[] = {
    {"SevenEntriesFill40x10", entries("T", 7), {40, 10}, nullptr},
    {"TitleOneColumnNarrower", {std::string(30, 'x'), "Un"}, {40, 10}, nullptr},
    // The least window: the title, one entry and the prompt in 3 rows,
    // " Votre choix : " and the widest echo, one digit for up to nine
    // entries, two from ten, and a free last column.
    {"PromptTooWide", {"T", "Un"}, {16, 10}, "at least 17 columns and 3 rows"},
    {"TwoDigitEchoTooWide", entries("T", 10), {17, 15}, "at least 18 columns and 3 rows"},
    {"TwoRows", entries("T", 30), {40, 2}, "at least 18 columns and 3 rows"},
};

class TavrelMenuSize : public ::testing::TestWithParam<SizeCase> {};

// A menu that does not fit is refused before anything is drawn: a message
// naming the size needed, status 75, the terminal untouched.
TEST_P(TavrelMenuSize, RefusedOrShownWhole) {
  const SizeCase& c = GetParam();
  Session s = run_program(c.args, c.size);
  if (c.needed == nullptr) {
    const int entries_count = static_cast<int>(c.args.size()) - 1;
    ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
    s.settle();
    EXPECT_TRUE(starts_with(s.row(entries_count + 3), kMenuPrompt)) << s.screen_text();
    EXPECT_EQ(s.row(3).substr(0, 5), "  1) ");
    s.type(std::to_string(entries_count) + kEnter);
    EXPECT_EQ(s.wait_exit().status, entries_count);
    return;
  }
  const test_support::Exit e = s.wait_exit();
  ASSERT_TRUE(e.exited);
  EXPECT_EQ(e.status, 75);
  EXPECT_EQ(s.raw().find('\x1b'), std::string::npos) << s.raw();
  EXPECT_NE(s.raw().find(c.needed), std::string::npos) << s.raw();
  EXPECT_NE(s.raw().find("tavrel-menu: the window is too small"), std::string::npos);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(Windows, TavrelMenuSize, ::testing::ValuesIn(kSizeCases),
                         case_name<SizeCase>);

// ---- The alternate screen and the screen left after the end ---------------

// How the menu is ended: keys typed, a signal, or (neither) the input
// closed; then the exit status, or the signal it died of.
struct EndCase {
  const char* name;
  std::string keys;
  int signal;
  int status;
};

const EndCase kEndCases[] = {
    {"Choice", "2\r", 0, 2},   {"Escape", kEscape, 0, 255},       {"CtrlC", kCtrlC, 0, 255},
    {"EndOfInput", "", 0, 74}, {"Sigterm", "", SIGTERM, SIGTERM}, {"Sighup", "", SIGHUP, SIGHUP},
};

class TavrelMenuEnd : public ::testing::TestWithParam<EndCase> {};

// The menu runs on the alternate screen, entered before anything is drawn
// and left after the last drawing however it ends; the user's earlier text
// then shows again as it was, in the terminal's own colours.
TEST_P(TavrelMenuEnd, GivesTheUsersScreenBack) {
  const EndCase& c = GetParam();
  const std::string& enter = xterm().enter_alternate;
  const std::string& leave = xterm().leave_alternate;
  ASSERT_FALSE(enter.empty());
  Session s = run_shell("printf 'earlier text\\n'; exec \"$0\" \"$@\"", {"Titre", "Un", "Deux"});
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
  s.settle();
  if (c.signal != 0) {
    s.signal(c.signal);
  } else if (!c.keys.empty()) {
    s.type(c.keys);
  } else {
    s.close_input();
  }
  const test_support::Exit e = s.wait_exit();
  if (c.signal != 0) {
    EXPECT_TRUE(e.signalled);
    EXPECT_EQ(e.signal, c.status);
  } else {
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, c.status);
  }
  const std::string& raw = s.raw();
  const std::string earlier = "earlier text\r\n";
  ASSERT_TRUE(starts_with(raw, earlier + enter)) << raw;
  const auto left = raw.rfind(leave);
  ASSERT_NE(left, std::string::npos) << raw;
  // Cleared just before, for a terminal that ignores the alternate screen.
  const std::string clear = "\x1b[H\x1b[2J";
  ASSERT_GE(left, clear.size());
  EXPECT_EQ(raw.substr(left - clear.size(), clear.size()), clear) << raw;
  // After it at most the attribute reset of the console's signal handler.
  const std::string after = raw.substr(left + leave.size());
  EXPECT_TRUE(after.empty() || after == "\x1b[0m") << after;
  EXPECT_NE(raw.find("  2) Deux"), std::string::npos);
  test_support::expect_users_screen(s, {"earlier text"});
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(Ends, TavrelMenuEnd, ::testing::ValuesIn(kEndCases), case_name<EndCase>);

// A terminal without an alternate screen (the Linux console) is cleared in
// its own colours at the end, not left in the menu's.
TEST(TavrelMenu, WithoutAnAlternateScreenClearsInTheUsersColours) {
  ASSERT_TRUE(tavrel::console::read_capabilities("linux").enter_alternate.empty());
  Session s = run_shell("printf 'earlier text\\n'; exec \"$0\" \"$@\"", {"Titre", "Un"}, {},
                        {"TERM=linux"});
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
  s.type("1\r");
  EXPECT_EQ(s.wait_exit().status, 1);
  EXPECT_EQ(s.raw().find("\x1b[?1049"), std::string::npos);
  test_support::expect_users_screen(s, {});
}

// A terminal that cannot address the cursor gets the menu as plain text:
// no size refusal (nothing is placed by row there), no hint drawn beside
// the echo, no escape sequence, no alternate screen.
TEST(TavrelMenu, PlainTerminalGetsPlainText) {
  Session s = Session::program(program(), entries("T", 12), {40, 10}, {"TERM=dumb"});
  ASSERT_TRUE(s.wait_for_text("  12) E12"));
  s.settle();
  s.type("2\r");
  const test_support::Exit e = s.wait_exit();
  ASSERT_TRUE(e.exited) << "signal " << e.signal;
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(s.raw().find('\x1b'), std::string::npos) << s.raw();
  EXPECT_EQ(s.raw().find("annuler"), std::string::npos) << s.raw();
  EXPECT_EQ(s.raw().find("too small"), std::string::npos) << s.raw();
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

// A terminal whose alternate screen strings carry padding ("$<5>", which
// only a terminfo library's output routine reads) gets them without it.
TEST(TavrelMenu, PaddingInTheAlternateScreenStringsIsNotSent) {
  char dir[] = "/tmp/tavrel-menu-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base(dir);
  {
    std::ofstream source(base + "/padded.src");
    source << "xterm-padded|xterm with padding in its alternate screen strings,\n"
              "\tsmcup=\\E[?1049h$<5>, rmcup=\\E[?1049l$<2*/>, use=xterm-256color,\n";
  }
  const std::string tic = "tic -x -o " + base + " " + base + "/padded.src 2>/dev/null";
  ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
  {
    Session s =
        Session::program(program(), {"Titre", "Un"}, {}, {"TERMINFO=" + base, "TERM=xterm-padded"});
    ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
    s.type("1\r");
    EXPECT_EQ(s.wait_exit().status, 1);
    EXPECT_TRUE(starts_with(s.raw(), "\x1b[?1049h")) << s.raw();
    EXPECT_NE(s.raw().find("\x1b[?1049l"), std::string::npos) << s.raw();
    // Nothing of "$<5>" nor of "$<2*/>": the menu's bytes have no ">".
    EXPECT_EQ(s.raw().find_first_of("$<>"), std::string::npos) << s.raw();
  }
  std::filesystem::remove_all(base);
}

// A hang-up that the shell chose to ignore (nohup, trap '' HUP) stays
// ignored: the menu goes on.
TEST(TavrelMenu, IgnoredHangupStaysIgnored) {
  Session s = run_shell("trap '' HUP; exec \"$0\" \"$@\"", {"Titre", "Un", "Deux"});
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
  s.signal(SIGHUP);
  s.settle(100ms);
  s.type("2\r");
  const test_support::Exit e = s.wait_exit();
  EXPECT_TRUE(e.exited) << "signal " << e.signal;
  EXPECT_EQ(e.status, 2);
}

// The keyboard input ends (here: standard input is an empty file) while the
// menu waits for a key: status 74, the terminal's settings and screen back.
TEST(TavrelMenu, EndOfInputExitsWith74) {
  Session s = run_shell("exec \"$0\" \"$@\" </dev/null", {"Titre", "Un"});
  const test_support::Exit e = s.wait_exit();
  ASSERT_TRUE(e.exited) << "signal " << e.signal;
  EXPECT_EQ(e.status, 74);
  EXPECT_NE(s.raw().find("  1) Un"), std::string::npos);
  EXPECT_EQ(s.screen_text().find_first_not_of('\n'), std::string::npos) << s.screen_text();
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
}

// A resize while the menu waits: the console keeps its window and repaints
// it when the terminal has room again.
TEST(TavrelMenu, ResizeWhileWaiting) {
  Session s = run_program({"Titre", "Un", "Deux", "Trois"});
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
  s.type("2");
  s.settle();
  s.resize({40, 10});
  s.settle(100ms);
  s.type("+");
  s.settle(100ms);
  EXPECT_EQ(s.row(6),
            test_support::latin1_to_utf8((kMenuPrompt + "3   " + kHintLatin1).substr(0, 40)));
  EXPECT_EQ(s.cell(3, 5).bg, kBrown);  // entry 3 highlighted
  s.resize({80, 25});
  s.settle(100ms);
  EXPECT_EQ(s.row(2), " *** Titre ***");
  EXPECT_EQ(s.row(3), "  1) Un");
  EXPECT_EQ(s.row(4), "  2) Deux");
  EXPECT_EQ(s.row(5), "  3) Trois");
  EXPECT_EQ(s.row(6), kMenuPrompt + "3   " + kHint);
  EXPECT_EQ(s.cell(3, 4).bg, kCyan);
  EXPECT_EQ(s.cell(3, 5).bg, kBrown);
  EXPECT_EQ(s.cell(80, 25).bg, kCyan);
  EXPECT_EQ(s.cursor(), (test_support::Cursor{17, 6}));
  s.type(kEnter);
  EXPECT_EQ(s.wait_exit().status, 3);
}

// ---- Arguments ---------------------------------------------------------------

TEST(TavrelMenu, TwentyEntriesAreAccepted) {
  Session s = run_program(entries("T", 20));
  ASSERT_TRUE(s.wait_for_text("  20) E20"));
  s.type("2\r");
  EXPECT_EQ(s.wait_exit().status, 2);
}

// Arguments are decoded before they are cut, so a title of 60 "é" keeps 50
// of them.
TEST(TavrelMenu, TitleDecodedThenCut) {
  std::string title;
  for (int i = 0; i < 60; ++i) title += "\xC3\xA9";
  std::string shown;
  for (int i = 0; i < 50; ++i) shown += "\xC3\xA9";
  Session s = run_program({title, "Un"});
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
  s.settle();
  EXPECT_EQ(s.row(2), " *** " + shown + " ***");
}

struct ArgumentCase {
  const char* name;
  std::string argument;  // UTF-8, or not quite
  std::string shown;     // as the UTF-8 terminal shows it
};

// A character that Latin-1 lacks, and each byte that starts no well-formed
// character, shows as one "?".
const ArgumentCase kArgumentCases[] = {
    {"LatinOne", "Caf\xC3\xA9", "Caf\xC3\xA9"},
    {"TwoBytesAboveFF",
     "\xC5\x81"
     "odz",
     "?odz"},
    {"ThreeBytes", "\xE2\x82\xAC uro", "? uro"},
    {"FourBytes", "\xF0\x9F\x98\x80!", "?!"},
    {"LeadThenLead", "\xC3\xC3\xA9", "?\xC3\xA9"},
    {"LeadF5", "\xF5\x80\x80\x80", "????"},
    {"LeadF6", "\xF6\x80\x80\x80", "????"},
    {"LeadF7", "\xF7\xBF\xBF\xBF", "????"},
    {"LoneLeadAtTheEnd", "\xC3", "?"},
    {"StrayContinuation", "a\x80z", "a?z"},
    {"ByteFF", "a\xFFz", "a?z"},
    {"Overlong", "\xC0\xAF", "??"},
    {"Surrogate", "\xED\xA0\x80", "???"},
    {"BeyondU10FFFF", "\xF4\x90\x80\x80", "????"},
    {"CutAt70", std::string(80, 'x'), std::string(70, 'x')},
};

// All cases in one menu, an entry each.
TEST(TavrelMenu, ArgumentsTurnedIntoLatin1) {
  std::vector<std::string> args{"T"};
  for (const ArgumentCase& c : kArgumentCases) args.push_back(c.argument);
  ASSERT_LE(args.size(), 21u);
  Session s = run_program(args);
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
  s.settle();
  int entry = 1;
  for (const ArgumentCase& c : kArgumentCases) {
    SCOPED_TRACE(c.name);
    const std::string number = std::to_string(entry);
    EXPECT_EQ(s.row(entry + 2), "  " + number + ") " + c.shown);
    ++entry;
  }
  s.type("1\r");
  EXPECT_EQ(s.wait_exit().status, 1);
}

// ---- Lists that scroll -----------------------------------------------------

bool highlighted(const Session& s, int row) {
  return s.cell(3, row).bg == kBrown;
}

// After each key: the first entry in view, the choice, and the marks.
struct ScrollView {
  const char* what;
  std::string key;
  int first;
  int choice;
  bool above;
  bool below;
};

// A 30-entry list read on the emulator after its keys, in a small and a
// usual window; then the user's screen comes back.
TEST(TavrelMenu, ThirtyEntriesScrollInTheWindow) {
  struct Window {
    test_support::Size size;
    std::vector<ScrollView> views;
  };
  const Window windows[] = {
      {{40, 10},
       {{"Down", kDown, 1, 1, false, true},
        {"PageDown", kPageDown, 8, 8, true, true},
        {"End", kEnd, 24, 30, true, false},
        {"two digits", "25", 19, 25, true, true},
        {"Home", kHome, 1, 1, false, true}}},
      {{80, 25},
       {{"Down", kDown, 1, 1, false, true},
        {"PageDown", kPageDown, 9, 23, true, false},
        {"End", kEnd, 9, 30, true, false},
        {"two digits", "12", 1, 12, false, true},
        {"Home", kHome, 1, 1, false, true}}},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(std::to_string(w.size.columns) + "x" + std::to_string(w.size.rows));
    Session s =
        run_shell("printf 'earlier text\\n'; exec \"$0\" \"$@\"", entries("Trente", 30), w.size);
    ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
    s.settle();
    const int rows = w.size.rows;
    const int shown = rows - 3;
    EXPECT_EQ(s.row(2), " *** Trente ***");
    EXPECT_TRUE(starts_with(s.row(rows), kMenuPrompt + "    (")) << s.row(rows);
    for (const ScrollView& v : w.views) {
      SCOPED_TRACE(v.what);
      s.type_keys({v.key}, 20ms);
      const std::string echo = kMenuPrompt + std::to_string(v.choice);
      ASSERT_TRUE(s.wait_for_text(echo + " ")) << s.screen_text();
      s.settle();
      // A shorter echo blanks what a longer one left, and the hint stays.
      const std::string hint = test_support::latin1_to_utf8(
          kHintLatin1.substr(0, static_cast<std::size_t>(w.size.columns - 20)));
      EXPECT_EQ(s.row(rows), echo + std::string(4 - std::to_string(v.choice).size(), ' ') + hint);
      for (int r = 0; r < shown; ++r) {
        const int entry = v.first + r;
        const std::string line = "  " + std::to_string(entry) + ") E" + std::to_string(entry);
        EXPECT_TRUE(starts_with(s.row(3 + r), line)) << s.row(3 + r);
        EXPECT_EQ(highlighted(s, 3 + r), entry == v.choice) << "row " << 3 + r;
      }
      const int mark = w.size.columns - 1;
      EXPECT_EQ(s.row(3).size() == static_cast<std::size_t>(mark), v.above) << s.row(3);
      if (v.above) {
        EXPECT_EQ(s.row(3).back(), '^');
      }
      EXPECT_EQ(s.row(2 + shown).size() == static_cast<std::size_t>(mark), v.below);
      if (v.below) {
        EXPECT_EQ(s.row(2 + shown).back(), 'v');
      }
    }
    s.type(kEnter);
    EXPECT_EQ(s.wait_exit().status, 1);
    test_support::expect_users_screen(s, {"earlier text"});
    EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  }
}

// Menus the window cannot hold whole, once refused, now scroll or cut.
TEST(TavrelMenu, MenusTooLargeForTheWindowScroll) {
  {
    Session s = run_program(entries("T", 12), {40, 10});
    ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
    s.settle();
    EXPECT_TRUE(starts_with(s.row(10), kMenuPrompt));
    EXPECT_EQ(s.row(9), "  7) E7" + std::string(31, ' ') + "v");
    s.type("12\r");
    EXPECT_EQ(s.wait_exit().status, 12);
  }
  {
    // " *** " + 31 + " ***" is 40 columns: cut to 39 with its mark.
    Session s = run_program({std::string(31, 'x'), "Un"}, {40, 10});
    ASSERT_TRUE(s.wait_for_text(kMenuPrompt));
    s.settle();
    EXPECT_EQ(s.row(2), " *** " + std::string(31, 'x') + " *>");
    EXPECT_EQ(s.row(3), "  1) Un");
    s.type("1\r");
    EXPECT_EQ(s.wait_exit().status, 1);
  }
}

// A scrolling step sends fewer bytes than a fresh draw of the window.
TEST(TavrelMenu, AScrollingStepCostsLessThanAFreshDraw) {
  Session s = run_program(entries("T", 30), {80, 25});
  ASSERT_TRUE(s.wait_for_text(kHint));
  s.settle();
  const std::size_t drawn = s.raw().size() - xterm().enter_alternate.size();
  s.type("22");
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt + "22"));
  s.settle();
  const std::size_t before = s.raw().size();
  s.type(kDown);
  ASSERT_TRUE(s.wait_for_text(kMenuPrompt + "23"));
  s.settle();
  const std::size_t step = s.raw().size() - before;
  // The echo writes over its own cells: the hint beside it is not sent again.
  EXPECT_EQ(s.raw().find("annuler", before), std::string::npos);
  std::cout << "fresh draw " << drawn << " bytes, scrolling step " << step << " bytes\n";
  EXPECT_LT(step, drawn);
  s.type(kEnter);
  EXPECT_EQ(s.wait_exit().status, 23);
}

// With no terminal at all (standard error a file), the menu is whole lines:
// the entries once, then each change of the choice on a fresh prompt line.
TEST(TavrelMenu, PlainTextWithoutATerminalIsWholeLines) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("tavrel-menu-plain-" + std::to_string(::getpid()) + ".txt");
  Session s = run_shell(
      "printf '++-3\\r' | setsid -w \"$0\" 'Que faire ?' Jouer Lire Quitter 2>\"$1\" >/dev/null",
      {file.string()});
  const test_support::Exit e = s.wait_exit();
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 3);
  std::ifstream in(file, std::ios::binary);
  std::string text;
  for (char c = 0; in.get(c);) text += c;
  std::filesystem::remove(file);
  EXPECT_EQ(text,
            "\n *** Que faire ? ***\n  1) Jouer\n  2) Lire\n  3) Quitter\n"
            " Votre choix : \n Votre choix : 1\n Votre choix : 2\n Votre choix : 1\n"
            " Votre choix : 3\n\n");
}

// A menu that fits looks as the library's own menu, cell by cell (but for
// the hint beside the prompt), before and after a choice.
TEST(TavrelMenu, AMenuThatFitsLooksAsGereMenu) {
  Session library = Session::function([] {
    tavrel::INI_COUL(tavrel::console::kWhite, tavrel::console::kCyan);
    return static_cast<int>(
        tavrel::GERE_MENU(test_support::menu_of("Titre", {"Un", "Deux", "Trois"})));
  });
  Session program = run_program(kThree);
  for (const std::string& keys : {std::string(), std::string("2"), std::string("+-")}) {
    SCOPED_TRACE("after \"" + keys + "\"");
    for (Session* s : {&library, &program}) {
      ASSERT_TRUE(s->wait_for_text(test_support::kMenuPromptShown));
      s->type(keys);
      s->settle();
    }
    const test_support::Size size = library.size();
    for (int row = 1; row <= size.rows; ++row) {
      for (int column = 1; column <= size.columns; ++column) {
        if (row == 6 && column >= 20) continue;  // the hint
        EXPECT_EQ(library.cell(column, row), program.cell(column, row))
            << "column " << column << " row " << row;
      }
    }
    EXPECT_EQ(library.cursor(), program.cursor());
  }
  library.type(kEnter);
  program.type(kEnter);
  EXPECT_EQ(library.wait_exit().status, 2);
  EXPECT_EQ(program.wait_exit().status, 2);
}

}  // namespace
