// A program built with -fno-exceptions that ends its waits with limits: a
// time-out, a cancel and a value, each checked by its result. Without an
// argument it runs on the screen-only console; with "terminal" on the
// terminal, where the test that runs it types the keys.
#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

namespace console = tavrel::console;
using tavrel::WaitEnd;
using tavrel::WaitLimits;

// Counts the failed checks of a whole run. A failure doesn't stop the scenario, so one run reports
// every broken step before main turns the count into the exit status.
int g_failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "no_exceptions: %s\n", what);
    ++g_failures;
  }
}

constexpr std::string_view kCancel = "\x1b\x03";  // Esc, Ctrl+C

void on_the_screen_alone() {
  console::Options options;
  options.screen_only = true;
  console::start(options);
  tavrel::INITIALISER();

  // No Enter follows the digits and neither cancel key is given, so only the deadline can end this
  // entry.
  console::give_keys("12");
  const std::int64_t deadline = console::clock_ms() + 10000;
  const auto late = tavrel::SAISIR_NOMBRE({deadline, kCancel});
  check(late.end == WaitEnd::timed_out, "the entry times out");
  check(console::clock_ms() == deadline, "at its deadline");
  console::end_line();

  // Ctrl+C ends the first entry after "ab"; "z" and Enter must stay queued, since the second entry
  // reads them without new keys.
  console::give_keys("ab\x03z\r");
  const auto left = tavrel::SAISIR_TEXTE(10, {WaitLimits::kNoDeadline, kCancel});
  check(left.end == WaitEnd::cancelled, "the text entry is cancelled");
  check(console::screen_row(2).text() == "ab", "what was typed stays");
  console::end_line();
  check(tavrel::SAISIR_TEXTE(10) == "z", "the keys after the cancel stay");

  // 9 is above 5 and is refused, the second Enter answers the error line, then 3 is accepted.
  console::give_keys("9\r\r3\r");
  const auto chosen = tavrel::CONTROLER_SAISIE(0, 5, {console::clock_ms() + 1000, kCancel});
  check(chosen.end == WaitEnd::value && chosen.value == "3", "the bounded entry gives 3");

  // The keys are used up by now, so the message line can only run into its deadline.
  const auto read = tavrel::ECRIRE_MSG("Fin", {console::clock_ms() + 1000, kCancel});
  check(read.end == WaitEnd::timed_out, "the message line times out");
  console::stop();
}

void on_the_terminal() {
  tavrel::INITIALISER();
  console::write_text("Nombre ?");
  console::end_line();
  const std::int64_t deadline = console::clock_ms() + 300;
  const auto late = tavrel::SAISIR_NOMBRE({deadline, kCancel});
  // Here the clock may already be past the deadline when it is read, hence ">=" where the
  // screen-only run asks for equality.
  check(late.end == WaitEnd::timed_out && console::clock_ms() >= deadline, "the entry times out");
  console::end_line();
  console::write_text("Texte ?");
  console::end_line();
  const auto left = tavrel::SAISIR_TEXTE(10, {WaitLimits::kNoDeadline, kCancel});
  check(left.end == WaitEnd::cancelled, "the text entry is cancelled");
  console::end_line();
  // The minute is only a backstop: the Enter typed from outside should end this wait.
  const auto read = tavrel::ECRIRE_MSG("Fin ?", {console::clock_ms() + 60000, kCancel});
  check(read.end == WaitEnd::value && read.value, "the message line gets its Enter");
  // The verdict goes on the screen before stop(), and covers the three checks above.
  console::write_text(g_failures == 0 ? "bien" : "mal");
  console::end_line();
  console::stop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "terminal") {
    on_the_terminal();
  } else {
    on_the_screen_alone();
  }
  return g_failures == 0 ? 0 : 1;
}
