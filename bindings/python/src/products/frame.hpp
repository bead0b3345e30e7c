// What every product class shares: an Instrument part and the product's own
// terms, the class made from the product's field table, from_dict and
// from_json through the constructor, and the extraction of the stored terms
// for the valuation roads.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "../extension.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/fields.hpp"
#include "kinds.hpp"

namespace jorvane::py::products {

// The error with the note "while processing '{name}'" added, as the
// interpreter's own error of a primitive argument is reported.
[[nodiscard]] PendingError with_note(PendingError error, std::string_view name);

template <class T>
[[nodiscard]] PyResult<T> noted(PyResult<T> result, std::string_view name) {
  if (!result) return std::unexpected(with_note(std::move(result).error(), name));
  return result;
}

// A primitive number argument (float, int, __float__ or __index__).
[[nodiscard]] PyResult<double> number_arg(const Args& args, std::string_view name);
// Absent and None are both no value.
[[nodiscard]] PyResult<std::optional<double>> optional_number_arg(const Args& args, std::string_view name);
[[nodiscard]] PyResult<std::string> text_arg(const Args& args, std::string_view name);

// The TypeError "'{}' object is not an instance of '{}'".
[[nodiscard]] PendingError not_an_instance(PyObject* given, std::string_view expected);

// cls(**obj) for a dict obj; the note names `obj` when it is not a dict.
[[nodiscard]] PyResult<Ref> product_from_dict(PyTypeObject* cls, const Args& args);
// cls(**fields) for the JSON object in the file at `path`.
[[nodiscard]] PyResult<Ref> product_from_json(PyTypeObject* cls, const Args& args);

// The notional a position gives a product that carries its own.
[[nodiscard]] inline double effective_notional(const Position& trade, double stored) {
  return trade.notional.value_or(stored);
}

// An owned copy of the terms of a product object of Terms' class (a Python
// subclass included), checked against its creating thread; the TypeError
// "'{}' object is not an instance of '{}'" for any other object, so that a
// dispatcher can try the next class.
template <class Terms>
[[nodiscard]] PyResult<Terms> extract(PyObject* object) {
  const Terms* terms = JV_TRY(bound_instance_of<Terms>(object));
  if (terms == nullptr) return std::unexpected(not_an_instance(object, detail::ClassOf<Terms>::decl->name()));
  JV_CHECK(bound_instance_of<InstrumentBase>(object));
  return *terms;
}

// Whether the object is of Terms' class, without reading it.
template <class Terms>
[[nodiscard]] bool is_product(PyObject* object) {
  return instance_of<Terms>(object) != nullptr;
}

// One binding function per class: the toolkit binds each function to one callable.
template <class Terms>
PyResult<Ref> product_from_dict_of(PyTypeObject* cls, const Args& args) {
  return product_from_dict(cls, args);
}
template <class Terms>
PyResult<Ref> product_from_json_of(PyTypeObject* cls, const Args& args) {
  return product_from_json(cls, args);
}

// The product's two parts, the Instrument part holding its own copy of the identifier.
template <class Terms>
[[nodiscard]] WithBase<InstrumentBase, Terms> parts(Terms terms) {
  InstrumentBase base{terms.identifier};
  return {std::move(base), std::move(terms)};
}

template <class Terms>
PyResult<WithBase<InstrumentBase, Terms>> product_new(const Args& args) {
  return parts(JV_TRY(read_fields<Terms>(args)));
}

// The first field of every product, with its getter.
template <class Terms>
Field<Terms> identifier_field() {
  return field("identifier", &Terms::identifier, text_kind,
               "Stable product identifier used in evaluation results and diagnostics.")
      .getter();
}

// A product class made from its field table (whose terms hold `identifier`):
// derived from Instrument, subclassable with an instance dictionary, bound
// to its creating thread as "jorvane::trades::{native}" (the native type's
// name, the class name unless given), with from_dict and from_json through
// the constructor; the constructor, getters, repr and to_dict are the
// table's.
template <class Terms>
ClassBuilder<Terms> product_class(const FieldTable<Terms>& table, std::string_view native = {}) {
  ClassBuilder<Terms> builder(table.name(), table.doc());
  builder.template base<InstrumentBase>()
      .template constructor<&product_new<Terms>>(table.signature())
      .template class_method<&product_from_dict_of<Terms>>(
          "from_dict($cls, obj)",
          "Builds a product using the same fields and defaults as its constructor.\n\n"
          "Arguments:\n"
          "    obj (dict): The constructor's arguments by name, as `to_dict` writes them.")
      .template class_method<&product_from_json_of<Terms>>(
          "from_json($cls, path)",
          "Loads constructor fields from a JSON file.\n\n"
          "Arguments:\n"
          "    path (str): Path of a file holding the dict form.");
  add_fields(builder, table).subclassable().thread_bound(
      fmt::format("jorvane::trades::{}", native.empty() ? std::string_view(table.name()) : native));
  return builder;
}

}  // namespace jorvane::py::products
