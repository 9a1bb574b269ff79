// A program built with -fno-exceptions runs the menu with limits to each of
// its ends on the screen-only console: a value, a cancel key, and the
// deadline on the virtual clock. Exit status 0 when all three come out as
// they should; the failing case's number otherwise.
#include <cstdint>
#include <cstdio>

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>
#include "support/menu_record.hpp"

namespace {

tavrel::Waited<std::int16_t> run(const char* keys, std::int64_t deadline) {
  const tavrel::TABMENU menu = test_support::menu_of("Menu", {"aa", "bb", "cc"});
  tavrel::console::give_keys(keys);
  tavrel::WaitLimits limits;
  limits.deadline_ms = tavrel::console::clock_ms() + deadline;
  limits.cancel_keys = "\x03";
  return tavrel::GERE_MENU(menu, limits);
}

}  // namespace

int main() {
  tavrel::console::Options options;
  options.screen_only = true;
  tavrel::console::start(options);
  const tavrel::Waited<std::int16_t> value = run("2\r", 500);
  if (value.end != tavrel::WaitEnd::value || value.value != 2) return 1;
  if (run("+\x03", 500).end != tavrel::WaitEnd::cancelled) return 2;
  const std::int64_t before = tavrel::console::clock_ms();
  if (run("3", 500).end != tavrel::WaitEnd::timed_out) return 3;
  if (tavrel::console::clock_ms() != before + 500) return 4;
  tavrel::console::stop();
  std::puts("the menu with limits ended three ways without exceptions");
  return 0;
}
