/*
 * Builds small markets of quotes, bootstraps their discount curves and checks the result from
 * several independent sides. A market description becomes a bootstrapper and a quote store, the
 * run gives curves by index, and pricers written here value the instruments on those curves
 * without the bootstrap's own pricing code. Sensitivities are compared with shifting a quote and
 * solving again, with the tape, and, on the objective function itself, with finite differences and
 * the generic pricing route. The last tests fix the wording of errors and warnings and the order
 * in which curves are solved. Shared markets are constant, and variants are edited copies of them.
 */
#include "rates/bootstrapping/multicurvebootstrapper.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ad/tape.hpp"
#include "indices/rateindex.hpp"
#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"
#include "rates/bootstrapping/bootstrapcalibrationinstrument.hpp"
#include "rates/bootstrapping/bootstrapobjective.hpp"
#include "rates/bootstrapping/bootstraputils.hpp"
#include "rates/interestrate.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "testing/market_constants.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using currencies::Currency;
using indices::MarketIndex;
using jorvane::testing::index_of;
using jorvane::testing::quote_of;
using instruments::Disbursement;
using instruments::FixedRateCoupon;
using instruments::FloatingRateCoupon;
using instruments::Leg;
using instruments::Redemption;
using quotes::CalibrationInstrument;
using quotes::Level;
using quotes::Quote;
using quotes::QuoteStore;
using rates::bootstrapping::BootstrapDiscountPolicy;
using rates::bootstrapping::CurveConfiguration;
using rates::bootstrapping::MultiCurveBootstrapper;
using time::Date;
using Kind = quotes::CalibrationInstrumentType::Kind;
using Curves = MultiCurveBootstrapper::Curves;

// The date of the quote store and of the first node of the emitted curves, where the factor is
// one. Pillar times are year fractions counted from it.
const Date kRef(2024, 3, 15);
// Part of several expected errors and of the price warning, which are compared in full, so a
// change to the library's wording has to be matched here.
const std::string kOutrightUnit =
    "outright prices are the forward rate itself, units of the quote currency per unit of the base (1.0985 for "
    "EURUSD)";

// Positions matter as well as names: a curve's own quotes come first among its pillar labels, and
// several tests replace the quotes of a curve picked by its place in the market.
struct CurveSpec {
  const char* index;
  std::vector<std::pair<std::string, double>> quotes;
  math::Interpolator interpolator = math::Interpolator::LogLinear;
};

// The collateral currency discounts on the csa index, and another currency on its collateral
// curve. An FX entry is base, quote and the units of quote per unit of base.
struct Market {
  std::vector<CurveSpec> curves;
  MarketIndex csa;
  Currency collateral;
  std::vector<std::tuple<Currency, Currency, double>> fx;
  // Discount curves by currency that are handed to the bootstrap's policy. The repricing helpers
  // below do not read this map, so they suit markets that leave it empty.
  std::unordered_map<Currency, MarketIndex> currency_indices = {};
};

// The bootstrapper and its quote store for a market; `shift` moves one quote
// (by identifier) or one FX rate (by its store label, as "EUR/USD").
struct MarketRun {
  MultiCurveBootstrapper bootstrapper;
  QuoteStore store;
};

MarketRun make_run(const Market& market, const std::string& shifted = {}, double shift = 0.0) {
  quotes::FxStore fx;
  for (const auto& [base, quote, rate] : market.fx) {
    const std::string label = fmt::format("{}/{}", currencies::as_str(base), currencies::as_str(quote));
    // The label is built as base/quote, so a shift meant for an FX rate must be named in the
    // stored direction: EUR/USD moves the rate and USD/EUR matches nothing. The rate goes in as a
    // constant.
    EXPECT_TRUE(fx.add_fx_rate(base, quote, ad::Dual::constant(rate + (label == shifted ? shift : 0.0))));
  }
  QuoteStore store(kRef);
  std::vector<CurveConfiguration> configurations;
  for (const CurveSpec& spec : market.curves) {
    CurveConfiguration configuration(index_of(spec.index));
    configuration.interpolator = spec.interpolator;
    configuration.day_counter = time::DayCounter::Actual365;
    for (const auto& [identifier, value] : spec.quotes) {
      configuration.quotes.push_back(identifier);
      // A shift whose name matches no quote and no FX rate leaves the market as it was, without an
      // error, so a misspelt name would show up as a sensitivity of zero.
      store.add_quote(quote_of(identifier, value + (identifier == shifted ? shift : 0.0)));
    }
    configurations.push_back(std::move(configuration));
  }
  BootstrapDiscountPolicy policy{market.currency_indices, market.csa, market.collateral};
  return MarketRun{
      MultiCurveBootstrapper{std::move(configurations), std::move(policy), std::move(fx), quotes::FixingStore{}},
      std::move(store)};
}

// For runs that are expected to succeed: a failure is recorded with its message and an empty map
// comes back. Tests that expect an error, or look at the warnings, call the bootstrapper directly,
// since this helper passes on the curves alone.
Curves bootstrap(const Market& market, const std::string& shifted = {}, double shift = 0.0) {
  const MarketRun run = make_run(market, shifted, shift);
  auto curves = run.bootstrapper.bootstrap(run.store, Level::Mid);
  if (!curves) {
    ADD_FAILURE() << curves.error().to_string();
    return {};
  }
  return std::move(curves->curves);
}

// The first entry is the reference date's factor of one, so the factor of pillar i, counted from
// zero, stands at i + 1.
std::vector<double> factors_of(const Curves& curves, const MarketIndex& index) {
  std::vector<double> out;
  for (const auto& [date, df] : curves.at(index).curve()->nodes()) out.push_back(df.value());
  return out;
}

// --- Repricing on the emitted curves, apart from the bootstrap's own code ---

double df(const Curves& curves, const MarketIndex& index, Date date) {
  const auto it = curves.find(index);
  // Throwing with the index names the missing curve, where dereferencing the end iterator would be
  // undefined behaviour.
  if (it == curves.end()) throw std::logic_error("no curve " + index.to_string());
  return it->second.curve()->discount_factor(date)->value();
}

// With USD collateral and SOFR as csa, USD discounts on SOFR and EUR on COLL:EUR/USD.
MarketIndex discount_index(const Market& market, Currency currency) {
  return currency == market.collateral ? market.csa : MarketIndex::collateral(currency, market.collateral);
}

// The growth between two dates is the ratio of their discount factors, turned into a rate in the
// index's own conventions. For example, 0.99 at the start and 0.98 half a year later grow by
// 1.010204, a simple rate of 2.0408%.
double forward(const Curves& curves, const MarketIndex& index, Date start, Date end,
               const rates::RateDefinition& definition) {
  const double growth = df(curves, index, start) / df(curves, index, end);
  const double tau = definition.day_counter.year_fraction(start, end);
  return rates::InterestRate<double>::implied_rate(growth, definition.day_counter, definition.compounding,
                                                   definition.frequency, tau)
      ->rate();
}

