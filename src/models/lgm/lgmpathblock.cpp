// The LGM market model's paths a block at a time (see PathBlock): the rate
// factor of the base index, any number of rate models read on it, and the
// zero bonds and numeraire of each date worked out lane by lane with the
// formulas and the order of operations of the path-by-path road, so that
// every number is that road's for the same path. The adjoints go back by
// the partials that road's tape records, summed over the block's paths
// before they reach the tape.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "math/exparray.hpp"
#include "math/lanes.hpp"
#include "models/lgm/lgmdraws.hpp"
#include "models/lgm/detail/routecache.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "utils/saturating.hpp"

namespace jorvane::models::lgm {

using ad::Dual;
using core::marketdatahandling::block_lanes;
using core::marketdatahandling::LaneRequest;
using core::marketdatahandling::PathBlock;
using time::Date;
using utils::JVError;
using utils::Result;

namespace {

constexpr std::size_t kLanes = block_lanes;

using Lanes = std::array<double, kLanes>;
using math::Lanes2;
using math::load2;
using math::store2;

// The numbers a block reads of its model, with their tape numbers while the
// tape records and what the block's paths owe each.
class Inputs {
 public:
  explicit Inputs(bool recording) : recording_(recording) {}

  std::uint32_t add(const Dual& x) {
    values_.push_back(x.value());
    if (recording_) duals_.push_back(x);
    return static_cast<std::uint32_t>(values_.size() - 1);
  }
  [[nodiscard]] double value(std::uint32_t i) const { return values_[i]; }
  [[nodiscard]] double& adjoint(std::uint32_t i) { return adjoints_[i]; }
  void open_adjoints() { adjoints_.assign(values_.size(), 0.0); }

  // One statement of the inputs owed something, swept down to the mark.
  [[nodiscard]] Result<void> sweep() const {
    if (!recording_ || !ad::TapeHolder<ad::Fwd2>::recording()) return {};
    std::vector<Dual> parents;
    std::vector<double> partials;
    for (std::size_t i = 0; i < adjoints_.size(); ++i) {
      if (adjoints_[i] == 0.0 || !duals_[i].has_node()) continue;
      parents.push_back(duals_[i]);
      partials.push_back(adjoints_[i]);
    }
    if (parents.empty()) return {};
    const Dual owed = ad::record_statement(0.0, parents, partials);
    if (!owed.has_node()) return {};
    return owed.backward_to_mark();
  }

 private:
  bool recording_;
  std::vector<double> values_;
  std::vector<Dual> duals_;
  std::vector<double> adjoints_;
};

// A rate model's numbers at each grid point: H, zeta, the state's shift and
// its curve's factor, four inputs from `first` on.
struct ModelNumbers {
  const LgmRateModel<Dual>* model = nullptr;
  std::uint32_t first = 0;

  [[nodiscard]] std::uint32_t h(std::size_t j) const { return first + 4 * static_cast<std::uint32_t>(j); }
  [[nodiscard]] std::uint32_t zeta(std::size_t j) const { return h(j) + 1; }
  [[nodiscard]] std::uint32_t shift(std::size_t j) const { return h(j) + 2; }
  [[nodiscard]] std::uint32_t p(std::size_t j) const { return h(j) + 3; }
};

// A zero bond of the layout: its rate model (a place among the block's),
// its time, and the curve's factor and H there.
struct Bond {
  std::uint32_t model = 0;
  double time = 0.0;
  std::uint32_t p = 0;
  std::uint32_t h = 0;
  bool used = false;
};

Result<void> not_finite() { return std::unexpected(JVError::evaluation("a lane of the block is not finite")); }

// What a block keeps of every date's bonds while the tape records, so that
// its sweep back reads them instead of working them out again; past it,
// each date's are worked out again.
constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

class LgmPathBlock final : public PathBlock {
 public:
  LgmPathBlock(const std::vector<double>& times, std::uint64_t seed, std::size_t n_factors, double l00, Inputs inputs,
               std::vector<ModelNumbers> models, std::vector<std::uint32_t> increments, std::vector<Bond> bonds,
               std::shared_ptr<const LgmMarketModel::BlockShape> shape, bool recording)
      : times_(times),
        n_dates_(times.size() - 1),
        seed_(seed),
        n_factors_(n_factors),
        l00_(l00),
        in_(std::move(inputs)),
        models_(std::move(models)),
        increments_(std::move(increments)),
        bonds_(std::move(bonds)),
        shape_(std::move(shape)),
        requests_(shape_->lanes),
        date_starts_(shape_->date_starts),
        date_bonds_(shape_->date_bonds),
        x_((n_dates_ + 1) * kLanes, 0.0),
        dw_(n_dates_ * kLanes, 0.0),
        slot_(bonds_.size(), 0),
        answered_(n_dates_, 0) {
    std::size_t widest = 0;
    for (std::size_t k = 0; k < n_dates_; ++k) widest = std::max(widest, date_size(k));
    keep_ = recording && (date_bonds_.size() + n_dates_) * kLanes * sizeof(double) <= kKeptBytes;
    // Written before they are read, and only in the lanes drawn.
    values_ = std::make_unique_for_overwrite<double[]>((keep_ ? date_bonds_.size() : widest) * kLanes);
    numeraires_ = std::make_unique_for_overwrite<double[]>((keep_ ? n_dates_ : 1) * kLanes);
    adjoints_ = std::make_unique_for_overwrite<double[]>(widest * kLanes);
    ones_.fill(1.0);
    in_.open_adjoints();
  }

