// Forward declarations for types that declare their record forms.
#pragma once

#include <expected>

namespace jorvane::utils::json {
class Value;
}

namespace jorvane::utils::record {

struct ReadError;
class Input;
template <class T>
using ReadResult = std::expected<T, ReadError>;

// Specialised by every record type:
//   static ReadResult<T> read(const Input&);
//   static json::Value write(const T&);      (where the type is written)
template <class T>
struct Record;

}  // namespace jorvane::utils::record
