/*
 * Joins the LGM rate models of several curves with FX and equity components into one correlated
 * set of factors and answers simulation requests on it. Each change of a component, date or
 * request rebuilds what depends on it, in a fixed order: times and horizon, factor order and
 * correlation, rate grids, routes from requests to models and factors, and last a check that the
 * numbers stay finite. A path refuses at once if that check failed, then draws through
 * LgmPathContext, which is handed this model. Numbers shared by all paths are laid out once, in
 * plain form on first use or on the current tape on demand. The resolve methods answer single
 * requests from the stored state instead of a drawn path.
 */
#include "models/lgm/lgmmarketmodel.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "ad/tape.hpp"
#include "ad/tapescope.hpp"
#include "indices/rateindex.hpp"
#include "models/lgm/detail/finiteness.hpp"
#include "models/lgm/detail/modelnumber.hpp"
#include "models/lgm/detail/routecache.hpp"
#include "models/lgm/lgmdraws.hpp"
#include "models/lgm/lgmpathcontext.hpp"
#include "utils/cancellation.hpp"
#include "utils/json.hpp"

namespace jorvane::models::lgm {

using core::marketdatahandling::DiscountRequest;
using core::marketdatahandling::ForwardRateRequest;
using core::marketdatahandling::FxRequest;
using core::marketdatahandling::PathResponses;
using core::marketdatahandling::SimulationRequest;
using core::marketdatahandling::SimulationResponse;
using core::marketdatahandling::SpotRequest;
using currencies::Currency;
using indices::MarketIndex;
using time::Date;
using utils::JVError;
using utils::Result;

namespace {

// In years. A forward whose start and end lie closer than this is read as an instantaneous rate,
// since a simple rate would divide by an accrual of about zero. Route resolution, forward_rate and
// forward_law share the bound, so that they sort the same request the same way.
constexpr double kZeroPeriod = 1e-14;
// A Cholesky pivot at or below 1e-14 is taken as zero: the matrix is then
// not positive definite.
constexpr double kMinimumDiagonal = 1e-7;

std::string path_dependent_message() { return "Path-dependent request not supported in LGM rate model"; }

// The claims multiply the rate by the coupon's accrual in the index's
// convention, so the rate is quoted in it too.
double forward_accrual(const ForwardRateRequest& request, double t_s, double t_u) {
  // An index without rate details has no convention to ask, so the accrual falls back to the
  // difference of the model's own times.
  const auto details = request.index.rate_index_details();
  return details ? (*details)->rate_definition().day_counter.year_fraction(request.start_date(), request.end_date())
                 : t_u - t_s;
}

}  // namespace

LgmMarketModel::LgmMarketModel(Currency base_currency, MarketIndex base_index, Date reference_date,
                               time::DayCounter day_counter)
    : base_currency_(base_currency),
      base_index_(std::move(base_index)),
      reference_date_(reference_date),
      day_counter_(day_counter) {}

// Stores or replaces the rate model of one curve and makes the index the one its currency's factor
// follows. The last call for a currency wins, here or in set_currency_index, so the order in which
// curves are added decides which of several curves in one currency carries the factor.
void LgmMarketModel::add_curve_model(const MarketIndex& index, RateModel model) {
  if (auto details = index.rate_index_details()) currency_indices_.insert_or_assign((*details)->currency(), index);
  if (auto it = rate_models_.find(index); it != rate_models_.end()) {
    // Assigned in place, so that components pointing at it stay valid.
    it->second = std::move(model);
  } else {
    rate_models_.emplace(index, std::move(model));
  }
  rebuild_path_layout();
}

// A driver changes which factor an index reads, not which factors exist, so times, grids and
// correlation stay and only the routes and the layouts built on them are renewed.
void LgmMarketModel::set_driver(const MarketIndex& index, const MarketIndex& driver) {
  drivers_.insert_or_assign(index, driver);
  rebuild_plain_layout();
}

// The currency's index decides which rate factors exist and in what order, so the whole path
// layout has to follow, not just the routes.
void LgmMarketModel::set_currency_index(Currency currency, const MarketIndex& index) {
  currency_indices_.insert_or_assign(currency, index);
  rebuild_path_layout();
}

Result<void> LgmMarketModel::add_fx_model(Currency currency, FxModel model) {
  if (currency == base_currency_) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("An FX component for the base currency {} is not allowed: its rate is 1", currency)));
  }
  // Checked before anything is stored, so a refused component leaves the model as it was. The
  // currency is passed as the key to skip: when a component is replaced, its old rho must not
  // count beside the new one.
  JV_CHECK(check_correlation(currency, std::nullopt, ad::value(model.rho())));
  fx_models_.insert_or_assign(currency, std::move(model));
  rebuild_path_layout();
  return {};
}

Result<void> LgmMarketModel::add_equity_model(const std::string& name, EquityModel model) {
  JV_CHECK(check_correlation(std::nullopt, name, ad::value(model.rho())));
  equity_models_.insert_or_assign(name, std::move(model));
  rebuild_path_layout();
  return {};
}

// Only the routes name the factor that answers a spot. The bonds they number do not depend on it,
// so the laid-out numbers remain valid and are kept.
void LgmMarketModel::set_spot_currency(const MarketIndex& index, Currency currency) {
  spot_currencies_.insert_or_assign(index, currency);
  rebuild_routes();
}

const LgmMarketModel::RateModel* LgmMarketModel::rate_model(const MarketIndex& index) const {
  const auto it = rate_models_.find(index);
  return it == rate_models_.end() ? nullptr : &it->second;
}

// The index whose factor moves `index`: its driver if one is set, else itself. One link is
// followed, so a driver's own driver is not looked up. Without a driver the result refers to the
// argument and lives no longer than it does.
const MarketIndex& LgmMarketModel::factor_index(const MarketIndex& index) const {
  const auto it = drivers_.find(index);
  return it == drivers_.end() ? index : it->second;
}

// The currency whose rate factor can stand in for the curve: the rate index's own, or the first of
// a collateral pair. Empty when the index tells neither.
std::optional<Currency> LgmMarketModel::curve_currency(const MarketIndex& index) {
  if (const auto details = index.rate_index_details()) return (*details)->currency();
  if (const auto currencies = index.collateral_currencies()) return currencies->first;
  return std::nullopt;
}

