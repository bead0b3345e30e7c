#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "models/lgm/lgmmarketmodel.hpp"
#include "models/lgm/lgmmarketmodel_testing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::models::lgm::LgmEquityModel;
using jorvane::models::lgm::LgmFxModel;
using jorvane::models::lgm::LgmMarketModel;
using jorvane::models::lgm::testing::market_model_date;
using jorvane::models::lgm::testing::market_model_discount;
using jorvane::models::lgm::testing::market_model_rate;
using jorvane::models::lgm::testing::market_model_usd;
using jorvane::models::lgm::testing::MarketModelCurve;
using jorvane::time::Date;
using jorvane::utils::ErrorKind;
using Kind = MarketIndex::Kind;

struct LayoutWorld {
  MarketModelCurve curve{Dual(0.03), Dual(0.001)};
  LgmMarketModel model = market_model_usd();

  LayoutWorld() {
    for (const Kind k : {Kind::SOFR, Kind::ESTR, Kind::SARON, Kind::AONIA}) {
      model.add_curve_model(k, market_model_rate(curve, 0.03, 0.01));
    }
  }
  jorvane::utils::Result<void> add_fx(Currency c, Kind index, double rho) {
    return model.add_fx_model(c, LgmFxModel<Dual>(*model.rate_model(Kind::SOFR), *model.rate_model(index), Dual(0.1),
                                                  Dual(1.2), Dual(rho)));
  }
};

TEST(LgmMarketModelLayout, FreshModelHasNoLayoutAndDefaults) {
  const LgmMarketModel model = market_model_usd();
  EXPECT_EQ(model.n_paths(), 1000u);
  EXPECT_EQ(model.seed(), 42u);
  EXPECT_EQ(model.n_factors(), 0u);
  EXPECT_TRUE(model.times().empty());
  EXPECT_FALSE(model.uses_compact_dated_requests());
}

TEST(LgmMarketModelLayout, FxFactorsSortByCodeAndBringTheirRateFactors) {
  LayoutWorld w;
  ASSERT_TRUE(w.add_fx(Currency::EUR, Kind::ESTR, 0.3));
  ASSERT_TRUE(w.add_fx(Currency::CHF, Kind::SARON, -0.2));
  ASSERT_TRUE(w.add_fx(Currency::AUD, Kind::AONIA, 0.1));
  const LgmMarketModel& m = w.model;
  EXPECT_EQ(m.fx_currencies(), (std::vector<Currency>{Currency::AUD, Currency::CHF, Currency::EUR}));
  EXPECT_EQ(m.rate_indices(), (std::vector<MarketIndex>{Kind::SOFR, Kind::AONIA, Kind::SARON, Kind::ESTR}));
  ASSERT_EQ(m.n_factors(), 7u);
  // Each FX factor correlates with the domestic factor only, by its rho.
  const std::vector<double> rhos{0.1, -0.2, 0.3};
  for (std::size_t i = 0; i < 7; ++i) {
    for (std::size_t j = 0; j < 7; ++j) {
      double expected = i == j ? 1.0 : 0.0;
      if (i == 0 && j >= 4) expected = rhos[j - 4];
      if (j == 0 && i >= 4) expected = rhos[i - 4];
      EXPECT_EQ(m.correlation()[i][j], expected) << i << "," << j;
      double product = 0.0;
      for (std::size_t k = 0; k < 7; ++k) product += m.cholesky()[i][k] * m.cholesky()[j][k];
      EXPECT_NEAR(product, expected, 1e-15) << i << "," << j;
    }
  }
}

TEST(LgmMarketModelLayout, GridAndRateIndexCases) {
  LayoutWorld w;
  // No evaluation dates: the grid is the origin alone.
  w.model.set_evaluation_dates({});
  EXPECT_EQ(w.model.times(), std::vector<double>{0.0});
  // A date before the reference date gives a negative time.
  w.model.set_evaluation_dates({market_model_date(1.0), Date(2024, 1, 2)});
  EXPECT_EQ(w.model.times(), (std::vector<double>{0.0, 1.0, -366.0 / 365.0}));
  // The last rate model of a currency becomes its rate index, and an FX
  // currency whose rate index is already a factor adds none.
  w.model.add_curve_model(Kind::TermSOFR3m, market_model_rate(w.curve, 0.03, 0.01));
  w.model.add_curve_model(Kind::ESTR, market_model_rate(w.curve, 0.03, 0.01));
  ASSERT_TRUE(w.add_fx(Currency::EUR, Kind::ESTR, 0.0));
  EXPECT_EQ(w.model.rate_indices(), (std::vector<MarketIndex>{Kind::SOFR, Kind::ESTR}));
  // A currency without a rate index adds no rate factor.
  ASSERT_TRUE(w.add_fx(Currency::JPY, Kind::ESTR, 0.0));
  EXPECT_EQ(w.model.rate_indices(), (std::vector<MarketIndex>{Kind::SOFR, Kind::ESTR}));
  EXPECT_EQ(w.model.n_factors(), 4u);
}

