// The kestrane program run as a user runs it: arguments, output, exit status.
#include <gtest/gtest.h>

#include "tests/shared_samples.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "run_program.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#endif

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
  } usage[] = {{"code --key -1", "--key"},
               {"code --key 2147483648", "--key"},
               {"code --length 0", "--length"},
               {"code --length 11", "--length"},
               {"code --date 1998-02-30", "--date"},
               {"code --colour red", "colour"},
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
  for (const char* command : {"code", "find", "range", "batch", "form", "convert", "help"}) {
    const CommandResult run = kestrane(std::string(command) + " --help");
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_NE(run.out.find("Example"), std::string::npos) << command;
    EXPECT_EQ(kestrane(std::string("help ") + command).out, run.out) << command;
  }
  EXPECT_EQ(kestrane("help").out, kestrane("--help").out);
  EXPECT_EQ(kestrane("help nosuch").status, 2);
  EXPECT_EQ(kestrane("--version").out, "kestrane 1.0.0\n");
}

TEST(KestraneCommand, BatchAgreesWithCodeAndStopsAtAMalformedLine) {
  const CommandResult run = kestrane("batch", "1998-01-01 1795203846 10\n35796.5 42 6\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "1710996161\n" + kestrane("code --date 35796.5 --key 42 --length 6").out);
  const CommandResult bad = kestrane("batch", "1998-01-01 1 1\n1998-01-01 1\n");
  EXPECT_EQ(bad.status, 1);  // a failed job, not bad usage
  EXPECT_EQ(bad.err, "kestrane: standard input:2: expected DATE KEY LENGTH, found 2 fields in '1998-01-01 1'\n");
}

TEST(KestraneCommand, FormReportsEveryComponentAndGoesOnAfterAFailure) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const CommandResult run =
      kestrane("form '" + forms + "datamodule.txt' /nonexistent.dfm '" + forms + "kestrane-default.bin'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("CodesModule.Kestrane1  Key=123456  Date=2023-03-15T06:00:00.000 (45000.25)  "
                         "CodeLength=10  Code=7121112121"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Code=161"), std::string::npos);
  EXPECT_NE(run.out.find("kestrane-default.bin: Kestrane1  Key=1795203846"), std::string::npos);
  // The fixture records a stale Code, which the component ignored.
  EXPECT_EQ(run.err, "kestrane: " + forms +
                         "datamodule.txt:9: note: CodesModule.Kestrane2: TKestrane ignores Code "
                         "'9999999999': Code is derived from Key, Date and CodeLength\n"
                         "kestrane: /nonexistent.dfm: No such file or directory\n");

  const CommandResult json = kestrane("form --json '" + forms + "datamodule.bin'");
  ASSERT_EQ(json.status, 0);
  const auto parsed = nlohmann::json::parse(json.out);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0]["path"], "CodesModule.Kestrane1");
  EXPECT_EQ(parsed[1]["Code"], "161");
  EXPECT_EQ(parsed[1]["Date"], 200000.0);
  EXPECT_EQ(parsed[1]["DateText"], "2447-07-30T00:00:00.000");
  // Components of other classes are skipped; their children still searched.
  const CommandResult real = kestrane("form '" + forms + "real/form1.dfm'");
  EXPECT_EQ(real.status, 0);
  EXPECT_EQ(real.out, "");
}

TEST(KestraneCommand, FormThatFailsLatePrintsNothingOfIt) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  // Wrong only after its first component (and that one's note): as lines and
  // as JSON, nothing of it printed but its error; the next file printed.
  const std::string late = test_support::scratch_dir() + "FormThatFailsLatePrintsNothingOfIt.dfm";
  std::ofstream(late) << "object R: TRoot\n  object K: TKestrane\n    Key = -1\n  end\n"
                         "  object k: TKestrane\n  end\nend\n";
  const std::string good = forms + "kestrane-default.bin";
  const std::string error = "kestrane: " + late + ":5: A component named k already exists\n";
  const CommandResult lines = kestrane("form '" + late + "' '" + good + "'");
  EXPECT_EQ(lines.status, 1);
  EXPECT_EQ(lines.out, good + ": " + kestrane("form '" + good + "'").out);
  EXPECT_EQ(lines.err, error);
  const CommandResult json = kestrane("form --json '" + good + "' '" + late + "' '" + good + "'");
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, error);
  // One array over the files, laid out as nlohmann's dump(2).
  const auto parsed = nlohmann::ordered_json::parse(json.out);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1]["file"], good);
  EXPECT_EQ(json.out, parsed.dump(2) + "\n");
  EXPECT_EQ(kestrane("form --json '" + late + "'").out, "[]\n");
}

