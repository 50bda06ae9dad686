#pragma once

#include <gtest/gtest.h>

#include <source_location>

#include "platform/run_error.h"

namespace brackwen::test_support {

// Runs `action`, which must throw, and gives back the error. When it does
// not throw, the test fails at the caller's line and a blank error (code 0)
// comes back.
template <typename Action>
RuntimeError ErrorOf(Action action,
                     std::source_location where = std::source_location::current()) {
  try {
    action();
  } catch (const RuntimeError& e) {
    return e;
  }
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "no error";
  return RuntimeError(0, Site{}, "");
}

}  // namespace brackwen::test_support
