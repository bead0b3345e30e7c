// The evaluate road of the PricingContext: a Python pricer registered for the
// trade's class wins; otherwise the trade's instrument is matched against the
// built-in product classes in a fixed order and valued by the library pricer
// of its row. The rows carry the classes' XVA claims hooks too.
#include <fmt/format.h>

#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ad/tape.hpp"
#include "context.hpp"
#include "conv.hpp"
#include "core/collateral.hpp"
#include "pricers/cashflows/discountedcashflowpricer.hpp"
#include "pricers/credit/cdspricer.hpp"
#include "pricers/equity/blackeuropeanoptionpricer.hpp"
#include "pricers/equity/equityforwardpricer.hpp"
#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"
#include "pricers/fixedincome/bondpricer.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"
#include "pricers/fx/fxeuropeanoptionpricer.hpp"
#include "pricers/fx/fxforwardpricer.hpp"
#include "pricers/rates/closedformblackcapletpricer.hpp"
#include "pricers/rates/closedformblackcappricer.hpp"
#include "pricers/rates/closedformhullwhiteswaptionpricer.hpp"
#include "pricers/rates/ratefuturespricer.hpp"
#include "products/bonds.hpp"
#include "products/caps.hpp"
#include "products/convert.hpp"
#include "products/creditdefaultswap.hpp"
#include "products/equity.hpp"
#include "productrows.hpp"
#include "products/frame.hpp"
#include "products/fx.hpp"
#include "products/ratefutures.hpp"
#include "products/rates.hpp"
#include "products/swap.hpp"
#include "products/swaption.hpp"
#include "registry.hpp"
#include "results.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/entry.hpp"

