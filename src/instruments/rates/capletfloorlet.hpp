// Caplets and floorlets; their direction has its own light header.
#pragma once

#include "instruments/rates/capletfloorlettype.hpp"  // IWYU pragma: export
