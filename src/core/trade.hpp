// Trades; the side of a trade's cashflows has its own light header.
#pragma once

#include "core/side.hpp"  // IWYU pragma: export
