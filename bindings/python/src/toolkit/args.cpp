/*
 * Turns a text signature such as "f(a, b=1, *, c)" into a parameter table, then matches the
 * arguments of a Python call against that table and hands them to binding code through typed
 * readers. Signature::parse builds the table once and intern adds Python string objects for fast
 * name matching. For each call, a bind overload drives a Binder through positional arguments, then
 * keywords, then finish, which yields an Args. Slots hold plain object pointers indexed like the
 * parameters, with null meaning "not given". Bad calls come back as pending Python errors, while a
 * reader asking for an unknown or absent argument ends in utils::abandon.
 */
#include "args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace jorvane::py {

namespace {

// Strips spaces and newlines but not tabs, so a tab stays in the item and later fails
// is_identifier. The result is a view into the input and owns nothing.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// Accepts ASCII names only, which is narrower than Python itself. Binder compares names with
// PyUnicode_CompareWithASCIIString, which relies on this.
bool is_identifier(std::string_view text) {
  if (text.empty() || (text.front() >= '0' && text.front() <= '9')) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Splits the parameter list at the commas outside quotes and brackets.
std::expected<std::vector<std::string_view>, std::string> split_params(std::string_view list) {
  // The items are views into the caller's text, so that text must outlive them. For example, "a,
  // b=(1, 2), c=','" gives three items, because the comma inside the brackets and the one inside
  // the quotes don't split.
  std::vector<std::string_view> items;
  if (trim(list).empty()) return items;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    if (quote != 0) {
      // Skips the escaped character, so an escaped quote inside a default value doesn't end the
      // string.
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      // Bracket kinds are not matched against each other; just the nesting depth counts. A closer
      // with nothing open fails here at once.
      if (--depth < 0) return std::unexpected(std::string("unbalanced brackets"));
    } else if (c == ',' && depth == 0) {
      items.push_back(trim(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (quote != 0 || depth != 0) return std::unexpected(std::string("unterminated default value"));
  // The last item has no comma after it. A trailing comma leaves an empty item here, which parse
  // then rejects as a bad parameter.
  items.push_back(trim(list.substr(start)));
  return items;
}

}  // namespace

// Builds the table in one pass over the items. "f($self, a, b=1, /, c=2, *, d)" gives five
// parameters with positional_ = 4 (the bound one counts), defaults_ = 2 and positional_only_ = 3,
// so two positionals, self and a, are required. Default values are noted as present but their text
// is not kept, so the reader supplies the actual fallback.
std::expected<Signature, std::string> Signature::parse(std::string_view text, std::string_view implicit_bound) {
  auto fault = [&](std::string_view why) {
    return std::unexpected(fmt::format("text signature \"{}\": {}", text, why));
  };
  std::size_t open = text.find('(');
  // With a '(' found and a ')' at the end, the text has at least two characters from open on, so
  // the length size - open - 2 below can't wrap. For "f()" it is 3 - 1 - 2 = 0.
  if (open == std::string_view::npos || text.empty() || text.back() != ')') return fault("expected name(...)");
  Signature sig;
  sig.name_ = std::string(trim(text.substr(0, open)));
  if (!is_identifier(sig.name_)) return fault("the name is not an identifier");
  auto items = split_params(text.substr(open + 1, text.size() - open - 2));
  if (!items) return fault(items.error());

  // Puts the bound parameter in front when the text doesn't mark one with '$'. A text that also
  // lists that name unmarked, such as "f(self)" with implicit_bound "self", then fails the
  // duplicate check.
  if (!implicit_bound.empty() && (items->empty() || items->front().front() != '$')) {
    sig.params_.push_back(Param{std::string(implicit_bound)});
    sig.has_bound_ = true;
    ++sig.positional_;
  }
  bool keyword_only = false;
  bool seen_slash = false;
  bool seen_default = false;
  for (std::size_t k = 0; k < items->size(); ++k) {
    std::string_view item = (*items)[k];
    if (item == "/") {
      if (seen_slash || keyword_only || sig.params_.empty()) return fault("misplaced '/'");
      seen_slash = true;
      // The marker applies backwards, to what was already read, including a bound parameter. That
      // is why positional-only parameters are counted after the loop and not as they are added.
      for (Param& p : sig.params_) p.kind = ParamKind::PositionalOnly;
      continue;
    }
    if (item == "*") {
      // A bare '*' must have something after it, and neither a second '*' nor one after *args is
      // accepted.
      if (keyword_only || k + 1 == items->size()) return fault("misplaced '*'");
      keyword_only = true;
      continue;
    }
    // *args and **kwargs take what the named parameters leave; the binding
    // functions never read them, so they are accepted and dropped.
    if (item.starts_with("**")) {
      if (!is_identifier(item.substr(2))) return fault(fmt::format("bad parameter '{}'", item));
      if (k + 1 != items->size()) return fault("**kwargs must come last");
      sig.var_keyword_ = true;
      continue;
    }
    if (item.starts_with('*')) {
      if (!is_identifier(item.substr(1))) return fault(fmt::format("bad parameter '{}'", item));
      if (keyword_only) return fault("misplaced *args");
      keyword_only = true;
      sig.var_positional_ = true;
      continue;
    }
    Param param;
    if (item.starts_with('$')) {
      if (k != 0) return fault("a bound parameter must come first");
      item.remove_prefix(1);
      sig.has_bound_ = true;
    }
    std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      // An empty params_ with has_bound_ set means this item is the '$' parameter itself, since an
      // implicit one would already be in the list.
      if (sig.has_bound_ && sig.params_.empty()) return fault("the bound parameter takes no default");
      if (trim(item.substr(eq + 1)).empty()) return fault("empty default value");
      param.has_default = true;
      item = trim(item.substr(0, eq));
    }
    if (!is_identifier(item)) return fault(fmt::format("bad parameter '{}'", item));
    param.name = std::string(item);
    for (const Param& p : sig.params_) {
      if (p.name == param.name) return fault(fmt::format("duplicate parameter '{}'", param.name));
    }
    if (keyword_only) {
      param.kind = ParamKind::KeywordOnly;
    } else {
      // Defaults among positional parameters must come last, so the required ones form a prefix
      // and finish can compute their count as positional_count() - default_count(). Keyword-only
      // parameters are exempt because they are checked one by one.
      if (seen_default && !param.has_default) return fault("a parameter without default follows one with a default");
      seen_default = seen_default || param.has_default;
      // Once keyword_only is set it stays set, so the positional parameters fill indexes 0 to
      // positional_ - 1 and the keyword-only ones follow. Binder's loops depend on this layout.
      ++sig.positional_;
      if (param.has_default) ++sig.defaults_;
    }
    sig.params_.push_back(std::move(param));
  }
  for (const Param& p : sig.params_) {
    if (p.kind == ParamKind::PositionalOnly) ++sig.positional_only_;
  }
  // Binder stores one slot per parameter in an array of max_params entries, so this limit is what
  // keeps its indexes in bounds.
  if (sig.params_.size() > max_params) return fault("too many parameters");
  return sig;
}

PyResult<void> Signature::intern() {
  for (Param& p : params_) {
    // Skipping finished entries makes a repeated call harmless and lets a call after a failure
    // carry on where the last one stopped.
    if (p.interned != nullptr) continue;
    // Kept for the life of the process, like the type that uses it.
    p.interned = PyUnicode_InternFromString(p.name.c_str());
    if (p.interned == nullptr) return std::unexpected(PendingError::fetch());
  }
  return {};
}

// ---- binding ----

class Binder {
 public:
  Binder(const CallInfo& info, PyObject* keywords, bool keywords_are_dict)
      : info_(info), sig_(info.signature), keywords_(keywords), keywords_are_dict_(keywords_are_dict) {
    // Any non-null value would do. It makes a keyword with the bound parameter's name clash and
    // keeps that parameter out of the missing list; finish then leaves the slot out of the result.
    if (sig_.has_bound()) slots_[0] = Py_None;  // stands for self or cls
  }

  void positional(PyObject* const* args, Py_ssize_t nargs) {
    // The bound argument is counted although the caller doesn't pass it in args, so the totals
    // line up with positional_count(), which includes it too.
    given_ = static_cast<std::size_t>(nargs) + (sig_.has_bound() ? 1 : 0);
    std::size_t first = sig_.has_bound() ? 1 : 0;
    // Surplus arguments are not stored. given_ still records them, and finish decides whether they
    // are an error or belong to *args.
    std::size_t n = std::min(given_, sig_.positional_count());
    for (std::size_t i = first; i < n; ++i) slots_[i] = args[i - first];
  }

  // One keyword argument, in call order.
  PyResult<void> keyword(PyObject* name, PyObject* value) {
    const char* qualname = info_.qualname.c_str();
    if (!PyUnicode_Check(name)) return raise(PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", qualname));
    const auto& params = sig_.params();
    std::size_t j = find(name);
    // No match. With **kwargs in the signature the keyword is dropped, even if it names a
    // positional-only parameter. Otherwise a clash with positional-only names gets its own message
    // before the general one.
    if (j == params.size()) {
      if (sig_.takes_var_keyword()) return {};
      if (sig_.positional_only_count() > 0) {
        Ref conflicts = JV_TRY(positional_only_conflicts());
        if (conflicts) {
          return raise(PyErr_Format(PyExc_TypeError,
                                    "%s() got some positional-only arguments passed as keyword arguments: '%U'",
                                    qualname, conflicts.get()));
        }
      }
      return raise(PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", qualname, name));
    }
    // The slot was filled by a positional argument, by an earlier keyword or by the bound marker.
    if (slots_[j] != nullptr) {
      return raise(PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%S'", qualname, name));
    }
    slots_[j] = value;
    return {};
  }

  // Reports too many positionals first, then missing positionals, then missing keyword-only
  // arguments. Omitted parameters that have a default stay null in the result.
  PyResult<Args> finish() {
    const auto& params = sig_.params();
    std::size_t argcount = sig_.positional_count();
    if (given_ > argcount && !sig_.takes_var_positional()) return too_many_positional();
    std::size_t required = argcount - sig_.default_count();
    // If at least this many positionals were given, they already fill the required prefix and no
    // scan is needed. Otherwise keywords may have filled some: for f(a, b) called as f(b=1),
    // given_ is 0 and just 'a' is reported.
    if (given_ < required) {
      std::vector<std::string_view> missing;
      for (std::size_t i = 0; i < required; ++i) {
        if (slots_[i] == nullptr) missing.push_back(params[i].name);
      }
      if (!missing.empty()) return missing_arguments("positional", missing);
    }
    std::vector<std::string_view> missing;
    for (std::size_t i = argcount; i < params.size(); ++i) {
      if (slots_[i] == nullptr && !params[i].has_default) missing.push_back(params[i].name);
    }
    if (!missing.empty()) return missing_arguments("keyword-only", missing);

    Args args;
    // The Args points at the CallInfo and copies object pointers without taking references, so it
    // must not outlive the CallInfo or the call's arguments.
    args.info_ = &info_;
    std::size_t first = sig_.has_bound() ? 1 : 0;
    args.size_ = params.size() - first;
    // Shifts everything down by one when there is a bound parameter, so index 0 of Args is the
    // first parameter after it.
    std::copy(slots_.begin() + first, slots_.begin() + params.size(), args.values_.begin());
    return args;
  }

 private:
  // The unused parameter takes the null that PyErr_Format returns. The argument is evaluated
  // first, so the exception is already set when fetch collects it.
  static std::unexpected<PendingError> raise(PyObject*) { return std::unexpected(PendingError::fetch()); }

  // Keywords never match positional-only parameters.
  std::size_t find(PyObject* name) const {
    const auto& params = sig_.params();
    // Tries pointer identity first, which is cheap and usually hits because keyword names in
    // Python code are normally interned. A string that is equal but a different object is caught
    // by the comparison loop below.
    for (std::size_t j = sig_.positional_only_count(); j < params.size(); ++j) {
      if (params[j].interned == name) return j;
    }
    for (std::size_t j = sig_.positional_only_count(); j < params.size(); ++j) {
      if (PyUnicode_CompareWithASCIIString(name, params[j].name.c_str()) == 0) return j;
    }
    // The parameter count serves as "not found", since no parameter has that index.
    return params.size();
  }

  // The keywords that name positional-only parameters joined by ", ", in
  // parameter order; empty when there are none.
  PyResult<Ref> positional_only_conflicts() const {
    Ref names = JV_TRY(own(PyList_New(0)));
    const auto& params = sig_.params();
    for (std::size_t k = 0; k < sig_.positional_only_count(); ++k) {
      // Looks at all keywords of the call, including ones keyword hasn't reached yet, so it has to
      // test for non-string keys itself. For f(a, b, /) called as f(b=1, a=2), the outer loop over
      // parameters yields "a, b".
      auto check = [&](PyObject* keyword) -> PyResult<void> {
        if (PyUnicode_Check(keyword) && PyUnicode_CompareWithASCIIString(keyword, params[k].name.c_str()) == 0) {
          if (PyList_Append(names.get(), keyword) < 0) return std::unexpected(PendingError::fetch());
        }
        return {};
      };
      if (keywords_are_dict_) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(keywords_, &pos, &key, &value)) JV_CHECK(check(key));
      } else {
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(keywords_); ++i) JV_CHECK(check(PyTuple_GET_ITEM(keywords_, i)));
      }
    }
    // A null Ref tells keyword that there was no clash, so it falls through to the "unexpected
    // keyword" message.
    if (PyList_GET_SIZE(names.get()) == 0) return Ref();
    Ref comma = JV_TRY(own(PyUnicode_FromString(", ")));
    return own(PyUnicode_Join(comma.get(), names.get()));
  }

  // For f(a, b=1, *, c) called as f(1, 2, 3, c=4) the text is "f() takes from 1 to 2 positional
  // arguments but 3 positional arguments (and 1 keyword-only argument) were given". The middle
  // part appears only when keyword-only arguments were given.
  std::unexpected<PendingError> too_many_positional() const {
    std::size_t argcount = sig_.positional_count();
    std::size_t kwonly_given = 0;
    for (std::size_t i = argcount; i < sig_.params().size(); ++i) {
      if (slots_[i] != nullptr) ++kwonly_given;
    }
    std::string takes;
    bool plural = true;
    if (sig_.default_count() > 0) {
      takes = fmt::format("from {} to {}", argcount - sig_.default_count(), argcount);
    } else {
      takes = fmt::format("{}", argcount);
      plural = argcount != 1;
    }
    std::string kwonly;
    if (kwonly_given > 0) {
      kwonly = fmt::format(" positional argument{} (and {} keyword-only argument{})", given_ != 1 ? "s" : "", kwonly_given,
                           kwonly_given != 1 ? "s" : "");
    }
    return std::unexpected(PendingError::type_error(
        fmt::format("{}() takes {} positional argument{} but {}{} {} given", info_.qualname, takes, plural ? "s" : "",
                    given_, kwonly, given_ == 1 && kwonly_given == 0 ? "was" : "were")));
  }

  std::unexpected<PendingError> missing_arguments(std::string_view kind,
                                                  const std::vector<std::string_view>& names) const {
    std::string list;
    std::size_t n = names.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Two names read "'a' and 'b'"; three read "'a', 'b', and 'c'".
      if (i > 0) list += (n == 2) ? " and " : (i + 1 == n ? ", and " : ", ");
      list += fmt::format("'{}'", names[i]);
    }
    return std::unexpected(PendingError::type_error(fmt::format("{}() missing {} required {} argument{}: {}",
                                                                info_.qualname, n, kind, n == 1 ? "" : "s", list)));
  }

  const CallInfo& info_;
  const Signature& sig_;
  // A tuple of names or a dict, as keywords_are_dict_ says, and null when the call has no
  // keywords. It is read only while a keyword is being handled, when it can't be null.
  PyObject* keywords_;
  bool keywords_are_dict_;
  std::size_t given_ = 0;
  // Indexed like the signature's parameters, bound one included.
  std::array<PyObject*, Signature::max_params> slots_{};
};

// For vectorcall-style calls: the keyword values follow the positional ones in args. With nargs =
// 2 and one name in kwnames, its value is args[2]. nargs must be the plain count, without the
// vectorcall offset flag.
PyResult<Args> bind(const CallInfo& info, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Binder binder(info, kwnames, false);
  binder.positional(args, nargs);
  if (kwnames != nullptr) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kwnames); ++i) {
      JV_CHECK(binder.keyword(PyTuple_GET_ITEM(kwnames, i), args[nargs + i]));
    }
  }
  return binder.finish();
}

