// Reading forms that hold classes the program does not know: the memory and
// time the stand-ins cost. Each case reads one form once, in a child process,
// and reports the child's peak resident memory above what it started with
// (/proc/self/status, the peak reset at the start) against the input's
// size, and the input's megabytes per second.
// The forms are built in memory:
//   collection   one stand-in whose collection holds 3 million small items
//                (a binary form of about 18 MB)
//   properties   one stand-in with 300,000 properties (a text form of about
//                5.5 MB)
//   deep_tree    chains of stand-ins nested 200 deep (a binary form)
//   wide_tree    3 million small stand-ins side by side (a binary form of
//                about 36 MB; `kestrane form` and the designer host only)
//   long_string  a stand-in holding a string of 24 MB (a binary form)
//   long_wide    a stand-in holding a wide string of 8 million characters,
//                each a #n code in its text form (a text form of about 41 MB)
//   long_binary  a stand-in holding 24 MB of binary data (a text form of
//                about 52 MB of hex digits)
//   kestranes    500,000 TKestrane side by side, each with its Key, Date and
//                CodeLength (a binary form of about 27 MB)
//   crowded      one TKestrane given its Key 3 million times and a Code of
//                24 MB (a binary form of about 50 MB)
//   long_utf8    a stand-in holding a UTF-8 string of 24 MB, Cyrillic
//                letters of two bytes each (a binary form; the designer
//                host only)
//   controls     a stand-in holding a string of 8 MB of control
//                characters, each a #n code in its text form (a binary
//                form; the designer host only)
//   large_set    a stand-in holding a set of 3 million elements (a binary
//                form of about 20 MB; the designer host only)
//   child_text   a child stand-in holding a string of 24 MB (a text form
//                of about 28 MB; the designer host only)
//   kestranes_text  the text of 500,000 TKestrane side by side (about 48 MB;
//                `kestrane form` only)
//   crowded_text the text of one TKestrane given its Key a million times
//                (about 18 MB; `kestrane form` only)
// Each is read and printed as `kestrane form` prints it (as lines and as
// JSON, to /dev/null: FormReportPrinter), opened,
// inspected, edited and saved as the designer host does (from a file), and
// converted as `kestrane convert` does (from a file to a file), listed as
// the designer's tree command lists it (as text and as JSON), and printed as
// text as the designer's show and --dry-run print it. Target: peak at
// most twice the input plus a few megabytes, and 50 MB/s or more.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "component/kestrane.hpp"
#include "host/designer_session.hpp"
#include "host/designer_tree.hpp"
#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "tests/memory/stand_in_forms.hpp"
#include "tools/common/file_io.hpp"
#include "tools/kestrane/form_report.hpp"

