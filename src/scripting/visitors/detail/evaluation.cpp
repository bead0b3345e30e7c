/*
 * Values a script tree on one scenario by walking its nodes, with exact conditions or smoothed
 * ones. A node leaves its result on one of five typed stacks in the state; its parent compares
 * stack sizes to tell what arrived and pops it, and each statement puts the stacks back to where
 * they stood. Market numbers come from the scenario entry at the state's current event, which this
 * code only resets, so the caller moves it along. Variables live in numbered slots that outlast a
 * call, so events evaluated in turn on one state see earlier assignments. The first failure ends
 * the walk and comes back as the error.
 */
#include "scripting/visitors/detail/evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "scripting/visitors/evaluator.hpp"
#include "scripting/visitors/fuzzyevaluator.hpp"
#include "time/daycounter.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"

namespace jorvane::scripting::detail {

namespace {

using ad::Dual;
using utils::JVError;
using utils::Result;
using Kind = Node::Kind;

// An absolute tolerance for equality, not scaled by the operands. 0.1 + 0.2 and 0.3 differ by
// about 5.6e-17 and count as equal, while of two operands that are both 1 or more only identical
// ones do, since neighbouring doubles there lie at least this far apart.
constexpr double machine_epsilon = 2.220446049250313e-16;
// Given when a child left a truth degree where a plain value was wanted: smoothed comparisons push
// to the conditions stack, not to the bools.
constexpr std::string_view comparison_as_value =
    "a comparison cannot be used as a value in a script with if statements";

std::unexpected<JVError> evaluation_error(std::string message) {
  return std::unexpected(JVError::evaluation(std::move(message)));
}

// The sizes of the operand stacks, to tell what a visit pushed and to put
// them back when a statement ends.
struct StackSizes {
  std::size_t numbers, bools, strings, arrays, conditions;
};

// Holds only references: results, variables and counters all sit in the state, so a walker can be
// made anew for every call. Settings and state must outlive it.
class Walker {
 public:
  Walker(const EvaluationSettings& settings, EvaluationState& state) : s_(settings), st_(state) {}

  Result<void> visit(const Node& node);

 private:
  StackSizes sizes() const {
    return {st_.numbers.size(), st_.bools.size(), st_.strings.size(), st_.arrays.size(), st_.conditions.size()};
  }
  // Only ever shrinks. The min matters because resize would otherwise fill a stack that is now
  // shorter than before with default operands that no node produced.
  void restore(const StackSizes& before) {
    st_.numbers.resize(std::min(st_.numbers.size(), before.numbers));
    st_.bools.resize(std::min(st_.bools.size(), before.bools));
    st_.strings.resize(std::min(st_.strings.size(), before.strings));
    st_.arrays.resize(std::min(st_.arrays.size(), before.arrays));
    st_.conditions.resize(std::min(st_.conditions.size(), before.conditions));
  }

  // Counts values about to be created (or loop iterations) against the bound.
  Result<void> charge(std::size_t count) {
    // Written as a subtraction so that a huge count cannot overflow a sum. It does not wrap
    // either, as long as the counter grows only here: a count is added only after it was found to
    // fit, so the counter stays at or below the bound.
    if (count > SingleScenarioEvaluator::max_created_values - st_.created) {
      return evaluation_error(fmt::format("script evaluation would pass {} created values or loop iterations",
                                          SingleScenarioEvaluator::max_created_values));
    }
    st_.created += count;
    // The running total goes to the memory check, not just this count, so many small charges are
    // held to the budget like a single large one.
    return utils::check_memory("script values", st_.created, sizeof(Value));
  }
  static Result<void> check_length(std::size_t length) {
    if (length <= SingleScenarioEvaluator::max_array_elements) return {};
    return evaluation_error(
        fmt::format("script array would pass {} elements", SingleScenarioEvaluator::max_array_elements));
  }

  // A statement may leave operands behind, such as the value of a payment that nothing assigns.
  // Dropping them here keeps the stacks from growing over a long loop and keeps leftovers from
  // being taken for a later operand.
  Result<void> statement(const Node& node) {
    const StackSizes before = sizes();
    auto done = visit(node);
    restore(before);
    return done;
  }
  Result<void> statements(std::span<const Node> nodes) {
    for (const Node& n : nodes) JV_CHECK(statement(n));
    return {};
  }

