#include "tools/designer_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "component/kestrane.hpp"
#include "designer/register.hpp"
#include "platform/classes/forms.hpp"

namespace {

using kestrane::TKestrane;
using kestrane::tools::DesignerError;
using kestrane::tools::DesignerSession;

// Reads in binary mode, so CR LF stays two bytes and binary forms come through whole. A file that
// cannot be opened gives an empty string and no error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes the place of a message box that would wait for a press: it notes caption and flags and
// answers OK at once. Two boxes with the caption A and flags 64 give A/64;A/64; so the text shows
// how many came up and in which order.
class CountingPresenter : public vcl::TMessageBoxPresenter {
 public:
  int Show(const std::string&, const std::string& caption, std::uint32_t flags) override {
    shown += caption + "/" + std::to_string(flags) + ";";
    return vcl::IDOK;
  }
  std::string shown;
};

class Session : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
    const vcl::TRegistrationScope scope(7);
    kestrane::Register();
  }
  static void TearDownTestSuite() { vcl::FreeRegistrationGroup(7); }

  std::string path(const std::string& name) {
    return ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
  }
  std::string copy_fixture(const std::string& name) {
    const std::string target = path(name);
    std::filesystem::copy_file(std::string(KESTRANE_FIXTURES_DIR) + "/forms/" + name, target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
  }
};

TEST_F(Session, NewThenDropNamesComponentsAndKeepsTheForm) {
  for (const auto format : {vcl::TFormFormat::Text, vcl::TFormFormat::Binary}) {
    const std::string file = path(format == vcl::TFormFormat::Text ? "new.dfm" : "new.bin");
    std::filesystem::remove(file);
    DesignerSession::create(file, "DataModule1", format).save();
    EXPECT_THROW(DesignerSession::create(file, "DataModule1", format), DesignerError);  // never overwritten
    // Each drop runs in a session opened anew, so the name Kestrane2 can only come from the
    // Kestrane1 that the file holds.
    for (const char* expected : {"Kestrane1", "Kestrane2"}) {
      auto session = DesignerSession::open(file);
      EXPECT_EQ(session.drop("TKestrane").Name(), expected);
      session.save();
    }
    auto session = DesignerSession::open(file);
    EXPECT_EQ(session.format(), format);
    EXPECT_EQ(session.root().ClassName(), "TDataModule");
    EXPECT_EQ(session.root().ComponentCount(), 2);
    // find takes a name in other letter case. The cast is unchecked and holds because drop made
    // the component a TKestrane.
    EXPECT_EQ(static_cast<TKestrane&>(session.find("kestrane2")).Code(), "1710996161");
    EXPECT_THROW(session.drop("TDataModule"), DesignerError);  // not on the palette
  }
}

TEST_F(Session, ApplicationRootOpensAsAContainerAndKeepsItsClass) {
  const std::string file = copy_fixture("datamodule.txt");
  {
    auto session = DesignerSession::open(file);
    const auto rows = session.inspect(session.root());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name, "Tag");
    EXPECT_EQ(rows[1].value, "3");
    EXPECT_EQ(session.drop("TKestrane").Name(), "Kestrane3");
    session.save();
  }
  auto again = DesignerSession::open(file);
  EXPECT_EQ(static_cast<vcl::TUnknownComponent&>(again.root()).RecordedClassName(), "TCodesModule");
  EXPECT_EQ(again.root().Tag(), 3);
  EXPECT_EQ(static_cast<TKestrane&>(again.find("CodesModule.Kestrane2")).Code(), "161");
}

