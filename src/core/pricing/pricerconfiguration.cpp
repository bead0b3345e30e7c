/*
 * Defines which pricing method may value which instrument type, checks the settings of a method,
 * and converts the configuration types to text and to and from JSON. A method is a variant, and
 * its position in that variant ties everything together: the compatibility check, the printed
 * names and the JSON tags all work from the index. Two methods carry grid settings and get their
 * own branches, while the others are fully described by their position. Reading a record and
 * calling validate are separate steps here.
 */
#include "core/pricing/pricerconfiguration.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "utils/enumrecord.hpp"
#include "utils/json.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::core {

namespace {

using utils::JVError;
using utils::Result;
using Impl = PricerImplementation;

// The order must follow the alternatives of the variant, because to_string uses the variant's
// index as the position in this array. Adding or moving an alternative means changing this list
// and implementation_variants in step.
constexpr std::array<std::string_view, 10> implementation_names{
    "DiscountedCashflow", "Bond", "TreeBased", "BackwardFourierEvolution", "BlackClosedForm",
    "BlackMonteCarlo", "HullWhiteClosedForm", "FxForward", "CreditDefaultSwap", "RateFutures"};

// The position is found by building the variant from a default value of the type, so each type
// used here must be default constructible in a constant expression.
template <class V>
constexpr std::size_t index_of = Impl::Variant(V{}).index();

// Which methods value which instrument type.
bool accepts(InstrumentType type, std::size_t pricer) {
  // These three positions are named because several instrument types below share them.
  constexpr std::size_t black = index_of<Impl::BlackClosedForm>;
  constexpr std::size_t black_mc = index_of<Impl::BlackMonteCarlo>;
  constexpr std::size_t hull_white = index_of<Impl::HullWhiteClosedForm>;
  switch (type) {
    case InstrumentType::FixedRateBond: return pricer == index_of<Impl::Bond>;
    // The stepped coupon bond is accepted only with the two methods that carry a time grid, and
    // not with the method used for the fixed rate bond.
    case InstrumentType::SteppedCouponBond:
      return pricer == index_of<Impl::TreeBased> || pricer == index_of<Impl::BackwardFourierEvolution>;
    case InstrumentType::FloatingRateNote:
    case InstrumentType::FixedRateDeposit:
    case InstrumentType::Swap:
    case InstrumentType::OIS:
    case InstrumentType::BasisSwap:
    case InstrumentType::FloatFloatCrossCurrencySwap:
    case InstrumentType::FixFloatCrossCurrencySwap: return pricer == index_of<Impl::DiscountedCashflow>;
    case InstrumentType::FxForward: return pricer == index_of<Impl::FxForward>;
    case InstrumentType::FxEuropeanOption:
    case InstrumentType::EquityEuropeanOption:
    case InstrumentType::CapFloor:
    case InstrumentType::CapletFloorlet: return pricer == black || pricer == black_mc || pricer == hull_white;
    case InstrumentType::CreditDefaultSwap: return pricer == index_of<Impl::CreditDefaultSwap>;
    // Unlike the caps and European options above, a swaption is not accepted with BlackMonteCarlo.
    case InstrumentType::EuropeanSwaption: return pricer == black || pricer == hull_white;
    case InstrumentType::RateFutures: return pricer == index_of<Impl::RateFutures>;
  }
  // The switch has no default case, so that a compiler can warn about an unhandled enumerator; a
  // value outside the enumeration ends up here and is refused.
  return false;
}

// Both counts must be at least 1, so 0 steps per year or a maximum of 0 steps is refused. The day
// counter is not examined.
Result<void> validate_time_grid(const TimeGridConfiguration& grid) {
  if (grid.steps_per_year < 1 || grid.max_steps < 1) {
    return std::unexpected(JVError::invalid_value("Time-grid steps_per_year and max_steps must be positive"));
  }
  return {};
}

// Doubled braces in the format string print as single ones.
std::string time_grid_text(const TimeGridConfiguration& grid) {
  return fmt::format("TimeGridConfiguration {{ steps_per_year: {}, max_steps: {}, day_counter: {} }}",
                     grid.steps_per_year, grid.max_steps, grid.day_counter.name());
}

// The width goes through debug_number, as the non-finite values in the pricer's error messages do,
// while the point count is printed directly.
std::string fourier_grid_text(const FourierGridConfiguration& grid) {
  return fmt::format("FourierGridConfiguration {{ points: {}, standard_deviations: {} }}", grid.points,
                     utils::json::debug_number(grid.standard_deviations));
}

}  // namespace

Result<void> FourierGridConfiguration::validate() const {
  // A power of two has exactly one bit set: 16 passes, 12 has two bits set and fails, and 4 has
  // one bit but is below the minimum of 8.
  if (points < 8 || !std::has_single_bit(points)) {
    return std::unexpected(JVError::invalid_value("Fourier grid points must be a power of two and at least 8"));
  }
  // NaN and the infinities fail the first test, zero and negative numbers the second.
  if (!std::isfinite(standard_deviations) || !(standard_deviations > 0.0)) {
    return std::unexpected(JVError::invalid_value("Fourier grid standard_deviations must be finite and positive"));
  }
  return {};
}

