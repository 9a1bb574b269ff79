// The terminal of the wire accounting; see waste_check.hpp.
//
// libvterm takes the bytes and keeps what the terminal knows: the cursor,
// the text attributes, the scroll region, the saved cursor, the answers to
// queries (CSI 5 n, CSI 6 n, CSI c) and which sequences it does not know.
// libvterm's parser cuts the stream into units (a control, an escape
// sequence, a text byte); each goes to the terminal, and from the state
// before and after this decides what the unit set and what it used, for
// the flagging:
//   set:  SGR (the attributes), CUP, HVP, CHA, HPA, VPA, CR, DECRC, SCORC
//         (the cursor's column, row or both)
//   used: text (every attribute, the position), relative moves and the
//         controls that move from where the cursor is, clears, insertions,
//         deletions and scrolls (the position, the background), DECSC.
// Faint and hidden text, which libvterm does not keep, never count as a
// change.
#include "support/waste_check.hpp"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace test_support {

namespace {

enum Field : unsigned {
  kFg = 1U << 0,
  kBg = 1U << 1,
  kBold = 1U << 2,
  kFaint = 1U << 3,
  kItalic = 1U << 4,
  kUnderline = 1U << 5,
  kBlink = 1U << 6,
  kReverse = 1U << 7,
  kHidden = 1U << 8,
  kStrike = 1U << 9,
};

enum Axis : unsigned { kX = 1U, kY = 2U };

unsigned difference(const Attributes& a, const Attributes& b) {
  unsigned m = 0;
  if (a.fg != b.fg) m |= kFg;
  if (a.bg != b.bg) m |= kBg;
  if (a.bold != b.bold) m |= kBold;
  if (a.faint != b.faint) m |= kFaint;
  if (a.italic != b.italic) m |= kItalic;
  if (a.underline != b.underline) m |= kUnderline;
  if (a.blink != b.blink) m |= kBlink;
  if (a.reverse != b.reverse) m |= kReverse;
  if (a.hidden != b.hidden) m |= kHidden;
  if (a.strike != b.strike) m |= kStrike;
  return m;
}

constexpr const char* kSameAttributes = "no change: sets the attributes the terminal already has";
constexpr const char* kSamePosition = "no change: moves the cursor to where it already is";
constexpr const char* kUnusedAttributes =
    "unused: every attribute it set was set again before any text or clear";
constexpr const char* kUnusedMove =
    "unused: the cursor was moved again before anything used the position";

}  // namespace

std::string escaped(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case 0x1b:
        out += "\\e";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (b < 0x20 || b >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", b);
          out += hex;
        } else {
          out += static_cast<char>(b);
        }
    }
  }
  return out;
}

// What libvterm reports while it takes one unit of the stream, and the
// terminal's answers to queries.
struct WasteCheck::Terminal {
  VTerm* vt = nullptr;
  VTermState* state = nullptr;
  int columns = 0;
  std::string* replies = nullptr;
  bool scrolled = false;       // the unit scrolled some rows
  bool glyph = false;          // the unit put a glyph on the screen
  bool glyph_at_edge = false;  // ... which took the last column
  bool unknown = false;        // libvterm does not know the sequence

