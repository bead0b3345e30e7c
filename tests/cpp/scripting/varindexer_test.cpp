// The variable indexer: slots shared across events, payment numbers in walk
// order, and each event's market data with the positions written into the
// nodes that read it.
#include "scripting/visitors/varindexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/nodes/event.hpp"

namespace jorvane::scripting {
namespace {
namespace JORVANE_THIS_FILE {

using currencies::Currency;
using indices::MarketIndex;
using time::Date;

// Dates the first script 2025-03-31 and moves each later one on by 91 days, so three scripts fall
// on 2025-03-31, 2025-06-30 and 2025-09-29. The expected dates in the tests rest on this.
EventStream indexer_events(const std::vector<std::string>& codes) {
  std::vector<CodedEvent> coded;
  Date date(2025, 3, 31);
  for (const std::string& code : codes) {
    coded.push_back({code, date});
    date += 91;
  }
  auto stream = EventStream::try_from(coded);
  EXPECT_TRUE(stream) << stream.error().to_string();
  return std::move(*stream);
}

// Every node of the trees, depth first, boxed sub-nodes included.
void collect_nodes(const Node& node, Node::Kind kind, std::vector<const Node*>& out) {
  // A node is listed before its children, and a boxed sub-node after them. The pointers refer into
  // the caller's trees, which must outlive the list.
  if (node.kind() == kind) out.push_back(&node);
  for (const Node& child : node.children()) collect_nodes(child, kind, out);
  // The boxed sub-node is not among the children, so without this step the i of x[i] would not be
  // found.
  if (node.kind() == Node::Kind::For || node.kind() == Node::Kind::Index) collect_nodes(node.boxed(), kind, out);
}
std::vector<const Node*> nodes_of(const EventStream& events, Node::Kind kind) {
  std::vector<const Node*> out;
  for (const Event& e : events) collect_nodes(e.node, kind, out);
  return out;
}

TEST(VarIndexer, SlotsAreSharedAcrossEventsInFirstMetOrder) {
  // The first event meets x and then x0, the second adds b and a, and the third adds just the loop
  // variable i, since x, a and b already have slots.
  EventStream events = indexer_events({"x = x0 + 1;", "b = x; a = 2;", "for i in range(0, a) { x = x[i] + b; }"});
  VarIndexer indexer;
  ASSERT_TRUE(indexer.visit_events(events.events()));
  const VariableIndexes expected{{"x", 0}, {"x0", 1}, {"b", 2}, {"a", 3}, {"i", 4}};
  EXPECT_EQ(indexer.get_variable_indexes(), expected);
  for (const Node* v : nodes_of(events, Node::Kind::Variable)) {
    ASSERT_TRUE(v->var_data().index) << v->var_data().name;
    EXPECT_EQ(*v->var_data().index, expected.at(v->var_data().name));
  }
  // The loop variable's name and slot are held in the For node itself, so the check on Variable
  // nodes above does not cover them.
  EXPECT_EQ(nodes_of(events, Node::Kind::For).front()->for_data().slot, 4u);
  ASSERT_EQ(indexer.requests.size(), 3u);
  // An event that reads no market data still gets its request record, so requests and events match
  // by position.
  for (const SimulationDataRequest& r : indexer.requests) {
    EXPECT_TRUE(r.dfs.empty() && r.fwds.empty() && r.fxs.empty() && r.spots.empty());
    EXPECT_FALSE(r.has_payment);
  }
}

TEST(VarIndexer, MarketDataPerEventWithoutDeduplication) {
  EventStream events = indexer_events({
      R"(a = Df("2026-01-02") + Df("2026-01-02", "SOFR"); b = Df("2026-01-02");
         f = RateIndex("EURIBOR3m", "2025-06-30", "2025-09-30");
         s = Spot("EUR", "JPY") + Spot("AAPL") + Spot("GBP", "USD", "2025-05-01");
         pays 1; pays 2 in "EUR";)",
      R"(y = Df("2027-01-04"); pays 3 on "2026-09-30";)",
  });
  VarIndexer indexer = VarIndexer().with_local_market_index(MarketIndex(MarketIndex::Kind::SOFR));
  indexer.local_currency = Currency::USD;
  ASSERT_TRUE(indexer.visit_events(events.events()));
  ASSERT_EQ(indexer.requests.size(), 2u);
  const SimulationDataRequest& first = indexer.requests[0];
  const Date d1(2025, 3, 31);
  ASSERT_EQ(first.dfs.size(), 5u);  // three Df calls, two payments
  EXPECT_EQ(first.dfs[0].index, MarketIndex(MarketIndex::Kind::SOFR));
  // The same date as the first Df call, and still a request of its own.
  EXPECT_EQ(first.dfs[2].date, Date(2026, 1, 2));
  // Payments without a date are discounted from the event date.
  EXPECT_EQ(first.dfs[3].date, d1);
  EXPECT_EQ(first.dfs[4].date, d1);
  ASSERT_EQ(first.fwds.size(), 1u);
  EXPECT_EQ(first.fwds[0].index, MarketIndex(MarketIndex::Kind::EURIBOR3m));
  EXPECT_EQ(first.fwds[0].date, Date(2025, 6, 30));
  EXPECT_EQ(first.fwds[0].start, Date(2025, 6, 30));
  EXPECT_EQ(first.fwds[0].end, Date(2025, 9, 30));
  ASSERT_EQ(first.fxs.size(), 3u);
  using core::marketdatahandling::FxRequest;
  // Currency pairs go to fxs and the AAPL spot to spots. A Spot without a date takes the event
  // date. The first payment names no currency, so it adds no conversion.
  EXPECT_EQ(first.fxs[0], (FxRequest{d1, Currency::EUR, Currency::JPY}));
  EXPECT_EQ(first.fxs[1], (FxRequest{Date(2025, 5, 1), Currency::GBP, Currency::USD}));
  EXPECT_EQ(first.fxs[2], (FxRequest{d1, Currency::EUR, Currency::USD}));  // the payment's conversion
  ASSERT_EQ(first.spots.size(), 1u);
  EXPECT_EQ(first.spots[0].index, MarketIndex::equity("AAPL"));
  EXPECT_EQ(first.spots[0].date, d1);
  EXPECT_TRUE(first.has_payment);

