// The multi-currency LGM market model: one rate model per index, one FX spot
// per foreign currency and one equity spot per name, simulated jointly on
// scrambled-Sobol paths and answering the simulation requests of the script
// and XVA engines at every evaluation date.
//
// Set-up: construct, register rate models (`add_curve_model`), FX and
// equity components and drivers, then `set_evaluation_dates`,
// `set_requests` and optionally `set_request_dates`; draw paths with
// `generate_path`. The layout (time grid, factor order, correlation factor,
// per-date request lists, the rate models' quantities on the grid and,
// built off the tape, the plain numbers its paths read there) is rebuilt
// on every input change, never per path.
//
// Factor positions: rate factors first (position 0 is the base index), then
// the FX currencies ascending by code, then the equity names ascending.
//
// A rate model under which a zero bond seen at a time of the grid, maturing
// by the latest date a path reads (the last evaluation date or a request's),
// would have a log-variance whose exponential (the bond's second moment over
// its squared mean) is past the largest double fails every path before it
// starts, naming the model's lambda and sigma: its paths could only
// overflow, or underflow to a wrong price.
//
// Every stored rate model takes the last time of the grid as its horizon
// (see LgmRateModel): the base numeraire is then deterministic there, the
// measure the T*-forward one. A model read on another model's factor (an
// index without a factor of its own, a driven index) reads that factor's
// state moved from the factor model's shift to its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "core/marketdatahandling/marketmodel.hpp"
#include "core/marketdatahandling/requestlayout.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "math/linalg.hpp"
#include "models/lgm/lgmequitymodel.hpp"
#include "models/lgm/lgmfxmodel.hpp"
#include "models/lgm/lgmfxstep.hpp"
#include "models/lgm/lgmratemodel.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::lgm {

// The routes that models set up alike on one run's requests share.
struct LgmRouteCache;

// A step of the time grid shorter than this moves no factor.
inline constexpr double kNoStep = 1e-14;

// Stored factor values by date, read by the resolve operations: per rate
// factor index the state x without the horizon shift, per currency the
// value of one unit of it in the base currency. Nothing of the library
// fills it; an owner may.
struct LgmMarketModelState {
  std::unordered_map<indices::MarketIndex, std::map<time::Date, double>> rates;
  std::unordered_map<currencies::Currency, std::map<time::Date, double>> fx;
};

class LgmMarketModel final : public core::marketdatahandling::MarketModel {
 public:
  using RateModel = LgmRateModel<ad::Dual>;
  using FxModel = LgmFxModel<ad::Dual>;
  using EquityModel = LgmEquityModel<ad::Dual>;

  // 1000 paths and seed 42 until set; no layout yet.
  LgmMarketModel(currencies::Currency base_currency, indices::MarketIndex base_index, time::Date reference_date,
                 time::DayCounter day_counter);
  // Components point at the stored rate models: a copy would point at
  // another model's, a move keeps them.
  LgmMarketModel(const LgmMarketModel&) = delete;
  LgmMarketModel& operator=(const LgmMarketModel&) = delete;
  LgmMarketModel(LgmMarketModel&&) noexcept = default;
  LgmMarketModel& operator=(LgmMarketModel&&) noexcept = default;
  ~LgmMarketModel() override = default;

  void set_n_paths(std::size_t n_paths) { n_paths_ = n_paths; }
  void set_seed(std::uint64_t seed) { seed_ = seed; }
  [[nodiscard]] std::uint64_t seed() const { return seed_; }

  // Registers (or replaces) the rate model of `index`; a rate index also
  // becomes its currency's rate index, the last one registered winning.
  // The stored model keeps its address for the life of this model, so FX
  // and equity components may point at it (see `rate_model`).
  void add_curve_model(const indices::MarketIndex& index, RateModel model);
  // `index` is simulated on the factor of `driver`, with its own curve.
  void set_driver(const indices::MarketIndex& index, const indices::MarketIndex& driver);
  // `index`'s factor carries `currency`'s rates, whatever was registered
  // before: the FX factor of the currency moves with it.
  void set_currency_index(currencies::Currency currency, const indices::MarketIndex& index);
  // The FX spot of `currency` (one unit of it in the base currency). The
  // component's rho correlates its increments with the domestic factor.
  // InvalidValue for the base currency itself and when the correlations
  // with the domestic factor stop being positive definite.
  [[nodiscard]] utils::Result<void> add_fx_model(currencies::Currency currency, FxModel model);
  // An equity spot, correlated with the domestic factor by its rho; the
  // same refusals of the correlations.
  [[nodiscard]] utils::Result<void> add_equity_model(const std::string& name, EquityModel model);
  // Spot requests on `index` answered from the FX spot of `currency`.
  void set_spot_currency(const indices::MarketIndex& index, currencies::Currency currency);

