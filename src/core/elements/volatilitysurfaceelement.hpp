// The volatility-surface element: a surface built in Dual behind its
// interface, in a cell shared by every copy of the element.
#pragma once

#include "ad/dual.hpp"
#include "core/elements/sharedcell.hpp"
#include "core/pillars.hpp"
#include "volatility/types/volatilitysurface.hpp"

namespace jorvane::core::elements {

class ADVolatilitySurfaceElement : public volatility::VolatilitySurface<ad::Dual>, public Pillars<ad::Dual> {};

class VolatilitySurfaceElement : public Element<ADVolatilitySurfaceElement> {
 public:
  using Element::Element;

  [[nodiscard]] SharedCell<ADVolatilitySurfaceElement>::Ref surface() const { return borrow(); }
  [[nodiscard]] SharedCell<ADVolatilitySurfaceElement>::RefMut surface_mut() const { return borrow_mut(); }
};

}  // namespace jorvane::core::elements
