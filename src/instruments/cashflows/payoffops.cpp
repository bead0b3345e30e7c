#include "instruments/cashflows/payoffops.hpp"

#include <type_traits>

#include "ad/scalar.hpp"

namespace jorvane::instruments {

PayoffOps::PayoffOps(const PayoffOps& other)
    : tag_(other.tag_),
      value_(other.value_),
      left_(other.left_ ? std::make_unique<PayoffOps>(*other.left_) : nullptr),
      right_(other.right_ ? std::make_unique<PayoffOps>(*other.right_) : nullptr) {}

PayoffOps& PayoffOps::operator=(const PayoffOps& other) {
  if (this != &other) *this = PayoffOps(other);
  return *this;
}

template <ad::Scalar T>
utils::Result<T> PayoffOps::eval(const T& x) const {
  switch (tag_) {
    case Tag::Const: return T(value_);
    case Tag::Rate: return x;
    default: break;
  }
  if (!left_ || !right_) utils::abandon("payoff node without operands");
  const T l = JV_TRY(left_->eval(x));
  const T r = JV_TRY(right_->eval(x));
  switch (tag_) {
    case Tag::Max:
      if constexpr (std::is_same_v<T, double>) return l >= r ? l : r;
      else return ad::Dual::max(l, r);
    case Tag::Min:
      if constexpr (std::is_same_v<T, double>) return l <= r ? l : r;
      else return ad::Dual::min(l, r);
    case Tag::Mul: return T(l * r);
    case Tag::Add: return T(l + r);
    case Tag::Sub: return T(l - r);
    default: break;
  }
  return x;
}

#define JV_INSTANCES(S) template utils::Result<S> PayoffOps::eval<S>(const S&) const;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
