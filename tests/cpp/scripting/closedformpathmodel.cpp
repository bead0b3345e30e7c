#include "closedformpathmodel.hpp"

#include <cmath>
#include <random>

namespace jorvane::scripting::testing {

using ad::Dual;
using namespace core::marketdatahandling;

ClosedFormPathModel::ClosedFormPathModel(Settings settings) : s_(settings), rate_(settings.rate) {}

Dual ClosedFormPathModel::discount(double t, double maturity, const Shocks& z) const {
  const double tau = maturity - t;
  const double a = s_.discount_vol * std::sqrt(std::max(t, 0.0)) * tau;
  return Dual::exp(-rate_ * tau) * std::exp(a * z.discount - 0.5 * a * a);
}

SimulationResponse ClosedFormPathModel::answer(time::Date date, const SimulationRequest& request,
                                               const Shocks& z) const {
  const double t = years(date);
  SimulationResponse r;
  if (request.discount) r.discount = discount(t, years(request.discount->date), z);
  if (request.forward_rate) {
    const double start = years(request.forward_rate->start_date()), end = years(request.forward_rate->end_date());
    const double tau = end - start;
    if (tau > 0.0) {
      r.forward_rate = Dual((discount(t, start, z) / discount(t, end, z) - 1.0) / tau);
    } else {
      r.forward_rate = rate_;
    }
  }
  if (request.fx) r.fx = Dual::constant(1.0);
  if (request.spot) r.spot = Dual(100.0 * Dual::exp(rate_ * t));
  if (s_.carries_numeraire) {
    const double b = s_.numeraire_vol * std::sqrt(std::max(t, 0.0));
    r.numeraire = Dual(Dual::exp(rate_ * t) / std::exp(b * z.numeraire - 0.5 * b * b));
  }
  return r;
}

utils::Result<PathResponses> ClosedFormPathModel::generate_path(std::size_t path) const {
  generated_.push_back(path);
  if (s_.failing_path && *s_.failing_path == path) return std::unexpected(utils::JVError::solver("no path"));
  std::mt19937_64 rng(std::uint64_t{s_.seed} * 1'000'003u + path);
  std::normal_distribution<double> normal;
  const Shocks z{normal(rng), normal(rng)};
  PathResponses lists;
  const auto dates = layout_.evaluation_dates();
  const std::size_t count = s_.drops_a_date && !dates.empty() ? dates.size() - 1 : dates.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<SimulationResponse> list;
    for (std::size_t j : layout_.layout(i)) list.push_back(answer(dates[i], layout_.requests()[j], z));
    lists.push_back(std::move(list));
  }
  return lists;
}

utils::Result<SimulationResponse> ClosedFormPathModel::resolve_request(time::Date date,
                                                                      const SimulationRequest& request) const {
  return answer(date, request, {});
}

utils::Result<Dual> ClosedFormPathModel::resolve_discount_request(time::Date date,
                                                                 const DiscountRequest& request) const {
  if (s_.fails_resolving) return std::unexpected(utils::JVError::not_found("no curve"));
  return discount(years(date), years(request.date), {});
}

utils::Result<Dual> ClosedFormPathModel::resolve_forward_rate_request(time::Date date,
                                                                     const ForwardRateRequest& request) const {
  if (s_.fails_resolving) return std::unexpected(utils::JVError::not_found("no curve"));
  return *answer(date, SimulationRequest{.forward_rate = request}, {}).forward_rate;
}

utils::Result<Dual> ClosedFormPathModel::resolve_fx_request(time::Date, const FxRequest&) const {
  return Dual::constant(1.0);
}

utils::Result<Dual> ClosedFormPathModel::resolve_spot_request(time::Date date, const SpotRequest&) const {
  return Dual(100.0 * Dual::exp(rate_ * years(date)));
}

utils::Result<Dual> ClosedFormPathModel::resolve_path_dependent_request(time::Date, const SimulationRequest&) const {
  return std::unexpected(utils::JVError::not_implemented("no path-dependent data"));
}

}  // namespace jorvane::scripting::testing
