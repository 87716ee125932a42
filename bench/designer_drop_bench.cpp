// The designer's drop on a form that already holds many components, as
// `kestrane-designer drop FORM TKestrane` does it: open the file, drop one
// TKestrane (named after the first free number, placed on the first free
// place), save. The form: a stand-in root holding N TKestrane named
// Kestrane1 ... KestraneN, laid out in rows as dropping them one by one
// would, in the text form (range 1: 0) or the binary form (1).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "designer/register.hpp"
#include "host/designer_session.hpp"
#include "platform/classes/forms.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_text.hpp"

namespace {

std::string kestranes_form(int count, bool binary) {
  std::string out;
  vcl::StringSink out_sink(out);
  vcl::form::BinaryFormWriter binary_writer(out_sink);
  std::string text;
  vcl::StringSink text_sink(text);
  vcl::form::TextFormWriter text_writer(text_sink, vcl::form::LineEnding::crlf);
  vcl::form::FormHandler& writer = binary ? static_cast<vcl::form::FormHandler&>(binary_writer) : text_writer;
  writer.begin_component({0, std::nullopt, "TCodesModule", "CodesModule"}, {});
  writer.end_properties({});
  for (int i = 0; i < count; ++i) {
    writer.begin_component({0, std::nullopt, "TKestrane", "Kestrane" + std::to_string(i + 1)}, {});
    writer.property("Key", {});
    writer.scalar(vcl::form::Value::make_integer(i), {});
    writer.property("Left", {});
    writer.scalar(vcl::form::Value::make_integer(16 + 48 * (i % 8)), {});
    writer.property("Top", {});
    writer.scalar(vcl::form::Value::make_integer(16 + 48 * (i / 8)), {});
    writer.end_properties({});
    writer.end_component({});
  }
  writer.end_component({});
  return binary ? out : text;
}

void BM_Drop(benchmark::State& state) {
  static const bool registered = [] {
    vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
    const vcl::TRegistrationScope scope(9);
    kestrane::Register();
    return true;
  }();
  benchmark::DoNotOptimize(registered);
  const int count = static_cast<int>(state.range(0));
  const std::string form = kestranes_form(count, state.range(1) != 0);
  const std::string file = "/tmp/designer_drop_bench-" + std::to_string(getpid()) + ".dfm";
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(file, std::ios::binary) << form;
    state.ResumeTiming();
    auto session = kestrane::tools::DesignerSession::open(file);
    benchmark::DoNotOptimize(&session.drop("TKestrane"));
    session.save();
  }
  std::remove(file.c_str());
  state.SetComplexityN(count);
  state.counters["input_MB"] = static_cast<double>(form.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_Drop)
    ->ArgsProduct({{10'000, 20'000, 40'000, 100'000, 400'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_MAIN();
