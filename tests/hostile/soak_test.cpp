// The soak: the real quorvane on a pty fed a long stream of random keys
// (every byte value, escape sequence fragments, pastes of thousands of
// digits), then a scripted game won by reading the hints off the screen, and
// the answer 0. The program must take every key, report no sanitizer error
// and give the terminal back exactly as it was.
//
// QUORVANE_SOAK_KEYS sets the number of bytes typed (default 50000),
// QUORVANE_SOAK_SEED the seed (default fixed, printed).
//
// Random keys must never answer the replay question with 0, which would end
// the program early. So the stream is run through a key decoder like the
// program's own (UTF-8, as LANG=C.UTF-8 asks), and the entry buffer is
// followed in code space: digits kept up to 254, Backspace drops one, every
// Enter empties it. An Enter that would take a number made only of zeros
// gets a "1" typed before it. Chunks are cut only where the decoder holds
// nothing, so that no pause between writes can end a sequence early.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "harness/harness.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::kGuessPromptStart;
using test_support::kQuestionStart;
using test_support::Session;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return std::strtoull(value, nullptr, 10);
}

// Builds the random stream and keeps it safe for the replay question.
class KeyStream {
 public:
  explicit KeyStream(std::uint64_t seed) : random_(seed), decoder_(true) {}

  // The next chunk, at least min_bytes long, ending where the decoder holds
  // nothing.
  std::string chunk(std::size_t min_bytes) {
    std::string out;
    while (out.size() < min_bytes || decoder_.pending()) {
      if (out.size() > min_bytes + 4096) {
        // A string or sequence that goes on: CAN ends any of them.
        type('\x18', out);
        continue;
      }
      for (const char c : piece()) type(c, out);
    }
    return out;
  }

 private:
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  // One random piece of input.
  std::string piece() {
    static const char* const kFragments[] = {
        "\x1b[",     "\x1b[1;", "\x1b[1;5", "\x1b[2",   "\x1bO",    "\x1b[[",   "\x1b\x1b[",
        "\x1b]0;",   "\x1bP",   "\x1b[?",   "\x1b[24~", "\x1b[A",   "\x1bOP",   "\x1b[1;3D",
        "\x1b[6;5~", "\x1bx",   "\x1b\x31", "\x1b",     "\x1b\\",   "\x1b[12;", "\x1b[Z",
        "\x1b[200~", "\xc3",    "\xe2\x82", "\xf0\x9f", "\xc3\xa9", "\x1b[5$",  "\x1b[3^"};
    std::string p;
    const std::size_t kind = below(100);
    if (kind < 40) {  // any bytes
      const std::size_t n = 1 + below(64);
      for (std::size_t i = 0; i < n; ++i) p += static_cast<char>(below(256));
    } else if (kind < 55) {  // escape fragments, sometimes finished
      p = kFragments[below(sizeof kFragments / sizeof kFragments[0])];
      if (below(2) == 0) p += static_cast<char>(0x40 + below(63));
    } else if (kind < 72) {  // a number, then Enter
      const std::size_t n = 1 + below(12);
      for (std::size_t i = 0; i < n; ++i) p += static_cast<char>('0' + below(10));
      p += below(4) == 0 ? "\n" : "\r";
    } else if (kind < 75) {  // a paste of thousands of digits
      const std::size_t n = 1000 + below(4000);
      for (std::size_t i = 0; i < n; ++i) p += static_cast<char>('0' + below(10));
      if (below(2) == 0) p += "\r";
    } else if (kind < 87) {  // Backspace
      p = std::string(1 + below(6), below(2) == 0 ? '\x7f' : '\b');
    } else if (kind < 95) {  // line ends
      const char* const ends[] = {"\r", "\n", "\r\n"};
      p = ends[below(3)];
    } else {  // plain text
      const std::size_t n = 1 + below(20);
      for (std::size_t i = 0; i < n; ++i) p += static_cast<char>(0x20 + below(95));
    }
    return p;
  }

  // Types one byte, first typing a "1" (and a Backspace if the buffer is
  // full) when that byte would bring an Enter on a buffer of zeros.
  void type(char c, std::string& out) {
    const auto byte = static_cast<std::uint8_t>(c);
    tavrel::console::KeyDecoder trial = decoder_;
    std::vector<std::uint8_t> codes;
    trial.feed(byte, codes);
    if (would_take_zero(codes)) {
      if (decoder_.pending()) {
        // Inside a sequence: a CAN ends it, and the byte is not typed.
        type('\x18', out);
        return;
      }
      if (buffer_.size() >= 254) take('\x7f', out);
      take('1', out);
    }
    take(c, out);
  }

  // The buffer after these codes, Enter emptying it; true when one of the
  // Enters would take a number made only of zeros.
  bool would_take_zero(const std::vector<std::uint8_t>& codes) const {
    std::string buffer = buffer_;
    for (const std::uint8_t code : codes) {
      if (code == 13 && !buffer.empty() && buffer.find_first_not_of('0') == std::string::npos) {
        return true;
      }
      step(code, buffer);
    }
    return false;
  }

  // The entry buffer's digits as the program keeps them.
  static void step(std::uint8_t code, std::string& buffer) {
    if (code >= '0' && code <= '9') {
      if (buffer.size() < 254) buffer += static_cast<char>(code);
    } else if (code == 8) {
      if (!buffer.empty()) buffer.pop_back();
    } else if (code == 13) {
      buffer.clear();
    }
  }

  void take(char c, std::string& out) {
    std::vector<std::uint8_t> codes;
    decoder_.feed(static_cast<std::uint8_t>(c), codes);
    for (const std::uint8_t code : codes) step(code, buffer_);
    out += c;
  }