TEST(KestraneCommand, FormJsonWritesUnconvertibleDatesAsWords) {
  const std::string path = test_support::scratch_dir() + "FormJsonWritesUnconvertibleDatesAsWords.dfm";
  std::ofstream(path) << "object K: TKestrane\n  Date = +NaN\nend\n";
  const CommandResult run = kestrane("form --json '" + path + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto parsed = nlohmann::json::parse(run.out)[0];
  EXPECT_TRUE(parsed["Date"].is_null());
  EXPECT_EQ(parsed["DateText"], "nan");
  EXPECT_EQ(run.out, nlohmann::ordered_json::parse(run.out).dump(2) + "\n");
}

TEST(KestraneCommand, ConvertWritesOnlyOnSuccess) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const std::string out = test_support::scratch_dir() + "ConvertWritesOnlyOnSuccess.bin";
  ASSERT_EQ(kestrane("convert --to binary '" + forms + "datamodule.txt' '" + out + "'").status, 0);
  EXPECT_EQ(slurp(out), slurp(forms + "datamodule.bin"));
  EXPECT_EQ(kestrane("convert --to text - ", slurp(forms + "datamodule.bin")).out,
            kestrane("convert --to text '" + forms + "datamodule.txt'").out);
  const CommandResult failed = kestrane("convert --to binary - '" + out + "'", "object A: TFoo\n  X = \n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err.rfind("kestrane: standard input:3: ", 0), 0u) << failed.err;
  EXPECT_EQ(slurp(out), slurp(forms + "datamodule.bin"));  // untouched
}

TEST(KestraneCommand, ConvertThatFailsLateWritesNothing) {
  // Wrong only at its end, after far more than the converter writes at
  // once: OUT as it was, no temporary file beside it, nothing on standard output.
  std::string text = "object A: TFoo\n";
  for (int i = 0; i < 3000; ++i) text += "  P" + std::to_string(i) + " = 'a string of some length, to make it large'\n";
  text += "  X = \nend\n";
  const std::filesystem::path folder = test_support::scratch_dir() + "ConvertThatFailsLateWritesNothing";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string out = (folder / "out.dfm").string();
  std::ofstream(out) << "old";
  for (const char* to : {"text", "binary"}) {
    for (const std::string& target : {"'" + out + "'", std::string("-"), std::string()}) {
      const CommandResult run = kestrane("convert --to " + std::string(to) + " - " + target, text);
      EXPECT_EQ(run.status, 1) << to << ' ' << target;
      EXPECT_EQ(run.out, "") << to << ' ' << target;
      EXPECT_EQ(run.err.rfind("kestrane: standard input:3004: ", 0), 0u) << run.err;
    }
  }
  EXPECT_EQ(slurp(out), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(KestraneCommand, ConvertWritesStandardOutputByteForByte) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const CommandResult run =
      test_support::run_program(KESTRANE_BIN, "convert --to binary '" + forms + "datamodule.txt'", "", true);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, slurp(forms + "datamodule.bin"));  // its LF bytes not written as CR LF
}

TEST(KestraneCommand, ConvertReadsStandardInputByteForByte) {
  // A binary form whose string holds CR LF and Ctrl-Z, which a text-mode
  // standard input would turn into LF and the end of the input.
  const std::string text = test_support::scratch_dir() + "ConvertReadsStandardInputByteForByte.txt";
  const std::string binary = test_support::scratch_dir() + "ConvertReadsStandardInputByteForByte.bin";
  std::ofstream(text, std::ios::binary) << "object A: TFoo\n  S = 'a'#13#10'b'#26'c'\nend\n";
  ASSERT_EQ(kestrane("convert --to binary '" + text + "' '" + binary + "'").status, 0);
  const std::string bytes = slurp(binary);
  ASSERT_NE(bytes.find("a\r\nb\x1a"
                       "c"),
            std::string::npos);
  const CommandResult from_input = kestrane("convert --to text -", bytes);
  ASSERT_EQ(from_input.status, 0) << from_input.err;
  EXPECT_EQ(from_input.out, kestrane("convert --to text '" + binary + "'").out);
  EXPECT_NE(from_input.out.find("#13#10"), std::string::npos) << from_input.out;
}

TEST(KestraneCommand, FindListsTheDaysOfACode) {
  const CommandResult run = kestrane("find --key 42 --code 816713");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "2022-04-30\n2022-12-06\n2022-12-16\n2023-07-24\n2024-02-07\n2024-02-29\n");
  // Each found day gives the code back.
  EXPECT_EQ(kestrane("code --key 42 --length 6 --date 2022-12-06").out, "816713\n");
  EXPECT_EQ(kestrane("find --key 42 --code 816713 --from 2024-01-01 --json").out,
            "[\n  \"2024-02-07\",\n  \"2024-02-29\"\n]\n");
  const CommandResult none = kestrane("find --key 42 --code 816713 --from 2024-03-01 --to 2024-12-31");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("no date from 2024-03-01 to 2024-12-31"), std::string::npos) << none.err;
  // The whole calendar, 1 January of year 1 to 31 December 9999.
  const CommandResult all = kestrane("find --key 1795203846 --code 1710996161 --from 0001-01-01 --to 9999-12-31");
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find("1998-01-01\n"), std::string::npos);
}

