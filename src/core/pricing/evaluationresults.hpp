// The result of one valuation: one optional number per scalar request, the
// pillar sensitivities and the projected cashflows, under the trade's
// identifier and the evaluation date.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "currencies/currency.hpp"
#include "time/date.hpp"

namespace jorvane::core {

// Pillar labels with one exposure each: the derivative of the value by the
// labelled quote with every curve, credit curve and calibration built from
// it rebuilt. Nothing ties the two lengths together; readers take the pairs
// up to the shorter list.
struct SensitivityMap {
  std::vector<std::string> instrument_keys;
  std::vector<double> exposure;

  [[nodiscard]] SensitivityMap with_instrument_keys(std::span<const std::string> keys) &&;
  [[nodiscard]] SensitivityMap with_exposure(std::span<const double> values) &&;
  // Each label once, in order of first appearance, with the sum of its
  // exposures in input order starting from 0.
  [[nodiscard]] SensitivityMap aggregate() &&;

  friend bool operator==(const SensitivityMap&, const SensitivityMap&) = default;
};

// The projected cashflows by column, one row per cashflow; rows are only appended.
struct CashflowsTable {
  std::vector<time::Date> payment_date;
  std::vector<std::string> type;
  std::vector<double> amount;
  std::vector<std::optional<double>> fixing;
  std::vector<double> accrual_period;
  std::vector<currencies::Currency> currency;
  std::vector<std::optional<double>> floorlet_strike;
  std::vector<std::optional<double>> caplet_strike;
  std::vector<std::uint32_t> leg_index;

  void add_cashflow(time::Date payment_date, std::string type, double amount, std::optional<double> fixing,
                    double accrual_period, currencies::Currency currency, std::optional<double> floorlet_strike,
                    std::optional<double> caplet_strike, std::uint32_t leg_index);
  [[nodiscard]] std::size_t size() const { return payment_date.size(); }

  friend bool operator==(const CashflowsTable&, const CashflowsTable&) = default;
};

struct EvaluationResults {
  std::optional<double> price;
  std::optional<double> yield_to_maturity;
  std::optional<double> modified_duration;
  std::optional<double> z_spread;
  std::optional<double> oas;
  std::optional<double> fair_rate;
  std::string identifier;
  std::optional<SensitivityMap> sensitivities;
  std::optional<CashflowsTable> cashflows;
  time::Date evaluation_date;

  // A result holding only the identifier and the date.
  [[nodiscard]] static EvaluationResults open(std::string identifier, time::Date evaluation_date);
  [[nodiscard]] EvaluationResults with_sensitivities(SensitivityMap map) &&;
  [[nodiscard]] EvaluationResults with_cashflows(CashflowsTable table) &&;
};

}  // namespace jorvane::core
