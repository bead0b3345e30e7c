#include "order.hpp"

#include <array>

namespace jorvane::py {

namespace {

constexpr std::array<std::string_view, 22> order = {
    "Level",
    "Currency",
    "MarketIndex",
    "Side",
    "Compounding",
    "Frequency",
    "DayCounter",
    "TimeUnit",
    "BusinessDayConvention",
    "DateGenerationRule",
    "Request",
    "VolatilityType",
    "SmileType",
    "ScenarioType",
    "OptionType",
    "CapFloorType",
    "CapletFloorletType",
    "PaymentStructure",
    "Date",
    "Period",
    "Calendar",
    "SwaptionType",
};

}  // namespace

std::span<const std::string_view> class_order() { return order; }

}  // namespace jorvane::py
