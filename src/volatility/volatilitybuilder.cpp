/*
 * Assembles interpolated volatility surfaces and cubes from lists of quote identifiers. Both
 * public builders run the same two templates: build_all walks the configurations, and build_one
 * selects, checks and places the quotes of one of them. A small kind type supplies what differs,
 * namely the container nesting, the coordinates and whether a tenor axis exists. A quote passes
 * its checks before it enters the node maps, and the finished maps move into the object handed to
 * the returned element. The first failure ends the build, so callers receive a complete result or
 * an error.
 */
#include "volatility/volatilitybuilder.hpp"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "volatility/detail/volatilitygrid.hpp"
#include "volatility/interpolatedvolatilitycube.hpp"
#include "volatility/interpolatedvolatilitysurface.hpp"

namespace jorvane::volatility {

namespace {

using utils::JVError;

// Compile-time description of the surface case for build_one. The tenor that insert receives is
// ignored here; the parameter exists so that one call in build_one fits both kinds.
struct SurfaceKind {
  static constexpr std::string_view word = "surface";
  static constexpr bool has_tenor = false;
  using Configuration = VolatilitySurfaceConfiguration;
  using Object = InterpolatedVolatilitySurface;
  using Element = core::elements::VolatilitySurfaceElement;
  using Labels = std::map<time::Period, std::map<F64Key, std::string>>;
  using Coordinates = std::array<F64Key, 2>;

  static void insert(Object::Volatilities& vols, Labels& labels, time::Period expiry, time::Period, F64Key key,
                     std::string id, ad::Dual vol) {
    // Labels and volatilities are filled under the same keys, so a walk over the labels lines up
    // with the nodes. Equal keys would overwrite, which build_one rules out beforehand through its
    // duplicate check.
    labels[expiry].insert_or_assign(key, std::move(id));
    vols[expiry].insert_or_assign(key, std::move(vol));
  }
};

// The cube case nests by expiry, then underlying tenor, then smile key, so a node has three
// coordinates where a surface node has two.
struct CubeKind {
  static constexpr std::string_view word = "cube";
  static constexpr bool has_tenor = true;
  using Configuration = VolatilityCubeConfiguration;
  using Object = InterpolatedVolatilityCube;
  using Element = core::elements::VolatilityCubeElement;
  using Labels = std::map<time::Period, std::map<time::Period, std::map<F64Key, std::string>>>;
  using Coordinates = std::array<F64Key, 3>;