std::optional<std::size_t> LgmMarketModel::rate_factor(const MarketIndex& factor) const {
  const auto it = std::find(rate_indices_.begin(), rate_indices_.end(), factor);
  if (it == rate_indices_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - rate_indices_.begin());
}

// Where the index's state sits among the rate factors. Its own or its driver's factor comes first,
// then the factor of the currency the curve belongs to, so that a second curve in a foreign
// currency moves with that currency's rates; whatever is left moves with the base factor.
std::size_t LgmMarketModel::factor_position(const MarketIndex& index) const {
  // A driven index moves where its driver does.
  const MarketIndex& factor = factor_index(index);
  if (const auto own = rate_factor(factor)) return *own;
  if (const auto currency = curve_currency(factor); currency && *currency != base_currency_) {
    if (const auto it = currency_indices_.find(*currency); it != currency_indices_.end()) {
      if (const auto theirs = rate_factor(it->second)) return *theirs;
    }
  }
  // Position 0 is the base index's, which rebuild_path_layout puts first.
  return 0;
}

// Tests whether the correlations would still be positive definite with the new rho in place. As
// the other factors are uncorrelated among themselves, this amounts to the squares of the rhos
// summing to less than 1: 0.6 and 0.8 give a last pivot of 1 - 0.36 - 0.64 = 0 and are refused,
// while 0.6 and 0.7 leave 0.15 and pass.
Result<void> LgmMarketModel::check_correlation(std::optional<Currency> fx_key, std::optional<std::string> equity_key,
                                               double rho) const {
  // Only the domestic row is off the diagonal, so the order of the other
  // factors does not matter; a replaced component counts with its new rho.
  std::vector<double> rhos;
  // An empty key differs from every currency, so when an equity component is checked no FX
  // component is skipped, and the reverse holds in the next loop.
  for (const auto& [currency, fx] : fx_models_) {
    if (currency != fx_key) rhos.push_back(ad::value(fx.rho()));
  }
  for (const auto& [name, equity] : equity_models_) {
    if (name != equity_key) rhos.push_back(ad::value(equity.rho()));
  }
  rhos.push_back(rho);
  const auto refuse = [&] {
    return std::unexpected(JVError::invalid_value(
        "The correlations of the FX and equity factors with the domestic factor must form a positive definite "
        "matrix"));
  };
  if (!std::ranges::all_of(rhos, [](double rho) { return std::isfinite(rho); })) return refuse();
  math::Matrix a(rhos.size() + 1, std::vector<double>(rhos.size() + 1, 0.0));
  for (std::size_t i = 0; i <= rhos.size(); ++i) a[i][i] = 1.0;
  for (std::size_t i = 0; i < rhos.size(); ++i) a[i + 1][0] = a[0][i + 1] = rhos[i];
  const math::Matrix l = JV_TRY(math::cholesky(a));
  for (std::size_t i = 0; i < l.size(); ++i) {
    // Written as a negated comparison so that a NaN on the diagonal is refused too.
    if (!(l[i][i] > kMinimumDiagonal)) return refuse();
  }
  return {};
}

// The correlation in layout order: rate factors, then FX, then equities. Row and column 0 alone
// carry correlations, those with the domestic rate factor. The rate factors stay uncorrelated with
// each other, which fx_steps demands and aborts without.
math::Matrix LgmMarketModel::factor_correlation() const {
  const std::size_t r = rate_indices_.size();
  const std::size_t f = fx_currencies_.size();
  math::Matrix c(n_factors_, std::vector<double>(n_factors_, 0.0));
  for (std::size_t i = 0; i < n_factors_; ++i) c[i][i] = 1.0;
  const auto couple = [&](std::size_t position, double rho) { c[0][position] = c[position][0] = rho; };
  for (std::size_t m = 0; m < f; ++m) couple(r + m, ad::value(fx_models_.at(fx_currencies_[m]).rho()));
  for (std::size_t m = 0; m < equity_names_.size(); ++m) {
    couple(r + f + m, ad::value(equity_models_.at(equity_names_[m]).rho()));
  }
  return c;
}

// Rebuilds everything that follows from dates and components. The order matters: the horizon is
// set before the grids read the models, the FX currencies are listed before the rate factors they
// bring in, and the grids exist before the plain layout asks whether it can be built.
void LgmMarketModel::rebuild_path_layout() {
  // Time 0 comes first and each evaluation date adds one, so times_[j] belongs to date j - 1. With
  // no dates the single 0 remains and the horizon is 0.
  times_.assign(1, 0.0);
  for (const Date d : requests_.evaluation_dates()) times_.push_back(year_fraction(d));
  // The numeraires' horizon is the last time simulated: there the base
  // numeraire is 1 / P(0, T*), and its variance stays bounded before.
  const double horizon = std::ranges::max(times_);
  for (auto& [index, model] : rate_models_) {
    // In place, so that components pointing at it stay valid.
    if (model.horizon() != horizon) model = model.with_horizon(horizon);
  }

  fx_currencies_.clear();
  for (const auto& [currency, fx] : fx_models_) fx_currencies_.push_back(currency);
  // Sorted so that a currency's position, and with it the normal that drives it, does not depend
  // on the order in which the container hands out its keys.
  currencies::sort_by_code(fx_currencies_);

  rate_indices_.assign(1, base_index_);
  for (const Currency c : fx_currencies_) {
    const auto it = currency_indices_.find(c);
    // A currency without an index keeps its FX factor but brings no rate factor. fx_step_grids
    // then finds no position for it and returns nothing.
    if (it == currency_indices_.end()) continue;
    // The search runs over the list being built, so an index shared by two currencies, or equal to
    // the base index, gets a single factor.
    if (!rate_factor(it->second)) {
      rate_indices_.push_back(it->second);
    }
  }

  // std::map keys come in byte-wise order already.
  equity_names_.clear();
  for (const auto& [name, equity] : equity_models_) equity_names_.push_back(name);

  // For example, a base index, two currencies with curves of their own and one equity make 3 + 2 +
  // 1 = 6 factors.
  n_factors_ = rate_indices_.size() + fx_currencies_.size() + equity_names_.size();
  correlation_ = factor_correlation();
  // The correlations were checked positive definite when each component
  // came in; a matrix of the right shape cannot fail.
  cholesky_ = *math::cholesky(correlation_);

  // Grids are kept only when made with no tape recording. Otherwise they stay empty, which rules
  // out the plain layout, and keep_taped_layout builds its own.
  rate_grids_.reset();
  if (!ad::TapeHolder<ad::Fwd2>::recording()) rate_grids_ = rate_grids();
  // The routes are rebuilt in here and hold the latest date a request reads, so the variance check
  // has to come after.
  rebuild_plain_layout();
  check_bond_variances();
}

