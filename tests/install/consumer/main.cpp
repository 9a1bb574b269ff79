// Uses tavrel as any program would: no set-up call, one header.
#include <tavrel/tavrel.hpp>

int main() {
  const tavrel::Texte smallest = tavrel::INT2STR(-2147483647 - 1);
  if (smallest.view() != "-2147483648") return 1;
  // Waits for Enter, which the test types.
  tavrel::ECRIRE_MSG(tavrel::Texte("tavrel consumer ") + smallest);
  return 0;
}
