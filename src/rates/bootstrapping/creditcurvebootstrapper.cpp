/*
 * Turns CDS spreads into a survival curve, one constant hazard rate per interval between pillars,
 * and attaches how each survival moves with the spreads and with the discount curve's pillars.
 * Quotes are sorted by maturity, then the strip solves the hazards one after another by bisection,
 * each with the earlier ones held fixed. The solve runs in plain doubles; derivatives are worked
 * out afterwards from the same residual by the implicit function theorem. That second pass must
 * therefore use the same schedules, accruals and survival formula as the solve.
 */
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

// The two hazards bracket the bisection. The lower one also serves as the result for a zero
// spread.
constexpr double kMinHazard = 1e-12;
constexpr double kMaxHazard = 20.0;
// Used twice: handed to the bisection, and again as the largest residual the strip accepts.
constexpr double kHazardTolerance = 1e-12;
constexpr int kMaxHalvings = 200;

using utils::invalid;

// The cumulative hazard at t: `found[i]` on (taus[i-1], taus[i]] (taus[-1] = 0)
// and `tail` on everything after the last found pillar.
double cumulative_hazard(std::span<const double> taus, std::span<const double> found, double tail, double t) {
  // With taus {1, 3}, found {0.01, 0.02} and tail 0.03, t = 4 gives 0.01 * 1 + 0.02 * 2 + 0.03 * 1
  // = 0.08, and t = 2 gives 0.01 + 0.02 = 0.03. The clamps at zero drop segments that start after
  // t. taus may be longer than found; the extra entries are not read.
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
  // count may be smaller than the number of pillars, since during the strip only the pillars
  // already solved are wanted.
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
  // Derivatives are stripped off here; the link back to the discount pillars is restored through
  // DiscountBlock.
  for (const auto& factor : discount->discount_factors()) factors.push_back(factor.value());
  return DiscountTermStructure<double>::create(discount->dates(), std::move(factors), discount->day_counter(),
                                               discount->interpolator(), discount->enable_extrapolation());
}

// Keeps the three parts of a quote together so that sorting by date cannot mix up spreads and
// identifiers.
struct QuotedPillar {
  time::Date date;
  double spread;
  std::string identifier;
};

// The discount curve's pillars as the survival curve carries them: their
// values and labels, and d node factor c / d pillar b (row c) of every node
// of the curve. Pillars that are the factors themselves give unit rows; a
// curve without labelled pillars, or whose factors do not move with its
// pillar values, gives none.
struct DiscountBlock {
  std::vector<double> values;
  std::vector<std::string> labels;
  std::vector<std::vector<double>> node_rows;
};

DiscountBlock discount_block(const core::elements::DiscountCurveElement& element) {
  const auto curve = element.curve();
  const auto& discount = dynamic_cast<const DiscountTermStructure<ad::Dual>&>(*curve);
  DiscountBlock block;
  const auto labels = discount.pillar_labels();
  // An empty block makes the survival curve depend on its spreads alone, without discount columns.
  if (!labels || labels->empty()) return block;
  const std::size_t m = discount.discount_factors().size();
  if (const auto& values = discount.pillar_values()) {
    const auto rows = discount.ift_sensitivities();
    // The stored rows leave out the first node, whose factor is fixed, hence one row fewer than
    // nodes. The test runs before anything is filled, so a mismatch returns a wholly empty block.
    if (!rows || rows->size() + 1 != m) return block;
    for (const ad::Dual& v : *values) block.values.push_back(v.value());
    block.node_rows.emplace_back(values->size(), 0.0);  // the first factor is 1
    for (const auto& row : *rows) {
      block.node_rows.push_back(row);
      // Brings each row to one entry per pillar value: missing trailing entries count as zero
      // sensitivity.
      block.node_rows.back().resize(values->size(), 0.0);
    }
  } else {
    for (std::size_t c = 0; c < m; ++c) {
      block.values.push_back(discount.discount_factors()[c].value());
      block.node_rows.emplace_back(m, 0.0);
      // Factor c moves one for one with itself and with no other, so the rows form an identity
      // matrix.
      block.node_rows.back()[c] = 1.0;
    }
  }
  block.labels = *labels;
  return block;
}

