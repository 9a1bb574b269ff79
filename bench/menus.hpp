// The menus the benchmarks draw: a title and entries that each end with
// their number.
#pragma once

#include <tavrel/tavrel.hpp>

#include <cstdint>
#include <string_view>

namespace bench {

// count entries (at most 20), entry i being the entry text followed by i.
inline tavrel::TABMENU numbered_menu(std::string_view title, std::string_view entry,
                                     std::int16_t count) {
  tavrel::TABMENU menu;
  menu.TITRE = title;
  menu.NB = count;
  for (std::int16_t i = 1; i <= count; ++i) {
    menu.ITEM[i] = entry;
    menu.ITEM[i] += tavrel::INT2STR(i).view();
  }
  return menu;
}

}  // namespace bench
