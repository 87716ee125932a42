// kestrane: the component's codes from the command line.
#include <CLI/CLI.hpp>

#include "tools/command_line.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "component/kestrane.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "platform/streaming/form_text.hpp"
#include "tools/batch.hpp"
#include "tools/code_input.hpp"
#include "tools/file_io.hpp"
#include "tools/form_report.hpp"

namespace {

constexpr int exit_failed = 1;
using kestrane::tools::exit_usage;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CodeOptions {
  std::string key;
  std::string date;
  std::string length;
};

int run_code(const CodeOptions& options) {
  kestrane::TKestrane component(nullptr);
  vcl::TDate date = component.Date();
  std::int32_t key = component.Key();
  std::int32_t length = component.CodeLength();
  if (!options.key.empty() && !kestrane::tools::parse_key(options.key, key)) {
    throw UsageError("--key: '" + options.key + "' is not a number of 0 to 2147483647");
  }
  if (!options.date.empty() && !kestrane::tools::parse_date_value(options.date, date)) {
    throw UsageError("--date: '" + options.date +
                     "' is not a date (YYYY-MM-DD[THH:MM[:SS[.mmm]]], a number, nan, inf, -inf or 0x and 16 hex digits)");
  }
  if (!options.length.empty() && !kestrane::tools::parse_code_length(options.length, length)) {
    throw UsageError("--length: '" + options.length + "' is not a number of 1 to 10");
  }
  component.SetKey(key);
  component.SetCodeLength(length);
  component.SetDate(date);
  std::cout << component.Code() << '\n';
  return 0;
}

nlohmann::ordered_json date_json(vcl::TDate date) {
  if (std::isnan(date) || std::isinf(date)) return kestrane::tools::format_date_value(date);
  return date;
}

int run_form(const std::vector<std::string>& files, bool json) {
  int status = 0;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const std::string& file : files) {
    try {
      const std::string data = kestrane::tools::read_file(file, vcl::form::max_form_size);
      for (const auto& found : kestrane::tools::find_components(data)) {
        if (json) {
          all.push_back({{"file", file},
                         {"path", found.path},
                         {"Key", found.key},
                         {"Date", date_json(found.date)},
                         {"CodeLength", found.code_length},
                         {"Code", found.code}});
        } else {
          std::cout << (files.size() > 1 ? file + ": " : std::string()) << kestrane::tools::describe(found) << '\n';
        }
      }
    } catch (const std::exception& e) {
      std::cout.flush();
      std::cerr << file << ": error: " << e.what() << '\n';
      status = exit_failed;
    }
  }
  if (json) std::cout << all.dump(2) << '\n';
  return status;
}

// An error of one named file: "FILE: error: MESSAGE".
struct FileJobError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int run_convert(const std::string& to, const std::string& input, const std::string& output) {
  std::string data;
  try {
    data = kestrane::tools::read_file(input, vcl::form::max_form_size);
  } catch (const std::exception& e) {
    throw FileJobError(input + ": error: " + e.what());
  }
  std::string converted;
  if (to == "text") {
    vcl::form::TextFormWriter writer(converted);
    if (vcl::form::is_binary_form(data)) {
      vcl::form::read_binary_form(data, writer);
    } else {
      vcl::form::read_text_form(data, writer);
    }
  } else {
    vcl::form::BinaryFormWriter writer(converted);
    if (vcl::form::is_binary_form(data)) {
      vcl::form::read_binary_form(data, writer);
    } else {
      vcl::form::read_text_form(data, writer);
    }
  }
  if (output.empty()) return kestrane::tools::write_standard_output(converted) ? 0 : exit_failed;
  try {
    kestrane::tools::write_file_atomically(output, converted);
  } catch (const std::exception& e) {
    throw FileJobError(output + ": error: " + e.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kestrane: short decimal codes derived from a date and a key, as the TKestrane component makes them.",
               "kestrane"};
  app.set_version_flag("--version", std::string("kestrane ") + KESTRANE_VERSION);
  // Options are "--name" everywhere: CLI11 would also take "/name" on Windows,
  // and so a path such as "/tmp/x.dfm" as an option.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 success, 1 a failed job, 2 bad usage.\n"
      "Example: kestrane code --key 42 --date 2024-02-29");

  CodeOptions code_options;
  auto* code = app.add_subcommand("code", "Print the code of one set of inputs (each defaults to the component's default).");
  code->add_option("--key", code_options.key, "Key, 0 to 2147483647 (default 1795203846)");
  code->add_option("--date", code_options.date,
                   "Date: YYYY-MM-DD[THH:MM[:SS[.mmm]]], a date value (35796.5, -1.25e3, nan, inf, -inf) "
                   "or its IEEE-754 bits as 0x and 16 hex digits (default 1998-01-01)");
  code->add_option("--length", code_options.length, "Code length, 1 to 10 (default 10)");
  code->footer("Example: kestrane code --key 42 --date 2024-02-29 --length 6");

  auto* batch = app.add_subcommand("batch", "Read lines 'DATE KEY LENGTH' from standard input, print one code per line.");
  batch->footer(
      "A line whose date has a negative day number prints 'error: ' and the conversion error.\n"
      "A malformed line stops the run (exit 2).\n"
      "Example: printf '1998-01-01 1795203846 10\\n' | kestrane batch");

  std::vector<std::string> form_files;
  bool form_json = false;
  auto* form = app.add_subcommand("form", "Print the code of every TKestrane in form files (binary or text).");
  form->add_option("FILE", form_files, "Form files; components of other classes are passed over")->required();
  form->add_flag("--json", form_json, "Print one JSON array of {file, path, Key, Date, CodeLength, Code}");
  form->footer(
      "Each component is loaded as the application loads it: a recorded Code is discarded and Code is derived\n"
      "from the loaded Key, Date and CodeLength. A file that cannot be read is reported on stderr (exit 1).\n"
      "Example: kestrane form Unit1.dfm");

  std::string convert_to;
  std::string convert_input;
  std::string convert_output;
  auto* convert = app.add_subcommand("convert", "Convert a form file between its binary and text forms.");
  convert->add_option("--to", convert_to, "Target form")->required()->check(CLI::IsMember({"text", "binary"}));
  convert->add_option("IN", convert_input, "Input form file, either form; - for standard input")->required();
  convert->add_option("OUT", convert_output, "Output file (written only once the conversion succeeded); "
                                             "standard output when absent");
  convert->footer("Example: kestrane convert --to text Unit1.bin Unit1.dfm");

  if (const auto done = kestrane::tools::parse_command_line(app, argc, argv)) return *done;

  try {
    if (*code) return run_code(code_options);
    if (*form) return run_form(form_files, form_json);
    if (*convert) {
      try {
        return run_convert(convert_to, convert_input, convert_output);
      } catch (const vcl::form::EReadError& e) {
        throw FileJobError(convert_input + ": error: " + e.what());
      }
    }
    if (*batch) {
      std::ios::sync_with_stdio(false);
      kestrane::tools::run_batch(std::cin, std::cout);
      return std::cout ? 0 : exit_failed;
    }
  } catch (const UsageError& e) {
    std::cerr << "kestrane: " << e.what() << '\n';
    return exit_usage;
  } catch (const kestrane::tools::BatchLineError& e) {
    std::cerr << "kestrane batch: " << e.what() << '\n';
    return exit_usage;
  } catch (const FileJobError& e) {
    std::cerr << e.what() << '\n';
    return exit_failed;
  } catch (const std::exception& e) {
    std::cerr << "kestrane: error: " << e.what() << '\n';
    return exit_failed;
  }
  return exit_usage;
}
