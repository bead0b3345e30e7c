/*
 * Looks up a payment date in a sorted vector by a packed 64-bit key, and calls `make` only on a
 * miss.
 */
#include "instruments/rates/oisdatememo.hpp"

#include <algorithm>

namespace jorvane::instruments {

utils::Result<time::Date> OisDateMemo::payment(std::uint8_t index_kind, std::int32_t lag,
                                               time::BusinessDayConvention convention, time::Date end,
                                               utils::FunctionRef<utils::Result<time::Date>()> make) {
  // A lag beyond 16 bits does not share the key's room; such swaps are not memoised.
  if (lag < 0 || lag > 0xffff) return make();
  // From the top: 8 bits of index kind, 8 of convention, 16 of lag, 32 of end date. Casting the
  // serial to unsigned first stops a negative one from spreading into the upper fields.
  const std::uint64_t key = std::uint64_t{index_kind} << 56 | std::uint64_t{static_cast<std::uint8_t>(convention)} << 48 |
                            std::uint64_t{static_cast<std::uint32_t>(lag)} << 32 |
                            static_cast<std::uint32_t>(end.serial());
  const auto at = std::lower_bound(dates_.begin(), dates_.end(), key,
                                   [](const auto& entry, std::uint64_t k) { return entry.first < k; });
  if (at != dates_.end() && at->first == key) return at->second;
  const time::Date made = JV_TRY(make());
  // Inserting at the lower bound keeps the order the search needs; `make` must not add entries
  // itself, as `at` would then be stale.
  dates_.insert(at, {key, made});
  return made;
}

}  // namespace jorvane::instruments
