// Key names: every scan code that the public header names has its name,
// the names of a table of keys, and the manual pages name keys as the
// console does.
#include <tavrel/console.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace {

namespace console = tavrel::console;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The name a scan code constant's own name gives: kScanCtrlPageDown is
// "Ctrl+Page Down", kScanAltDigitOne "Alt+1", kScanShiftTab "Shift+Tab".
std::string name_from_constant(std::string rest) {
  std::string name;
  for (const char* modifier : {"Shift", "Ctrl", "Alt"}) {
    const std::string m = modifier;
    if (rest.rfind(m, 0) == 0 && rest.size() > m.size()) {
      name += m + "+";
      rest = rest.substr(m.size());
    }
  }
  if (rest == "DigitZero") return name + "0";
  if (rest == "DigitOne") return name + "1";
  if (rest == "PageUp") return name + "Page Up";
  if (rest == "PageDown") return name + "Page Down";
  return name + rest;
}

TEST(KeyNames, EveryScanCodeOfThePublicHeaderHasItsName) {
  const std::string header = read_file(QUORVANE_SOURCE_DIR "/console/include/tavrel/console.hpp");
  const std::string constant = "inline constexpr std::uint8_t kScan";
  int found = 0;
  std::set<std::string> names;
  for (std::size_t at = header.find(constant); at != std::string::npos;
       at = header.find(constant, at + 1)) {
    const std::size_t from = at + constant.size();
    const std::size_t space = header.find(" = ", from);
    const std::string rest = header.substr(from, space - from);
    const auto scan = static_cast<std::uint8_t>(std::stoi(header.substr(space + 3)));
    SCOPED_TRACE("kScan" + rest);
    EXPECT_EQ(console::key_name(console::kKeyExtended, scan), name_from_constant(rest));
    names.insert(std::string(console::key_name(console::kKeyExtended, scan)));
    ++found;
  }
  EXPECT_GE(found, 80) << "the header's scan codes were not found";
  EXPECT_EQ(names.size(), static_cast<std::size_t>(found)) << "two scan codes share a name";
  // The ranges that the header names by their first code.
  for (int digit = 1; digit <= 9; ++digit) {
    EXPECT_EQ(
        console::key_name(0, static_cast<std::uint8_t>(console::kScanAltDigitOne + digit - 1)),
        "Alt+" + std::to_string(digit));
  }
  const std::string rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const std::uint8_t starts[] = {console::kScanAltQ, console::kScanAltA, console::kScanAltZ};
  for (int r = 0; r < 3; ++r) {
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      EXPECT_EQ(console::key_name(0, static_cast<std::uint8_t>(starts[r] + i)),
                std::string("Alt+") + rows[r][i]);
    }
  }
}

TEST(KeyNames, NameKeysAsTheirCodesComeFromReadkey) {
  struct Case {
    std::uint8_t code;
    std::uint8_t scan;
    std::string_view name;
  };
  const Case cases[] = {
      {console::kKeyEnter, 0, "Enter"},
      {console::kKeyBackspace, 0, "Backspace"},
      {console::kKeyTab, 0, "Tab"},
      {console::kKeyEscape, 0, "Esc"},
      {console::kKeyCtrlC, 0, "Ctrl+C"},
      {1, 0, "Ctrl+A"},
      {26, 0, "Ctrl+Z"},
      {28, 0, "Ctrl+\\"},
      {31, 0, "Ctrl+_"},
      {' ', 0, "Space"},
      {'a', 0, "a"},
      {'A', 0, "A"},
      {'+', 0, "+"},
      {'7', 0, "7"},
      {'a', console::kScanUp, "a"},  // the scan code counts only after a 0
      {0xE9, 0, "\xE9"},             // Latin-1, as the console writes it
      {0xFF, 0, "\xFF"},
      {160, 0, "No-break space"},
      {127, 0, "Code 127"},
      {128, 0, "Code 128"},
      {159, 0, "Code 159"},
      {0, console::kScanUp, "Up"},
      {0, console::kScanF5, "F5"},
      {0, 45, "Alt+X"},
      {0, console::kScanCtrlLeft, "Ctrl+Left"},
      {0, console::kScanShiftF1, "Shift+F1"},
      {0, console::kScanAltF4, "Alt+F4"},
      {0, console::kScanCtrlPageDown, "Ctrl+Page Down"},
      {0, console::kScanAltDigitZero, "Alt+0"},
      {0, 3, "Ctrl+@"},  // NUL, as the decoder gives it
      {0, 0, "Scan 0"},
      {0, 114, "Scan 114"},
      {0, 255, "Scan 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.scan));
    EXPECT_EQ(console::key_name(c.code, c.scan), c.name);
  }
  // Every code and scan code has a name.
  for (int i = 0; i < 256; ++i) {
    EXPECT_FALSE(console::key_name(static_cast<std::uint8_t>(i == 0 ? 1 : i)).empty()) << i;
    EXPECT_FALSE(console::key_name(0, static_cast<std::uint8_t>(i)).empty()) << i;
  }
}

// The key part of a name that starts at text[at], after its modifier:
// "Page Up", "F5", "Left", "X", "1", a backslash (the page's escape), or
// one of the signs of Ctrl+]; empty when none.
std::string key_after(const std::string& text, std::size_t at) {
  const std::string_view rest = std::string_view(text).substr(at);
  for (const std::string_view page : {"Page Up", "Page Down"}) {
    if (rest.substr(0, page.size()) == page) return std::string(page);
  }
  const auto digit = [&](std::size_t i) {
    return i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])) != 0;
  };
  std::size_t n = 0;
  if (!rest.empty() && rest[0] == 'F' && digit(1)) {
    for (n = 1; digit(n);) ++n;
  } else if (!rest.empty() && std::isupper(static_cast<unsigned char>(rest[0])) != 0) {
    for (n = 1; n < rest.size() && std::islower(static_cast<unsigned char>(rest[n])) != 0;) ++n;
  } else if (digit(0)) {
    n = 1;
  } else if (rest.substr(0, 2) == "\\e") {
    return "\\";
  } else if (!rest.empty() && std::string_view("]^_@").find(rest[0]) != std::string_view::npos) {
    n = 1;
  }
  return std::string(rest.substr(0, n));
}

// A key with a modifier that a manual page names (Ctrl+C, Alt+X, Shift+Tab,
// Ctrl+Page Down) is named so by key_name.
TEST(KeyNames, TheManualPagesUseTheSameNames) {
  std::set<std::string> known;
  for (int i = 1; i < 256; ++i) {
    known.insert(std::string(console::key_name(static_cast<std::uint8_t>(i))));
  }
  for (int i = 0; i < 256; ++i) {
    known.insert(std::string(console::key_name(0, static_cast<std::uint8_t>(i))));
  }
  int found = 0;
  for (const char* page : {"quorvane.6", "tavrel-menu.1", "tavrel.3", "tavrel-console.3"}) {
    const std::string text = read_file(std::string(QUORVANE_SOURCE_DIR "/man/") + page);
    ASSERT_FALSE(text.empty()) << page;
    for (const std::string modifier : {"Ctrl+", "Alt+", "Shift+"}) {
      for (std::size_t at = text.find(modifier); at != std::string::npos;
           at = text.find(modifier, at + 1)) {
        if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0) continue;
        const std::string name = modifier + key_after(text, at + modifier.size());
        EXPECT_TRUE(known.count(name) == 1) << page << ": " << name;
        ++found;
      }
    }
  }
  EXPECT_GE(found, 10);
}

}  // namespace
