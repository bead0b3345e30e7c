/*
 * Checks the stripping of survival curves from CDS spreads against an independent pricing of the
 * same contracts. Helpers build the discount curve, the quote store and the matching
 * configuration; the bootstrapper turns these into a survival curve whose nodes and sensitivities
 * are then examined. Each quoted contract must reprice to zero, and stored sensitivities must
 * agree with curves stripped again from moved inputs. Other tests cover the order of quotes, zero
 * spreads, the error texts, several curves at once and the derivative tape.
 */
#include "rates/bootstrapping/creditcurvebootstrapper.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"
#include "time/period.hpp"
#include "time/schedule.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::core::elements::DiscountCurveElement;
using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::math::Interpolator;
using jorvane::quotes::Level;
using jorvane::quotes::Quote;
using jorvane::quotes::QuoteDetails;
using jorvane::quotes::QuoteLevels;
using jorvane::quotes::QuoteStore;
using jorvane::rates::DiscountTermStructure;
using jorvane::rates::InterestRatesTermStructure;
using jorvane::rates::bootstrapping::CreditCurveBootstrapper;
using jorvane::rates::bootstrapping::CreditCurveConfiguration;
using jorvane::rates::bootstrapping::DiscountCurveElements;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::time::Frequency;
using jorvane::time::MakeSchedule;
using jorvane::time::Period;

const Date kRef(2026, 12, 15);
const MarketIndex kDiscount = MarketIndex::Kind::SOFR;

// A discount curve whose own reading differs from a log-linear one: a cubic
// spline through zero rates rising from 3% to 4%, on Actual365 while the
// credit curves count Actual360.
std::unique_ptr<DiscountTermStructure<Dual>> spline_discount(bool extrapolate = true, double ten_year = 0.04) {
  const std::vector<std::pair<int, double>> zeros = {{1, 0.03}, {2, 0.032}, {5, 0.035}, {10, ten_year}};
  // The reference date gets a factor of exactly 1, so four zero rates make five nodes.
  std::vector<Date> dates{kRef};
  std::vector<Dual> factors{Dual(1.0)};
  for (const auto& [years, rate] : zeros) {
    const Date d = kRef + Period::from_str(std::to_string(years) + "Y").value();
    dates.push_back(d);
    factors.emplace_back(std::exp(-rate * DayCounter(DayCounter::Actual365).year_fraction(kRef, d)));
  }
  auto curve = DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365, Interpolator::CubicSpline,
                                                   extrapolate);
  EXPECT_TRUE(curve) << curve.error().to_string();
  return std::make_unique<DiscountTermStructure<Dual>>(std::move(*curve));
}

// The default argument is evaluated on each call, so callers without a curve of their own get a
// newly built spline and share nothing.
DiscountCurveElements discount_elements(std::unique_ptr<DiscountTermStructure<Dual>> curve = spline_discount()) {
  DiscountCurveElements out;
  out.emplace(kDiscount, DiscountCurveElement(kDiscount, std::move(curve)));
  return out;
}

// The spread is a plain decimal, so 0.01 is one percent a year.
struct Quoted {
  std::string tenor;
  double spread;
};

std::string identifier(const std::string& name, const std::string& tenor) { return "Cds_" + name + "_USD_" + tenor; }

// Only a mid is stored. Adding an identifier that is already in the store takes the place of the
// earlier quote, which the failure cases use to swap in a bad spread.
void add(QuoteStore& store, const std::string& id, double mid) {
  store.add_quote(Quote{QuoteDetails::parse(id, '_').value(), QuoteLevels{mid, {}, {}}});
}

QuoteStore store_of(const std::vector<Quoted>& quoted, const std::string& name = "Acme") {
  QuoteStore store(kRef);
  for (const auto& q : quoted) add(store, identifier(name, q.tenor), q.spread);
  return store;
}

// Lists the quotes in the order given, without sorting them, so a test can hand over a shuffled
// list. The identifiers are built by the same helper as those in the store; a name that differs
// from the store's would make the lookup fail.
CreditCurveConfiguration configuration(const std::vector<Quoted>& quoted, double recovery = 0.4,
                                       Frequency frequency = Frequency::Quarterly,
                                       DayCounter day_counter = DayCounter::Actual360,
                                       const std::string& name = "Acme") {
  CreditCurveConfiguration c{.market_index = MarketIndex::credit(name),
                             .currency = Currency::USD,
                             .discount_index = kDiscount,
                             .recovery = recovery,
                             .day_counter = day_counter,
                             .premium_frequency = frequency,
                             .quotes = {}};
  for (const auto& q : quoted) c.quotes.push_back(identifier(name, q.tenor));
  return c;
}

