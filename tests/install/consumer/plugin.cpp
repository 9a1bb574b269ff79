// A shared object built on the static tavrel libraries, as a plugin or
// another library would be; the loader opens it with dlopen.
#include <tavrel/tavrel.hpp>

#include <cstring>

extern "C" int tavrel_plugin_describe(char* out, int size) {
  const tavrel::Texte text = tavrel::Texte("tavrel plugin ") +
                             tavrel::INT2STR(tavrel::STR2INT("1000")) + tavrel::Texte(" ") +
                             tavrel::INT2STR(-2147483647 - 1);
  const std::string_view view = text.view();
  if (size <= 0 || view.size() >= static_cast<std::size_t>(size)) return -1;
  std::memcpy(out, view.data(), view.size());
  out[view.size()] = '\0';
  return static_cast<int>(view.size());
}
