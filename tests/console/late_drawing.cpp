// A program that draws after the console's exit-time stop: from the
// destructor of a static object made before the console's first operation,
// from an atexit handler registered before it, or both. Each draws on the
// row below the program's text. The argument says which: "destructor",
// "atexit" or "both".
#include <tavrel/console.hpp>

#include <cstdlib>
#include <cstring>

namespace {

bool g_destructor_draws = false;

void draw_late(const char* text) {
  tavrel::console::GOTOXY(1, 3);
  tavrel::console::TEXTCOLOR(14);
  tavrel::console::write_text(text);
}

// A "restore the screen" guard, as programs keep one for their end.
struct ScreenGuard {
  ScreenGuard() = default;
  ScreenGuard(const ScreenGuard&) = delete;
  ScreenGuard& operator=(const ScreenGuard&) = delete;
  ~ScreenGuard() {
    if (g_destructor_draws) draw_late("guard");
  }
};

ScreenGuard g_guard;

void at_exit() {
  tavrel::console::GOTOXY(10, 3);
  tavrel::console::write_text("late");
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  g_destructor_draws = std::strcmp(mode, "destructor") == 0 || std::strcmp(mode, "both") == 0;
  if (std::strcmp(mode, "atexit") == 0 || std::strcmp(mode, "both") == 0) std::atexit(at_exit);
  tavrel::console::TEXTBACKGROUND(1);
  tavrel::console::CLRSCR();
  tavrel::console::write_text("ready");
  tavrel::console::READKEY();
  return 0;
}
