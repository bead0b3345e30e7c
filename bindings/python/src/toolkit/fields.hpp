// A class's inputs listed once. A field table names each constructor
// argument, the payload member it fills and the kind of value it holds;
// the constructor's text signature and argument reading, the getters, the
// repr, the dict form and the docstrings are all made from the table:
//
//   const FieldTable<Terms> table{"Swap", "A vanilla swap.", {
//       field("identifier", &Terms::identifier, text_kind, "Product identifier.").getter(),
//       field("notional", &Terms::notional, number_kind, "Notional amount.").getter().shown(),
//       defaulted("day_counter", &Terms::day_counter, day_counter_kind, "Day count of the fixed rate."),
//   }};
//
// Arguments are read in steps, each in signature order: 0 the forms (text,
// numbers, flags and the shape of lists), 1 the values whose shape was
// checked with the forms, 2 the other required values, 3 the values with a
// default. `step` moves a field to another step and
// `TableExtras::check_after` runs a check once a named field is read, so a
// call with several faults reports the first in that order. One table per
// payload type: the binding functions find it by the type.
//
// A class whose inputs are a record's keys (read by `from_dict` through the
// record layer) lists them the same way, with `TableExtras::record_keys()`:
// the kinds then need no reader, and `key_lines` documents the keys.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "args.hpp"
#include "classes.hpp"
#include "py.hpp"
#include "pyinput.hpp"
#include "utils/json.hpp"

namespace jorvane::py {

// Each line of `text` with `spaces` spaces before it.
std::string indent_lines(std::string_view text, std::size_t spaces);

// How a value of type M moves between Python and a payload: read from an
// argument (with the argument's own error texts), returned by a getter,
// written into the dict form, and shown in the repr and the docstring.
template <class M>
struct FieldKind {
  std::string_view type;  // as the docstring names it: "float", "Date", "Currency or str"
  PyResult<M> (*read)(const Args& args, std::string_view name) = nullptr;
  PyResult<Ref> (*get)(const M& value) = nullptr;
  utils::json::Value (*json)(const M& value) = nullptr;
  std::string (*show)(const M& value) = nullptr;  // as the repr writes it
  // A form: read before any conversion, as the interpreter reads a primitive.
  bool form = false;
  // For a converted value whose shape is a form: checked with the forms,
  // converted in its own turn.
  PyResult<void> (*check_form)(const Args& args, std::string_view name) = nullptr;
};

// What a missing argument means.
enum class Absent : std::uint8_t {
  Required,  // no default
  None,      // "=None": absent or None keep the payload's default (or no value)
  Value,     // "=<value>": absent keeps the payload's default; None is refused as a wrong type
};

template <class T>
class FieldTable;

// The member-typed half of a field, behind one interface.
template <class T>
struct FieldOps {
  virtual ~FieldOps() = default;
  virtual PyResult<void> read(const Args& args, std::string_view name, T& payload) const = 0;
  virtual PyResult<void> check_form(const Args& args, std::string_view name) const = 0;
  virtual PyResult<Ref> get(const T& payload) const = 0;
  virtual utils::json::Value json(const T& payload) const = 0;
  virtual std::string show(const T& payload) const = 0;
  // The payload default's shown text, for a field whose default is a value.
  virtual std::string shown_default() const = 0;
  virtual bool is_form() const = 0;
  virtual bool has_form_check() const = 0;
  virtual bool has_get() const = 0;
  virtual bool has_json() const = 0;
  virtual bool has_show() const = 0;
};

// One row of a field table.
template <class T>
class Field {
 public:
  Field(std::string_view name, std::string_view type, std::string_view doc, Absent absent,
        std::shared_ptr<const FieldOps<T>> ops)
      : name_(name), type_(type), doc_(doc), absent_(absent), ops_(std::move(ops)) {}

