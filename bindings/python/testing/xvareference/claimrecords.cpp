/*
 * Turns contingent claims into JSON values so that two sets can be compared as text. A span of
 * claims becomes an array in the same order, and each claim becomes an object whose keys stand in
 * a fixed order. Enumerations, dates and other library types go through their record writers,
 * while strings and numbers are stored directly. Nothing here keeps state between calls.
 */
#include "claimrecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/record.hpp"

namespace jorvane::testing {

namespace {

using utils::json::Value;

template <class T>
Value written(const T& value) {
  return utils::record::Record<T>::write(value);
}

// The strategies the products with claims give carry their numbers; the
// others are named only.
Value strategy_record(const xva::ClaimEvaluationStrategy& strategy) {
  using namespace xva::strategy;
  // There is no catch-all lambda, so a strategy added to the variant needs its own case here. Of
  // the seven, two write their numbers and five write a bare string.
  return std::visit(
      xva::detail::Overloaded{
          [](const FixedAmount& s) { return object({{"FixedAmount", object({{"amount", s.amount}})}}); },
          [](const FloatingCoupon& s) {
            return object(
                {{"FloatingCoupon", object({{"spread", s.spread}, {"day_counter", written(s.day_counter)}})}});
          },
          [](const OptionCoupon&) { return Value("OptionCoupon"); },
          [](const OptionCashflow&) { return Value("OptionCashflow"); },
          [](const PathDependent&) { return Value("PathDependent"); },
          [](const Nested&) { return Value("Nested"); },
          [](const Scripted&) { return Value("Scripted"); },
      },
      strategy);
}

Value claim_record(const xva::ContingentClaim& claim) {
  // Both optional values start as a default Value and are replaced when the claim has one, so
  // their keys appear in every record.
  Value compounded;
  if (claim.compounded_fixing) {
    compounded = Value(utils::json::Array{claim.compounded_fixing->first, written(claim.compounded_fixing->second)});
  }
  Value response;
  if (claim.response_index) response = Value(static_cast<std::uint64_t>(*claim.response_index));
  return object({{"trade_id", claim.trade_id},
                 {"leg_id", claim.leg_id},
                 {"side", written(claim.side)},
                 {"payment_currency", written(claim.payment_currency)},
                 {"secondary_currency", written(claim.secondary_currency)},
                 {"payment_date", written(claim.payment_date)},
                 {"index", written(claim.index)},
                 {"notional", claim.notional},
                 {"fixing_date", written(claim.fixing_date)},
                 {"accrual_start", written(claim.accrual_start)},
                 {"accrual_end", written(claim.accrual_end)},
                 {"strategy", strategy_record(claim.evaluation_strategy)},
                 {"fixing", written(claim.fixing)},
                 {"compounded_fixing", compounded},
                 {"response_index", response}});
}

}  // namespace

// Members are taken by value so that keys and values can be moved out. Duplicate keys are not
// looked for.
Value object(std::vector<std::pair<std::string, Value>> members) {
  utils::json::Object out;
  out.reserve(members.size());
  for (auto& [key, value] : members) out.push_back({std::move(key), {}, std::move(value)});
  return Value(std::move(out));
}

Value claim_records(std::span<const xva::ContingentClaim> claims) {
  utils::json::Array out;
  out.reserve(claims.size());
  for (const xva::ContingentClaim& claim : claims) out.push_back(claim_record(claim));
  return Value(std::move(out));
}

}  // namespace jorvane::testing
