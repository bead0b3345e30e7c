// The LGM dynamics of one simulated curve as a run resolved them from its
// pricing context: a piecewise-constant sigma schedule, fixed or calibrated,
// or a driver curve whose dynamics the curve inherits. Plain numbers; each
// market model built from them turns them into numbers of its own tape.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "indices/marketindex.hpp"
#include "models/lgm/labelledinputs.hpp"

namespace jorvane::models::lgm {

// One quote a calibration reads its market volatilities from: a pillar of
// the calibration's surface or cube, a sensitivity input of the sigmas.
struct VolPillar {
  std::string label;  // the quote's identifier
  double market_vol = 0.0;
};

struct LgmResolvedParams {
  std::vector<std::pair<double, double>> sigma_schedule;  // (start time in years, sigma), first time 0
  // Present only for calibrated curves: the quotes the calibration reads.
  std::optional<std::vector<VolPillar>> vol_pillars;
  // Row i: d sigma_i / d vol pillar q, the other quotes and the curve held:
  // the calibration's d sigma / d market vol times d market vol / d quote.
  std::vector<std::vector<double>> dsigma_dquote;
  // Row i: d sigma_i / d node factor c of the calibration curve, the quotes
  // held; empty when the calibration gave none.
  std::vector<std::vector<double>> dsigma_dnode;
  std::optional<indices::MarketIndex> driver;
  double lambda = 0.0;

  // The schedule in sensitivity numbers on the thread's tape. Without vol
  // pillars each sigma is a fresh leaf. With them each quote q becomes a
  // leaf labelled by its identifier and sigma_i = sigma_i + sum_q
  // dsigma_dquote_iq (q - q) + sum_c G_ic (f_c - f_c), `node_factors` being
  // the calibration curve's node factors on this tape, so that the sigmas
  // move as a recalibration would move them with the quotes and the curve.
  [[nodiscard]] std::vector<std::pair<double, ad::Dual>> dualfwd_schedule(LabelledInputs& inputs,
                                                                          std::span<const ad::Dual> node_factors) const;
  // The schedule as constants: no sensitivity flows to the sigmas.
  [[nodiscard]] std::vector<std::pair<double, ad::Dual>> constant_schedule() const;
};

}  // namespace jorvane::models::lgm
