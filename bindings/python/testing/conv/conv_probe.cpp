// A test-only extension module: the module's own classes, plus a class
// `Probe` whose static methods expose the argument converters and record
// helpers that no class of the module reaches yet. Never installed.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ad/tape.hpp"
#include "conv.hpp"
#include "core/pillars.hpp"
#include "curves.hpp"
#include "quotes/fxstore.hpp"
#include "enums.hpp"
#include "indices/fxpair.hpp"
#include "order.hpp"
#include "rates/compounding.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/py.hpp"
#include "toolkit/pyinput.hpp"
#include "utils/record.hpp"

namespace jorvane::py {

// Gives Python tests a class whose static methods run the module's conversion code directly. A
// call names a converter or record kind as text, the matching branch runs it on the argument, and
// the outcome is turned back into Python values a test can compare; JV_TRY ends the call at the
// first failure. Two small record types defined here, with their readers and writers, exercise the
// field shapes through that same path. On import the class order is checked, the module's own
// classes are built, and the two probe classes follow them.
const char* const module_name = "_jorvane_conv_test";

namespace {

namespace record = utils::record;
using utils::json::Value;

// A record with every field shape the readers have: a required text, an
// optional number, a defaulted count and an externally tagged shape.
struct Shape {
  // The enumerators follow the order of the variants table in the reader, which casts a table
  // index straight to Kind: 0 is Circle, 1 is Square, 2 is Rect. Change one order and the other
  // must change with it.
  enum Kind { Circle, Square, Rect } kind = Square;
  // Holds the one number of a Circle or the w of a Rect; a Square leaves it at 0.
  double a = 0.0;
  // Set for a Rect alone, from its h.
  double b = 0.0;
};

struct Sample {
  std::string name;
  std::optional<double> weight;
  // Stays at 7 unless the reader assigns it, which is how an absent count gets its value.
  std::int32_t count = 7;
  Shape shape;
};

}  // namespace

}  // namespace jorvane::py

namespace jorvane::utils::record {

template <>
struct Record<py::Shape> {
  // Lets read_tagged match the tag against the table and call back with the variant's index and
  // its content; the lambda fills out by reference, and a failure inside it ends the whole read
  // through JV_CHECK.
  static ReadResult<py::Shape> read(const Input& in) {
    static constexpr std::array<Variant, 3> variants{
        {{"Circle", VariantKind::Newtype}, {"Square", VariantKind::Unit}, {"Rect", VariantKind::Struct}}};
    static constexpr std::array<Field, 2> rect_fields{{{"w"}, {"h"}}};
    static constexpr StructSpec rect_spec{"struct variant Shape::Rect", rect_fields, false, {}, true};
    py::Shape out;
    JV_CHECK(read_tagged(in, variants, [&](std::size_t v, const Input* content) -> ReadResult<void> {
      out.kind = static_cast<py::Shape::Kind>(v);
      // Content arrives as a pointer and is dereferenced for indices 0 and 2 alone. A Square,
      // index 1, takes neither branch, so its pointer is left untouched.
      if (v == 0) out.a = JV_TRY(Record<double>::read(*content));
      if (v == 2) {
        // The inner index counts through rect_fields, so f is 0 for w, which lands in a, and 1 for
        // h, which lands in b.
        JV_CHECK(read_struct(*content, rect_spec, [&](std::size_t f, const Input& x) -> ReadResult<void> {
          (f == 0 ? out.a : out.b) = JV_TRY(Record<double>::read(x));
          return {};
        }));
      }
      return {};
    }));
    return out;
  }
  // Mirrors the tags the reader accepts. A Square becomes the bare text "Square", while the others
  // become an object with one key: a Rect with a = 2 and b = 3 gives {"Rect": {"w": 2, "h": 3}}.
  static json::Value write(const py::Shape& s) {
    json::Value out;
    switch (s.kind) {
      case py::Shape::Circle: out.insert("Circle", json::Value(s.a)); break;
      case py::Shape::Square: return json::Value("Square");
      case py::Shape::Rect: {
        json::Value body;
        body.insert("w", json::Value(s.a));
        body.insert("h", json::Value(s.b));
        out.insert("Rect", std::move(body));
        break;
      }
    }
    return out;
  }
};

// Pairs a table of field names with a switch on the field's position in it. The callback stores
// one field per call into a Sample that starts with its defaults, and a failed field abandons the
// record.
template <>
struct Record<py::Sample> {
  static ReadResult<py::Sample> read(const Input& in) {
    // Positions here are the case numbers of the switch below, so a field moved or inserted needs
    // its case moved too. The false marks the fields that may be left out: weight and count.
    static constexpr std::array<Field, 4> fields{
        {{"name"}, {"weight", false}, {"count", false}, {"shape"}}};
    static constexpr StructSpec spec{"struct Sample", fields};
    py::Sample out;
    JV_CHECK(read_struct(in, spec, [&](std::size_t f, const Input& x) -> ReadResult<void> {
      switch (f) {
        case 0: out.name = JV_TRY(Record<std::string>::read(x)); break;
        case 1: out.weight = JV_TRY(Record<std::optional<double>>::read(x)); break;
        case 2: out.count = JV_TRY(Record<std::int32_t>::read(x)); break;
        // Index 3, the nested shape, which goes through the specialisation above.
        default: out.shape = JV_TRY(Record<py::Shape>::read(x)); break;
      }
      return {};
    }));
    return out;
  }
  static json::Value write(const py::Sample& s) {
    json::Value out;
    out.insert("name", json::Value(s.name));
    // Inserted whether or not a weight is set; the optional's own writer decides how an empty one
    // looks.
    out.insert("weight", Record<std::optional<double>>::write(s.weight));
    out.insert("count", json::Value(static_cast<std::int64_t>(s.count)));
    out.insert("shape", Record<py::Shape>::write(s.shape));
    return out;
  }
};

}  // namespace jorvane::utils::record