  // A read-only property of the same name, documented by the row (or by
  // `doc` where the property says more, or else, than the argument).
  Field&& getter(std::string_view doc = {}) && {
    getter_ = true;
    property_doc_ = doc;
    return std::move(*this);
  }
  // Another read-only property over the field: the getter under a second
  // name, or with `get` another view of the stored value.
  Field&& also(std::string_view name, std::string_view doc, PyResult<Ref> (*get)(const T&) = nullptr) && {
    also_.push_back(Also{std::string(name), std::string(doc), get});
    return std::move(*this);
  }
  // Shown in the repr, as `label=value` (the field's name unless given).
  Field&& shown(std::string_view label = {}) && {
    shown_ = true;
    label_ = label;
    return std::move(*this);
  }
  // Shown in the repr as the text `part` makes of the payload, label
  // included: for a part that picks among fields, or that is left out
  // where it is empty.
  Field&& shown_by(std::string (*part)(const T&)) && {
    shown_ = true;
    part_ = part;
    return std::move(*this);
  }
  // After "*" in the signature.
  Field&& keyword_only() && {
    keyword_only_ = true;
    return std::move(*this);
  }
  // Read in this step instead of its own (see the file comment).
  Field&& step(int n) && {
    step_ = n;
    return std::move(*this);
  }
  // The default as the docstring states it, where the payload holds none
  // (the library builder's, for a value left out).
  Field&& default_doc(std::string_view text) && {
    default_doc_ = text;
    return std::move(*this);
  }
  // The getter and the repr show what `get` and `show` make of the payload
  // (a value the stored one implies), the dict form the stored value.
  Field&& view(PyResult<Ref> (*get)(const T&), std::string (*show)(const T&)) && {
    view_get_ = get;
    view_show_ = show;
    return std::move(*this);
  }
  // Its place in the repr and the dict form, where it differs from the signature's.
  Field&& listed(int place) && {
    listed_ = place;
    return std::move(*this);
  }
  // Left out of the dict form (another name of a field that is in it).
  Field&& not_in_dict() && {
    in_dict_ = false;
    return std::move(*this);
  }
  // The keys of the record the field holds (of each entry, for a list), as
  // lines "- key (type): meaning", a nested record's keys four spaces further
  // in: the docstring lists them under the field's own line.
  Field&& keys(std::string lines) && {
    keys_ = std::move(lines);
    return std::move(*this);
  }

  // A second property of a field.
  struct Also {
    std::string name;
    std::string doc;
    PyResult<Ref> (*get)(const T&);
  };

  const std::string& name() const { return name_; }
  const std::string& doc() const { return doc_; }
  const std::string& keys() const { return keys_; }
  const std::vector<Also>& also() const { return also_; }
  const std::string& type() const { return type_; }
  Absent absent() const { return absent_; }
  bool has_getter() const { return getter_; }
  bool is_shown() const { return shown_; }
  bool is_keyword_only() const { return keyword_only_; }
  std::string_view label() const { return label_.empty() ? std::string_view(name_) : std::string_view(label_); }
  int read_step() const {
    if (step_) return *step_;
    if (ops_->is_form()) return 0;
    if (ops_->has_form_check()) return 1;
    return absent_ == Absent::Required ? 2 : 3;
  }
  const FieldOps<T>& ops() const { return *ops_; }
  bool in_dict() const { return in_dict_; }
  std::optional<int> listed_place() const { return listed_; }

  bool can_get() const { return view_get_ != nullptr || ops_->has_get(); }
  bool can_show() const { return part_ != nullptr || view_show_ != nullptr || ops_->has_show(); }
  // "label=value" as the repr writes it.
  std::string shown_part(const T& payload) const {
    if (part_ != nullptr) return part_(payload);
    return fmt::format("{}={}", label(), show(payload));
  }
  PyResult<Ref> get(const T& payload) const { return view_get_ != nullptr ? view_get_(payload) : ops_->get(payload); }
  std::string show(const T& payload) const {
    return view_show_ != nullptr ? view_show_(payload) : ops_->show(payload);
  }

  // "name", "name=None" or "name=0.4", as the signature writes it.
  std::string signature_text() const {
    switch (absent_) {
      case Absent::Required: return name_;
      case Absent::None: return name_ + "=None";
      case Absent::Value: return fmt::format("{}={}", name_, ops_->shown_default());
    }
    return name_;
  }

  // The default the docstring states: given, else the payload's own.
  std::string stated_default() const {
    if (!default_doc_.empty()) return default_doc_;
    if (absent_ == Absent::Required) return {};
    return ops_->shown_default();
  }

