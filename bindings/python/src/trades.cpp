// The Trade class: a position in one instrument with the trade-level data the
// instrument does not carry. Amounts are sizes; direction is the side alone.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "bondpricinganchor.hpp"
#include "conv.hpp"
#include "enums.hpp"
#include "extension.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"

namespace jorvane::py {

int Position::traverse(visitproc visit_fn, void* arg) const { return visit(instrument, visit_fn, arg); }
void Position::clear() { instrument = Ref(); }

namespace {

PyResult<Position> trade_new(const Args& args) {
  Position p;
  p.notional = JV_TRY(args.f64_optional("notional"));
  p.domestic_notional = JV_TRY(args.f64_optional("domestic_notional"));
  p.foreign_notional = JV_TRY(args.f64_optional("foreign_notional"));
  p.num_contracts = JV_TRY(args.f64_or("num_contracts", 1.0));
  const std::array<std::optional<double>, 4> amounts{p.notional, p.domestic_notional, p.foreign_notional,
                                                     p.num_contracts};
  for (const auto& a : amounts) {
    if (a && !(std::isfinite(*a) && *a >= 0.0)) {
      return std::unexpected(
          PendingError::value_error("position amounts must be finite and non-negative; use side for direction"));
    }
  }
  p.trade_date = JV_TRY(conv::extract_named_date(args["trade_date"], "trade_date"));
  if (PyObject* side = args.optional("side")) p.side = JV_TRY(conv::extract_side(side));
  if (PyObject* anchor = args.optional("pricing_anchor")) p.pricing_anchor = JV_TRY(extract_bond_pricing_anchor(anchor));
  if (PyObject* settlement = args.optional("settlement_date")) p.settlement_date = JV_TRY(conv::extract_named_date(settlement, "settlement_date"));
  if (PyObject* dc = args.optional("spread_day_counter")) p.spread_day_counter = JV_TRY(conv::extract_day_counter(dc));
  p.instrument = Ref::borrow(args["instrument"]);
  return p;
}

Ref instrument_of(const Position& p) { return p.instrument.clone(); }
PyResult<Ref> trade_date_of(const Position& p) { return new_instance(p.trade_date); }
PyResult<Ref> side_of(const Position& p) { return enums::member_of<EnumClass::Side>(p.side); }
PyResult<Ref> notional_of(const Position& p) { return into_py(p.notional); }
PyResult<Ref> domestic_notional_of(const Position& p) { return into_py(p.domestic_notional); }
PyResult<Ref> foreign_notional_of(const Position& p) { return into_py(p.foreign_notional); }
double num_contracts_of(const Position& p) { return p.num_contracts; }

PyResult<Ref> pricing_anchor_of(const Position& p) {
  if (!p.pricing_anchor) return none();
  return new_bond_pricing_anchor(*p.pricing_anchor);
}

PyResult<Ref> settlement_date_of(const Position& p) {
  if (!p.settlement_date) return none();
  return new_instance(*p.settlement_date);
}

PyResult<Ref> spread_day_counter_of(const Position& p) {
  if (!p.spread_day_counter) return none();
  return enums::member_of<EnumClass::DayCounter>(*p.spread_day_counter);
}

// Always a plain Trade, also from a subclass instance.
PyResult<Ref> with_pricing_anchor(const Position& p, const Args& args) {
  const instruments::BondPricingAnchor anchor = JV_TRY(extract_bond_pricing_anchor(args["anchor"]));
  Position copy{p.instrument.clone(), p.trade_date,        p.side,          p.notional,
                p.domestic_notional,  p.foreign_notional,  p.num_contracts, anchor,
                p.settlement_date,    p.spread_day_counter};
  return new_instance(std::move(copy));
}

PyResult<std::string> trade_repr(const Position& p) {
  Ref text = JV_TRY(own(PyObject_Repr(p.instrument.get())));
  const std::string_view instrument = JV_TRY(utf8(text.get()));
  return fmt::format("Trade(instrument={}, trade_date='{}', side={})", instrument, p.trade_date.to_string(),
                     core::name(p.side));
}

const Registered trade_class =
    ClassBuilder<Position>("Trade",
                           "Generic position in an instrument.\n\n"
                           "It follows the library's trade contract while remaining subclassable, so a\n"
                           "Python trade can carry any product-specific state it needs. Amounts are sizes\n"
                           "(finite, not negative); the direction is the side alone.\n\n"
                           "Arguments:\n"
                           "    instrument (object): The product held, e.g. a `Swap`; it is held, not copied.\n"
                           "    trade_date (Date or str): Execution date.\n"
                           "    side (Side or str): LongReceive or PayShort. Default: LongReceive.\n"
                           "    notional (float): Position amount. Default: None (the instrument's own).\n"
                           "    domestic_notional (float): Domestic-leg amount of a cross-currency or FX product. "
                           "Default: None (the instrument's own).\n"
                           "    foreign_notional (float): Foreign-leg amount of a cross-currency or FX product. "
                           "Default: None (the instrument's own).\n"
                           "    num_contracts (float): Number of contracts of a futures position. Default: 1.0.\n"
                           "    pricing_anchor (BondPricingAnchor or dict): Market observable a bond is priced "
                           "to, as {\"ZSpread\": 0.005} or {\"CleanPrice\": 99.5}; a bond trade needs one to be "
                           "valued or netted. Default: None (no anchor; other products read none).\n"
                           "    settlement_date (Date or str): Bond settlement date. Default: None (the "
                           "evaluation date).\n"
                           "    spread_day_counter (DayCounter or str): Day count of a bond's spread. Default: "
                           "None (the pricer's own).\n\n"
                           "Example:\n"
                           "    >>> import jorvane as jv\n"
                           "    >>> swap = jv.Swap(\"IRS\", \"2024-06-03\", \"2029-06-03\", 1e6, 0.042, \"USD\", \"SOFR\")\n"
                           "    >>> trade = jv.Trade(swap, \"2024-06-03\", \"PayShort\", notional=5e6)\n"
                           "    >>> trade.side, trade.notional\n"
                           "    (Side.PayShort, 5000000.0)")
        .constructor<&trade_new>(
            "Trade(instrument, trade_date, side=None, *, notional=None, domestic_notional=None, "
            "foreign_notional=None, num_contracts=1.0, pricing_anchor=None, settlement_date=None, "
            "spread_day_counter=None)")
        .property<&instrument_of>("instrument", "Instrument held by this position.")
        .property<&trade_date_of>("trade_date", "Execution date.")
        .property<&side_of>("side", "Pay/receive direction.")
        .property<&notional_of>("notional", "Position amount; None uses the instrument's contractual amount.")
        .property<&domestic_notional_of>("domestic_notional", "Domestic-leg amount; None uses the instrument's.")
        .property<&foreign_notional_of>("foreign_notional", "Foreign-leg amount; None uses the instrument's.")
        .property<&num_contracts_of>("num_contracts", "Number of futures contracts.")
        .property<&pricing_anchor_of>("pricing_anchor", "The bond's pricing anchor, or None.")
        .property<&settlement_date_of>("settlement_date", "Bond settlement date; None settles on the evaluation date.")
        .property<&spread_day_counter_of>("spread_day_counter", "Day count of a bond's spread, or None.")
        .method<&with_pricing_anchor>(
            "with_pricing_anchor($self, anchor)",
            "Returns another position in the same instrument with a different bond anchor.\n\n"
            "Arguments:\n"
            "    anchor (BondPricingAnchor or dict): The new anchor, e.g. {\"CleanPrice\": 99.5}.")
        .repr<&trade_repr>()
        .subclassable()
        .thread_bound("jorvane::extension::Trade");

}  // namespace
}  // namespace jorvane::py
