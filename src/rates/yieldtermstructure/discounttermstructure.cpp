/*
 * Answers discount-factor and forward queries from factors at pillar dates. Input goes through
 * check, which sorts and validates it, and then into a constructor that tests nothing itself.
 * Dates after the reference become times under the day counter and meet the time queries in
 * at_time, which reads the interpolation grid. The Dual curve adds optional quote values, labels
 * and sensitivity rows. With values and rows present, put_pillars_on_tape sets up a recording on
 * the factors, and swept_adjoints, called after the sweep, carries their adjoints over to the
 * quotes.
 */
#include "rates/yieldtermstructure/discounttermstructure.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

#include <fmt/format.h>

#include "math/interpolation/detail/pillars.hpp"
#include "rates/yieldtermstructure/detail/impliedforward.hpp"
#include "rates/interestrate.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"

namespace jorvane::rates {

namespace {

using utils::JVError;
using utils::Result;

using detail::exactly_one;

constexpr const char* kNegativeTime = "Time must be non-negative";

}  // namespace

template <ad::Scalar T>
Result<typename DiscountCurveBase<T>::Checked> DiscountCurveBase<T>::check(std::vector<time::Date> dates,
                                                                          std::vector<T> factors,
                                                                          time::DayCounter day_counter,
                                                                          bool enable_extrapolation) {
  // Has to come before the sort, which uses positions taken from dates to index both vectors.
  if (dates.size() != factors.size()) {
    return std::unexpected(JVError::invalid_value("Dates and discount_factors need to have the same size"));
  }
  if (dates.empty()) return std::unexpected(JVError::invalid_value("Dates and discount_factors cannot be empty"));

  // A stable sort of the pairs by date.
  std::vector<std::size_t> order(dates.size());
  // Positions are sorted instead of the data, so one permutation moves dates and factors together:
  // dates March, January, February give the order 1, 2, 0.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return dates[a] < dates[b]; });
  Checked out;
  out.dates.reserve(dates.size());
  out.factors.reserve(dates.size());
  for (std::size_t i : order) {
    out.dates.push_back(dates[i]);
    out.factors.push_back(std::move(factors[i]));
  }

  // After the sort equal dates are neighbours, so comparing each date with the one before finds
  // any duplicate.
  for (std::size_t i = 1; i < out.dates.size(); ++i) {
    if (out.dates[i] == out.dates[i - 1]) return std::unexpected(JVError::invalid_value("Pillar dates need to be distinct"));
  }
  // Applies to the factor of the earliest date, whatever its place in the input, and therefore has
  // to follow the sort.
  JV_CHECK(detail::check_first_factor(ad::value(out.factors.front())));
  JV_CHECK(detail::check_extrapolation(out.dates.size(), enable_extrapolation));
  // Times count from the first sorted date, which is also what reference_date returns; the queries
  // measure from the same origin.
  out.times.reserve(out.dates.size());
  for (const time::Date& d : out.dates)
    out.times.push_back(JV_TRY(day_counter.try_year_fraction(out.dates.front(), d)));
  // Equal times of distinct dates (possible under Thirty360) are refused here.
  JV_CHECK(detail::check_pillar_times(out.times));
  return out;
}

// Takes the pillars as they come, without tests of its own, so they have to be the result of
// check.
template <ad::Scalar T>
DiscountCurveBase<T>::DiscountCurveBase(Checked pillars, time::DayCounter day_counter,
                                        math::Interpolator interpolator, bool enable_extrapolation)
    : dates_(std::move(pillars.dates)),
      grid_(std::move(pillars.times), std::move(pillars.factors), interpolator),
      day_counter_(day_counter),
      enable_extrapolation_(enable_extrapolation) {}

template <ad::Scalar T>
Result<T> DiscountCurveBase<T>::at_time(double t) const {
  // Checked here rather than left to the interpolator, which refuses a single
  // pillar before it looks at the range.
  if (!enable_extrapolation_ && t > grid_.times().back()) {
    return std::unexpected(JVError::interpolation(math::detail::kOutsideRange));
  }
  // Times before the reference are not tested here; the callers refuse them first.
  return grid_.at(t, enable_extrapolation_);
}

template <ad::Scalar T>
Result<T> DiscountCurveBase<T>::discount_factor(time::Date date) const {
  const time::Date reference = reference_date();
  // Dates are compared before a year fraction is taken, so the caller gets an error that names
  // both dates.
  if (date < reference) {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "Date needs to be greater than reference date: {} is before {}", date.to_string(), reference.to_string())));
  }
  // Answered without the grid, so a curve with a single pillar still has a factor at its reference
  // date.
  if (date == reference) return exactly_one<T>();
  return at_time(JV_TRY(day_counter_.try_year_fraction(reference, date)));
}

template <ad::Scalar T>
Result<T> DiscountCurveBase<T>::forward_rate(time::Date start, time::Date end, const RateDefinition& definition) const {
  // Both factors come from discount_factor, so a start or end before the reference date, or beyond
  // the last pillar without extrapolation, fails here with that error.
  const T d1 = JV_TRY(discount_factor(start));
  const T d2 = JV_TRY(discount_factor(end));
  return forward_rate_from_factors(d1, d2, start, end, definition);
}