// Looks for numbers a path could not represent and keeps the first finding in unrepresentable_.
// The setters that lead here still succeed; the error comes out when a path is drawn.
void LgmMarketModel::check_bond_variances() {
  unrepresentable_.reset();
  const std::span<const Date> dates = requests_.evaluation_dates();
  if (dates.empty() || rate_models_.empty()) return;
  // The longest time read: the last grid time or, if later, the latest date of a discount or
  // forward request. With a grid to 2 years and a bond to 10 years it is 10.
  double span = times_.back();
  Date span_date = dates.back();
  if (const auto& latest = routes_->latest; latest && latest->first > span) {
    span = latest->first;
    span_date = latest->second;
  }
  // The model's own numbers, off the tape.
  const ad::TapeScope scope;
  ad::Tape<ad::Fwd2>::stop_recording_fwd();
  std::vector<std::pair<std::string, const RateModel*>> models;
  for (const auto& [index, model] : rate_models_) models.emplace_back(index.to_string(), &model);
  // By name, so that with several models at fault the error names the same one whatever the
  // container's order.
  std::ranges::sort(models, {}, [](const auto& m) -> const std::string& { return m.first; });
  // About 709.78, beyond which exp overflows a double.
  const double limit = std::log(std::numeric_limits<double>::max());
  for (const auto& [index, model] : models) {
    const auto refuse = [&, &index = index, &model = model](std::string what) {
      double sigma = 0.0;
      for (const auto& [t, s] : model->sigma_schedule()) sigma = std::max(sigma, s.value());
      unrepresentable_ = JVError::invalid_value(fmt::format("LGM model of {} (lambda {}, sigma up to {}): {}", index,
                                                            utils::json::debug_number(model->lambda().value()),
                                                            utils::json::debug_number(sigma), what));
    };
    const double h_span = model->H(span).value();
    if (!std::isfinite(h_span)) return refuse(fmt::format("H at {} is not finite", span_date.to_string()));
    // Starts at 1 because nothing has moved at time 0; date j - 1 is the one behind times_[j].
    for (std::size_t j = 1; j < times_.size(); ++j) {
      const Date date = dates[j - 1];
      const double zeta = model->zeta(times_[j]).value();
      if (!std::isfinite(zeta)) return refuse(fmt::format("zeta at {} is not finite", date.to_string()));
      const double h = model->H(times_[j]).value();
      if (!std::isfinite(h)) return refuse(fmt::format("H at {} is not finite", date.to_string()));
      // The log-variance of the bond from this date to the end of the span. With H further by 10
      // and zeta 8 it is 100 * 8 = 800, above the limit, so the model is refused. The test below
      // is passed by a number within the limit; an infinity or a NaN falls through to the refusal.
      const double variance = (h_span - h) * (h_span - h) * zeta;
      if (variance <= limit) continue;
      return refuse(fmt::format(
          "the variance of its zero bond to {} at {} is not finite (a log-variance of {:.4g}, above {:.4g})",
          span_date.to_string(), date.to_string(), variance, limit));
    }
  }
}

std::shared_ptr<LgmRouteCache> LgmMarketModel::route_cache() { return std::make_shared<LgmRouteCache>(); }

// Gathers the inputs by which a cached table is recognised as fitting this model.
LgmMarketModel::RouteTable::SetUp LgmMarketModel::route_set_up() const {
  const std::span<const Date> dates = requests_.evaluation_dates();
  RouteTable::SetUp out{requests_.shared_requests(), {dates.begin(), dates.end()},
                        reference_date_,             day_counter_,
                        base_currency_,              {},
                        rate_indices_,               fx_currencies_,
                        equity_names_,               drivers_,
                        spot_currencies_};
  for (const auto& [index, model] : rate_models_) out.rate_keys.push_back(index);
  // Sorted so that two models holding the same curves compare equal even if their containers list
  // them differently.
  std::ranges::sort(out.rate_keys, {}, &MarketIndex::to_string);
  return out;
}

void LgmMarketModel::rebuild_routes() {
  RouteTable::SetUp set_up = route_set_up();
  // Without requests there is nothing worth sharing, and staying away from the cache keeps an
  // empty set-up from replacing a table other models still want.
  if (route_cache_ == nullptr || set_up.requests->empty()) {
    routes_ = resolve_routes(std::move(set_up));
  } else {
    // The first model resolves them; the others wait for them, which they
    // would otherwise spend resolving their own.
    const std::scoped_lock lock(route_cache_->mutex);
    // The cache holds one table at a time. A different set-up replaces it, while models already
    // using the old one keep it alive through their own shared pointer.
    if (route_cache_->table == nullptr || route_cache_->table->set_up != set_up) {
      route_cache_->table = resolve_routes(std::move(set_up));
    }
    routes_ = route_cache_->table;
  }
  // A table may be shared between models, so it names its rate models by index. Each market model
  // turns the names into pointers to its own, in the same order, so that a place stored in a route
  // finds the right one.
  route_models_.clear();
  for (const MarketIndex& index : routes_->models) route_models_.push_back(rate_model(index));
  spots_ = routes_->spots;
  n_bonds_ = routes_->n_bonds;
}

