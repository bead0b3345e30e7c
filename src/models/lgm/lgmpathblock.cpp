// The LGM market model's paths a block at a time (see PathBlock): each rate
// factor and FX spot its requests read, stepped as the path-by-path road
// steps them (the spots exactly and jointly with the rates, lgmfxstep.hpp),
// and each date's numeraire, zero bonds of any rate model on its factor and
// FX rates, lane numbers on the block's tape written with that road's
// formulas, so that every number is that road's for the same path. The
// tape carries the adjoints back; the block keeps each date's states, so
// that a date can be recorded again for its reverse. A factor no request
// reads is neither drawn nor stepped: the others do not move with it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "math/lanenumber.hpp"
#include "math/lanes.hpp"
#include "models/lgm/detail/routecache.hpp"
#include "models/lgm/lgmdraws.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"

namespace jorvane::models::lgm {

using ad::Dual;
using core::marketdatahandling::block_lanes;
using core::marketdatahandling::LaneRequest;
using core::marketdatahandling::PathBlock;
using core::marketdatahandling::PathByPath;
using currencies::Currency;
using indices::MarketIndex;
using math::Lane;
using math::LaneScalar;
using math::LaneTape;
using time::Date;
using utils::JVError;
using utils::Result;

namespace {

constexpr std::size_t kLanes = block_lanes;

}  // namespace

// The block and its numbers, in a namespace of their own rather than an
// anonymous one: the maker below, a friend of the model, holds them.
namespace block {

// A rate model's numbers at each grid point: H, zeta, the state's shift
// and its curve's factor, scalars of the block's tape.
struct ModelNumbers {
  std::vector<LaneScalar> h, zeta, shift, p;
};

// A zero bond of the layout: its rate model (a place among the block's),
// the factor it is read on, its time, and the curve's factor and H there.
struct Bond {
  std::uint32_t model = 0;
  std::uint32_t position = 0;
  double time = 0.0;
  LaneScalar p, h;
};

// A rate factor: its model (a place among the block's) and, per step, its
// variance's increment and the root that scales its draws (none where it
// does not diffuse).
struct Factor {
  bool read = false;  // whether a request reads it
  std::uint32_t model = 0;
  std::vector<std::optional<LaneScalar>> scales;
};

// An FX factor: its currency's rate factor, the models its spot's
// numeraires are read on, its spot today and, per step, the drift of its
// rate factor, the mean of its martingale's log move and its loadings on
// the step's normals (the normal's place, the loading), those that are not
// zero.
struct FxFactor {
  // Whether a request reads its spot, and whether one reads its currency's
  // rates: else the block leaves it, or its rate factor, where it is.
  bool spot_read = false;
  bool rates_read = false;
  std::uint32_t position = 0;
  std::uint32_t domestic = 0;
  std::uint32_t foreign = 0;
  LaneScalar spot, log_spot;
  std::vector<LaneScalar> drift, mean;
  std::vector<std::size_t> loading_starts;
  std::vector<std::pair<std::uint32_t, LaneScalar>> loadings;
  // Per grid point, the plain part of each numeraire's log, h^2 zeta / 2 -
  // log p.
  std::vector<LaneScalar> domestic_rest, foreign_rest;
};

// What a block that records keeps of every date's numeraire and bonds, the
// lanes a pass works them out into, so that a date recorded again for its
// reverse reads them there; past this a block works them out again.
constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

// What a block of `date_bonds` bonds over `dates` dates keeps: none where
// it does not record or the lanes would pass kKeptBytes.
constexpr std::uint64_t kept_bytes(std::uint64_t date_bonds, std::uint64_t dates, bool recording) {
  const std::uint64_t bytes = utils::saturating_mul(utils::saturating_add(date_bonds, dates), kLanes * sizeof(double));
  return recording && bytes <= kKeptBytes ? bytes : 0;
}

Result<void> not_finite() { return std::unexpected(JVError::evaluation("a lane of the block is not finite")); }

class LgmPathBlock final : public PathBlock {
 public:
  struct Set {
    const std::vector<double>* times = nullptr;
    std::uint64_t seed = 0;
    std::size_t n_factors = 0;  // every factor's, for the draws' dimensions
    std::size_t n_drawn = 0;    // the first ones, which the factors read move on
    const math::Matrix* cholesky = nullptr;
    std::vector<ModelNumbers> models;  // the base model first
    std::vector<Factor> factors;       // the rate factors, base first
    std::vector<FxFactor> fx;
    std::vector<Bond> bonds;
    std::shared_ptr<const LgmMarketModel::BlockShape> shape;
  };