DiscountTermStructure<Dual> strip(const CreditCurveConfiguration& c, const QuoteStore& store,
                                  const DiscountCurveElements& discounts) {
  auto curve = CreditCurveBootstrapper::bootstrap_single(c, store, Level::Mid, discounts);
  EXPECT_TRUE(curve) << curve.error().to_string();
  return std::move(*curve);
}

// The first value is the survival of 1 at the reference date, so n quotes give n + 1 values and
// quote l sits at index l + 1.
std::vector<double> node_values(const DiscountTermStructure<Dual>& curve) {
  std::vector<double> out;
  for (const auto& factor : curve.discount_factors()) out.push_back(factor.value());
  return out;
}

// The buyer's value per unit notional, computed as the CDS pricer will:
// premium dates backward from maturity, each period paying its accrual on
// survival and half of it on default, protection paid at the end of the
// period of default.
double cds_value(const InterestRatesTermStructure<Dual>& discount, const InterestRatesTermStructure<Dual>& survival,
                 Date maturity, double spread, double recovery, Frequency frequency, DayCounter day_counter) {
  // The dates include the start, so the loop below begins at 1 and pairs each date with the one
  // before it.
  const auto schedule = MakeSchedule(kRef, maturity).with_frequency(frequency).build();
  EXPECT_TRUE(schedule);
  const auto& d = schedule->dates();
  double annuity = 0.0;
  double defaulted = 0.0;
  double q_prev = 1.0;
  for (std::size_t i = 1; i < d.size(); ++i) {
    const double p = discount.discount_factor(d[i]).value().value();
    const double q = survival.discount_factor(d[i]).value().value();
    // The accrual is paid on the average of the survival at both ends. If survival falls from 1 to
    // 0.99, the period accrues on 0.995, and 0.01 goes to the protection leg.
    annuity += day_counter.year_fraction(d[i - 1], d[i]) * p * (q + 0.5 * (q_prev - q));
    defaulted += p * (q_prev - q);
    q_prev = q;
  }
  return (1.0 - recovery) * defaulted - spread * annuity;
}

struct RepriceCase {
  const char* name;
  std::vector<Quoted> quotes;
  double recovery;
  Frequency frequency;
  DayCounter day_counter;
};

TEST(CreditCurveBootstrapper, EveryQuotedCdsRepricesToZeroOnItsCurve) {
  // The tenors 14M and 29M are not whole numbers of quarters, so counting back from maturity
  // leaves a two-month first period in each. The 12Y quote lies past the last discount node at ten
  // years and therefore needs the discount curve's extrapolation.
  const RepriceCase cases[] = {
      {"single quote", {{"5Y", 0.01}}, 0.4, Frequency::Quarterly, DayCounter::Actual360},
      {"rising term structure",
       {{"6M", 0.004}, {"1Y", 0.006}, {"3Y", 0.009}, {"5Y", 0.012}, {"7Y", 0.015}, {"10Y", 0.018}},
       0.4, Frequency::Quarterly, DayCounter::Actual360},
      {"inverted, zero recovery", {{"1Y", 0.03}, {"3Y", 0.026}, {"5Y", 0.024}}, 0.0, Frequency::Semiannual,
       DayCounter::Thirty360},
      {"short stubs at the start", {{"14M", 0.02}, {"29M", 0.025}, {"4Y", 0.03}}, 0.25, Frequency::Quarterly,
       DayCounter::Actual365},
      {"distressed, monthly", {{"1Y", 0.2}, {"2Y", 0.15}, {"12Y", 0.12}}, 0.3, Frequency::Monthly,
       DayCounter::Actual360},
  };
  const auto discounts = discount_elements();
  const auto discount = discounts.at(kDiscount).curve();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = configuration(c.quotes, c.recovery, c.frequency, c.day_counter);
    const auto curve = strip(config, store_of(c.quotes), discounts);
    // One node for each quote, and one for the reference date.
    ASSERT_EQ(curve.dates().size(), c.quotes.size() + 1);
    EXPECT_EQ(curve.discount_factor(kRef).value().value(), 1.0);
    EXPECT_EQ(curve.discount_factors().front().value(), 1.0);
    for (const auto& q : c.quotes) {
      const Date maturity = kRef + Period::from_str(q.tenor).value();
      // The maturity is rebuilt from the tenor and the value comes from the discount curve itself,
      // so a wrong pillar date or a different reading of the discount curve would show up as a
      // value other than zero.
      EXPECT_NEAR(cds_value(*discount, curve, maturity, q.spread, c.recovery, c.frequency, c.day_counter), 0.0,
                  1e-10)
          << q.tenor;
    }
    // Survival falls strictly along the pillars.
    const auto s = node_values(curve);
    // Holds because the stripped hazards are positive, also for the inverted spreads.
    for (std::size_t i = 1; i < s.size(); ++i) EXPECT_LT(s[i], s[i - 1]);
  }
}