// Turns each request into positions, places and times once, so that a path need not search by
// index, currency or name. Routes stand in request order. What cannot be found is left empty or
// marked in the route and does not fail the table.
std::shared_ptr<const LgmMarketModel::RouteTable> LgmMarketModel::resolve_routes(RouteTable::SetUp set_up) const {
  auto table = std::make_shared<RouteTable>();
  table->set_up = std::move(set_up);
  const auto position = [&](const MarketIndex& index) { return factor_position(index); };
  const auto fx_position = [&](Currency c) -> std::optional<std::size_t> {
    const auto it = std::find(fx_currencies_.begin(), fx_currencies_.end(), c);
    if (it == fx_currencies_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - fx_currencies_.begin());
  };
  const std::span<const Date> dates = requests_.evaluation_dates();
  const std::span<const SimulationRequest> requests = requests_.requests();
  std::vector<RequestRoute>& routes = table->routes;
  routes.assign(requests.size(), RequestRoute{});
  table->expiries.assign(requests.size(), std::nullopt);
  // The distinct bonds by rate model, factor and time, numbered as met.
  struct BondKey {
    std::uint32_t model;
    std::size_t factor;
    double t;
    bool operator==(const BondKey&) const = default;
  };
  struct BondHash {
    std::size_t operator()(const BondKey& k) const {
      // The time's bits, mixed with the model's address and the factor (a
      // time of 0 has one sign here).
      std::uint64_t h = std::bit_cast<std::uint64_t>(k.t + 0.0);
      h ^= k.model + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
      h ^= k.factor + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
      return static_cast<std::size_t>(h * 0xFF51AFD7ED558CCDull);
    }
  };
  std::unordered_map<BondKey, std::uint32_t, BondHash> bonds;
  // Gives a bond its number: the map's size before insertion for a new one, the existing number
  // for a repeat. The third distinct bond gets 2, and asking for it again returns 2 and adds
  // nothing.
  const auto bond = [&](std::uint32_t model, std::size_t factor, double t) {
    return bonds.try_emplace({model, factor, t}, static_cast<std::uint32_t>(bonds.size())).first->second;
  };
  // A run's many requests read a few indices: each is looked up once, and
  // each that has a rate model takes the next place.
  struct Resolved {
    const MarketIndex* index;
    std::uint32_t model;
    std::size_t position;
  };
  std::vector<Resolved> resolved;
  // The returned reference points into a vector that the next call may grow, so it must be used
  // before resolving another index. The entries point at the requests' own indices and are dropped
  // when the table is done.
  const auto resolve = [&](const MarketIndex& index) -> const Resolved& {
    for (const Resolved& r : resolved) {
      if (*r.index == index) return r;
    }
    std::uint32_t place = kNoRouteModel;
    if (rate_model(index) != nullptr) {
      place = static_cast<std::uint32_t>(table->models.size());
      table->models.push_back(index);
    }
    return resolved.emplace_back(&index, place, position(index));
  };
  // As the variance check reads them: the first request of the latest time.
  const auto reach = [&](Date d) {
    // The strict comparison keeps the earlier request when two reach the same time.
    const double t = year_fraction(d);
    if (!table->latest || t > table->latest->first) table->latest.emplace(t, d);
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const SimulationRequest& request = requests[i];
    RequestRoute& q = routes[i];
    table->expiries[i] = request.request_date;
    if (request.observed_on) q.observed = year_fraction(*request.observed_on);
    if (request.discount) {
      // Counted even when the index turns out to have no rate model, so `latest` covers all
      // requested discount and forward dates.
      reach(request.discount->date);
      const Resolved& to = resolve(request.discount->index);
      if (const std::uint32_t model = to.model; model != kNoRouteModel) {
        q.discount_model = model;
        q.discount_position = to.position;
        q.bond_time = year_fraction(request.discount->date);
        q.discount_bond = bond(model, q.discount_position, q.bond_time);
      }
    }
    if (request.forward_rate) {
      reach(request.forward_rate->start_date());
      reach(request.forward_rate->end_date());
      const Resolved& to = resolve(request.forward_rate->index);
      if (const std::uint32_t model = to.model; model != kNoRouteModel) {
        q.forward_model = model;
        q.forward_position = to.position;
        q.start = year_fraction(request.forward_rate->start_date());
        q.end = year_fraction(request.forward_rate->end_date());
        // An instantaneous forward takes neither an accrual nor bonds; layout_of then reads the
        // curve's forward at the start.
        q.instantaneous = std::fabs(q.end - q.start) < kZeroPeriod;
        if (!q.instantaneous) {
          q.accrual = forward_accrual(*request.forward_rate, q.start, q.end);
          // Forwards and discounts share one numbering. Two forwards on the same index over 0.25
          // to 0.5 and 0.5 to 0.75 need three bonds, not four, because the end of the first is the
          // start of the second.
          q.start_bond = bond(model, q.forward_position, q.start);
          q.end_bond = bond(model, q.forward_position, q.end);
        }
      }
    }
    if (request.fx) {
      q.fx = true;
      // The base is read first: a base that is not simulated fails the
      // request whatever its quote.
      const auto read = [&](Currency c, std::optional<std::size_t>& at) {
        // The base currency needs no factor and leaves the position empty. Once one currency is
        // missing the other is not looked up, so fx_missing names the first.
        if (c == base_currency_ || q.fx_missing) return;
        at = fx_position(c);
        if (!at) q.fx_missing = c;
      };
      read(request.fx->base, q.fx_base);
      const std::optional<Currency> quote = request.fx->quote;
      // A foreign currency quoted in itself has no quote to read, but its base was still looked up
      // above, so an unsimulated currency is marked missing here as well.
      q.fx_in_itself = quote && *quote != base_currency_ && *quote == request.fx->base;
      if (quote && *quote != base_currency_ && !q.fx_in_itself) read(*quote, q.fx_quote);
    }
    if (request.spot) {
      // An observed spot is answered on its own date; the others read the
      // date of their observation, known once the whole path is drawn.
      if (!q.observed) {
        table->spots = true;
        // Walks back to the last grid date not after the spot's own. With dates in January, April
        // and July, a spot in May takes April, index 1. A spot before every date leaves spot_at
        // empty.
        for (std::size_t j = dates.size(); j-- > 0;) {
          if (dates[j] <= request.spot->date) {
            q.spot_at = j;
            break;
          }
        }
      }
      const MarketIndex& index = request.spot->index;
      // A spot currency set for the index takes precedence; only without one is an equity index
      // matched by its name.
      if (const auto c = spot_currencies_.find(index); c != spot_currencies_.end()) {
        q.spot_fx = fx_position(c->second);
      } else if (index.kind() == MarketIndex::Kind::Equity) {
        if (const auto it = std::find(equity_names_.begin(), equity_names_.end(), index.text());
            it != equity_names_.end()) {
          q.spot_equity = static_cast<std::size_t>(it - equity_names_.begin());
        }
      }
    }
  }
  table->n_bonds = bonds.size();
  return table;
}