// Time that hazard i covers of (0, t]: segment (taus[i-1], taus[i]] for an
// earlier pillar, everything after taus[j-1] for the pillar j being solved.
double exposure(std::span<const double> taus, std::size_t i, std::size_t j, double t) {
  // With taus {1, 3}, j = 1 and t = 4, hazard 0 covers 1 and hazard 1 covers 4 - 1 = 3. The pillar
  // being solved has no upper limit, which matches the tail in cumulative_hazard.
  const double start = i == 0 ? 0.0 : taus[i - 1];
  const double end = i < j ? std::min(taus[i], t) : t;
  return std::max(0.0, end - start);
}

// Row l, column k: d S_l / d spread k, then d S_l / d discount pillar b. The
// residual R_j(h_0 .. h_j, spread_j, discount factors) of each pillar is zero
// at the strip's hazards, so d h_j = -(dR_j/dh_j)^-1 (dR_j/dx + sum_i<j
// dR_j/dh_i d h_i), pillar by pillar: the strip is lower triangular.
utils::Result<std::vector<std::vector<double>>> survival_sensitivities(
    const StripContext& context, const DiscountTermStructure<double>& discount, std::span<const double> spreads,
    std::span<const double> hazards, std::span<const double> survivals, const DiscountBlock& block) {
  const std::size_t n = hazards.size();
  // Columns 0 to n - 1 belong to the spreads, and column n + b to discount pillar b.
  const std::size_t width = n + block.values.size();
  const std::vector<double> taus = pillar_times(context, n);
  const double loss = 1.0 - context.recovery;
  const time::DayCounter& counter = context.day_counter;
  // Discount nodes sit on the discount curve's own time axis, so its day counter is kept apart
  // from the one used for accruals and hazards.
  const time::DayCounter discount_counter = discount.day_counter();
  // d h_j / d x, one row per pillar.
  std::vector<std::vector<double>> dh(n, std::vector<double>(width, 0.0));
  std::vector<double> d_hazard(n);
  for (std::size_t j = 0; j < n; ++j) {
    const time::Date pillar = context.pillar_dates[j];
    // Built exactly as in strip; another schedule would differentiate a residual that was never
    // solved.
    const time::Schedule schedule =
        JV_TRY(time::MakeSchedule(context.reference_date, pillar).with_frequency(context.premium_frequency).build());
    const auto& dates = schedule.dates();
    struct Period {
      double accrual, discount, t, survival, discount_time;
    };
    std::vector<Period> periods;
    for (std::size_t k = 1; k < dates.size(); ++k) {
      if (dates[k] <= context.reference_date) continue;
      const double t = counter.year_fraction(context.reference_date, dates[k]);
      periods.push_back({counter.year_fraction(dates[k - 1], dates[k]), JV_TRY(discount.discount_factor(dates[k])), t,
                         std::exp(-cumulative_hazard(taus, hazards.first(j), hazards[j], t)),
                         dates[k] <= discount.reference_date()
                             ? 0.0
                             : discount_counter.year_fraction(discount.reference_date(), dates[k])});
    }
    // R = sum_k spread a_k P_k (S_k + S_k-1) / 2 - loss P_k (S_k-1 - S_k), S_0 = 1.
    const double spread = spreads[j];
    double annuity = 0.0;
    std::vector<double> by_survival(periods.size(), 0.0);
    std::vector<double> by_discount(periods.size(), 0.0);
    std::vector<double> discount_times;
    double previous = 1.0;
    for (std::size_t k = 0; k < periods.size(); ++k) {
      const Period& p = periods[k];
      const double premium = 0.5 * spread * p.accrual * p.discount;
      annuity += 0.5 * p.accrual * p.discount * (p.survival + previous);
      by_survival[k] += premium + loss * p.discount;
      // S_k-1 also opens period k, where it raises the premium but adds to the defaults. For the
      // first period the opening survival is the constant 1, so there is nothing to book.
      if (k > 0) by_survival[k - 1] += premium - loss * p.discount;
      by_discount[k] = 0.5 * spread * p.accrual * (p.survival + previous) - loss * (previous - p.survival);
      discount_times.push_back(p.discount_time);
      previous = p.survival;
    }
    std::vector<double> by_hazard(j + 1, 0.0);
    for (std::size_t k = 0; k < periods.size(); ++k) {
      for (std::size_t i = 0; i <= j; ++i) {
        // The minus sign comes from S_k = exp(-H): d S_k / d h_i is -S_k times the time hazard i
        // covers up to t_k.
        by_hazard[i] -= by_survival[k] * periods[k].survival * exposure(taus, i, j, periods[k].t);
      }
    }
    // Written as a negated comparison so that NaN is refused as well as zero; the row is divided
    // by this value below. A pillar without any periods also ends here.
    if (!(std::fabs(by_hazard[j]) > 0.0)) {
      return strip_failure(j, pillar, JVError::solver("the residual does not move with the hazard"));
    }
    std::vector<double>& row = dh[j];
    // The residual is linear in its own spread, so the derivative is the annuity. Other spreads
    // act only through the earlier hazards, added further down.
    row[j] = annuity;
    if (!block.values.empty()) {
      const std::vector<std::vector<double>> weights = discount.factor_weights(discount_times);
      for (std::size_t k = 0; k < periods.size(); ++k) {
        for (std::size_t c = 0; c < weights[k].size(); ++c) {
          // Chain rule in three links: residual by period discount factor, that factor by curve
          // node c, and node c by pillar b. A zero product is skipped because it would add
          // nothing.
          const double w = by_discount[k] * weights[k][c];
          if (w == 0.0) continue;
          const auto& node = block.node_rows[c];
          for (std::size_t b = 0; b < node.size(); ++b) row[n + b] = std::fma(w, node[b], row[n + b]);
        }
      }
    }
    for (std::size_t i = 0; i < j; ++i) {
      // Adds what reaches pillar j through the earlier hazards. Rows below j must already be
      // final, which is why pillars are handled in ascending order.
      for (std::size_t x = 0; x < width; ++x) row[x] = std::fma(by_hazard[i], dh[i][x], row[x]);
    }
    // Solves the linearised residual for the hazard. With by_hazard[j] = -0.6 and an entry of 0.9,
    // the hazard moves by 0.9 / 0.6 = 1.5 per unit of that input.
    for (double& x : row) x /= -by_hazard[j];
  }
  // S_l = exp(-sum_i<=l h_i (tau_i - tau_i-1)).
  std::vector<std::vector<double>> rows(n, std::vector<double>(width, 0.0));
  for (std::size_t l = 0; l < n; ++l) {
    for (std::size_t i = 0; i <= l; ++i) {
      const double length = taus[i] - (i == 0 ? 0.0 : taus[i - 1]);
      // With taus {1, 3}, hazard 0 weighs 1 and hazard 1 weighs 2 in the second survival. Because
      // i stops at l, a survival does not react to spreads of later pillars.
      for (std::size_t x = 0; x < width; ++x) rows[l][x] -= survivals[l] * length * dh[i][x];
    }
  }
  return rows;
}

}  // namespace

