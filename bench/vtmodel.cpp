// The terminal model of the wire accounting; see vtmodel.hpp.
//
// Sequences followed (xterm's meaning):
//   CR LF VT FF BS HT       cursor controls; LF at the bottom row scrolls
//   ESC 7 / ESC 8           save / restore cursor and attributes
//   ESC D / ESC E / ESC M   index, next line, reverse index
//   ESC c                   full reset
//   CSI r;c H, CSI r;c f    cursor position
//   CSI n A B C D E F       relative moves
//   CSI n G / ` / d         column, column, row
//   CSI n a / e             column and row forward
//   CSI K, CSI J            erase in line, in display
//   CSI X P @ L M S T       erase, delete and insert characters, lines; scroll
//   CSI ... m               text attributes (SGR)
//   CSI 5 n, CSI 6 n, CSI c status, cursor position and device queries
//   CSI t;b r               scroll region (cursor to the top left)
//   CSI s / CSI u           save / restore cursor
//   CSI ? 7 h/l             autowrap on / off
// Other sequences are passed over and listed as unknown.
#include "vtmodel.hpp"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// Follows a byte stream sent to a terminal and reports sequences that were wasted, either because
// they changed nothing or because their effect was overridden before use. Bytes pass through a
// state machine in feed, which hands text, controls and finished sequences to handlers that update
// the cursor, attributes and blank-area records. Changes that may yet prove useless wait in
// pending lists, whose masks are built from these bits and the axis bits below. Text, erases and
// similar operations clear entries they depend on; a later setting strips mask bits, and an entry
// with none left becomes a finding. Parser state and pending lists persist between feed calls, so
// bytes must arrive in output order.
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

// Mask bits for pending cursor moves. Column and row are tracked apart because a later sequence
// may override just one of them.
enum Axis : unsigned { kX = 1U, kY = 2U };

// Gives one bit per attribute whose value differs, so equal sets give 0. Going from default to
// bold red gives kBold | kFg.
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

// Makes a sequence printable for findings and the unknown list. A literal backslash is doubled so
// that it cannot be confused with an escape, and bytes from 0x7F up are written in hex one at a
// time: the UTF-8 pair C3 A9 becomes \xC3\xA9.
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

// The starting column and row are 1-based, as in terminal reports, and are stored 0-based after
// clamping: column 81 on an 80-column screen becomes x_ 79. Both dimensions must be at least 1,
// since std::clamp needs its lower bound not to exceed its upper one.
VtModel::VtModel(int columns, int rows, int column, int row)
    : columns_(columns),
      rows_(rows),
      x_(std::clamp(column, 1, columns) - 1),
      y_(std::clamp(row, 1, rows) - 1),
      bottom_(rows - 1) {}

// One blank area is remembered at a time: the whole screen, or one row from blank_from_ to its
// end. An erase is redundant only if it lies inside that area and would leave the same background
// and reverse setting. After an erase from column 10, another from column 20 of that row is
// flagged, but one from column 5 is not and widens the record.
void VtModel::erase_line_to_end() {
  const bool same_look = blank_bg_ == attrs_.bg && blank_reverse_ == attrs_.reverse;
  if (same_look && (screen_blank_ || (row_blank_ && blank_row_ == y_ && x_ >= blank_from_))) {
    flag("no change: clears cells that are already blank in this background", false);
    return;
  }
  screen_blank_ = false;
  row_blank_ = true;
  blank_row_ = y_;
  blank_from_ = x_;
  blank_bg_ = attrs_.bg;
  blank_reverse_ = attrs_.reverse;
}

void VtModel::erase_screen() {
  if (screen_blank_ && blank_bg_ == attrs_.bg && blank_reverse_ == attrs_.reverse) {
    flag("no change: clears a screen that is already blank in this background", false);
    return;
  }
  screen_blank_ = true;
  row_blank_ = false;
  blank_bg_ = attrs_.bg;
  blank_reverse_ = attrs_.reverse;
}

// Hands over the queued answers to status, position and device queries and leaves the queue empty,
// so each answer is delivered once. The caller has to type them back to the program, which may be
// waiting for them.
std::string VtModel::take_replies() {
  std::string r;
  r.swap(replies_);
  return r;
}

// Counts what has been found so far. The number for an op can still grow after later feeds,
// because a pending sequence is charged to the op that sent it, not to the one that overrode it.
int VtModel::findings_for(int op) const {
  return static_cast<int>(std::count_if(findings_.begin(), findings_.end(),
                                        [op](const Finding& f) { return f.op == op; }));
}

