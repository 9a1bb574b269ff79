// A test program whose first test runs out of keys, on purpose: run by
// KeysRunningOut in screen_only_test.cpp, which reads its report. Not a test
// of its own.
#include "screen_only_fixture.hpp"

#include <tavrel/console.hpp>
#include <tavrel/tavrel.hpp>

#include <gtest/gtest.h>

namespace {

using RunningOut = ScreenOnly;

TEST_F(RunningOut, GivesTooFewKeys) {
  tavrel::console::give_keys("12");
  tavrel::SAISIR_NOMBRE();  // no Enter given
}

TEST_F(RunningOut, LaterTestsStillRun) {
  tavrel::console::give_keys("5\r");
  EXPECT_EQ(tavrel::SAISIR_NOMBRE(), "5");
}

}  // namespace
