// The instant of the June solstice, for holidays fixed to the solstice day.
#pragma once

#include <cstdint>

namespace jorvane::time::detail {

// Day of June on which the June solstice of `year` falls in local time
// `utc_offset_hours` (negative west of Greenwich). Good to about a minute
// from 2005 on, as far as the prediction of the Earth's rotation holds.
[[nodiscard]] std::uint32_t june_solstice_day(std::int32_t year, double utc_offset_hours);

}  // namespace jorvane::time::detail
