// Test helpers: a syntax tree written as an S-expression, so parser cases read
// as one line each, and a parse that returns that text or the error's.
#pragma once

#include <string>
#include <string_view>

#include "scripting/nodes/node.hpp"

namespace jorvane::scripting::testing {

// (Add 1 x), (Assign x (Add x (Pays 1))), (If (Superior a 0) | (Assign x 1)),
// (For i (Range 0 3) | ...), (Index x | i), "text", Spot(EUR/USD, 2025-01-02).
std::string tree_text(const Node& node);

// The tree text of the parsed statements (a Block is written as its
// statements separated by "; "), or the display text of the error.
std::string parse_text(std::string_view script);

// The plain value of an arithmetic tree of constants.
double fold(const Node& node);

}  // namespace jorvane::scripting::testing
