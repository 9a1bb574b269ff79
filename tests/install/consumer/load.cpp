// Opens the plugin named on the command line and prints what it says.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  using Describe = int (*)(char*, int);
  // POSIX guarantees that a function's address survives this conversion.
  auto describe = reinterpret_cast<Describe>(dlsym(plugin, "tavrel_plugin_describe"));
  if (describe == nullptr) {
    std::fprintf(stderr, "dlsym: %s\n", dlerror());
    return 1;
  }
  char text[256];
  if (describe(text, sizeof text) < 0) return 1;
  std::printf("%s\n", text);
  return dlclose(plugin) == 0 ? 0 : 1;
}
