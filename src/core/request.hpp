// Requests of a valuation; the Request enumeration has its own light header.
#pragma once

#include "core/requestkind.hpp"  // IWYU pragma: export
