// A market model for engine tests whose paths are known in closed form: a
// flat continuously compounded rate r (a tape input while the tape records),
// discount factors D(t, T) = exp(-r (T - t)) L and a numeraire
// N(t) = exp(r t) / K, with L and K mean-one lognormals of two independent
// normals drawn from (seed, path). So E[D(t, T) / N(t)] = exp(-r T) exactly,
// and on the reference date every answer is deterministic.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "ad/dual.hpp"
#include "core/marketdatahandling/marketmodel.hpp"
#include "core/marketdatahandling/requestlayout.hpp"
#include "time/date.hpp"

namespace jorvane::scripting::testing {

class ClosedFormPathModel : public core::marketdatahandling::MarketModel {
 public:
  struct Settings {
    time::Date reference;
    double rate = 0.03;
    double discount_vol = 0.2;   // of L
    double numeraire_vol = 0.1;  // of K
    std::size_t paths = 1000;
    unsigned seed = 42;
    bool carries_numeraire = true;  // false: responses leave the event's numeraire to the engine
    std::optional<std::size_t> failing_path{};  // generate_path of this index fails
    bool drops_a_date = false;                // one response list too few
    bool fails_resolving = false;
  };
  explicit ClosedFormPathModel(Settings settings);

  // The rate, an input of the tape when it was recording at construction.
  [[nodiscard]] const ad::Dual& rate() const { return rate_; }
  // Paths generated so far, pilot paths included.
  [[nodiscard]] const std::vector<std::size_t>& generated() const { return generated_; }

  [[nodiscard]] std::size_t n_paths() const override { return s_.paths; }
  [[nodiscard]] utils::Result<core::marketdatahandling::PathResponses> generate_path(std::size_t path) const override;
  void set_evaluation_dates(std::vector<time::Date> dates) override { layout_.set_evaluation_dates(std::move(dates)); }
  void set_requests(std::vector<core::marketdatahandling::SimulationRequest> requests) override {
    layout_.set_requests(std::move(requests));
  }
  void set_request_dates(std::vector<std::optional<time::Date>> dates) override {
    layout_.set_request_dates(std::move(dates));
  }
  [[nodiscard]] bool uses_compact_dated_requests() const override { return layout_.compact_dated(); }

  [[nodiscard]] utils::Result<core::marketdatahandling::SimulationResponse> resolve_request(
      time::Date date, const core::marketdatahandling::SimulationRequest& request) const override;
  [[nodiscard]] utils::Result<ad::Dual> resolve_discount_request(
      time::Date date, const core::marketdatahandling::DiscountRequest& request) const override;
  [[nodiscard]] utils::Result<ad::Dual> resolve_forward_rate_request(
      time::Date date, const core::marketdatahandling::ForwardRateRequest& request) const override;
  [[nodiscard]] utils::Result<ad::Dual> resolve_fx_request(
      time::Date date, const core::marketdatahandling::FxRequest& request) const override;
  [[nodiscard]] utils::Result<ad::Dual> resolve_spot_request(
      time::Date date, const core::marketdatahandling::SpotRequest& request) const override;
  [[nodiscard]] utils::Result<ad::Dual> resolve_path_dependent_request(
      time::Date date, const core::marketdatahandling::SimulationRequest& request) const override;

 private:
  struct Shocks {
    double discount = 0.0, numeraire = 0.0;  // the two normals; 0 on the reference date
  };
  [[nodiscard]] double years(time::Date d) const { return static_cast<double>(d - s_.reference) / 365.0; }
  [[nodiscard]] ad::Dual discount(double t, double maturity, const Shocks& z) const;
  [[nodiscard]] core::marketdatahandling::SimulationResponse answer(
      time::Date date, const core::marketdatahandling::SimulationRequest& request, const Shocks& z) const;

  Settings s_;
  ad::Dual rate_;
  core::marketdatahandling::RequestLayout layout_;
  mutable std::vector<std::size_t> generated_;
};

}  // namespace jorvane::scripting::testing
