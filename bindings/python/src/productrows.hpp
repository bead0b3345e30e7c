// One row per built-in product class: the class it matches (a Python
// subclass included), its native valuation road and, for the classes a
// netting set takes, its XVA claims hook. The evaluate road and NettingSet
// walk the same rows, so a product is added, or given claims, by its row.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/pricing/evaluationresults.hpp"
#include "core/requestkind.hpp"
#include "time/date.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/py.hpp"
#include "xva/claims/contingentclaim.hpp"

namespace jorvane::py {

struct ContextState;
struct Position;

using Claims = std::vector<xva::ContingentClaim>;

// What a product's terms tell of its claims before they are prepared.
struct ClaimsBound {
  std::uint64_t claims = 0;  // at least as many as it has
  time::Date maturity;
};

struct ProductRow {
  ClassDecl* const* decl;  // the product class's declaration slot, filled at load
  bool (*matches)(PyObject* instrument);
  PyResult<core::EvaluationResults> (*evaluate)(PyObject* instrument, const Position& trade,
                                                std::span<const core::Request> requests, const ContextState& context);
  // Null for a product no netting set takes.
  PyResult<Claims> (*claims)(PyObject* instrument, const Position& trade) = nullptr;
  // With it, at least as many claims as it gives, from the terms alone.
  PyResult<ClaimsBound> (*most_claims)(PyObject* instrument) = nullptr;

  std::string_view name() const { return (*decl)->name(); }
};

// Match order: the first class the instrument is an instance of wins.
[[nodiscard]] std::span<const ProductRow> product_rows();

// The first row whose class the instrument is an instance of, else null.
[[nodiscard]] const ProductRow* product_row(PyObject* instrument);

}  // namespace jorvane::py
