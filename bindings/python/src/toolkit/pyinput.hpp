// The record layer's Python source: library records read straight from
// Python objects (dicts as records, lists and tuples as sequences, str, int,
// float, bool, None) by the same readers as JSON, with the messages worded in
// Python's terms; and the writer that turns record trees into Python objects.
#pragma once

#include "py.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"

namespace jorvane::py {

// Reads the object it is given (borrowed; it must outlive the reading).
// Python code met while reading (a number's own conversion) may run, so every
// container is walked over a snapshot.
class PyInput final : public utils::record::Input {
 public:
  explicit PyInput(PyObject* object) : object_(object) {}

  utils::record::InputKind kind() const override;
  utils::record::ReadError error(std::string message) const override;
  utils::record::ReadError invalid_type(std::string_view expected) const override;
  utils::record::ReadError invalid_value(std::string_view expected) const override;
  // A bool where a number was expected.
  utils::record::ReadError bool_for_number(std::string_view expected) const;
  utils::record::ReadResult<std::string> string(std::string_view expected) const override;
  utils::record::ReadResult<bool> boolean(std::string_view expected) const override;
  utils::record::ReadResult<bool> truth(std::string_view expected) const override;
  utils::record::ReadResult<double> f64(std::string_view expected) const override;
  utils::record::ReadResult<std::int64_t> i64(std::string_view expected) const override;
  utils::record::ReadResult<std::uint64_t> u64(std::string_view expected) const override;
  utils::record::ReadResult<void> elements(std::string_view expected,
                                           utils::record::ElementVisitor visit) const override;
  utils::record::ReadResult<void> entries(std::string_view expected, utils::record::EntryVisitor visit) const override;
  utils::record::ReadError key_error(std::string message) const override;
  utils::record::ReadError end_error(std::string message) const override;
  utils::record::ReadResult<void> variant(utils::record::VariantVisitor visit) const override;
  utils::record::ReadError surplus_error(std::size_t fields) const override;
  bool arrays_as_records() const override { return false; }
  bool repeats_keys() const override { return false; }
  bool text_source() const override { return false; }
  bool ignores_unit_content() const override { return true; }

 private:
  PyObject* object_;
};

// Reads any value of the Python source as a JSON value tree.
[[nodiscard]] utils::record::ReadResult<utils::json::Value> read_json_value(const utils::record::Input& in);

// The dict writer: a record tree as new Python objects (objects as dicts,
// arrays as lists). A repeated key keeps the later value at its first place.
[[nodiscard]] PyResult<Ref> to_py(const utils::json::Value& value);

}  // namespace jorvane::py