// Works out, in numbers of type S, what the paths share: curve factors at the grid times, the FX
// steps and each request's bond or forward quantities. A curve that cannot give a factor does not
// stop the layout, as its error is stored in place of the number.
template <ad::Scalar S>
LgmMarketModel::LayoutOf<S> LgmMarketModel::layout_of(std::vector<RateGridOf<S>> grids) const {
  const auto factor = [](const RateModel& model, double t) -> Result<S> {
    return detail::model_number<S>(JV_TRY(model.curve().discount_factor_from_time(t)));
  };
  const auto number = [](const ad::Dual& x) { return detail::model_number<S>(x); };
  LayoutOf<S> layout;
  layout.grids = std::move(grids);
  layout.fx = fx_step_grids<S>();
  layout.curves.reserve(layout.grids.size());
  for (const RateGridOf<S>& grid : layout.grids) {
    CurveNumbersOf<S>& curve = layout.curves.emplace_back();
    curve.at.reserve(times_.size());
    for (const double t : times_) curve.at.push_back(factor(*grid.model, t));
    curve.step_end.reserve(times_.size() - 1);
    for (std::size_t k = 0; k + 1 < times_.size(); ++k) {
      // times_[k] + dt can differ from times_[k + 1] in the last bit, so the curve is read at the
      // step's computed end as well as at the grid time.
      const double dt = times_[k + 1] - times_[k];
      curve.step_end.push_back(factor(*grid.model, times_[k] + dt));
    }
  }
  // Each distinct bond's curve factor and H once, for all the requests that
  // read it.
  std::vector<std::optional<std::pair<Result<S>, S>>> bonds(n_bonds_);
  // Filled on first use. The vector has its full size from the start, so the references to a start
  // and an end bond taken together below both stay valid.
  const auto bond = [&](std::uint32_t b, const RateModel& model, double t) -> const std::pair<Result<S>, S>& {
    if (!bonds[b]) {
      // Named, so that the tape records the two in one order on every compiler.
      Result<S> p = factor(model, t);
      S h = number(model.H(t));
      bonds[b].emplace(std::move(p), std::move(h));
    }
    return *bonds[b];
  };
  const std::span<const RequestRoute> routes = this->routes();
  layout.requests.resize(routes.size());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const RequestRoute& route = routes[i];
    RequestNumbersOf<S>& q = layout.requests[i];
    if (const RateModel* model = route_model(route.discount_model)) {
      const auto& [p, h] = bond(route.discount_bond, *model, route.bond_time);
      q.bond_p = p;
      q.bond_h = h;
    }
    if (const RateModel* model = route_model(route.forward_model)) {
      if (route.instantaneous) {
        // For an instantaneous forward p_start holds the curve's forward rate, not a discount
        // factor, and p_end and h_end are not set.
        const auto forward = model->curve_forward(route.start);
        q.p_start = forward ? Result<S>(number(*forward)) : std::unexpected(forward.error());
        q.h_prime_start = number(model->H_prime(route.start));
        q.h_start = number(model->H(route.start));
      } else {
        const auto& start = bond(route.start_bond, *model, route.start);
        const auto& end = bond(route.end_bond, *model, route.end);
        q.p_start = start.first;
        q.h_start = start.second;
        q.p_end = end.first;
        q.h_end = end.second;
      }
    }
  }
  return layout;
}

// Hands the FX factors to fx_steps in layout order. The result is empty when a rate factor has no
// model or a currency has no index or factor, and also when there are no FX factors at all.
template <ad::Scalar S>
std::vector<FxStepsOf<S>> LgmMarketModel::fx_step_grids() const {
  std::vector<const RateModel*> factors;
  for (const MarketIndex& index : rate_indices_) {
    factors.push_back(rate_model(index));
    if (factors.back() == nullptr) return {};
  }
  std::vector<FxStepModels> fx;
  for (const Currency c : fx_currencies_) {
    const FxModel& component = fx_models_.at(c);
    const auto index = currency_indices_.find(c);
    if (index == currency_indices_.end()) return {};
    const std::optional<std::size_t> position = rate_factor(index->second);
    if (!position) return {};
    // The source is the model of the factor that carries the currency's rates, while the
    // component's foreign model is the curve the spot drifts on; the two may differ.
    fx.push_back({&component.domestic(), factors[*position], *position, &component.foreign(), component.fx_vol()});
  }
  return fx_steps<S>(times_, factors, fx, correlation_);
}

#define JV_INSTANCES(S) template std::vector<FxStepsOf<S>> LgmMarketModel::fx_step_grids<S>() const;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

bool LgmMarketModel::components_stored() const {
  // Compares addresses, not contents: an equal copy held elsewhere is not a stored model, and no
  // grid is made for it.
  const auto stored = [&](const RateModel& model) {
    return std::ranges::any_of(rate_models_, [&](const auto& entry) { return &entry.second == &model; });
  };
  for (const auto& [currency, fx] : fx_models_) {
    if (!stored(fx.domestic()) || !stored(fx.foreign())) return false;
  }
  for (const auto& [name, equity] : equity_models_) {
    if (!stored(equity.rate_model())) return false;
  }
  return true;
}

// Renews the routes and drops both layouts, which were built on the old ones. Nothing is computed
// here beyond whether a plain layout is possible, so a run of setter calls does not pay for a
// layout each time.
void LgmMarketModel::rebuild_plain_layout() {
  rebuild_routes();
  plain_.reset();
  taped_.reset();
  // A component pointing at a rate model the market model does not store
  // has no grid: its paths take the generic road.
  plain_possible_ = rate_grids_ && !ad::TapeHolder<ad::Fwd2>::recording() && components_stored();
  plain_made_ = false;
}