namespace jorvane::py {

namespace {

// A converter's result as a plain Python value: library enumerations as their
// library codes (a frequency as its periods per year), the rest as objects.
PyResult<Ref> probe_extract(const Args& args) {
  // Picks the converter by comparing names one after another, so the object is converted by a
  // single branch and a failure there is returned as it stands.
  const std::string_view kind = JV_TRY(args.str("kind"));
  PyObject* o = args["obj"];
  // Casts any enumeration to its underlying number, so a test compares codes without needing a
  // Python class for the enumeration.
  auto code = [](auto value) { return into_py(static_cast<long long>(value)); };
  if (kind == "date") return new_instance(JV_TRY(conv::extract_date(o)));
  if (kind == "period") return new_instance(JV_TRY(conv::extract_period(o)));
  if (kind == "calendar") return new_instance(JV_TRY(conv::extract_calendar(o)));
  if (kind == "market_index") return new_instance(JV_TRY(conv::extract_market_index(o)));
  if (kind == "currency") return into_py(currencies::as_str(JV_TRY(conv::extract_currency(o))));
  if (kind == "day_counter") return into_py(JV_TRY(conv::extract_day_counter(o)).name());
  if (kind == "frequency") return code(JV_TRY(conv::extract_frequency(o)));
  if (kind == "time_unit") return code(JV_TRY(conv::extract_time_unit(o)));
  if (kind == "compounding") return code(JV_TRY(conv::extract_compounding(o)));
  if (kind == "business_day_convention") return code(JV_TRY(conv::extract_business_day_convention(o)));
  if (kind == "date_generation_rule") return code(JV_TRY(conv::extract_date_generation_rule(o)));
  if (kind == "payment_structure") return code(JV_TRY(conv::extract_payment_structure(o)));
  if (kind == "option_type") return code(JV_TRY(conv::extract_option_type(o)));
  if (kind == "strike") return conv::write_py(JV_TRY(conv::extract_strike(o)));
  if (kind == "cap_floor_type") return code(JV_TRY(conv::extract_cap_floor_type(o)));
  if (kind == "caplet_floorlet_type") return code(JV_TRY(conv::extract_caplet_floorlet_type(o)));
  if (kind == "swaption_type") return code(JV_TRY(conv::extract_swaption_type(o)));
  if (kind == "scenario_type") return code(JV_TRY(conv::extract_scenario_type(o)));
  if (kind == "level") return code(JV_TRY(conv::extract_level(o)));
  if (kind == "side") return code(JV_TRY(conv::extract_side(o)));
  // Reached when no name matched, so a misspelt kind is reported as such and not mistaken for a
  // converter's refusal.
  return std::unexpected(PendingError::value_error(fmt::format("no converter '{}'", kind)));
}

// Turns any iterable into a list or tuple first, converts all the requests in one call, then
// returns their codes in the order the converter gave them.
PyResult<Ref> probe_extract_requests(const Args& args) {
  Ref items = JV_TRY(own(PySequence_Fast(args["items"], "requests must be a sequence")));
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
  // This array belongs to items, which therefore has to stay alive until the span built on it has
  // been read.
  PyObject* const* first = PySequence_Fast_ITEMS(items.get());
  const auto requests = JV_TRY(conv::extract_requests(std::span(first, static_cast<std::size_t>(n))));
  Ref list = JV_TRY(own(PyList_New(0)));
  for (const core::Request r : requests) {
    Ref item = JV_TRY(into_py(static_cast<long long>(r)));
    // PyList_Append takes a reference of its own, so item still releases the one it holds at the
    // end of each turn.
    if (PyList_Append(list.get(), item.get()) < 0) return std::unexpected(PendingError::fetch());
  }
  return list;
}

// Returns the normalised value with no reader behind it, so a test can look at the intermediate
// form itself.
PyResult<Ref> probe_normalize_input(const Args& args) { return conv::normalize_input(args["value"], "value"); }

// A record read by `read` from the source, written back by the dict writer.
template <class Read>
PyResult<Ref> read_record(std::string_view kind, Read&& read) {
  // Each branch calls read with an empty type_identity tag, which carries the record type into a
  // generic lambda. That lets one table of kinds serve both the Python and the file source. A
  // market index comes back as an instance of its class, not through the dict writer.
  if (kind == "market_index") return new_instance(JV_TRY(read(std::type_identity<indices::MarketIndex>())));
  if (kind == "rate_definition") return conv::write_py(JV_TRY(read(std::type_identity<rates::RateDefinition>())));
  if (kind == "fx_pair") return conv::write_py(JV_TRY(read(std::type_identity<indices::FxPair>())));
  if (kind == "dates") return conv::write_py(JV_TRY(read(std::type_identity<std::vector<time::Date>>())));
  if (kind == "sample") return conv::write_py(JV_TRY(read(std::type_identity<Sample>())));
  if (kind == "scenario_type") return conv::write_py(JV_TRY(read(std::type_identity<quotes::ScenarioType>())));
  // Reads into a plain JSON value, so no record's field rules take part.
  if (kind == "json") return to_py(JV_TRY(read(std::type_identity<Value>())));
  return std::unexpected(PendingError::value_error(fmt::format("no record '{}'", kind)));
}

PyResult<Ref> probe_from_py(const Args& args) {
  const std::string_view kind = JV_TRY(args.str("kind"));
  const std::string_view label = JV_TRY(args.str("label"));
  // T is deduced from the tag read_record passes, so the source and the label stay fixed while the
  // record type varies with the kind.
  return read_record(kind, [&]<class T>(std::type_identity<T>) { return conv::from_py<T>(args["value"], label); });
}

PyResult<Ref> probe_from_json_file(const Args& args) {
  const std::string_view kind = JV_TRY(args.str("kind"));
  const std::string_view path = JV_TRY(args.str("path"));
  const std::string_view label = JV_TRY(args.str("label"));
  // Same scheme as for a Python value, with the file's path as the source.
  return read_record(kind, [&]<class T>(std::type_identity<T>) { return conv::from_json_file<T>(path, label); });
}

PyResult<Ref> probe_parse_str_enum(const Args& args) {
  const std::string_view kind = JV_TRY(args.str("kind"));
  const std::string_view text = JV_TRY(args.str("text"));
  const std::string_view label = JV_TRY(args.str("label"));
  if (kind == "period") return new_instance(JV_TRY(conv::parse_str_enum<time::Period>(text, label)));
  if (kind == "market_index") return new_instance(JV_TRY(conv::parse_str_enum<indices::MarketIndex>(text, label)));
  if (kind == "frequency") {
    // Gives the frequency's name, where probe_extract gives its number.
    return into_py(time::name(JV_TRY(conv::parse_str_enum<time::Frequency>(text, label))));
  }
  return std::unexpected(PendingError::value_error(fmt::format("no reader '{}'", kind)));
}

// Columns given as a list of (name, values) pairs.
PyResult<Ref> probe_dataframe(const Args& args) {
  Ref items = JV_TRY(own(PySequence_Fast(args["columns"], "columns must be a sequence")));
  std::vector<std::pair<std::string, Ref>> columns;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i) {
    PyObject* pair = PySequence_Fast_GET_ITEM(items.get(), i);
    PyObject* name = nullptr;
    PyObject* values = nullptr;
    // Needs a tuple of a str and an object; anything else leaves a Python error set, which fetch
    // picks up. Both pointers are borrowed from the tuple.
    if (!PyArg_ParseTuple(pair, "UO", &name, &values)) return std::unexpected(PendingError::fetch());
    // The name is copied, and the values get a reference of their own, so a column no longer
    // depends on its pair.
    columns.emplace_back(std::string(JV_TRY(utf8(name))), Ref::borrow(values));
  }
  return conv::dataframe(columns);
}

PyResult<std::int64_t> probe_stable_hash(const Args& args) {
  PyObject* bytes = args["data"];
  // Takes bytes and its subclasses; a bytearray is refused.
  if (!PyBytes_Check(bytes)) return std::unexpected(args.wrong_type("data", "bytes"));
  const auto* data = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(bytes));
  // Hashes the object's buffer in place, with the length taken from the object, so zero bytes
  // inside the data count.
  return conv::stable_hash(std::span(data, static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))));
}