  Terminal(int cols, int rows, int column, int row, std::string* answers)
      : columns(cols), replies(answers) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    state = vterm_obtain_state(vt);
    vterm_state_reset(state, 1);
    // Where a shell would have left the cursor, before anything is watched.
    const std::string place = "\x1b[" + std::to_string(std::clamp(row, 1, rows)) + ";" +
                              std::to_string(std::clamp(column, 1, cols)) + "H";
    vterm_input_write(vt, place.data(), place.size());
    vterm_output_set_callback(vt, &Terminal::on_output, this);
    vterm_state_set_callbacks(state, &kCallbacks, this);
    vterm_state_set_unrecognised_fallbacks(state, &kFallbacks, this);
  }
  ~Terminal() { vterm_free(vt); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void take(std::string_view bytes) {
    scrolled = glyph = glyph_at_edge = unknown = false;
    vterm_input_write(vt, bytes.data(), bytes.size());
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(state, &pos);
    return pos;
  }
  Attributes pen() const {
    auto attr = [this](VTermAttr which) {
      VTermValue v{};
      vterm_state_get_penattr(state, which, &v);
      return v;
    };
    Attributes a;
    a.bold = attr(VTERM_ATTR_BOLD).boolean != 0;
    a.underline = attr(VTERM_ATTR_UNDERLINE).number != 0;
    a.italic = attr(VTERM_ATTR_ITALIC).boolean != 0;
    a.blink = attr(VTERM_ATTR_BLINK).boolean != 0;
    a.reverse = attr(VTERM_ATTR_REVERSE).boolean != 0;
    a.strike = attr(VTERM_ATTR_STRIKE).boolean != 0;
    a.fg = colour_number(attr(VTERM_ATTR_FOREGROUND).color, true);
    a.bg = colour_number(attr(VTERM_ATTR_BACKGROUND).color, false);
    return a;
  }

  // SGR colour numbers: 0..255 indexed, 256 + RGB for direct colour, -1
  // for the terminal's default.
  static int colour_number(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return 256 + (c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue);
  }

  static void on_output(const char* s, size_t len, void* user) {
    static_cast<Terminal*>(user)->replies->append(s, len);
  }
  static int on_glyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* t = static_cast<Terminal*>(user);
    t->glyph = true;
    t->glyph_at_edge = pos.col + info->width >= t->columns;
    return 1;
  }
  static int on_scroll(VTermRect, int, int, void* user) {
    static_cast<Terminal*>(user)->scrolled = true;
    return 1;
  }
  static int on_unknown_csi(const char*, const long[], int, const char*, char, void* user) {
    static_cast<Terminal*>(user)->unknown = true;
    return 1;
  }

  // libvterm 0.2 and later (Debian 13) have a type of their own for the
  // fallbacks, and more members in both (set here by name, the rest none).
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 2
  using Fallbacks = VTermStateFallbacks;
#else
  using Fallbacks = VTermParserCallbacks;
#endif
  static const VTermStateCallbacks kCallbacks;
  static const Fallbacks kFallbacks;
};

const VTermStateCallbacks WasteCheck::Terminal::kCallbacks = [] {
  VTermStateCallbacks c{};
  c.putglyph = &Terminal::on_glyph;
  c.scrollrect = &Terminal::on_scroll;
  return c;
}();

const WasteCheck::Terminal::Fallbacks WasteCheck::Terminal::kFallbacks = [] {
  Fallbacks c{};
  c.csi = &Terminal::on_unknown_csi;
  return c;
}();

WasteCheck::WasteCheck(int columns, int rows, int column, int row)
    : terminal_(std::make_unique<Terminal>(columns, rows, column, row, &replies_)),
      cutter_([this](const Unit& unit) { take_unit(unit); }) {}

WasteCheck::~WasteCheck() = default;

int WasteCheck::column() const {
  return terminal_->cursor().col + 1;
}

int WasteCheck::row() const {
  return terminal_->cursor().row + 1;
}

Attributes WasteCheck::attributes() const {
  return terminal_->pen();
}

void WasteCheck::erase_line_to_end() {
  const Attributes attrs = terminal_->pen();
  const VTermPos pos = terminal_->cursor();
  const bool same_look = blank_bg_ == attrs.bg && blank_reverse_ == attrs.reverse;
  if (same_look &&
      (screen_blank_ || (row_blank_ && blank_row_ == pos.row && pos.col >= blank_from_))) {
    flag("no change: clears cells that are already blank in this background", false);
    return;
  }
  screen_blank_ = false;
  row_blank_ = true;
  blank_row_ = pos.row;
  blank_from_ = pos.col;
  blank_bg_ = attrs.bg;
  blank_reverse_ = attrs.reverse;
}

void WasteCheck::erase_screen() {
  const Attributes attrs = terminal_->pen();
  if (screen_blank_ && blank_bg_ == attrs.bg && blank_reverse_ == attrs.reverse) {
    flag("no change: clears a screen that is already blank in this background", false);
    return;
  }
  screen_blank_ = true;
  row_blank_ = false;
  blank_bg_ = attrs.bg;
  blank_reverse_ = attrs.reverse;
}

std::string WasteCheck::take_replies() {
  std::string r;
  r.swap(replies_);
  return r;
}

int WasteCheck::findings_for(int op) const {
  return static_cast<int>(std::count_if(findings_.begin(), findings_.end(),
                                        [op](const Finding& f) { return f.op == op; }));
}

