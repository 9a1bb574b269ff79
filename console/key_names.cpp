// Key names: the short English name of each key code and scan code, for a
// program's help screen or its own messages. The names are those the
// manual pages use.
#include <tavrel/console.hpp>

#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <utility>

namespace tavrel::console {

namespace {

// Room for the longest name, "Ctrl+Page Down", and its end.
using Name = std::array<char, 16>;

struct Names {
  std::array<Name, 256> codes{};
  std::array<Name, 256> scans{};
};

void set(Name& name, std::string_view text) {
  const std::size_t n = text.size() < name.size() - 1 ? text.size() : name.size() - 1;
  for (std::size_t i = 0; i < n; ++i) name[i] = text[i];
  name[n] = '\0';
}

void set_joined(Name& name, std::string_view first, std::string_view second) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%.*s%.*s", static_cast<int>(first.size()),
                              first.data(), static_cast<int>(second.size()), second.data());
  set(name, std::string_view(text, n > 0 ? static_cast<std::size_t>(n) : 0));
}

void set_number(Name& name, std::string_view prefix, int value) {
  char digits[8];
  const int n = std::snprintf(digits, sizeof digits, "%d", value);
  set_joined(name, prefix, std::string_view(digits, n > 0 ? static_cast<std::size_t>(n) : 0));
}

std::string_view view(const Name& name) {
  return std::string_view(name.data());
}

// The keys with a character: their character, or a name for the invisible
// and control ones.
void name_codes(std::array<Name, 256>& codes) {
  for (int code = 0; code < 256; ++code) {
    Name& name = codes[static_cast<std::size_t>(code)];
    if (code >= 1 && code <= 26) {
      const char letter[1] = {static_cast<char>('A' + code - 1)};
      set_joined(name, "Ctrl+", std::string_view(letter, 1));
    } else if ((code >= 33 && code <= 126) || code >= 161) {
      const char one[1] = {static_cast<char>(code)};
      set(name, std::string_view(one, 1));  // Latin-1, as the console writes it
    } else if (code >= 127) {
      set_number(name, "Code ", code);
    }
  }
  const std::pair<std::uint8_t, std::string_view> special[] = {
      {kKeyBackspace, "Backspace"},
      {kKeyTab, "Tab"},
      {kKeyEnter, "Enter"},
      {kKeyEscape, "Esc"},
      {28, "Ctrl+\\"},
      {29, "Ctrl+]"},
      {30, "Ctrl+^"},
      {31, "Ctrl+_"},
      {32, "Space"},
      {160, "No-break space"},
  };
  for (const auto& [code, text] : special) set(codes[code], text);
}

// The keys without a character, by their scan code.
void name_scans(std::array<Name, 256>& scans) {
  for (int scan = 0; scan < 256; ++scan)
    set_number(scans[static_cast<std::size_t>(scan)], "Scan ", scan);
  // A key's name for its plain scan code, and with "Shift+", "Ctrl+" and
  // "Alt+" for its other forms (0: no such form).
  const auto name_forms = [&scans](std::string_view name, std::uint8_t plain, std::uint8_t shift,
                                   std::uint8_t ctrl, std::uint8_t alt) {
    set(scans[plain], name);
    if (shift != 0) set_joined(scans[shift], "Shift+", name);
    set_joined(scans[ctrl], "Ctrl+", name);
    set_joined(scans[alt], "Alt+", name);
  };
  // The keys in the order of the decoder's table, with their Ctrl and Alt
  // forms.
  struct Key {
    std::string_view name;
    std::uint8_t plain, ctrl, alt;
  };
  const Key keys[] = {
      {"Up", kScanUp, kScanCtrlUp, kScanAltUp},
      {"Down", kScanDown, kScanCtrlDown, kScanAltDown},
      {"Right", kScanRight, kScanCtrlRight, kScanAltRight},
      {"Left", kScanLeft, kScanCtrlLeft, kScanAltLeft},
      {"Home", kScanHome, kScanCtrlHome, kScanAltHome},
      {"End", kScanEnd, kScanCtrlEnd, kScanAltEnd},
      {"Insert", kScanInsert, kScanCtrlInsert, kScanAltInsert},
      {"Delete", kScanDelete, kScanCtrlDelete, kScanAltDelete},
      {"Page Up", kScanPageUp, kScanCtrlPageUp, kScanAltPageUp},
      {"Page Down", kScanPageDown, kScanCtrlPageDown, kScanAltPageDown},
  };
  for (const Key& key : keys) name_forms(key.name, key.plain, 0, key.ctrl, key.alt);
  // The function keys, also with Shift: F1 to F10, then F11 and F12, each
  // form a run of consecutive scan codes, as on a PC.
  struct FunctionKeys {
    int first, count;
    std::uint8_t plain, shift, ctrl, alt;  // the first key's forms
  };
  static_assert(kScanF10 - kScanF1 == 9 && kScanShiftF10 - kScanShiftF1 == 9 &&
                kScanCtrlF10 - kScanCtrlF1 == 9 && kScanAltF10 - kScanAltF1 == 9);
  static_assert(kScanF12 - kScanF11 == 1 && kScanShiftF12 - kScanShiftF11 == 1 &&
                kScanCtrlF12 - kScanCtrlF11 == 1 && kScanAltF12 - kScanAltF11 == 1);
  const FunctionKeys function_keys[] = {
      {1, 10, kScanF1, kScanShiftF1, kScanCtrlF1, kScanAltF1},
      {11, 2, kScanF11, kScanShiftF11, kScanCtrlF11, kScanAltF11},
  };
  for (const FunctionKeys& run : function_keys) {
    for (int i = 0; i < run.count; ++i) {
      Name name{};
      set_number(name, "F", run.first + i);
      const auto at = [i](std::uint8_t first) { return static_cast<std::uint8_t>(first + i); };
      name_forms(view(name), at(run.plain), at(run.shift), at(run.ctrl), at(run.alt));
    }
  }
  set(scans[kScanShiftTab], "Shift+Tab");
  // NUL, which a terminal sends for Ctrl+@ (Ctrl+Space), as a PC gives it.
  set(scans[3], "Ctrl+@");
  // Alt with a letter: the keyboard's letter rows.
  const std::pair<std::uint8_t, std::string_view> rows[] = {
      {kScanAltQ, "QWERTYUIOP"}, {kScanAltA, "ASDFGHJKL"}, {kScanAltZ, "ZXCVBNM"}};
  for (const auto& [start, letters] : rows) {
    for (std::size_t i = 0; i < letters.size(); ++i) {
      set_joined(scans[start + i], "Alt+", letters.substr(i, 1));
    }
  }
  for (int digit = 1; digit <= 9; ++digit) {
    set_number(scans[static_cast<std::size_t>(kScanAltDigitOne + digit - 1)], "Alt+", digit);
  }
  set(scans[kScanAltDigitZero], "Alt+0");
}

const Names& names() {
  static const Names table = [] {
    Names n;
    name_codes(n.codes);
    name_scans(n.scans);
    return n;
  }();
  return table;
}

}  // namespace

std::string_view key_name(std::uint8_t code, std::uint8_t scan) {
  const Names& n = names();
  return code == kKeyExtended ? view(n.scans[scan]) : view(n.codes[code]);
}

}  // namespace tavrel::console
