// A virtual screen for the fuzz targets that drive tavrel: the console runs
// in terminal mode on in-memory files (the keys to read, the bytes written),
// ends of input come back as an exception of our own, and the bytes written
// are replayed into libvterm to see where a real terminal's cursor would be.
// The keys come from pc_keys.hpp with their codes known beforehand.
#pragma once

#include <sys/mman.h>
#include <unistd.h>
#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tavrel/console.hpp>
#include "pc_keys.hpp"

namespace fuzzing {

// Thrown by the console's end-of-input hook and caught by the fuzz target.
struct EndOfInput {};

[[noreturn]] inline void throw_end_of_input() {
  throw EndOfInput{};
}

// Reads the fuzz input a byte at a time; past its end every byte is 0.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  std::string_view rest() const { return {reinterpret_cast<const char*>(data + at), size - at}; }
};

[[noreturn]] inline void fail(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  std::abort();
}

// The window's size from the next two bytes of the input, columns then
// rows, 1 to 255 each; 0 stands for 80 columns or 25 rows.
struct Window {
  int columns = 80;
  int rows = 25;
};

inline Window read_window(Reader& in) {
  const std::uint8_t c = in.next();
  const std::uint8_t r = in.next();
  return {c == 0 ? 80 : c, r == 0 ? 25 : r};
}

// What an operation gave, as text (nothing when it met the end of input),
// against what the model gives: both end the same way, with the same value.
inline void check_result(const char* target, const std::optional<std::string>& got,
                         const std::optional<std::string>& expected) {
  if (got.has_value() != expected.has_value()) {
    fail(target, got ? "returned " + *got + " after the keys ran out"
                     : "met the end of input where the model returns " + *expected);
  }
  if (got && *got != *expected) {
    fail(target, "returned " + *got + " where the model returns " + *expected);
  }
}

inline int memory_file(const char* name) {
  const int fd = memfd_create(name, 0);
  if (fd < 0) fail(name, "memfd_create failed");
  return fd;
}

inline void rewrite(int fd, std::string_view bytes) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) fail("virtual screen", "reset failed");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("virtual screen", "write failed");
    done += static_cast<std::size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) fail("virtual screen", "seek failed");
}

inline std::string read_all(int fd) {
  std::string out;
  if (lseek(fd, 0, SEEK_SET) != 0) fail("virtual screen", "seek failed");
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

class VirtualScreen {
 public:
  VirtualScreen() : in_(memory_file("keys")), out_(memory_file("screen")) {}

  // Starts the console on a window of columns x rows with keys to read.
  void start(int columns, int rows, bool utf8, std::string_view keys) {
    columns_ = columns;
    rows_ = rows;
    utf8_ = utf8;
    rewrite(in_, keys);
    rewrite(out_, {});
    tavrel::console::Options options;
    options.in_fd = in_;
    options.out_fd = out_;
    options.mode = tavrel::console::Mode::terminal;
    options.width = columns;
    options.height = rows;
    options.handle_signals = false;
    options.utf8 = utf8 ? 1 : 0;
    options.end_of_input = &throw_end_of_input;
    tavrel::console::start(options);
  }

  // Stops the console and gives every byte written.
  std::string stop() {
    tavrel::console::stop();
    return read_all(out_);
  }

  // The terminal's cursor after these bytes, 1-based column and row.
  std::pair<int, int> emulated_cursor(const std::string& bytes) const {
    VTerm* vt = vterm_new(rows_, columns_);
    vterm_set_utf8(vt, utf8_ ? 1 : 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    vterm_free(vt);
    return {pos.col + 1, pos.row + 1};
  }

  // Every byte below 32 that is not part of the console's own control (ESC
  // starting a sequence, CR, LF), and every C1 byte 128..159 in a Latin-1
  // stream, would act on the terminal: none may come from the text.
  void check_no_stray_controls(const char* target, const std::string& bytes) const {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      const bool control = b < 32 && b != 27 && b != '\r' && b != '\n';
      const bool c1 = !utf8_ && b >= 128 && b < 160;
      if (b == 127 || control || c1) {
        fail(target, "control byte " + std::to_string(b) + " reached the terminal at offset " +
                         std::to_string(i));
      }
    }
  }

  // The console's cursor model against the emulator's cursor.
  void check_cursor(const char* target, const std::string& bytes, int column, int row) const {
    const auto [real_column, real_row] = emulated_cursor(bytes);
    if (real_column != column || real_row != row) {
      fail(target, "cursor model at " + std::to_string(column) + "," + std::to_string(row) +
                       " but the terminal shows " + std::to_string(real_column) + "," +
                       std::to_string(real_row) + " on a window of " + std::to_string(columns_) +
                       "x" + std::to_string(rows_));
    }
  }

 private:
  int in_;
  int out_;
  int columns_ = 80;
  int rows_ = 25;
  bool utf8_ = false;
};

// The one virtual screen of a fuzz target, made at its first input and
// kept for the next ones.
inline VirtualScreen& screen() {
  static VirtualScreen s;
  return s;
}

}  // namespace fuzzing
