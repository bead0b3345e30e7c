// The per-thread tape: its controls, the mark, rewinds, the sweep and the
// arena.
#include "ad/tape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "ad/dual.hpp"
#include "ad_support.hpp"

namespace jorvane::ad {
namespace {
namespace JORVANE_THIS_FILE {

using testing::parents_of;
using testing::Recording;
using testing::sensitivity;
using utils::Abandoned;
using utils::ErrorKind;

TEST(Tape, FreshThreadIsEmptyAndNotRecording) {
  std::thread([] {
    EXPECT_EQ(TapeHolder<Fwd2>::current(), nullptr);
    Dual one(1.0);
    EXPECT_FALSE(one.has_node());
    auto swept = one.backward_to_mark();
    ASSERT_FALSE(swept);
    EXPECT_EQ(swept.error().kind(), ErrorKind::NodeNotIndexed);
    EXPECT_EQ(swept.error().to_string(), "Node not indexed in tape");
    EXPECT_EQ(one.adjoint().error().kind(), ErrorKind::NodeNotIndexed);
    TapeHolder<Fwd2>::with_tape([](Tape<>& t) {
      EXPECT_FALSE(t.recording());
      EXPECT_EQ(t.len(), 0u);
      EXPECT_EQ(t.mark(), 0u);
      EXPECT_EQ(t.block_count(), 0u);
    });
  }).join();
}

TEST_F(Recording, SquareRecordsOneNodeWithTheInputTwice) {
  Dual x(3.0);
  Dual y = x * x;
  auto p = parents_of(y);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].node, x.node());
  EXPECT_EQ(p[1].node, x.node());
  ASSERT_TRUE(y.backward_to_mark());
  EXPECT_EQ(sensitivity(x), 6.0);
}

TEST_F(Recording, OverflowParentsSweepLikeInlineOnes) {
  Dual a(1.5), b(-0.5), c(2.0);
  // Six leaf occurrences: four inline, two in the overflow list.
  Dual wide = a * b + c * a + b * c;
  ASSERT_EQ(wide.node()->parent_count(), 6u);
  EXPECT_EQ(wide.node()->overflow_size(), 2u);
  ASSERT_TRUE(wide.backward_to_mark());
  const double sa = sensitivity(a), sb = sensitivity(b), sc = sensitivity(c);
  EXPECT_EQ(sa, -0.5 + 2.0);
  EXPECT_EQ(sb, 1.5 + 2.0);
  EXPECT_EQ(sc, 1.5 - 0.5);

  // The same sum in statements of at most two leaves each.
  Tape<>::start_recording_fwd();
  Dual a2(1.5), b2(-0.5), c2(2.0);
  Dual t1 = a2 * b2;
  Dual t2 = c2 * a2;
  Dual t3 = b2 * c2;
  Dual narrow = t1 + t2;
  narrow += t3;
  ASSERT_TRUE(narrow.backward_to_mark());
  EXPECT_EQ(sensitivity(a2), sa);
  EXPECT_EQ(sensitivity(b2), sb);
  EXPECT_EQ(sensitivity(c2), sc);
}

// Partials are kept as their values where their tangents are zero, and the
// sweep leaves out second-order terms that are zeros: every part of an
// adjoint must still be what the full products give, signs of zero and NaN
// tangents included.
TEST_F(Recording, AdjointsKeepEveryPartOfTheFullProduct) {
  const auto same = [](double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
  };
  const Fwd2 tangents{Fwd<double>{2.0, 0.25}, Fwd<double>{-1.0, 0.5}};
  struct Case {
    const char* name;
    double x;
    double seed;
    Dual (*make)(const Dual&, const Fwd2&);
    std::vector<Fwd2> partials;  // to x, in order
  };
  const Case cases[] = {
      {"first order, negative partial", 1.0, 1.0, [](const Dual& x, const Fwd2&) { return Dual(x * -3.0); },
       {Fwd2(-3.0)}},
      {"first order, negative seed", 2.0, -0.5, [](const Dual& x, const Fwd2&) { return Dual(x * x); },
       {Fwd2(2.0), Fwd2(2.0)}},
      {"partial with tangents", 1.0, 1.0, [](const Dual& x, const Fwd2& c) { return Dual(x * Dual::constant(c)); },
       {tangents}},
      {"tangents after a plain partial", 3.0, 1.0,
       [](const Dual& x, const Fwd2& c) { return Dual(x + x * Dual::constant(c)); }, {Fwd2(1.0), tangents}},
      {"infinite partial", 0.0, 1.0, [](const Dual& x, const Fwd2&) { return Dual::ln(x); },
       {fwd_reciprocal(Fwd2(0.0))}},
      {"infinite partial without tangents", 1.0, 1.0,
       [](const Dual& x, const Fwd2&) { return Dual(x * std::numeric_limits<double>::infinity()); },
       {Fwd2(std::numeric_limits<double>::infinity())}},
  };
  for (const Case& c : cases) {
    Tape<>::start_recording_fwd();
    Dual x(c.x);
    Dual y = c.make(x, tangents);
    ASSERT_EQ(y.node()->parent_count(), c.partials.size()) << c.name;
    ASSERT_TRUE(y.backward_to_mark(c.seed)) << c.name;
    Fwd2 expected{};
    for (const Fwd2& p : c.partials) expected += Fwd2(c.seed) * p;
    const Fwd2 got = *x.adjoint();
    EXPECT_TRUE(same(got.value.value, expected.value.value)) << c.name;
    EXPECT_TRUE(same(got.value.derivative, expected.value.derivative)) << c.name;
    EXPECT_TRUE(same(got.derivative.value, expected.derivative.value)) << c.name;
    EXPECT_TRUE(same(got.derivative.derivative, expected.derivative.derivative)) << c.name;
  }
}

TEST_F(Recording, MarkSetAtTheStartCoversTheWholeTape) {
  Tape<>::set_mark_fwd();
  TapeHolder<Fwd2>::with_tape([](Tape<>& t) { EXPECT_EQ(t.mark(), 0u); });
  Dual x(0.2);
  Dual u = Dual::exp(x);
  Dual y = u * 3.0;
  ASSERT_TRUE(y.backward_to_mark());
  EXPECT_DOUBLE_EQ(sensitivity(x), 3.0 * std::exp(0.2));
}

TEST_F(Recording, SecondSweepPropagatesTheFirstSweepsAdjointsAgain) {
  Dual x(0.5);
  Dual u = Dual::exp(x);
  Dual y = 2.0 * u;
  ASSERT_TRUE(y.backward_to_mark());
  EXPECT_DOUBLE_EQ(sensitivity(x), 2.0 * std::exp(0.5));
  ASSERT_TRUE(y.backward_to_mark());
  EXPECT_DOUBLE_EQ(sensitivity(x), 6.0 * std::exp(0.5));
  EXPECT_EQ(plain_value(*y.adjoint()), 1.0);  // the seed is set, not added
}

TEST_F(Recording, SweepFromBelowTheMarkWaitsForPropagationToStart) {
  Dual x(1.25);
  Dual y = x * 4.0;
  Tape<>::set_mark_fwd();
  Dual later = y * 2.0;  // above the mark, adjoint zero: adds nothing
  ASSERT_TRUE(y.backward_to_mark());
  EXPECT_EQ(plain_value(*y.adjoint()), 1.0);
  EXPECT_EQ(sensitivity(x), 0.0);
  EXPECT_EQ(sensitivity(later), 0.0);
  Tape<>::propagate_mark_to_start_fwd();
  EXPECT_EQ(sensitivity(x), 4.0);
}

TEST_F(Recording, RewindToMarkReleasesTheNumbersAboveIt) {
  Dual x(2.0);
  Tape<>::set_mark_fwd();
  Dual above = x * 3.0;
  Dual also_above = above * 5.0;
  Tape<>::rewind_to_mark_fwd();
  auto rejected = also_above.backward_to_mark();
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().kind(), ErrorKind::NodeNotIndexed);
  EXPECT_FALSE(also_above.adjoint());
  EXPECT_EQ(sensitivity(x), 0.0);  // no adjoint changed

