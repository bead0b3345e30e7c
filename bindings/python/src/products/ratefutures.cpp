#include "ratefutures.hpp"

#include <fmt/format.h>

#include "../conv.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "instruments/rates/makeratefutures.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py::products {

PyResult<instruments::RateFuturesTrade> build_trade(const RateFuturesTerms& terms, const Position& trade) {
  instruments::MakeRateFutures make;
  make.with_identifier(terms.identifier)
      .with_market_index(terms.market_index)
      .with_start_date(terms.start_date)
      .with_end_date(terms.end_date)
      .with_futures_price(terms.futures_price);
  if (terms.contract_size) make.with_contract_size(*terms.contract_size);
  auto futures = JV_TRY(built(std::move(make).build()));
  return instruments::RateFuturesTrade{std::move(futures), trade.num_contracts, trade.trade_date, trade.side};
}

namespace {

PyResult<WithBase<InstrumentBase, RateFuturesTerms>> rate_futures_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double futures_price = JV_TRY(number_arg(args, "futures_price"));
  const std::optional<double> contract_size = JV_TRY(optional_number_arg(args, "contract_size"));
  indices::MarketIndex market_index = JV_TRY(conv::extract_market_index(args["market_index"]));
  const time::Date start_date = JV_TRY(conv::extract_date(args["start_date"]));
  return parts(RateFuturesTerms{.identifier = std::move(identifier),
                                .start_date = start_date,
                                .end_date = JV_TRY(conv::extract_date(args["end_date"])),
                                .futures_price = futures_price,
                                .market_index = std::move(market_index),
                                .contract_size = contract_size});
}

std::string rate_futures_repr(const RateFuturesTerms& t) {
  return fmt::format("RateFutures(identifier='{}', start_date='{}', end_date='{}', futures_price={})", t.identifier,
                     t.start_date.to_string(), t.end_date.to_string(), utils::fixed_text(t.futures_price));
}

const Registered rate_futures_class =
    product_class<RateFuturesTerms>("RateFutures", "An exchange-traded interest-rate futures position.",
                                    "RateFuturesPy")
        .constructor<&rate_futures_new>(
            "RateFutures(identifier, start_date, end_date, futures_price, market_index, contract_size=None)")
        .repr<&rate_futures_repr>();

}  // namespace
}  // namespace jorvane::py::products