TEST(CreditCurveBootstrapper, DiscountFixtureDiffersFromALogLinearReading) {
  // Guards the repricing test: stripping on a log-linear copy would miss zero.
  const auto discounts = discount_elements();
  const auto curve = discounts.at(kDiscount).curve();
  std::vector<Date> dates;
  std::vector<double> values;
  // The copy takes the same dates and factors, so the two curves can differ only between or beyond
  // the nodes.
  for (const auto& [d, v] : curve->nodes()) {
    dates.push_back(d);
    values.push_back(v.value());
  }
  const auto log_linear =
      DiscountTermStructure<double>::create(dates, values, DayCounter::Actual365, Interpolator::LogLinear, true);
  ASSERT_TRUE(log_linear);
  // Lies between the two-year and five-year nodes. The gap asked for is far above the 1e-10
  // allowed in the repricing test, so the choice of interpolation matters there.
  const Date mid(2030, 3, 15);
  EXPECT_GT(std::fabs(curve->discount_factor(mid).value().value() - log_linear->discount_factor(mid).value()), 1e-5);
}

struct TriangleCase {
  double spread;
  double recovery;
  Frequency frequency;
  double longest_period;  // in years, Actual360
};

// With a flat hazard h both legs of each period carry the same discount
// factor, and premium over protection is h (1 - h^2 D^2 / 12) per unit of
// loss given default for a period of length D: the spread over the loss
// gives the hazard to that accuracy, whatever the rates.
TEST(CreditCurveBootstrapper, FlatSpreadsGiveTheCreditTriangle) {
  const TriangleCase cases[] = {
      {0.01, 0.4, Frequency::Quarterly, 92.0 / 360},
      {0.05, 0.4, Frequency::Quarterly, 92.0 / 360},
      {0.02, 0.0, Frequency::Monthly, 31.0 / 360},
      {0.03, 0.6, Frequency::Semiannual, 184.0 / 360},
  };
  const std::vector<std::string> tenors = {"1Y", "2Y", "3Y", "5Y", "7Y", "10Y"};
  const auto discounts = discount_elements();
  const DayCounter dc = DayCounter::Actual360;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spread);
    std::vector<Quoted> quoted;
    for (const auto& t : tenors) quoted.push_back({t, c.spread});
    const auto curve = strip(configuration(quoted, c.recovery, c.frequency), store_of(quoted), discounts);
    const auto s = node_values(curve);
    // The hazard to first order: 0.05 with a recovery of 0.4 gives 0.0833. Over 92/360 of a year
    // hd is then about 0.0213, and the allowed relative error comes to about 4.5e-5.
    const double triangle = c.spread / (1.0 - c.recovery);
    const double hd = triangle * c.longest_period;
    for (std::size_t i = 1; i < s.size(); ++i) {
      const double dt = dc.year_fraction(curve.dates()[i - 1], curve.dates()[i]);
      // Survival between two nodes falls by exp(-hazard * dt), so the log of their ratio over the
      // time between them gives back the flat hazard of that stretch.
      const double hazard = std::log(s[i - 1] / s[i]) / dt;
      EXPECT_NEAR(hazard / triangle - 1.0, 0.0, 1.2 * hd * hd / 12.0 + 1e-9) << tenors[i - 1];
      // The error has a known sign. Premium over protection falls short of the hazard, so the
      // hazard that matches a given spread lies at or above the triangle; the small factor covers
      // rounding.
      EXPECT_GE(hazard, triangle * (1.0 - 1e-12));
    }
  }
}

// Used by several tests below. The positions matter: index 2 is the five-year quote, whose row the
// tape test reads.
const std::vector<Quoted> kTerm = {{"1Y", 0.006}, {"3Y", 0.009}, {"5Y", 0.012}, {"7Y", 0.015}, {"10Y", 0.02}};

// A discount curve of zero rates on labelled pillars, tied to its factors by
// implicit-function rows as a bootstrap ties them to its quotes; or, without
// values, one whose labelled pillars are its factors.
struct CreditStripDiscount {
  Interpolator interpolator;
  bool factors_as_pillars = false;
};

// The label and the maturity in years of each zero pillar, matched by position with the vector of
// zero rates.
const std::vector<std::pair<std::string, int>> kCreditStripZeros = {
    {"Z_1Y", 1}, {"Z_2Y", 2}, {"Z_5Y", 5}, {"Z_10Y", 10}};

