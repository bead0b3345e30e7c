// The market-data classes a pricing context is built from: the quote store,
// the fixing store, the FX store and scenarios, read from arguments, dicts and
// JSON files over the library's stores.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ad/dual.hpp"
#include "conv.hpp"
#include "products/kinds.hpp"
#include "enums.hpp"
#include "quotes/fixingstore.hpp"
#include "quotes/fxstore.hpp"
#include "quotes/quotestore.hpp"
#include "quotes/scenario.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/fields.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py {

namespace {

using currencies::Currency;
using quotes::FixingStore;
using quotes::FxRateRecord;
using quotes::FxStore;
using quotes::Quote;
using quotes::QuoteStore;
using quotes::QuoteStoreRecords;
using quotes::Scenario;

// Takes a pointer because `sorted_quotes` yields pointers; the identifier list and the DataFrame's
// first column share it.
PyResult<Ref> identifier_of(const Quote* quote) { return into_py(quote->identifier()); }

// ---- QuoteStore ----

constexpr std::string_view quotes_what = "quotes";

// A quote the store refuses read from a file names the file, as the record
// readers do.
PyResult<QuoteStore> store_from_records(QuoteStoreRecords records, std::string_view path = {}) {
  // The store checks the records as a whole, so the caller gets either a complete store or an
  // error, never a partly filled one.
  auto store = QuoteStore::try_from(std::move(records));
  if (store) return std::move(*store);
  // An empty path means the records came from a dict, so there is no file to name and the
  // library's error is converted as it is.
  if (path.empty()) return std::unexpected(conv::jv_err(std::move(store).error()));
  return std::unexpected(JorvaneError::new_err(
      fmt::format("invalid {} in '{}': {}", quotes_what, path, store.error().to_string())));
}

// Two stages can refuse the input: `from_py` when the dict doesn't have the shape of the records,
// and `store_from_records` when the store rejects what they say.
PyResult<Ref> quote_store_from_dict(const Args& args) {
  auto records = JV_TRY(conv::from_py<QuoteStoreRecords>(args["obj"], quotes_what));
  return new_instance(JV_TRY(store_from_records(std::move(records))));
}

PyResult<Ref> quote_store_from_json(const Args& args) {
  const std::string_view path = JV_TRY(args.str("path"));
  auto records = JV_TRY(conv::from_json_file<QuoteStoreRecords>(path, quotes_what));
  // The path goes along a second time so that a refusal by the store reads "invalid quotes in
  // 'q.json': ..." and not just the bare reason.
  return new_instance(JV_TRY(store_from_records(std::move(records), path)));
}

PyResult<Ref> quote_store_reference_date(const QuoteStore& store) { return new_instance(store.reference_date()); }

// Code-point order is byte order of UTF-8, which std::string compares.
std::vector<const Quote*> sorted_quotes(const QuoteStore& store) {
  // The pointers lead into the store's own quotes, so the vector must not outlive the store or a
  // change to it. The callers here use it up before they return.
  std::vector<const Quote*> out;
  out.reserve(store.size());
  // Binding by reference matters: with a copy, `&quote` would point at a loop variable that is
  // gone after each step.
  for (const auto& [identifier, quote] : store.quotes()) out.push_back(&quote);
  // The projection spells out its reference return type, as a plain lambda would copy a string for
  // every comparison. The order is textual, not by tenor: `OIS_USD_SOFR_10Y` comes before
  // `OIS_USD_SOFR_1Y`, because '0' sorts before 'Y'.
  std::ranges::sort(out, {}, [](const Quote* q) -> const std::string& { return q->identifier(); });
  return out;
}

PyResult<Ref> quote_store_identifiers(const QuoteStore& store) {
  return new_list(sorted_quotes(store), identifier_of);
}

// Turns the store's null for an unknown identifier into a `JorvaneError`, so callers may
// dereference the result without a check. The pointer leads into the store and is valid only as
// long as the quote is.
PyResult<const Quote*> find_quote(const QuoteStore& store, std::string_view identifier) {
  const Quote* quote = store.quote(identifier);
  if (quote == nullptr) return std::unexpected(JorvaneError::new_err(fmt::format("quote '{}' was not found", identifier)));
  return quote;
}

// Reads one level as a plain number. The quote is looked up before the level name is checked, so a
// call that gets both wrong reports the identifier.
PyResult<double> quote_store_value(const QuoteStore& store, const Args& args) {
  const std::string_view identifier = JV_TRY(args.str("identifier"));
  const std::string_view level = JV_TRY(args.str_or("level", "mid"));
  const Quote* quote = JV_TRY(find_quote(store, identifier));
  // A copy, because the error messages below repeat the level as the caller wrote it.
  std::string lower(level);
  // Folds ASCII letters only, independent of the locale: 'M' (77) becomes 77 - 65 + 97 = 109, 'm'.
  // Other bytes, those of multi-byte characters included, pass unchanged and so match no level
  // name.
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  // Keeps two failures apart: a null pointer means the level name is unknown, while a pointer to
  // an empty optional means the name is valid but the quote lacks that level.
  const std::optional<double>* chosen = nullptr;
  if (lower == "mid") chosen = &quote->levels.mid;
  if (lower == "bid") chosen = &quote->levels.bid;
  if (lower == "ask") chosen = &quote->levels.ask;
  if (chosen == nullptr) {
    return std::unexpected(
        JorvaneError::new_err(fmt::format("invalid quote level '{}' (expected 'mid', 'bid', or 'ask')", level)));
  }
  // For a quote given with a mid alone, "bid" gets past the name check and ends here with "has no
  // bid level".
  if (!*chosen) {
    return std::unexpected(JorvaneError::new_err(fmt::format("quote '{}' has no {} level", identifier, level)));
  }
  // The first star follows the pointer, the second opens the optional; both were checked above.
  return **chosen;
}

// Where `value` raises on a level that isn't given, this puts None in its place, so a quote with a
// mid of 0.05 alone yields (0.05, None, None).
PyResult<Ref> quote_store_levels(const QuoteStore& store, const Args& args) {
  const std::string_view identifier = JV_TRY(args.str("identifier"));
  const Quote* quote = JV_TRY(find_quote(store, identifier));
  Ref mid = JV_TRY(into_py(quote->levels.mid));
  Ref bid = JV_TRY(into_py(quote->levels.bid));
  Ref ask = JV_TRY(into_py(quote->levels.ask));
  // `PyTuple_Pack` takes its own references to the three items, so the local ones can be released
  // on return; `own` takes over the new tuple.
  return own(PyTuple_Pack(3, mid.get(), bid.get(), ask.get()));
}

PyResult<Ref> quote_store_to_dataframe(const QuoteStore& store) {
  // Sorted once and shared by the four columns, so that row n of each column belongs to the same
  // quote.
  const auto quotes = sorted_quotes(store);
  // Each list is built in full before the frame is made; the first that fails ends the call with
  // its error. A missing level is None in its column, which keeps the columns equally long.
  const std::pair<std::string, Ref> columns[] = {
      {"identifier", JV_TRY(new_list(quotes, identifier_of))},
      {"mid", JV_TRY(new_list(quotes, [](const Quote* q) { return into_py(q->levels.mid); }))},
      {"bid", JV_TRY(new_list(quotes, [](const Quote* q) { return into_py(q->levels.bid); }))},
      {"ask", JV_TRY(new_list(quotes, [](const Quote* q) { return into_py(q->levels.ask); }))}};
  return conv::dataframe(columns);
}

std::size_t quote_store_len(const QuoteStore& store) { return store.size(); }

// Shows the number of quotes rather than the quotes, so the text stays short for a large store.
std::string quote_store_repr(const QuoteStore& store) {
  return fmt::format("QuoteStore(reference_date='{}', quotes={})", store.reference_date().to_string(), store.size());
}

// No constructor and no changing method is registered, and the accessors take the store as const.
// A script therefore gets a store from a dict or a file and can't alter it afterwards.
const Registered quote_store_class =
    ClassBuilder<QuoteStore>(
        "QuoteStore",
        "Market quotes with a reference date.\n\n"
        "Created from `{\"reference_date\": \"YYYY-MM-DD\", \"quotes\": [{\"identifier\": ..., \"mid\": ...}]}`;\n"
        "a quote may also carry `bid` and `ask`. The identifier says what the quote is and how it is\n"
        "read, e.g. `OIS_USD_SOFR_5Y` or `Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual` (see the user guide).\n"
        "Rates, spreads and volatilities are decimals (0.05 for 5%, 0.0025 for 25bp); FX forward points\n"
        "are in price units (0.0043 for 43 pips, not 43), and FX outright prices are the forward rate\n"
        "itself (1.0985 for EURUSD).\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> quotes = jv.QuoteStore.from_dict({\"reference_date\": \"2024-06-03\", \"quotes\": [\n"
        "    ...     {\"identifier\": \"OIS_USD_SOFR_1Y\", \"mid\": 0.05, \"bid\": 0.0499, \"ask\": 0.0501}]})\n"
        "    >>> quotes.levels(\"OIS_USD_SOFR_1Y\")\n"
        "    (0.05, 0.0499, 0.0501)")
        .static_method<&quote_store_from_dict>("from_dict(obj)",
                                               "Builds a quote store from a dict.\n\n"
                                               "Arguments:\n"
                                               "    obj (dict): `{\"reference_date\": ..., \"quotes\": [...]}`.")
        .static_method<&quote_store_from_json>("from_json(path)",
                                               "Loads a quote store from a JSON file of the dict form.\n\n"
                                               "Arguments:\n"
                                               "    path (str): Path of the file.")
        .property<&quote_store_reference_date>("reference_date", "Reference date.")
        .method<&quote_store_identifiers>("identifiers($self)", "Sorted quote identifiers.")
        .method<&quote_store_value>("value($self, identifier, level=\"mid\")",
                                    "Returns one level of a quote.\n\n"
                                    "Arguments:\n"
                                    "    identifier (str): The quote's identifier.\n"
                                    "    level (str): `\"mid\"`, `\"bid\"` or `\"ask\"`. Default: \"mid\".")
        .method<&quote_store_levels>("levels($self, identifier)",
                                     "Returns `(mid, bid, ask)` of a quote, `None` for a level not given.\n\n"
                                     "Arguments:\n"
                                     "    identifier (str): The quote's identifier.")
        .method<&quote_store_to_dataframe>("to_dataframe($self)",
                                           "All quotes as a DataFrame with columns `identifier`, `mid`, `bid`,\n"
                                           "`ask`, sorted by identifier.")
        .length<&quote_store_len>()
        .repr<&quote_store_repr>();

// ---- FixingStore ----

constexpr std::string_view fixings_what = "fixings";

// Starts empty; fixings then come in one at a time through `add`.
PyResult<FixingStore> fixing_store_new(const Args&) { return FixingStore{}; }

// A fixing that is not finite would fail only in a valuation, naming none.
PendingError fixing_not_finite(std::string_view index, time::Date date) {
  // Shared by `add` and the dict reader, so both refuse a bad number with the same ValueError,
  // naming index and date.
  return PendingError::value_error(fmt::format("fixing of {} on {} must be finite", index, date));
}

// The store read from a dict, refused on its first fixing that is not
// finite in the order of index names and dates (JSON holds none).
PyResult<FixingStore> finite_fixings(FixingStore store) {
  // Holds the smallest offending (index name, date) pair met so far and stays empty while the
  // fixings seen are finite.
  std::optional<std::pair<std::string, time::Date>> first;
  for (const auto& [index, series] : store.values()) {
    // One candidate per index is enough, the first its series yields; a series without any is
    // skipped.
    const auto bad = std::ranges::find_if(series, [](const auto& fixing) { return !std::isfinite(fixing.second); });
    if (bad == series.end()) continue;
    std::pair<std::string, time::Date> at{index.to_string(), bad->first};
    // Pairs compare by name first, then by date. If index AAA is bad on 2024-06-03 and BBB on
    // 2024-05-31, AAA is reported despite its later date. The message thus doesn't depend on the
    // order in which the store lists its indices.
    if (!first || at < *first) first = std::move(at);
  }
  if (first) return std::unexpected(fixing_not_finite(first->first, first->second));
  return store;
}

// Converts the three arguments before touching the store, so an unreadable index or date leaves it
// as it was.
PyResult<void> fixing_store_add(FixingStore& store, const Args& args) {
  const double value = JV_TRY(args.f64("value"));
  const auto index = JV_TRY(conv::extract_market_index(args["index"]));
  const time::Date date = JV_TRY(conv::extract_date(args["date"]));
  // Checked only after index and date are converted, since the message names both, but still
  // before the store is changed.
  if (!std::isfinite(value)) return std::unexpected(fixing_not_finite(index.to_string(), date));
  store.add_fixing(index, date, value);
  return {};
}

PyResult<double> fixing_store_fixing(const FixingStore& store, const Args& args) {
  const auto index = JV_TRY(conv::extract_market_index(args["index"]));
  const time::Date date = JV_TRY(conv::extract_date(args["date"]));
  // `JV_TRY` opens the library's result: an error leaves the function at once, a number is wrapped
  // again as the binding's own result type.
  return JV_TRY(store.fixing(index, date));
}

PyResult<Ref> fixing_store_to_dataframe(const FixingStore& store, const Args& args) {
  const auto index = JV_TRY(conv::extract_market_index(args["index"]));
  // `get()` opens a reference wrapper, so the series is read in place, not copied. The reference
  // leads into the store and is used only within this call.
  const FixingStore::Series& series = JV_TRY(store.fixings(index)).get();
  using Fixing = FixingStore::Series::value_type;
  // Dates go out as text, not as `Date` objects. Both columns walk the same series, which keeps
  // each value beside its date.
  const std::pair<std::string, Ref> columns[] = {
      {"date", JV_TRY(new_list(series, [](const Fixing& f) { return into_py(f.first.to_string()); }))},
      {"value", JV_TRY(new_list(series, [](const Fixing& f) { return into_py(f.second); }))}};
  return conv::dataframe(columns);
}

// Read from the inside out: the dict becomes a store, the store is checked for non-finite values,
// and only then does it become a Python object. A Python dict can hold `float("nan")`, hence the
// check.
PyResult<Ref> fixing_store_from_dict(const Args& args) {
  return new_instance(JV_TRY(finite_fixings(JV_TRY(conv::from_py<FixingStore>(args["obj"], fixings_what)))));
}

PyResult<Ref> fixing_store_from_json(const Args& args) {
  const std::string_view path = JV_TRY(args.str("path"));
  return new_instance(JV_TRY(conv::from_json_file<FixingStore>(path, fixings_what)));
}

// Fixed text that shows nothing of the contents; `to_dataframe` lists the fixings of one index.
std::string_view fixing_store_repr(const FixingStore&) { return "FixingStore(...)"; }

const Registered fixing_store_class =
    ClassBuilder<FixingStore>(
        "FixingStore",
        "Historical index fixings, which price the seasoned floating coupons of a trade.\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> fixings = jv.FixingStore()\n"
        "    >>> fixings.add(\"SOFR\", \"2024-05-31\", 0.0533)\n"
        "    >>> fixings.fixing(\"SOFR\", \"2024-05-31\")\n"
        "    0.0533")
        .constructor<&fixing_store_new>("FixingStore()")
        .method<&fixing_store_add>("add($self, index, date, value)",
                                   "Adds or replaces a fixing.\n\n"
                                   "Arguments:\n"
                                   "    index (MarketIndex or str): The fixed index.\n"
                                   "    date (Date or str): The fixing date.\n"
                                   "    value (float): The fixed rate, as a decimal (finite).")
        .method<&fixing_store_fixing>("fixing($self, index, date)",
                                      "Returns one historical fixing.\n\n"
                                      "Arguments:\n"
                                      "    index (MarketIndex or str): The fixed index.\n"
                                      "    date (Date or str): The fixing date.")
        .method<&fixing_store_to_dataframe>("to_dataframe($self, index)",
                                            "All fixings for an index as a DataFrame with `date` and `value` "
                                            "columns.\n\n"
                                            "Arguments:\n"
                                            "    index (MarketIndex or str): The fixed index.")
        .static_method<&fixing_store_from_dict>("from_dict(obj)",
                                                "Builds a fixing store from a dict.\n\n"
                                                "Arguments:\n"
                                                "    obj (dict): `{\"values\": {index: {date: value, ...}, ...}}`.")
        .static_method<&fixing_store_from_json>("from_json(path)",
                                                "Loads a fixing store from a JSON file of the dict form.\n\n"
                                                "Arguments:\n"
                                                "    path (str): Path of the file.")
        .repr<&fixing_store_repr>();

// ---- FxStore ----

constexpr std::string_view fx_what = "fx rates";

// Stored rates are plain numbers, whatever the thread's tape is doing: a
// valuation puts them on its tape itself, so no node outlives a recording.
// A pair of one currency with itself would shadow the identity rate.
PyResult<void> add_plain_rate(FxStore& store, Currency base, Currency quote, double rate) {
  // Checked before the store is touched, so a refused USD/USD leaves the rates as they were. `add`
  // and both record readers come through here and so share the rule.
  if (base == quote) {
    return std::unexpected(conv::jv_err(utils::JVError::invalid_value(
        fmt::format("FX rate for {}/{} needs two different currencies", currencies::as_str(base),
                    currencies::as_str(quote)))));
  }
  // The store may refuse a rate as well; `JV_CHECK` passes its error on.
  JV_CHECK(store.add_fx_rate(base, quote, ad::Dual::constant(rate)));
  return {};
}

PyResult<FxStore> fx_store_new(const Args&) { return FxStore{}; }

// The rate is units of `quote` for one unit of `base`, so the order of the two currencies matters:
// EUR, USD, 1.08 says that one euro costs 1.08 dollars.
PyResult<void> fx_store_add(FxStore& store, const Args& args) {
  const double rate = JV_TRY(args.f64("rate"));
  const Currency base = JV_TRY(conv::extract_currency(args["base"]));
  const Currency quote = JV_TRY(conv::extract_currency(args["quote"]));
  return add_plain_rate(store, base, quote, rate);
}

PyResult<double> fx_store_rate(const FxStore& store, const Args& args) {
  const Currency base = JV_TRY(conv::extract_currency(args["base"]));
  const Currency quote = JV_TRY(conv::extract_currency(args["quote"]));
  // The store answers with a dual number and `value()` takes the plain number out of it. With only
  // CLP/USD stored at 0.00111, asking for USD/CLP gives 1 / 0.00111, about 900.9.
  return JV_TRY(store.get_fx_rate(base, quote)).value();
}

// A failed record leaves no store behind.
PyResult<Ref> fx_store_from_records(const std::vector<FxRateRecord>& records) {
  // A local store: an early return destroys it along with the rates already added, and Python sees
  // only the error.
  FxStore store;
  // Records go in one by one in list order, so the error reported is that of the first record
  // refused.
  for (const FxRateRecord& r : records) JV_CHECK(add_plain_rate(store, r.base, r.quote, r.rate));
  // Moved, not copied, into the new Python object.
  return new_instance(std::move(store));
}

PyResult<Ref> fx_store_from_dict(const Args& args) {
  return fx_store_from_records(JV_TRY(conv::from_py<std::vector<FxRateRecord>>(args["obj"], fx_what)));
}

// The path serves to read the file; from there on the records take the same way as those from a
// list, with the same checks.
PyResult<Ref> fx_store_from_json(const Args& args) {
  const std::string_view path = JV_TRY(args.str("path"));
  return fx_store_from_records(JV_TRY(conv::from_json_file<std::vector<FxRateRecord>>(path, fx_what)));
}

// Fixed text, as for the fixing store; single pairs are read through `rate`.
std::string_view fx_store_repr(const FxStore&) { return "FxStore(...)"; }

// Unlike the quote store this one can grow after it is built: `add` changes it in place, and later
// calls of `rate` on the same object see the new pair.
const Registered fx_store_class =
    ClassBuilder<FxStore>(
        "FxStore",
        "FX spot rates. Records are `{\"base\": \"CLP\", \"quote\": \"USD\", \"rate\": 0.00111}`,\n"
        "meaning 1 base = rate quote. A pair not stored is read inverted or through a common currency.\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> fx = jv.FxStore.from_dict([{\"base\": \"EUR\", \"quote\": \"USD\", \"rate\": 1.08},\n"
        "    ...                            {\"base\": \"USD\", \"quote\": \"JPY\", \"rate\": 150.0}])\n"
        "    >>> round(fx.rate(\"EUR\", \"JPY\"), 6)\n"
        "    162.0")
        .constructor<&fx_store_new>("FxStore()")
        .method<&fx_store_add>("add($self, base, quote, rate)",
                               "Adds a spot rate: 1 `base` = `rate` `quote`.\n\n"
                               "Arguments:\n"
                               "    base (Currency or str): The currency priced.\n"
                               "    quote (Currency or str): The currency it is priced in.\n"
                               "    rate (float): Units of `quote` per unit of `base`.")
        .method<&fx_store_rate>("rate($self, base, quote)",
                                "Returns a direct, inverse, or triangulated FX rate.\n\n"
                                "Arguments:\n"
                                "    base (Currency or str): The currency priced.\n"
                                "    quote (Currency or str): The currency it is priced in.")
        .static_method<&fx_store_from_dict>("from_dict(obj)",
                                            "Builds an FX store from a list of rate records.\n\n"
                                            "Arguments:\n"
                                            "    obj (list of dict): `{\"base\": ..., \"quote\": ..., \"rate\": ...}` "
                                            "records.")
        .static_method<&fx_store_from_json>("from_json(path)",
                                            "Loads FX rate records from a JSON file (a list of records).\n\n"
                                            "Arguments:\n"
                                            "    path (str): Path of the file.")
        .repr<&fx_store_repr>();

// ---- Scenario ----

PyResult<Ref> scenario_from_dict(const Args& args) {
  // Reads the dict through `conv::from_py`, not through the field table below, which is local to
  // these definitions. A field added to the table therefore doesn't reach this reader by itself.
  return new_instance(JV_TRY(conv::from_py<Scenario>(args["obj"], "scenario")));
}

// One table describes the constructor arguments, the getters and the repr, whose order is that of
// the entries. For a quote of 0.05, an Absolute shock of 0.0001 gives 0.0501 and a Relative one of
// 0.01 gives 0.05 * 1.01 = 0.0505. The selector "USD_SOFR" reaches `OIS_USD_SOFR_1Y`, whose
// segments include both USD and SOFR.
const FieldTable<Scenario> scenario_fields{
    "Scenario",
    "A shock applied to one or more quotes before bootstrapping.\n\n"
    "The target is either a full quote identifier (`\"OIS_USD_SOFR_1Y\"`), which\n"
    "shocks that quote alone, or a partial selector.\n\n"
    "A partial selector is a set of underscore-separated segments (`\"SOFR\"`,\n"
    "`\"USD_SOFR\"`) matched against the identifier segments of every quote:\n"
    "each quote holding all of them is shocked.",
    {
        field("target", &Scenario::target, products::text_kind, "Full quote identifier or segment selector.")
            .getter("Quote identifier or partial (segment) selector.")
            .shown(),
        field("shock", &Scenario::shock, products::number_kind,
              "Size of the shock: added to the quote (Absolute) or its fraction (Relative).")
            .getter("Shock size.")
            .shown(),
        defaulted("scenario_type", &Scenario::scenario_type, products::scenario_type_kind,
                  "How the shock is applied.")
            .getter("How the shock is applied.")
            .shown(),
    },
    TableExtras<Scenario>().summary_first().example(
        ">>> import jorvane as jv\n"
        ">>> jv.Scenario(\"OIS_USD_SOFR_1Y\", 0.0001)\n"
        "Scenario(target='OIS_USD_SOFR_1Y', shock=0.0001, scenario_type=Absolute)\n"
        ">>> jv.Scenario(\"USD\", 0.01, scenario_type=\"Relative\").scenario_type\n"
        "ScenarioType.Relative")};

// Built from `scenario_fields`, which must stay defined above it: constants of one source file are
// initialized in the order they are written, and the reverse order would read the table before it
// exists.
const Registered scenario_class =
    fields_class(scenario_fields)
        .static_method<&scenario_from_dict>("from_dict(obj)",
                                            "Builds a scenario from a dict.\n\n"
                                            "Arguments:\n"
                                            "    obj (dict): The constructor's arguments by name.");

}  // namespace

}  // namespace jorvane::py
