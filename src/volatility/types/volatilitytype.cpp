/*
 * Converts the volatility quoting convention to and from text, for a plain string parser and for
 * the record layer. The parser, the record reader and the record writer share one name table, so a
 * spelling changed there changes in all three.
 */
#include "volatility/types/volatilitytype.hpp"

#include <fmt/format.h>

#include "utils/enumrecord.hpp"

namespace jorvane::volatility {

utils::Result<VolatilityType> volatility_type_from_str(std::string_view text) {
  if (const auto type = volatility_type_table.from_name(text)) return *type;
  return std::unexpected(utils::JVError::invalid_value(fmt::format("Unknown volatility type: {}", text)));
}

}  // namespace jorvane::volatility

namespace jorvane::utils::record {

ReadResult<volatility::VolatilityType> Record<volatility::VolatilityType>::read(const Input& in) {
  return read_enum(in, volatility::volatility_type_table);
}

json::Value Record<volatility::VolatilityType>::write(const volatility::VolatilityType& type) {
  return write_enum(type, volatility::volatility_type_table);
}

}  // namespace jorvane::utils::record
