// The library trade a Trade object was last valued with, kept for the next
// valuation: a Trade and its product are immutable, so the library trade
// built from them never goes stale.
#pragma once

#include <memory>
#include <mutex>
#include <typeinfo>

namespace jorvane::py {

// One library trade of any type; a copy of the holder starts empty. Valuations
// set fixings on the trade they value, so each one takes its own copy of the
// kept trade, which stays as built.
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

 private:
  mutable std::mutex mutex_;
  mutable const std::type_info* type_ = nullptr;
  mutable std::shared_ptr<const void> trade_;
};

}  // namespace jorvane::py
