// Scenario data: the flat request layout, the model's answers read back per
// event in the full and the compact layout, and the expected cashflow lines.
#include "scripting/visitors/scenariodata.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "core/marketdatahandling/requestlayout.hpp"
#include "script_run.hpp"
#include "scripting/visitors/evaluator.hpp"
#include "scripting/visitors/expectedcashflow.hpp"

namespace jorvane::scripting {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using core::marketdatahandling::RequestLayout;
using core::marketdatahandling::SimulationResponse;
using currencies::Currency;
using indices::MarketIndex;
using time::Date;

// Dates keep the stream order and repeats are not removed, so position k belongs to event k.
std::vector<Date> dates_of(const EventStream& events) {
  std::vector<Date> dates;
  for (const Event& e : events) dates.push_back(e.date);
  return dates;
}

// The first event yields six flat requests: its scripted discount, the payment's discount, the
// forward rate, the discount that goes with the forward, the EUR pair and the equity. The second
// yields two, the discount of its payment and its EUR pair, which makes eight.
TEST(ScenarioData, FlatLayoutOfEventRequests) {
  const auto script = testing::prepare_script({
      R"(d = Df("2026-01-02"); f = RateIndex("EURIBOR3m", "2025-06-30", "2025-09-30");
         s = Spot("AAPL") * Spot("EUR"); pays 1;)",
      R"(pays 2 in "EUR";)",
  });
  const auto dates = dates_of(script.events);
  const MarketIndex sofr(MarketIndex::Kind::SOFR);
  const ScriptRequestLayout layout = layout_script_requests(script.requests, dates, sofr);
  ASSERT_EQ(layout.simulation_requests.size(), 8u);
  ASSERT_EQ(layout.response_maps.size(), 2u);
  // Starts are positions in the flat list, and each kind begins where the previous one ends:
  // discounts at 0, forwards at 0 + 2 = 2, their discounts at 3, FX at 4 and spots at 5.
  const EventResponseMap& m0 = layout.response_maps[0];
  EXPECT_EQ(m0.first_request, 0u);
  EXPECT_EQ(m0.df_start, 0u);
  EXPECT_EQ(m0.df_count, 2u);
  EXPECT_EQ(m0.fwd_start, 2u);
  EXPECT_EQ(m0.fwd_count, 1u);
  EXPECT_EQ(m0.fwd_discount_start, 3u);
  EXPECT_EQ(m0.fwd_discount_count, 1u);
  EXPECT_EQ(m0.fx_start, 4u);
  EXPECT_EQ(m0.fx_count, 1u);
  EXPECT_EQ(m0.spot_start, 5u);
  EXPECT_EQ(m0.spot_count, 1u);
  const EventResponseMap& m1 = layout.response_maps[1];
  // The first event takes 2 + 1 + 1 + 1 + 1 = 6 positions, so the second starts at 6.
  EXPECT_EQ(m1.first_request, 6u);
  EXPECT_EQ(m1.df_count, 1u);
  EXPECT_EQ(m1.fx_start, 7u);
  // An empty range still has a start, here one past the last request, and only the count of 0 says
  // there is nothing to read.
  EXPECT_EQ(m1.spot_start, 8u);
  EXPECT_EQ(m1.spot_count, 0u);

  const auto& flat = layout.simulation_requests;
  EXPECT_EQ(flat[1].discount->date, dates[0]);  // the payment's discounting
  EXPECT_TRUE(flat[2].forward_rate && !flat[2].discount);
  ASSERT_TRUE(flat[3].discount);
  // The forward's own discount uses the index passed to the layout call and the end date of the
  // rate period.
  EXPECT_EQ(flat[3].discount->index, sofr);
  EXPECT_EQ(flat[3].discount->date, Date(2025, 9, 30));
  EXPECT_EQ(flat[4].fx->base, Currency::EUR);
  EXPECT_EQ(flat[5].spot->index, MarketIndex::equity("AAPL"));
  EXPECT_EQ(flat[7].fx->quote, Currency::USD);
  // The requests carry no date themselves; request_dates runs parallel to the flat list and holds
  // the date of the owning event.
  for (const auto& r : flat) EXPECT_FALSE(r.request_date);
  EXPECT_EQ(layout.request_dates, (std::vector<Date>{dates[0], dates[0], dates[0], dates[0], dates[0], dates[0],
                                                     dates[1], dates[1]}));
}

