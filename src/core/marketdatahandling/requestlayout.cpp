/*
 * Works out which requests are answered on each evaluation date. Each setter that takes effect
 * rebuilds the index lists at once, so a later lookup by date only reads. New requests drop the
 * request dates, so those must be set after the requests; evaluation dates can be set before or
 * after either.
 */
#include "core/marketdatahandling/requestlayout.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <numeric>
#include <utility>

namespace jorvane::core::marketdatahandling {

void RequestLayout::set_evaluation_dates(std::vector<time::Date> dates) {
  dates_ = std::move(dates);
  rebuild();
}

void RequestLayout::set_requests(std::vector<SimulationRequest> requests) {
  set_requests(std::make_shared<const std::vector<SimulationRequest>>(std::move(requests)));
}

void RequestLayout::set_requests(std::shared_ptr<const std::vector<SimulationRequest>> requests) {
  // A null list becomes an empty one, because the pointer is dereferenced without a check
  // everywhere else.
  if (requests == nullptr) requests = std::make_shared<const std::vector<SimulationRequest>>();
  requests_ = std::move(requests);
  request_dates_.assign(requests_->size(), std::nullopt);
  compact_ = false;
  rebuild();
}

void RequestLayout::set_request_dates(std::vector<std::optional<time::Date>> dates) {
  if (dates.size() != requests_->size()) return;
  request_dates_ = std::move(dates);
  compact_ = true;
  rebuild();
}

void RequestLayout::rebuild() {
  all_.clear();
  lists_.clear();
  list_of_date_.clear();
  if (!compact_) {
    all_.resize(requests_->size());
    std::iota(all_.begin(), all_.end(), std::size_t{0});
    return;
  }
  // The undated requests come on every date; a dated one only on its own.
  std::vector<std::size_t> undated;
  // Indices are pushed in request order, so each list is ascending, as the merge below needs.
  std::map<time::Date, std::vector<std::size_t>> dated;
  for (std::size_t i = 0; i < requests_->size(); ++i) {
    if (request_dates_[i]) {
      dated[*request_dates_[i]].push_back(i);
    } else {
      undated.push_back(i);
    }
  }
  std::map<time::Date, std::size_t> list_of;
  list_of_date_.reserve(dates_.size());
  for (const time::Date d : dates_) {
    // A new date takes the position of the list about to be appended; a repeated one finds its
    // earlier list. Dates A, B, A give 0, 1, 0.
    const auto [it, added] = list_of.try_emplace(d, lists_.size());
    if (added) {
      std::vector<std::size_t>& list = lists_.emplace_back();
      const auto own = dated.find(d);
      if (own == dated.end()) {
        list = undated;
      } else {
        list.reserve(undated.size() + own->second.size());
        // Merging keeps request order: undated 0, 3 and dated 1 give 0, 1, 3.
        std::ranges::merge(undated, own->second, std::back_inserter(list));
      }
    }
    list_of_date_.push_back(it->second);
  }
}

}  // namespace jorvane::core::marketdatahandling
