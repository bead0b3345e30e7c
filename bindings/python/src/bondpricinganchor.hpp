// The BondPricingAnchor class: what a bond trade is anchored to.
#pragma once

#include "instruments/fixedincome/bondpricinganchor.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py {

// A BondPricingAnchor object or its dict form ({"CleanPrice": 99.5}), checked
// by the library: "invalid bond pricing anchor: ..." for another value, the
// library's text for a value it refuses.
[[nodiscard]] PyResult<instruments::BondPricingAnchor> extract_bond_pricing_anchor(PyObject* object);

// A new BondPricingAnchor object.
[[nodiscard]] PyResult<Ref> new_bond_pricing_anchor(instruments::BondPricingAnchor anchor);

}  // namespace jorvane::py
