#include "core/trade.hpp"

namespace jorvane::core {

std::string_view name(Side side) {
  switch (side) {
    case Side::PayShort: return "PayShort";
    case Side::LongReceive: return "LongReceive";
  }
  return "PayShort";
}

}  // namespace jorvane::core
