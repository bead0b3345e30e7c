// European swaptions; payer or receiver has its own light header.
#pragma once

#include "instruments/rates/swaptiontype.hpp"  // IWYU pragma: export