// Reports the sequence being handled, under the op in which its ESC byte arrived.
void VtModel::flag(const std::string& reason, bool colour_or_cursor) {
  findings_.push_back({sequence_op_, escaped(sequence_), reason, colour_or_cursor});
}

// Call after attrs_ has been updated, with the earlier value. Only bits that really changed
// override older entries: after bold and red set together, a change to green leaves the older
// entry waiting on kBold, while a plain red followed by green is reported as unused.
void VtModel::attributes_changed(const Attributes& before) {
  const unsigned changed = difference(before, attrs_);
  if (changed == 0) {
    flag(kSameAttributes);
    return;
  }
  for (auto it = pending_attrs_.begin(); it != pending_attrs_.end();) {
    it->mask &= ~changed;
    if (it->mask == 0) {
      findings_.push_back({it->op, it->sequence, kUnusedAttributes, true});
      it = pending_attrs_.erase(it);
    } else {
      ++it;
    }
  }
  // Added after the loop, so that the new sequence does not strip its own bits.
  pending_attrs_.push_back({sequence_op_, escaped(sequence_), changed});
}

// An absolute setting of the cursor's column (kX) and/or row (kY). Controls
// (CR) pass an empty sequence: they override earlier moves but are no
// escape sequence of their own to flag.
void VtModel::position_set(unsigned axes, bool changed) {
  const bool is_sequence = !sequence_.empty();
  if (!changed) {
    if (is_sequence) flag(kSamePosition);
    return;
  }
  // Setting row 5, column 10 and then column 3 leaves the first move waiting on its row alone. A
  // row setting after that empties its mask and reports it, while the column move stays pending.
  for (auto it = pending_moves_.begin(); it != pending_moves_.end();) {
    it->mask &= ~axes;
    if (it->mask == 0) {
      findings_.push_back({it->op, it->sequence, kUnusedMove, true});
      it = pending_moves_.erase(it);
    } else {
      ++it;
    }
  }
  if (is_sequence) pending_moves_.push_back({sequence_op_, escaped(sequence_), axes});
}

// Something now depends on where the cursor is, so the moves that led there were needed and can no
// longer be reported as unused.
void VtModel::position_used() {
  pending_moves_.clear();
}

// Erasing and scrolling fill cells using the background and reverse settings but not bold or the
// text colour. An entry holding either relevant bit is dropped whole, because one useful attribute
// justifies its sequence; a pending bold on its own stays.
void VtModel::background_used() {
  std::erase_if(pending_attrs_, [](const Pending& p) { return (p.mask & (kBg | kReverse)) != 0; });
}

void VtModel::all_attributes_used() {
  pending_attrs_.clear();
}

// A sequence may be split across calls, since state_ and sequence_ are kept. It is charged to the
// op current at its ESC byte, which is why sequence_op_ is held apart from op_.
void VtModel::feed(std::string_view bytes, int op) {
  op_ = op;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::ground:
        ground_byte(b);
        break;
      case State::escape:
        sequence_ += static_cast<char>(b);
        if (b == '[') {
          state_ = State::csi;
        } else if (b == ']') {
          state_ = State::osc;
        } else if (b == '(' || b == ')' || b == '*' || b == '+' || b == '#' || b == '%') {
          // These introducers take one more byte. Without this state, the B of ESC ( B would be
          // counted as a printed character.
          state_ = State::escape_charset;
        } else {
          state_ = State::ground;
          escape_final(b);
        }
        break;
      case State::escape_charset:
        sequence_ += static_cast<char>(b);
        state_ = State::ground;
        break;
      case State::csi:
        // An ESC inside an unfinished CSI abandons it: the fragment is listed as unknown and a new
        // sequence starts, charged to the current op.
        if (b == 0x1b) {
          unknown_.push_back(escaped(sequence_));
          sequence_.assign(1, '\x1b');
          sequence_op_ = op_;
          state_ = State::escape;
          break;
        }
        sequence_ += static_cast<char>(b);
        if (b >= 0x40 && b <= 0x7e) {
          state_ = State::ground;
          csi_final(b);
        }
        break;
      // The string's bytes are collected without being printed. It ends at BEL, or at ESC together
      // with the byte after it, as in ESC \.
      case State::osc:
        sequence_ += static_cast<char>(b);
        if (b == 0x07) state_ = State::ground;
        if (b == 0x1b) state_ = State::osc_escape;
        break;
      case State::osc_escape:
        sequence_ += static_cast<char>(b);
        state_ = State::ground;
        break;
    }
  }
}

