// The extension base classes Instrument, Pricer and MarketDataProvider, and
// the Trade position: what the product classes and the context read of them.
#pragma once

#include <optional>
#include <string>

#include "core/side.hpp"
#include "instruments/fixedincome/bondpricinganchor.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "toolkit/py.hpp"
#include "tradecache.hpp"

namespace jorvane::py {

// The Instrument part of every product object; a product class declares
// `.base<InstrumentBase>()`.
struct InstrumentBase {
  std::string identifier;
};

// A Trade object's payload: the instrument is held, not copied.
struct Position {
  Ref instrument;
  time::Date trade_date;
  core::Side side = core::Side::LongReceive;
  std::optional<double> notional;
  std::optional<double> domestic_notional;
  std::optional<double> foreign_notional;
  double num_contracts = 1.0;
  std::optional<instruments::BondPricingAnchor> pricing_anchor;
  std::optional<time::Date> settlement_date;
  std::optional<time::DayCounter> spread_day_counter;
  TradeCache library_trade;  // of the cashflow rows

  int traverse(visitproc visit, void* arg) const;
  void clear();
};

}  // namespace jorvane::py
