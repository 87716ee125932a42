// Reading speed of the form-file value layer, in bytes per second of input,
// for both forms. The form is built in memory: a root with thousands of
// child components holding the value types real forms hold (integers of
// every width, strings short and long, identifiers, sets, booleans, floats,
// binary data, lists and collections). The handler only counts events, so
// the numbers are the parsers' own. Target: 100 MB/s or more.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "platform/streaming/form_text.hpp"

namespace {

using vcl::form::Value;

// Takes only the sizes of names and values and never walks their contents, which keeps the
// handler's cost per event small and independent of length.
class CountingHandler : public vcl::form::FormHandler {
 public:
  std::size_t events = 0;
  std::size_t bytes = 0;

  void begin_component(const vcl::form::ComponentHeader& header, vcl::form::SourcePosition) override {
    ++events;
    bytes += header.class_name.size();
  }
  void property(std::string_view name, vcl::form::SourcePosition) override {
    ++events;
    bytes += name.size();
  }
  void scalar(const Value& value, vcl::form::SourcePosition) override {
    ++events;
    bytes += value.bytes.size();
  }
  void end_component(vcl::form::SourcePosition) override { ++events; }
};

// Writes a property with a single value: the name must come first, directly followed by its
// scalar. Lists and collections send the name themselves, since a begin event follows it instead.
void property(vcl::form::FormHandler& out, std::string_view name, const Value& value) {
  out.property(name, {});
  out.scalar(value, {});
}

// A form of `children` components, each with a dozen or so properties.
std::string make_binary_form(int children) {
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  out.begin_component({0, {}, "TMainForm", "MainForm"}, {});
  property(out, "Caption", Value::make_string("Benchmark form"));
  property(out, "ClientWidth", Value::make_integer(1024));
  out.end_properties({});
  for (int i = 0; i < children; ++i) {
    const std::string name = "Control" + std::to_string(i);
    out.begin_component({0, {}, i % 3 == 0 ? "TButton" : "TEdit", name}, {});
    property(out, "Left", Value::make_integer(i % 1000));
    property(out, "Top", Value::make_integer(i % 100));
    property(out, "Width", Value::make_integer(75 + i % 50));
    property(out, "Height", Value::make_integer(25));
    property(out, "Tag", Value::make_integer(100000 + i));
    property(out, "Caption", Value::make_string("Caption of control number " + std::to_string(i)));
    property(out, "Font.Name", Value::make_string("MS Sans Serif"));
    property(out, "Font.Style", Value::make_set({"fsBold", "fsItalic"}));
    property(out, "Enabled", Value::make_boolean(i % 2 == 0));
    property(out, "OnClick", Value::make_ident("ControlClick"));
    property(out, "Anchors", Value::make_set({"akLeft", "akTop", "akRight"}));
    if (i % 4 == 0) property(out, "Ratio", Value::make_extended(1.0 + i / 7.0));
    if (i % 8 == 0) property(out, "Hint", Value::make_string(std::string(300, 'h')));
    if (i % 10 == 0) property(out, "Glyph.Data", Value::make_binary(std::string(256, static_cast<char>(i))));
    if (i % 5 == 0) {
      out.property("Items.Strings", {});
      out.begin_list({});
      for (const char* item : {"first item", "second item", "third item"}) out.scalar(Value::make_string(item), {});
      out.end_list({});
    }
    if (i % 20 == 0) {
      out.property("Columns", {});
      out.begin_collection({});
      for (int column = 0; column < 3; ++column) {
        out.begin_item({}, {});
        property(out, "Width", Value::make_integer(64));
        property(out, "Title.Caption", Value::make_string("Column"));
        out.end_item({});
      }
      out.end_collection({});
    }
    out.end_properties({});
    out.end_component({});
  }
  out.end_component({});
  return binary;
}

const std::string& binary_form() {
  static const std::string form = make_binary_form(20000);
  return form;
}

// Converted from the binary form, so both reading benchmarks parse the same components and their
// times can be compared directly. Their byte rates cannot, as each is measured against the size of
// its own form.
const std::string& text_form() {
  static const std::string form = vcl::form::form_binary_to_text(binary_form());
  return form;
}

void BM_ReadBinaryForm(benchmark::State& state) {
  // Fetched before the loop, so building the form on first use stays outside the timing.
  const std::string& form = binary_form();
  for (auto _ : state) {
    // A fresh handler for each pass, so events counts one reading of the form and not a running
    // total.
    CountingHandler handler;
    vcl::form::read_binary_form(form, handler);
    benchmark::DoNotOptimize(handler.events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(form.size()));
  state.counters["form_bytes"] = static_cast<double>(form.size());
}
BENCHMARK(BM_ReadBinaryForm)->Unit(benchmark::kMillisecond);

void BM_ReadTextForm(benchmark::State& state) {
  const std::string& form = text_form();
  for (auto _ : state) {
    CountingHandler handler;
    vcl::form::read_text_form(form, handler);
    benchmark::DoNotOptimize(handler.events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(form.size()));
  state.counters["form_bytes"] = static_cast<double>(form.size());
}
BENCHMARK(BM_ReadTextForm)->Unit(benchmark::kMillisecond);

// The converters, for comparison: reading plus writing the other form.
void BM_ConvertBinaryToText(benchmark::State& state) {
  const std::string& form = binary_form();
  // The result string is created and freed in every iteration, so its allocation is part of the
  // time.
  for (auto _ : state) benchmark::DoNotOptimize(vcl::form::form_binary_to_text(form));
  // Counts input bytes only; the size of the text produced does not enter the rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(form.size()));
}
BENCHMARK(BM_ConvertBinaryToText)->Unit(benchmark::kMillisecond);

void BM_ConvertTextToBinary(benchmark::State& state) {
  const std::string& form = text_form();
  for (auto _ : state) benchmark::DoNotOptimize(vcl::form::form_text_to_binary(form));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(form.size()));
}
BENCHMARK(BM_ConvertTextToBinary)->Unit(benchmark::kMillisecond);

}  // namespace