  const SimulationDataRequest& second = indexer.requests[1];
  ASSERT_EQ(second.dfs.size(), 2u);
  // A payment's own date replaces the event date in its discount request.
  EXPECT_EQ(second.dfs[1].date, Date(2026, 9, 30));
  EXPECT_TRUE(second.fxs.empty());

  // Positions count within each event's own lists.
  std::vector<std::size_t> df_slots;
  for (const Node* n : nodes_of(events, Node::Kind::Df)) df_slots.push_back(*n->df_data().slot);
  EXPECT_EQ(df_slots, (std::vector<std::size_t>{0, 1, 2, 0}));
  std::vector<std::size_t> spot_slots;
  for (const Node* n : nodes_of(events, Node::Kind::Spot)) spot_slots.push_back(*n->spot_data().slot);
  // The two lists count separately: EUR/JPY is 0 in fxs, AAPL is 0 in spots and GBP/USD is 1 in
  // fxs. A slot has meaning only together with the kind of underlying.
  EXPECT_EQ(spot_slots, (std::vector<std::size_t>{0, 0, 1}));
  const auto pays = nodes_of(events, Node::Kind::Pays);
  ASSERT_EQ(pays.size(), 3u);
  // Payment numbers run on across events while discount positions restart: the third payment is
  // number 2 but uses discount 1 of the second event. The date and currency given here are not
  // compared below.
  const PaysData expected[] = {{0, 3, {}, {}, {}}, {1, 4, 2, {}, Currency::EUR}, {2, 1, {}, Date(2026, 9, 30), {}}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pays[i]->pays_data().payment, expected[i].payment) << i;
    EXPECT_EQ(pays[i]->pays_data().discount, expected[i].discount) << i;
    EXPECT_EQ(pays[i]->pays_data().fx, expected[i].fx) << i;
  }
  EXPECT_EQ(indexer.payment_count(), 3u);

  // A second walk over the indexed trees keeps every position and requests nothing.
  const EventStream before = events;
  // This indexer has no local currency, yet the payment in EUR passes, because its positions are
  // already written.
  VarIndexer again;
  ASSERT_TRUE(again.visit_events(events.events()));
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_TRUE(events[i].node == before[i].node);
  ASSERT_EQ(again.requests.size(), 2u);
  for (const SimulationDataRequest& r : again.requests) {
    EXPECT_TRUE(r.dfs.empty() && r.fwds.empty() && r.fxs.empty() && r.spots.empty());
    EXPECT_TRUE(r.has_payment);
  }
  EXPECT_EQ(again.payment_count(), 3u);
  EXPECT_EQ(again.get_variable_indexes(), indexer.get_variable_indexes());
}

TEST(VarIndexer, DefaultsAndMissingSettings) {
  {
    // A default indexer carries the index "local"; the cases below pass nullopt to remove it.
    EventStream events = indexer_events({"x = Df(\"2026-01-02\");"});
    VarIndexer indexer;
    ASSERT_TRUE(indexer.visit_events(events.events()));
    EXPECT_EQ(indexer.requests[0].dfs[0].index, MarketIndex::other("local"));
  }
  struct Case {
    std::string code;
    bool with_index;
    std::string message;
  };
  const Case cases[] = {
      {"x = Df(\"2026-01-02\");", false,
       "indexing script event dated 2025-03-31: Value not set error: Local market index is not set"},
      {"pays 1;", false, "indexing script event dated 2025-03-31: Value not set error: Local market index is not set"},
      {"pays 1 in \"USD\";", true,
       "indexing script event dated 2025-03-31: Value not set error: Local currency is not set"},
  };
  // The last case has its index set, so the missing currency is what stops the walk. The error
  // names the date of the event that failed.
  for (const Case& c : cases) {
    EventStream events = indexer_events({c.code});
    VarIndexer indexer = VarIndexer().with_local_market_index(
        c.with_index ? std::optional(MarketIndex(MarketIndex::Kind::SOFR)) : std::nullopt);
    const auto done = indexer.visit_events(events.events());
    ASSERT_FALSE(done) << c.code;
    EXPECT_EQ(done.error().to_string(), c.message);
  }
  // Outside visit_events, no event date and no request record.
  VarIndexer bare;
  // The Spot has no date and so asks for the event date. The Df brings its own date and fails
  // later, at the request record.
  Node spot = *Node::try_from("x = Spot(\"AAPL\");");
  EXPECT_EQ(bare.visit(spot).error().to_string(), "Value not set error: Event date is not set");
  Node df = *Node::try_from("x = Df(\"2026-01-02\");");
  EXPECT_EQ(bare.visit(df).error().to_string(), "Not found error: No market requests found");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::scripting
