// The LGM market model's paths a block at a time: every lane's bonds,
// discount parts, forwards, FX rates and numeraire against the same path
// drawn alone, in one currency and with FX factors, the block's adjoints
// against the tape of the paths drawn alone and against bumps, and the
// set-ups the block leaves to the path-by-path road.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ad/tape.hpp"
#include "math/lanenumber.hpp"
#include "models/lgm/lgmmarketmodel_testing.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace jorvane::models::lgm {
namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::models::lgm::testing;
using ad::Dual;
using core::marketdatahandling::ForwardRateRequest;
using core::marketdatahandling::PathBlock;
using core::marketdatahandling::PathByPath;
using core::marketdatahandling::PathResponses;
using core::marketdatahandling::SimulationRequest;
using core::marketdatahandling::SpotRequest;
using currencies::Currency;
using indices::MarketIndex;
using Kind = indices::MarketIndex::Kind;
using rates::DiscountTermStructure;
using time::Date;
using Tape = ad::Tape<ad::Fwd2>;

constexpr std::size_t kLanes = core::marketdatahandling::block_lanes;

// The block's own exponential may differ from the library's in the last
// bits of a number; an FX cross rate is the ratio of two.
constexpr double kUlps = 4.0;

void expect_near_bits(double lane, double path, const std::string& what, double ulps = kUlps) {
  const double ulp = std::nextafter(std::fabs(path), INFINITY) - std::fabs(path);
  EXPECT_LE(std::fabs(lane - path), ulps * ulp) << what << ": " << lane << " against " << path;
}

std::vector<Date> grid(double step, double end) {
  std::vector<Date> dates{market_model_date(0.0)};
  for (double t = step; t <= end + 1e-9; t += step) dates.push_back(market_model_date(t));
  return dates;
}

SimulationRequest forward(MarketIndex index, double start, double end) {
  SimulationRequest request;
  request.forward_rate =
      ForwardRateRequest{std::move(index), market_model_date(start), market_model_date(start), market_model_date(end)};
  return request;
}

// Every request on every date of the model.
std::vector<core::marketdatahandling::LaneDates> all_dates(const LgmMarketModel& model) {
  return std::vector<core::marketdatahandling::LaneDates>(
      model.requests().size(), {0, static_cast<std::uint32_t>(model.evaluation_dates().size())});
}

// The model's block on `answered`, or none with a failure that says why.
std::unique_ptr<PathBlock> block_of(const LgmMarketModel& model,
                                    std::span<const core::marketdatahandling::LaneDates> answered) {
  auto made = model.path_block(answered);
  EXPECT_TRUE(made) << "path by path: reason " << static_cast<int>(made.error());
  return made ? std::move(*made) : nullptr;
}

SimulationRequest fx_request(Currency base, std::optional<Currency> quote = std::nullopt) {
  SimulationRequest request;
  request.fx = core::marketdatahandling::FxRequest{std::nullopt, base, quote};
  return request;
}

// A model of one factor: SOFR with a piecewise sigma, ESTR read on its
// factor with its own curve and dynamics, EURIBOR 3M driven by SOFR. With
// FX, EUR and JPY are simulated against USD: ESTR and TONAR carry their
// currencies' factors, EURIBOR 3M moves on ESTR's with its own dynamics.
struct World {
  MarketModelCurve usd{Dual(0.03), Dual(0.0005)};
  MarketModelCurve eur{Dual(0.02), Dual(-0.0002)};
  MarketModelCurve jpy{Dual(0.005), Dual(0.0003)};
  std::optional<DiscountTermStructure<Dual>> pillars;
  std::optional<LgmRateModel<Dual>> apart;  // a rate model the market model does not hold
  LgmMarketModel model = market_model_usd();

