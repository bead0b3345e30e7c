/*
 * Interpolates zero rates against time and derives discount factors and forwards from them.
 * Construction from outside data goes through create, which holds the checks; the constructor only
 * stores. Queries are layered: a date becomes a time, the zero rate at that time is compounded
 * into a discount factor, and a forward comes from the ratio of two such factors. The grid's
 * factors() holds zero rates here, not discount factors. The records at the end exchange
 * ZeroRateCurveData, which try_from and to_data convert to and from a curve.
 */
#include "rates/yieldtermstructure/zeroratetermstructure.hpp"

#include <algorithm>
#include <cmath>

#include "rates/interestrate.hpp"
#include "rates/yieldtermstructure/detail/impliedforward.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::rates {

namespace {

using utils::JVError;
using utils::Result;

constexpr const char* kBadTime = "Zero curve time must be finite and non-negative";

using detail::exactly_one;

}  // namespace

// Stores its arguments unchecked: the caller must supply strictly increasing times and one rate
// per time.
template <ad::Scalar T>
ZeroRateTermStructure<T>::ZeroRateTermStructure(time::Date reference_date, std::vector<time::Date> dates,
                                                std::vector<double> times, std::vector<T> rates,
                                                RateDefinition definition, math::Interpolator interpolator,
                                                bool enable_extrapolation)
    : reference_date_(reference_date),
      dates_(std::move(dates)),
      grid_(std::move(times), std::move(rates), interpolator),
      definition_(definition),
      enable_extrapolation_(enable_extrapolation) {}

template <ad::Scalar T>
Result<ZeroRateTermStructure<T>> ZeroRateTermStructure<T>::create(time::Date reference_date,
                                                                  std::vector<time::Date> dates, std::vector<T> rates,
                                                                  RateDefinition definition,
                                                                  math::Interpolator interpolator,
                                                                  bool enable_extrapolation) {
  // The empty case has to be excluded first, since the next step reads the front date.
  if (dates.empty() || dates.size() != rates.size()) {
    return std::unexpected(JVError::invalid_value("Zero curve needs matching non-empty dates and rates"));
  }
  // The first pillar may lie on the reference date itself; each later one must come after its
  // predecessor. Unlike the discount-factor curve, this one does not sort.
  bool increasing = dates.front() >= reference_date;
  for (std::size_t i = 1; i < dates.size() && increasing; ++i) increasing = dates[i] > dates[i - 1];
  if (!increasing) {
    return std::unexpected(
        JVError::invalid_value("Zero curve dates must increase strictly from the reference date"));
  }
  if (!std::ranges::all_of(rates, [](const T& r) { return std::isfinite(ad::value(r)); })) {
    return std::unexpected(JVError::invalid_value("Zero curve rates must be finite"));
  }
  // The logarithm of a rate that is not positive is not a number.
  if (interpolator == math::Interpolator::LogLinear &&
      !std::ranges::all_of(rates, [](const T& r) { return ad::value(r) > 0.0; })) {
    return std::unexpected(JVError::invalid_value("Zero curve rates must be positive for LogLinear interpolation"));
  }
  std::vector<double> times;
  times.reserve(dates.size());
  for (const time::Date& d : dates)
    times.push_back(JV_TRY(definition.day_counter.try_year_fraction(reference_date, d)));
  // Distinct dates can still share a time, as the 30th and 31st of a month may under a 30/360
  // count. The negated comparison also refuses a time that is not a number.
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (!(times[i] > times[i - 1])) {
      return std::unexpected(JVError::invalid_value("Zero curve pillar times must increase strictly"));
    }
  }
  return ZeroRateTermStructure(reference_date, std::move(dates), std::move(times), std::move(rates), definition,
                               interpolator, enable_extrapolation);
}

