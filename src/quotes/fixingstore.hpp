// Historical fixings of market indices: past data in plain numbers, looked
// up by exact date only. Callers that need another date (a lookback, the
// previous business day) work it out before they ask.
#pragma once

#include <functional>
#include <map>
#include <unordered_map>

#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::quotes {

class FixingStore {
 public:
  using Series = std::map<time::Date, double>;

  // Inserts or replaces the fixing of (index, date); the number is kept as given.
  void add_fixing(const indices::MarketIndex& index, time::Date date, double value);
  // Adds the index with no fixings when it is new (as a record may).
  void add_index(const indices::MarketIndex& index);

  // NotFound "Index {} not found in fixings data." for an index never added.
  [[nodiscard]] utils::Result<std::reference_wrapper<const Series>> fixings(const indices::MarketIndex& index) const;
  // The error of `fixings`, else NotFound "Fixings of index {} for date {} not found in fixings data.".
  [[nodiscard]] utils::Result<double> fixing(const indices::MarketIndex& index, time::Date date) const;

  [[nodiscard]] const std::unordered_map<indices::MarketIndex, Series>& values() const { return values_; }

 private:
  std::unordered_map<indices::MarketIndex, Series> values_;
};

}  // namespace jorvane::quotes

namespace jorvane::utils::record {
// {"values": {index name: {"YYYY-MM-DD": number}}}, read only; other keys are
// ignored, a repeated index or date key replaces the earlier one. A date key
// that does not parse is refused naming its text and its index.
template <>
struct Record<quotes::FixingStore> {
  static ReadResult<quotes::FixingStore> read(const Input& in);
};
}  // namespace jorvane::utils::record