// Comparing the positions first guarantees that b holds the same alternative as a, so the std::get
// calls below cannot throw. Methods without settings are equal as soon as their positions match.
bool operator==(const PricerImplementation& a, const PricerImplementation& b) {
  if (a.index() != b.index()) return false;
  if (const auto* tree = std::get_if<Impl::TreeBased>(&a.value)) {
    return tree->time_grid == std::get<Impl::TreeBased>(b.value).time_grid;
  }
  if (const auto* fourier = std::get_if<Impl::BackwardFourierEvolution>(&a.value)) {
    const auto& other = std::get<Impl::BackwardFourierEvolution>(b.value);
    return fourier->time_grid == other.time_grid && fourier->fourier_grid == other.fourier_grid;
  }
  return true;
}

// The methods with grids print their settings too, and this longer text also appears in the
// incompatibility error of validate. The rest print the bare name, so position 4 gives
// BlackClosedForm.
std::string to_string(const PricerImplementation& pricer) {
  if (const auto* tree = std::get_if<Impl::TreeBased>(&pricer.value)) {
    return fmt::format("TreeBased {{ time_grid: {} }}", time_grid_text(tree->time_grid));
  }
  if (const auto* fourier = std::get_if<Impl::BackwardFourierEvolution>(&pricer.value)) {
    return fmt::format("BackwardFourierEvolution {{ time_grid: {}, fourier_grid: {} }}",
                       time_grid_text(fourier->time_grid), fourier_grid_text(fourier->fourier_grid));
  }
  return std::string(implementation_names[pricer.index()]);
}

// Compatibility is tested first, so a method that does not fit the instrument is reported as such
// even if its grid is also invalid. Grids are checked only for the two methods that have them.
Result<void> PricerConfiguration::validate() const {
  if (!accepts(instrument_type, pricer.index())) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("Pricer {} is incompatible with instrument type {}", to_string(pricer), name(instrument_type))));
  }
  if (const auto* tree = std::get_if<Impl::TreeBased>(&pricer.value)) {
    JV_CHECK(validate_time_grid(tree->time_grid));
  } else if (const auto* fourier = std::get_if<Impl::BackwardFourierEvolution>(&pricer.value)) {
    JV_CHECK(validate_time_grid(fourier->time_grid));
    JV_CHECK(fourier->fourier_grid.validate());
  }
  // Each index may have one model at most. The lookup in model returns the first match, so a
  // second entry for the same index would be ignored without notice; refusing it also makes the
  // order of the list irrelevant to that lookup.
  std::unordered_set<indices::MarketIndex> seen;
  for (const PricingModelConfiguration& entry : models) {
    if (!seen.insert(entry.market_index).second) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Duplicate model assignment for index {}", entry.market_index.to_string())));
    }
  }
  return {};
}

// The pointer refers into this configuration's own list, so it must not be used after the list is
// changed or the configuration is destroyed. Null means that no model is assigned to the index.
const models::ModelConfiguration* PricerConfiguration::model(const indices::MarketIndex& index) const {
  for (const PricingModelConfiguration& entry : models) {
    if (entry.market_index == index) return &entry.model;
  }
  return nullptr;
}

}  // namespace jorvane::core

