// What the terminal in use can do, read from the terminfo database.
#pragma once

#include <string>
#include <vector>

namespace tavrel::console {

// A key string the database gives for the terminal, by capability name
// ("kcuu1", "kf1", "kbs", ...).
struct KeyString {
  std::string name;
  std::string bytes;
};

struct Capabilities {
  // The terminal can address the cursor and clear; when false the console
  // writes plain text only.
  bool screen = true;
  // Background colour erase: a clear paints the cells in the current
  // background. When false, coloured blank cells are written as spaces.
  bool bce = true;
  // At least 8 colours; when false no colour sequence is sent, and the
  // attributes below stand for the colours.
  bool colours = true;
  // The attribute strings (rev, smso, smul, bold, blink, sgr0), without
  // padding; empty where the entry has none.
  std::string reverse;
  std::string standout;
  std::string underline;
  std::string bold;
  std::string blink;
  std::string attributes_off;
  // Enter and leave the alternate screen (smcup, rmcup), without padding;
  // empty when the terminal has none.
  std::string enter_alternate;
  std::string leave_alternate;
  std::vector<KeyString> keys;
};

// Reads the entry for term (a TERM value; null or empty: unset). An unset
// TERM or "dumb" means plain text; a name the database does not know keeps
// the xterm-like defaults above, as most terminals are xterm-like and small
// systems often carry no database. The caller's own terminfo state (the
// library's current terminal, if the program uses one) is left as it was.
Capabilities read_capabilities(const char* term);

}  // namespace tavrel::console
