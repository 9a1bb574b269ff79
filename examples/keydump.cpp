// keydump: shows the code READKEY gives for each key pressed, one key per
// line, so that users can check what their terminal sends. A key without a
// character shows as 0 and its scan code. Enter twice in a row ends it.
#include <cstdint>

#include <tavrel/console.hpp>

namespace {

bool printable(std::uint8_t code) {
  return (code >= 32 && code <= 126) || code >= 160;
}

}  // namespace

int main() {
  tavrel::console::start();
  tavrel::console::write_text("Press keys to see their codes. Press Enter twice to quit.");
  tavrel::console::end_line();
  bool after_enter = false;
  for (;;) {
    const std::uint8_t code = tavrel::console::READKEY();
    tavrel::console::write_int(code);
    if (code == tavrel::console::kKeyExtended) {
      tavrel::console::write_char(' ');
      tavrel::console::write_int(tavrel::console::READKEY());
    } else if (printable(code)) {
      tavrel::console::write_text(" '");
      tavrel::console::write_char(code);
      tavrel::console::write_char('\'');
    }
    tavrel::console::end_line();
    if (code == tavrel::console::kKeyEnter && after_enter) break;
    after_enter = code == tavrel::console::kKeyEnter;
  }
  tavrel::console::stop();
  return 0;
}