  LgmPathBlock(Set set, std::unique_ptr<LaneTape> tape)
      : times_(*set.times),
        n_dates_(times_.size() - 1),
        seed_(set.seed),
        n_factors_(set.n_factors),
        n_drawn_(set.n_drawn),
        cholesky_(*set.cholesky),
        models_(std::move(set.models)),
        factors_(std::move(set.factors)),
        fx_(std::move(set.fx)),
        bonds_(std::move(set.bonds)),
        shape_(std::move(set.shape)),
        tape_(std::move(tape)),
        requests_(shape_->lanes),
        date_starts_(shape_->date_starts),
        date_bonds_(shape_->date_bonds),
        r_(factors_.size()),
        f_(fx_.size()),
        n_states_(r_ + 2 * f_),
        spots_read_(std::ranges::any_of(fx_, &FxFactor::spot_read)),
        // Only the spots' steps read the normals themselves.
        normals_(spots_read_ ? n_dates_ * n_factors_ * kLanes : 0, 0.0),
        dw_(n_dates_ * r_ * kLanes, 0.0),
        // Each state's lanes are written at a grid point before they are read.
        kept_states_(std::make_unique_for_overwrite<double[]>((n_dates_ + 1) * n_states_ * kLanes)),
        carry_(n_states_ * kLanes, 0.0),
        date_states_(n_dates_ * 2 * n_states_),
        start_(n_states_),
        end_(n_states_),
        slot_(bonds_.size(), 0),
        slots_(0),
        spots_(f_) {
    std::size_t widest = 0;
    for (std::size_t k = 0; k < n_dates_; ++k) widest = std::max(widest, date_size(k));
    slots_.resize(widest);
    zeros_.fill(0.0);
    ones_.fill(1.0);
    if (const std::uint64_t kept = kept_bytes(date_bonds_.size(), n_dates_, tape_->can_record()); kept > 0) {
      known_values_ = std::make_unique_for_overwrite<double[]>(kept / sizeof(double));
    }
  }

  const LaneRequest& request(std::uint32_t r) const override { return requests_[r]; }
  LaneTape& tape() override { return *tape_; }
  std::size_t lanes() const override { return lanes_; }

  Result<void> draw(std::size_t first, std::size_t n) override {
    if (n > kLanes) utils::abandon("LGM block: more paths than lanes");
    n_ = n;
    lanes_ = std::min(kLanes, (n + 3) & ~std::size_t{3});
    tape_->set_lanes(lanes_);
    std::fill(normals_.begin(), normals_.end(), 0.0);
    std::fill(dw_.begin(), dw_.end(), 0.0);
    std::fill(carry_.begin(), carry_.end(), 0.0);
    std::vector<double> roots(n_dates_, 0.0);
    for (std::size_t k = 0; k < n_dates_; ++k) {
      const double dt = times_[k + 1] - times_[k];
      roots[k] = dt > 0.0 ? std::sqrt(dt) : 0.0;
    }
    // A path's normals, n_factors a step, and its rate factors' moves, as
    // the path-by-path road forms them.
    // Only the factors the block reads are drawn: each moves on the
    // dimensions up to its own.
    const std::size_t drawn = n_drawn_;
    const std::size_t rates = std::min(r_, drawn);
    std::vector<double> raw(n_dates_ * drawn);
    std::vector<double> z(drawn);
    std::vector<std::size_t> row(rates);
    for (std::size_t i = 0; i < rates; ++i) row[i] = std::min({i + 1, cholesky_[i].size(), n_factors_});
    const auto walk = [&](std::size_t l, double sign) {
      // One factor alone, as most single-currency runs draw.
      if (drawn == 1 && rates == 1 && row[0] == 1 && !spots_read_) {
        const double loading = cholesky_[0][0];
        for (std::size_t k = 0; k < n_dates_; ++k) {
          const double sum = loading * (sign * raw[k]);
          dw_[k * r_ * kLanes + l] = roots[k] * sum;
        }
        return;
      }
      for (std::size_t k = 0; k < n_dates_; ++k) {
        for (std::size_t i = 0; i < drawn; ++i) z[i] = sign * raw[k * drawn + i];
        if (spots_read_) {
          for (std::size_t i = 0; i < drawn; ++i) normals_[(k * n_factors_ + i) * kLanes + l] = z[i];
        }
        for (std::size_t i = 0; i < rates; ++i) {
          double sum = 0.0;
          for (std::size_t j = 0; j < row[i]; ++j) sum += cholesky_[i][j] * z[j];
          dw_[(k * r_ + i) * kLanes + l] = roots[k] * sum;
        }
      }
    };
    for (std::size_t l = 0; l < n; ++l) {
      const PathDraw d = path_draw(first + l);
      SobolNormals draws(d.sample, d.block, seed_, 1.0);
      for (std::size_t k = 0; k < n_dates_; ++k) {
        for (std::size_t i = 0; i < drawn; ++i) {
          raw[k * drawn + i] = draws(utils::saturating_add(utils::saturating_mul(k, n_factors_), i));
        }
      }
      walk(l, d.sign);
      // An even path's antithetic partner takes its draws with the sign
      // turned, as it would draw them.
      if (d.sign > 0.0 && l + 1 < n && path_draw(first + l + 1).sample == d.sample) walk(++l, -1.0);
    }
    date_ = kNoDate;
    known_dates_ = 0;
    return {};
  }

