// Caps and floors; their direction has its own light header.
#pragma once

#include "instruments/rates/capfloortype.hpp"  // IWYU pragma: export