  // A new node at the same position is accepted in its place.
  Dual replacement = x * 7.0;
  ASSERT_EQ(replacement.index(), above.index());
  ASSERT_TRUE(above.backward_to_mark());
  Tape<>::propagate_mark_to_start_fwd();
  EXPECT_EQ(sensitivity(x), 7.0);
}

// A released number used again in arithmetic takes part as a constant: the
// new node never refers to a released slot.
TEST_F(Recording, ReleasedNumberInArithmeticActsAsAConstant) {
  Dual x(2.0);
  Tape<>::set_mark_fwd();
  Dual a = x * 3.0;
  Dual b = a * 5.0;
  Tape<>::rewind_to_mark_fwd();
  Dual y = b * x;
  EXPECT_EQ(y.value(), 60.0);
  auto p = parents_of(y);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].node, x.node());
  ASSERT_TRUE(y.backward_to_mark());
  EXPECT_EQ(sensitivity(x), 30.0);
}

TEST_F(Recording, NumberFromAnotherThreadsTapeIsRejected) {
  Dual foreign;
  std::thread([&foreign] {
    Tape<>::start_recording_fwd();
    Dual x(1.0);
    foreign = x * 2.0;
  }).join();  // that thread's tape is gone now
  Dual here(1.0);
  Dual y = foreign * here;
  EXPECT_EQ(parents_of(y).size(), 1u);
  EXPECT_FALSE(foreign.backward_to_mark());
  EXPECT_FALSE(foreign.adjoint());
}

