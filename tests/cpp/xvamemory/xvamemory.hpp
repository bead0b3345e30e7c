// The XVA working-set estimate against what a run takes, shared by the table
// test (tests/cpp/xvamemory) and its benchmark of the desk-size sets
// (bench/bench_xva_memory.cpp): a counting allocator, and the engines and
// netting sets of the table's rows. It replaces the global allocation
// functions: include it in one source of a program, and only there.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parallel/workerpool.hpp"
#include "scripting/scriptengine.hpp"
#include "utils/errors.hpp"
#include "xva/claims/scriptedpayoffpayment.hpp"
#include "xva/engine/xvaengine.hpp"
#include "xva/engine_fixture.hpp"
#include "xva/exposure/workingset.hpp"

namespace jorvane::xva::memory {

// Each block's size before it, as glibc keeps one beside every chunk.
constexpr std::size_t kHeader = 16;
inline std::atomic<std::uint64_t> live{0};
inline std::atomic<std::uint64_t> peak{0};

inline void* counted(std::size_t n) {
  void* block = std::malloc(n + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = n;
  const std::uint64_t now = live.fetch_add(n + kHeader, std::memory_order_relaxed) + n + kHeader;
  for (std::uint64_t seen = peak.load(std::memory_order_relaxed);
       now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed);) {
  }
  return static_cast<char*>(block) + kHeader;
}

inline void released(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  live.fetch_sub(*reinterpret_cast<std::size_t*>(block) + kHeader, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace jorvane::xva::memory

void* operator new(std::size_t n) { return jorvane::xva::memory::counted(n); }
void* operator new[](std::size_t n) { return jorvane::xva::memory::counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return jorvane::xva::memory::counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { jorvane::xva::memory::released(p); }
void operator delete[](void* p) noexcept { jorvane::xva::memory::released(p); }
void operator delete(void* p, std::size_t) noexcept { jorvane::xva::memory::released(p); }
void operator delete[](void* p, std::size_t) noexcept { jorvane::xva::memory::released(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { jorvane::xva::memory::released(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { jorvane::xva::memory::released(p); }

namespace jorvane::xva::memory {

using namespace jorvane::xva::testing;
using core::Side;
using currencies::Currency;
using jorvane::testing::kEstr;
using jorvane::testing::kEval;
using jorvane::testing::kSofr;
using time::Date;
using time::Period;
using time::TimeUnit;

inline constexpr double kNotional = 1e6;

inline Date months_after(Date d, int months) { return d + Period{months, TimeUnit::Months}; }

// A swap on SOFR from `start` over `years`, quarterly: the floating leg
// received for a payer, the fixed `rate` (Actual360) paid.
inline void add_swap(std::vector<ContingentClaim>& claims, Date start, int years, double rate, bool payer,
                     double notional) {
  const Side receive = payer ? Side::LongReceive : Side::PayShort;
  const Side pay = payer ? Side::PayShort : Side::LongReceive;
  for (int q = 0; q < 4 * years; ++q) {
    const Date a = months_after(start, 3 * q), b = months_after(start, 3 * q + 3);
    claims.push_back(floating_claim(a, b, receive, notional));
    const double accrual = time::DayCounter(time::DayCounter::Actual360).year_fraction(a, b);
    claims.push_back(fixed_claim(rate * accrual, b, pay, notional));
  }
}

// EUR on ESTR paid in EUR against USD on SOFR, quarterly, the notionals
// exchanged at the end.
inline void add_cross_currency_swap(std::vector<ContingentClaim>& claims, Date start, int years, double eur,
                                    bool receive_eur) {
  const Side in = receive_eur ? Side::LongReceive : Side::PayShort;
  const Side out = receive_eur ? Side::PayShort : Side::LongReceive;
  const double usd = 1.1 * eur;
  for (int q = 0; q < 4 * years; ++q) {
    const Date a = months_after(start, 3 * q), b = months_after(start, 3 * q + 3);
    ContingentClaim coupon = floating_claim(a, b, in, eur);
    coupon.index = kEstr;
    coupon.payment_currency = Currency::EUR;
    claims.push_back(coupon);
    claims.push_back(floating_claim(a, b, out, usd));
  }
  const Date end = months_after(start, 12 * years);
  claims.push_back(fixed_claim(1.0, end, in, eur, Currency::EUR));
  claims.push_back(fixed_claim(1.0, end, out, usd));
}

// What a row of the table holds.
struct Book {
  int swaps = 0;           // SOFR swaps, 2-30Y, each from its own day
  int cross_currency = 0;  // EUR/USD swaps, 2-10Y, each from its own day
  bool margined = false;   // under variation margin
  bool scripted = false;   // with a script's payments beside
};

inline XvaEngine engine_for(const Book& book, std::uint64_t paths, bool sensitivities) {
  XvaEngine engine = usd_engine(flat_zeros(0.03, 32), 0.01, paths);
  engine.frequency = time::Frequency::Quarterly;
  engine.sensitivities = sensitivities;
  if (book.cross_currency > 0) {
    engine.simulated.push_back({kEstr, zero_snapshot("ESTR", flat_zeros(0.022, 32)), fixed_params(0.008, 0.02)});
    LgmResolvedParams cash = fixed_params(0.008, 0.02);
    cash.driver = kEstr;
    engine.simulated.push_back({jorvane::testing::kEurColl, zero_snapshot("EC", flat_zeros(0.021, 32)), cash});
    engine.fx_configs.push_back({Currency::EUR, 0.1, 0.3});
    engine.fx_spots[Currency::EUR] = 1.1;
  }
  return engine;
}

inline std::map<std::string, NettingSet> sets_of(const Book& book) {
  std::vector<ContingentClaim> claims;
  for (int i = 0; i < book.swaps; ++i) {
    add_swap(claims, kEval + 2 + i, 2 + (7 * i) % 29, 0.03 + 0.0001 * (i % 10), i % 2 == 0, kNotional);
  }
  for (int i = 0; i < book.cross_currency; ++i) {
    add_cross_currency_swap(claims, kEval + 2 + i, 2 + (3 * i) % 9, kNotional * (1 + 0.01 * (i % 7)), i % 2 == 0);
  }
  if (book.scripted) {
    const std::string bond = "x = 0; x pays 100 * Df(\"" + years_after_eval(6).to_string() + "\");";
    const std::string floored = "x = 0; x pays max(RateIndex(\"SOFR\", \"" + years_after_eval(3).to_string() +
                                "\", \"" + years_after_eval(4).to_string() + "\"), 0.025);";
    auto stream = scripting::EventStream::try_from(
        std::vector<scripting::CodedEvent>{{bond, years_after_eval(2)}, {floored, years_after_eval(4)}});
    if (!stream) utils::abandon("XVA memory table: the script's events do not read");
    auto script = scripting::ScriptEngine::create(std::move(*stream), kEval, Currency::USD, kSofr);
    if (!script) utils::abandon("XVA memory table: the script does not compile");
    const auto shared = std::make_shared<const scripting::ScriptEngine>(std::move(*script));
    for (std::size_t k = 0; k < 2; ++k) {
      ContingentClaim c(scripted_strategy(shared, k), "SCRIPTED", years_after_eval(k == 0 ? 2 : 4));
      c.notional = k == 0 ? kNotional / 100 : 5 * kNotional;
      c.side = k == 0 ? Side::LongReceive : Side::PayShort;
      claims.push_back(c);
    }
  }
  CsaTerms csa = usd_csa();
  if (book.margined) {
    csa.variation_margin = true;
    csa.counterparty_threshold = 20000.0;
    csa.own_threshold = 10000.0;
    csa.minimum_transfer_amount = 5000.0;
  }
  return one_set("S", std::move(claims), csa);
}

struct Row {
  const char* name;
  Book book;
  std::uint64_t paths;
  bool sensitivities;
  std::size_t workers;
};

// What a row's run took: the estimate on the workers it runs on, the peak of
// the bytes it allocated and of its resident growth (none where the system
// does not say).
struct Measured {
  std::uint64_t estimate = 0;
  std::uint64_t workers = 0;
  std::uint64_t taken = 0;
  std::optional<std::uint64_t> resident_growth;
  std::string failed;  // the refusal or the run's error
};

// A field of /proc/self/status in bytes, where there is one.
inline std::optional<std::uint64_t> status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
  }
  return std::nullopt;
}

// Sets the resident peak to the resident size now; false where it cannot.
inline bool reset_resident_peak() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  return static_cast<bool>(refs.flush());
}

inline Measured measure(const Row& row) {
  Measured out;
  auto pool = parallel::WorkerPool::create(row.workers);
  if (!pool) {
    out.failed = pool.error().to_string();
    return out;
  }
  {
    const XvaEngine engine = engine_for(row.book, row.paths, row.sensitivities);
    auto sets = sets_of(row.book);
    const auto estimates = engine.working_sets(sets, row.workers);
    if (!estimates || estimates->size() != 1) {
      out.failed = estimates ? "not one set" : estimates.error().to_string();
      return out;
    }
    const XvaWorkingSet& set = estimates->front().second;
    const auto fit = check_working_set(set, estimates->front().first);
    if (!fit) {
      out.failed = fit.error().to_string();
      return out;
    }
    out.workers = *fit;
    out.estimate = set.shared() + set.per_worker * *fit;
  }
  const bool resident = reset_resident_peak();
  const std::optional<std::uint64_t> resident_before = status_bytes("VmRSS");
  const std::uint64_t before = live.load();
  peak.store(before);
  {
    const XvaEngine engine = engine_for(row.book, row.paths, row.sensitivities);
    auto sets = sets_of(row.book);
    const auto run = engine.run(sets, pool->get());
    if (!run) out.failed = run.error().to_string();
  }
  out.taken = peak.load() - before;
  const std::optional<std::uint64_t> resident_peak = status_bytes("VmHWM");
  if (resident && resident_before && resident_peak) out.resident_growth = *resident_peak - *resident_before;
  return out;
}
}  // namespace jorvane::xva::memory