// All four answers share one value, so a test can read any kind from the response. The numeraire
// stays absent unless one is given, which lets a test reach the fallback or a later response.
SimulationResponse answered_response(double v, std::optional<double> numeraire = std::nullopt) {
  SimulationResponse r;
  r.discount = r.forward_rate = r.fx = r.spot = Dual::constant(v);
  if (numeraire) r.numeraire = Dual::constant(*numeraire);
  return r;
}

TEST(ScenarioData, ResponsesReadBackPerEvent) {
  // The compact layout: event 1's requests start at flat position 7 and its
  // list holds only them.
  EventResponseMap m0{.df_start = 0, .df_count = 7, .first_request = 0};
  EventResponseMap m1{.df_start = 7, .df_count = 1, .fx_start = 8, .fx_count = 1, .spot_start = 9, .first_request = 7};
  // Kinds without requests start at the end of what precedes them, 7 for event 0 and 8 for event
  // 1's forwards.
  m0.fwd_start = m0.fwd_discount_start = m0.fx_start = m0.spot_start = 7;
  m1.fwd_start = m1.fwd_discount_start = 8;
  const std::vector<EventResponseMap> maps = {m0, m1};
  std::vector<std::vector<SimulationResponse>> lists(2);
  for (int k = 0; k < 7; ++k) lists[0].push_back(answered_response(k, 2.0));
  // The first response has a discount but no numeraire, so the numeraire of event 1 has to come
  // from the second one.
  lists[1] = {SimulationResponse{}, answered_response(8, 3.0)};
  lists[1][0].discount = Dual::constant(7.0);
  // The fallback values differ from all the numeraires in the lists, so using one by mistake would
  // show.
  const std::vector<Dual> fallback = {Dual::constant(10.0), Dual::constant(11.0)};
  const std::vector<Date> dates = {Date(2025, 1, 2), Date(2025, 4, 2)};

  // With the compact layout each event gets an offset to subtract from its flat positions. For
  // event 1 that is 7, which puts its discount at 7 - 7 = 0 and its FX rate at 8 - 7 = 1 in its
  // own list.
  const auto offsets = response_offsets(maps, dates, true);
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 7}));
  const auto scenario = scenario_from_path(lists, maps, offsets, fallback);
  ASSERT_TRUE(scenario) << scenario.error().to_string();
  EXPECT_EQ((*scenario)[1].dfs[0].value(), 7.0);
  EXPECT_EQ((*scenario)[1].fxs[0].value(), 8.0);
  EXPECT_EQ((*scenario)[0].numeraire.value(), 2.0);
  EXPECT_EQ((*scenario)[1].numeraire.value(), 3.0);  // the first response that carries one

  // An event without market data or numeraire: empty lists, the fallback numeraire.
  const std::vector<EventResponseMap> empty_maps(1);
  const std::vector<std::vector<SimulationResponse>> empty_lists(1);
  const auto quiet = scenario_from_path(empty_lists, empty_maps, response_offsets(empty_maps, dates, false), fallback);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE((*quiet)[0].dfs.empty() && (*quiet)[0].fwds.empty() && (*quiet)[0].fxs.empty() && (*quiet)[0].spots.empty());
  EXPECT_EQ((*quiet)[0].numeraire.value(), 10.0);

  // Full layout: 3 FX requests at positions 2 to 4 of event 1, a list of 4 responses.
  const std::vector<EventResponseMap> fx_maps = {EventResponseMap{}, EventResponseMap{.fx_start = 2, .fx_count = 3}};
  const std::vector<std::vector<SimulationResponse>> short_lists = {{}, std::vector<SimulationResponse>(4, answered_response(1))};
  // Positions 2 to 4 need a list of five, so positions 2 and 3 are found and 4 is the first one
  // missing.
  const auto missing = scenario_from_path(short_lists, fx_maps, response_offsets(fx_maps, dates, false), fallback);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Not found error: missing FX response 4 for event 1");
  std::vector<SimulationResponse> no_discount(4, answered_response(1));
  // The response is still in the list but its discount is empty, which is reported just like a
  // position past the end.
  no_discount[3].discount.reset();
  const std::vector<EventResponseMap> df_maps = {EventResponseMap{.df_start = 2, .df_count = 2}};
  EXPECT_EQ(scenario_from_responses(df_maps, no_discount).error().to_string(),
            "Not found error: missing discount response 3 for event 0");

  // One XVA date: the whole list for every event, numeraires exactly 1 without history.
  ad::Tape<>::start_recording_fwd();
  std::vector<SimulationResponse> block(10, answered_response(0.5, 4.0));
  const auto xva = scenario_from_responses(maps, block);
  // The tape is stopped and rewound before the assertion, since a failed ASSERT leaves the test at
  // once and would leave the tape recording for later tests.
  ad::Tape<>::stop_recording_fwd();
  ad::Tape<>::rewind_to_init_fwd();
  ASSERT_TRUE(xva);
  for (const SimulationData& d : *xva) {
    EXPECT_EQ(d.numeraire.value(), 1.0);
    EXPECT_FALSE(d.numeraire.has_node());
  }
  EXPECT_EQ((*xva)[1].dfs.size(), 1u);
}

