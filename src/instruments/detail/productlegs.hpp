// The leg requests that the product builders make of MakeLeg: one bullet leg
// on the product's dates, terms and side, finished as a fixed or a floating
// leg. Inputs a product leaves absent reach MakeLeg absent, so its defaults
// apply.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "ad/scalar.hpp"
#include "core/instrument.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "rates/compounding.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"

namespace jorvane::instruments::detail {

// The schedule conventions a product hands to each of its legs as given.
struct LegConventions {
  std::optional<time::Calendar> calendar;
  std::optional<bool> end_of_month;
  std::optional<time::BusinessDayConvention> business_day_convention;
  std::optional<time::DateGenerationRule> date_generation_rule;
};

// Sets on `builder` (MakeLeg, or a product builder with these inputs) the
// conventions that are present; the absent ones keep its defaults.
template <class Builder>
void pass_on(const LegConventions& c, Builder& builder) {
  if (c.calendar) builder.with_calendar(*c.calendar);
  if (c.end_of_month) builder.with_end_of_month(*c.end_of_month);
  if (c.business_day_convention) builder.with_business_day_convention(*c.business_day_convention);
  if (c.date_generation_rule) builder.with_date_generation_rule(*c.date_generation_rule);
}

// The setters of those conventions, for a builder that derives from it.
template <class Builder>
class LegConventionInputs {
 public:
  JV_BUILDER_INPUT(Builder, calendar, time::Calendar)
  JV_BUILDER_INPUT(Builder, end_of_month, bool)
  JV_BUILDER_INPUT(Builder, business_day_convention, time::BusinessDayConvention)
  JV_BUILDER_INPUT(Builder, date_generation_rule, time::DateGenerationRule)

 protected:
  [[nodiscard]] LegConventions conventions() const {
    return {calendar_, end_of_month_, business_day_convention_, date_generation_rule_};
  }

 private:
  std::optional<time::Calendar> calendar_;
  std::optional<bool> end_of_month_;
  std::optional<time::BusinessDayConvention> business_day_convention_;
  std::optional<time::DateGenerationRule> date_generation_rule_;
};

struct LegTerms {
  std::uint64_t leg_index;
  double notional;
  time::Date start_date;
  time::Date end_date;
  time::Frequency frequency;
  core::Side side;
  core::AssetClass asset_class;
  currencies::Currency currency;
  LegConventions conventions;

  // The terms of a two-leg product's second leg: leg index 1, the other side,
  // the same dates and conventions.
  [[nodiscard]] LegTerms second(double second_notional, time::Frequency second_frequency,
                                currencies::Currency second_currency) const {
    LegTerms out = *this;
    out.leg_index = 1;
    out.notional = second_notional;
    out.frequency = second_frequency;
    out.side = core::opposite(side);
    out.currency = second_currency;
    return out;
  }
};

// A Bullet leg request of these terms, without rate type, rate or index.
template <ad::Scalar T>
[[nodiscard]] MakeLeg<T> bullet_leg(const LegTerms& terms);

// The fixed coupons pay `rate` under `definition`; over Dual the rate is
// converted from the plain number, so it is a fresh tape input while the tape
// records.
template <ad::Scalar T>
[[nodiscard]] MakeLeg<T> fixed(MakeLeg<T> leg, double rate, rates::RateDefinition definition);

template <ad::Scalar T>
[[nodiscard]] MakeLeg<T> floating(MakeLeg<T> leg, double spread, indices::MarketIndex forward_index);

#define JV_INSTANCES(S)                                                        \
  extern template MakeLeg<S> bullet_leg(const LegTerms&);                      \
  extern template MakeLeg<S> fixed(MakeLeg<S>, double, rates::RateDefinition); \
  extern template MakeLeg<S> floating(MakeLeg<S>, double, indices::MarketIndex);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments::detail