// Present value in the leg's own currency, positive for what the holder receives. Projection and
// discounting may use different curves: floating rates come from the leg's forward index,
// discounting from its currency.
double leg_value(const Market& market, const Curves& curves, const Leg<double>& leg) {
  const MarketIndex discount = discount_index(market, leg.currency());
  const double s = leg.side() == core::Side::LongReceive ? 1.0 : -1.0;
  double pv = 0.0;
  for (const auto& cashflow : leg.cashflows()) {
    if (const auto* c = cashflow.get_if<FixedRateCoupon<double>>()) {
      pv += s * *c->amount() * df(curves, discount, c->payment_date);
    } else if (const auto* f = cashflow.get_if<FloatingRateCoupon<double>>()) {
      const MarketIndex& index = *leg.forward_index();
      double rate = 0.0;
      if (f->overnight_conventions()) {
        // The coupon works out its own overnight rate from the factors it is given. The second
        // function reports no past fixing for a date, so the rate rests on the curve.
        rate = *f->overnight_rate(
            kRef, [&](Date d) -> utils::Result<double> { return df(curves, index, d); },
            [](Date) { return std::optional<double>(); });
      } else {
        rate = forward(curves, index, f->start_accrual_date(), f->end_accrual_date(),
                       (*index.rate_index_details())->rate_definition());
      }
      // The amount of a floating coupon depends on its fixing, so the projected rate has to be set
      // before the amount is read on the next line.
      f->set_fixing(rate);
      pv += s * *f->amount() * df(curves, discount, f->payment_date());
    } else if (const auto* r = cashflow.get_if<Redemption>()) {
      pv += s * r->amount * df(curves, discount, r->payment_date);
    } else if (const auto* d = cashflow.get_if<Disbursement>()) {
      // A disbursement runs against the leg's side: the party that receives the coupons pays the
      // notional out at the start.
      pv -= s * d->amount * df(curves, discount, d->payment_date);
    }
  }
  return pv;
}

// Units of `quote` per unit of `base` from the market's one stored pair or its inverse.
double market_spot(const Market& market, Currency base, Currency quote) {
  for (const auto& [b, q, rate] : market.fx) {
    if (b == base && q == quote) return rate;
    // With EUR/USD stored at 1.09, asking for USD against EUR gives 1 / 1.09, about 0.9174.
    if (b == quote && q == base) return 1.0 / rate;
  }
  throw std::logic_error("no such FX rate");
}

// The instrument's value on the emitted curves minus its quote.
double mispricing(const Market& market, const Curves& curves, const CalibrationInstrument& instrument) {
  const auto& type = instrument.instrument_type;
  // Deposits and futures are compared as rates, in the unit of their quote, and forwards as
  // prices. Swaps are compared by value, where zero means that the quoted rate or spread is fair.
  if (const auto* deposit = type.get_if<Kind::FixedRateDeposit>()) {
    return forward(curves, *deposit->discount_index(), deposit->start_date(), deposit->maturity_date(),
                   deposit->leg().rate()->rate_definition()) -
           instrument.value;
  }
  if (const auto* held = type.get_if<Kind::FixedRateBond>()) {
    // Coupons and redemptions discounted, per `units` of the disbursed notional.
    const auto& bond = held->bond;
    // The disbursed notional is summed apart and left out of the value, because it serves as the
    // scale that brings the value to the basis of the quoted price.
    double value = 0.0;
    double disbursed = 0.0;
    for (const auto& cashflow : bond.leg().cashflows()) {
      if (const auto* c = cashflow.get_if<FixedRateCoupon<double>>()) {
        value += *c->amount() * df(curves, *bond.discount_index(), c->payment_date);
      } else if (const auto* r = cashflow.get_if<Redemption>()) {
        value += r->amount * df(curves, *bond.discount_index(), r->payment_date);
      } else if (const auto* d = cashflow.get_if<Disbursement>()) {
        disbursed += d->amount;
      }
    }
    return value * bond.units() / disbursed - instrument.value;
  }
  if (const auto* futures = type.get_if<Kind::RateFutures>()) {
    // A futures price is 100 less the rate in percent, so a price of 95 stands for 0.05.
    return forward(curves, futures->market_index(), futures->start_date(), futures->end_date(),
                   futures->rate_definition()) -
           (100.0 - futures->futures_price()) / 100.0;
  }
  if (const auto* held = type.get_if<Kind::FxForward>()) {
    const auto& f = held->forward;
    double spot = 0.0;
    // The pair is looked up in the forward's own direction, so the market has to store its FX rate
    // with the same base and quote as the forward.
    for (const auto& [base, quote, rate] : market.fx) {
      if (base == f.base_currency() && quote == f.quote_currency()) spot = rate;
    }
    // Covered interest parity: the outright is the spot times the base factor over the quote
    // factor. With spot 1.09 and factors 0.98 and 0.95 it is about 1.1244. Forward points are this
    // less the spot.
    const double outright = spot * df(curves, discount_index(market, f.base_currency()), f.delivery_date()) /
                            df(curves, discount_index(market, f.quote_currency()), f.delivery_date());
    return held->strategy == quotes::FxForwardCalibrationStrategy::AnchorOutrightPrice
               ? outright - instrument.value
               : outright - spot - instrument.value;
  }
  // What is left at this point is a swap with two legs, whose sides already carry their signs, so
  // the values are added.
  const auto& legs = *type.swap_legs();
  if (type.kind() == Kind::FloatFloatCrossCurrencySwap) {
    // The foreign leg converted at foreign units per domestic unit.
    const auto& swap = *type.get_if<Kind::FloatFloatCrossCurrencySwap>();
    // market_spot gives units of its last argument per unit of the one before, so this is domestic
    // units for one foreign unit. It turns the foreign leg's value into the domestic currency
    // before the sum.
    const double foreign_per_domestic = market_spot(market, swap.foreign_currency(), swap.domestic_currency());
    return leg_value(market, curves, legs[0]) + leg_value(market, curves, legs[1]) * foreign_per_domestic;
  }
  return leg_value(market, curves, legs[0]) + leg_value(market, curves, legs[1]);
}

