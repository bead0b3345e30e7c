#include "rates/bootstrapping/creditcurvebootstrapper.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "ad/dual.hpp"
#include "math/bisection.hpp"
#include "time/schedule.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::rates::bootstrapping {

namespace {

using utils::JVError;

constexpr double kMinHazard = 1e-12;
constexpr double kMaxHazard = 20.0;
constexpr double kTolerance = 1e-12;
constexpr int kMaxHalvings = 200;
constexpr double kSpreadBump = 1e-6;

std::unexpected<JVError> invalid(std::string message) {
  return std::unexpected(JVError::invalid_value(std::move(message)));
}

// The cumulative hazard at t: `found[i]` on (taus[i-1], taus[i]] (taus[-1] = 0)
// and `tail` on everything after the last found pillar.
double cumulative_hazard(std::span<const double> taus, std::span<const double> found, double tail, double t) {
  double h = 0.0;
  double start = 0.0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    h += found[i] * std::max(0.0, std::min(taus[i], t) - start);
    start = taus[i];
  }
  return h + tail * std::max(0.0, t - start);
}

std::vector<double> pillar_times(const StripContext& context, std::size_t count) {
  std::vector<double> taus;
  taus.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    taus.push_back(context.day_counter.year_fraction(context.reference_date, context.pillar_dates[i]));
  }
  return taus;
}

std::unexpected<JVError> strip_failure(std::size_t pillar, time::Date date, const JVError& error) {
  return std::unexpected(
      JVError::solver(fmt::format("Credit strip failed at pillar {} ({}): {}", pillar, date, error.to_string())));
}

// The discount curve as the CDS pricer reads it: its own nodes, time axis,
// interpolation and extrapolation, in plain doubles.
utils::Result<DiscountTermStructure<double>> plain_copy(const core::elements::DiscountCurveElement& element) {
  const auto curve = element.curve();
  const auto* discount = dynamic_cast<const DiscountTermStructure<ad::Dual>*>(&*curve);
  if (discount == nullptr) utils::abandon("A discount-curve element holds a discount-factor curve");
  std::vector<double> factors;
  factors.reserve(discount->discount_factors().size());
  for (const auto& factor : discount->discount_factors()) factors.push_back(factor.value());
  return DiscountTermStructure<double>::create(discount->dates(), std::move(factors), discount->day_counter(),
                                               discount->interpolator(), discount->enable_extrapolation());
}

struct QuotedPillar {
  time::Date date;
  double spread;
  std::string identifier;
};

}  // namespace

// ---- HazardObjective --------------------------------------------------------

utils::Result<HazardObjective> HazardObjective::make(const StripContext& context, std::span<const double> hazards,
                                                     std::span<const time::Date> premium_dates, double spread) {
  const std::vector<double> taus = pillar_times(context, hazards.size());
  const double last_found = taus.empty() ? 0.0 : taus.back();
  std::vector<Period> periods;
  for (std::size_t k = 1; k < premium_dates.size(); ++k) {
    const time::Date end = premium_dates[k];
    if (end <= context.reference_date) continue;
    const double t = context.day_counter.year_fraction(context.reference_date, end);
    periods.push_back(Period{
        .accrual = context.day_counter.year_fraction(premium_dates[k - 1], end),
        .discount = JV_TRY(context.discount_curve.discount_factor(end)),
        .found_hazard = cumulative_hazard(taus, hazards, 0.0, t),
        .exposed_time = std::max(0.0, t - last_found),
    });
  }
  return HazardObjective(std::move(periods), spread, 1.0 - context.recovery);
}

