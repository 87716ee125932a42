// TKestrane through the component reader and writer, with the shared fixtures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "component/kestrane.hpp"
#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_convert.hpp"

namespace {

using kestrane::TKestrane;
using vcl::ReadComponentForm;
using vcl::TFormReadOptions;
using vcl::TUnknownClassPolicy;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KESTRANE_FIXTURES_DIR) + "/forms/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class FormLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vcl::RegisterClass(&TKestrane::ClassInfo); }

  // The message of the read error that loading text raises.
  static std::string read_error(const std::string& text, TFormReadOptions options = {}) {
    try {
      ReadComponentForm(text, options);
    } catch (const vcl::form::EReadError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(FormLoading, DefaultFixtureInBothFormsGivesTheDerivedCode) {
  for (const char* name : {"kestrane-default.bin", "kestrane-default.txt"}) {
    auto root = ReadComponentForm(fixture(name));
    auto* k = dynamic_cast<TKestrane*>(root.get());
    ASSERT_NE(k, nullptr) << name;
    EXPECT_EQ(k->Name(), "Kestrane1");
    EXPECT_EQ(k->Code(), "1710996161") << name;
  }
}

TEST_F(FormLoading, WriterProducesThePlatformsBytesForTheDefaults) {
  TKestrane k(nullptr);
  k.SetName("Kestrane1");
  EXPECT_EQ(vcl::WriteComponentForm(k, vcl::TFormFormat::Binary), fixture("kestrane-default.bin"));
  const std::string text = vcl::WriteComponentForm(k, vcl::TFormFormat::Text);
  EXPECT_EQ(vcl::form::form_text_to_binary(text), fixture("kestrane-default.bin"));
  EXPECT_EQ(text.find("About"), std::string::npos);  // the unassigned reference is left out
  EXPECT_EQ(text.find("Tag"), std::string::npos);    // at its default
  k.SetTag(-2);
  EXPECT_NE(vcl::WriteComponentForm(k, vcl::TFormFormat::Text).find("  Tag = -2"), std::string::npos);
}

TEST_F(FormLoading, ApplicationRootIsRefusedOrKeptAsAContainer) {
  for (const char* name : {"datamodule.bin", "datamodule.txt"}) {
    EXPECT_NE(read_error(fixture(name)).find("Class TCodesModule not found"), std::string::npos) << name;

    auto root = ReadComponentForm(fixture(name), {TUnknownClassPolicy::RootAsContainer});
    auto* module = dynamic_cast<vcl::TUnknownComponent*>(root.get());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->RecordedClassName(), "TCodesModule");
    EXPECT_EQ(module->Tag(), 3);
    ASSERT_EQ(module->ComponentCount(), 2);
    // Properties in file orders other than declaration order; Kestrane2
    // records a Code that is not its own.
    auto* first = dynamic_cast<TKestrane*>(module->FindComponent("Kestrane1"));
    auto* second = dynamic_cast<TKestrane*>(module->FindComponent("Kestrane2"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Code(), "7121112121");
    EXPECT_EQ(second->Code(), "161");
    EXPECT_EQ(vcl::ComponentPath(*second), "CodesModule.Kestrane2");
  }
}

TEST_F(FormLoading, LoadedAndCreatedInCodeAgree) {
  auto root = ReadComponentForm(fixture("datamodule.txt"), {TUnknownClassPolicy::RootAsContainer});
  auto* loaded = static_cast<TKestrane*>(root->FindComponent("Kestrane2"));
  TKestrane made(nullptr);
  made.SetKey(987654321);
  made.SetDate(2.0e5);
  made.SetCodeLength(3);
  EXPECT_EQ(loaded->Code(), made.Code());
}

TEST_F(FormLoading, WrittenTreeReadsBackTheSame) {
  auto root = ReadComponentForm(fixture("datamodule.bin"), {TUnknownClassPolicy::RootAsContainer});
  for (const auto format : {vcl::TFormFormat::Binary, vcl::TFormFormat::Text}) {
    const std::string written = vcl::WriteComponentForm(*root, format);
    auto again = ReadComponentForm(written, {TUnknownClassPolicy::RootAsContainer});
    EXPECT_EQ(vcl::WriteComponentForm(*again, vcl::TFormFormat::Binary),
              vcl::WriteComponentForm(*root, vcl::TFormFormat::Binary));
    EXPECT_EQ(static_cast<vcl::TUnknownComponent*>(again.get())->RecordedClassName(), "TCodesModule");
    EXPECT_EQ(static_cast<TKestrane*>(again->FindComponent("Kestrane1"))->Code(), "7121112121");
  }
}

TEST_F(FormLoading, UnknownPropertiesOfUnknownClassesSurvive) {
  const std::string text =
      "object Form1: TForm\n  Caption = 'Codes'\n  Font.Style = [fsBold]\n  Items = <\n    item\n      Width = 4\n"
      "    end>\n  Tag = 9\n  object Kestrane1: TKestrane\n    Key = 5\n  end\nend\n";
  auto root = ReadComponentForm(text, {TUnknownClassPolicy::RootAsContainer});
  EXPECT_EQ(root->Tag(), 9);
  const std::string binary = vcl::WriteComponentForm(*root, vcl::TFormFormat::Binary);
  const std::string back = vcl::form::form_binary_to_text(binary, vcl::form::LineEnding::lf);
  EXPECT_NE(back.find("Caption = 'Codes'"), std::string::npos) << back;
  EXPECT_NE(back.find("Font.Style = [fsBold]"), std::string::npos) << back;
  EXPECT_NE(back.find("Width = 4"), std::string::npos) << back;
}

TEST_F(FormLoading, ErrorsNameWhatAndWhere) {
  const TFormReadOptions every{TUnknownClassPolicy::EveryAsContainer};
  const struct {
    const char* text;
    TFormReadOptions options;
    const char* message;
  } cases[] = {
      {"object A: TFoo\nend\n", {}, "line 1: Class TFoo not found"},
      {"object A: TKestrane\n  Key = 1\n  Foo = 2\nend\n", {}, "line 3: Property Foo does not exist"},
      {"object A: TKestrane\n  Date = -700000.0\nend\n", {},
       "line 2: Error reading A.Date: '-' is not a valid integer value"},
      {"object A: TKestrane\n  Key = 'x'\nend\n", {},
       "line 2: Error reading A.Key: Invalid property value: vaString for a property of type Integer"},
      {"object A: TKestrane\n  Key = 4294967296\nend\n", {},
       "line 2: Error reading A.Key: Invalid property value: vaInt64 for a property of type Integer"},
      {"object A: TKestrane\n  Code = (\n    'x')\nend\n", {},
       "line 2: Error reading A.Code: Invalid property value: a list for a property of type string"},
      {"object R: TRoot\n  object B: TButton\n  end\nend\n", {TUnknownClassPolicy::RootAsContainer},
       "line 2: Class TButton not found"},
      {"object R: TRoot\n  object A: TKestrane\n  end\n  object a: TKestrane\n  end\nend\n", every,
       "line 4: A component named a already exists"},
      {"object R: TRoot\n  object P: TPanel\n    object A: TKestrane\n      Date = -1e6\n    end\n  end\nend\n",
       every, "line 4: Error reading R.P.A.Date: '-' is not a valid integer value"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text, c.options), c.message) << c.text;

  // Binary errors give the byte offset of the failing event.
  std::string binary = fixture("kestrane-default.bin");
  const auto at = binary.find("Key");
  binary.replace(at, 3, "Kez");
  EXPECT_EQ(read_error(binary), "byte " + std::to_string(at - 1) + ": Property Kez does not exist");
}

TEST_F(FormLoading, RealFormsOfOtherClassesLoadAsContainers) {
  for (int i = 1; i <= 6; ++i) {
    // Appended, not "literal" + std::string: GCC 12 warns falsely (-Wrestrict) on that for 32-bit targets.
    std::string stem = "real/form";
    stem += std::to_string(i);
    const std::string name = stem + ".dfm";
    auto root = ReadComponentForm(fixture(name), {TUnknownClassPolicy::EveryAsContainer});
    ASSERT_NE(root, nullptr);
    // Writing the containers back gives the reference binary.
    EXPECT_EQ(vcl::WriteComponentForm(*root, vcl::TFormFormat::Binary), fixture(stem + ".bin")) << name;
  }
}

}  // namespace