std::unique_ptr<DiscountTermStructure<Dual>> credit_strip_discount(const CreditStripDiscount& spec,
                                                                   const std::vector<double>& zeros) {
  const DayCounter axis = DayCounter::Actual365;
  std::vector<Date> dates{kRef};
  std::vector<Dual> factors{Dual(1.0)};
  std::vector<Dual> values;
  // The label for the reference factor is needed only when the factors themselves are the pillars.
  // It is dropped further down in the other case, which has one label for each zero rate.
  std::vector<std::string> labels{"DF_0"};
  std::vector<std::vector<double>> rows;
  for (std::size_t k = 0; k < zeros.size(); ++k) {
    const Date d = kRef + Period(kCreditStripZeros[k].second, jorvane::time::TimeUnit::Years);
    const double t = axis.year_fraction(kRef, d);
    const double df = std::exp(-zeros[k] * t);
    dates.push_back(d);
    factors.emplace_back(df);
    values.emplace_back(zeros[k]);
    labels.push_back(spec.factors_as_pillars ? "DF_" + kCreditStripZeros[k].first : kCreditStripZeros[k].first);
    rows.emplace_back(zeros.size(), 0.0);
    // The derivative of exp(-z * t) by z. Each factor depends on its own zero rate alone, so the
    // row is zero elsewhere. For the one-year pillar, with z = 0.03 and t = 1, the factor is
    // 0.9704 and the entry is -0.9704.
    rows.back()[k] = -t * df;
  }
  auto curve = DiscountTermStructure<Dual>::create(dates, factors, axis, spec.interpolator, true);
  EXPECT_TRUE(curve) << curve.error().to_string();
  if (spec.factors_as_pillars) {
    auto labelled = std::move(*curve).with_pillar_labels(labels);
    EXPECT_TRUE(labelled);
    return std::make_unique<DiscountTermStructure<Dual>>(std::move(*labelled));
  }
  // The reference node has no zero rate, so its label has to go before the labels are attached:
  // four values, four labels and four rows then line up.
  labels.erase(labels.begin());
  auto valued = std::move(*curve).with_pillar_values(values);
  auto labelled = std::move(*valued).with_pillar_labels(labels);
  return std::make_unique<DiscountTermStructure<Dual>>(std::move(*labelled).with_ift_sensitivities(rows));
}

