// A built market object shared by every copy of its element, with borrow
// rules checked at run time: many shared borrows or one exclusive borrow.
// Single-thread: the counts are not atomic.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "indices/marketindex.hpp"
#include "utils/errors.hpp"

namespace jorvane::core::elements {

template <class T>
class SharedCell {
  struct Slot {
    std::unique_ptr<T> object;
    std::ptrdiff_t borrows = 0;  // shared borrows held, or -1 for the exclusive one
  };

 public:
  // A shared borrow, released when dropped.
  class Ref {
   public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
    ~Ref() {
      if (slot_ != nullptr) --slot_->borrows;
    }
    const T& operator*() const { return *slot_->object; }
    const T* operator->() const { return slot_->object.get(); }

   private:
    friend class SharedCell;
    explicit Ref(Slot* slot) : slot_(slot) { ++slot_->borrows; }
    Slot* slot_;
  };

  // The exclusive borrow, released when dropped.
  class RefMut {
   public:
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    RefMut(RefMut&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
    ~RefMut() {
      if (slot_ != nullptr) slot_->borrows = 0;
    }
    T& operator*() const { return *slot_->object; }
    T* operator->() const { return slot_->object.get(); }

   private:
    friend class SharedCell;
    explicit RefMut(Slot* slot) : slot_(slot) { slot_->borrows = -1; }
    Slot* slot_;
  };

  // The object must not be null.
  explicit SharedCell(std::unique_ptr<T> object) : slot_(std::make_shared<Slot>()) {
    if (object == nullptr) utils::abandon("An element needs an object");
    slot_->object = std::move(object);
  }

  // A conflicting borrow is a programming error: it abandons the call.
  [[nodiscard]] Ref borrow() const {
    if (slot_->borrows < 0) utils::abandon("Element is already borrowed exclusively");
    return Ref(slot_.get());
  }
  [[nodiscard]] RefMut borrow_mut() const {
    if (slot_->borrows < 0) utils::abandon("Element is already borrowed exclusively");
    if (slot_->borrows > 0) utils::abandon("Element is already borrowed");
    return RefMut(slot_.get());
  }

  // How many elements share the object.
  [[nodiscard]] long owners() const { return slot_.use_count(); }

 private:
  std::shared_ptr<Slot> slot_;
};

// A market index and the shared cell of the object built for it.
template <class T>
class Element {
 public:
  Element(indices::MarketIndex market_index, std::unique_ptr<T> object)
      : market_index_(std::move(market_index)), cell_(std::move(object)) {}

  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  [[nodiscard]] typename SharedCell<T>::Ref borrow() const { return cell_.borrow(); }
  [[nodiscard]] typename SharedCell<T>::RefMut borrow_mut() const { return cell_.borrow_mut(); }
  [[nodiscard]] long owners() const { return cell_.owners(); }

 private:
  indices::MarketIndex market_index_;
  SharedCell<T> cell_;
};

}  // namespace jorvane::core::elements
