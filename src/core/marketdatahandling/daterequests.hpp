// The requests a caller has answered on each evaluation date, in the order
// it reads them: a compact row per date instead of every request on every
// date, so that what a path holds grows with the requests still live. Each
// date comes in pieces, answered and handed over one after the other, so
// that a wide date is read while its answers are still in cache: a caller
// cuts its rows where a piece may end. One list of request positions for
// all dates, each piece a range of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace jorvane::core::marketdatahandling {

class DateRequests {
 public:
  // Opens the next date, with its first piece; requests added after it are
  // that date's.
  void add_date() {
    if (piece_starts_.empty()) piece_starts_.push_back(0);
    date_pieces_.push_back(piece_starts_.size() - 1);
    piece_starts_.push_back(positions_.size());
  }
  // Ends the current piece of the date, unless it is empty.
  void cut() {
    if (piece_starts_.back() != piece_starts_[piece_starts_.size() - 2]) piece_starts_.push_back(positions_.size());
  }
  void add(std::uint32_t request) {
    positions_.push_back(request);
    piece_starts_.back() = positions_.size();
  }
  void reserve(std::size_t dates, std::size_t pieces, std::size_t requests) {
    date_pieces_.reserve(dates + 1);
    piece_starts_.reserve(pieces + 1);
    positions_.reserve(requests);
  }

  [[nodiscard]] std::size_t n_dates() const { return date_pieces_.size(); }
  // The pieces of date k: a range of piece positions.
  [[nodiscard]] std::size_t first_piece(std::size_t k) const { return date_pieces_[k]; }
  [[nodiscard]] std::size_t end_piece(std::size_t k) const {
    return k + 1 < date_pieces_.size() ? date_pieces_[k + 1] : piece_starts_.size() - 1;
  }
  // The requests of piece j, in row order.
  [[nodiscard]] std::span<const std::uint32_t> piece(std::size_t j) const {
    return std::span(positions_).subspan(piece_starts_[j], piece_starts_[j + 1] - piece_starts_[j]);
  }

 private:
  std::vector<std::size_t> date_pieces_;   // per date, its first piece
  std::vector<std::size_t> piece_starts_;  // per piece its start, then the end
  std::vector<std::uint32_t> positions_;
};

}  // namespace jorvane::core::marketdatahandling
