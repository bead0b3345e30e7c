// Test-only views of what the pricing context does to the thread's tape, and
// library results the module would never produce itself.
#include <optional>
#include <variant>

#include "ad/tape.hpp"
#include "claimrecords.hpp"
#include "context.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "explore.hpp"
#include "models/lgm/lgmpathgenerator.hpp"
#include "results.hpp"
#include "simulations/simulationbuilder.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "utils/json.hpp"
#include "xvarun/xvaclasses.hpp"

namespace jorvane::py {

namespace {

struct ContextProbeTag {};

using Tape = ad::Tape<ad::Fwd2>;
using Holder = ad::TapeHolder<ad::Fwd2>;

bool probe_recording() { return Holder::recording(); }

std::size_t probe_length() {
  const Tape* tape = Holder::current();
  return tape == nullptr ? 0 : tape->len();
}

// One node on the thread's tape when it records.
PyResult<void> probe_record_node() {
  (void)Tape::new_leaf();
  return {};
}

// A library result whose cashflow columns hold `dates` payment dates and
// `rows` entries in every other column, and whose sensitivity map holds
// `keys` labels and `exposures` numbers.
PyResult<Ref> probe_library_results(const Args& args) {
  const auto dates = JV_TRY(args.u32("dates"));
  const auto rows = JV_TRY(args.u32("rows"));
  const auto keys = JV_TRY(args.u32("keys"));
  const auto exposures = JV_TRY(args.u32("exposures"));
  auto results = core::EvaluationResults::open("LIB", time::Date(2025, 1, 2));
  results.price = 1.0;
  core::CashflowsTable table;
  for (std::uint32_t i = 0; i < rows; ++i) {
    table.add_cashflow(time::Date(2025, 7, 2), "Fixed", 2.5 + i, std::nullopt, 0.5, currencies::Currency::EUR,
                       std::nullopt, 0.01, i);
  }
  table.payment_date.resize(dates, time::Date(2026, 1, 2));
  core::SensitivityMap map;
  for (std::uint32_t i = 0; i < keys; ++i) map.instrument_keys.push_back("P" + std::to_string(i));
  for (std::uint32_t i = 0; i < exposures; ++i) map.exposure.push_back(1.0 + i);
  results = std::move(results).with_cashflows(std::move(table)).with_sensitivities(std::move(map));
  return results_from_jv(results);
}

// The simulations the library builder makes from an initialized context's
// simulation configurations over its built curves and surfaces, as views,
// until the library context builds them on initialization itself.
PyResult<Ref> probe_simulations(const Args& args) {
  const ContextState& s = *JV_TRY(instance_arg<ContextState>(args, "context"));
  JV_CHECK(s.require_initialized());
  simulations::SimulationBuilder builder(s.inputs.simulations.value_or(std::vector<models::SimulationConfiguration>{}));
  builder.with_lgm_factory(&models::lgm::lgm_path_generator);
  const quotes::QuoteStore& quotes = s.shifted_quotes ? *s.shifted_quotes : s.inputs.quotes;
  const auto built = JV_TRY(builder.build(s.library.elements(), quotes,
                                          s.inputs.fixings.value_or(quotes::FixingStore{}), s.inputs.quote_level));
  return explore::simulation_views(built);
}

// The claims a netting set hands a run, in the reference program's JSON.
PyResult<std::string> probe_claims(const Args& args) {
  const NettingSetTrades* set = JV_TRY(instance_arg<NettingSetTrades>(args, "netting_set"));
  const xva::NettingSet built = JV_TRY(set->build());
  return utils::json::write(testing::claim_records(built.claims));
}

// run_xva's figures and profiles without its sensitivities, for tests that
// hold many runs against a reference.
PyResult<Ref> probe_xva_values(const Args& args) {
  const ContextState& s = *JV_TRY(instance_arg<ContextState>(args, "context"));
  return run_xva_values(s, args);
}

// What run_xva (or, with sensitivities=False, its values alone) would hold
// for each set, as JSON text: per set its name, what the run holds once,
// what each busy worker holds, the busy workers and of those the path tape.
PyResult<std::string> probe_xva_working_sets(const Args& args) {
  const ContextState& s = *JV_TRY(instance_arg<ContextState>(args, "context"));
  const bool sensitivities = JV_TRY(args.boolean("sensitivities"));
  utils::json::Array out;
  for (const auto& [name, set] : JV_TRY(xva_working_sets(s, args, sensitivities))) {
    utils::json::Value one;
    one.insert("netting_set", name);
    one.insert("shared", set.shared());
    one.insert("per_worker", set.per_worker);
    one.insert("busy_workers", set.busy_workers);
    one.insert("tape", set.tape_bytes);
    one.insert("total", set.total());
    out.push_back(std::move(one));
  }
  return utils::json::write(out);
}

// The bound on a netting set's claims that a run sizes it by.
PyResult<std::uint64_t> probe_most_claims(const Args& args) {
  const NettingSetTrades* set = JV_TRY(instance_arg<NettingSetTrades>(args, "netting_set"));
  return JV_TRY(set->sized()).most_claims;
}

const Registered context_probe_class =
    ClassBuilder<ContextProbeTag>("ContextProbe", "The thread's tape and library results, for tests.")
        .static_method<&probe_recording>("recording()", "Whether the thread's tape records.")
        .static_method<&probe_length>("length()", "Nodes on the thread's tape.")
        .static_method<&probe_record_node>("record_node()", "Puts a node on the tape when it records.")
        .static_method<&probe_library_results>("library_results(dates, rows, keys, exposures)",
                                               "A copy of a library result with the given column lengths.")
        .static_method<&probe_simulations>("simulations(context)", "Simulations built over a context's elements.")
        .static_method<&probe_claims>("claims(netting_set)", "A netting set's claims as JSON text.")
        .static_method<&probe_xva_values>("xva_values(context, config, netting_sets)",
                                          "run_xva without the sensitivities.")
        .static_method<&probe_xva_working_sets>("xva_working_sets(context, config, netting_sets, sensitivities)",
                                                "What such a run would hold per netting set, as JSON text.")
        .static_method<&probe_most_claims>("most_claims(netting_set)",
                                           "The bound on a netting set's claims a run sizes it by.");

}  // namespace
}  // namespace jorvane::py