  [[nodiscard]] const RateModel* rate_model(const indices::MarketIndex& index) const;
  [[nodiscard]] LgmMarketModelState& state() { return state_; }
  [[nodiscard]] const LgmMarketModelState& state() const { return state_; }

  [[nodiscard]] currencies::Currency base_currency() const { return base_currency_; }
  [[nodiscard]] const indices::MarketIndex& base_index() const { return base_index_; }
  [[nodiscard]] time::Date reference_date() const { return reference_date_; }
  [[nodiscard]] time::DayCounter day_counter() const { return day_counter_; }

  // The layout.
  [[nodiscard]] const std::vector<double>& times() const { return times_; }
  [[nodiscard]] const std::vector<indices::MarketIndex>& rate_indices() const { return rate_indices_; }
  [[nodiscard]] const std::vector<currencies::Currency>& fx_currencies() const { return fx_currencies_; }
  [[nodiscard]] const std::vector<std::string>& equity_names() const { return equity_names_; }
  [[nodiscard]] std::size_t n_factors() const { return n_factors_; }
  [[nodiscard]] const math::Matrix& correlation() const { return correlation_; }
  [[nodiscard]] const math::Matrix& cholesky() const { return cholesky_; }
  // The requests answered on evaluation date `date_index`, ascending.
  [[nodiscard]] std::span<const std::size_t> request_layout(std::size_t date_index) const {
    return requests_.layout(date_index);
  }
  [[nodiscard]] std::span<const time::Date> evaluation_dates() const { return requests_.evaluation_dates(); }
  [[nodiscard]] std::span<const core::marketdatahandling::SimulationRequest> requests() const {
    return requests_.requests();
  }
  void rebuild_path_layout();

  // A stored rate model's own quantities on the time grid, which every path
  // shares: at each time of `times()` and, per step k, the variance
  // zeta(t_(k+1)) - zeta(t_k) of its factor over the step.
  template <ad::Scalar S>
  struct RateGridOf {
    const RateModel* model = nullptr;
    const indices::MarketIndex* index = nullptr;  // the model's key
    std::vector<typename LgmRateModel<S>::ModelTime> at;
    std::vector<S> increments;
    // The first grid point at which a quantity, or the step to it, is not
    // finite (its name in `unrepresentable`, and whether it is the value
    // or a sensitivity); the grid's size when every one is.
    std::size_t finite_to = 0;
    const char* unrepresentable = nullptr;
    bool sensitivity = false;
  };
  using RateGrid = RateGridOf<ad::Dual>;
  [[nodiscard]] std::vector<RateGrid> rate_grids() const;
  // The grids kept with the layout; none when the layout was rebuilt while
  // the tape recorded, since a path rewinds the tape and a kept number
  // must not refer to a released node: each path then works out its own.
  [[nodiscard]] const std::optional<std::vector<RateGrid>>& kept_rate_grids() const { return rate_grids_; }

