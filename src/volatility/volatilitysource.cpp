/*
 * Provides piecewise-constant volatility over time and derives it from Black volatilities. The
 * bootstrap resolves the calibration identifiers, looks up one volatility per pillar in a built
 * surface or cube, converts the expiries to times and sorts the pairs. The strip then turns
 * differences of total variance into forward volatilities, and create checks the resulting knots
 * before an object exists. The strip needs its input sorted by time, which is why the sort comes
 * first.
 */
#include "volatility/volatilitysource.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "quotes/quote.hpp"
#include "utils/json.hpp"
#include "volatility/types/volatilitycube.hpp"
#include "volatility/types/volatilitysurface.hpp"

namespace jorvane::volatility {

namespace {

using utils::JVError;

// Forward variances within this fraction of the total variance are rounding
// of a flat total variance, not a falling one.
constexpr double kFlatVarianceTolerance = 1e-14;

std::string number(double x) { return utils::json::debug_number(x); }

// Refuses what a Black strip cannot read: Normal vols, and a moneyness grid,
// which an absolute strike cannot be placed on without a forward.
template <class Object>
utils::Result<void> check_black_strike_grid(const Object& object, std::string_view word,
                                            const indices::MarketIndex& index) {
  if (object.volatility_type() == VolatilityType::Normal) {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "Black term-vol bootstrap requires a Black (lognormal) {}, but the {} for {} is Normal", word, word, index)));
  }
  if (object.smile_grid() == SmileGrid::Moneyness) {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "Black term-vol bootstrap reads absolute strikes, but the {} for {} is a moneyness grid", word, index)));
  }
  return {};
}

}  // namespace

utils::Result<PiecewiseConstantVolatility> PiecewiseConstantVolatility::create(std::vector<Knot> schedule) {
  if (schedule.empty()) {
    return std::unexpected(JVError::invalid_value("PiecewiseConstantVolatility: schedule cannot be empty"));
  }
  for (std::size_t i = 1; i < schedule.size(); ++i) {
    // Written as a negated comparison so that a NaN time is refused along with equal and falling
    // ones.
    if (!(schedule[i].first > schedule[i - 1].first)) {
      return std::unexpected(
          JVError::invalid_value("PiecewiseConstantVolatility: schedule times must be strictly increasing"));
    }
  }
  return PiecewiseConstantVolatility(std::move(schedule));
}

utils::Result<double> PiecewiseConstantVolatility::vol(double t) const {
  // Finds the first knot strictly after t, so a time that falls on a knot takes that knot's
  // volatility. With knots (0, 0.2) and (1, 0.3), t = 1 finds no later knot and the one before the
  // end gives 0.3. The schedule is never empty, so a match with begin is a real knot.
  const auto later = std::find_if(schedule_.begin(), schedule_.end(), [t](const Knot& k) { return k.first > t; });
  if (later == schedule_.begin()) return later->second;
  return std::prev(later)->second;
}

utils::Result<double> PiecewiseConstantVolatility::integrated_variance(double from, double to) const {
  if (!(from <= to)) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("Variance interval needs from <= to, got ({}, {}]", number(from), number(to))));
  }
  // Piece k holds sigma_k on [t_k, t_{k+1}); the first piece reaches back
  // before t_0 and the last one on without end.
  const std::size_t n = schedule_.size();
  double total = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    // Clips the interval to each piece and skips those it does not touch. With knots (0, 0.2) and
    // (1, 0.3), the interval from 0.5 to 2 gives 0.04 * 0.5 + 0.09 * 1 = 0.11.
    const double lo = k == 0 ? from : std::max(from, schedule_[k].first);
    const double hi = k + 1 == n ? to : std::min(to, schedule_[k + 1].first);
    if (hi > lo) total += schedule_[k].second * schedule_[k].second * (hi - lo);
  }
  return total;
}

