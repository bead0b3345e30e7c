// Market objects whose inputs feed sensitivities: a pricer puts their pillars
// on the tape after setting its mark, prices, sweeps back and reads the
// adjoint of each pillar by its label.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

 protected:
  Pillars() = default;
  Pillars(const Pillars&) = default;
  Pillars(Pillars&&) = default;
  Pillars& operator=(const Pillars&) = default;
  Pillars& operator=(Pillars&&) = default;
};

}  // namespace jorvane::core
