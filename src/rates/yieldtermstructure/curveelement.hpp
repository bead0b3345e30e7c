// Curve elements: a discount, credit or dividend curve built in Dual, held
// behind its interface in a cell that every copy of the element shares.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "ad/scalar.hpp"
#include "core/elements/sharedcell.hpp"
#include "core/pillars.hpp"
#include "indices/marketindex.hpp"
#include "rates/interestratestermstructure.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates {
template <ad::Scalar T>
class DiscountTermStructure;
}

namespace jorvane::core::elements {

// The differentiable curve as an element holds it.
class ADCurveElement : public rates::InterestRatesTermStructure<ad::Dual>, public Pillars<ad::Dual> {
 public:
  // Row k: the sensitivities of discount factor k + 1 to each pillar value.
  [[nodiscard]] virtual std::optional<std::span<const std::vector<double>>> ift_sensitivities() const = 0;
};

// The three curve elements differ only in what their curve means.
template <class Tag>
class CurveElement : public Element<ADCurveElement> {
 public:
  using Element::Element;

  [[nodiscard]] SharedCell<ADCurveElement>::Ref curve() const { return borrow(); }
  [[nodiscard]] SharedCell<ADCurveElement>::RefMut curve_mut() const { return borrow_mut(); }
};

struct DiscountCurveTag {};
struct CreditCurveTag {};
struct DividendCurveTag {};

class DiscountCurveElement : public CurveElement<DiscountCurveTag> {
 public:
  using CurveElement::CurveElement;

  // The curve in plain doubles: its node dates and factor values, log-linear
  // with extrapolation; labels, pillar values and sensitivities stay behind.
  [[nodiscard]] utils::Result<rates::DiscountTermStructure<double>> to_f64_term_structure(
      time::DayCounter day_counter) const;
};

using CreditCurveElement = CurveElement<CreditCurveTag>;
using DividendCurveElement = CurveElement<DividendCurveTag>;

}  // namespace jorvane::core::elements
