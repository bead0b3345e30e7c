#include "quotes/quote.hpp"

#include <cstddef>

#include "utils/record.hpp"

namespace jorvane::quotes {
namespace {

constexpr std::array<std::string_view, 3> level_names{"Mid", "Bid", "Ask"};

}  // namespace

std::string_view name(Level value) {
  const auto i = static_cast<std::size_t>(value);
  return i < level_names.size() ? level_names[i] : level_names[0];
}

}  // namespace jorvane::quotes

namespace jorvane::utils::record {

ReadResult<quotes::Level> Record<quotes::Level>::read(const Input& in) {
  return static_cast<quotes::Level>(JV_TRY(read_unit_variant(in, quotes::level_names)));
}

json::Value Record<quotes::Level>::write(const quotes::Level& value) {
  return json::Value(quotes::name(value));
}

}  // namespace jorvane::utils::record