void VtModel::ground_byte(unsigned char b) {
  if (b == 0x1b) {
    utf8_left_ = 0;
    sequence_.assign(1, '\x1b');
    sequence_op_ = op_;
    state_ = State::escape;
    return;
  }
  if (b < 0x20 || b == 0x7f) {
    utf8_left_ = 0;
    control(b);
    return;
  }
  if (b < 0x80) {
    print_cell();
    return;
  }
  // UTF-8: the lead byte takes the column, continuation bytes take none.
  if (utf8_left_ > 0 && b >= 0x80 && b <= 0xbf) {
    --utf8_left_;
    return;
  }
  utf8_left_ = 0;
  if (b >= 0xc2 && b <= 0xdf) utf8_left_ = 1;
  if (b >= 0xe0 && b <= 0xef) utf8_left_ = 2;
  if (b >= 0xf0 && b <= 0xf4) utf8_left_ = 3;
  print_cell();
}

// Wrapping is deferred, as on xterm. On 80 columns the 80th character leaves x_ at 79 and sets
// wrap_pending_; the 81st first moves to column 0 of the next row, then advances x_ to 1. With
// autowrap off, the cursor stays in the last column.
void VtModel::print_cell() {
  all_attributes_used();
  position_used();
  blank_lost();
  if (wrap_pending_) {
    wrap_pending_ = false;
    x_ = 0;
    if (y_ == bottom_) {
      scroll_up();
    } else if (y_ < rows_ - 1) {
      ++y_;
    }
  }
  if (x_ >= columns_ - 1) {
    x_ = columns_ - 1;
    if (autowrap_) wrap_pending_ = true;
  } else {
    ++x_;
  }
}

// Scrolling brings in a blank row drawn in the current background, so pending background changes
// count as used.
void VtModel::scroll_up() {
  background_used();
}

void VtModel::line_feed() {
  position_used();
  wrap_pending_ = false;
  // Only the bottom of the scroll region scrolls. With the cursor below the region, on the last
  // screen row, a line feed leaves it in place.
  if (y_ == bottom_) {
    scroll_up();
  } else if (y_ < rows_ - 1) {
    ++y_;
  }
}

void VtModel::control(unsigned char b) {
  // An empty sequence_ tells position_set that a control byte is acting, not an escape sequence.
  // Otherwise a carriage return could be reported under the text of the previous sequence.
  sequence_.clear();
  switch (b) {
    case '\r': {
      // A pending wrap counts as a change even in column 0, because the return cancels it.
      const bool changed = x_ != 0 || wrap_pending_;
      x_ = 0;
      wrap_pending_ = false;
      position_set(kX, changed);
      break;
    }
    case '\n':
    case 0x0b:
    case 0x0c:
      line_feed();
      break;
    case '\b':
      position_used();
      if (x_ > 0) --x_;
      wrap_pending_ = false;
      break;
    case '\t':
      position_used();
      // Tab stops are taken as every eight columns: x_ 0 and 7 both go to 8, and 8 goes to 16,
      // limited to the last column.
      x_ = std::min(columns_ - 1, (x_ / 8 + 1) * 8);
      wrap_pending_ = false;
      break;
    default:
      break;  // BEL and the rest change nothing tracked
  }
}

void VtModel::escape_final(unsigned char b) {
  switch (b) {
    case '7':
      // Saving reads the position and attributes in force, so whatever set them has been used even
      // if nothing is printed before the restore.
      position_used();
      all_attributes_used();
      saved_x_ = x_;
      saved_y_ = y_;
      saved_attrs_ = attrs_;
      break;
    case '8': {
      const bool moved = x_ != saved_x_ || y_ != saved_y_ || wrap_pending_;
      const Attributes before = attrs_;
      x_ = saved_x_;
      y_ = saved_y_;
      wrap_pending_ = false;
      attrs_ = saved_attrs_;
      // The restore is flagged only if both halves had no effect. Otherwise just the half that
      // changed is passed on, so that the unchanged half does not add a finding.
      if (!moved && before == attrs_) {
        flag("no change: restores the cursor and attributes already in force");
      } else {
        if (moved) position_set(kX | kY, true);
        if (!(before == attrs_)) attributes_changed(before);
      }
      break;
    }
    case 'D':
      line_feed();
      break;
    case 'E':
      x_ = 0;
      line_feed();
      break;
    case 'M':
      position_used();
      wrap_pending_ = false;
      // At the top of the scroll region the reverse index scrolls down instead of moving, which
      // draws a blank row in the current background.
      if (y_ == top_) {
        background_used();
        blank_lost();
      } else if (y_ > 0) {
        --y_;
      }
      break;
    case 'c':
      x_ = y_ = 0;
      wrap_pending_ = false;
      autowrap_ = true;
      top_ = 0;
      bottom_ = rows_ - 1;
      attrs_ = Attributes{};
      pending_attrs_.clear();
      pending_moves_.clear();
      blank_lost();
      break;
    case '=':
    case '>':
      break;  // keypad modes
    default:
      unknown_.push_back(escaped(sequence_));
      break;
  }
}

