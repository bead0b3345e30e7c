/*
 * Supplies the conventions of a rate index by looking up its kind in a table of pointers to
 * constant objects, one for each rate kind. The kind's number is the position in by_kind, so the
 * table must keep the order of the enumeration. Swapping two entries would still compile but give
 * one index the conventions of another, and leaving one out would put a null pointer at the end.
 */
#include "indices/rateindex.hpp"

#include <array>
#include <cstddef>

#include "indices/rateindices/aonia.hpp"
#include "indices/rateindices/corra.hpp"
#include "indices/rateindices/estr.hpp"
#include "indices/rateindices/euribor.hpp"
#include "indices/rateindices/icp.hpp"
#include "indices/rateindices/nowa.hpp"
#include "indices/rateindices/nzonia.hpp"
#include "indices/rateindices/saron.hpp"
#include "indices/rateindices/sofr.hpp"
#include "indices/rateindices/sonia.hpp"
#include "indices/rateindices/swestr.hpp"
#include "indices/rateindices/tibor.hpp"
#include "indices/rateindices/tonar.hpp"

namespace jorvane::indices {
namespace {

// Stateless and immutable, so one instance of each serves every caller and thread.
const SOFRIndex sofr;
const SOFRCompoundedIndex sofr_compounded;
const TermSOFR1mIndex term_sofr_1m;
const TermSOFR3mIndex term_sofr_3m;
const TermSOFR6mIndex term_sofr_6m;
const TermSOFR12mIndex term_sofr_12m;
const ESTRIndex estr;
const Euribor1mIndex euribor_1m;
const Euribor3mIndex euribor_3m;
const Euribor6mIndex euribor_6m;
const Euribor12mIndex euribor_12m;
const SONIAIndex sonia;
const TONARIndex tonar;
const Tibor3mIndex tibor_3m;
const Tibor6mIndex tibor_6m;
const SARONIndex saron;
const CORRAIndex corra;
const AONIAIndex aonia;
const NZONIAIndex nzonia;
const NOWAIndex nowa;
const SWESTRIndex swestr;
const ICPIndex icp;

// In variant order.
const std::array<const RateIndexDetails*, MarketIndex::rate_index_count> by_kind{
    &sofr,      &sofr_compounded, &term_sofr_1m, &term_sofr_3m, &term_sofr_6m, &term_sofr_12m,
    &estr,      &euribor_1m,      &euribor_3m,   &euribor_6m,   &euribor_12m,  &sonia,
    &tonar,     &tibor_3m,        &tibor_6m,     &saron,        &corra,        &aonia,
    &nzonia,    &nowa,            &swestr,       &icp,
};

}  // namespace

utils::Result<const RateIndexDetails*> MarketIndex::rate_index_details() const {
  const auto i = static_cast<std::size_t>(kind_);
  // The rate kinds are numbered 0 to 21, so VIX at 22 is the first to be refused.
  if (i >= by_kind.size()) return std::unexpected(utils::JVError::invalid_value("Index is not rate index"));
  // The pointer refers to an object of this file that lives until the program ends; callers do not
  // own it and must not delete it.
  return by_kind[i];
}

}  // namespace jorvane::indices