// Calls fn() while the calling thread's tape records, as a context's `with`
// block does; recording stops whatever fn does.
PyResult<Ref> probe_while_recording(const Args& args) {
  ad::Tape<ad::Fwd2>::start_recording_fwd();
  // A failed call yields null, which is kept until recording has stopped. Returning before the
  // stop would leave the thread's tape recording for whatever runs next.
  Ref result = Ref::steal(PyObject_CallNoArgs(args["fn"]));
  ad::Tape<ad::Fwd2>::stop_recording_fwd();
  if (!result) return std::unexpected(PendingError::fetch());
  return result;
}

// How many of an FX store's rates hold a node of a tape.
PyResult<std::int64_t> probe_fx_rates_on_tape(const Args& args) {
  const quotes::FxStore* store = JV_TRY(instance_arg<quotes::FxStore>(args, "store"));
  std::int64_t count = 0;
  // A store without pillars is treated as an empty list and counts 0.
  for (const auto& pillar : store->pillars().value_or(std::vector<core::Pillar<ad::Dual>>{})) {
    if (pillar.second.get().has_node()) ++count;
  }
  return count;
}

PyResult<Ref> probe_extract_zero_curve(const Args& args) {
  return new_instance(JV_TRY(extract_zero_curve(args["obj"])));
}

