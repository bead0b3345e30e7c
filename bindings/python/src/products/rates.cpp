// BasisSwap, CrossCurrencySwap, FixFloatCrossCurrencySwap, FloatingRateNote
// and FixedRateDeposit: construction checks forms only, the library builders
// judge the terms when a trade is built.
#include "rates.hpp"

#include <array>
#include <span>
#include <string_view>

#include "convert.hpp"
#include "frame.hpp"
#include "instruments/fixedincome/makefixedratedeposit.hpp"
#include "instruments/fixedincome/makefloatingratenote.hpp"
#include "instruments/rates/makebasisswap.hpp"
#include "instruments/rates/makefixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/makefloatfloatcrosscurrencyswap.hpp"
#include "xva/claims/intocontingentclaims.hpp"
#include "xva/claims/mostclaims.hpp"

namespace jorvane::py::products {

namespace {

// The inputs both cross-currency builders share, on the leg notionals the trade carries.
template <class Make, class Terms>
void pass_cross_currency_terms(Make& make, const Terms& terms, double domestic, double foreign, core::Side side) {
  // Make can be either cross-currency builder: the template relies on nothing but these setter
  // names, so renaming one in a single builder stops this from compiling. The builder is filled in
  // place through the reference, and the caller then adds the rate terms that belong to its own
  // kind of swap.
  make.with_identifier(terms.identifier)
      .with_domestic_notional(domestic)
      .with_foreign_notional(foreign)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_domestic_currency(terms.domestic_currency)
      .with_foreign_currency(terms.foreign_currency)
      .with_side(side)
      .with_domestic_leg_frequency(terms.domestic_leg_frequency)
      .with_foreign_leg_frequency(terms.foreign_leg_frequency);
}

// Each product's builder on the notionals and side a trade gives: a trade
// builds it, and its claims are bounded from it.
template <ad::Scalar S>
instruments::MakeBasisSwap<S> basis_swap_builder(const BasisSwapTerms& terms, double notional, core::Side side) {
  // The builder is returned unbuilt because its two users part here: build_trade_dual calls
  // build() on it with S as Dual, while most_claims hands it over as it stands with S as double.
  instruments::MakeBasisSwap<S> make;
  make.with_notional(notional)
      .with_identifier(terms.identifier)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_currency(terms.currency)
      .with_pay_market_index(terms.pay_market_index)
      .with_receive_market_index(terms.receive_market_index)
      .with_pay_leg_frequency(terms.pay_leg_frequency)
      .with_receive_leg_frequency(terms.receive_leg_frequency)
      // The builder turns both legs around for a PayShort side; nothing signs them again.
      .with_side(side);
  // An unset spread is not turned into zero here: the setter is skipped and the builder's own
  // default stands. A spread given as 0.0 counts as set and is passed on.
  if (terms.pay_spread) make.with_pay_spread(*terms.pay_spread);
  if (terms.receive_spread) make.with_receive_spread(*terms.receive_spread);
  return make;
}

// The float-float overload. cross_currency_trade and cross_currency_most_claims pick between this
// and the fixed-float one by the type of the terms alone, so both must keep the same parameter
// order. The two notionals are plain doubles, and exchanging domestic and foreign would still
// compile.
template <ad::Scalar S>
instruments::MakeFloatFloatCrossCurrencySwap<S> cross_currency_builder(const CrossCurrencySwapTerms& terms,
                                                                       double domestic, double foreign,
                                                                       core::Side side) {
  instruments::MakeFloatFloatCrossCurrencySwap<S> make;
  pass_cross_currency_terms(make, terms, domestic, foreign, side);
  // These spreads are plain doubles, 0.0 unless set, so they are passed without a test, unlike the
  // optional spreads of the other two swaps.
  make.with_domestic_spread(terms.domestic_spread)
      .with_foreign_spread(terms.foreign_spread)
      .with_domestic_market_index(terms.domestic_market_index)
      .with_foreign_market_index(terms.foreign_market_index);
  return make;
}

// The fixed-float overload. It takes one fixed rate with its definition and one floating index,
// where the float-float swap has an index and a spread for each leg.
template <ad::Scalar S>
instruments::MakeFixFloatCrossCurrencySwap<S> cross_currency_builder(const FixFloatCrossCurrencySwapTerms& terms,
                                                                     double domestic, double foreign, core::Side side) {
  instruments::MakeFixFloatCrossCurrencySwap<S> make;
  pass_cross_currency_terms(make, terms, domestic, foreign, side);
  // The braces fill the rate definition by position: day counter, compounding, frequency. That
  // frequency belongs to the rate, not to the payments; the leg frequencies were set by
  // pass_cross_currency_terms, so a rate can compound semiannually on a leg that pays quarterly.
  make.with_fixed_rate(terms.fixed_rate)
      .with_rate_definition({terms.day_counter, terms.compounding, terms.rate_frequency})
      .with_floating_index(terms.floating_index);
  if (terms.spread) make.with_spread(*terms.spread);
  return make;
}

// Shared by note_trade and most_claims, so the built note and the bound on its claims start from
// the same terms. A member added to FloatingRateNoteTerms has no effect on either until it is
// passed on here.
template <ad::Scalar S>
instruments::MakeFloatingRateNote<S> note_builder(const FloatingRateNoteTerms& terms, double notional,
                                                  core::Side side) {
  instruments::MakeFloatingRateNote<S> make;
  make.with_spread(terms.spread)
      .with_notional(notional)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_forward_index(terms.forward_index)
      .with_currency(terms.currency)
      .with_side(side)
      .with_payment_frequency(terms.payment_frequency)
      .with_payment_structure(terms.payment_structure)
      .with_identifier(terms.identifier);
  return make;
}

// Serves deposit_trade and most_claims alike, as note_builder does for notes. The notional and
// side are parameters rather than read from the terms, because a trade may bring its own.
template <ad::Scalar S>
instruments::MakeFixedRateDeposit<S> deposit_builder(const FixedRateDepositTerms& terms, double notional,
                                                     core::Side side) {
  instruments::MakeFixedRateDeposit<S> make;
  make.with_rate(terms.rate)
      .with_notional(notional)
      .with_rate_definition({terms.day_counter, terms.compounding, terms.rate_frequency})
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_currency(terms.currency)
      .with_side(side)
      .with_identifier(terms.identifier);
  // Without an index the builder is told nothing about discounting, and the context's fixed-income
  // discount policy picks the curve, as the field's documentation tells the user.
  if (terms.discount_index) make.with_discount_index(*terms.discount_index);
  return make;
}

// Either cross-currency swap on the leg notionals the trade carries.
template <class SwapTrade, class Terms>
PyResult<SwapTrade> cross_currency_trade(const Terms& terms, const Position& trade) {
  // Each notional falls back on its own, with no rescaling of the other. With terms of 1.1e6
  // domestic and 1e6 foreign, a trade that sets just its domestic notional to 2.2e6 gives legs of
  // 2.2e6 and 1e6, so the ratio between them doubles from 1.1 to 2.2. A position meant to keep the
  // ratio has to set both.
  const double domestic = trade.domestic_notional.value_or(terms.domestic_notional);
  const double foreign = trade.foreign_notional.value_or(terms.foreign_notional);
  // The overload is found by ordinary lookup where this template is defined, as argument-dependent
  // lookup does not reach into the unnamed namespace. Both cross_currency_builder overloads must
  // therefore stay above this point.
  auto swap =
      JV_TRY(built(cross_currency_builder<ad::Dual>(terms, domestic, foreign, trade.side).build(), terms.identifier));
  // Records the same two notionals the builder was given, not the terms' own, so the trade and the
  // swap inside it agree on size.
  return SwapTrade{std::move(swap), domestic, foreign, trade.trade_date, trade.side};
}

// The counts do not depend on the notionals or the side: the terms' own stand in.
template <class Terms>
PyResult<std::uint64_t> cross_currency_most_claims(const Terms& terms) {
  // The builder goes to the library without a call to build() here, and in double, since a count
  // needs no derivatives. LongReceive merely fills the side parameter; either side would give the
  // same count.
  return built(xva::most_claims(cross_currency_builder<double>(terms, terms.domestic_notional, terms.foreign_notional,
                                                               core::Side::LongReceive)),
               terms.identifier);
}

}  // namespace

// The size is settled once and used twice: terms of 1e6 with a trade notional of 5e5 give a swap
// built on 5e5 and a trade that records 5e5. Reading terms.notional in either place would let the
// two drift apart.
PyResult<instruments::BasisSwapTrade> build_trade_dual(const BasisSwapTerms& terms, const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  auto swap = JV_TRY(built(basis_swap_builder<ad::Dual>(terms, notional, trade.side).build(), terms.identifier));
  return instruments::BasisSwapTrade{std::move(swap), notional, trade.trade_date, trade.side};
}

// The trade type has to be named because it appears only in the return type of
// cross_currency_trade, where it cannot be deduced; the terms type is deduced from the argument.
PyResult<instruments::FloatFloatCrossCurrencySwapTrade> build_trade_dual(const CrossCurrencySwapTerms& terms,
                                                                         const Position& trade) {
  return cross_currency_trade<instruments::FloatFloatCrossCurrencySwapTrade>(terms, trade);
}

// The trade type named here has to match the swap that the overload for these terms builds, since
// cross_currency_trade moves that swap straight into it.
PyResult<instruments::FixFloatCrossCurrencySwapTrade> build_trade_dual(const FixFloatCrossCurrencySwapTerms& terms,
                                                                       const Position& trade) {
  return cross_currency_trade<instruments::FixFloatCrossCurrencySwapTrade>(terms, trade);
}

namespace {

// One builder pass for both number types: valuation in Dual, claims in double.
template <ad::Scalar S>
PyResult<instruments::FloatingRateNoteTrade<S>> note_trade(const FloatingRateNoteTerms& terms, const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  // A note the builder refuses ends the function here with the error, with the product's
  // identifier handed to built alongside the result. Past this line the note is valid to move
  // from.
  auto note = JV_TRY(built(note_builder<S>(terms, notional, trade.side).build(), terms.identifier));
  return instruments::FloatingRateNoteTrade<S>{std::move(note), notional, trade.trade_date, trade.side};
}

// The deposit's counterpart of note_trade. S runs through builder, deposit and trade alike, so the
// Dual and double versions differ in number type and not in terms, size or side.
template <ad::Scalar S>
PyResult<instruments::FixedRateDepositTrade<S>> deposit_trade(const FixedRateDepositTerms& terms,
                                                              const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  auto deposit = JV_TRY(built(deposit_builder<S>(terms, notional, trade.side).build(), terms.identifier));
  return instruments::FixedRateDepositTrade<S>{std::move(deposit), notional, trade.trade_date, trade.side};
}

// The legs' claims under the product's identifier; the legs carry the trade's side already.
template <ad::Scalar S, std::size_t N>
PyResult<std::vector<xva::ContingentClaim>> leg_claims(const std::array<instruments::Leg<S>, N>& legs,
                                                       std::string_view identifier) {
  // S and N are deduced from the array that legs() returns, so one template serves the swaps
  // whatever their number type. The span views that array without copying it. The identifier goes
  // to the claims themselves here, and built gets the result alone.
  return built(xva::into_contingent_claims(std::span<const instruments::Leg<S>>(legs), identifier));
}

// For the products with a single leg. It takes a leg in double and nothing else, which is why the
// note and the deposit build a double trade for their claims instead of reusing the Dual one.
PyResult<std::vector<xva::ContingentClaim>> leg_claims(const instruments::Leg<double>& leg,
                                                       std::string_view identifier) {
  return built(xva::into_contingent_claims(leg, identifier));
}

}  // namespace

// Fixes the number type to Dual for callers outside this file, who cannot reach the note_trade
// template in the unnamed namespace.
PyResult<instruments::FloatingRateNoteTrade<ad::Dual>> build_trade_dual(const FloatingRateNoteTerms& terms,
                                                                        const Position& trade) {
  return note_trade<ad::Dual>(terms, trade);
}

// The same fixed Dual entry for deposits; the double version of deposit_trade is used by claims
// below.
PyResult<instruments::FixedRateDepositTrade<ad::Dual>> build_trade_dual(const FixedRateDepositTerms& terms,
                                                                        const Position& trade) {
  return deposit_trade<ad::Dual>(terms, trade);
}

// Basis and cross-currency swaps are built in Dual only; their legs give the claims' plain values.
PyResult<std::vector<xva::ContingentClaim>> claims(const BasisSwapTerms& terms, const Position& trade) {
  // Claims go through the same build as valuation, so terms that fail to build give that error
  // here too, and the legs already have the trade's notional and side. Applying the side again to
  // the claims would cancel it for a PayShort trade.
  return leg_claims(JV_TRY(build_trade_dual(terms, trade)).basis_swap.legs(), terms.identifier);
}

// Both legs go over in one array, each on its own notional as settled by cross_currency_trade,
// including any the position overrides.
PyResult<std::vector<xva::ContingentClaim>> claims(const CrossCurrencySwapTerms& terms, const Position& trade) {
  return leg_claims(JV_TRY(build_trade_dual(terms, trade)).swap.legs(), terms.identifier);
}

// Takes the same path as the float-float swap; the fixed and the floating leg sit in one array, so
// neither needs separate handling here.
PyResult<std::vector<xva::ContingentClaim>> claims(const FixFloatCrossCurrencySwapTerms& terms,
                                                   const Position& trade) {
  return leg_claims(JV_TRY(build_trade_dual(terms, trade)).swap.legs(), terms.identifier);
}

// Built anew in double instead of through build_trade_dual, so no derivatives are computed for
// claims that would drop them.
PyResult<std::vector<xva::ContingentClaim>> claims(const FloatingRateNoteTerms& terms, const Position& trade) {
  return leg_claims(JV_TRY(note_trade<double>(terms, trade)).note.leg(), terms.identifier);
}

// Follows the note's path: a double deposit on the trade's notional and side, whose one leg goes
// to the single-leg overload of leg_claims.
PyResult<std::vector<xva::ContingentClaim>> claims(const FixedRateDepositTerms& terms, const Position& trade) {
  return leg_claims(JV_TRY(deposit_trade<double>(terms, trade)).deposit.leg(), terms.identifier);
}

// The counts do not depend on the notionals or the side: the terms' own stand in.
PyResult<std::uint64_t> most_claims(const BasisSwapTerms& terms) {
  // Takes no position, so a bound can be had from the product alone. The terms that do shape the
  // count, such as dates and leg frequencies, come through the same builder function as the
  // trade's.
  return built(xva::most_claims(basis_swap_builder<double>(terms, terms.notional, core::Side::LongReceive)),
               terms.identifier);
}

PyResult<std::uint64_t> most_claims(const CrossCurrencySwapTerms& terms) { return cross_currency_most_claims(terms); }

PyResult<std::uint64_t> most_claims(const FixFloatCrossCurrencySwapTerms& terms) {
  return cross_currency_most_claims(terms);
}

// Dates, payment frequency and payment structure all reach the bound through note_builder, so a
// change to how that function fills the builder moves this count and the real claims together.
PyResult<std::uint64_t> most_claims(const FloatingRateNoteTerms& terms) {
  return built(xva::most_claims(note_builder<double>(terms, terms.notional, core::Side::LongReceive)),
               terms.identifier);
}

// Errors come back through built under the deposit's identifier, as they do when the deposit
// itself is built.
PyResult<std::uint64_t> most_claims(const FixedRateDepositTerms& terms) {
  return built(xva::most_claims(deposit_builder<double>(terms, terms.notional, core::Side::LongReceive)),
               terms.identifier);
}

namespace {

// Shared by the fixed-float swap and the floating-rate note. Being constexpr it is ready before
// the tables below are initialised at load time.
constexpr std::string_view spread_doc = "Spread added to the floating rate, as a decimal (0.001 is 10 bp).";

// ---- BasisSwap ----

using BS = BasisSwapTerms;

// The order of the rows matches the order of positional arguments in the example, so moving a row
// would change what existing Python calls mean. The rows marked shown are the ones the printed
// form lists. Defaults for the leg frequencies come from the initialisers in BasisSwapTerms,
// Quarterly for both, while the default_doc texts only describe what happens when a spread is
// absent.
const FieldTable<BS> basis_swap_fields{
    "BasisSwap",
    "A float-vs-float single-currency basis swap.",
    {
        identifier_field<BS>().shown(),
        field("start_date", &BS::start_date, date_kind, "First accrual date of both legs.").shown(),
        field("maturity_date", &BS::maturity_date, date_kind, "Last accrual date of both legs.").shown(),
        field("notional", &BS::notional, amount_kind, "Notional amount of both legs.").shown(),
        field("currency", &BS::currency, currency_kind, "Currency of both legs."),
        field("pay_market_index", &BS::pay_market_index, market_index_kind, "Index of the leg paid."),
        field("receive_market_index", &BS::receive_market_index, market_index_kind, "Index of the leg received."),
        optional("pay_spread", &BS::pay_spread, amount_kind, "Spread on the paid leg, as a decimal.")
            .default_doc("0 (no spread)"),
        optional("receive_spread", &BS::receive_spread, amount_kind, "Spread on the received leg, as a decimal.")
            .default_doc("0 (no spread)"),
        defaulted("pay_leg_frequency", &BS::pay_leg_frequency, frequency_kind, "Payment frequency of the paid leg."),
        defaulted("receive_leg_frequency", &BS::receive_leg_frequency, frequency_kind,
                  "Payment frequency of the received leg."),
    },
    TableExtras<BS>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.BasisSwap(\"BS-5Y\", \"2027-01-04\", \"2032-01-04\", 1e6, \"USD\", \"SOFR\", \"TermSOFR3m\")\n"
        "BasisSwap(identifier='BS-5Y', start_date='2027-01-04', maturity_date='2032-01-04', "
        "notional=1000000)")};

// Must stay below its table: within one file, namespace-scope objects are initialised in order of
// definition, and product_class takes the table by name. The same holds for the other classes
// here.
const Registered basis_swap_class = product_class(basis_swap_fields);

// ---- CrossCurrencySwap ----

using XC = CrossCurrencySwapTerms;

// Neither notional is marked shown, so the printed form stops at the dates even though the example
// passes 1.1e6 USD against 1e6 EUR. The spreads use valued rather than optional because their
// members are plain doubles with a value of 0.0, not empty optionals.
const FieldTable<XC> cross_currency_swap_fields{
    "CrossCurrencySwap",
    "A float-vs-float cross-currency swap.",
    {
        identifier_field<XC>().shown(),
        field("start_date", &XC::start_date, date_kind, "First accrual date of both legs.").getter().shown(),
        field("maturity_date", &XC::maturity_date, date_kind, "Last accrual date of both legs.").getter().shown(),
        field("domestic_notional", &XC::domestic_notional, amount_kind,
              "Notional of the domestic leg, in the domestic currency."),
        field("foreign_notional", &XC::foreign_notional, amount_kind,
              "Notional of the foreign leg, in the foreign currency."),
        field("domestic_currency", &XC::domestic_currency, currency_kind, "Currency of the domestic leg.").getter(),
        field("foreign_currency", &XC::foreign_currency, currency_kind, "Currency of the foreign leg.").getter(),
        field("domestic_market_index", &XC::domestic_market_index, market_index_kind,
              "Index of the domestic floating leg.")
            .getter(),
        field("foreign_market_index", &XC::foreign_market_index, market_index_kind,
              "Index of the foreign floating leg.")
            .getter(),
        valued("domestic_spread", &XC::domestic_spread, amount_kind, "Spread on the domestic leg, as a decimal."),
        valued("foreign_spread", &XC::foreign_spread, amount_kind, "Spread on the foreign leg, as a decimal."),
        defaulted("domestic_leg_frequency", &XC::domestic_leg_frequency, frequency_kind,
                  "Payment frequency of the domestic leg."),
        defaulted("foreign_leg_frequency", &XC::foreign_leg_frequency, frequency_kind,
                  "Payment frequency of the foreign leg."),
    },
    TableExtras<XC>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.CrossCurrencySwap(\"XCCY-5Y\", \"2027-01-04\", \"2032-01-04\", 1.1e6, 1e6, \"USD\", \"EUR\", "
        "\"SOFR\", \"ESTR\")\n"
        "CrossCurrencySwap(identifier='XCCY-5Y', start_date='2027-01-04', maturity_date='2032-01-04')")};

const Registered cross_currency_swap_class = product_class(cross_currency_swap_fields);

// ---- FixFloatCrossCurrencySwap ----

using FF = FixFloatCrossCurrencySwapTerms;

// The domestic leg is the fixed one and the foreign leg the floating one, so the example pays 3%
// on 1.1e6 USD against ESTR on 1e6 EUR, or the reverse, depending on the trade's side. With the
// default Simple compounding the Semiannual rate_frequency is not read; it starts to matter once a
// compounding convention is chosen.
const FieldTable<FF> fix_float_swap_fields{
    "FixFloatCrossCurrencySwap",
    "A fixed-vs-float cross-currency swap.",
    {
        identifier_field<FF>().shown(),
        field("start_date", &FF::start_date, date_kind, "First accrual date of both legs.").shown(),
        field("maturity_date", &FF::maturity_date, date_kind, "Last accrual date of both legs.").shown(),
        field("domestic_notional", &FF::domestic_notional, amount_kind,
              "Notional of the domestic (fixed) leg, in the domestic currency."),
        field("foreign_notional", &FF::foreign_notional, amount_kind,
              "Notional of the foreign (floating) leg, in the foreign currency."),
        field("fixed_rate", &FF::fixed_rate, amount_kind, "Fixed rate of the domestic leg, as a decimal."),
        field("domestic_currency", &FF::domestic_currency, currency_kind, "Currency of the fixed leg."),
        field("foreign_currency", &FF::foreign_currency, currency_kind, "Currency of the floating leg."),
        field("floating_index", &FF::floating_index, market_index_kind, "Index of the floating leg."),
        optional("spread", &FF::spread, amount_kind, spread_doc).default_doc("0 (no spread)"),
        defaulted("day_counter", &FF::day_counter, day_counter_kind, "Day count of the fixed rate."),
        defaulted("compounding", &FF::compounding, compounding_kind, "Compounding of the fixed rate."),
        defaulted("rate_frequency", &FF::rate_frequency, frequency_kind,
                  "Compounding frequency of the fixed rate (read when it compounds)."),
        defaulted("domestic_leg_frequency", &FF::domestic_leg_frequency, frequency_kind,
                  "Payment frequency of the fixed leg."),
        defaulted("foreign_leg_frequency", &FF::foreign_leg_frequency, frequency_kind,
                  "Payment frequency of the floating leg."),
    },
    TableExtras<FF>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.FixFloatCrossCurrencySwap(\"FXF-5Y\", \"2027-01-04\", \"2032-01-04\", 1.1e6, 1e6, 0.03, "
        "\"USD\", \"EUR\", \"ESTR\")\n"
        "FixFloatCrossCurrencySwap(identifier='FXF-5Y', start_date='2027-01-04', maturity_date='2032-01-04')")};

const Registered fix_float_swap_class = product_class(fix_float_swap_fields);

// ---- FloatingRateNote ----

using FRN = FloatingRateNoteTerms;

// The spread has no default on the Python side, although the struct starts it at 0.0, so a note
// without one is written with an explicit 0. In the example 0.001 on 1e6 adds about 1,000 of
// coupon for a full year. The currency stays ahead of the index in the argument order, whatever
// step does to the two.
const FieldTable<FRN> floating_rate_note_fields{
    "FloatingRateNote",
    "A floating-rate note.",
    {
        identifier_field<FRN>().shown(),
        field("start_date", &FRN::start_date, date_kind, "First accrual date.").shown(),
        field("maturity_date", &FRN::maturity_date, date_kind, "Last accrual date; the notional is repaid then.")
            .shown(),
        field("notional", &FRN::notional, amount_kind, "Face amount.").shown(),
        field("spread", &FRN::spread, amount_kind, spread_doc),
        // The index before the currency.
        field("currency", &FRN::currency, currency_kind, "Currency of the note.").step(3),
        field("forward_index", &FRN::forward_index, market_index_kind, "Index the coupons pay."),
        defaulted("payment_frequency", &FRN::payment_frequency, frequency_kind, "Coupon frequency."),
        defaulted("payment_structure", &FRN::payment_structure, payment_structure_kind,
                  "How the notional is repaid (Bullet at maturity, or amortising)."),
    },
    TableExtras<FRN>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.FloatingRateNote(\"FRN-5Y\", \"2027-01-04\", \"2032-01-04\", 1e6, 0.001, \"USD\", \"SOFR\")\n"
        "FloatingRateNote(identifier='FRN-5Y', start_date='2027-01-04', maturity_date='2032-01-04', "
        "notional=1000000)")};

const Registered floating_rate_note_class = product_class(floating_rate_note_fields);

// ---- FixedRateDeposit ----

using DEP = FixedRateDepositTerms;

// With the defaults of Actual360 and Simple, the example runs 183 days from 2027-01-04 to
// 2027-07-06 and earns 1e6 * 0.0425 * 183 / 360, about 21,604. The rate is marked shown here,
// which is why the printed form ends with it.
const FieldTable<DEP> fixed_rate_deposit_fields{
    "FixedRateDeposit",
    "A fixed-rate deposit.",
    {
        identifier_field<DEP>().shown(),
        field("start_date", &DEP::start_date, date_kind, "Date the deposit is placed.").shown(),
        field("maturity_date", &DEP::maturity_date, date_kind, "Date principal and interest are repaid.").shown(),
        field("notional", &DEP::notional, amount_kind, "Principal amount.").shown(),
        field("rate", &DEP::rate, amount_kind, "Deposit rate, as a decimal (0.0425 is 4.25%).").shown(),
        field("currency", &DEP::currency, currency_kind, "Currency of the deposit."),
        optional("discount_index", &DEP::discount_index, market_index_kind,
                 "Index whose curve discounts the repayment.")
            .default_doc("none (the context's fixed-income discount policy picks the curve)"),
        defaulted("day_counter", &DEP::day_counter, day_counter_kind, "Day count of the rate."),
        defaulted("compounding", &DEP::compounding, compounding_kind, "Compounding of the rate."),
        defaulted("rate_frequency", &DEP::rate_frequency, frequency_kind,
                  "Compounding frequency of the rate (read when it compounds)."),
    },
    TableExtras<DEP>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.FixedRateDeposit(\"DEP-6M\", \"2027-01-04\", \"2027-07-06\", 1e6, 0.0425, \"USD\")\n"
        "FixedRateDeposit(identifier='DEP-6M', start_date='2027-01-04', maturity_date='2027-07-06', "
        "notional=1000000, rate=0.0425)")};

const Registered fixed_rate_deposit_class = product_class(fixed_rate_deposit_fields);

}  // namespace
}  // namespace jorvane::py::products