  std::mt19937_64 random_;
  tavrel::console::KeyDecoder decoder_;
  std::string buffer_;  // the digits in the program's entry buffer
};

// Reads output until the raw stream since offset holds one of the texts;
// bounded.
std::string::size_type read_until_any(Session& s, std::size_t from,
                                      const std::vector<std::string>& texts) {
  for (int i = 0; i < 500; ++i) {
    for (const std::string& t : texts) {
      if (s.raw().find(t, from) != std::string::npos) return s.raw().find(t, from);
    }
    s.settle(10ms, 2s);
  }
  return std::string::npos;
}

// The range of the last prompt in the output.
bool last_range(const std::string& raw, int& low, int& high) {
  const std::size_t at = raw.rfind(kGuessPromptStart);
  if (at == std::string::npos) return false;
  return std::sscanf(raw.c_str() + at + kGuessPromptStart.size(), "%d et %d", &low, &high) == 2;
}

// Whatever state the soak left, wins one game by halving and answers 0.
void scripted_win(Session& s) {
  // Any digits go, then an Enter: the error line is done with, or an empty
  // entry is refused silently. Either way an entry waits, empty.
  s.type(std::string(300, '\x7f') + "\r");
  s.settle(100ms, 10s);
  int lo = 0;
  int hi = 999;
  bool known = false;  // lo..hi hold the secret
  for (int turn = 0; turn < 40; ++turn) {
    const std::size_t from = s.raw().size();
    const std::size_t question = s.raw().rfind(kQuestionStart);
    const std::size_t prompt = s.raw().rfind(kGuessPromptStart);
    if (question != std::string::npos && (prompt == std::string::npos || question > prompt)) {
      s.type("1\r");
      ASSERT_NE(read_until_any(s, from, {kGuessPromptStart}), std::string::npos) << s.screen_text();
      lo = 0;
      hi = 999;
      known = true;
      continue;
    }
    if (!known) {
      // A game the soak began: the range shown holds the secret.
      int low = 0;
      int high = 1000;
      ASSERT_TRUE(last_range(s.raw(), low, high)) << s.screen_text();
      lo = low;
      hi = high - 1;
      known = true;
    }
    const int guess = (lo + hi) / 2;
    s.type(std::to_string(guess) + "\r");
    const auto found =
        read_until_any(s, from, {"Bravo", "VOUS ETES AU DESSUS", "VOUS ETES EN DESSOUS"});
    ASSERT_NE(found, std::string::npos) << "no answer to " << guess << "\n" << s.screen_text();
    if (s.raw().compare(found, 5, "Bravo") == 0) {
      ASSERT_NE(read_until_any(s, found, {kQuestionStart}), std::string::npos) << s.screen_text();
      s.type("0\r");
      return;
    }
    if (s.raw().compare(found, 19, "VOUS ETES AU DESSUS") == 0) {
      hi = guess - 1;
    } else {
      lo = guess + 1;
    }
    // The next prompt, or the loss and the question.
    const auto next = read_until_any(s, found, {"Merci", "Dommage"});
    ASSERT_NE(next, std::string::npos) << s.screen_text();
    if (s.raw().compare(next, 7, "Dommage") == 0) {
      ASSERT_NE(read_until_any(s, next, {kQuestionStart}), std::string::npos) << s.screen_text();
      known = false;
    }
  }
  FAIL() << "no win within 40 turns\n" << s.screen_text();
}

TEST(Soak, RandomKeysThenAScriptedWin) {
  const std::uint64_t keys = env_number("QUORVANE_SOAK_KEYS", 50000);
  const std::uint64_t seed = env_number("QUORVANE_SOAK_SEED", 20240601);
  std::printf("soak: %llu keys, seed %llu\n", static_cast<unsigned long long>(keys),
              static_cast<unsigned long long>(seed));

  Session s = Session::program(test_support::built_program("quorvane"), {}, {80, 25});
  ASSERT_TRUE(s.wait_for_text(test_support::kWelcomeEnd));
  s.settle();

  KeyStream stream(seed);
  std::uint64_t typed = 0;
  while (typed < keys) {
    const std::string chunk = stream.chunk(512);
    s.type(chunk);
    typed += chunk.size();
    // The program must still be there, and take the keys as they come.
    ASSERT_FALSE(s.raw().find("ERROR: AddressSanitizer") != std::string::npos) << s.raw();
  }
  s.settle(100ms, 30s);
  const auto count = [&s](const std::string& text) {
    std::size_t n = 0;
    for (auto at = s.raw().find(text); at != std::string::npos; at = s.raw().find(text, at + 1)) {
      ++n;
    }
    return n;
  };
  std::printf(
      "soak: %llu bytes typed, %zu bytes of output: %zu hints, %zu refused numbers, %zu games "
      "lost, %zu games won, %zu replay questions\n",
      static_cast<unsigned long long>(typed), s.raw().size(), count("VOUS ETES"),
      count("Le nombre doit"), count("Dommage"), count("Bravo"), count(kQuestionStart));
  std::fflush(stdout);

  scripted_win(s);
  const test_support::Exit exit = s.wait_exit(30s);
  EXPECT_TRUE(exit.exited) << "signal " << exit.signal << "\n" << s.screen_text();
  EXPECT_EQ(exit.status, 0) << s.screen_text();
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  EXPECT_EQ(s.raw().find("ERROR: AddressSanitizer"), std::string::npos);
  EXPECT_EQ(s.raw().find("runtime error:"), std::string::npos);
}

}  // namespace
