// Quotes; the quote level has its own light header.
#pragma once

#include "quotes/quotelevel.hpp"  // IWYU pragma: export
