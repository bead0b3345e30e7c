/*
 * Reads and writes the surface and cube configurations as records. One template lists the fields
 * and two constants instantiate it, one per struct, so reading and writing go through the same
 * list and the two record forms stay alike.
 */
#include "volatility/volatilityconfiguration.hpp"

#include "utils/recordfields.hpp"

namespace jorvane::utils::record {

namespace {

using volatility::VolatilityCubeConfiguration;
using volatility::VolatilitySurfaceConfiguration;

// One field list for both records.
template <class C>
constexpr auto fields_of_configuration(std::string_view expecting) {
  // Member pointers tie the list to the structs: both must keep these five member names, or an
  // instantiation no longer compiles. The index and the quotes are plain fields, the three
  // settings optional ones.
  return RecordFields{expecting,
                      field("market_index", &C::market_index),
                      optional_field("volatility_type", &C::volatility_type),
                      optional_field("smile_type", &C::smile_type),
                      field("quotes", &C::quotes),
                      optional_field("extrapolation_policy", &C::extrapolation_policy)};
}

constexpr auto surface_fields = fields_of_configuration<VolatilitySurfaceConfiguration>("struct VolatilitySurfaceConfiguration");
constexpr auto cube_fields = fields_of_configuration<VolatilityCubeConfiguration>("struct VolatilityCubeConfiguration");

}  // namespace

ReadResult<VolatilitySurfaceConfiguration> Record<VolatilitySurfaceConfiguration>::read(const Input& in) {
  return surface_fields.read(in);
}
json::Value Record<VolatilitySurfaceConfiguration>::write(const VolatilitySurfaceConfiguration& configuration) {
  return surface_fields.write(configuration);
}

ReadResult<VolatilityCubeConfiguration> Record<VolatilityCubeConfiguration>::read(const Input& in) {
  return cube_fields.read(in);
}
json::Value Record<VolatilityCubeConfiguration>::write(const VolatilityCubeConfiguration& configuration) {
  return cube_fields.write(configuration);
}

}  // namespace jorvane::utils::record