PyResult<Ref> names_of(const std::vector<std::string>& names) {
  return new_list(names, [](const std::string& name) { return into_py(name); });
}

// {class name: (fields, properties, whether the fields are a record's keys)}
// of every class made from a field table.
PyResult<Ref> probe_field_tables() {
  Ref out = JV_TRY(own(PyDict_New()));
  // Walks the declared classes and passes over those that have no field table.
  for (const ClassDecl* decl : declared_classes()) {
    const ClassDecl::Table* table = decl->table();
    if (table == nullptr) continue;
    Ref fields = JV_TRY(names_of(table->fields));
    Ref properties = JV_TRY(names_of(table->properties));
    // The "O" codes add references, so fields and properties still release their own; entry
    // likewise, once the dict has taken its reference.
    Ref entry = JV_TRY(own(Py_BuildValue("(OOO)", fields.get(), properties.get(),
                                         table->record_keys ? Py_True : Py_False)));
    if (PyDict_SetItemString(out.get(), decl->name().c_str(), entry.get()) < 0) {
      return std::unexpected(PendingError::fetch());
    }
  }
  return out;
}

// Has no constructor and nothing but static methods, so an empty monostate is enough as its
// payload type.
const Registered probe_class =
    ClassBuilder<std::monostate>("Probe", "The module's conversions, for tests.")
        .static_method<&probe_extract>("extract(kind, obj)", "Runs the named argument converter.")
        .static_method<&probe_extract_requests>("extract_requests(items)", "Converts a list of requests.")
        .static_method<&probe_normalize_input>("normalize_input(value)", "Normalises a value for the readers.")
        .static_method<&probe_from_py>("from_py(kind, value, label)", "Reads a record from a Python value.")
        .static_method<&probe_from_json_file>("from_json_file(kind, path, label)", "Reads a record from a file.")
        .static_method<&probe_parse_str_enum>("parse_str_enum(kind, text, label)", "Reads one text.")
        .static_method<&probe_dataframe>("dataframe(columns)", "Builds a DataFrame.")
        .static_method<&probe_stable_hash>("stable_hash(data)", "The stable hash of bytes.")
        .static_method<&probe_while_recording>("while_recording(fn)", "Calls fn while the thread's tape records.")
        .static_method<&probe_fx_rates_on_tape>("fx_rates_on_tape(store)", "Stored FX rates holding a tape node.")
        .static_method<&probe_extract_zero_curve>("extract_zero_curve(obj)", "A zero curve from any accepted form.")
        .static_method<&probe_field_tables>("field_tables()", "What each class made from a field table lists.");

