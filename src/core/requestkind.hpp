// What one valuation computes. The codes are fixed: results and the Python
// layer's tables refer to them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::core {

enum class Request : std::uint8_t {
  Value = 0,
  YieldToMaturity = 1,
  ModifiedDuration = 2,
  ZSpread = 3,
  OAS = 4,
  Sensitivities = 5,
  Cashflows = 6,
  FairRate = 7,
};

inline constexpr auto request_table = utils::enum_table<Request>({
    {Request::Value, "Value"}, {Request::YieldToMaturity, "YieldToMaturity"},
    {Request::ModifiedDuration, "ModifiedDuration"}, {Request::ZSpread, "ZSpread"}, {Request::OAS, "OAS"},
    {Request::Sensitivities, "Sensitivities"}, {Request::Cashflows, "Cashflows"}, {Request::FairRate, "FairRate"}});
inline constexpr std::array<Request, 8> all_requests = request_table.members;

// The member name, which is also the debug text and the record form.
[[nodiscard]] constexpr std::string_view name(Request request) { return request_table.name(request); }

}  // namespace jorvane::core

namespace jorvane::utils::record {
template <>
struct Record<core::Request> {
  static ReadResult<core::Request> read(const Input& in);
  static json::Value write(const core::Request& request);
};
}  // namespace jorvane::utils::record
