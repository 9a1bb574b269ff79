// The one UTF-8 decoder (console/utf8.hpp) as its two readers use it: the
// key decoder and tavrel's latin1_from_utf8. Each ill-formed input of the
// table gives what Python's decoder gives (bytes.decode("utf-8",
// "replace"), U+FFFD and every character past Latin-1 as "?"), the same
// for typed keys and for a text; and the key decoder waits for more bytes
// exactly where Python's incremental decoder holds some back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tavrel/tavrel.hpp>
#include "console/keys.hpp"

namespace {

struct Utf8Case {
  const char* name;
  std::string_view bytes;
  std::string_view latin1;  // Python's result, as Latin-1 with "?"
  bool cut;                 // the bytes end inside a character: more may come
};

// Made with Python 3 from the bytes (the expected columns are its answers).
// clang-format off
const Utf8Case kCases[] = {
    {"a lone continuation byte", "\x80", "?", false},
    {"two continuation bytes", "\xBF\x80", "??", false},
    {"C0, never a lead", "\xC0", "?", false},
    {"C1 and a continuation", "\xC1\xBF", "??", false},
    {"overlong slash, two bytes", "\xC0\xAF", "??", false},
    {"two-byte lead cut short", "\xC2", "?", true},
    {"two-byte lead before ASCII", "\xC2" "a", "?a", false},
    {"two-byte lead before a character", "\xC2\xC3\xA9", "?\xE9", false},
    {"overlong three-byte NUL", "\xE0\x80\x80", "???", false},
    {"overlong below U+0800", "\xE0\x9F\xBF", "???", false},
    {"E0 A0 cut short", "\xE0\xA0", "?", true},
    {"E0 A0 before ASCII", "\xE0\xA0" "a", "?a", false},
    {"euro sign cut short before ASCII", "\xE2\x82" "a", "?a", false},
    {"euro sign cut short before a euro sign", "\xE2\x82\xE2\x82\xAC", "??", false},
    {"high surrogate", "\xED\xA0\x80", "???", false},
    {"low surrogate", "\xED\xBF\xBF", "???", false},
    {"surrogate pair", "\xED\xA0\x80\xED\xB0\x80", "??????", false},
    {"three-byte lead and one continuation cut short", "\xEF\xBF", "?", true},
    {"overlong four-byte NUL", "\xF0\x80\x80\x80", "????", false},
    {"overlong below U+10000", "\xF0\x8F\xBF\xBF", "????", false},
    {"four-byte character cut short", "\xF0\x90\x80", "?", true},
    {"four-byte character cut short before ASCII", "\xF0\x90\x80" "a", "?a", false},
    {"emoji cut short", "\xF0\x9F\x98", "?", true},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "????", false},
    {"U+10FFFF cut short", "\xF4\x8F\xBF", "?", true},
    {"F5 lead", "\xF5\x80\x80\x80", "????", false},
    {"F7 lead", "\xF7\xBF\xBF\xBF", "????", false},
    {"F8 lead", "\xF8\x90\x80\x80", "????", false},
    {"five-byte form", "\xF8\x88\x80\x80\x80", "?????", false},
    {"six-byte form", "\xFC\x84\x80\x80\x80\x80", "??????", false},
    {"FE and FF", "\xFE\xFF", "??", false},
    {"continuation between letters", "a\x80" "b", "a?b", false},
    {"letter, then a lead cut short", "\xC3\xA9\xC3", "\xE9?", true},
    {"Latin-1 bytes, not UTF-8", "\xE9t\xE9", "?t?", true},
    {"well-formed: e acute, euro, emoji, U+0080", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\x80", "\xE9??\x80", false},
};
// clang-format on

std::string as_text(const std::vector<std::uint8_t>& codes) {
  return std::string(codes.begin(), codes.end());
}

TEST(Utf8, TextsGivePythonsResult) {
  for (const Utf8Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tavrel::latin1_from_utf8(c.bytes).view(), c.latin1);
  }
}

// Typed as keys, byte by byte and then the pause; a character cut short is
// held, as more bytes may come, until the pause ends it.
TEST(Utf8, KeysGivePythonsResult) {
  for (const Utf8Case& c : kCases) {
    SCOPED_TRACE(c.name);
    tavrel::console::KeyDecoder decoder(true);
    std::vector<std::uint8_t> codes;
    for (const char byte : c.bytes) decoder.feed(static_cast<std::uint8_t>(byte), codes);
    EXPECT_EQ(decoder.pending(), c.cut);
    decoder.expire(codes);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(as_text(codes), c.latin1);
  }
}

// A character cut at any byte by the end of a read and completed by the
// next read (no pause between) comes whole: the decoder holds the start.
TEST(Utf8, KeysSplitAcrossReadsComeWhole) {
  const std::string_view well_formed = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\x80";
  for (std::size_t cut = 0; cut <= well_formed.size(); ++cut) {
    SCOPED_TRACE(cut);
    tavrel::console::KeyDecoder decoder(true);
    std::vector<std::uint8_t> codes;
    for (const char byte : well_formed.substr(0, cut)) {
      decoder.feed(static_cast<std::uint8_t>(byte), codes);
    }
    // What the console does when a read ends: a decoder that holds a
    // character's start waits for more; one that holds nothing expires.
    if (!decoder.pending()) decoder.expire(codes);
    for (const char byte : well_formed.substr(cut)) {
      decoder.feed(static_cast<std::uint8_t>(byte), codes);
    }
    decoder.expire(codes);
    EXPECT_EQ(as_text(codes), "\xE9??\x80");
  }
}

}  // namespace
