// IMM dates: the third Wednesday of a month, the main cycle being March,
// June, September and December. Futures codes name one by a month letter and
// the last digit of its year, read relative to a reference date.
#pragma once

#include <string_view>

#include "time/date.hpp"

namespace jorvane::time {

class IMM {
 public:
  IMM() = delete;

  // A Wednesday from the 15th to the 21st, in any month.
  [[nodiscard]] static bool is_imm_date(Date date);
  // The first IMM date strictly after the date, of the main cycle only or of
  // every month; abandons on the null date.
  [[nodiscard]] static Date next_date(Date date, bool main_cycle);
  // The date a two-character code (H5, z4; case ignored, characters after the
  // second ignored) names: the first such IMM date on or after the reference
  // within the reference's decade, else ten years on. Abandons on a bad code
  // or the null date.
  [[nodiscard]] static Date date(std::string_view code, Date reference);
};

}  // namespace jorvane::time
