// What every product class shares: an Instrument part and the product's own
// terms, from_dict and from_json through the constructor, the identifier
// getter, the extraction of the stored terms for the valuation roads, and
// the number text of the representations.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "../extension.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"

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

template <class Terms>
std::string identifier_of(const Terms& terms) {
  return terms.identifier;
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

// The shared shape of a product class over its terms (which hold
// `identifier`): derived from Instrument, subclassable with an instance
// dictionary, bound to its creating thread as "jorvane::trades::{native}"
// (the native type's name, the class name unless given), with from_dict,
// from_json and identifier. The caller adds the constructor, which returns
// WithBase<InstrumentBase, Terms>, its getters and its repr.
template <class Terms>
ClassBuilder<Terms> product_class(std::string_view name, std::string_view summary, std::string_view native = {}) {
  ClassBuilder<Terms> builder(name, summary);
  builder.template base<InstrumentBase>()
      .template class_method<&product_from_dict_of<Terms>>(
          "from_dict($cls, obj)", "Builds a product using the same fields and defaults as its constructor.")
      .template class_method<&product_from_json_of<Terms>>("from_json($cls, path)", "Loads constructor fields from a JSON file.")
      .template property<&identifier_of<Terms>>("identifier",
                                                "Stable product identifier used in evaluation results and diagnostics.")
      .subclassable()
      .thread_bound(fmt::format("jorvane::trades::{}", native.empty() ? name : native));
  return builder;
}

// The product's two parts, the Instrument part holding its own copy of the identifier.
template <class Terms>
[[nodiscard]] WithBase<InstrumentBase, Terms> parts(Terms terms) {
  InstrumentBase base{terms.identifier};
  return {std::move(base), std::move(terms)};
}

}  // namespace jorvane::py::products