  // The argument's line of the class docstring.
  std::string argument_doc() const {
    const std::string fallback = stated_default();
    return fallback.empty() ? doc_ : fmt::format("{} Default: {}.", doc_, fallback);
  }
  // The getter's docstring.
  std::string property_doc() const { return property_doc_.empty() ? argument_doc() : property_doc_; }

 private:
  std::string name_;
  std::string type_;
  std::string doc_;
  std::string label_;
  std::string default_doc_;
  std::string property_doc_;
  std::string keys_;
  std::vector<Also> also_;
  Absent absent_;
  bool getter_ = false;
  bool shown_ = false;
  bool keyword_only_ = false;
  bool in_dict_ = true;
  std::optional<int> step_;
  std::optional<int> listed_;
  PyResult<Ref> (*view_get_)(const T&) = nullptr;
  std::string (*view_show_)(const T&) = nullptr;
  std::string (*part_)(const T&) = nullptr;
  std::shared_ptr<const FieldOps<T>> ops_;
};

namespace detail {

template <class X>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {};

// A Python float literal: "0.4", "100.0".
std::string float_literal(double value);

// Stored is M, or std::optional<M> for a value that may be left out.
template <class T, class Stored, class M>
class MemberOps final : public FieldOps<T> {
 public:
  MemberOps(Stored T::*member, const FieldKind<M>& kind, Absent absent)
      : member_(member), kind_(kind), absent_(absent) {}

  PyResult<void> read(const Args& args, std::string_view name, T& payload) const override {
    if (absent_ == Absent::None && args.optional(name) == nullptr) return {};
    if (absent_ == Absent::Value && !args.has(name)) return {};
    if (kind_.read == nullptr) utils::abandon("a field kind without a reader");
    payload.*member_ = JV_TRY(kind_.read(args, name));
    return {};
  }
  PyResult<void> check_form(const Args& args, std::string_view name) const override {
    if (absent_ == Absent::None && args.optional(name) == nullptr) return {};
    if (absent_ == Absent::Value && !args.has(name)) return {};
    return kind_.check_form(args, name);
  }
  PyResult<Ref> get(const T& payload) const override {
    if (kind_.get == nullptr) utils::abandon("a field kind without a getter");
    if constexpr (IsOptional<Stored>::value) {
      if (!(payload.*member_)) return none();
      return kind_.get(*(payload.*member_));
    } else {
      return kind_.get(payload.*member_);
    }
  }
  utils::json::Value json(const T& payload) const override {
    if (kind_.json == nullptr) utils::abandon("a field kind without a dict form");
    if constexpr (IsOptional<Stored>::value) {
      if (!(payload.*member_)) return nullptr;
      return kind_.json(*(payload.*member_));
    } else {
      return kind_.json(payload.*member_);
    }
  }
  std::string show(const T& payload) const override {
    if (kind_.show == nullptr) utils::abandon("a field kind without a text form");
    if constexpr (IsOptional<Stored>::value) {
      if (!(payload.*member_)) return "None";
      return kind_.show(*(payload.*member_));
    } else {
      return kind_.show(payload.*member_);
    }
  }
  std::string shown_default() const override {
    if constexpr (IsOptional<Stored>::value) {
      return "None";
    } else {
      const T fresh{};
      if constexpr (std::is_same_v<M, double>) {
        if (absent_ == Absent::Value) return float_literal(fresh.*member_);
      }
      if (kind_.show == nullptr) return {};
      return kind_.show(fresh.*member_);
    }
  }
  bool is_form() const override { return kind_.form; }
  bool has_form_check() const override { return kind_.check_form != nullptr; }
  bool has_get() const override { return kind_.get != nullptr; }
  bool has_json() const override { return kind_.json != nullptr; }
  bool has_show() const override { return kind_.show != nullptr; }