// Every stored sensitivity of every survival node, to each spread and to each
// discount pillar, is the central difference of restrips on the moved quote
// with everything rebuilt; later spreads leave earlier survivals alone.
TEST(CreditCurveBootstrapper, SensitivitiesAreCentralRestripsOnSpreadsAndDiscountPillars) {
  struct Case {
    const char* name;
    std::optional<CreditStripDiscount> discount;  // none: the unlabelled spline
    double recovery;
    Frequency frequency;
  };
  const Case cases[] = {
      {"unlabelled spline discount", std::nullopt, 0.4, Frequency::Quarterly},
      {"log-linear zero pillars", CreditStripDiscount{Interpolator::LogLinear}, 0.4, Frequency::Quarterly},
      {"linear zero pillars, recovery 0.25", CreditStripDiscount{Interpolator::Linear}, 0.25, Frequency::Semiannual},
      {"spline zero pillars", CreditStripDiscount{Interpolator::CubicSpline}, 0.4, Frequency::Quarterly},
      {"factors as pillars", CreditStripDiscount{Interpolator::LogLinear, true}, 0.4, Frequency::Monthly},
  };
  const std::vector<double> zeros = {0.03, 0.032, 0.035, 0.04};
  const double h = 1e-5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the discount curve from scratch for each set of zero rates. The spline case carries
    // no labelled pillars and ignores the argument.
    const auto discounts_at = [&](const std::vector<double>& z) {
      return c.discount ? discount_elements(credit_strip_discount(*c.discount, z)) : discount_elements();
    };
    const auto config = configuration(kTerm, c.recovery, c.frequency);
    const auto curve = strip(config, store_of(kTerm), discounts_at(zeros));
    const auto rows = curve.ift_sensitivities();
    const auto labels = curve.pillar_labels();
    ASSERT_TRUE(rows && labels);
    const std::size_t n = kTerm.size();
    // The columns after the spreads: none for the unlabelled spline, five when the factors are
    // pillars, since the reference factor has a label too, and four for zero rates.
    const std::size_t discount_pillars =
        !c.discount ? 0 : c.discount->factors_as_pillars ? zeros.size() + 1 : zeros.size();
    ASSERT_EQ(rows->size(), n);
    ASSERT_EQ(labels->size(), n + discount_pillars);
    // Column by column: the moved survivals of one quote, up and down.
    std::vector<std::vector<double>> central(n, std::vector<double>(labels->size(), 0.0));
    for (std::size_t k = 0; k < labels->size(); ++k) {
      std::vector<double> up, down;
      // Columns up to n are spreads, in the order of kTerm. Only the store changes here, while the
      // discount curve is rebuilt from the unmoved zero rates.
      if (k < n) {
        auto moved_up = kTerm, moved_down = kTerm;
        moved_up[k].spread += h;
        moved_down[k].spread -= h;
        up = node_values(strip(config, store_of(moved_up), discounts_at(zeros)));
        down = node_values(strip(config, store_of(moved_down), discounts_at(zeros)));
      } else if (c.discount->factors_as_pillars) {
        // A factor's own pillar: move the node, the first one included.
        auto node_curve = [&](double shift) {
          auto base = credit_strip_discount(*c.discount, zeros);
          std::vector<Date> dates = base->dates();
          std::vector<Dual> factors = base->discount_factors();
          // Column n is the reference factor, so k - n is the position of the node to move. The
          // new Dual carries the shifted number alone, which is enough because only the survival
          // values are read from this strip.
          factors[k - n] = Dual(factors[k - n].value() + shift);
          auto moved = DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                           c.discount->interpolator, true);
          // An empty result fails the size assertions after the branches, so a curve that cannot
          // be built ends the test there.
          if (!moved) return std::vector<double>{};
          return node_values(strip(config, store_of(kTerm),
                                   discount_elements(std::make_unique<DiscountTermStructure<Dual>>(*moved))));
        };
        if (k == n) continue;  // the reference factor stays 1
        up = node_curve(h);
        down = node_curve(-h);
      } else {
        auto z_up = zeros, z_down = zeros;
        z_up[k - n] += h;
        z_down[k - n] -= h;
        up = node_values(strip(config, store_of(kTerm), discounts_at(z_up)));
        down = node_values(strip(config, store_of(kTerm), discounts_at(z_down)));
      }
      ASSERT_EQ(up.size(), n + 1);
      ASSERT_EQ(down.size(), n + 1);
      // The first survival is fixed at 1 and has no row, hence the shift by one: row l belongs to
      // node l + 1.
      for (std::size_t l = 0; l < n; ++l) central[l][k] = (up[l + 1] - down[l + 1]) / (2 * h);
    }
    double largest = 0.0;
    for (const auto& row : central) {
      for (const double x : row) largest = std::max(largest, std::fabs(x));
    }
    for (std::size_t l = 0; l < n; ++l) {
      ASSERT_EQ((*rows)[l].size(), labels->size());
      for (std::size_t k = 0; k < labels->size(); ++k) {
        // Each hazard is solved with the earlier ones held fixed, so a later spread cannot reach
        // back. The zero is checked exactly, not within a tolerance.
        if (k < n && k > l) {
          EXPECT_EQ((*rows)[l][k], 0.0) << "later hazards do not move earlier survivals";
          continue;
        }
        if (k == n && c.discount && c.discount->factors_as_pillars) continue;  // the reference factor stays 1
        // The tolerance scales with the largest entry of the whole matrix, because an error
        // relative to each entry would be too strict for those close to zero.
        EXPECT_NEAR((*rows)[l][k], central[l][k], 1e-6 * largest) << "S_" << l << " by " << (*labels)[k];
      }
      // A higher spread means a higher hazard up to its own pillar and so a lower survival there.
      EXPECT_LT((*rows)[l][l], 0.0);
    }
    if (c.discount && !c.discount->factors_as_pillars) {
      // Higher discount rates cheapen protection less than premium: some survival moves.
      double moved = 0.0;
      // Column n + 2 is the five-year zero rate. The absolute values are summed so that moves of
      // opposite sign cannot cancel out.
      for (std::size_t l = 0; l < n; ++l) moved += std::fabs((*rows)[l][n + 2]);
      EXPECT_GT(moved, 0.0);
    }
  }
}

TEST(CreditCurveBootstrapper, QuotesOutOfOrderGiveTheSortedCurve) {
  const auto discounts = discount_elements();
  // Only the configuration is shuffled; the store is the same for both strips.
  const std::vector<Quoted> shuffled = {kTerm[3], kTerm[0], kTerm[4], kTerm[2], kTerm[1]};
  const auto sorted = strip(configuration(kTerm), store_of(kTerm), discounts);
  const auto mixed = strip(configuration(shuffled), store_of(kTerm), discounts);
  EXPECT_EQ(mixed.dates(), sorted.dates());
  // The comparison is exact, so the quotes have to be put in order of maturity before the solving
  // starts and not after it.
  EXPECT_EQ(node_values(mixed), node_values(sorted));
  EXPECT_EQ(mixed.pillar_labels(), sorted.pillar_labels());
  std::vector<std::string> labels;
  for (const auto& q : kTerm) labels.push_back(identifier("Acme", q.tenor));
  // The spline discount curve has no labelled pillars, so the labels are those of the five spreads
  // and nothing else.
  EXPECT_EQ(sorted.pillar_labels(), labels);
  const auto pillars = sorted.pillars();
  ASSERT_TRUE(pillars);
  // The pillar values are the spreads as quoted, in order of maturity, not the hazards solved from
  // them.
  for (std::size_t i = 0; i < kTerm.size(); ++i) EXPECT_EQ((*pillars)[i].second.get().value(), kTerm[i].spread);
  const auto a = mixed.ift_sensitivities();
  const auto b = sorted.ift_sensitivities();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::equal(a->begin(), a->end(), b->begin(), b->end()));
}

