// The one interface through which the script engine and the XVA engine draw
// simulated market paths. A caller sets its evaluation dates and requests
// once, then asks for paths one by one; every simulated value is a Dual on
// the calling thread's tape. Not thread-safe: each simulating thread owns
// its model.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ad/dual.hpp"
#include "core/marketdatahandling/daterequests.hpp"
#include "core/marketdatahandling/discountrequest.hpp"
#include "core/marketdatahandling/forwardlaw.hpp"
#include "core/marketdatahandling/forwardraterequest.hpp"
#include "core/marketdatahandling/fxrequest.hpp"
#include "core/marketdatahandling/pathblock.hpp"
#include "core/marketdatahandling/simulationrequest.hpp"
#include "core/marketdatahandling/simulationresponse.hpp"
#include "core/marketdatahandling/spotrequest.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "utils/function_ref.hpp"

namespace jorvane::core::marketdatahandling {

// Per evaluation date, the responses to the requests laid out on it.
template <class S>
using PathResponsesOf = std::vector<std::vector<SimulationResponseOf<S>>>;
using PathResponses = PathResponsesOf<ad::Dual>;
using PlainPathResponses = PathResponsesOf<double>;

// One piece of a date's answers (the date's position among the evaluation
// dates, then the answers in the order of the piece); a date's pieces come
// in order, and a failure stops the path.
template <class S>
using DateAnswersOf = utils::FunctionRef<utils::Result<void>(std::size_t, std::span<const SimulationResponseOf<S>>)>;
using DateAnswers = DateAnswersOf<ad::Dual>;
using PlainDateAnswers = DateAnswersOf<double>;

// What a caller of `visit_path` keeps from path to path, so that a path
// allocates nothing once they have grown.
template <class S>
struct PathBuffersOf {
  PathResponsesOf<S> rows;                    // a whole path, where one is drawn
  std::vector<SimulationResponseOf<S>> date;  // one piece of a date's answers
};
using PathBuffers = PathBuffersOf<ad::Dual>;
// The same for `visit_plain_path`, and the answers of a model that gives
// them in sensitivity numbers only, read back from there.
struct PlainPathBuffers : PathBuffersOf<double> {
  PathBuffers answered;
};

class MarketModel {
 public:
  virtual ~MarketModel() = default;

  [[nodiscard]] virtual std::size_t n_paths() const = 0;
  // One response list per evaluation date, in date order, each in the date's
  // layout order. A path depends only on the seed and the index, so paths
  // come in any order and an index always gives the same path.
  [[nodiscard]] virtual utils::Result<PathResponses> generate_path(std::size_t path) const = 0;
  // The same path into `out`, reusing its storage, for a caller that draws
  // many paths in a row: a path's rows are large, and allocating them anew
  // for every path serialises the threads on the allocator. `out` is empty
  // or holds an earlier path of this model, as it left it: a model may
  // leave alone what no request live on a date writes.
  [[nodiscard]] virtual utils::Result<void> generate_path_into(std::size_t path, PathResponses& out) const {
    out = JV_TRY(generate_path(path));
    return {};
  }
  // The same path date by date, answering on each date only the requests
  // `requests` lists for it, in that order, and handing each piece of them
  // to `visit` before the next is answered: what the path holds grows with
  // a piece, not with every request on every date. By default the whole
  // path is drawn into `buffers.rows` and each listed answer copied from
  // its request's place in its date's row, for a model that answers every
  // request on every date in request order.
  [[nodiscard]] virtual utils::Result<void> visit_path(std::size_t path, const DateRequests& requests,
                                                       PathBuffers& buffers, DateAnswers visit) const;
  // The same path in plain numbers, for a caller that takes no
  // sensitivities: each answer the value of `visit_path`'s. By default
  // `visit_path`'s answers, into `buffers.answered`, read back piece by piece.
  [[nodiscard]] virtual utils::Result<void> visit_plain_path(std::size_t path, const DateRequests& requests,
                                                             PlainPathBuffers& buffers, PlainDateAnswers visit) const;
  // A block of paths answered lane by lane (see PathBlock), each request on
  // the evaluation dates `answered` gives it (past its end, on none); where
  // this model, or one of those requests, is answered only path by path,
  // why. While the tape records, the block puts its own numbers on it:
  // make it before setting the mark its paths record above.
  [[nodiscard]] virtual MadeBlock path_block(std::span<const LaneDates> answered) const {
    (void)answered;
    return std::unexpected(PathByPath::NoBlocks);
  }
  // Records on the calling thread's tape what the paths drawn one by one
  // share, for a caller that records them above a mark it sets next;
  // nothing by default.
  virtual void keep_taped_layout() {}
  virtual void set_evaluation_dates(std::vector<time::Date> dates) = 0;
  // Replaces the requests, resets the request dates to none and clears the
  // compact-dated flag.
  virtual void set_requests(std::vector<SimulationRequest> requests) = 0;
  // The same from a list that several models share: one that keeps its
  // requests keeps this one without copying it; by default, a copy.
  virtual void share_requests(std::shared_ptr<const std::vector<SimulationRequest>> requests) {
    set_requests(*requests);
  }
  // One date per request sets them and the compact-dated flag; a list of
  // another length is dropped and changes nothing.
  virtual void set_request_dates(std::vector<std::optional<time::Date>> dates) = 0;
  [[nodiscard]] virtual bool uses_compact_dated_requests() const = 0;

  // Single questions at one evaluation date, from the factor states the
  // model holds for it.
  [[nodiscard]] virtual utils::Result<SimulationResponse> resolve_request(time::Date date,
                                                                         const SimulationRequest& request) const = 0;
  [[nodiscard]] virtual utils::Result<ad::Dual> resolve_discount_request(time::Date date,
                                                                        const DiscountRequest& request) const = 0;
  [[nodiscard]] virtual utils::Result<ad::Dual> resolve_forward_rate_request(
      time::Date date, const ForwardRateRequest& request) const = 0;
  [[nodiscard]] virtual utils::Result<ad::Dual> resolve_fx_request(time::Date date,
                                                                  const FxRequest& request) const = 0;
  [[nodiscard]] virtual utils::Result<ad::Dual> resolve_spot_request(time::Date date,
                                                                    const SpotRequest& request) const = 0;
  [[nodiscard]] virtual utils::Result<ad::Dual> resolve_path_dependent_request(
      time::Date date, const SimulationRequest& request) const = 0;
  // The law of a forward rate's fixing (the request's date) seen from an
  // evaluation date, which depends on no path; by default the model knows none.
  [[nodiscard]] virtual utils::Result<ForwardLaw> forward_law(time::Date date, const ForwardRateRequest& request) const;
};

}  // namespace jorvane::core::marketdatahandling