void VtModel::csi_final(unsigned char final) {
  // sequence_ is ESC [ params intermediates final.
  std::string_view body(sequence_);
  body.remove_prefix(2);
  body.remove_suffix(1);
  char prefix = 0;
  if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '<' || body[0] == '=')) {
    prefix = body[0];
    body.remove_prefix(1);
  }
  std::vector<int> params;
  bool intermediate = false;
  // -1 marks an omitted parameter. CSI ;5H yields {-1, 5}, which param turns into row 1, column 5.
  int value = -1;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      // The cap keeps a long run of digits from overflowing int: at most 99999 * 10 + 9 is
      // computed before it is cut back.
      if (value > 99999) value = 99999;
    } else if (c == ';' || c == ':') {
      params.push_back(value);
      value = -1;
    } else {
      intermediate = true;
    }
  }
  params.push_back(value);
  // Zero counts as omitted as well, so CSI 0 A moves one row, as CSI A does.
  auto param = [&params](std::size_t i, int fallback) {
    return (i < params.size() && params[i] > 0) ? params[i] : fallback;
  };
  auto count = [&param]() { return param(0, 1); };

  if (intermediate) {
    unknown_.push_back(escaped(sequence_));
    return;
  }
  if (prefix == '?') {
    if (final == 'h' || final == 'l') {
      for (int p : params) {
        if (p == 7) autowrap_ = final == 'h';
      }
      return;
    }
    unknown_.push_back(escaped(sequence_));
    return;
  }
  if (prefix != 0) {
    unknown_.push_back(escaped(sequence_));
    return;
  }

  const int old_x = x_;
  const int old_y = y_;
  const bool old_wrap = wrap_pending_;
  // Includes the pending wrap: after text in the last column, an absolute move to that same column
  // still cancels the wrap and is not a wasted move.
  auto moved = [&]() { return x_ != old_x || y_ != old_y || wrap_pending_ != old_wrap; };
  auto clamp_x = [this](int v) { return std::clamp(v, 0, columns_ - 1); };
  auto clamp_y = [this](int v) { return std::clamp(v, 0, rows_ - 1); };

  switch (final) {
    case 'm': {
      // The net result of the whole sequence is compared. A reset followed by red in one sequence
      // changes nothing if the text was already plain red, and is flagged.
      const Attributes before = attrs_;
      sgr(params);
      attributes_changed(before);
      return;
    }
    case 'H':
    case 'f':
      y_ = clamp_y(param(0, 1) - 1);
      x_ = clamp_x(param(1, 1) - 1);
      wrap_pending_ = false;
      position_set(kX | kY, moved());
      return;
    case 'G':
    case '`':
      x_ = clamp_x(param(0, 1) - 1);
      wrap_pending_ = false;
      position_set(kX, moved());
      return;
    case 'd':
      y_ = clamp_y(param(0, 1) - 1);
      wrap_pending_ = false;
      position_set(kY, moved());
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
      if (final == 'A') y_ = clamp_y(y_ - count());
      if (final == 'B' || final == 'e') y_ = clamp_y(y_ + count());
      if (final == 'C' || final == 'a') x_ = clamp_x(x_ + count());
      if (final == 'D') x_ = clamp_x(x_ - count());
      if (final == 'E') {
        y_ = clamp_y(y_ + count());
        x_ = 0;
      }
      if (final == 'F') {
        y_ = clamp_y(y_ - count());
        x_ = 0;
      }
      wrap_pending_ = false;
      if (!moved()) {
        flag(kSamePosition);
      } else {
        // Pushed directly, since position_used has already emptied the list. If only a pending
        // wrap was cancelled, axes stays 0 and nothing is queued, as no later move could override
        // it.
        unsigned axes = 0;
        if (x_ != old_x) axes |= kX;
        if (y_ != old_y) axes |= kY;
        if (axes != 0) pending_moves_.push_back({sequence_op_, escaped(sequence_), axes});
      }
      return;
    }
    case 'K':
    case 'J': {
      position_used();
      background_used();
      const int what = param(0, 0);
      // Only erase to end of line and erase of the whole screen are checked for redundancy. Other
      // forms drop the record of what is blank.
      if (final == 'K' && what == 0) {
        erase_line_to_end();
      } else if (final == 'J' && what == 2) {
        erase_screen();
      } else {
        blank_lost();
      }
      return;
    }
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
    case 'n': {
      position_used();
      const int what = param(0, 0);
      if (what == 6) {
        char reply[32];
        // The reply is 1-based: y_ 0 and x_ 4 give row 1, column 5.
        std::snprintf(reply, sizeof reply, "\x1b[%d;%dR", y_ + 1, x_ + 1);
        replies_ += reply;
      } else if (what == 5) {
        replies_ += "\x1b[0n";
      }
      return;
    }
    case 'c':
      replies_ += "\x1b[?1;2c";
      return;
    case 'r':
      top_ = clamp_y(param(0, 1) - 1);
      bottom_ = clamp_y(param(1, rows_) - 1);
      // A region needs at least two rows; an empty or reversed one such as 5;5 selects the full
      // screen.
      if (bottom_ <= top_) {
        top_ = 0;
        bottom_ = rows_ - 1;
      }
      x_ = y_ = 0;
      wrap_pending_ = false;
      pending_moves_.clear();
      return;
    case 's':
      // Shares the saved position with ESC 7 but leaves the saved attributes alone, and CSI u
      // likewise restores only the position.
      position_used();
      saved_x_ = x_;
      saved_y_ = y_;
      return;
    case 'u':
      x_ = saved_x_;
      y_ = saved_y_;
      wrap_pending_ = false;
      position_set(kX | kY, moved());
      return;
    case 'h':
    case 'l':
    case 't':
      return;  // modes and window reports: nothing tracked
    default:
      unknown_.push_back(escaped(sequence_));
      return;
  }
}

