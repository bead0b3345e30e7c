#include "scripting/visitors/expectedcashflow.hpp"

#include <algorithm>

namespace jorvane::scripting {

void add_expected_cashflows(std::vector<ExpectedCashflow>& lines, std::span<const RecordedPayment> payments,
                            currencies::Currency script_currency, double weight) {
  for (const RecordedPayment& p : payments) {
    const currencies::Currency currency = p.currency.value_or(script_currency);
    auto line = std::ranges::find_if(
        lines, [&](const ExpectedCashflow& l) { return l.date == p.date && l.currency == currency; });
    if (line == lines.end()) {
      lines.push_back({p.date, currency, 0.0, 0.0});
      line = lines.end() - 1;
    }
    line->amount += p.amount * weight;
    line->present_value += p.discounted_value * weight;
  }
}

void sort_expected_cashflows(std::vector<ExpectedCashflow>& lines) {
  std::ranges::stable_sort(lines, {}, &ExpectedCashflow::date);
}

}  // namespace jorvane::scripting
