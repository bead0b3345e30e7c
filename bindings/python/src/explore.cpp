// The exploration views: DiscountCurve, VolatilitySurface, VolatilityCube and
// Simulation, read-only windows onto the objects an initialized context
// built. A view shares its element's cell with the context, so it keeps the
// object of its block alive and answers from it after the block is left.
//
// Members read value parts only and never record: a lookup done in Dual
// while the block's tape records would add nodes pointing at entries that a
// valuation or the block's exit may since have rewound.
#include "explore.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "conv.hpp"
#include "core/marketdatahandling/constructedelementstore.hpp"
#include "enums.hpp"
#include "rates/compounding.hpp"
#include "toolkit/classes.hpp"

namespace jorvane::py {

namespace {

using core::marketdatahandling::ConstructedElementStore;
using Holder = ad::TapeHolder<ad::Fwd2>;

// Stops the thread's tape for one member call and puts its flag back after.
class RecordingPaused {
 public:
  // Asks for the current tape once and remembers it, so the destructor acts on that same tape. A
  // thread without a tape, or one whose tape is already stopped, makes the guard do nothing.
  // Guards can therefore nest: an inner one finds recording off, leaves paused_ false, and the
  // outer one alone resumes.
  RecordingPaused() : tape_(Holder::current()), paused_(tape_ != nullptr && tape_->recording()) {
    if (paused_) tape_->stop_recording();
  }
  // Runs on the early returns of JV_TRY too, so a failed lookup still puts recording back. A tape
  // that was stopped before the guard stays stopped.
  ~RecordingPaused() {
    if (paused_) tape_->resume_recording();
  }
  // A copy would carry paused_ along and resume the tape at the end of its own scope, while the
  // first guard still counts on it being stopped.
  RecordingPaused(const RecordingPaused&) = delete;
  RecordingPaused& operator=(const RecordingPaused&) = delete;

