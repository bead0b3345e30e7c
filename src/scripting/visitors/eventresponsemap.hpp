// Where one script event's requests sit in the script's flat request list.
#pragma once

#include <cstddef>

namespace jorvane::scripting {

struct EventResponseMap {
  std::size_t df_start = 0, df_count = 0;
  std::size_t fwd_start = 0, fwd_count = 0;
  // One discount request per forward request, for the forward control variate.
  std::size_t fwd_discount_start = 0, fwd_discount_count = 0;
  std::size_t fx_start = 0, fx_count = 0;
  std::size_t spot_start = 0, spot_count = 0;
  std::size_t first_request = 0;  // equal to df_start
};

}  // namespace jorvane::scripting
