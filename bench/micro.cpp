// Microbenchmarks: the numeric text conversions, and the cost per key of
// SAISIR_NOMBRE and GERE_MENU on an in-memory terminal (keys from a memfd,
// output to /dev/null). items_per_second is keys per second for the two
// key-driven benchmarks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <tavrel/tavrel.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <tavrel/console.hpp>
#include "menus.hpp"

namespace {

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

void BM_INT2STR(benchmark::State& state, std::int32_t n) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(n);
    tavrel::Texte t = tavrel::INT2STR(n);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK_CAPTURE(BM_INT2STR, zero, 0);
BENCHMARK_CAPTURE(BM_INT2STR, thousand, 1000);
BENCHMARK_CAPTURE(BM_INT2STR, max, 2147483647);
BENCHMARK_CAPTURE(BM_INT2STR, min, -2147483647 - 1);

void BM_ISNUM(benchmark::State& state, const std::string& text) {
  const tavrel::Texte t(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    bool yes = tavrel::ISNUM(t);
    benchmark::DoNotOptimize(yes);
  }
}

void BM_STR2INT(benchmark::State& state, const std::string& text) {
  const tavrel::Texte t(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    std::int32_t v = tavrel::STR2INT(t);
    benchmark::DoNotOptimize(v);
  }
}

// The same texts for both: numbers in each base, then refused texts.
#define NUMBER_TEXTS(BM)                                                       \
  BENCHMARK_CAPTURE(BM, digit, "7");                                           \
  BENCHMARK_CAPTURE(BM, decimal_entry, " 1000");                               \
  BENCHMARK_CAPTURE(BM, decimal_max, "2147483647");                            \
  BENCHMARK_CAPTURE(BM, decimal_min, "-2147483648");                           \
  BENCHMARK_CAPTURE(BM, hex, "$1F");                                           \
  BENCHMARK_CAPTURE(BM, hex_full, "-$FFFFFFFF");                               \
  BENCHMARK_CAPTURE(BM, binary, "%101");                                       \
  BENCHMARK_CAPTURE(BM, binary_full, std::string("%") + std::string(32, '1')); \
  BENCHMARK_CAPTURE(BM, refused_empty, "");                                    \
  BENCHMARK_CAPTURE(BM, refused_letter, "a");                                  \
  BENCHMARK_CAPTURE(BM, refused_trailing_blank, "42 ");                        \
  BENCHMARK_CAPTURE(BM, refused_overflow, "2147483648");                       \
  BENCHMARK_CAPTURE(BM, refused_hex_overflow, "$100000000");
NUMBER_TEXTS(BM_ISNUM)
NUMBER_TEXTS(BM_STR2INT)

// ---------------------------------------------------------------------------
// Key-driven operations on an in-memory terminal
// ---------------------------------------------------------------------------

[[noreturn]] void input_ran_out() {
  // The script is rewound before every call, so this never happens unless an
  // operation read more keys than its script holds.
  std::fputs("micro: the key script ran out inside an operation\n", stderr);
  std::_Exit(3);
}

// The console started on a memfd holding `repeat` copies of one call's
// keys. Before each call the keys are rewound once all have been read:
// every copy is a whole call, so the console never meets the end of input.
class KeyTerminal {
 public:
  KeyTerminal(const std::string& unit, int repeat) {
    in_ = ::memfd_create("keys", MFD_CLOEXEC);
    out_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string keys;
    for (int i = 0; i < repeat; ++i) keys += unit;
    size_ = static_cast<off_t>(keys.size());
    if (in_ < 0 || out_ < 0 || ::write(in_, keys.data(), keys.size()) != size_) std::abort();
    ::lseek(in_, 0, SEEK_SET);
    tavrel::console::Options o;
    o.in_fd = in_;
    o.out_fd = out_;
    o.mode = tavrel::console::Mode::terminal;
    o.width = 80;
    o.height = 25;
    o.handle_signals = false;
    o.utf8 = 0;
    o.end_of_input = input_ran_out;
    tavrel::console::start(o);
    tavrel::INITIALISER();
  }
  ~KeyTerminal() {
    tavrel::console::stop();
    ::close(in_);
    ::close(out_);
  }
  KeyTerminal(const KeyTerminal&) = delete;
  KeyTerminal& operator=(const KeyTerminal&) = delete;

  void rewind_if_read() {
    if (::lseek(in_, 0, SEEK_CUR) >= size_) ::lseek(in_, 0, SEEK_SET);
  }

 private:
  int in_ = -1;
  int out_ = -1;
  off_t size_ = 0;
};

void BM_SAISIR_NOMBRE(benchmark::State& state, const std::string& unit) {
  KeyTerminal terminal(unit, 64);
  for (auto _ : state) {
    terminal.rewind_if_read();
    tavrel::Texte t = tavrel::SAISIR_NOMBRE();
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(unit.size()));
}
// Digits, two Backspaces (sent as DEL), more digits, Enter: 123678.
BENCHMARK_CAPTURE(BM_SAISIR_NOMBRE, digits_backspace,
                  std::string("12345\x7f\x7f"
                              "678\r"));
// A long field: 200 digits taken back to 3 with Backspace.
BENCHMARK_CAPTURE(BM_SAISIR_NOMBRE, long_field,
                  std::string("123") + std::string(197, '9') + std::string(197, '\x7f') + "\r");

void BM_GERE_MENU(benchmark::State& state, const std::string& unit) {
  KeyTerminal terminal(unit, 64);
  const tavrel::TABMENU menu = bench::numbered_menu(
      "Vingt entr\xE9"
      "es",
      "Entr\xE9"
      "e ",
      20);
  for (auto _ : state) {
    terminal.rewind_if_read();
    std::int16_t choice = tavrel::GERE_MENU(menu);
    benchmark::DoNotOptimize(choice);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(unit.size()));
}
// The whole draw and one choice: the cost of showing the menu.
BENCHMARK_CAPTURE(BM_GERE_MENU, draw_and_choose, std::string("1\r"));
// 400 keys per menu, so that the draw weighs little: highlight moves with
// "+" and "-", digit choices, ignored keys.
BENCHMARK_CAPTURE(BM_GERE_MENU, keys, [] {
  std::string keys;
  for (int i = 0; i < 50; ++i) keys += "++++-+-+";
  keys.resize(300);
  for (int i = 0; i < 20; ++i) keys += "12x20x5x";
  keys.resize(399);
  return keys + "\r";
}());

}  // namespace

BENCHMARK_MAIN();