template <ad::Scalar T>
Result<T> DiscountCurveBase<T>::forward_rate_from_factors(const T& d1, const T& d2, time::Date start, time::Date end,
                                                          const RateDefinition& definition) {
  // The test below compares the literal message text: if the rate class words its error
  // differently, the error passes through without the two dates.
  auto forward = detail::implied_forward(d1, d2, start, end, definition);
  // The rate's own text says only that the period is empty or reversed; name it.
  if (!forward && forward.error().message() == "Positive time required") {
    return std::unexpected(JVError::invalid_value(
        fmt::format("Positive time required: forward from {} to {}", start.to_string(), end.to_string())));
  }
  return forward;
}

template <ad::Scalar T>
std::vector<std::pair<time::Date, T>> DiscountCurveBase<T>::nodes() const {
  std::vector<std::pair<time::Date, T>> out;
  out.reserve(dates_.size());
  for (std::size_t i = 0; i < dates_.size(); ++i) out.emplace_back(dates_[i], grid_.factors()[i]);
  return out;
}

template <ad::Scalar T>
Result<T> DiscountCurveBase<T>::discount_factor_from_time(double t) const {
  if (t < 0.0) return std::unexpected(JVError::invalid_value(kNegativeTime));
  // Time zero skips the grid just as the reference date does in discount_factor, so both routes
  // agree there exactly.
  if (t == 0.0) return exactly_one<T>();
  return at_time(t);
}

template <ad::Scalar T>
Result<T> DiscountCurveBase<T>::forward_rate_from_time(double t1, double t2) const {
  // Times closer than 1e-10 would divide by almost nothing, so the rate is taken over a step of
  // 1e-6 from t1 instead: t1 = t2 = 1 reads the factors at 1 and 1.000001. At the last pillar this
  // step leaves the range, and without extrapolation the call returns an error.
  const bool degenerate = std::abs(t2 - t1) < 1e-10;
  const double delta = degenerate ? 1e-6 : t2 - t1;
  if (degenerate) t2 = t1 + 1e-6;
  if (t1 < 0.0) return std::unexpected(JVError::invalid_value(kNegativeTime));
  const T d1 = t1 == 0.0 ? exactly_one<T>() : JV_TRY(at_time(t1));
  if (t2 < 0.0) return std::unexpected(JVError::invalid_value(kNegativeTime));
  const T d2 = t2 == 0.0 ? exactly_one<T>() : JV_TRY(at_time(t2));
  // A simple rate, with no day counter or compounding definition involved: factors 0.98 and 0.96
  // half a year apart give (1.020833 - 1) / 0.5, about 0.0417. Reversed times are accepted; delta
  // is then negative.
  const T rate = (d1 / d2 - 1.0) / delta;
  return rate;
}

// Provides the definitions that the extern template declarations in the header promise to other
// translation units.
#define JV_INSTANCES(S) template class DiscountCurveBase<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

Result<DiscountTermStructure<double>> DiscountTermStructure<double>::create(std::vector<time::Date> dates,
                                                                            std::vector<double> discount_factors,
                                                                            time::DayCounter day_counter,
                                                                            math::Interpolator interpolator,
                                                                            bool enable_extrapolation) {
  // The input vectors are moved into check, so from here on only the sorted copy in pillars may be
  // used.
  Checked pillars = JV_TRY(check(std::move(dates), std::move(discount_factors), day_counter, enable_extrapolation));
  return DiscountTermStructure(std::move(pillars), day_counter, interpolator, enable_extrapolation);
}

using DualCurve = DiscountTermStructure<ad::Dual>;

Result<DualCurve> DualCurve::create(std::vector<time::Date> dates, std::vector<ad::Dual> discount_factors,
                                    time::DayCounter day_counter, math::Interpolator interpolator,
                                    bool enable_extrapolation) {
  Checked pillars = JV_TRY(check(std::move(dates), std::move(discount_factors), day_counter, enable_extrapolation));
  return DualCurve(std::move(pillars), day_counter, interpolator, enable_extrapolation);
}

// Callable on an rvalue only: on success the curve moves into the result, while a refused call
// returns before anything is changed. Labels that are already attached fix the number of values.
Result<DualCurve> DualCurve::with_pillar_values(std::vector<ad::Dual> values) && {
  if (labels_ && labels_->size() != values.size()) {
    return std::unexpected(JVError::invalid_value("Pillar values need to have the same size as pillar labels"));
  }
  if (values.empty()) return std::unexpected(JVError::invalid_value("Pillar values cannot be empty"));
  values_ = std::move(values);
  return std::move(*this);
}

Result<DualCurve> DualCurve::with_pillar_labels(std::vector<std::string> labels) && {
  // Labels name the numbers that pillars exposes: the quote values if attached, otherwise the
  // factors. That makes the order matter: with 5 factors and 4 quotes, attaching the values first
  // lets 4 labels pass, whereas labels attached first would have to number 5 and the 4 values
  // would then be refused.
  const std::size_t expected = values_ ? values_->size() : discount_factors().size();
  if (labels.size() != expected) {
    return std::unexpected(
        JVError::invalid_value("Pillar labels need to have the same size as the exposed pillar values"));
  }
  labels_ = std::move(labels);
  return std::move(*this);
}

