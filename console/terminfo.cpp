// Capabilities from the terminfo database through libtinfo.
#include "console/terminfo.hpp"

#include <cstring>

#include <curses.h>
#include <term.h>

namespace tavrel::console {
namespace {

// The key strings the console decodes beside its own table.
constexpr const char* kKeyNames[] = {"kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend",
                                     "kpp",   "knp",   "kich1", "kdch1", "kf1",   "kf2",
                                     "kf3",   "kf4",   "kf5",   "kf6",   "kf7",   "kf8",
                                     "kf9",   "kf10",  "kf11",  "kf12",  "kcbt",  "kbs"};

// tigetstr gives null for an absent string and (char*)-1 for a name that is
// not a string capability.
std::string string_capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// A string without its padding ("$<5>", "$<2*/>"), which only a terminfo
// library's output routine honours: written as it is, it would show.
std::string without_padding(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      const std::size_t end = text.find('>', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

Capabilities read_capabilities(const char* term) {
  Capabilities caps;
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    caps.screen = false;
    caps.colours = false;
    return caps;
  }
  TERMINAL* const previous = cur_term;
  int error = 0;
  // fd -1: only the database is read, nothing is asked of any terminal.
  if (setupterm(term, -1, &error) != OK) {
    set_curterm(previous);
    return caps;
  }
  const std::string cup = string_capability("cup");
  const std::string clear = string_capability("clear");
  caps.screen = !cup.empty() && !clear.empty();
  caps.bce = tigetflag("bce") > 0;
  caps.colours = tigetnum("colors") >= 8;
  caps.reverse = without_padding(string_capability("rev"));
  caps.standout = without_padding(string_capability("smso"));
  caps.underline = without_padding(string_capability("smul"));
  caps.bold = without_padding(string_capability("bold"));
  caps.blink = without_padding(string_capability("blink"));
  caps.attributes_off = without_padding(string_capability("sgr0"));
  caps.enter_alternate = without_padding(string_capability("smcup"));
  caps.leave_alternate = without_padding(string_capability("rmcup"));
  for (const char* name : kKeyNames) {
    std::string bytes = string_capability(name);
    if (!bytes.empty()) caps.keys.push_back({name, std::move(bytes)});
  }
  del_curterm(cur_term);
  set_curterm(previous);
  return caps;
}

}  // namespace tavrel::console
