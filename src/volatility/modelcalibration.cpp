/*
 * Turns a calibration source and basket into the instrument identifiers a calibration should use,
 * and reads and writes these settings as records. Resolution looks the surface or cube up in the
 * store, takes its identifiers, parses each into a candidate and filters the candidates by expiry
 * and tenor. Coverage of the requested periods is tested twice, against the whole source before
 * filtering and against what passed after it, so an error can tell a missing period from an
 * unmatched combination. The record functions at the end use the same field tables in both
 * directions, so reading and writing stay in step.
 */
#include "volatility/modelcalibration.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "quotes/quote.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::volatility {

namespace {

using utils::JVError;

// An empty list prints as "Some([])" and an absent one as "None"; the two filter differently, so
// the text keeps them apart.
std::string periods_debug(const std::optional<std::vector<time::Period>>& periods) {
  if (!periods) return "None";
  std::string out = "Some([";
  for (std::size_t i = 0; i < periods->size(); ++i) {
    if (i > 0) out += ", ";
    out += (*periods)[i].debug_string();
  }
  return out + "])";
}

bool contains(const std::vector<time::Period>& periods, const std::optional<time::Period>& period) {
  return period && std::find(periods.begin(), periods.end(), *period) != periods.end();
}

// A present and non-empty filter; absent and empty lists skip the coverage checks.
const std::vector<time::Period>* requested(const std::optional<std::vector<time::Period>>& periods) {
  return periods && !periods->empty() ? &*periods : nullptr;
}

// One parsed identifier of the source. The id is borrowed, so the strings it points at must
// outlive every candidate and its copies.
struct Candidate {
  const std::string* id;
  std::optional<time::Period> expiry;
  std::optional<time::Period> tenor;  // the tenor the basket's tenors are compared with
};

// Returns the first wanted period, in the order of the wanted list, that no candidate carries, or
// null when all are covered. The pointer refers into the wanted list and is valid only as long as
// that list. A candidate without the period covers nothing.
template <class Get>
const time::Period* first_uncovered(const std::vector<time::Period>& wanted, const std::vector<Candidate>& candidates,
                                    Get get) {
  for (const time::Period& period : wanted) {
    const bool covered = std::any_of(candidates.begin(), candidates.end(),
                                     [&](const Candidate& c) { return get(c) && *get(c) == period; });
    if (!covered) return &period;
  }
  return nullptr;
}

const std::optional<time::Period>& expiry_of(const Candidate& c) { return c.expiry; }
const std::optional<time::Period>& tenor_of(const Candidate& c) { return c.tenor; }

}  // namespace

// A null from the store becomes an error here, so a successful result is never a null pointer. The
// element is handed on without a copy.
utils::Result<const core::elements::VolatilitySurfaceElement*> CalibrationSource::surface_element(
    const core::marketdatahandling::ConstructedElementStore& store) const {
  const auto* element = store.volatility_surface(market_index);
  if (element == nullptr) {
    return std::unexpected(JVError::not_found(fmt::format("Volatility surface not found for index {}", market_index)));
  }
  return element;
}

utils::Result<const core::elements::VolatilityCubeElement*> CalibrationSource::cube_element(
    const core::marketdatahandling::ConstructedElementStore& store) const {
  const auto* element = store.volatility_cube(market_index);
  if (element == nullptr) {
    return std::unexpected(JVError::not_found(fmt::format("Volatility cube not found for index {}", market_index)));
  }
  return element;
}

std::string CalibrationSource::debug_string() const {
  return fmt::format("{} {{ market_index: {} }}", kind == Kind::Surface ? "Surface" : "Cube",
                     market_index.debug_string());
}

// The free debug_string has to be qualified: inside this member the unqualified name finds the
// member itself, which takes no argument.
std::string CalibrationBasket::debug_string() const {
  return fmt::format("CalibrationBasket {{ expiries: {}, tenors: {}, strike: {} }}", periods_debug(expiries),
                     periods_debug(tenors), volatility::debug_string(strike));
}

std::string ModelCalibrationConfiguration::debug_string() const {
  return fmt::format("ModelCalibrationConfiguration {{ source: {}, calibration_basket: {} }}", source.debug_string(),
                     calibration_basket.debug_string());
}

