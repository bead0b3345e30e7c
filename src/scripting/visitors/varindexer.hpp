// The first pass over a script's trees: one slot per variable name shared by
// all events, payment numbers in walk order, and per event the market data it
// reads, with each market-data node's position in its event's request lists.
// A node whose slot is already filled is left alone, so a second walk over
// the same trees requests nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "scripting/nodes/event.hpp"
#include "scripting/visitors/nodevisitor.hpp"
#include "scripting/visitors/simulationdatarequest.hpp"
#include "time/date.hpp"

namespace jorvane::scripting {

using VariableIndexes = std::unordered_map<std::string, std::size_t>;

class VarIndexer : public NodeVisitor {
 public:
  VarIndexer() = default;

  // Replaces the index that discounts payments and serves Df without an index.
  [[nodiscard]] VarIndexer with_local_market_index(std::optional<indices::MarketIndex> index) &&;

  // Indexes the events in order; an error is wrapped as "indexing script event dated {date}".
  [[nodiscard]] utils::Result<void> visit_events(std::span<Event> events);
  [[nodiscard]] utils::Result<void> visit(Node& node) override;

  [[nodiscard]] VariableIndexes get_variable_indexes() const { return variable_indexes_; }
  [[nodiscard]] std::size_t payment_count() const { return payment_count_; }

  // The currency payments are converted into; set by the owner before the walk.
  std::optional<currencies::Currency> local_currency;
  // When set, a payment dated before it is refused; set by the owner before the walk.
  std::optional<time::Date> reference_date;
  // One record per event visited, in event order.
  std::vector<SimulationDataRequest> requests;

 private:
  [[nodiscard]] utils::Result<SimulationDataRequest*> current_request();
  [[nodiscard]] utils::Result<time::Date> payment_date(const PaysData& pays) const;
  void index_variable(Slot& slot, const std::string& name);
  [[nodiscard]] utils::Result<void> visit_children(std::span<Node> children);

  std::optional<time::Date> event_date_;
  VariableIndexes variable_indexes_;
  std::size_t payment_count_ = 0;
  std::optional<indices::MarketIndex> local_market_index_ = indices::MarketIndex::other("local");
};

}  // namespace jorvane::scripting
