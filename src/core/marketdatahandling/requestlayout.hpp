// What a market model keeps of its callers' configuration: the evaluation
// dates, the requests, their request dates and, per evaluation date, the
// requests answered on it. Rebuilt only when one of them changes, so that a
// path's responses are laid out from it in one pass per date. It takes room
// in proportion to the requests, not to requests times dates: the full form
// is one list for every date, and dates that repeat share theirs.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/marketdatahandling/simulationrequest.hpp"
#include "time/date.hpp"

namespace jorvane::core::marketdatahandling {

class RequestLayout {
 public:
  void set_evaluation_dates(std::vector<time::Date> dates);
  // Resets every request date to none and clears the compact-dated flag.
  void set_requests(std::vector<SimulationRequest> requests);
  // The same with a list that others may share, which is not copied.
  void set_requests(std::shared_ptr<const std::vector<SimulationRequest>> requests);
  // Sets the request dates and the compact-dated flag when there is one date
  // per request; a list of another length changes nothing.
  void set_request_dates(std::vector<std::optional<time::Date>> dates);

  [[nodiscard]] std::span<const time::Date> evaluation_dates() const { return dates_; }
  [[nodiscard]] std::span<const SimulationRequest> requests() const { return *requests_; }
  [[nodiscard]] const std::shared_ptr<const std::vector<SimulationRequest>>& shared_requests() const {
    return requests_;
  }
  [[nodiscard]] std::span<const std::optional<time::Date>> request_dates() const { return request_dates_; }
  [[nodiscard]] bool compact_dated() const { return compact_; }
  // The requests answered on evaluation date `date_index`, ascending: all of
  // them, or in the compact-dated form those dated none or that day.
  [[nodiscard]] std::span<const std::size_t> layout(std::size_t date_index) const {
    return compact_ ? lists_[list_of_date_[date_index]] : all_;
  }

 private:
  void rebuild();

  std::vector<time::Date> dates_;
  std::shared_ptr<const std::vector<SimulationRequest>> requests_ =
      std::make_shared<const std::vector<SimulationRequest>>();
  std::vector<std::optional<time::Date>> request_dates_;
  bool compact_ = false;
  std::vector<std::size_t> all_;                  // 0 .. requests - 1, the full form
  std::vector<std::vector<std::size_t>> lists_;   // compact: one per distinct date
  std::vector<std::size_t> list_of_date_;         // compact: each date's list
};

}  // namespace jorvane::core::marketdatahandling
