// kestrane: the component's codes from the command line.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "component/kestrane.hpp"
#include "tools/batch.hpp"
#include "tools/code_input.hpp"

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kestrane: short decimal codes derived from a date and a key, as the TKestrane component makes them."};
  app.set_version_flag("--version", std::string("kestrane ") + KESTRANE_VERSION);
  app.require_subcommand(1);
  app.footer("Exit status: 0 success, 1 a failed job, 2 bad usage.");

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

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return exit_usage;
  }

  try {
    if (*code) return run_code(code_options);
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
  } catch (const std::exception& e) {
    std::cerr << "kestrane: error: " << e.what() << '\n';
    return exit_failed;
  }
  return exit_usage;
}