// Each thread records the same statements, so a later thread's nodes sit at
// the positions of an ended thread's and, when the allocator hands the freed
// blocks out again, at the same addresses: the tape's serial number still
// tells them apart.
TEST(Tape, NumbersOfEndedTapesAreRejectedWhereTheirAddressesAreReused) {
  auto record = [] {
    Tape<>::start_recording_fwd();
    Dual x(1.0);
    return x * 2.0;
  };
  Dual ended;
  std::thread([&] { ended = record(); }).join();
  for (int round = 0; round < 8; ++round) {
    std::thread([&] {
      const Dual here = record();
      EXPECT_NE(ended.tape_serial(), here.tape_serial());
      EXPECT_EQ(ended.index(), here.index());
      EXPECT_FALSE(ended.backward_to_mark());
      EXPECT_FALSE(ended.adjoint());
      const Dual y = ended * here;
      ASSERT_EQ(parents_of(y).size(), 1u);
      EXPECT_EQ(parents_of(y)[0].node, here.node());
      // The thread's own numbers keep working beside the foreign one.
      ASSERT_TRUE(y.backward_to_mark());
      EXPECT_EQ(plain_value(*here.adjoint()), 2.0);
      ended = here;  // the next thread sees this one's tape end
    }).join();
  }
}

// Tapes alive at the same time refuse each other's numbers.
TEST(Tape, NumberOfALiveTapeOnAnotherThreadIsRejected) {
  Tape<>::start_recording_fwd();
  Dual mine = Dual(3.0) * 2.0;
  std::thread([&mine] {
    Tape<>::start_recording_fwd();
    Dual x(1.0);
    Dual y = x * 1.0;  // the same position as `mine` on this tape
    ASSERT_EQ(y.index(), mine.index());
    EXPECT_FALSE(mine.backward_to_mark());
    EXPECT_FALSE(mine.adjoint());
    EXPECT_EQ(parents_of(mine * y).size(), 1u);
  }).join();
  ASSERT_TRUE(mine.backward_to_mark());
  Tape<>::stop_recording_fwd();
  Tape<>::rewind_to_init_fwd();
}

TEST_F(Recording, RewindsKeepTheBlocks) {
  auto block_count = [] { return TapeHolder<Fwd2>::with_tape([](Tape<>& t) { return t.block_count(); }); };
  for (int i = 0; i < 5000; ++i) Dual leaf(1.0);
  EXPECT_EQ(block_count(), 2u);
  Tape<>::rewind_to_init_fwd();
  for (int i = 0; i < 5000; ++i) Dual leaf(1.0);
  EXPECT_EQ(block_count(), 2u);
  Tape<>::start_recording_fwd();
  EXPECT_EQ(block_count(), 2u);
}

// A released tape keeps the blocks its nodes take and one more at most, and
// records on as before: numbers below what it kept still sweep.
TEST_F(Recording, ReleasingTheRoomKeepsWhatTheNodesTakeAndOneBlock) {
  const auto blocks = [] { return TapeHolder<Fwd2>::with_tape([](Tape<>& t) { return t.block_count(); }); };
  const auto release = [] { TapeHolder<Fwd2>::with_tape([](Tape<>& t) { t.release_room(); }); };
  const auto peak = [] { return TapeHolder<Fwd2>::with_tape([](Tape<>& t) { return t.peak_len(); }); };
  for (int i = 0; i < 5 * 4096; ++i) Dual leaf(1.0);
  EXPECT_EQ(blocks(), 5u);
  Tape<>::rewind_to_init_fwd();
  release();
  EXPECT_EQ(blocks(), 1u);
  EXPECT_EQ(peak(), 5u * 4096);

  const Dual x(2.0);
  for (int i = 0; i < 3 * 4096; ++i) Dual leaf(1.0);
  Tape<>::set_mark_fwd();
  for (int i = 0; i < 2 * 4096; ++i) Dual leaf(1.0);
  Tape<>::rewind_to_mark_fwd();
  release();
  EXPECT_EQ(blocks(), 4u);  // the 3 * 4096 + 1 nodes below the mark
  const Dual y = x * x;
  ASSERT_TRUE(y.backward_to_mark());
  Tape<>::propagate_mark_to_start_fwd();
  EXPECT_EQ(sensitivity(x), 4.0);
  EXPECT_EQ(peak(), 5u * 4096 + 1);
}