  const LaneRequest& request(std::uint32_t r) const override { return requests_[r]; }
  std::size_t lanes() const override { return lanes_; }

  Result<void> draw(std::size_t first, std::size_t n) override {
    if (n > kLanes) utils::abandon("LGM block: more paths than lanes");
    n_ = n;
    lanes_ = std::min(kLanes, (n + 3) & ~std::size_t{3});
    std::fill(x_.begin(), x_.end(), 0.0);
    std::fill(dw_.begin(), dw_.end(), 0.0);
    std::fill(carry_.begin(), carry_.end(), 0.0);
    std::fill(answered_.begin(), answered_.end(), 0);
    // The steps' roots, the same for every path.
    std::vector<double> roots(n_dates_, 0.0);
    std::vector<double> scales(n_dates_, 0.0);
    std::vector<unsigned char> moves(n_dates_, 0);
    for (std::size_t k = 0; k < n_dates_; ++k) {
      const double dt = times_[k + 1] - times_[k];
      roots[k] = dt > 0.0 ? std::sqrt(dt) : 0.0;
      if (dt > kNoStep) {
        const double increment = in_.value(increments_[k]);
        moves[k] = increment > 0.0 ? 2 : 1;
        if (increment > 0.0) scales[k] = std::sqrt(increment / dt);
      }
    }
    // A path's state from its normals, one a step (the base factor's: the
    // path's dimension of step k is k times the model's factors), as the
    // path-by-path road steps it.
    const auto walk = [&](std::size_t l, const std::vector<double>& normals, double sign) {
      double x = 0.0;
      for (std::size_t k = 0; k < n_dates_; ++k) {
        const double z = sign * normals[k];
        double sum = 0.0;
        sum += l00_ * z;
        const double dw = roots[k] * sum;
        const double dt = times_[k + 1] - times_[k];
        if (moves[k] == 2) {
          x = x + 0.0 * dt + scales[k] * dw;
        } else if (moves[k] == 1) {
          x = x + 0.0 * dt;
        }
        x_[(k + 1) * kLanes + l] = x;
        dw_[k * kLanes + l] = dw;
      }
    };
    std::vector<double> normals(n_dates_);
    for (std::size_t l = 0; l < n; ++l) {
      const PathDraw d = path_draw(first + l);
      SobolNormals draws(d.sample, d.block, seed_, 1.0);
      for (std::size_t k = 0; k < n_dates_; ++k) normals[k] = draws(utils::saturating_mul(k, n_factors_));
      walk(l, normals, d.sign);
      // An even path's antithetic partner takes its draws with the sign
      // turned, as it would draw them.
      if (d.sign > 0.0 && l + 1 < n && path_draw(first + l + 1).sample == d.sample) walk(++l, normals, -1.0);
    }
    date_ = kNoDate;
    return {};
  }