const std::optional<LgmMarketModel::PlainLayout>& LgmMarketModel::plain_layout() const {
  // An empty result is remembered too, so the attempt is made once per rebuild.
  if (plain_made_) return plain_;
  plain_made_ = true;
  // A model no path can simulate is refused by the path itself; its layout
  // would only spend the quadrature's largest grid on numbers never read.
  if (!plain_possible_ || unrepresentable_) return plain_;
  // Plain numbers of the model's own, off the tape.
  const ad::TapeScope scope;
  ad::Tape<ad::Fwd2>::stop_recording_fwd();
  std::vector<RateGridOf<double>> grids;
  grids.reserve(rate_grids_->size());
  for (const RateGrid& grid : *rate_grids_) {
    RateGridOf<double>& g = grids.emplace_back();
    g.model = grid.model;
    g.index = grid.index;
    g.finite_to = grid.finite_to;
    g.unrepresentable = grid.unrepresentable;
    g.sensitivity = grid.sensitivity;
    g.at.reserve(grid.at.size());
    for (const RateModel::ModelTime& a : grid.at) {
      // Listed in the order of the members: time, H, its derivative, zeta, alpha and the state's
      // shift. Only values are taken, and sensitivities are left behind.
      g.at.push_back({a.t, a.h.value(), a.h_prime.value(), a.zeta.value(), a.alpha.value(), a.state_shift.value()});
    }
    g.increments.reserve(grid.increments.size());
    for (const ad::Dual& v : grid.increments) g.increments.push_back(v.value());
  }
  plain_ = layout_of<double>(std::move(grids));
  return plain_;
}

// Lays out the shared numbers on the tape now recording, so that paths can reuse them and their
// sensitivities. It keeps nothing when no tape records, when the times do not match the dates,
// when a component points at a model not stored here, or when the model was refused.
void LgmMarketModel::keep_taped_layout() {
  taped_.reset();
  const ad::Tape<ad::Fwd2>* tape = ad::TapeHolder<ad::Fwd2>::current();
  if (tape == nullptr || !tape->recording() || times_.size() != requests_.evaluation_dates().size() + 1 ||
      !components_stored() || unrepresentable_) {
    return;
  }
  // Builds fresh grids so that their numbers are recorded on this tape; rate_grids_ is only ever
  // filled while none records. Serial and length are taken afterwards, so the length covers all
  // the layout put on the tape.
  taped_ = layout_of<ad::Dual>(rate_grids());
  taped_serial_ = tape->serial();
  taped_length_ = tape->len();
}

// Returns the kept layout, or null if the current tape no longer holds its numbers. For a layout
// recorded up to length 500, a mark of 400 is enough to refuse it, as is a length below 500 or
// another tape's serial.
const LgmMarketModel::LayoutOf<ad::Dual>* LgmMarketModel::taped_layout() const {
  if (!taped_) return nullptr;
  const ad::Tape<ad::Fwd2>* tape = ad::TapeHolder<ad::Fwd2>::current();
  // Its numbers are the tape's only while every rewind since kept them.
  if (tape == nullptr || !tape->recording() || tape->serial() != taped_serial_ || tape->mark() < taped_length_ ||
      tape->len() < taped_length_) {
    return nullptr;
  }
  return &*taped_;
}

namespace {

// Marks the first grid point of `grid` whose quantities are not all finite.
void check_grid_point(LgmMarketModel::RateGrid& grid, std::size_t j) {
  // The first failure stays: later points must not overwrite its name or move finite_to.
  if (grid.unrepresentable != nullptr) return;
  const auto& at = grid.at[j];
  const std::pair<const char*, const ad::Dual*> quantities[] = {
      {"zeta", &at.zeta},
      {"H", &at.h},
      {"H'", &at.h_prime},
      {"alpha", &at.alpha},
      {"the state's shift", &at.state_shift},
      {"zeta's step", j > 0 ? &grid.increments[j - 1] : nullptr}};
  for (const auto& [name, x] : quantities) {
    if (x == nullptr) continue;
    const detail::Finiteness f = detail::finiteness(*x);
    if (f == detail::Finiteness::Finite) continue;
    // finite_to counts the finite points from the start. If points 0 to 2 pass and point 3 fails,
    // it was 3 after point 2 and stays 3.
    grid.finite_to = j;
    grid.unrepresentable = name;
    grid.sensitivity = f == detail::Finiteness::Sensitivity;
    return;
  }
  grid.finite_to = j + 1;
}

}  // namespace

// Evaluates each stored model at all grid times. The grids point at the models and their keys, so
// they hold as long as the entries stay in rate_models_.
std::vector<LgmMarketModel::RateGrid> LgmMarketModel::rate_grids() const {
  std::vector<RateGrid> grids;
  grids.reserve(rate_models_.size());
  for (const auto& [index, model] : rate_models_) {
    RateGrid& grid = grids.emplace_back();
    grid.model = &model;
    grid.index = &index;
    grid.at.reserve(times_.size());
    grid.increments.reserve(times_.size() - 1);
    grid.at.push_back(model.model_time(times_[0]));
    check_grid_point(grid, 0);
    for (std::size_t k = 0; k + 1 < times_.size(); ++k) {
      // One integral per step; a grid that runs forward sums them into
      // zeta, so that x's variance is the sum of its steps' exactly.
      const double t = times_[k + 1];
      if (t > times_[k]) {
        ad::Dual increment = model.zeta_increment(times_[k], t);
        // Summed before the increment is moved into the grid. From a zeta of 0.01, a step of 0.02
        // gives 0.03 at its end, and model_time takes this sum as the zeta to use.
        ad::Dual zeta_t = grid.at[k].zeta + increment;
        grid.increments.push_back(std::move(increment));
        grid.at.push_back(model.model_time(t, std::move(zeta_t)));
      } else {
        // A repeated or earlier date adds no variance to the path, so its step is zero and its
        // zeta comes from the model directly.
        grid.increments.push_back(ad::Dual::constant(0.0));
        grid.at.push_back(model.model_time(t));
      }
      check_grid_point(grid, k + 1);
    }
  }
  return grids;
}

void LgmMarketModel::set_evaluation_dates(std::vector<Date> dates) {
  requests_.set_evaluation_dates(std::move(dates));
  rebuild_path_layout();
}

