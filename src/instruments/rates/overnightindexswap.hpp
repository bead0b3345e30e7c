// An overnight-index swap: a fixed leg against overnight-compounded coupons on
// one overnight index, without notional exchange; a curve-calibration
// instrument in plain numbers, with no trade wrapper.
#pragma once

#include <array>
#include <string>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/leg.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

class OvernightIndexSwap {
 public:
  // Fails unless the index is a simple in-arrears rate index, both legs hold
  // cashflows, every currency is the index's, the fixed leg holds only fixed
  // coupons and the overnight leg only overnight coupons on the index.
  [[nodiscard]] static utils::Result<OvernightIndexSwap> create(std::string identifier, Leg<double> fixed_leg,
                                                                Leg<double> overnight_leg,
                                                                indices::MarketIndex market_index,
                                                                currencies::Currency currency);

  [[nodiscard]] const std::string& identifier() const { return identifier_; }
  // The fixed leg first.
  [[nodiscard]] const std::array<Leg<double>, 2>& legs() const { return legs_; }
  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  [[nodiscard]] currencies::Currency currency() const { return currency_; }

 private:
  OvernightIndexSwap(std::string identifier, Leg<double> fixed_leg, Leg<double> overnight_leg,
                     indices::MarketIndex market_index, currencies::Currency currency);

  std::string identifier_;
  std::array<Leg<double>, 2> legs_;
  indices::MarketIndex market_index_;
  currencies::Currency currency_;
};

// Overnight indices fix in arrears and quote simple rates; "OIS requires a
// simple overnight rate index" for any other rate index.
[[nodiscard]] utils::Result<const indices::RateIndexDetails*> overnight_index_details(
    const indices::MarketIndex& index);

}  // namespace jorvane::instruments
