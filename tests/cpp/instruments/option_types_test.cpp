/*
 * Hands the type lists of caps and floors, caplets and floorlets, swaptions and European options
 * to one shared enum check, each with its two expected names; the test makes no expectation of its
 * own.
 */
#include <gtest/gtest.h>

#include "instruments/eurooptiontype.hpp"
#include "instruments/rates/capfloor.hpp"
#include "instruments/rates/capletfloorlet.hpp"
#include "instruments/rates/europeanswaption.hpp"
#include "testing/unit_enum_testing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::instruments;
using jorvane::testing::expect_unit_enum_records;

TEST(OptionTypes, PayoffDirections) {
  expect_unit_enum_records(all_cap_floor_types, {"Cap", "Floor"});
  expect_unit_enum_records(all_caplet_floorlet_types, {"Caplet", "Floorlet"});
  expect_unit_enum_records(all_swaption_types, {"Payer", "Receiver"});
  expect_unit_enum_records(all_euro_option_types, {"Call", "Put"});
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
