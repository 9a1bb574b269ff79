// The test-support library's plain pieces (the clock, the report pipe) under the name the suites
// include; the whole library with its GoogleTest layer is "harness.hpp".
#pragma once

#include "support/common.hpp"
#include "support/report_pipe.hpp"
