// NettingSet and the context's XVA run: the trades' claims gathered under
// each client's terms, the engine prepared from the context's market and
// run, and its result handed back.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../context.hpp"
#include "../conv.hpp"
#include "../extension.hpp"
#include "../productrows.hpp"
#include "../products/convert.hpp"
#include "../products/frame.hpp"
#include "ad/tapescope.hpp"
#include "parallel/workerpool.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/entry.hpp"
#include "toolkit/fields.hpp"
#include "utils/saturating.hpp"
#include "xva/engine/xvaengine.hpp"
#include "xva/exposure/workingset.hpp"
#include "xvaclasses.hpp"

namespace jorvane::py {

namespace {

// Names the set, the trade and the classes a set takes.
PyResult<Claims> unsupported(PyObject* instrument, std::string_view set_name) {
  const std::string kind = JV_TRY(type_name(instrument));
  const auto* base = instance_of<InstrumentBase>(instrument);
  std::vector<std::string_view> names;
  for (const ProductRow& r : product_rows()) {
    if (r.claims != nullptr) names.push_back(r.name());
  }
  std::string classes;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) classes += i + 1 == names.size() ? " and " : ", ";
    classes += names[i];
  }
  return std::unexpected(JorvaneError::new_err(fmt::format(
      "unsupported instrument type in netting set '{}': {} ({}); a netting set takes trades on {}", set_name,
      base != nullptr ? fmt::format("trade '{}'", base->identifier) : std::string("a trade"), kind, classes)));
}

PyResult<Claims> trade_claims(PyObject* trade_object, const Position& trade, std::string_view set_name) {
  Borrow access = JV_TRY(Borrow::take(trade_object, Borrow::Kind::Shared, "Trade"));
  // The products built in Dual record their amounts while the tape records;
  // the claims keep plain values only, so those nodes are dropped again.
  const ad::TapeScope tape;
  PyObject* instrument = trade.instrument.get();
  const ProductRow* row = product_row(instrument);
  if (row == nullptr || row->claims == nullptr) return unsupported(instrument, set_name);
  return row->claims(instrument, trade);
}

// The Trade payload of a held object, checked against its creating thread.
PyResult<const Position*> held_trade(PyObject* object) {
  const Position* trade = JV_TRY(bound_instance_of<Position>(object));
  if (trade == nullptr) {
    return std::unexpected(PendingError::type_error("NettingSet requires Trade objects, not bare instruments"));
  }
  return trade;
}

// The Trade objects of an iterable, each checked as it comes: a Trade on
// this thread whose claims can be derived (a check only: runs derive them
// afresh), named in messages with the set's own name.
PyResult<std::vector<Ref>> read_trades(const Args& args, std::string_view name) {
  const std::string set_name = JV_TRY(products::text_arg(args, "name"));
  Ref iterator = JV_TRY(own(PyObject_GetIter(args[name])));
  std::vector<Ref> trades;
  while (true) {
    Ref item = Ref::steal(PyIter_Next(iterator.get()));
    if (!item) {
      if (PyErr_Occurred()) return std::unexpected(PendingError::fetch());
      break;
    }
    JV_CHECK(conv::stop_requested());
    const Position* trade = JV_TRY(held_trade(item.get()));
    JV_TRY(trade_claims(item.get(), *trade, set_name));
    trades.push_back(std::move(item));
  }
  return trades;
}
std::string trades_show(const std::vector<Ref>& trades) { return std::to_string(trades.size()); }
const FieldKind<std::vector<Ref>> trades_kind{"iterable of Trade", &read_trades, nullptr, nullptr, &trades_show};

PyResult<xva::CsaTerms> read_csa(const Args& args, std::string_view name) {
  return *JV_TRY(instance_arg<xva::CsaTerms>(args, name));
}
// Its class is checked as a primitive's type is, before the trades are walked.
const FieldKind<xva::CsaTerms> csa_kind{"CsaTerms", &read_csa, nullptr, nullptr, nullptr, true};

using NS = NettingSetTrades;
const FieldTable<NS> netting_set_fields{
    "NettingSet",
    "A group of trades under a single netting agreement (one client),\n"
    "carrying the client's [`CsaTerms`].",
    {
        // Read as the products read their identifiers: a name with no UTF-8 form is noted with its argument.
        field("name", &NS::name, products::text_kind, "Names the set in the run and prefixes its results.")
            .getter("The netting set's name.")
            .shown(),
        field("trades", &NS::trades, trades_kind, "Its trades, held by reference.").shown(),
        field("csa", &NS::csa, csa_kind, "The client's terms, copied."),
    },
    TableExtras<NS>().summary_first().example(
        ">>> import jorvane as jv\n"
        ">>> swap = jv.Swap(\"S\", \"2027-01-04\", \"2032-01-04\", 1e6, 0.04, \"USD\", \"SOFR\")\n"
        ">>> jv.NettingSet(\"clientA\", [jv.Trade(swap, \"2026-12-14\")],\n"
        "...               jv.CsaTerms(\"SOFR\", \"USD\", 0.01, 0.4))\n"
        "NettingSet(name='clientA', trades=1)")};

PyResult<NS> netting_set_new(const Args& args) {
  Entry entry = JV_TRY(Entry::enter());  // the trades come from a Python iterator
  return read_fields<NS>(args);
}

std::size_t netting_set_length(const NS& set) { return set.trades.size(); }

const Registered netting_set_class =
    fields_class<NS, &netting_set_new>(netting_set_fields).length<&netting_set_length>();

}  // namespace