TEST(BlockList, RewindBeyondTheLengthIsAbandoned) {
  BlockList<TapeNode<Fwd2>> arena(4096);
  for (int i = 0; i < 3; ++i) arena.emplace();
  try {
    arena.rewind_to(7);
    FAIL() << "expected abandonment";
  } catch (const Abandoned& e) {
    EXPECT_STREQ(e.what(), "mark 7 exceeds len 3");
  }
  EXPECT_EQ(arena.len(), 3u);
  arena.rewind_to(1);
  EXPECT_EQ(arena.len(), 1u);
}

TEST(BlockList, SlotsNeverMove) {
  BlockList<int> arena(2);
  int* first = arena.alloc(10);
  for (int i = 0; i < 9; ++i) arena.alloc(int{i});
  EXPECT_EQ(*first, 10);
  EXPECT_EQ(arena.block_count(), 5u);
  arena.rewind_to(0);
  EXPECT_EQ(arena.alloc(11), first);
}

TEST_F(Recording, StoppedTapeStillSweepsAndComputesConstants) {
  Dual x(0.5);
  Dual y = x * x * x;
  Tape<>::stop_recording_fwd();
  Dual after = y * x;
  EXPECT_FALSE(after.has_node());
  EXPECT_EQ(after.value(), 0.0625);
  ASSERT_TRUE(y.backward_to_mark());
  EXPECT_EQ(sensitivity(x), 0.75);
}

TEST_F(Recording, ControlsOfMarkAndRecordingFlag) {
  auto state = [] {
    return TapeHolder<Fwd2>::with_tape([](Tape<>& t) { return std::tuple{t.len(), t.mark(), t.recording()}; });
  };
  Dual a(1.0), b(2.0);
  Tape<>::set_mark_fwd();
  EXPECT_EQ(state(), std::tuple(2u, 2u, true));
  Tape<>::reset_mark_fwd();
  EXPECT_EQ(state(), std::tuple(2u, 0u, true));
  Tape<>::set_mark_fwd();
  Tape<>::stop_recording_fwd();
  Tape<>::rewind_to_init_fwd();  // keeps the flag as it is
  EXPECT_EQ(state(), std::tuple(0u, 0u, false));
  Tape<>::start_recording_fwd();
  Dual c(3.0);
  Tape<>::set_mark_fwd();
  Tape<>::start_recording_fwd();  // empties the tape and resets the mark
  EXPECT_EQ(state(), std::tuple(0u, 0u, true));
  Tape<>::rewind_to_mark_fwd();
  EXPECT_EQ(state(), std::tuple(0u, 0u, true));
}

TEST(Tape, NestedUseOfTheTapeIsAbandoned) {
  EXPECT_THROW(TapeHolder<Fwd2>::with_tape([](Tape<>&) { Tape<>::set_mark_fwd(); }), Abandoned);
  // The tape is usable again afterwards.
  EXPECT_NO_THROW(Tape<>::reset_mark_fwd());
}

// A thread-local destroyed after the thread's tape that still touches it.
struct LateUser {
  bool* abandoned;
  bool* constant;
  ~LateUser() {
    try {
      Tape<>::set_mark_fwd();
    } catch (const Abandoned&) {
      *abandoned = true;
    }
    *constant = !Dual(1.0).has_node();
  }
};

TEST(Tape, UseDuringThreadTeardownIsAbandoned) {
  bool abandoned = false, constant = false;
  std::thread([&] {
    thread_local LateUser late{&abandoned, &constant};  // constructed before the tape: destroyed after it
    (void)late;
    Tape<>::start_recording_fwd();
    Dual x(1.0);
  }).join();
  EXPECT_TRUE(abandoned);
  EXPECT_TRUE(constant);
}