// Resolves the market's curves the way the bootstrap does, for repricing.
std::vector<CalibrationInstrument> instruments_of(const Market& market) {
  MarketRun run = make_run(market);
  std::vector<CalibrationInstrument> out;
  // Taken by value because resolving fills in the configuration's instruments, and the ones held
  // by the bootstrapper are constant inputs to other steps.
  for (CurveConfiguration configuration : run.bootstrapper.curve_configurations) {
    std::optional<double> spot;
    // A spot is looked up for an index that has a pair of collateral currencies; other curves
    // resolve without one.
    if (const auto pair = configuration.market_index.collateral_currencies()) {
      spot = run.bootstrapper.fx_store.get_fx_rate(pair->second, pair->first)->value();
    }
    EXPECT_TRUE(configuration.resolve(run.store, Level::Mid, spot));
    for (auto instrument : *configuration.instruments()) {
      // Cross-currency notionals equal in value: domestic units per foreign unit.
      if (const auto* swap = instrument.instrument_type.get_if<Kind::FloatFloatCrossCurrencySwap>()) {
        const double domestic_per_foreign = market_spot(market, swap->foreign_currency(), swap->domestic_currency());
        // The swap is built again from its quote so that both notionals are worth the same at the
        // market's spot. Otherwise the exchanges of notional would leave a value that has nothing
        // to do with the curves.
        instrument.instrument_type = *instrument.quote.build_instrument(kRef, Level::Mid, domestic_per_foreign);
      }
      out.push_back(std::move(instrument));
    }
  }
  return out;
}

// --- Markets ---

const Market& sofr_market() {
  // Built on the first call and then shared by reference, so a variant has to copy it before
  // changing anything, as sofr_on does.
  static const Market market{{{"SOFR",
                               {{"OIS_USD_SOFR_1W", 0.0531},
                                {"OIS_USD_SOFR_1M", 0.0532},
                                {"OIS_USD_SOFR_3M", 0.0535},
                                {"OIS_USD_SOFR_6M", 0.0530},
                                {"OIS_USD_SOFR_1Y", 0.0505},
                                {"OIS_USD_SOFR_2Y", 0.0462},
                                {"OIS_USD_SOFR_3Y", 0.0437},
                                {"OIS_USD_SOFR_5Y", 0.0412},
                                {"OIS_USD_SOFR_7Y", 0.0403},
                                {"OIS_USD_SOFR_10Y", 0.0398},
                                {"OIS_USD_SOFR_20Y", 0.0395},
                                {"OIS_USD_SOFR_30Y", 0.0381}}}},
                             MarketIndex::from_str("SOFR"),
                             Currency::USD,
                             {}};
  return market;
}

