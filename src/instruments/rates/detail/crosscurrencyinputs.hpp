// The inputs the two cross-currency swap builders share, with their presence
// checks; each builder runs the checks in its own order around its own inputs.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/instrument.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "instruments/detail/inputchecks.hpp"
#include "instruments/detail/productlegs.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments::detail {

// Collects the optional inputs of a two-currency swap and turns them into the terms of its two
// legs. The setters fill the optionals, the protected checks report the first absent or non-finite
// one, and leg_terms then reads them without checking again. A deriving builder must therefore
// pass both check_dates_and_notionals and check_currencies before it calls leg_terms. The builder
// passes itself as the template argument, which the setters and the convention inputs of the base
// are declared with.
template <class Builder>
class CrossCurrencyInputs : public LegConventionInputs<Builder> {
 public:
  JV_BUILDER_INPUT(Builder, domestic_notional, double)
  JV_BUILDER_INPUT(Builder, foreign_notional, double)
  JV_BUILDER_INPUT(Builder, identifier, std::string)
  JV_BUILDER_INPUT(Builder, start_date, time::Date)
  JV_BUILDER_INPUT(Builder, maturity_date, time::Date)
  JV_BUILDER_INPUT(Builder, domestic_leg_frequency, time::Frequency)
  JV_BUILDER_INPUT(Builder, foreign_leg_frequency, time::Frequency)
  JV_BUILDER_INPUT(Builder, side, core::Side)
  JV_BUILDER_INPUT(Builder, domestic_currency, currencies::Currency)
  JV_BUILDER_INPUT(Builder, foreign_currency, currencies::Currency)

 protected:
  // Presence of all four inputs is tested before either notional is dereferenced, so an absent
  // foreign notional is reported ahead of a NaN domestic one. The order of the dates is not
  // compared here.
  [[nodiscard]] utils::Result<void> check_dates_and_notionals() const {
    JV_CHECK(utils::check_set(start_date_, "Start date"));
    JV_CHECK(utils::check_set(maturity_date_, "Maturity date"));
    JV_CHECK(utils::check_set(domestic_notional_, "Domestic notional"));
    JV_CHECK(utils::check_set(foreign_notional_, "Foreign notional"));
    JV_CHECK(check_finite(*domestic_notional_, "Cross-currency swap domestic notional"));
    return check_finite(*foreign_notional_, "Cross-currency swap foreign notional");
  }
  [[nodiscard]] utils::Result<void> check_currencies() const {
    JV_CHECK(utils::check_set(domestic_currency_, "Domestic currency"));
    return utils::check_set(foreign_currency_, "Foreign currency");
  }
  // Hands the stored string over as an rvalue, so treat the member as spent and call this once.
  // Neither the checks nor leg_terms read it, so it may run before or after them.
  [[nodiscard]] utils::Result<std::string> take_identifier() {
    return utils::required(std::move(identifier_), "Identifier");
  }

  // After both checks: the domestic leg (index 0, the product's side,
  // LongReceive when absent) and the foreign leg (index 1, the other side),
  // each in its own currency on its own notional.
  [[nodiscard]] std::pair<LegTerms, LegTerms> leg_terms(time::Frequency domestic_default,
                                                        time::Frequency foreign_default) const {
    // The initialisers are positional and must follow the field order of LegTerms. The
    // dereferenced optionals are undefined behaviour when empty; only the frequency and the side
    // have a fallback.
    const LegTerms domestic{0,
                            *domestic_notional_,
                            *start_date_,
                            *maturity_date_,
                            domestic_leg_frequency_.value_or(domestic_default),
                            side_.value_or(core::Side::LongReceive),
                            core::AssetClass::Fx,
                            *domestic_currency_,
                            this->conventions()};
    // The foreign terms derive from the domestic ones, so dates and conventions are given once;
    // only notional, frequency and currency are passed anew.
    return {domestic,
            domestic.second(*foreign_notional_, foreign_leg_frequency_.value_or(foreign_default), *foreign_currency_)};
  }

 private:
  // An empty optional means the input was not given, so a notional of 0 still counts as present.
  std::optional<double> domestic_notional_;
  std::optional<double> foreign_notional_;
  std::optional<std::string> identifier_;
  std::optional<time::Date> start_date_;
  std::optional<time::Date> maturity_date_;
  // The two frequencies and the side are left out of the checks because leg_terms supplies a value
  // when they are empty.
  std::optional<time::Frequency> domestic_leg_frequency_;
  std::optional<time::Frequency> foreign_leg_frequency_;
  std::optional<core::Side> side_;
  std::optional<currencies::Currency> domestic_currency_;
  std::optional<currencies::Currency> foreign_currency_;
};

}  // namespace jorvane::instruments::detail