// For calls that pass a tuple and an optional dict. The tuple's item storage is handed over as an
// array, so both overloads share the same Binder steps.
PyResult<Args> bind(const CallInfo& info, PyObject* args, PyObject* kwargs) {
  Binder binder(info, kwargs, true);
  binder.positional(&PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) JV_CHECK(binder.keyword(key, value));
  }
  return binder.finish();
}

// ---- typed readers ----

std::size_t Args::index(std::string_view name) const {
  const auto& params = info_->signature.params();
  const std::size_t first = info_->signature.has_bound() ? 1 : 0;
  for (std::size_t i = first; i < params.size(); ++i) {
    if (params[i].name == name) return i - first;
  }
  utils::abandon(fmt::format("{}: no parameter '{}'", info_->qualname, name));
}

// Returns null for a parameter that was omitted, so callers must be ready for that or use
// required.
PyObject* Args::at(std::size_t i) const {
  if (i >= size_) utils::abandon(fmt::format("{}: no parameter {}", info_->qualname, i));
  return values_[i];
}

PyObject* Args::required(std::size_t i) const {
  PyObject* value = at(i);
  if (value == nullptr) utils::abandon(fmt::format("{}: argument '{}' read but not given", qualname(), name_at(i)));
  return value;
}

const std::string& Args::name_at(std::size_t i) const {
  // Called just for its bounds check; the value is not needed.
  at(i);
  return info_->signature.params()[i + (info_->signature.has_bound() ? 1 : 0)].name;
}