TEST_F(Session, SetRefusesReadOnlyAndUnconvertibleAndLeavesTheFile) {
  const std::string file = copy_fixture("datamodule.bin");
  const std::string before = slurp(file);
  const struct {
    const char* component;
    const char* property;
    const char* value;
    const char* message;
  } refused[] = {
      {"Kestrane1", "About", "x", "Property About is read-only"},
      {"Kestrane1", "Key", "abc", "'abc' is not a valid integer value"},
      {"Kestrane1", "Date", "-700000", "'-' is not a valid integer value"},
      {"Kestrane1", "Colour", "red", "Property Colour does not exist"},
      {"Kestrane1", "Name", "Kestrane2", "A component named Kestrane2 already exists"},
      {"Nobody", "Key", "1", "No component Nobody"},
  };
  for (const auto& r : refused) {
    auto session = DesignerSession::open(file);
    try {
      session.set(session.find(r.component), r.property, r.value);
      ADD_FAILURE() << r.property;
    } catch (const DesignerError& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
    EXPECT_EQ(slurp(file), before);
  }
  // A value the setter ignores changes nothing, not even the file's bytes.
  {
    auto session = DesignerSession::open(file);
    session.set(session.find("Kestrane1"), "Key", "-5");
    session.set(session.find("Kestrane1"), "Code", "0000000000");
    session.save();
    EXPECT_EQ(slurp(file), before);
  }
  auto session = DesignerSession::open(file);
  auto& k = static_cast<TKestrane&>(session.find("Kestrane1"));
  session.set(k, "CodeLength", "4");
  session.save();
  EXPECT_EQ(static_cast<TKestrane&>(DesignerSession::open(file).find("Kestrane1")).Code(), "7121");
}

TEST_F(Session, EditOpensTheAboutBoxOnlyForDialogRows) {
  const std::string file = copy_fixture("kestrane-default.txt");
  auto presenter = std::make_unique<CountingPresenter>();
  CountingPresenter* seen = presenter.get();
  auto previous = vcl::Application->SetMessageBoxPresenter(std::move(presenter));
  auto session = DesignerSession::open(file);
  session.edit(session.find("Kestrane1"), "About");
  EXPECT_EQ(seen->shown, "About TKestrane/64;");
  EXPECT_THROW(session.edit(session.find("Kestrane1"), "Key"), DesignerError);
  EXPECT_EQ(static_cast<TKestrane&>(session.find("Kestrane1")).Code(), "1710996161");
  vcl::Application->SetMessageBoxPresenter(std::move(previous));
}

TEST_F(Session, ModifiedFollowsRealChangesAndSaveAsMovesTheSessionToTheNewFile) {
  // With an empty path the form lives in memory only: save has no file to write and throws, and
  // the first save_as gives the session its path.
  auto session = DesignerSession::create("", "Codes", vcl::TFormFormat::Text);
  EXPECT_TRUE(session.is_new());
  EXPECT_THROW(session.save(), DesignerError);  // no file yet
  auto& first = session.drop("TKestrane", kestrane::tools::DesignPosition{40, 24});
  auto& second = session.drop("TKestrane");
  EXPECT_EQ(session.position(first), (kestrane::tools::DesignPosition{40, 24}));
  const std::string text = path("codes.dfm"), binary = path("codes.bin");
  session.save_as(text, vcl::TFormFormat::Text);
  EXPECT_FALSE(session.modified());
  EXPECT_EQ(session.path(), text);

  // Ignored values, an unchanged position and the About box change nothing.
  session.set(second, "Key", "-1");
  session.set(second, "CodeLength", "11");
  session.move(first, {40, 24});
  auto previous = vcl::Application->SetMessageBoxPresenter(std::make_unique<CountingPresenter>());
  session.edit(second, "About");
  vcl::Application->SetMessageBoxPresenter(std::move(previous));
  EXPECT_FALSE(session.modified());
  // The two sets cancel out: 42 marks the session as modified, and 1795203846 is the key a dropped
  // component starts with, so the content equals the saved file again.
  session.set(second, "Key", "42");
  EXPECT_TRUE(session.modified());
  session.set(second, "Key", "1795203846");
  session.save();  // back to what the file holds: nothing written, nothing modified
  EXPECT_FALSE(session.modified());

  session.move(first, {64, 8});
  EXPECT_TRUE(session.modified());
  EXPECT_THROW(session.remove(session.root()), DesignerError);
  // first refers into the form and must not be used after this.
  session.remove(first);
  EXPECT_EQ(session.root().ComponentCount(), 1);
  std::vector<std::string> names;
  for (const vcl::TComponent* c : session.components()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Codes", "Kestrane2"}));
  // save_as moves the session to the binary file, so the removal reaches only that one; the text
  // file written earlier still holds two components.
  session.save_as(binary, vcl::TFormFormat::Binary);
  auto reopened = DesignerSession::open(binary);
  EXPECT_EQ(reopened.format(), vcl::TFormFormat::Binary);
  EXPECT_EQ(reopened.root().ComponentCount(), 1);
  EXPECT_EQ(DesignerSession::open(text).root().ComponentCount(), 2);  // the first file as saved
}

TEST_F(Session, UnknownClassesInsideTheRootAreRefused) {
  const std::string file = path("buttons.dfm");
  std::ofstream(file) << "object Form1: TForm\n  object Button1: TButton\n  end\nend\n";
  try {
    DesignerSession::open(file);
    FAIL();
  } catch (const DesignerError& e) {
    EXPECT_EQ(std::string(e.what()), file + ": line 2: Class TButton not found");
  }
}

}  // namespace
