#include "core/instrument.hpp"

namespace jorvane::core {

std::string_view name(AssetClass asset_class) {
  switch (asset_class) {
    case AssetClass::FixedIncome: return "FixedIncome";
    case AssetClass::InterestRate: return "InterestRate";
    case AssetClass::Equity: return "Equity";
    case AssetClass::Fx: return "Fx";
    case AssetClass::Credit: return "Credit";
    case AssetClass::Other: return "Other";
  }
  return "Other";
}

}  // namespace jorvane::core