template <ad::Scalar T>
Result<ZeroRateTermStructure<T>> ZeroRateTermStructure<T>::try_from(const ZeroRateCurveData& data)
  requires std::same_as<T, double>
{
  ZeroRateTermStructure curve = JV_TRY(create(data.reference_date, data.dates, data.rates, data.rate_definition,
                                              data.interpolator, data.enable_extrapolation));
  if (data.pillar_labels) {
    // Labels are optional, but if present they must match the pillars one to one; create knows
    // nothing of them, so the count is tested here.
    if (data.pillar_labels->size() != curve.dates_.size()) {
      return std::unexpected(JVError::invalid_value("Zero curve needs one label per pillar"));
    }
    curve.labels_ = data.pillar_labels;
  }
  return curve;
}

template <ad::Scalar T>
Result<T> ZeroRateTermStructure<T>::zero_rate_from_time(double t) const {
  // A time that is not a number would pass the range test below, because its comparisons are all
  // false, so it is refused here.
  if (!std::isfinite(t) || t < 0.0) return std::unexpected(JVError::invalid_value(kBadTime));
  const std::vector<double>& times = grid_.times();
  // The first pillar can lie after the reference date, so the short end counts as extrapolation
  // too: with pillars at 0.5 and 1, a time of 0.25 is refused when extrapolation is off.
  if (!enable_extrapolation_ && (t < times.front() || t > times.back())) {
    return std::unexpected(JVError::interpolation("Zero curve extrapolation is disabled"));
  }
  // One pillar makes a flat curve, answered without interpolation. With extrapolation off, the
  // range test above leaves only the pillar's own time.
  if (times.size() == 1) return grid_.factors().front();
  return grid_.at(t, enable_extrapolation_);
}

template <ad::Scalar T>
Result<T> ZeroRateTermStructure<T>::discount_factor_from_time(double t) const {
  // Comes before the rate lookup so that time zero works even when the first pillar is later and
  // extrapolation is off.
  if (t == 0.0) return exactly_one<T>();
  const T rate = JV_TRY(zero_rate_from_time(t));
  // Compounds under the curve's own definition: a 4% rate with simple compounding over half a year
  // gives 1 / 1.02, about 0.9804.
  const T df = 1.0 / InterestRate<T>(rate, definition_).compound_factor(t);
  const double v = ad::value(df);
  // A strongly negative rate can break the factor: -300% simple over half a year compounds to -0.5
  // and gives -2, which is refused here, as is an infinite result.
  if (!std::isfinite(v) || !(v > 0.0)) {
    return std::unexpected(JVError::invalid_value("Zero curve discount factor must be finite and positive"));
  }
  return df;
}

template <ad::Scalar T>
Result<T> ZeroRateTermStructure<T>::discount_factor(time::Date date) const {
  // Dates have no test of their own here: one with a negative year fraction is refused as a bad
  // time further down.
  return discount_factor_from_time(JV_TRY(definition_.day_counter.try_year_fraction(reference_date_, date)));
}

template <ad::Scalar T>
Result<T> ZeroRateTermStructure<T>::forward_rate(time::Date start, time::Date end,
                                                 const RateDefinition& definition) const {
  // An empty or reversed period is refused before any factor is computed.
  if (!(start < end)) return std::unexpected(JVError::invalid_value("Forward end date must follow its start"));
  const T d1 = JV_TRY(discount_factor(start));
  const T d2 = JV_TRY(discount_factor(end));
  // Two definitions are in play: the factors came from the curve's own, while the resulting rate
  // is quoted under the caller's.
  return detail::implied_forward(d1, d2, start, end, definition);
}

template <ad::Scalar T>
Result<T> ZeroRateTermStructure<T>::forward_rate_from_time(double t1, double t2) const {
  // Reversed times are an error here, whereas the discount-factor curve accepts them.
  if (t1 > t2) return std::unexpected(JVError::invalid_value("Forward end time must not precede its start"));
  const T d1 = JV_TRY(discount_factor_from_time(t1));
  // Coinciding times are spread by 1e-8 so that the division below has a step. At the last pillar
  // without extrapolation, the moved t2 is out of range and the call fails.
  if (std::abs(t2 - t1) < 1e-14) t2 = t1 + 1e-8;
  const T d2 = JV_TRY(discount_factor_from_time(t2));
  // A simple rate over the step actually used, so t2 must have been moved before this line.
  const T rate = (d1 / d2 - 1.0) / (t2 - t1);
  return rate;
}