 private:
  Stored T::*member_;
  const FieldKind<M>& kind_;
  Absent absent_;
};

template <class T, class Stored, class M>
Field<T> make_field(std::string_view name, Stored T::*member, const FieldKind<M>& kind, std::string_view doc,
                    Absent absent) {
  return Field<T>(name, kind.type, doc, absent, std::make_shared<const MemberOps<T, Stored, M>>(member, kind, absent));
}

template <class T>
struct TableOf {
  static inline const FieldTable<T>* table = nullptr;
};

}  // namespace detail

// A required argument.
template <class T, class M>
Field<T> field(std::string_view name, M T::*member, const FieldKind<M>& kind, std::string_view doc) {
  return detail::make_field(name, member, kind, doc, Absent::Required);
}

// "=None": absent or None keep the payload's default.
template <class T, class M>
Field<T> defaulted(std::string_view name, M T::*member, const FieldKind<M>& kind, std::string_view doc) {
  return detail::make_field(name, member, kind, doc, Absent::None);
}

// "=None" on an optional member: absent or None leave it empty; state the
// default that then applies with `default_doc`.
template <class T, class M>
Field<T> optional(std::string_view name, std::optional<M> T::*member, const FieldKind<M>& kind, std::string_view doc) {
  return detail::make_field(name, member, kind, doc, Absent::None);
}

// "=<the payload's default>": absent keeps it; None is refused.
template <class T, class M>
Field<T> valued(std::string_view name, M T::*member, const FieldKind<M>& kind, std::string_view doc) {
  return detail::make_field(name, member, kind, doc, Absent::Value);
}

// A check over the arguments and the payload read so far, run once the
// field `after` is read.
template <class T>
struct FieldCheck {
  std::string_view after;
  PyResult<void> (*check)(const Args& args, const T& payload);
};

// Keys of a dict form: sorted (as the JSON writer sorts them) or in field order.
enum class KeyOrder : std::uint8_t { Sorted, Fields };

// What a table may add to its fields.
template <class T>
class TableExtras {
 public:
  // Doctest lines for the class docstring.
  TableExtras&& example(std::string_view text) && {
    example_ = text;
    return std::move(*this);
  }
  TableExtras&& check_after(std::string_view field, PyResult<void> (*check)(const Args&, const T&)) && {
    checks_.push_back(FieldCheck<T>{field, check});
    return std::move(*this);
  }
  // A to_dict method with this docstring.
  TableExtras&& dict_form(std::string_view doc, KeyOrder keys = KeyOrder::Sorted) && {
    dict_doc_ = doc;
    keys_ = keys;
    return std::move(*this);
  }
  // The class docstring opens with the summary (a product's ends with it).
  TableExtras&& summary_first() && {
    summary_first_ = true;
    return std::move(*this);
  }
  // The fields are a record's keys, not constructor arguments: the class
  // docstring leaves them to the reader's (see `key_lines`).
  TableExtras&& record_keys() && {
    record_keys_ = true;
    summary_first_ = true;
    return std::move(*this);
  }