  // How a path answers each request, resolved once with the layout: the
  // rate model and factor position of each part (no model: the part is left
  // absent), the times the formulas read, and the FX and spot positions.
  struct RequestRoute {
    // Each part's rate model, a place among `route_models()` (none: absent).
    std::uint32_t discount_model = kNoRouteModel;
    std::size_t discount_position = 0;
    double bond_time = 0.0;  // a discount request's bond
    std::uint32_t forward_model = kNoRouteModel;
    std::size_t forward_position = 0;
    // A forward-rate request's period and the index's accrual; without a
    // period, the curve's instantaneous forward at its start.
    bool instantaneous = false;
    double start = 0.0;
    double end = 0.0;
    double accrual = 0.0;
    // An FX request: the positions among `fx_currencies()` of its base and
    // quote currencies (none: the model's base currency), the currency that
    // is not simulated, and whether it is quoted in its own base.
    bool fx = false;
    bool fx_in_itself = false;
    std::optional<std::size_t> fx_base;
    std::optional<std::size_t> fx_quote;
    std::optional<currencies::Currency> fx_missing;
    // A spot request: the FX or equity position it reads, and the last
    // evaluation date at or before its observation (none: the date asked).
    std::optional<std::size_t> spot_fx;
    std::optional<std::size_t> spot_equity;
    std::optional<std::size_t> spot_at;
    // A script's observation: its time, before which a path answers the
    // parts forward to it (its spot on the date asked, not deferred).
    std::optional<double> observed;
    // The bonds of the discount part and of the period's ends, each a place
    // among the layout's distinct bonds (by rate model, factor and time),
    // so that a date's answers that read one bond share it.
    std::uint32_t discount_bond = 0;
    std::uint32_t start_bond = 0;
    std::uint32_t end_bond = 0;
  };
  // A run's requests resolved: the routes, the key of each rate model they
  // read, and the set-up they were resolved under.
  struct RouteTable {
    std::vector<RequestRoute> routes;
    std::vector<std::optional<time::Date>> expiries;
    std::vector<indices::MarketIndex> models;
    bool spots = false;
    std::size_t n_bonds = 0;
    // The latest time a discount or forward request reads, and its date.
    std::optional<std::pair<double, time::Date>> latest;
    struct SetUp {
      // Held, so that no other list takes their address while the table
      // lives; equal where they are the same list.
      std::shared_ptr<const std::vector<core::marketdatahandling::SimulationRequest>> requests;
      std::vector<time::Date> dates;
      time::Date reference_date;
      time::DayCounter day_counter = time::DayCounter::Actual365;
      currencies::Currency base_currency{};
      std::vector<indices::MarketIndex> rate_keys;  // sorted by name
      std::vector<indices::MarketIndex> rate_indices;
      std::vector<currencies::Currency> fx_currencies;
      std::vector<std::string> equity_names;
      std::unordered_map<indices::MarketIndex, indices::MarketIndex> drivers;
      std::unordered_map<indices::MarketIndex, currencies::Currency> spot_currencies;
      bool operator==(const SetUp&) const = default;
    } set_up;
  };
  static constexpr std::uint32_t kNoRouteModel = 0xFFFFFFFF;
  [[nodiscard]] std::span<const RequestRoute> routes() const { return routes_->routes; }
  [[nodiscard]] const RateModel* route_model(std::uint32_t place) const {
    return place == kNoRouteModel ? nullptr : route_models_[place];
  }
  [[nodiscard]] std::size_t n_bonds() const { return n_bonds_; }
  // Per request, the date from which it has expired, apart from the routes
  // so that a date's pass over its requests reads little.
  [[nodiscard]] std::span<const std::optional<time::Date>> expiries() const { return routes_->expiries; }

  // The routes of a run's requests are the same for every model set up
  // alike on them: models that share a cache resolve them once, and each
  // takes them from there while its set-up matches the one they were
  // resolved under.
  [[nodiscard]] static std::shared_ptr<LgmRouteCache> route_cache();
  // The lane block's requests and each date's bonds, shared alike.
  struct BlockShape;
  void share_route_cache(std::shared_ptr<LgmRouteCache> cache) { route_cache_ = std::move(cache); }