// A stand-in market model: the core request layout, each flat request k
// answered with the value k + 1 on the dates it is laid out on.
std::vector<std::vector<SimulationResponse>> laid_out_responses(const ScriptRequestLayout& layout,
                                                                const std::vector<Date>& dates, bool compact) {
  RequestLayout model;
  model.set_evaluation_dates(dates);
  model.set_requests(layout.simulation_requests);
  // Only the compact run tells the model which date each request belongs to; the lists then follow
  // whatever layout the model reports for each date.
  if (compact) model.set_request_dates({layout.request_dates.begin(), layout.request_dates.end()});
  std::vector<std::vector<SimulationResponse>> lists;
  for (std::size_t d = 0; d < dates.size(); ++d) {
    auto& list = lists.emplace_back();
    for (const std::size_t k : model.layout(d)) list.push_back(answered_response(static_cast<double>(k + 1), 1.0));
  }
  return lists;
}

// Events 1 and 2 fall on the same date, the case where a date and an event are not the same thing.
// Both layouts must give identical variable values.
TEST(ScenarioData, EventsOfOneDateReadTheirOwnAnswers) {
  std::vector<CodedEvent> coded = {{"a = Df(\"2026-01-02\");", Date(2025, 1, 2)},
                                   {"b = Df(\"2026-01-02\") + Df(\"2027-01-04\");", Date(2025, 4, 2)},
                                   {"c = Df(\"2026-01-02\") * 10 + Df(\"2027-01-04\");", Date(2025, 4, 2)},
                                   {"e = Df(\"2026-01-02\");", Date(2025, 7, 2)}};
  auto events = *EventStream::try_from(coded);
  VarIndexer indexer;
  ASSERT_TRUE(indexer.visit_events(events.events()));
  const auto dates = dates_of(events);
  const auto layout = layout_script_requests(indexer.requests, dates, MarketIndex(MarketIndex::Kind::SOFR));
  // The numeraires are 1 here and in the answers, so they cannot alter the discount factors under
  // test.
  const std::vector<Dual> ones(dates.size(), Dual::constant(1.0));
  for (const bool compact : {false, true}) {
    const auto lists = laid_out_responses(layout, dates, compact);
    const auto scenario = scenario_from_path(lists, layout.response_maps,
                                             response_offsets(layout.response_maps, dates, compact), ones);
    ASSERT_TRUE(scenario) << scenario.error().to_string();
    SingleScenarioEvaluator evaluator(indexer.get_variable_indexes().size());
    evaluator.set_scenario(*scenario);
    const auto values = evaluator.visit_events(events.events(), indexer.get_variable_indexes());
    ASSERT_TRUE(values) << values.error().to_string();
    // Flat requests: a 0; b 1, 2; c 3, 4; e 5.
    EXPECT_EQ(values->at("a").as_number().value(), 1.0) << compact;
    EXPECT_EQ(values->at("b").as_number().value(), 2.0 + 3.0) << compact;
    // The factor of 10 makes the order visible: 4 * 10 + 5 = 45, while swapped answers would give
    // 5 * 10 + 4 = 54.
    EXPECT_EQ(values->at("c").as_number().value(), 40.0 + 5.0) << compact;
    EXPECT_EQ(values->at("e").as_number().value(), 6.0) << compact;

    // Without the answer of flat request 4 (c's second factor, answered 5),
    // a namer is given that request and c's position, whichever list c
    // reads; the plain error names the position in c's own list.
    auto short_lists = lists;
    for (auto& list : short_lists) {
      for (SimulationResponse& r : list) {
        // Flat request k is answered with k + 1, so the value 5 identifies flat request 4 in each
        // list that holds it. Only event c reads that request, so no other event fails.
        if (r.discount->value() == 5.0) r.discount.reset();
      }
    }
    const auto offsets = response_offsets(layout.response_maps, dates, compact);
    // Records each call of the namer; the comparison below also proves that it is called once
    // only.
    std::vector<std::tuple<std::size_t, std::size_t, ResponseKind>> asked;
    const auto missing = [&](std::size_t flat, std::size_t event, ResponseKind kind) {
      asked.emplace_back(flat, event, kind);
      return utils::JVError::not_found("named");
    };
    const auto named = scenario_from_path(short_lists, layout.response_maps, offsets, ones, missing);
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().message(), "named");
    EXPECT_EQ(asked, (std::vector<std::tuple<std::size_t, std::size_t, ResponseKind>>{{4, 2, ResponseKind::Discount}}));
    const auto plain = scenario_from_path(short_lists, layout.response_maps, offsets, ones);
    ASSERT_FALSE(plain);
    // In the compact layout the two events of the shared date read lists that start at flat
    // request 1, so flat request 4 sits at 4 - 1 = 3. In the full layout the position equals the
    // flat number.
    EXPECT_EQ(plain.error().message(),
              compact ? "missing discount response 3 for event 2" : "missing discount response 4 for event 2");
  }
}