  // The number, truth value, text or array the child pushed.
  Result<Dual> number_of(const Node& child, std::string_view missing) {
    // The size before the visit tells a number pushed by this child from one that already lay on
    // the stack for an outer expression. Without it, a child that pushes nothing would silently
    // consume its parent's operand.
    const StackSizes before = sizes();
    JV_CHECK(visit(child));
    if (st_.numbers.size() > before.numbers) {
      Dual x = st_.numbers.back();
      st_.numbers.pop_back();
      return x;
    }
    if (st_.conditions.size() > before.conditions) return evaluation_error(std::string(comparison_as_value));
    return evaluation_error(std::string(missing));
  }
  Result<Dual> number_of(const Node& child) { return number_of(child, "expected a number operand"); }
  Result<bool> truth_of(const Node& child) {
    const StackSizes before = sizes();
    JV_CHECK(visit(child));
    if (st_.bools.size() > before.bools) {
      const bool b = st_.bools.back() != 0;
      st_.bools.pop_back();
      return b;
    }
    if (st_.conditions.size() > before.conditions) return evaluation_error(std::string(comparison_as_value));
    return evaluation_error("expected a truth value operand");
  }
  Result<std::string> text_of(const Node& child) {
    const std::size_t before = st_.strings.size();
    JV_CHECK(visit(child));
    if (st_.strings.size() <= before) return evaluation_error("expected a text operand");
    std::string text = std::move(st_.strings.back());
    st_.strings.pop_back();
    return text;
  }
  // An array, or the empty list when the child pushed none.
  Result<Value::Array> array_of(const Node& child) {
    // A child that is no array yields an empty list here, not an error: a for loop over it runs
    // zero times, while a statistic of it reports an empty array.
    const std::size_t before = st_.arrays.size();
    JV_CHECK(visit(child));
    if (st_.arrays.size() <= before) return Value::Array{};
    Value::Array items = std::move(st_.arrays.back());
    st_.arrays.pop_back();
    return items;
  }
  // Whatever the child pushed, taken in the order truth value, text, array, number.
  Result<Value> value_of(const Node& child, std::string_view construct) {
    // All five sizes are needed because an assigned expression may be of any type; the branches
    // below look for the stack that grew.
    const StackSizes before = sizes();
    JV_CHECK(visit(child));
    if (st_.bools.size() > before.bools) {
      const bool b = st_.bools.back() != 0;
      st_.bools.pop_back();
      return Value::boolean(b);
    }
    if (st_.strings.size() > before.strings) {
      Value v = Value::string(std::move(st_.strings.back()));
      st_.strings.pop_back();
      return v;
    }
    if (st_.arrays.size() > before.arrays) {
      Value v = Value::array(std::move(st_.arrays.back()));
      st_.arrays.pop_back();
      return v;
    }
    if (st_.numbers.size() > before.numbers) {
      Value v = Value::number(st_.numbers.back());
      st_.numbers.pop_back();
      return v;
    }
    if (st_.conditions.size() > before.conditions) {
      return evaluation_error(fmt::format("{}: {}", construct, comparison_as_value));
    }
    return evaluation_error(fmt::format("{}: the expression gave no value", construct));
  }
  // A truth degree of the smoothed evaluator.
  Result<Dual> degree_of(const Node& child) {
    // Only the conditions stack counts here. A truth value from the bools, such as a literal true,
    // is refused as a smoothed condition.
    const std::size_t before = st_.conditions.size();
    JV_CHECK(visit(child));
    if (st_.conditions.size() <= before) {
      return evaluation_error("a smoothed if condition must be a comparison or a logical combination of comparisons");
    }
    Dual t = st_.conditions.back();
    st_.conditions.pop_back();
    return t;
  }

  // Leaves the stored value in place, so a variable can be read repeatedly. Arrays are charged
  // before they are copied, so a copy that would pass the bound is refused before it is made;
  // single values cost nothing. An unset value is pushed as an empty array.
  Result<void> push_copy(const Value& value) {
    switch (value.kind()) {
      case Value::Kind::Bool: st_.bools.push_back(value.as_bool()); return {};
      case Value::Kind::Number: st_.numbers.push_back(value.as_number()); return {};
      case Value::Kind::String: st_.strings.push_back(value.as_string()); return {};
      case Value::Kind::Array:
        JV_CHECK(charge(value.weight()));
        st_.arrays.push_back(value.as_array());
        return {};
      case Value::Kind::Unset: st_.arrays.emplace_back(); return {};
    }
    return {};
  }

  // Searches the name index backwards from slot to name, one entry at a time. It serves error
  // messages only, so the linear search does not slow a normal evaluation.
  std::string variable_name(std::size_t slot) const {
    if (s_.indexes) {
      for (const auto& [name, index] : *s_.indexes) {
        if (index == slot) return name;
      }
    }
    return fmt::format("in slot {}", slot);
  }

  // Grows the slots on demand, so a write past the prepared count works; the new slots in between
  // stay unset and reading them is an error.
  void set_variable(std::size_t slot, Value value) {
    if (slot >= st_.variables.size()) st_.variables.resize(slot + 1);
    st_.variables[slot] = std::move(value);
  }