  Result<void> answer(std::size_t k) override {
    LaneTape& tape = *tape_;
    date_ = k;
    fx_pairs_.clear();
    shifted_.clear();
    const std::size_t j = k + 1;
    // The states of grid point k: today's, or those the date before left;
    // a state no request reads stays at zero.
    const Lane unread = tape.constant(zeros_.data());
    for (std::size_t i = 0; i < r_; ++i) {
      if (!factors_[i].read) {
        start_[i] = unread;
        continue;
      }
      start_[i] = k == 0 ? unread : tape.leaf(kept(k, i));
    }
    for (std::size_t m = 0; m < f_; ++m) {
      if (!fx_[m].spot_read) {
        start_[r_ + m] = start_[r_ + f_ + m] = unread;
        continue;
      }
      start_[r_ + m] = k == 0 ? tape.broadcast(fx_[m].log_spot) : tape.leaf(kept(k, r_ + m));
      start_[r_ + f_ + m] = k == 0 ? tape.broadcast(fx_[m].spot) : tape.leaf(kept(k, r_ + f_ + m));
    }
    end_ = start_;
    const bool known = k < known_dates_;
    if (times_[j] - times_[k] > kNoStep) JV_CHECK(step(k, known));
    for (std::size_t m = 0; m < f_; ++m) spots_[m] = end_[r_ + f_ + m];
    // A date kept on the tape is reversed after later ones were answered.
    std::copy(start_.begin(), start_.end(), date_states(k));
    std::copy(end_.begin(), end_.end(), date_states(k) + n_states_);
    // Where the block keeps them, the numeraire and bonds are worked out
    // into what it keeps, and a date answered again reads them there.
    numeraire_ =
        tape.numeraire(end_[0], models_[0].h[j], models_[0].zeta[j], models_[0].p[j], kept_numeraire(k, known));
    if (!known && !math::finite_lanes(tape.values(numeraire_), n_)) return not_finite();
    for (std::size_t s = 0; s < date_size(k); ++s) {
      const std::uint32_t b = date_bonds_[date_starts_[k] + s];
      slot_[b] = static_cast<std::uint32_t>(s);
      const Bond& bond = bonds_[b];
      const ModelNumbers& model = models_[bond.model];
      slots_[s] = tape.zero_bond(state_of(bond.model, bond.position, j), model.h[j], model.zeta[j], model.p[j], bond.h,
                                 bond.p, kept_bond(k, s, known));
      if (!known && !math::finite_lanes(tape.values(slots_[s]), n_)) return not_finite();
    }
    if (known_values_ != nullptr && !known) known_dates_ = k + 1;
    // A date answered again leaves the states it left before.
    if (!known) {
      for (std::size_t i = 0; i < n_states_; ++i) {
        if (state_read(i) && tape.values(end_[i]) != kept(j, i)) std::copy_n(tape.values(end_[i]), lanes_, kept(j, i));
      }
    }
    return {};
  }

  Lane numeraire() const override { return numeraire_; }
  Lane bond(std::uint32_t b) const override { return slots_[slot_[b]]; }
  std::optional<Lane> discount(std::uint32_t b) const override {
    if (!(bonds_[b].time > times_[date_ + 1])) return std::nullopt;
    return slots_[slot_[b]];
  }

  std::optional<Lane> fx(const LaneRequest& request) override {
    if (!request.fx_base && !request.fx_quote) return std::nullopt;
    if (!request.fx_quote) return spots_[*request.fx_base];
    const std::pair key{request.fx_base.value_or(kNone), *request.fx_quote};
    for (const auto& [pair, lane] : fx_pairs_) {
      if (pair == key) return lane;
    }
    LaneTape& tape = *tape_;
    const Lane base = request.fx_base ? spots_[*request.fx_base] : tape.constant(ones_.data());
    const Lane rate = tape.div(base, spots_[*request.fx_quote]);
    fx_pairs_.emplace_back(key, rate);
    return rate;
  }

  void before_reverse(std::size_t k) override {
    LaneTape& tape = *tape_;
    const Lane* end = date_states(k) + n_states_;
    for (std::size_t i = 0; i < n_states_; ++i) {
      if (!state_read(i)) continue;
      double* bar = tape.adjoints(end[i]);
      const double* owed = &carry_[i * kLanes];
      for (std::size_t l = 0; l < lanes_; ++l) bar[l] += owed[l];
    }
  }

  void after_reverse(std::size_t k) override {
    // Today's states are the model's own numbers: the tape took them there.
    if (k == 0) return;
    const Lane* start = date_states(k);
    for (std::size_t i = 0; i < n_states_; ++i) {
      if (state_read(i)) std::copy_n(tape_->adjoints(start[i]), lanes_, &carry_[i * kLanes]);
    }
  }

 private:
  static constexpr std::size_t kNoDate = std::numeric_limits<std::size_t>::max();
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  [[nodiscard]] std::size_t date_size(std::size_t k) const { return date_starts_[k + 1] - date_starts_[k]; }
  // Whether a request reads state i: else it stays at zero and owes nothing.
  [[nodiscard]] bool state_read(std::size_t i) const {
    return i < r_ ? factors_[i].read : fx_[(i - r_) % f_].spot_read;
  }
  // State i's lanes as grid point j left them.
  double* kept(std::size_t j, std::size_t i) { return &kept_states_[(j * n_states_ + i) * kLanes]; }
  // Where date k's numeraire and its bond in slot s are kept, `known` as
  // a pass worked them out or to be worked out there; none where the block
  // keeps none.
  math::KeptLanes kept_numeraire(std::size_t k, bool known) {
    if (known_values_ == nullptr) return {};
    return {&known_values_[(date_bonds_.size() + k) * kLanes], known};
  }
  math::KeptLanes kept_bond(std::size_t k, std::size_t s, bool known) {
    if (known_values_ == nullptr) return {};
    return {&known_values_[(date_starts_[k] + s) * kLanes], known};
  }
  // Where rate factor i's move to grid point j goes: the lanes the block
  // keeps of it, `known` as a pass before left them.
  math::KeptLanes moved(std::size_t j, std::size_t i, bool known) {
    if (!state_read(i)) return {};
    return {kept(j, i), known};
  }
  // Date k's states on the tape: at its start, then at its end.
  Lane* date_states(std::size_t k) { return &date_states_[k * 2 * n_states_]; }
  [[nodiscard]] Lane normal(std::size_t k, std::size_t i) { return tape_->constant(&normals_[(k * n_factors_ + i) * kLanes]); }
  [[nodiscard]] Lane dw(std::size_t k, std::size_t i) { return tape_->constant(&dw_[(k * r_ + i) * kLanes]); }