template <ad::Scalar T>
std::vector<std::pair<time::Date, T>> ZeroRateTermStructure<T>::nodes() const {
  std::vector<std::pair<time::Date, T>> out;
  out.reserve(dates_.size());
  for (std::size_t i = 0; i < dates_.size(); ++i) {
    // A pillar whose discount factor cannot be formed is left out without an error, so the result
    // can be shorter than the list of dates.
    if (auto df = discount_factor_from_time(grid_.times()[i])) out.emplace_back(dates_[i], std::move(*df));
  }
  return out;
}

// Goes straight to the constructor because the parts come from a curve that already exists. The
// rates start as new Dual numbers holding the same values, and the labels are copied separately
// since the constructor does not take them.
template <ad::Scalar T>
ZeroRateTermStructure<ad::Dual> ZeroRateTermStructure<T>::to_dual() const
  requires std::same_as<T, double>
{
  std::vector<ad::Dual> rates;
  rates.reserve(grid_.factors().size());
  for (double r : grid_.factors()) rates.emplace_back(r);
  ZeroRateTermStructure<ad::Dual> out(reference_date_, dates_, grid_.times(), std::move(rates), definition_,
                                      grid_.interpolator(), enable_extrapolation_);
  out.labels_ = labels_;
  return out;
}

// The counterpart of try_from: the rates are the pillar rates as stored, and the labels stay
// absent if there were none.
template <ad::Scalar T>
ZeroRateCurveData ZeroRateTermStructure<T>::to_data() const
  requires std::same_as<T, double>
{
  return ZeroRateCurveData{reference_date_, dates_, grid_.factors(), definition_, grid_.interpolator(),
                           enable_extrapolation_, labels_};
}

// The members constrained to double are left out of the Dual instantiation, because their
// constraint is not met there.
#define JV_INSTANCES(S) template class ZeroRateTermStructure<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::rates

namespace jorvane::utils::record {

namespace {

using rates::ZeroRateCurveData;

// One table drives both read and write, so a key and its member cannot drift apart between the two
// directions.
constexpr auto zero_curve_fields =
    RecordFields{"struct ZeroRateCurveData",
                 field("reference_date", &ZeroRateCurveData::reference_date),
                 field("dates", &ZeroRateCurveData::dates),
                 field("rates", &ZeroRateCurveData::rates),
                 field("rate_definition", &ZeroRateCurveData::rate_definition),
                 field("interpolator", &ZeroRateCurveData::interpolator),
                 field("enable_extrapolation", &ZeroRateCurveData::enable_extrapolation),
                 optional_field("pillar_labels", &ZeroRateCurveData::pillar_labels)}
        .ignoring_unknown();

}  // namespace

ReadResult<ZeroRateCurveData> Record<ZeroRateCurveData>::read(const Input& in) { return zero_curve_fields.read(in); }

json::Value Record<ZeroRateCurveData>::write(const ZeroRateCurveData& data) {
  json::Value out = zero_curve_fields.write(data);
  // A curve without labels is written with no pillar_labels key at all, so any entry the table
  // produced for it is removed.
  if (!data.pillar_labels) {
    json::Object& members = out.as_object();
    std::erase_if(members, [](const json::Member& m) { return m.key == "pillar_labels"; });
  }
  return out;
}

// Reading has two stages: first the fields, then the curve's own checks through try_from. An error
// from the second is converted together with the input, so both stages report as read errors.
ReadResult<rates::ZeroRateTermStructure<double>> Record<rates::ZeroRateTermStructure<double>>::read(const Input& in) {
  const ZeroRateCurveData data = JV_TRY(Record<ZeroRateCurveData>::read(in));
  auto curve = rates::ZeroRateTermStructure<double>::try_from(data);
  if (!curve) return std::unexpected(from_jv(in, curve.error()));
  return std::move(*curve);
}

json::Value Record<rates::ZeroRateTermStructure<double>>::write(const rates::ZeroRateTermStructure<double>& curve) {
  // Goes through the data record, so a written curve has the layout that read expects.
  return Record<ZeroRateCurveData>::write(curve.to_data());
}

}  // namespace jorvane::utils::record