  Result<void> variable(const Node& node);
  Result<void> market(const Node& node);
  Result<void> arithmetic(const Node& node);
  Result<void> min_max(const Node& node);
  Result<void> iff(const Node& node);
  Result<void> cvg(const Node& node);
  Result<void> statistic(const Node& node);
  Result<void> index(const Node& node);
  Result<void> comparison(const Node& node);
  Result<void> logic(const Node& node);
  Result<void> pays(const Node& node);
  Result<void> assign(const Node& node);
  Result<void> append(const Node& node);
  Result<void> if_exact(const Node& node);
  Result<void> if_smoothed(const Node& node);
  Result<void> for_loop(const Node& node);
  Result<void> range(const Node& node);
  Result<void> array(const Node& node);
  Result<std::pair<Dual, double>> comparison_input(const Node& first);

  const EvaluationSettings& s_;
  EvaluationState& st_;
};

// Works for statements and expressions alike; what a node leaves on the stacks is its result. The
// switch has no default, so a compiler can warn when a new kind is added, and a value outside the
// enumeration ends in the abandon call below.
Result<void> Walker::visit(const Node& node) {
  switch (node.kind()) {
    case Kind::Block: return statements(node.children());
    case Kind::Variable: return variable(node);
    case Kind::Constant: st_.numbers.emplace_back(node.var_data().value); return {};
    case Kind::String: st_.strings.push_back(node.text()); return {};
    case Kind::Spot:
    case Kind::Df:
    case Kind::RateIndex: return market(node);
    case Kind::Pays: return pays(node);
    case Kind::Add:
    case Kind::Subtract:
    case Kind::Multiply:
    case Kind::Divide:
    case Kind::Power:
    case Kind::Negate:
    case Kind::Exp:
    case Kind::Ln: return arithmetic(node);
    case Kind::Min:
    case Kind::Max: return min_max(node);
    case Kind::Iff: return iff(node);
    case Kind::Cvg: return cvg(node);
    case Kind::Assign: return assign(node);
    case Kind::Append: return append(node);
    case Kind::Mean:
    case Kind::Std: return statistic(node);
    case Kind::Index: return index(node);
    case Kind::True: st_.bools.push_back(1); return {};
    case Kind::False: st_.bools.push_back(0); return {};
    case Kind::Equal:
    case Kind::NotEqual:
    case Kind::Superior:
    case Kind::SuperiorOrEqual:
    case Kind::Inferior:
    case Kind::InferiorOrEqual: return comparison(node);
    case Kind::And:
    case Kind::Or:
    case Kind::Not: return logic(node);
    case Kind::If: return s_.smoothed ? if_smoothed(node) : if_exact(node);
    case Kind::For: return for_loop(node);
    case Kind::Range: return range(node);
    case Kind::Array: return array(node);
  }
  utils::abandon("Unknown script node kind");
}

// A slot beyond the end of the store is reported like an unset one: both mean that nothing was
// assigned yet. Only a missing index is a different error, as the tree must be indexed before it
// is evaluated.
Result<void> Walker::variable(const Node& node) {
  const VarData& data = node.var_data();
  if (!data.index) return std::unexpected(JVError::value_not_set(fmt::format("Variable {} not indexed", data.name)));
  const std::size_t slot = *data.index;
  if (slot >= st_.variables.size() || st_.variables[slot].is_unset()) {
    return std::unexpected(JVError::value_not_set(fmt::format("Variable {} not initialized", data.name)));
  }
  return push_copy(st_.variables[slot]);
}

// Each node carries the position of its number within the current event's data. That slot must
// have been filled in beforehand; an empty one is an error, never a fresh lookup by name or date.
Result<void> Walker::market(const Node& node) {
  switch (node.kind()) {
    case Kind::Spot: {
      const SpotData& data = node.spot_data();
      if (!data.slot) return std::unexpected(JVError::value_not_set("Spot not indexed"));
      const SimulationData* md = JV_TRY(market_data(s_, st_));
      // Currency pairs and other underlyings are held in separate lists, so the same slot number
      // means different entries in the two; the type of the underlying decides which list is read.
      const bool pair = std::holds_alternative<indices::FxPair>(data.underlying);
      st_.numbers.push_back(JV_TRY(pair ? md->get_fx(*data.slot) : md->get_spot(*data.slot)));
      return {};
    }
    case Kind::Df: {
      const DfData& data = node.df_data();
      if (!data.slot) return std::unexpected(JVError::value_not_set("Df not indexed"));
      st_.numbers.push_back(JV_TRY(JV_TRY(market_data(s_, st_))->get_df(*data.slot)));
      return {};
    }
    default: {
      const RateIndexData& data = node.rate_index_data();
      if (!data.slot) return std::unexpected(JVError::value_not_set("RateIndex not indexed"));
      st_.numbers.push_back(JV_TRY(JV_TRY(market_data(s_, st_))->get_fwd(*data.slot)));
      return {};
    }
  }
}

Result<void> Walker::arithmetic(const Node& node) {
  const auto children = node.children();
  // The first operand is shared by unary and binary kinds. Unary ones return before the second
  // child is touched, because they need not have one.
  const Dual a = JV_TRY(number_of(children[0]));
  switch (node.kind()) {
    case Kind::Negate: st_.numbers.emplace_back(0.0 - a); return {};
    case Kind::Exp: st_.numbers.push_back(Dual::exp(a)); return {};
    case Kind::Ln: st_.numbers.push_back(Dual::ln(a)); return {};
    default: break;
  }
  const Dual b = JV_TRY(number_of(children[1]));
  switch (node.kind()) {
    case Kind::Add: st_.numbers.emplace_back(a + b); return {};
    case Kind::Subtract: st_.numbers.emplace_back(a - b); return {};
    case Kind::Multiply: st_.numbers.emplace_back(a * b); return {};
    case Kind::Divide: st_.numbers.emplace_back(a / b); return {};
    default: st_.numbers.push_back(Dual::pow_expr(a, b)); return {};
  }
}

// Folds from left to right, so any number of operands from one up works; a single operand is
// returned unchanged.
Result<void> Walker::min_max(const Node& node) {
  const auto children = node.children();
  Dual folded = JV_TRY(number_of(children[0]));
  for (std::size_t i = 1; i < children.size(); ++i) {
    const Dual next = JV_TRY(number_of(children[i]));
    folded = node.kind() == Kind::Min ? Dual::min(folded, next) : Dual::max(folded, next);
  }
  st_.numbers.push_back(std::move(folded));
  return {};
}

// f + (t - f) / e * max(min(e, x + e/2), 0) as one node: the clamps only
// choose which expression is recorded.
Result<void> Walker::iff(const Node& node) {
  // With t = 10, f = 0 and e = 1, x = 0.25 shifts to 0.75 and gives 7.5; x = 1 shifts to 1.5, is
  // capped at 1 and gives 10; x = -0.5 shifts to 0 and gives f. All four operands are evaluated
  // whichever case applies, so an error in the unused one still surfaces.
  const auto c = node.children();
  const Dual x = JV_TRY(number_of(c[0]));
  const Dual t = JV_TRY(number_of(c[1]));
  const Dual f = JV_TRY(number_of(c[2]));
  const Dual e = JV_TRY(number_of(c[3]));
  const double shifted = x.value() + e.value() / 2.0;
  const bool capped = shifted > e.value();  // the min takes x + e/2 on a tie
  const double inner = capped ? e.value() : shifted;
  if (!(inner > 0.0)) {  // the max gives 0 for a negative or undefined argument
    st_.numbers.push_back(f);
  } else if (capped) {
    st_.numbers.emplace_back(f + (t - f) / e * e);
  } else {
    st_.numbers.emplace_back(f + (t - f) / e * (x + e / 2.0));
  }
  return {};
}

// Both dates must be texts in year-month-day form, such as 2024-01-15. The texts are parsed again
// on every evaluation, and the fraction enters as a plain number without sensitivities.
Result<void> Walker::cvg(const Node& node) {
  const auto c = node.children();
  const std::string start_text = JV_TRY(text_of(c[0]));
  const std::string end_text = JV_TRY(text_of(c[1]));
  const std::string counter_text = JV_TRY(text_of(c[2]));
  const time::Date start = JV_TRY(time::Date::from_str(start_text, "%Y-%m-%d"));
  const time::Date end = JV_TRY(time::Date::from_str(end_text, "%Y-%m-%d"));
  const time::DayCounter counter = JV_TRY(time::DayCounter::try_from(counter_text));
  st_.numbers.emplace_back(counter.year_fraction(start, end));
  return {};
}

Result<void> Walker::statistic(const Node& node) {
  const Value::Array items = JV_TRY(array_of(node.children()[0]));
  const bool mean = node.kind() == Kind::Mean;
  const auto zero = [&] { return s_.smoothed ? Dual::constant(0.0) : Dual(0.0); };
  Dual sum = zero();
  std::size_t n = 0;
  for (const Value& v : items) {
    // Elements that are not numbers are skipped and not counted either, so they do not dilute the
    // mean; an array without a single number is treated as empty.
    if (!v.is_number()) continue;
    sum += v.as_number();
    ++n;
  }
  if (n == 0) {
    if (s_.smoothed) return evaluation_error("statistic of empty array");
    return evaluation_error(mean ? "mean of empty array" : "std of empty array");
  }
  const Dual m = sum / static_cast<double>(n);
  if (mean) {
    st_.numbers.push_back(m);
    return {};
  }
  Dual squares = zero();
  for (const Value& v : items) {
    if (!v.is_number()) continue;
    const Dual d = v.as_number() - m;
    squares += d * d;
  }
  // Divides by n, not n - 1: for 1, 2 and 3 the squares sum to 2 and the result is sqrt(2/3),
  // about 0.816. One element gives 0.
  st_.numbers.emplace_back(sqrt(squares / static_cast<double>(n)));
  return {};
}

Result<void> Walker::index(const Node& node) {
  // The array is visited first and stays on its stack while the position is evaluated, then is
  // taken off. If the first child pushed no array, the list stays empty and every position is out
  // of bounds.
  const std::size_t arrays_before = st_.arrays.size();
  JV_CHECK(visit(node.children()[0]));
  const Dual position = JV_TRY(number_of(node.boxed()));
  Value::Array items;
  if (st_.arrays.size() > arrays_before) {
    items = std::move(st_.arrays.back());
    st_.arrays.pop_back();
  }
  const auto i = utils::saturating_round<std::uint64_t>(position.value());
  if (i >= items.size()) {
    return evaluation_error(fmt::format("Array index {} is out of bounds for {} elements", i, items.size()));
  }
  Value& element = items[i];
  switch (element.kind()) {
    // The popped array belongs to this method, so a nested array can be moved out; going through
    // push_copy would copy it and charge for it again.
    case Value::Kind::Array: st_.arrays.push_back(std::move(element.as_array())); return {};
    default: return push_copy(element);
  }
}

Result<void> Walker::comparison(const Node& node) {
  const auto c = node.children();
  // A smoothed comparison reads only its first child, as a distance from zero, and never visits
  // the second. NotEqual has no smoothed form: it falls through to the exact test and pushes a
  // truth value, which a smoothed if does not accept as its condition.
  if (s_.smoothed && node.kind() != Kind::NotEqual) {
    if (node.kind() == Kind::Inferior || node.kind() == Kind::InferiorOrEqual) {
      return evaluation_error("Node not implemented");
    }
    const auto [x, width] = JV_TRY(comparison_input(c[0]));
    st_.conditions.push_back(node.kind() == Kind::Equal ? FuzzyEvaluator::bfly(x, width)
                                                        : FuzzyEvaluator::c_spr(x, width));
    return {};
  }
  const double a = JV_TRY(number_of(c[0])).value();
  const double b = JV_TRY(number_of(c[1])).value();
  bool result = false;
  switch (node.kind()) {
    // A NaN operand makes every test here false, NotEqual included.
    case Kind::Equal: result = std::abs(a - b) < machine_epsilon; break;
    case Kind::NotEqual: result = std::abs(a - b) >= machine_epsilon; break;
    case Kind::Superior: result = a > b; break;
    case Kind::SuperiorOrEqual: result = a >= b; break;
    case Kind::Inferior: result = a < b; break;
    default: result = a <= b; break;
  }
  st_.bools.push_back(result ? 1 : 0);
  return {};
}

// With relative widths, a difference is split so that the width can follow the size of its two
// sides: 100 - 98 gives x = 2 and a width of 2, which is 2% of 100. The floor of 1e-8 keeps the
// width above zero when both sides are 0. Anything but a difference has no two sides to measure
// and takes the fixed width. The width is a plain double, so sensitivities flow through x alone.
Result<std::pair<Dual, double>> Walker::comparison_input(const Node& first) {
  if (s_.relative_width && first.kind() == Kind::Subtract && first.children().size() == 2) {
    const Dual a = JV_TRY(number_of(first.children()[0], "comparison left side produced no numeric value"));
    const Dual b = JV_TRY(number_of(first.children()[1], "comparison right side produced no numeric value"));
    const double width = std::fmax(0.02 * std::fmax(std::abs(a.value()), std::abs(b.value())), 1e-8);
    return std::pair{Dual(a - b), width};
  }
  Dual x = JV_TRY(number_of(first, "comparison produced no numeric value"));
  return std::pair{std::move(x), s_.fixed_width};
}

Result<void> Walker::logic(const Node& node) {
  const auto c = node.children();
  // Degrees combine like probabilities of independent events: 0.5 and 0.4 give 0.2 for And and 0.7
  // for Or, and Not turns 0.4 into 0.6. With degrees of exactly 0 and 1 this agrees with the exact
  // logic.
  if (s_.smoothed) {
    const Dual a = JV_TRY(degree_of(c[0]));
    if (node.kind() == Kind::Not) {
      st_.conditions.emplace_back(1.0 - a);
      return {};
    }
    const Dual b = JV_TRY(degree_of(c[1]));
    if (node.kind() == Kind::And) {
      st_.conditions.emplace_back(a * b);
    } else {
      st_.conditions.emplace_back(a + b - a * b);
    }
    return {};
  }
  const bool a = JV_TRY(truth_of(c[0]));
  if (node.kind() == Kind::Not) {
    st_.bools.push_back(a ? 0 : 1);
    return {};
  }
  const bool b = JV_TRY(truth_of(c[1]));  // both operands are always evaluated
  st_.bools.push_back((node.kind() == Kind::And ? (a && b) : (a || b)) ? 1 : 0);
  return {};
}

Result<void> Walker::pays(const Node& node) {
  // The amount is the last number the children pushed. Any earlier ones stay on the stack until
  // the enclosing statement drops them.
  const std::size_t numbers_before = st_.numbers.size();
  for (const Node& amount : node.children()) JV_CHECK(visit(amount));
  if (st_.numbers.size() <= numbers_before) return evaluation_error("payment expression produced no numeric value");
  const Dual amount = st_.numbers.back();
  st_.numbers.pop_back();

  const PaysData& data = node.pays_data();
  // A payment without its own date falls on the current event's date. If neither is known, the
  // cutoff test is skipped and the payment counts.
  const std::optional<time::Date> date = data.date ? data.date : st_.current_date;
  // Returns before the total, the records and the market data are touched, so a payment already
  // made needs no discount factor. A payment on the cutoff date itself is dropped too.
  if (s_.cutoff_date && date && *date <= *s_.cutoff_date) {
    st_.numbers.emplace_back();  // worth nothing, with no tape history
    return {};
  }
  // With a target set, only the payment of that number enters the total; without one, only
  // payments that carry no number do. The total adds amounts before discounting and conversion,
  // scaled by the branch weight when smoothed.
  const bool targeted = s_.payment_target ? data.payment == s_.payment_target : !data.payment;
  const Dual weighted = s_.smoothed ? Dual(amount * st_.branch_weight) : amount;
  if (targeted) st_.payment_total = st_.payment_total ? Dual(*st_.payment_total + weighted) : weighted;

  const SimulationData* md = JV_TRY(market_data(s_, st_));
  if (!data.discount) return std::unexpected(JVError::value_not_set("Pays not indexed"));
  const Dual df = JV_TRY(md->get_df(*data.discount));
  Dual value;
  if (data.currency) {
    if (!data.fx) return std::unexpected(JVError::value_not_set("Pays FX not indexed"));
    const Dual fx = JV_TRY(md->get_fx(*data.fx));
    // An amount of 100 with a discount factor of 0.9, a rate of 1.1 and a numeraire of 1 is worth
    // 99.
    value = amount * df * fx / md->numeraire;
  } else {
    value = amount * df / md->numeraire;
  }
  if (s_.record_payments) {
    // Records carry the branch weight, but the value pushed below does not: if it is assigned
    // inside a smoothed if, the blend at the end of that if applies the degree, and weighting it
    // here would count the degree twice.
    const double w = s_.smoothed ? st_.branch_weight.value() : 1.0;
    st_.recorded_payments.push_back(
        {weighted.value(), date.value_or(time::Date()), data.currency, value.value() * w});
  }
  st_.numbers.push_back(std::move(value));
  return {};
}

Result<void> Walker::assign(const Node& node) {
  const Node& target = node.children()[0];
  if (target.kind() != Kind::Variable) return evaluation_error("Invalid variable assignment");
  const VarData& data = target.var_data();
  // The right side is evaluated before the slot is written, so x = x + 1 reads the old x. The new
  // value may be of another type than the old one.
  Value value = JV_TRY(value_of(node.children()[1], "assignment"));
  if (!data.index) return std::unexpected(JVError::value_not_set(fmt::format("Variable {} not indexed", data.name)));
  set_variable(*data.index, std::move(value));
  return {};
}

Result<void> Walker::append(const Node& node) {
  const Node& target = node.children()[0];
  if (target.kind() != Kind::Variable) return evaluation_error("Invalid append target");
  const VarData& data = target.var_data();
  Value value = JV_TRY(value_of(node.children()[1], "append"));
  if (!data.index) return std::unexpected(JVError::value_not_set(fmt::format("Variable {} not indexed", data.name)));
  const std::size_t slot = *data.index;
  if (slot >= st_.variables.size()) st_.variables.resize(slot + 1);
  // This reference is taken only after the value is evaluated and the slots have grown, because a
  // resize can move the variables.
  Value& held = st_.variables[slot];
  JV_CHECK(charge(1));
  // The first append to an unset variable creates the array, so a script need not start with an
  // empty one. A variable that holds any other type is refused.
  if (held.is_unset()) {
    Value::Array items;
    items.push_back(std::move(value));
    held = Value::array(std::move(items));
    return {};
  }
  if (held.kind() != Value::Kind::Array) return evaluation_error("Append on non-array");
  JV_CHECK(check_length(held.as_array().size() + 1));
  held.as_array().push_back(std::move(value));
  return {};
}

// Where the else-statements start, within the children whatever the data says.
std::size_t else_start(const Node& node) {
  const std::size_t size = node.children().size();
  // Child 0 is the condition, so a start below 1 is raised to 1; without else-statements the start
  // is the end and the else part is empty. With a condition and three statements, a start of 3
  // puts two in the then part and one in the else part. The inner min keeps the lower bound from
  // passing the upper one, which clamp requires.
  return std::clamp<std::size_t>(node.if_data().first_else.value_or(size), std::min<std::size_t>(1, size), size);
}

Result<void> Walker::if_exact(const Node& node) {
  const auto c = node.children();
  const std::size_t first_else = else_start(node);
  // Only the chosen branch is run, so the other may fail or assign nothing without any effect.
  const bool condition = JV_TRY(truth_of(c[0]));
  if (condition) return statements(c.subspan(1, first_else - 1));
  return statements(c.subspan(first_else));
}

// Runs both branches from the same starting variables and blends the results by the degree t. If x
// is 10 before, the then-branch sets it to 20 and the else-branch leaves it alone, t = 0.25 gives
// 20 * 0.25 + 10 * 0.75 = 12.5.
Result<void> Walker::if_smoothed(const Node& node) {
  const auto c = node.children();
  const std::size_t first_else = else_start(node);
  const auto then_part = c.subspan(1, first_else - 1);
  const auto else_part = c.subspan(first_else);
  ++st_.if_level;
  const Dual t = JV_TRY(degree_of(c[0]));
  const double tau = t.value();
  // A degree this close to 1 or 0 runs one branch alone, with the branch weight unchanged and
  // nothing saved or blended. Variables set in just that branch, or holding arrays, are then
  // allowed.
  if (tau > 0.999999999999) {
    JV_CHECK(statements(then_part));
  } else if (tau < 1e-12) {
    JV_CHECK(statements(else_part));
  } else {
    // Nested ifs each use their own level of the stores, so an inner one does not overwrite what
    // an outer one saved.
    const std::size_t level = st_.if_level - 1;
    const std::span<const std::size_t> slots = node.if_data().variable_slots;
    // Stores are sized once per evaluator; a tree deeper or wider than they
    // were made for grows them rather than reading past them.
    if (level >= st_.saved_values.size()) {
      st_.saved_values.resize(level + 1);
      st_.then_values.resize(level + 1);
      st_.saved_set.resize(level + 1);
    }
    std::vector<Dual>& saved = st_.saved_values[level];
    std::vector<Dual>& then_values = st_.then_values[level];
    std::vector<std::uint8_t>& was_set = st_.saved_set[level];
    // Takes the last slot as the largest, so the list must be in ascending order.
    const std::size_t width = slots.empty() ? 0 : slots.back() + 1;
    if (width > saved.size()) {
      saved.resize(width);
      then_values.resize(width);
      was_set.resize(width);
    }
    if (width > st_.variables.size()) st_.variables.resize(width);
    const auto name_error = [this](std::size_t slot, std::string_view what) {
      return evaluation_error(fmt::format("variable {} {} in a smoothed if", variable_name(slot), what));
    };
    for (const std::size_t v : slots) {
      const Value& held = st_.variables[v];
      // There is no blend for texts, truth values or arrays, so a listed variable must hold a
      // number or nothing yet. The first flag bit remembers which of the two it was.
      if (!held.is_number() && !held.is_unset()) return name_error(v, "must hold a number before the branches");
      was_set[v] = held.is_number() ? 1 : 0;
      if (held.is_number()) saved[v] = held.as_number();
    }
    const Dual w0 = st_.branch_weight;
    // Payments in the branch are scaled by the product of the degrees around them: at 0.4 inside
    // an outer 0.5, a payment counts for 0.2.
    st_.branch_weight = w0 * t;
    JV_CHECK(statements(then_part));
    for (const std::size_t v : slots) {
      Value& held = st_.variables[v];
      if (held.is_number()) {
        then_values[v] = held.as_number();
      } else if (!(held.is_unset() && !was_set[v])) {
        return name_error(v, "must hold a number after the then-branch");
      }
      // Unset after the then-branch is told apart from a number by its flag.
      was_set[v] = static_cast<std::uint8_t>((was_set[v] ? 1 : 0) | (held.is_number() ? 2 : 0));
      // Puts the variable back to its state before the if, unset included, so the else-branch does
      // not see what the then-branch assigned.
      held = (was_set[v] & 1) ? Value::number(saved[v]) : Value();
    }
    st_.branch_weight = (1.0 - t) * w0;
    JV_CHECK(statements(else_part));
    for (const std::size_t v : slots) {
      Value& held = st_.variables[v];
      const bool then_number = (was_set[v] & 2) != 0;
      // Both branches must leave a number for a blend; a variable unset after both stays unset. A
      // number on one side only is an error, as there is nothing to blend it with.
      if (held.is_number() && then_number) {
        held = Value::number(then_values[v] * t + held.as_number() * (1.0 - t));
      } else if (!(held.is_unset() && !then_number)) {
        return name_error(v, held.is_number() || held.is_unset() ? "is set on only one branch"
                                                                 : "must hold a number after the else-branch");
      }
    }
    // Statements after the if belong to the surrounding branch again, so they get its weight back.
    st_.branch_weight = w0;
  }
  --st_.if_level;
  return {};
}

Result<void> Walker::for_loop(const Node& node) {
  // The list is taken off the stack and owned by the loop, so a body that appends to the variable
  // it came from does not change the iterations. Afterwards the loop variable keeps the last item;
  // an empty list leaves it untouched.
  Value::Array items = JV_TRY(array_of(node.boxed()));
  const ForData& data = node.for_data();
  if (!data.slot) return std::unexpected(JVError::value_not_set("Loop variable not indexed"));
  for (Value& item : items) {
    // Charged per pass even when the body creates nothing, so nested loops run into the bound too.
    JV_CHECK(charge(1));
    set_variable(*data.slot, std::move(item));
    JV_CHECK(statements(node.children()));
  }
  return {};
}

// Both ends are included: 2 to 5 gives 2, 3, 4 and 5. A start above the end gives an empty array.
// The bounds are rounded to integers, and the elements are new numbers that carry none of the
// bounds' sensitivities.
Result<void> Walker::range(const Node& node) {
  const Dual a = JV_TRY(number_of(node.children()[0]));
  const Dual b = JV_TRY(number_of(node.children()[1]));
  const auto start = utils::saturating_round<std::int64_t>(a.value());
  const auto end = utils::saturating_round<std::int64_t>(b.value());
  Value::Array items;
  if (start <= end) {
    // end - start + 1 may not fit in 64 bits.
    const auto count = static_cast<unsigned __int128>(static_cast<__int128>(end) - start + 1);
    // The count is capped at one past the limit before it is narrowed. A range over all 64-bit
    // integers has 2^64 elements, which would narrow to 0 and pass the check.
    JV_CHECK(check_length(count > SingleScenarioEvaluator::max_array_elements
                              ? SingleScenarioEvaluator::max_array_elements + 1
                              : static_cast<std::size_t>(count)));
    const auto n = static_cast<std::size_t>(count);
    JV_CHECK(charge(n));
    items.reserve(n);
    for (std::int64_t j = start; j <= end; ++j) {
      items.push_back(Value::number(Dual(static_cast<double>(j))));
      if (j == end) break;  // end may be the largest 64-bit integer
    }
  }
  st_.arrays.push_back(std::move(items));
  return {};
}

// Elements may be of mixed types and may be arrays themselves. Each is charged as it is added, on
// top of what evaluating it has charged.
Result<void> Walker::array(const Node& node) {
  Value::Array items;
  items.reserve(node.children().size());
  for (const Node& child : node.children()) {
    items.push_back(JV_TRY(value_of(child, "array element")));
    JV_CHECK(charge(1));
  }
  st_.arrays.push_back(std::move(items));
  return {};
}

}  // namespace

// Exact evaluation never saves branches, so its inner stores stay empty. The then-values start as
// a copy of the saved values, which therefore have to be declared before them in the class.
EvaluationState::EvaluationState(const EvaluationSettings& settings)
    : variables(settings.variable_count),
      saved_values(settings.if_depth, std::vector<Dual>(settings.smoothed ? settings.variable_count : 0)),
      then_values(saved_values),
      saved_set(settings.if_depth, std::vector<std::uint8_t>(settings.smoothed ? settings.variable_count : 0)) {}

// Readies the state for another run, also after a failure: an error inside a smoothed if returns
// early and leaves the weight, the level and the stacks as they were at that point. The variables
// are not reset here and keep their values.
void EvaluationState::restart() {
  numbers.clear();
  bools.clear();
  strings.clear();
  arrays.clear();
  conditions.clear();
  current_event = 0;
  current_date.reset();
  payment_total.reset();
  recorded_payments.clear();
  created = 0;
  branch_weight = Dual::constant(1.0);
  if_level = 0;
}

// Tells a scenario that was never set from one with too few events. The pointer leads into the
// scenario's own storage and is valid only as long as that is.
Result<const SimulationData*> market_data(const EvaluationSettings& settings, const EvaluationState& state) {
  if (!settings.has_scenario) return std::unexpected(JVError::value_not_set("No scenario set"));
  if (state.current_event >= settings.scenario.size()) {
    return std::unexpected(JVError::not_found(fmt::format("market data for script event {}; scenario contains {} events",
                                                          state.current_event, settings.scenario.size())));
  }
  return &settings.scenario[state.current_event];
}

// Does not restart the state, so variables, totals and the count of created values carry over from
// one call to the next. The node is visited directly and not as a statement, so the value of a
// bare expression is still on its stack for the caller afterwards.
Result<void> evaluate(const EvaluationSettings& settings, EvaluationState& state, const Node& node) {
  return Walker(settings, state).visit(node);
}

}  // namespace jorvane::scripting::detail
