// Market quotes: the quote level a context reads, the levels of one quote,
// and the parsed form of a quote identifier ("OIS_USD_SOFR_1Y"), from which
// every consumer reads the instrument's parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "quotes/quotelevel.hpp"  // IWYU pragma: export
#include "instruments/eurooptiontype.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "time/period.hpp"
#include "utils/enumnames.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::instruments {
struct OisConventions;
}

namespace jorvane::instruments {
class OisDateMemo;
}  // namespace jorvane::instruments

namespace jorvane::quotes {

class CalibrationInstrumentType;

// The kind of instrument an identifier's first part names.
enum class QuoteInstrument : std::uint8_t {
  FixedRateDeposit,
  FixedRateBond,
  BasisSwap,
  OIS,
  Swap,
  EquityCall,
  EquityPut,
  FxCall,
  FxPut,
  FixFloatCrossCurrencySwap,
  FloatFloatCrossCurrencySwap,
  FxForward,
  Future,
  ConvexityAdjustment,
  CapletFloorlet,
  EuropeanSwaption,
  CapFloor,
  Cds,
};

// Variant names; the identifier keyword differs only for EuropeanSwaption ("Swaption").
inline constexpr auto quote_instrument_table = utils::enum_table<QuoteInstrument>({
    {QuoteInstrument::FixedRateDeposit, "FixedRateDeposit"}, {QuoteInstrument::FixedRateBond, "FixedRateBond"},
    {QuoteInstrument::BasisSwap, "BasisSwap"}, {QuoteInstrument::OIS, "OIS"}, {QuoteInstrument::Swap, "Swap"},
    {QuoteInstrument::EquityCall, "EquityCall"}, {QuoteInstrument::EquityPut, "EquityPut"},
    {QuoteInstrument::FxCall, "FxCall"}, {QuoteInstrument::FxPut, "FxPut"},
    {QuoteInstrument::FixFloatCrossCurrencySwap, "FixFloatCrossCurrencySwap"},
    {QuoteInstrument::FloatFloatCrossCurrencySwap, "FloatFloatCrossCurrencySwap"},
    {QuoteInstrument::FxForward, "FxForward"}, {QuoteInstrument::Future, "Future"},
    {QuoteInstrument::ConvexityAdjustment, "ConvexityAdjustment"}, {QuoteInstrument::CapletFloorlet, "CapletFloorlet"},
    {QuoteInstrument::EuropeanSwaption, "EuropeanSwaption"}, {QuoteInstrument::CapFloor, "CapFloor"},
    {QuoteInstrument::Cds, "Cds"}});
[[nodiscard]] constexpr std::string_view name(QuoteInstrument value) { return quote_instrument_table.name(value); }

// Whether a bond quote's level is a price or a yield.
enum class BondCalibrationStrategy : std::uint8_t { AnchorPrice = 0, AnchorYield = 1 };
inline constexpr auto bond_calibration_strategy_table = utils::enum_table<BondCalibrationStrategy>({
    {BondCalibrationStrategy::AnchorPrice, "AnchorPrice"}, {BondCalibrationStrategy::AnchorYield, "AnchorYield"}});
[[nodiscard]] constexpr std::string_view name(BondCalibrationStrategy value) {
  return bond_calibration_strategy_table.name(value);
}

enum class OptionStrategy : std::uint8_t { Straddle = 0, Strangle = 1, RiskReversal = 2, Butterfly = 3 };
inline constexpr auto option_strategy_table = utils::enum_table<OptionStrategy>({
    {OptionStrategy::Straddle, "Straddle"}, {OptionStrategy::Strangle, "Strangle"},
    {OptionStrategy::RiskReversal, "RiskReversal"}, {OptionStrategy::Butterfly, "Butterfly"}});
[[nodiscard]] constexpr std::string_view name(OptionStrategy value) { return option_strategy_table.name(value); }
// Exact names; InvalidValue "Unknown option strategy: {}" otherwise.
[[nodiscard]] utils::Result<OptionStrategy> option_strategy_from_str(std::string_view text);

// Whether an FX forward quote's level is the forward points or the outright price.
enum class FxForwardCalibrationStrategy : std::uint8_t { AnchorForwardPoints = 0, AnchorOutrightPrice = 1 };
inline constexpr auto fx_forward_calibration_strategy_table = utils::enum_table<FxForwardCalibrationStrategy>({
    {FxForwardCalibrationStrategy::AnchorForwardPoints, "AnchorForwardPoints"},
    {FxForwardCalibrationStrategy::AnchorOutrightPrice, "AnchorOutrightPrice"}});
[[nodiscard]] constexpr std::string_view name(FxForwardCalibrationStrategy value) {
  return fx_forward_calibration_strategy_table.name(value);
}

// The six-byte pair part of FX identifiers: base code, then quote code;
// bytes after the sixth are ignored.
[[nodiscard]] utils::Result<std::pair<currencies::Currency, currencies::Currency>> parse_fx_pair(std::string_view part);

// One parsed quote identifier. Only the fields of the identifier's kind are set.
struct QuoteDetails {
  std::string identifier;
  QuoteInstrument instrument = QuoteInstrument::OIS;
  std::optional<currencies::Currency> currency;
  std::optional<currencies::Currency> base_currency;
  std::optional<currencies::Currency> quote_currency;
  std::optional<indices::MarketIndex> market_index;
  std::optional<indices::MarketIndex> secondary_market_index;
  std::optional<time::Period> tenor;
  std::optional<time::Period> option_expiry;
  std::optional<time::Period> index_tenor;
  std::optional<time::Frequency> first_frequency;
  std::optional<time::Frequency> second_frequency;
  std::optional<double> coupon_rate;
  std::optional<std::string> contract_code;
  std::optional<BondCalibrationStrategy> bond_calibration_strategy;
  std::optional<volatility::Strike> strike;
  std::optional<volatility::VolatilityType> volatility_type;
  std::optional<OptionStrategy> option_strategy;
  std::optional<FxForwardCalibrationStrategy> fx_forward_calibration_strategy;

