/*
 * Turns the converted terms of a rate future into a library trade and registers the Python class
 * that holds them. The field table ties each Python argument to a member of the terms, and
 * build_trade later reads those members into the library builder. The terms carry no size: the
 * number of contracts, the trade date and the side come from the position.
 */
#include "ratefutures.hpp"

#include "convert.hpp"
#include "frame.hpp"
#include "instruments/rates/makeratefutures.hpp"

namespace jorvane::py::products {

PyResult<instruments::RateFuturesTrade> build_trade(const RateFuturesTerms& terms, const Position& trade) {
  instruments::MakeRateFutures make;
  make.with_identifier(terms.identifier)
      .with_market_index(terms.market_index)
      .with_start_date(terms.start_date)
      .with_end_date(terms.end_date)
      .with_futures_price(terms.futures_price);
  // Left unset, the setter is skipped and the builder's own size stands. The "2500" in the table
  // below is documentation text and sets nothing.
  if (terms.contract_size) make.with_contract_size(*terms.contract_size);
  auto futures = JV_TRY(built(std::move(make).build(), terms.identifier));
  return instruments::RateFuturesTrade{std::move(futures), trade.num_contracts, trade.trade_date, trade.side};
}

namespace {

using RF = RateFuturesTerms;

// In the example a price of 96 stands for a rate of 100 - 96 = 4 percent.
const FieldTable<RF> rate_futures_fields{
    "RateFutures",
    "An exchange-traded interest-rate futures position.",
    {
        identifier_field<RF>().shown(),
        field("start_date", &RF::start_date, date_kind, "First date of the rate's accrual period.").shown(),
        field("end_date", &RF::end_date, date_kind, "Last date of the rate's accrual period.").shown(),
        field("futures_price", &RF::futures_price, amount_kind, "Traded price, 100 less the rate in percent.").shown(),
        // The index before the dates.
        field("market_index", &RF::market_index, market_index_kind, "Rate index the contract settles on.").step(1),
        optional("contract_size", &RF::contract_size, number_kind, "Value of one price point per contract.")
            .default_doc("2500"),
    },
    TableExtras<RF>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.RateFutures(\"SR3-H8\", \"2028-03-15\", \"2028-06-21\", 96.0, \"SOFR\")\n"
        "RateFutures(identifier='SR3-H8', start_date='2028-03-15', end_date='2028-06-21', futures_price=96)")};

// Has to follow the table, since objects at namespace scope are initialised in the order they are
// defined.
const Registered rate_futures_class = product_class(rate_futures_fields, "RateFuturesPy");

}  // namespace
}  // namespace jorvane::py::products
