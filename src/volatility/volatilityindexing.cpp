/*
 * Maps the quoting convention and the smile coordinate to names and back. Two name arrays, indexed
 * by enumerator value, serve the text functions and the record readers and writers alike.
 */
#include "volatility/volatilityindexing.hpp"

#include <cstddef>

#include <fmt/format.h>

#include "utils/record.hpp"

namespace jorvane::volatility {
namespace {

// An entry must sit at the numeric value of its enumerator, as the casts in both directions rely
// on it. Reordering an array would change what existing records are read as.
constexpr std::array<std::string_view, 2> volatility_type_names{"Black", "Normal"};
constexpr std::array<std::string_view, 3> smile_type_names{"Strike", "Delta", "LogMoneyness"};

}  // namespace

std::string_view name(VolatilityType type) {
  const auto i = static_cast<std::size_t>(type);
  // A value outside the enumeration falls back to the first name instead of reading past the
  // array.
  return i < volatility_type_names.size() ? volatility_type_names[i] : volatility_type_names[0];
}

std::string_view name(SmileType type) {
  const auto i = static_cast<std::size_t>(type);
  return i < smile_type_names.size() ? smile_type_names[i] : smile_type_names[0];
}

utils::Result<VolatilityType> volatility_type_from_str(std::string_view text) {
  for (const VolatilityType type : all_volatility_types) {
    if (name(type) == text) return type;
  }
  return std::unexpected(utils::JVError::invalid_value(fmt::format("Unknown volatility type: {}", text)));
}

}  // namespace jorvane::volatility

namespace jorvane::utils::record {

ReadResult<volatility::VolatilityType> Record<volatility::VolatilityType>::read(const Input& in) {
  return static_cast<volatility::VolatilityType>(JV_TRY(read_unit_variant(in, volatility::volatility_type_names)));
}

json::Value Record<volatility::VolatilityType>::write(const volatility::VolatilityType& type) {
  return json::Value(volatility::name(type));
}

ReadResult<volatility::SmileType> Record<volatility::SmileType>::read(const Input& in) {
  return static_cast<volatility::SmileType>(JV_TRY(read_unit_variant(in, volatility::smile_type_names)));
}

json::Value Record<volatility::SmileType>::write(const volatility::SmileType& type) {
  return json::Value(volatility::name(type));
}

}  // namespace jorvane::utils::record