utils::Result<double> HazardObjective::call(double hazard) const {
  double annuity = 0.0;
  double protection = 0.0;
  double previous = 1.0;  // survival at the reference date
  for (const Period& p : periods_) {
    const double survival = std::exp(-(p.found_hazard + hazard * p.exposed_time));
    const double defaulted = previous - survival;
    // Accrual on default: half the period's premium, as if default fell mid-period.
    annuity += p.accrual * p.discount * (survival + 0.5 * defaulted);
    protection += p.discount * defaulted;
    previous = survival;
  }
  const double residual = spread_ * annuity - loss_ * protection;
  if (std::isnan(residual)) {
    return std::unexpected(JVError::solver(fmt::format("CDS residual is NaN at hazard {}", utils::fixed_text(hazard))));
  }
  return residual;
}

// ---- StripContext -----------------------------------------------------------

utils::Result<std::vector<double>> StripContext::strip(std::span<const double> spreads,
                                                      std::vector<double> solved) const {
  if (spreads.size() != pillar_dates.size()) utils::abandon("A credit strip needs one spread per pillar");
  if (solved.size() > spreads.size()) utils::abandon("A credit strip has more solved hazards than pillars");
  if (premium_frequency == time::Frequency::OtherFrequency) {
    return invalid("Credit strip premium frequency cannot be OtherFrequency");
  }
  std::vector<double> hazards = std::move(solved);
  hazards.reserve(spreads.size());
  for (std::size_t j = hazards.size(); j < spreads.size(); ++j) {
    const time::Date date = pillar_dates[j];
    const double spread = spreads[j];
    if (!std::isfinite(spread)) {
      return invalid(fmt::format("CDS spread at pillar {} ({}) must be finite, got {}", j, date, utils::fixed_text(spread)));
    }
    if (!(spread > 0.0)) {
      return invalid(
          fmt::format("CDS spread at pillar {} ({}) must be positive, got {}", j, date, utils::fixed_text(spread)));
    }
    const time::Schedule schedule =
        JV_TRY(time::MakeSchedule(reference_date, date).with_frequency(premium_frequency).build());
    auto objective = HazardObjective::make(*this, hazards, schedule.dates(), spread);
    if (!objective) return strip_failure(j, date, objective.error());
    const auto solution =
        math::Bisection<HazardObjective>{kMinHazard, kMaxHazard, kTolerance, kMaxHalvings}.solve(*objective);
    if (!solution) return strip_failure(j, date, solution.error());
    if (!(std::fabs(solution->objective_value) < kTolerance)) {
      return strip_failure(j, date,
                           JVError::solver(fmt::format("Bisection reached {} halvings with residual {}", kMaxHalvings,
                                                       utils::fixed_text(solution->objective_value))));
    }
    hazards.push_back(solution->root);
  }
  return hazards;
}

std::vector<double> StripContext::survivals_at_pillars(std::span<const double> hazards) const {
  if (hazards.empty()) return {};
  const std::vector<double> taus = pillar_times(*this, pillar_dates.size());
  const auto found = hazards.first(hazards.size() - 1);
  std::vector<double> survivals;
  survivals.reserve(taus.size());
  for (const double t : taus) survivals.push_back(std::exp(-cumulative_hazard(taus, found, hazards.back(), t)));
  return survivals;
}

// ---- CreditCurveBootstrapper ------------------------------------------------

utils::Result<CreditCurveElements> CreditCurveBootstrapper::bootstrap(
    std::span<const CreditCurveConfiguration> configurations, const quotes::QuoteSelector& quotes,
    quotes::Level level, const DiscountCurveElements& discount_curves) {
  CreditCurveElements out;
  for (const CreditCurveConfiguration& configuration : configurations) {
    auto curve = JV_TRY(bootstrap_single(configuration, quotes, level, discount_curves));
    out.insert_or_assign(
        configuration.market_index,
        core::elements::CreditCurveElement(configuration.market_index,
                                           std::make_unique<DiscountTermStructure<ad::Dual>>(std::move(curve))));
  }
  return out;
}

