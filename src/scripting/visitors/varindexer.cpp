/*
 * Walks the events in order, numbers variables and payments, and turns the nodes that need market
 * data into requests. Each event gets its own SimulationDataRequest, and a node's slot is the
 * position of its request in the matching list there, whereas variable and payment numbers run on
 * across events. Nodes that already carry a slot keep it and add no request. The local index,
 * local currency and reference date have to be set before the walk for the payments that use them.
 */
#include "scripting/visitors/varindexer.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace jorvane::scripting {

namespace {

using core::marketdatahandling::DiscountRequest;
using core::marketdatahandling::ForwardRateRequest;
using core::marketdatahandling::FxRequest;
using core::marketdatahandling::SpotRequest;
using utils::JVError;

utils::Result<const indices::MarketIndex*> required_local_index(const std::optional<indices::MarketIndex>& index) {
  if (!index) return std::unexpected(JVError::value_not_set("Local market index is not set"));
  return &*index;
}

}  // namespace

VarIndexer VarIndexer::with_local_market_index(std::optional<indices::MarketIndex> index) && {
  local_market_index_ = std::move(index);
  return std::move(*this);
}

// The event date must be set and the request entry added before the visit, since the nodes read
// both. An event without market data still gets an empty entry, which keeps requests and events
// aligned. The first failure stops the walk, with the event's date added to the error.
utils::Result<void> VarIndexer::visit_events(std::span<Event> events) {
  for (Event& event : events) {
    event_date_ = event.date;
    requests.emplace_back();
    if (auto done = visit(event.node); !done) {
      return std::unexpected(std::move(done).error().context("indexing script event dated " + event.date.to_string()));
    }
  }
  return {};
}

utils::Result<SimulationDataRequest*> VarIndexer::current_request() {
  if (requests.empty()) return std::unexpected(JVError::not_found("No market requests found"));
  return &requests.back();
}

// A payment without a date of its own is made on the event date.
utils::Result<time::Date> VarIndexer::payment_date(const PaysData& pays) const {
  if (pays.date) return *pays.date;
  if (!event_date_) return std::unexpected(JVError::value_not_set("Event date is not set"));
  return *event_date_;
}

// A slot already present is adopted for the name, so later uses of the name share it. Otherwise a
// known name returns its slot and a new one takes the current size of the map: with two names
// known, the third gets slot 2.
void VarIndexer::index_variable(Slot& slot, const std::string& name) {
  if (slot) {
    variable_indexes_.insert_or_assign(name, *slot);
    return;
  }
  const auto [it, inserted] = variable_indexes_.try_emplace(name, variable_indexes_.size());
  slot = it->second;
}

utils::Result<void> VarIndexer::visit_children(std::span<Node> children) {
  for (Node& child : children) JV_CHECK(visit(child));
  return {};
}

utils::Result<void> VarIndexer::visit(Node& node) {
  using Kind = Node::Kind;
  switch (node.kind()) {
    case Kind::Constant:
    case Kind::String:
    case Kind::True:
    case Kind::False: return {};
    case Kind::Variable: {
      JV_CHECK(visit_children(node.children_mut()));
      VarData& data = node.var_data();
      index_variable(data.index, data.name);
      return {};
    }
    case Kind::For: {
      JV_CHECK(visit(node.boxed()));
      ForData& data = node.for_data();
      index_variable(data.slot, data.name);
      return visit_children(node.children_mut());
    }
    case Kind::Index:
      JV_CHECK(visit_children(node.children_mut()));
      return visit(node.boxed());
    case Kind::If: return visit_children(node.if_children_mut());
    case Kind::Spot: {
      SpotData& data = node.spot_data();
      if (data.slot) return {};
      if (!event_date_) return std::unexpected(JVError::value_not_set("Event date is not set"));
      const time::Date date = data.date.value_or(*event_date_);
      SimulationDataRequest* request = JV_TRY(current_request());
      // An FX pair is asked for as an FX rate and lands in the fxs list, so its slot counts there;
      // other underlyings are equities in the spots list.
      if (const auto* pair = std::get_if<indices::FxPair>(&data.underlying)) {
        data.slot = request->fxs.size();
        request->fxs.push_back(FxRequest{date, pair->base, pair->quote});
      } else {
        data.slot = request->spots.size();
        request->push_spot(SpotRequest{indices::MarketIndex::equity(std::get<std::string>(data.underlying)), date});
      }
      return {};
    }
    case Kind::Df: {
      DfData& data = node.df_data();
      if (data.slot) return {};
      SimulationDataRequest* request = JV_TRY(current_request());
      // The local index is required only when the call names none.
      indices::MarketIndex index =
          data.name ? indices::MarketIndex::from_str(*data.name) : *JV_TRY(required_local_index(local_market_index_));
      // The slot is the list's size before the push, which is where the new request will sit; the
      // push has to come second.
      data.slot = request->dfs.size();
      request->push_df(DiscountRequest{std::move(index), data.date});
      return {};
    }
    case Kind::RateIndex: {
      RateIndexData& data = node.rate_index_data();
      if (data.slot) return {};
      SimulationDataRequest* request = JV_TRY(current_request());
      data.slot = request->fwds.size();
      request->push_fwd(ForwardRateRequest{indices::MarketIndex::from_str(data.name), data.first_date,
                                           data.first_date, data.second_date});
      return {};
    }
    case Kind::Pays: {
      // The amount is indexed first, so its requests precede the payment's own. A discount factor
      // inside the amount may take slot 0 and the payment's discount then slot 1.
      JV_CHECK(visit_children(node.children_mut()));
      PaysData& data = node.pays_data();
      if (data.payment) {
        // A payment already numbered 4 raises the count to at least 5, so the next fresh number
        // does not repeat it.
        payment_count_ = std::max(payment_count_, *data.payment + 1);
      } else {
        data.payment = payment_count_++;
      }
      JV_TRY(current_request())->has_payment = true;
      if (reference_date) {
        // Refused here, where the payment is known, rather than by the curve it is read from.
        const time::Date date = JV_TRY(payment_date(data));
        // A payment on the reference date itself is accepted.
        if (date < *reference_date) {
          return std::unexpected(JVError::invalid_value(
              fmt::format("a payment dated {} cannot precede the reference date {}", date, *reference_date)));
        }
      }
      // The payment's discount shares the dfs list with the script's own discount calls, and it
      // uses the local index.
      if (!data.discount) {
        const time::Date date = JV_TRY(payment_date(data));
        SimulationDataRequest* request = JV_TRY(current_request());
        const indices::MarketIndex& index = *JV_TRY(required_local_index(local_market_index_));
        data.discount = request->dfs.size();
        request->push_df(DiscountRequest{index, date});
      }
      // Without a currency no conversion is requested. With one, the rate runs from the payment's
      // currency to the local currency on the payment date, even if the two are equal.
      if (data.currency && !data.fx) {
        if (!local_currency) return std::unexpected(JVError::value_not_set("Local currency is not set"));
        const time::Date date = JV_TRY(payment_date(data));
        SimulationDataRequest* request = JV_TRY(current_request());
        data.fx = request->fxs.size();
        request->fxs.push_back(FxRequest{date, *data.currency, *local_currency});
      }
      return {};
    }
    default: return visit_children(node.children_mut());
  }
}

}  // namespace jorvane::scripting
