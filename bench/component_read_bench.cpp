// Loading a large form through the component reader: thousands of TKestrane
// components, each assigned its recorded properties through its setters.
#include <benchmark/benchmark.h>

#include <string>

#include "component/kestrane.hpp"
#include "platform/classes/forms.hpp"
#include "platform/streaming/component_streaming.hpp"

namespace {

// Each component gets root as its owner, so the raw pointers are not deleted here. The values vary
// with i: the last component, i = 4999, is Kestrane5000 with key 39588081, date 36248.75, code
// length 10 and tag 1.
std::string large_form(vcl::TFormFormat format) {
  vcl::TDataModule root(nullptr);
  root.SetName("Codes");
  for (int i = 0; i < 5000; ++i) {
    auto* k = new kestrane::TKestrane(&root);
    k->SetName("Kestrane" + std::to_string(i + 1));
    k->SetKey(1000 + i * 7919);
    k->SetDate(30000.0 + i * 1.25);
    k->SetCodeLength(1 + i % 10);
    k->SetTag(i % 3);
  }
  return vcl::WriteComponentForm(root, format);
}

void read_components(benchmark::State& state, vcl::TFormFormat format) {
  // Both classes the form names are registered before the loop, because the reader has to find
  // them by name.
  vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
  vcl::RegisterClass(&kestrane::TKestrane::ClassInfo);
  const std::string data = large_form(format);
  for (auto _ : state) {
    // root leaves scope inside the loop body, so destroying the loaded components is timed along
    // with reading them.
    auto root = vcl::ReadComponentForm(data);
    benchmark::DoNotOptimize(root.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(data.size()));
  // Repeats the loop bound in large_form; the two must change together.
  state.counters["components"] = 5000;
}

void BM_ReadComponentsBinary(benchmark::State& state) { read_components(state, vcl::TFormFormat::Binary); }
void BM_ReadComponentsText(benchmark::State& state) { read_components(state, vcl::TFormFormat::Text); }
BENCHMARK(BM_ReadComponentsBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadComponentsText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