// ---- HazardObjective --------------------------------------------------------

utils::Result<HazardObjective> HazardObjective::make(const StripContext& context, std::span<const double> hazards,
                                                     std::span<const time::Date> premium_dates, double spread) {
  // Covers only the pillars already solved, so the last entry marks where the unknown hazard
  // begins; for the first pillar that is time 0.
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
    // Found and trial hazards add up in the exponent, which keeps survival continuous at the last
    // solved pillar.
    const double survival = std::exp(-(p.found_hazard + hazard * p.exposed_time));
    const double defaulted = previous - survival;
    // Accrual on default: half the period's premium, as if default fell mid-period.
    annuity += p.accrual * p.discount * (survival + 0.5 * defaulted);
    protection += p.discount * defaulted;
    previous = survival;
  }
  // Premium leg minus protection leg: positive when the spread pays more than the expected loss
  // costs, zero at the hazard sought.
  const double residual = spread_ * annuity - loss_ * protection;
  // Comparisons with NaN are false, so a bisection fed with one would go on halving towards a
  // meaningless point.
  if (std::isnan(residual)) {
    return std::unexpected(JVError::solver(fmt::format("CDS residual is NaN at hazard {}", utils::fixed_text(hazard))));
  }
  return residual;
}

// ---- StripContext -----------------------------------------------------------

