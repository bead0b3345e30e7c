// Survival curves stripped from CDS par spreads. Hazard rates are piecewise
// flat in time between the pillar maturities, found pillar by pillar so that
// each quoted CDS (premium with accrual on default against protection paid
// at the end of the default period) is worth zero; the emitted curve holds
// the survival probabilities as discount factors and, as pillars, the spreads
// followed by the discount curve's own pillars, with the survivals'
// sensitivities to both from the implicit-function theorem at the solved
// hazards: a pricer reading the survival curve reaches the discount quotes
// through it as well as through the discount curve it reads itself.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "indices/marketindex.hpp"
#include "quotes/quotestore.hpp"
#include "rates/bootstrapping/creditcurveconfiguration.hpp"
#include "rates/yieldtermstructure/curveelement.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates::bootstrapping {

// The fixed inputs of one strip; time zero is `reference_date`.
struct StripContext {
  const InterestRatesTermStructure<double>& discount_curve;
  std::vector<time::Date> pillar_dates;  // strictly ascending
  double recovery;
  time::Date reference_date;
  time::Frequency premium_frequency;
  time::DayCounter day_counter;

  // One hazard rate per pillar, solved in pillar order: a pillar reads only
  // the spreads and hazards before it. A spread that is not finite or not
  // positive is refused (InvalidValue naming the pillar); a pillar without a
  // root in [1e-12, 20], an objective failure, or a solve that runs out of
  // halvings short of the tolerance is a SolverFailure "Credit strip failed
  // at pillar {} ({}): {}".
  [[nodiscard]] utils::Result<std::vector<double>> strip(std::span<const double> spreads) const;
  // S = exp(-H) at each pillar date, the last hazard applying beyond the last pillar.
  [[nodiscard]] std::vector<double> survivals_at_pillars(std::span<const double> hazards) const;
};

// The residual of one pillar's CDS as a function of its trial hazard:
// premium leg minus protection leg per unit notional.
class HazardObjective {
 public:
  // The periods of the premium schedule that end after the reference date,
  // with their accruals and discount factors; a discount-curve failure is returned.
  [[nodiscard]] static utils::Result<HazardObjective> make(const StripContext& context, std::span<const double> hazards,
                                                           std::span<const time::Date> premium_dates, double spread);

  // Fails (SolverFailure) only when the residual is not a number.
  [[nodiscard]] utils::Result<double> call(double hazard) const;

 private:
  struct Period {
    double accrual;          // premium fraction of the period
    double discount;         // discount factor at its end
    double found_hazard;     // cumulative hazard of the earlier pillars up to its end
    double exposed_time;     // time of its end beyond the last found pillar, on the trial hazard
  };
  HazardObjective(std::vector<Period> periods, double spread, double loss)
      : periods_(std::move(periods)), spread_(spread), loss_(loss) {}

  std::vector<Period> periods_;
  double spread_;
  double loss_;  // 1 - recovery
};

using DiscountCurveElements = std::unordered_map<indices::MarketIndex, core::elements::DiscountCurveElement>;
using CreditCurveElements = std::unordered_map<indices::MarketIndex, core::elements::CreditCurveElement>;

class CreditCurveBootstrapper {
 public:
  // The credit curve of each configuration, in list order, under its market
  // index (a later equal index replaces the earlier curve); each strip reads
  // a plain copy of its discount curve. The first failure is returned unchanged.
  [[nodiscard]] static utils::Result<CreditCurveElements> bootstrap(
      std::span<const CreditCurveConfiguration> configurations, const quotes::QuoteSelector& quotes,
      quotes::Level level, const DiscountCurveElements& discount_curves);

  // The survival curve of one configuration: nodes 1 at the reference date
  // and S at each pillar in maturity order; as pillar values the n spreads
  // under their quote identifiers, then the discount curve's pillar values
  // under its labels; row l the sensitivities of S_l to each of them.
  [[nodiscard]] static utils::Result<DiscountTermStructure<ad::Dual>> bootstrap_single(
      const CreditCurveConfiguration& configuration, const quotes::QuoteSelector& quotes, quotes::Level level,
      const DiscountCurveElements& discount_curves);
};

}  // namespace jorvane::rates::bootstrapping
