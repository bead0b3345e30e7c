// FX spot rates as tape inputs, keyed by ordered currency pair: 1 base is
// worth `rate` quote. Rates between other currencies come from the shortest
// chain of stored pairs, each usable both ways, so a price that uses one has
// sensitivities to every stored rate of its chain.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "core/pillars.hpp"
#include "currencies/currency.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::quotes {

// One stored rate in record form.
struct FxRateRecord {
  currencies::Currency base;
  currencies::Currency quote;
  double rate;
};

class FxStore final : public core::Pillars<ad::Dual> {
 public:
  using CurrencyPair = std::pair<currencies::Currency, currencies::Currency>;

  FxStore() = default;

  // Each rate in list order becomes a tape input (a constant when the tape
  // does not record); a later record of a pair replaces an earlier one.
  // The first rate that is not finite and positive fails the whole list.
  [[nodiscard]] static utils::Result<FxStore> from_records(std::vector<FxRateRecord> records);

  // Inserts or replaces (base, quote); the reverse entry is left alone.
  // Refuses a rate that is not finite and positive, which no chain could use.
  [[nodiscard]] utils::Result<void> add_fx_rate(currencies::Currency base, currencies::Currency quote,
                                                ad::Dual rate);

  // 1 for equal currencies; the stored entry itself (tape node included);
  // else the first of the shortest chains, breadth first over the entries in
  // map order; NotFound "No exchange rate path between {} and {}" without one.
  [[nodiscard]] utils::Result<ad::Dual> get_fx_rate(currencies::Currency base, currencies::Currency quote) const;
  // The stored entries get_fx_rate multiplies (`inverted`: divides) by, in
  // its order: empty for equal currencies; the same NotFound without a chain.
  struct ChainStep {
    CurrencyPair pair;
    bool inverted = false;
  };
  [[nodiscard]] utils::Result<std::vector<ChainStep>> fx_chain(currencies::Currency base,
                                                               currencies::Currency quote) const;
  // One unit of `from` in `to` along `chain`, from the rates given for its
  // steps in order: the arithmetic of get_fx_rate.
  [[nodiscard]] static ad::Dual along(std::span<const ChainStep> chain, std::span<const ad::Dual> rates);
  // A stored entry's pillar label, as EUR/USD.
  [[nodiscard]] static std::string label(const CurrencyPair& pair);

  // One pillar per stored entry, labelled as EUR/USD, in map order.
  [[nodiscard]] std::optional<std::vector<core::Pillar<ad::Dual>>> pillars() const override;
  [[nodiscard]] std::optional<std::vector<std::string>> pillar_labels() const override;
  void put_pillars_on_tape() override;

  [[nodiscard]] std::size_t size() const { return rates_.size(); }
  // The stored entries, in the order of `pillars`.
  [[nodiscard]] std::vector<std::pair<CurrencyPair, double>> entries() const {
    std::vector<std::pair<CurrencyPair, double>> out;
    out.reserve(rates_.size());
    for (const auto& [pair, rate] : rates_) out.emplace_back(pair, rate.value());
    return out;
  }

 private:
  struct PairHash {
    std::size_t operator()(const CurrencyPair& p) const noexcept {
      return (static_cast<std::size_t>(p.first) << 8) ^ static_cast<std::size_t>(p.second);
    }
  };

  std::unordered_map<CurrencyPair, ad::Dual, PairHash> rates_;
};

}  // namespace jorvane::quotes

namespace jorvane::utils::record {
// {"base", "quote", "rate"}, other keys ignored; JSON text also [base, quote, rate].
template <>
struct Record<quotes::FxRateRecord> {
  static ReadResult<quotes::FxRateRecord> read(const Input& in);
  static json::Value write(const quotes::FxRateRecord& record);
};
}  // namespace jorvane::utils::record
