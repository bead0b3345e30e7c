// Record forms of the quote store, its quotes and scenarios. Kept apart from
// the value types so that parsing and the store link without the record layer.
#include <fmt/format.h>

#include "quotes/quotestore.hpp"
#include "quotes/scenario.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::utils::record {

namespace {

using quotes::QuoteRecord;
using quotes::QuoteStoreRecords;
using quotes::Scenario;

constexpr auto quote_store_fields =
    RecordFields{"struct QuoteStoreRecords", field("reference_date", &QuoteStoreRecords::reference_date),
                 field("quotes", &QuoteStoreRecords::quotes)}
        .ignoring_unknown();

// A missing level key means no level.
constexpr auto quote_fields =
    RecordFields{"struct QuoteRecord", field("identifier", &QuoteRecord::identifier),
                 optional_field("mid", &QuoteRecord::mid), optional_field("bid", &QuoteRecord::bid),
                 optional_field("ask", &QuoteRecord::ask)}
        .ignoring_unknown();
constexpr std::size_t quote_field_count = 4;

constexpr auto scenario_fields =
    RecordFields{"struct Scenario", field("target", &Scenario::target), field("shock", &Scenario::shock),
                 field("scenario_type", &Scenario::scenario_type)}
        .ignoring_unknown();

}  // namespace

ReadResult<QuoteStoreRecords> Record<QuoteStoreRecords>::read(const Input& in) { return quote_store_fields.read(in); }

ReadResult<QuoteRecord> Record<QuoteRecord>::read(const Input& in) {
  // Only keys may be left out: the positional form gives all four values.
  if (in.kind() == InputKind::Array && in.arrays_as_records()) {
    std::size_t count = 0;
    JV_CHECK(in.elements("struct QuoteRecord", [&](std::size_t, const Input&) -> ReadResult<void> {
      ++count;
      return {};
    }));
    if (count < quote_field_count) {
      return std::unexpected(in.end_error(
          fmt::format("invalid length {}, expected struct QuoteRecord with {} elements", count, quote_field_count)));
    }
  }
  return quote_fields.read(in);
}

ReadResult<Scenario> Record<Scenario>::read(const Input& in) { return scenario_fields.read(in); }

}  // namespace jorvane::utils::record
