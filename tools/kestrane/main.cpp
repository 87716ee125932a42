// kestrane: the component's codes from the command line.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "component/kestrane.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "platform/streaming/form_text.hpp"
#include "tools/common/command_line.hpp"
#include "tools/common/file_io.hpp"
#include "tools/common/message_text.hpp"
#include "tools/kestrane/batch.hpp"
#include "tools/kestrane/batch_fields.hpp"
#include "tools/kestrane/code_input.hpp"
#include "tools/kestrane/day_scan.hpp"
#include "tools/kestrane/form_report.hpp"
#include "tools/kestrane/ordered_jobs.hpp"

namespace {

using kestrane::tools::exit_failed;
using kestrane::tools::exit_usage;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failed job's message, said as it is after the program's name:
// "FILE:LINE: MESSAGE" or "FILE: MESSAGE".
struct FileJobError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const std::string key_help = "Key, 0 to 2147483647";
const std::string date_help = std::string("Date: ") + kestrane::tools::date_notations;

// The date an option names; a note on stderr when the text may not mean
// what it looks like.
vcl::TDate date_option(const std::string& option, const std::string& text) {
  const auto reading = kestrane::tools::read_date(text);
  if (!reading) {
    throw UsageError(option + ": " + kestrane::tools::not_a_date_text(text));
  }
  if (!reading->note.empty()) std::cerr << "kestrane: " << option << ": note: " << reading->note << '\n';
  return reading->value;
}

// The day number of the calendar date an option names.
std::int32_t day_option(const std::string& option, const std::string& text) {
  vcl::TCalendarDateTime parts{};
  if (!vcl::DecodeDateTime(date_option(option, text), parts)) {
    throw UsageError(option + ": " + kestrane::tools::quoted(text) + " is not a calendar date of years 1 to 9999");
  }
  return static_cast<std::int32_t>(vcl::EncodeDate(parts.Year, parts.Month, parts.Day));
}

std::int32_t key_option(const std::string& text, std::int32_t fallback) {
  std::int32_t key = fallback;
  if (!text.empty() && !kestrane::tools::parse_key(text, key)) {
    throw UsageError("--key: " + kestrane::tools::quoted(text) + " is not a number of 0 to 2147483647");
  }
  return key;
}

std::int32_t length_option(const std::string& text, std::int32_t fallback) {
  std::int32_t length = fallback;
  if (!text.empty() && !kestrane::tools::parse_code_length(text, length)) {
    throw UsageError("--length: " + kestrane::tools::quoted(text) + " is not a number of 1 to 10");
  }
  return length;
}

// Copies text to at; returns the end.
char* append_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A date for JSON: the number, or null when it is not finite.
nlohmann::ordered_json date_json(vcl::TDate date) {
  if (!std::isfinite(date)) return nullptr;
  return date;
}

// ---------------------------------------------------------------------------
// code

struct CodeOptions {
  std::string key, date, length;
  bool json = false;
};

void add_code_command(CLI::App& app, CodeOptions& options) {
  auto* code =
      app.add_subcommand("code", "Print the code of one set of inputs (each defaults to the component's default).");
  code->add_option("-k,--key", options.key, key_help + " (default 1795203846)");
  code->add_option("-d,--date", options.date, date_help + " (default 1998-01-01)");
  code->add_option("-l,--length", options.length, "Code length, 1 to 10 (default 10)");
  code->add_flag("--json", options.json, "Print {Key, Date, DateText, CodeLength, Code}");
  code->footer(
      "A date before 1 January of year 1 has no code (exit 1).\n"
      "Example: kestrane code --key 42 --date 2024-02-29 --length 6   (or: kestrane code -k 42 -d 2024-02-29 -l 6)");
}

int run_code(const CodeOptions& options) {
  kestrane::TKestrane component(nullptr);
  const std::int32_t key = key_option(options.key, component.Key());
  const vcl::TDate date = options.date.empty() ? component.Date() : date_option("--date", options.date);
  const std::int32_t length = length_option(options.length, component.CodeLength());
  component.SetKey(key);
  component.SetCodeLength(length);
  try {
    component.SetDate(date);
  } catch (const vcl::EConvertError& e) {
    throw std::runtime_error(kestrane::tools::derivation_error_text(e.what()));
  }
  if (options.json) {
    std::cout << nlohmann::ordered_json{{"Key", key},
                                        {"Date", date_json(date)},
                                        {"DateText", kestrane::tools::date_text(date)},
                                        {"CodeLength", length},
                                        {"Code", component.Code()}}
                     .dump(2)
              << '\n';
  } else {
    std::cout << component.Code() << '\n';
  }
  return 0;
}

// ---------------------------------------------------------------------------
// find and range

struct DayRangeOptions {
  std::string key, code, from, to, length, month, year;
  bool json = false;
  unsigned jobs = 1;
};

// --jobs: a number of 0 to 1024, said so when it is not.
CLI::Validator jobs_check() {
  return CLI::Validator(
      [](const std::string& text) {
        unsigned jobs = 0;
        const bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
                            text.size() <= 4 && (jobs = static_cast<unsigned>(std::stoul(text))) <= 1024;
        return number ? std::string() : kestrane::tools::quoted(text) + " is not a number of 0 to 1024";
      },
      "0 to 1024");
}

// --to: text or binary.
CLI::Validator form_check() {
  return CLI::Validator(
      [](const std::string& text) {
        return text == "text" || text == "binary" ? std::string()
                                                  : kestrane::tools::quoted(text) + " is neither text nor binary";
      },
      "text or binary");
}

const char* const jobs_help =
    "Threads working on parts of the range at once, output still in order (default 1; 0: one "
    "per processor core)";

void add_find_command(CLI::App& app, DayRangeOptions& options) {
  auto* find = app.add_subcommand("find", "Print every date whose code for a key is a given code.");
  find->add_option("-k,--key", options.key, key_help)->required();
  find->add_option("--code", options.code, "The code, 1 to 10 digits (its length is the code length)")->required();
  find->add_option("--from", options.from, "The first date searched (default 1900-01-01); " + date_help);
  find->add_option("--to", options.to, "The last date searched (default 2099-12-31)");
  find->add_flag("--json", options.json, "Print one JSON array of ISO dates");
  find->add_option("--jobs", options.jobs, jobs_help)->check(jobs_check());
  find->footer(
      "Dates are printed as YYYY-MM-DD, one a line, oldest first. Exit status 0 when a date matches, 1 when none "
      "does.\n"
      "Example: kestrane find --key 42 --code 816713");
}

void add_range_command(CLI::App& app, DayRangeOptions& options) {
  auto* range = app.add_subcommand("range", "Print the code of each day of a range: DATE<TAB>CODE.");
  auto* from = range->add_option("--from", options.from, "The first day; " + date_help);
  auto* to = range->add_option("--to", options.to, "The last day");
  auto* month = range->add_option("--month", options.month, "Every day of a month: YYYY-MM (2024-02)");
  auto* year = range->add_option("--year", options.year, "Every day of a year: YYYY (2024)");
  month->excludes(from)->excludes(to)->excludes(year);
  year->excludes(from)->excludes(to);
  range->add_option("-k,--key", options.key, key_help + " (default 1795203846)");
  range->add_option("-l,--length", options.length, "Code length, 1 to 10 (default 10)");
  range->add_flag("--json", options.json, "Print one JSON array of {date, code}");
  range->add_option("--jobs", options.jobs, jobs_help)->check(jobs_check());
  range->footer(
      "The days are --from to --to (both needed), --month or --year.\n"
      "Examples: kestrane range --from 2024-02-27 --to 2024-03-01 --key 42 --length 6\n"
      "          kestrane range --month 2024-02 -k 42 -l 6");
}

// The day numbers of --from and --to, oldest first.
std::pair<std::int32_t, std::int32_t> day_range(const DayRangeOptions& options, std::int32_t first, std::int32_t last) {
  if (!options.from.empty()) first = day_option("--from", options.from);
  if (!options.to.empty()) last = day_option("--to", options.to);
  if (first > last) throw UsageError("--from: the first day is after the last (--to)");
  return {first, last};
}

int run_find(const DayRangeOptions& options) {
  const std::int32_t key = key_option(options.key, 0);
  if (!kestrane::tools::is_code_text(options.code)) {
    throw UsageError("--code: " + kestrane::tools::quoted(options.code) + " is not a code of 1 to 10 digits");
  }
  // Named apart: the lambdas below use them, and clang before 16 cannot capture a structured binding.
  const std::pair<std::int32_t, std::int32_t> range =
      day_range(options, static_cast<std::int32_t>(vcl::EncodeDate(1900, 1, 1)),
                static_cast<std::int32_t>(vcl::EncodeDate(2099, 12, 31)));
  const std::int32_t first = range.first, last = range.second;
  // Parts of the range searched on the jobs' threads, their days taken in order.
  constexpr std::int64_t part_days = 1 << 16;
  const auto parts = static_cast<std::size_t>((std::int64_t{last} - first + part_days) / part_days);
  std::vector<std::int32_t> days;
  kestrane::tools::in_order(
      first > last ? 0 : parts, kestrane::tools::job_threads(options.jobs),
      [&](std::size_t part) {
        const std::int64_t from = first + static_cast<std::int64_t>(part) * part_days;
        const std::int64_t to = std::min<std::int64_t>(last, from + part_days - 1);
        return kestrane::tools::find_days(options.code, key, static_cast<std::int32_t>(from),
                                          static_cast<std::int32_t>(to));
      },
      [&](const std::vector<std::int32_t>& found) { days.insert(days.end(), found.begin(), found.end()); });
  // The dates written by the quick writer: one a line, or as nlohmann's
  // dump(2) of an array of strings lays them out.
  std::string out;
  char date[10];
  for (std::size_t i = 0; i < days.size(); ++i) {
    if (options.json) out.append(i == 0 ? "[\n  \"" : ",\n  \"");
    out.append(date, kestrane::tools::write_calendar_date(date, days[i]));
    if (options.json) out.push_back('"');
    if (!options.json) out.push_back('\n');
  }
  if (options.json) out.append(days.empty() ? "[]\n" : "\n]\n");
  std::cout << out;
  if (days.empty()) {
    std::cerr << "kestrane: no date from " << kestrane::tools::calendar_date_text(first) << " to "
              << kestrane::tools::calendar_date_text(last) << " has the code " << options.code << " for key " << key
              << '\n';
    return exit_failed;
  }
  return 0;
}

// The number in digits[at, at + count), or -1 when they are not all digits.
int digits_at(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The days of --month YYYY-MM or --year YYYY; --from and --to otherwise.
std::pair<std::int32_t, std::int32_t> range_days(const DayRangeOptions& options) {
  const auto day = [](int year, int month, int day_of_month) {
    return static_cast<std::int32_t>(vcl::EncodeDate(year, month, day_of_month));
  };
  if (!options.month.empty()) {
    const int year = digits_at(options.month, 0, 4), month = digits_at(options.month, 5, 2);
    if (options.month.size() != 7 || options.month[4] != '-' || year < 1 || month < 1 || month > 12) {
      throw UsageError("--month: " + kestrane::tools::quoted(options.month) +
                       " is not a month YYYY-MM of years 1 to 9999 (2024-02)");
    }
    const int next_year = month == 12 ? year + 1 : year, next_month = month == 12 ? 1 : month + 1;
    const std::int32_t last = next_year > 9999 ? day(9999, 12, 31) : day(next_year, next_month, 1) - 1;
    return {day(year, month, 1), last};
  }
  if (!options.year.empty()) {
    const int year = digits_at(options.year, 0, 4);
    if (options.year.size() != 4 || year < 1) {
      throw UsageError("--year: " + kestrane::tools::quoted(options.year) + " is not a year YYYY of 1 to 9999 (2024)");
    }
    return {day(year, 1, 1), day(year, 12, 31)};
  }
  if (options.from.empty() || options.to.empty()) {
    throw UsageError(std::string(options.from.empty() ? "--from" : "--to") +
                     " is required: the days are --from and --to, --month YYYY-MM or --year YYYY");
  }
  return day_range(options, 0, 0);
}

int run_range(const DayRangeOptions& options) {
  const std::int32_t key = key_option(options.key, kestrane::TKestrane::DefaultKey);
  const std::int32_t length = length_option(options.length, kestrane::TKestrane::DefaultCodeLength);
  // Named apart: the lambda below uses them, and clang before 16 cannot capture a structured binding.
  const std::pair<std::int32_t, std::int32_t> range = range_days(options);
  const std::int32_t first = range.first, last = range.second;
  // Parts of the range written on the jobs' threads, printed in order.
  constexpr std::int64_t part_days = 1 << 14;
  const auto parts = static_cast<std::size_t>((std::int64_t{last} - first + part_days) / part_days);
  if (options.json) std::cout << "[";
  kestrane::tools::in_order(
      first > last ? 0 : parts, kestrane::tools::job_threads(options.jobs),
      [&](std::size_t part) {
        const std::int64_t from = first + static_cast<std::int64_t>(part) * part_days;
        const std::int64_t to = std::min<std::int64_t>(last, from + part_days - 1);
        std::string out;
        // Each block's lines written into room of their own, then appended
        // at once: "DATE<TAB>CODE" or the JSON object of each day.
        constexpr std::size_t longest_line = 48;  // ,\n  {"date": "YYYY-MM-DD", "code": "CODE"}
        const auto room = std::make_unique_for_overwrite<char[]>(kestrane::tools::scan_block_days * longest_line);
        kestrane::tools::scan_days(
            static_cast<std::int32_t>(from), static_cast<std::int32_t>(to), key,
            [&](std::int32_t first_of_block, std::span<const kestrane::DerivedCode> codes) {
              char* at = room.get();
              for (std::size_t i = 0; i < codes.size(); ++i) {
                const std::int32_t day = first_of_block + static_cast<std::int32_t>(i);
                if (options.json) {
                  at = append_text(at, day == first ? "\n  {\"date\": \"" : ",\n  {\"date\": \"");
                  at = kestrane::tools::write_calendar_date(at, day);
                  at = append_text(at, R"(", "code": ")");
                  at = append_text(at, codes[i].code(length));
                  at = append_text(at, "\"}");
                } else {
                  at = kestrane::tools::write_calendar_date(at, day);
                  *at++ = '\t';
                  at = kestrane::tools::write_code_line(at, codes[i].digits, static_cast<std::size_t>(length));
                }
              }
              out.append(room.get(), static_cast<std::size_t>(at - room.get()));
            });
        return out;
      },
      [](const std::string& out) { std::cout << out; });
  std::string out;
  if (options.json) out += "\n]\n";
  std::cout << out;
  return 0;
}

// ---------------------------------------------------------------------------
// batch

struct BatchCommandOptions {
  std::vector<std::string> files;
  kestrane::tools::BatchOptions batch;
};

void add_batch_command(CLI::App& app, BatchCommandOptions& options) {
  auto* batch = app.add_subcommand("batch", "Read lines 'DATE KEY LENGTH', print one code per line.");
  batch->add_option("FILE", options.files, "Files to read in turn; - or none for standard input");
  batch->add_flag("--keep-going", options.batch.keep_going,
                  "Answer a malformed line with 'error: line N: MESSAGE' (on stderr 'kestrane: FILE:N: MESSAGE') "
                  "and go on");
  auto* echo = batch->add_flag("--echo", options.batch.echo, "Print each line's three fields before its code");
  batch
      ->add_flag("--json", options.batch.json, "Print one JSON object a line: {line, date, key, length, code or error}")
      ->excludes(echo);
  batch
      ->add_option("--jobs", options.batch.jobs,
                   "Threads answering parts of the input at once, output still in input order (default 1; 0: one "
                   "per processor core)")
      ->check(jobs_check());
  batch->footer(
      "A blank line gives a blank line. A date before 1 January of year 1 gives 'error: ' and the conversion error\n"
      "in the line's place, and the run goes on. A malformed line stops the run; with --keep-going the run goes\n"
      "on. Exit status 1 when any line was answered with an error, once every line is answered.\n"
      "Example: printf '1998-01-01 1795203846 10\\n' | kestrane batch");
}

// One input of a batch run, answered by run (which returns the number of
// malformed lines); false when it had a malformed line.
template <class Run>
bool run_batch_input(const std::string& name, const Run& run) {
  const std::string place = kestrane::tools::file_for_message(name) + ":";
  try {
    return run("kestrane: " + place) == 0;
  } catch (const kestrane::tools::BatchLineError& e) {
    std::cout.flush();
    // The line's message after its "line N: ".
    const std::string what = e.what();
    const std::size_t colon = what.find(": ");
    throw FileJobError(place + std::to_string(e.line()) + ": " +
                       (colon == std::string::npos ? what : what.substr(colon + 2)));
  }
}

bool run_batch_input(std::istream& input, const std::string& name, const kestrane::tools::BatchOptions& options) {
  return run_batch_input(name, [&](const std::string& prefix) {
    return kestrane::tools::run_batch(input, std::cout, options, &std::cerr, prefix);
  });
}

#ifndef _WIN32
// A regular file with several jobs: the workers read it themselves. Empty
// when file is not a regular file that opens, which goes the stream's way.
std::optional<bool> run_batch_regular_file(const std::string& file, const kestrane::tools::BatchOptions& options) {
  std::error_code error;
  if (options.jobs <= 1 || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  struct Closer {
    int descriptor;
    ~Closer() { ::close(descriptor); }
  } closer{descriptor};
  return run_batch_input(file, [&](const std::string& prefix) {
    return kestrane::tools::run_batch_file(descriptor, std::cout, options, &std::cerr, prefix);
  });
}
#endif

int run_batch(BatchCommandOptions options) {
  std::ios::sync_with_stdio(false);
  options.batch.jobs = kestrane::tools::job_threads(options.batch.jobs);
  const std::vector<std::string> files = options.files.empty() ? std::vector<std::string>{"-"} : options.files;
  bool all_well = true;
  for (const std::string& file : files) {
    if (file == "-") {
      all_well = run_batch_input(std::cin, file, options.batch) && all_well;
      continue;
    }
#ifndef _WIN32
    if (const std::optional<bool> well = run_batch_regular_file(file, options.batch)) {
      all_well = *well && all_well;
      continue;
    }
#endif
    std::error_code error;
    std::ifstream input;
    if (!std::filesystem::is_directory(file, error)) input.open(file, std::ios::binary);
    if (!input.is_open()) {
      std::cout.flush();
      std::cerr << "kestrane: " << file << ": "
                << (std::filesystem::is_directory(file, error) ? "is a directory" : std::strerror(errno)) << '\n';
      all_well = false;
      continue;
    }
    all_well = run_batch_input(input, file, options.batch) && all_well;
  }
  std::cout.flush();
  return all_well ? 0 : exit_failed;  // a failed standard output is said at the end
}

// ---------------------------------------------------------------------------
// form

struct FormOptions {
  std::vector<std::string> files;
  bool json = false;
};

void add_form_command(CLI::App& app, FormOptions& options) {
  auto* form = app.add_subcommand("form", "Print the code of every TKestrane in form files (binary or text).");
  form->add_option("FILE", options.files, "Form files; components of other classes are skipped")->required();
  form->add_flag("--json", options.json,
                 "Print one JSON array of {file, path, Key, Date, DateText, CodeLength, Code}; "
                 "Date is null when it is not a finite number");
  form->footer(
      "Each component is loaded as the application loads it: a recorded Code is discarded and Code is derived\n"
      "from the loaded Key, Date and CodeLength. Each recorded value the component ignored is noted on stderr\n"
      "with its file and line or byte, right after the component's line. A file that cannot be read is\n"
      "reported on stderr with nothing else of it printed, and the next file follows (exit 1).\n"
      "Example: kestrane form Unit1.dfm");
}

int run_form(const FormOptions& options) {
  int status = 0;
  kestrane::tools::FormReportPrinter printer(std::cout, std::cerr, options.json, options.files.size() > 1);
  for (const std::string& file : options.files) {
    try {
      printer.print(file, kestrane::tools::read_file(file, vcl::form::max_form_size));
    } catch (const std::exception& e) {
      std::cout.flush();
      std::cerr << "kestrane: " << kestrane::tools::file_error_text(file, e) << '\n';
      status = exit_failed;
    }
  }
  printer.finish();
  return status;
}

// ---------------------------------------------------------------------------
// convert

struct ConvertOptions {
  std::string to, input, output;
  bool force = false;
};

void add_convert_command(CLI::App& app, ConvertOptions& options) {
  auto* convert = app.add_subcommand("convert", "Convert a form file between its binary and text forms.");
  convert->add_option("--to", options.to, "Target form: text or binary (default: the other form than IN's)")
      ->check(form_check());
  convert->add_flag("-f,--force", options.force, "Write a binary form to a terminal too");
  convert->add_option("IN", options.input, "Input form file, either form; - for standard input")->required();
  convert->add_option("OUT", options.output,
                      "Output file (written only once the conversion succeeded); standard output when absent");
  convert->footer(
      "Without --to a text form becomes binary and a binary form text. A binary form is not written to a\n"
      "terminal unless --force says so.\n"
      "Examples: kestrane convert Unit1.bin Unit1.dfm\n"
      "          kestrane convert --to text Unit1.bin | less");
}

// Writes data (either form) converted to the form `to` names into out as it
// is made.
void write_converted(const std::string& data, const std::string& to, vcl::form::LineEnding line_ending,
                     vcl::ByteSink& out) {
  if (to == "text") {
    vcl::form::write_form_as_text(data, out, line_ending);
  } else {
    vcl::form::write_form_as_binary(data, out);
  }
}

bool standard_output_is_terminal() {
#ifdef _WIN32
  return false;  // the console takes bytes as they are
#else
  return ::isatty(STDOUT_FILENO) == 1;
#endif
}

int run_convert(const ConvertOptions& options) {
  const std::string input_name = kestrane::tools::file_for_message(options.input);
  std::string data;
  try {
    data = kestrane::tools::read_file(options.input, vcl::form::max_form_size);
  } catch (const std::exception& e) {
    throw FileJobError(kestrane::tools::file_error_text(input_name, e));
  }
  const std::string to = !options.to.empty() ? options.to : vcl::form::is_binary_form(data) ? "text" : "binary";
  const bool to_standard_output = options.output.empty() || options.output == "-";
  const std::string output = to_standard_output ? "-" : options.output;
  // As compressors do: binary bytes on a terminal help nobody.
  if (to == "binary" && to_standard_output && !options.force && standard_output_is_terminal()) {
    throw std::runtime_error(
        "a binary form is not written to a terminal; name OUT, redirect standard output, or say --force "
        "(--to text shows it as text)");
  }
  // An existing OUT keeps its line endings; a new one gets the platform's.
  const vcl::form::LineEnding line_ending = kestrane::tools::line_ending_of_file(output);
  // The converted form goes to OUT as it is made; the save leaves OUT as it
  // was when the input turns out to be unreadable part way.
  try {
    kestrane::tools::write_file_atomically(output,
                                           [&](vcl::ByteSink& out) { write_converted(data, to, line_ending, out); });
  } catch (const kestrane::tools::FileError& e) {
    if (to_standard_output) return exit_failed;  // said at the end, with the reason
    throw FileJobError(options.output + ": " + e.what());
  } catch (const std::exception& e) {
    throw FileJobError(kestrane::tools::file_error_text(input_name, e));
  }
  return 0;
}

}  // namespace

namespace {

int run_program(int argc, char** argv) {
  CLI::App app{"kestrane: short decimal codes derived from a date and a key, as the TKestrane component makes them.",
               "kestrane"};
  app.set_version_flag("--version", std::string("kestrane ") + KESTRANE_VERSION);
  // Options are "--name" everywhere: CLI11 would also take "/name" on Windows,
  // and so a path such as "/tmp/x.dfm" as an option.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 success, 1 a failed job, 2 bad usage. An option's value may begin with '-': --date -inf,\n"
      "--date=-inf, -d -inf. A positional value that begins with '-' (batch -700000.txt) is taken as a value too;\n"
      "after '--' every argument is a positional value, never an option's.\n"
      "Example: kestrane code --key 42 --date 2024-02-29");

  CodeOptions code_options;
  DayRangeOptions find_options, range_options;
  BatchCommandOptions batch_options;
  FormOptions form_options;
  ConvertOptions convert_options;
  add_code_command(app, code_options);
  add_find_command(app, find_options);
  add_range_command(app, range_options);
  add_batch_command(app, batch_options);
  add_form_command(app, form_options);
  add_convert_command(app, convert_options);
  kestrane::tools::add_help_command(app, "code");

  if (const auto done = kestrane::tools::parse_command_line(app, argc, argv)) return *done;

  try {
    const std::string chosen = app.get_subcommands().front()->get_name();
    if (chosen == "code") return run_code(code_options);
    if (chosen == "find") return run_find(find_options);
    if (chosen == "range") return run_range(range_options);
    if (chosen == "batch") return run_batch(batch_options);
    if (chosen == "form") return run_form(form_options);
    if (chosen == "convert") return run_convert(convert_options);
  } catch (const UsageError& e) {
    std::cerr << "kestrane: " << e.what() << '\n';
    return exit_usage;
  } catch (const std::exception& e) {
    std::cerr << "kestrane: " << e.what() << '\n';
    return exit_failed;
  }
  return exit_usage;
}

}  // namespace

// A failed write to standard output fails the job, whatever the command.
int main(int argc, char** argv) { return kestrane::tools::finish_standard_output("kestrane", run_program(argc, argv)); }
