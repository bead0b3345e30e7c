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

  // Constructs a value in slot len in place (default-initialised without
  // arguments, so members without initialisers are left unwritten).
  template <class... Args>
  [[gnu::always_inline]] T* emplace(Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      return new (next_slot()) T;
    } else {
      return new (next_slot()) T(std::forward<Args>(args)...);
    }
  }

  // Releases the slots from len - 1 down to n; the blocks stay for reuse.
  void rewind_to(std::size_t n) {
    if (n > len_) detail::abandon_rewind_beyond(n, len_);
    while (len_ > n) {
      const std::size_t first = (len_ - 1) / block_size_ * block_size_;
      const std::size_t low = first > n ? first : n;
      Slot* base = blocks_[first / block_size_].get();
      for (std::size_t i = len_; i > low; --i) as_value(base[i - 1 - first])->~T();
      len_ = low;
    }
    place_cursor();
  }

  // Frees the blocks beyond those the slots in use take and `keep` more:
  // what a thread keeps for reuse once its work is done.
  void release_beyond(std::size_t keep) {
    const std::size_t used = (len_ + block_size_ - 1) / block_size_;
    const std::size_t kept = used > keep ? used : keep;
    if (blocks_.size() <= kept) return;
    blocks_.resize(kept);
    blocks_.shrink_to_fit();
    place_cursor();
  }

  std::size_t len() const { return len_; }
  std::size_t block_size() const { return block_size_; }
  std::size_t block_count() const { return blocks_.size(); }

 private:
  struct alignas(T) Slot {
    unsigned char bytes[sizeof(T)];
  };

  static T* as_value(Slot& slot) { return std::launder(reinterpret_cast<T*>(slot.bytes)); }

  // Slot len is the cursor while it is inside the current block; crossing
  // into the next block (allocating it the first time) is the slow path.
  [[gnu::always_inline]] void* next_slot() {
    if (cursor_ == end_) [[unlikely]] enter_next_block();
    ++len_;
    return (cursor_++)->bytes;
  }

  [[gnu::noinline]] void enter_next_block() {
    const std::size_t block = len_ / block_size_;
    if (block == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<Slot[]>(block_size_));
    cursor_ = blocks_[block].get() + len_ % block_size_;
    end_ = blocks_[block].get() + block_size_;
  }

  void place_cursor() {
    const std::size_t block = len_ / block_size_;
    if (block < blocks_.size()) {
      cursor_ = blocks_[block].get() + len_ % block_size_;
      end_ = blocks_[block].get() + block_size_;
    } else {
      cursor_ = end_ = nullptr;
    }
  }

  std::size_t block_size_;
  std::size_t len_ = 0;
  std::vector<std::unique_ptr<Slot[]>> blocks_;
  Slot* cursor_ = nullptr;
  Slot* end_ = nullptr;
};

}  // namespace jorvane::ad