  Result<void> answer(std::size_t k) override {
    for (std::size_t s = 0; s < date_size(k); ++s) {
      slot_[date_bonds_[date_starts_[k] + s]] = static_cast<std::uint32_t>(s);
    }
    for (std::size_t s = 0; s < date_size(k); ++s) std::fill_n(&adjoints_[s * kLanes], lanes_, 0.0);
    numeraire_adjoint_.fill(0.0);
    date_ = k;
    if (keep_ && answered_[k]) return {};
    const std::size_t j = k + 1;
    const double* x = &x_[j * kLanes];
    Lanes own{};
    for (std::size_t s = 0; s < date_size(k); ++s) {
      const Bond& bond = bonds_[date_bonds_[date_starts_[k] + s]];
      const BondAt at = bond_at(bond, j);
      // P_discount_from's exponent and ratio, per path.
      const double c = 0.5 * (at.hb * at.hb - at.ht * at.ht) * at.z;
      const double r = at.pb / at.pt;
      double* v = values_of(k, s);
      const double* xm = state_of(bond.model, j, x, own);
      // r exp(a x - c): subtracting c is adding -c.
      math::exp_affine_array(xm, at.a, -c, r, v, lanes_);
      if (!math::finite_lanes(v, n_)) return not_finite();
    }
    const ModelNumbers& base = models_[0];
    const double h = in_.value(base.h(j));
    const double zeta = in_.value(base.zeta(j));
    const double p = in_.value(base.p(j));
    const double c = 0.5 * h * h * zeta;
    double* numeraire = numeraire_of(k);
    math::exp_affine_array(x, h, c, 1.0, numeraire, lanes_);
    for (std::size_t l = 0; l < lanes_; l += 2) store2(numeraire + l, load2(numeraire + l) / p);
    if (!math::finite_lanes(numeraire, n_)) return not_finite();
    answered_[k] = 1;
    return {};
  }

  const double* numeraire() const override { return numeraire_of(date_); }
  const double* bond(std::uint32_t b) const override { return values_of(date_, slot(b)); }
  const double* discount(std::uint32_t b) const override {
    return matured(b) ? ones_.data() : values_of(date_, slot(b));
  }
  double* numeraire_adjoint() override { return numeraire_adjoint_.data(); }
  double* bond_adjoint(std::uint32_t b) override { return &adjoints_[slot(b) * kLanes]; }
  double* discount_adjoint(std::uint32_t b) override {
    return matured(b) ? sink_.data() : &adjoints_[slot(b) * kLanes];
  }

  Result<void> reverse(std::size_t k) override {
    if (k != date_) utils::abandon("LGM block: a date reversed before it was answered");
    const std::size_t j = k + 1;
    const double* x = &x_[j * kLanes];
    const ModelNumbers& base = models_[0];
    Lanes own{};
    Lanes xbar{};
    for (std::size_t s = 0; s < date_size(k); ++s) {
      const Bond& bond = bonds_[date_bonds_[date_starts_[k] + s]];
      const ModelNumbers& model = models_[bond.model];
      const auto [ht, z, pt, hb, pb, a] = bond_at(bond, j);
      const double* v = values_of(k, s);
      const double* w = &adjoints_[s * kLanes];
      const double* xm = state_of(bond.model, j, x, own);
      // The exponent's adjoint on each path, and its sums.
      Lanes2 sum_e = {};
      Lanes2 sum_ex = {};
      for (std::size_t l = 0; l < lanes_; l += 2) {
        const Lanes2 e = load2(w + l) * load2(v + l);
        sum_e += e;
        sum_ex += e * load2(xm + l);
        store2(xbar.data() + l, load2(xbar.data() + l) + a * e);
      }
      const double e1 = math::sum2(sum_e);
      const double ex = math::sum2(sum_ex);
      if (e1 == 0.0 && ex == 0.0) continue;
      // P = pb / pt exp(e), e = -(hb - ht) x - (hb^2 - ht^2) z / 2.
      in_.adjoint(bond.p) += e1 / pb;
      in_.adjoint(model.p(j)) -= e1 / pt;
      in_.adjoint(bond.h) += -ex - hb * z * e1;
      in_.adjoint(model.h(j)) += ex + ht * z * e1;
      in_.adjoint(model.zeta(j)) += -0.5 * (hb * hb - ht * ht) * e1;
      if (bond.model != 0) {
        // x_m = x + shift_m - shift_base.
        in_.adjoint(model.shift(j)) += a * e1;
        in_.adjoint(base.shift(j)) -= a * e1;
      }
    }
    {
      // N = exp(h x + h^2 zeta / 2) / p.
      const double h = in_.value(base.h(j));
      const double zeta = in_.value(base.zeta(j));
      const double* numeraire = numeraire_of(k);
      Lanes2 sum_e = {};
      Lanes2 sum_ex = {};
      for (std::size_t l = 0; l < lanes_; l += 2) {
        const Lanes2 e = load2(numeraire_adjoint_.data() + l) * load2(numeraire + l);
        sum_e += e;
        sum_ex += e * load2(x + l);
        store2(xbar.data() + l, load2(xbar.data() + l) + h * e);
      }
      const double e1 = math::sum2(sum_e);
      const double ex = math::sum2(sum_ex);
      if (e1 != 0.0 || ex != 0.0) {
        in_.adjoint(base.p(j)) -= e1 / in_.value(base.p(j));
        in_.adjoint(base.h(j)) += ex + h * zeta * e1;
        in_.adjoint(base.zeta(j)) += 0.5 * h * h * e1;
      }
    }
    // Step k took x from grid point k to j: x_j = x_k + sqrt(increment / dt) dw.
    for (std::size_t l = 0; l < lanes_; l += 2) {
      store2(carry_.data() + l, load2(carry_.data() + l) + load2(xbar.data() + l));
    }
    const double dt = times_[j] - times_[k];
    if (dt > kNoStep) {
      const double increment = in_.value(increments_[k]);
      if (increment > 0.0) {
        const double* dw = &dw_[k * kLanes];
        Lanes2 sums = {};
        for (std::size_t l = 0; l < lanes_; l += 2) sums += load2(carry_.data() + l) * load2(dw + l);
        const double sum = math::sum2(sums);
        in_.adjoint(increments_[k]) += sum * (0.5 / (std::sqrt(increment / dt) * dt));
      }
    }
    date_ = kNoDate;
    return {};
  }

