/*
 * Copies a Dual discount curve into an independent one in plain doubles.
 */
#include "rates/yieldtermstructure/curveelement.hpp"

#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace jorvane::core::elements {

utils::Result<rates::DiscountTermStructure<double>> DiscountCurveElement::to_f64_term_structure(
    time::DayCounter day_counter) const {
  std::vector<time::Date> dates;
  std::vector<double> factors;
  {
    // The inner block ends the borrow of the shared cell once the nodes are copied, before the new
    // curve is built.
    const auto curve = this->curve();
    for (const auto& [date, factor] : curve->nodes()) {
      dates.push_back(date);
      factors.push_back(factor.value());
    }
  }
  return rates::DiscountTermStructure<double>::create(std::move(dates), std::move(factors), day_counter,
                                                      math::Interpolator::LogLinear, true);
}

}  // namespace jorvane::core::elements
