// tavrel-menu's arguments in the menu's Latin-1.
#pragma once

#include <string>
#include <string_view>

namespace menu_text {

// Decodes UTF-8 into Latin-1. A well-formed character up to U+00FF becomes
// its byte; any other well-formed character becomes one '?', and so does
// each byte that does not start a well-formed character (overlong forms,
// surrogates and values past U+10FFFF included).
std::string utf8_to_latin1(std::string_view in);

// An argument in Latin-1: decoded when the locale is UTF-8, taken as it is
// in the other (single-byte) locales.
std::string to_latin1(const char* arg, bool utf8);

}  // namespace menu_text
