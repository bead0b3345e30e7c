// Hand-built XVA engines for the run's tests: zero-rate curves whose pillars
// are their zero rates (tied to the node factors by sensitivity rows, as a
// bootstrap ties its quotes), fixed LGM dynamics, and swaps written as
// claims, so that a test can move one input, rebuild and run again.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "testing/market_constants.hpp"
#include "xva/engine/xvaengine.hpp"

namespace jorvane::xva::testing {

// The anniversaries, where the evaluation dates of an annual run fall.
inline time::Date years_after_eval(int years) {
  return jorvane::testing::kEval + time::Period{years, time::TimeUnit::Years};
}

// Nodes at the anniversaries with the given zero rates (Actual365);
// pillars "{prefix}.{k}Y" for k >= 1 are the zero rates.
inline CurveSnapshot zero_snapshot(const std::string& prefix, const std::vector<double>& zeros) {
  CurveSnapshot s;
  s.dates.push_back(jorvane::testing::kEval);
  s.discount_factors.push_back(1.0);
  std::vector<std::vector<double>> rows;
  for (std::size_t k = 0; k < zeros.size(); ++k) {
    s.dates.push_back(years_after_eval(static_cast<int>(k + 1)));
    const double t = time::DayCounter(time::DayCounter::Actual365).year_fraction(s.dates.front(), s.dates.back());
    s.discount_factors.push_back(std::exp(-zeros[k] * t));
    s.pillar_labels.push_back(prefix + "." + std::to_string(k + 1) + "Y");
    s.pillar_values.push_back(zeros[k]);
    std::vector<double> row(zeros.size(), 0.0);
    row[k] = -t * s.discount_factors.back();
    rows.push_back(std::move(row));
  }
  s.ift_sensitivities = std::move(rows);
  return s;
}

inline std::vector<double> flat_zeros(double rate, int years = 31) { return std::vector<double>(years, rate); }

inline LgmResolvedParams fixed_params(double sigma, double lambda) {
  LgmResolvedParams p;
  p.sigma_schedule = {{0.0, sigma}};
  p.lambda = lambda;
  return p;
}

// USD on SOFR at `zeros`, annual evaluation dates.
inline XvaEngine usd_engine(const std::vector<double>& zeros, double sigma, std::uint64_t paths,
                            double lambda = 0.03) {
  XvaEngine e;
  e.base_index = jorvane::testing::kSofr;
  e.base_currency = currencies::Currency::USD;
  e.evaluation_date = jorvane::testing::kEval;
  e.simulated.push_back({jorvane::testing::kSofr, zero_snapshot("SOFR", zeros), fixed_params(sigma, lambda)});
  e.n_paths = paths;
  e.seed = 42;
  e.frequency = time::Frequency::Annual;
  return e;
}

inline ContingentClaim fixed_claim(double amount, time::Date pay, core::Side side, double notional,
                                   currencies::Currency currency = currencies::Currency::USD) {
  ContingentClaim c(strategy::FixedAmount{amount}, "FIX", pay);
  c.side = side;
  c.notional = notional;
  c.payment_currency = currency;
  return c;
}

inline ContingentClaim floating_claim(time::Date start, time::Date end, core::Side side, double notional,
                                      double spread = 0.0) {
  ContingentClaim c(strategy::FloatingCoupon{spread, time::DayCounter::Actual360}, "FLT", end);
  c.index = jorvane::testing::kSofr;
  c.fixing_date = start;
  c.accrual_start = start;
  c.accrual_end = end;
  c.side = side;
  c.notional = notional;
  return c;
}

// A spot-starting annual swap on SOFR over `years`: the float leg received
// for a payer, the fixed `rate` (Actual360 accruals) paid.
inline std::vector<ContingentClaim> swap_claims(int years, double rate, bool payer, double notional) {
  std::vector<ContingentClaim> claims;
  const core::Side receive = core::Side::LongReceive, pay = core::Side::PayShort;
  for (int k = 1; k <= years; ++k) {
    const time::Date start = years_after_eval(k - 1), end = years_after_eval(k);
    claims.push_back(floating_claim(start, end, payer ? receive : pay, notional));
    const double accrual = time::DayCounter(time::DayCounter::Actual360).year_fraction(start, end);
    claims.push_back(fixed_claim(rate * accrual, end, payer ? pay : receive, notional));
  }
  return claims;
}

inline CsaTerms usd_csa(double credit_spread = 0.01, double recovery = 0.4, double funding = 0.005) {
  CsaTerms csa;
  csa.collateral_index = jorvane::testing::kSofr;
  csa.collateral_currency = currencies::Currency::USD;
  csa.credit_spread = credit_spread;
  csa.recovery = recovery;
  csa.funding_spread = funding;
  return csa;
}

inline std::map<std::string, NettingSet> one_set(const std::string& name, std::vector<ContingentClaim> claims,
                                                 const CsaTerms& csa) {
  std::map<std::string, NettingSet> sets;
  sets.emplace(name, NettingSet::with_csa_terms(std::move(claims), csa));
  return sets;
}

inline double figure(const ExposureResult& r, const std::string& set, const std::string& measure) {
  for (const XvaValue& v : *r.xva_values) {
    if (v.netting_set == set && v.measure == measure) return v.value;
  }
  return std::nan("");
}

}  // namespace jorvane::xva::testing