utils::Result<std::vector<double>> StripContext::strip(std::span<const double> spreads) const {
  // A count mismatch is a programming error and aborts; unusable market input below is returned as
  // an error instead.
  if (spreads.size() != pillar_dates.size()) utils::abandon("A credit strip needs one spread per pillar");
  if (premium_frequency == time::Frequency::OtherFrequency) {
    return invalid("Credit strip premium frequency cannot be OtherFrequency");
  }
  std::vector<double> hazards;
  hazards.reserve(spreads.size());
  // Pillar dates must be strictly ascending, because each solve treats the hazards found so far as
  // the segments before its own.
  for (std::size_t j = 0; j < spreads.size(); ++j) {
    const time::Date date = pillar_dates[j];
    const double spread = spreads[j];
    // Comes before the sign test, since NaN < 0 is false and would slip past it.
    if (!std::isfinite(spread)) {
      return invalid(fmt::format("CDS spread at pillar {} ({}) must be finite, got {}", j, date, utils::fixed_text(spread)));
    }
    if (spread < 0.0) {
      return invalid(
          fmt::format("CDS spread at pillar {} ({}) must not be negative, got {}", j, date, utils::fixed_text(spread)));
    }
    // Nothing to protect against: no solve, the smallest hazard of the bracket.
    if (spread == 0.0) {
      // An entry is still needed: later pillars take hazards.size() as the number of segments
      // already solved.
      hazards.push_back(kMinHazard);
      continue;
    }
    const time::Schedule schedule =
        JV_TRY(time::MakeSchedule(reference_date, date).with_frequency(premium_frequency).build());
    auto objective = HazardObjective::make(*this, hazards, schedule.dates(), spread);
    if (!objective) return strip_failure(j, date, objective.error());
    const auto solution =
        math::Bisection<HazardObjective>{kMinHazard, kMaxHazard, kHazardTolerance, kMaxHalvings}.solve(*objective);
    if (!solution) return strip_failure(j, date, solution.error());
    // A returned root is not enough, as the halvings can run out before the residual is small. The
    // negated comparison also rejects NaN.
    if (!(std::fabs(solution->objective_value) < kHazardTolerance)) {
      return strip_failure(j, date,
                           JVError::solver(fmt::format("Bisection reached {} halvings with residual {}", kMaxHalvings,
                                                       utils::fixed_text(solution->objective_value))));
    }
    hazards.push_back(solution->root);
  }
  return hazards;
}

std::vector<double> StripContext::survivals_at_pillars(std::span<const double> hazards) const {
  // Without this, size() - 1 would wrap around and back() would read from an empty span.
  if (hazards.empty()) return {};
  const std::vector<double> taus = pillar_times(*this, pillar_dates.size());
  // The last hazard is passed as the tail. With taus {1, 3} and hazards {0.01, 0.02} the survivals
  // are exp(-0.01), about 0.990, and exp(-0.05), about 0.951.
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
  // Credit curves read only the discount curves, not each other, so any order works. The first
  // failure returns its error and discards the curves already built; a repeated market index keeps
  // the last one.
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
  // The strip needs ascending maturities, and the duplicate test below only compares neighbours.
  std::stable_sort(pillars.begin(), pillars.end(),
                   [](const QuotedPillar& a, const QuotedPillar& b) { return a.date < b.date; });
  const bool duplicate = std::adjacent_find(pillars.begin(), pillars.end(), [](const auto& a, const auto& b) {
                           return a.date == b.date;
                         }) != pillars.end();
  // Two pillars on one date would leave a segment of zero length, whose hazard no survival depends
  // on.
  if (duplicate) return invalid(fmt::format("Credit curve {} has duplicate pillar maturities", name));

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

  const DiscountBlock block = discount_block(element->second);
  const std::vector<std::vector<double>> rows =
      JV_TRY(survival_sensitivities(context, discount, spreads, hazards, survivals, block));

  // The curve starts with a node at the reference date whose survival is 1, so n quotes give n + 1
  // nodes. The sensitivity rows cover the nodes after it, the same layout discount_block expects
  // when reading a curve.
  std::vector<time::Date> node_dates{reference_date};
  node_dates.insert(node_dates.end(), pillar_dates.begin(), pillar_dates.end());
  std::vector<ad::Dual> nodes{ad::Dual(1.0)};
  for (const double s : survivals) nodes.emplace_back(s);
  // Values and labels must follow the column order of the rows: spreads by maturity first, then
  // the discount pillars. Three quotes on a discount curve with five pillars give 8 values, 8
  // labels and 3 rows of 8.
  std::vector<ad::Dual> values;
  for (const double s : spreads) values.emplace_back(s);
  for (const double v : block.values) values.emplace_back(v);
  labels.insert(labels.end(), block.labels.begin(), block.labels.end());

  auto curve = JV_TRY(DiscountTermStructure<ad::Dual>::create(std::move(node_dates), std::move(nodes),
                                                              configuration.day_counter, configuration.interpolator,
                                                              configuration.enable_extrapolation));
  curve = JV_TRY(std::move(curve).with_pillar_values(std::move(values)));
  curve = JV_TRY(std::move(curve).with_pillar_labels(std::move(labels)));
  return std::move(curve).with_ift_sensitivities(std::move(rows));
}

}  // namespace jorvane::rates::bootstrapping
