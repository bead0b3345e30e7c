/*
 * Turns the converted terms of a fixed-vs-floating swap into library trades, claims for the XVA
 * engine and a bound on the number of those claims, and registers the Python class. All three
 * start from swap_builder, so they see the same terms; they differ in number type and in where
 * notional and side come from. Trades and claims take these from the position, while the bound
 * uses the terms' notional and a fixed side.
 */
#include "swap.hpp"

#include "convert.hpp"
#include "frame.hpp"
#include "instruments/rates/makeswap.hpp"
#include "xva/claims/intocontingentclaims.hpp"
#include "xva/claims/mostclaims.hpp"

namespace jorvane::py::products {

namespace {

// The swap's builder on the notional and side a trade gives.
template <ad::Scalar S>
instruments::MakeSwap<S> swap_builder(const SwapTerms& terms, double notional, core::Side side) {
  instruments::MakeSwap<S> make;
  // The rate definition is filled by position: day counter, compounding, and the frequency at
  // which the rate compounds, which is separate from the two leg payment frequencies.
  make.with_identifier(terms.identifier)
      .with_fixed_rate(terms.fixed_rate)
      .with_rate_definition({terms.day_counter, terms.compounding, terms.rate_frequency})
      .with_notional(notional)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_currency(terms.currency)
      .with_market_index(terms.market_index)
      .with_fixed_leg_frequency(terms.fixed_leg_frequency)
      .with_floating_leg_frequency(terms.floating_leg_frequency)
      .with_side(side);
  // An absent spread skips the setter and leaves the builder's default in place.
  if (terms.spread) make.with_spread(*terms.spread);
  return make;
}

// One builder pass for both number types: valuation in Dual, claims in double.
template <ad::Scalar S>
PyResult<instruments::SwapTrade<S>> swap_trade(const SwapTerms& terms, const Position& trade) {
  // The trade's notional wins over the terms' where it has one, and the result goes to both the
  // builder and the trade so that they agree.
  const double notional = effective_notional(trade, terms.notional);
  auto swap = JV_TRY(built(swap_builder<S>(terms, notional, trade.side).build(), terms.identifier));
  return instruments::SwapTrade<S>{std::move(swap), notional, trade.trade_date, trade.side};
}

}  // namespace

PyResult<instruments::SwapTrade<ad::Dual>> build_trade_dual(const SwapTerms& terms, const Position& trade) {
  return swap_trade<ad::Dual>(terms, trade);
}

PyResult<std::vector<xva::ContingentClaim>> claims(const SwapTerms& terms, const Position& trade) {
  // The whole trade is handed over, not its legs with an identifier; the identifier reached the
  // swap through the builder.
  return built(xva::into_contingent_claims(JV_TRY(swap_trade<double>(terms, trade))));
}

// The counts do not depend on the notional or the side: the terms' own stand in.
PyResult<std::uint64_t> most_claims(const SwapTerms& terms) {
  return built(xva::most_claims(swap_builder<double>(terms, terms.notional, core::Side::LongReceive)),
               terms.identifier);
}

namespace {

using SW = SwapTerms;

// Rows follow the positional order of the example call. There, 0.04 on 1e6 makes the fixed leg
// worth about 40,000 a year before day count.
const FieldTable<SW> swap_fields{
    "Swap",
    "A vanilla fixed-vs-floating interest rate swap.",
    {
        identifier_field<SW>().shown(),
        field("start_date", &SW::start_date, date_kind, "First accrual date of both legs.").getter().shown(),
        field("maturity_date", &SW::maturity_date, date_kind, "Last accrual date of both legs.").getter().shown(),
        field("notional", &SW::notional, amount_kind, "Notional amount in the swap's currency.").getter().shown(),
        field("fixed_rate", &SW::fixed_rate, amount_kind, "Fixed rate as a decimal (0.04 is 4%).").getter().shown(),
        field("currency", &SW::currency, currency_kind, "Currency of both legs.").getter(),
        field("market_index", &SW::market_index, market_index_kind, "Index the floating leg pays, e.g. SOFR.").getter(),
        optional("spread", &SW::spread, amount_kind, "Spread added to the floating rate, as a decimal.")
            .default_doc("0 (no spread)"),
        defaulted("day_counter", &SW::day_counter, day_counter_kind, "Day count of the fixed rate."),
        defaulted("compounding", &SW::compounding, compounding_kind, "Compounding of the fixed rate."),
        defaulted("rate_frequency", &SW::rate_frequency, frequency_kind,
                  "Compounding frequency of the fixed rate (read when it compounds)."),
        defaulted("fixed_leg_frequency", &SW::fixed_leg_frequency, frequency_kind,
                  "Payment frequency of the fixed leg."),
        defaulted("floating_leg_frequency", &SW::floating_leg_frequency, frequency_kind,
                  "Payment frequency of the floating leg."),
    },
    TableExtras<SW>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.Swap(\"IRS-5Y\", \"2027-01-04\", \"2032-01-04\", 1e6, 0.04, \"USD\", \"SOFR\")\n"
        "Swap(identifier='IRS-5Y', start_date='2027-01-04', maturity_date='2032-01-04', notional=1000000, "
        "fixed_rate=0.04)")};

// Defined after swap_fields because it is initialised from that table.
const Registered swap_class = product_class(swap_fields);

}  // namespace
}  // namespace jorvane::py::products