PendingError Args::wrong_type_at(std::size_t i, std::string_view expected) const {
  auto given = type_name(required(i));
  // Looking up the type name can itself fail, and then that error is returned in place of the type
  // error.
  if (!given) return std::move(given).error();
  return PendingError::type_error(
      fmt::format("{}() argument '{}' must be {}, not {}", qualname(), name_at(i), expected, *given));
}

PendingError Args::wrong_type(std::string_view name, std::string_view expected) const {
  return wrong_type_at(index(name), expected);
}

PyResult<std::string_view> Args::str(std::string_view name) const {
  const std::size_t i = index(name);
  PyObject* value = required(i);
  if (!PyUnicode_Check(value)) return std::unexpected(wrong_type_at(i, "str"));
  return unicode_text(value, name_at(i));
}

PyResult<std::string_view> Args::str_or(std::string_view name, std::string_view fallback) const {
  // Asking has first matters, because str on an absent argument would end in utils::abandon.
  return has(name) ? str(name) : fallback;
}

PyResult<bool> Args::boolean(std::string_view name) const {
  const std::size_t i = index(name);
  PyObject* value = required(i);
  // Accepts just True and False; 0, 1 and other truthy values are type errors. Both are
  // singletons, so comparing with Py_True is enough.
  if (!PyBool_Check(value)) return std::unexpected(wrong_type_at(i, "bool"));
  return value == Py_True;
}

