// The fixture of the in-process screen tests: each test runs on a console
// started on its remembered screen alone (80 by 25, the clock at 0, no key
// given) and stopped after it.
#pragma once

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

class ScreenOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    tavrel::console::Options options;
    options.screen_only = true;
    tavrel::console::start(options);
  }
  void TearDown() override { tavrel::console::stop(); }
};
