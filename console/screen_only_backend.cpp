// The screen-only backend: the remembered screen alone, which holds the
// keys the program gives and a virtual clock; and the choice of backend.
#include "console/internal.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tavrel::console::detail {

namespace {

// No terminal: the model is the screen, the keys are what the program gave,
// and only DELAY and the timed waits that find no key move the clock, by
// the time they were given.
class ScreenOnlyBackend final : public Backend {
 public:
  // No file descriptor at all, a terminal with escape sequences, colours
  // and background colour erase, no alternate screen; the keys decode the
  // same on every machine (Latin-1 unless UTF-8 is asked for), whatever
  // the environment.
  Surroundings open(State& s, const Options& /*options*/) override {
    s.in_fd = -1;
    g_signal.out_fd = -1;
    s.out_terminal = false;
    s.in_terminal = false;
    s.out_pipe = false;
    Surroundings r;
    r.mode = Mode::terminal;
    r.starts_blank = true;
    return r;
  }
  bool terminal_size(int& /*columns*/, int& /*rows*/) override { return false; }
  void take_over(const State& /*s*/, const Options& /*options*/) override {
    g_signal.escapes = 0;
    prepare_end(std::string_view());
  }
  void end(State& s) override { s.out.clear(); }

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

Backend& screen_only_backend() {
  static auto* const backend = new ScreenOnlyBackend;
  return *backend;
}

Backend& backend_for(const Options& options) {
  return options.screen_only ? screen_only_backend() : terminal_backend();
}

Backend& backend() {
  Backend* const chosen = state().backend;
  return chosen != nullptr ? *chosen : terminal_backend();
}

}  // namespace tavrel::console::detail
