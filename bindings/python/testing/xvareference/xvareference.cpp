// The library side of tests/python/test_xva.py: one XVA run made
// with the library alone. It reads a market, an engine configuration and
// netting sets of trades from one JSON file, builds every trade with the
// library builders from the terms and defaults the Python product classes
// document, converts it into contingent claims, runs the engine and prints
// the claims and every figure of the result as JSON, doubles in their
// shortest round-trip form.
//
//   xva_reference case.json
//
// The case holds "quotes" (a quote-store record), "curves" (curve
// configurations), "fx" (FX rate records), "csa_policy" ({"collateral_index",
// "collateral_currency"}), "xva_config" and "netting_sets", each a {"name",
// "csa", "trades"} with trades {"product", "terms", "position"}: the product
// class's name, its constructor's keyword arguments and the Trade's side,
// trade date, notionals and pricing anchor.
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "claimrecords.hpp"
#include "core/collateral.hpp"
#include "core/pricing/pricingcontext.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/fixedincome/bondpricinganchor.hpp"
#include "instruments/fixedincome/makefixedratebond.hpp"
#include "instruments/fixedincome/makefixedratedeposit.hpp"
#include "instruments/fixedincome/makefloatingratenote.hpp"
#include "instruments/rates/makebasisswap.hpp"
#include "instruments/rates/makefixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/makefloatfloatcrosscurrencyswap.hpp"
#include "instruments/rates/makeswap.hpp"
#include "models/lgm/lgmpathgenerator.hpp"
#include "quotes/fxstore.hpp"
#include "quotes/quotestore.hpp"
#include "rates/bootstrapping/curveconfiguration.hpp"
#include "rates/compounding.hpp"
#include "rates/compoundingtype.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "utils/json.hpp"
#include "utils/jsonfile.hpp"
#include "utils/record.hpp"
#include "utils/recordfields.hpp"
#include "xva/claims/intocontingentclaims.hpp"
#include "xva/csa/csaterms.hpp"
#include "xva/engine/xvaengine.hpp"
#include "xva/engine/xvaengineconfig.hpp"

namespace {

using namespace jorvane;
using currencies::Currency;
using indices::MarketIndex;
using time::DayCounter;
using time::Frequency;
using testing::object;
using utils::json::Value;
using utils::record::field;
using utils::record::optional_field;
using utils::record::RecordFields;
using Claims = std::vector<xva::ContingentClaim>;

// Unwraps a library result or turns its error into an exception, which main reports. The result is
// taken by value, so its content can be moved out, including types that cannot be copied.
template <class T>
T value_of(utils::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
  return std::move(*result);
}

// The counterpart of value_of for steps that yield no value; dropping the call would let a failed
// step pass unnoticed.
void check(const utils::Result<void>& done) {
  if (!done) throw std::runtime_error(done.error().to_string());
}

// The reference points into the given JSON object, so the parsed document must outlive it. A
// missing key throws here, which spares callers a null test.
const Value& member(const Value& object, std::string_view key) {
  const Value* found = object.find(key);
  if (found == nullptr) throw std::runtime_error("missing member '" + std::string(key) + "'");
  return *found;
}

// `what` only names the item in the error text, so a failure tells which part of the case could
// not be read.
template <class T>
T read_value(const Value& value, std::string_view what) {
  auto read = utils::record::from_json_value<T>(value);
  if (!read) throw std::runtime_error("invalid " + std::string(what) + ": " + read.error().message);
  return std::move(*read);
}

// A record declared by its fields, read over the defaults `T{}` holds.
template <class T, class Fields>
T read_fields(const Value& value, const Fields& fields, std::string_view what) {
  // The callback can return only success or an error, so the record itself leaves through `out`.
  // It is filled whenever the read succeeds, which is what the dereference at the end relies on.
  std::optional<T> out;
  auto read = utils::record::read_json_value(value, [&](const utils::record::Input& in)
                                                        -> utils::record::ReadResult<void> {
    out.emplace(JV_TRY(fields.read(in)));
    return {};
  });
  if (!read) throw std::runtime_error("invalid " + std::string(what) + ": " + read.error().message);
  return std::move(*out);
}

// What a Trade carries into the claims.
struct Position {
  // Holds when the position gives no side.
  core::Side side = core::Side::LongReceive;
  time::Date trade_date;
  // Each notional given here takes precedence over the product's own term; an empty one falls back
  // to that term.
  std::optional<double> notional;
  std::optional<double> domestic_notional;
  std::optional<double> foreign_notional;
  // Optional in the record because only bonds use it; bond_claims refuses a position without one.
  std::optional<instruments::BondPricingAnchor> pricing_anchor;
};

// Only trade_date is required. Each optional field that is absent keeps the value its member is
// initialised with.
const auto position_fields = RecordFields{
    "struct Position",
    optional_field("side", &Position::side),
    field("trade_date", &Position::trade_date),
    optional_field("notional", &Position::notional),
    optional_field("domestic_notional", &Position::domestic_notional),
    optional_field("foreign_notional", &Position::foreign_notional),
    optional_field("pricing_anchor", &Position::pricing_anchor),
};

// ---- The seven products, from their constructors' keywords ----

// A product's terms: each keyword read once, with the class's default where
// it has one. A keyword left unread is refused, so a case never gives the
// module a term this side would not pass on.
class Terms {
 public:
  // The JSON is held by reference and must outlive this object, whereas the product name is copied
  // for use in error texts.
  Terms(const Value& terms, std::string_view product) : terms_(terms), product_(product) {}

