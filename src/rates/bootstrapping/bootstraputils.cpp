/*
 * Sorts the configured curves so that each can be solved after the ones it reads, and turns plain
 * values into differentiable inputs. The sort first collects and validates the dependencies of
 * each configuration, then releases curves as their prerequisites are placed. A curve that is
 * needed but not configured, or a cycle, gives an error in place of an order.
 */
#include "rates/bootstrapping/bootstraputils.hpp"

#include <deque>
#include <unordered_set>

#include <fmt/format.h>

namespace jorvane::rates::bootstrapping {

using indices::MarketIndex;
using utils::JVError;
using utils::Result;

Result<std::vector<MarketIndex>> dependency_order(
    const std::unordered_map<MarketIndex, CurveConfiguration>& configurations, const BootstrapDiscountPolicy& policy) {
  std::unordered_map<MarketIndex, std::unordered_set<MarketIndex>> depends_on;
  for (const auto& [index, configuration] : configurations) {
    auto dependencies = configuration.dependencies(policy);
    if (!dependencies) return std::unexpected(std::move(dependencies).error());
    std::unordered_set<MarketIndex>& set = *dependencies;
    // A curve may name itself as its discount curve. Left in, that entry would keep its count
    // above zero for good and be reported as a cycle.
    set.erase(index);
    for (const MarketIndex& needed : set) {
      if (!configurations.contains(needed)) {
        std::string message = fmt::format(
            "Curve {0} requires {1} for discounting but no curve configuration was provided for it. Add market data "
            "(pillars) and configuration for {1}.",
            index, needed);
        // A collateral curve is asked for when no CSA policy names the currency's own discount curve.
        if (const auto collateral = needed.collateral_currencies()) {
          message += fmt::format(
              " For a {0} book the usual fix is a CSA discount policy instead: "
              "csa_policy=SingleCurveCSADiscountPolicy(\"{0}\", <{0} overnight index>).",
              collateral->first);
        }
        return std::unexpected(JVError::not_found(std::move(message)));
      }
    }
    depends_on.emplace(index, std::move(set));
  }

  std::unordered_map<MarketIndex, std::size_t> in_degree;
  std::unordered_map<MarketIndex, std::vector<MarketIndex>> dependents;
  for (const auto& [index, set] : depends_on) {
    // The count is the number of distinct curves still to be placed before this one; dependents
    // holds the same edges reversed.
    in_degree[index] = set.size();
    for (const MarketIndex& needed : set) dependents[needed].push_back(index);
  }
  std::deque<MarketIndex> queue;
  // Curves free at the same time follow the hash map's iteration order, so their relative position
  // is not fixed.
  for (const auto& [index, degree] : in_degree) {
    if (degree == 0) queue.push_back(index);
  }
  std::vector<MarketIndex> order;
  order.reserve(configurations.size());
  while (!queue.empty()) {
    MarketIndex index = std::move(queue.front());
    queue.pop_front();
    if (const auto it = dependents.find(index); it != dependents.end()) {
      for (const MarketIndex& dependent : it->second) {
        std::size_t& degree = in_degree[dependent];
        // Tested before the decrement, so a curve is queued when its last prerequisite is placed.
        // With two prerequisites the count goes 2 to 1 without queueing, then 1 to 0 with it.
        if (degree <= 1) queue.push_back(dependent);
        if (degree > 0) --degree;
      }
    }
    // Moved only now, because the lookup above still needs the index.
    order.push_back(std::move(index));
  }
  // Curves on a cycle, and those that depend on one, never reach a count of zero and are missing
  // from the order.
  if (order.size() < configurations.size()) {
    return std::unexpected(JVError::invalid_value("Circular dependency detected among curve specifications"));
  }
  return order;
}

std::vector<ad::Dual> bootstrap_next_curve_leaves(const std::vector<double>& values) {
  std::vector<ad::Dual> out;
  out.reserve(values.size());
  // Dual(double) is a fresh input while the tape records, a constant otherwise.
  for (double v : values) out.emplace_back(v);
  return out;
}

}  // namespace jorvane::rates::bootstrapping
