#include "creditdefaultswap.hpp"

#include <fmt/format.h>

#include "../conv.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py::products {

PyResult<instruments::CdsTrade> build_trade(const CreditDefaultSwapTerms& terms, const Position& trade) {
  auto cds = JV_TRY(built(instruments::CreditDefaultSwap::make(
      terms.identifier, terms.credit_index, terms.discount_index, terms.currency, terms.start_date,
      terms.maturity_date, terms.spread, terms.recovery, terms.premium_frequency, terms.day_counter)));
  return instruments::CdsTrade{std::move(cds), trade.notional.value_or(1.0), trade.trade_date, trade.side};
}

namespace {

// Any other index names the reference entity by its text form.
indices::MarketIndex as_credit(indices::MarketIndex index) {
  if (index.kind() == indices::MarketIndex::Kind::Credit) return index;
  return indices::MarketIndex::credit(index.to_string());
}

PyResult<WithBase<InstrumentBase, CreditDefaultSwapTerms>> cds_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double spread = JV_TRY(number_arg(args, "spread"));
  const double recovery = JV_TRY(number_arg_or(args, "recovery", 0.4));
  indices::MarketIndex credit_index = as_credit(JV_TRY(conv::extract_market_index(args["credit_index"])));
  indices::MarketIndex discount_index = JV_TRY(conv::extract_market_index(args["discount_index"]));
  const currencies::Currency currency = JV_TRY(conv::extract_currency(args["currency"]));
  const time::Date start_date = JV_TRY(conv::extract_date(args["start_date"]));
  CreditDefaultSwapTerms t{.identifier = std::move(identifier),
                           .start_date = start_date,
                           .maturity_date = JV_TRY(conv::extract_date(args["maturity_date"])),
                           .spread = spread,
                           .currency = currency,
                           .credit_index = std::move(credit_index),
                           .discount_index = std::move(discount_index),
                           .recovery = recovery};
  JV_CHECK(convert_if_given(args, "premium_frequency", t.premium_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "day_counter", t.day_counter, conv::extract_day_counter));
  return parts(std::move(t));
}

std::string cds_repr(const CreditDefaultSwapTerms& t) {
  return fmt::format("CreditDefaultSwap(identifier='{}', start_date='{}', maturity_date='{}', spread={})",
                     t.identifier, t.start_date.to_string(), t.maturity_date.to_string(), utils::fixed_text(t.spread));
}

const Registered cds_class =
    product_class<CreditDefaultSwapTerms>("CreditDefaultSwap", "A single-name credit default swap.",
                                          "CreditDefaultSwapPy")
        .constructor<&cds_new>(
            "CreditDefaultSwap(identifier, start_date, maturity_date, spread, currency, credit_index, discount_index, "
            "recovery=0.4, premium_frequency=None, day_counter=None)")
        .repr<&cds_repr>();

}  // namespace
}  // namespace jorvane::py::products
