// Pricer configurations: for one instrument type, the pricing method with its
// numerical grids and the model each market index follows. Plain values, read
// from and written to dicts and JSON, validated by the pricing context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "indices/marketindex.hpp"
#include "models/modelconfiguration/modelconfiguration.hpp"
#include "time/daycounter.hpp"
#include "utils/enumnames.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::core {

enum class InstrumentType : std::uint8_t {
  FixedRateBond,
  SteppedCouponBond,
  FloatingRateNote,
  FixedRateDeposit,
  Swap,
  OIS,
  BasisSwap,
  FloatFloatCrossCurrencySwap,
  FixFloatCrossCurrencySwap,
  FxForward,
  FxEuropeanOption,
  EquityEuropeanOption,
  CreditDefaultSwap,
  CapFloor,
  CapletFloorlet,
  EuropeanSwaption,
  RateFutures,
};

inline constexpr auto instrument_type_table = utils::enum_table<InstrumentType>({
    {InstrumentType::FixedRateBond, "FixedRateBond"},
    {InstrumentType::SteppedCouponBond, "SteppedCouponBond"},
    {InstrumentType::FloatingRateNote, "FloatingRateNote"},
    {InstrumentType::FixedRateDeposit, "FixedRateDeposit"},
    {InstrumentType::Swap, "Swap"},
    {InstrumentType::OIS, "OIS"},
    {InstrumentType::BasisSwap, "BasisSwap"},
    {InstrumentType::FloatFloatCrossCurrencySwap, "FloatFloatCrossCurrencySwap"},
    {InstrumentType::FixFloatCrossCurrencySwap, "FixFloatCrossCurrencySwap"},
    {InstrumentType::FxForward, "FxForward"},
    {InstrumentType::FxEuropeanOption, "FxEuropeanOption"},
    {InstrumentType::EquityEuropeanOption, "EquityEuropeanOption"},
    {InstrumentType::CreditDefaultSwap, "CreditDefaultSwap"},
    {InstrumentType::CapFloor, "CapFloor"},
    {InstrumentType::CapletFloorlet, "CapletFloorlet"},
    {InstrumentType::EuropeanSwaption, "EuropeanSwaption"},
    {InstrumentType::RateFutures, "RateFutures"},
});

[[nodiscard]] constexpr std::string_view name(InstrumentType type) { return instrument_type_table.name(type); }

// The time grid of the lattice and Fourier engines: `steps_per_year` steps a
// year, at most `max_steps` in all. The cap wins silently: a 30Y bond on the
// default cap gets about 68 steps a year whatever `steps_per_year` asks.
struct TimeGridConfiguration {
  std::uint64_t steps_per_year = 48;
  std::uint64_t max_steps = 2048;
  time::DayCounter day_counter = time::DayCounter::Actual365;
  friend bool operator==(const TimeGridConfiguration&, const TimeGridConfiguration&) = default;
};

// The space grid of the Fourier engine.
struct FourierGridConfiguration {
  std::uint64_t points = 1024;
  double standard_deviations = 10.0;

  // At least 8 points and a power of two; a finite positive half-width.
  [[nodiscard]] utils::Result<void> validate() const;
  friend bool operator==(const FourierGridConfiguration&, const FourierGridConfiguration&) = default;
};

// The pricing method, with the grids of the two methods that have them.
struct PricerImplementation {
  struct DiscountedCashflow {};
  struct Bond {};
  struct TreeBased {
    TimeGridConfiguration time_grid;
  };
  struct BackwardFourierEvolution {
    TimeGridConfiguration time_grid;
    FourierGridConfiguration fourier_grid;
  };
  struct BlackClosedForm {};
  struct BlackMonteCarlo {};
  struct HullWhiteClosedForm {};
  struct FxForward {};
  struct CreditDefaultSwap {};
  struct RateFutures {};

  using Variant = std::variant<DiscountedCashflow, Bond, TreeBased, BackwardFourierEvolution, BlackClosedForm,
                               BlackMonteCarlo, HullWhiteClosedForm, FxForward, CreditDefaultSwap, RateFutures>;
  Variant value;

  // The variant's position in declaration order.
  [[nodiscard]] std::size_t index() const { return value.index(); }
  friend bool operator==(const PricerImplementation& a, const PricerImplementation& b);
};

// A name, or the name with its grids: TreeBased { time_grid: TimeGridConfiguration { steps_per_year: 48, ... } }.
[[nodiscard]] std::string to_string(const PricerImplementation& pricer);

// The model of one market index.
struct PricingModelConfiguration {
  indices::MarketIndex market_index;
  models::ModelConfiguration model;
  friend bool operator==(const PricingModelConfiguration&, const PricingModelConfiguration&) = default;
};

struct PricerConfiguration {
  InstrumentType instrument_type = InstrumentType::Swap;
  PricerImplementation pricer;
  std::vector<PricingModelConfiguration> models;

  // The method suits the instrument type, the grids are usable, and no index
  // has two models; InvalidValue naming the first failure.
  [[nodiscard]] utils::Result<void> validate() const;
  // The model of the first entry for the index, or null; no validation.
  [[nodiscard]] const models::ModelConfiguration* model(const indices::MarketIndex& index) const;

  friend bool operator==(const PricerConfiguration&, const PricerConfiguration&) = default;
};

// What a provider offers beside its market data: the whole configuration of
// an instrument type (the market-data bundle carries only its models).
class PricerConfigurationSource {
 public:
  virtual ~PricerConfigurationSource() = default;
  // Null when the provider has none for the type.
  [[nodiscard]] virtual const PricerConfiguration* pricer_configuration(InstrumentType type) const = 0;

 protected:
  PricerConfigurationSource() = default;
  PricerConfigurationSource(const PricerConfigurationSource&) = default;
  PricerConfigurationSource& operator=(const PricerConfigurationSource&) = default;
};

}  // namespace jorvane::core

namespace jorvane::utils::record {
template <>
struct Record<core::InstrumentType> {
  static ReadResult<core::InstrumentType> read(const Input& in);
  static json::Value write(const core::InstrumentType& type);
};
// Every key optional, unknown keys refused.
template <>
struct Record<core::TimeGridConfiguration> {
  static ReadResult<core::TimeGridConfiguration> read(const Input& in);
  static json::Value write(const core::TimeGridConfiguration& grid);
};
template <>
struct Record<core::FourierGridConfiguration> {
  static ReadResult<core::FourierGridConfiguration> read(const Input& in);
  static json::Value write(const core::FourierGridConfiguration& grid);
};
// A name, or {"TreeBased": {...}} / {"BackwardFourierEvolution": {...}} whose body is a map.
template <>
struct Record<core::PricerImplementation> {
  static ReadResult<core::PricerImplementation> read(const Input& in);
  static json::Value write(const core::PricerImplementation& pricer);
};
template <>
struct Record<core::PricingModelConfiguration> {
  static ReadResult<core::PricingModelConfiguration> read(const Input& in);
  static json::Value write(const core::PricingModelConfiguration& model);
};
// "instrument_type" and "pricer" required, "models" an empty list when left out.
template <>
struct Record<core::PricerConfiguration> {
  static ReadResult<core::PricerConfiguration> read(const Input& in);
  static json::Value write(const core::PricerConfiguration& configuration);
};
}  // namespace jorvane::utils::record
