// Shared helpers of the cashflow and leg tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments::testing {

using time::Date;

inline Date d(int y, unsigned m, unsigned day) { return Date(y, m, day); }

inline std::size_t tape_length() {
  const auto* tape = ad::TapeHolder<ad::Fwd2>::current();
  return tape != nullptr ? tape->len() : 0;
}

// Each test that records does so on a fresh tape and leaves it empty.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    ad::Tape<>::rewind_to_init_fwd();
    ad::Tape<>::start_recording_fwd();
  }
  void TearDown() override {
    ad::Tape<>::stop_recording_fwd();
    ad::Tape<>::rewind_to_init_fwd();
  }
};

template <class T>
void expect_error(const utils::Result<T>& result, utils::ErrorKind kind, const std::string& message) {
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), kind);
  EXPECT_EQ(result.error().message(), message);
}

}  // namespace jorvane::instruments::testing