namespace jorvane::utils::record {

namespace {

using core::FourierGridConfiguration;
using core::Impl;
using core::PricerConfiguration;
using core::PricingModelConfiguration;
using core::TimeGridConfiguration;

// Each table below lists the fields of one type once, and both read and write of that type go
// through it, so a field added here takes part in both directions.
constexpr auto time_grid_fields =
    RecordFields{"struct TimeGridConfiguration", optional_field("steps_per_year", &TimeGridConfiguration::steps_per_year),
                 optional_field("max_steps", &TimeGridConfiguration::max_steps),
                 optional_field("day_counter", &TimeGridConfiguration::day_counter)};
constexpr auto fourier_grid_fields =
    RecordFields{"struct FourierGridConfiguration", optional_field("points", &FourierGridConfiguration::points),
                 optional_field("standard_deviations", &FourierGridConfiguration::standard_deviations)};
// This body covers only the settings inside the variant; the tag around it is handled by the
// reader and writer of PricerImplementation.
constexpr auto tree_fields = RecordFields{"struct variant PricerImplementation::TreeBased",
                                          optional_field("time_grid", &Impl::TreeBased::time_grid)}
                                 .variant_body();
constexpr auto fourier_fields =
    RecordFields{"struct variant PricerImplementation::BackwardFourierEvolution",
                 optional_field("time_grid", &Impl::BackwardFourierEvolution::time_grid),
                 optional_field("fourier_grid", &Impl::BackwardFourierEvolution::fourier_grid)}
        .variant_body();
constexpr auto pricing_model_fields =
    RecordFields{"struct PricingModelConfiguration", field("market_index", &PricingModelConfiguration::market_index),
                 field("model", &PricingModelConfiguration::model)};
constexpr auto pricer_configuration_fields =
    RecordFields{"struct PricerConfiguration", field("instrument_type", &PricerConfiguration::instrument_type),
                 field("pricer", &PricerConfiguration::pricer), optional_field("models", &PricerConfiguration::models)};

// The order must match the alternatives of the variant: the writer looks up the tag by the
// variant's index, and the reader uses the position of the tag as that index. The entries marked
// Struct are the two whose content is read through a field table.
constexpr std::array<Variant, 10> implementation_variants{
    Variant{"DiscountedCashflow"},  Variant{"Bond"},
    Variant{"TreeBased", VariantKind::Struct}, Variant{"BackwardFourierEvolution", VariantKind::Struct},
    Variant{"BlackClosedForm"},     Variant{"BlackMonteCarlo"},
    Variant{"HullWhiteClosedForm"}, Variant{"FxForward"},
    Variant{"CreditDefaultSwap"},   Variant{"RateFutures"}};

// The variant without data at a position.
template <std::size_t... I>
Impl::Variant unit_variant(std::size_t index, std::index_sequence<I...>) {
  Impl::Variant out;
  ((index == I ? (void)(out.template emplace<I>()) : void()), ...);
  return out;
}

}  // namespace

ReadResult<core::InstrumentType> Record<core::InstrumentType>::read(const Input& in) {
  // Reading and writing share one table, so the names accepted and the names produced stay the
  // same.
  return read_enum(in, core::instrument_type_table);
}
json::Value Record<core::InstrumentType>::write(const core::InstrumentType& type) {
  return write_enum(type, core::instrument_type_table);
}

ReadResult<TimeGridConfiguration> Record<TimeGridConfiguration>::read(const Input& in) {
  return time_grid_fields.read(in);
}
json::Value Record<TimeGridConfiguration>::write(const TimeGridConfiguration& grid) {
  return time_grid_fields.write(grid);
}
ReadResult<FourierGridConfiguration> Record<FourierGridConfiguration>::read(const Input& in) {
  return fourier_grid_fields.read(in);
}
json::Value Record<FourierGridConfiguration>::write(const FourierGridConfiguration& grid) {
  return fourier_grid_fields.write(grid);
}

ReadResult<core::PricerImplementation> Record<core::PricerImplementation>::read(const Input& in) {
  core::PricerImplementation out;
  // The position of the matched tag arrives as variant. Content is dereferenced only in the two
  // branches for Struct entries, so a new method with settings needs both a Struct entry and a
  // branch here.
  JV_CHECK(read_tagged(in, implementation_variants, [&](std::size_t variant, const Input* content) -> ReadResult<void> {
    if (variant == core::index_of<Impl::TreeBased>) {
      out.value = JV_TRY(tree_fields.read(*content));
    } else if (variant == core::index_of<Impl::BackwardFourierEvolution>) {
      out.value = JV_TRY(fourier_fields.read(*content));
    } else {
      // The index sequence spans all alternatives of the variant, so this branch grows with it
      // when a method without settings is added.
      out.value = unit_variant(variant, std::make_index_sequence<std::variant_size_v<Impl::Variant>>{});
    }
    return {};
  }));
  return out;
}

// A method with settings becomes an object with its name as the single key, such as TreeBased
// holding the time grid, while one without becomes a plain string such as "Bond".
json::Value Record<core::PricerImplementation>::write(const core::PricerImplementation& pricer) {
  const std::string_view name = implementation_variants[pricer.index()].name;
  json::Value out;
  if (const auto* tree = std::get_if<Impl::TreeBased>(&pricer.value)) {
    out.insert(std::string(name), tree_fields.write(*tree));
  } else if (const auto* fourier = std::get_if<Impl::BackwardFourierEvolution>(&pricer.value)) {
    out.insert(std::string(name), fourier_fields.write(*fourier));
  } else {
    out = json::Value(name);
  }
  return out;
}

ReadResult<PricingModelConfiguration> Record<PricingModelConfiguration>::read(const Input& in) {
  // Unlike the other readers here, this one hands over an explicit starting record, built from an
  // index and an empty model.
  return pricing_model_fields.read(in, PricingModelConfiguration{indices::MarketIndex::Kind::SOFR, {}});
}
json::Value Record<PricingModelConfiguration>::write(const PricingModelConfiguration& model) {
  return pricing_model_fields.write(model);
}

ReadResult<PricerConfiguration> Record<PricerConfiguration>::read(const Input& in) {
  return pricer_configuration_fields.read(in);
}
json::Value Record<PricerConfiguration>::write(const PricerConfiguration& configuration) {
  return pricer_configuration_fields.write(configuration);
}

}  // namespace jorvane::utils::record