// Payments are merged by date and currency, and one without a currency counts under the local
// currency passed in. The two USD payments of June therefore form one line, and EUR and March get
// lines of their own, three in all.
TEST(ScenarioData, ExpectedCashflowLines) {
  const Date june(2025, 6, 30), march(2025, 3, 31);
  std::vector<ExpectedCashflow> lines;
  for (int path = 0; path < 4; ++path) {
    const std::vector<RecordedPayment> payments = {{100.0, june, std::nullopt, 90.0},
                                                   {100.0, june, Currency::USD, 90.0},
                                                   {50.0, june, Currency::EUR, 40.0},
                                                   {10.0 * path, march, std::nullopt, 9.0 * path}};
    // The lines accumulate over the paths, each weighted by 1/4, so the sums end up as averages.
    add_expected_cashflows(lines, payments, Currency::USD, 1.0 / 4.0);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].currency, Currency::USD);
  // Four paths with two payments of 100 at weight 1/4 give 200; the present value is 4 * 180 / 4 =
  // 180.
  EXPECT_DOUBLE_EQ(lines[0].amount, 200.0);
  EXPECT_DOUBLE_EQ(lines[0].present_value, 180.0);
  EXPECT_EQ(lines[1].currency, Currency::EUR);
  sort_expected_cashflows(lines);
  EXPECT_EQ(lines[0].date, march);
  // The amounts 0, 10, 20 and 30 average to 15, and the present values 0, 9, 18 and 27 to 13.5.
  EXPECT_DOUBLE_EQ(lines[0].amount, 15.0);
  EXPECT_DOUBLE_EQ(lines[0].present_value, 13.5);
  EXPECT_EQ(lines[1].currency, Currency::USD);  // lines of one date keep their order
  EXPECT_EQ(lines[2].currency, Currency::EUR);
  EXPECT_DOUBLE_EQ(lines[2].amount, 50.0);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::scripting
