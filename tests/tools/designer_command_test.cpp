// kestrane-designer run as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "run_program.hpp"

namespace {

using test_support::CommandResult;
using test_support::slurp;

CommandResult designer(const std::string& arguments) {
  return test_support::run_program(KESTRANE_DESIGNER_BIN, arguments);
}

TEST(DesignerCommand, NewDropInspectSetEdit) {
  const std::string file = ::testing::TempDir() + "DesignerCommand-codes.dfm";
  std::filesystem::remove(file);
  const std::string f = "'" + file + "' ";
  EXPECT_EQ(designer("palette").out, "Varnel\n  TKestrane\n");
  ASSERT_EQ(designer("new " + f + "--root Codes").status, 0);
  EXPECT_EQ(designer("new " + f).status, 1);  // exists already
  EXPECT_EQ(designer("drop " + f + "TKestrane").out, "Kestrane1\n");

  const CommandResult rows = designer("inspect " + f + "Kestrane1 --json");
  ASSERT_EQ(rows.status, 0) << rows.err;
  const auto parsed = nlohmann::json::parse(rows.out);
  ASSERT_EQ(parsed.size(), 9u);  // the published properties, then Left and Top
  EXPECT_EQ(parsed[7]["name"], "Left");
  EXPECT_EQ(parsed[7]["value"], "16");
  EXPECT_EQ(parsed[2]["name"], "About");
  EXPECT_EQ(parsed[2]["value"], "click on ...");
  EXPECT_EQ(parsed[2]["attributes"], nlohmann::json({"paDialog", "paMultiSelect", "paReadOnly", "paRevertable"}));

  const std::string before = slurp(file);
  const CommandResult refused = designer("set " + f + "Kestrane1 Key abc");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kestrane-designer: 'abc' is not a valid integer value\n");
  EXPECT_EQ(designer("set " + f + "Kestrane1 About x").status, 1);
  EXPECT_EQ(slurp(file), before);

  const CommandResult set = designer("set " + f + "Kestrane1 Key 42 --json");
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(nlohmann::json::parse(set.out)[6]["value"], "42");
  EXPECT_NE(slurp(file).find("Key = 42"), std::string::npos);

#ifndef _WIN32
  // On Windows the About editor shows the system's message box, which waits
  // for a press: the Win32 test win32.about_box shows that box and presses it.
  const CommandResult about = designer("edit " + f + "Kestrane1 About");
  EXPECT_EQ(about.status, 0);
  EXPECT_NE(about.out.find("About TKestrane [information]"), std::string::npos) << about.out;
  EXPECT_NE(about.out.find("[OK]"), std::string::npos);
#endif
  EXPECT_EQ(designer("edit " + f + "Kestrane1 Key").status, 1);
  EXPECT_EQ(designer("bogus").status, 2);
}

TEST(DesignerCommand, DatesAsTheCommandLineReadsThem) {
  const std::string file = ::testing::TempDir() + "DesignerCommand-dates.dfm";
  std::filesystem::remove(file);
  const std::string f = "'" + file + "' ";
  ASSERT_EQ(designer("new " + f).status, 0);
  ASSERT_EQ(designer("drop " + f + "TKestrane").status, 0);
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"-INF", "-inf"},
               {"NaN", "nan"},
               {"0x40E17A8000000000", "1998-01-01T00:00:00.000"},
               {"2024-02-29T12:00", "2024-02-29T12:00:00.000"},
               {"-1.5", "1899-12-29T12:00:00.000"}};
  for (const auto& c : cases) {
    const CommandResult set = designer("set " + f + "Kestrane1 Date " + c.typed + " --json");
    ASSERT_EQ(set.status, 0) << c.typed << ": " << set.err;
    EXPECT_EQ(nlohmann::json::parse(set.out)[5]["value"], c.shown) << c.typed;
  }
  const CommandResult today = designer("set " + f + "Kestrane1 Date today --json");
  EXPECT_NE(nlohmann::json::parse(today.out)[5]["value"].get<std::string>().find("T00:00:00.000"), std::string::npos);
  const CommandResult refused = designer("set " + f + "Kestrane1 Date yesterday");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("'yesterday' is not a date"), std::string::npos) << refused.err;
}

