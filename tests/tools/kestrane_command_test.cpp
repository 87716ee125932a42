// The kestrane program run as a user runs it: arguments, output, exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "run_program.hpp"

namespace {

using test_support::CommandResult;
using test_support::slurp;

CommandResult kestrane(const std::string& arguments, const std::string& input = "") {
  return test_support::run_program(KESTRANE_BIN, arguments, input);
}

const std::string forms = std::string(KESTRANE_FIXTURES_DIR) + "/forms/";

TEST(KestraneCommand, CodeDefaultsAndUsageErrors) {
  EXPECT_EQ(kestrane("code").out, "1710996161\n");
  EXPECT_EQ(kestrane("code --date 1998-01-01T23:59:59.999 --length 3").out, "171\n");
  EXPECT_EQ(kestrane("code --date 0x40E17A8000000000").out, "1710996161\n");  // 35796.0's bits
  EXPECT_EQ(kestrane("code --date nan --length 4").out, "0000\n");
  const struct {
    const char* arguments;
    const char* names;
  } usage[] = {{"code --key -1", "--key"},       {"code --key 2147483648", "--key"}, {"code --length 0", "--length"},
               {"code --length 11", "--length"}, {"code --date 1998-02-30", "--date"}, {"code --colour red", "colour"},
               {"", "subcommand"}};
  for (const auto& u : usage) {
    const CommandResult run = kestrane(u.arguments);
    EXPECT_EQ(run.status, 2) << u.arguments;
    EXPECT_NE(run.err.find(u.names), std::string::npos) << u.arguments << ": " << run.err;
    EXPECT_EQ(run.out, "") << u.arguments;
  }
  const CommandResult failed = kestrane("code --date -700000");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("'-' is not a valid integer value"), std::string::npos);
}

TEST(KestraneCommand, HelpAndVersion) {
  for (const char* arguments : {"--help", "code --help", "batch --help", "form --help", "convert --help"}) {
    const CommandResult run = kestrane(arguments);
    EXPECT_EQ(run.status, 0) << arguments;
    EXPECT_NE(run.out.find("Example"), std::string::npos) << arguments;
  }
  EXPECT_EQ(kestrane("--version").out, "kestrane 1.0.0\n");
}

TEST(KestraneCommand, BatchAgreesWithCodeAndStopsAtAMalformedLine) {
  const CommandResult run = kestrane("batch", "1998-01-01 1795203846 10\n35796.5 42 6\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "1710996161\n" + kestrane("code --date 35796.5 --key 42 --length 6").out);
  const CommandResult bad = kestrane("batch", "1998-01-01 1 1\n1998-01-01 1\n");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
}

TEST(KestraneCommand, FormReportsEveryComponentAndGoesOnAfterAFailure) {
  const CommandResult run = kestrane("form '" + forms + "datamodule.txt' /nonexistent.dfm '" + forms + "kestrane-default.bin'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("CodesModule.Kestrane1  Key=123456  Date=2023-03-15T06:00:00.000 (45000.25)  "
                         "CodeLength=10  Code=7121112121"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Code=161"), std::string::npos);
  EXPECT_NE(run.out.find("kestrane-default.bin: Kestrane1  Key=1795203846"), std::string::npos);
  EXPECT_EQ(run.err, "/nonexistent.dfm: error: No such file or directory\n");

  const CommandResult json = kestrane("form --json '" + forms + "datamodule.bin'");
  ASSERT_EQ(json.status, 0);
  const auto parsed = nlohmann::json::parse(json.out);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0]["path"], "CodesModule.Kestrane1");
  EXPECT_EQ(parsed[1]["Code"], "161");
  EXPECT_EQ(parsed[1]["Date"], 200000.0);
  // Components of other classes are passed over; their children still searched.
  const CommandResult real = kestrane("form '" + forms + "real/form1.dfm'");
  EXPECT_EQ(real.status, 0);
  EXPECT_EQ(real.out, "");
}

TEST(KestraneCommand, FormJsonWritesUnconvertibleDatesAsWords) {
  const std::string path = ::testing::TempDir() + "FormJsonWritesUnconvertibleDatesAsWords.dfm";
  std::ofstream(path) << "object K: TKestrane\n  Date = +NaN\nend\n";
  const CommandResult run = kestrane("form --json '" + path + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)[0]["Date"], "nan");
}

TEST(KestraneCommand, ConvertWritesOnlyOnSuccess) {
  const std::string out = ::testing::TempDir() + "ConvertWritesOnlyOnSuccess.bin";
  ASSERT_EQ(kestrane("convert --to binary '" + forms + "datamodule.txt' '" + out + "'").status, 0);
  EXPECT_EQ(slurp(out), slurp(forms + "datamodule.bin"));
  EXPECT_EQ(kestrane("convert --to text - ", slurp(forms + "datamodule.bin")).out,
            kestrane("convert --to text '" + forms + "datamodule.txt'").out);
  const CommandResult failed = kestrane("convert --to binary - '" + out + "'", "object A: TFoo\n  X = \n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("-: error: line 3"), std::string::npos) << failed.err;
  EXPECT_EQ(slurp(out), slurp(forms + "datamodule.bin"));  // untouched
}

TEST(KestraneCommand, ConvertWritesStandardOutputByteForByte) {
  const CommandResult run =
      test_support::run_program(KESTRANE_BIN, "convert --to binary '" + forms + "datamodule.txt'", "", true);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, slurp(forms + "datamodule.bin"));  // its LF bytes not written as CR LF
}

TEST(KestraneCommand, ConvertReadsStandardInputByteForByte) {
  // A binary form whose string holds CR LF and Ctrl-Z, which a text-mode
  // standard input would turn into LF and the end of the input.
  const std::string text = ::testing::TempDir() + "ConvertReadsStandardInputByteForByte.txt";
  const std::string binary = ::testing::TempDir() + "ConvertReadsStandardInputByteForByte.bin";
  std::ofstream(text, std::ios::binary) << "object A: TFoo\n  S = 'a'#13#10'b'#26'c'\nend\n";
  ASSERT_EQ(kestrane("convert --to binary '" + text + "' '" + binary + "'").status, 0);
  const std::string bytes = slurp(binary);
  ASSERT_NE(bytes.find("a\r\nb\x1a" "c"), std::string::npos);
  const CommandResult from_input = kestrane("convert --to text -", bytes);
  ASSERT_EQ(from_input.status, 0) << from_input.err;
  EXPECT_EQ(from_input.out, kestrane("convert --to text '" + binary + "'").out);
  EXPECT_NE(from_input.out.find("#13#10"), std::string::npos) << from_input.out;
}

}  // namespace
