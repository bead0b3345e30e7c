/*
 * Turns a curve's quote identifiers into calibration instruments sorted by pillar date, and
 * reports which curves those instruments read. resolve has to run first, as it fills the reference
 * date and the instruments that the other methods use. Before it, dependencies and reference_date
 * return an error, while the pillar lists come back empty.
 */
#include "rates/bootstrapping/curveconfiguration.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "instruments/rates/oisdatememo.hpp"
#include "quotes/calibrationinstrumenttype.hpp"

namespace jorvane::rates::bootstrapping {

namespace {

using indices::MarketIndex;
using quotes::CalibrationInstrument;
using Kind = quotes::CalibrationInstrumentType::Kind;
using utils::JVError;
using utils::Result;

using IndexSet = std::unordered_set<MarketIndex>;

// Floating indices are added for their forward curves and the policy's choices for discounting.
// Single-currency swaps ask the policy about leg 0 alone; cross-currency swaps ask about both
// legs, whose currencies differ.
void add_instrument_dependencies(const quotes::CalibrationInstrumentType& type, const BootstrapDiscountPolicy& policy,
                                 IndexSet& out) {
  // An absent index adds nothing, and the set absorbs an index that serves for both forwards and
  // discounting.
  const auto add = [&](std::optional<MarketIndex> index) {
    if (index) out.insert(std::move(*index));
  };
  // As the bootstrap step chooses it; a choice that would fail adds nothing.
  const auto add_leg = [&](std::size_t i) {
    if (auto index = policy.discount_index_for_leg((*type.swap_legs())[i])) out.insert(std::move(*index));
  };
  switch (type.kind()) {
    case Kind::FixedRateDeposit: add(type.get_if<Kind::FixedRateDeposit>()->discount_index()); break;
    case Kind::FixedRateBond: add(type.get_if<Kind::FixedRateBond>()->bond.discount_index()); break;
    case Kind::OIS:
      add_leg(0);
      add(type.get_if<Kind::OIS>()->market_index());
      break;
    case Kind::Swap:
      add_leg(0);
      add(type.get_if<Kind::Swap>()->market_index());
      break;
    case Kind::BasisSwap: {
      const auto& swap = *type.get_if<Kind::BasisSwap>();
      add_leg(0);
      add(swap.pay_market_index());
      add(swap.receive_market_index());
      break;
    }
    case Kind::RateFutures: add(type.get_if<Kind::RateFutures>()->market_index()); break;
    // The implied forward is spot times the base currency's discount factor over the quote
    // currency's, so it reads two discount curves and no forward curve.
    case Kind::FxForward: {
      const auto& forward = type.get_if<Kind::FxForward>()->forward;
      add(policy.discount_index_for_currency(forward.base_currency()));
      add(policy.discount_index_for_currency(forward.quote_currency()));
      break;
    }
    case Kind::FixFloatCrossCurrencySwap:
      add_leg(0);
      add_leg(1);
      add(type.get_if<Kind::FixFloatCrossCurrencySwap>()->floating_index());
      break;
    case Kind::FloatFloatCrossCurrencySwap: {
      const auto& swap = *type.get_if<Kind::FloatFloatCrossCurrencySwap>();
      add_leg(0);
      add_leg(1);
      add(swap.domestic_market_index());
      add(swap.foreign_market_index());
      break;
    }
    default: break;  // options read no curve of the bootstrap
  }
}

}  // namespace

// Instruments gather in a local vector that replaces the held one only once the last quote has
// succeeded. The reference date is set at the start, so after a failure it can belong to a later
// call than the instruments still held.
Result<void> CurveConfiguration::resolve(const quotes::QuoteSelector& selector, quotes::Level level,
                                         std::optional<double> fx_spot) {
  reference_date_ = selector.reference_date();
  const time::Date reference = *reference_date_;
  // Two equal instruments would make the curve's system singular.
  for (auto it = quotes.begin(); it != quotes.end(); ++it) {
    // Searches only the entries before this one, and gets `it` back when none is equal. For A, B,
    // A the third entry finds the first and is refused.
    if (std::find(quotes.begin(), it, *it) != it) {
      return std::unexpected(
          JVError::invalid_value(fmt::format("Quote {} is listed twice for curve {}", *it, market_index)));
    }
  }
  std::vector<CalibrationInstrument> built;
  built.reserve(quotes.size());
  // The quotes' swaps mostly pay on shared dates.
  instruments::OisDateMemo memo;
  for (const std::string& identifier : quotes) {
    std::optional<quotes::Quote> quote = selector.select(identifier);
    if (!quote) return std::unexpected(JVError::not_found(fmt::format("Quote {} not found in quotes.", identifier)));
    // Read before the instrument is built, so a quote without this level fails early; the number
    // is kept with the instrument as its calibration value.
    auto value = quote->levels.value(level);
    if (!value) {
      return std::unexpected(std::move(value).error().context(
          fmt::format("reading {} quote '{}' for curve {}", quotes::name(level), identifier, market_index)));
    }
    auto instrument = quote->build_instrument(reference, level, fx_spot, &memo);
    if (!instrument) {
      return std::unexpected(std::move(instrument).error().context(
          fmt::format("building calibration instrument '{}' for curve {}", identifier, market_index)));
    }
    auto pillar = quote->calibration_pillar_date(*instrument);
    if (!pillar) {
      return std::unexpected(std::move(pillar).error().context(
          fmt::format("resolving pillar date for quote '{}' on curve {}", identifier, market_index)));
    }
    // The quote and the instrument are moved from here, so the pillar date, which needs both, has
    // to be worked out before.
    built.push_back(CalibrationInstrument{std::move(*quote), std::move(*instrument), *value, *pillar, level});
  }
  // Must stay a strict comparison: the sort requires it, and with <= two instruments on one date
  // would each count as before the other.
  const auto by_pillar = [](const CalibrationInstrument& a, const CalibrationInstrument& b) {
    return a.pillar_date < b.pillar_date;
  };
  // Quotes are mostly listed by tenor; a sort would still move every instrument.
  if (!std::is_sorted(built.begin(), built.end(), by_pillar)) std::stable_sort(built.begin(), built.end(), by_pillar);
  instruments_ = std::move(built);
  return {};
}

// The curve's own index is in the result from the start, so code that orders curves by these sets
// has to allow for a curve that names itself. An unresolved configuration (value not set) and one
// resolved from an empty quote list (not found) give different errors.
Result<std::unordered_set<MarketIndex>> CurveConfiguration::dependencies(const BootstrapDiscountPolicy& policy) const {
  IndexSet out{market_index};
  if (!instruments_) {
    return std::unexpected(
        JVError::value_not_set(fmt::format("Calibration instruments of curve {} not constructed.", market_index)));
  }
  if (instruments_->empty()) {
    return std::unexpected(
        JVError::not_found(fmt::format("Curve for index {} has no calibration instruments.", market_index)));
  }
  for (const CalibrationInstrument& instrument : *instruments_) {
    add_instrument_dependencies(instrument.instrument_type, policy, out);
  }
  return out;
}

// Ascending, because resolve sorted the instruments, though dates may repeat. Entry i belongs to
// the same instrument as entry i of pillar_labels.
std::vector<time::Date> CurveConfiguration::pillar_dates() const {
  std::vector<time::Date> out;
  if (!instruments_) return out;
  for (const CalibrationInstrument& instrument : *instruments_) out.push_back(instrument.pillar_date);
  return out;
}

std::vector<std::string> CurveConfiguration::pillar_labels() const {
  std::vector<std::string> out;
  if (!instruments_) return out;
  for (const CalibrationInstrument& instrument : *instruments_) out.push_back(instrument.pillar_label());
  return out;
}

Result<time::Date> CurveConfiguration::reference_date() const {
  if (!reference_date_) {
    return std::unexpected(JVError::value_not_set(fmt::format("Curve {} configuration not resolved", market_index)));
  }
  return *reference_date_;
}

}  // namespace jorvane::rates::bootstrapping