TEST(DesignerCommand, InspectOfAStandInSaysItsClassIsNotInstalled) {
  const std::string file = ::testing::TempDir() + "DesignerCommand-stand_ins.dfm";
  std::filesystem::copy_file(std::string(KESTRANE_FORM_TEST_DATA_DIR) + "/stand_ins.dfm", file,
                             std::filesystem::copy_options::overwrite_existing);
  const CommandResult rows = designer("inspect '" + file + "' RefreshButton");
  ASSERT_EQ(rows.status, 0) << rows.err;
  EXPECT_EQ(rows.out.substr(0, rows.out.find('\n')),
            "Class TButton is not installed: RefreshButton is shown as the file records it, read-only");
  EXPECT_NE(rows.out.find("OnClick   RefreshButtonClick  [paReadOnly]"), std::string::npos) << rows.out;
  const CommandResult json = designer("inspect '" + file + "' RefreshButton --json");
  EXPECT_EQ(nlohmann::json::parse(json.out)[1]["value"], "8");
  const CommandResult refused = designer("set '" + file + "' RefreshButton Left 9");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kestrane-designer: Class TButton is not installed: RefreshButton cannot be changed\n");
}

}  // namespace

#ifdef PACKAGE_FIXTURES_DIR
namespace {

TEST(DesignerCommand, HelpDescribesEveryCommandWithAnExample) {
  for (const char* command : {"", "palette ", "new ", "drop ", "inspect ", "set ", "edit ", "packages ", "bitmap ",
                              "help "}) {
    const CommandResult help = designer(std::string(command) + "--help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find("Example: kestrane-designer"), std::string::npos) << command << help.out;
    EXPECT_EQ(designer("help " + std::string(command)).out, help.out) << command;
  }
  EXPECT_EQ(designer("--version").out, "kestrane-designer 1.0.0\n");
}

TEST(DesignerCommand, PackagesBitmapAndRefusals) {
  const CommandResult listed = designer("packages --json");
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto packages = nlohmann::json::parse(listed.out);
  const auto mirovale = std::find_if(packages.begin(), packages.end(), [](const nlohmann::json& p) {
    return p["file"].get<std::string>().find("Mirovale") != std::string::npos;
  });
  ASSERT_NE(mirovale, packages.end()) << listed.out;
  EXPECT_EQ((*mirovale)["contains"], nlohmann::json({"Mirovale", "Kestrane", "SysInit"}));
  EXPECT_EQ((*mirovale)["requires"], nlohmann::json({"vcl30"}));
  EXPECT_EQ((*mirovale)["units"].size(), 25u);
  EXPECT_EQ((*mirovale)["units"].back(), "Kestrane");
  EXPECT_EQ((*mirovale)["version"], "1.0.0.0");
  EXPECT_EQ((*mirovale)["flags"], nlohmann::json({"never-build", "design-only", "package"}));

  const std::string image = ::testing::TempDir() + "DesignerCommand-kestrane.bmp";
  ASSERT_EQ(designer("bitmap TKestrane '" + image + "'").status, 0);
  const std::string bmp = slurp(image);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<unsigned char>(bmp[18]), 28);  // width
  EXPECT_EQ(static_cast<unsigned char>(bmp[22]), 28);  // height
  EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 4);   // bits per pixel
  EXPECT_EQ(designer("bitmap TNothing x.bmp").status, 1);

  // A package that cannot be loaded is refused with its name and the reason.
  const std::string fixtures = PACKAGE_FIXTURES_DIR;
  const CommandResult run_only = designer("--package '" + fixtures + "/RunOnly.dpl' palette");
  EXPECT_EQ(run_only.status, 1);
  EXPECT_NE(run_only.err.find("RunOnly"), std::string::npos) << run_only.err;
  EXPECT_NE(run_only.err.find("run-only"), std::string::npos) << run_only.err;
  EXPECT_EQ(designer("--package /nonexistent/Nothing.dpl palette").status, 1);
}

}  // namespace
#endif  // PACKAGE_FIXTURES_DIR
