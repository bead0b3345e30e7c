// The small value types that index volatility data: how a volatility is
// quoted and in which coordinate a smile is read, each in its own header.
#pragma once

#include "volatility/smiletype.hpp"       // IWYU pragma: export
#include "volatility/volatilitytype.hpp"  // IWYU pragma: export
