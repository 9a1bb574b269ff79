// The menu manager's companions, internal to tavrel: not installed, and not
// part of the public header. They are declared here so that the menu's own
// tests can drive them one by one.
#pragma once

#include <cstdint>

#include "tavrel/tavrel.hpp"

namespace tavrel::menu_detail {

// Brings a choice back into range in two tests, the second seeing the result
// of the first: below 1 becomes NB, then above NB becomes 1. With NB = 0 this
// leaves 0 at 0 and turns 1 into 1, neither of which names an entry.
void CONTROLEINDICE(std::int16_t& index, const TABMENU& menu);

// Draws entry index highlighted on row (prompt_row - 1) - (NB - index), that
// row cut to its low 8 bits: the row is cleared in the current colours, then
// the entry line is written in 3 on 14 with no line end. An index that names
// no entry (outside 1..NB) draws nothing.
void SURLIGNAGE(std::int16_t index, std::int16_t prompt_row, const TABMENU& menu);

// Draws entry index plain on the same row, as the menu first drew it: row
// cleared, entry line as a menu line, line end included. An index that names
// no entry draws nothing.
void DESURLIGNAGE(std::int16_t index, std::int16_t prompt_row, const TABMENU& menu);

}  // namespace tavrel::menu_detail
