// The model's changes and the renderers that turn them into bytes.
//
// The operations change the model only (the remembered screen, the pen)
// and record each change; the present step (present.cpp) hands what was
// recorded to the renderer of the kind of output the console runs on, which
// appends the bytes that make that output show the same. No operation knows
// which renderer runs, and no renderer changes the model, except to tell
// it what a terminal did itself: the row a scroll brought in.
#pragma once

#include "console/internal.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrel::console::detail {

class Renderer {
 public:
  virtual ~Renderer() = default;
  // The bytes of one change.
  virtual void render(const ModelChange& change) = 0;
  // For a line end that scrolled the window: the blank the output fills the
  // new bottom row with, asked before the line end is rendered (known false
  // where its colours are unknown).
  virtual ScreenCell scroll_fill(const ModelChange& change) const = 0;
  // Before a key wait: the output's cursor and colours onto the model's.
  virtual void settle() = 0;
  // For stop(): the move that takes the output's cursor to the model's,
  // into out (room for 12 bytes); its length, 0 for none. Only fixed
  // buffers: safe in a signal handler.
  virtual std::size_t end_move(char* out) const = 0;
  // After a write to a terminal: whether its cursor is at a line's start,
  // where a signal handler's end adds no line end. ends_line: the bytes
  // written ended with a line end.
  virtual bool left_at_line_start(bool ends_line) const = 0;

 protected:
  Renderer() = default;
  Renderer(const Renderer&) = default;
  Renderer& operator=(const Renderer&) = default;
};

// The renderer for each kind of drawing (render_escapes.cpp,
// render_plain.cpp), and the one in use.
Renderer& escapes_renderer();
Renderer& plain_terminal_renderer();
Renderer& stream_renderer();
Renderer& renderer();

// The line end and the carriage return that the terminal renderers send.
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kCarriageReturn = "\r";

// What the renderers share: a cell's byte as one column in the output's
// character set, and the pending-wrap rule of a terminal.
void put_glyph(std::uint8_t byte);
// After a glyph at column, the terminal's cursor is on the next column, or
// unknown at its last column, where it may hold it until the next glyph
// wraps it to the next row.
void after_glyph(int column);

// Records a change of the model for the next present step.
void record(const ModelChange& change);

}  // namespace tavrel::console::detail