// Total variance t v^2 must not fall from one expiry to the next, and its increase over the
// interval sets the forward volatility there. For (1, 0.2) and (2, 0.3) the total variances are
// 0.04 and 0.18, so the knots are (0, 0.2) and (1, sqrt(0.14)), about 0.374. For (1, 0.3) and (2,
// 0.2) they are 0.09 and 0.08, which is refused.
utils::Result<std::vector<PiecewiseConstantVolatility::Knot>> strip_forward_variances(
    const std::vector<std::pair<double, double>>& black_volatilities) {
  std::vector<PiecewiseConstantVolatility::Knot> knots;
  knots.reserve(black_volatilities.size());
  double t_prev = 0.0;
  double w_prev = 0.0;
  for (const auto& [t, v] : black_volatilities) {
    const double dt = t - t_prev;
    // Guards the division by dt below. It also stops unsorted input and a first time that is not
    // after 0.
    if (!(dt > 0.0)) {
      return std::unexpected(JVError::invalid_value(fmt::format("Duplicate calibration expiry at t = {}", number(t))));
    }
    const double w = t * v * v;
    double f = w - w_prev;
    // Must come before the sign test: a flat total variance can round to a tiny negative
    // difference, which would otherwise be reported as an error.
    if (std::fabs(f) <= kFlatVarianceTolerance * w) f = 0.0;
    if (f < 0.0) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Negative forward variance {} on ({}, {}]", number(f), number(t_prev), number(t))));
    }
    // The knot sits at the start of its interval, so the last expiry gets no knot of its own and
    // the last volatility carries on beyond it.
    knots.emplace_back(t_prev, std::sqrt(f / dt));
    t_prev = t;
    w_prev = w;
  }
  return knots;
}

utils::Result<PiecewiseConstantVolatility> bootstrap_black_term_volatility(
    const ModelCalibrationConfiguration& configuration, const core::marketdatahandling::ConstructedElementStore& store,
    time::Date evaluation_date, time::DayCounter day_counter) {
  const std::vector<std::string> ids = JV_TRY(configuration.resolve_instrument_ids(store));
  const CalibrationBasket& basket = configuration.calibration_basket;
  const CalibrationSource& source = configuration.source;

  std::vector<std::pair<double, double>> pillars;
  // Filled when the basket sets a strike, since quotes that differ only in their own strike would
  // then repeat the same lookup. The tenor is part of the key, so cube quotes with one expiry and
  // two tenors both remain and the strip refuses their equal times.
  std::set<std::pair<time::Period, std::optional<time::Period>>> seen;
  for (const std::string& id : ids) {
    const quotes::QuoteDetails details = JV_TRY(quotes::QuoteDetails::parse(id, '_'));
    if (details.volatility_type == VolatilityType::Normal) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Black term-vol bootstrap requires Black (lognormal) vols, got a Normal quote: {}", id)));
    }
    if (!details.option_expiry) {
      return std::unexpected(JVError::invalid_value(fmt::format("Calibration quote {} has no option expiry", id)));
    }
    const time::Period expiry = *details.option_expiry;
    // Under a basket strike rule the first quote of each pillar stands for it.
    if (basket.strike && !seen.emplace(expiry, details.tenor).second) continue;

    // The basket's strike takes precedence over the quote's own. Without a basket strike, two
    // quotes of one expiry at different strikes both become pillars and fail in the strip as
    // duplicates.
    const std::optional<Strike> rule = basket.strike ? basket.strike : details.strike;
    if (!rule || rule->kind() != Strike::Kind::Absolute) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Black term-vol bootstrap requires absolute strikes (no forward curve available to resolve "
                      "moneyness), got {} for {}",
                      debug_string(rule), id)));
    }
    const double strike = *rule->value();

    double volatility = 0.0;
    if (source.kind == CalibrationSource::Kind::Cube) {
      if (!details.tenor) {
        return std::unexpected(
            JVError::invalid_value(fmt::format("Calibration quote {} has no tenor (required for cube lookup)", id)));
      }
      const auto cube = JV_TRY(source.cube_element(store))->cube();
      // The quote's identifier says nothing about the grid it is read from, so the object's own
      // volatility type and smile grid are checked as well, before the lookup.
      JV_CHECK(check_black_strike_grid(*cube, "cube", source.market_index));
      // The pillar volatility is read from the built object at the chosen strike, not from the
      // quote, and value() keeps the plain number.
      volatility = JV_TRY(cube->volatility_from_period(expiry, *details.tenor, strike)).value();
    } else {
      const auto surface = JV_TRY(source.surface_element(store))->surface();
      JV_CHECK(check_black_strike_grid(*surface, "surface", source.market_index));
      volatility = JV_TRY(surface->volatility_from_period(expiry, strike)).value();
    }

    // Adding the period to the evaluation date gives a calendar date, so the time depends on both
    // that date and the day counter.
    const double t = day_counter.year_fraction(evaluation_date, evaluation_date + expiry);
    if (!(t > 0.0)) {
      return std::unexpected(
          JVError::invalid_value(fmt::format("Calibration quote {} has non-positive expiry {}", id, number(t))));
    }
    pillars.emplace_back(t, volatility);
  }

  // Stable under the total order, so equal times keep their reading order.
  std::stable_sort(pillars.begin(), pillars.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  // With no identifiers there are no pillars and no knots, and create then reports the empty
  // schedule.
  return PiecewiseConstantVolatility::create(JV_TRY(strip_forward_variances(pillars)));
}

}  // namespace jorvane::volatility
