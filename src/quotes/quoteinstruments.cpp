// Calibration instruments of the linear quote kinds: the dispatch on the
// quote kind, the curve instruments it builds, and the pillar rule of an
// overnight-index swap. The option kinds are in optioninstruments.cpp.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "instruments/fixedincome/makefixedratebond.hpp"
#include "instruments/fixedincome/makefixedratedeposit.hpp"
#include "instruments/fx/makefxforward.hpp"
#include "instruments/rates/makebasisswap.hpp"
#include "instruments/rates/makefixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/makefloatfloatcrosscurrencyswap.hpp"
#include "instruments/rates/makeovernightindexswap.hpp"
#include "instruments/rates/makeratefutures.hpp"
#include "instruments/rates/makeswap.hpp"
#include "instruments/rates/oisconventions.hpp"
#include "quotes/calibrationinstrumenttype.hpp"
#include "quotes/detail/instrumentinputs.hpp"
#include "time/calendar.hpp"
#include "time/imm.hpp"

namespace jorvane::quotes {

namespace {

using detail::after;
using detail::need;
using detail::need_index;
using indices::MarketIndex;
using Kind = CalibrationInstrumentType::Kind;
using time::Date;
using utils::JVError;
using utils::Result;

using Built = Result<CalibrationInstrumentType>;

using utils::invalid;

// The rate index's conventions, refused unless they are of the currency;
// `what` names the currency in the message ("OIS currency does not match its index").
Result<const indices::RateIndexDetails*> index_of_currency(const MarketIndex& index, currencies::Currency currency,
                                                           std::string_view what) {
  // This fails first when the index has no rate details to give, and only then compares
  // currencies. Callers that need just the check drop the returned pointer.
  const indices::RateIndexDetails* details = JV_TRY(index.rate_index_details());
  if (details->currency() != currency) return invalid(fmt::format("{} currency does not match its index", what));
  return details;
}

// The quote value is the deposit rate, on a notional of 1 that starts at the reference date
// itself. How the rate accrues is taken from the index's rate definition, not from the identifier.
Built deposit(const QuoteDetails& d, Date reference, double value) {
  const auto currency = JV_TRY(need(d.currency, "Currency on deposit quote"));
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on deposit quote"));
  MarketIndex index = JV_TRY(need_index(d, "deposit quote"));
  const indices::RateIndexDetails* details = JV_TRY(index.rate_index_details());
  auto built = JV_TRY(instruments::MakeFixedRateDeposit<double>()
                          .with_rate(value)
                          .with_notional(1.0)
                          .with_identifier(d.identifier)
                          .with_rate_definition(details->rate_definition())
                          .with_start_date(reference)
                          .with_maturity_date(after(reference, tenor))
                          .with_currency(currency)
                          .with_discount_index(std::move(index))
                          .build());
  return CalibrationInstrumentType::make<Kind::FixedRateDeposit>(std::move(built));
}

// The coupon comes from the identifier; the quote value is a price or a yield.
Built bond(const QuoteDetails& d, Date reference) {
  // Each `need` turns an unset field into an error that names it, so details that were not filled
  // in by the parser are refused before the builder sees them.
  const auto currency = JV_TRY(need(d.currency, "Currency on fixed rate bond quote"));
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on fixed rate bond quote"));
  MarketIndex index = JV_TRY(need_index(d, "fixed rate bond quote"));
  // The parser accepts a bond identifier without a coupon, but no bond can be built from it, so
  // the gap becomes an error here.
  const double coupon = JV_TRY(need(d.coupon_rate, "Coupon rate on fixed-rate bond quote"));
  // One frequency serves both as the compounding of the coupon rate and as the payment schedule;
  // semiannual applies when the identifier gives none.
  const time::Frequency frequency = d.first_frequency.value_or(time::Frequency::Semiannual);
  auto built = JV_TRY(instruments::MakeFixedRateBond<double>()
                          .with_rate(coupon)
                          .with_notional(1.0)
                          .with_identifier(d.identifier)
                          .with_rate_definition({time::DayCounter::ActualActual, rates::Compounding::Compounded, frequency})
                          .with_payment_frequency(frequency)
                          .with_start_date(reference)
                          .with_maturity_date(after(reference, tenor))
                          .with_currency(currency)
                          .with_discount_index(std::move(index))
                          .build());
  // The strategy travels with the bond because the bond alone does not tell whether the quoted
  // level is a price or a yield. A quote that names no strategy is taken as a yield.
  return CalibrationInstrumentType::make<Kind::FixedRateBond>(
      BondCalibration{std::move(built), d.bond_calibration_strategy.value_or(BondCalibrationStrategy::AnchorYield)});
}

Built ois(const QuoteDetails& d, Date reference, double value, instruments::OisDateMemo* memo) {
  const auto currency = JV_TRY(need(d.currency, "Currency on OIS quote"));
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on OIS quote"));
  MarketIndex index = JV_TRY(need_index(d, "OIS quote"));
  // Only the check matters here, since the swap's terms come from the conventions below. It has to
  // run before `index` is moved into the builder.
  JV_CHECK(index_of_currency(index, currency, "OIS"));
  // The conventions are read again from the identifier, so this can fail for details that were
  // changed or built by hand after parsing.
  instruments::OisConventions conventions = JV_TRY(d.ois_conventions());
  instruments::MakeOvernightIndexSwap builder(std::move(index), reference, tenor, value);
  builder.with_identifier(d.identifier).with_notional(1.0).with_conventions(std::move(conventions));
  // The memo is optional and is handed over by reference, so the caller must keep it alive while
  // the swap is built. Without one the builder works alone.
  if (memo != nullptr) builder.with_date_memo(*memo);
  auto built = JV_TRY(std::move(builder).build());
  return CalibrationInstrumentType::make<Kind::OIS>(std::move(built));
}

// The quote value is the fixed rate. The index must be of the swap's currency, and its rate
// definition is the one given to the builder.
Built swap(const QuoteDetails& d, Date reference, double value) {
  const auto currency = JV_TRY(need(d.currency, "Currency on swap quote"));
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on swap quote"));
  MarketIndex index = JV_TRY(need_index(d, "swap quote"));
  const indices::RateIndexDetails* details = JV_TRY(index_of_currency(index, currency, "Swap"));
  instruments::MakeSwap<double> builder;
  builder.with_fixed_rate(value)
      .with_notional(1.0)
      .with_identifier(d.identifier)
      .with_rate_definition(details->rate_definition())
      .with_start_date(reference)
      .with_maturity_date(after(reference, tenor))
      .with_market_index(std::move(index))
      .with_currency(currency);
  // The first frequency in the identifier is for the fixed leg and the second for the floating
  // leg. One that is absent is not passed on, which leaves the choice to the builder.
  if (d.first_frequency) builder.with_fixed_leg_frequency(*d.first_frequency);
  if (d.second_frequency) builder.with_floating_leg_frequency(*d.second_frequency);
  return CalibrationInstrumentType::make<Kind::Swap>(JV_TRY(std::move(builder).build()));
}

// The quote value is a spread on the pay leg, which floats on the quote's first index; the receive
// leg floats on the second index and gets no spread here.
Built basis_swap(const QuoteDetails& d, Date reference, double value) {
  const auto currency = JV_TRY(need(d.currency, "Currency on basis swap quote"));
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on basis swap quote"));
  MarketIndex secondary = JV_TRY(need(d.secondary_market_index, "Secondary market index on basis swap quote"));
  MarketIndex index = JV_TRY(need_index(d, "basis swap quote"));
  instruments::MakeBasisSwap<double> builder;
  builder.with_notional(1.0)
      .with_pay_spread(value)
      .with_identifier(d.identifier)
      .with_pay_market_index(std::move(index))
      .with_receive_market_index(std::move(secondary))
      .with_start_date(reference)
      .with_maturity_date(after(reference, tenor))
      .with_currency(currency);
  // The frequencies follow the order of the indices, first for the pay leg and second for the
  // receive leg, so swapping the indices means swapping these too.
  if (d.first_frequency) builder.with_pay_leg_frequency(*d.first_frequency);
  if (d.second_frequency) builder.with_receive_leg_frequency(*d.second_frequency);
  return CalibrationInstrumentType::make<Kind::BasisSwap>(JV_TRY(std::move(builder).build()));
}

// A month letter then a year digit, as the IMM dates read a code.
bool starts_with_contract_code(std::string_view code) {
  constexpr std::string_view months = "FGHJKMNQUVXZfghjkmnquvxz";
  // Only the first two characters are tested, and the length test keeps both reads inside the
  // text. Unlike the parser's own check, a longer code passes.
  return code.size() >= 2 && months.find(code[0]) != std::string_view::npos && code[1] >= '0' && code[1] <= '9';
}

// A contract runs three months from its IMM start, whatever its month.
Date contract_end(Date start) {
  // The `false` asks for monthly IMM dates and not just the quarterly ones, so three steps make
  // three months. A contract starting on 19 March 2025 steps to 16 April, 21 May and 18 June 2025,
  // which is its end.
  Date end = start;
  for (int step = 0; step < 3; ++step) end = time::IMM::next_date(end, false);
  return end;
}

Built futures(const QuoteDetails& d, Date reference, double value) {
  const std::string code = JV_TRY(need(d.contract_code, "Contract code on futures quote"));
  // The details are a plain struct that can be filled without the parser, so the code is tested
  // again before the IMM date functions read it.
  if (!starts_with_contract_code(code)) {
    return invalid(fmt::format("Invalid futures contract code '{}': expected a month letter and a year digit", code));
  }
  const Date start = time::IMM::date(code, reference);
  // The code's previous contract, ten years earlier, may still be running: the
  // code then names a live contract, not one a decade on.
  const Date previous = time::IMM::next_date(Date(start.year() - 10, start.month(), 1), false);
  // With H5 and a reference date of 2 May 2025, the March 2025 start has passed and the code
  // resolves to March 2035. The previous contract runs from 19 March to 18 June 2025, which
  // contains the reference date, so the quote is refused. From 18 June 2025 on, the test no longer
  // holds and the 2035 contract is built.
  if (previous < reference && reference < contract_end(previous)) {
    return invalid(fmt::format("contract {} is live at the reference date", code));
  }
  const Date end = contract_end(start);
  MarketIndex index = JV_TRY(need_index(d, "futures quote"));
  const indices::RateIndexDetails* details = JV_TRY(index.rate_index_details());
  // The quote value goes in as a futures price, not as a rate. The accrual period runs between the
  // two IMM dates found above, with the rate definition of the index.
  auto built = JV_TRY(instruments::MakeRateFutures()
                          .with_identifier(d.identifier)
                          .with_market_index(std::move(index))
                          .with_futures_price(value)
                          .with_rate_definition(details->rate_definition())
                          .with_start_date(start)
                          .with_end_date(end)
                          .build());
  return CalibrationInstrumentType::make<Kind::RateFutures>(std::move(built));
}

Built fx_forward(const QuoteDetails& d, Date reference, double value) {
  const auto base = JV_TRY(need(d.base_currency, "Base currency on FX forward quote"));
  const auto quote = JV_TRY(need(d.quote_currency, "Quote currency on FX forward quote"));
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on FX forward quote"));
  // There is no default strategy here, unlike for bonds: points and an outright price are
  // different quantities, so a quote that does not say which it holds is refused.
  const auto strategy = JV_TRY(need(d.fx_forward_calibration_strategy, "Calibration strategy on FX forward quote"));
  instruments::MakeFxForward builder;
  builder.with_identifier(d.identifier)
      .with_delivery_date(after(reference, tenor))
      .with_base_currency(base)
      .with_quote_currency(quote);
  // The value fills either the outright price or the points, never both. The strategy is also
  // stored beside the forward, so that later steps know which of the two was quoted.
  if (strategy == FxForwardCalibrationStrategy::AnchorOutrightPrice) {
    builder.with_forward_price(value);
  } else {
    builder.with_forward_points(value);
  }
  return CalibrationInstrumentType::make<Kind::FxForward>(FxForwardCalibration{JV_TRY(std::move(builder).build()), strategy});
}

// The fixed leg is domestic; the floating leg is foreign, on the quote's index.
Built fix_float_cross_currency(const QuoteDetails& d, Date reference, double value, std::optional<double> fx_spot) {
  // Base currency means domestic and quote currency means foreign throughout the cross-currency
  // kinds.
  const auto domestic = JV_TRY(need(d.base_currency, "Domestic currency on xccy swap quote"));
  const auto foreign = JV_TRY(need(d.quote_currency, "Foreign currency on xccy swap quote"));
  MarketIndex index = JV_TRY(need(d.market_index, "Foreign market index on xccy swap quote"));
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on xccy swap quote"));
  // The index follows the first currency in the identifier, yet it belongs to the floating leg and
  // so must be of the second, foreign currency.
  const indices::RateIndexDetails* details = JV_TRY(index_of_currency(index, foreign, "Foreign"));
  instruments::MakeFixFloatCrossCurrencySwap<double> builder;
  // The foreign notional is 1 and the domestic one is its worth at spot: with a spot of 1.10
  // domestic units per foreign unit the legs carry 1.10 and 1.0. Without a spot both are 1.0.
  builder.with_domestic_notional(fx_spot.value_or(1.0))
      .with_foreign_notional(1.0)
      .with_fixed_rate(value)
      .with_identifier(d.identifier)
      .with_rate_definition(details->rate_definition())
      .with_start_date(reference)
      .with_maturity_date(after(reference, tenor))
      .with_domestic_currency(domestic)
      .with_foreign_currency(foreign)
      .with_floating_index(std::move(index));
  // The first frequency is for the domestic fixed leg, the second for the foreign floating leg.
  if (d.first_frequency) builder.with_domestic_leg_frequency(*d.first_frequency);
  if (d.second_frequency) builder.with_foreign_leg_frequency(*d.second_frequency);
  return CalibrationInstrumentType::make<Kind::FixFloatCrossCurrencySwap>(JV_TRY(std::move(builder).build()));
}

// Each leg floats on an index of its own currency.
Built float_float_cross_currency(const QuoteDetails& d, Date reference, double value, std::optional<double> fx_spot) {
  const auto domestic = JV_TRY(need(d.base_currency, "Domestic currency on ff-xccy swap quote"));
  const auto foreign = JV_TRY(need(d.quote_currency, "Foreign currency on ff-xccy swap quote"));
  // The foreign index is the secondary one here, while the fixed-float kind keeps its foreign
  // index in `market_index`. Mixing up the two fields would make the currency checks below fail
  // whenever the currencies differ.
  MarketIndex foreign_index = JV_TRY(need(d.secondary_market_index, "Foreign market index on ff-xccy swap quote"));
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on ff-xccy swap quote"));
  MarketIndex domestic_index = JV_TRY(need_index(d, "ff-xccy swap quote"));
  // Both indices are checked before either is moved into the builder.
  JV_CHECK(index_of_currency(domestic_index, domestic, "Domestic"));
  JV_CHECK(index_of_currency(foreign_index, foreign, "Foreign"));
  instruments::MakeFloatFloatCrossCurrencySwap<double> builder;
  // The notionals are sized as for the fixed-float kind, the domestic one by the spot rate. The
  // quote value is a spread on the domestic leg, so the foreign leg is given none.
  builder.with_domestic_notional(fx_spot.value_or(1.0))
      .with_foreign_notional(1.0)
      .with_domestic_spread(value)
      .with_identifier(d.identifier)
      .with_domestic_market_index(std::move(domestic_index))
      .with_foreign_market_index(std::move(foreign_index))
      .with_start_date(reference)
      .with_maturity_date(after(reference, tenor))
      .with_domestic_currency(domestic)
      .with_foreign_currency(foreign);
  if (d.first_frequency) builder.with_domestic_leg_frequency(*d.first_frequency);
  if (d.second_frequency) builder.with_foreign_leg_frequency(*d.second_frequency);
  return CalibrationInstrumentType::make<Kind::FloatFloatCrossCurrencySwap>(JV_TRY(std::move(builder).build()));
}

// The dates an OIS pillar is chosen among: the effective date, the maturity
// and the last date the swap's value depends on.
struct OisDates {
  Date effective;
  Date maturity;
  Date last_relevant;
};

// The last fixing date a floating coupon observes: its accrual end on a
// business day, then its lookback back.
Result<Date> observed_end(const instruments::FloatingRateCoupon<double>& floating) {
  const indices::RateIndexDetails* details = JV_TRY(floating.market_index().rate_index_details());
  const time::Calendar calendar = details->calendar();
  // A coupon without overnight conventions observes up to its adjusted end, which is the same as a
  // lookback of zero.
  const std::int32_t lookback = floating.overnight_conventions() ? floating.overnight_conventions()->lookback : 0;
  // The end is rolled forward first and the lookback counted from there. With weekends as the only
  // holidays, an accrual end on Saturday 14 June 2025 moves to Monday 16 June, and a lookback of
  // two business days gives Thursday 12 June. A date the calendar cannot handle comes back as an
  // error.
  const Date adjusted =
      JV_TRY(calendar.try_adjust(floating.end_accrual_date(), time::BusinessDayConvention::Following));
  return calendar.try_advance(adjusted, -lookback, time::TimeUnit::Days, time::BusinessDayConvention::Unadjusted,
                              false);
}

Result<OisDates> ois_dates(const std::array<instruments::Leg<double>, 2>& legs, Date pillar) {
  std::optional<Date> effective;
  std::optional<Date> maturity;
  // Starting from the instrument's own pillar means the last relevant date can only move later
  // than it, never earlier.
  Date last = pillar;
  // Effective date and maturity are the earliest accrual start and the latest accrual end over the
  // coupons of both legs. The first coupon seen compares with itself, so no starting value is
  // needed.
  const auto accrual = [&](Date start, Date end) {
    effective = std::min(effective.value_or(start), start);
    maturity = std::max(maturity.value_or(end), end);
  };
  for (const auto& leg : legs) {
    // Adjusting and stepping back by business days keep the order of dates,
    // so of the coupons on one index and lookback the latest end observes last.
    const instruments::FloatingRateCoupon<double>* latest = nullptr;
    for (const auto& cashflow : leg.cashflows()) {
      if (const auto* fixed = cashflow.get_if<instruments::FixedRateCoupon<double>>()) {
        accrual(fixed->start_accrual_date, fixed->end_accrual_date);
      } else if (const auto* floating = cashflow.get_if<instruments::FloatingRateCoupon<double>>()) {
        accrual(floating->start_accrual_date(), floating->end_accrual_date());
        // The payment date counts as well as the fixings: with a payment lag the final payment
        // falls after the accrual end, and the swap's value depends on the curve up to that day.
        last = std::max(last, floating->payment_date());
        const bool alike = latest != nullptr && floating->market_index() == latest->market_index() &&
                           floating->overnight_conventions() == latest->overnight_conventions();
        // A coupon on other terms ends the run, and the run's observed end must be taken in before
        // `latest` is replaced, or it would be lost.
        if (latest != nullptr && !alike) last = std::max(last, JV_TRY(observed_end(*latest)));
        // Within a run the coupon with the later accrual end is kept, so the cashflows do not have
        // to be sorted by date.
        if (!alike || floating->end_accrual_date() >= latest->end_accrual_date()) latest = floating;
      }
    }
    // The last run of a leg has no following coupon to close it, so it is taken in after the loop.
    if (latest != nullptr) last = std::max(last, JV_TRY(observed_end(*latest)));
  }
  // Both optionals are set together by `accrual`, so testing one is enough for the two
  // dereferences below.
  if (!effective) utils::abandon("overnight-index swap without coupons");
  return OisDates{*effective, *maturity, last};
}

}  // namespace

Result<CalibrationInstrumentType> Quote::build_instrument(Date reference_date, Level level,
                                                          std::optional<double> fx_spot,
                                                          instruments::OisDateMemo* memo) const {
  // The level is read before the kind is looked at, so a quote without it fails even for the kinds
  // that do not use the value, such as bonds and equity options.
  const double value = JV_TRY(levels.value(level));
  const QuoteDetails& d = details;
  // The switch has no default, so a compiler can warn when a new instrument kind is added without
  // a case. `memo` matters only to the OIS case and `fx_spot` only to the two cross-currency
  // cases.
  switch (d.instrument) {
    case QuoteInstrument::FixedRateDeposit: return deposit(d, reference_date, value);
    case QuoteInstrument::FixedRateBond: return bond(d, reference_date);
    case QuoteInstrument::OIS: return ois(d, reference_date, value, memo);
    case QuoteInstrument::Swap: return swap(d, reference_date, value);
    case QuoteInstrument::BasisSwap: return basis_swap(d, reference_date, value);
    case QuoteInstrument::Future: return futures(d, reference_date, value);
    case QuoteInstrument::FxForward: return fx_forward(d, reference_date, value);
    case QuoteInstrument::FixFloatCrossCurrencySwap:
      return fix_float_cross_currency(d, reference_date, value, fx_spot);
    case QuoteInstrument::FloatFloatCrossCurrencySwap:
      return float_float_cross_currency(d, reference_date, value, fx_spot);
    case QuoteInstrument::EquityCall: return build_equity_option(reference_date, instruments::EuroOptionType::Call);
    case QuoteInstrument::EquityPut: return build_equity_option(reference_date, instruments::EuroOptionType::Put);
    case QuoteInstrument::FxCall: return build_fx_option(reference_date, instruments::EuroOptionType::Call);
    case QuoteInstrument::FxPut: return build_fx_option(reference_date, instruments::EuroOptionType::Put);
    case QuoteInstrument::CapFloor: return detail::build_cap_floor(d, reference_date, value);
    case QuoteInstrument::CapletFloorlet: return detail::build_caplet_floorlet(d, reference_date);
    case QuoteInstrument::EuropeanSwaption: return detail::build_swaption(d, reference_date, value);
    // Convexity adjustments and credit default swaps are valid identifiers that parse normally, so
    // asking for their instrument is an ordinary error for the caller to handle and does not stop
    // the program.
    case QuoteInstrument::ConvexityAdjustment:
      return std::unexpected(JVError::not_implemented(fmt::format(
          "Cannot build instrument for {} \u2014 it is a vol / auxiliary quote type", name(d.instrument))));
    case QuoteInstrument::Cds:
      return std::unexpected(JVError::not_implemented(
          "CDS quotes are consumed by the credit curve bootstrapper, not the calibration-instrument builder"));
  }
  utils::abandon("unknown quote instrument");
}

Result<Date> Quote::calibration_pillar_date(const CalibrationInstrumentType& instrument) const {
  const Date pillar = JV_TRY(instrument.pillar_date());
  // The pillar choice applies only when both the instrument and the quote are OIS. The first test
  // also ensures that there are swap legs to read below, the second that ois_conventions does not
  // refuse the quote.
  if (instrument.kind() != Kind::OIS || details.instrument != QuoteInstrument::OIS) return pillar;
  // The instrument's own pillar goes in as the lowest value for the last relevant date.
  const OisDates dates = JV_TRY(ois_dates(*instrument.swap_legs(), pillar));
  const instruments::OisConventions conventions = JV_TRY(details.ois_conventions());
  const instruments::OisPillarDate& choice = conventions.pillar_date;
  switch (choice.kind) {
    case instruments::OisPillarDate::Kind::LastRelevantDate: return dates.last_relevant;
    case instruments::OisPillarDate::Kind::MaturityDate: return dates.maturity;
    case instruments::OisPillarDate::Kind::CustomDate:
      // Both bounds are allowed. The upper one is the last relevant date and not the maturity, so
      // a custom pillar may fall between the final accrual end and a later payment date. This can
      // only be tested here, as the parser knows the calendar range but not the swap's dates.
      if (choice.custom_date < dates.effective || choice.custom_date > dates.last_relevant) {
        return invalid("Custom OIS pillar must lie between effective and last relevant dates");
      }
      return choice.custom_date;
  }
  utils::abandon("unknown OIS pillar choice");
}

}  // namespace jorvane::quotes
