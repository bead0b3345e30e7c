// The volatility-cube element: a cube built in Dual behind its interface, in
// a cell shared by every copy of the element.
#pragma once

#include "ad/dual.hpp"
#include "core/elements/sharedcell.hpp"
#include "core/pillars.hpp"
#include "volatility/types/volatilitycube.hpp"

namespace jorvane::core::elements {

class ADVolatilityCubeElement : public volatility::VolatilityCube<ad::Dual>, public Pillars<ad::Dual> {};

class VolatilityCubeElement : public Element<ADVolatilityCubeElement> {
 public:
  using Element::Element;

  [[nodiscard]] SharedCell<ADVolatilityCubeElement>::Ref cube() const { return borrow(); }
  [[nodiscard]] SharedCell<ADVolatilityCubeElement>::RefMut cube_mut() const { return borrow_mut(); }
};

}  // namespace jorvane::core::elements
