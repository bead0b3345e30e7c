// The enumeration classes share one protocol (class attributes, parse, text
// forms, int, hash, equality) over per-class member lists; Side, DayCounter
// and Currency add a few members of their own. MarketIndex wraps the library
// index with class constants for the named indices.
#include "enums.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "conv.hpp"
#include "indices/fxpair.hpp"
#include "indices/marketindex.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"

namespace jorvane::py {

namespace {

using Names = std::span<const std::string_view>;

// Classes whose members run in library order name them from the library's
// tables; the others keep their own order here.
constexpr std::array<std::string_view, 25> currency_names{
    "USD", "EUR", "JPY", "ZAR", "CLP", "CLF", "CHF", "BRL", "COP", "MXN", "AUD", "CAD", "CNY",
    "GBP", "NZD", "NOK", "SEK", "PEN", "CNH", "INR", "TWD", "HKD", "KRW", "DKK", "IDR"};
// Position 0 is LongReceive and 1 is PayShort. match_side returns these numbers directly and
// Library<EnumClass::Side> lists its values in the same order, so the three must change together.
constexpr std::array<std::string_view, 2> side_names{"LongReceive", "PayShort"};
// Each name must sit at the index of its value in Library<EnumClass::BusinessDayConvention>. A
// swap here alone would still compile, but a member would then print one convention and stand for
// another.
constexpr std::array<std::string_view, 7> convention_names{
    "Following", "ModifiedFollowing", "HalfMonthModifiedFollowing", "Preceding", "ModifiedPreceding",
    "Unadjusted", "Nearest"};
// Runs parallel to Library<EnumClass::Request>, and match_request also refers to these positions
// by number. Inserting a name before FairRate therefore means renumbering the aliases there.
constexpr std::array<std::string_view, 8> request_names{"Value",   "YieldToMaturity", "ModifiedDuration",
                                                        "Sensitivities", "ZSpread", "OAS", "Cashflows",
                                                        "FairRate"};
// The library values for this class are the positions 0 to 4 themselves, so reordering the names
// changes what the product classes receive.
constexpr std::array<std::string_view, 5> payment_structure_names{"Bullet", "EqualPayments", "EqualRedemptions",
                                                                  "Zero", "Other"};

// One row of class data. The fields are views that own nothing, so they must point at literals or
// tables that live as long as the program. A name's index in `members` is the position stored in
// the member object.
struct ClassInfo {
  std::string_view name;
  std::string_view doc;
  Names members;
  // Becomes the opening of the docstring of `parse`, ahead of the Arguments section that
  // enum_class adds.
  std::string_view parse_doc;
};

// Indexed by the numeric value of EnumClass, so the rows must follow the enumerators exactly. Too
// many rows fail to compile, but a forgotten one leaves a last row with an empty name and no
// members, on which enum_doc's call to front() would be undefined.
constexpr std::array<ClassInfo, enum_class_count> classes{{
    {"Level", "Market quote level used for construction and calibration.", quotes::level_table.names,
     "Parses a quote level from its name (case-insensitive)."},
    {"Currency", "ISO currency.", currency_names, "Parses a currency from its alphabetic code (e.g. `\"USD\"`)."},
    {"Side", "Direction of a trade's cashflows.", side_names,
     "Parses a side; accepts `\"LongReceive\"`/`\"Long\"`/`\"Receive\"` and\n`\"PayShort\"`/`\"Pay\"`/`\"Short\"`."},
    {"Compounding", "Interest compounding convention.", rates::compounding_table.names,
     "Parses a compounding convention from its name."},
    {"Frequency", "Payment / coupon frequency.", time::frequency_names, "Parses a frequency from its name."},
    {"DayCounter", "Day count convention.", time::day_counter_names, "Parses a day counter from its name."},
    {"TimeUnit", "Calendar time unit.", time::time_unit_names, "Parses a time unit from its name."},
    {"BusinessDayConvention", "Business day adjustment convention.", convention_names,
     "Parses a convention from its name."},
    {"DateGenerationRule", "Schedule date-generation rule.", time::date_generation_rule_names,
     "Parses a rule from its name."},
    {"Request", "Evaluation request.", request_names, "Parses a request from its name."},
    {"VolatilityType", "Quotation convention of a volatility.", volatility::volatility_type_table.names,
     "Parses a volatility type from its name."},
    {"SmileType", "Smile axis of a volatility surface or cube.", volatility::smile_type_table.names,
     "Parses a smile type from its name."},
    {"ScenarioType", "How a scenario shock is applied to a quote value.", quotes::scenario_type_table.names,
     "Parses a scenario type from its name."},
    {"OptionType", "European option payoff direction (equity and FX options).",
     instruments::euro_option_type_table.names, "Parses an option type from its name."},
    {"CapFloorType", "Cap or floor direction.", instruments::cap_floor_type_table.names,
     "Parses a cap/floor type from its name."},
    {"CapletFloorletType", "Caplet or floorlet payoff direction.", instruments::caplet_floorlet_type_table.names,
     "Parses a caplet/floorlet type from its name."},
    {"PaymentStructure", "Amortization structure of a leg.", payment_structure_names,
     "Parses a payment structure from its name."},
    {"SwaptionType", "Payer or receiver European swaption.", instruments::swaption_type_table.names,
     "Parses a swaption type from its name."},
}};

// Width of each row of member_slots. It must be no smaller than any member list, because
// make_member indexes the row without a bounds check; currency_names fills it with its 25 codes.
constexpr std::size_t max_members = 25;

const ClassInfo& info(EnumClass c) { return classes[static_cast<std::size_t>(c)]; }

// One slot per member, filled once when the class is built.
std::array<std::array<OnceObject, max_members>, enum_class_count> member_slots;

// Works on ASCII only and ignores the locale, so the bytes of non-ASCII characters pass through
// unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Same length and equal bytes once ASCII letters are lowered on both sides.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The size test must come first: this form of std::equal reads as many bytes from `b` as `a`
  // holds, and would run past the end of a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// Returns the index of the first match, which is the member's position, or nullopt when no name
// fits. There is no trimming or prefix matching, so "Near" does not find "Nearest".
std::optional<std::size_t> match_name(Names names, std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (equals_ignoring_case(names[i], text)) return i;
  }
  return std::nullopt;
}

// Takes the two halves of each side's name as well as the whole, in any letter case: "RECEIVE"
// gives 0 and "Short" gives 1. The halves in the other order, such as "ShortPay", match nothing.
std::optional<std::size_t> match_side(std::string_view text) {
  for (std::string_view s : {"long", "receive", "longreceive"}) {
    if (equals_ignoring_case(s, text)) return 0;
  }
  for (std::string_view s : {"pay", "short", "payshort"}) {
    if (equals_ignoring_case(s, text)) return 1;
  }
  return std::nullopt;
}

std::optional<std::size_t> match_request(std::string_view text) {
  // Exact lower-case aliases, at the Python positions of their members.
  constexpr std::array<std::pair<std::string_view, std::size_t>, 5> aliases{
      {{"npv", 0}, {"ytm", 1}, {"z_spread", 4}, {"fair_rate", 7}, {"modified_duration", 2}}};
  // The aliases are compared byte for byte, unlike the names below. "ytm" gives 1, while "YTM"
  // misses here, misses the member names too and ends as nullopt; "zspread" is no alias but still
  // gives 4 through its member name.
  for (const auto& [alias, position] : aliases) {
    if (text == alias) return position;
  }
  return match_name(request_names, text);
}

// Puts the separator before every name but the first, so the side names give "LongReceive,
// PayShort" and an empty list gives an empty string.
std::string joined(Names names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

// ---- the shared protocol ----

template <EnumClass C>
PyResult<Ref> make_member(PyTypeObject* type, std::size_t position) {
  // This is the same slot that enums::member peeks at, which is how a class attribute and a parsed
  // member come to be one object. The instance is made from the type passed in, since this runs
  // while the class is still being built.
  OnceObject& slot = member_slots[static_cast<std::size_t>(C)][position];
  PyObject* object = JV_TRY(slot.get([&]() -> PyResult<Ref> {
    return new_instance(type, Member<C>{static_cast<std::uint8_t>(position)});
  }));
  // The slot keeps its own reference for the life of the process; the caller gets an additional
  // one.
  return Ref::borrow(object);
}

// Goes from text to position to the cached member, so parsing "usd" hands back the very object
// held by the attribute `Currency.USD`. A text that names no member leaves through JV_TRY as the
// JorvaneError made in enums::parse.
template <EnumClass C>
PyResult<Ref> parse_member(const Args& args) {
  const std::string_view text = JV_TRY(args.str("s"));
  const std::size_t position = JV_TRY(enums::parse(C, text));
  return enums::member(C, position);
}

// The text form is the bare member name, which enums::parse accepts again, so str and parse
// round-trip.
template <EnumClass C>
std::string_view member_str(const Member<C>& m) {
  return info(C).members[m.position];
}

// Qualifies the name with its class, as in `Side.LongReceive`, which is also the output that the
// docstring example in enum_doc shows.
template <EnumClass C>
std::string member_repr(const Member<C>& m) {
  return fmt::format("{}.{}", info(C).name, info(C).members[m.position]);
}

// Lays the position out as eight bytes, lowest first, whatever the byte order of the machine, so
// the hash input is the same on every platform. Position 1 becomes 01 followed by seven zero
// bytes.
std::int64_t position_hash(std::uint64_t position) {
  std::array<unsigned char, 8> bytes{};
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(position >> (8 * i));
  return conv::stable_hash(bytes);
}

// Only the position is hashed, so equal members hash equally. Members of different classes at the
// same position share a hash, which is harmless because member_compare does not treat them as
// equal.
template <EnumClass C>
std::int64_t member_hash(const Member<C>& m) {
  return position_hash(m.position);
}

// Answers only == and != between members of the same class. For anything else, including a plain
// string with the member's name, it returns NotImplemented and leaves the outcome to Python, which
// raises TypeError for an ordering that neither operand supports.
template <EnumClass C>
Ref member_compare(const Member<C>& m, PyObject* other, int op) {
  const Member<C>* that = instance_of<Member<C>>(other);
  if (that == nullptr || (op != Py_EQ && op != Py_NE)) return not_implemented();
  // The difference is zero exactly when the positions agree; its sign carries no meaning, because
  // orderings were turned away above.
  return compare_result(static_cast<int>(m.position) - static_cast<int>(that->position), op);
}

// `int()` gives the Python position, not the library's enumerator value, and the two can differ.
// `int(Request.ZSpread)` is 4.
template <EnumClass C>
long member_int(const Member<C>& m) {
  return m.position;
}

// The class docstring: what the enumeration is, its members and an example.
std::string enum_doc(const ClassInfo& i) {
  // The example parses the first member, so the list must not be empty. For Side it reads
  // `jv.Side.parse("LongReceive")` and shows `Side.LongReceive`.
  return fmt::format(
      "{}\n\nMembers: {}. Wherever the bindings expect a {}, a member's name may be passed.\n\n"
      "Example:\n"
      "    >>> import jorvane as jv\n"
      "    >>> jv.{}.parse(\"{}\")\n"
      "    {}.{}",
      i.doc, joined(i.members), i.name, i.name, i.members.front(), i.name, i.members.front());
}

// Sets up what all the enumeration classes share and returns the builder still open, so that
// Currency, Side and DayCounter can chain their own members before the result is registered.
template <EnumClass C>
ClassBuilder<Member<C>> enum_class() {
  const ClassInfo& i = info(C);
  ClassBuilder<Member<C>> builder(i.name, enum_doc(i));
  builder.template static_method<&parse_member<C>>(
             "parse(s)", fmt::format("{}\n\nArguments:\n    s (str): The member's name.", i.parse_doc))
      .template str<&member_str<C>>()
      .template repr<&member_repr<C>>()
      .template hash<&member_hash<C>>()
      .template compare<&member_compare<C>>()
      .template unary<Py_nb_int, &member_int<C>>();
  // `k` is handed to make_member as the position, so the order of `members` decides both the slot
  // and the stored payload. For Side, 0 makes `Side.LongReceive` and 1 makes `Side.PayShort`.
  for (std::size_t k = 0; k < i.members.size(); ++k) builder.attribute(i.members[k], &make_member<C>, k);
  return builder;
}

// Gives type_of a plain function address for each class, so it can be stored in `ops`. Asking for
// the type also builds the class if needed, and enums::member relies on that.
template <EnumClass C>
PyResult<PyTypeObject*> class_type() {
  return type_of<Member<C>>();
}

// Recognises member objects only. A string holding a member's name gives nullopt, and turning text
// into a position is left to enums::parse.
template <EnumClass C>
std::optional<std::size_t> class_position(PyObject* object) {
  const Member<C>* m = instance_of<Member<C>>(object);
  if (m == nullptr) return std::nullopt;
  return m->position;
}

// Bridges from an EnumClass known only at run time to the templates above, which need it at
// compile time.
struct ClassOps {
  PyResult<PyTypeObject*> (*type)();
  std::optional<std::size_t> (*position)(PyObject*);
};

template <std::size_t... I>
constexpr std::array<ClassOps, enum_class_count> make_ops(std::index_sequence<I...>) {
  return {ClassOps{&class_type<static_cast<EnumClass>(I)>, &class_position<static_cast<EnumClass>(I)>}...};
}

// Its length comes from enum_class_count, so a new enumerator is reachable only once that count is
// raised as well.
constexpr auto ops = make_ops(std::make_index_sequence<enum_class_count>());

// ---- extra members ----

double side_sign(const Member<EnumClass::Side>& m) {
  // The sign is taken from the library's side value, not worked out from the position, so it stays
  // right if the member order changes together with Library<EnumClass::Side>.
  return core::sign(enums::library_value<EnumClass::Side>(m.position));
}

using DayCounterMember = Member<EnumClass::DayCounter>;

PyResult<std::int64_t> day_count(const DayCounterMember& m, const Args& args) {
  const time::Date start = JV_TRY(conv::extract_date(args["start"]));
  const time::Date end = JV_TRY(conv::extract_date(args["end"]));
  const time::DayCounter day_counter = enums::library_value<EnumClass::DayCounter>(m.position);
  // A span that the convention refuses is returned as an error here, before day_count runs on it.
  JV_CHECK(day_counter.check_span(start, end));
  return day_counter.day_count(start, end);
}

PyResult<double> year_fraction(const DayCounterMember& m, const Args& args) {
  const time::Date start = JV_TRY(conv::extract_date(args["start"]));
  const time::Date end = JV_TRY(conv::extract_date(args["end"]));
  // No separate check_span is needed, as the try_ form reports its own failure and JV_TRY passes
  // it on.
  return JV_TRY(enums::library_value<EnumClass::DayCounter>(m.position).try_year_fraction(start, end));
}

using CurrencyMember = Member<EnumClass::Currency>;

// Reads the value from currencies::all_currencies at the member's position, so currency_names must
// list the codes in that same order.
currencies::Currency currency_of(const CurrencyMember& m) {
  return enums::library_value<EnumClass::Currency>(m.position);
}
// Comes from the library, whereas str() reads currency_names. The two agree only while both tables
// share one order; otherwise a member would print one code and report another.
std::string_view currency_code(const CurrencyMember& m) { return currencies::as_str(currency_of(m)); }
std::string_view currency_name(const CurrencyMember& m) { return currencies::name(currency_of(m)); }
std::string_view currency_symbol(const CurrencyMember& m) { return currencies::symbol(currency_of(m)); }
unsigned currency_precision(const CurrencyMember& m) { return currencies::precision(currency_of(m)); }
unsigned currency_numeric_code(const CurrencyMember& m) { return currencies::numeric_code(currency_of(m)); }

// These objects are initialised from top to bottom as the module loads, which gives the
// registration order that EnumClass documents. A new class belongs at the place of its enumerator.
// The `classes` table they read is constexpr and so is ready beforehand.
const Registered level_class = enum_class<EnumClass::Level>();
const Registered currency_class =
    enum_class<EnumClass::Currency>()
        .property<&currency_code>("code", "Alphabetic ISO 4217 code.")
        .property<&currency_name>("name", "Display name (e.g. `\"US Dollar\"`).")
        .property<&currency_symbol>("symbol", "Currency symbol (e.g. `\"$\"`).")
        .property<&currency_precision>("precision", "Decimal precision.")
        .property<&currency_numeric_code>("numeric_code", "Numeric ISO 4217 code.");
const Registered side_class = enum_class<EnumClass::Side>().method<&side_sign>(
    "sign($self)", "Cashflow sign: +1 for `LongReceive`, -1 for `PayShort`.");
const Registered compounding_class = enum_class<EnumClass::Compounding>();
const Registered frequency_class = enum_class<EnumClass::Frequency>();
const Registered day_counter_class =
    enum_class<EnumClass::DayCounter>()
        .method<&day_count>("day_count($self, start, end)",
                            "Number of days between two dates under this convention.\n\n"
                            "Arguments:\n"
                            "    start (Date or str): The first date.\n"
                            "    end (Date or str): The last date.")
        .method<&year_fraction>("year_fraction($self, start, end)",
                                "Year fraction between two dates under this convention.\n\n"
                                "Arguments:\n"
                                "    start (Date or str): The first date.\n"
                                "    end (Date or str): The last date.");
const Registered time_unit_class = enum_class<EnumClass::TimeUnit>();
const Registered convention_class = enum_class<EnumClass::BusinessDayConvention>();
const Registered rule_class = enum_class<EnumClass::DateGenerationRule>();
const Registered request_class = enum_class<EnumClass::Request>();
const Registered volatility_type_class = enum_class<EnumClass::VolatilityType>();
const Registered smile_type_class = enum_class<EnumClass::SmileType>();
const Registered scenario_type_class = enum_class<EnumClass::ScenarioType>();
const Registered option_type_class = enum_class<EnumClass::OptionType>();
const Registered cap_floor_type_class = enum_class<EnumClass::CapFloorType>();
const Registered caplet_floorlet_type_class = enum_class<EnumClass::CapletFloorletType>();
const Registered payment_structure_class = enum_class<EnumClass::PaymentStructure>();
const Registered swaption_type_class = enum_class<EnumClass::SwaptionType>();

// ---- MarketIndex ----

using indices::MarketIndex;

// The indices without data, in library order: the class constants.
constexpr std::size_t named_index_count = static_cast<std::size_t>(MarketIndex::Kind::VIX) + 1;

// Walks the kinds from 0 up to and including VIX, which relies on the kinds without data coming
// first and having no gaps. Its text ends the error message of index_parse.
std::string named_index_list() {
  std::string out;
  for (std::size_t i = 0; i < named_index_count; ++i) {
    if (i > 0) out += ", ";
    out += indices::kind_name(static_cast<MarketIndex::Kind>(i));
  }
  return out;
}

// Unlike make_member, this uses no slot. index_parse also makes an instance of its own, so indices
// should be compared with == and not by identity.
PyResult<Ref> make_index_constant(PyTypeObject* type, std::size_t kind) {
  return new_instance(type, MarketIndex(static_cast<MarketIndex::Kind>(kind)));
}

// Compares the text with the names of the indices without data only. A text such as "COLL:EUR/USD"
// is refused here, although it is the text form of a collateral index; those variants have their
// own factory methods.
PyResult<Ref> index_parse(const Args& args) {
  const std::string_view text = JV_TRY(args.str("s"));
  for (std::size_t i = 0; i < named_index_count; ++i) {
    const auto kind = static_cast<MarketIndex::Kind>(i);
    if (equals_ignoring_case(indices::kind_name(kind), text)) return new_instance(MarketIndex(kind));
  }
  return std::unexpected(JorvaneError::new_err(
      fmt::format("invalid MarketIndex '{}' (expected one of: {})", text, named_index_list())));
}

// The text is copied out of the argument into a string, so the index does not depend on the
// lifetime of the Python object. The credit and other factories do the same and differ only in the
// kind they make.
PyResult<Ref> index_equity(const Args& args) {
  return new_instance(MarketIndex::equity(std::string(JV_TRY(args.str("name")))));
}

PyResult<Ref> index_credit(const Args& args) {
  return new_instance(MarketIndex::credit(std::string(JV_TRY(args.str("name")))));
}

PyResult<Ref> index_other(const Args& args) {
  return new_instance(MarketIndex::other(std::string(JV_TRY(args.str("name")))));
}

// The order of the arguments is part of the identity: base EUR with quote USD means 1 EUR = x USD,
// and the reverse is a different index.
PyResult<Ref> index_fx_pair(const Args& args) {
  const currencies::Currency base = JV_TRY(conv::extract_currency(args["base"]));
  const currencies::Currency quote = JV_TRY(conv::extract_currency(args["quote"]));
  auto pair = indices::FxPair::make(base, quote);
  // FxPair::make can refuse a pair. Its library error is converted so that Python sees it as an
  // exception.
  if (!pair) return std::unexpected(conv::jv_err(std::move(pair).error()));
  return new_instance(MarketIndex::fx(*pair));
}

// The currency of the cashflows comes first and that of the collateral second, so "EUR", "USD"
// prints as COLL:EUR/USD. No rule about the combination is applied here, in contrast to
// index_fx_pair.
PyResult<Ref> index_collateral(const Args& args) {
  const currencies::Currency cash = JV_TRY(conv::extract_currency(args["currency"]));
  const currencies::Currency collateral = JV_TRY(conv::extract_currency(args["collateral_currency"]));
  return new_instance(MarketIndex::collateral(cash, collateral));
}

std::string index_str(const MarketIndex& index) { return index.to_string(); }

std::string index_repr(const MarketIndex& index) { return fmt::format("MarketIndex('{}')", index.to_string()); }

// The fixed width of eight bytes keeps neighbouring fields apart, and writing the lowest byte
// first makes the result independent of the machine's byte order.
void append_le(std::string& bytes, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// Variant number, then the two currencies or the text with a 0xFF end mark.
std::int64_t index_hash(const MarketIndex& index) {
  // The bytes must depend only on what == compares, or equal indices could land in different
  // dictionary buckets. With the kind written first, an equity and a credit index of the same name
  // feed different bytes to the hash.
  std::string bytes;
  append_le(bytes, static_cast<std::uint64_t>(index.kind()));
  // Base goes before quote, so a pair and its inverse give different bytes. Either currency
  // variant comes to 24 bytes: 8 for the kind and 8 for each currency.
  if (auto pair = index.fx_pair()) {
    append_le(bytes, static_cast<std::uint64_t>(pair->base));
    append_le(bytes, static_cast<std::uint64_t>(pair->quote));
  } else if (auto both = index.collateral_currencies()) {
    append_le(bytes, static_cast<std::uint64_t>(both->first));
    append_le(bytes, static_cast<std::uint64_t>(both->second));
  } else if (index.kind() == MarketIndex::Kind::Equity || index.kind() == MarketIndex::Kind::Credit ||
             index.kind() == MarketIndex::Kind::Other) {
    // For an equity named "Acme" the input is 8 bytes of kind, 4 of text and the end mark, 13 in
    // all. The byte 0xFF does not occur in UTF-8, so the mark cannot be mistaken for part of the
    // name.
    bytes.append(index.text());
    bytes.push_back(static_cast<char>(0xFF));
  }
  return conv::stable_hash(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// Follows the same protocol as member_compare: == and != against another MarketIndex,
// NotImplemented for the rest, including the text forms that functions taking an index accept.
Ref index_compare(const MarketIndex& index, PyObject* other, int op) {
  const MarketIndex* that = instance_of<MarketIndex>(other);
  if (that == nullptr || (op != Py_EQ && op != Py_NE)) return not_implemented();
  // The 1 only means "different". It must not be read as "greater", since indices have no order
  // here.
  return compare_result(index == *that ? 0 : 1, op);
}

ClassBuilder<MarketIndex> market_index_class_builder() {
  ClassBuilder<MarketIndex> builder(
      "MarketIndex",
      "A market index: rate indices (SOFR, ESTR, ...), equity underlyings, FX\npairs, collateral curves and custom "
      "indices.\n\nPlain rate indices are available as class constants\n(`MarketIndex.SOFR`); parameterised "
      "variants are built with\n[`MarketIndex.equity`], [`MarketIndex.credit`], [`MarketIndex.fx_pair`],\n"
      "[`MarketIndex.collateral`] and [`MarketIndex.other`]. Wherever the bindings expect an index, its\n"
      "text (`\"SOFR\"`) or its dict form (`{\"Equity\": \"Acme\"}`) may be passed.\n\n"
      "Example:\n"
      "    >>> import jorvane as jv\n"
      "    >>> jv.MarketIndex.parse(\"sofr\") == jv.MarketIndex.SOFR\n"
      "    True\n"
      "    >>> jv.MarketIndex.collateral(\"EUR\", \"USD\")\n"
      "    MarketIndex('COLL:EUR/USD')");
  builder.static_method<&index_parse>("parse(s)",
                                      "Parses a plain rate index from its name (e.g. `\"SOFR\"`),\ncase-insensitively.\n\n"
                                      "Arguments:\n"
                                      "    s (str): The index's name.")
      .static_method<&index_equity>("equity(name)",
                                    "An equity underlying identified by name.\n\n"
                                    "Arguments:\n"
                                    "    name (str): The equity's name, as its quotes spell it.")
      .static_method<&index_credit>("credit(name)",
                                    "Credit curve of a reference entity, identified by name.\n\n"
                                    "Arguments:\n"
                                    "    name (str): The entity's name, as its `Cds_` quotes spell it.")
      .static_method<&index_other>("other(name)",
                                   "A custom index identified by name.\n\n"
                                   "Arguments:\n"
                                   "    name (str): The index's name.")
      .static_method<&index_fx_pair>("fx_pair(base, quote)",
                                     "A directed FX spot pair (1 base = x quote).\n\n"
                                     "Arguments:\n"
                                     "    base (Currency or str): The currency priced.\n"
                                     "    quote (Currency or str): The currency it is priced in.")
      .static_method<&index_collateral>("collateral(currency, collateral_currency)",
                                        "Collateral discount curve for cashflows in `currency` posted under a\n"
                                        "CSA denominated in `collateral_currency`.\n\n"
                                        "Arguments:\n"
                                        "    currency (Currency or str): Currency of the cashflows.\n"
                                        "    collateral_currency (Currency or str): Currency of the collateral.")
      .str<&index_str>()
      .repr<&index_repr>()
      .hash<&index_hash>()
      .compare<&index_compare>();
  // Covers the same range of kinds as index_parse, so the name of each class constant can also be
  // parsed. `k` is the numeric value of the kind, which make_index_constant casts back.
  for (std::size_t k = 0; k < named_index_count; ++k) {
    builder.attribute(indices::kind_name(static_cast<MarketIndex::Kind>(k)), &make_index_constant, k);
  }
  return builder;
}

const Registered market_index_class = market_index_class_builder();

}  // namespace

namespace enums {

// This and member_names return views into constant tables, so callers may keep them without
// copying.
std::string_view class_name(EnumClass c) { return info(c).name; }

Names member_names(EnumClass c) { return info(c).members; }

// Gives nullopt for any object that is not a member of class `c`, which lets a caller try this
// first and then fall back to reading the object as a name.
std::optional<std::size_t> position_of(EnumClass c, PyObject* object) {
  return ops[static_cast<std::size_t>(c)].position(object);
}

PyResult<Ref> member(EnumClass c, std::size_t position) {
  // A bad position is a programming error, so it aborts instead of raising. The slots alone would
  // not reveal it: Side has 2 members but a row of 25 slots, and position 2 would just look like a
  // member not yet made.
  if (position >= info(c).members.size()) utils::abandon("enumeration member position out of range");
  OnceObject& slot = member_slots[static_cast<std::size_t>(c)][position];
  // The usual path once the class exists; the type is not touched at all.
  if (PyObject* object = slot.peek()) return Ref::borrow(object);
  // Building the class creates every member.
  auto built = ops[static_cast<std::size_t>(c)].type();
  // A failure while building the class is passed on unchanged, so the caller sees the original
  // cause.
  if (!built) return std::unexpected(std::move(built).error());
  // The slot has to be read again, because it was filled as a side effect of the type() call
  // through make_member.
  if (PyObject* object = slot.peek()) return Ref::borrow(object);
  return std::unexpected(PendingError::runtime_error("enumeration member missing after its class was built"));
}

// The single place where text becomes a position, used by the Python `parse` methods too. Only
// Side and Request accept more than their member names; a new class with aliases needs its own
// case here.
PyResult<std::size_t> parse(EnumClass c, std::string_view text) {
  std::optional<std::size_t> found;
  switch (c) {
    case EnumClass::Side: found = match_side(text); break;
    case EnumClass::Request: found = match_request(text); break;
    default: found = match_name(info(c).members, text); break;
  }
  // Tests whether a value is present, not the value itself: position 0 is a valid result, such as
  // LongReceive.
  if (found) return *found;
  // Side has a message of its own that quotes the two full names. The short forms taken by
  // match_side are not mentioned in it.
  if (c == EnumClass::Side) {
    return std::unexpected(
        JorvaneError::new_err(fmt::format("invalid Side '{}' (expected 'LongReceive' or 'PayShort')", text)));
  }
  // Lists the full set of names, for example "invalid PaymentStructure 'x' (expected one of:
  // Bullet, EqualPayments, EqualRedemptions, Zero, Other)". Aliases of Request do not appear,
  // because the list comes from the member names.
  return std::unexpected(JorvaneError::new_err(
      fmt::format("invalid {} '{}' (expected one of: {})", info(c).name, text, joined(info(c).members))));
}

}  // namespace enums

}  // namespace jorvane::py
