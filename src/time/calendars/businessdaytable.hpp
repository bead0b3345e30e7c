// The business days of one calendar rule from 1901 to 2199, one bit a day,
// so a business-day check is a lookup rather than a walk through the rules.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "time/date.hpp"

namespace jorvane::time {

// Each block of days is filled from the rule on its first lookup and never
// changes after; lookups from several threads are safe. Days outside the
// table are asked of the rule, so they behave as the rule does.
class BusinessDayTable {
 public:
  explicit BusinessDayTable(std::function<bool(Date)> rule) : rule_(std::move(rule)) {}
  BusinessDayTable(const BusinessDayTable&) = delete;
  BusinessDayTable& operator=(const BusinessDayTable&) = delete;

  [[nodiscard]] bool is_business_day(Date date) const {
    const auto offset = static_cast<std::uint32_t>(date.serial() - first_serial);
    if (offset >= day_count) return rule_(date);
    const std::uint32_t block = offset >> block_shift;
    if (!ready_[block].load(std::memory_order_acquire)) fill(block);
    return ((bits_[offset >> 6] >> (offset & 63U)) & 1U) != 0;
  }

  // The first and last days the table holds.
  static constexpr std::int32_t first_serial = detail::serial_from_civil(1901, 1, 1);
  static constexpr std::int32_t last_serial = detail::serial_from_civil(2199, 12, 31);

 private:
  static constexpr std::uint32_t day_count = static_cast<std::uint32_t>(last_serial - first_serial + 1);
  // 512 days a block: about a year and a half of rule evaluations on a first lookup.
  static constexpr std::uint32_t block_shift = 9;
  static constexpr std::uint32_t block_count = (day_count >> block_shift) + 1;
  static constexpr std::uint32_t word_count = block_count << (block_shift - 6);

  void fill(std::uint32_t block) const;

  std::function<bool(Date)> rule_;
  mutable std::mutex filling_;
  mutable std::array<std::atomic<bool>, block_count> ready_{};
  mutable std::array<std::uint64_t, word_count> bits_{};
};

// The tables of a kind's rule, one per market (a kind without markets has
// one), built on first use and kept for the life of the program.
template <class Kind, std::size_t Markets = 1>
[[nodiscard]] const BusinessDayTable& rule_table(std::size_t market = 0) {
  static const auto tables = []<std::size_t... M>(std::index_sequence<M...>) {
    return std::array<BusinessDayTable, Markets>{BusinessDayTable([](Date date) {
      if constexpr (Markets == 1) {
        return Kind().impl_is_business_day(date);
      } else {
        return Kind(static_cast<typename Kind::Market>(M)).impl_is_business_day(date);
      }
    })...};
  }(std::make_index_sequence<Markets>{});
  return tables[market];
}

}  // namespace jorvane::time
