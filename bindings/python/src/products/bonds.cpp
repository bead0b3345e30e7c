// FixedRateBond and SteppedCouponBond: construction checks forms (and the
// stepped bond's lists), the library builders judge the contract when a
// trade is built.
#include "bonds.hpp"

#include "convert.hpp"
#include "coupons.hpp"
#include "frame.hpp"
#include "instruments/fixedincome/makefixedratebond.hpp"
#include "instruments/fixedincome/makesteppedcouponbond.hpp"
#include "xva/claims/intocontingentclaims.hpp"
#include "xva/claims/mostclaims.hpp"

namespace jorvane::py::products {

using utils::json::Value;

namespace {

// Puts the trade's side of a bond into the library's position. The notional comes in already
// chosen between trade and terms, so that position and bond carry the same amount. A trade without
// a pricing anchor ends here with a value error, before the optional is dereferenced.
PyResult<instruments::BondPosition> bond_position(const Position& trade, double notional) {
  if (!trade.pricing_anchor) return std::unexpected(PendingError::value_error("bond Trade requires pricing_anchor"));
  return instruments::BondPosition{*trade.pricing_anchor, notional,         trade.trade_date,
                                   trade.settlement_date, trade.side,       trade.spread_day_counter};
}

// The schedule settings both bonds carry, each passed only when present.
template <class Make, class Terms>
void pass_schedule_settings(Make& make, const Terms& terms) {
  // An absent setting is not passed at all, so the builder keeps its own default; passing a
  // substitute here would fix that default in a second place.
  if (terms.calendar) make.with_calendar(*terms.calendar);
  if (terms.business_day_convention) make.with_business_day_convention(*terms.business_day_convention);
  if (terms.date_generation_rule) make.with_date_generation_rule(*terms.date_generation_rule);
  // The test is for presence, not truth: an explicit False is passed on as false, and only an
  // omitted argument leaves the builder's default.
  if (terms.end_of_month) make.with_end_of_month(*terms.end_of_month);
  if (terms.first_coupon_date) make.with_first_coupon_date(*terms.first_coupon_date);
}

}  // namespace

namespace {

// The bond's builder on the notional a trade gives.
template <ad::Scalar S>
instruments::MakeFixedRateBond<S> bond_builder(const FixedRateBondTerms& terms, double notional) {
  // The builder is returned unbuilt because its callers part ways from here: bond_trade builds it,
  // while most_claims only asks for a bound on it. Both therefore work from the same settings.
  instruments::MakeFixedRateBond<S> make;
  make.with_identifier(terms.identifier)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_rate(terms.rate)
      .with_notional(notional)
      .with_rate_definition({terms.day_counter, terms.compounding, terms.rate_frequency})
      .with_currency(terms.currency)
      .with_payment_frequency(terms.payment_frequency)
      .with_payment_structure(terms.payment_structure);
  // Without an index nothing is passed, which leaves the choice of curve to the context's
  // fixed-income discount policy.
  if (terms.discount_index) make.with_discount_index(*terms.discount_index);
  pass_schedule_settings(make, terms);
  return make;
}

// One builder pass for both number types: valuation in Dual, claims in double.
template <ad::Scalar S>
PyResult<instruments::FixedRateBondTrade<S>> bond_trade(const FixedRateBondTerms& terms, const Position& trade) {
  // The trade's notional replaces the bond's when there is one: terms of 100 under a trade of
  // 1,000,000 build a bond of 1,000,000, and without a trade notional the bond stays at 100.
  const double notional = effective_notional(trade, terms.notional);
  // JV_TRY hands an error straight to the caller, so the contract is judged first: a bond with bad
  // terms and no pricing anchor reports the terms.
  auto bond = JV_TRY(built(bond_builder<S>(terms, notional).build(), terms.identifier));
  instruments::BondPosition position = JV_TRY(bond_position(trade, notional));
  return instruments::FixedRateBondTrade<S>(std::move(bond), std::move(position));
}

}  // namespace

PyResult<instruments::FixedRateBondTrade<ad::Dual>> build_trade_dual(const FixedRateBondTerms& terms,
                                                                     const Position& trade) {
  return bond_trade<ad::Dual>(terms, trade);
}

PyResult<std::vector<xva::ContingentClaim>> claims(const FixedRateBondTerms& terms, const Position& trade) {
  // The inner JV_TRY leaves the function when the trade cannot be built, so the conversion is
  // reached only with a complete trade. A missing pricing anchor comes out here in the same way as
  // for valuation.
  return built(xva::into_contingent_claims(JV_TRY(bond_trade<double>(terms, trade)), terms.identifier));
}

// The count does not depend on the notional: the terms' own stands in.
PyResult<std::uint64_t> most_claims(const FixedRateBondTerms& terms) {
  // No Position is needed, so the bound can be asked for before there is a trade, and a missing
  // pricing anchor cannot make it fail.
  return built(xva::most_claims(bond_builder<double>(terms, terms.notional)), terms.identifier);
}

// Follows the same path as bond_trade (notional, build, then position) but for Dual only. The
// terms hold coupons in plain doubles, so these are converted before the builder can take them.
PyResult<instruments::SteppedCouponBondTrade<ad::Dual>> build_trade_dual(const SteppedCouponBondTerms& terms,
                                                                         const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  std::vector<instruments::CashflowType<ad::Dual>> coupons;
  coupons.reserve(terms.coupons.size());
  // Each coupon is taken by value because the terms are const and must serve later builds too; the
  // loop's own copy can then be moved from.
  for (instruments::CashflowType<double> coupon : terms.coupons) {
    coupons.push_back(instruments::CashflowType<ad::Dual>::from(std::move(coupon)));
  }
  instruments::MakeSteppedCouponBond<ad::Dual> make;
  make.with_identifier(terms.identifier)
      .with_units(terms.units)
      .with_notional(notional)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_payment_frequency(terms.payment_frequency)
      .with_coupon_day_counter(terms.coupon_day_counter)
      .with_currency(terms.currency)
      .with_coupons(std::move(coupons))
      .with_notional_percentages(terms.notional_percentages)
      .with_call_schedule(terms.call_schedule);
  pass_schedule_settings(make, terms);
  // This setting and the next exist only in the stepped bond's terms, so they stay out of
  // pass_schedule_settings, which has to compile for both terms types.
  if (terms.next_to_last_coupon_date) make.with_next_to_last_coupon_date(*terms.next_to_last_coupon_date);
  if (terms.termination_date_convention) make.with_termination_date_convention(*terms.termination_date_convention);
  // The builder is given up as an rvalue here, so every setting must be passed above this line and
  // make must not be used below it.
  auto bond = JV_TRY(built(std::move(make).build(), terms.identifier));
  instruments::BondPosition position = JV_TRY(bond_position(trade, notional));
  return instruments::SteppedCouponBondTrade<ad::Dual>(std::move(bond), std::move(position));
}

namespace {

// ---- the stepped bond's lists ----

using Coupons = std::vector<instruments::CashflowType<double>>;
using Calls = std::vector<instruments::CallScheduleEntry>;

// Both the form check and the element reader go through this call, so they accept the same inputs
// and note them under the same argument name.
PyResult<Ref> noted_sequence(const Args& args, std::string_view name) { return noted(args.sequence(name), name); }

// Tests only that the argument reads as a sequence. The items are dropped without being converted,
// so a list with a bad element passes here and fails later in read_elements.
PyResult<void> sequence_form(const Args& args, std::string_view name) {
  JV_TRY(noted_sequence(args, name));
  return {};
}

// Converts the items in order and stops at the first failure: with three items and a bad second
// one, that error is returned and the third is never converted. An empty sequence gives an empty
// vector, not an error. Convert is a template argument, so each instance is a plain function whose
// address a FieldKind can hold.
template <class Element, auto Convert>
PyResult<std::vector<Element>> read_elements(const Args& args, std::string_view name) {
  Ref items = JV_TRY(noted_sequence(args, name));
  std::vector<Element> out;
  // The PyTuple macros check no types, so noted_sequence has to yield a tuple. The items they give
  // are borrowed references, kept alive by the tuple that items holds until the loop is over.
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
    out.push_back(JV_TRY(Convert(PyTuple_GET_ITEM(items.get(), i))));
  }
  return out;
}

// Stands in for the list's contents when an instance is shown: two coupons appear as coupons=2.
template <class List>
std::string count_show(const List& list) {
  return std::to_string(list.size());
}

// Keeps the order of the list, which matters because coupons and percentages are matched to
// periods by position. An empty list becomes an empty array.
template <class List, auto Write>
Value list_json(const List& list) {
  utils::json::Array out;
  for (const auto& item : list) out.push_back(Write(item));
  return out;
}

// The floats are converted in one call, without the separate form check that the coupon and call
// lists have.
PyResult<std::vector<double>> read_percentages(const Args& args, std::string_view name) {
  return noted(args.f64_sequence(name), name);
}

// constinit demands constant initialization, so the kind is ready before a table that uses it is
// set up at load. sequence_form is given beside the reader so that the form can be checked apart
// from the costlier conversion of elements.
constinit const FieldKind<Coupons> coupons_kind{
    "list of Coupon or dict", &read_elements<instruments::CashflowType<double>, &coupon_from_element>, nullptr,
    &list_json<Coupons, &coupon_json>, &count_show<Coupons>, false, &sequence_form};
constinit const FieldKind<std::vector<double>> percentages_kind{
    "list of float", &read_percentages, nullptr, &list_json<std::vector<double>, &json_number>,
    &count_show<std::vector<double>>, true};
// Entries are accepted as dicts too, since the dict form writes the schedule through
// call_entry_json and the constructor has to read it back.
constinit const FieldKind<Calls> calls_kind{
    "list of CallScheduleEntry or dict", &read_elements<instruments::CallScheduleEntry, &call_entry_from_element>,
    nullptr, &list_json<Calls, &call_entry_json>, &count_show<Calls>, false, &sequence_form};

// ---- what both bonds describe alike ----

constexpr std::string_view calendar_doc = "Calendar adjusting the schedule's dates.";
// Text only: an unset calendar stays empty in the terms and the builder decides, so a change of
// the builder's default has to be followed here.
constexpr std::string_view null_calendar = "NullCalendar (every day a business day)";
constexpr std::string_view convention_doc = "How a payment date on a holiday is moved.";
constexpr std::string_view rule_doc = "Whether the schedule is generated back from maturity or forward from the start.";
constexpr std::string_view end_of_month_doc = "Whether dates starting at a month's end stay at month ends.";
constexpr std::string_view first_coupon_doc = "End of an irregular first coupon period.";
constexpr std::string_view regular = "none (a regular schedule)";

constexpr std::string_view discount_index_doc = "Index whose curve discounts the bond's cash flows.";
constexpr std::string_view policy_default = "none (the context's fixed-income discount policy picks the curve)";

// ---- FixedRateBond ----

using FB = FixedRateBondTerms;

// The rows stand in the order of the positional arguments: the example passes identifier, two
// dates, notional, rate and currency, just as the first six rows have them, so moving a row
// changes the constructor for callers. Defaults such as the Semiannual payment frequency read back
// in the example are the member initializers of FixedRateBondTerms.
const FieldTable<FB> fixed_rate_bond_fields{
    "FixedRateBond",
    "A fixed-rate bullet (or amortizing) bond.",
    {
        identifier_field<FB>().shown(),
        field("start_date", &FB::start_date, date_kind, "First accrual date.").shown(),
        field("maturity_date", &FB::maturity_date, date_kind, "Last accrual date.").shown(),
        field("notional", &FB::notional, amount_kind, "Face amount; a Trade's notional replaces it.").shown(),
        field("rate", &FB::rate, amount_kind, "Coupon rate, as a decimal (0.05 is 5%).").shown(),
        field("currency", &FB::currency, currency_kind, "Currency of the bond."),
        optional("discount_index", &FB::discount_index, market_index_kind, discount_index_doc)
            .default_doc(policy_default),
        defaulted("day_counter", &FB::day_counter, day_counter_kind, "Day count of the coupon rate."),
        defaulted("compounding", &FB::compounding, compounding_kind, "Compounding of the coupon rate."),
        defaulted("rate_frequency", &FB::rate_frequency, frequency_kind,
                  "Compounding frequency of the coupon rate (read when it compounds)."),
        defaulted("payment_frequency", &FB::payment_frequency, frequency_kind, "Coupon frequency."),
        defaulted("payment_structure", &FB::payment_structure, payment_structure_kind,
                  "How the notional is repaid (Bullet at maturity, or amortising)."),
        optional("calendar", &FB::calendar, bond_calendar_kind, calendar_doc).default_doc(null_calendar),
        optional("business_day_convention", &FB::business_day_convention, business_day_convention_kind,
                 convention_doc)
            .default_doc("Unadjusted"),
        optional("date_generation_rule", &FB::date_generation_rule, date_generation_rule_kind, rule_doc)
            .default_doc("Forward for a bullet bond, Backward for an amortising one"),
        optional("end_of_month", &FB::end_of_month, flag_kind, end_of_month_doc).default_doc("False"),
        optional("first_coupon_date", &FB::first_coupon_date, date_kind, first_coupon_doc).default_doc(regular),
    },
    TableExtras<FB>().example(
        ">>> import jorvane as jv\n"
        ">>> bond = jv.FixedRateBond(\"UST-5Y\", \"2027-01-04\", \"2032-01-04\", 100.0, 0.04, \"USD\")\n"
        ">>> bond.to_dict()[\"payment_frequency\"]\n"
        "'Semiannual'")
        .dict_form("Serializes bond contract terms for constructor round trips.")};

// Has to be defined after its table, because objects at namespace scope within one file are
// initialized in order of definition. The table's class name must also stand in the class order
// list, or start-up fails.
const Registered fixed_rate_bond_class = product_class(fixed_rate_bond_fields);

// ---- SteppedCouponBond ----

using SB = SteppedCouponBondTerms;

// Once the forms are read: an empty coupon list is reported before an empty percentage list.
PyResult<void> lists_not_empty(const Args& args, const SB& t) {
  // The raw argument is asked for its length, not t.coupons, so the check does not rest on the
  // coupons having been converted. A negative size means that Python has set an exception, which
  // is fetched and returned.
  const Py_ssize_t coupons = PySequence_Size(args["coupons"]);
  if (coupons < 0) return std::unexpected(PendingError::fetch());
  if (coupons == 0) return std::unexpected(PendingError::value_error("coupons cannot be empty"));
  // This list is looked up in the terms, so the percentages must have been converted before the
  // check runs.
  if (t.notional_percentages.empty()) {
    return std::unexpected(PendingError::value_error("notional_percentages cannot be empty"));
  }
  return {};
}

// In the example, five years of semiannual coupons make ten periods: the first pays 4%, the other
// nine repeat the last coupon of 5%, and the single 1.0 keeps the full notional outstanding
// throughout. check_after names end_of_month, a row after notional_percentages, so lists_not_empty
// finds the percentages filled in.
const FieldTable<SB> stepped_coupon_bond_fields{
    "SteppedCouponBond",
    "A callable bond with positional coupon and outstanding-notional schedules.",
    {
        identifier_field<SB>().shown(),
        field("start_date", &SB::start_date, date_kind, "First accrual date.").shown(),
        field("maturity_date", &SB::maturity_date, date_kind, "Last accrual date.").shown(),
        field("notional", &SB::notional, amount_kind, "Face amount; a Trade's notional replaces it.").shown(),
        field("currency", &SB::currency, currency_kind, "Currency of the bond."),
        field("coupons", &SB::coupons, coupons_kind,
              "One Coupon per coupon period, in order (the last one repeats for the remaining periods).")
            .shown(),
        field("notional_percentages", &SB::notional_percentages, percentages_kind,
              "Outstanding notional per period as a fraction of the face amount, never rising (the first is 1.0, "
              "the last repeats for the remaining periods).")
            .shown("notionals"),
        defaulted("call_schedule", &SB::call_schedule, calls_kind, "The issuer's call dates and strikes.")
            .shown("calls")
            .default_doc("none (not callable)"),
        valued("units", &SB::units, number_kind, "Face amount the prices and call strikes are quoted per."),
        defaulted("payment_frequency", &SB::payment_frequency, frequency_kind, "Coupon frequency."),
        defaulted("coupon_day_counter", &SB::coupon_day_counter, day_counter_kind, "Day count of the coupons."),
        optional("calendar", &SB::calendar, bond_calendar_kind, calendar_doc).default_doc(null_calendar),
        optional("business_day_convention", &SB::business_day_convention, business_day_convention_kind,
                 convention_doc)
            .default_doc("Unadjusted"),
        optional("date_generation_rule", &SB::date_generation_rule, date_generation_rule_kind, rule_doc)
            .default_doc("Backward"),
        optional("end_of_month", &SB::end_of_month, flag_kind, end_of_month_doc).default_doc("False"),
        optional("first_coupon_date", &SB::first_coupon_date, date_kind, first_coupon_doc).default_doc(regular),
        optional("next_to_last_coupon_date", &SB::next_to_last_coupon_date, date_kind,
                 "Start of an irregular last coupon period.")
            .default_doc(regular),
        optional("termination_date_convention", &SB::termination_date_convention, business_day_convention_kind,
                 "How the maturity date is moved when it falls on a holiday.")
            .default_doc("the business_day_convention"),
    },
    TableExtras<SB>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.SteppedCouponBond(\"CALL-5Y\", \"2027-01-04\", \"2032-01-04\", 100.0, \"USD\",\n"
        "...     [jv.Coupon.fixed(0.04), jv.Coupon.fixed(0.05)], [1.0],\n"
        "...     call_schedule=[jv.CallScheduleEntry(\"2030-01-04\")])\n"
        "SteppedCouponBond(identifier='CALL-5Y', start_date='2027-01-04', maturity_date='2032-01-04', "
        "notional=100, coupons=2, notionals=1, calls=1)")
        .check_after("end_of_month", &lists_not_empty)
        .dict_form("Returns constructor fields with native nested coupon and call schemas.")};

// As with the fixed-rate bond, the table has to come first and its name, SteppedCouponBond, has to
// be in the class order list.
const Registered stepped_coupon_bond_class = product_class(stepped_coupon_bond_fields);

}  // namespace
}  // namespace jorvane::py::products
