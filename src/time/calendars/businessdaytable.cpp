/*
 * Evaluates the rule for one block of days under a lock and sets the ready flag last, so a reader
 * that sees the flag also sees the bits.
 */
#include "time/calendars/businessdaytable.hpp"

#include <algorithm>

namespace jorvane::time {

void BusinessDayTable::fill(std::uint32_t block) const {
  const std::lock_guard lock(filling_);
  // Another thread may have filled the block while this one waited.
  if (ready_[block].load(std::memory_order_relaxed)) return;
  const std::uint32_t begin = block << block_shift;
  const std::uint32_t end = std::min(day_count, begin + (1U << block_shift));
  for (std::uint32_t offset = begin; offset < end; ++offset) {
    const Date date = *Date::from_serial(std::int64_t{first_serial} + offset);
    if (rule_(date)) bits_[offset >> 6] |= std::uint64_t{1} << (offset & 63U);
  }
  ready_[block].store(true, std::memory_order_release);
}

}  // namespace jorvane::time