 private:
  friend class FieldTable<T>;
  bool summary_first_ = false;
  bool record_keys_ = false;
  std::string_view example_;
  std::vector<FieldCheck<T>> checks_;
  std::string_view dict_doc_;
  KeyOrder keys_ = KeyOrder::Sorted;
};

template <class T>
class FieldTable {
 public:
  FieldTable(std::string_view name, std::string_view summary, std::vector<Field<T>> fields,
             TableExtras<T> extras = {})
      : name_(name),
        summary_(summary),
        fields_(std::move(fields)),
        checks_(std::move(extras.checks_)),
        example_(extras.example_),
        dict_doc_(extras.dict_doc_),
        key_order_(extras.keys_),
        summary_first_(extras.summary_first_),
        record_keys_(extras.record_keys_) {
    detail::TableOf<T>::table = this;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].ops().has_form_check()) order_.push_back(Read{0, i, true});
      order_.push_back(Read{fields_[i].read_step(), i, false});
    }
    std::stable_sort(order_.begin(), order_.end(), [](const Read& a, const Read& b) { return a.step < b.step; });
    // The repr's and the dict form's orders, once.
    for (const Field<T>* f : listed()) {
      if (f->is_shown()) shown_.push_back(f);
      if (f->in_dict()) keyed_.push_back(f);
    }
    if (key_order_ == KeyOrder::Sorted) {
      std::sort(keyed_.begin(), keyed_.end(), [](const Field<T>* a, const Field<T>* b) { return a->name() < b->name(); });
    }
    find_fault();
  }
  FieldTable(const FieldTable&) = delete;
  FieldTable& operator=(const FieldTable&) = delete;

  const std::string& name() const { return name_; }
  const std::vector<Field<T>>& fields() const { return fields_; }
  const std::string& dict_doc() const { return dict_doc_; }
  // A declaration the table cannot serve (empty when sound); the class
  // reports it when its type is built.
  const std::string& fault() const { return fault_; }

  // "Swap(identifier, start_date, ..., spread=None)".
  std::string signature() const {
    std::string out = name_ + "(";
    bool starred = false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i > 0) out += ", ";
      if (fields_[i].is_keyword_only() && !starred) {
        out += "*, ";
        starred = true;
      }
      out += fields_[i].signature_text();
    }
    return out + ")";
  }

  // The class docstring: the arguments with their meaning, unit and
  // default (not for a record's keys), the example, and the summary, last
  // or first.
  std::string doc() const {
    std::string out;
    if (!record_keys_) out = "Arguments:\n" + argument_lines("    ");
    if (!example_.empty()) {
      if (!out.empty()) out += '\n';
      out += "Example:\n";
      std::string_view rest = example_;
      while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        out += fmt::format("    {}\n", rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      }
    }
    if (!summary_first_) return fmt::format("{}\n{}", out, summary_);
    if (out.empty()) return summary_;
    out.pop_back();
    return fmt::format("{}\n\n{}", summary_, out);
  }

  // A record's keys for the reader's docstring: a list under the reader's
  // `obj`, each key as an argument's line.
  std::string key_lines() const {
    std::string out = argument_lines("        - ");
    out.pop_back();
    return out;
  }

  bool reads_record() const { return record_keys_; }

  // The payload from the call's arguments, in reading order.
  PyResult<void> read(const Args& args, T& payload) const {
    for (const Read& r : order_) {
      const Field<T>& f = fields_[r.field];
      if (r.form_only) {
        JV_CHECK(f.ops().check_form(args, f.name()));
        continue;
      }
      JV_CHECK(f.ops().read(args, f.name(), payload));
      JV_CHECK(run_checks(f.name(), args, payload));
    }
    return {};
  }

  bool has_repr() const { return !shown_.empty(); }

  std::string repr(const T& payload) const {
    std::string out;
    for (const Field<T>* f : shown_) {
      const std::string part = f->shown_part(payload);
      if (part.empty()) continue;
      if (!out.empty()) out += ", ";
      out += part;
    }
    return fmt::format("{}({})", name_, out);
  }

  utils::json::Value json(const T& payload) const {
    utils::json::Value out;
    for (const Field<T>* f : keyed_) out.insert(f->name(), f->ops().json(payload));
    return out;
  }

 private:
  // The fields in signature order, those with a place of their own moved to it.
  std::vector<const Field<T>*> listed() const {
    std::vector<const Field<T>*> out;
    for (const Field<T>& f : fields_) out.push_back(&f);
    std::stable_sort(out.begin(), out.end(), [this](const Field<T>* a, const Field<T>* b) {
      return a->listed_place().value_or(static_cast<int>(a - fields_.data())) <
             b->listed_place().value_or(static_cast<int>(b - fields_.data()));
    });
    return out;
  }

  std::string argument_lines(std::string_view indent) const {
    // A field's keys four spaces in from its own line's text.
    const std::size_t lead = indent.find_first_not_of(' ');
    const std::size_t margin = (lead == std::string_view::npos ? indent.size() : lead) + 4;
    std::string out;
    for (const Field<T>& f : fields_) {
      out += fmt::format("{}{} ({}): {}\n", indent, f.name(), f.type(), f.argument_doc());
      out += indent_lines(f.keys(), margin);
    }
    return out;
  }

  void find_fault() {
    auto named = [this](std::string_view name) {
      return std::any_of(fields_.begin(), fields_.end(), [&](const Field<T>& f) { return f.name() == name; });
    };
    for (const FieldCheck<T>& c : checks_) {
      if (!named(c.after)) fault_ = fmt::format("a check runs after '{}', which is no field", c.after);
    }
    for (const Field<T>& f : fields_) {
      const bool alias = std::any_of(f.also().begin(), f.also().end(), [](const auto& a) { return a.get == nullptr; });
      if ((f.has_getter() || alias) && !f.can_get()) {
        fault_ = fmt::format("field '{}' has a getter, its kind none", f.name());
      }
      if (f.is_shown() && !f.can_show()) fault_ = fmt::format("field '{}' is shown, its kind has no text", f.name());
      if (!dict_doc_.empty() && f.in_dict() && !f.ops().has_json()) {
        fault_ = fmt::format("field '{}' is in the dict form, its kind has none", f.name());
      }
    }
  }

  PyResult<void> run_checks(std::string_view after, const Args& args, const T& payload) const {
    for (const FieldCheck<T>& c : checks_) {
      if (c.after == after) JV_CHECK(c.check(args, payload));
    }
    return {};
  }

  std::string name_;
  std::string summary_;
  std::vector<Field<T>> fields_;
  std::vector<FieldCheck<T>> checks_;
  struct Read {
    int step;
    std::size_t field;
    bool form_only;  // the shape of a value converted in a later step
  };

  std::vector<Read> order_;
  std::vector<const Field<T>*> shown_;
  std::vector<const Field<T>*> keyed_;
  std::string example_;
  std::string dict_doc_;
  KeyOrder key_order_;
  bool summary_first_;
  bool record_keys_;
  std::string fault_;
};