utils::Result<std::vector<std::string>> ModelCalibrationConfiguration::resolve_instrument_ids(
    const core::marketdatahandling::ConstructedElementStore& store) const {
  const bool cube = source.kind == CalibrationSource::Kind::Cube;
  const indices::MarketIndex& index = source.market_index;

  // Only the lookup for the source's own kind runs. The identifiers stay in this local for the
  // whole function because the candidates point at its strings.
  const std::optional<std::vector<std::string>> ids =
      cube ? JV_TRY(source.cube_element(store))->cube()->calibration_instrument_ids()
           : JV_TRY(source.surface_element(store))->surface()->calibration_instrument_ids();
  if (!ids) {
    return std::unexpected(JVError::invalid_value(
        "Calibration source has no instrument identifiers. Construct it with a volatility builder or attach "
        "calibration instrument identifiers"));
  }

  // Every identifier is checked, also those the basket will not select.
  std::vector<Candidate> candidates;
  candidates.reserve(ids->size());
  for (const std::string& id : *ids) {
    const quotes::QuoteDetails details = JV_TRY(quotes::QuoteDetails::parse(id, '_'));
    if (!details.market_index || !(*details.market_index == index)) {
      return std::unexpected(JVError::invalid_value(fmt::format(
          "Calibration instrument {} belongs to {}, expected {}", id,
          details.market_index ? "Some(" + details.market_index->debug_string() + ")" : std::string("None"), index)));
    }
    candidates.push_back({&id, details.option_expiry, cube ? details.tenor : details.index_tenor});
  }

  const CalibrationBasket& basket = calibration_basket;
  // Tested against all candidates before any filtering, so this message means the source itself
  // lacks the expiry, whatever tenors are requested.
  if (const auto* wanted = requested(basket.expiries)) {
    if (const auto* missing = first_uncovered(*wanted, candidates, expiry_of)) {
      return std::unexpected(JVError::not_found(fmt::format(
          "Calibration basket requests expiry {}, but the source volatility market contains no instrument at that "
          "expiry",
          missing->to_string())));
    }
  }
  if (const auto* wanted = requested(basket.tenors)) {
    if (const auto* missing = first_uncovered(*wanted, candidates, tenor_of)) {
      return std::unexpected(JVError::not_found(fmt::format(
          "Calibration basket requests tenor {}, but the source volatility market contains no instrument with that "
          "tenor",
          missing->to_string())));
    }
  }

  // Both filters must hold. With expiries 1Y and 2Y and tenor 5Y, a source of 1Y into 5Y and 2Y
  // into 10Y passes the coverage checks above, yet only the first instrument is kept.
  std::vector<Candidate> passing;
  for (const Candidate& c : candidates) {
    if (basket.expiries && !contains(*basket.expiries, c.expiry)) continue;
    if (basket.tenors && !contains(*basket.tenors, c.tenor)) continue;
    passing.push_back(c);
  }
  // An empty list makes requested return null, so only this check turns a basket whose sole filter
  // is empty into an error instead of an empty result.
  if (passing.empty()) {
    return std::unexpected(
        JVError::not_found("Calibration basket has no instruments matching the requested expiry and tenor filters"));
  }
  // Coverage is tested again on the survivors: in the example above 2Y exists in the source but
  // not with tenor 5Y, so the basket fails here rather than silently losing an expiry.
  if (const auto* wanted = requested(basket.expiries)) {
    if (const auto* missing = first_uncovered(*wanted, passing, expiry_of)) {
      return std::unexpected(JVError::not_found(fmt::format(
          "Calibration expiry {} has no instrument matching the requested tenor filter", missing->to_string())));
    }
  }
  // The same for tenors: expiry 1Y with tenors 5Y and 10Y on that source keeps only the 5Y
  // instrument, so 10Y is reported.
  if (const auto* wanted = requested(basket.tenors)) {
    if (const auto* missing = first_uncovered(*wanted, passing, tenor_of)) {
      return std::unexpected(JVError::not_found(fmt::format(
          "Calibration tenor {} has no instrument matching the requested expiry filter", missing->to_string())));
    }
  }

  // The strings are copied out because the candidates point into a local. An identifier the source
  // lists twice is returned twice.
  std::vector<std::string> out;
  out.reserve(passing.size());
  for (const Candidate& c : passing) out.push_back(*c.id);
  return out;
}

}  // namespace jorvane::volatility

namespace jorvane::utils::record {

namespace {

using volatility::CalibrationBasket;
using volatility::CalibrationSource;
using volatility::ModelCalibrationConfiguration;

// The read callback tells the variants apart by position, 0 being Surface, so the order here must
// match its test.
constexpr std::array<Variant, 2> calibration_source_variants{{{"Surface", VariantKind::Struct}, {"Cube", VariantKind::Struct}}};

constexpr auto surface_body =
    RecordFields{"struct variant CalibrationSource::Surface", field("market_index", &CalibrationSource::market_index)}
        .variant_body();
constexpr auto cube_body =
    RecordFields{"struct variant CalibrationSource::Cube", field("market_index", &CalibrationSource::market_index)}
        .variant_body();

constexpr auto basket_fields = RecordFields{"struct CalibrationBasket",
                                            optional_field("expiries", &CalibrationBasket::expiries),
                                            optional_field("tenors", &CalibrationBasket::tenors),
                                            optional_field("strike", &CalibrationBasket::strike)};

constexpr auto configuration_fields =
    RecordFields{"struct ModelCalibrationConfiguration", field("source", &ModelCalibrationConfiguration::source),
                 optional_field("calibration_basket", &ModelCalibrationConfiguration::calibration_basket)};

}  // namespace

ReadResult<CalibrationSource> Record<CalibrationSource>::read(const Input& in) {
  CalibrationSource out;
  // The tag alone carries the kind; neither body has a field for it, so it is set here before the
  // body fills in the index.
  JV_CHECK(read_tagged(in, calibration_source_variants, [&](std::size_t variant, const Input* content) -> ReadResult<void> {
    out.kind = variant == 0 ? CalibrationSource::Kind::Surface : CalibrationSource::Kind::Cube;
    return (variant == 0 ? surface_body : cube_body).read_into(*content, out);
  }));
  return out;
}

json::Value Record<CalibrationSource>::write(const CalibrationSource& source) {
  const bool surface = source.kind == CalibrationSource::Kind::Surface;
  json::Value out;
  out.insert(surface ? "Surface" : "Cube", (surface ? surface_body : cube_body).write(source));
  return out;
}

ReadResult<CalibrationBasket> Record<CalibrationBasket>::read(const Input& in) { return basket_fields.read(in); }
json::Value Record<CalibrationBasket>::write(const CalibrationBasket& basket) { return basket_fields.write(basket); }

ReadResult<ModelCalibrationConfiguration> Record<ModelCalibrationConfiguration>::read(const Input& in) {
  return configuration_fields.read(in);
}
json::Value Record<ModelCalibrationConfiguration>::write(const ModelCalibrationConfiguration& configuration) {
  return configuration_fields.write(configuration);
}

}  // namespace jorvane::utils::record