  // What a path reads of the curves and the models at the requests' own
  // dates, in S, so that every path reads them instead of working them out:
  // the kept grids' values, the curves' factors at the grid's times and,
  // per request, the curve's factors and H at the times of its route; a
  // failed factor fails where the generic road's would. Off the tape the
  // numbers are plain; while the tape records, they are sensitivity
  // numbers recorded with the layout. A curve is taken to keep its values,
  // as the grids take the rate models to keep theirs.
  template <ad::Scalar S>
  struct RequestNumbersOf {
    // A discount request: the curve's factor and H at the bond's time.
    utils::Result<S> bond_p = S{};
    S bond_h{};
    // A forward-rate request: the curve's factors and H at the period's
    // ends; without a period, the curve's instantaneous forward (in
    // p_start), H and H' at its start.
    utils::Result<S> p_start = S{};
    utils::Result<S> p_end = S{};
    S h_start{};
    S h_end{};
    S h_prime_start{};
  };
  // A grid's curve: its factors at each time of `times()` and, per step k,
  // at the step's end as the path forms it, t_k + dt.
  template <ad::Scalar S>
  struct CurveNumbersOf {
    std::vector<utils::Result<S>> at;
    std::vector<utils::Result<S>> step_end;
  };
  template <ad::Scalar S>
  struct LayoutOf {
    std::vector<RateGridOf<S>> grids;
    std::vector<CurveNumbersOf<S>> curves;      // one per grid
    std::vector<RequestNumbersOf<S>> requests;  // in request order
    std::vector<FxStepsOf<S>> fx;               // per FX factor, when every one has its rate factor
  };
  // The FX factors' exact steps over the grid (see lgmfxstep.hpp), in
  // layout order; none when an FX factor's currency has no rate factor, which
  // fails the first step that moves. In plain numbers their values, for a
  // layout off the tape.
  template <ad::Scalar S = ad::Dual>
  [[nodiscard]] std::vector<FxStepsOf<S>> fx_step_grids() const;
  using PlainRequest = RequestNumbersOf<double>;
  using PlainCurve = CurveNumbersOf<double>;
  using PlainLayout = LayoutOf<double>;
  // Kept with the grids when every component's rate model is one of the
  // stored ones; rebuilt with the layout, the requests and the drivers.
  // Made on first use (a model whose blocks go lane by lane reads none).
  [[nodiscard]] const std::optional<PlainLayout>& plain_layout() const;
  // Records the layout's numbers on the calling thread's tape, for a caller
  // that records its paths above a mark it sets next: a rewind to that
  // mark keeps them, and every path reads them instead of recording its
  // own. Dropped by any change of the layout; nothing while the tape does
  // not record or a component's rate model is not stored.
  void keep_taped_layout() override;
  // Those numbers, while the calling thread's tape records above them;
  // else none, and each recorded path works out its own.
  [[nodiscard]] const LayoutOf<ad::Dual>* taped_layout() const;

  // The market-model contract.
  [[nodiscard]] std::size_t n_paths() const override { return n_paths_; }
  // Paths 2m and 2m + 1 use one Sobol point with opposite signs; every
  // 131,072 paths start a new block of the scrambling.
  [[nodiscard]] utils::Result<core::marketdatahandling::PathResponses> generate_path(std::size_t path) const override;
  [[nodiscard]] utils::Result<void> generate_path_into(std::size_t path,
                                                      core::marketdatahandling::PathResponses& out) const override;
  // Date by date where no request asks a spot; else from the whole path,
  // each listed answer taken from its request's place in its date's row.
  // The plain visit answers in plain numbers all the way, on a plain path
  // where the layout keeps its numbers.
  [[nodiscard]] utils::Result<void> visit_path(std::size_t path,
                                               const core::marketdatahandling::DateRequests& requests,
                                               core::marketdatahandling::PathBuffers& buffers,
                                               core::marketdatahandling::DateAnswers visit) const override;
  [[nodiscard]] utils::Result<void> visit_plain_path(std::size_t path,
                                                     const core::marketdatahandling::DateRequests& requests,
                                                     core::marketdatahandling::PlainPathBuffers& buffers,
                                                     core::marketdatahandling::PlainDateAnswers visit) const override;
  // Where every request is a rate bond, a forward over a period or an FX
  // rate of a simulated currency (see lgmpathblock.cpp); else why not.
  [[nodiscard]] core::marketdatahandling::MadeBlock path_block(
      std::span<const core::marketdatahandling::LaneDates> answered) const override;
  // What such a block holds, and, while the tape records, the nodes its
  // numbers take there: over `dates` evaluation dates, `models` rate
  // models, its factors, `bonds` distinct bonds (`widest_date` on one
  // date, `date_bonds` over all dates) and `requests` requests, with
  // `lanes_per_date` lane numbers and `ops_per_date` operations the caller
  // records on each date.
  struct BlockSize {
    std::uint64_t dates = 0;
    std::uint64_t models = 0;
    std::uint64_t rate_factors = 1;
    std::uint64_t fx_factors = 0;
    std::uint64_t bonds = 0;
    std::uint64_t widest_date = 0;
    std::uint64_t date_bonds = 0;
    std::uint64_t requests = 0;
    std::uint64_t lanes_per_date = 0;
    std::uint64_t ops_per_date = 0;
  };
  // What each block holds, what the blocks of a run share (the block's
  // shape, worked out once), and the nodes and sensitivity numbers the
  // block's numbers put on the thread's tape.
  struct BlockFootprint {
    std::uint64_t bytes = 0;
    std::uint64_t shared = 0;
    std::uint64_t nodes = 0;
    std::uint64_t inputs = 0;
  };
  [[nodiscard]] static BlockFootprint block_footprint(const BlockSize& size, bool recording);
  void set_evaluation_dates(std::vector<time::Date> dates) override;
  void set_requests(std::vector<core::marketdatahandling::SimulationRequest> requests) override;
  void share_requests(
      std::shared_ptr<const std::vector<core::marketdatahandling::SimulationRequest>> requests) override;
  void set_request_dates(std::vector<std::optional<time::Date>> dates) override;
  [[nodiscard]] bool uses_compact_dated_requests() const override { return requests_.compact_dated(); }

