// An arena of fixed-size blocks that never move, so that references to its
// slots stay valid while the slot is in use.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace jorvane::ad {

namespace detail {
[[noreturn]] void abandon_rewind_beyond(std::size_t requested, std::size_t len);
}

template <class T>
class BlockList {
 public:
  explicit BlockList(std::size_t block_size) : block_size_(block_size == 0 ? 1 : block_size) {}
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
  ~BlockList() { rewind_to(0); }

  // Stores the value in slot len and returns the slot.
  T* alloc(T&& value) { return new (next_slot()) T(std::move(value)); }

  // Constructs a value in slot len in place.
  template <class... Args>
  T* emplace(Args&&... args) {
    return new (next_slot()) T(std::forward<Args>(args)...);
  }

  // Releases the slots from len - 1 down to n; the blocks stay for reuse.
  void rewind_to(std::size_t n) {
    if (n > len_) detail::abandon_rewind_beyond(n, len_);
    while (len_ > n) {
      --len_;
      slot(len_)->~T();
    }
  }

  std::size_t len() const { return len_; }
  std::size_t block_size() const { return block_size_; }
  std::size_t block_count() const { return blocks_.size(); }

 private:
  struct alignas(T) Slot {
    unsigned char bytes[sizeof(T)];
  };

  T* slot(std::size_t i) {
    return std::launder(reinterpret_cast<T*>(blocks_[i / block_size_][i % block_size_].bytes));
  }

  void* next_slot() {
    const std::size_t block = len_ / block_size_;
    if (block == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<Slot[]>(block_size_));
    void* p = blocks_[block][len_ % block_size_].bytes;
    ++len_;
    return p;
  }

  std::size_t block_size_;
  std::size_t len_ = 0;
  std::vector<std::unique_ptr<Slot[]>> blocks_;
};

}  // namespace jorvane::ad