  // Splits at every separator (every caller passes '_') and reads the parts
  // by the layout of the kind the first part names.
  [[nodiscard]] static utils::Result<QuoteDetails> parse(std::string_view identifier, char separator);

  // The conventions of an OIS quote, recomputed from the stored identifier:
  // the index defaults overridden by the parts after the tenor.
  [[nodiscard]] utils::Result<instruments::OisConventions> ois_conventions() const;

  [[nodiscard]] QuoteDetails with_market_index(indices::MarketIndex index) && {
    market_index = std::move(index);
    return std::move(*this);
  }
};

// The optional levels of one quote; no relation between them is checked.
struct QuoteLevels {
  std::optional<double> mid;
  std::optional<double> bid;
  std::optional<double> ask;

  // That level, or NotFound "No mid quote available" (bid, ask alike); no other level stands in.
  [[nodiscard]] utils::Result<double> value(Level level) const;

  friend bool operator==(const QuoteLevels&, const QuoteLevels&) = default;
};

// The calibration operations are defined with the instrument kinds
// (quotes/calibrationinstrumenttype.hpp), whose header callers include.
struct Quote {
  QuoteDetails details;
  QuoteLevels levels;

  [[nodiscard]] const std::string& identifier() const { return details.identifier; }

  // The instrument the quote prices, built in plain doubles from the
  // reference date on; `fx_spot` (domestic units per foreign unit, 1.0 when
  // absent) sizes the domestic leg of the cross-currency kinds. Quotes built
  // together may share `memo`, which keeps the payment dates their
  // overnight-index swaps have in common.
  [[nodiscard]] utils::Result<CalibrationInstrumentType> build_instrument(
      time::Date reference_date, Level level, std::optional<double> fx_spot,
      instruments::OisDateMemo* memo = nullptr) const;
  // The instrument's pillar date; for an OIS quote the one its conventions choose.
  [[nodiscard]] utils::Result<time::Date> calibration_pillar_date(const CalibrationInstrumentType& instrument) const;

  // The option kinds by type; the quote value is not used.
  [[nodiscard]] utils::Result<CalibrationInstrumentType> build_equity_option(time::Date reference_date,
                                                                             instruments::EuroOptionType type) const;
  [[nodiscard]] utils::Result<CalibrationInstrumentType> build_fx_option(time::Date reference_date,
                                                                         instruments::EuroOptionType type) const;
};

}  // namespace jorvane::quotes