  explicit World(bool pillar_curve = false, bool fx = false) {
    if (pillar_curve) {
      std::vector<Date> dates{market_model_date(0.0)};
      std::vector<Dual> factors{Dual::constant(1.0)};
      for (const double years : {1.0, 3.0, 7.0, 15.0}) {
        dates.push_back(market_model_date(years));
        factors.push_back(Dual(std::exp(-0.031 * years)));
      }
      pillars = *DiscountTermStructure<Dual>::create(dates, factors, time::DayCounter::Actual365,
                                                     math::Interpolator::LogLinear, true);
    }
    const rates::InterestRatesTermStructure<Dual>& sofr =
        pillar_curve ? static_cast<const rates::InterestRatesTermStructure<Dual>&>(*pillars) : usd;
    model.add_curve_model(
        Kind::SOFR, *LgmRateModel<Dual>::new_piecewise(Dual(0.03), {{0.0, Dual(0.01)}, {2.0, Dual(0.014)}}, sofr));
    model.add_curve_model(Kind::ESTR, market_model_rate(eur, 0.05, 0.008));
    model.add_curve_model(Kind::EURIBOR3m, market_model_rate(eur, 0.02, 0.012));
    model.set_driver(Kind::EURIBOR3m, fx ? Kind::ESTR : Kind::SOFR);
    model.set_evaluation_dates(grid(0.25, 5.0));
    SimulationRequest fx_and_discount = market_model_discount(Kind::SOFR, market_model_date(7.0));
    fx_and_discount.fx = core::marketdatahandling::FxRequest{std::nullopt, Currency::USD, std::nullopt};
    // Bonds past the grid, within it (a discount part of 1 once its time
    // has come), a started and a future period, another index on the
    // factor, a driven one, and a request of no part (the numeraire's).
    std::vector<SimulationRequest> requests{fx_and_discount,
                                            market_model_discount(Kind::SOFR, market_model_date(1.0)),
                                            forward(Kind::SOFR, 0.5, 1.0),
                                            forward(Kind::SOFR, 6.0, 6.5),
                                            market_model_discount(Kind::ESTR, market_model_date(4.0)),
                                            forward(Kind::ESTR, 2.0, 2.25),
                                            forward(Kind::EURIBOR3m, 3.0, 3.25),
                                            market_model_discount(Kind::EURIBOR3m, market_model_date(8.0)),
                                            SimulationRequest{}};
    if (fx) {
      model.add_curve_model(Kind::TONAR, market_model_rate(jpy, 0.01, 0.006));
      EXPECT_TRUE(model.add_fx_model(Currency::EUR, LgmFxModel<Dual>(*model.rate_model(Kind::SOFR),
                                                                     *model.rate_model(Kind::ESTR), Dual(0.1),
                                                                     Dual(1.1), Dual(0.3))));
      EXPECT_TRUE(model.add_fx_model(Currency::JPY, LgmFxModel<Dual>(*model.rate_model(Kind::SOFR),
                                                                     *model.rate_model(Kind::TONAR), Dual(0.12),
                                                                     Dual(1.0 / 150.0), Dual(-0.2))));
      // A EUR bond in USD, EUR in JPY and back, JPY in itself, a JPY
      // forward converted, and a driven EUR bond in USD.
      SimulationRequest eur_bond = fx_request(Currency::EUR);
      eur_bond.discount = market_model_discount(Kind::ESTR, market_model_date(6.0)).discount;
      SimulationRequest jpy_forward = forward(Kind::TONAR, 1.0, 1.5);
      jpy_forward.fx = fx_request(Currency::JPY, Currency::EUR).fx;
      SimulationRequest driven = fx_request(Currency::EUR, Currency::USD);
      driven.discount = market_model_discount(Kind::EURIBOR3m, market_model_date(3.0)).discount;
      for (const SimulationRequest& r : {eur_bond, fx_request(Currency::EUR, Currency::JPY),
                                   fx_request(Currency::USD, Currency::JPY), fx_request(Currency::JPY, Currency::JPY),
                                   jpy_forward, driven}) {
        requests.push_back(r);
      }
    }
    model.set_requests(requests);
  }
};