  // For terms without a default: an absent keyword throws and names both the product and the key.
  template <class T>
  T get(std::string_view key) {
    auto found = find<T>(key);
    if (!found) throw std::runtime_error(product_ + " needs '" + std::string(key) + "'");
    return std::move(*found);
  }
  // The default replaces an absent keyword only. One that is present but cannot be read as T still
  // throws, because find reads it before the default is considered.
  template <class T>
  T get(std::string_view key, T otherwise) {
    return find<T>(key).value_or(std::move(otherwise));
  }
  template <class T>
  std::optional<T> find(std::string_view key) {
    // The key is noted before the lookup, so asking for a term counts as reading it whether or not
    // the case gives it.
    read_.emplace(key);
    const Value* value = terms_.find(key);
    if (value == nullptr) return std::nullopt;
    return read_value<T>(*value, product_ + " " + std::string(key));
  }
  // Call this after the product's function has asked for all its terms. With terms {"rate", "foo"}
  // and only "rate" asked for, it throws on "foo"; keys asked for but absent do not matter.
  void done() const {
    for (const auto& m : terms_.as_object()) {
      if (!read_.contains(m.key)) throw std::runtime_error(product_ + " term '" + m.key + "' is not read here");
    }
  }

 private:
  const Value& terms_;
  std::string product_;
  std::set<std::string, std::less<>> read_;
};

// The fixed rate's conventions; only the compounding frequency's default differs by class.
rates::RateDefinition rate_definition(Terms& t, Frequency rate_frequency) {
  // Reads three keywords through `t`, so a builder that calls this must not treat them as unknown
  // terms. A swap that gives none of them gets Actual360, Simple and Semiannual.
  return {t.get<DayCounter>("day_counter", DayCounter::Actual360), t.get("compounding", rates::Compounding::Simple),
          t.get("rate_frequency", rate_frequency)};
}

// ---- Claims, one builder pass each, in plain doubles ----

template <class Legs>
Claims leg_claims(const Legs& legs, std::string_view identifier) {
  using Leg = typename Legs::value_type;
  // The leg type is taken from the container, so the same code serves products whose legs are of
  // different types. The span only views the legs, which must live until the conversion returns.
  return value_of(xva::into_contingent_claims(std::span<const Leg>(legs), identifier));
}

Claims swap_claims(Terms& t, const Position& p) {
  // The argument of value_or is evaluated even when the position has a notional, so the term is
  // required either way and counts as read. With 5,000,000 in the position and 1,000,000 in the
  // terms, the swap is built on 5,000,000.
  const double notional = p.notional.value_or(t.get<double>("notional"));
  instruments::MakeSwap<double> make;
  make.with_identifier(t.get<std::string>("identifier"))
      .with_fixed_rate(t.get<double>("fixed_rate"))
      .with_rate_definition(rate_definition(t, Frequency::Semiannual))
      .with_notional(notional)
      .with_start_date(t.get<time::Date>("start_date"))
      .with_maturity_date(t.get<time::Date>("maturity_date"))
      .with_currency(t.get<Currency>("currency"))
      .with_market_index(t.get<MarketIndex>("market_index"))
      .with_fixed_leg_frequency(t.get("fixed_leg_frequency", Frequency::Semiannual))
      .with_floating_leg_frequency(t.get("floating_leg_frequency", Frequency::Semiannual))
      .with_side(p.side);
  // Set only when the case gives it, so that otherwise the builder's own handling of a missing
  // spread applies.
  if (auto spread = t.find<double>("spread")) make.with_spread(*spread);
  // The trade repeats the notional and side given to the builder, so both must come from the same
  // values. Building consumes `make`, which is not used afterwards.
  instruments::SwapTrade<double> trade{value_of(std::move(make).build()), notional, p.trade_date, p.side};
  return value_of(xva::into_contingent_claims(trade));
}

Claims basis_swap_claims(Terms& t, const Position& p) {
  // Read once into a local because both the builder and the claim conversion need it.
  const auto identifier = t.get<std::string>("identifier");
  instruments::MakeBasisSwap<double> make;
  // Here the legs are converted directly, with no trade object in between, so the position's trade
  // date has no effect on these claims.
  make.with_identifier(identifier)
      .with_notional(p.notional.value_or(t.get<double>("notional")))
      .with_start_date(t.get<time::Date>("start_date"))
      .with_maturity_date(t.get<time::Date>("maturity_date"))
      .with_currency(t.get<Currency>("currency"))
      .with_pay_market_index(t.get<MarketIndex>("pay_market_index"))
      .with_receive_market_index(t.get<MarketIndex>("receive_market_index"))
      .with_pay_leg_frequency(t.get("pay_leg_frequency", Frequency::Quarterly))
      .with_receive_leg_frequency(t.get("receive_leg_frequency", Frequency::Quarterly))
      .with_side(p.side);
  if (auto spread = t.find<double>("pay_spread")) make.with_pay_spread(*spread);
  if (auto spread = t.find<double>("receive_spread")) make.with_receive_spread(*spread);
  // The built swap is a temporary that lives until the end of this full expression, so its legs
  // remain valid while leg_claims reads them.
  return leg_claims(value_of(std::move(make).build()).legs(), identifier);
}

// The inputs both cross-currency builders share; the trade's `notional` plays no part.
template <class Make>
void cross_currency_inputs(Make& make, Terms& t, const Position& p) {
  // Each side falls back to its own term, and both terms must be present even when the position
  // overrides them. A position giving only the domestic notional leaves the foreign one at its
  // term.
  make.with_domestic_notional(p.domestic_notional.value_or(t.get<double>("domestic_notional")))
      .with_foreign_notional(p.foreign_notional.value_or(t.get<double>("foreign_notional")))
      .with_start_date(t.get<time::Date>("start_date"))
      .with_maturity_date(t.get<time::Date>("maturity_date"))
      .with_domestic_currency(t.get<Currency>("domestic_currency"))
      .with_foreign_currency(t.get<Currency>("foreign_currency"))
      .with_side(p.side)
      .with_domestic_leg_frequency(t.get("domestic_leg_frequency", Frequency::Semiannual))
      .with_foreign_leg_frequency(t.get("foreign_leg_frequency", Frequency::Semiannual));
}

Claims cross_currency_swap_claims(Terms& t, const Position& p) {
  const auto identifier = t.get<std::string>("identifier");
  instruments::MakeFloatFloatCrossCurrencySwap<double> make;
  make.with_identifier(identifier);
  cross_currency_inputs(make, t, p);
  // Both spreads are always passed to the builder, as 0.0 when the case gives none, unlike the
  // optional spreads of the other swaps.
  make.with_domestic_spread(t.get("domestic_spread", 0.0))
      .with_foreign_spread(t.get("foreign_spread", 0.0))
      .with_domestic_market_index(t.get<MarketIndex>("domestic_market_index"))
      .with_foreign_market_index(t.get<MarketIndex>("foreign_market_index"));
  return leg_claims(value_of(std::move(make).build()).legs(), identifier);
}

Claims fix_float_claims(Terms& t, const Position& p) {
  const auto identifier = t.get<std::string>("identifier");
  instruments::MakeFixFloatCrossCurrencySwap<double> make;
  make.with_identifier(identifier);
  cross_currency_inputs(make, t, p);
  // Only one leg is fixed, so a single rate, rate definition and floating index are needed on top
  // of the shared inputs.
  make.with_fixed_rate(t.get<double>("fixed_rate"))
      .with_rate_definition(rate_definition(t, Frequency::Semiannual))
      .with_floating_index(t.get<MarketIndex>("floating_index"));
  if (auto spread = t.find<double>("spread")) make.with_spread(*spread);
  return leg_claims(value_of(std::move(make).build()).legs(), identifier);
}

// The payment structure stays Bullet: a case cannot name another.
Claims note_claims(Terms& t, const Position& p) {
  const auto identifier = t.get<std::string>("identifier");
  instruments::MakeFloatingRateNote<double> make;
  // The spread is a required term here, whereas the swaps accept a case without one.
  make.with_identifier(identifier)
      .with_spread(t.get<double>("spread"))
      .with_notional(p.notional.value_or(t.get<double>("notional")))
      .with_start_date(t.get<time::Date>("start_date"))
      .with_maturity_date(t.get<time::Date>("maturity_date"))
      .with_forward_index(t.get<MarketIndex>("forward_index"))
      .with_currency(t.get<Currency>("currency"))
      .with_side(p.side)
      .with_payment_frequency(t.get("payment_frequency", Frequency::Quarterly))
      .with_payment_structure(instruments::PaymentStructure::Bullet);
  // A note has a single leg, so it is passed to the conversion directly instead of through
  // leg_claims, which expects a container of legs.
  return value_of(xva::into_contingent_claims(value_of(std::move(make).build()).leg(), identifier));
}

// A deposit's rate compounds annually by default, a bond's semiannually.
Claims deposit_claims(Terms& t, const Position& p) {
  const auto identifier = t.get<std::string>("identifier");
  instruments::MakeFixedRateDeposit<double> make;
  make.with_identifier(identifier)
      .with_rate(t.get<double>("rate"))
      .with_notional(p.notional.value_or(t.get<double>("notional")))
      .with_rate_definition(rate_definition(t, Frequency::Annual))
      .with_start_date(t.get<time::Date>("start_date"))
      .with_maturity_date(t.get<time::Date>("maturity_date"))
      .with_currency(t.get<Currency>("currency"))
      .with_side(p.side);
  // Without this term the builder is left with no discount index from here.
  if (auto index = t.find<MarketIndex>("discount_index")) make.with_discount_index(*index);
  return value_of(xva::into_contingent_claims(value_of(std::move(make).build()).leg(), identifier));
}

// The payment structure stays Bullet and the schedule settings the leg builder's.
Claims bond_claims(Terms& t, const Position& p) {
  const auto identifier = t.get<std::string>("identifier");
  // Held in a local because the bond and its position must both carry the same notional.
  const double notional = p.notional.value_or(t.get<double>("notional"));
  instruments::MakeFixedRateBond<double> make;
  // The builder is given no side; for a bond the side travels in the BondPosition below.
  make.with_identifier(identifier)
      .with_start_date(t.get<time::Date>("start_date"))
      .with_maturity_date(t.get<time::Date>("maturity_date"))
      .with_rate(t.get<double>("rate"))
      .with_notional(notional)
      .with_rate_definition(rate_definition(t, Frequency::Semiannual))
      .with_currency(t.get<Currency>("currency"))
      .with_payment_frequency(t.get("payment_frequency", Frequency::Semiannual))
      .with_payment_structure(instruments::PaymentStructure::Bullet);
  if (auto index = t.find<MarketIndex>("discount_index")) make.with_discount_index(*index);
  // Must come before the anchor is dereferenced for the position.
  if (!p.pricing_anchor) throw std::runtime_error("bond Trade requires pricing_anchor");
  // BondPosition is filled by position, so the order of these values matters: anchor, notional,
  // trade date, an empty optional, side and another empty optional.
  instruments::FixedRateBondTrade<double> trade(
      value_of(std::move(make).build()),
      instruments::BondPosition{*p.pricing_anchor, notional, p.trade_date, std::nullopt, p.side, std::nullopt});
  return value_of(xva::into_contingent_claims(trade, identifier));
}

using ClaimsOf = Claims (*)(Terms& terms, const Position& position);

// Maps the case's product name to the function that builds its claims. A new product needs a
// function with this signature and an entry here; an unlisted name is refused by trade_claims.
const std::map<std::string, ClaimsOf, std::less<>> products = {
    {"Swap", &swap_claims},
    {"BasisSwap", &basis_swap_claims},
    {"CrossCurrencySwap", &cross_currency_swap_claims},
    {"FixFloatCrossCurrencySwap", &fix_float_claims},
    {"FloatingRateNote", &note_claims},
    {"FixedRateDeposit", &deposit_claims},
    {"FixedRateBond", &bond_claims},
};

// Looks up the product first, then reads the position, then lets the product's function pull its
// terms. The claims are returned only once no term is left unread.
Claims trade_claims(const Value& trade) {
  const std::string& product = member(trade, "product").as_string();
  const auto found = products.find(product);
  if (found == products.end()) throw std::runtime_error("no product class '" + product + "'");
  const auto position = read_fields<Position>(member(trade, "position"), position_fields, "position");
  Terms terms(member(trade, "terms"), product);
  Claims claims = found->second(terms, position);
  // Has to follow the product's function, since the set of read keys is empty until then and any
  // term given would be refused.
  terms.done();
  return claims;
}

// ---- The run ----

core::PricingContext market(const Value& in) {
  // Quotes and FX rates are turned into their stores first, so an invalid record stops the run
  // before the context is assembled.
  auto quotes = value_of(
      quotes::QuoteStore::try_from(read_value<quotes::QuoteStoreRecords>(member(in, "quotes"), "quotes")));
  auto fx = value_of(
      quotes::FxStore::from_records(read_value<std::vector<quotes::FxRateRecord>>(member(in, "fx"), "fx")));
  const Value& policy = member(in, "csa_policy");
  core::PricingContext context =
      core::PricingContext()
          .with_quote_store(std::move(quotes))
          .with_curve_configurations(
              read_value<std::vector<rates::bootstrapping::CurveConfiguration>>(member(in, "curves"), "curves"))
          .with_fx_store(std::move(fx))
          .with_csa_policy({read_value<MarketIndex>(member(policy, "collateral_index"), "csa policy"),
                            read_value<Currency>(member(policy, "collateral_currency"), "csa policy")})
          .with_lgm_factory(&models::lgm::lgm_path_generator);
  // Runs after the quotes, curves, FX rates, CSA policy and model factory are all set, and a
  // failure throws, so run never receives a context that did not initialise.
  check(context.initialize());
  return context;
}

// Applies `each` to the items in order; an empty vector gives an empty array.
template <class T, class F>
Value array(const std::vector<T>& items, F each) {
  utils::json::Array out;
  for (const T& item : items) out.push_back(each(item));
  return Value(std::move(out));
}

Value doubles(const std::vector<double>& values) {
  return array(values, [](double v) { return Value(v); });
}

Value run(const Value& in) {
  const core::PricingContext context = market(in);
  // The map is ordered by name while `claims` keeps the case's order. For sets named "B" then "A",
  // the claims are printed as B, A, but iterating the map gives A, B.
  std::map<std::string, xva::NettingSet> sets;
  std::vector<std::pair<std::string, Value>> claims;
  for (const Value& set : member(in, "netting_sets").as_array()) {
    const std::string& name = member(set, "name").as_string();
    auto terms = read_value<xva::CsaTerms>(member(set, "csa"), "csa terms");
    // Checked before any trade of the set is built, so invalid CSA terms are reported ahead of
    // errors in its trades.
    check(terms.validate());
    Claims all;
    for (const Value& trade : member(set, "trades").as_array()) {
      Claims more = trade_claims(trade);
      // The claims of all trades in the set form one flat list, in trade order and, within a
      // trade, in the order the conversion gave.
      all.insert(all.end(), more.begin(), more.end());
    }
    // Without this test, emplace would ignore the second set and its claims would be missing from
    // the run, though they would still be listed in the output.
    if (sets.contains(name)) throw std::runtime_error("duplicate netting set name '" + name + "'");
    // As converted: the run preprocesses them in place.
    claims.emplace_back(name, testing::claim_records(all));
    // Moves the claims away, so their records have to be taken before this line.
    sets.emplace(name, xva::NettingSet::with_csa_terms(std::move(all), std::move(terms)));
  }
  // The engine is created after the netting sets are read, so a faulty trade is reported before a
  // faulty engine configuration.
  auto engine = value_of(xva::XvaEngine::create(context, read_value<xva::XvaEngineConfig>(member(in, "xva_config"),
                                                                                          "xva config")));
  const xva::ExposureResult result = value_of(engine.run(sets));
  // Each cube is reduced to its three profiles, computed once per cube, next to the dates written
  // as year-month-day, such as 2030-01-31.
  const Value cubes = array(result.cubes, [](const xva::NpvCube& cube) {
    const auto profiles = cube.forward_profiles();
    return object({{"netting_set", Value(cube.netting_set)},
                   {"dates", array(cube.dates, [](const time::Date& d) { return Value(d.to_str("%Y-%m-%d")); })},
                   {"epe", doubles(profiles.epe)},
                   {"ene", doubles(profiles.ene)},
                   {"ee", doubles(profiles.ee)}});
  });
  // When the result has no XVA values an empty array is written, so the key is present in either
  // case. Each entry is a triple of netting set, measure and value.
  const Value values = array(result.xva_values.value_or(std::vector<xva::XvaValue>{}), [](const xva::XvaValue& v) {
    return Value(utils::json::Array{Value(v.netting_set), Value(v.measure), Value(v.value)});
  });
  // In the engine's order.
  using Pair = std::pair<std::string, double>;
  // An absent list again becomes an empty array; each entry is a pair of name and number.
  const Value sensitivities = array(result.sensitivities.value_or(std::vector<Pair>{}), [](const Pair& p) {
    return Value(utils::json::Array{Value(p.first), Value(p.second)});
  });
  // All four keys are written on every successful run, in this order.
  return object({{"claims", object(std::move(claims))},
                 {"exposures", cubes},
                 {"xva_values", values},
                 {"sensitivities", sensitivities}});
}

}  // namespace

// Exit status 2 means a wrong argument count, 1 a failure while reading or running the case, and 0
// that the result was printed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: xva_reference case.json\n", stderr);
    return 2;
  }
  try {
    const std::string text = value_of(utils::json::read_json_text(argv[1], [] { return false; }));
    auto parsed = utils::json::parse(text);
    // The parse error is reported by its message alone, so it is tested here and not through
    // value_of, which uses to_string.
    if (!parsed) throw std::runtime_error(parsed.error().message);
    // The whole result is computed and turned into text before anything is printed, so a run that
    // throws leaves standard output empty.
    std::puts(utils::json::write(run(*parsed)).c_str());
    return 0;
  } catch (const std::exception& error) {
    // Errors go to standard error, which keeps them apart from the JSON a caller reads.
    std::fprintf(stderr, "xva_reference: %s\n", error.what());
    return 1;
  }
}