TEST(LgmMarketModelLayout, RefusesBaseCurrencyAndIndefiniteCorrelations) {
  struct Case {
    const char* name;
    std::vector<double> accepted;
    double last;
  };
  const std::vector<Case> cases{
      {"two rhos of 0.8", {0.8}, 0.8},
      {"a rho of one", {}, 1.0},
      {"a rho beyond one", {}, -1.5},
  };
  for (const Case& c : cases) {
    LayoutWorld w;
    const std::vector<std::pair<Currency, Kind>> fx{{Currency::EUR, Kind::ESTR}, {Currency::CHF, Kind::SARON}};
    for (std::size_t i = 0; i < c.accepted.size(); ++i) ASSERT_TRUE(w.add_fx(fx[i].first, fx[i].second, c.accepted[i]));
    const std::size_t before = w.model.n_factors();
    const auto added = w.add_fx(fx[c.accepted.size()].first, fx[c.accepted.size()].second, c.last);
    ASSERT_FALSE(added) << c.name;
    EXPECT_EQ(added.error().kind(), ErrorKind::InvalidValue) << c.name;
    EXPECT_EQ(w.model.n_factors(), before) << c.name;
  }
  LayoutWorld w;
  ASSERT_TRUE(w.add_fx(Currency::EUR, Kind::ESTR, 0.6));
  const auto equity = w.model.add_equity_model(
      "ABC", LgmEquityModel<Dual>(*w.model.rate_model(Kind::SOFR), Dual(0.2), Dual(100.0), Dual(0.0), Dual(0.9)));
  EXPECT_FALSE(equity);
  // A replaced component counts with its new rho.
  ASSERT_TRUE(w.add_fx(Currency::EUR, Kind::ESTR, 0.95));
  EXPECT_EQ(w.model.correlation()[0][2], 0.95);
  ASSERT_TRUE(w.add_fx(Currency::CHF, Kind::SARON, 0.2));
  EXPECT_FALSE(w.add_fx(Currency::EUR, Kind::ESTR, -0.99));
  const auto base = w.add_fx(Currency::USD, Kind::SOFR, 0.0);
  ASSERT_FALSE(base);
  EXPECT_EQ(base.error().kind(), ErrorKind::InvalidValue);
  EXPECT_EQ(w.model.fx_currencies(), (std::vector<Currency>{Currency::CHF, Currency::EUR}));
}

TEST(LgmMarketModelLayout, RequestLayouts) {
  LayoutWorld w;
  const Date d1 = market_model_date(1.0);
  const Date d2 = market_model_date(2.0);
  const Date off = market_model_date(1.5);
  w.model.set_evaluation_dates({d1, d2});
  using Layout = std::vector<std::vector<std::size_t>>;
  const auto layout = [&] {
    Layout out;
    for (std::size_t k = 0; k < w.model.evaluation_dates().size(); ++k) {
      const auto l = w.model.request_layout(k);
      out.emplace_back(l.begin(), l.end());
    }
    return out;
  };
  w.model.set_requests(std::vector(4, market_model_discount(Kind::SOFR, d2)));
  EXPECT_EQ(layout(), (Layout{{0, 1, 2, 3}, {0, 1, 2, 3}}));
  // Too few dates change nothing.
  w.model.set_request_dates({d1, d2, std::nullopt});
  EXPECT_FALSE(w.model.uses_compact_dated_requests());
  EXPECT_EQ(layout(), (Layout{{0, 1, 2, 3}, {0, 1, 2, 3}}));
  // A request dated off the grid is never answered, an undated one always.
  w.model.set_request_dates({d1, d2, std::nullopt, off});
  EXPECT_TRUE(w.model.uses_compact_dated_requests());
  EXPECT_EQ(layout(), (Layout{{0, 2}, {1, 2}}));
  w.model.set_requests(std::vector(2, market_model_discount(Kind::SOFR, d2)));
  EXPECT_FALSE(w.model.uses_compact_dated_requests());
  EXPECT_EQ(layout(), (Layout{{0, 1}, {0, 1}}));
  // No requests and no dates still switch compact mode on.
  w.model.set_requests({});
  w.model.set_request_dates({});
  EXPECT_TRUE(w.model.uses_compact_dated_requests());
}

