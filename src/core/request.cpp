/*
 * Converts a request to and from its text name through one table indexed by the enumerator's
 * numeric value.
 */
#include "core/request.hpp"

#include <cstddef>

#include "utils/record.hpp"

namespace jorvane::core {
namespace {

// Position is the key: value 3 is written as "ZSpread", so the entries must keep the enum's order.
constexpr std::array<std::string_view, 8> request_names{
    "Value", "YieldToMaturity", "ModifiedDuration", "ZSpread", "OAS", "Sensitivities", "Cashflows", "FairRate"};

}  // namespace

// A value past the table, such as 8, comes out as "Value".
std::string_view name(Request request) {
  const auto i = static_cast<std::size_t>(request);
  return i < request_names.size() ? request_names[i] : std::string_view("Value");
}

}  // namespace jorvane::core

namespace jorvane::utils::record {

ReadResult<core::Request> Record<core::Request>::read(const Input& in) {
  return static_cast<core::Request>(JV_TRY(read_unit_variant(in, core::request_names)));
}

json::Value Record<core::Request>::write(const core::Request& request) { return json::Value(core::name(request)); }

}  // namespace jorvane::utils::record