  static void insert(Object::Volatilities& vols, Labels& labels, time::Period expiry, time::Period tenor, F64Key key,
                     std::string id, ad::Dual vol) {
    labels[expiry][tenor].insert_or_assign(key, std::move(id));
    vols[expiry][tenor].insert_or_assign(key, std::move(vol));
  }
};

std::string optional_index_debug(const std::optional<indices::MarketIndex>& index) {
  return index ? "Some(" + index->debug_string() + ")" : "None";
}

template <class Kind>
utils::Result<typename Kind::Element> build_one(const typename Kind::Configuration& configuration,
                                                const quotes::QuoteSelector& quotes, quotes::Level level) {
  constexpr std::string_view word = Kind::word;
  const indices::MarketIndex& index = configuration.market_index;
  if (configuration.quotes.empty()) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("Volatility {} for {} requires at least one quote", word, index)));
  }

  typename Kind::Labels labels;
  typename Kind::Object::Volatilities volatilities;
  std::set<typename Kind::Coordinates> coordinates;
  // Unset until the first quote fixes it; later quotes must agree with it. The quote list is not
  // empty at this point, so a value is present once the loop has ended.
  std::optional<SmileGrid> grid;

  for (const std::string& id : configuration.quotes) {
    const std::optional<quotes::Quote> quote = quotes.select(id);
    if (!quote) return std::unexpected(JVError::not_found(fmt::format("Quote not found: {}", id)));
    auto value = quote->levels.value(level);
    if (!value) {
      return std::unexpected(
          std::move(value).error().context(fmt::format("reading {} volatility quote '{}'", name(level), id)));
    }
    const quotes::QuoteDetails& details = quote->details;

    // A quote that names no index is refused just like one that names a different index.
    if (!details.market_index || !(*details.market_index == index)) {
      return std::unexpected(JVError::invalid_value(fmt::format("Quote {} belongs to {}, expected {} index {}", id,
                                                                optional_index_debug(details.market_index), word,
                                                                index)));
    }
    // A Normal vol read as Black (or the reverse) would price silently wrong;
    // identifiers that state no type (equity and FX options) are taken as they are.
    if (details.volatility_type && *details.volatility_type != configuration.volatility_type) {
      return std::unexpected(JVError::invalid_value(fmt::format("Quote {} has volatility type {}, expected {}", id,
                                                                name(*details.volatility_type),
                                                                name(configuration.volatility_type))));
    }
    if (!details.option_expiry) {
      return std::unexpected(JVError::invalid_value(fmt::format("Quote {} missing option_expiry", id)));
    }
    // For a surface this default tenor is passed along but takes no part in the validity check or
    // in the coordinates.
    time::Period tenor{};
    if constexpr (Kind::has_tenor) {
      if (!details.tenor) return std::unexpected(JVError::invalid_value(fmt::format("Quote {} missing tenor", id)));
      tenor = *details.tenor;
    }
    if (!details.strike) return std::unexpected(JVError::invalid_value(fmt::format("Quote {} missing strike", id)));

    // Absolute keys are strikes and Atm or Relative keys offsets from the
    // forward: one grid holds only one of the two.
    const SmileGrid quote_grid = smile_grid_of(*details.strike);
    if (!grid) grid = quote_grid;
    if (*grid != quote_grid) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Quote {} has strike {} on a {} grid: the quotes of a volatility {} are all Absolute, or all "
                      "Atm or Relative",
                      id, details.strike->debug_string(), name(*grid), word)));
    }

    const F64Key key = smile_key(*details.strike);
    // The years serve the checks below, while the maps stay keyed by period. Comparing in years
    // makes two differently written periods of equal length one point: if 12M and 1Y both convert
    // to 1.0, the second quote at the same key is a duplicate.
    const double expiry_years = detail::period_years(*details.option_expiry);
    const double tenor_years = detail::period_years(tenor);
    // A volatility of zero passes; a negative, infinite or NaN one does not. The expiry and, for a
    // cube, the tenor must be longer than zero.
    const bool valid = std::isfinite(*value) && *value >= 0.0 && std::isfinite(key.value()) && expiry_years > 0.0 &&
                       (!Kind::has_tenor || tenor_years > 0.0);
    if (!valid) {
      return std::unexpected(JVError::invalid_value(fmt::format(
          "Invalid volatility {} node {}: require positive periods, a finite key, and finite non-negative volatility",
          word, id)));
    }

    const typename Kind::Coordinates point = [&] {
      if constexpr (Kind::has_tenor) {
        return typename Kind::Coordinates{F64Key(expiry_years), F64Key(tenor_years), key};
      } else {
        return typename Kind::Coordinates{F64Key(expiry_years), key};
      }
    }();
    // A repeated point is an error, because otherwise the later quote would replace the earlier
    // one unnoticed, or two expiries would sit at the same time on the grid.
    if (!coordinates.insert(point).second) {
      return std::unexpected(
          JVError::invalid_value(fmt::format("Duplicate volatility {} coordinates for quote {}", word, id)));
    }
    // A fresh tape input while the tape records, else a constant.
    Kind::insert(volatilities, labels, *details.option_expiry, tenor, key, id, ad::Dual(*value));
  }

  // Collected from the label map and not from the configuration, so the labels go with the keys of
  // the grid whatever order the quotes were listed in.
  std::vector<std::string> node_labels;
  node_labels.reserve(configuration.quotes.size());
  detail::for_each_node(labels, [&](const std::string& label) { node_labels.push_back(label); });

  const VolatilityGridSettings settings{index,
                                        quotes.reference_date(),
                                        configuration.volatility_type,
                                        configuration.extrapolation_policy,
                                        configuration.smile_type,
                                        *grid};
  // The same identifiers serve as node labels and as calibration instrument ids, so the quotes
  // that form the grid are also the ones offered for calibration.
  auto object = typename Kind::Object(std::move(volatilities), settings)
                    .with_labels(node_labels)
                    .with_calibration_instrument_ids(node_labels);
  return typename Kind::Element(index, std::make_unique<typename Kind::Object>(std::move(object)));
}

template <class Kind>
utils::Result<std::unordered_map<indices::MarketIndex, typename Kind::Element>> build_all(
    const std::vector<typename Kind::Configuration>& configurations, const quotes::QuoteSelector& quotes,
    quotes::Level level) {
  std::unordered_map<indices::MarketIndex, typename Kind::Element> out;
  for (const auto& configuration : configurations) {
    auto element = build_one<Kind>(configuration, quotes, level);
    if (!element) {
      // The added context names the kind and the index, which ties an error about a single quote
      // to the configuration that listed it.
      return std::unexpected(std::move(element).error().context(
          fmt::format("building volatility {} {}", Kind::word, configuration.market_index)));
    }
    // The second configuration is built in full before it is refused.
    if (!out.insert_or_assign(configuration.market_index, std::move(*element)).second) {
      // Reached when the index already had an entry. That the first element has been overwritten
      // by then does not matter, since the map is dropped with the error.
      return std::unexpected(JVError::invalid_value(fmt::format("Duplicate volatility {} configuration for index {}",
                                                                Kind::word, configuration.market_index)));
    }
  }
  return out;
}

}  // namespace

utils::Result<VolatilitySurfaceElements> VolatilitySurfaceBuilder::build(const quotes::QuoteSelector& quotes,
                                                                         quotes::Level level) const {
  return build_all<SurfaceKind>(configurations_, quotes, level);
}

utils::Result<VolatilityCubeElements> VolatilityCubeBuilder::build(const quotes::QuoteSelector& quotes,
                                                                   quotes::Level level) const {
  return build_all<CubeKind>(configurations_, quotes, level);
}

}  // namespace jorvane::volatility
