// The code derivation and `kestrane batch` throughput.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "component/code_derivation.hpp"
#include "tools/batch.hpp"

#if defined(__GNUC__) && !defined(__clang__)
// The replacement operator new below pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every heap allocation of the program is counted, so that a benchmark can
// report allocations per iteration.
namespace {
std::atomic<long long> allocation_count{0};
}

void* operator new(std::size_t size) {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void BM_DeriveCode(benchmark::State& state) {
  double date = 35796.0;
  std::int32_t key = 1795203846;
  const long long before = allocation_count.load();
  for (auto _ : state) {
    std::string code = kestrane::derive_code(date, key, 10);
    benchmark::DoNotOptimize(code);
    date += 1.0;
    key = static_cast<std::int32_t>((static_cast<std::uint32_t>(key) + 7919u) & 0x7FFFFFFFu);
  }
  const long long allocations = allocation_count.load() - before;
  state.counters["allocs_per_code"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DeriveCode);

void BM_Batch(benchmark::State& state) {
  std::string input;
  const int lines = 200000;
  for (int i = 0; i < lines; ++i) {
    input += std::to_string(30000 + i % 20000) + ".25 " + std::to_string(1795203846 - i) + " " +
             std::to_string(1 + i % 10) + "\n";
  }
  for (auto _ : state) {
    std::istringstream in(input);
    std::ostringstream out;
    kestrane::tools::run_batch(in, out);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(input.size()));
}
BENCHMARK(BM_Batch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