PyResult<bool> Args::boolean_or(std::string_view name, bool fallback) const {
  return has(name) ? boolean(name) : fallback;
}

PyResult<std::int64_t> Args::integer(std::string_view name, std::int64_t min, std::int64_t max,
                                     std::string_view what) const {
  const std::size_t i = index(name);
  PyObject* value = required(i);
  // Lets through int, its subclass bool and objects with __index__, but not float, so 1.5 is a
  // type error and is not cut to 1.
  if (!PyIndex_Check(value)) return std::unexpected(wrong_type_at(i, "int"));
  int overflow = 0;
  long long result = PyLong_AsLongLongAndOverflow(value, &overflow);
  // -1 is both a valid result and the error mark, so an exception must be pending too. A value too
  // big for long long sets overflow without raising and is reported below.
  if (result == -1 && overflow == 0 && PyErr_Occurred()) return std::unexpected(PendingError::fetch());
  if (overflow != 0 || result < min || result > max) {
    return std::unexpected(PendingError::overflow_error(
        fmt::format("{}() argument '{}' is out of range for {}", qualname(), name_at(i), what)));
  }
  return result;
}

PyResult<std::int64_t> Args::i64(std::string_view name) const {
  return integer(name, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                 "a signed 64-bit integer");
}

PyResult<std::int32_t> Args::i32(std::string_view name) const {
  return integer(name, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                 "a signed 32-bit integer");
}

