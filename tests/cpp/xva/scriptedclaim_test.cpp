// Scripted claims on a parsed script: each payment of the script becomes a
// claim whose block of requests is the script's, answered by the LGM market
// model, and valued against the payments worked out by hand from the curve
// and from the path's own answers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "models/lgm/lgmmarketmodel.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "scripting/scriptengine.hpp"
#include "xva/claims/contingentclaim.hpp"
#include "xva/claims/scriptedpayoffpayment.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using core::marketdatahandling::DiscountRequest;
using core::marketdatahandling::SimulationRequest;
using core::marketdatahandling::SimulationResponse;
using indices::MarketIndex;
using time::Date;

const Date today(2025, 1, 2);
const Date first_pay = today + 365, second_pay = today + 730;
const Date caplet_end(2026, 7, 3), bond_end(2027, 7, 2);
const MarketIndex sofr(MarketIndex::Kind::SOFR);

double df_today(Date d) { return std::exp(-0.03 * static_cast<double>(d - today) / 365.0); }

std::shared_ptr<const scripting::ScriptEngine> script() {
  const std::vector<scripting::CodedEvent> coded{
      {"x = 0; x pays 100 * max(Df(\"" + caplet_end.to_string() + "\") - 0.94, 0);", first_pay},
      {"x pays 5 * Df(\"" + bond_end.to_string() + "\");", second_pay}};
  auto stream = scripting::EventStream::try_from(coded);
  EXPECT_TRUE(stream) << stream.error().to_string();
  auto engine = scripting::ScriptEngine::create(std::move(*stream), today, currencies::Currency::USD, sofr);
  EXPECT_TRUE(engine) << engine.error().to_string();
  return std::make_shared<const scripting::ScriptEngine>(std::move(*engine));
}

// The claim's own request with its payment discounted on SOFR, then the
// script's, all ending at the payment date: as claim preprocessing lays them.
void gather(ContingentClaim& claim, std::vector<SimulationRequest>& requests) {
  const auto& scripted = std::get<strategy::Scripted>(claim.evaluation_strategy);
  claim.response_index = requests.size();
  SimulationRequest own = claim.simulation_request();
  own.discount = DiscountRequest{sofr, claim.payment_date};
  requests.push_back(own);
  for (const SimulationRequest& r : scripted.payoff->requests()) requests.push_back(r);
  for (std::size_t i = *claim.response_index; i < requests.size(); ++i) requests[i].request_date = claim.payment_date;
}

// The answer to the script's discount request to `maturity` in a claim's
// block, found by the request list rather than by the script's layout.
double answer_to(const std::vector<SimulationRequest>& requests, const std::vector<SimulationResponse>& row,
                 const ContingentClaim& claim, Date maturity) {
  const std::size_t n = std::get<strategy::Scripted>(claim.evaluation_strategy).payoff->n_requests();
  for (std::size_t i = *claim.response_index + 1; i <= *claim.response_index + n; ++i) {
    if (requests[i].discount && requests[i].discount->date == maturity) return row[i].discount->value();
  }
  ADD_FAILURE() << "no request to " << maturity.to_string();
  return std::nan("");
}

// The claim's value on `row`, which its plain value on the row's plain
// answers matches bit for bit, or fails alike.
utils::Result<Dual> value_on(const ContingentClaim& claim, Date date, const std::vector<SimulationResponse>& row) {
  auto value = claim.evaluate_dualfwd(date, row);
  std::vector<core::marketdatahandling::PlainResponse> plain_row;
  for (const SimulationResponse& r : row) plain_row.push_back(core::marketdatahandling::plain_response(r));
  const auto plain = claim.evaluate_value(date, plain_row);
  EXPECT_EQ(plain.has_value(), value.has_value());
  if (plain && value) {
    EXPECT_EQ(*plain, value->value());
  } else if (!plain && !value) {
    EXPECT_EQ(plain.error().to_string(), value.error().to_string());
  }
  return value;
}