void LgmMarketModel::set_requests(std::vector<SimulationRequest> requests) {
  share_requests(std::make_shared<const std::vector<SimulationRequest>>(std::move(requests)));
}

// Requests change neither times nor factors, so the grids stay. The variance check is run again
// because a new request can reach a later date than the old ones did.
void LgmMarketModel::share_requests(std::shared_ptr<const std::vector<SimulationRequest>> requests) {
  requests_.set_requests(std::move(requests));
  rebuild_plain_layout();
  check_bond_variances();
}

void LgmMarketModel::set_request_dates(std::vector<std::optional<Date>> dates) {
  requests_.set_request_dates(std::move(dates));
}

Result<PathResponses> LgmMarketModel::generate_path(std::size_t path) const {
  PathResponses out;
  JV_CHECK(generate_path_into(path, out));
  return out;
}

Result<void> LgmMarketModel::generate_path_into(std::size_t path, PathResponses& out) const {
  return draw_into(path, out);
}

template <class R>
Result<void> LgmMarketModel::draw_into(std::size_t path, core::marketdatahandling::PathResponsesOf<R>& out) const {
  // A run of many paths stops here when its caller asks it to.
  JV_CHECK(utils::poll_cancellation());
  // Returned as a copy, so every path of a refused model reports the same error.
  if (unrepresentable_) return std::unexpected(*unrepresentable_);
  const PathDraw d = path_draw(path);
  return LgmPathContext(*this).generate_path(d.sample, d.block, d.sign, out);
}

Result<void> LgmMarketModel::visit_path(std::size_t path, const core::marketdatahandling::DateRequests& requests,
                                        core::marketdatahandling::PathBuffers& buffers,
                                        core::marketdatahandling::DateAnswers visit) const {
  return visit_in(path, requests, buffers, visit);
}

Result<void> LgmMarketModel::visit_plain_path(std::size_t path, const core::marketdatahandling::DateRequests& requests,
                                              core::marketdatahandling::PlainPathBuffers& buffers,
                                              core::marketdatahandling::PlainDateAnswers visit) const {
  return visit_in<double>(path, requests, buffers, visit);
}

// Hands the answers to `visit` date by date, in the pieces that `requests` lists. If a spot
// without an observation date is requested, the whole path is drawn into rows first and then read
// back; otherwise the answers are visited as the path is drawn and no rows are kept.
template <class R>
Result<void> LgmMarketModel::visit_in(std::size_t path, const core::marketdatahandling::DateRequests& requests,
                                      core::marketdatahandling::PathBuffersOf<R>& buffers,
                                      const core::marketdatahandling::DateAnswersOf<R>& visit) const {
  if (spots_) {
    JV_CHECK(draw_into(path, buffers.rows));
    for (std::size_t k = 0; k < buffers.rows.size(); ++k) {
      const std::span<const std::size_t> layout = request_layout(k);
      for (std::size_t j = requests.first_piece(k); j < requests.end_piece(k); ++j) {
        const std::span<const std::uint32_t> listed = requests.piece(j);
        // One buffer serves every piece, so an answer is overwritten by the next piece and a
        // visitor must not hold on to the span.
        buffers.date.resize(listed.size());
        for (std::size_t a = 0; a < listed.size(); ++a) {
          // The date's layout lists request numbers in ascending order, as the binary search
          // needs. With a layout of 2, 5 and 9, request 5 is found at offset 1 and read from there
          // in the row; request 6 lands on 9, does not match and is an error.
          const auto at = std::ranges::lower_bound(layout, std::size_t{listed[a]});
          if (at == layout.end() || *at != listed[a]) {
            return std::unexpected(JVError::evaluation(fmt::format("request {} is not answered at {}", listed[a],
                                                                   evaluation_dates()[k].to_string())));
          }
          buffers.date[a] = buffers.rows[k][static_cast<std::size_t>(at - layout.begin())];
        }
        JV_CHECK(visit(k, buffers.date));
      }
    }
    return {};
  }
  // The same checks as in draw_into, which this way of drawing does not pass through.
  JV_CHECK(utils::poll_cancellation());
  if (unrepresentable_) return std::unexpected(*unrepresentable_);
  const PathDraw d = path_draw(path);
  return LgmPathContext(*this).visit_path(d.sample, d.block, d.sign, requests, buffers.date, visit);
}

// The forward seen from `now` in state x, which must be the model's own shifted state. A caller
// reading several forwards at one time can pass the bond quantities in `at` to have them worked
// out once.
Result<ad::Dual> LgmMarketModel::forward_rate(const RateModel& model, const ad::Dual& x,
                                              const RateModel::ModelTime& now, const ForwardRateRequest& request,
                                              const RateModel::BondTime* at) const {
  const Date s = request.start_date();
  const Date u = request.end_date();
  const double t_s = year_fraction(s);
  const double t_u = year_fraction(u);
  if (std::fabs(t_u - t_s) < kZeroPeriod) {
    const ad::Dual f = JV_TRY(model.curve_forward(t_s));
    const ad::Dual h_prime = model.H_prime(t_s);
    const ad::Dual h = model.H(t_s);
    return RateModel::instantaneous_forward_from(x, f, h_prime, h, now.zeta);
  }
  std::optional<RateModel::BondTime> own;
  // Kept in a local optional declared outside the condition, so the pointer stays valid for both
  // bonds.
  if (at == nullptr) at = &own.emplace(JV_TRY(model.bond_time(now)));
  const ad::Dual p_s = JV_TRY(model.P_discount(x, *at, t_s));
  const ad::Dual p_u = JV_TRY(model.P_discount(x, *at, t_u));
  return RateModel::simple_forward(p_s, p_u, forward_accrual(request, t_s, t_u));
}

// The stored state of the factor that moves the index, so a driven index reads its driver's. Empty
// when the factor or the date has none.
std::optional<double> LgmMarketModel::state_z(const MarketIndex& index, Date date) const {
  const auto it = state_.rates.find(factor_index(index));
  if (it == state_.rates.end()) return std::nullopt;
  const auto at = it->second.find(date);
  if (at == it->second.end()) return std::nullopt;
  return at->second;
}