void WasteCheck::flag(const std::string& reason, bool colour_or_cursor) {
  findings_.push_back({sequence_op_, escaped(sequence_), reason, colour_or_cursor});
}

void WasteCheck::overridden(std::vector<Pending>& pending, unsigned bits, const char* reason) {
  for (auto it = pending.begin(); it != pending.end();) {
    it->mask &= ~bits;
    if (it->mask == 0) {
      findings_.push_back({it->op, it->sequence, reason, true});
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
}

void WasteCheck::attributes_changed(const Attributes& before) {
  const unsigned changed = difference(before, terminal_->pen());
  if (changed == 0) {
    flag(kSameAttributes);
    return;
  }
  overridden(pending_attrs_, changed, kUnusedAttributes);
  pending_attrs_.push_back({sequence_op_, escaped(sequence_), changed});
}

// An absolute setting of the cursor's column (kX) and/or row (kY). Controls
// (CR) pass an empty sequence: they override earlier moves but are no
// escape sequence of their own to flag.
void WasteCheck::position_set(unsigned axes, bool changed) {
  const bool is_sequence = !sequence_.empty();
  if (!changed) {
    if (is_sequence) flag(kSamePosition);
    return;
  }
  overridden(pending_moves_, axes, kUnusedMove);
  if (is_sequence) pending_moves_.push_back({sequence_op_, escaped(sequence_), axes});
}

void WasteCheck::position_used() {
  pending_moves_.clear();
}

void WasteCheck::background_used() {
  std::erase_if(pending_attrs_, [](const Pending& p) { return (p.mask & (kBg | kReverse)) != 0; });
}

void WasteCheck::all_attributes_used() {
  pending_attrs_.clear();
}

void WasteCheck::take(std::string_view bytes) {
  terminal_->take(bytes);
}

void WasteCheck::feed(std::string_view bytes, int op) {
  if (cutter_.pending().empty()) pending_op_ = op;
  op_ = op;
  cutter_.feed(bytes);
}

void WasteCheck::take_unit(const Unit& unit) {
  sequence_op_ = pending_op_;
  pending_op_ = op_;
  if (unit.kind != Unit::Kind::text) utf8_left_ = 0;
  switch (unit.kind) {
    case Unit::Kind::text:
      for (const char c : unit.bytes) print(static_cast<unsigned char>(c));
      break;
    case Unit::Kind::control:
      control(unit);
      break;
    case Unit::Kind::escape:
      sequence_ = unit.bytes;
      escape_sequence(unit);
      break;
    case Unit::Kind::csi:
      sequence_ = unit.bytes;
      csi_sequence(unit);
      break;
    case Unit::Kind::string:
      take(unit.bytes);
      break;
  }
}

void WasteCheck::print(unsigned char b) {
  // UTF-8: the lead byte takes the column, continuation bytes take none.
  const bool continuation = utf8_left_ > 0 && b >= 0x80 && b <= 0xbf;
  if (continuation) {
    --utf8_left_;
  } else {
    utf8_left_ = 0;
    if (b >= 0xc2 && b <= 0xdf) utf8_left_ = 1;
    if (b >= 0xe0 && b <= 0xef) utf8_left_ = 2;
    if (b >= 0xf0 && b <= 0xf4) utf8_left_ = 3;
    all_attributes_used();
    position_used();
    blank_lost();
    wrap_pending_ = false;
  }
  const char c = static_cast<char>(b);
  take(std::string_view(&c, 1));
  if (terminal_->scrolled) background_used();
  if (terminal_->glyph) wrap_pending_ = autowrap_ && terminal_->glyph_at_edge;
}

void WasteCheck::control(const Unit& unit) {
  const VTermPos before = terminal_->cursor();
  const bool was_wrap_pending = wrap_pending_;
  switch (unit.control) {
    case 0x84:  // ESC D, index
    case 0x85:  // ESC E, next line
    case 0x8d:  // ESC M, reverse index
      sequence_ = unit.bytes;
      take(unit.bytes);
      position_used();
      wrap_pending_ = false;
      if (terminal_->scrolled) {
        background_used();
        if (unit.control == 0x8d) blank_lost();
      }
      return;
    default:
      break;
  }
  sequence_.clear();
  take(unit.bytes);
  switch (unit.control) {
    case '\r': {
      const VTermPos after = terminal_->cursor();
      wrap_pending_ = false;
      position_set(kX, after.col != before.col || was_wrap_pending);
      break;
    }
    case '\n':
    case 0x0b:
    case 0x0c:
    case '\b':
    case '\t':
      position_used();
      wrap_pending_ = false;
      if (terminal_->scrolled) background_used();
      break;
    default:
      break;  // BEL and the rest change nothing tracked
  }
}

void WasteCheck::escape_sequence(const Unit& unit) {
  const VTermPos before = terminal_->cursor();
  const Attributes attrs_before = terminal_->pen();
  const bool was_wrap_pending = wrap_pending_;
  take(sequence_);
  // With intermediates (character sets, ESC # 8): nothing tracked.
  if (unit.leader.size() != 1) return;
  const VTermPos after = terminal_->cursor();
  switch (unit.command) {
    case '7':
      position_used();
      all_attributes_used();
      break;
    case '8': {
      const bool moved = after.col != before.col || after.row != before.row || was_wrap_pending;
      const bool same_attrs = attrs_before == terminal_->pen();
      wrap_pending_ = false;
      if (!moved && same_attrs) {
        flag("no change: restores the cursor and attributes already in force");
      } else {
        if (moved) position_set(kX | kY, true);
        if (!same_attrs) attributes_changed(attrs_before);
      }
      break;
    }
    case 'c':
      wrap_pending_ = false;
      autowrap_ = true;
      pending_attrs_.clear();
      pending_moves_.clear();
      blank_lost();
      break;
    case '=':
    case '>':
      break;  // keypad modes
    default:
      unknown_sequence();
      break;
  }
}

void WasteCheck::csi_sequence(const Unit& unit) {
  const VTermPos before = terminal_->cursor();
  const Attributes attrs_before = terminal_->pen();
  const bool was_wrap_pending = wrap_pending_;
  take(sequence_);
  if (terminal_->unknown) {
    unknown_sequence();
    return;
  }
  const VTermPos after = terminal_->cursor();
  const char final_byte = unit.command;
  if (unit.leader == "?") {
    if (final_byte == 'h' || final_byte == 'l') {
      for (const long value : unit.args) {
        if (value == 7) autowrap_ = final_byte == 'h';
      }
    }
    return;
  }
  if (!unit.leader.empty() || !unit.intermediates.empty()) {
    return;  // private and intermediate forms: nothing tracked
  }
  const long first = unit.args.empty() || unit.args[0] < 0 ? 0 : unit.args[0];
  const bool moved = after.col != before.col || after.row != before.row || was_wrap_pending;

  switch (final_byte) {
    case 'm':
      attributes_changed(attrs_before);
      return;
    case 'H':
    case 'f':
      wrap_pending_ = false;
      position_set(kX | kY, moved);
      return;
    case 'G':
    case '`':
      wrap_pending_ = false;
      position_set(kX, moved);
      return;
    case 'd':
      wrap_pending_ = false;
      position_set(kY, moved);
      return;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'a':
    case 'e': {
      // Relative moves start from the position in force, so they use it.
      position_used();
      wrap_pending_ = false;
      if (!moved) {
        flag(kSamePosition);
      } else {
        unsigned axes = 0;
        if (after.col != before.col) axes |= kX;
        if (after.row != before.row) axes |= kY;
        if (axes != 0) pending_moves_.push_back({sequence_op_, escaped(sequence_), axes});
      }
      return;
    }
    case 'K':
    case 'J':
      position_used();
      background_used();
      if (final_byte == 'K' && first == 0) {
        erase_line_to_end();
      } else if (final_byte == 'J' && first == 2) {
        erase_screen();
      } else {
        blank_lost();
      }
      return;
    case 'X':
    case 'P':
    case '@':
    case 'L':
    case 'M':
      position_used();
      background_used();
      return;
    case 'S':
    case 'T':
      background_used();
      return;
    case 'n':
    case 's':
      position_used();
      return;
    case 'r':
      wrap_pending_ = false;
      pending_moves_.clear();
      return;
    case 'u':
      wrap_pending_ = false;
      position_set(kX | kY, moved);
      return;
    default:
      return;  // modes, reports, window operations: nothing tracked
  }
}

}  // namespace test_support