  Result<void> sweep() override { return in_.sweep(); }

 private:
  static constexpr std::size_t kNoDate = std::numeric_limits<std::size_t>::max();

  // A bond's numbers at grid point j: H, zeta and the curve's factor there,
  // H and the factor at its own time, and the state's slope of its exponent.
  struct BondAt {
    double ht, z, pt, hb, pb, a;
  };
  [[nodiscard]] BondAt bond_at(const Bond& bond, std::size_t j) const {
    const ModelNumbers& model = models_[bond.model];
    const double ht = in_.value(model.h(j));
    const double hb = in_.value(bond.h);
    return {ht, in_.value(model.zeta(j)), in_.value(model.p(j)), hb, in_.value(bond.p), -(hb - ht)};
  }
  [[nodiscard]] std::size_t date_size(std::size_t k) const { return date_starts_[k + 1] - date_starts_[k]; }
  [[nodiscard]] std::size_t slot(std::uint32_t b) const { return slot_[b]; }
  [[nodiscard]] bool matured(std::uint32_t b) const { return !(bonds_[b].time > times_[date_ + 1]); }
  // Where date k's bond in slot s and its numeraire are kept.
  [[nodiscard]] double* values_of(std::size_t k, std::size_t s) {
    return &values_[((keep_ ? date_starts_[k] : 0) + s) * kLanes];
  }
  [[nodiscard]] const double* values_of(std::size_t k, std::size_t s) const {
    return &values_[((keep_ ? date_starts_[k] : 0) + s) * kLanes];
  }
  [[nodiscard]] double* numeraire_of(std::size_t k) { return &numeraires_[(keep_ ? k : 0) * kLanes]; }
  [[nodiscard]] const double* numeraire_of(std::size_t k) const { return &numeraires_[(keep_ ? k : 0) * kLanes]; }
  // The state a rate model reads at grid point j: the factor's own, or
  // moved from its shift to the model's (into `own`).
  const double* state_of(std::uint32_t model, std::size_t j, const double* x, Lanes& own) const {
    if (model == 0) return x;
    const double delta = in_.value(models_[model].shift(j)) - in_.value(models_[0].shift(j));
    for (std::size_t l = 0; l < lanes_; l += 2) store2(own.data() + l, load2(x + l) + delta);
    return own.data();
  }