// The module's classes, then the probe.
std::vector<std::string_view> probe_order() {
  // Works on a copy, so the module's own order is left as it is. The probes come last, and each
  // name has to equal the one given to its ClassBuilder.
  std::vector<std::string_view> names(class_order().begin(), class_order().end());
  names.push_back("Probe");
  names.push_back("ContextProbe");
  return names;
}

// Runs when the module is imported and follows the slot convention: 0 for success, -1 for failure.
// The order is checked before any class is added, so a wrong list fails while the module is still
// empty.
int exec_module(PyObject* module) {
  return guarded(-1, [&] {
    const std::vector<std::string_view> names = probe_order();
    auto checked = check_order(names);
    if (!checked) return fail(std::move(checked).error(), -1);
    auto added = add_classes(module, names);
    // Runs before the result of add_classes is looked at, so it is installed whether or not the
    // classes could be built.
    install_interrupt_check();
    if (!added) return fail(std::move(added).error(), -1);
    auto error_type = JorvaneError::type();
    if (!error_type) return fail(std::move(error_type).error(), -1);
    // Returns 0 or -1 itself, which serves as the slot's result; the module takes its own
    // reference to the type.
    return PyModule_AddObjectRef(module, "JorvaneError", *error_type);
  });
}

// The import machinery creates the module first and then calls the exec slot; the zero entry ends
// the list.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

// The 0 after the empty doc string says the module keeps no per-module state, a size that
// multi-phase initialisation accepts.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_jorvane_conv_test", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace jorvane::py

// Returns the definition, not a finished module, so exec_module runs later in the import. The part
// after PyInit_ has to equal the name the module is imported under.
PyMODINIT_FUNC PyInit__jorvane_conv_test(void) { return PyModuleDef_Init(&jorvane::py::module_def); }
