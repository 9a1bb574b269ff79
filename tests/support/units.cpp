// The byte stream cut into units by libvterm's parser; see units.hpp.
//
// A VTerm with no state layer: its parser calls back once for each unit it
// has read to its end. Fed one byte at a time, the bytes since the last
// call back are exactly that unit.
#include "support/units.hpp"

#include <vterm.h>

#include <utility>

namespace test_support {

struct UnitCutter::Parser {
  VTerm* vt = nullptr;
  std::function<void(const Unit&)> on_unit;
  std::string pending;
  Unit unit;
  bool ended = false;

  void end(Unit::Kind kind) {
    unit.kind = kind;
    ended = true;
  }

  static int on_text(const char*, size_t, void* user) {
    static_cast<Parser*>(user)->end(Unit::Kind::text);
    return 1;  // one byte: it is fed one at a time
  }
  static int on_control(unsigned char control, void* user) {
    auto* p = static_cast<Parser*>(user);
    p->unit.control = control;
    p->end(Unit::Kind::control);
    return 1;
  }
  static int on_escape(const char* bytes, size_t len, void* user) {
    auto* p = static_cast<Parser*>(user);
    p->unit.leader.assign(bytes, len);
    p->unit.command = len > 0 ? bytes[len - 1] : 0;
    p->end(Unit::Kind::escape);
    return 1;
  }
  static int on_csi(const char* leader, const long args[], int argcount, const char* intermed,
                    char command, void* user) {
    auto* p = static_cast<Parser*>(user);
    p->unit.leader = leader != nullptr ? leader : "";
    p->unit.intermediates = intermed != nullptr ? intermed : "";
    p->unit.args.clear();
    // CSI_ARG and CSI_ARG_MISSING, in long arithmetic: the macros mix
    // unsigned int into it, which a 32-bit long turns into sign changes.
    constexpr long kValueBits = 0x7fffffffL;
    for (int i = 0; i < argcount; ++i) {
      const long value = args[i] & kValueBits;
      p->unit.args.push_back(value == kValueBits ? -1 : value);
    }
    p->unit.command = command;
    p->end(Unit::Kind::csi);
    return 1;
  }
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 2
  // libvterm 0.2 and later (Debian 13) hand a string (OSC, DCS, APC, PM,
  // SOS) over in fragments: the unit ends with the last one.
  static int on_fragment(VTermStringFragment fragment, void* user) {
    if (fragment.final) static_cast<Parser*>(user)->end(Unit::Kind::string);
    return 1;
  }
  static int on_osc(int, VTermStringFragment fragment, void* user) {
    return on_fragment(fragment, user);
  }
  static int on_dcs(const char*, size_t, VTermStringFragment fragment, void* user) {
    return on_fragment(fragment, user);
  }
  static VTermParserCallbacks callbacks() {
    VTermParserCallbacks c{};
    c.osc = &Parser::on_osc;
    c.dcs = &Parser::on_dcs;
    c.apc = &Parser::on_fragment;
    c.pm = &Parser::on_fragment;
    c.sos = &Parser::on_fragment;
    return with_common(c);
  }
#else
  // libvterm 0.1 (Debian 12) hands over an OSC or DCS string whole.
  static int on_string(const char*, size_t, void* user) {
    static_cast<Parser*>(user)->end(Unit::Kind::string);
    return 1;
  }
  static VTermParserCallbacks callbacks() {
    VTermParserCallbacks c{};
    c.osc = &Parser::on_string;
    c.dcs = &Parser::on_string;
    return with_common(c);
  }
#endif
  static VTermParserCallbacks with_common(VTermParserCallbacks c) {
    c.text = &Parser::on_text;
    c.control = &Parser::on_control;
    c.escape = &Parser::on_escape;
    c.csi = &Parser::on_csi;
    return c;
  }
  static inline const VTermParserCallbacks kCallbacks = callbacks();
};

UnitCutter::UnitCutter(std::function<void(const Unit&)> on_unit)
    : parser_(std::make_unique<Parser>()) {
  parser_->on_unit = std::move(on_unit);
  parser_->vt = vterm_new(1, 1);
  // UTF-8, as the emulators are: bytes 0x80..0x9F are text, not C1 controls.
  vterm_set_utf8(parser_->vt, 1);
  vterm_parser_set_callbacks(parser_->vt, &Parser::kCallbacks, parser_.get());
}

UnitCutter::~UnitCutter() {
  vterm_free(parser_->vt);
}

void UnitCutter::feed(std::string_view bytes) {
  Parser& p = *parser_;
  for (const char byte : bytes) {
    p.pending += byte;
    p.ended = false;
    vterm_input_write(p.vt, &byte, 1);
    if (!p.ended) continue;
    p.unit.bytes = std::exchange(p.pending, {});
    const Unit unit = std::exchange(p.unit, Unit{});
    p.on_unit(unit);
  }
}

const std::string& UnitCutter::pending() const {
  return parser_->pending;
}

}  // namespace test_support