// The Monte Carlo use: set-up below the mark, one rewind and sweep per path,
// then one propagation below the mark.
TEST_F(Recording, PathsAboveTheMarkAccumulateIntoTheSetUp) {
  const double shocks[] = {0.3, -1.2, 0.8, 2.0};
  const double n = 4.0;
  Dual x(0.1);
  Dual s = Dual::exp(x) * 2.0;
  Tape<>::set_mark_fwd();
  double mean = 0.0;
  for (double z : shocks) {
    Tape<>::rewind_to_mark_fwd();
    Dual path = s * z;
    path /= n;
    mean += path.value();
    ASSERT_TRUE(path.backward_to_mark());
  }
  Tape<>::propagate_mark_to_start_fwd();
  const double mean_shock = (0.3 - 1.2 + 0.8 + 2.0) / n;
  EXPECT_NEAR(mean, 2.0 * std::exp(0.1) * mean_shock, 1e-15);
  EXPECT_NEAR(sensitivity(x), 2.0 * std::exp(0.1) * mean_shock, 1e-15);
}

// Clearing adjoints: a range of nodes starts a sweep afresh, nodes outside it
// keep theirs, and a range past the end is cut to the tape.
TEST_F(Recording, ClearedAdjointsMakeASecondSweepEqualTheFirst) {
  struct Case {
    const char* name;
    std::size_t begin, end;
    double x_after, u_after;  // in units of exp(0.5)
  };
  // Nodes: x (0), u = exp(x) (1), y = 2u (2). A sweep gives u 2, x 2 exp(0.5).
  const Case cases[] = {
      {"whole tape", 0, 3, 2.0, 2.0},
      {"range past the end", 0, 1000, 2.0, 2.0},
      {"only the input", 0, 1, 4.0, 4.0},  // u keeps 2 and adds 2, x gets 4
      {"empty range", 2, 2, 6.0, 4.0},
      {"begin past the end", 7, 9, 6.0, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tape<>::start_recording_fwd();
    Dual x(0.5);
    Dual u = Dual::exp(x);
    Dual y = 2.0 * u;
    ASSERT_TRUE(y.backward_to_mark());
    Tape<>::clear_adjoints_fwd(c.begin, c.end);
    ASSERT_TRUE(y.backward_to_mark());
    const double e = std::exp(0.5);
    EXPECT_NEAR(sensitivity(x), c.x_after * e, 1e-14);
    EXPECT_NEAR(plain_value(*u.adjoint()), c.u_after, 1e-14);
    TapeHolder<Fwd2>::with_tape([](Tape<>& t) { EXPECT_EQ(t.len(), 3u); });
  }
}

TEST_F(Recording, SeededSweepScalesEveryAdjoint) {
  const double seeds[] = {1.0, 0.25, -3.0, 0.0};
  for (double seed : seeds) {
    SCOPED_TRACE(seed);
    Tape<>::start_recording_fwd();
    Dual x(0.3);
    Dual y = Dual::exp(x) * x;
    ASSERT_TRUE(y.backward_to_mark(seed));
    EXPECT_NEAR(sensitivity(x), seed * std::exp(0.3) * 1.3, 1e-14);
    EXPECT_EQ(plain_value(*y.adjoint()), seed);
  }
  Dual constant = Dual::constant(2.0);
  EXPECT_EQ(constant.backward_to_mark(0.5).error().kind(), ErrorKind::NodeNotIndexed);
}

// Work recorded on top of a recording is dropped by restoring its snapshot:
// the earlier nodes, mark and flag stay, the later numbers become constants.
TEST(Tape, RestoreDropsWhatWasRecordedSinceTheSnapshot) {
  using T = Tape<Fwd2>;
  T::start_recording_fwd();
  const Dual x(2.0);
  const Dual y = x * x;
  T::set_mark_fwd();
  T::stop_recording_fwd();
  const auto before = TapeHolder<Fwd2>::with_tape([](T& t) { return t.snapshot(); });
  TapeHolder<Fwd2>::with_tape([](T& t) {
    t.set_mark();
    t.resume_recording();
  });
  const Dual later = y * 3.0;
  EXPECT_TRUE(later.has_node());
  TapeHolder<Fwd2>::with_tape([&](T& t) { t.restore(before); });
  const auto after = TapeHolder<Fwd2>::with_tape([](T& t) { return t.snapshot(); });
  EXPECT_EQ(after.length, before.length);
  EXPECT_EQ(after.mark, before.mark);
  EXPECT_FALSE(after.recording);
  EXPECT_EQ(later.adjoint().error().kind(), ErrorKind::NodeNotIndexed);
  T::reset_mark_fwd();
  ASSERT_TRUE(y.backward_to_mark());
  EXPECT_EQ(plain_value(*x.adjoint()), 4.0);
  // A tape emptied in between keeps what it holds now.
  T::rewind_to_init_fwd();
  TapeHolder<Fwd2>::with_tape([&](T& t) { t.restore(before); });
  EXPECT_EQ(TapeHolder<Fwd2>::with_tape([](T& t) { return t.len(); }), 0u);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::ad
