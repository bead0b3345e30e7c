// The payment dates of overnight-index swaps built together, as the quotes of
// one curve are: swaps of one index pay on the same dates, each period end
// `payment_lag` business days on, so each is worked out once.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/errors.hpp"
#include "utils/function_ref.hpp"

namespace jorvane::instruments {

class OisDateMemo {
 public:
  // The payment date of a period ending on `end` on the calendar of the index
  // of kind `index_kind`, from `make` the first time it is asked for; its
  // failure is passed on and not kept.
  [[nodiscard]] utils::Result<time::Date> payment(std::uint8_t index_kind, std::int32_t lag,
                                                  time::BusinessDayConvention convention, time::Date end,
                                                  utils::FunctionRef<utils::Result<time::Date>()> make);

 private:
  std::vector<std::pair<std::uint64_t, time::Date>> dates_;  // sorted by key
};

}  // namespace jorvane::instruments
