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
#include "products/kinds.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/fields.hpp"

namespace jorvane::py {

// Shows the held instrument to Python's cycle collector, which could not otherwise find a cycle
// such as an instrument that refers back to its trade. Another field holding a Python object would
// have to be visited here and dropped in clear.
int Position::traverse(visitproc visit_fn, void* arg) const { return visit(instrument, visit_fn, arg); }
// Dropping the reference breaks such a cycle. The instrument is empty afterwards, so nothing may
// use it as an object from then on.
void Position::clear() { instrument = Ref(); }

namespace {

// Any object, held by reference.
PyResult<Ref> read_instrument(const Args& args, std::string_view name) { return Ref::borrow(args[name]); }
// Hands out a further reference to the same object, so a change made to a mutable instrument
// through the getter is seen by the trade too.
PyResult<Ref> instrument_get(const Ref& instrument) { return instrument.clone(); }
const FieldKind<Ref> instrument_kind{"object", &read_instrument, &instrument_get};

PyResult<instruments::BondPricingAnchor> read_anchor(const Args& args, std::string_view name) {
  // The trade keeps the library's anchor value, not the Python object passed in, so a later change
  // to a dict given here does not reach the trade.
  return extract_bond_pricing_anchor(args[name]);
}
PyResult<Ref> anchor_get(const instruments::BondPricingAnchor& anchor) { return new_bond_pricing_anchor(anchor); }
const FieldKind<instruments::BondPricingAnchor> anchor_kind{"BondPricingAnchor or dict", &read_anchor, &anchor_get};

// Amounts are sizes: the direction is the side alone.
PyResult<void> check_amounts(const Args&, const Position& p) {
  // Gathers the four amounts as optionals so that one loop can apply the same rule; an amount left
  // at None stays empty and is skipped.
  const std::array<std::optional<double>, 4> amounts{p.notional, p.domestic_notional, p.foreign_notional,
                                                     p.num_contracts};
  for (const auto& a : amounts) {
    // NaN and both infinities fail the finite test, and -5e6 fails the sign test. Zero passes, so
    // a position of size 0 is allowed.
    if (a && !(std::isfinite(*a) && *a >= 0.0)) {
      return std::unexpected(
          PendingError::value_error("position amounts must be finite and non-negative; use side for direction"));
    }
  }
  return {};
}

// The amounts are read as numbers and checked before any conversion.
const FieldTable<Position> trade_fields{
    "Trade",
    "Generic position in an instrument.\n\n"
    "It follows the library's trade contract while remaining subclassable, so a\n"
    "Python trade can carry any product-specific state it needs. Amounts are sizes\n"
    "(finite, not negative); the direction is the side alone.",
    {
        field("instrument", &Position::instrument, instrument_kind,
              "The product held, e.g. a `Swap`; it is held, not copied.")
            .getter("Instrument held by this position."),
        field("trade_date", &Position::trade_date, products::date_kind, "Execution date.").getter(),
        defaulted("side", &Position::side, products::side_kind, "LongReceive or PayShort.")
            .getter("Pay/receive direction."),
        optional("notional", &Position::notional, products::number_kind, "Position amount.")
            .default_doc("None (the instrument's own)")
            .getter("Position amount; None uses the instrument's contractual amount.")
            .keyword_only(),
        optional("domestic_notional", &Position::domestic_notional, products::number_kind,
                 "Domestic-leg amount of a cross-currency or FX product.")
            .default_doc("None (the instrument's own)")
            .getter("Domestic-leg amount; None uses the instrument's.")
            .keyword_only(),
        optional("foreign_notional", &Position::foreign_notional, products::number_kind,
                 "Foreign-leg amount of a cross-currency or FX product.")
            .default_doc("None (the instrument's own)")
            .getter("Foreign-leg amount; None uses the instrument's.")
            .keyword_only(),
        valued("num_contracts", &Position::num_contracts, products::number_kind,
               "Number of contracts of a futures position.")
            .getter("Number of futures contracts.")
            .keyword_only(),
        optional("pricing_anchor", &Position::pricing_anchor, anchor_kind,
                 "Market observable a bond is priced to, as {\"ZSpread\": 0.005} or {\"CleanPrice\": 99.5}; a bond "
                 "trade needs one to be valued or netted.")
            .default_doc("None (no anchor; other products read none)")
            .getter("The bond's pricing anchor, or None.")
            .keyword_only(),
        optional("settlement_date", &Position::settlement_date, products::date_kind, "Bond settlement date.")
            .default_doc("None (the evaluation date)")
            .getter("Bond settlement date; None settles on the evaluation date.")
            .keyword_only(),
        optional("spread_day_counter", &Position::spread_day_counter, products::day_counter_kind,
                 "Day count of a bond's spread.")
            .default_doc("None (the pricer's own)")
            .getter("Day count of a bond's spread, or None.")
            .keyword_only(),
    },
    TableExtras<Position>()
        .summary_first()
        .check_after("num_contracts", &check_amounts)
        .example(">>> import jorvane as jv\n"
                 ">>> swap = jv.Swap(\"IRS\", \"2024-06-03\", \"2029-06-03\", 1e6, 0.042, \"USD\", \"SOFR\")\n"
                 ">>> trade = jv.Trade(swap, \"2024-06-03\", \"PayShort\", notional=5e6)\n"
                 ">>> trade.side, trade.notional\n"
                 "(Side.PayShort, 5000000.0)")};

// Always a plain Trade, also from a subclass instance.
PyResult<Ref> with_pricing_anchor(const Position& p, const Args& args) {
  // Read before the copy is made, so an anchor that cannot be converted returns its error with no
  // new trade built.
  const instruments::BondPricingAnchor anchor = JV_TRY(extract_bond_pricing_anchor(args["anchor"]));
  // The values are matched by position, so their order must follow Position's own. The notionals
  // share a type, and swapping two of them would still compile. A field added to Position has to
  // be added here as well, or the new trade loses it. The instrument is shared with the original
  // trade, not duplicated.
  Position copy{p.instrument.clone(), p.trade_date,        p.side,          p.notional,
                p.domestic_notional,  p.foreign_notional,  p.num_contracts, anchor,
                p.settlement_date,    p.spread_day_counter};
  // Built from the Position alone, so attributes that a Python subclass keeps on its instance do
  // not come along.
  return new_instance(std::move(copy));
}

PyResult<std::string> trade_repr(const Position& p) {
  // Runs the instrument's own __repr__, which may be Python code; if it raises, repr of the trade
  // fails with that error and no placeholder is put in.
  Ref text = JV_TRY(own(PyObject_Repr(p.instrument.get())));
  // The view points into the text held by the Ref above, so that Ref must live until the
  // formatting is done.
  const std::string_view instrument = JV_TRY(utf8(text.get()));
  // Shows only the instrument, date and side. Two trades that differ in their amounts, anchor or
  // settlement date can therefore print the same text, so the repr does not serve as a key or an
  // equality test.
  return fmt::format("Trade(instrument={}, trade_date='{}', side={})", instrument, p.trade_date.to_string(),
                     core::name(p.side));
}

// The instrument's own repr may fail, so the repr is not the table's.
const Registered trade_class =
    fields_class(trade_fields)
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
