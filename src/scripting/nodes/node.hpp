// The syntax tree of a payoff script: one node kind per construct of the
// language, each owning its children. The parser leaves every slot absent;
// the analysis passes fill them; the evaluators only read the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "currencies/currency.hpp"
#include "indices/fxpair.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::scripting {

// An index that a later pass writes; absent when parsed.
using Slot = std::optional<std::size_t>;

// The data of a variable or a constant.
struct VarData {
  Slot index;
  std::string name;  // for a constant, the number's display text
  double value = 0.0;
  friend bool operator==(const VarData&, const VarData&) = default;
};

struct SpotData {
  Slot slot;
  std::variant<indices::FxPair, std::string> underlying;  // a currency pair or an underlying name
  std::optional<time::Date> date;                        // absent: the event's date
  friend bool operator==(const SpotData&, const SpotData&) = default;
};

struct DfData {
  Slot slot;
  std::optional<std::string> name;  // absent: the script's local discount index
  time::Date date;
  friend bool operator==(const DfData&, const DfData&) = default;
};

struct RateIndexData {
  Slot slot;
  std::string name;
  time::Date first_date;
  time::Date second_date;
  friend bool operator==(const RateIndexData&, const RateIndexData&) = default;
};

struct PaysData {
  Slot payment;
  Slot discount;
  Slot fx;
  std::optional<time::Date> date;                 // absent: the event's date
  std::optional<currencies::Currency> currency;  // absent: no conversion
  friend bool operator==(const PaysData&, const PaysData&) = default;
};

struct IfData {
  // 1 + the number of then-statements, present exactly when there is an else part.
  std::optional<std::size_t> first_else;
  std::vector<std::size_t> variable_slots;
  friend bool operator==(const IfData&, const IfData&) = default;
};

struct ForData {
  Slot slot;
  std::string name;
  friend bool operator==(const ForData&, const ForData&) = default;
};

class Node {
 public:
  enum class Kind : std::uint8_t {
    Block, Variable, Constant, String, Spot, Df, RateIndex, Pays, Add, Subtract, Multiply, Divide, Assign,
    Min, Max, Exp, Power, Ln, Iff, Cvg, Append, Mean, Std, Index, Negate, True, False, Equal, NotEqual,
    Superior, SuperiorOrEqual, And, Or, Not, Inferior, InferiorOrEqual, If, For, Range, Array,
  };

  // A kind without data of its own (Block, the operators, functions, methods,
  // comparisons, logic, Range, Array), with its children in order.
  explicit Node(Kind kind, std::vector<Node> children = {});
  [[nodiscard]] static Node variable(std::string name);
  // The display text is the shortest that reads back: 3, 0.25, -3.
  [[nodiscard]] static Node constant(double value);
  [[nodiscard]] static Node string(std::string text);
  [[nodiscard]] static Node spot(SpotData data);
  [[nodiscard]] static Node df(DfData data);
  [[nodiscard]] static Node rate_index(RateIndexData data);
  [[nodiscard]] static Node pays(std::vector<Node> amounts, PaysData data);
  [[nodiscard]] static Node if_node(std::vector<Node> children, IfData data);
  [[nodiscard]] static Node for_node(ForData data, Node iterable, std::vector<Node> body);
  [[nodiscard]] static Node index(Node base, Node index_expression);

  // The statements of one event's text: a Block, or the first lexer or parser error.
  [[nodiscard]] static utils::Result<Node> try_from(std::string_view text);

  // Deep copies; dropping and copying work without recursion, so no tree
  // depth can exhaust the stack.
  Node(const Node& other);
  Node& operator=(const Node& other);
  Node(Node&& other) noexcept;
  Node& operator=(Node&& other) noexcept;
  ~Node();

  [[nodiscard]] Kind kind() const { return kind_; }

  // The child list (empty for the leaf kinds): a variable's own children,
  // a loop's body, a payment's amounts, an if's condition and statements,
  // an index's base.
  [[nodiscard]] std::span<const Node> children() const { return children_; }
  // Abandons for the seven leaf kinds and for If (whose parts a pass reaches
  // through `if_children_mut`, knowing `first_else`).
  [[nodiscard]] std::vector<Node>& children_mut();
  [[nodiscard]] std::vector<Node>& if_children_mut();
  // Abandons for the seven leaf kinds.
  void add_child(Node child);

  // The kind's data; each abandons on a node of another kind.
  [[nodiscard]] const VarData& var_data() const;  // Variable, Constant
  [[nodiscard]] VarData& var_data();
  [[nodiscard]] const std::string& text() const;  // String
  [[nodiscard]] const SpotData& spot_data() const;
  [[nodiscard]] SpotData& spot_data();
  [[nodiscard]] const DfData& df_data() const;
  [[nodiscard]] DfData& df_data();
  [[nodiscard]] const RateIndexData& rate_index_data() const;
  [[nodiscard]] RateIndexData& rate_index_data();
  [[nodiscard]] const PaysData& pays_data() const;
  [[nodiscard]] PaysData& pays_data();
  [[nodiscard]] const IfData& if_data() const;
  [[nodiscard]] IfData& if_data();
  [[nodiscard]] const ForData& for_data() const;
  [[nodiscard]] ForData& for_data();
  // The boxed sub-node: a loop's iterable, an index's index expression.
  [[nodiscard]] const Node& boxed() const;
  [[nodiscard]] Node& boxed();
  void set_boxed(Node node);

  // Deep equality of kind, data, children and boxed sub-nodes.
  friend bool operator==(const Node& a, const Node& b);

 private:
  using Data = std::variant<std::monostate, VarData, std::string, SpotData, DfData, RateIndexData, PaysData, IfData,
                            ForData>;
  // The kind's data and boxed sub-node, apart, so that a node stays small:
  // the parser's frames hold several.
  struct Payload;
  Node(Kind kind, Data data, std::vector<Node> children);
  // Kind and data only, without children or boxed sub-node.
  struct Shallow {};
  Node(Shallow, const Node& other);
  // Moves the children and the boxed sub-node onto a stack of nodes to drop.
  void release_into(std::vector<Node>& pending);
  [[nodiscard]] Node* boxed_node() const;

  Kind kind_;
  std::vector<Node> children_;
  std::unique_ptr<Payload> payload_;
};

struct Node::Payload {
  Data data;
  std::unique_ptr<Node> boxed;
};

inline Node::Node(Node&& other) noexcept
    : kind_(other.kind_), children_(std::move(other.children_)), payload_(std::move(other.payload_)) {}

}  // namespace jorvane::scripting