// The table declared for T.
template <class T>
const FieldTable<T>& table_of() {
  const FieldTable<T>* table = detail::TableOf<T>::table;
  if (table == nullptr) utils::abandon("no field table is declared for this payload type");
  return *table;
}

// Binding functions made from T's table, for a class builder.
template <class T>
PyResult<T> read_fields(const Args& args) {
  T payload{};
  JV_CHECK(table_of<T>().read(args, payload));
  return payload;
}

template <class T>
std::string fields_repr(const T& payload) {
  return table_of<T>().repr(payload);
}

template <class T>
PyResult<Ref> fields_to_dict(const T& payload) {
  return to_py(table_of<T>().json(payload));
}

// A getter served through the property's closure, the field's row.
template <class T>
PyResult<Ref> field_getter(const T& payload, const void* row) {
  return static_cast<const Field<T>*>(row)->get(payload);
}

// A second view of a field, served through its row's `also` entry.
template <class T>
PyResult<Ref> also_getter(const T& payload, const void* entry) {
  return static_cast<const typename Field<T>::Also*>(entry)->get(payload);
}

// The table's getters, repr (when it shows a field) and to_dict (when it
// has a dict form) added to T's class; the constructor is the caller's,
// whose result type is its own (read_fields makes the payload).
template <class T>
ClassBuilder<T>& add_fields(ClassBuilder<T>& builder, const FieldTable<T>& table) {
  if (!table.fault().empty()) builder.decl()->fault(table.fault());
  ClassDecl::Table listed;
  for (const Field<T>& f : table.fields()) {
    listed.fields.push_back(f.name());
    if (f.has_getter()) {
      builder.template property_of<&field_getter<T>>(f.name(), f.property_doc(), &f);
      listed.properties.push_back(f.name());
    }
    for (const auto& also : f.also()) {
      if (also.get != nullptr) {
        builder.template property_of<&also_getter<T>>(also.name, also.doc, &also);
      } else {
        builder.template property_of<&field_getter<T>>(also.name, also.doc, &f);
      }
      listed.properties.push_back(also.name);
    }
  }
  listed.record_keys = table.reads_record();
  builder.decl()->set_table(std::move(listed));
  if (table.has_repr()) builder.template repr<&fields_repr<T>>();
  if (!table.dict_doc().empty()) builder.template method<&fields_to_dict<T>>("to_dict($self)", table.dict_doc());
  return builder;
}

// A class made from its table: its name and docstring, the table's getters,
// repr and dict form, and the constructor `Constructor` (reading the table,
// by default) under the table's signature; null for a class made only by
// its readers. Further methods are added to the builder returned.
template <class T, auto Constructor = &read_fields<T>>
ClassBuilder<T> fields_class(const FieldTable<T>& table) {
  ClassBuilder<T> builder(table.name(), table.doc());
  if constexpr (!std::is_same_v<decltype(Constructor), std::nullptr_t>) {
    builder.template constructor<Constructor>(table.signature());
  }
  add_fields(builder, table);
  return builder;
}

}  // namespace jorvane::py