// Applies the parameters from left to right, so a later one wins. An omitted parameter means 0,
// which makes a bare CSI m a full reset. Codes not listed are ignored.
void VtModel::sgr(const std::vector<int>& raw) {
  std::vector<int> p;
  for (int v : raw) p.push_back(v < 0 ? 0 : v);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) {
      attrs_ = Attributes{};
    } else if (v == 1) {
      attrs_.bold = true;
    } else if (v == 2) {
      attrs_.faint = true;
    } else if (v == 3) {
      attrs_.italic = true;
    } else if (v == 4 || v == 21) {
      attrs_.underline = true;
    } else if (v == 5 || v == 6) {
      attrs_.blink = true;
    } else if (v == 7) {
      attrs_.reverse = true;
    } else if (v == 8) {
      attrs_.hidden = true;
    } else if (v == 9) {
      attrs_.strike = true;
    } else if (v == 22) {
      attrs_.bold = attrs_.faint = false;
    } else if (v == 23) {
      attrs_.italic = false;
    } else if (v == 24) {
      attrs_.underline = false;
    } else if (v == 25) {
      attrs_.blink = false;
    } else if (v == 27) {
      attrs_.reverse = false;
    } else if (v == 28) {
      attrs_.hidden = false;
    } else if (v == 29) {
      attrs_.strike = false;
    } else if (v >= 30 && v <= 37) {
      attrs_.fg = v - 30;
    } else if (v == 39) {
      attrs_.fg = -1;
    } else if (v >= 40 && v <= 47) {
      attrs_.bg = v - 40;
    } else if (v == 49) {
      attrs_.bg = -1;
    } else if (v >= 90 && v <= 97) {
      // Bright colours take numbers 8 to 15, after the eight normal ones: 91 becomes 9.
      attrs_.fg = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      attrs_.bg = v - 100 + 8;
    } else if (v == 38 || v == 48) {
      int colour = -1;
      if (i + 2 < p.size() && p[i + 1] == 5) {
        colour = p[i + 2];
        // Skips the colour's own parameters; otherwise the 5 in 38;5;n would be read as blink.
        i += 2;
      } else if (i + 4 < p.size() && p[i + 1] == 2) {
        // Direct colours start at 256, which keeps them apart from palette numbers 0 to 255: 255,
        // 0, 0 becomes 256 + 16711680 = 16711936.
        colour = 256 + ((p[i + 2] & 255) << 16 | (p[i + 3] & 255) << 8 | (p[i + 4] & 255));
        i += 4;
      }
      (v == 38 ? attrs_.fg : attrs_.bg) = colour;
    }
  }
}

}  // namespace bench
