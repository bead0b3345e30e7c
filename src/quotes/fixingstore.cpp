/*
 * Keeps past index values as one date-ordered series per index and answers lookups by exact index
 * and date. A lookup goes through two levels, the index and then the date, and each level has its
 * own not-found error. The record reader first gathers the decoded entries in a local map and then
 * fills a store through the public add methods.
 */
#include "quotes/fixingstore.hpp"

#include <array>

#include <fmt/format.h>

#include "utils/record.hpp"

namespace jorvane::quotes {

using utils::JVError;
using utils::Result;

// A new index gets its series here, so add_index need not be called first.
void FixingStore::add_fixing(const indices::MarketIndex& index, time::Date date, double value) {
  values_[index].insert_or_assign(date, value);
}

void FixingStore::add_index(const indices::MarketIndex& index) { values_.try_emplace(index); }

// The reference points into the store and must not outlive it; fixings added later to the same
// index show through it.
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

namespace jorvane::utils::record {

namespace {

constexpr std::array<Field, 1> fixing_store_fields{Field{"values", true}};

ReadResult<indices::MarketIndex> index_of_key(const Input& map, std::string_view key) {
  const auto names = indices::unit_kind_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The position in the list is cast straight to the kind, so the names must stay in the order
    // of the Kind values.
    if (names[i] == key) return indices::MarketIndex(static_cast<indices::MarketIndex::Kind>(i));
  }
  return std::unexpected(map.key_error(fmt::format("unknown variant `{}`, expected {}", key, expected_list(names))));
}

// A date key that does not parse is named with its index.
ReadResult<quotes::FixingStore::Series> read_series(const Input& in, const indices::MarketIndex& index) {
  quotes::FixingStore::Series series;
  JV_CHECK(in.entries("a map", [&](std::string_view key, const Input& value) -> ReadResult<void> {
    const auto date = time::Date::from_str(key, "%Y-%m-%d");
    if (!date) {
      return std::unexpected(
          in.key_error(fmt::format("{}: '{}' given as a fixing date of {}", date.error().to_string(), key, index)));
    }
    series.insert_or_assign(*date, JV_TRY(Record<double>::read(value)));
    return {};
  }));
  return series;
}

}  // namespace

ReadResult<quotes::FixingStore> Record<quotes::FixingStore>::read(const Input& in) {
  std::unordered_map<indices::MarketIndex, quotes::FixingStore::Series> values;
  const StructSpec spec{"struct FixingStore", fixing_store_fields, true};
  JV_CHECK(read_struct(in, spec, [&](std::size_t, const Input& map) -> ReadResult<void> {
    return map.entries("a map", [&](std::string_view key, const Input& value) -> ReadResult<void> {
      indices::MarketIndex index = JV_TRY(index_of_key(map, key));
      auto series = JV_TRY(read_series(value, index));
      // A repeated index replaces the whole series: two entries with one date each leave just the
      // second date. The index is moved only now because read_series needs it for its messages.
      values.insert_or_assign(std::move(index), std::move(series));
      return {};
    });
  }));
  quotes::FixingStore store;
  for (const auto& [index, series] : values) {
    // Needed for an index with an empty series, which the inner loop would never add.
    store.add_index(index);
    for (const auto& [date, value] : series) store.add_fixing(index, date, value);
  }
  return store;
}

}  // namespace jorvane::utils::record
