#include "utils/function_ref.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::utils::FunctionRef;

int twice(int x) { return 2 * x; }
int thrice(int x) { return 3 * x; }

int apply(FunctionRef<int(int)> f, int x) { return f(x); }

TEST(FunctionRef, CallsPlainFunctionsAndFunctionPointers) {
  EXPECT_EQ(apply(twice, 5), 10);
  EXPECT_EQ(apply(&twice, 5), 10);
  int (*pointer)(int) = &thrice;
  EXPECT_EQ(apply(pointer, 5), 15);
  int (*const const_pointer)(int) = &twice;
  EXPECT_EQ(apply(const_pointer, 5), 10);

  // Built from a temporary `&fn`, the reference still holds the function itself.
  const FunctionRef<int(int)> held = &thrice;
  EXPECT_EQ(held(4), 12);
  // Rebinding the pointer it was made from does not change the target.
  FunctionRef<int(int)> from_variable = pointer;
  pointer = &twice;
  EXPECT_EQ(from_variable(4), 12);
}

TEST(FunctionRef, CallsLambdasByReference) {
  int calls = 0;
  auto counting = [&calls](int x) {
    ++calls;
    return x + calls;
  };
  EXPECT_EQ(apply(counting, 10), 11);
  EXPECT_EQ(apply(counting, 10), 12);
  EXPECT_EQ(calls, 2);

  const auto constant = [](int) { return 7; };
  EXPECT_EQ(apply(constant, 0), 7);
}

TEST(FunctionRef, ConvertsArgumentsAndResults) {
  // The callee's result converts to the signature's; a void signature drops it.
  const FunctionRef<long(int)> widened = twice;
  EXPECT_EQ(widened(21), 42L);
  int seen = 0;
  auto record = [&seen](int x) {
    seen = x;
    return std::string("ignored");
  };
  const FunctionRef<void(int)> dropped = record;
  dropped(9);
  EXPECT_EQ(seen, 9);

  // Move-only arguments are passed through, not copied.
  auto take = [](std::unique_ptr<int> p) { return *p; };
  const FunctionRef<int(std::unique_ptr<int>)> taking = take;
  EXPECT_EQ(taking(std::make_unique<int>(3)), 3);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