TEST(CreditCurveBootstrapper, SurvivalCurveReadsFlatHazardsBetweenAndBeyondPillars) {
  // Log-linear survival is exp(-H) of the stripped piecewise-flat hazards,
  // the last one carried beyond the last pillar.
  const auto discounts = discount_elements();
  const std::vector<Quoted> quoted = {{"2Y", 0.01}, {"5Y", 0.02}};
  const auto curve = strip(configuration(quoted), store_of(quoted), discounts);
  const DayCounter dc = DayCounter::Actual360;
  const auto s = node_values(curve);
  const auto& d = curve.dates();
  // The hazard between the two-year and the five-year pillar, read back from the survival nodes.
  const double h2 = std::log(s[1] / s[2]) / dc.year_fraction(d[1], d[2]);
  // The first date lies between the pillars and the second beyond the last. Both are reached from
  // the two-year node with the same hazard, so the second shows that the last hazard is carried
  // on.
  for (const Date at : {Date(2030, 6, 1), Date(2034, 1, 10)}) {
    const double expected = s[1] * std::exp(-h2 * dc.year_fraction(d[1], at));
    EXPECT_NEAR(curve.discount_factor(at).value().value(), expected, 1e-14);
  }
}

TEST(CreditCurveBootstrapper, ZeroSpreadTakesTheSmallestHazardAndARestripSensitivity) {
  // A zero quote is no solve: its pillar carries the hazard 1e-12. Its
  // column is the one-sided restrip at 1e-6, the spread the bump moves to.
  const auto discounts = discount_elements();
  const std::vector<Quoted> quoted = {{"1Y", 0.0}, {"3Y", 0.01}, {"5Y", 0.02}};
  const auto config = configuration(quoted);
  const auto curve = strip(config, store_of(quoted), discounts);
  const auto s = node_values(curve);
  const double t = DayCounter(DayCounter::Actual360).year_fraction(kRef, curve.dates()[1]);
  // One year counts as 365/360, so survival is below 1 by about 1.01e-12. The tolerance is a
  // thousand times finer than that, so a survival of exactly 1 would fail.
  EXPECT_NEAR(s[1], std::exp(-1e-12 * t), 1e-15);
  const double bump = 1e-6;
  auto moved = quoted;
  moved[0].spread += bump;
  // Only an upward move is possible, since a negative spread is refused. The difference is
  // therefore taken against the unmoved curve and not between two moved ones.
  const auto up = node_values(strip(config, store_of(moved), discounts));
  const auto rows = curve.ift_sensitivities();
  ASSERT_TRUE(rows);
  for (std::size_t l = 0; l < quoted.size(); ++l) {
    const double restrip = (up[l + 1] - s[l + 1]) / bump;
    // Column 0 is the zero quote. Later survivals are checked as well, because they are solved on
    // top of the first hazard.
    EXPECT_NEAR((*rows)[l][0], restrip, 1e-4 * std::fabs(restrip)) << "S_" << l;
  }
}

// A change that breaks otherwise valid inputs, and the complete error text expected from it.
struct FailureCase {
  const char* name;
  std::function<void(CreditCurveConfiguration&, QuoteStore&, DiscountCurveElements&)> mutate;
  std::string message;
};

