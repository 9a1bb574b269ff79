// quiz: arithmetic questions against the clock, on tavrel. Escape leaves.
#include "quiz.hpp"

#include <tavrel/console.hpp>

int main() {
  tavrel::console::start({});
  quiz::run();
  tavrel::console::stop();
  return 0;
}
