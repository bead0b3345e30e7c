// Tokenizing and parsing payoff scripts, in bytes of script text per second:
// one typical 20-line event, and a script of 1,000 such events.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scripting/nodes/event.hpp"
#include "scripting/nodes/node.hpp"
#include "scripting/parsing/lexer.hpp"
#include "scripting/parsing/parser.hpp"

namespace {

using jorvane::scripting::CodedEvent;
using jorvane::scripting::EventStream;
using jorvane::scripting::Node;
using jorvane::scripting::Parser;
using jorvane::time::Date;

// Twenty lines: market data, arithmetic, a barrier, an array, a loop and a payment.
const std::string typical_event = R"(# quarterly coupon with a knock-out on EURUSD
fx = Spot("EUR", "USD");
rate = RateIndex("USD-SOFR", "2025-03-31", "2025-06-30");
tau = cvg("2025-03-31", "2025-06-30", "Actual360");
coupon = notional * max(rate + spread, 0.0025) * tau;
if fx > barrier and alive == 1 {
  coupon = coupon * 0.5;
  alive = 0;
} else {
  hits += 1;
}
path = path.append(fx);
average = path.mean();
for k in range(0, 2) {
  accrued += k * 0.25 - ln(1 + rate) / 4;
}
df = Df("2025-06-30");
value pays coupon on "2025-06-30" in "EUR";
total = total + coupon * df - (1 - alive) ** 2;
)";

// Handing the tokens to DoNotOptimize keeps the compiler from dropping the work.
void tokenize_event(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(jorvane::scripting::tokenize(typical_event));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * typical_event.size()));
}

// Times the parser alone: the text is tokenized once, before the clock runs.
void parse_event_tokens(benchmark::State& state) {
  const auto tokens = *jorvane::scripting::tokenize(typical_event);
  for (auto _ : state) {
    // The parser takes its tokens by move, so each iteration needs its own copy, and the time of
    // that copy is part of the result.
    auto copy = tokens;
    benchmark::DoNotOptimize(Parser(std::move(copy)).parse());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * typical_event.size()));
}

// Runs both stages from the text, so its rate can be set against those of the two separate
// benchmarks.
void tokenize_and_parse_event(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Node::try_from(typical_event));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * typical_event.size()));
}

void tokenize_and_parse_script(benchmark::State& state) {
  std::vector<CodedEvent> events;
  std::size_t bytes = 0;
  Date date(2025, 6, 30);
  // Each event has the same text and a date 91 days after the one before: 2025-06-30, then
  // 2025-09-29, and so on. The byte count grows with the list, so the rate covers the whole
  // script.
  for (int i = 0; i < 1000; ++i) {
    events.push_back({typical_event, date});
    bytes += typical_event.size();
    date += 91;
  }
  for (auto _ : state) {
    auto stream = EventStream::try_from(events);
    if (!stream) state.SkipWithError("the script does not parse");
    benchmark::DoNotOptimize(stream);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // A counter without flags is reported as a plain number, not as a rate.
  state.counters["events"] = 1000;
}

}  // namespace

BENCHMARK(tokenize_event);
BENCHMARK(parse_event_tokens);
BENCHMARK(tokenize_and_parse_event);
// Reported in milliseconds, since a thousand events make the default nanoseconds hard to read.
BENCHMARK(tokenize_and_parse_script)->Unit(benchmark::kMillisecond);