  // Single requests at one date from the stored state: a missing factor
  // value counts as 0 (so at the reference date the curves' own values),
  // a missing FX value fails.
  [[nodiscard]] utils::Result<core::marketdatahandling::SimulationResponse> resolve_request(
      time::Date date, const core::marketdatahandling::SimulationRequest& request) const override;
  [[nodiscard]] utils::Result<ad::Dual> resolve_discount_request(
      time::Date date, const core::marketdatahandling::DiscountRequest& request) const override;
  [[nodiscard]] utils::Result<ad::Dual> resolve_forward_rate_request(
      time::Date date, const core::marketdatahandling::ForwardRateRequest& request) const override;
  [[nodiscard]] utils::Result<ad::Dual> resolve_fx_request(
      time::Date date, const core::marketdatahandling::FxRequest& request) const override;
  [[nodiscard]] utils::Result<ad::Dual> resolve_spot_request(
      time::Date date, const core::marketdatahandling::SpotRequest& request) const override;
  [[nodiscard]] utils::Result<ad::Dual> resolve_path_dependent_request(
      time::Date date, const core::marketdatahandling::SimulationRequest& request) const override;
  // In the LGM, log(1 + accrual F) at the fixing is affine in the state of
  // the forward's factor, which moves by a Gaussian of variance zeta(t_f) -
  // zeta(t) to it: deviation |H(start) - H(end)| sqrt(zeta(t_f) - zeta(t)).
  [[nodiscard]] utils::Result<core::marketdatahandling::ForwardLaw> forward_law(
      time::Date date, const core::marketdatahandling::ForwardRateRequest& request) const override;

  [[nodiscard]] std::optional<double> state_z(const indices::MarketIndex& index, time::Date date) const;
  [[nodiscard]] std::optional<double> state_fx(currencies::Currency currency, time::Date date) const;

  // Helpers shared by the path and the resolve operations.
  [[nodiscard]] double year_fraction(time::Date date) const {
    return day_counter_.year_fraction(reference_date_, date);
  }
  // The factor that carries `index`: its driver's, or its own.
  [[nodiscard]] const indices::MarketIndex& factor_index(const indices::MarketIndex& index) const;
  // The position among `rate_indices()` a path reads `index` on: that of its
  // driver or its own; else that of its currency's factor, where the
  // currency has one (a foreign curve moves with its own currency's rates);
  // else the base factor's.
  [[nodiscard]] std::size_t factor_position(const indices::MarketIndex& index) const;
  // The position of a simulated factor's index among the rate factors.
  [[nodiscard]] std::optional<std::size_t> rate_factor(const indices::MarketIndex& factor) const;
  // The currency of a curve's cash flows: a rate index's, the cash currency
  // of a collateral curve; none for the other kinds.
  [[nodiscard]] static std::optional<currencies::Currency> curve_currency(const indices::MarketIndex& index);
  // The simple forward over the request's period on `model` at state x and
  // the time of `now`, with the accrual of the index's own day counter (the
  // model's when the index has none); the instantaneous forward on a period
  // of no length. `at`, when given, is the model's bond time of `now`.
  [[nodiscard]] utils::Result<ad::Dual> forward_rate(const RateModel& model, const ad::Dual& x,
                                                     const RateModel::ModelTime& now,
                                                     const core::marketdatahandling::ForwardRateRequest& request,
                                                     const RateModel::BondTime* at = nullptr) const;

