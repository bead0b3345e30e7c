#include "core/instrument.hpp"

namespace jorvane::core {

// A bad code reads as the catch-all class.
std::string_view name(AssetClass asset_class) { return asset_class_table.name(asset_class, AssetClass::Other); }

}  // namespace jorvane::core
