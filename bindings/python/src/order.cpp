/*
 * Keeps the class names in one compile-time array and hands it out as a read-only view. A name's
 * position in the array is the whole of the ordering, so a class is moved by moving its line. No
 * call copies a name.
 */
#include "order.hpp"

#include <array>

namespace jorvane::py {

namespace {

// The length is deduced from the list, so adding a name needs no count kept in step.
constexpr auto order = std::to_array<std::string_view>({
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
    "QuoteStore",
    "FixingStore",
    "FxStore",
    "CurveConfiguration",
    "CreditCurveConfiguration",
    "VolatilitySurfaceConfiguration",
    "VolatilityCubeConfiguration",
    "PricerConfiguration",
    "SimulationConfiguration",
    "Scenario",
    "ZeroRateTermStructure",
    "TenorBasedZeroRateTermStructure",
    "DiscountCurve",
    "VolatilitySurface",
    "VolatilityCube",
    "Simulation",
    "SingleCurveCSADiscountPolicy",
    "FixedIncomeDiscountPolicy",
    "BondPricingAnchor",
    "PricingContext",
    "Instrument",
    "Trade",
    "Pricer",
    "MarketDataProvider",
    "Evaluator",
    "SwaptionType",
    "EquityForward",
    "EuropeanSwaption",
    "Swap",
    "CrossCurrencySwap",
    "BasisSwap",
    "FixFloatCrossCurrencySwap",
    "FixedRateBond",
    "Coupon",
    "CallScheduleEntry",
    "SteppedCouponBond",
    "FloatingRateNote",
    "FixedRateDeposit",
    "FxForward",
    "FxOption",
    "EquityOption",
    "CreditDefaultSwap",
    "CapFloor",
    "CapletFloorlet",
    "RateFutures",
    "ScriptedProduct",
    "EvaluationResults",
});

}  // namespace

// The array has static storage and its views point at string literals, so the span stays valid for
// the life of the program.
std::span<const std::string_view> class_order() { return order; }

}  // namespace jorvane::py
