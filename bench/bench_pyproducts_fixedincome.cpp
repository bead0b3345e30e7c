// The library side of the Python fixed-income product benchmark: the same
// market and trades as bench/python/bench_pyproducts_fixedincome.py, each
// valued by the pricer and discount policy its Python row uses. The
// built_and_valued rows also build the library trade for every valuation, as
// the Python row's hook does, so that their difference from the Python
// figure is the binding's own work (reading the terms, converting results).
// The "price" counter shows that both programs value the same trade.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bondmarket.hpp"
#include "core/pricing/pricingcontext.hpp"
#include "instruments/fixedincome/makefixedratebond.hpp"
#include "instruments/fixedincome/makefixedratedeposit.hpp"
#include "instruments/fixedincome/makefloatingratenote.hpp"
#include "instruments/fixedincome/makesteppedcouponbond.hpp"
#include "instruments/rates/makebasisswap.hpp"
#include "instruments/rates/makefixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/makefloatfloatcrosscurrencyswap.hpp"
#include "pricers/cashflows/discountedcashflowpricer.hpp"
#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"
#include "pricers/fixedincome/bondpricer.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"
#include "quotes/quote.hpp"

namespace {

using namespace jorvane;
using ad::Dual;
using core::Request;
using currencies::Currency;
using indices::MarketIndex;
using instruments::BondPricingAnchor;
using time::Date;
using time::DayCounter;
using time::Frequency;

// Every trade below uses this date as its start date and trade date, and the quote store is dated
// with it too, so nothing is seasoned and no past fixing has to be supplied.
const Date kRef(2024, 3, 15);
// Notional in the foreign or single currency. The trade builders also pass it to the trade
// wrapper, so a change here scales both places together.
constexpr double kN = 1e6;
// Dollars per euro, used twice: as the FX store's rate in context() and to size the dollar legs of
// the cross-currency swaps. With kN it gives 1,090,000 USD against 1,000,000 EUR, so both
// notionals are equal at this rate.
constexpr double kEurUsd = 1.09;

// Pillars as the Python program lists them.
struct Curve {
  // Text form of the curve's index. "COLL" is a marker that context() compares as text and
  // replaces with the EUR/USD collateral index; the other names go through MarketIndex::from_str
  // and must be spelled as it expects.
  const char* index;
  // Pairs of quote identifier and mid. Rates and spreads are decimals, so -0.0011 on a basis swap
  // is minus 11 basis points, while the FX forwards are outright dollar prices of one euro.
  std::vector<std::pair<const char*, double>> quotes;
};

// The table is a function-local static, filled on the first call and returned by reference; the
// identifiers are string literals, so the raw pointers stay valid for the whole run.
const std::vector<Curve>& curves() {
  // Some curves are quoted against others: the ESTR identifiers name SOFR, and the EURIBOR3m basis
  // swaps name EURIBOR6m. Changing a quote in one curve can therefore move prices that seem to
  // depend only on another.
  static const std::vector<Curve> all = {
      {"SOFR",
       {{"OIS_USD_SOFR_1M", 0.053}, {"OIS_USD_SOFR_6M", 0.052}, {"OIS_USD_SOFR_1Y", 0.050}, {"OIS_USD_SOFR_2Y", 0.046},
        {"OIS_USD_SOFR_5Y", 0.041}, {"OIS_USD_SOFR_10Y", 0.0395}, {"OIS_USD_SOFR_20Y", 0.0385},
        {"OIS_USD_SOFR_30Y", 0.038}}},
      {"COLL",
       {{"FxForward_EURUSD_6M_AnchorOutrightPrice", 1.0985}, {"FxForward_EURUSD_1Y_AnchorOutrightPrice", 1.106},
        {"FxForward_EURUSD_2Y_AnchorOutrightPrice", 1.118}, {"FxForward_EURUSD_5Y_AnchorOutrightPrice", 1.142},
        {"FxForward_EURUSD_10Y_AnchorOutrightPrice", 1.169}}},
      {"ESTR",
       {{"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_1Y", 0.0010},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_2Y", 0.0012},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_5Y", 0.0014},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_10Y", 0.0015}}},
      {"EURIBOR6m",
       {{"FixedRateDeposit_EUR_EURIBOR6m_6M", 0.0392}, {"Swap_EUR_EURIBOR6m_1Y_Annual_Semiannual", 0.0375},
        {"Swap_EUR_EURIBOR6m_2Y_Annual_Semiannual", 0.033}, {"Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual", 0.029},
        {"Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual", 0.0282}}},
      {"EURIBOR3m",
       {{"FixedRateDeposit_EUR_EURIBOR3m_3M", 0.0389},
        {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_1Y_Quarterly_Semiannual", -0.0011},
        {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_2Y_Quarterly_Semiannual", -0.0012},
        {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y_Quarterly_Semiannual", -0.0013}}},
  };
  return all;
}

// The Hull-White model and grids a Python configuration with only
// steps_per_year 48 gets.
core::PricerImplementation engine(bool fourier) {
  // Both engines get the same grid density, which keeps their rows comparable. At 48 steps a year,
  // the thirty years of the callable bond come to 1,440 steps.
  const core::TimeGridConfiguration time_grid{48};
  // The second brace is left empty, so the Fourier engine's other settings keep their defaults.
  if (fourier) return {core::PricerImplementation::BackwardFourierEvolution{time_grid, {}}};
  return {core::PricerImplementation::TreeBased{time_grid}};
}

// Holds two initialised contexts that differ only in the Hull-White engine of their pricer
// configuration. Callers get a reference to a shared constant object, so rows cannot disturb each
// other's market.
const core::PricingContext& context(bool fourier) {
  // The lambda's own parameter hides the outer one. That matters because both variants are built
  // whichever one the first caller asked for.
  auto make = [](bool fourier) {
    quotes::QuoteStore store(kRef);
    std::vector<rates::bootstrapping::CurveConfiguration> configurations;
    for (const Curve& curve : curves()) {
      // The test has to come before the index is made, since the collateral index is built from a
      // currency pair and not from the curve's name.
      const bool collateral = std::string(curve.index) == "COLL";
      rates::bootstrapping::CurveConfiguration c(collateral ? MarketIndex::collateral(Currency::EUR, Currency::USD)
                                                            : MarketIndex::from_str(curve.index));
      c.day_counter = DayCounter::Actual365;
      for (const auto& [id, mid] : curve.quotes) {
        // The same identifier goes into the curve configuration and, on the next line, into the
        // store. The configuration holds only names, so a quote missing from the store would leave
        // its curve without that pillar's value.
        c.quotes.emplace_back(id);
        // Only the first value of the quote is set, to the mid; the other two are left empty. The
        // identifier is split at underscores, so its fields must keep their order.
        store.add_quote(quotes::Quote{*quotes::QuoteDetails::parse(id, '_'), {mid, {}, {}}});
      }
      configurations.push_back(std::move(c));
    }
    quotes::FxStore fx;
    (void)fx.add_fx_rate(Currency::EUR, Currency::USD, Dual::constant(kEurUsd));
    // The stores and configurations are moved in, so the local objects must not be used after this
    // statement. The pricer configuration is the one part that depends on the fourier argument.
    core::PricingContext context = core::PricingContext()
                                       .with_quote_store(std::move(store))
                                       .with_fx_store(std::move(fx))
                                       .with_curve_configurations(std::move(configurations))
                                       .with_pricer_configurations({bench::hull_white_configuration(engine(fourier))});
    // Initialisation comes after all inputs are attached and before the context is shared as
    // const. A failure is thrown as an exception, which leaves the static below unset, so a later
    // call would try again.
    if (auto done = context.initialize(); !done) throw std::runtime_error(done.error().to_string());
    return context;
  };
  // Both contexts are built on the first call, whichever is requested. Since run() calls context()
  // ahead of its timing loop, this cost stays out of the measured time of the first row.
  static const core::PricingContext lattice = make(false), rollback = make(true);
  return fourier ? rollback : lattice;
}

// Turns a failed build into an exception carrying the library's message, so that the trade
// functions can be written as single expressions.
template <class T>
T built(utils::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
  // The result was taken by value, so its content can be moved out instead of copied.
  return *std::move(result);
}

// The policies of the Python rows: the CSA policy of the context, or the
// fixed-income one with its CSA index as the USD risk-free index.
std::unique_ptr<core::DiscountPolicy> csa() {
  // Each call makes a new policy because the pricer takes ownership of the pointer it is given.
  return std::make_unique<core::SingleCurveCSADiscountPolicy>(MarketIndex::Kind::SOFR, Currency::USD);
}
// The flag is handed to the policy's constructor unchanged. The note, deposit and fixed-rate bond
// rows pass true and the callable bond rows pass false, so the two groups are not valued under
// identical policies.
std::unique_ptr<core::DiscountPolicy> fixed_income(bool prefer) {
  return std::make_unique<core::FixedIncomeDiscountPolicy>(
      core::FixedIncomeDiscountPolicy(prefer).with_risk_free_index(Currency::USD, MarketIndex::Kind::SOFR));
}

// A trade built once, or built afresh for each valuation as the Python row's
// hook builds it from the product's terms.
enum class Build { Once, EachCall };

// Shared timing loop. The make argument is a callable, not a trade, so that the same code can
// either reuse one trade or rebuild it inside the timed region.
template <class Pricer, class MakeTrade>
void run(benchmark::State& state, Pricer& pricer, MakeTrade make, const std::vector<Request>& requests, Build build,
         bool fourier = false) {
  // Fetched before the loop, so that building the curves is not timed. The flag must match the
  // engine the pricer needs.
  const core::PricingContext& market = context(fourier);
  // Built even when each iteration makes its own trade. Bad terms therefore throw here, before any
  // timing starts.
  const auto once = make();
  // NaN marks a row that has no price: the first valuation failed, or the result carried none.
  double price = NAN;
  for (auto _ : state) {
    // In the EachCall case the temporary trade is built and destroyed within this statement, so
    // both costs are part of the measured time. The Once case measures the valuation alone.
    auto out =
        build == Build::Once ? pricer.evaluate(once, requests, market) : pricer.evaluate(make(), requests, market);
    // An error marks the row as skipped with its message, and the loop is left at once because
    // there is no result to read.
    if (!out) {
      state.SkipWithError(out.error().to_string().c_str());
      break;
    }
    price = out->price.value_or(NAN);
    // Keeps the optimiser from discarding a valuation whose result is otherwise barely used.
    benchmark::DoNotOptimize(out);
  }
  // Written once after the loop, so the counter shows the price of the last successful valuation
  // and costs nothing per iteration.
  state.counters["price"] = price;
}

template <class MakeTrade>
void cashflows(benchmark::State& state, MakeTrade make, std::unique_ptr<core::DiscountPolicy> policy,
               const std::vector<Request>& requests, Build build) {
  // The trade type is taken from the return type of make, which is not called here. One helper
  // thus serves every product that the discounted cashflow pricer can value.
  pricers::cashflows::DiscountedCashflowPricer<decltype(make())> pricer;
  pricer.set_discount_policy(std::move(policy));
  run(state, pricer, make, requests, build);
}

// Pays EURIBOR3m less 5 basis points quarterly and receives EURIBOR6m semiannually. Over the two
// years that is eight payments against four.
instruments::BasisSwapTrade basis_swap() {
  instruments::MakeBasisSwap<Dual> make;
  make.with_identifier("BS")
      .with_notional(kN)
      .with_start_date(kRef)
      .with_maturity_date(Date(2026, 3, 15))
      .with_currency(Currency::EUR)
      .with_pay_market_index(MarketIndex::Kind::EURIBOR3m)
      .with_receive_market_index(MarketIndex::Kind::EURIBOR6m)
      .with_pay_spread(-0.0005)
      .with_pay_leg_frequency(Frequency::Quarterly)
      .with_receive_leg_frequency(Frequency::Semiannual)
      .with_side(core::Side::LongReceive);
  // Size and side are given twice, to the swap's builder and to the trade around it. Keep the two
  // in step when changing either.
  return {built(std::move(make).build()), kN, kRef, core::Side::LongReceive};
}

// The domestic side is USD and the foreign side EUR. The 0.0014 spread on the domestic leg equals
// the five-year quote of the ESTR curve, which is also this swap's maturity.
instruments::FloatFloatCrossCurrencySwapTrade cross_currency_swap() {
  instruments::MakeFloatFloatCrossCurrencySwap<Dual> make;
  make.with_identifier("XC")
      .with_domestic_notional(kEurUsd * kN)
      .with_foreign_notional(kN)
      .with_domestic_spread(0.0014)
      .with_foreign_spread(0.0)
      .with_start_date(kRef)
      .with_maturity_date(Date(2029, 3, 15))
      .with_domestic_currency(Currency::USD)
      .with_foreign_currency(Currency::EUR)
      .with_domestic_market_index(MarketIndex::Kind::SOFR)
      .with_foreign_market_index(MarketIndex::Kind::ESTR)
      .with_side(core::Side::LongReceive)
      .with_domestic_leg_frequency(Frequency::Quarterly)
      .with_foreign_leg_frequency(Frequency::Quarterly);
  // The domestic notional comes first, then the foreign one. Both are plain doubles, so swapping
  // them would compile without complaint.
  return {built(std::move(make).build()), kEurUsd * kN, kN, kRef, core::Side::LongReceive};
}

// The fixed dollar leg pays semiannually at 4.2% and the ESTR leg quarterly, giving six and twelve
// periods over the three years.
instruments::FixFloatCrossCurrencySwapTrade fix_float_swap() {
  instruments::MakeFixFloatCrossCurrencySwap<Dual> make;
  make.with_identifier("FF")
      .with_domestic_notional(kEurUsd * kN)
      .with_foreign_notional(kN)
      .with_fixed_rate(0.042)
      .with_spread(0.0)
      .with_rate_definition({DayCounter::Actual360, rates::Compounding::Simple, Frequency::Annual})
      .with_start_date(kRef)
      .with_maturity_date(Date(2027, 3, 15))
      .with_domestic_currency(Currency::USD)
      .with_foreign_currency(Currency::EUR)
      .with_floating_index(MarketIndex::Kind::ESTR)
      .with_side(core::Side::LongReceive)
      .with_domestic_leg_frequency(Frequency::Semiannual)
      .with_foreign_leg_frequency(Frequency::Quarterly);
  return {built(std::move(make).build()), kEurUsd * kN, kN, kRef, core::Side::LongReceive};
}

// Five years of quarterly SOFR coupons plus 20 basis points, so twenty payments and one repayment
// at the end.
instruments::FloatingRateNoteTrade<Dual> floating_rate_note() {
  instruments::MakeFloatingRateNote<Dual> make;
  make.with_identifier("FRN")
      .with_spread(0.002)
      .with_notional(kN)
      .with_start_date(kRef)
      .with_maturity_date(Date(2029, 3, 15))
      .with_forward_index(MarketIndex::Kind::SOFR)
      .with_currency(Currency::USD)
      .with_side(core::Side::LongReceive)
      .with_payment_frequency(Frequency::Quarterly)
      .with_payment_structure(instruments::PaymentStructure::Bullet);
  return {built(std::move(make).build()), kN, kRef, core::Side::LongReceive};
}

// Runs 184 days, from 15 March to 15 September 2024. Simple interest on Actual/360 is 1,000,000 x
// 0.04 x 184 / 360, about 20,444 EUR. The deposit names its own discount index, since
// fixed_income() registers a risk-free index for USD only.
instruments::FixedRateDepositTrade<Dual> deposit() {
  instruments::MakeFixedRateDeposit<Dual> make;
  make.with_identifier("DEP")
      .with_rate(0.04)
      .with_notional(kN)
      .with_rate_definition({DayCounter::Actual360, rates::Compounding::Simple, Frequency::Annual})
      .with_start_date(kRef)
      .with_maturity_date(Date(2024, 9, 15))
      .with_currency(Currency::EUR)
      .with_side(core::Side::LongReceive)
      .with_discount_index(MarketIndex::Kind::EURIBOR6m);
  return {built(std::move(make).build()), kN, kRef, core::Side::LongReceive};
}

// Shared by both bond trades, which differ only in the anchor that fixes what the valuation starts
// from. The two optional entries are left unset.
instruments::BondPosition position(BondPricingAnchor anchor) {
  return {anchor, kN, kRef, std::nullopt, core::Side::LongReceive, std::nullopt};
}

// Five annual coupons of 45,000 USD on 30/360, where each full year counts as exactly one.
instruments::FixedRateBondTrade<Dual> fixed_rate_bond() {
  instruments::MakeFixedRateBond<Dual> make;
  make.with_identifier("B")
      .with_start_date(kRef)
      .with_maturity_date(Date(2029, 3, 15))
      .with_rate(0.045)
      .with_notional(kN)
      .with_rate_definition({DayCounter::Thirty360, rates::Compounding::Compounded, Frequency::Annual})
      .with_currency(Currency::USD)
      .with_payment_frequency(Frequency::Annual)
      .with_payment_structure(instruments::PaymentStructure::Bullet);
  // The bond is valued from a z-spread of 20 basis points, not from a quoted price.
  return {built(std::move(make).build()), position(BondPricingAnchor::z_spread(0.002))};
}

// The trade function is passed by address, so cashflows() can deduce the trade type from it and
// call it as often as the build mode requires.
void BM_BasisSwap(benchmark::State& state, const std::vector<Request>& requests, Build build) {
  cashflows(state, &basis_swap, csa(), requests, build);
}

void BM_CrossCurrencySwap(benchmark::State& state, const std::vector<Request>& requests, Build build) {
  cashflows(state, &cross_currency_swap, csa(), requests, build);
}

void BM_FixFloatCrossCurrencySwap(benchmark::State& state, const std::vector<Request>& requests, Build build) {
  cashflows(state, &fix_float_swap, csa(), requests, build);
}

// Unlike the swaps above, this row and the deposit discount under the fixed-income policy.
void BM_FloatingRateNote(benchmark::State& state, const std::vector<Request>& requests, Build build) {
  cashflows(state, &floating_rate_note, fixed_income(true), requests, build);
}

void BM_FixedRateDeposit(benchmark::State& state, const std::vector<Request>& requests, Build build) {
  cashflows(state, &deposit, fixed_income(true), requests, build);
}

// The bond pricer is not a template on the trade type, so it is set up here and handed to run()
// directly, without cashflows().
void BM_FixedRateBond(benchmark::State& state, const std::vector<Request>& requests, Build build) {
  pricers::fixedincome::BondPricer pricer;
  pricer.set_discount_policy(fixed_income(true));
  run(state, pricer, &fixed_rate_bond, requests, build);
}

// 30Y 5% annual, callable at par every year after the fifth.
instruments::SteppedCouponBondTrade<Dual> callable_30y() {
  std::vector<instruments::CallScheduleEntry> calls;
  // Gives 25 call dates, from 15 March 2029 to 15 March 2053. The maturity year 2054 is left out
  // because the bond is redeemed then anyway.
  for (int year = 2029; year < 2054; ++year) calls.push_back({Date(year, 3, 15), std::nullopt, 100.0});
  // A coupon template as the Python Coupon.fixed(0.05) makes it; the bond's
  // day counter governs the accrual.
  const Date unset(1970, 1, 1);
  // The type is spelled out so that the fixed coupon converts to the general cashflow type the
  // builder's list holds. The three dates are placeholders for a template that belongs to no
  // particular period.
  const instruments::CashflowType<Dual> coupon = instruments::FixedRateCoupon<Dual>{
      rates::InterestRate<Dual>(Dual::constant(0.05), DayCounter::Actual365, rates::Compounding::Simple,
                                Frequency::Annual),
      1.0, unset, unset, unset};
  // One coupon and one notional percentage are given for the whole life, so neither the 5% rate
  // nor the outstanding notional steps in this trade.
  instruments::MakeSteppedCouponBond<Dual> make;
  make.with_identifier("SCB30")
      .with_units(100.0)
      .with_notional(kN)
      .with_start_date(kRef)
      .with_maturity_date(Date(2054, 3, 15))
      .with_payment_frequency(Frequency::Annual)
      .with_coupon_day_counter(DayCounter::Thirty360)
      .with_currency(Currency::USD)
      .with_coupons({coupon})
      .with_notional_percentages({1.0})
      .with_call_schedule(std::move(calls));
  // An option-adjusted spread of zero adds nothing to the model's discounting.
  return {built(std::move(make).build()), position(BondPricingAnchor::oas(0.0))};
}

// The pricer type and the fourier flag have to agree, because the flag picks the context whose
// configuration names the engine. Both callers below pair them explicitly.
template <class Engine>
void callable(benchmark::State& state, const std::vector<Request>& requests, bool fourier) {
  Engine pricer;
  pricer.set_discount_policy(fixed_income(false));
  // The trade is built once only, so these rows have no counterpart that measures the build.
  run(state, pricer, &callable_30y, requests, Build::Once, fourier);
}

void BM_Callable30YLattice(benchmark::State& state, const std::vector<Request>& requests) {
  callable<pricers::fixedincome::TreeBasedBondPricer>(state, requests, false);
}
void BM_Callable30YFourier(benchmark::State& state, const std::vector<Request>& requests) {
  callable<pricers::fixedincome::BackwardFourierEvolutionBondPricer>(state, requests, true);
}

// These lists need static storage: the capture macro refers to them from a function that runs
// after registration.
const std::vector<Request> kValue = {Request::Value};
const std::vector<Request> kSensitivities = {Request::Value, Request::Sensitivities};

// The library call on a built trade, with and without sensitivities, and the
// value with the trade built each time, as from Python.
#define JV_ROWS(function)                                                                                     \
  BENCHMARK_CAPTURE(function, value, kValue, Build::Once)->Unit(benchmark::kMicrosecond);                     \
  BENCHMARK_CAPTURE(function, sensitivities, kSensitivities, Build::Once)->Unit(benchmark::kMicrosecond);     \
  BENCHMARK_CAPTURE(function, built_and_valued, kValue, Build::EachCall)->Unit(benchmark::kMicrosecond)

// Registers three rows, named after the function with /value, /sensitivities and
// /built_and_valued. The macro leaves out its last semicolon, so each use supplies one.
JV_ROWS(BM_BasisSwap);
JV_ROWS(BM_CrossCurrencySwap);
JV_ROWS(BM_FixFloatCrossCurrencySwap);
JV_ROWS(BM_FloatingRateNote);
JV_ROWS(BM_FixedRateDeposit);
JV_ROWS(BM_FixedRateBond);
// The callable rows are registered by hand because their functions take no build mode, and they
// report in milliseconds where the others use microseconds.
BENCHMARK_CAPTURE(BM_Callable30YLattice, value, kValue)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Callable30YLattice, sensitivities, kSensitivities)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Callable30YFourier, value, kValue)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Callable30YFourier, sensitivities, kSensitivities)->Unit(benchmark::kMillisecond);

}  // namespace