PyResult<std::uint32_t> Args::u32(std::string_view name) const {
  // integer checks the range before the result is narrowed, so -1 and 4294967296 raise an overflow
  // error instead of wrapping.
  return integer(name, 0, std::numeric_limits<std::uint32_t>::max(), "an unsigned 32-bit integer");
}


namespace {
bool is_text_like(PyObject* value) {
  return PyUnicode_Check(value) || PyBytes_Check(value) || PyByteArray_Check(value);
}

// A float from a number (or an object with __float__ or __index__), else null.
std::optional<double> as_number(PyObject* value, bool& failed) {
  // There are three outcomes: a number, nullopt for an unsuitable type, and failed with a Python
  // exception pending. In the last case the returned -1.0 means nothing, so callers must test
  // failed first.
  failed = false;
  if (PyFloat_Check(value)) return PyFloat_AS_DOUBLE(value);
  PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
  // Checking the slots up front separates a wrong type, which gets our own message, from a
  // conversion that raises, such as an int too large for a double.
  if (number == nullptr || (number->nb_float == nullptr && number->nb_index == nullptr)) return std::nullopt;
  const double result = PyFloat_AsDouble(value);
  if (result == -1.0 && PyErr_Occurred()) failed = true;
  return result;
}
}  // namespace

PyResult<double> Args::f64(std::string_view name) const {
  const std::size_t i = index(name);
  bool failed = false;
  const std::optional<double> number = as_number(required(i), failed);
  if (failed) return std::unexpected(PendingError::fetch());
  if (!number) return std::unexpected(wrong_type_at(i, "float"));
  return *number;
}

