// Market scenarios; how a shock applies has its own light header.
#pragma once

#include "quotes/scenariotype.hpp"  // IWYU pragma: export
