#include "core/marketdatahandling/requestlayout.hpp"

#include <utility>

namespace jorvane::core::marketdatahandling {

void RequestLayout::set_evaluation_dates(std::vector<time::Date> dates) {
  dates_ = std::move(dates);
  rebuild();
}

void RequestLayout::set_requests(std::vector<SimulationRequest> requests) {
  requests_ = std::move(requests);
  request_dates_.assign(requests_.size(), std::nullopt);
  compact_ = false;
  rebuild();
}

void RequestLayout::set_request_dates(std::vector<std::optional<time::Date>> dates) {
  if (dates.size() != requests_.size()) return;
  request_dates_ = std::move(dates);
  compact_ = true;
  rebuild();
}

void RequestLayout::rebuild() {
  layout_.assign(dates_.size(), {});
  for (std::size_t d = 0; d < dates_.size(); ++d) {
    std::vector<std::size_t>& on_date = layout_[d];
    for (std::size_t i = 0; i < requests_.size(); ++i) {
      if (!compact_ || !request_dates_[i] || *request_dates_[i] == dates_[d]) on_date.push_back(i);
    }
  }
}

}  // namespace jorvane::core::marketdatahandling