namespace jorvane::py {

namespace {

using Requests = std::span<const core::Request>;
using NativeRoad = PyResult<core::EvaluationResults> (*)(PyObject* instrument, const Position& trade,
                                                         Requests requests, const ContextState& context);

// The product's contingent claims, from a copy of its terms.
template <class Terms>
PyResult<Claims> claims_of(PyObject* instrument, const Position& trade) {
  return products::claims(JV_TRY(products::extract<Terms>(instrument)), trade);
}

template <class Terms>
PyResult<ClaimsBound> most_claims_of(PyObject* instrument) {
  const Terms terms = JV_TRY(products::extract<Terms>(instrument));
  return ClaimsBound{JV_TRY(products::most_claims(terms)), terms.maturity_date};
}

// Whether a netting set takes the product, through its claims hooks.
enum class Netting : bool { No, Yes };
constexpr Netting netted = Netting::Yes;

template <class Terms, Netting N>
constexpr auto claims_hook() -> PyResult<Claims> (*)(PyObject*, const Position&) {
  if constexpr (N == Netting::Yes) {
    return &claims_of<Terms>;
  } else {
    return nullptr;
  }
}

template <class Terms, Netting N>
constexpr auto most_claims_hook() -> PyResult<ClaimsBound> (*)(PyObject*) {
  if constexpr (N == Netting::Yes) {
    return &most_claims_of<Terms>;
  } else {
    return nullptr;
  }
}

template <class Terms, NativeRoad Road, Netting N = Netting::No>
constexpr ProductRow product{&detail::ClassOf<Terms>::decl, &products::is_product<Terms>, Road,
                             claims_hook<Terms, N>(), most_claims_hook<Terms, N>()};

std::unique_ptr<core::DiscountPolicy> csa_discount_policy(const ContextState& context) {
  return std::make_unique<core::SingleCurveCSADiscountPolicy>(context.library.csa_policy());
}

// The context's own fixed-income policy when it was given one (its flag
// wins), else the row's flag with the CSA index as the risk-free index of
// the CSA currency.
std::unique_ptr<core::DiscountPolicy> fixed_income_policy(const ContextState& context, bool prefer_instrument_index) {
  if (context.fixed_income_policy) {
    return std::make_unique<core::FixedIncomeDiscountPolicy>(context.fixed_income_policy->build());
  }
  const core::SingleCurveCSADiscountPolicy csa = context.library.csa_policy();
  return std::make_unique<core::FixedIncomeDiscountPolicy>(
      core::FixedIncomeDiscountPolicy(prefer_instrument_index)
          .with_risk_free_index(csa.collateral_currency(), csa.collateral_index()));
}

std::unique_ptr<core::DiscountPolicy> preferring_fixed_income_policy(const ContextState& context) {
  return fixed_income_policy(context, true);
}

template <class Pricer, class Trade>
PyResult<core::EvaluationResults> run(Pricer& pricer, const Trade& trade, Requests requests,
                                      const ContextState& context) {
  auto results = pricer.evaluate(trade, requests, context.library);
  if (!results) return std::unexpected(conv::jv_err(std::move(results).error()));
  return std::move(*results);
}

// A row without a pricer configuration: the hook's library trade in
// differentiable numbers, valued under the row's policy by `Pricer`, by
// default the discounted-cashflow pricer of that trade.
template <class Terms, auto Policy, class Pricer = void>
PyResult<core::EvaluationResults> cashflow_row(PyObject* instrument, const Position& trade, Requests requests,
                                               const ContextState& context) {
  using LibraryTrade =
      std::remove_cvref_t<decltype(*products::build_trade_dual(std::declval<const Terms&>(), trade))>;
  auto build = [&]() -> PyResult<LibraryTrade> {
    return products::build_trade_dual(JV_TRY(products::extract<Terms>(instrument)), trade);
  };
  if constexpr (std::is_void_v<Pricer>) {
    // The fixings stay in the evaluation: the kept trade is valued as it is.
    const std::shared_ptr<const LibraryTrade> kept =
        JV_TRY(trade.library_trade.template kept_or_build<LibraryTrade>(build));
    pricers::cashflows::DiscountedCashflowPricer<LibraryTrade> pricer;
    pricer.set_coupon_fixings(pricers::cashflows::CouponFixings::Apart);
    pricer.set_discount_policy(Policy(context));
    return run(pricer, *kept, requests, context);
  } else {
    auto library_trade = JV_TRY(trade.library_trade.template copy_or_build<LibraryTrade>(build));
    Pricer pricer;
    pricer.set_discount_policy(Policy(context));
    return run(pricer, library_trade, requests, context);
  }
}

template <class Terms, Netting N = Netting::No>
constexpr ProductRow csa_cashflow = product<Terms, &cashflow_row<Terms, &csa_discount_policy>, N>;
template <class Terms, Netting N = Netting::No>
constexpr ProductRow fixed_income_cashflow = product<Terms, &cashflow_row<Terms, &preferring_fixed_income_policy>, N>;

// A row of a closed-form pricer without configuration: the hook's library
// trade in plain numbers under the row's policy, or none (null).
template <class Terms, class Pricer, auto Policy>
PyResult<core::EvaluationResults> closed_form_row(PyObject* instrument, const Position& trade, Requests requests,
                                                  const ContextState& context) {
  const Terms terms = JV_TRY(products::extract<Terms>(instrument));
  auto library_trade = JV_TRY(products::build_trade(terms, trade));
  Pricer pricer;
  if constexpr (Policy != nullptr) pricer.set_discount_policy(Policy(context));
  return run(pricer, library_trade, requests, context);
}

template <class Terms, class Pricer>
constexpr ProductRow csa_closed_form = product<Terms, &closed_form_row<Terms, Pricer, &csa_discount_policy>>;

// The pricer comes from the configuration, so a missing one is reported
// before the trade is built; only HullWhiteClosedForm makes a pricer.
PyResult<core::EvaluationResults> swaption_row(PyObject* instrument, const Position& trade, Requests requests,
                                               const ContextState& context) {
  const auto terms = JV_TRY(products::extract<products::EuropeanSwaptionTerms>(instrument));
  const core::PricerConfiguration* configuration =
      context.library.pricer_configuration(core::InstrumentType::EuropeanSwaption);
  if (configuration == nullptr) {
    return std::unexpected(JorvaneError::new_err("EuropeanSwaption requires a pricer configuration"));
  }
  auto pricer = JV_TRY(products::built(
      pricers::ClosedFormHullWhiteSwaptionPricer::from_configuration(*configuration, terms.market_index)));
  pricer.set_discount_policy(csa_discount_policy(context));
  auto library_trade = JV_TRY(products::build_trade_dual(terms, trade));
  return run(pricer, library_trade, requests, context);
}

// The bond engine is the one the SteppedCouponBond pricer configuration
// names, even for a bond without calls; it reads its grids and model from
// that configuration itself.
PyResult<core::EvaluationResults> stepped_coupon_bond_row(PyObject* instrument, const Position& trade,
                                                          Requests requests, const ContextState& context) {
  const auto terms = JV_TRY(products::extract<products::SteppedCouponBondTerms>(instrument));
  auto library_trade = JV_TRY(products::build_trade_dual(terms, trade));
  const core::PricerConfiguration* configuration =
      context.library.pricer_configuration(core::InstrumentType::SteppedCouponBond);
  if (configuration == nullptr) {
    return std::unexpected(
        conv::jv_err(utils::JVError::not_found("SteppedCouponBond requires a pricer configuration")));
  }
  if (std::holds_alternative<core::PricerImplementation::BackwardFourierEvolution>(configuration->pricer.value)) {
    pricers::fixedincome::BackwardFourierEvolutionBondPricer pricer;
    pricer.set_discount_policy(fixed_income_policy(context, false));
    return run(pricer, library_trade, requests, context);
  }
  // Initialization admits only the two engines for this instrument type.
  pricers::fixedincome::TreeBasedBondPricer pricer;
  pricer.set_discount_policy(fixed_income_policy(context, false));
  return run(pricer, library_trade, requests, context);
}

constexpr ProductRow rows[] = {
    csa_cashflow<products::SwapTerms, netted>,
    csa_cashflow<products::CrossCurrencySwapTerms, netted>,
    csa_cashflow<products::BasisSwapTerms, netted>,
    csa_cashflow<products::FixFloatCrossCurrencySwapTerms, netted>,
    product<products::FixedRateBondTerms,
            &cashflow_row<products::FixedRateBondTerms, &preferring_fixed_income_policy,
                          pricers::fixedincome::BondPricer>,
            netted>,
    product<products::SteppedCouponBondTerms, &stepped_coupon_bond_row>,
    fixed_income_cashflow<products::FloatingRateNoteTerms, netted>,
    fixed_income_cashflow<products::FixedRateDepositTerms, netted>,
    csa_closed_form<products::FxForwardTerms, pricers::FxForwardPricer>,
    csa_closed_form<products::FxOptionTerms, pricers::FxEuropeanOptionPricer>,
    csa_closed_form<products::EquityForwardTerms, pricers::EquityForwardPricer>,
    product<products::EuropeanSwaptionTerms, &swaption_row>,
    csa_closed_form<products::EquityOptionTerms, pricers::BlackEuropeanOptionPricer>,
    csa_closed_form<products::CreditDefaultSwapTerms, pricers::CdsPricer>,
    csa_closed_form<products::CapFloorTerms, pricers::ClosedFormBlackCapPricer>,
    csa_closed_form<products::CapletFloorletTerms, pricers::ClosedFormBlackCapletPricer>,
    // Futures are priced off their index curve alone: no discount policy.
    product<products::RateFuturesTerms,
            &closed_form_row<products::RateFuturesTerms, pricers::RateFuturesPricer, nullptr>>,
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
  if (const ProductRow* row = product_row(instrument)) {
    const core::EvaluationResults results = JV_TRY(row->evaluate(instrument, *trade, requests, context));
    return results_from_jv(results);
  }
  const std::string name = JV_TRY(type_name(instrument));
  return std::unexpected(JorvaneError::new_err(fmt::format(
      "no native pricer for instrument type '{}'; call context.register_pricer(TradeType, pricer)", name)));
}

}  // namespace

std::span<const ProductRow> product_rows() { return rows; }

const ProductRow* product_row(PyObject* instrument) {
  for (const ProductRow& row : rows) {
    if (row.matches(instrument)) return &row;
  }
  return nullptr;
}

PyResult<Ref> evaluate_in_context(PyObject* self, const Args& args) {
  Entry entry = JV_TRY(Entry::enter());  // a registered pricer may evaluate again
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
