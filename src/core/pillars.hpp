// Market objects whose inputs feed sensitivities: a pricer puts their pillars
// on the tape after setting its mark, prices, sweeps back and reads the
// adjoint of each pillar by its label.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/errors.hpp"

namespace jorvane::core {

// A label with a reference to the number it names, tape node included.
template <class T>
using Pillar = std::pair<std::string, std::reference_wrapper<const T>>;

template <class T>
class Pillars {
 public:
  virtual ~Pillars() = default;

  // The market inputs the object exposes; none when it exposes none.
  [[nodiscard]] virtual std::optional<std::vector<Pillar<T>>> pillars() const = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::string>> pillar_labels() const = 0;
  // Makes every exposed input a fresh tape input (a constant when the tape
  // does not record); values stay the same.
  virtual void put_pillars_on_tape() = 0;
  // After a sweep, the adjoint of each exposed input in the order of
  // `pillars()`, when the object works them out from tape inputs of its own;
  // none when each input's own node holds its adjoint.
  [[nodiscard]] virtual utils::Result<std::optional<std::vector<double>>> swept_adjoints() const {
    return std::nullopt;
  }

 protected:
  Pillars() = default;
  Pillars(const Pillars&) = default;
  Pillars(Pillars&&) = default;
  Pillars& operator=(const Pillars&) = default;
  Pillars& operator=(Pillars&&) = default;
};

}  // namespace jorvane::core
