// The Monte Carlo mean of a script's payments, per payment date and currency.
#pragma once

#include <span>
#include <vector>

#include "currencies/currency.hpp"
#include "scripting/visitors/recordedpayment.hpp"
#include "time/date.hpp"

namespace jorvane::scripting {

struct ExpectedCashflow {
  time::Date date;
  currencies::Currency currency;  // the script's currency when the payment names none
  double amount = 0.0;            // mean amount paid, in `currency`
  double present_value = 0.0;     // mean discounted value, in the script's currency
};

// Adds each payment, times `weight` (1 / the number of paths), into the line
// of its date and currency, appending a line for a new pair.
void add_expected_cashflows(std::vector<ExpectedCashflow>& lines, std::span<const RecordedPayment> payments,
                            currencies::Currency script_currency, double weight);

// By date; lines of one date keep the order their first payments came in.
void sort_expected_cashflows(std::vector<ExpectedCashflow>& lines);

}  // namespace jorvane::scripting