TEST(KestraneCommand, RangeListsADayALine) {
  EXPECT_EQ(kestrane("range --from 2024-02-28 --to 2024-03-01 --key 42 --length 6").out,
            "2024-02-28\t011711\n2024-02-29\t816713\n2024-03-01\t022512\n");
  const auto json = nlohmann::json::parse(kestrane("range --from 1997-12-31 --to 1998-01-01 --json").out);
  EXPECT_EQ(json, nlohmann::json::parse(R"([{"date": "1997-12-31", "code": ")" +
                                        kestrane("code --date 1997-12-31").out.substr(0, 10) +
                                        R"("}, {"date": "1998-01-01", "code": "1710996161"}])"));
  // Times of day are ignored: a range is of whole days.
  EXPECT_EQ(kestrane("range --from 2024-02-29T18:00 --to 2024-02-29 --key 42 --length 6").out, "2024-02-29\t816713\n");
}

TEST(KestraneCommand, UsageErrorsOfTheDayCommands) {
  const struct {
    const char* arguments;
    const char* names;
  } usage[] = {{"find --key 42", "--code"},
               {"find --key 42 --code 12a", "--code"},
               {"find --key 42 --code 12345678901", "--code"},
               {"find --key 42 --code 1 --from 2024-02-01 --to 2024-01-01", "--from"},
               {"find --key 42 --code 1 --from nan", "--from"},
               {"range --from 2024-01-01", "--to"},
               {"range --from 2024-01-01 --to 2024-01-02 --length 11", "--length"},
               {"code --key ''", "--key: the value is empty"},
               {"code --date ''", "--date: the value is empty"},
               {"range --from '' --to 2024-01-01", "--from: the value is empty"},
               {"convert --to '' x", "--to"}};
  for (const auto& u : usage) {
    const CommandResult run = kestrane(u.arguments);
    EXPECT_EQ(run.status, 2) << u.arguments;
    EXPECT_NE(run.err.find(u.names), std::string::npos) << u.arguments << ": " << run.err;
  }
}

