// The small value types that index volatility data: how a volatility is
// quoted, in which coordinate a smile is read, the strike rule of a quote or
// basket, and the totally ordered key under which smile coordinates are stored.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/record_fwd.hpp"
#include "volatility/types/smiletype.hpp"       // IWYU pragma: export
#include "volatility/types/volatilitytype.hpp"  // IWYU pragma: export

namespace jorvane::volatility {

// A strike rule: a fixed level, at the money, or an offset from at the money.
class Strike {
 public:
  enum class Kind : std::uint8_t { Absolute = 0, Atm = 1, Relative = 2 };

  [[nodiscard]] static Strike absolute(double level) { return Strike(Kind::Absolute, level); }
  [[nodiscard]] static Strike atm() { return Strike(Kind::Atm, 0.0); }
  [[nodiscard]] static Strike relative(double offset) { return Strike(Kind::Relative, offset); }

  [[nodiscard]] Kind kind() const { return kind_; }
  // The level or the offset; none for Atm.
  [[nodiscard]] std::optional<double> value() const {
    if (kind_ == Kind::Atm) return std::nullopt;
    return value_;
  }

  // "Atm", "Absolute(0.01)", "Relative(1.0)".
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const Strike&, const Strike&) = default;

 private:
  Strike(Kind kind, double value) : kind_(kind), value_(value) {}
  Kind kind_;
  double value_;  // 0 for Atm
};

// "None" or "Some(Atm)", as messages print an optional strike.
[[nodiscard]] std::string debug_string(const std::optional<Strike>& strike);

// A smile coordinate as a key: ordered by IEEE 754 totalOrder, so -0 and +0
// are distinct keys and a NaN equals itself; no arithmetic is done on it.
class F64Key {
 public:
  constexpr explicit F64Key(double value) : value_(value) {}
  [[nodiscard]] constexpr double value() const { return value_; }

  friend constexpr bool operator==(F64Key a, F64Key b) { return a.ordinal() == b.ordinal(); }
  friend constexpr std::strong_ordering operator<=>(F64Key a, F64Key b) { return a.ordinal() <=> b.ordinal(); }

 private:
  // Negative patterns have their 63 low bits flipped so that signed integer
  // order is the total order.
  constexpr std::int64_t ordinal() const {
    const auto bits = std::bit_cast<std::int64_t>(value_);
    return bits < 0 ? bits ^ std::int64_t{0x7fffffffffffffff} : bits;
  }
  double value_;
};

// The key the surface and cube builders store for a strike: its level, or
// its offset from the at-the-money point 0; zero of either sign is +0.
[[nodiscard]] F64Key smile_key(const Strike& strike);

// What the smile keys of a built surface or cube are: strikes (every quote
// had an absolute strike) or offsets from the forward, at the money at 0
// (every quote was Atm or Relative). One object never mixes the two.
enum class SmileGrid : std::uint8_t {
  Strike = 0,
  Moneyness = 1,
};

// "strike" or "moneyness", as messages name a grid.
[[nodiscard]] std::string_view name(SmileGrid grid);

// The grid a quote's strike belongs to.
[[nodiscard]] SmileGrid smile_grid_of(const Strike& strike);

}  // namespace jorvane::volatility

namespace jorvane::utils::record {
// "Atm", {"Absolute": x}, {"Relative": x}.
template <>
struct Record<volatility::Strike> {
  static ReadResult<volatility::Strike> read(const Input& in);
  static json::Value write(const volatility::Strike& strike);
};
}  // namespace jorvane::utils::record
