#include "scripting/visitors/expectedcashflow.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace jorvane::scripting {

void add_expected_cashflows(std::vector<ExpectedCashflow>& lines, std::span<const RecordedPayment> payments,
                            currencies::Currency script_currency, double weight) {
  if (payments.empty()) return;
  // The first line of a date and currency, looked up rather than searched
  // for: a search per payment takes time in the square of the payments.
  std::map<std::pair<time::Date, currencies::Currency>, std::size_t> line_of;
  for (std::size_t i = 0; i < lines.size(); ++i) line_of.try_emplace({lines[i].date, lines[i].currency}, i);
  for (const RecordedPayment& p : payments) {
    const currencies::Currency currency = p.currency.value_or(script_currency);
    const auto [at, added] = line_of.try_emplace({p.date, currency}, lines.size());
    if (added) lines.push_back({p.date, currency, 0.0, 0.0});
    ExpectedCashflow& line = lines[at->second];
    line.amount += p.amount * weight;
    line.present_value += p.discounted_value * weight;
  }
}

void sort_expected_cashflows(std::vector<ExpectedCashflow>& lines) {
  std::ranges::stable_sort(lines, {}, &ExpectedCashflow::date);
}

}  // namespace jorvane::scripting