 private:
  friend class LgmPathContext;
  friend class LgmBlockMaker;

  // The correlation of the factors in layout order: unit diagonal, each FX
  // and equity factor's rho against the domestic factor.
  [[nodiscard]] math::Matrix factor_correlation() const;
  // InvalidValue unless the rhos against the domestic factor, with the
  // component of `fx_key` or `equity_key` given `rho`, leave the
  // correlation positive definite.
  [[nodiscard]] utils::Result<void> check_correlation(std::optional<currencies::Currency> fx_key,
                                                      std::optional<std::string> equity_key, double rho) const;
  [[nodiscard]] ad::Dual stored_state(const RateModel& model, const indices::MarketIndex& index,
                                      time::Date date) const;
  void rebuild_plain_layout();
  void rebuild_routes();
  [[nodiscard]] std::shared_ptr<const BlockShape> block_shape(
      std::span<const core::marketdatahandling::LaneDates> answered) const;
  [[nodiscard]] BlockShape shape_of(std::span<const core::marketdatahandling::LaneDates> answered) const;
  [[nodiscard]] RouteTable::SetUp route_set_up() const;
  [[nodiscard]] std::shared_ptr<const RouteTable> resolve_routes(RouteTable::SetUp set_up) const;
  [[nodiscard]] bool components_stored() const;
  // A path into `out`, and visited, with its answers in R.
  template <class R>
  [[nodiscard]] utils::Result<void> draw_into(std::size_t path,
                                              core::marketdatahandling::PathResponsesOf<R>& out) const;
  template <class R>
  [[nodiscard]] utils::Result<void> visit_in(std::size_t path, const core::marketdatahandling::DateRequests& requests,
                                             core::marketdatahandling::PathBuffersOf<R>& buffers,
                                             const core::marketdatahandling::DateAnswersOf<R>& visit) const;
  template <ad::Scalar S>
  [[nodiscard]] LayoutOf<S> layout_of(std::vector<RateGridOf<S>> grids) const;
  // Refuses, for every path, a rate model under which a zero bond the
  // paths read would have a variance past what a double holds.
  void check_bond_variances();

  currencies::Currency base_currency_;
  indices::MarketIndex base_index_;
  time::Date reference_date_;
  time::DayCounter day_counter_;
  std::size_t n_paths_ = 1000;
  std::uint64_t seed_ = 42;

  std::unordered_map<indices::MarketIndex, RateModel> rate_models_;
  std::map<currencies::Currency, FxModel> fx_models_;
  std::map<std::string, EquityModel> equity_models_;
  std::unordered_map<currencies::Currency, indices::MarketIndex> currency_indices_;
  std::unordered_map<indices::MarketIndex, currencies::Currency> spot_currencies_;
  std::unordered_map<indices::MarketIndex, indices::MarketIndex> drivers_;
  LgmMarketModelState state_;

  core::marketdatahandling::RequestLayout requests_;

  std::vector<double> times_;
  std::vector<indices::MarketIndex> rate_indices_;
  std::vector<currencies::Currency> fx_currencies_;
  std::vector<std::string> equity_names_;
  std::size_t n_factors_ = 0;
  math::Matrix correlation_;
  math::Matrix cholesky_;
  std::optional<std::vector<RateGrid>> rate_grids_;
  std::shared_ptr<const RouteTable> routes_ = std::make_shared<const RouteTable>();
  std::vector<const RateModel*> route_models_;
  std::shared_ptr<LgmRouteCache> route_cache_;
  bool spots_ = false;  // a request asks a spot
  std::size_t n_bonds_ = 0;
  // Made on first use, where the layout was rebuilt off the tape with every
  // component's rate model stored.
  mutable std::optional<PlainLayout> plain_;
  mutable bool plain_made_ = false;
  bool plain_possible_ = false;
  // The tape the taped layout was recorded on, and its length then.
  std::optional<LayoutOf<ad::Dual>> taped_;
  std::uint32_t taped_serial_ = 0;
  std::size_t taped_length_ = 0;
  std::optional<utils::JVError> unrepresentable_;
};

}  // namespace jorvane::models::lgm
