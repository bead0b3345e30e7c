// The requests a caller has answered on each evaluation date, in the order
// it reads them: a compact row per date instead of every request on every
// date, so that what a path holds grows with the requests still live. One
// list of request positions for all dates, each date a range of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace jorvane::core::marketdatahandling {

class DateRequests {
 public:
  // Opens the next date's list; requests added after it are that date's.
  void add_date() {
    if (starts_.empty()) starts_.push_back(0);
    starts_.push_back(starts_.back());
  }
  void add(std::uint32_t request) {
    positions_.push_back(request);
    ++starts_.back();
  }
  void reserve(std::size_t dates, std::size_t requests) {
    starts_.reserve(dates + 1);
    positions_.reserve(requests);
  }

  [[nodiscard]] std::size_t n_dates() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  // The requests of date k, in row order.
  [[nodiscard]] std::span<const std::uint32_t> of(std::size_t k) const {
    return std::span(positions_).subspan(starts_[k], starts_[k + 1] - starts_[k]);
  }
  // The longest row.
  [[nodiscard]] std::size_t widest() const {
    std::size_t out = 0;
    for (std::size_t k = 0; k < n_dates(); ++k) out = std::max(out, starts_[k + 1] - starts_[k]);
    return out;
  }

 private:
  std::vector<std::size_t> starts_;
  std::vector<std::uint32_t> positions_;
};

}  // namespace jorvane::core::marketdatahandling
