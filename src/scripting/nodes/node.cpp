/*
 * Builds, copies, compares and drops the syntax tree of a script. A node keeps its children in a
 * vector and, when made with data, a payload holding that data and perhaps one boxed sub-node.
 * Copying, comparing and destroying walk a work list of nodes, so recursing over children in any
 * of them would tie stack use to tree depth again. Asking a node for a part it does not have ends
 * in utils::abandon, not in an error result.
 */
#include "scripting/nodes/node.hpp"

#include <charconv>
#include <utility>

namespace jorvane::scripting {

namespace {

// The leaf kinds' names in the contract messages, or empty for kinds with children.
std::string_view leaf_name(Node::Kind kind) {
  switch (kind) {
    case Node::Kind::Constant: return "constant";
    case Node::Kind::String: return "string";
    case Node::Kind::Spot: return "spot";
    case Node::Kind::Df: return "df";
    case Node::Kind::RateIndex: return "rate index";
    case Node::Kind::True: return "true";
    case Node::Kind::False: return "false";
    default: return {};
  }
}

// Fixed notation has no exponent, so a finite double can need about 309 digits at the top of the
// range and roughly 330 characters near the bottom. Both fit the buffer, which is why the error
// code is not looked at.
std::string display_text(double value) {
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace

namespace {

// Tests the stored alternative, not the node's kind. The pointee of a const unique_ptr is still
// mutable, so this one template serves the const and the non-const accessors.
template <class T, class Payload>
auto& data_of(const std::unique_ptr<Payload>& payload, std::string_view what) {
  if (payload) {
    if (auto* p = std::get_if<T>(&payload->data)) return *p;
  }
  utils::abandon(std::string("Node has no ") + std::string(what));
}

}  // namespace

Node::Node(Kind kind, std::vector<Node> children) : kind_(kind), children_(std::move(children)) {}

Node::Node(Kind kind, Data data, std::vector<Node> children)
    : kind_(kind), children_(std::move(children)), payload_(new Payload{std::move(data), nullptr}) {}

Node::Node(Shallow, const Node& other)
    : kind_(other.kind_), payload_(other.payload_ ? new Payload{other.payload_->data, nullptr} : nullptr) {}

Node* Node::boxed_node() const { return payload_ ? payload_->boxed.get() : nullptr; }

Node Node::variable(std::string name) { return Node(Kind::Variable, VarData{{}, std::move(name), 0.0}, {}); }

Node Node::constant(double value) { return Node(Kind::Constant, VarData{{}, display_text(value), value}, {}); }

Node Node::string(std::string text) { return Node(Kind::String, std::move(text), {}); }

Node Node::spot(SpotData data) { return Node(Kind::Spot, std::move(data), {}); }

Node Node::df(DfData data) { return Node(Kind::Df, std::move(data), {}); }

Node Node::rate_index(RateIndexData data) { return Node(Kind::RateIndex, std::move(data), {}); }

Node Node::pays(std::vector<Node> amounts, PaysData data) { return Node(Kind::Pays, data, std::move(amounts)); }

Node Node::if_node(std::vector<Node> children, IfData data) {
  return Node(Kind::If, std::move(data), std::move(children));
}

Node Node::for_node(ForData data, Node iterable, std::vector<Node> body) {
  Node node(Kind::For, std::move(data), std::move(body));
  node.payload_->boxed = std::make_unique<Node>(std::move(iterable));
  return node;
}

Node Node::index(Node base, Node index_expression) {
  std::vector<Node> children;
  children.push_back(std::move(base));
  // Index has no data, yet the monostate has to be passed: it selects the constructor that
  // allocates a payload. With the two-argument constructor payload_ would be null and the next
  // line would dereference it.
  Node node(Kind::Index, std::monostate{}, std::move(children));
  node.payload_->boxed = std::make_unique<Node>(std::move(index_expression));
  return node;
}

// Copies level by level from a work list, so the depth of the tree never
// becomes the depth of the call stack.
Node::Node(const Node& other) : Node(Shallow{}, other) {
  std::vector<std::pair<const Node*, Node*>> work{{&other, this}};
  while (!work.empty()) {
    const auto [source, target] = work.back();
    work.pop_back();
    target->children_.reserve(source->children_.size());
    // All children are appended before any address is taken, because the work list keeps pointers
    // into this vector and a reallocation would leave them dangling.
    for (const Node& child : source->children_) target->children_.push_back(Node(Shallow{}, child));
    for (std::size_t i = 0; i < source->children_.size(); ++i) {
      const Node& child = source->children_[i];
      // A leaf is complete after its shallow copy and is not queued: copying a + 1 takes a single
      // round of the loop.
      if (!child.children_.empty() || child.boxed_node()) work.emplace_back(&child, &target->children_[i]);
    }
    if (const Node* boxed = source->boxed_node()) {
      target->payload_->boxed = std::unique_ptr<Node>(new Node(Shallow{}, *boxed));
      work.emplace_back(boxed, target->payload_->boxed.get());
    }
  }
}

Node& Node::operator=(const Node& other) {
  // The full copy is made before this tree changes, so a copy that throws leaves it intact, and
  // `other` may be a node inside it.
  if (this != &other) *this = Node(other);
  return *this;
}

Node& Node::operator=(Node&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this tree: keep the old tree alive until the move is done.
    Node old(std::move(*this));
    // Moving a vector hands over its buffer, so a child that is `other` keeps its address inside
    // `old`. Replacing an Add by its own first operand thus takes the operand's parts before `old`
    // drops the rest.
    kind_ = other.kind_;
    children_ = std::move(other.children_);
    payload_ = std::move(other.payload_);
  }
  return *this;
}

void Node::release_into(std::vector<Node>& pending) {
  for (Node& child : children_) pending.push_back(std::move(child));
  // The elements are moved-from shells by now, so their destructors return at the first test and
  // do not recurse.
  children_.clear();
  if (payload_ && payload_->boxed) {
    pending.push_back(std::move(*payload_->boxed));
    payload_->boxed.reset();
  }
}

// Drops the subtree from a work list instead of by recursion.
Node::~Node() {
  if (children_.empty() && !boxed_node()) return;
  std::vector<Node> pending;
  release_into(pending);
  while (!pending.empty()) {
    // Moved out before the pop because release_into pushes onto the same vector. The node then
    // gives up its children before its own destructor runs at the end of the round, which keeps
    // destruction shallow.
    Node node = std::move(pending.back());
    pending.pop_back();
    node.release_into(pending);
  }
}

std::vector<Node>& Node::children_mut() {
  if (const auto leaf = leaf_name(kind_); !leaf.empty()) {
    utils::abandon("Cannot get children from " + std::string(leaf) + " node");
  }
  if (kind_ == Kind::If) utils::abandon("Cannot get children from if node directly");
  return children_;
}

// Index 0 is the condition, followed by the then-statements and the else-statements. With two
// then-statements and an else part, first_else is 3; inserting or removing statements through this
// list does not update it.
std::vector<Node>& Node::if_children_mut() {
  if (kind_ != Kind::If) utils::abandon("Node has no if statements");
  return children_;
}

// Unlike children_mut, this accepts an If: the child goes to the end of the list, which is the
// else part when first_else is set.
void Node::add_child(Node child) {
  if (const auto leaf = leaf_name(kind_); !leaf.empty()) {
    utils::abandon("Cannot add child to " + std::string(leaf) + " node");
  }
  children_.push_back(std::move(child));
}

const VarData& Node::var_data() const { return data_of<VarData>(payload_, "variable data"); }
VarData& Node::var_data() { return data_of<VarData>(payload_, "variable data"); }
const std::string& Node::text() const { return data_of<std::string>(payload_, "text"); }
const SpotData& Node::spot_data() const { return data_of<SpotData>(payload_, "spot data"); }
SpotData& Node::spot_data() { return data_of<SpotData>(payload_, "spot data"); }
const DfData& Node::df_data() const { return data_of<DfData>(payload_, "df data"); }
DfData& Node::df_data() { return data_of<DfData>(payload_, "df data"); }
const RateIndexData& Node::rate_index_data() const { return data_of<RateIndexData>(payload_, "rate index data"); }
RateIndexData& Node::rate_index_data() { return data_of<RateIndexData>(payload_, "rate index data"); }
const PaysData& Node::pays_data() const { return data_of<PaysData>(payload_, "payment data"); }
PaysData& Node::pays_data() { return data_of<PaysData>(payload_, "payment data"); }
const IfData& Node::if_data() const { return data_of<IfData>(payload_, "if data"); }
IfData& Node::if_data() { return data_of<IfData>(payload_, "if data"); }
const ForData& Node::for_data() const { return data_of<ForData>(payload_, "loop data"); }
ForData& Node::for_data() { return data_of<ForData>(payload_, "loop data"); }

const Node& Node::boxed() const {
  if (!boxed_node()) utils::abandon("Node has no boxed sub-node");
  return *boxed_node();
}

Node& Node::boxed() {
  if (!boxed_node()) utils::abandon("Node has no boxed sub-node");
  return *boxed_node();
}

void Node::set_boxed(Node node) {
  if (!boxed_node()) utils::abandon("Node has no boxed sub-node");
  *payload_->boxed = std::move(node);
}

bool operator==(const Node& a, const Node& b) {
  std::vector<std::pair<const Node*, const Node*>> work{{&a, &b}};
  while (!work.empty()) {
    const auto [x, y] = work.back();
    work.pop_back();
    // Presence and sizes are compared before anything is dereferenced or paired by index below.
    // The data includes the slots, so a tree whose slots a pass has filled differs from the same
    // tree freshly parsed.
    if (x->kind_ != y->kind_ || static_cast<bool>(x->payload_) != static_cast<bool>(y->payload_) ||
        (x->payload_ && x->payload_->data != y->payload_->data) || x->children_.size() != y->children_.size() ||
        static_cast<bool>(x->boxed_node()) != static_cast<bool>(y->boxed_node())) {
      return false;
    }
    for (std::size_t i = 0; i < x->children_.size(); ++i) work.emplace_back(&x->children_[i], &y->children_[i]);
    if (x->boxed_node()) work.emplace_back(x->boxed_node(), y->boxed_node());
  }
  return true;
}

}  // namespace jorvane::scripting
