// Test helper: a table-store call a test relies on must succeed.
//
//   MUST(t->goTop());
//
// A failed call throws, which QtTest and GoogleTest both report as a failure
// of the running test, naming the call and the store's message.
#pragma once

#include <stdexcept>
#include <string>

#include "xbase/status.h"

namespace lumivel::testing {

inline void mustSucceed(const xbase::Status& s, const char* call, const char* file, int line) {
  if (!s.ok())
    throw std::runtime_error(std::string(file) + ":" + std::to_string(line) + ": " + call +
                             " failed: " + s.toString());
}

}  // namespace lumivel::testing

#define MUST(call) ::lumivel::testing::mustSucceed((call), #call, __FILE__, __LINE__)