TEST(ScriptedClaim, PaymentsOfAParsedScriptOnSimulatedResponses) {
  const auto engine = script();
  ContingentClaim caplet(scripted_strategy(engine, 0), "SCRIPTED", first_pay);
  caplet.notional = 1.0;
  ContingentClaim bond(scripted_strategy(engine, 1), "SCRIPTED", second_pay);
  bond.notional = 2.0;
  bond.side = core::Side::PayShort;
  EXPECT_EQ(std::get<strategy::Scripted>(bond.evaluation_strategy).payoff->n_requests(),
            engine->simulation_requests().size());
  std::vector<SimulationRequest> requests;
  gather(caplet, requests);
  gather(bond, requests);
  ASSERT_EQ(*bond.response_index, 1 + engine->simulation_requests().size());

  const rates::DiscountTermStructure<Dual> curve = *rates::DiscountTermStructure<Dual>::create(
      {today, today + 3650}, {Dual::constant(1.0), Dual::constant(df_today(today + 3650))}, time::DayCounter::Actual365,
      math::Interpolator::LogLinear, true);
  models::lgm::LgmMarketModel model(currencies::Currency::USD, sofr, today, time::DayCounter::Actual365);
  model.add_curve_model(sofr, *models::lgm::LgmRateModel<Dual>::new_piecewise(
                                  Dual::constant(0.03), {{0.0, Dual::constant(0.01)}}, curve));
  const Date between = first_pay + 35;  // the caplet is paid, the bond is not
  const std::vector<Date> dates{today, today + 180, between};
  model.set_evaluation_dates(dates);
  model.set_requests(requests);

  for (const std::size_t path : {0u, 1u, 7u}) {
    SCOPED_TRACE(::testing::Message() << "path " << path);
    const auto rows = model.generate_path(path);
    ASSERT_TRUE(rows) << rows.error().to_string();
    ASSERT_EQ(rows->size(), dates.size());
    for (std::size_t d = 0; d < dates.size(); ++d) {
      SCOPED_TRACE(dates[d].to_string());
      const std::vector<SimulationResponse>& row = (*rows)[d];
      ASSERT_EQ(row.size(), requests.size());
      // today the answers are the curve's; later they are the path's own
      const auto df = [&](const ContingentClaim& claim, Date maturity) {
        return d == 0 ? df_today(maturity) : answer_to(requests, row, claim, maturity);
      };
      const auto pay_df = [&](const ContingentClaim& claim) {
        return d == 0 ? df_today(claim.payment_date) : row[*claim.response_index].discount->value();
      };
      if (dates[d] < first_pay) {
        const double expected = 100.0 * std::max(df(caplet, caplet_end) - 0.94, 0.0) * pay_df(caplet);
        const auto value = value_on(caplet, dates[d], row);
        ASSERT_TRUE(value) << value.error().to_string();
        EXPECT_GT(expected, 0.1);
        EXPECT_NEAR(value->value(), expected, 1e-12);
      }
      const double expected = -2.0 * 5.0 * df(bond, bond_end) * pay_df(bond);
      const auto value = value_on(bond, dates[d], row);
      ASSERT_TRUE(value) << value.error().to_string();
      EXPECT_NEAR(value->value(), expected, 1e-12);
      if (d > 0) {
        EXPECT_NE(value->value(), -10.0 * df_today(bond_end) * df_today(second_pay));  // the path moves
      }
    }
  }

  // The scripted payoff's own errors come back through the claim.
  std::vector<SimulationResponse> row((*model.generate_path(0))[0]);
  for (std::size_t i = *bond.response_index + 1; i < row.size(); ++i) row[i].discount.reset();
  const auto failed = value_on(bond, today, row);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "evaluating scripted payment 1 on 2025-01-02");
  EXPECT_NE(failed.error().to_string().find("missing discount response"), std::string::npos);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
