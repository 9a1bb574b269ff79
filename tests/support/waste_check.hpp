// The terminal of the wire accounting: libvterm follows the cursor, the
// text attributes and the answers to queries through the bytes a program
// sends, and this flags every escape sequence that changes nothing. The
// bytes are cut into sequences by libvterm's parser (units.hpp).
//
// Two kinds of waste are flagged:
//  - "no change": an SGR that sets the attributes the terminal already has,
//    a cursor move to where the cursor already is, or (reported apart) a
//    clear of cells that are already blank in the same background with
//    nothing written since;
//  - "unused": an SGR whose every change is set again by a later SGR before
//    any text, clear or scroll used it, or a cursor move whose every axis is
//    set again by a later absolute move before anything used the position.
// Sequences are tagged with the operation whose bytes they started in.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/units.hpp"

namespace test_support {

// Text attributes as an SGR sets them; colours are SGR colour numbers
// (0..255), -1 for the terminal's default.
struct Attributes {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool faint = false;
  bool italic = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool hidden = false;
  bool strike = false;
  bool operator==(const Attributes&) const = default;
};

struct Finding {
  int op = 0;
  std::string sequence;  // escaped, e.g. \e[97m
  std::string reason;
  bool colour_or_cursor = true;  // false for a clear of blank cells
};

// Shows bytes with escapes and control characters spelt out (\e, \r, \n,
// \b, \xNN), the rest as it is.
std::string escaped(std::string_view bytes);

class WasteCheck {
 public:
  // The cursor starts at column, row (1-based), where a shell would have
  // left it, so that a first move to the top left is not taken as waste.
  WasteCheck(int columns, int rows, int column = 1, int row = 12);

  // Feeds bytes the program wrote; sequences that start in them belong to
  // operation op.
  void feed(std::string_view bytes, int op);
  // Answers the terminal owes the program (cursor reports), taken once.
  std::string take_replies();

  const std::vector<Finding>& findings() const { return findings_; }
  int findings_for(int op) const;
  // Sequences that the model does not know (passed over, never flagged).
  const std::vector<std::string>& unknown() const { return unknown_; }

  ~WasteCheck();
  WasteCheck(const WasteCheck&) = delete;
  WasteCheck& operator=(const WasteCheck&) = delete;

  int column() const;
  int row() const;
  Attributes attributes() const;

 private:
  struct Pending {
    int op;
    std::string sequence;
    unsigned mask;  // fields (attributes) or axes (cursor) still in force
  };
  struct Terminal;  // libvterm's state, and what its callbacks report

  // One unit of the byte stream, as libvterm's parser cut it: the terminal
  // takes it; the flagging looks at what it did.
  void take_unit(const Unit& unit);
  void control(const Unit& unit);
  void print(unsigned char b);
  void escape_sequence(const Unit& unit);
  void csi_sequence(const Unit& unit);
  void take(std::string_view bytes);  // into the terminal

  // What a sequence did, for the two kinds of waste.
  void attributes_changed(const Attributes& before);
  void position_set(unsigned axes, bool changed);
  void position_used();
  void background_used();
  void all_attributes_used();
  // Takes the bits a new sequence sets from the earlier ones still pending;
  // each left with none was overridden unused and is flagged for `reason`.
  void overridden(std::vector<Pending>& pending, unsigned bits, const char* reason);
  void flag(const std::string& reason, bool colour_or_cursor = true);
  // Clears: flags one that blanks only cells already blank.
  void erase_line_to_end();
  void erase_screen();
  void blank_lost() { screen_blank_ = row_blank_ = false; }
  void unknown_sequence() { unknown_.push_back(escaped(sequence_)); }

  std::unique_ptr<Terminal> terminal_;
  // The terminal holds a wrap after the last column, which libvterm does
  // not tell: set by text that fills the last column, undone by a move.
  bool wrap_pending_ = false;
  bool autowrap_ = true;
  // Cells known blank since the last clear, with nothing written since.
  bool screen_blank_ = false;
  bool row_blank_ = false;
  int blank_row_ = 0;
  int blank_from_ = 0;
  int blank_bg_ = -1;
  bool blank_reverse_ = false;

  UnitCutter cutter_;
  std::string sequence_;  // the unit being judged, raw
  int sequence_op_ = 0;   // the operation its first byte came in
  int pending_op_ = 0;    // the operation the unit under way started in
  int op_ = 0;
  int utf8_left_ = 0;

  std::vector<Pending> pending_attrs_;
  std::vector<Pending> pending_moves_;
  std::vector<Finding> findings_;
  std::vector<std::string> unknown_;
  std::string replies_;
};

}  // namespace test_support
