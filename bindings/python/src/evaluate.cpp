// The evaluate road of the PricingContext: a Python pricer registered for the
// trade's class wins; otherwise the trade's instrument is matched against the
// built-in product classes in a fixed order and valued by the library pricer
// of its row.
#include <fmt/format.h>

#include <memory>
#include <span>
#include <vector>

#include "ad/tape.hpp"
#include "context.hpp"
#include "conv.hpp"
#include "core/collateral.hpp"
#include "pricers/cashflows/discountedcashflowpricer.hpp"
#include "products/frame.hpp"
#include "products/swap.hpp"
#include "registry.hpp"
#include "results.hpp"
#include "toolkit/classes.hpp"

namespace jorvane::py {

namespace {

using Requests = std::span<const core::Request>;

// One row of the native dispatch: the product class it matches (a Python
// subclass included) and its valuation.
struct NativeRow {
  bool (*matches)(PyObject* instrument);
  PyResult<core::EvaluationResults> (*evaluate)(PyObject* instrument, const Position& trade, Requests requests,
                                                const ContextState& context);
};

std::unique_ptr<core::DiscountPolicy> csa_policy(const ContextState& context) {
  return std::make_unique<core::SingleCurveCSADiscountPolicy>(context.library.csa_policy());
}

// A row without a pricer configuration: the hook's library trade, valued by
// the discounted-cashflow pricer under the CSA policy.
template <class Terms>
PyResult<core::EvaluationResults> csa_cashflow_row(PyObject* instrument, const Position& trade, Requests requests,
                                                   const ContextState& context) {
  const Terms terms = JV_TRY(products::extract<Terms>(instrument));
  auto library_trade = JV_TRY(products::build_trade_dual(terms, trade));
  pricers::cashflows::DiscountedCashflowPricer<decltype(library_trade)> pricer;
  pricer.set_discount_policy(csa_policy(context));
  auto results = pricer.evaluate(library_trade, requests, context.library);
  if (!results) return std::unexpected(conv::jv_err(std::move(results).error()));
  return std::move(*results);
}

// Match order: the first class the instrument is an instance of wins.
constexpr NativeRow native_rows[] = {
    {&products::is_product<products::SwapTerms>, &csa_cashflow_row<products::SwapTerms>},
};

PyResult<Ref> evaluate_natively(PyObject* trade_object, Requests requests, const ContextState& context) {
  ad::Tape<ad::Fwd2>::stop_recording_fwd();
  const Position* trade = JV_TRY(bound_instance_of<Position>(trade_object));
  if (trade == nullptr) {
    return std::unexpected(
        PendingError::type_error("native pricing requires Trade(instrument, trade_date, side), not a bare instrument"));
  }
  Borrow trade_access = JV_TRY(Borrow::take(trade_object, Borrow::Kind::Shared, "Trade"));
  PyObject* instrument = trade->instrument.get();
  for (const NativeRow& row : native_rows) {
    if (!row.matches(instrument)) continue;
    const core::EvaluationResults results = JV_TRY(row.evaluate(instrument, *trade, requests, context));
    return results_from_jv(results);
  }
  const std::string name = JV_TRY(type_name(instrument));
  return std::unexpected(JorvaneError::new_err(fmt::format(
      "no native pricer for instrument type '{}'; call context.register_pricer(TradeType, pricer)", name)));
}

}  // namespace

PyResult<Ref> evaluate_in_context(PyObject* self, const Args& args) {
  PyObject* trade = args["trade"];
  Borrow access = JV_TRY(Borrow::take(self, Borrow::Kind::Shared, "PricingContext"));
  const ContextState& context = detail::payload_of<ContextState>(self);
  Ref items = JV_TRY(requests_arg(args));
  JV_CHECK(context.require_initialized());
  const std::vector<core::Request> requests = JV_TRY(convert_requests(items));
  Ref pricer = JV_TRY(context.registry.resolve(trade));
  if (pricer) {
    // Given up first: the pricer may call back into the context, registrations included.
    access.release();
    return call_pricer(pricer.get(), trade, requests, self);
  }
  return evaluate_natively(trade, requests, context);
}

}  // namespace jorvane::py
