/*
 * Reads the terms of a single-name credit default swap from Python and turns them into a library
 * trade. The field table describes the constructor's arguments, and build_trade later joins the
 * stored terms with a position's notional, trade date and side. The credit index is brought to the
 * credit kind while it is read, so build_trade can hand it to the library unchanged.
 */
#include "creditdefaultswap.hpp"

#include "../conv.hpp"
#include "convert.hpp"
#include "frame.hpp"

namespace jorvane::py::products {

PyResult<instruments::CdsTrade> build_trade(const CreditDefaultSwapTerms& terms, const Position& trade) {
  // The identifier goes in twice: as a term of the swap, and to `built`, which names it in the
  // error if the library refuses the terms.
  auto cds = JV_TRY(built(instruments::CreditDefaultSwap::make(
      terms.identifier, terms.credit_index, terms.discount_index, terms.currency, terms.start_date,
      terms.maturity_date, terms.spread, terms.recovery, terms.premium_frequency, terms.day_counter),
      terms.identifier));
  // A position without a notional is taken as 1.0, so its results are per unit of notional.
  return instruments::CdsTrade{std::move(cds), trade.notional.value_or(1.0), trade.trade_date, trade.side};
}

namespace {

// Any other index names the reference entity by its text form.
indices::MarketIndex as_credit(indices::MarketIndex index) {
  // An index already of the credit kind is returned untouched, which keeps its own name instead of
  // replacing it with its text form.
  if (index.kind() == indices::MarketIndex::Kind::Credit) return index;
  return indices::MarketIndex::credit(index.to_string());
}

PyResult<indices::MarketIndex> read_credit_index(const Args& args, std::string_view name) {
  return as_credit(JV_TRY(conv::extract_market_index(args[name])));
}

// Only a reader is supplied, which is enough because the credit_index field has neither a getter
// nor a place in the repr.
constinit const FieldKind<indices::MarketIndex> credit_index_kind{"MarketIndex or str", &read_credit_index};

using CDS = CreditDefaultSwapTerms;

// Read in its own order: the indices, the currency, then the dates.
const FieldTable<CDS> cds_fields{
    "CreditDefaultSwap",
    "A single-name credit default swap.",
    {
        identifier_field<CDS>().shown(),
        field("start_date", &CDS::start_date, date_kind, "Protection start date.").shown().step(3),
        field("maturity_date", &CDS::maturity_date, date_kind, "Protection end date.").shown().step(3),
        field("spread", &CDS::spread, amount_kind, "Running premium, as a decimal a year (0.01 is 100 bp).")
            .shown(),
        field("currency", &CDS::currency, currency_kind, "Currency of the premium and protection legs."),
        field("credit_index", &CDS::credit_index, credit_index_kind,
              "The reference entity's credit curve; any other index names the entity by its text.")
            .step(1),
        field("discount_index", &CDS::discount_index, market_index_kind, "Index whose curve discounts both legs.")
            .step(1),
        valued("recovery", &CDS::recovery, number_kind, "Recovery rate on default, as a fraction of notional."),
        defaulted("premium_frequency", &CDS::premium_frequency, frequency_kind, "Premium payment frequency."),
        defaulted("day_counter", &CDS::day_counter, day_counter_kind, "Day count of the premium accrual."),
    },
    TableExtras<CDS>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.CreditDefaultSwap(\"CDS-5Y\", \"2027-01-04\", \"2032-01-04\", 0.01, \"USD\", "
        "jv.MarketIndex.credit(\"ACME\"), \"SOFR\")\n"
        "CreditDefaultSwap(identifier='CDS-5Y', start_date='2027-01-04', maturity_date='2032-01-04', "
        "spread=0.01)")};

const Registered cds_class = product_class(cds_fields, "CreditDefaultSwapPy");

}  // namespace
}  // namespace jorvane::py::products
