// What the XVA classes share: the payloads of the netting set and of the
// result, and the run the pricing context offers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/args.hpp"
#include "toolkit/py.hpp"
#include "xva/csa/csaterms.hpp"
#include "xva/engine/xvaengineconfig.hpp"
#include "xva/exposure/exposureresult.hpp"
#include "xva/exposure/workingset.hpp"
#include "xva/nettingset.hpp"

namespace jorvane::py {

struct ContextState;

// A NettingSet object's payload: the Trade objects are held, not copied, so
// their claims are derived afresh at every run.
struct NettingSetTrades {
  std::string name;
  std::vector<Ref> trades;
  xva::CsaTerms csa;

  // The library netting set of all the trades' claims, in trade order, under
  // the terms; room for `most_claims` made first when given.
  [[nodiscard]] PyResult<xva::NettingSet> build(std::uint64_t most_claims = 0) const;
  // The set as its trades tell it, before any claim is prepared.
  [[nodiscard]] PyResult<xva::BookSet> sized() const;

  int traverse(visitproc visit, void* arg) const;
  void clear();
};

struct ExposureProfileData {
  std::string netting_set;
  std::vector<std::string> dates;
  std::vector<double> epe;
  std::vector<double> ene;
  std::vector<double> ee;
  // The discounted profile the figures sum.
  std::vector<double> discounted_epe;
  std::vector<double> discounted_ene;
  std::vector<double> discounted_ee;
};

struct XvaResultData {
  std::vector<xva::XvaValue> xva_values;
  std::vector<std::pair<std::string, double>> sensitivities;  // labels ascending by bytes
  std::vector<ExposureProfileData> exposures;

  [[nodiscard]] static XvaResultData from_jv(const xva::ExposureResult& result);
};

// context.run_xva(config, netting_sets).
[[nodiscard]] PyResult<Ref> run_xva(const ContextState& context, const Args& args);
// The same run without its sensitivities (for tests that need many runs).
[[nodiscard]] PyResult<Ref> run_xva_values(const ContextState& context, const Args& args);
// The working set of each set such a run simulates on the process pool, as
// the run sizes it (for the tests and benchmarks of the estimate).
[[nodiscard]] PyResult<std::vector<std::pair<std::string, xva::XvaWorkingSet>>> xva_working_sets(
    const ContextState& context, const Args& args, bool sensitivities);

}  // namespace jorvane::py
