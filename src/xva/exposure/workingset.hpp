// What an XVA run's exposure evaluation holds at its peak, sized from its
// inputs before anything is allocated, so that a run the memory budget
// cannot hold is refused at once with the estimate instead of growing
// until the process is killed. Kept apart from the evaluation, which may
// change how it lays out its work: the estimate follows what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/errors.hpp"
#include "xva/exposure/exposureevaluator.hpp"

namespace jorvane::xva {

// What a run holds is in two parts: what it holds once whatever the
// number of workers (the claims, their plans and what the blocks share, the
// blocks' results and the value cube), and what each busy worker holds for
// the block it values (its market model, the block's lanes or path, and its
// tape). A run takes the first and as many of the second as workers run at
// once.
struct XvaWorkingSet {
  // The live claims of every date, which the evaluation lists once, and
  // what every block reads of them, worked out once.
  std::uint64_t claim_plans = 0;
  // One result per block of paths, all kept until they are merged: its
  // slot, aggregator sums, discounted profiles and one sensitivity per
  // labelled input.
  std::uint64_t block_results = 0;
  std::uint64_t blocks = 0;
  // Each netting set's value on every path and date, with the merged list.
  std::uint64_t cube = 0;
  // On each busy worker: the block's market model and aggregators, one
  // path's answers and totals and, while recording, its tape.
  std::uint64_t per_worker = 0;
  std::uint64_t tape_nodes = 0;  // of those, the nodes one path records
  std::uint64_t tape_bytes = 0;  // and the bytes they take
  // The workers that would run at once: min(workers, blocks);
  // check_working_set says how many of them the budget holds.
  std::uint64_t busy_workers = 0;
  // The results of the netting sets valued before, which the run keeps.
  std::uint64_t held = 0;
  // The claims the run holds with their requests, and where a book is
  // sized from its trades, how many trades they come from.
  std::uint64_t claims = 0;
  std::uint64_t trades = 0;

  // What the run holds whatever the workers, and with its busy workers.
  [[nodiscard]] std::uint64_t shared() const;
  [[nodiscard]] std::uint64_t total() const;
};

// The heap a text takes beyond its string's own size: none within the
// short-string buffer.
[[nodiscard]] std::uint64_t text_bytes(std::string_view text);

// The working set of evaluating `in` with `setup`'s models on `workers`.
[[nodiscard]] XvaWorkingSet xva_working_set(const ExposureInputs& in, const XvaModelSetup& setup,
                                            std::size_t workers);
// The same, given the claims' lane formulas (detail::lane_claims(in); null:
// none), which the evaluation works out once.
[[nodiscard]] XvaWorkingSet xva_working_set(const ExposureInputs& in, const XvaModelSetup& setup,
                                            std::size_t workers, const std::vector<std::optional<LaneClaim>>* lanes);

// What a run holds of `count` claims whose trade identifiers take `text`
// bytes of heap in all: the netting sets' claims, which the evaluation
// reads in place (their requests are the plans').
[[nodiscard]] std::uint64_t held_claim_bytes(std::uint64_t count, std::uint64_t text);

// A netting set as its trades tell it before any claim is prepared.
struct BookSet {
  std::uint64_t trades = 0;
  std::uint64_t most_claims = 0;  // a bound on its claims
  std::uint64_t text = 0;         // the heap of their trade identifiers
  std::optional<time::Date> last_maturity;  // none without trades
};

// The working set of a book's run as far as its trades tell it, for a check
// before their claims are prepared: the claims held, what the plans hold per
// claim and the value cube of each set it simulates, on its dates at
// `frequency` to its last maturity. The parts its claims' dates and the
// models decide are left to the check of each set.
[[nodiscard]] XvaWorkingSet book_working_set(std::span<const BookSet> sets, time::Date evaluation,
                                             time::Frequency frequency, std::uint64_t paths);

// What a netting set's valued result keeps: its cube and profiles.
[[nodiscard]] std::uint64_t kept_result_bytes(const XvaWorkingSet& set, std::uint64_t dates);

// How many of the set's busy workers the budget holds beside what the run
// holds once: all of them, or as many as fit (blocks are worked out alike
// on any worker, so its figures are the same bit for bit). Where not one
// fits, ResourceExhausted naming each part in MB or GB, the netting set
// where one is given, and the budget, with what a caller can change: the
// largest part's own lever first. A book sized from its trades, which has
// no blocks yet, gives 0 where it fits.
[[nodiscard]] utils::Result<std::uint64_t> check_working_set(const XvaWorkingSet& set,
                                                             std::string_view netting_set = {});

}  // namespace jorvane::xva
