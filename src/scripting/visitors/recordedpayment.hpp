// One payment met while an evaluator records payments, for the expected
// cashflow report.
#pragma once

#include <optional>

#include "currencies/currency.hpp"
#include "time/date.hpp"

namespace jorvane::scripting {

struct RecordedPayment {
  double amount = 0.0;  // the amount paid, in the payment's currency
  time::Date date;
  std::optional<currencies::Currency> currency;  // absent: the script's currency
  double discounted_value = 0.0;                  // after discount, conversion and numeraire
};

}  // namespace jorvane::scripting