TEST(KestraneCommand, DatesInEveryNotation) {
  const std::string today = kestrane("code --date today --json").out;
  EXPECT_NE(nlohmann::json::parse(today)["DateText"].get<std::string>().find("T00:00:00.000"), std::string::npos);
  EXPECT_EQ(kestrane("code --date -INF").out, "0000000000\n");
  const CommandResult eight = kestrane("code --date 20261218");
  EXPECT_EQ(eight.status, 0);
  EXPECT_EQ(eight.out, kestrane("code --date 20261218.0").out);  // a date value, as documented
  EXPECT_NE(eight.err.find("write 2026-12-18"), std::string::npos) << eight.err;
  const CommandResult before = kestrane("code --date 0000-12-31");
  EXPECT_EQ(before.status, 2);  // no such calendar date
  const CommandResult early = kestrane("code --date -693595");
  EXPECT_EQ(early.status, 1);
  EXPECT_EQ(early.err, "kestrane: '-' is not a valid integer value (no code for a date before 1 January of year 1)\n");
}

// Eight jobs on a file of many chunks with malformed lines and notes
// throughout: the same output, messages and status as one job.
TEST(KestraneCommand, BatchJobsOnAFileAnswerAsOneJob) {
  const std::string file = test_support::scratch_dir() + "BatchJobsOnAFileAnswerAsOneJob.txt";
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 60000; ++i) {
      if (i % 1499 == 1000) {
        out << "1998-01-01 " << i << "\n";  // two fields
      } else if (i % 2003 == 7) {
        out << "20261218.0 " << i << " 6\r\n";  // a note
      } else {
        out << 35796 + i % 2900000 * 0.37 << ' ' << i * 7919 << ' ' << 1 + i % 10 << '\n';
      }
    }
  }
  for (const char* options : {"--keep-going", "--keep-going --json", ""}) {
    const std::string arguments = std::string(options) + " '" + file + "'";
    const CommandResult one = kestrane("batch --jobs 1 " + arguments);
    const CommandResult eight = kestrane("batch --jobs 8 " + arguments);
    EXPECT_EQ(eight.status, one.status) << options;
    EXPECT_EQ(eight.out, one.out) << options;
    EXPECT_EQ(eight.err, one.err) << options;
    EXPECT_NE(one.err.find("kestrane: " + file + ":1001: expected DATE KEY LENGTH"), std::string::npos) << options;
  }
}

TEST(KestraneCommand, BatchReadsFilesAndKeepsGoing) {
  const std::string good = test_support::scratch_dir() + "BatchReadsFilesAndKeepsGoing-good.txt";
  const std::string bad = test_support::scratch_dir() + "BatchReadsFilesAndKeepsGoing-bad.txt";
  std::ofstream(good) << "1998-01-01 1795203846 10\n";
  std::ofstream(bad) << "1998-01-01 1795203846\n1998-01-01 1795203846 3\n";
  const std::string files = "'" + good + "' - '" + bad + "'";
  const CommandResult kept = kestrane("batch --keep-going " + files, "1998-01-01 1795203846 2\n");
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.out,
            "1710996161\n17\nerror: line 1: expected DATE KEY LENGTH, found 2 fields in "
            "'1998-01-01 1795203846'\n171\n");
  EXPECT_EQ(kept.err, "kestrane: " + bad + ":1: expected DATE KEY LENGTH, found 2 fields in '1998-01-01 1795203846'\n");
  const CommandResult stopped = kestrane("batch " + files, "1998-01-01 1795203846 2\n");
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out, "1710996161\n17\n");
  EXPECT_NE(stopped.err.find("kestrane: " + bad + ":1: "), std::string::npos) << stopped.err;
  EXPECT_EQ(kestrane("batch '" + good + "' --echo").out, "1998-01-01 1795203846 10 1710996161\n");
  const CommandResult missing = kestrane("batch /nonexistent.txt");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kestrane: /nonexistent.txt: No such file or directory\n");
  const CommandResult folder = kestrane("batch '" + test_support::scratch_dir() + "'");
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "kestrane: " + test_support::scratch_dir() + ": is a directory\n");
  EXPECT_EQ(kestrane("batch --echo --json").status, 2);
}

