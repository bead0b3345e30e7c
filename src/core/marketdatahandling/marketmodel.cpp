/*
 * Walks one simulated path date by date and piece by piece, gathering the listed responses and
 * handing them to a callback. The plain variant reuses that walk and converts the answers before
 * its own callback. The caller's buffers are refilled along the way.
 */
#include "core/marketdatahandling/marketmodel.hpp"

#include <fmt/format.h>

namespace jorvane::core::marketdatahandling {

utils::Result<void> MarketModel::visit_path(std::size_t path, const DateRequests& requests, PathBuffers& buffers,
                                            DateAnswers visit) const {
  JV_CHECK(generate_path_into(path, buffers.rows));
  // Rows and dates are paired by position alone, so differing counts would leave dates unread or
  // index past the list.
  if (buffers.rows.size() != requests.n_dates()) utils::abandon("path rows do not match the listed dates");
  for (std::size_t k = 0; k < buffers.rows.size(); ++k) {
    const std::vector<SimulationResponse>& row = buffers.rows[k];
    for (std::size_t j = requests.first_piece(k); j < requests.end_piece(k); ++j) {
      const std::span<const std::uint32_t> listed = requests.piece(j);
      buffers.date.resize(listed.size());
      for (std::size_t a = 0; a < listed.size(); ++a) {
        if (listed[a] >= row.size()) {
          return std::unexpected(utils::JVError::evaluation(
              fmt::format("missing response {} on evaluation date {} of path {}", listed[a], k, path)));
        }
        // Answers follow the list, not the row: positions {4, 1} give row[4], then row[1].
        buffers.date[a] = row[listed[a]];
      }
      // Called once per piece, so k can repeat, and a date without requests still gets one call
      // with an empty span. The next piece overwrites the buffer, so a visitor must copy what it
      // keeps.
      JV_CHECK(visit(k, buffers.date));
    }
  }
  return {};
}

utils::Result<void> MarketModel::visit_plain_path(std::size_t path, const DateRequests& requests,
                                                  PlainPathBuffers& buffers, PlainDateAnswers visit) const {
  return visit_path(path, requests, buffers.answered,
                    [&](std::size_t k, std::span<const SimulationResponse> answers) -> utils::Result<void> {
                      buffers.date.resize(answers.size());
                      for (std::size_t a = 0; a < answers.size(); ++a) buffers.date[a] = plain_response(answers[a]);
                      return visit(k, buffers.date);
                    });
}

// Fails for every request; the date is not read.
utils::Result<ForwardLaw> MarketModel::forward_law(time::Date, const ForwardRateRequest& request) const {
  return std::unexpected(utils::JVError::not_implemented(
      fmt::format("the market model gives no law of the fixing of {}", request.index.to_string())));
}

}  // namespace jorvane::core::marketdatahandling