// Models that share a route cache resolve a run's requests once, yet each
// reads its own rate models and gets the routes of its own set-up.
TEST(LgmMarketModelLayout, SharedRoutesFollowEachModelsSetUp) {
  using jorvane::core::marketdatahandling::SimulationRequest;
  const Date d1 = market_model_date(1.0);
  const Date d2 = market_model_date(2.0);
  const auto requests = std::make_shared<const std::vector<SimulationRequest>>(std::vector<SimulationRequest>{
      market_model_discount(Kind::SOFR, d2), market_model_discount(Kind::ESTR, d2),
      market_model_discount(Kind::SARON, market_model_date(3.0))});
  const auto cache = LgmMarketModel::route_cache();
  // Each route's model (by its index), factor position, bond time and bond.
  using Seen = std::vector<std::tuple<std::optional<Kind>, std::size_t, double, std::uint32_t>>;
  const auto seen = [](const LgmMarketModel& m) {
    Seen out;
    for (const auto& r : m.routes()) {
      std::optional<Kind> model;
      for (const Kind k : {Kind::SOFR, Kind::ESTR, Kind::SARON}) {
        const auto* own = m.rate_model(k);
        if (own != nullptr && own == m.route_model(r.discount_model)) model = k;
      }
      // A part with a model reads one of this model's own.
      EXPECT_EQ(model.has_value(), m.route_model(r.discount_model) != nullptr);
      out.emplace_back(model, r.discount_position, r.bond_time, r.discount_bond);
    }
    return out;
  };
  const auto discounts = [](const LgmMarketModel& m) {
    std::vector<double> out;
    const auto path = m.generate_path(3);
    EXPECT_TRUE(path.has_value());
    if (!path) return out;
    for (const auto& date : *path) {
      for (const auto& answer : date) out.push_back(answer.discount ? answer.discount->value() : -1.0);
    }
    return out;
  };

  struct Case {
    const char* name;
    std::function<void(LayoutWorld&)> change;
    Seen expected;
  };
  const std::vector<Case> cases{
      // Without FX components every index reads the base factor.
      {"alike", [](LayoutWorld&) {}, {{Kind::SOFR, 0, 2.0, 0}, {Kind::ESTR, 0, 2.0, 1}, {Kind::SARON, 0, 3.0, 2}}},
      // An EUR component gives ESTR a factor of its own.
      {"EUR factor",
       [](LayoutWorld& w) { ASSERT_TRUE(w.add_fx(Currency::EUR, Kind::ESTR, 0.3)); },
       {{Kind::SOFR, 0, 2.0, 0}, {Kind::ESTR, 1, 2.0, 1}, {Kind::SARON, 0, 3.0, 2}}},
      // A missing model leaves its part absent.
      {"without SARON",
       [](LayoutWorld& w) {
         w.model = market_model_usd();
         for (const Kind k : {Kind::SOFR, Kind::ESTR}) {
           w.model.add_curve_model(k, market_model_rate(w.curve, 0.03, 0.01));
         }
       },
       {{Kind::SOFR, 0, 2.0, 0}, {Kind::ESTR, 0, 2.0, 1}, {std::nullopt, 0, 0.0, 0}}},
  };
  // Each set-up first alone, then on the cache, after another set-up put
  // its routes there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutWorld alone;
    LayoutWorld other;
    LayoutWorld cached;
    c.change(alone);
    c.change(cached);
    for (LayoutWorld* w : {&alone, &other, &cached}) w->model.set_evaluation_dates({d1, d2});
    alone.model.share_requests(requests);
    other.model.share_route_cache(cache);
    other.model.share_requests(requests);
    cached.model.share_route_cache(cache);
    cached.model.share_requests(requests);
    EXPECT_EQ(seen(alone.model), c.expected);
    EXPECT_EQ(seen(cached.model), c.expected);
    EXPECT_EQ(cached.model.n_bonds(), alone.model.n_bonds());
    EXPECT_EQ(discounts(cached.model), discounts(alone.model));
  }
  // Other dates on the cache: the routes, and where a path answers, follow them.
  LayoutWorld alone;
  LayoutWorld cached;
  alone.model.set_evaluation_dates({d1});
  cached.model.set_evaluation_dates({d1});
  alone.model.share_requests(requests);
  cached.model.share_route_cache(cache);
  cached.model.share_requests(requests);
  EXPECT_EQ(seen(cached.model), seen(alone.model));
  EXPECT_EQ(discounts(cached.model), discounts(alone.model));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
