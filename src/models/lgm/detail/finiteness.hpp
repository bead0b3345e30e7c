// Whether a number the LGM paths hand on is one, and so are the partials of
// its tape node: a value that overflowed, or one whose sensitivity did, must
// fail the path rather than reach a mean or a sweep.
#pragma once

#include <cmath>
#include <cstdint>

#include "ad/dual.hpp"

namespace jorvane::models::lgm::detail {

enum class Finiteness : std::uint8_t { Finite, Value, Sensitivity };

inline bool finite_parts(const ad::Fwd2& v) {
  return std::isfinite(v.value.value) && std::isfinite(v.value.derivative) && std::isfinite(v.derivative.value) &&
         std::isfinite(v.derivative.derivative);
}

inline Finiteness finiteness(double x) { return std::isfinite(x) ? Finiteness::Finite : Finiteness::Value; }

inline Finiteness finiteness(const ad::Dual& x) {
  if (!finite_parts(x.fwd())) return Finiteness::Value;
  if (const ad::Dual::Node* node = x.node()) {
    for (std::uint32_t i = 0; i < node->parent_count(); ++i) {
      if (!finite_parts(node->partial(i))) return Finiteness::Sensitivity;
    }
  }
  return Finiteness::Finite;
}

// "is not finite" or "has a sensitivity that is not finite".
inline const char* finiteness_text(Finiteness f) {
  return f == Finiteness::Value ? "is not finite" : "has a sensitivity that is not finite";
}

}  // namespace jorvane::models::lgm::detail
