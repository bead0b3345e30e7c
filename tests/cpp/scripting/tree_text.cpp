/*
 * Turns a parsed script into one line of text and evaluates constant arithmetic. parse_text parses
 * the script and joins the text of its top-level statements, or returns the error's text when
 * parsing fails. tree_text recurses through the children, and through the boxed sub-node for the
 * two kinds that print one. fold is a separate recursion that yields a number. None of them keeps
 * state between calls.
 */
#include "tree_text.hpp"

#include <cmath>

#include <fmt/format.h>

namespace jorvane::scripting::testing {

namespace {
namespace JORVANE_THIS_FILE {

// Indexes the table by the enumerator's integer value, so the names must stand in the same order
// as Node::Kind. A kind inserted there needs its name at the same place here.
std::string_view kind_name(Node::Kind kind) {
  static constexpr std::string_view names[] = {
      "Block", "Variable", "Constant", "String", "Spot", "Df", "RateIndex", "Pays", "Add", "Subtract",
      "Multiply", "Divide", "Assign", "Min", "Max", "Exp", "Power", "Ln", "Iff", "Cvg", "Append", "Mean",
      "Std", "Index", "Negate", "True", "False", "Equal", "NotEqual", "Superior", "SuperiorOrEqual", "And",
      "Or", "Not", "Inferior", "InferiorOrEqual", "If", "For", "Range", "Array"};
  return names[static_cast<std::size_t>(kind)];
}

std::string optional_date(const std::optional<time::Date>& date) { return date ? date->to_string() : "-"; }

}  // namespace JORVANE_THIS_FILE
}  // namespace

std::string tree_text(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::Variable:
    case Node::Kind::Constant: return node.var_data().name;
    case Node::Kind::String: return fmt::format("\"{}\"", node.text());
    case Node::Kind::True: return "true";
    case Node::Kind::False: return "false";
    case Node::Kind::Spot: {
      const SpotData& d = node.spot_data();
      const std::string underlying =
          d.underlying.index() == 0
              ? fmt::format("{}/{}", std::get<0>(d.underlying).base, std::get<0>(d.underlying).quote)
              : std::get<1>(d.underlying);
      return fmt::format("Spot({}, {})", underlying, JORVANE_THIS_FILE::optional_date(d.date));
    }
    case Node::Kind::Df:
      return fmt::format("Df({}, {})", node.df_data().date, node.df_data().name.value_or("-"));
    case Node::Kind::RateIndex: {
      const RateIndexData& d = node.rate_index_data();
      return fmt::format("RateIndex({}, {}, {})", d.name, d.first_date, d.second_date);
    }
    default: break;
  }
  std::string out = "(" + std::string(JORVANE_THIS_FILE::kind_name(node.kind()));
  if (node.kind() == Node::Kind::For) out += " " + node.for_data().name;
  // The range sits in the boxed sub-node, not among the children, so it is printed here ahead of
  // the body.
  if (node.kind() == Node::Kind::For) out += " " + tree_text(node.boxed()) + " |";
  if (node.kind() == Node::Kind::Pays) {
    const PaysData& d = node.pays_data();
    if (d.date) out += " on " + d.date->to_string();
    if (d.currency) out += fmt::format(" in {}", *d.currency);
  }
  const auto children = node.children();
  // Bars mark where the then-statements of an if start and where its else part starts.
  const bool is_if = node.kind() == Node::Kind::If;
  // Child 0 is the condition. With three children and first_else equal to 2 the result is "(If
  // cond | a | b)".
  const auto bars_before = [&](std::size_t i) {
    if (is_if && i == 1) out += " |";
    if (is_if && node.if_data().first_else == i) out += " |";
  };
  for (std::size_t i = 0; i < children.size(); ++i) {
    bars_before(i);
    out += " " + tree_text(children[i]);
  }
  // The loop stops before index size(), yet a section can start there: an if that holds just its
  // condition still gets its then bar.
  if (children.size() >= 1) bars_before(children.size());
  if (node.kind() == Node::Kind::Index) out += " | " + tree_text(node.boxed());
  return out + ")";
}

std::string parse_text(std::string_view script) {
  const auto tree = Node::try_from(script);
  if (!tree) return tree.error().to_string();
  std::string out;
  for (const Node& statement : tree->children()) {
    if (!out.empty()) out += "; ";
    out += tree_text(statement);
  }
  return out;
}

// Other kinds give NaN, which the arithmetic carries upward. std::pow is the exception: a zero
// exponent gives 1 even for a NaN base.
double fold(const Node& node) {
  const auto c = node.children();
  switch (node.kind()) {
    case Node::Kind::Constant: return node.var_data().value;
    case Node::Kind::Negate: return -fold(c[0]);
    case Node::Kind::Add: return fold(c[0]) + fold(c[1]);
    case Node::Kind::Subtract: return fold(c[0]) - fold(c[1]);
    case Node::Kind::Multiply: return fold(c[0]) * fold(c[1]);
    case Node::Kind::Divide: return fold(c[0]) / fold(c[1]);
    case Node::Kind::Power: return std::pow(fold(c[0]), fold(c[1]));
    default: return std::nan("");
  }
}

}  // namespace jorvane::scripting::testing
