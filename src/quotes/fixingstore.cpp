#include "quotes/fixingstore.hpp"

#include <fmt/format.h>

namespace jorvane::quotes {

using utils::JVError;
using utils::Result;

void FixingStore::add_fixing(const indices::MarketIndex& index, time::Date date, double value) {
  values_[index].insert_or_assign(date, value);
}

void FixingStore::add_index(const indices::MarketIndex& index) { values_.try_emplace(index); }

Result<std::reference_wrapper<const FixingStore::Series>> FixingStore::fixings(const indices::MarketIndex& index) const {
  const auto it = values_.find(index);
  if (it == values_.end()) {
    return std::unexpected(JVError::not_found(fmt::format("Index {} not found in fixings data.", index)));
  }
  return std::cref(it->second);
}

Result<double> FixingStore::fixing(const indices::MarketIndex& index, time::Date date) const {
  const Series& series = JV_TRY(fixings(index));
  const auto it = series.find(date);
  if (it == series.end()) {
    return std::unexpected(JVError::not_found(
        fmt::format("Fixings of index {} for date {} not found in fixings data.", index, date)));
  }
  return it->second;
}

}  // namespace jorvane::quotes
