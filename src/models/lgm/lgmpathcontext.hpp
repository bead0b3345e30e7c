// One path of the LGM market model: a read-only view of the model for the
// duration of one path, which draws the factors over the time grid and
// answers each date's requests.
#pragma once

#include <cstdint>
#include <vector>

#include "ad/scalar.hpp"
#include "core/marketdatahandling/marketmodel.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::lgm {

class LgmPathContext {
 public:
  explicit LgmPathContext(const LgmMarketModel& model) : model_(&model) {}

  // The path of one Sobol sample, block and sign (+1 or -1 for the
  // antithetic draw) into `result`, whose rows keep their storage; the first
  // error leaves it partly written. `result` is empty or holds an earlier
  // path of this model: a row of its date's length keeps the answers of the
  // requests expired there, which every path leaves empty. In sensitivity
  // numbers, or in plain numbers: the values of the same answers.
  [[nodiscard]] utils::Result<void> generate_path(std::uint32_t sample, std::uint64_t block, double sign,
                                                  core::marketdatahandling::PathResponses& result) const;
  [[nodiscard]] utils::Result<void> generate_path(std::uint32_t sample, std::uint64_t block, double sign,
                                                  core::marketdatahandling::PlainPathResponses& result) const;
  // The same path date by date: on each date only the requests `requests`
  // lists for it, in that order, answered into `answers` (its storage kept)
  // and handed to `visit` before the next date is drawn. For a model whose
  // requests ask no spot, which a path knows only once every date is drawn.
  [[nodiscard]] utils::Result<void> visit_path(std::uint32_t sample, std::uint64_t block, double sign,
                                               const core::marketdatahandling::DateRequests& requests,
                                               std::vector<core::marketdatahandling::SimulationResponse>& answers,
                                               core::marketdatahandling::DateAnswers visit) const;
  [[nodiscard]] utils::Result<void> visit_path(std::uint32_t sample, std::uint64_t block, double sign,
                                               const core::marketdatahandling::DateRequests& requests,
                                               std::vector<core::marketdatahandling::PlainResponse>& answers,
                                               core::marketdatahandling::PlainDateAnswers visit) const;
  // The same into a fresh list.
  [[nodiscard]] utils::Result<core::marketdatahandling::PathResponses> generate_path(std::uint32_t sample,
                                                                                     std::uint64_t block,
                                                                                     double sign) const;

 private:
  template <ad::Scalar S>
  class Path;
  // Where a path goes, its answers in R: whole rows, or each date's listed
  // answers to a visitor.
  template <class R>
  struct Target {
    core::marketdatahandling::PathResponsesOf<R>* rows = nullptr;
    const core::marketdatahandling::DateRequests* requests = nullptr;
    std::vector<core::marketdatahandling::SimulationResponseOf<R>>* answers = nullptr;
    const core::marketdatahandling::DateAnswersOf<R>* visit = nullptr;
  };

  template <class R>
  [[nodiscard]] utils::Result<void> generate(std::uint32_t sample, std::uint64_t block, double sign,
                                             const Target<R>& target) const;
  template <class R>
  [[nodiscard]] utils::Result<void> visit_listed(
      std::uint32_t sample, std::uint64_t block, double sign, const core::marketdatahandling::DateRequests& requests,
      std::vector<core::marketdatahandling::SimulationResponseOf<R>>& answers,
      const core::marketdatahandling::DateAnswersOf<R>& visit) const;

  // The path in S on the rate models' grids in S, reading the numbers of
  // `layout` where the model keeps them (always in plain numbers), else
  // working them out.
  template <ad::Scalar S, class R>
  [[nodiscard]] utils::Result<void> draw(const std::vector<LgmMarketModel::RateGridOf<S>>& grids,
                                         const LgmMarketModel::LayoutOf<S>* layout, std::uint32_t sample,
                                         std::uint64_t block, double sign, const Target<R>& target) const;

  const LgmMarketModel* model_;
};

}  // namespace jorvane::models::lgm