TEST(KestraneCommand, FormNotesRecordedValuesTheComponentIgnored) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const std::string path = test_support::scratch_dir() + "FormNotesRecordedValuesTheComponentIgnored.dfm";
  std::ofstream(path) << "object Codes: TDataModule\n"
                         "  object K1: TKestrane\n"
                         "    Code = '1710996161'\n"
                         "    Key = -7\n"
                         "  end\n"
                         "  object K2: TKestrane\n"
                         "    CodeLength = 11\n"
                         "    Code = '123'\n"
                         "  end\n"
                         "end\n";
  const CommandResult run = kestrane("form '" + path + "'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "kestrane: " + path + ":4: note: Codes.K1: TKestrane ignores Key -7: keys are 0 or more\n" +
                         "kestrane: " + path +
                         ":7: note: Codes.K2: TKestrane ignores CodeLength 11: code lengths are 1 to 10\n" +
                         "kestrane: " + path +
                         ":8: note: Codes.K2: TKestrane ignores Code '123': Code is derived from Key, "
                         "Date and CodeLength\n");
  // The binary form says where by byte.
  const std::string binary = test_support::scratch_dir() + "FormNotesRecordedValuesTheComponentIgnored.bin";
  ASSERT_EQ(kestrane("convert --to binary '" + path + "' '" + binary + "'").status, 0);
  const CommandResult from_binary = kestrane("form '" + binary + "'");
  EXPECT_NE(from_binary.err.find("kestrane: " + binary + ": byte "), std::string::npos) << from_binary.err;
  EXPECT_NE(from_binary.err.find("TKestrane ignores Key -7"), std::string::npos) << from_binary.err;
  // A form saved by the component records nothing that it ignores.
  EXPECT_EQ(kestrane("form '" + forms + "kestrane-default.bin'").err, "");
}

}  // namespace

namespace {

// Every message is "PROGRAM: FILE:LINE: message" or "PROGRAM: message"; a
// usage error says what was expected and where the help is.
TEST(KestraneCommand, MessagesHaveOneShapeAndSayWhatWasExpected) {
  const struct {
    const char* arguments;
    const char* input;
    int status;
    const char* err;
  } cases[] = {
      {"find --key 42", "", 2,
       "kestrane: --code is required: The code, 1 to 10 digits (its length is the code length)\n"
       "Try 'kestrane find --help' for more information.\n"},
      {"code --key", "", 2,
       "kestrane: --key needs a value: Key, 0 to 2147483647 (default 1795203846)\n"
       "Try 'kestrane code --help' for more information.\n"},
      {"code --colour red", "", 2,
       "kestrane: unexpected argument '--colour'; code takes --key, --date, --length or --json\n"
       "Try 'kestrane code --help' for more information.\n"},
      {"colour", "", 2,
       "kestrane: no subcommand 'colour'; the subcommands are code, find, range, batch, form, convert or help\n"
       "Try 'kestrane --help' for more information.\n"},
      {"", "", 2,
       "kestrane: a subcommand is required: code, find, range, batch, form, convert or help\n"
       "Try 'kestrane --help' for more information.\n"},
      {"help colour", "", 2,
       "kestrane: help: no subcommand 'colour'; the subcommands are code, find, range, batch, form, convert or "
       "help\n"},
      {"code --key 1x", "", 2, "kestrane: --key: '1x' is not a number of 0 to 2147483647\n"},
      {"code -d -700000", "", 1,
       "kestrane: '-' is not a valid integer value (no code for a date before 1 January of year 1)\n"},
      {"batch", "1998-01-01 1\n", 1,
       "kestrane: standard input:1: expected DATE KEY LENGTH, found 2 fields in '1998-01-01 1'\n"},
      {"batch --keep-going", "1 2 3\n\n1998-01-01\n", 1,
       "kestrane: standard input:3: expected DATE KEY LENGTH, found 1 field in '1998-01-01'\n"},
      {"batch", "20261218 1 4\n", 0,
       "kestrane: standard input:1: note: 20261218 is read as a date value (20261218 days after 30 December "
       "1899), not as the calendar date 2026-12-18; write 2026-12-18 for that\n"},
      {"form /nonexistent.dfm", "", 1, "kestrane: /nonexistent.dfm: No such file or directory\n"},
      {"convert -", "object A: TFoo\n  X = \n", 1,
       "kestrane: standard input:3: Expected a value but found end of text\n"},
      {"range --from 2024-01-01", "", 2,
       "kestrane: --to is required: the days are --from and --to, --month YYYY-MM or --year YYYY\n"},
      {"range --month 2024-13", "", 2,
       "kestrane: --month: '2024-13' is not a month YYYY-MM of years 1 to 9999 (2024-02)\n"},
      {"range --year 24", "", 2, "kestrane: --year: '24' is not a year YYYY of 1 to 9999 (2024)\n"},
      {"find -k 1 --code 1 --jobs many", "", 2,
       "kestrane: --jobs: 'many' is not a number of 0 to 1024\nTry 'kestrane find --help' for more information.\n"},
      {"convert --to pdf x.dfm", "", 2,
       "kestrane: --to: 'pdf' is neither text nor binary\nTry 'kestrane convert --help' for more information.\n"},
      {"range --month 2024-02 --from 2024-01-01", "", 2,
       "kestrane: --from excludes --month\nTry 'kestrane range --help' for more information.\n"},
  };
  for (const auto& c : cases) {
    const CommandResult run = kestrane(c.arguments, c.input);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.err, c.err) << c.arguments;
  }
}

