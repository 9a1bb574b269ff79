// Cuts the bytes a program writes into the units a terminal acts on (a
// text byte, a control, an escape sequence, a control sequence, a string
// such as OSC) with libvterm's own parser, so that whatever is done with a
// unit (fed to the emulator in another background, judged for waste) rests
// on the emulator's reading of the bytes and on no parser of ours.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct Unit {
  enum class Kind { text, control, escape, csi, string };
  Kind kind = Kind::text;
  std::string bytes;  // the unit as it came (with what the parser passed over before it)
  // control: the control's code; ESC D, ESC E, ESC M and the other ESC
  // forms of the C1 controls give their C1 code (0x84, 0x85, 0x8D, ...).
  unsigned char control = 0;
  // escape: what follows ESC (intermediates, then the final byte).
  // csi: the private marker ('?', '>', ...) if any, then the intermediates.
  std::string leader;
  std::string intermediates;
  std::vector<long> args;  // csi: -1 for a parameter left out
  char command = 0;        // csi: the final byte; escape: the final byte
};

class UnitCutter {
 public:
  explicit UnitCutter(std::function<void(const Unit&)> on_unit);
  ~UnitCutter();
  UnitCutter(const UnitCutter&) = delete;
  UnitCutter& operator=(const UnitCutter&) = delete;

  // Feeds bytes; each unit that ends in them goes to on_unit. A unit cut by
  // the end of the bytes waits for the rest.
  void feed(std::string_view bytes);
  // Bytes of a unit not yet ended.
  const std::string& pending() const;

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace test_support
