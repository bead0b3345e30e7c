// Argument binding: a callable's parameters are read from its text
// signature ("add($self, a, b=1, *, c)"), and calls are bound against them
// with the interpreter's own TypeError texts for a Python function of the
// same signature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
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

  // Creates the interned parameter names; needs the interpreter.
  PyResult<void> intern();

 private:
  std::string name_;
  bool has_bound_ = false;
  std::vector<Param> params_;
  std::size_t positional_ = 0;
  std::size_t positional_only_ = 0;
  std::size_t defaults_ = 0;
};

// What a binding needs to know of the callable it binds for.
struct CallInfo {
  Signature signature;
  std::string qualname;  // "Date.add_days", "Date.__new__"
};

// The arguments of one call, by parameter index (the bound parameter not
// counted): borrowed references, null for an absent optional argument.
class Args {
 public:
  std::size_t size() const { return size_; }
  PyObject* operator[](std::size_t i) const { return at(i); }
  bool has(std::size_t i) const { return at(i) != nullptr; }
  // Null when absent or None: "None means the same as leaving it out".
  PyObject* optional(std::size_t i) const {
    PyObject* value = at(i);
    return value == Py_None ? nullptr : value;
  }
  const std::string& name(std::size_t i) const;
  const std::string& qualname() const { return info_->qualname; }

  // Primitive readers; a value of the wrong type is a TypeError naming the
  // function and the parameter, an int out of range an OverflowError.
  PyResult<std::string_view> str(std::size_t i) const;
  PyResult<std::string_view> str_or(std::size_t i, std::string_view fallback) const;
  PyResult<bool> boolean(std::size_t i) const;
  PyResult<bool> boolean_or(std::size_t i, bool fallback) const;
  PyResult<std::int32_t> i32(std::size_t i) const;
  PyResult<std::uint32_t> u32(std::size_t i) const;
  PyResult<std::int64_t> i64(std::size_t i) const;
  PyResult<double> f64(std::size_t i) const;
  PyResult<double> f64_or(std::size_t i, double fallback) const;

  // The TypeError "f() argument 'x' must be <expected>, not <type>".
  PendingError wrong_type(std::size_t i, std::string_view expected) const;

 private:
  friend class Binder;
  PyObject* at(std::size_t i) const;
  PyObject* required(std::size_t i) const;
  PyResult<std::int64_t> integer(std::size_t i, std::int64_t min, std::int64_t max, std::string_view what) const;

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
