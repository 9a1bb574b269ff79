// The public headers live beside a program's own names and the terminal
// headers' macros: this file only has to compile. <term.h> defines a macro
// for every capability name (columns, lines, key_enter, ...), and the
// program has a `console` of its own, as a logger or a variable might be.
#include <term.h>

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

struct Logger {
  int lines_written = 0;
};
Logger console;
struct Options {};

int neighbour_window_width() {
  tavrel::console::Options options;
  options.width = 40;
  ++console.lines_written;
  return options.width + tavrel::console::window_columns();
}
