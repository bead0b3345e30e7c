// The conventions of an overnight-index swap that a quote may override:
// seeded per overnight index and replaced field by field from the optional
// parts of an OIS quote identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <span>

#include "indices/marketindex.hpp"
#include "instruments/cashflows/floatingratecoupon.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "time/period.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// The date that stands for the swap as a curve pillar.
struct OisPillarDate {
  enum class Kind : std::uint8_t { LastRelevantDate = 0, MaturityDate = 1, CustomDate = 2 };
  Kind kind = Kind::LastRelevantDate;
  time::Date custom_date{};  // CustomDate only

  friend bool operator==(const OisPillarDate&, const OisPillarDate&) = default;
};

// Fields in the order of the identifier's optional parts (field 1 first).
struct OisConventions {
  static constexpr std::size_t field_count = 23;

  time::Frequency fixed_leg_frequency = time::Frequency::Annual;
  time::Frequency floating_leg_frequency = time::Frequency::Annual;
  std::int32_t settlement_lag = 2;  // business days, never negative
  std::int32_t payment_lag = 0;     // business days, never negative
  std::optional<time::DayCounter> fixed_leg_day_counter;  // absent: the index's
  std::optional<time::Calendar> settlement_calendar;      // absent: the index calendar, as the three below
  std::optional<time::Calendar> fixed_leg_calendar;
  std::optional<time::Calendar> floating_leg_calendar;
  std::optional<time::Calendar> payment_calendar;
  time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
  std::optional<time::BusinessDayConvention> termination_date_convention;  // absent: business_day_convention
  time::BusinessDayConvention payment_convention = time::BusinessDayConvention::Following;
  time::DateGenerationRule date_generation_rule = time::DateGenerationRule::Backward;
  std::optional<bool> end_of_month;       // absent: derived from the effective date
  std::optional<time::Period> forward_start;  // absent: 0 days
  std::optional<time::Date> first_date;
  std::optional<time::Date> next_to_last_date;
  // Fields 18 to 22, handed whole to every overnight coupon.
  OvernightConventions overnight{};
  OisPillarDate pillar_date{};

  // The defaults of an overnight index; only the two lags depend on it.
  [[nodiscard]] static OisConventions for_index(const indices::MarketIndex& index);

  // Replaces field n by the n-th text; empty texts keep their field. The
  // first bad text fails the whole call.
  [[nodiscard]] utils::Result<OisConventions> with_quote_fields(std::span<const std::string_view> fields) &&;
};

}  // namespace jorvane::instruments
