// The builder of overnight-index swaps: from an index, a trade date, a tenor
// and a fixed rate under the index's default OIS conventions, it derives the
// spot, effective and maturity dates and generates both legs itself, placing
// every payment after the payment lag.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/side.hpp"
#include "indices/marketindex.hpp"
#include "instruments/rates/oisconventions.hpp"
#include "instruments/rates/overnightindexswap.hpp"
#include "time/date.hpp"
#include "time/period.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

class OisDateMemo;

// Plain numbers only. After construction: identifier "OIS", notional 1,
// spread 0, side LongReceive (of the fixed leg), effective and maturity dates
// derived, conventions those of the index.
class MakeOvernightIndexSwap {
 public:
  MakeOvernightIndexSwap(indices::MarketIndex market_index, time::Date trade_date, time::Period tenor,
                         double fixed_rate);

  JV_BUILDER_INPUT(MakeOvernightIndexSwap, identifier, std::string)
  JV_BUILDER_INPUT(MakeOvernightIndexSwap, conventions, OisConventions)
  JV_BUILDER_INPUT(MakeOvernightIndexSwap, market_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeOvernightIndexSwap, trade_date, time::Date)
  JV_BUILDER_INPUT(MakeOvernightIndexSwap, tenor, time::Period)
  JV_BUILDER_INPUT(MakeOvernightIndexSwap, fixed_rate, double)
  JV_BUILDER_INPUT(MakeOvernightIndexSwap, notional, double)
  JV_BUILDER_INPUT(MakeOvernightIndexSwap, spread, double)
  JV_BUILDER_INPUT(MakeOvernightIndexSwap, effective_date, time::Date)
  JV_BUILDER_INPUT(MakeOvernightIndexSwap, maturity_date, time::Date)
  JV_BUILDER_INPUT(MakeOvernightIndexSwap, side, core::Side)

  // Payment dates shared with the other swaps built on the same memo; the
  // memo outlives the build.
  MakeOvernightIndexSwap& with_date_memo(OisDateMemo& memo) & {
    date_memo_ = &memo;
    return *this;
  }
  [[nodiscard]] MakeOvernightIndexSwap with_date_memo(OisDateMemo& memo) && {
    return std::move(with_date_memo(memo));
  }

  [[nodiscard]] utils::Result<OvernightIndexSwap> build() &&;

 private:
  std::string identifier_ = "OIS";
  OisConventions conventions_;
  indices::MarketIndex market_index_;
  time::Date trade_date_;
  time::Period tenor_;
  double fixed_rate_;
  double notional_ = 1.0;
  double spread_ = 0.0;
  std::optional<time::Date> effective_date_;
  std::optional<time::Date> maturity_date_;
  core::Side side_ = core::Side::LongReceive;
  OisDateMemo* date_memo_ = nullptr;
};

}  // namespace jorvane::instruments