TEST(CreditCurveBootstrapper, FailuresNameWhatIsWrong) {
  // The pillars are numbered from 0 in order of maturity, so in the messages below pillar 0 is the
  // 1Y quote maturing on 2027-12-15 and pillar 1 the 3Y quote.
  const std::vector<Quoted> quoted = {{"1Y", 0.01}, {"3Y", 0.015}};
  const std::string acme = MarketIndex::credit("Acme").to_string();
  const FailureCase cases[] = {
      {"no discount curve", [](auto& c, auto&, auto&) { c.discount_index = MarketIndex::Kind::ESTR; },
       "Not found error: Discount curve " + MarketIndex(MarketIndex::Kind::ESTR).to_string() +
           " required by credit curve " + acme},
      {"no quotes", [](auto& c, auto&, auto&) { c.quotes.clear(); },
       "Invalid value error: Credit curve " + acme + " has no quotes"},
      {"quote not stored", [](auto& c, auto&, auto&) { c.quotes.push_back("Cds_Acme_USD_7Y"); },
       "Not found error: CDS quote Cds_Acme_USD_7Y"},
      {"quote without tenor",
       [](auto& c, auto& s, auto&) {
         // The quote is put into the store first, so that the lookup succeeds and the missing
         // tenor is what fails.
         add(s, "Future_USD_SOFR_H5", 0.01);
         c.quotes.push_back("Future_USD_SOFR_H5");
       },
       "Invalid value error: CDS quote Future_USD_SOFR_H5 has no tenor"},
      {"12M and 1Y",
       [](auto& c, auto& s, auto&) {
         // Twelve months and one year from the reference date end on the same day, and two pillars
         // cannot share a date. The quotes count as duplicates though their identifiers differ.
         add(s, "Cds_Acme_USD_12M", 0.011);
         c.quotes.push_back("Cds_Acme_USD_12M");
       },
       "Invalid value error: Credit curve " + acme + " has duplicate pillar maturities"},
      {"recovery of one", [](auto& c, auto&, auto&) { c.recovery = 1.0; },
       "Invalid value error: CDS recovery must be in [0, 1), got 1"},
      {"negative recovery", [](auto& c, auto&, auto&) { c.recovery = -0.25; },
       "Invalid value error: CDS recovery must be in [0, 1), got -0.25"},
      {"NaN recovery", [](auto& c, auto&, auto&) { c.recovery = std::numeric_limits<double>::quiet_NaN(); },
       "Invalid value error: CDS recovery must be in [0, 1), got NaN"},
      {"infinite recovery", [](auto& c, auto&, auto&) { c.recovery = -std::numeric_limits<double>::infinity(); },
       "Invalid value error: CDS recovery must be in [0, 1), got -inf"},
      {"linear survival", [](auto& c, auto&, auto&) { c.interpolator = Interpolator::Linear; },
       "Invalid value error: Credit curve " + acme + " needs LogLinear interpolation, got Linear"},
      {"spline survival", [](auto& c, auto&, auto&) { c.interpolator = Interpolator::CubicSpline; },
       "Invalid value error: Credit curve " + acme + " needs LogLinear interpolation, got CubicSpline"},
      {"OtherFrequency", [](auto& c, auto&, auto&) { c.premium_frequency = Frequency::OtherFrequency; },
       "Invalid value error: Credit curve " + acme + " premium frequency cannot be OtherFrequency"},
      {"negative spread", [](auto&, auto& s, auto&) { add(s, "Cds_Acme_USD_1Y", -0.0005); },
       "Invalid value error: CDS spread at pillar 0 (2027-12-15) must not be negative, got -0.0005"},
      {"NaN spread",
       [](auto&, auto& s, auto&) { add(s, "Cds_Acme_USD_3Y", std::numeric_limits<double>::quiet_NaN()); },
       "Invalid value error: CDS spread at pillar 1 (2029-12-15) must be finite, got NaN"},
      {"infinite spread",
       [](auto&, auto& s, auto&) { add(s, "Cds_Acme_USD_1Y", std::numeric_limits<double>::infinity()); },
       "Invalid value error: CDS spread at pillar 0 (2027-12-15) must be finite, got inf"},
      {"no hazard up to 20", [](auto&, auto& s, auto&) { add(s, "Cds_Acme_USD_3Y", 30.0); },
       "Solver error: Credit strip failed at pillar 1 (2029-12-15): Solver error: Bisection requires a sign change "
       "over the bracket."},
      {"discount curve ends before the CDS",
       [](auto& c, auto& s, auto& d) {
         // Without extrapolation the discount curve stops at ten years. The 1Y and 3Y quotes still
         // solve, so the error names pillar 2, the added 12Y quote.
         d = discount_elements(spline_discount(false));
         add(s, "Cds_Acme_USD_12Y", 0.02);
         c.quotes.push_back("Cds_Acme_USD_12Y");
       },
       "Solver error: Credit strip failed at pillar 2 (2038-12-15): Interpolation error: Extrapolation is not "
       "enabled, and the provided value is outside the range."},
      {"NaN discount factor",
       [](auto&, auto&, auto& d) {
         // The NaN sits at the ten-year node, yet the strip already fails at the first pillar: the
         // coefficients of a cubic spline depend on all its nodes, so one bad value spreads over
         // the curve.
         d = discount_elements(spline_discount(true, std::numeric_limits<double>::quiet_NaN()));
       },
       "Solver error: Credit strip failed at pillar 0 (2027-12-15): Solver error: CDS residual is NaN at hazard "
       "0.000000000001"},
  };
  for (const auto& fc : cases) {
    SCOPED_TRACE(fc.name);
    // The three inputs are rebuilt for each case because the change edits them in place.
    auto config = configuration(quoted);
    auto store = store_of(quoted);
    auto discounts = discount_elements();
    fc.mutate(config, store, discounts);
    const auto curve = CreditCurveBootstrapper::bootstrap_single(config, store, Level::Mid, discounts);
    ASSERT_FALSE(curve);
    EXPECT_EQ(curve.error().to_string(), fc.message);
  }
  // The store holds mids only, so asking for the bid has to fail rather than fall back on the mid.
  const auto bid = CreditCurveBootstrapper::bootstrap_single(configuration(quoted), store_of(quoted), Level::Bid,
                                                             discount_elements());
  ASSERT_FALSE(bid);
  EXPECT_EQ(bid.error().to_string(), "Not found error: No bid quote available");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace

namespace {
namespace JORVANE_THIS_FILE {

TEST(CreditCurveBootstrapper, BootstrapKeysEachCurveByItsIndexAndStopsAtTheFirstFailure) {
  const auto discounts = discount_elements();
  QuoteStore store = store_of(kTerm);
  // The second name has double the spreads, which sets its survival apart from the first.
  for (const auto& q : kTerm) add(store, identifier("Beta", q.tenor), 2 * q.spread);
  const auto acme = configuration(kTerm);
  const auto beta = configuration(kTerm, 0.4, Frequency::Quarterly, DayCounter::Actual360, "Beta");
  auto acme_again = acme;
  acme_again.recovery = 0.2;

  // The first and the last entry share a market index and differ only in recovery, 0.4 and 0.2.
  const std::vector<CreditCurveConfiguration> configurations = {acme, beta, acme_again};
  const auto curves = CreditCurveBootstrapper::bootstrap(configurations, store, Level::Mid, discounts);
  ASSERT_TRUE(curves) << curves.error().to_string();
  ASSERT_EQ(curves->size(), 2U);
  // The later Acme configuration replaced the earlier curve.
  const auto alone = strip(acme_again, store, discounts);
  const auto& element = curves->at(MarketIndex::credit("Acme"));
  EXPECT_EQ(element.market_index(), MarketIndex::credit("Acme"));
  // Exact equality: a curve from the batch must match the same configuration stripped alone, so
  // the curves bootstrapped beside it leave no trace.
  for (const auto& [date, survival] : element.curve()->nodes()) {
    EXPECT_EQ(survival.value(), alone.discount_factor(date).value().value());
  }
  // Twice the spread at a higher recovery means a higher hazard, roughly 0.04 against 0.015 a year
  // at the five-year spreads, and so a lower survival.
  EXPECT_LT(curves->at(MarketIndex::credit("Beta")).curve()->discount_factor(Date(2031, 12, 15)).value().value(),
            alone.discount_factor(Date(2031, 12, 15)).value().value());

  EXPECT_TRUE(CreditCurveBootstrapper::bootstrap({}, store, Level::Mid, discounts)->empty());

  auto broken = beta;
  broken.quotes.push_back("Cds_Beta_USD_30Y");
  // The broken configuration stands between two good ones. The call returns its error and no
  // partial set of curves.
  const std::vector<CreditCurveConfiguration> failing = {acme, broken, acme_again};
  const auto failed = CreditCurveBootstrapper::bootstrap(failing, store, Level::Mid, discounts);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Not found error: CDS quote Cds_Beta_USD_30Y");
}

TEST(CreditCurveBootstrapper, PillarsOnTheTapeCarrySpreadSensitivitiesToSurvival) {
  // A pricer puts the curve's pillars on the tape; each survival node's
  // derivative by spread k is then the stored sensitivity.
  using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;
  const auto discounts = discount_elements();
  auto curve = strip(configuration(kTerm), store_of(kTerm), discounts);
  // The order counts: recording starts, the mark is set, and only then do the pillars go on the
  // tape, so that the sweep back to the mark reaches them. The survival has to be read after that,
  // or its dependence on the pillars would not be recorded.
  Tape::start_recording_fwd();
  Tape::set_mark_fwd();
  curve.put_pillars_on_tape();
  // The date is the third pillar, so the value belongs to row 2 of the stored sensitivities.
  const Dual s5 = curve.discount_factor(kRef + Period::from_str("5Y").value()).value();
  ASSERT_TRUE(s5.backward_to_mark());
  const auto pillars = curve.pillars();
  ASSERT_TRUE(pillars);
  const auto rows = curve.ift_sensitivities();
  // The call returns a result that itself holds an optional, so it is dereferenced here and tested
  // on the next line. The adjoints come in the order of the pillars.
  const auto swept = *curve.swept_adjoints();
  ASSERT_TRUE(swept);
  ASSERT_EQ(swept->size(), pillars->size());
  for (std::size_t k = 0; k < kTerm.size(); ++k) EXPECT_NEAR((*swept)[k], (*rows)[2][k], 1e-12) << k;
  // The tape is driven through static calls and is not owned by this test, so recording is
  // switched off before leaving.
  Tape::stop_recording_fwd();
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
