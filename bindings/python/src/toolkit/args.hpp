// Argument binding: a callable's parameters are read from its text
// signature ("add($self, a, b=1, *, c)"), and calls are bound against them
// with the interpreter's own TypeError texts for a Python function of the
// same signature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "py.hpp"

namespace jorvane::py {

enum class ParamKind : std::uint8_t { PositionalOnly, PositionalOrKeyword, KeywordOnly };

struct Param {
  std::string name;
  ParamKind kind = ParamKind::PositionalOrKeyword;
  bool has_default = false;
  PyObject* interned = nullptr;  // the name as an interned str, once Python runs
};

// The parameters of one callable. The bound parameter ($self, $cls, or the
// implicit cls of a constructor) is parameter 0 when there is one, as in a
// Python function, so that the counts in the messages match.
class Signature {
 public:
  static constexpr std::size_t max_params = 32;

  // Reads "name(params)". `implicit_bound` names a bound parameter that the
  // text does not show (a class signature stands for __new__(cls, ...)).
  [[nodiscard]] static std::expected<Signature, std::string> parse(std::string_view text,
                                                                   std::string_view implicit_bound = {});

  const std::string& name() const { return name_; }
  bool has_bound() const { return has_bound_; }
  const std::vector<Param>& params() const { return params_; }
  std::size_t positional_count() const { return positional_; }  // bound included
  std::size_t positional_only_count() const { return positional_only_; }
  std::size_t default_count() const { return defaults_; }  // positional ones with a default
  bool takes_var_positional() const { return var_positional_; }  // *args
  bool takes_var_keyword() const { return var_keyword_; }        // **kwargs

  // Creates the interned parameter names; needs the interpreter.
  PyResult<void> intern();

 private:
  std::string name_;
  bool has_bound_ = false;
  std::vector<Param> params_;
  std::size_t positional_ = 0;
  std::size_t positional_only_ = 0;
  std::size_t defaults_ = 0;
  bool var_positional_ = false;
  bool var_keyword_ = false;
};

// What a binding needs to know of the callable it binds for.
struct CallInfo {
  Signature signature;
  std::string qualname;  // "Date.add_days", "Date.__new__"
};

// The arguments of one call: borrowed references, read by parameter name, so
// that a binding reads what its text signature declares whatever the order
// (a name the signature does not declare abandons the call). An absent
// optional argument reads as null.
class Args {
 public:
  std::size_t size() const { return size_; }
  PyObject* operator[](std::string_view name) const { return at(index(name)); }
  bool has(std::string_view name) const { return at(index(name)) != nullptr; }
  // Null when absent or None: "None means the same as leaving it out".
  PyObject* optional(std::string_view name) const {
    PyObject* value = at(index(name));
    return value == Py_None ? nullptr : value;
  }
  const std::string& qualname() const { return info_->qualname; }

  // Primitive readers; a value of the wrong type is a TypeError naming the
  // function and the parameter, an int out of range an OverflowError.
  PyResult<std::string_view> str(std::string_view name) const;
  PyResult<std::string_view> str_or(std::string_view name, std::string_view fallback) const;
  PyResult<bool> boolean(std::string_view name) const;
  PyResult<bool> boolean_or(std::string_view name, bool fallback) const;
  PyResult<std::int32_t> i32(std::string_view name) const;
  PyResult<std::uint32_t> u32(std::string_view name) const;
  PyResult<std::int64_t> i64(std::string_view name) const;
  PyResult<double> f64(std::string_view name) const;
  PyResult<double> f64_or(std::string_view name, double fallback) const;
  // Absent and None are both no value.
  PyResult<std::optional<double>> f64_optional(std::string_view name) const;
  // The items of a sequence argument, as a new tuple; a str, bytes or any
  // other non-sequence is the TypeError naming the parameter.
  PyResult<Ref> sequence(std::string_view name) const;
  // A sequence of numbers, each converted as f64 reads one.
  PyResult<std::vector<double>> f64_sequence(std::string_view name) const;

  // The TypeError "f() argument 'x' must be <expected>, not <type>".
  PendingError wrong_type(std::string_view name, std::string_view expected) const;

 private:
  friend class Binder;
  std::size_t index(std::string_view name) const;
  PyObject* at(std::size_t i) const;
  PyObject* required(std::size_t i) const;
  const std::string& name_at(std::size_t i) const;
  PendingError wrong_type_at(std::size_t i, std::string_view expected) const;
  PyResult<std::int64_t> integer(std::string_view name, std::int64_t min, std::int64_t max,
                                 std::string_view what) const;

  const CallInfo* info_ = nullptr;
  std::size_t size_ = 0;
  std::array<PyObject*, Signature::max_params> values_{};
};

// Binds a vectorcall: `args[0..nargs)` positional, then one value per name in
// `kwnames` (a tuple or null).
[[nodiscard]] PyResult<Args> bind(const CallInfo& info, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames);
// Binds a tuple-and-dict call (tp_new, tp_init).
[[nodiscard]] PyResult<Args> bind(const CallInfo& info, PyObject* args, PyObject* kwargs);

}  // namespace jorvane::py