PyResult<xva::BookSet> NettingSetTrades::sized() const {
  xva::BookSet book;
  for (const Ref& object : trades) {
    JV_CHECK(conv::stop_requested());
    const Position* trade = JV_TRY(held_trade(object.get()));
    Borrow access = JV_TRY(Borrow::take(object.get(), Borrow::Kind::Shared, "Trade"));
    PyObject* instrument = trade->instrument.get();
    const ProductRow* row = product_row(instrument);
    if (row == nullptr || row->most_claims == nullptr) {
      return std::unexpected(unsupported(instrument, name).error());
    }
    const ClaimsBound bound = JV_TRY(row->most_claims(instrument));
    // Each claim names its trade.
    const auto* base = instance_of<InstrumentBase>(instrument);
    const std::uint64_t text = base != nullptr ? xva::text_bytes(base->identifier) : 0;
    ++book.trades;
    book.most_claims = utils::saturating_add(book.most_claims, bound.claims);
    book.text = utils::saturating_add(book.text, utils::saturating_mul(bound.claims, text));
    if (!book.last_maturity || bound.maturity > *book.last_maturity) book.last_maturity = bound.maturity;
  }
  return book;
}

PyResult<xva::NettingSet> NettingSetTrades::build(std::uint64_t most_claims) const {
  Claims all;
  // Sized once: a list grown by doubling would hold twice its claims at a time.
  if (most_claims > 0) all.reserve(most_claims);
  for (const Ref& object : trades) {
    JV_CHECK(conv::stop_requested());
    const Position* trade = JV_TRY(held_trade(object.get()));
    Claims claims = JV_TRY(trade_claims(object.get(), *trade, name));
    all.insert(all.end(), std::make_move_iterator(claims.begin()), std::make_move_iterator(claims.end()));
  }
  return xva::NettingSet::with_csa_terms(std::move(all), csa);
}

int NettingSetTrades::traverse(visitproc visit_fn, void* arg) const {
  for (const Ref& trade : trades) {
    if (int failed = visit(trade, visit_fn, arg)) return failed;
  }
  return 0;
}

void NettingSetTrades::clear() { trades.clear(); }

namespace {

// A run's engine and its sets, from context.run_xva's arguments.
struct SetsToRun {
  xva::XvaEngine engine;
  std::map<std::string, xva::NettingSet> sets;
};

PyResult<SetsToRun> sets_to_run(const ContextState& context, const Args& args, bool sensitivities) {
  const xva::XvaEngineConfig* config = JV_TRY(instance_arg<xva::XvaEngineConfig>(args, "config"));
  Ref items = JV_TRY(args.sequence("netting_sets"));
  std::vector<const NettingSetTrades*> sets;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyTuple_GET_ITEM(items.get(), i);
    const NettingSetTrades* set = instance_of<NettingSetTrades>(item);
    if (set == nullptr) {
      return std::unexpected(PendingError::type_error(
          fmt::format("{}() argument 'netting_sets' must hold NettingSet objects, not {} at index {}", args.qualname(),
                      Py_TYPE(item)->tp_name, i)));
    }
    sets.push_back(set);
  }
  JV_CHECK(context.require_initialized());
  std::set<std::string_view> names;
  for (const NettingSetTrades* set : sets) {
    if (!names.insert(set->name).second) {
      return std::unexpected(JorvaneError::new_err(fmt::format("duplicate netting set name '{}'", set->name)));
    }
  }
  // Sized from the trades before any claim is prepared: a book the budget
  // cannot hold is refused before it takes the memory and the time.
  std::vector<xva::BookSet> books;
  books.reserve(sets.size());
  for (const NettingSetTrades* set : sets) books.push_back(JV_TRY(set->sized()));
  const xva::XvaWorkingSet book = xva::book_working_set(books, context.library.evaluation_date(), config->frequency,
                                                        config->n_paths);
  if (auto fits = xva::check_working_set(book); !fits) return std::unexpected(conv::jv_err(std::move(fits).error()));
  SetsToRun out{JV_TRY(products::built(xva::XvaEngine::create(context.library, *config))), {}};
  for (std::size_t i = 0; i < sets.size(); ++i) {
    out.sets.emplace(sets[i]->name, JV_TRY(sets[i]->build(books[i].most_claims)));
  }
  out.engine.sensitivities = sensitivities;
  return out;
}

PyResult<Ref> run_sets(const ContextState& context, const Args& args, bool sensitivities) {
  Entry entry = JV_TRY(Entry::enter());  // a pricer may call it; its sequence runs Python code
  SetsToRun run = JV_TRY(sets_to_run(context, args, sensitivities));
  const xva::ExposureResult result = JV_TRY(products::built(run.engine.run(run.sets)));
  return new_instance(XvaResultData::from_jv(result));
}

}  // namespace

PyResult<Ref> run_xva(const ContextState& context, const Args& args) { return run_sets(context, args, true); }

PyResult<Ref> run_xva_values(const ContextState& context, const Args& args) { return run_sets(context, args, false); }

PyResult<std::vector<std::pair<std::string, xva::XvaWorkingSet>>> xva_working_sets(const ContextState& context,
                                                                                   const Args& args,
                                                                                   bool sensitivities) {
  Entry entry = JV_TRY(Entry::enter());
  SetsToRun run = JV_TRY(sets_to_run(context, args, sensitivities));
  const parallel::WorkerPool* pool = JV_TRY(products::built(parallel::WorkerPool::process()));
  return products::built(run.engine.working_sets(run.sets, pool->size()));
}

}  // namespace jorvane::py
