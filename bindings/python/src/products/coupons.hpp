// Coupon templates and issuer-call entries of the stepped-coupon bond: the
// Python Coupon and CallScheduleEntry classes and the readers of their list
// elements, shared with the bond classes.
#pragma once

#include <optional>
#include <string>

#include "instruments/cashflows/cashflowtype.hpp"
#include "instruments/fixedincome/callschedule.hpp"
#include "time/date.hpp"
#include "toolkit/py.hpp"
#include "utils/json.hpp"

namespace jorvane::py {

// A Coupon object's payload: a validated coupon template over plain doubles.
struct CouponDefinition {
  instruments::CashflowType<double> cashflow;
};

// A CallScheduleEntry object's payload: a validated entry, the strike
// defaulting to the bond units' par.
struct CallEntry {
  time::Date start_date;
  std::optional<time::Date> end_date;
  double strike = 100.0;

  [[nodiscard]] instruments::CallScheduleEntry entry() const { return {start_date, end_date, strike}; }
};

// A coupons-list element: a Coupon object (copied) or a coupon dict read as
// Coupon.from_dict reads it.
[[nodiscard]] PyResult<instruments::CashflowType<double>> coupon_from_element(PyObject* element);
// A call-schedule element: a CallScheduleEntry object (copied) or an entry
// record, read and validated as CallScheduleEntry.from_dict does.
[[nodiscard]] PyResult<instruments::CallScheduleEntry> call_entry_from_element(PyObject* element);

// {"Fixed": {"rate"}} or {"Floating": {"cap", "floor", "index", "spread"}}.
[[nodiscard]] utils::json::Value coupon_json(const instruments::CashflowType<double>& coupon);
// {"end_date", "start_date", "strike"}: a bond's call list as its dict form writes it.
[[nodiscard]] utils::json::Value call_entry_json(const instruments::CallScheduleEntry& entry);

// A finite number, else null.
[[nodiscard]] utils::json::Value json_number(double value);

}  // namespace jorvane::py