  // The factors from grid point k to k + 1, as the path-by-path road steps
  // them: the base factor, each FX factor's rate factor with its drift, then
  // the spots from the factors at the step's end.
  Result<void> step(std::size_t k, bool known) {
    LaneTape& tape = *tape_;
    const std::size_t j = k + 1;
    if (const auto& scale = factors_[0].scales[k]) {
      end_[0] = tape.add_scaled(end_[0], *scale, dw(k, 0), moved(j, 0, known));
    }
    for (const FxFactor& fx : fx_) {
      if (!fx.rates_read) continue;
      Lane& x = end_[fx.position];
      x = tape.add(x, fx.drift[k]);
      if (const auto& scale = factors_[fx.position].scales[k]) {
        x = tape.add_scaled(x, *scale, dw(k, fx.position), moved(j, fx.position, known));
      }
    }
    for (std::size_t m = 0; m < f_; ++m) {
      const FxFactor& fx = fx_[m];
      if (!fx.spot_read) continue;
      Lane move = tape.broadcast(fx.mean[k]);
      for (std::size_t q = fx.loading_starts[k]; q < fx.loading_starts[k + 1]; ++q) {
        move = tape.add_scaled(move, fx.loadings[q].second, normal(k, fx.loadings[q].first));
      }
      Lane& log_martingale = end_[r_ + m];
      log_martingale = tape.add(log_martingale, move);
      // log N = h x + (h^2 zeta / 2 - log p) of each numeraire.
      const Lane n_d = tape.affine(state_of(fx.domestic, 0, j), models_[fx.domestic].h[j], fx.domestic_rest[j]);
      const Lane n_f =
          tape.affine(state_of(fx.foreign, fx.position, j), models_[fx.foreign].h[j], fx.foreign_rest[j]);
      end_[r_ + f_ + m] = tape.exp(tape.sub(tape.add(log_martingale, n_d), n_f));
      if (!math::finite_lanes(tape.values(end_[r_ + f_ + m]), n_)) return not_finite();
    }
    return {};
  }

  // The state `model` reads on factor `position` at grid point j: the
  // factor's own, or moved from its model's shift to `model`'s.
  Lane state_of(std::uint32_t model, std::uint32_t position, std::size_t j) {
    const std::uint32_t own = factors_[position].model;
    if (model == own) return end_[position];
    for (const auto& [key, lane] : shifted_) {
      if (key.first == model && key.second == position) return lane;
    }
    LaneTape& tape = *tape_;
    const LaneScalar delta = tape.sub(models_[model].shift[j], models_[own].shift[j]);
    const Lane moved = tape.add(end_[position], delta);
    shifted_.emplace_back(std::pair{model, position}, moved);
    return moved;
  }

