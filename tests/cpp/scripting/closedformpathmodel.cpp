/*
 * Turns market data requests into closed-form values. generate_path draws two normals per path,
 * then walks the layout's dates and passes each requested item to answer, which takes discount
 * factors and forward rates from discount. The resolve calls use the same formulas with zero
 * shocks and need no layout, whereas generate_path reads the dates and requests set on it
 * beforehand. Values depending on the rate are built from rate_, so sensitivities to it flow
 * through them.
 */
#include "closedformpathmodel.hpp"

#include <cmath>
#include <random>

namespace jorvane::scripting::testing {

namespace {
namespace JORVANE_THIS_FILE {

// exp(sd z - sd^2 / 2): a lognormal of mean one from the standard normal z.
double mean_one_lognormal(double sd, double z) { return std::exp(sd * z - 0.5 * sd * sd); }

}  // namespace JORVANE_THIS_FILE
}  // namespace

ClosedFormPathModel::ClosedFormPathModel(Settings settings) : s_(settings), rate_(settings.rate) {}

ad::Dual ClosedFormPathModel::discount(double t, double maturity, const Shocks& z) const {
  const double tau = maturity - t;
  // Standard deviation of the lognormal factor: with vol 0.2, t = 1 and half a year left it is
  // 0.1. It vanishes at t = 0 and at maturity. The clamp keeps dates before the reference from
  // giving sqrt a negative argument and so a NaN.
  const double a = s_.discount_vol * std::sqrt(std::max(t, 0.0)) * tau;
  return ad::Dual::exp(-rate_ * tau) * JORVANE_THIS_FILE::mean_one_lognormal(a, z.discount);
}

core::marketdatahandling::SimulationResponse ClosedFormPathModel::answer(
    time::Date date, const core::marketdatahandling::SimulationRequest& request, const Shocks& z) const {
  const double t = years(date);
  core::marketdatahandling::SimulationResponse r;
  if (request.discount) r.discount = discount(t, years(request.discount->date), z);
  if (request.forward_rate) {
    const double start = years(request.forward_rate->start_date()), end = years(request.forward_rate->end_date());
    const double tau = end - start;
    if (tau > 0.0) {
      // Simple rate implied by two discount factors under the same shock. On the reference date,
      // rate 0.03 over a quarter gives (exp(0.0075) - 1) / 0.25, about 0.03011.
      r.forward_rate = ad::Dual((discount(t, start, z) / discount(t, end, z) - 1.0) / tau);
    } else {
      // An empty or reversed period would divide by zero or by a negative length, so the flat rate
      // stands in.
      r.forward_rate = rate_;
    }
  }
  if (request.fx) r.fx = ad::Dual::constant(1.0);
  if (request.spot) r.spot = ad::Dual(100.0 * ad::Dual::exp(rate_ * t));
  if (s_.carries_numeraire) {
    const double b = s_.numeraire_vol * std::sqrt(std::max(t, 0.0));
    r.numeraire = ad::Dual(ad::Dual::exp(rate_ * t) / JORVANE_THIS_FILE::mean_one_lognormal(b, z.numeraire));
  }
  return r;
}

utils::Result<core::marketdatahandling::PathResponses> ClosedFormPathModel::generate_path(std::size_t path) const {
  // Recorded before the failure check, so a failing path is listed too.
  generated_.push_back(path);
  if (s_.failing_path && *s_.failing_path == path) return std::unexpected(utils::JVError::solver("no path"));
  // Seeding from the path index makes a path independent of the order of calls: seed 42, path 7
  // starts from 42000133.
  std::mt19937_64 rng(std::uint64_t{s_.seed} * 1'000'003u + path);
  std::normal_distribution<double> normal;
  const Shocks z{normal(rng), normal(rng)};
  core::marketdatahandling::PathResponses lists;
  const auto dates = layout_.evaluation_dates();
  // Testing for empty first keeps the unsigned size from wrapping below zero.
  const std::size_t count = s_.drops_a_date && !dates.empty() ? dates.size() - 1 : dates.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<core::marketdatahandling::SimulationResponse> list;
    for (std::size_t j : layout_.layout(i)) list.push_back(answer(dates[i], layout_.requests()[j], z));
    lists.push_back(std::move(list));
  }
  return lists;
}

utils::Result<core::marketdatahandling::SimulationResponse> ClosedFormPathModel::resolve_request(
    time::Date date, const core::marketdatahandling::SimulationRequest& request) const {
  return answer(date, request, {});
}

utils::Result<ad::Dual> ClosedFormPathModel::resolve_discount_request(
    time::Date date, const core::marketdatahandling::DiscountRequest& request) const {
  if (s_.fails_resolving) return std::unexpected(utils::JVError::not_found("no curve"));
  return discount(years(date), years(request.date), {});
}

utils::Result<ad::Dual> ClosedFormPathModel::resolve_forward_rate_request(
    time::Date date, const core::marketdatahandling::ForwardRateRequest& request) const {
  if (s_.fails_resolving) return std::unexpected(utils::JVError::not_found("no curve"));
  // answer fills forward_rate in both of its branches, so the dereference holds.
  return *answer(date, core::marketdatahandling::SimulationRequest{.forward_rate = request}, {}).forward_rate;
}

utils::Result<ad::Dual> ClosedFormPathModel::resolve_fx_request(time::Date,
                                                                const core::marketdatahandling::FxRequest&) const {
  return ad::Dual::constant(1.0);
}

utils::Result<ad::Dual> ClosedFormPathModel::resolve_spot_request(time::Date date,
                                                                  const core::marketdatahandling::SpotRequest&) const {
  return ad::Dual(100.0 * ad::Dual::exp(rate_ * years(date)));
}

utils::Result<ad::Dual> ClosedFormPathModel::resolve_path_dependent_request(
    time::Date, const core::marketdatahandling::SimulationRequest&) const {
  return std::unexpected(utils::JVError::not_implemented("no path-dependent data"));
}

}  // namespace jorvane::scripting::testing
