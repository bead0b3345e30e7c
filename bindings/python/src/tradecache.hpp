// The library trade a Trade object was last valued with, kept for the next
// valuation: a Trade and its product are immutable, so the library trade
// built from them never goes stale.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace jorvane::py {

// One library trade of any type; a copy of the holder starts empty. A pricer
// that sets fixings on the trade it values takes its own copy of the kept
// trade, which stays as built; one that keeps its fixings apart values the
// kept trade itself, from any thread.
class TradeCache {
 public:
  TradeCache() = default;
  TradeCache(const TradeCache&) {}
  TradeCache& operator=(const TradeCache&) { return *this; }
  ~TradeCache() = default;

  // A copy of the kept trade of type T, else `build()`'s (kept when it succeeds).
  template <class T, class Build>
  auto copy_or_build(Build&& build) const -> decltype(build()) {
    {
      const std::lock_guard lock(mutex_);
      if (type_ == &typeid(T)) return T(*static_cast<const T*>(trade_.get()));
    }
    auto built = build();
    if (built) {
      auto kept = std::make_shared<const T>(*built);
      const std::lock_guard lock(mutex_);
      trade_ = std::move(kept);
      type_ = &typeid(T);
    }
    return built;
  }

  // The kept trade of type T, else `build()`'s, kept when it succeeds.
  template <class T, class Build>
  auto kept_or_build(Build&& build) const
      -> std::expected<std::shared_ptr<const T>, typename decltype(build())::error_type> {
    {
      const std::lock_guard lock(mutex_);
      if (type_ == &typeid(T)) return std::static_pointer_cast<const T>(trade_);
    }
    auto built = build();
    if (!built) return std::unexpected(std::move(built).error());
    // Moved, not copied: a copy would give every coupon the memo of its
    // overnight periods, which only running coupons make when first valued.
    auto kept = std::make_shared<const T>(std::move(*built));
    const std::lock_guard lock(mutex_);
    trade_ = kept;
    type_ = &typeid(T);
    return kept;
  }

 private:
  mutable std::mutex mutex_;
  mutable const std::type_info* type_ = nullptr;
  mutable std::shared_ptr<const void> trade_;
};

}  // namespace jorvane::py