  const std::vector<double>& times_;
  std::size_t n_dates_;
  std::uint64_t seed_;
  std::size_t n_factors_;
  std::size_t n_drawn_;
  const math::Matrix& cholesky_;
  std::vector<ModelNumbers> models_;
  std::vector<Factor> factors_;
  std::vector<FxFactor> fx_;
  std::vector<Bond> bonds_;
  // Shared by every block of the run; the spans view it.
  std::shared_ptr<const LgmMarketModel::BlockShape> shape_;
  std::unique_ptr<LaneTape> tape_;
  std::span<const LaneRequest> requests_;
  std::span<const std::size_t> date_starts_;
  std::span<const std::uint32_t> date_bonds_;
  std::size_t r_, f_;
  // The states: each rate factor, then each FX factor's martingale log and
  // its spot.
  std::size_t n_states_;
  bool spots_read_;
  std::vector<double> normals_;  // per step and factor, its lanes, where a spot is read
  std::vector<double> dw_;       // per step and rate factor
  std::unique_ptr<double[]> kept_states_;  // per grid point and state
  std::vector<double> carry_;              // per state, what later dates owe it
  std::vector<Lane> date_states_;
  // Kept where the block records and they fit: each date's numeraire and
  // bonds, known for the dates before `known_dates_` (the first pass goes
  // in ascending order).
  std::unique_ptr<double[]> known_values_;
  std::size_t known_dates_ = 0;
  // The answered date's lanes: its states at both ends, numeraire, bonds
  // by slot, spots, FX pairs and shifted states.
  std::vector<Lane> start_;
  std::vector<Lane> end_;
  Lane numeraire_;
  std::vector<std::uint32_t> slot_;  // per bond, its slot on the answered date
  std::vector<Lane> slots_;
  std::vector<Lane> spots_;
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, Lane>> fx_pairs_;
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, Lane>> shifted_;
  std::array<double, kLanes> zeros_{};
  std::array<double, kLanes> ones_{};
  std::size_t n_ = 0;
  std::size_t lanes_ = kLanes;  // the lanes worked out: the paths, in fours
  std::size_t date_ = kNoDate;
};

}  // namespace block

namespace {

// The shape of dates that go path by path, and why.
LgmMarketModel::BlockShape refused(PathByPath why) {
  LgmMarketModel::BlockShape shape;
  shape.refusal = why;
  return shape;
}

// Nodes the numbers of a block record on the thread's tape, as measured
// with some room: per rate model and grid time its quantities and curve
// factor; per bond its curve factor and H; per FX factor and step its steps'
// numbers.
constexpr std::uint64_t nodes_per_model_time = 24;
constexpr std::uint64_t nodes_per_bond = 8;
constexpr std::uint64_t nodes_per_fx_step = 64;
// Lane numbers a date records beside its bonds: states, draws, moves,
// numeraires' logs, spots, shifted states and FX pairs, per factor; and
// the numeraire.
constexpr std::uint64_t lanes_per_factor_date = 10;
// Scalars per FX factor and step, loadings included, and per model and
// grid point, with some room for the steps' roots.
constexpr std::uint64_t scalars_per_model_time = 6;
constexpr std::uint64_t scalars_per_fx_step = 16;

}  // namespace

LgmMarketModel::BlockFootprint LgmMarketModel::block_footprint(const BlockSize& size, bool recording) {
  using utils::saturating_add;
  using utils::saturating_mul;
  const std::uint64_t times = saturating_add(size.dates, 1);
  const std::uint64_t grid = saturating_mul(size.models, times);
  const std::uint64_t factors = saturating_add(size.rate_factors, size.fx_factors);
  const std::uint64_t states = saturating_add(size.rate_factors, saturating_mul(size.fx_factors, 2));
  const std::uint64_t lane = kLanes * sizeof(double);
  const std::uint64_t fx_steps = saturating_mul(size.fx_factors, size.dates);
  const std::uint64_t scalars =
      saturating_add(saturating_add(saturating_mul(grid, scalars_per_model_time), saturating_mul(size.bonds, 2)),
                     saturating_mul(fx_steps, scalars_per_fx_step));
  // One date's lanes on the tape at most: its bonds, its factors' and what
  // the caller adds per date; while recording, its operations and the
  // scalars'.
  const std::uint64_t date_lanes =
      saturating_add(saturating_add(size.widest_date, saturating_mul(factors, lanes_per_factor_date)),
                     saturating_add(size.lanes_per_date, 1));
  const std::uint64_t operations =
      recording ? saturating_add(saturating_add(date_lanes, scalars), size.ops_per_date) : 0;
  BlockFootprint out;
  out.bytes = utils::sum_bytes({
      LaneTape::bytes_for(date_lanes, scalars, scalars, operations, recording),
      // Each date's numeraire and bonds, kept where they fit.
      block::kept_bytes(size.date_bonds, size.dates, recording),
      // The bonds and each one's slot, a date's slots, the models' numbers
      // at each grid point, and the FX factors' per step.
      saturating_mul(size.bonds, sizeof(block::Bond) + sizeof(std::uint32_t)),
      saturating_mul(size.widest_date, sizeof(Lane)),
      saturating_mul(grid, 4 * sizeof(LaneScalar) + sizeof(std::optional<LaneScalar>)),
      saturating_mul(fx_steps,
                     4 * sizeof(LaneScalar) + sizeof(std::size_t) + 4 * sizeof(std::pair<std::uint32_t, LaneScalar>)),
      // The draws and their moves, the states kept at every grid point,
      // what is owed them, and each date's states on the tape.
      saturating_mul(saturating_mul(size.dates, saturating_add(factors, size.rate_factors)), lane),
      saturating_mul(saturating_mul(times, saturating_add(states, 1)), lane),
      saturating_mul(saturating_mul(size.dates, states), 2 * sizeof(Lane)),
      // A path's draws, and the grids and FX steps the block reads its
      // numbers from while it is made.
      saturating_mul(saturating_mul(size.dates, saturating_add(factors, 1)), 2 * sizeof(double)),
      saturating_mul(grid, sizeof(RateModel::ModelTime) + sizeof(Dual)),
      saturating_mul(fx_steps, saturating_mul(saturating_add(factors, 2), sizeof(Dual))),
      4 * lane,
  });
  out.shared = BlockShape::bytes_for(size.requests, size.bonds, size.date_bonds, size.dates);
  if (recording) {
    out.nodes = saturating_add(
        saturating_add(saturating_mul(grid, nodes_per_model_time), saturating_mul(size.bonds, nodes_per_bond)),
        saturating_mul(fx_steps, nodes_per_fx_step));
    out.inputs = scalars;
  }
  return out;
}

std::uint64_t LgmMarketModel::BlockShape::bytes_for(std::uint64_t requests, std::uint64_t bonds,
                                                    std::uint64_t date_bonds, std::uint64_t dates) {
  using utils::saturating_add;
  using utils::saturating_mul;
  // Its lists, and while shape_of works it out each bond's last date, order
  // and stamp, and the date bonds' list as it grows.
  return utils::sum_bytes({
      saturating_mul(requests, sizeof(LaneRequest) + sizeof(std::array<std::uint32_t, 3>)),
      saturating_mul(bonds, sizeof(unsigned char) + sizeof(double) + 2 * sizeof(std::uint32_t)),
      saturating_mul(bonds, 2 * sizeof(std::uint32_t) + sizeof(std::size_t)),
      saturating_mul(saturating_add(dates, 1), sizeof(std::size_t) + sizeof(std::vector<std::uint32_t>)),
      saturating_mul(date_bonds, 2 * sizeof(std::uint32_t)),
  });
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
  shape.bond_position.assign(n_bonds_, 0);
  const auto model_of = [&](std::uint32_t place) {
    const RateModel* model = route_model(place);
    const auto it = std::ranges::find(models, model);
    if (it != models.end()) return static_cast<std::uint32_t>(it - models.begin());
    models.push_back(model);
    shape.model_places.push_back(place);
    return static_cast<std::uint32_t>(models.size() - 1);
  };
  const auto use = [&](std::uint32_t b, std::uint32_t place, std::size_t position, double time) {
    if (b >= n_bonds_) utils::abandon("LGM block: a bond past the layout's");
    if (!shape.bond_used[b]) {
      shape.bond_model[b] = model_of(place);
      shape.bond_position[b] = static_cast<std::uint32_t>(position);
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
  const auto place = [](std::optional<std::size_t> at) -> std::optional<std::uint32_t> {
    if (!at) return std::nullopt;
    return static_cast<std::uint32_t>(*at);
  };
  for (std::size_t r = 0; r < requests.size(); ++r) {
    const auto first = r < answered.size() ? std::min(answered[r].first, n_dates) : 0;
    const auto end = r < answered.size() ? std::min(answered[r].end, n_dates) : 0;
    if (first >= end) continue;
    const RequestRoute& route = routes[r];
    const auto& request = requests[r];
    if (request.spot) return refused(PathByPath::SpotRequest);
    if (request.path_dependent) return refused(PathByPath::PathDependentRequest);
    LaneRequest& lane = lanes[r];
    if (route.fx) {
      // A currency without a spot fails the path, which names it.
      if (route.fx_missing) return refused(PathByPath::FxOfUnsimulatedCurrency);
      if (!route.fx_in_itself) {
        lane.fx_base = place(route.fx_base);
        if (request.fx->quote && *request.fx->quote != base_currency_) lane.fx_quote = place(route.fx_quote);
      }
    }
    std::array<std::uint32_t, 3> read{kNone, kNone, kNone};
    if (route.discount_model != kNoRouteModel) {
      use(route.discount_bond, route.discount_model, route.discount_position, route.bond_time);
      lane.discount = route.discount_bond;
      read[0] = route.discount_bond;
    }
    if (route.forward_model != kNoRouteModel) {
      if (route.instantaneous) return refused(PathByPath::InstantaneousForward);
      use(route.start_bond, route.forward_model, route.forward_position, route.start);
      use(route.end_bond, route.forward_model, route.forward_position, route.end);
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

// A model's block, made in stages: what the model can answer, the shape of
// the dates asked, what the requests read, the block's models and their
// numbers on its tape, its rate and FX factors and its bonds. Each stage
// that cannot be taken names why the set goes path by path.
class LgmBlockMaker {
 public:
  LgmBlockMaker(const LgmMarketModel& model, std::span<const core::marketdatahandling::LaneDates> answered)
      : m_(model), answered_(answered), n_steps_(model.times_.size() - 1) {}

  core::marketdatahandling::MadeBlock make() && {
    if (const Refusal no = what_is_answered()) return std::unexpected(*no);
    shape_ = m_.block_shape(answered_);
    if (shape_->refusal) return std::unexpected(*shape_->refusal);
    if (const Refusal no = what_is_read()) return std::unexpected(*no);
    if (const Refusal no = place_models()) return std::unexpected(*no);
    // The models' numbers, recorded on the thread's tape while it records.
    recording_ = ad::TapeHolder<ad::Fwd2>::recording();
    tape_ = std::make_unique<LaneTape>(recording_);
    if (const Refusal no = model_numbers()) return std::unexpected(*no);
    rate_factors();
    fx_factors();
    set_.n_drawn = std::min(drawn_, m_.n_factors_);
    if (const Refusal no = bonds()) return std::unexpected(*no);
    set_.times = &m_.times_;
    set_.seed = m_.seed_;
    set_.n_factors = m_.n_factors_;
    set_.cholesky = &m_.cholesky_;
    set_.shape = std::move(shape_);
    return std::make_unique<block::LgmPathBlock>(std::move(set_), std::move(tape_));
  }

 private:
  using Refusal = std::optional<PathByPath>;
  // A read FX factor's places: its rate factor and the block's models its
  // spot's numeraires are read on.
  struct FxPlaces {
    std::uint32_t position, domestic, foreign;
  };

  // Whether the model answers a block at all: a spot the block answers
  // refuses its shape instead; equity spots, which no bond or FX rate
  // reads, are drawn and left to the path road.
  [[nodiscard]] Refusal what_is_answered() const {
    if (m_.unrepresentable_) return PathByPath::UnrepresentableModel;
    if (m_.rate_model(m_.base_index_) == nullptr) return PathByPath::FactorWithoutModel;
    if (m_.times_.size() != m_.evaluation_dates().size() + 1 || m_.routes().size() != m_.requests().size() ||
        m_.cholesky_.size() < m_.n_factors_) {
      utils::abandon("LGM block: a model whose layout was not rebuilt");
    }
    if (!m_.components_stored()) return PathByPath::ComponentNotStored;
    return std::nullopt;
  }

  // What the requests read: each bond's factor, each FX rate's spots and
  // with them their currencies' factors. The rest is left unmoved.
  Refusal what_is_read() {
    rates_read_.assign(m_.rate_indices_.size(), 0);
    rates_read_[0] = 1;
    for (std::size_t b = 0; b < m_.n_bonds_; ++b) {
      if (shape_->bond_used[b] != 0) rates_read_.at(shape_->bond_position[b]) = 1;
    }
    spot_read_.assign(m_.fx_currencies_.size(), 0);
    for (const LaneRequest& lane : shape_->lanes) {
      if (lane.fx_base) spot_read_.at(*lane.fx_base) = 1;
      if (lane.fx_quote) spot_read_.at(*lane.fx_quote) = 1;
    }
    for (std::size_t i = 0; i < m_.fx_currencies_.size(); ++i) {
      const auto index = m_.currency_indices_.find(m_.fx_currencies_[i]);
      if (index == m_.currency_indices_.end()) return PathByPath::FxWithoutRateFactor;
      const std::optional<std::size_t> position = m_.rate_factor(index->second);
      if (!position) return PathByPath::FxWithoutRateFactor;
      fx_places_.push_back({static_cast<std::uint32_t>(*position), 0, 0});
      if (spot_read_[i] != 0) rates_read_[*position] = 1;
    }
    return std::nullopt;
  }

  // The block's models: the base first, then the factors' it reads, the
  // bonds', and the read FX spots' numeraires'.
  Refusal place_models() {
    models_.assign(1, m_.rate_model(m_.base_index_));
    const auto place_of = [&](const LgmMarketModel::RateModel* model) {
      const auto it = std::ranges::find(models_, model);
      if (it != models_.end()) return static_cast<std::uint32_t>(it - models_.begin());
      models_.push_back(model);
      return static_cast<std::uint32_t>(models_.size() - 1);
    };
    for (std::size_t i = 0; i < m_.rate_indices_.size(); ++i) {
      const LgmMarketModel::RateModel* model = m_.rate_model(m_.rate_indices_[i]);
      if (model == nullptr) return PathByPath::FactorWithoutModel;
      factor_models_.push_back(rates_read_[i] != 0 ? std::optional(place_of(model)) : std::nullopt);
    }
    for (const std::uint32_t place : shape_->model_places) bond_models_.push_back(place_of(m_.route_model(place)));
    for (std::size_t i = 0; i < m_.fx_currencies_.size(); ++i) {
      if (spot_read_[i] == 0) continue;
      const LgmMarketModel::FxModel& component = m_.fx_models_.at(m_.fx_currencies_[i]);
      fx_places_[i].domestic = place_of(&component.domestic());
      fx_places_[i].foreign = place_of(&component.foreign());
    }
    return std::nullopt;
  }

  // Each model's H, zeta, state shift and curve factor at every grid time,
  // from the grids the model keeps off the tape, or worked out on it.
  Refusal model_numbers() {
    if (!recording_ && m_.rate_grids_) {
      grids_ = &*m_.rate_grids_;
    } else {
      fresh_grids_ = m_.rate_grids();
      grids_ = &fresh_grids_;
    }
    const std::vector<double>& times = m_.times_;
    for (const LgmMarketModel::RateModel* model : models_) {
      const auto grid =
          std::ranges::find_if(*grids_, [&](const LgmMarketModel::RateGrid& g) { return g.model == model; });
      if (grid == grids_->end() || grid->at.size() != times.size()) {
        utils::abandon("LGM block: a rate model without its grid");
      }
      if (grid->finite_to != grid->at.size()) return PathByPath::ModelNotFinite;
      model_grids_.push_back(&*grid);
      block::ModelNumbers& n = set_.models.emplace_back();
      for (std::size_t j = 0; j < times.size(); ++j) {
        const auto p = model->curve().discount_factor_from_time(times[j]);
        if (!p || !std::isfinite(p->value())) return PathByPath::CurveNotFinite;
        n.h.push_back(tape_->input(grid->at[j].h));
        n.zeta.push_back(tape_->input(grid->at[j].zeta));
        n.shift.push_back(tape_->input(grid->at[j].state_shift));
        n.p.push_back(tape_->input(*p));
      }
    }
    return std::nullopt;
  }

  // Each read rate factor's model and the roots that scale its draws; it
  // moves on the draws up to its own.
  void rate_factors() {
    const std::vector<double>& times = m_.times_;
    for (std::size_t i = 0; i < m_.rate_indices_.size(); ++i) {
      block::Factor& factor = set_.factors.emplace_back();
      if (!factor_models_[i]) continue;
      drawn_ = std::max(drawn_, i + 1);
      const std::uint32_t model = *factor_models_[i];
      factor.read = true;
      factor.model = model;
      for (std::size_t k = 0; k < n_steps_; ++k) {
        const double dt = times[k + 1] - times[k];
        const Dual& increment = model_grids_[model]->increments[k];
        if (!(dt > kNoStep) || !(increment.value() > 0.0)) {
          factor.scales.emplace_back();
          continue;
        }
        // sqrt(increment / dt), as the path's step takes it.
        factor.scales.emplace_back(tape_->sqrt(tape_->div(tape_->input(increment), tape_->number(dt))));
      }
    }
  }

  // The FX factors' steps, in sensitivity numbers while the tape records,
  // else in plain ones; none where no FX factor is read.
  void fx_factors() {
    set_.fx.resize(m_.fx_currencies_.size());
    const bool read =
        std::ranges::any_of(fx_places_, [&](const FxPlaces& at) { return rates_read_[at.position] != 0; });
    if (!read) return;
    if (recording_) {
      fx_numbers(m_.fx_step_grids<Dual>());
    } else {
      fx_numbers(m_.fx_step_grids<double>());
    }
  }

  template <class Steps>
  void fx_numbers(const std::vector<Steps>& fx_steps) {
    // Every FX factor's currency has a rate factor with a model.
    if (fx_steps.size() != m_.fx_currencies_.size()) utils::abandon("LGM block: FX steps of another layout");
    const auto scalar = [&](const auto& x) {
      if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Dual>) {
        return tape_->input(x);
      } else {
        return tape_->number(x);
      }
    };
    const LaneScalar half = tape_->number(0.5);
    // The plain part of a numeraire's log, h^2 zeta / 2 - log p.
    const auto rest = [&](const block::ModelNumbers& m, std::size_t j) {
      return tape_->sub(tape_->mul(tape_->mul(tape_->mul(half, m.h[j]), m.h[j]), m.zeta[j]), tape_->log(m.p[j]));
    };
    const std::size_t r = m_.rate_indices_.size();
    for (std::size_t i = 0; i < m_.fx_currencies_.size(); ++i) {
      const auto& steps = fx_steps[i];
      const FxPlaces& at = fx_places_[i];
      block::FxFactor& fx = set_.fx[i];
      fx.rates_read = rates_read_[at.position] != 0;
      fx.spot_read = spot_read_[i] != 0;
      fx.position = at.position;
      if (fx.rates_read) {
        for (std::size_t k = 0; k < n_steps_; ++k) fx.drift.push_back(scalar(steps.drift[k]));
      }
      if (!fx.spot_read) continue;
      drawn_ = std::max<std::size_t>(drawn_, r + i + 1);
      fx.domestic = at.domestic;
      fx.foreign = at.foreign;
      fx.spot = tape_->input(m_.fx_models_.at(m_.fx_currencies_[i]).spot());
      fx.log_spot = tape_->log(fx.spot);
      fx.loading_starts.push_back(0);
      for (std::size_t k = 0; k < n_steps_; ++k) {
        fx.mean.push_back(scalar(steps.mean[k]));
        for (std::size_t q = 0; q < steps.width; ++q) {
          const auto& loading = steps.loadings[k * steps.width + q];
          if (ad::value(loading) == 0.0) continue;
          fx.loadings.emplace_back(static_cast<std::uint32_t>(q), scalar(loading));
          drawn_ = std::max<std::size_t>(drawn_, q + 1);
        }
        fx.loading_starts.push_back(fx.loadings.size());
      }
      for (std::size_t j = 0; j < m_.times_.size(); ++j) {
        fx.domestic_rest.push_back(rest(set_.models[at.domestic], j));
        fx.foreign_rest.push_back(rest(set_.models[at.foreign], j));
      }
    }
  }

  // Each bond the dates read: its model, factor and time, and its curve's
  // factor and H there.
  Refusal bonds() {
    set_.bonds.resize(m_.n_bonds_);
    for (std::size_t b = 0; b < m_.n_bonds_; ++b) {
      if (shape_->bond_used[b] == 0) continue;
      block::Bond& bond = set_.bonds[b];
      bond.time = shape_->bond_time[b];
      bond.position = shape_->bond_position[b];
      bond.model = shape_->bond_model[b] == 0 ? 0 : bond_models_[shape_->bond_model[b] - 1];
      const LgmMarketModel::RateModel& model = *models_[bond.model];
      const auto p = model.curve().discount_factor_from_time(bond.time);
      if (!p || !std::isfinite(p->value())) return PathByPath::CurveNotFinite;
      const Dual h = model.H(bond.time);
      if (!std::isfinite(h.value())) return PathByPath::CurveNotFinite;
      bond.p = tape_->input(*p);
      bond.h = tape_->input(h);
    }
    return std::nullopt;
  }

  const LgmMarketModel& m_;
  std::span<const core::marketdatahandling::LaneDates> answered_;
  std::size_t n_steps_;
  std::shared_ptr<const LgmMarketModel::BlockShape> shape_;
  std::vector<std::uint8_t> rates_read_;  // per rate factor
  std::vector<std::uint8_t> spot_read_;   // per FX factor
  std::vector<FxPlaces> fx_places_;
  std::vector<const LgmMarketModel::RateModel*> models_;
  std::vector<std::optional<std::uint32_t>> factor_models_;  // per rate factor, its model's place where read
  std::vector<std::uint32_t> bond_models_;                   // per model place of the shape past the base
  bool recording_ = false;
  std::vector<LgmMarketModel::RateGrid> fresh_grids_;
  const std::vector<LgmMarketModel::RateGrid>* grids_ = nullptr;
  std::vector<const LgmMarketModel::RateGrid*> model_grids_;  // per model of the block
  std::size_t drawn_ = 1;
  std::unique_ptr<LaneTape> tape_;
  block::LgmPathBlock::Set set_;
};

core::marketdatahandling::MadeBlock LgmMarketModel::path_block(
    std::span<const core::marketdatahandling::LaneDates> answered) const {
  return LgmBlockMaker(*this, answered).make();
}

}  // namespace jorvane::models::lgm