namespace {

using stand_in_forms::collection_form;
using stand_in_forms::crowded_kestrane_form;
using stand_in_forms::deep_tree_form;
using stand_in_forms::kestrane_wide_form;
using stand_in_forms::large_set;
using stand_in_forms::long_binary;
using stand_in_forms::long_control_string;
using stand_in_forms::long_string;
using stand_in_forms::long_utf8_string;
using stand_in_forms::long_value_child_form;
using stand_in_forms::long_value_form;
using stand_in_forms::long_wide_string;
using stand_in_forms::properties_form;
using stand_in_forms::wide_tree_form;

constexpr std::size_t megabyte = std::size_t{1024} * 1024;

// Each form made when a case first needs it.
const std::string& form_of(int which) {
  static std::string forms[15];
  if (forms[which].empty()) {
    switch (which) {
      case 0:
        forms[which] = collection_form(3'000'000);
        break;
      case 1:
        forms[which] = properties_form(300'000);
        break;
      case 2:
        forms[which] = deep_tree_form(1000, 200);
        break;
      case 3:
        forms[which] = wide_tree_form(3'000'000);
        break;
      case 4:
        forms[which] = long_value_form(long_string(24 * megabyte));
        break;
      case 5:
        forms[which] = vcl::form::form_binary_to_text(long_value_form(long_wide_string(16 * megabyte)));
        break;
      case 6:
        forms[which] = vcl::form::form_binary_to_text(long_value_form(long_binary(24 * megabyte)));
        break;
      case 7:
        forms[which] = kestrane_wide_form(500'000);
        break;
      case 8:
        forms[which] = crowded_kestrane_form(3'000'000, 24 * megabyte);
        break;
      case 9:
        forms[which] = long_value_form(long_utf8_string(24 * megabyte));
        break;
      case 10:
        forms[which] = long_value_form(long_control_string(8 * megabyte));
        break;
      case 11:
        forms[which] = long_value_form(large_set(3'000'000));
        break;
      case 12:
        forms[which] = vcl::form::form_binary_to_text(long_value_child_form(long_string(24 * megabyte)));
        break;
      case 13:
        forms[which] = vcl::form::form_binary_to_text(kestrane_wide_form(500'000));
        break;
      default:
        forms[which] = vcl::form::form_binary_to_text(crowded_kestrane_form(1'000'000, 0));
        break;
    }
  }
  return forms[which];
}

// A field of /proc/self/status in kilobytes (VmRSS: resident now, VmHWM:
// the most resident since the start or the last reset); -1 if not there.
long status_kilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Makes the child's resident memory its own: the parent's freed memory,
// still resident, would take the job's allocations without adding to the
// peak, and the peak would start at the parent's resident size. Returns
// what is resident then.
long start_measuring() {
  // The parent's frees of large blocks raised the allocator's threshold for
  // mapping blocks of their own, which would put the job's large blocks in
  // the heap, where the memory of those freed stays resident: back to the
  // threshold a new process starts with, whatever cases ran before.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to what is resident now
  return status_kilobytes("VmRSS");
}

// Runs job in a child; its peak memory above its start and its time.
struct ChildRun {
  double seconds = 0;
  double peak_megabytes = 0;
  bool ok = false;
};
ChildRun run_in_child(const std::function<void()>& job) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    const long start = start_measuring();
    const auto begin = std::chrono::steady_clock::now();
    job();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double result[2] = {seconds, static_cast<double>(status_kilobytes("VmHWM") - start) / 1024.0};
    if (write(pipe_fds[1], result, sizeof result) != static_cast<ssize_t>(sizeof result)) _exit(2);
    _exit(0);
  }
  close(pipe_fds[1]);
  double result[2] = {0, 0};
  const bool got = read(pipe_fds[0], result, sizeof result) == static_cast<ssize_t>(sizeof result);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {result[0], result[1], got && WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

void report(benchmark::State& state, const std::string& form, const std::function<void()>& job) {
  for (auto _ : state) {
    const ChildRun run = run_in_child(job);
    if (!run.ok) {
      state.SkipWithError("the child failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    const double input_megabytes = static_cast<double>(form.size()) / (1024.0 * 1024.0);
    state.counters["input_MB"] = input_megabytes;
    state.counters["peak_MB"] = run.peak_megabytes;
    state.counters["peak_per_input"] = run.peak_megabytes / input_megabytes;
    state.counters["MB_per_s"] = input_megabytes / run.seconds;
  }
}

void write_whole_file(const std::string& path, const std::string& content) {
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
  }
}

// As `kestrane form` prints a file (as lines, or with the second argument
// 1 as JSON), its output and notes going to /dev/null.
void BM_KestraneForm(benchmark::State& state) {
  const std::string& form = form_of(static_cast<int>(state.range(0)));
  report(state, form, [&] {
    std::ofstream out("/dev/null");
    std::ofstream err("/dev/null");
    kestrane::tools::FormReportPrinter printer(out, err, state.range(1) != 0, false);
    printer.print("form.dfm", form);
    printer.finish();
  });
}

// The designer host's work on the form's file: open, inspect, an edit, save.
void BM_DesignerSession(benchmark::State& state) {
  const std::string& form = form_of(static_cast<int>(state.range(0)));
  const std::string file = "/tmp/stand_in_read_bench-" + std::to_string(getpid()) + ".dfm";
  write_whole_file(file, form);
  report(state, form, [&] {
    vcl::RegisterClass(&kestrane::TKestrane::ClassInfo);
    auto session = kestrane::tools::DesignerSession::open(file);
    // As the inspect command prints them: one row at a time.
    std::size_t row_bytes = 0;
    session.visit_rows(session.root(),
                       [&](const kestrane::tools::InspectorRow& row) { row_bytes += row.value.size(); });
    benchmark::DoNotOptimize(row_bytes);
    session.set(session.find("Codes"), "Key", "42");
    session.save();
  });
  std::remove(file.c_str());
}

// The designer's tree command on the form's file: open it and print every
// component (range 1: as JSON), the lines going nowhere.
void BM_DesignerTree(benchmark::State& state) {
  const std::string& form = form_of(static_cast<int>(state.range(0)));
  const bool json = state.range(1) != 0;
  const std::string file = "/tmp/stand_in_read_bench-" + std::to_string(getpid()) + ".dfm";
  write_whole_file(file, form);
  report(state, form, [&] {
    vcl::RegisterClass(&kestrane::TKestrane::ClassInfo);
    std::ofstream nowhere("/dev/null");
    kestrane::tools::print_tree(kestrane::tools::DesignerSession::open_to_read(file), json, nowhere);
  });
  std::remove(file.c_str());
}

// What the designer's show command (range 1 = 0) and a command's --dry-run
// (1: open, an edit, the form as saving it would write it) print for the
// form's file, the text going to /dev/null, which is written as standard
// output is: the form made once unseen, then again into it.
void BM_DesignerText(benchmark::State& state) {
  const std::string& form = form_of(static_cast<int>(state.range(0)));
  const bool dry_run = state.range(1) != 0;
  const std::string file = "/tmp/stand_in_read_bench-" + std::to_string(getpid()) + ".dfm";
  write_whole_file(file, form);
  report(state, form, [&] {
    vcl::RegisterClass(&kestrane::TKestrane::ClassInfo);
    if (dry_run) {
      auto session = kestrane::tools::DesignerSession::open(file);
      session.set(session.find("Codes"), "Key", "42");
      kestrane::tools::write_file_atomically("/dev/null", [&](vcl::ByteSink& out) { session.write_text(out); });
    } else {
      kestrane::tools::write_file_atomically("/dev/null", kestrane::tools::form_file_text_writer(file));
    }
  });
  std::remove(file.c_str());
}

// What `kestrane convert` does with the form's file: read it whole, and
// write the other form into a file beside it as it is made (binary to text,
// text to binary).
void BM_Convert(benchmark::State& state) {
  const std::string& form = form_of(static_cast<int>(state.range(0)));
  const std::string stem = "/tmp/stand_in_read_bench-" + std::to_string(getpid());
  const std::string input = stem + ".in";
  const std::string output = stem + ".out";
  write_whole_file(input, form);
  report(state, form, [&] {
    const std::string data = kestrane::tools::read_file(input, vcl::form::max_form_size);
    kestrane::tools::write_file_atomically(output, [&](vcl::ByteSink& out) {
      if (vcl::form::is_binary_form(data)) {
        vcl::form::write_form_as_text(data, out);
      } else {
        vcl::form::write_form_as_binary(data, out);
      }
    });
  });
  // The text of a deep tree is far larger than its binary (indentation):
  // what the file save writes and flushes to disk.
  std::error_code error;
  state.counters["output_MB"] = static_cast<double>(std::filesystem::file_size(output, error)) / (1024.0 * 1024.0);
  std::remove(input.c_str());
  std::remove(output.c_str());
}

// 0 collection, 1 properties, 2 deep_tree, 3 wide_tree, 4 long_string,
// 5 long_wide, 6 long_binary, 7 kestranes, 8 crowded, 9 long_utf8,
// 10 controls, 11 large_set, 12 child_text, 13 kestranes_text, 14 crowded_text
BENCHMARK(BM_KestraneForm)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignerSession)->DenseRange(0, 12)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignerTree)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignerText)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert)
    ->DenseRange(0, 2)
    ->DenseRange(4, 8)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