// Lane l of the block against path `first + l` drawn alone.
void expect_lanes_are_paths(const LgmMarketModel& model, PathBlock& block,
                            std::span<const core::marketdatahandling::LaneDates> answered, std::size_t first,
                            std::size_t n) {
  ASSERT_TRUE(block.draw(first, n));
  std::vector<PathResponses> paths;
  for (std::size_t l = 0; l < n; ++l) {
    auto path = model.generate_path(first + l);
    ASSERT_TRUE(path) << path.error().to_string();
    paths.push_back(std::move(*path));
  }
  const math::LaneTape& tape = block.tape();
  for (std::size_t k = 0; k < model.evaluation_dates().size(); ++k) {
    ASSERT_TRUE(block.answer(k));
    for (std::uint32_t r = 0; r < model.requests().size(); ++r) {
      if (k < answered[r].first || k >= answered[r].end) continue;
      const auto& lane = block.request(r);
      const std::optional<math::Lane> discount = lane.discount ? block.discount(*lane.discount) : std::nullopt;
      const std::optional<math::Lane> fx = block.fx(lane);
      for (std::size_t l = 0; l < n; ++l) {
        const auto& answer = paths[l][k][r];
        const std::string where = "path " + std::to_string(first + l) + " date " + std::to_string(k) + " request " +
                                  std::to_string(r);
        ASSERT_EQ(lane.discount.has_value(), answer.discount.has_value()) << where;
        if (lane.discount) {
          expect_near_bits(discount ? tape.values(*discount)[l] : 1.0, answer.discount->value(), where);
        }
        ASSERT_EQ(lane.forward_start.has_value(), answer.forward_rate.has_value()) << where;
        if (lane.forward_start) {
          const double f = (tape.values(block.bond(*lane.forward_start))[l] /
                                tape.values(block.bond(lane.forward_end))[l] -
                            1.0) /
                           lane.accrual;
          EXPECT_NEAR(f, answer.forward_rate->value(), 1e-14) << where;
        }
        if (answer.fx) {
          expect_near_bits(fx ? tape.values(*fx)[l] : 1.0, answer.fx->value(), where + " FX", 4 * kUlps);
        } else {
          EXPECT_FALSE(fx.has_value()) << where;
        }
        expect_near_bits(tape.values(block.numeraire())[l], answer.numeraire->value(), where);
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(LgmPathBlock, EveryLaneIsThePathDrawnAlone) {
  for (const auto& [pillar_curve, fx] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(std::string(pillar_curve ? "pillar curve" : "quadratic curves") + (fx ? ", FX" : ""));
    World w(pillar_curve, fx);
    // Most requests on every date; a bond to 2.5Y on 2Y and 2.25Y alone, as
    // a margined set's remuneration, and the started period from the third
    // date on.
    auto answered = all_dates(w.model);
    auto requests = std::vector(w.model.requests().begin(), w.model.requests().end());
    requests.push_back(market_model_discount(Kind::SOFR, market_model_date(2.5)));
    w.model.set_requests(requests);
    answered.push_back({8, 10});
    answered[2] = {2, static_cast<std::uint32_t>(w.model.evaluation_dates().size())};
    const auto block = block_of(w.model, answered);
    ASSERT_NE(block, nullptr);
    // Whole blocks, a short one, and one of the second block of the scrambling.
    expect_lanes_are_paths(w.model, *block, answered, 0, kLanes);
    expect_lanes_are_paths(w.model, *block, answered, kLanes, kLanes);
    expect_lanes_are_paths(w.model, *block, answered, 2 * kLanes, 5);
    expect_lanes_are_paths(w.model, *block, answered, 131072, 8);
  }
}

// Requests the block does not answer are the path road's: an equity spot
// and an FX spot beside, whose factors the block draws as that road does.
TEST(LgmPathBlock, WhatItDoesNotAnswerLeavesItsLanesAsThePaths) {
  World w(false, true);
  ASSERT_TRUE(w.model.add_equity_model(
      "ACME", LgmEquityModel<Dual>(*w.model.rate_model(Kind::SOFR), Dual(0.2), Dual(100.0), Dual(0.01), Dual(0.1))));
  auto requests = std::vector(w.model.requests().begin(), w.model.requests().end());
  SimulationRequest equity;
  equity.spot = SpotRequest{MarketIndex::equity("ACME"), market_model_date(1.0)};
  requests.push_back(equity);
  requests.push_back(fx_request(Currency::EUR));
  w.model.set_requests(requests);
  auto answered = all_dates(w.model);
  answered[answered.size() - 2] = {0, 0};
  const auto block = block_of(w.model, answered);
  ASSERT_NE(block, nullptr);
  expect_lanes_are_paths(w.model, *block, answered, 0, 40);
  // Answered by the block, the spot refuses it.
  const auto refused = w.model.path_block(all_dates(w.model));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), PathByPath::SpotRequest);
}

// Blocks of models that share a route cache, as a run's blocks do: each
// answers its own paths, whichever model worked the shape out, on the dates
// it asks for and on the dates of its own set-up.
TEST(LgmPathBlock, BlocksOnASharedCacheAnswerTheirOwnSetUp) {
  World first;
  const auto requests = std::make_shared<const std::vector<SimulationRequest>>(first.model.requests().begin(),
                                                                              first.model.requests().end());
  const auto cache = LgmMarketModel::route_cache();
  const auto share = [&](World& w) {
    w.model.share_route_cache(cache);
    w.model.share_requests(requests);
  };
  share(first);
  const auto answered = all_dates(first.model);
  auto later = answered;
  later[2] = {3, static_cast<std::uint32_t>(first.model.evaluation_dates().size())};
  // The first shape answers a forward from the fourth date on only.
  ASSERT_NE(block_of(first.model, later), nullptr);
  const struct {
    const char* name;
    std::function<void(World&)> change;
    const std::vector<core::marketdatahandling::LaneDates>* dates;
  } cases[] = {
      {"a forward asked later", [](World&) {}, &later},
      {"alike", [](World&) {}, &answered},
      {"other dates", [](World& w) { w.model.set_evaluation_dates(grid(0.5, 4.0)); }, nullptr},
      {"alike again", [](World&) {}, &answered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.change(w);
    share(w);
    const auto dates = c.dates != nullptr ? *c.dates : all_dates(w.model);
    const auto block = block_of(w.model, dates);
    ASSERT_NE(block, nullptr);
    expect_lanes_are_paths(w.model, *block, dates, 0, 12);
  }
}

// What the road's caller computes of a date's answers: a weighted sum over
// paths, dates and requests of each part, plain, so that bumps can read it.
double weight(std::size_t p, std::size_t k, std::size_t r, int part) {
  return std::sin(0.37 * static_cast<double>(p) + 1.3 * static_cast<double>(k) + 2.1 * static_cast<double>(r) + part);
}

constexpr std::size_t kPaths = 40;

// The sum and the adjoints of the inputs, by `lanes` or by the paths drawn
// alone on the tape; `bump` moves one input (0 sigma, 1 lambda, 2 the curve's
// level, 3 ESTR's sigma; with FX, 4 EUR's vol and 5 its spot) by `h` and
// reads no adjoints. The correlations are no input of the tape.
struct Swept {
  double value = 0.0;
  std::vector<double> adjoints;
};

// With `values_first` the lanes are worked out once with the tape not
// recording, as the XVA road sums its dates, and answered again to record.
Swept sweep(bool lanes, bool with_fx, int bump = -1, double h = 0.0, bool values_first = false) {
  Tape::start_recording_fwd();
  const auto moved = [&](int i, double x) { return Dual(bump == i ? x + h : x); };
  const Dual level = moved(2, 0.03);
  MarketModelCurve usd{level, Dual(0.0005)};
  MarketModelCurve eur{Dual(0.02), Dual(-0.0002)};
  LgmMarketModel model = market_model_usd();
  const Dual sigma = moved(0, 0.01);
  const Dual lambda = moved(1, 0.03);
  const Dual estr_sigma = moved(3, 0.008);
  const Dual fx_vol = moved(4, 0.1);
  const Dual fx_spot = moved(5, 1.1);
  model.add_curve_model(Kind::SOFR, *LgmRateModel<Dual>::new_piecewise(lambda, {{0.0, sigma}}, usd));
  model.add_curve_model(Kind::ESTR, *LgmRateModel<Dual>::new_piecewise(Dual(0.05), {{0.0, estr_sigma}}, eur));
  model.set_evaluation_dates(grid(0.5, 4.0));
  std::vector<SimulationRequest> requests{
      market_model_discount(Kind::SOFR, market_model_date(6.0)), forward(Kind::SOFR, 2.0, 2.5),
      forward(Kind::ESTR, 3.0, 3.5), market_model_discount(Kind::ESTR, market_model_date(1.0)), SimulationRequest{}};
  if (with_fx) {
    EXPECT_TRUE(model.add_fx_model(
        Currency::EUR, LgmFxModel<Dual>(*model.rate_model(Kind::SOFR), *model.rate_model(Kind::ESTR), fx_vol,
                                        fx_spot, Dual(0.3))));
    SimulationRequest converted = fx_request(Currency::EUR);
    converted.discount = market_model_discount(Kind::ESTR, market_model_date(5.0)).discount;
    requests.push_back(converted);
    requests.push_back(fx_request(Currency::USD, Currency::EUR));
  }
  model.set_requests(requests);
  const std::size_t n_dates = model.evaluation_dates().size();
  const std::size_t n_requests = requests.size();
  Swept out;
  const auto plain_sum = [&](const PathResponses& path, std::size_t p) {
    double sum = 0.0;
    for (std::size_t k = 0; k < n_dates; ++k) {
      for (std::size_t r = 0; r < path[k].size(); ++r) {
        const auto& a = path[k][r];
        if (a.discount) sum += weight(p, k, r, 0) * a.discount->value();
        if (a.forward_rate) sum += weight(p, k, r, 1) * a.forward_rate->value();
        if (a.fx) sum += weight(p, k, r, 3) * a.fx->value();
        sum += weight(p, k, r, 2) * a.numeraire->value();
      }
    }
    return sum;
  };
  if (lanes) {
    auto block = block_of(model, all_dates(model));
    if (block == nullptr) return out;
    Tape::set_mark_fwd();
    EXPECT_TRUE(block->draw(0, kPaths));
    math::LaneTape& tape = block->tape();
    if (values_first) {
      tape.set_recording(false);
      for (std::size_t k = 0; k < n_dates; ++k) {
        const math::LaneTape::Mark mark = tape.mark();
        EXPECT_TRUE(block->answer(k));
        tape.rewind(mark);
      }
      tape.set_recording(true);
    }
    // Every date kept on the tape, its lanes read again for the reverse.
    struct Recorded {
      math::LaneTape::Mark mark;
      std::vector<std::optional<math::Lane>> discount, fx;
      std::vector<std::optional<math::LaneTape::Ratio>> forward;
      math::Lane numeraire;
    };
    std::vector<Recorded> dates(n_dates);
    for (std::size_t k = 0; k < n_dates; ++k) {
      Recorded& date = dates[k];
      date.mark = tape.mark();
      EXPECT_TRUE(block->answer(k));
      date.numeraire = block->numeraire();
      for (std::uint32_t r = 0; r < n_requests; ++r) {
        const auto& lane = block->request(r);
        date.discount.push_back(lane.discount ? block->discount(*lane.discount) : std::nullopt);
        date.fx.push_back(block->fx(lane));
        date.forward.emplace_back();
        if (lane.forward_start) date.forward.back() = {block->bond(*lane.forward_start), block->bond(lane.forward_end)};
        // A part of none is 1: a discount whose time has come, an FX rate
        // of the base currency.
        const bool fx_part = requests[r].fx.has_value();
        for (std::size_t p = 0; p < kPaths; ++p) {
          if (lane.discount) {
            out.value += weight(p, k, r, 0) * (date.discount[r] ? tape.values(*date.discount[r])[p] : 1.0);
          }
          if (fx_part) out.value += weight(p, k, r, 3) * (date.fx[r] ? tape.values(*date.fx[r])[p] : 1.0);
          if (const auto& f = date.forward[r]) {
            const double ratio = tape.values(f->start)[p] / tape.values(f->end)[p];
            out.value += weight(p, k, r, 1) * (ratio - 1.0) / lane.accrual;
          }
          out.value += weight(p, k, r, 2) * tape.values(date.numeraire)[p];
        }
      }
    }
    for (std::size_t k = n_dates; k-- > 0;) {
      const Recorded& date = dates[k];
      for (std::uint32_t r = 0; r < n_requests; ++r) {
        const double accrual = block->request(r).accrual;
        for (std::size_t p = 0; p < kPaths; ++p) {
          if (date.discount[r]) tape.adjoints(*date.discount[r])[p] += weight(p, k, r, 0);
          if (date.fx[r]) tape.adjoints(*date.fx[r])[p] += weight(p, k, r, 3);
          if (const auto& f = date.forward[r]) {
            const double s = tape.values(f->start)[p];
            const double e = tape.values(f->end)[p];
            tape.adjoints(f->start)[p] += weight(p, k, r, 1) / (accrual * e);
            tape.adjoints(f->end)[p] -= weight(p, k, r, 1) * s / (accrual * e * e);
          }
          tape.adjoints(date.numeraire)[p] += weight(p, k, r, 2);
        }
      }
      block->before_reverse(k);
      tape.reverse_to(date.mark);
      block->after_reverse(k);
      tape.rewind(date.mark);
    }
    tape.reverse_to({});
    EXPECT_TRUE(tape.hand_over());
  } else {
    Tape::set_mark_fwd();
    for (std::size_t p = 0; p < kPaths; ++p) {
      Tape::rewind_to_mark_fwd();
      const auto path = model.generate_path(p);
      EXPECT_TRUE(path);
      if (!path) return out;
      out.value += plain_sum(*path, p);
      Dual sum = Dual::constant(0.0);
      for (std::size_t k = 0; k < n_dates; ++k) {
        for (std::size_t r = 0; r < (*path)[k].size(); ++r) {
          const auto& a = (*path)[k][r];
          if (a.discount) sum += weight(p, k, r, 0) * *a.discount;
          if (a.forward_rate) sum += weight(p, k, r, 1) * *a.forward_rate;
          if (a.fx) sum += weight(p, k, r, 3) * *a.fx;
          sum += weight(p, k, r, 2) * *a.numeraire;
        }
      }
      if (sum.has_node()) {
        EXPECT_TRUE(sum.backward_to_mark());
      }
    }
    Tape::rewind_to_mark_fwd();
  }
  Tape::propagate_mark_to_start_fwd();
  for (const Dual* x : {&sigma, &lambda, &level, &estr_sigma, &fx_vol, &fx_spot}) {
    const auto adjoint = x->adjoint();
    out.adjoints.push_back(adjoint ? ad::plain_value(*adjoint) : 0.0);
  }
  Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();
  return out;
}

TEST(LgmPathBlock, AdjointsAreThoseOfThePathsDrawnAloneAndOfBumps) {
  for (const bool with_fx : {false, true}) {
    SCOPED_TRACE(with_fx ? "with FX" : "one currency");
    const Swept lanes = sweep(true, with_fx);
    const Swept paths = sweep(false, with_fx);
    // A date answered again copies what the values pass worked out.
    const Swept again = sweep(true, with_fx, -1, 0.0, true);
    EXPECT_EQ(again.value, lanes.value);
    EXPECT_EQ(again.adjoints, lanes.adjoints);
    ASSERT_EQ(lanes.adjoints.size(), 6u);
    ASSERT_EQ(paths.adjoints.size(), 6u);
    // Summed in another order.
    EXPECT_NEAR(lanes.value, paths.value, 1e-12 * std::fabs(paths.value));
    const char* names[] = {"sigma", "lambda", "curve level", "ESTR sigma", "FX vol", "FX spot"};
    for (int i = 0; i < (with_fx ? 6 : 4); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_NE(paths.adjoints[i], 0.0);
      EXPECT_NEAR(lanes.adjoints[i], paths.adjoints[i], 1e-11 * std::fabs(paths.adjoints[i]));
      // Central differences settle to seven digits at this step.
      const double h = 1e-5;
      const double bumped =
          (sweep(false, with_fx, i, h).value - sweep(false, with_fx, i, -h).value) / (2.0 * h);
      EXPECT_NEAR(lanes.adjoints[i], bumped, 2e-7 * std::fabs(bumped));
    }
  }
}

// Each set-up the block leaves to the path-by-path road, and the reason it
// gives.
TEST(LgmPathBlock, LeavesToThePathByPathRoadWhatItCannotAnswerAndSaysWhy) {
  // A SOFR curve to 3Y that does not extrapolate.
  const auto stopping = [](World& w) {
    std::vector<Date> dates{market_model_date(0.0), market_model_date(3.0)};
    w.pillars = *DiscountTermStructure<Dual>::create(dates, {Dual::constant(1.0), Dual(0.91)},
                                                     time::DayCounter::Actual365, math::Interpolator::LogLinear, false);
    w.model.add_curve_model(Kind::SOFR,
                            *LgmRateModel<Dual>::new_piecewise(Dual(0.03), {{0.0, Dual(0.01)}}, *w.pillars));
  };
  const auto eur_on = [](World& w, const LgmRateModel<Dual>& domestic, Currency currency = Currency::EUR) {
    EXPECT_TRUE(w.model.add_fx_model(
        currency, LgmFxModel<Dual>(domestic, *w.model.rate_model(Kind::ESTR), Dual(0.1), Dual(1.1), Dual(0.3))));
  };
  const struct {
    const char* name;
    std::function<void(World&)> change;
    PathByPath why;
  } cases[] = {
      {"an FX rate of a currency not simulated", [](World& w) { w.model.set_requests({fx_request(Currency::GBP)}); },
       PathByPath::FxOfUnsimulatedCurrency},
      {"a spot",
       [](World& w) {
         SimulationRequest spot;
         spot.spot = SpotRequest{Kind::SOFR, market_model_date(1.0)};
         w.model.set_requests({spot});
       },
       PathByPath::SpotRequest},
      {"a path-dependent number",
       [](World& w) {
         SimulationRequest average;
         average.path_dependent = core::marketdatahandling::PathDependentRequest{{market_model_date(1.0)}, Kind::SOFR};
         w.model.set_requests({average});
       },
       PathByPath::PathDependentRequest},
      {"an instantaneous forward", [](World& w) { w.model.set_requests({forward(Kind::SOFR, 2.0, 2.0)}); },
       PathByPath::InstantaneousForward},
      {"a bond past a curve that stops",
       [&](World& w) {
         stopping(w);
         w.model.set_evaluation_dates(grid(0.5, 2.0));
         w.model.set_requests({market_model_discount(Kind::SOFR, market_model_date(4.0))});
       },
       PathByPath::CurveNotFinite},
      {"dates past a curve that stops",
       [&](World& w) {
         stopping(w);
         w.model.set_evaluation_dates(grid(0.5, 4.0));
         w.model.set_requests({market_model_discount(Kind::SOFR, market_model_date(2.0))});
       },
       PathByPath::CurveNotFinite},
      {"a model whose bonds cannot be represented",
       [](World& w) {
         w.model.add_curve_model(Kind::SOFR, market_model_rate(w.usd, 2.0, 50.0));
         w.model.set_evaluation_dates(grid(10.0, 200.0));
       },
       PathByPath::UnrepresentableModel},
      {"a model whose alpha is not finite on the last date, though its variance is",
       [](World& w) {
         w.model.add_curve_model(
             Kind::SOFR, *LgmRateModel<Dual>::new_piecewise(
                             Dual(0.03), {{0.0, Dual(0.01)}, {5.0, Dual(std::numeric_limits<double>::max())}}, w.usd));
         w.model.set_evaluation_dates(grid(1.0, 5.0));
       },
       PathByPath::ModelNotFinite},
      {"no model of the base index",
       [](World& w) {
         w.model = market_model_usd();
         w.model.add_curve_model(Kind::ESTR, market_model_rate(w.eur, 0.05, 0.008));
         w.model.set_evaluation_dates(grid(0.5, 2.0));
         w.model.set_requests({market_model_discount(Kind::ESTR, market_model_date(4.0))});
       },
       PathByPath::FactorWithoutModel},
      {"an FX currency's rates on an index without a model",
       [&](World& w) {
         eur_on(w, *w.model.rate_model(Kind::SOFR));
         w.model.set_currency_index(Currency::EUR, Kind::TONAR);
       },
       PathByPath::FactorWithoutModel},
      {"an FX currency without a rate factor",
       [&](World& w) { eur_on(w, *w.model.rate_model(Kind::SOFR), Currency::GBP); }, PathByPath::FxWithoutRateFactor},
      {"an FX component on a rate model the market model does not hold",
       [&](World& w) {
         w.apart.emplace(market_model_rate(w.usd, 0.03, 0.01));
         eur_on(w, *w.apart);
       },
       PathByPath::ComponentNotStored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.change(w);
    const auto made = w.model.path_block(all_dates(w.model));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), c.why);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::models::lgm
