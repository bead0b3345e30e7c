/*
 * Turns the collected inputs into a CapFloor in one pass. The required inputs are read first,
 * defaults fill the rest, a schedule is generated between the two dates, and each pair of
 * neighbouring schedule dates becomes one caplet or floorlet. The first error ends the build and
 * is returned. Since build moves the identifier, index and calendar out of the builder, a builder
 * serves for one build.
 */
#include "instruments/rates/makecapfloor.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "instruments/detail/inputchecks.hpp"
#include "time/schedule.hpp"

namespace jorvane::instruments {

using utils::check_set;
using utils::required;

utils::Result<CapFloor> MakeCapFloor::build() && {
  JV_CHECK(check_set(notional_, "Notional"));
  const time::Date start = JV_TRY(required(start_date_, "Start date"));
  const time::Date maturity = JV_TRY(required(maturity_date_, "Maturity date"));
  const double strike = JV_TRY(required(strike_, "Strike"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  indices::MarketIndex index = JV_TRY(required(std::move(market_index_), "Market index"));
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  const CapFloorType type = JV_TRY(required(cap_floor_type_, "CapFloorType"));

  const time::Frequency frequency = frequency_.value_or(time::Frequency::Quarterly);
  JV_CHECK(detail::check_schedule_frequency(frequency, "CapFloor frequency"));
  const auto convention = business_day_convention_.value_or(time::BusinessDayConvention::ModifiedFollowing);
  const time::Schedule schedule = JV_TRY(time::MakeSchedule(start, maturity)
                                             .with_frequency(frequency)
                                             .with_calendar(std::move(calendar_).value_or(time::Calendar()))
                                             .with_convention(convention)
                                             .with_termination_date_convention(convention)
                                             .with_rule(date_generation_rule_.value_or(time::DateGenerationRule::Backward))
                                             .with_end_of_month(end_of_month_.value_or(false))
                                             .build());
  const std::vector<time::Date>& dates = schedule.dates();
  // n dates make n - 1 periods, so two dates are the least that give a caplet. The check also
  // keeps dates.size() - 1 below from wrapping around on an empty vector.
  if (dates.size() < 2) {
    return std::unexpected(utils::JVError::invalid_value("CapFloor schedule must have at least two dates"));
  }

  const auto payoff = type == CapFloorType::Cap ? CapletFloorletType::Caplet : CapletFloorletType::Floorlet;
  const auto absolute = volatility::Strike::absolute(strike);
  std::vector<CapletFloorlet> caplets;
  caplets.reserve(dates.size() - 1);
  // Three dates d0, d1, d2 give two caplets, d0 to d1 and d1 to d2, with the period dates written
  // into each name after the cap's identifier.
  for (std::size_t i = 1; i < dates.size(); ++i) {
    // Fixed on the first day of its period, without lag, and paid on its last.
    caplets.emplace_back(fmt::format("{}:{}-{}", identifier, dates[i - 1], dates[i]), dates[i - 1], dates[i - 1],
                         dates[i], dates[i], absolute, currency, index, payoff);
  }
  // Identifier and index are moved only now because every caplet above reads them. The cap's first
  // and last dates come from the generated schedule, so they can differ from the inputs where the
  // convention moves them.
  return CapFloor(absolute, std::move(identifier), std::move(caplets), std::move(index), dates.front(), dates.back(),
                  type, currency);
}

}  // namespace jorvane::instruments