PyResult<double> Args::f64_or(std::string_view name, double fallback) const {
  return has(name) ? f64(name) : fallback;
}

PyResult<std::optional<double>> Args::f64_optional(std::string_view name) const {
  if (optional(name) == nullptr) return std::optional<double>{};
  return std::optional<double>(JV_TRY(f64(name)));
}

PyResult<Ref> Args::sequence(std::string_view name) const {
  const std::size_t i = index(name);
  PyObject* value = required(i);
  // Strings and bytes count as sequences in Python, so without this test "abc" would be split into
  // characters. Sets, dicts and generators fail PySequence_Check.
  if (is_text_like(value) || !PySequence_Check(value)) return std::unexpected(wrong_type_at(i, "a sequence"));
  return own(PySequence_Tuple(value));
}

PyResult<std::vector<double>> Args::f64_sequence(std::string_view name) const {
  // Works on a tuple, not on the caller's object: converting an item may run its __float__, which
  // could change a list while it is being read. The Ref keeps the items alive throughout.
  Ref items = JV_TRY(sequence(name));
  const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject* item = PyTuple_GET_ITEM(items.get(), k);
    bool failed = false;
    const std::optional<double> number = as_number(item, failed);
    if (failed) return std::unexpected(PendingError::fetch());
    if (!number) {
      const std::string type = JV_TRY(type_name(item));
      // k counts from zero, so for [1.0, "x"] the message names item 1.
      return std::unexpected(PendingError::type_error(fmt::format("{}() argument '{}' item {} must be float, not {}",
                                                                  qualname(), name_at(index(name)), k, type)));
    }
    out.push_back(*number);
  }
  return out;
}

}  // namespace jorvane::py