  const std::vector<double>& times_;
  std::size_t n_dates_;
  std::uint64_t seed_;
  std::size_t n_factors_;
  double l00_;
  Inputs in_;
  std::vector<ModelNumbers> models_;  // the base model first
  std::vector<std::uint32_t> increments_;  // the base model's, per step
  std::vector<Bond> bonds_;
  // Shared by every block of the run; the spans view it.
  std::shared_ptr<const LgmMarketModel::BlockShape> shape_;
  std::span<const LaneRequest> requests_;
  std::span<const std::size_t> date_starts_;
  std::span<const std::uint32_t> date_bonds_;
  std::vector<double> x_;   // per grid point, its lanes
  std::vector<double> dw_;  // per step
  // Every date's bonds and numeraire once answered, where kept; else the
  // answered date's.
  bool keep_ = false;
  std::unique_ptr<double[]> values_;
  std::unique_ptr<double[]> numeraires_;
  std::unique_ptr<double[]> adjoints_;  // per slot of the answered date
  std::vector<std::uint32_t> slot_;  // per bond, its slot on the answered date
  std::vector<unsigned char> answered_;
  Lanes numeraire_adjoint_{};
  Lanes ones_{};
  Lanes sink_{};
  Lanes carry_{};  // the state's adjoint, carried back step by step
  std::size_t n_ = 0;
  std::size_t lanes_ = kLanes;  // the lanes worked out: the paths, in fours
  std::size_t date_ = kNoDate;
};

// Nodes the numbers of a block record, as measured with some room: per
// rate model and grid time its quantities and curve factor; per bond its
// curve factor and H.
constexpr std::uint64_t nodes_per_model_time = 24;
constexpr std::uint64_t nodes_per_bond = 8;

}  // namespace

LgmMarketModel::BlockFootprint LgmMarketModel::block_footprint(std::uint64_t dates, std::uint64_t models,
                                                               std::uint64_t bonds, std::uint64_t requests,
                                                               bool recording) {
  using utils::saturating_add;
  using utils::saturating_mul;
  const std::uint64_t times = saturating_add(dates, 1);
  const std::uint64_t grid = saturating_mul(models, times);
  const std::uint64_t inputs = saturating_add(saturating_add(saturating_mul(grid, 4), dates), saturating_mul(bonds, 2));
  const std::uint64_t lane = kLanes * sizeof(double);
  BlockFootprint out;
  const std::uint64_t parts[] = {
      saturating_mul(inputs, 2 * sizeof(double) + (recording ? sizeof(Dual) : 0)),
      saturating_mul(models, sizeof(ModelNumbers)),
      saturating_mul(dates, sizeof(std::uint32_t)),
      saturating_mul(bonds, sizeof(Bond) + sizeof(std::uint32_t) + sizeof(std::size_t)),
      saturating_mul(requests, sizeof(LaneRequest) + 1),
      saturating_mul(times, sizeof(std::size_t)),
      saturating_mul(saturating_mul(dates, bonds), sizeof(std::uint32_t)),
      // The states, the draws, the widest date's bonds with their adjoints,
      // and while recording every date's bonds, up to what is kept.
      saturating_mul(saturating_add(times, dates), lane),
      saturating_mul(saturating_mul(bonds, 2), lane),
      recording ? std::min<std::uint64_t>(saturating_mul(saturating_mul(dates, saturating_add(bonds, 1)), lane),
                                          kKeptBytes)
                : 0,
      5 * lane,
      // The grids the block reads its numbers from, while it is made.
      saturating_mul(grid, sizeof(RateModel::ModelTime) + sizeof(Dual)),
  };
  for (const std::uint64_t part : parts) out.bytes = saturating_add(out.bytes, part);
  if (recording) {
    out.nodes = saturating_add(saturating_mul(grid, nodes_per_model_time), saturating_mul(bonds, nodes_per_bond));
  }
  return out;
}

LgmMarketModel::BlockShape LgmMarketModel::shape_of(
    std::span<const core::marketdatahandling::LaneDates> answered) const {
  const std::span<const Date> dates = evaluation_dates();
  const RateModel* base = rate_model(base_index_);
  BlockShape shape;
  // The requests listed, and the bonds of each date's.
  const std::span<const core::marketdatahandling::SimulationRequest> requests = this->requests();
  std::vector<LaneRequest> lanes(requests.size());
  std::vector<const RateModel*> models{base};
  shape.bond_used.assign(n_bonds_, 0);
  shape.bond_time.assign(n_bonds_, 0.0);
  shape.bond_model.assign(n_bonds_, 0);
  const auto model_of = [&](std::uint32_t place) {
    const RateModel* model = route_model(place);
    const auto it = std::ranges::find(models, model);
    if (it != models.end()) return static_cast<std::uint32_t>(it - models.begin());
    models.push_back(model);
    shape.model_places.push_back(place);
    return static_cast<std::uint32_t>(models.size() - 1);
  };
  const auto use = [&](std::uint32_t b, std::uint32_t place, double time) {
    if (b >= n_bonds_) utils::abandon("LGM block: a bond past the layout's");
    if (!shape.bond_used[b]) {
      shape.bond_model[b] = model_of(place);
      shape.bond_time[b] = time;
      shape.bond_used[b] = 1;
    }
  };
  // A bond is read on the dates of the requests that read it. Most requests
  // are answered on leading dates (a claim's before its payment), so each
  // date's bonds are first the first of those in the order of their last
  // date; then those of the requests answered on later dates alone.
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t n_dates = static_cast<std::uint32_t>(dates.size());
  std::vector<std::uint32_t> until(n_bonds_, 0);
  std::vector<std::array<std::uint32_t, 3>> later;  // per date past the first, bonds
  std::vector<std::pair<std::uint32_t, std::uint32_t>> later_dates;  // their dates
  const std::span<const RequestRoute> routes = this->routes();
  for (std::size_t r = 0; r < requests.size(); ++r) {
    const auto first = r < answered.size() ? std::min(answered[r].first, n_dates) : 0;
    const auto end = r < answered.size() ? std::min(answered[r].end, n_dates) : 0;
    if (first >= end) continue;
    const RequestRoute& route = routes[r];
    const auto& request = requests[r];
    if (request.spot || request.path_dependent) return {};
    if (route.fx && (route.fx_missing || route.fx_base || route.fx_quote)) return {};
    LaneRequest& lane = lanes[r];
    std::array<std::uint32_t, 3> read{kNone, kNone, kNone};
    if (route.discount_model != kNoRouteModel) {
      if (route.discount_position != 0) return {};
      use(route.discount_bond, route.discount_model, route.bond_time);
      lane.discount = route.discount_bond;
      read[0] = route.discount_bond;
    }
    if (route.forward_model != kNoRouteModel) {
      if (route.instantaneous || route.forward_position != 0) return {};
      use(route.start_bond, route.forward_model, route.start);
      use(route.end_bond, route.forward_model, route.end);
      lane.forward_start = route.start_bond;
      lane.forward_end = route.end_bond;
      lane.accrual = route.accrual;
      read[1] = route.start_bond;
      read[2] = route.end_bond;
    }
    if (first == 0) {
      for (const std::uint32_t b : read) {
        if (b != kNone) until[b] = std::max(until[b], end);
      }
    } else {
      later.push_back(read);
      later_dates.emplace_back(first, end);
    }
  }
  std::vector<std::uint32_t> order;
  for (std::uint32_t b = 0; b < n_bonds_; ++b) {
    if (until[b] > 0) order.push_back(b);
  }
  std::ranges::stable_sort(order, std::greater{}, [&](std::uint32_t b) { return until[b]; });
  std::vector<std::vector<std::uint32_t>> extra(dates.size());
  for (std::size_t e = 0; e < later.size(); ++e) {
    for (std::uint32_t k = later_dates[e].first; k < later_dates[e].second; ++k) {
      for (const std::uint32_t b : later[e]) {
        if (b != kNone && until[b] <= k) extra[k].push_back(b);
      }
    }
  }
  std::vector<std::size_t> date_starts(dates.size() + 1, 0);
  std::vector<std::uint32_t> date_bonds;
  std::vector<std::size_t> stamp(n_bonds_, std::numeric_limits<std::size_t>::max());
  std::size_t count = order.size();
  for (std::size_t k = 0; k < dates.size(); ++k) {
    while (count > 0 && until[order[count - 1]] <= k) --count;
    date_bonds.insert(date_bonds.end(), order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count));
    for (const std::uint32_t b : extra[k]) {
      if (stamp[b] == k) continue;
      stamp[b] = k;
      date_bonds.push_back(b);
    }
    date_starts[k + 1] = date_bonds.size();
  }

