// What the builders of calibration instruments share: the required fields of
// a quote's details with their messages, and the option kinds built inside
// the one dispatch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "indices/marketindex.hpp"
#include "indices/rateindex.hpp"
#include "quotes/calibrationinstrumenttype.hpp"
#include "quotes/quote.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::quotes::detail {

// The field, or ValueNotSet with the message.
template <class T>
[[nodiscard]] utils::Result<T> need(const std::optional<T>& field, std::string_view message) {
  if (!field) return std::unexpected(utils::JVError::value_not_set(std::string(message)));
  return *field;
}

// The market index, or ValueNotSet "Market index on {label}".
[[nodiscard]] inline utils::Result<indices::MarketIndex> need_index(const QuoteDetails& d, std::string_view label) {
  if (!d.market_index) return std::unexpected(utils::JVError::value_not_set(fmt::format("Market index on {}", label)));
  return *d.market_index;
}


// A tenor counted from a date: calendar arithmetic, no adjustment, no lag.
[[nodiscard]] inline time::Date after(time::Date from, const time::Period& tenor) { return from + tenor; }

[[nodiscard]] utils::Result<CalibrationInstrumentType> build_cap_floor(const QuoteDetails& d, time::Date reference,
                                                                       double value);
[[nodiscard]] utils::Result<CalibrationInstrumentType> build_caplet_floorlet(const QuoteDetails& d,
                                                                             time::Date reference);
[[nodiscard]] utils::Result<CalibrationInstrumentType> build_swaption(const QuoteDetails& d, time::Date reference,
                                                                      double value);

}  // namespace jorvane::quotes::detail
