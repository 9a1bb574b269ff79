// The two backends: the terminal, whose work lives with the input and the
// output (input.cpp, output.cpp, terminal.cpp), and the remembered screen
// alone, which holds the keys the program gives and a virtual clock.
#include "console/internal.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tavrel::console::detail {

namespace {

class TerminalBackend final : public Backend {
 public:
  void send() override { send_to_terminal(); }
  void flush_stdio() override { flush_terminal_stdio(); }
  void wait_input(int limit_ms) override { wait_terminal_input(limit_ms); }
  bool timed_wait_over(int /*limit_ms*/, long deadline) override { return ms_until(deadline) == 0; }
  bool resumable() const override { return false; }
  [[noreturn]] void end_without_keys() override { end_terminal_without_keys(); }
  std::int64_t clock_ms() override { return now_ms(); }
  void pause(int milliseconds) override { pause_on_terminal(milliseconds); }
  void give_keys(std::string_view /*bytes*/) override {}
  void reset() override {}
};

// No terminal: the model is the screen, the keys are what the program gave,
// and only DELAY and the timed waits that find no key move the clock, by
// the time they were given.
class ScreenOnlyBackend final : public Backend {
 public:
  void send() override {
    State& s = state();
    s.out.clear();
    s.repaint_start = State::kNoRepaint;
  }
  void flush_stdio() override {}
  // The keys given, all at once; once none is left, a wait without a limit
  // finds the input ended.
  void wait_input(int limit_ms) override {
    State& s = state();
    if (!take_given() && s.keys.empty() && limit_ms < 0) s.input_ended = true;
  }
  // One look at the keys given; the time the wait was given then passes.
  bool timed_wait_over(int limit_ms, long /*deadline*/) override {
    virtual_ms_ += limit_ms;
    return true;
  }
  // The keys ran out for now: a test may give more after it caught the
  // exception.
  bool resumable() const override { return true; }
  [[noreturn]] void end_without_keys() override { throw NoKeysLeft(); }
  std::int64_t clock_ms() override { return virtual_ms_; }
  void pause(int milliseconds) override { virtual_ms_ += std::max(0, milliseconds); }
  void give_keys(std::string_view bytes) override { given_.emplace_back(bytes); }
  void reset() override {
    given_.clear();
    virtual_ms_ = 0;
  }

 private:
  // Each part given is one read of a terminal's after which nothing more
  // comes: its end ends a sequence begun at once (a lone ESC is the Escape
  // key, a character cut short is dropped), with no time passing. False
  // when none was given.
  bool take_given() {
    if (given_.empty()) return false;
    for (const std::string& part : given_) {
      feed(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
      end_of_bytes();
    }
    given_.clear();
    return true;
  }

  std::vector<std::string> given_;
  std::int64_t virtual_ms_ = 0;
};

}  // namespace

Backend& terminal_backend() {
  // Never destroyed, as the console's state: stop() may run at exit.
  static auto* const backend = new TerminalBackend;
  return *backend;
}

Backend& screen_only_backend() {
  static auto* const backend = new ScreenOnlyBackend;
  return *backend;
}

Backend& backend() {
  Backend* const chosen = state().backend;
  return chosen != nullptr ? *chosen : terminal_backend();
}

}  // namespace tavrel::console::detail
