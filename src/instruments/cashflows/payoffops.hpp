// Payoff trees of capped and floored coupons: the paid rate as a small
// expression in the underlying rate. Each node owns its children alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ad/scalar.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// A piecewise linear payoff as a line and calls: g(r) = value + slope (r -
// rate) + the sum of c (r - k)^+ over its calls (k, c), c the change of
// slope at k.
struct CallStrip {
  double rate = 0.0;
  double value = 0.0;
  double slope = 0.0;
  std::vector<std::pair<double, double>> calls;
};

class PayoffOps {
 public:
  enum class Tag : std::uint8_t { Max = 0, Min = 1, Mul = 2, Add = 3, Sub = 4, Const = 5, Rate = 6 };

  [[nodiscard]] static PayoffOps max(PayoffOps left, PayoffOps right) { return {Tag::Max, std::move(left), std::move(right)}; }
  [[nodiscard]] static PayoffOps min(PayoffOps left, PayoffOps right) { return {Tag::Min, std::move(left), std::move(right)}; }
  [[nodiscard]] static PayoffOps mul(PayoffOps left, PayoffOps right) { return {Tag::Mul, std::move(left), std::move(right)}; }
  [[nodiscard]] static PayoffOps add(PayoffOps left, PayoffOps right) { return {Tag::Add, std::move(left), std::move(right)}; }
  [[nodiscard]] static PayoffOps sub(PayoffOps left, PayoffOps right) { return {Tag::Sub, std::move(left), std::move(right)}; }
  [[nodiscard]] static PayoffOps constant(double value) { return PayoffOps(Tag::Const, value); }
  [[nodiscard]] static PayoffOps rate() { return PayoffOps(Tag::Rate, 0.0); }

  // Deep copies.
  PayoffOps(const PayoffOps& other);
  PayoffOps& operator=(const PayoffOps& other);
  PayoffOps(PayoffOps&&) noexcept = default;
  PayoffOps& operator=(PayoffOps&&) noexcept = default;
  ~PayoffOps() = default;

  [[nodiscard]] Tag tag() const { return tag_; }
  [[nodiscard]] bool has_children() const { return left_ != nullptr; }
  // Children of the two-operand nodes; null for Const and Rate.
  [[nodiscard]] const PayoffOps* left() const { return left_.get(); }
  [[nodiscard]] const PayoffOps* right() const { return right_.get(); }
  // The constant of a Const node.
  [[nodiscard]] double constant_value() const { return value_; }

  // The tree's value at the underlying rate x; a tie of Max or Min takes the left value.
  template <ad::Scalar T>
  [[nodiscard]] utils::Result<T> eval(const T& x) const;

  // The rates at which the tree's slope may change, ascending: where a Max
  // or a Min turns from one side to the other. Between them the tree is
  // linear in the rate. None where it is not piecewise linear (a product of
  // two parts that read the rate) or fails to evaluate.
  [[nodiscard]] std::optional<std::vector<double>> kinks() const;
  // The tree as a line and calls at its kinks; none where it has no kinks()
  // or fails to evaluate.
  [[nodiscard]] std::optional<CallStrip> call_strip() const;
  // Whether the tree reads the rate.
  [[nodiscard]] bool reads_rate() const;

 private:
  PayoffOps(Tag tag, double value) : tag_(tag), value_(value) {}
  PayoffOps(Tag tag, PayoffOps left, PayoffOps right)
      : tag_(tag),
        left_(std::make_unique<PayoffOps>(std::move(left))),
        right_(std::make_unique<PayoffOps>(std::move(right))) {}

  Tag tag_;
  double value_ = 0.0;
  std::unique_ptr<PayoffOps> left_;
  std::unique_ptr<PayoffOps> right_;
};

#define JV_INSTANCES(S) extern template utils::Result<S> PayoffOps::eval<S>(const S&) const;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