  shape.possible = true;
  shape.lanes = std::move(lanes);
  shape.date_starts = std::move(date_starts);
  shape.date_bonds = std::move(date_bonds);
  return shape;
}

std::shared_ptr<const LgmMarketModel::BlockShape> LgmMarketModel::block_shape(
    std::span<const core::marketdatahandling::LaneDates> answered) const {
  if (route_cache_ == nullptr) return std::make_shared<const BlockShape>(shape_of(answered));
  // Every block of a run asks on the same dates: the first works it out.
  LgmRouteCache& cache = *route_cache_;
  const std::scoped_lock lock(cache.mutex);
  // A model set up otherwise resolved routes of its own.
  if (cache.table != routes_) return std::make_shared<const BlockShape>(shape_of(answered));
  const auto same = [](const core::marketdatahandling::LaneDates& a, const core::marketdatahandling::LaneDates& b) {
    return a.first == b.first && a.end == b.end;
  };
  if (cache.shape == nullptr || !std::ranges::equal(cache.answered, answered, same)) {
    cache.shape = std::make_shared<const BlockShape>(shape_of(answered));
    cache.answered.assign(answered.begin(), answered.end());
  }
  return cache.shape;
}

std::unique_ptr<PathBlock> LgmMarketModel::path_block(
    std::span<const core::marketdatahandling::LaneDates> answered) const {
  const std::span<const Date> dates = evaluation_dates();
  // The other factors move nothing the block reads: its requests read the
  // base factor alone (see shape_of).
  if (unrepresentable_ || spots_ || times_.size() != dates.size() + 1 || routes().size() != requests().size()) {
    return nullptr;
  }
  const RateModel* base = rate_model(base_index_);
  if (base == nullptr || cholesky_.empty() || cholesky_[0].empty()) return nullptr;
  const std::shared_ptr<const BlockShape> shape = block_shape(answered);
  if (!shape->possible) return nullptr;
  std::vector<const RateModel*> models{base};
  for (const std::uint32_t place : shape->model_places) models.push_back(route_model(place));
  std::vector<Bond> bonds(n_bonds_);
  for (std::size_t b = 0; b < n_bonds_; ++b) {
    bonds[b].used = shape->bond_used[b] != 0;
    bonds[b].time = shape->bond_time[b];
    bonds[b].model = shape->bond_model[b];
  }

  // The models' numbers, recorded on the tape while it records.
  const bool recording = ad::TapeHolder<ad::Fwd2>::recording();
  std::optional<std::vector<RateGrid>> fresh;
  const std::vector<RateGrid>* grids = nullptr;
  if (!recording && rate_grids_) {
    grids = &*rate_grids_;
  } else {
    fresh = rate_grids();
    grids = &*fresh;
  }
  Inputs inputs(recording);
  std::vector<ModelNumbers> numbers;
  std::vector<std::uint32_t> increments;
  for (const RateModel* model : models) {
    const auto grid = std::ranges::find_if(*grids, [&](const RateGrid& g) { return g.model == model; });
    if (grid == grids->end() || grid->finite_to != grid->at.size() || grid->at.size() != times_.size()) {
      return nullptr;
    }
    ModelNumbers& n = numbers.emplace_back();
    n.model = model;
    for (std::size_t j = 0; j < times_.size(); ++j) {
      const auto p = model->curve().discount_factor_from_time(times_[j]);
      if (!p || !std::isfinite(p->value())) return nullptr;
      const std::uint32_t first = inputs.add(grid->at[j].h);
      if (j == 0) n.first = first;
      inputs.add(grid->at[j].zeta);
      inputs.add(grid->at[j].state_shift);
      inputs.add(*p);
    }
    if (model == base) {
      for (const Dual& increment : grid->increments) increments.push_back(inputs.add(increment));
    }
  }
  for (Bond& bond : bonds) {
    if (!bond.used) continue;
    const RateModel& model = *models[bond.model];
    const auto p = model.curve().discount_factor_from_time(bond.time);
    if (!p || !std::isfinite(p->value())) return nullptr;
    const Dual h = model.H(bond.time);
    if (!std::isfinite(h.value())) return nullptr;
    bond.p = inputs.add(*p);
    bond.h = inputs.add(h);
  }
  return std::make_unique<LgmPathBlock>(times_, seed_, n_factors_, cholesky_[0][0], std::move(inputs),
                                        std::move(numbers), std::move(increments), std::move(bonds), shape, recording);
}

}  // namespace jorvane::models::lgm
