// Built with the standard its build asks for (AT_LEAST: the least value of
// __cplusplus under it), with tavrel's headers included: tavrel takes the
// standard it is given, not one of its own.
#ifdef CONSOLE_ALONE
#include <tavrel/console.hpp>
#else
#include <tavrel/tavrel.hpp>
#endif

static_assert(__cplusplus >= AT_LEAST, "built with an older standard than the one asked for");

int main() {
  return 0;
}