utils::Result<DiscountTermStructure<ad::Dual>> CreditCurveBootstrapper::bootstrap_single(
    const CreditCurveConfiguration& configuration, const quotes::QuoteSelector& quotes, quotes::Level level,
    const DiscountCurveElements& discount_curves) {
  const std::string name = configuration.market_index.to_string();
  JV_CHECK(configuration.check());
  const auto element = discount_curves.find(configuration.discount_index);
  if (element == discount_curves.end()) {
    return std::unexpected(JVError::not_found(fmt::format("Discount curve {} required by credit curve {}",
                                                          configuration.discount_index.to_string(), name)));
  }
  const DiscountTermStructure<double> discount = JV_TRY(plain_copy(element->second));
  if (configuration.quotes.empty()) return invalid(fmt::format("Credit curve {} has no quotes", name));

  const time::Date reference_date = quotes.reference_date();
  std::vector<QuotedPillar> pillars;
  pillars.reserve(configuration.quotes.size());
  for (const std::string& identifier : configuration.quotes) {
    const auto quote = quotes.select(identifier);
    if (!quote) return std::unexpected(JVError::not_found(fmt::format("CDS quote {}", identifier)));
    if (!quote->details.tenor) return invalid(fmt::format("CDS quote {} has no tenor", identifier));
    const double spread = JV_TRY(quote->levels.value(level));
    pillars.push_back(QuotedPillar{reference_date + *quote->details.tenor, spread, identifier});
  }
  std::stable_sort(pillars.begin(), pillars.end(),
                   [](const QuotedPillar& a, const QuotedPillar& b) { return a.date < b.date; });
  const bool duplicate = std::adjacent_find(pillars.begin(), pillars.end(), [](const auto& a, const auto& b) {
                           return a.date == b.date;
                         }) != pillars.end();
  if (duplicate) return invalid(fmt::format("Credit curve {} has duplicate pillar maturities", name));

  const std::size_t n = pillars.size();
  std::vector<time::Date> pillar_dates;
  std::vector<double> spreads;
  std::vector<std::string> labels;
  for (auto& pillar : pillars) {
    pillar_dates.push_back(pillar.date);
    spreads.push_back(pillar.spread);
    labels.push_back(std::move(pillar.identifier));
  }
  const StripContext context{discount,        pillar_dates,
                             configuration.recovery, reference_date,
                             configuration.premium_frequency, configuration.day_counter};
  const std::vector<double> hazards = JV_TRY(context.strip(spreads));
  const std::vector<double> survivals = context.survivals_at_pillars(hazards);

  // One-sided bumps, each spread restripped from its own pillar on; row l is
  // survival node l, column k the quote of pillar k.
  std::vector<std::vector<double>> rows(n, std::vector<double>(n, 0.0));
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<double> bumped = spreads;
    bumped[k] += kSpreadBump;
    const std::vector<double> moved = context.survivals_at_pillars(
        JV_TRY(context.strip(bumped, std::vector<double>(hazards.begin(), hazards.begin() + k))));
    for (std::size_t l = 0; l < n; ++l) rows[l][k] = (moved[l] - survivals[l]) / kSpreadBump;
  }

  std::vector<time::Date> node_dates{reference_date};
  node_dates.insert(node_dates.end(), pillar_dates.begin(), pillar_dates.end());
  std::vector<ad::Dual> nodes{ad::Dual(1.0)};
  for (const double s : survivals) nodes.emplace_back(s);
  std::vector<ad::Dual> values;
  for (const double s : spreads) values.emplace_back(s);

  auto curve = JV_TRY(DiscountTermStructure<ad::Dual>::create(std::move(node_dates), std::move(nodes),
                                                              configuration.day_counter, configuration.interpolator,
                                                              configuration.enable_extrapolation));
  curve = JV_TRY(std::move(curve).with_pillar_values(std::move(values)));
  curve = JV_TRY(std::move(curve).with_pillar_labels(std::move(labels)));
  return std::move(curve).with_ift_sensitivities(std::move(rows));
}

}  // namespace jorvane::rates::bootstrapping
