// The discount-factor curve: factors at pillar dates, interpolated against
// time. The Dual curve is what the bootstraps emit: besides its factors it
// carries the quotes it was solved from as pillars and the implicit-function
// sensitivities that tie the factors to them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ad/scalar.hpp"
#include "math/interpolation/interpolator.hpp"
#include "rates/interestratestermstructure.hpp"
#include "rates/yieldtermstructure/curveelement.hpp"
#include "rates/yieldtermstructure/detail/curvegrid.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates {

namespace detail {
template <ad::Scalar T>
struct CurveInterface {
  using type = InterestRatesTermStructure<T>;
};
template <>
struct CurveInterface<ad::Dual> {
  using type = core::elements::ADCurveElement;
};
}  // namespace detail

// The curve operations of both number types.
template <ad::Scalar T>
class DiscountCurveBase : public detail::CurveInterface<T>::type {
 public:
  [[nodiscard]] time::Date reference_date() const override { return dates_.front(); }
  [[nodiscard]] utils::Result<T> discount_factor(time::Date date) const override;
  [[nodiscard]] utils::Result<T> forward_rate(time::Date start, time::Date end,
                                              const RateDefinition& definition) const override;
  // The forward from the factors at start and end, as `forward_rate` works it out from them.
  [[nodiscard]] static utils::Result<T> forward_rate_from_factors(const T& d1, const T& d2, time::Date start,
                                                                 time::Date end, const RateDefinition& definition);
  [[nodiscard]] std::vector<std::pair<time::Date, T>> nodes() const override;
  [[nodiscard]] time::DayCounter day_counter() const override { return day_counter_; }
  [[nodiscard]] utils::Result<T> discount_factor_from_time(double t) const override;
  [[nodiscard]] utils::Result<T> forward_rate_from_time(double t1, double t2) const override;

  [[nodiscard]] const std::vector<time::Date>& dates() const { return dates_; }
  [[nodiscard]] const std::vector<double>& times() const { return grid_.times(); }
  [[nodiscard]] const std::vector<T>& discount_factors() const { return grid_.factors(); }
  [[nodiscard]] math::Interpolator interpolator() const { return grid_.interpolator(); }
  [[nodiscard]] bool enable_extrapolation() const { return enable_extrapolation_; }
  // d factor(t) / d node factor k at each time of `at` (rows), at the
  // factors' values: what a reader of this curve needs to chain its own
  // sensitivities to the nodes.
  [[nodiscard]] std::vector<std::vector<double>> factor_weights(std::span<const double> at) const {
    return grid_.factor_weights(at);
  }

 protected:
  struct Checked {
    std::vector<time::Date> dates;
    std::vector<double> times;
    std::vector<T> factors;
  };
  // Pairs the dates with their factors, sorts them by date and checks what a
  // curve needs: at least one pillar, distinct dates, times strictly
  // increasing from 0, a first factor of 1, two pillars to extrapolate.
  [[nodiscard]] static utils::Result<Checked> check(std::vector<time::Date> dates, std::vector<T> factors,
                                                    time::DayCounter day_counter, bool enable_extrapolation);

  DiscountCurveBase(Checked pillars, time::DayCounter day_counter, math::Interpolator interpolator,
                    bool enable_extrapolation);

  [[nodiscard]] utils::Result<T> at_time(double t) const;
  [[nodiscard]] detail::CurveGrid<T>& grid() { return grid_; }

 private:
  std::vector<time::Date> dates_;
  detail::CurveGrid<T> grid_;
  time::DayCounter day_counter_;
  bool enable_extrapolation_;
};

#define JV_INSTANCES(S) extern template class DiscountCurveBase<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

template <ad::Scalar T>
class DiscountTermStructure;

template <>
class DiscountTermStructure<double> final : public DiscountCurveBase<double> {
 public:
  // Dates and factors are taken over and sorted together by date.
  [[nodiscard]] static utils::Result<DiscountTermStructure> create(std::vector<time::Date> dates,
                                                                   std::vector<double> discount_factors,
                                                                   time::DayCounter day_counter,
                                                                   math::Interpolator interpolator,
                                                                   bool enable_extrapolation);

 private:
  using DiscountCurveBase::DiscountCurveBase;
};

template <>
class DiscountTermStructure<ad::Dual> final : public DiscountCurveBase<ad::Dual> {
 public:
  using Row = std::vector<double>;

  [[nodiscard]] static utils::Result<DiscountTermStructure> create(std::vector<time::Date> dates,
                                                                   std::vector<ad::Dual> discount_factors,
                                                                   time::DayCounter day_counter,
                                                                   math::Interpolator interpolator,
                                                                   bool enable_extrapolation);

  // The bootstraps attach, in this order, the quote values, their labels and
  // the sensitivity rows (row k: factor k + 1 by pillar value).
  [[nodiscard]] utils::Result<DiscountTermStructure> with_pillar_values(std::vector<ad::Dual> values) &&;
  [[nodiscard]] utils::Result<DiscountTermStructure> with_pillar_labels(std::vector<std::string> labels) &&;
  [[nodiscard]] DiscountTermStructure with_ift_sensitivities(std::vector<Row> rows) &&;

  [[nodiscard]] std::optional<std::vector<core::Pillar<ad::Dual>>> pillars() const override;
  [[nodiscard]] std::optional<std::vector<std::string>> pillar_labels() const override { return labels_; }
  // Fresh tape inputs for the pillar values (else the factors); with
  // sensitivity rows the factors themselves, keeping their values.
  void put_pillars_on_tape() override;
  // With sensitivity rows: the factors' adjoints times the rows.
  [[nodiscard]] utils::Result<std::optional<std::vector<double>>> swept_adjoints() const override;
  [[nodiscard]] std::optional<std::span<const Row>> ift_sensitivities() const override;

  [[nodiscard]] const std::optional<std::vector<ad::Dual>>& pillar_values() const { return values_; }

 private:
  using DiscountCurveBase::DiscountCurveBase;

  std::optional<std::vector<std::string>> labels_;
  std::optional<std::vector<ad::Dual>> values_;
  std::optional<std::vector<Row>> sensitivities_;
};

// The factor weights of a plain curve that is a discount-factor curve or a
// plain view of one; none for any other curve.
[[nodiscard]] std::optional<std::vector<std::vector<double>>> discount_factor_weights(
    const InterestRatesTermStructure<double>& curve, std::span<const double> at);

}  // namespace jorvane::rates