// ESTR discounts; EURIBOR6m from its deposit and swaps; EURIBOR3m over it by basis swaps.
const Market& euro_market() {
  // The curves are listed so that each reads just the ones before it. The objective tests solve
  // them in this order and rely on it; the full bootstrap works out its own order.
  static const Market market{{{"ESTR",
                               {{"OIS_EUR_ESTR_1M", 0.0390},
                                {"OIS_EUR_ESTR_6M", 0.0385},
                                {"OIS_EUR_ESTR_1Y", 0.0360},
                                {"OIS_EUR_ESTR_2Y", 0.0310},
                                {"OIS_EUR_ESTR_5Y", 0.0265},
                                {"OIS_EUR_ESTR_10Y", 0.0255},
                                {"OIS_EUR_ESTR_20Y", 0.0250}}},
                              {"EURIBOR6m",
                               {{"FixedRateDeposit_EUR_EURIBOR6m_6M", 0.0392},
                                {"Swap_EUR_EURIBOR6m_1Y_Annual_Semiannual", 0.0375},
                                {"Swap_EUR_EURIBOR6m_2Y_Annual_Semiannual", 0.0330},
                                {"Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual", 0.0290},
                                {"Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual", 0.0282},
                                {"Swap_EUR_EURIBOR6m_20Y_Annual_Semiannual", 0.0271}}},
                              {"EURIBOR3m",
                               {{"FixedRateDeposit_EUR_EURIBOR3m_3M", 0.0389},
                                {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_1Y_Quarterly_Semiannual", -0.0011},
                                {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_2Y_Quarterly_Semiannual", -0.0012},
                                {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y_Quarterly_Semiannual", -0.0013},
                                {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_10Y_Quarterly_Semiannual", -0.0012}}}},
                             MarketIndex::from_str("ESTR"),
                             Currency::EUR,
                             {}};
  return market;
}

// The SOFR quotes on another interpolator: a spline is priced without the
// compiled residuals, by the generic path throughout.
Market sofr_on(math::Interpolator interpolator) {
  Market market = sofr_market();
  market.curves.front().interpolator = interpolator;
  return market;
}

// A bond among the OIS quotes: priced generically, its Jacobian row by differences.
Market sofr_with_bond() {
  Market market = sofr_market();
  // Quoted as a price, not as a rate, and added at the end although its 4Y maturity lies between
  // the 3Y and 5Y swaps, so this curve's quotes are not in date order.
  market.curves.front().quotes.emplace_back("FixedRateBond_USD_SOFR_4Y_Annual_0.045_AnchorPrice", 101.2);
  return market;
}

// USD collateral: the EUR cash curve under it from EUR/USD outright forwards.
const Market& collateral_market() {
  // The spot of 1.09 is both a market input and a pillar of the EUR curve, since an outright fixes
  // the EUR factor only relative to the USD factor and the spot.
  static const Market market{{{"SOFR",
                               {{"OIS_USD_SOFR_1M", 0.0532},
                                {"OIS_USD_SOFR_6M", 0.0530},
                                {"OIS_USD_SOFR_1Y", 0.0505},
                                {"OIS_USD_SOFR_2Y", 0.0462},
                                {"OIS_USD_SOFR_5Y", 0.0412}}},
                              {"COLL:EUR/USD",
                               {{"FxForward_EURUSD_1M_AnchorOutrightPrice", 1.0915},
                                {"FxForward_EURUSD_6M_AnchorOutrightPrice", 1.0985},
                                {"FxForward_EURUSD_1Y_AnchorOutrightPrice", 1.1060},
                                {"FxForward_EURUSD_2Y_AnchorOutrightPrice", 1.1180},
                                {"FxForward_EURUSD_5Y_AnchorOutrightPrice", 1.1420}}}},
                             MarketIndex::from_str("SOFR"),
                             Currency::USD,
                             {{Currency::EUR, Currency::USD, 1.0900}}};
  return market;
}

// USD collateral: the EUR cash curve under it from EUR/USD forwards, each
// tenor quoted as points (the outrights above less the spot) unless
// `outrights` gives its outright price; `points` replaces some points.
Market forwards_market(const std::map<std::string, double>& points = {},
                       const std::map<std::string, double>& outrights = {}) {
  Market market = collateral_market();
  std::map<std::string, double> quoted = {{"1M", 0.0015}, {"6M", 0.0085}, {"1Y", 0.016}, {"2Y", 0.028}, {"5Y", 0.052}};
  // Replaces the points of a known tenor; a tenor outside the default five would be added as a
  // further quote.
  for (const auto& [tenor, value] : points) quoted[tenor] = value;
  market.curves[1].quotes.clear();
  // The map runs in text order, 1M, 1Y, 2Y, 5Y, 6M, so the quotes reach the curve out of date
  // order, while the expected messages further down name them by date.
  for (const auto& [tenor, value] : quoted) {
    // An outright takes the place of the points of the same tenor. An outright for a tenor with no
    // points entry is not used, because the loop runs over the points.
    const auto outright = outrights.find(tenor);
    market.curves[1].quotes.emplace_back(
        fmt::format("FxForward_EURUSD_{}_{}", tenor,
                    outright == outrights.end() ? "AnchorForwardPoints" : "AnchorOutrightPrice"),
        outright == outrights.end() ? value : outright->second);
  }
  return market;
}

// The points market with EURIBOR6m over it, whose EUR legs discount on the
// FX-quoted curve.
Market euribor_over_points(const std::map<std::string, double>& points) {
  Market market = forwards_market(points);
  // Added last, so the FX-quoted curve keeps its position. SOFR is the csa here, so the EUR legs
  // discount on COLL:EUR/USD and a bad forward quote reaches this curve too.
  market.curves.push_back({"EURIBOR6m",
                           {{"FixedRateDeposit_EUR_EURIBOR6m_6M", 0.0226},
                            {"Swap_EUR_EURIBOR6m_1Y_Annual_Semiannual", 0.023},
                            {"Swap_EUR_EURIBOR6m_2Y_Annual_Semiannual", 0.0238},
                            {"Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual", 0.0261}}});
  return market;
}

// EUR collateral: USD cash under it from EUR/USD outrights and SOFR/ESTR
// cross-currency basis swaps, with SOFR projected from its deposits.
const Market& cross_currency_market() {
  // The FX rate is stored as EUR/USD while the collateral curve is USD under EUR, so the pair is
  // used in the opposite direction to the curve's name. The failing run with percent quotes
  // replaces the second curve by position.
  static const Market market{{{"ESTR",
                               {{"OIS_EUR_ESTR_1M", 0.0390},
                                {"OIS_EUR_ESTR_6M", 0.0385},
                                {"OIS_EUR_ESTR_1Y", 0.0360},
                                {"OIS_EUR_ESTR_2Y", 0.0310},
                                {"OIS_EUR_ESTR_5Y", 0.0265}}},
                              {"SOFR",
                               {{"FixedRateDeposit_USD_SOFR_1M", 0.0532},
                                {"FixedRateDeposit_USD_SOFR_6M", 0.0530},
                                {"FixedRateDeposit_USD_SOFR_12M", 0.0505}}},
                              {"COLL:USD/EUR",
                               {{"FxForward_EURUSD_3M_AnchorOutrightPrice", 1.0938},
                                {"FxForward_EURUSD_6M_AnchorOutrightPrice", 1.0977},
                                {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_1Y", -0.0012},
                                {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_2Y", -0.0015},
                                // Written from the EUR side: its notionals still come from its own pair.
                                {"FloatFloatCrossCurrencySwap_EUR_ESTR_SOFR_USD_3Y", 0.0017}}}},
                             MarketIndex::from_str("ESTR"),
                             Currency::EUR,
                             {{Currency::EUR, Currency::USD, 1.0900}}};
  return market;
}

// The markets every run-wide check goes through, by name.
const std::vector<std::pair<const char*, const Market*>>& all_markets() {
  // The list below holds pointers, so the variants are static as well and live as long as it does.
  static const Market linear = sofr_on(math::Interpolator::Linear);
  static const Market spline = sofr_on(math::Interpolator::CubicSpline);
  static const Market bond = sofr_with_bond();
  static const std::vector<std::pair<const char*, const Market*>> markets = {
      {"SOFR", &sofr_market()},
      {"SOFR, linear", &linear},
      {"SOFR, spline", &spline},
      {"SOFR with a bond", &bond},
      {"ESTR, EURIBOR6m, EURIBOR3m", &euro_market()},
      {"EUR under USD", &collateral_market()},
      {"USD under EUR with cross-currency swaps", &cross_currency_market()}};
  return markets;
}

// Every quote reprices on the emitted curves, priced from the instruments' cashflows.
TEST(MultiCurveBootstrapper, EveryQuoteRepricesOnTheEmittedCurves) {
  for (const auto& [name, market] : all_markets()) {
    SCOPED_TRACE(name);
    const Curves curves = bootstrap(*market);
    // Also stops at a failed bootstrap, which returns an empty map, before the repricing looks up
    // curves that are not there.
    ASSERT_EQ(curves.size(), market->curves.size());
    for (const CalibrationInstrument& instrument : instruments_of(*market)) {
      SCOPED_TRACE(instrument.pillar_label());
      // The tolerance is absolute for quotes below one, such as rates and spreads, and grows with
      // the quote for prices such as the bond's 101.2.
      EXPECT_NEAR(mispricing(*market, curves, instrument), 0.0, 1e-10 * std::max(1.0, std::fabs(instrument.value)));
    }
  }
}

// Labels summed as the results aggregate them: curve -> factor row -> label -> sensitivity.
std::map<std::string, double> by_label(const Curves& curves, const MarketIndex& index, std::size_t row) {
  const auto curve = curves.at(index).curve();
  const auto labels = *curve->pillar_labels();
  const auto rows = *curve->ift_sensitivities();
  std::map<std::string, double> out;
  // A label can occur more than once, when an upstream curve is reached both directly and through
  // another curve. The total effect of the quote is the sum of its columns, so they are added and
  // not overwritten.
  for (std::size_t j = 0; j < labels.size(); ++j) out[labels[j]] += rows[row][j];
  return out;
}

// The exact sensitivities against central bump-and-rebootstrap of each quote
// and FX rate, own, cross-curve and FX columns alike.
TEST(MultiCurveBootstrapper, PillarSensitivitiesMatchBumpAndRebootstrap) {
  for (const auto& [name, market] : all_markets()) {
    SCOPED_TRACE(name);
    const Curves curves = bootstrap(*market);
    std::vector<std::string> inputs;
    for (const CurveSpec& spec : market->curves) {
      // The names collected here are the same strings that make_run compares with its shift, and
      // that the curves use as pillar labels.
      for (const auto& q : spec.quotes) inputs.push_back(q.first);
    }
    for (const auto& [base, quote, rate] : market->fx) {
      inputs.push_back(fmt::format("{}/{}", currencies::as_str(base), currencies::as_str(quote)));
    }
    for (const CurveSpec& spec : market->curves) {
      const MarketIndex index = index_of(spec.index);
      SCOPED_TRACE(spec.index);
      const std::size_t n = factors_of(curves, index).size() - 1;
      std::vector<std::map<std::string, double>> exact(n);
      // The tolerance is scaled to the curve's largest sensitivity, so small entries are judged
      // against the size of the whole matrix and not against themselves.
      double largest = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        exact[i] = by_label(curves, index, i);
        for (const auto& [label, v] : exact[i]) largest = std::max(largest, std::fabs(v));
      }
      for (const std::string& input : inputs) {
        const double h = 1e-5;
        // Solves the whole market again for each input and direction, so effects that pass through
        // upstream curves are part of the difference.
        const auto up = factors_of(bootstrap(*market, input, h), index);
        const auto down = factors_of(bootstrap(*market, input, -h), index);
        for (std::size_t i = 0; i < n; ++i) {
          // The added one skips the reference date, whose factor is fixed at one and has no
          // sensitivity row.
          const double bumped = (up[i + 1] - down[i + 1]) / (2.0 * h);
          const auto it = exact[i].find(input);
          // A quote missing from the curve's labels claims a sensitivity of zero, and the shifted
          // runs have to confirm it: ESTR, for example, must not move with a EURIBOR6m swap.
          const double got = it == exact[i].end() ? 0.0 : it->second;
          EXPECT_NEAR(got, bumped, 1e-6 * largest) << input << " factor " << i + 1;
        }
      }
    }
  }
}

TEST(MultiCurveBootstrapper, EmittedCurvesCarryTheirOwnQuotesFirst) {
  const Curves curves = bootstrap(euro_market());
  const auto curve = curves.at(MarketIndex::from_str("EURIBOR3m")).curve();
  const auto nodes = curve->nodes();
  EXPECT_EQ(nodes.front().first, kRef);
  // Exactly one, with no tolerance, because this node is set and not solved.
  EXPECT_EQ(nodes.front().second.value(), 1.0);
  const auto labels = *curve->pillar_labels();
  ASSERT_GE(labels.size(), 5u);
  EXPECT_EQ(labels[0], "FixedRateDeposit_EUR_EURIBOR3m_3M");
  EXPECT_EQ(labels[1], "BasisSwap_EUR_EURIBOR3m_EURIBOR6m_1Y_Quarterly_Semiannual");
  // The 6M block brings its ESTR block with it, and ESTR comes once more directly.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "OIS_EUR_ESTR_5Y"), 2);
  // One ESTR curve has only its own quotes.
  const auto estr = curves.at(MarketIndex::from_str("ESTR")).curve();
  // Seven quotes give seven labels, and a square matrix with a row for each factor after the first
  // and a column for each quote.
  EXPECT_EQ(estr->pillar_labels()->size(), 7u);
  EXPECT_EQ(estr->ift_sensitivities()->size(), 7u);
  EXPECT_EQ(estr->ift_sensitivities()->front().size(), 7u);

  // Outright forwards read the spot: the rate is a pillar of the curve, after
  // its own quotes and SOFR's.
  const Curves collateral = bootstrap(collateral_market());
  const auto eur = collateral.at(MarketIndex::collateral(Currency::EUR, Currency::USD)).curve();
  const auto eur_labels = *eur->pillar_labels();
  // Five forwards, five SOFR swaps and the spot make eleven, in that order.
  ASSERT_EQ(eur_labels.size(), 11u);
  EXPECT_EQ(eur_labels[5], "OIS_USD_SOFR_1M");
  EXPECT_EQ(eur_labels.back(), "EUR/USD");
  // Row 4 is the 5Y factor and the last column the spot. The EUR factor is F / S times the USD
  // factor, so its slope in S is -F / S^2, about -0.96, times the USD factor: far from zero.
  EXPECT_GT(std::fabs((*eur->ift_sensitivities())[4].back()), 0.1);
}

// While the tape records, an emitted factor depends on each pillar value with
// the weight its sensitivity row gives, the upstream blocks' values included.
TEST(MultiCurveBootstrapper, EmittedFactorsCarryTheirRowsOnTheTape) {
  using Tape = ad::Tape<ad::Fwd2>;
  // Recording starts before the bootstrap, so that the pillar values the curves are built on
  // become inputs on the tape.
  Tape::start_recording_fwd();
  {
    // The inner block ends the life of the curves and their recorded numbers before the tape is
    // stopped and rewound.
    const Curves curves = bootstrap(euro_market());
    const auto cell = curves.at(MarketIndex::from_str("EURIBOR3m")).curve();
    // Pillar values and raw discount factors are read from the concrete curve type, so the
    // handle's curve is cast first.
    const auto* curve = dynamic_cast<const rates::DiscountTermStructure<ad::Dual>*>(&*cell);
    ASSERT_NE(curve, nullptr);
    const std::vector<ad::Dual>& values = *curve->pillar_values();
    const auto rows = *curve->ift_sensitivities();
    // Factor 0 is the constant one at the reference date, so factor 3 is the third pillar and
    // matches row 2.
    const std::size_t k = 3;
    // One backward pass from a single factor fills the adjoints of the pillar values, which the
    // loop then reads as one row of the sensitivities.
    ASSERT_TRUE(curve->discount_factors()[k].backward_to_mark());
    for (std::size_t j = 0; j < values.size(); ++j) {
      EXPECT_NEAR(ad::plain_value(*values[j].adjoint()), rows[k - 1][j], 1e-12) << j;
    }
    // EURIBOR3m has five quotes of its own, so more than five values shows that upstream pillars
    // were compared as well.
    EXPECT_GT(values.size(), 5u);
  }
  Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();
}

// Outright forwards in the fifteen thousands converge on a tolerance that
// scales with the quote; an absolute 1e-12 lies below their rounding.
TEST(MultiCurveBootstrapper, LargeQuotesConvergeOnTheirScaledTolerance) {
  // Doubles near 16000 are about 1.8e-12 apart, wider than 1e-12. The quote is rupiah per dollar,
  // so the factor being solved for stands in the denominator: outright = spot * USD factor / IDR
  // factor.
  const Market market{{{"SOFR", {{"OIS_USD_SOFR_6M", 0.053}, {"OIS_USD_SOFR_1Y", 0.0505}, {"OIS_USD_SOFR_2Y", 0.0462}}},
                       {"COLL:IDR/USD",
                        {{"FxForward_USDIDR_3M_AnchorOutrightPrice", 15668.0},
                         {"FxForward_USDIDR_6M_AnchorOutrightPrice", 15742.5},
                         {"FxForward_USDIDR_1Y_AnchorOutrightPrice", 15871.25},
                         {"FxForward_USDIDR_2Y_AnchorOutrightPrice", 16120.0}}}},
                      MarketIndex::from_str("SOFR"),
                      Currency::USD,
                      {{Currency::USD, Currency::IDR, 15600.0}}};
  const Curves curves = bootstrap(market);
  ASSERT_EQ(curves.size(), 2u);
  for (const CalibrationInstrument& instrument : instruments_of(market)) {
    SCOPED_TRACE(instrument.pillar_label());
    EXPECT_NEAR(mispricing(market, curves, instrument), 0.0, 1e-10 * std::max(1.0, std::fabs(instrument.value)));
  }
}

// The Newton Jacobian and the upstream terms are exact derivatives of the
// residuals: central differences of the residual vector agree, for compiled
// rows and for the generic rows of a spline curve alike.
TEST(BootstrapObjective, DerivativesAreThoseOfTheResiduals) {
  using rates::bootstrapping::BootstrapObjectiveFunc;
  using rates::bootstrapping::BootstrappedCurve;
  for (math::Interpolator interpolator : {math::Interpolator::LogLinear, math::Interpolator::CubicSpline}) {
    SCOPED_TRACE(math::to_string(interpolator));
    Market market = euro_market();
    // The interpolator is changed on the upstream curves too, so the upstream derivatives are
    // checked on the same kind of curve.
    for (CurveSpec& spec : market.curves) spec.interpolator = interpolator;
    const MarketRun run = make_run(market);
    std::vector<CurveConfiguration> resolved;
    for (CurveConfiguration configuration : run.bootstrapper.curve_configurations) {
      ASSERT_TRUE(configuration.resolve(run.store, Level::Mid, std::nullopt));
      resolved.push_back(std::move(configuration));
    }
    std::unordered_map<MarketIndex, BootstrappedCurve> solved;
    // Solves ESTR and then EURIBOR6m, which reads it, and leaves EURIBOR3m unsolved, since its
    // objective is the one under test.
    for (std::size_t c = 0; c < 2; ++c) {
      auto curve = run.bootstrapper.bootstrap_next_curve(resolved[c].market_index, resolved[c], solved);
      ASSERT_TRUE(curve) << curve.error().to_string();
      solved.insert_or_assign(resolved[c].market_index, std::move(*curve));
    }
    const CurveConfiguration& three = resolved[2];
    // The grid starts at time zero, where the factor is fixed at one, so it has one more entry
    // than there are unknowns or instruments.
    std::vector<double> times{0.0};
    for (const auto& instrument : *three.instruments()) {
      times.push_back(three.day_counter.year_fraction(kRef, instrument.pillar_date));
    }
    // Takes the solved curves as an argument so that the same objective can be built over a bumped
    // copy, which is how the upstream terms are tested below.
    const auto objective_over = [&](const std::unordered_map<MarketIndex, BootstrappedCurve>& curves) {
      return std::move(*BootstrapObjectiveFunc::create(
          {three.market_index, kRef, three.interpolator, three.day_counter, times, *three.instruments(), curves,
           run.bootstrapper.discount_policy, run.bootstrapper.fx_store, nullptr}));
    };
    auto objective = objective_over(solved);
    // Five falling trial factors, one for each instrument, not the solution. Newton needs the
    // derivatives at the points it passes through, so agreement at the solution alone would prove
    // too little.
    const std::vector<double> x = {0.990, 0.975, 0.955, 0.905, 0.80};
    const math::Matrix j = *objective->jacobian(x);
    const double h = 1e-6;
    for (std::size_t c = 0; c < x.size(); ++c) {
      std::vector<double> up = x;
      std::vector<double> down = x;
      up[c] += h;
      down[c] -= h;
      const auto r_up = *objective->call(up);
      const auto r_down = *objective->call(down);
      for (std::size_t i = 0; i < x.size(); ++i) {
        // Row i is an instrument's residual and column c the trial factor that was moved.
        EXPECT_NEAR(j[i][c], (r_up[i] - r_down[i]) / (2.0 * h), 1e-7) << i << ", " << c;
      }
    }
    // The upstream six-month curve's factors, bumped in a copy of the solved curves.
    const MarketIndex six = MarketIndex::from_str("EURIBOR6m");
    const math::Matrix d = *objective->upstream_derivatives(six, x);
    const std::size_t m = solved.at(six).discount_factors().size();
    // The upstream curve's first factor is the fixed one at the reference date and has no column,
    // hence one less than its number of factors and k - 1 below.
    ASSERT_EQ(d.front().size(), m - 1);
    double largest = 0.0;
    for (const auto& row : d) {
      for (double v : row) largest = std::max(largest, std::fabs(v));
    }
    // Makes sure that the upstream curve really matters here, since a matrix of zeros compared
    // with zero differences would pass without testing anything.
    EXPECT_GT(largest, 0.1);
    for (std::size_t k = 1; k < m; ++k) {
      // A fresh copy for each factor leaves the solved curves untouched, so one bump cannot leak
      // into the next.
      auto bumped = solved;
      bumped.at(six).discount_factors_for_update()[k] += h;
      const auto r_up = *objective_over(bumped)->call(x);
      // The factor already stands at plus h, so taking off 2h brings it to minus h. The objective
      // is built anew for each side to read the changed factors.
      bumped.at(six).discount_factors_for_update()[k] -= 2.0 * h;
      const auto r_down = *objective_over(bumped)->call(x);
      for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(d[i][k - 1], (r_up[i] - r_down[i]) / (2.0 * h), 1e-7) << i << ", " << k;
      }
    }
  }
}

// The quote derivatives the compiled residuals give (fixed-leg and spread
// annuities) are those of the generic road, curve by curve, off the solution.
TEST(BootstrapObjective, QuoteDerivativesAreTheGenericAnnuities) {
  using rates::bootstrapping::BootstrapObjectiveFunc;
  using rates::bootstrapping::BootstrappedCurve;
  for (const Market* market : {&sofr_market(), &euro_market(), &cross_currency_market()}) {
    const MarketRun run = make_run(*market);
    std::unordered_map<MarketIndex, BootstrappedCurve> solved;
    // Follows the order of the configurations, and solved grows as it goes, so these markets have
    // to list a curve after the ones it reads.
    for (CurveConfiguration configuration : run.bootstrapper.curve_configurations) {
      SCOPED_TRACE(configuration.market_index.to_string());
      ASSERT_TRUE(configuration.resolve(run.store, Level::Mid, std::nullopt));
      const auto& instruments = *configuration.instruments();
      std::vector<double> times{0.0};
      std::vector<double> x;
      for (const auto& instrument : instruments) {
        times.push_back(configuration.day_counter.year_fraction(kRef, instrument.pillar_date));
        // Trial factors from a flat continuous rate of 3.1%, such as about 0.9695 at one year.
        // They are not the solved ones, so agreement does not depend on residuals being zero.
        x.push_back(std::exp(-0.031 * times.back()));
      }
      auto objective = std::move(*BootstrapObjectiveFunc::create(
          {configuration.market_index, kRef, configuration.interpolator, configuration.day_counter, times, instruments,
           solved, run.bootstrapper.discount_policy, run.bootstrapper.fx_store, nullptr}));
      const std::vector<double> compiled = *objective->quote_sensitivities(x);
      // The generic route prices on a curve made from the same trial factors, so both routes are
      // evaluated at the same point.
      const BootstrappedCurve trial = *objective->create_trial_curve(x);
      rates::bootstrapping::CurveMap curves;
      // The map holds pointers into solved and to the trial curve, so both have to stay in place
      // until the generic sensitivities have been read. The newly solved curve is added to solved
      // after that.
      for (const auto& [index, curve] : solved) curves.emplace(index, &curve);
      curves.insert_or_assign(configuration.market_index, &trial);
      const rates::bootstrapping::BootstrapStep step{curves, run.bootstrapper.discount_policy,
                                                     run.bootstrapper.fx_store, nullptr, kRef};
      for (std::size_t i = 0; i < instruments.size(); ++i) {
        // Prices through the general instrument route, which does not use the compiled residuals
        // and so can serve as their check.
        const double generic = *rates::bootstrapping::BootstrapStepEvaluation{step}.sensitivity(instruments[i]);
        EXPECT_NEAR(compiled[i], generic, 1e-12 * std::max(1.0, std::fabs(generic))) << instruments[i].pillar_label();
      }
      // The real solution is found after the comparison, to give the later curves of the market
      // the upstream factors they read.
      auto curve = run.bootstrapper.bootstrap_next_curve(configuration.market_index, configuration, solved);
      ASSERT_TRUE(curve) << curve.error().to_string();
      solved.insert_or_assign(configuration.market_index, std::move(*curve));
    }
  }
}

TEST(MultiCurveBootstrapper, RefusedRunsNameTheirFault) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    Market market;
    std::string message;
  };
  // A market of one SOFR curve in USD, for faults that lie in the quotes themselves.
  const auto sofr_with = [](std::vector<std::pair<std::string, double>> quotes) {
    return Market{{{"SOFR", std::move(quotes)}}, MarketIndex::from_str("SOFR"), Currency::USD, {}};
  };
  // Messages are compared whole, so they also fix which fault is reported first and how the curve
  // and its quotes are named. In the first case 1Y and 12M are two spellings of one tenor and fall
  // on the same pillar date.
  std::vector<Case> table = {
      {"one pillar date twice",
       sofr_with({{"OIS_USD_SOFR_6M", 0.053}, {"OIS_USD_SOFR_1Y", 0.05}, {"OIS_USD_SOFR_12M", 0.05}}),
       "Invalid value error: Curve SOFR: quotes 'OIS_USD_SOFR_1Y' and 'OIS_USD_SOFR_12M' share the pillar date "
       "2025-03-21"},
      {"a residual that is not a number",
       Market{
           {{"SOFR", {{"OIS_USD_SOFR_1Y", 0.05}}},
            {"COLL:EUR/USD",
             {{"FxForward_EURUSD_6M_AnchorOutrightPrice", 1.0985}, {"FxForward_EURUSD_1Y_AnchorOutrightPrice", nan}}}},
           MarketIndex::from_str("SOFR"),
           Currency::USD,
           {{Currency::EUR, Currency::USD, 1.09}}},
       "solving curve COLL:EUR/USD: Solver error: Residual of calibration instrument "
       "'FxForward_EURUSD_1Y_AnchorOutrightPrice' in curve COLL:EUR/USD is nan; it stands on FX forward quotes "
       "'FxForward_EURUSD_6M_AnchorOutrightPrice' (outright 1.0985), 'FxForward_EURUSD_1Y_AnchorOutrightPrice' "
       "(outright nan); " +
           kOutrightUnit},
      // Both currencies discount on the curve itself, so the forward cannot
      // move with it: the start point reprices the quote, the system is singular.
      {"a start point that reprices but does not determine the curve",
       Market{{{"COLL:EUR/USD", {{"FxForward_EURUSD_1Y_AnchorForwardPoints", 0.0}}}},
              MarketIndex::from_str("SOFR"),
              Currency::USD,
              {{Currency::EUR, Currency::USD, 1.09}},
              {{Currency::EUR, MarketIndex::collateral(Currency::EUR, Currency::USD)},
               {Currency::USD, MarketIndex::collateral(Currency::EUR, Currency::USD)}}},
       "solving curve COLL:EUR/USD: Solver error: Singular Jacobian; it stands on FX forward quotes "
       "'FxForward_EURUSD_1Y_AnchorForwardPoints' (points 0); points are in price units (0.0043 for 43 pips)"},
      {"a dependency without configuration",
       Market{{{"EURIBOR6m", {{"Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual", 0.029}}}},
              MarketIndex::from_str("ESTR"),
              Currency::EUR,
              {}},
       "Not found error: Curve EURIBOR6m requires ESTR for discounting but no curve configuration was provided for "
       "it. Add market data (pillars) and configuration for ESTR."},
      {"two curves that need each other",
       Market{{{"ESTR", {{"OIS_EUR_ESTR_1Y", 0.036}, {"Swap_EUR_EURIBOR6m_2Y_Annual_Semiannual", 0.033}}},
               {"EURIBOR6m", {{"Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual", 0.029}}}},
              MarketIndex::from_str("ESTR"),
              Currency::EUR,
              {}},
       "Invalid value error: Circular dependency detected among curve specifications"},
  };
  // The text is used both as the input number and in the expected message. 1.09 - 1.2 gives -0.11
  // and 1.09 - 1.09 gives 0, so the bound itself is refused along with what lies below it.
  for (const auto& [points, outright] : {std::pair{"-1.2", "-0.11"}, std::pair{"-1.09", "0"}}) {
    table.push_back({"an outright that is not positive", forwards_market({{"1Y", std::stod(points)}}),
                     fmt::format("Invalid value error: Curve COLL:EUR/USD: FX forward "
                                 "'FxForward_EURUSD_1Y_AnchorForwardPoints' has spot 1.09 plus points {} = outright "
                                 "{}, which is not positive; points are in price units (0.0043 for 43 pips)",
                                 points, outright)});
  }
  // The same bound for a quoted price, which is the outright itself, so no spot appears in the
  // message.
  for (const char* price : {"0", "-1.1"}) {
    table.push_back({"an outright price that is not positive", forwards_market({}, {{"1Y", std::stod(price)}}),
                     fmt::format("Invalid value error: Curve COLL:EUR/USD: FX forward "
                                 "'FxForward_EURUSD_1Y_AnchorOutrightPrice' has outright {}, which is not positive; {}",
                                 price, kOutrightUnit)});
  }
  // 6M points far off in pips solve their own curve to factors near 150 and
  // leave the EUR curve discounted on it unsolvable: the failure names every
  // FX forward it stands on, their levels and their unit.
  table.push_back(
      {"points that leave a later curve unsolvable", euribor_over_points({{"6M", 165.0}}),
       "solving curve EURIBOR6m: Solver error: Singular Jacobian; it stands on FX forward quotes "
       "'FxForward_EURUSD_1M_AnchorForwardPoints' (points 0.0015), 'FxForward_EURUSD_6M_AnchorForwardPoints' "
       "(points 165), 'FxForward_EURUSD_1Y_AnchorForwardPoints' (points 0.016), "
       "'FxForward_EURUSD_2Y_AnchorForwardPoints' (points 0.028), 'FxForward_EURUSD_5Y_AnchorForwardPoints' "
       "(points 0.052); points are in price units (0.0043 for 43 pips)"});
  // SOFR deposits given in percent solve, and leave the USD cash curve over
  // them unsolvable: its failure names them after the solver's text (not the
  // FX forwards, whose prices stand above 1), then the FX forwards it stands on.
  Market percent = cross_currency_market();
  percent.curves[1].quotes = {{"FixedRateDeposit_USD_SOFR_1M", 5.32},
                              {"FixedRateDeposit_USD_SOFR_6M", 5.3},
                              {"FixedRateDeposit_USD_SOFR_12M", 5.05}};
  table.push_back({"rate quotes in percent", std::move(percent),
                   "solving curve COLL:USD/EUR: Solver error: Vector Newton step failed to improve residual; quotes "
                   "are decimals (e.g. 0.0354 for 3.54%), and these are above 1: 'FixedRateDeposit_USD_SOFR_1M' "
                   "(5.32), 'FixedRateDeposit_USD_SOFR_6M' (5.3), 'FixedRateDeposit_USD_SOFR_12M' (5.05); it stands "
                   "on FX forward quotes 'FxForward_EURUSD_3M_AnchorOutrightPrice' (outright 1.0938), "
                   "'FxForward_EURUSD_6M_AnchorOutrightPrice' (outright 1.0977); " +
                       kOutrightUnit});
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    const MarketRun run = make_run(c.market);
    // Called directly and not through the helper above, which would turn the expected error into a
    // test failure.
    const auto curves = run.bootstrapper.bootstrap(run.store, Level::Mid);
    ASSERT_FALSE(curves);
    EXPECT_EQ(curves.error().to_string(), c.message);
  }
}

// Points in pips, or outright prices far off, still solve, to a curve of
// factors in the hundreds: the run goes on and names, in one warning for
// points and one for prices, every quote whose outright implies a rate
// difference |ln(F/S)| / T beyond 100% a year.
TEST(MultiCurveBootstrapper, FxForwardsFarFromTheSpotAreWarnedOf) {
  struct Case {
    const char* name;
    Market market;
    // In the order the run gives them, points before prices; empty when nothing should be
    // reported.
    std::vector<std::string> warnings;
  };
  const std::string points_unit =
      "; points are in price units (0.0043 for 43 pips); the curves are built on them as given";
  const std::string points_head =
      "FX forward points imply rate differences beyond 100% a year (|ln(F/S)| / T, the outright F being spot S plus "
      "points): ";
  const std::string prices_unit = fmt::format("; {}; the curves are built on them as given", kOutrightUnit);
  const std::string prices_head =
      "FX outright prices imply rate differences beyond 100% a year (|ln(F/S)| / T, F the outright price and S the "
      "spot): ";
  // The rows stand on both sides of the 100% limit: 82% a year stays silent and 123% is named.
  // Quotes of one kind share a warning and follow each other by date, while the two kinds get
  // separate warnings.
  const std::vector<Case> table = {
      {"points in price units", forwards_market(), {}},
      {"outright prices", collateral_market(), {}},
      // ln(281.09 / 1.09) / 2 and ln(521.09 / 1.09) / 5.0027.
      {"2Y and 5Y in pips",
       forwards_market({{"2Y", 280.0}, {"5Y", 520.0}}),
       {points_head +
        "'FxForward_EURUSD_2Y_AnchorForwardPoints' (points 280: 278% a year), "
        "'FxForward_EURUSD_5Y_AnchorForwardPoints' (points 520: 123% a year)" +
        points_unit}},
      // ln(0.09 / 1.09) / 1: far below the spot counts as far above it.
      {"an outright near zero",
       forwards_market({{"1Y", -1.0}}),
       {points_head + "'FxForward_EURUSD_1Y_AnchorForwardPoints' (points -1: 249% a year)" + points_unit}},
      // ln(1.106 / 1.09) / 1 is 1.5%; ln(1.65 / 1.09) / 0.5041 is 82%.
      {"outright prices near the spot", forwards_market({}, {{"1Y", 1.106}, {"6M", 1.65}}), {}},
      // ln(4.9 / 1.09) / 1, and ln(0.028 / 1.09) / 2 for the 2Y points quoted as a price.
      {"outright prices far off",
       forwards_market({}, {{"1Y", 4.9}, {"2Y", 0.028}}),
       {prices_head +
        "'FxForward_EURUSD_1Y_AnchorOutrightPrice' (outright 4.9 over spot 1.09: 150% a year), "
        "'FxForward_EURUSD_2Y_AnchorOutrightPrice' (outright 0.028 over spot 1.09: 183% a year)" +
        prices_unit}},
      {"points and outright prices far off",
       forwards_market({{"2Y", 280.0}}, {{"1Y", 4.9}}),
       {points_head + "'FxForward_EURUSD_2Y_AnchorForwardPoints' (points 280: 278% a year)" + points_unit,
        prices_head + "'FxForward_EURUSD_1Y_AnchorOutrightPrice' (outright 4.9 over spot 1.09: 150% a year)" +
            prices_unit}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    const MarketRun run = make_run(c.market);
    const auto run_result = run.bootstrapper.bootstrap(run.store, Level::Mid);
    ASSERT_TRUE(run_result) << run_result.error().to_string();
    // Compares the whole list, so an extra warning fails the test as surely as a missing one.
    EXPECT_EQ(run_result->warnings, c.warnings);
    // A warning does not hold back the result: the curve built on the far-off quotes is still
    // among those returned.
    EXPECT_TRUE(run_result->curves.contains(MarketIndex::collateral(Currency::EUR, Currency::USD)));
  }
}

TEST(MultiCurveBootstrapper, CurvesAreSolvedAfterTheCurvesTheyRead) {
  const MarketRun run = make_run(euro_market());
  // An unordered map drops the order in which the curves were configured, so the order found below
  // has to come from what the curves read.
  std::unordered_map<MarketIndex, CurveConfiguration> resolved;
  for (CurveConfiguration configuration : run.bootstrapper.curve_configurations) {
    ASSERT_TRUE(configuration.resolve(run.store, Level::Mid, std::nullopt));
    resolved.insert_or_assign(configuration.market_index, std::move(configuration));
  }
  const auto order = rates::bootstrapping::dependency_order(resolved, run.bootstrapper.discount_policy);
  ASSERT_TRUE(order);
  // This order is the only one possible: EURIBOR6m discounts on ESTR, and the EURIBOR3m basis
  // swaps also project EURIBOR6m.
  const std::vector<MarketIndex> expected = {MarketIndex::from_str("ESTR"), MarketIndex::from_str("EURIBOR6m"),
                                             MarketIndex::from_str("EURIBOR3m")};
  EXPECT_EQ(*order, expected);
  // No configurations: nothing to solve, no error.
  const MarketRun empty = make_run(Market{{}, MarketIndex::from_str("SOFR"), Currency::USD, {}});
  EXPECT_TRUE(empty.bootstrapper.bootstrap(empty.store, Level::Mid)->curves.empty());
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
