// What a market model answers on each evaluation date: every request, or in
// the compact-dated form only those dated none or that day.
#include "core/marketdatahandling/requestlayout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace jorvane::core::marketdatahandling {
namespace {
namespace JORVANE_THIS_FILE {

using time::Date;

std::vector<std::size_t> layout_of(const RequestLayout& layout, std::size_t d) {
  const auto on = layout.layout(d);
  return {on.begin(), on.end()};
}

TEST(RequestLayout, FullAndCompactDated) {
  const Date d0(2025, 1, 2), d1(2025, 4, 2), off(2025, 2, 3);
  RequestLayout layout;
  layout.set_evaluation_dates({d0, d1});
  layout.set_requests(std::vector<SimulationRequest>(4));
  EXPECT_FALSE(layout.compact_dated());
  EXPECT_EQ(layout_of(layout, 0), (std::vector<std::size_t>{0, 1, 2, 3}));

  // One date too few: dropped.
  layout.set_request_dates({d0, d1, std::nullopt});
  EXPECT_FALSE(layout.compact_dated());
  EXPECT_EQ(layout_of(layout, 1), (std::vector<std::size_t>{0, 1, 2, 3}));

  layout.set_request_dates({d0, d1, std::nullopt, off});
  EXPECT_TRUE(layout.compact_dated());
  EXPECT_EQ(layout_of(layout, 0), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(layout_of(layout, 1), (std::vector<std::size_t>{1, 2}));  // a day off the grid is never answered

  // New evaluation dates keep the request dates; new requests clear them.
  layout.set_evaluation_dates({d1});
  EXPECT_EQ(layout_of(layout, 0), (std::vector<std::size_t>{1, 2}));
  layout.set_requests(std::vector<SimulationRequest>(2));
  EXPECT_FALSE(layout.compact_dated());
  EXPECT_EQ(layout.request_dates().size(), 2u);
  EXPECT_EQ(layout_of(layout, 0), (std::vector<std::size_t>{0, 1}));
}

TEST(RequestLayout, RepeatedDatesShareTheirRequestsInAscendingOrder) {
  const Date d0(2025, 1, 2), d1(2025, 4, 2);
  RequestLayout layout;
  layout.set_evaluation_dates({d0, d1, d1, d0});
  layout.set_requests(std::vector<SimulationRequest>(6));
  layout.set_request_dates({d1, std::nullopt, d0, d1, std::nullopt, d1});
  EXPECT_EQ(layout_of(layout, 0), (std::vector<std::size_t>{1, 2, 4}));
  EXPECT_EQ(layout_of(layout, 1), (std::vector<std::size_t>{0, 1, 3, 4, 5}));
  // A repeated date reads the very list of its first occurrence.
  EXPECT_EQ(layout.layout(2).data(), layout.layout(1).data());
  EXPECT_EQ(layout.layout(3).data(), layout.layout(0).data());
  // The full form is one list for every date.
  layout.set_requests(std::vector<SimulationRequest>(3));
  EXPECT_EQ(layout.layout(0).data(), layout.layout(3).data());
  EXPECT_EQ(layout_of(layout, 2), (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::core::marketdatahandling