 private:
  // Must stay declared before paused_: members are initialized in declaration order, and the
  // initializer of paused_ reads this pointer. Null when the thread has no current tape.
  Holder::TapeType* tape_;
  // True when this guard did the stopping, not merely when the tape is stopped.
  bool paused_;
};

// A view: the index it was found under and a copy of the element, which
// shares the built object (and, for a simulation, copies its calibration rows).
template <class E>
struct View {
  // Comes before element because the views are filled by position, as V{{key, element}}. It is the
  // key stored in the map, not the argument the caller looked it up with.
  indices::MarketIndex index;
  E element;
};

// Each view names the store's map it reads and the message for a missing index.
struct CurveView : View<core::elements::DiscountCurveElement> {
  // A pointer to member, which map_of applies to the store. Being static, it adds nothing to the
  // object, so the view remains an aggregate that brace initialization can fill through its base.
  static constexpr auto map = &ConstructedElementStore::discount_curves;
  // The placeholder receives the index's text. one_view formats this through fmt::runtime, which
  // turns off the compile-time check, so a message with a wrong placeholder would fail only when
  // an index is missing.
  static constexpr std::string_view missing = "no bootstrapped curve for index '{}'";
};
struct SurfaceView : View<core::elements::VolatilitySurfaceElement> {
  static constexpr auto map = &ConstructedElementStore::volatility_surfaces;
  static constexpr std::string_view missing = "no volatility surface for index '{}'";
};
struct CubeView : View<core::elements::VolatilityCubeElement> {
  static constexpr auto map = &ConstructedElementStore::volatility_cubes;
  static constexpr std::string_view missing = "no volatility cube for index '{}'";
};
struct SimulationView : View<core::elements::MonteCarloSimulationElement> {
  static constexpr auto map = &ConstructedElementStore::simulations;
  static constexpr std::string_view missing = "no simulation for index '{}'";
};

// ---- accessors ----

template <class V>
const auto& map_of(const ContextState& s) {
  // Gives a reference rather than a copy of the map. Callers read it within their own call; what
  // has to last longer is copied into a view.
  return s.library.elements().*V::map;
}

// Finds one element by the "index" argument and wraps a copy of it in a Python object; the view
// type V selects both the map and the error text.
template <class V>
PyResult<Ref> one_view(const ContextState& s, const Args& args) {
  // Checked before the argument is converted, so an uninitialized context is reported as such even
  // when the index is malformed too.
  JV_CHECK(s.require_initialized());
  const indices::MarketIndex index = JV_TRY(conv::extract_market_index(args["index"]));
  const auto& map = map_of<V>(s);
  const auto found = map.find(index);
  // An absent index is an error, not None: asking for an unknown "SOFR" curve reports "no
  // bootstrapped curve for index 'SOFR'".
  if (found == map.end()) {
    return std::unexpected(JorvaneError::new_err(fmt::format(fmt::runtime(V::missing), index.to_string())));
  }
  // The outer braces fill V and the inner ones its View base, with the key first and then the
  // element.
  return new_instance(V{{found->first, found->second}});
}

// Sorted by the index's text, byte by byte; equal texts keep the map's order.
template <class V, class Map>
PyResult<Ref> sorted_views(const Map& map) {
  using Entry = typename Map::value_type;
  // Sorts pointers to the map's entries, so no element is copied while they are moved around. The
  // pointers hold because the map is const here and outlives the call.
  std::vector<const Entry*> entries;
  for (const Entry& entry : map) entries.push_back(&entry);
  // This is text order, not numeric order: a name ending in 10 comes before the same name ending
  // in 2, and an upper-case letter comes before a lower-case one. Both texts are built anew for
  // each comparison.
  std::ranges::stable_sort(entries,
                           [](const Entry* a, const Entry* b) { return a->first.to_string() < b->first.to_string(); });
  // The elements are copied here, once per entry and already in order, so each view stands on its
  // own and needs neither the pointers nor the map afterwards.
  return new_list(entries, [](const Entry* e) { return new_instance(V{{e->first, e->second}}); });
}

// Unlike one_view, this has no missing-index error: a context that built nothing of this kind
// simply contributes no entries.
template <class V>
PyResult<Ref> all_views(const ContextState& s) {
  JV_CHECK(s.require_initialized());
  return sorted_views<V>(map_of<V>(s));
}

// ---- shared members ----

template <class V>
PyResult<Ref> market_index_of(const V& v) {
  return new_instance(v.index);
}

// Gives for example DiscountCurve(market_index='SOFR'). The class name is passed in because the
// view type does not carry it, so each caller's literal has to match the name its class is
// registered under.
template <class V>
std::string view_repr(const V& v, std::string_view class_name) {
  return fmt::format("{}(market_index='{}')", class_name, v.index.to_string());
}

// The (label, value) rows of an object's pillars; none give no rows.
template <class T>
PyResult<Ref> pillars_frame(const core::Pillars<T>& object) {
  // The lambda limits the pause to the gathering of the pillars: recording is back on before any
  // Python object is made. The pillars' numbers are reached through references, hence the .get()
  // below, so the object must stay alive until the value column is built.
  const auto pillars = [&] {
    const RecordingPaused paused;
    return object.pillars();
  }();
  // An object without pillars becomes an empty vector here, so the frame still gets its two
  // columns, label and value, instead of the call failing.
  const std::vector<core::Pillar<T>> rows = pillars ? *pillars : std::vector<core::Pillar<T>>{};
  const std::pair<std::string, Ref> columns[] = {
      {"label", JV_TRY(new_list(rows, [](const core::Pillar<T>& p) { return into_py(p.first); }))},
      {"value", JV_TRY(new_list(rows, [](const core::Pillar<T>& p) { return into_py(p.second.get().value()); }))}};
  return conv::dataframe(columns);
}

// ---- DiscountCurve ----

PyResult<Ref> view_curve_reference_date(const CurveView& v) {
  // Needs no pause, since reading a date does no arithmetic on Dual numbers.
  return new_instance(v.element.curve()->reference_date());
}

// The same day counter that view_curve_forward_rate puts into its rate definition, so a caller can
// see here which convention those rates use.
PyResult<Ref> view_curve_day_counter(const CurveView& v) {
  return enums::member_of<EnumClass::DayCounter>(v.element.curve()->day_counter());
}

PyResult<double> view_curve_discount_factor(const CurveView& v, const Args& args) {
  // Converted before the pause starts, so a bad date returns its error without the tape having
  // been touched.
  const time::Date date = JV_TRY(conv::extract_date(args["date"]));
  const RecordingPaused paused;
  const auto curve = v.element.curve();
  // The lookup's own error leaves through JV_TRY. Otherwise .value() drops the derivative parts,
  // and the plain number goes through finite_curve_value together with a label and the date's
  // text.
  return conv::finite_curve_value(JV_TRY(curve->discount_factor(date)).value(), "Discount factor", date.to_string());
}

PyResult<double> view_curve_forward_rate(const CurveView& v, const Args& args) {
  // These defaults stand when the argument is left out: args.optional then gives a null pointer
  // and the conversion is skipped. They must agree with the "Default:" notes in the docstring of
  // forward_rate.
  rates::Compounding compounding = rates::Compounding::Simple;
  time::Frequency frequency = time::Frequency::Annual;
  if (PyObject* c = args.optional("compounding")) compounding = JV_TRY(conv::extract_compounding(c));
  if (PyObject* f = args.optional("frequency")) frequency = JV_TRY(conv::extract_frequency(f));
  const time::Date start = JV_TRY(conv::extract_date(args["start"]));
  const time::Date end = JV_TRY(conv::extract_date(args["end"]));
  const RecordingPaused paused;
  const auto curve = v.element.curve();
  // The day count comes from the curve and cannot be chosen by the caller; only compounding and
  // frequency can. It is read from the same curve object that computes the rate.
  const rates::RateDefinition definition{curve->day_counter(), compounding, frequency};
  return conv::finite_curve_value(JV_TRY(curve->forward_rate(start, end, definition)).value(), "Forward rate",
                                  fmt::format("{} to {}", start, end));
}

// The date column holds text, not Date objects, and the discount factors are plain value parts
// without derivatives.
PyResult<Ref> view_curve_nodes(const CurveView& v) {
  // A curve may compute its nodes (a zero-rate curve does).
  const auto nodes = [&] {
    const RecordingPaused paused;
    // The lambda returns by value, so the nodes are a copy of their own that stays usable after
    // the guard and the curve pointer are gone.
    return v.element.curve()->nodes();
  }();
  using Node = std::pair<time::Date, ad::Dual>;
  const std::pair<std::string, Ref> columns[] = {
      {"date", JV_TRY(new_list(nodes, [](const Node& n) { return into_py(n.first.to_string()); }))},
      {"discount_factor", JV_TRY(new_list(nodes, [](const Node& n) { return into_py(n.second.value()); }))}};
  return conv::dataframe(columns);
}

// Whatever curve() returns lives until the end of the full expression, so the reference handed on
// is good for the whole of pillars_frame.
PyResult<Ref> view_curve_pillars(const CurveView& v) { return pillars_frame<ad::Dual>(*v.element.curve()); }

std::string view_curve_repr(const CurveView& v) { return view_repr(v, "DiscountCurve"); }

// Initialized when the module loads, which is when this docstring is formatted: doc_example_market
// fills the {} placeholder. Any other brace added to this text must be doubled, unlike in the
// surface, cube and simulation docstrings, which are not formatted and keep single braces.
const Registered discount_curve_view_class =
    ClassBuilder<CurveView>(
        "DiscountCurve",
        fmt::format(
        "A bootstrapped discount curve, as constructed by the pricing context.\n\n"
        "Read from an initialized context with `PricingContext.curve(index)`.\n\n"
        "Example:\n"
        "{}"
        "    >>> with jv.PricingContext(quotes, curves) as context:\n"
        "    ...     round(context.curve(\"SOFR\").discount_factor(\"2025-06-03\"), 6)\n"
        "    0.951751", doc_example_market))
        .property<&market_index_of<CurveView>>("market_index", "Market index the curve discounts.")
        .property<&view_curve_reference_date>("reference_date", "Curve reference date.")
        .property<&view_curve_day_counter>("day_counter", "Day count convention of the curve, if available.")
        .method<&view_curve_discount_factor>("discount_factor($self, date)",
                                             "Discount factor at a date.\n\n"
                                             "Arguments:\n"
                                             "    date (Date or str): The date discounted to.")
        .method<&view_curve_forward_rate>("forward_rate($self, start, end, compounding=None, frequency=None)",
                                          "Forward rate between two dates, on the curve's day count.\n\n"
                                          "Arguments:\n"
                                          "    start (Date or str): Start of the forward period.\n"
                                          "    end (Date or str): End of the forward period.\n"
                                          "    compounding (Compounding or str): Compounding of the result. "
                                          "Default: Simple.\n"
                                          "    frequency (Frequency or str): Compounding frequency of the result. "
                                          "Default: Annual.")
        .method<&view_curve_nodes>("nodes($self)",
                                   "Curve nodes as a DataFrame with columns `date` and `discount_factor`.")
        .method<&view_curve_pillars>(
            "pillars($self)", "Curve pillars (bootstrap instruments) as a DataFrame with columns\n`label` and `value`.")
        .repr<&view_curve_repr>()
        .thread_bound("jorvane::explore::DiscountCurve");

// ---- VolatilitySurface and VolatilityCube ----

// An expiry is a date when it reads as one, else a period; only the period's
// error is shown.
PyResult<std::variant<time::Date, time::Period>> expiry_arg(PyObject* expiry) {
  // The date reading has to come first, as its failure is what leads on to the period:
  // "2025-06-03" is returned here, while "18M" is no date and falls through to the next line. The
  // date's error is dropped.
  if (auto date = conv::extract_date(expiry)) return *date;
  return JV_TRY(conv::extract_period(expiry));
}

// This and the next three templates serve surfaces and cubes alike because both elements offer
// borrow(). The volatility lookups use the element's own surface() or cube() instead, since their
// arguments differ.
template <class V>
PyResult<Ref> vol_reference_date(const V& v) {
  return new_instance(v.element.borrow()->reference_date());
}
template <class V>
PyResult<Ref> vol_type(const V& v) {
  return enums::member_of<EnumClass::VolatilityType>(v.element.borrow()->volatility_type());
}
template <class V>
PyResult<Ref> vol_smile_type(const V& v) {
  return enums::member_of<EnumClass::SmileType>(v.element.borrow()->smile_type());
}
// Shares pillars_frame with the curve, so the pause and the empty-frame rule hold here too.
template <class V>
PyResult<Ref> vol_pillars(const V& v) {
  return pillars_frame<ad::Dual>(*v.element.borrow());
}

// The key is converted before the expiry, so with both wrong the key's error is the one shown. All
// arguments are read before the pause begins.
PyResult<double> surface_volatility(const SurfaceView& v, const Args& args) {
  const double key = JV_TRY(args.f64("key"));
  const auto surface = v.element.surface();
  const auto expiry = JV_TRY(expiry_arg(args["expiry"]));
  const RecordingPaused paused;
  // Dates and periods go to separate lookups of the surface; a period is not turned into a date
  // here. The result is returned as read, without the finite_curve_value step of the curve
  // members.
  if (const auto* date = std::get_if<time::Date>(&expiry))
    return JV_TRY(surface->volatility_from_date(*date, key)).value();
  // The variant has just two alternatives, so once the date is ruled out std::get cannot throw. In
  // the docstring's example, key 100 has 0.20 at 1Y and 0.25 at 2Y, and "18M" gives the midpoint,
  // 0.225.
  return JV_TRY(surface->volatility_from_period(std::get<time::Period>(expiry), key)).value();
}

// As surface_volatility, with the underlying's maturity as a further coordinate. Errors show in
// the order key, maturity, expiry.
PyResult<double> cube_volatility(const CubeView& v, const Args& args) {
  const double key = JV_TRY(args.f64("key"));
  const auto cube = v.element.cube();
  // Read as a period alone: unlike the expiry, a maturity given as a date is refused with the
  // period's error.
  const time::Period maturity = JV_TRY(conv::extract_period(args["maturity"]));
  const auto expiry = JV_TRY(expiry_arg(args["expiry"]));
  const RecordingPaused paused;
  if (const auto* date = std::get_if<time::Date>(&expiry)) {
    return JV_TRY(cube->volatility_from_date(*date, maturity, key)).value();
  }
  return JV_TRY(cube->volatility_from_period(std::get<time::Period>(expiry), maturity, key)).value();
}

std::string surface_repr(const SurfaceView& v) { return view_repr(v, "VolatilitySurface"); }
std::string cube_repr(const CubeView& v) { return view_repr(v, "VolatilityCube"); }

// The members the surface and the cube share, with their own docstrings.
template <class V>
ClassBuilder<V> vol_class(std::string_view name, std::string_view doc, std::string_view date_doc) {
  // Returns an unfinished builder: each class below still adds its volatility method, pillars,
  // repr and thread_bound. The word template before property is needed because the builder's type
  // depends on V; without it the < would be parsed as less-than.
  return ClassBuilder<V>(name, doc)
      .template property<&market_index_of<V>>("market_index", "Underlying market index.")
      .template property<&vol_reference_date<V>>("reference_date", date_doc)
      .template property<&vol_type<V>>("volatility_type", "Volatility quotation convention (Black or Normal).")
      .template property<&vol_smile_type<V>>("smile_type", "Smile axis (Strike, Delta or LogMoneyness).");
}

// Only members with the same signature on both classes come from vol_class; volatility is added
// here because the cube's version takes a maturity as well.
const Registered surface_class =
    vol_class<SurfaceView>(
        "VolatilitySurface",
        "A constructed volatility surface (expiry by smile coordinate).\n\n"
        "Read from an initialized context with `PricingContext.volatility_surface(index)`.\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> vols = {(\"1Y\", 100): 0.20, (\"1Y\", 120): 0.22, (\"2Y\", 100): 0.25, (\"2Y\", 120): 0.27}\n"
        "    >>> ids = {f\"EquityCall_USD_Acme_{e}_Absolute_{k}\": v for (e, k), v in vols.items()}\n"
        "    >>> quotes = jv.QuoteStore.from_dict({\"reference_date\": \"2024-06-03\", \"quotes\":\n"
        "    ...     [{\"identifier\": i, \"mid\": v} for i, v in {**ids, \"OIS_USD_SOFR_1Y\": 0.05}.items()]})\n"
        "    >>> curves = jv.CurveConfiguration.from_dict_list({\"market_index\": \"SOFR\", \"quotes\": [\"OIS_USD_SOFR_1Y\"]})\n"
        "    >>> surfaces = jv.VolatilitySurfaceConfiguration.from_dict_list(\n"
        "    ...     {\"market_index\": {\"Equity\": \"Acme\"}, \"quotes\": list(ids)})\n"
        "    >>> with jv.PricingContext(quotes, curves, volatility_surfaces=surfaces) as context:\n"
        "    ...     round(context.volatility_surface(jv.MarketIndex.equity(\"Acme\")).volatility(\"18M\", 100), 6)\n"
        "    0.225",
        "Surface reference date.")
        .method<&surface_volatility>("volatility($self, expiry, key)",
                                     "Volatility at an expiry and smile coordinate.\n\n"
                                     "Arguments:\n"
                                     "    expiry (Date, Period or str): Expiry date, or period from the reference date.\n"
                                     "    key (float): Smile coordinate: the strike, or the moneyness on a moneyness "
                                     "surface.")
        .method<&vol_pillars<SurfaceView>>("pillars($self)",
                                           "Surface pillars as a DataFrame with columns `label` and `value`.")
        .repr<&surface_repr>()
        .thread_bound("jorvane::explore::VolatilitySurface");

// The docstring's quotes follow v + (0.04 - k), so for 1Y into 5Y the strike 0.03 is quoted at
// 0.31 and the strike 0.04 at 0.30. The example asks for a quoted point and gets its 0.3 back
// without interpolation.
const Registered cube_class =
    vol_class<CubeView>(
        "VolatilityCube",
        "A constructed volatility cube (expiry x underlying maturity x smile).\n\n"
        "Read from an initialized context with `PricingContext.volatility_cube(index)`.\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> vols = {(\"1Y\", \"5Y\"): 0.30, (\"2Y\", \"5Y\"): 0.32, (\"1Y\", \"10Y\"): 0.34, (\"2Y\", \"10Y\"): 0.36}\n"
        "    >>> ids = {f\"Swaption_USD_SOFR_{e}_{t}_Absolute_{k}_Black\": v + (0.04 - k)\n"
        "    ...        for (e, t), v in vols.items() for k in (0.03, 0.04)}\n"
        "    >>> quotes = jv.QuoteStore.from_dict({\"reference_date\": \"2024-06-03\", \"quotes\":\n"
        "    ...     [{\"identifier\": i, \"mid\": v} for i, v in {**ids, \"OIS_USD_SOFR_1Y\": 0.05}.items()]})\n"
        "    >>> curves = jv.CurveConfiguration.from_dict_list({\"market_index\": \"SOFR\", \"quotes\": [\"OIS_USD_SOFR_1Y\"]})\n"
        "    >>> cubes = jv.VolatilityCubeConfiguration.from_dict_list({\"market_index\": \"SOFR\", \"quotes\": list(ids)})\n"
        "    >>> with jv.PricingContext(quotes, curves, volatility_cubes=cubes) as context:\n"
        "    ...     round(context.volatility_cube(\"SOFR\").volatility(\"1Y\", \"5Y\", 0.04), 6)\n"
        "    0.3",
        "Cube reference date.")
        .method<&cube_volatility>("volatility($self, expiry, maturity, key)",
                                  "Volatility at an expiry, underlying swap maturity and smile coordinate.\n\n"
                                  "Arguments:\n"
                                  "    expiry (Date, Period or str): Option expiry date, or period from the reference "
                                  "date.\n"
                                  "    maturity (Period or str): Tenor of the underlying swap, e.g. \"5Y\".\n"
                                  "    key (float): Smile coordinate: the strike as a decimal, or the moneyness.")
        .method<&vol_pillars<CubeView>>("pillars($self)",
                                        "Cube pillars as a DataFrame with columns `label` and `value`.")
        .repr<&cube_repr>()
        .thread_bound("jorvane::explore::VolatilityCube");

// ---- Simulation ----

PyResult<Ref> simulation_dates(const SimulationView& v) {
  // Copied into a local, so the list is built from dates that do not depend on the pointer
  // returned by simulation(), which is gone after this statement.
  const std::vector<time::Date> dates = v.element.simulation()->dates();
  // Gives Date objects, whereas simulation_paths names its columns by the dates' text. The order
  // is the same in both, so entry k here belongs to column k there.
  return new_list(dates, [](const time::Date& d) { return new_instance(d); });
}

std::size_t simulation_n_paths(const SimulationView& v) { return v.element.simulation()->n_paths(); }
double simulation_dt(const SimulationView& v) { return v.element.simulation()->dt(); }

// One column per date, named by its text; row i is path i.
PyResult<Ref> simulation_paths(const SimulationView& v) {
  // Held in a local for the whole call because the dates and paths below are references into this
  // object.
  const auto simulation = v.element.simulation();
  const std::vector<time::Date>& dates = simulation->dates();
  const std::vector<std::vector<ad::Dual>>& paths = simulation->path();
  // path[k] further down is not bounds-checked, so all paths are measured before a column is
  // built. A path longer than the dates passes, and its surplus values are left out.
  for (const auto& path : paths) {
    if (path.size() < dates.size()) utils::abandon("A simulated path is shorter than the simulation's dates");
  }
  std::vector<std::pair<std::string, Ref>> columns;
  // The number of columns is known, so the vector never reallocates while the pairs are added.
  columns.reserve(dates.size());
  for (std::size_t k = 0; k < dates.size(); ++k) {
    // Turns rows into columns: the simulation stores one vector per path, the frame wants one per
    // date. With 100 paths and 4 dates this makes 4 lists of 100 numbers. Only value parts are
    // read and no Dual arithmetic is done, so no pause is needed.
    columns.emplace_back(
        dates[k].to_string(),
        JV_TRY(new_list(paths, [k](const std::vector<ad::Dual>& path) { return into_py(path[k].value()); })));
  }
  return conv::dataframe(columns);
}

PyResult<Ref> simulation_diagnostics(const SimulationView& v) {
  using Record = models::hullwhite::HullWhiteCalibrationRecord;
  const auto& records = v.element.calibration_records();
  // None means there are no calibration records at all. Records that exist but are empty go on and
  // give a frame with the columns and no rows.
  if (!records) return none();
  // Builds one list by applying a reader to each record in turn, so row i of every column comes
  // from the same record.
  auto column = [&](auto read) { return new_list(*records, [&](const Record& r) { return into_py(read(r)); }); };
  // Turns a pointer to a double member into a reader for column, which spares the plain numeric
  // fields a lambda each.
  auto number = [&](double Record::*field) { return column([field](const Record& r) { return r.*field; }); };
  // All but price_error are stored fields. That one is computed here as model minus market: a
  // model price of 1.02 against a market price of 1.00 gives +0.02, so a positive error means the
  // model is above the market.
  const std::pair<std::string, Ref> columns[] = {
      {"identifier", JV_TRY(column([](const Record& r) { return r.identifier; }))},
      {"expiry", JV_TRY(column([](const Record& r) { return r.expiry.to_string(); }))},
      {"t", JV_TRY(number(&Record::t))},
      {"big_t", JV_TRY(number(&Record::big_t))},
      {"market_vol", JV_TRY(number(&Record::market_vol))},
      {"market_price", JV_TRY(number(&Record::market_price))},
      {"model_price", JV_TRY(number(&Record::model_price))},
      {"calibrated_sigma", JV_TRY(number(&Record::calibrated_sigma))},
      {"forward_rate", JV_TRY(number(&Record::forward_rate))},
      {"effective_strike", JV_TRY(number(&Record::effective_strike))},
      {"price_error", JV_TRY(column([](const Record& r) { return r.model_price - r.market_price; }))}};
  return conv::dataframe(columns);
}

// Does not use view_repr, because it adds the path count, read from the simulation itself:
// Simulation(market_index='SOFR', n_paths=100).
std::string simulation_repr(const SimulationView& v) {
  return fmt::format("Simulation(market_index='{}', n_paths={})", v.index.to_string(),
                     v.element.simulation()->n_paths());
}

// In the docstring's example a 2Y horizon with semiannual steps gives 4 dates, hence the shape
// (100, 4): the start is not a column of its own.
const Registered simulation_class =
    ClassBuilder<SimulationView>(
        "Simulation",
        "A constructed Monte Carlo simulation of one index's short rate.\n\n"
        "Read from an initialized context with `PricingContext.simulation(index)`: one per\n"
        "`SimulationConfiguration`, its paths on the configuration's dates.\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> quotes = jv.QuoteStore.from_dict({\"reference_date\": \"2024-06-03\", \"quotes\": [\n"
        "    ...     {\"identifier\": \"OIS_USD_SOFR_1Y\", \"mid\": 0.05},"
        " {\"identifier\": \"OIS_USD_SOFR_5Y\", \"mid\": 0.042}]})\n"
        "    >>> curves = jv.CurveConfiguration.from_dict_list(\n"
        "    ...     {\"market_index\": \"SOFR\", \"quotes\": [\"OIS_USD_SOFR_1Y\", \"OIS_USD_SOFR_5Y\"]})\n"
        "    >>> hw = {\"HullWhite\": {\"alpha\": 0.03, \"parameter_source\": {\"Fixed\": {\"sigma\": 0.01}}}}\n"
        "    >>> simulations = jv.SimulationConfiguration.from_dict_list({\"market_index\": \"SOFR\", \"model\": hw,\n"
        "    ...     \"horizon\": \"2Y\", \"frequency\": \"Semiannual\", \"n_paths\": 100})\n"
        "    >>> with jv.PricingContext(quotes, curves, simulations=simulations) as context:\n"
        "    ...     simulation = context.simulation(\"SOFR\")\n"
        "    >>> simulation\n"
        "    Simulation(market_index='SOFR', n_paths=100)\n"
        "    >>> simulation.paths().shape  # a row per path, a column per date\n"
        "    (100, 4)")
        .method<&simulation_diagnostics>(
            "calibration_diagnostics($self)",
            "Hull-White calibration records as a DataFrame, or `None` for an uncalibrated model.\n"
            "Columns include market/model prices, sigma and the signed price error.")
        .property<&market_index_of<SimulationView>>("market_index", "Simulated market index.")
        .property<&simulation_n_paths>("n_paths", "Number of simulated paths.")
        .property<&simulation_dt>("dt", "Time step between simulation dates, in years.")
        .method<&simulation_dates>("dates($self)", "Simulation dates.")
        .method<&simulation_paths>("paths($self)",
                                   "Simulated paths as a DataFrame: one row per path, one column per\n"
                                   "simulation date (ISO strings).")
        .repr<&simulation_repr>()
        .thread_bound("jorvane::explore::Simulation");

}  // namespace

namespace explore {

// These functions give the rest of the bindings access to the templates above, which are local to
// this source file. Each fixes the view type, and with it the map and the message; a new kind of
// view needs its struct, its registered class and a pair like these.
PyResult<Ref> curve(const ContextState& s, const Args& args) { return one_view<CurveView>(s, args); }
PyResult<Ref> curves(const ContextState& s) { return all_views<CurveView>(s); }
PyResult<Ref> volatility_surface(const ContextState& s, const Args& args) { return one_view<SurfaceView>(s, args); }
PyResult<Ref> volatility_surfaces(const ContextState& s) { return all_views<SurfaceView>(s); }
PyResult<Ref> volatility_cube(const ContextState& s, const Args& args) { return one_view<CubeView>(s, args); }
PyResult<Ref> volatility_cubes(const ContextState& s) { return all_views<CubeView>(s); }
PyResult<Ref> simulation(const ContextState& s, const Args& args) { return one_view<SimulationView>(s, args); }
PyResult<Ref> simulations(const ContextState& s) { return all_views<SimulationView>(s); }

// Takes the map directly instead of a context, so no initialization check is made here. The order
// is that of simulations(), and the views copy their elements, so they do not depend on the map
// passed in after the call.
PyResult<Ref> simulation_views(
    const core::marketdatahandling::ElementMap<core::elements::MonteCarloSimulationElement>& built) {
  return sorted_views<SimulationView>(built);
}

}  // namespace explore

}  // namespace jorvane::py
