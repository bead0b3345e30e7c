// Construction checks forms and that strikes and notionals are finite; the
// cap's schedule and its dates are the builder's to judge when a trade is
// built, and a caplet's dates are taken as given.
#include "caps.hpp"

#include "convert.hpp"
#include "frame.hpp"
#include "instruments/rates/makecapfloor.hpp"

namespace jorvane::py::products {

// Builds the cap in plain numbers, without the Dual conversion the bonds go through, and asks for
// no pricing anchor. An error from the builder returns through JV_TRY before a trade is made.
PyResult<instruments::CapFloorTrade> build_trade(const CapFloorTerms& terms, const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  instruments::MakeCapFloor make;
  make.with_identifier(terms.identifier)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_strike(terms.strike)
      .with_notional(notional)
      .with_market_index(terms.market_index)
      .with_currency(terms.currency)
      .with_cap_floor_type(terms.cap_floor_type)
      .with_frequency(terms.frequency);
  auto cap = JV_TRY(built(std::move(make).build(), terms.identifier));
  // The instrument and the trade get the same effective notional. Passing terms.notional here
  // would make them disagree as soon as the trade brings its own.
  return instruments::CapFloorTrade{std::move(cap), notional, trade.trade_date, trade.side};
}

// The caplet's terms carry no notional, so the trade's is the only source: a trade of 1,000,000
// gives 1,000,000, and a trade without one is sized at 1.0, a single unit.
PyResult<instruments::CapletFloorletTrade> build_trade(const CapletFloorletTerms& terms, const Position& trade) {
  // The four dates go in by position (fixing, accrual start, accrual end, payment), so their order
  // is all that tells them apart. No builder stands in between to reject a mix-up.
  return instruments::CapletFloorletTrade{instruments::CapletFloorlet(terms.identifier, terms.fixing_date, terms.start_accrual_date,
                                      terms.end_accrual_date, terms.payment_date, terms.strike, terms.currency,
                                      terms.market_index, terms.payoff_type),
          trade.notional.value_or(1.0), trade.trade_date, trade.side};
}

namespace {

// ---- CapFloor ----

using CF = CapFloorTerms;

// The rows give the positional order, while step gives the order of reading, which decides which
// of several bad arguments is reported. A row without a step is read before one at step 3, and
// rows with equal steps keep their table order: market_index comes first, then currency, then
// cap_floor_type, although currency stands before market_index in the constructor. A bad index is
// thus reported ahead of a bad currency.
const FieldTable<CF> cap_floor_fields{
    "CapFloor",
    "An interest-rate cap or floor.",
    {
        identifier_field<CF>().shown(),
        field("start_date", &CF::start_date, date_kind, "First accrual date of the strip.").shown(),
        field("maturity_date", &CF::maturity_date, date_kind, "Last accrual date of the strip.").shown(),
        field("strike", &CF::strike, amount_kind, "Strike rate of every option, as a decimal (0.03 is 3%).").shown(),
        field("notional", &CF::notional, amount_kind, "Notional amount; a Trade's notional replaces it.").shown(),
        // The index before the currency, the type after it.
        field("currency", &CF::currency, currency_kind, "Currency of the payments.").step(3),
        field("market_index", &CF::market_index, market_index_kind, "Rate index the options are written on."),
        field("cap_floor_type", &CF::cap_floor_type, cap_floor_type_kind, "Cap or Floor.").step(3),
        defaulted("frequency", &CF::frequency, frequency_kind, "Frequency of the options (the index's fixings)."),
    },
    TableExtras<CF>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.CapFloor(\"CAP-5Y\", \"2027-01-04\", \"2032-01-04\", 0.03, 1e6, \"EUR\", \"EURIBOR6m\", "
        "\"Cap\", frequency=\"Semiannual\")\n"
        "CapFloor(identifier='CAP-5Y', start_date='2027-01-04', maturity_date='2032-01-04', strike=0.03, "
        "notional=1000000)")};

// The class order lists the table's name, CapFloor, and not the extra name CapFloorPy given here,
// so a renamed table needs its entry there changed as well.
const Registered cap_floor_class = product_class(cap_floor_fields, "CapFloorPy");

// ---- CapletFloorlet ----

using CL = CapletFloorletTerms;

// Read in its own order: the index, the currency, the dates and type, the strike last.
const FieldTable<CL> caplet_floorlet_fields{
    "CapletFloorlet",
    "A single caplet or floorlet.",
    {
        identifier_field<CL>().shown(),
        field("fixing_date", &CL::fixing_date, date_kind, "Date the index rate is fixed.").shown().step(3),
        field("start_accrual_date", &CL::start_accrual_date, date_kind, "First accrual date.").step(3),
        field("end_accrual_date", &CL::end_accrual_date, date_kind, "Last accrual date.").step(3),
        field("payment_date", &CL::payment_date, date_kind, "Date the payoff is paid.").step(3),
        field("strike", &CL::strike, strike_kind, "Strike rate as a decimal, or a Strike.").step(4),
        field("currency", &CL::currency, currency_kind, "Currency of the payoff."),
        field("market_index", &CL::market_index, market_index_kind, "Rate index the option is written on.").step(1),
        field("payoff_type", &CL::payoff_type, caplet_floorlet_type_kind, "Caplet, Floorlet or Straddle.").step(3),
    },
    TableExtras<CL>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.CapletFloorlet(\"CPL-1\", \"2027-07-02\", \"2027-07-06\", \"2028-01-06\", \"2028-01-06\", "
        "0.03, \"EUR\", \"EURIBOR6m\", \"Caplet\")\n"
        "CapletFloorlet(identifier='CPL-1', fixing_date='2027-07-02')")};

// In the caplet's table market_index has step 1, currency has none, the dates and payoff_type have
// 3 and strike has 4, so a bad strike is reported only once the others have been read. The class
// order knows this class as CapletFloorlet, the table's name.
const Registered caplet_floorlet_class = product_class(caplet_floorlet_fields, "CapletFloorletPy");

}  // namespace
}  // namespace jorvane::py::products
