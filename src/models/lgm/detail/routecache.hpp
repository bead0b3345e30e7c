// What the LGM models of one run share: the routes of its requests and the
// shape of a lane block over them, each worked out by the first model that
// needs it and read by every other set up alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/marketdatahandling/pathblock.hpp"
#include "models/lgm/lgmmarketmodel.hpp"

namespace jorvane::models::lgm {

// Which requests a lane block reads and which bonds each date answers; only
// why not, where the block cannot go lane by lane.
struct LgmMarketModel::BlockShape {
  // What a shape of `requests` requests and `bonds` bonds, `date_bonds`
  // over `dates` dates, holds at its most while it is worked out.
  [[nodiscard]] static std::uint64_t bytes_for(std::uint64_t requests, std::uint64_t bonds, std::uint64_t date_bonds,
                                               std::uint64_t dates);

  // Why the dates asked go path by path; none: they take the lanes.
  std::optional<core::marketdatahandling::PathByPath> refusal;
  std::vector<core::marketdatahandling::LaneRequest> lanes;
  // Per bond of the routes: read by some date, its time, its rate model as
  // a place among the shape's (0 the base, then `model_places` in turn) and
  // its factor.
  std::vector<unsigned char> bond_used;
  std::vector<double> bond_time;
  std::vector<std::uint32_t> bond_model;
  std::vector<std::uint32_t> bond_position;  // the rate factor it is read on
  std::vector<std::uint32_t> model_places;  // route model places past the base
  std::vector<std::size_t> date_starts;
  std::vector<std::uint32_t> date_bonds;
};

struct LgmRouteCache {
  std::mutex mutex;
  std::shared_ptr<const LgmMarketModel::RouteTable> table;
  // The shape of a block over `table`'s routes on the dates `answered`
  // (by value: a list at another address may hold other dates).
  std::shared_ptr<const LgmMarketModel::BlockShape> shape;
  std::vector<core::marketdatahandling::LaneDates> answered;
};

}  // namespace jorvane::models::lgm
