// A program that starts the console, shows "ready", waits for a key and then
// recurses without end until its stack overflows. With "own-stack" it sets
// an alternate signal stack of its own first, and shows whether the console
// kept it ("kept") or put another in its place ("replaced").
#include <signal.h>

#include <cstring>

#include <tavrel/console.hpp>

namespace {

volatile int g_depth_limit = 0;  // never set: the recursion has no end

[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_depth_limit != 0 && depth >= g_depth_limit) return 0;
  // Used after the call: no tail call that would make it a loop.
  return recurse(depth + 1) + frame[0];
}

alignas(64) char g_own_stack[128 * 1024];

}  // namespace

int main(int argc, char** argv) {
  const bool own = argc > 1 && std::strcmp(argv[1], "own-stack") == 0;
  if (own) {
    stack_t stack{};
    stack.ss_sp = g_own_stack;
    stack.ss_size = sizeof g_own_stack;
    sigaltstack(&stack, nullptr);
  }
  tavrel::console::CLRSCR();
  tavrel::console::write_text("ready");
  if (own) {
    stack_t now{};
    sigaltstack(nullptr, &now);
    tavrel::console::write_text(now.ss_sp == g_own_stack ? " kept" : " replaced");
  }
  tavrel::console::READKEY();
  return recurse(0);
}
