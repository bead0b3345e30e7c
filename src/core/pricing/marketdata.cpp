/*
 * Fills the market data bundle for one valuation by looking up each requested item in a provider's
 * sources. The components are handled one after another into a single answer, and an error return
 * drops whatever was gathered so far. The calibration step depends on the first one, because it
 * resolves its instrument ids against the elements already copied into the answer, not against the
 * sources. The sources are only read.
 */
#include "core/pricing/marketdata.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include <fmt/format.h>

namespace jorvane::core::marketdatahandling {

namespace {

using utils::JVError;
using utils::Result;
using Kind = ConstructedElementRequest::Kind;

// Copies the element of the index, sharing its object; false when there is none.
template <class E>
bool copy_element(const ElementMap<E>& from, ElementMap<E>& to, const indices::MarketIndex& index) {
  const auto it = from.find(index);
  if (it == from.end()) return false;
  // Asking twice for the same index overwrites the entry with the same object, so duplicates in a
  // request do no harm.
  to.insert_or_assign(index, it->second);
  return true;
}

// The kind selects both the map to copy from and the text to use on failure, so a message is
// formatted only once a lookup has failed.
Result<void> gather_element(const ConstructedElementRequest& request, const ConstructedElementStore& from,
                            ConstructedElementStore& to) {
  const indices::MarketIndex& index = request.market_index;
  bool found = false;
  const char* missing = "";
  switch (request.kind) {
    case Kind::DiscountCurve:
      found = copy_element(from.discount_curves, to.discount_curves, index);
      missing = "Discount curve not found for index {}";
      break;
    case Kind::DividendCurve:
      found = copy_element(from.dividend_curves, to.dividend_curves, index);
      missing = "Dividend curve not found for index {}";
      break;
    // This kind returns early whatever the lookup gave, so an absent dividend curve is no error
    // and simply leaves no entry in the answer.
    case Kind::OptionalDividendCurve:
      copy_element(from.dividend_curves, to.dividend_curves, index);
      return {};
    case Kind::CreditCurve:
      found = copy_element(from.credit_curves, to.credit_curves, index);
      missing = "Credit curve not found for index {}";
      break;
    case Kind::VolatilitySurface:
      found = copy_element(from.volatility_surfaces, to.volatility_surfaces, index);
      missing = "Volatility surface not found for index {}";
      break;
    case Kind::VolatilityCube:
      found = copy_element(from.volatility_cubes, to.volatility_cubes, index);
      missing = "Volatility cube not found for index {}";
      break;
    case Kind::Simulation:
      found = copy_element(from.simulations, to.simulations, index);
      missing = "Simulation not found for index {}";
      break;
  }
  if (found) return {};
  // The text is picked at run time, so it needs fmt::runtime and is not checked at compile time;
  // each text set above must keep its single placeholder.
  std::string message = fmt::format(fmt::runtime(missing), index.to_string());
  // A collateral curve is asked for when no CSA policy says how the trade's
  // currency is discounted; the policy, not the curve, is the usual fix.
  const auto collateral = index.collateral_currencies();
  // Other kinds, and indices without a collateral pair, keep the short message.
  if (request.kind == Kind::DiscountCurve && collateral) {
    message += fmt::format(
        " ({0} cash flows under {1} collateral: give the context a CSA discount policy for {0}, e.g. "
        "csa_policy=SingleCurveCSADiscountPolicy(\"{0}\", <{0} overnight index>), or configure a curve for {2})",
        collateral->first, collateral->second, index.to_string());
  }
  return std::unexpected(JVError::not_found(std::move(message)));
}

}  // namespace

Result<MarketData> answer_request(const MarketDataRequest& request, const MarketDataSources& sources) {
  MarketData out;
  if (const auto& elements = request.constructed_elements_request()) {
    for (const ConstructedElementRequest& r : *elements) {
      JV_CHECK(gather_element(r, sources.elements, out.constructed_elements));
    }
  }
  if (const auto& fixings = request.fixings_request()) {
    // A coupon asks for a run of rising dates of one index: each run looks
    // its two series up once and adds at the end.
    // The store's days are mostly the run's too: each found day's successor
    // is tried before a search.
    const indices::MarketIndex* run = nullptr;
    const quotes::FixingStore::Series* from = nullptr;
    quotes::FixingStore::Series::const_iterator next;
    std::map<time::Date, double>* to = nullptr;
    for (const FixingRequest& r : *fixings) {
      // The pointer refers into the request's own list, which does not change during the loop. An
      // index that comes back after another one starts a new run and is looked up again.
      if (run == nullptr || *run != r.market_index) {
        run = &r.market_index;
        const auto series = sources.fixings.fixings(r.market_index);
        from = series ? &series->get() : nullptr;
        // The end position means there is no successor to try yet, so the first date of a run goes
        // through the search.
        if (from != nullptr) next = from->end();
        to = nullptr;
      }
      quotes::FixingStore::Series::const_iterator found{};
      if (from != nullptr) {
        // With stored days 3, 4, 5 and 7 and requests for 3, 4 and 7, day 3 is searched, day 4 is
        // the successor, and day 7 is searched because the successor is 5.
        found = next != from->end() && next->first == r.date ? next : from->find(r.date);
        if (found != from->end()) next = std::next(found);
      }
      if (from == nullptr || found == from->end()) {
        if (r.allow_missing) continue;
        // The store is asked again only to obtain its own error.
        auto fixing = sources.fixings.fixing(r.market_index, r.date);
        // No series at all usually means no fixings were given: say which one is needed and where it goes.
        if (from == nullptr) {
          return std::unexpected(JVError::not_found(fmt::format(
              "{} The fixing of {} on {} is needed: give the context a fixing store that holds it (fixings=).",
              fixing.error().message(), r.market_index.to_string(), r.date.to_string())));
        }
        return std::unexpected(std::move(fixing).error());
      }
      // The map is made at the first found date, so an index whose optional fixings are all
      // missing has no key in the answer. The pointer survives later insertions, since an
      // unordered_map does not move its elements.
      if (to == nullptr) to = &out.fixings[r.market_index];
      // The end hint makes rising dates cheap to append; an earlier or repeated date still lands
      // in its proper place.
      to->insert_or_assign(to->end(), r.date, found->second);
    }
  }
  // The store is created even when no rates are requested, so the answer then holds an empty store
  // and not an empty optional.
  out.fx_rates.emplace();
  if (const auto& fx = request.fx_request()) {
    for (const FxRequest& r : *fx) {
      if (!r.quote) continue;
      ad::Dual rate = JV_TRY(sources.fx.get_fx_rate(r.base, *r.quote));
      JV_CHECK(out.fx_rates->add_fx_rate(r.base, *r.quote, std::move(rate)));
    }
  }
  if (const auto& types = request.pricer_configuration_request()) {
    for (InstrumentType type : *types) {
      const auto it = std::ranges::find(sources.pricer_configurations, type, &PricerConfiguration::instrument_type);
      if (it == sources.pricer_configurations.end()) {
        return std::unexpected(
            JVError::not_found(fmt::format("Pricer configuration not found for instrument type {}", name(type))));
      }
      // Only the model list is taken over; a type requested twice just overwrites its entry.
      out.pricer_configurations.insert_or_assign(type, it->models);
    }
  }
  if (const auto& calibration = request.calibration_request()) {
    const std::vector<std::string> ids = JV_TRY(calibration->resolve_instrument_ids(out.constructed_elements));
    // Scenario quotes replace the base quotes entirely: an id missing from them fails even if the
    // base store has it. The basket's date still comes from the base quotes.
    const quotes::QuoteStore* from = sources.scenario_quotes != nullptr ? sources.scenario_quotes : sources.quotes;
    quotes::QuoteStore basket(sources.quotes != nullptr ? sources.quotes->reference_date() : time::Date());
    for (const std::string& id : ids) {
      std::optional<quotes::Quote> quote = from != nullptr ? from->select(id) : std::nullopt;
      if (!quote) return std::unexpected(JVError::not_found(fmt::format("Calibration quote not found: {}", id)));
      basket.add_quote(std::move(*quote));
    }
    out.calibration_quotes = std::move(basket);
  }
  out.level = sources.level;
  return out;
}

}  // namespace jorvane::core::marketdatahandling