// The shape of the rows is not checked here; put_pillars_on_tape tests their number and
// swept_adjoints their length, and both abandon on a mismatch.
DualCurve DualCurve::with_ift_sensitivities(std::vector<Row> rows) && {
  sensitivities_ = std::move(rows);
  return std::move(*this);
}

// Without labels there are no pillars, even if quote values are attached. The numbers are handed
// over by reference to the curve's own storage, in label order.
std::optional<std::vector<core::Pillar<ad::Dual>>> DualCurve::pillars() const {
  if (!labels_) return std::nullopt;
  const std::vector<ad::Dual>& numbers = values_ ? *values_ : discount_factors();
  const std::size_t n = std::min(labels_->size(), numbers.size());
  std::vector<core::Pillar<ad::Dual>> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back((*labels_)[i], std::cref(numbers[i]));
  return out;
}

std::optional<std::span<const DualCurve::Row>> DualCurve::ift_sensitivities() const {
  if (!sensitivities_) return std::nullopt;
  // The span borrows the rows, so it is valid only while this curve lives and its rows are not
  // replaced.
  return std::span<const Row>(*sensitivities_);
}

// Selects the inputs of the next recording. Its condition has to stay the same as the one in
// swept_adjoints, which relies on the factors being the inputs whenever both values and rows are
// present.
void DualCurve::put_pillars_on_tape() {
  if (!values_ || !sensitivities_) {
    for (ad::Dual& v : values_ ? *values_ : grid().factors_for_update()) v.put_on_tape();
    return;
  }
  // The factors are the tape inputs; their adjoints reach the pillar values
  // through the rows after the sweep (swept_adjoints), which spares the tape
  // a statement of every factor on every pillar.
  std::vector<ad::Dual>& factors = grid().factors_for_update();
  // The first factor is fixed and has no row, so 5 factors need exactly 4 rows.
  if (sensitivities_->size() + 1 != factors.size()) utils::abandon("Sensitivity rows do not match the discount factors");
  // The factor at the reference date does not depend on the quotes, so it takes no part in the
  // sweep.
  factors[0] = ad::Dual::constant(1.0);
  // Rebuilding each factor from its number alone keeps the value but drops its link to the
  // calculation that produced it.
  for (std::size_t k = 1; k < factors.size(); ++k) factors[k] = ad::Dual(factors[k].value());
  // No node of an earlier recording stays on the pillar values, where a
  // reader of their own adjoints could find another number's slot.
  for (ad::Dual& v : *values_) v = ad::Dual::constant(v.fwd());
}

Result<std::optional<std::vector<double>>> DualCurve::swept_adjoints() const {
  // An empty optional is not an error: in this case put_pillars_on_tape made the quote values or
  // the factors inputs themselves, and there is nothing to carry over.
  if (!values_ || !sensitivities_) return std::nullopt;
  const std::vector<ad::Dual>& factors = discount_factors();
  const auto& rows = *sensitivities_;
  std::vector<double> out(values_->size(), 0.0);
  // Factor by factor from the last, the order a sweep through one statement
  // per factor would add them in.
  for (std::size_t k = rows.size(); k-- > 0;) {
    // Row k belongs to factor k + 1 because factor 0 has no row. An adjoint of 2 with the row 0.5,
    // -0.1 adds 1 to the first quote and -0.2 to the second.
    const ad::Dual& factor = factors[k + 1];
    if (!factor.has_node()) continue;
    const double adjoint = ad::plain_value(JV_TRY(factor.adjoint()));
    if (adjoint == 0.0) continue;  // a factor the value does not reach adds nothing
    const Row& row = rows[k];
    // A shorter row would be read past its end by the loop below; entries beyond the number of
    // quotes are ignored.
    if (row.size() < out.size()) utils::abandon("Sensitivity rows do not match the pillar values");
    for (std::size_t j = 0; j < out.size(); ++j) {
      const double s = row[j];
      if (std::abs(s) > 1e-16) out[j] += adjoint * s;
    }
  }
  return out;
}

// Tries the plain curve first, then looks through a PrimalCurve. An empty result means that the
// curve's type offers no such weights, as for a zero-rate curve.
std::optional<std::vector<std::vector<double>>> discount_factor_weights(const InterestRatesTermStructure<double>& curve,
                                                                       std::span<const double> at) {
  if (const auto* plain = dynamic_cast<const DiscountCurveBase<double>*>(&curve)) return plain->factor_weights(at);
  if (const auto* view = dynamic_cast<const PrimalCurve*>(&curve)) {
    // The weights are plain numbers for a Dual curve too, so both branches return the same type.
    if (const auto* dual = dynamic_cast<const DiscountCurveBase<ad::Dual>*>(&view->viewed())) {
      return dual->factor_weights(at);
    }
  }
  return std::nullopt;
}

}  // namespace jorvane::rates
