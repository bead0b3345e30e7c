/*
 * Checks that copies of a curve element refer to one shared curve, that borrows taken through one
 * copy are visible to the other, and that a store of elements answers lookups by index and by
 * currency pair. The tests build a three-node curve or flat surfaces with small helpers and then
 * work through the elements' accessors. A borrow lasts as long as the object that curve() or
 * curve_mut() returns, so the scopes in the tests decide which calls succeed and which throw.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/marketdatahandling/constructedelementstore.hpp"
#include "rates/yieldtermstructure/curveelement.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::core::elements::DiscountCurveElement;
using jorvane::core::elements::VolatilitySurfaceElement;
using jorvane::core::marketdatahandling::ConstructedElementStore;
using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::math::Interpolator;
using jorvane::rates::DiscountTermStructure;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::utils::Abandoned;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

const Date kRef(2024, 6, 3);

DiscountCurveElement sofr_curve() {
  // Linear and Actual360 differ from the log-linear interpolation and Actual365 expected of the
  // plain curve later on, so a conversion that merely copied these settings would be noticed. The
  // result is dereferenced unchecked, so the inputs must be ones that create() accepts.
  auto curve = DiscountTermStructure<Dual>::create({kRef, kRef + 365, kRef + 730},
                                                   {Dual::constant(1.0), Dual::constant(0.96), Dual::constant(0.92)},
                                                   DayCounter::Actual360, Interpolator::Linear, false);
  return {MarketIndex::Kind::SOFR, std::make_unique<DiscountTermStructure<Dual>>(std::move(*curve))};
}

// A surface of one number per pair orientation, enough to tell them apart.
class FlatSurface final : public jorvane::core::elements::ADVolatilitySurfaceElement {
 public:
  FlatSurface(MarketIndex index, double vol) : index_(std::move(index)), vol_(Dual::constant(vol)) {}
  jorvane::utils::Result<Dual> volatility_from_date(Date, double) const override { return vol_; }
  jorvane::utils::Result<Dual> volatility_from_period(jorvane::time::Period, double) const override { return vol_; }
  jorvane::volatility::VolatilityType volatility_type() const override { return jorvane::volatility::VolatilityType::Black; }
  const MarketIndex& market_index() const override { return index_; }
  Date reference_date() const override { return kRef; }
  jorvane::volatility::SmileType smile_type() const override { return jorvane::volatility::SmileType::Strike; }
  std::optional<std::vector<std::string>> calibration_instrument_ids() const override { return std::nullopt; }
  std::optional<std::vector<jorvane::core::Pillar<Dual>>> pillars() const override { return std::nullopt; }
  std::optional<std::vector<std::string>> pillar_labels() const override { return std::nullopt; }
  // There is nothing to record: vol_ is a constant and pillars() reports none.
  void put_pillars_on_tape() override {}

 private:
  MarketIndex index_;
  Dual vol_;
};

// The order of base and quote is part of the index, so USD/EUR and EUR/USD can sit in the store as
// two separate surfaces.
void add_surface(ConstructedElementStore& store, Currency base, Currency quote, double vol) {
  const MarketIndex index = MarketIndex::fx({base, quote});
  store.volatility_surfaces.emplace(index, VolatilitySurfaceElement(index, std::make_unique<FlatSurface>(index, vol)));
}

TEST(Elements, CopiesShareOneObject) {
  const DiscountCurveElement a = sofr_curve();
  const DiscountCurveElement b = a;
  // The count is 2 because the copy took a share in the curve; a cloned curve would leave it at 1.
  EXPECT_EQ(a.owners(), 2);
  EXPECT_EQ(b.market_index(), MarketIndex(MarketIndex::Kind::SOFR));
  Tape::start_recording_fwd();
  // The exclusive borrow is a temporary that ends with this statement. Kept in a variable, it
  // would make the a.curve() call below throw.
  b.curve_mut()->put_pillars_on_tape();
  // Without pillar values the factors themselves went on the tape, seen through the other copy.
  EXPECT_TRUE(a.curve()->nodes()[1].second.has_node());
  // The tape is reached through static functions, so its state outlives the test. Stopping and
  // rewinding keeps these nodes from carrying over into whatever runs next.
  Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();
}

TEST(Elements, ConflictingBorrowsAbandonTheCall) {
  const DiscountCurveElement a = sofr_curve();
  const DiscountCurveElement b = a;
  {
    // Shared borrows may coexist, also through different copies, but while one of them lives an
    // exclusive borrow is refused.
    const auto first = a.curve();
    const auto second = b.curve();
    EXPECT_EQ(first->reference_date(), second->reference_date());
    EXPECT_THROW((void)b.curve_mut(), Abandoned);
  }
  {
    // An exclusive borrow shuts out readers as well. The conversion to a plain curve has to read
    // the nodes, so it throws too instead of returning a failed result.
    const auto exclusive = a.curve_mut();
    EXPECT_THROW((void)b.curve(), Abandoned);
    EXPECT_THROW((void)b.curve_mut(), Abandoned);
    EXPECT_THROW((void)b.to_f64_term_structure(DayCounter::Actual360), Abandoned);
  }
  // Everything released: each kind of borrow is granted again.
  EXPECT_NO_THROW((void)a.curve_mut());
  EXPECT_NO_THROW((void)b.curve());
}

TEST(Elements, PlainCurveKeepsTheNodesAndInterpolatesLogLinearly) {
  const DiscountCurveElement e = sofr_curve();
  const auto plain = e.to_f64_term_structure(DayCounter::Actual365);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->dates().size(), 3u);
  EXPECT_EQ(plain->dates()[2], kRef + 730);
  EXPECT_EQ(plain->discount_factors()[1], 0.96);
  // Under Actual365 the nodes lie at times 0, 1 and 2, so 0.5 is the midpoint of the first segment
  // and 3.0 is one year past the end. The expected value there is 0.92 * 0.92 / 0.96, about
  // 0.8817.
  EXPECT_EQ(plain->day_counter(), DayCounter::Actual365);
  // Halfway in time between the first two nodes: the geometric mean.
  EXPECT_NEAR(*plain->discount_factor_from_time(0.5), std::sqrt(0.96), 1e-15);
  // Beyond the last node, on the last segment's forward.
  EXPECT_NEAR(*plain->discount_factor_from_time(3.0), 0.92 * (0.92 / 0.96), 1e-15);
}

TEST(ConstructedElementStore, LookupsAndFxSurfaceOrientation) {
  ConstructedElementStore store;
  EXPECT_FALSE(store.fx_volatility_surface(Currency::EUR, Currency::USD));
  store.discount_curves.emplace(MarketIndex::Kind::SOFR, sofr_curve());
  EXPECT_NE(store.discount_curve(MarketIndex::Kind::SOFR), nullptr);
  EXPECT_EQ(store.discount_curve(MarketIndex::Kind::ESTR), nullptr);
  // Each kind of element is looked up separately: SOFR has a discount curve by now, yet no cube.
  EXPECT_EQ(store.volatility_cube(MarketIndex::Kind::SOFR), nullptr);

  // Only USD/EUR is stored, so the EUR/USD lookup falls back to it and sets inverted. The surface
  // itself is handed over unchanged, still giving 0.11; acting on the flag is left to the caller.
  add_surface(store, Currency::USD, Currency::EUR, 0.11);
  auto found = store.fx_volatility_surface(Currency::EUR, Currency::USD);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->inverted);
  EXPECT_EQ(found->element.get().surface()->volatility_from_period({}, 1.0)->value(), 0.11);

  // With both orientations stored, the one asked for wins, although the reversed one went in
  // first.
  add_surface(store, Currency::EUR, Currency::USD, 0.09);
  found = store.fx_volatility_surface(Currency::EUR, Currency::USD);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->inverted);
  EXPECT_EQ(found->element.get().surface()->volatility_from_period({}, 1.0)->value(), 0.09);
  // EUR occurs in both stored surfaces, but a match needs both currencies of the pair.
  EXPECT_FALSE(store.fx_volatility_surface(Currency::EUR, Currency::GBP));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
