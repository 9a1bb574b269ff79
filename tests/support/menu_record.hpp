// A menu record from its title and entries, for the tests that run a menu
// (header only: the program built without exceptions takes it too).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include <tavrel/tavrel.hpp>

namespace test_support {

inline tavrel::TABMENU menu_of(std::string_view title,
                               std::initializer_list<std::string_view> entries) {
  tavrel::TABMENU menu;
  menu.TITRE = title;
  for (const std::string_view entry : entries) {
    ++menu.NB;
    menu.ITEM[menu.NB] = entry;
  }
  return menu;
}

}  // namespace test_support
