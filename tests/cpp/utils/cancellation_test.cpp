// The cancellation poll: the host's check is asked at most every few
// milliseconds, its answer sticks until cleared, and no check means no stop.
#include "utils/cancellation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace jorvane::utils {
namespace {
namespace JORVANE_THIS_FILE {

int cancellation_asked = 0;
bool cancellation_answer = false;
bool counting_cancellation_check() {
  ++cancellation_asked;
  return cancellation_answer;
}

// Polls until the check has been asked once more (the poll skips the check
// inside its interval), at most for a second.
Result<void> poll_until_asked() {
  const int before = cancellation_asked;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  Result<void> polled;
  while (cancellation_asked == before && std::chrono::steady_clock::now() < end) {
    polled = poll_cancellation();
    if (cancellation_asked == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return polled;
}

TEST(Cancellation, PollAsksTheInstalledCheckAndSticks) {
  set_cancellation_check(nullptr);
  EXPECT_TRUE(poll_cancellation());

  set_cancellation_check(&counting_cancellation_check);
  cancellation_answer = false;
  EXPECT_TRUE(poll_until_asked());
  // Polled again at once: inside the interval the check is not asked.
  const int asked = cancellation_asked;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(poll_cancellation());
  EXPECT_LE(cancellation_asked, asked + 1);

  cancellation_answer = true;
  const auto stopped = poll_until_asked();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().to_string(), "Evaluation error: valuation interrupted");
  // The stop sticks without asking again, even once the host says go on.
  cancellation_answer = false;
  const int when_stopped = cancellation_asked;
  EXPECT_FALSE(poll_cancellation());
  EXPECT_EQ(cancellation_asked, when_stopped);

  clear_cancellation();
  EXPECT_TRUE(poll_until_asked());
  set_cancellation_check(nullptr);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::utils