// Each argument reaches the program as the one word a shell makes of it:
// blanks, double quotes, backslashes (literal, before a quote, at the end)
// and the characters a command interpreter would act on are only text. The
// program names the value it refused, so its message shows what arrived.
TEST(KestraneCommand, ArgumentsArriveWordForWord) {
  struct Case {
    const char* word;    // as written for the shell
    const char* echoed;  // as the program's message quotes it
  };
  const Case cases[] = {
      {"'two words'", "'two words'"},
      {R"('"quoted"')", R"('"quoted"')"},
      {R"('a\b')", R"('a\x5Cb')"},
      {R"('ends\')", R"('ends\x5C')"},
      {R"('a\"b')", R"('a\x5C"b')"},
      {R"('a\\"b \\')", R"('a\x5C\x5C"b \x5C\x5C')"},
      {"'<in >out 2>&1 | ^ %PATH% !x!'", "'<in >out 2>&1 | ^ %PATH% !x!'"},
  };
  for (const Case& c : cases) {
    const CommandResult run = kestrane(std::string("code --key ") + c.word);
    EXPECT_EQ(run.status, 2) << c.word;
    EXPECT_EQ(run.err, std::string("kestrane: --key: ") + c.echoed + " is not a number of 0 to 2147483647\n") << c.word;
    EXPECT_EQ(run.out, "") << c.word;
  }
}

// Once every line is answered, a run that answered any line with an error
// exits 1: a date without a code as a malformed line, with or without jobs.
TEST(KestraneCommand, BatchExitsOneWhenAnyLineWasAnsweredWithAnError) {
  const std::string lines = "1998-01-01 1795203846 10\n-700000 1 4\n1998-01-01 1795203846 3\n";
  for (const char* jobs : {"", "--jobs 4 ", "--json "}) {
    const CommandResult run = kestrane(std::string("batch ") + jobs, lines);
    EXPECT_EQ(run.status, 1) << jobs;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << jobs << run.out;
    EXPECT_EQ(run.err, "") << jobs;  // the answer says why, in its place
  }
  EXPECT_EQ(kestrane("batch", "1998-01-01 1795203846 10\n\n").status, 0);
}

TEST(KestraneCommand, ShortOptionsForKeyDateAndLength) {
  const std::string code = kestrane("code --key 42 --date 2024-02-29 --length 6").out;
  EXPECT_EQ(code, "816713\n");
  EXPECT_EQ(kestrane("code -k 42 -d 2024-02-29 -l 6").out, code);
  EXPECT_EQ(kestrane("code -k42 -d2024-02-29 -l6").out, code);
  EXPECT_EQ(kestrane("code -d -inf").out, kestrane("code --date=-inf").out);
  EXPECT_EQ(kestrane("find -k 42 --code 816713 --from 2024-01-01").out, "2024-02-07\n2024-02-29\n");
  EXPECT_EQ(kestrane("range -k 42 -l 6 --from 2024-02-29 --to 2024-02-29").out, "2024-02-29\t816713\n");
  // "--" ends the options: what follows is never an option's value.
  EXPECT_EQ(kestrane("code --date -- -inf").status, 2);
}

TEST(KestraneCommand, RangeOfAMonthOrAYear) {
  const CommandResult february = kestrane("range --month 2024-02 --key 42 --length 6");
  EXPECT_EQ(february.status, 0) << february.err;
  EXPECT_EQ(february.out, kestrane("range --from 2024-02-01 --to 2024-02-29 --key 42 --length 6").out);
  EXPECT_EQ(kestrane("range --month 2023-02").out, kestrane("range --from 2023-02-01 --to 2023-02-28").out);
  EXPECT_EQ(kestrane("range --month 2024-12").out, kestrane("range --from 2024-12-01 --to 2024-12-31").out);
  EXPECT_EQ(kestrane("range --month 9999-12").out, kestrane("range --from 9999-12-01 --to 9999-12-31").out);
  const CommandResult year = kestrane("range --year 2024 --json");
  EXPECT_EQ(year.out, kestrane("range --from 2024-01-01 --to 2024-12-31 --json").out);
  EXPECT_EQ(nlohmann::json::parse(year.out).size(), 366u);
}

TEST(KestraneCommand, ConvertWithoutToWritesTheOtherForm) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const std::string text = forms + "datamodule.txt", binary = forms + "datamodule.bin";
  EXPECT_EQ(test_support::run_program(KESTRANE_BIN, "convert '" + text + "'", "", true).out, slurp(binary));
  EXPECT_EQ(kestrane("convert '" + binary + "'").out, kestrane("convert --to text '" + binary + "'").out);
  EXPECT_EQ(kestrane("convert -", slurp(binary)).out, kestrane("convert --to text '" + binary + "'").out);
#ifndef _WIN32
  // On a terminal a binary form is refused unless --force says so (as compressors do); text is written.
  if (std::system("script -qec true /dev/null >/dev/null 2>&1") == 0) {
    const std::string log = test_support::scratch_dir() + "ConvertWithoutToWritesTheOtherForm.log";
    const auto on_terminal = [&](const std::string& arguments) {
      const int raw = std::system(
          ("script -qec \"'" + std::string(KESTRANE_BIN) + "' " + arguments + "\" '" + log + "' >/dev/null 2>&1")
              .c_str());
      return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    EXPECT_EQ(on_terminal("convert '" + text + "'"), 1);
    EXPECT_NE(slurp(log).find("kestrane: a binary form is not written to a terminal"), std::string::npos) << slurp(log);
    EXPECT_EQ(on_terminal("convert --force '" + text + "'"), 0);
    EXPECT_NE(slurp(log).find("TPF0"), std::string::npos);
    EXPECT_EQ(on_terminal("convert '" + binary + "'"), 0);
    EXPECT_NE(slurp(log).find("object CodesModule"), std::string::npos);
  }
#endif
}

TEST(KestraneCommand, FormShowsADateWithoutACalendarDateByItsValue) {
  const std::string path = test_support::scratch_dir() + "FormShowsADateWithoutACalendarDateByItsValue.dfm";
  std::ofstream(path) << "object M: TDataModule\n  object N: TKestrane\n    Date = +NaN\n  end\n"
                         "  object I: TKestrane\n    Date = +Inf\n  end\n  object D: TKestrane\n"
                         "    Date = 45292.5\n  end\nend\n";
  const CommandResult run = kestrane("form '" + path + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("M.N  Key=1795203846  Date=nan  CodeLength"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("M.I  Key=1795203846  Date=inf  CodeLength"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("M.D  Key=1795203846  Date=2024-01-01T12:00:00.000 (45292.5)  CodeLength"), std::string::npos)
      << run.out;
}

}  // namespace