std::optional<double> LgmMarketModel::state_fx(Currency currency, Date date) const {
  const auto it = state_.fx.find(currency);
  if (it == state_.fx.end()) return std::nullopt;
  const auto at = it->second.find(date);
  if (at == it->second.end()) return std::nullopt;
  return at->second;
}

namespace {

Result<const LgmRateModel<ad::Dual>*> curve_model(const LgmMarketModel& model, const MarketIndex& index) {
  const auto* m = model.rate_model(index);
  if (m == nullptr) return std::unexpected(JVError::not_found(fmt::format("Curve model for {}", index)));
  return m;
}

}  // namespace

// The stored (unshifted) state of the index's factor at `date`, 0 when none
// is stored, as the model's own shifted state.
ad::Dual LgmMarketModel::stored_state(const RateModel& model, const MarketIndex& index, Date date) const {
  const ad::Dual x(state_z(index, date).value_or(0.0));
  // With a horizon of 0 the stored state is used as it stands.
  if (model.horizon() == 0.0) return x;
  return ad::Dual(x + model.state_shift(year_fraction(date)));
}

Result<ad::Dual> LgmMarketModel::resolve_discount_request(Date date, const DiscountRequest& request) const {
  const RateModel* m = JV_TRY(curve_model(*this, request.index));
  return m->P_discount(stored_state(*m, request.index, date), year_fraction(date), year_fraction(request.date));
}

Result<ad::Dual> LgmMarketModel::resolve_forward_rate_request(Date date, const ForwardRateRequest& request) const {
  const RateModel* m = JV_TRY(curve_model(*this, request.index));
  return forward_rate(*m, stored_state(*m, request.index, date), m->model_time(year_fraction(date)), request);
}

namespace {

// One unit of `currency` in the base currency, from the stored state.
Result<ad::Dual> stored_fx(const LgmMarketModel& model, Currency currency, Date date) {
  if (currency == model.base_currency()) return ad::Dual::constant(1.0);
  const auto v = model.state_fx(currency, date);
  if (!v) {
    return std::unexpected(JVError::not_found(fmt::format("FX state for {} at {}", currency, date.to_str("%Y-%m-%d"))));
  }
  return ad::Dual(*v);
}

}  // namespace

Result<ad::Dual> LgmMarketModel::resolve_fx_request(Date date, const FxRequest& request) const {
  const ad::Dual base = JV_TRY(stored_fx(*this, request.base, date));
  if (!request.quote || *request.quote == base_currency_) return base;
  if (*request.quote == request.base) return ad::Dual::constant(1.0);
  const ad::Dual quote = JV_TRY(stored_fx(*this, *request.quote, date));
  return ad::Dual(base / quote);
}

// Only indices with a spot currency can be answered here, as that currency's FX rate. An equity
// index without one is refused, since the stored state is read for rates and FX alone.
Result<ad::Dual> LgmMarketModel::resolve_spot_request(Date date, const SpotRequest& request) const {
  const auto it = spot_currencies_.find(request.index);
  if (it == spot_currencies_.end()) {
    return std::unexpected(JVError::not_implemented("Spot request not supported in LGM rate model"));
  }
  return stored_fx(*this, it->second, date);
}

Result<ad::Dual> LgmMarketModel::resolve_path_dependent_request(Date, const SimulationRequest&) const {
  return std::unexpected(JVError::not_implemented(path_dependent_message()));
}

// The spread and accrual of a forward between `date` and its fixing: the deviation is |H(start) -
// H(end)| times the root of the state variance gained in between. With H 1.9 and 2.1 and a gain of
// 0.0004 it is 0.2 * 0.02 = 0.004.
Result<core::marketdatahandling::ForwardLaw> LgmMarketModel::forward_law(Date date,
                                                                         const ForwardRateRequest& request) const {
  const RateModel* own = JV_TRY(curve_model(*this, request.index));
  // The state's variance is its factor's, which another model may carry.
  const RateModel* factor = own;
  // The bound matters before any layout is built: rate_indices_ may then be empty while
  // factor_position still answers 0. In that case the index's own model serves.
  if (const std::size_t at = factor_position(request.index); at < rate_indices_.size()) {
    if (const RateModel* carrier = rate_model(rate_indices_[at])) factor = carrier;
  }
  const double t_s = year_fraction(request.start_date());
  const double t_u = year_fraction(request.end_date());
  core::marketdatahandling::ForwardLaw law{ad::Dual::constant(0.0), 0.0};
  // An instantaneous forward returns with both accrual and deviation at 0.
  if (std::fabs(t_u - t_s) < kZeroPeriod) return law;
  law.accrual = forward_accrual(request, t_s, t_u);
  const double t = year_fraction(date);
  const double t_f = year_fraction(request.date);
  // A forward already fixed by `date` keeps its accrual and has no deviation. The same holds below
  // when the variance does not grow, which also keeps the square root away from 0, where its
  // derivative is infinite.
  if (!(t_f > t)) return law;
  const ad::Dual variance = factor->zeta(t_f) - factor->zeta(t);
  if (!(variance.value() > 0.0)) return law;
  const ad::Dual spread = own->H(t_s) - own->H(t_u);
  using std::sqrt;
  // The sign is turned on the whole number, not just its value, so the sensitivities follow the
  // absolute value.
  law.deviation = spread.value() < 0.0 ? ad::Dual(-spread * sqrt(variance)) : ad::Dual(spread * sqrt(variance));
  return law;
}

// The parts are resolved in turn and the first failure is returned, so a missing curve is reported
// before a path-dependent part is refused.
Result<SimulationResponse> LgmMarketModel::resolve_request(Date date, const SimulationRequest& request) const {
  SimulationResponse response;
  if (request.forward_rate) response.forward_rate = JV_TRY(resolve_forward_rate_request(date, *request.forward_rate));
  if (request.fx) response.fx = JV_TRY(resolve_fx_request(date, *request.fx));
  if (request.spot) response.spot = JV_TRY(resolve_spot_request(date, *request.spot));
  if (request.path_dependent) return std::unexpected(JVError::not_implemented(path_dependent_message()));
  return response;
}

}  // namespace jorvane::models::lgm
