/*
 * Tests the editing of component forms through DesignerSession, in text and binary form. A typical
 * test writes or copies a form to a scratch file, opens a session on it, looks at or changes
 * components, and compares the saved bytes, the listings or the refusal message with what it
 * expects. The suite registers its classes once, under group 7, and frees that group at the end.
 * Helpers build odd shapes by hand, as text literals or with BinaryFormWriter. The application's
 * message box presenter is shared state, so tests that replace it put it back.
 */
#include "host/designer_session.hpp"

#include <gtest/gtest.h>

#include "tests/shared_samples.hpp"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "component/kestrane.hpp"
#include "designer/register.hpp"
#include "host/designer_tree.hpp"
#include "platform/classes/forms.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "tests/tools/run_program.hpp"

namespace {

using kestrane::TKestrane;
using kestrane::tools::DesignerError;
using kestrane::tools::DesignerSession;

// Reads in binary mode, so that \r\n and control bytes reach the comparisons as they are on disk.
// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Stands in for the real message box: it records the call, shows nothing and answers IDOK at once,
// so a test that opens a dialog does not wait for a user. The message text is ignored.
class CountingPresenter : public vcl::TMessageBoxPresenter {
 public:
  int Show(const std::string&, const std::string& caption, std::uint32_t flags) override {
    shown += caption + "/" + std::to_string(flags) + ";";
    return vcl::IDOK;
  }
  // One "caption/flags;" entry per call, in call order, so a single comparison checks both what
  // was shown and how often.
  std::string shown;
};

class Session : public ::testing::Test {
 protected:
  // TDataModule is registered before the scope starts, so it is not registered under group 7. The
  // scope has to be alive while Register() runs, and its number has to match the one freed in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
    const vcl::TRegistrationScope scope(7);
    kestrane::Register();
  }
  static void TearDownTestSuite() { vcl::FreeRegistrationGroup(7); }

  // Puts the running test's name before the file name, so that two tests using "nested.dfm" do not
  // share a file. Within one test the same name gives the same path again, which is why loops that
  // create a form there remove the old file first. No separator is added after scratch_dir().
  std::string path(const std::string& name) {
    return test_support::scratch_dir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
  }
  // A form made for these tests, shaped as the platform's IDE saves them.
  std::string copy_test_form(const std::string& name) {
    // Tests edit and save the copy, not the source file. An existing copy is overwritten, so a
    // rerun starts from the unedited form.
    std::string target = path(name);
    std::filesystem::copy_file(std::string(KESTRANE_FORM_TEST_DATA_DIR) + "/" + name, target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
  }
  // Tests that use this call KESTRANE_REQUIRE_SHARED_SAMPLES() first, because the source directory
  // belongs to the shared samples.
  std::string copy_fixture(const std::string& name) {
    std::string target = path(name);
    std::filesystem::copy_file(std::string(KESTRANE_FIXTURES_DIR) + "/forms/" + name, target,
                               std::filesystem::copy_options::overwrite_existing);
    // The shared fixtures are read-only, and so are their copies; a read-only form is not saved.
    std::filesystem::permissions(target, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return target;
  }
};

TEST_F(Session, NewThenDropNamesComponentsAndKeepsTheForm) {
  for (const auto format : {vcl::TFormFormat::Text, vcl::TFormFormat::Binary}) {
    const std::string file = path(format == vcl::TFormFormat::Text ? "new.dfm" : "new.bin");
    // create() refuses a path that already has a file, so one left by an earlier run would make
    // the next line throw.
    std::filesystem::remove(file);
    DesignerSession::create(file, "DataModule1", format).save();
    EXPECT_THROW(DesignerSession::create(file, "DataModule1", format), DesignerError);  // never overwritten
    // The session is opened anew for each drop, so the second name has to be worked out from the
    // saved file: Kestrane1 is there, so the next is Kestrane2.
    for (const char* expected : {"Kestrane1", "Kestrane2"}) {
      auto session = DesignerSession::open(file);
      EXPECT_EQ(session.drop("TKestrane").Name(), expected);
      session.save();
    }
    auto session = DesignerSession::open(file);
    EXPECT_EQ(session.format(), format);
    EXPECT_EQ(session.root().ClassName(), "TDataModule");
    EXPECT_EQ(session.root().ComponentCount(), 2);
    // The lower case name finds Kestrane2, as component names are matched without regard to case.
    // The code is that of a component dropped and saved with its default values.
    EXPECT_EQ(static_cast<TKestrane&>(session.find("kestrane2")).Code(), "1710996161");
    EXPECT_THROW(session.drop("TDataModule"), DesignerError);  // not on the palette
  }
}

// The root's class, TCodesModule, is not registered, so the root opens as a TUnknownComponent that
// carries the recorded class name and properties. A known component can still be dropped into it.
TEST_F(Session, ApplicationRootOpensAsAContainerAndKeepsItsClass) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const std::string file = copy_fixture("datamodule.txt");
  {
    auto session = DesignerSession::open(file);
    const auto rows = session.inspect(session.root());  // as recorded, read-only
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Tag");
    EXPECT_EQ(rows[0].value, "3");
    EXPECT_TRUE(rows[0].attributes.Contains(vcl::TPropertyAttribute::paReadOnly));
    // The form already holds Kestrane1 and Kestrane2, so the first free number is 3.
    EXPECT_EQ(session.drop("TKestrane").Name(), "Kestrane3");
    session.save();
  }
  // Reads the file through a second session, so the checks below see what was written and not what
  // the first session still holds in memory.
  auto again = DesignerSession::open(file);
  EXPECT_EQ(static_cast<vcl::TUnknownComponent&>(again.root()).RecordedClassName(), "TCodesModule");
  EXPECT_EQ(static_cast<vcl::TUnknownComponent&>(again.root()).RecordedInteger("Tag"), 3);
  // A dotted path may start with the root's own name.
  EXPECT_EQ(static_cast<TKestrane&>(again.find("CodesModule.Kestrane2")).Code(), "161");
}

// Checks first that a refused or ignored value leaves the file's bytes alone, then that an
// accepted one reaches the file.
TEST_F(Session, SetRefusesReadOnlyAndUnconvertibleAndLeavesTheFile) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const std::string file = copy_fixture("datamodule.bin");
  const std::string before = slurp(file);
  // Each row is one call of set() and the exact message it must give. For the date row: dates
  // count days from 30 December 1899, so 1 January of year 1 is day -693593, and -700000 lies
  // before it. The message quotes just '-', the first character, as the part that cannot be read.
  const struct {
    const char* component;
    const char* property;
    const char* value;
    const char* message;
  } refused[] = {
      {"Kestrane1", "About", "x", "Property About is read-only"},
      {"Kestrane1", "Key", "abc", "'abc' is not a valid integer value"},
      {"Kestrane1", "Date", "-700000",
       "'-' is not a valid integer value (no code for a date before 1 January of year 1)"},
      {"Kestrane1", "Date", "yesterday",
       "'yesterday' is not a date (YYYY-MM-DD[THH:MM[:SS[.mmm]]], today, now, a date value (days since 30 "
       "December 1899: 35796.5, -1.25e3, nan, inf, -inf) or its IEEE-754 bits as 0x and 16 hex digits)"},
      {"Kestrane1", "Colour", "red", "Property Colour does not exist"},
      {"Kestrane1", "Name", "Kestrane2", "A component named Kestrane2 already exists"},
      {"Nobody", "Key", "1", "No component Nobody; the form has CodesModule, Kestrane1, Kestrane2"},
  };
  for (const auto& r : refused) {
    // A new session for each row, so that nothing a refused call may have left in memory reaches
    // the next row.
    auto session = DesignerSession::open(file);
    // find() is inside the try as well, since the "Nobody" row fails there and not in set().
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
    // A negative Key and a Code given by hand are both ignored without an exception. save() then
    // finds nothing to write.
    session.set(session.find("Kestrane1"), "Key", "-5");
    session.set(session.find("Kestrane1"), "Code", "0000000000");
    session.save();
    EXPECT_EQ(slurp(file), before);
  }
  auto session = DesignerSession::open(file);
  auto& k = static_cast<TKestrane&>(session.find("Kestrane1"));
  // The one change that is accepted: Code is worked out again from the other properties, so a
  // CodeLength of 4 gives the four digits 7121.
  session.set(k, "CodeLength", "4");
  session.save();
  // The temporary session lives until the end of the statement, so the reference that find()
  // returns is still valid when Code() is called.
  EXPECT_EQ(static_cast<TKestrane&>(DesignerSession::open(file).find("Kestrane1")).Code(), "7121");
}

TEST_F(Session, EditOpensTheAboutBoxOnlyForDialogRows) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const std::string file = copy_fixture("kestrane-default.txt");
  auto presenter = std::make_unique<CountingPresenter>();
  // A plain pointer is kept because the next line hands ownership to the application. It is good
  // until the last line of the test puts the previous presenter back, so shown has to be read
  // before then.
  CountingPresenter* seen = presenter.get();
  auto previous = vcl::Application->SetMessageBoxPresenter(std::move(presenter));
  auto session = DesignerSession::open(file);
  session.edit(session.find("Kestrane1"), "About");
  // Exactly one entry, so the box was opened once, with that caption and the flags value 64.
  EXPECT_EQ(seen->shown, "About TKestrane/64;");
  // Key is an ordinary value row without a dialog, so edit() refuses it.
  EXPECT_THROW(session.edit(session.find("Kestrane1"), "Key"), DesignerError);
  EXPECT_EQ(static_cast<TKestrane&>(session.find("Kestrane1")).Code(), "1710996161");
  // The presenter belongs to the whole application, so leaving this one in place would affect
  // tests that run later.
  vcl::Application->SetMessageBoxPresenter(std::move(previous));
}

// Follows one session through its whole life: new without a file, saved as text, edited and set
// back, then saved as binary. After each step it checks modified(), the path or the contents.
TEST_F(Session, ModifiedFollowsRealChangesAndSaveAsMovesTheSessionToTheNewFile) {
  // An empty path makes a session that has no file, so save() has nowhere to write until save_as()
  // gives it one.
  auto session = DesignerSession::create("", "Codes", vcl::TFormFormat::Text);
  EXPECT_TRUE(session.is_new());
  EXPECT_THROW(session.save(), DesignerError);  // no file yet
  // The position is given here, where the next drop leaves the choice of place to the session.
  auto& first = session.drop("TKestrane", kestrane::tools::DesignPosition{40, 24});
  auto& second = session.drop("TKestrane");
  EXPECT_EQ(session.position(first), (kestrane::tools::DesignPosition{40, 24}));
  const std::string text = path("codes.dfm"), binary = path("codes.bin");
  // save_as() does three things that are checked here or below: it writes the file, makes it the
  // session's own path and clears modified().
  session.save_as(text, vcl::TFormFormat::Text);
  EXPECT_FALSE(session.modified());
  EXPECT_EQ(session.path(), text);

  // Ignored values, an unchanged position and the About box change nothing.
  session.set(second, "Key", "-1");
  session.set(second, "CodeLength", "11");
  session.move(first, {40, 24});
  // The counting presenter is in place just for the edit() call, so the About box does not open on
  // screen.
  auto previous = vcl::Application->SetMessageBoxPresenter(std::make_unique<CountingPresenter>());
  session.edit(second, "About");
  vcl::Application->SetMessageBoxPresenter(std::move(previous));
  EXPECT_FALSE(session.modified());
  // Key 42 differs from the saved value, so the session counts as modified. Setting 1795203846,
  // the value in the file, brings the contents back to what was saved.
  session.set(second, "Key", "42");
  EXPECT_TRUE(session.modified());
  session.set(second, "Key", "1795203846");
  session.save();  // back to what the file holds: nothing written, nothing modified
  EXPECT_FALSE(session.modified());

  session.move(first, {64, 8});
  EXPECT_TRUE(session.modified());
  // The form cannot lose its root. The refused call leaves the session usable, as the remove()
  // after it shows.
  EXPECT_THROW(session.remove(session.root()), DesignerError);
  // The component leaves the form here, so first is not to be used below this line.
  session.remove(first);
  EXPECT_EQ(session.root().ComponentCount(), 1);
  std::vector<std::string> names;
  // components() gives the root first and then what it owns, so the list starts with Codes.
  // Kestrane2 keeps its number although Kestrane1 is gone.
  for (const vcl::TComponent* c : session.components()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Codes", "Kestrane2"}));
  // The removal goes to the new binary file. The text file was last written with both components,
  // which the last check reads back.
  session.save_as(binary, vcl::TFormFormat::Binary);
  auto reopened = DesignerSession::open(binary);
  EXPECT_EQ(reopened.format(), vcl::TFormFormat::Binary);
  EXPECT_EQ(reopened.root().ComponentCount(), 1);
  EXPECT_EQ(DesignerSession::open(text).root().ComponentCount(), 2);  // the first file as saved
}

// Edits a form shaped as the IDE saves it, and compares the whole file with the original bytes
// patched by hand at the places that should change. A reordered property or a lost one would show
// as a difference.
TEST_F(Session, IdeDataModuleOpensAndAnEditChangesOnlyWhatItChanges) {
  for (const char* name : {"licensing.dfm", "licensing.bin"}) {
    const std::string file = copy_test_form(name);
    const std::string before = slurp(file);
    auto session = DesignerSession::open(file);
    std::vector<std::string> rows;
    for (const auto& row : session.inspect(session.root())) rows.push_back(row.name + "=" + row.value);
    EXPECT_EQ(rows, (std::vector<std::string>{"Name=Licensing", "Tag=0", "OldCreateOrder=False", "Left=285", "Top=161",
                                              "Height=300", "Width=420"}));
    auto& code = session.find("DailyCode");
    const auto code_rows = session.inspect(code);
    // ASSERT and not EXPECT, because rows 7 and 8 are indexed below. The design position comes
    // last, as the rows Left and Top.
    ASSERT_EQ(code_rows.size(), 9u);
    EXPECT_EQ(code_rows[7].name + "=" + code_rows[7].value, "Left=112");
    EXPECT_EQ(code_rows[8].name + "=" + code_rows[8].value, "Top=16");
    // A set that changes nothing leaves the file as it was.
    session.set(code, "Key", "424242");
    session.save();
    EXPECT_EQ(slurp(file), before) << name;
    // Moving the component changes its position and nothing else.
    session.set(code, "Left", "120");
    // The value is read without regard to case and written in the form's own spelling, True. The
    // refused "maybe" on the next line leaves this accepted value as it is.
    session.set(session.root(), "OldCreateOrder", "true");
    EXPECT_THROW(session.set(session.root(), "OldCreateOrder", "maybe"), DesignerError);
    session.save();
    std::string expected = before;
    // Each search includes the old value, so it finds DailyCode's Left of 112 and not the module's
    // own Left of 285. The counts 10 and 22 are the lengths of the replaced texts, and the text
    // file ends up one byte shorter, as True is shorter than False.
    if (std::string(name).ends_with(".dfm")) {
      expected.replace(expected.find("Left = 112"), 10, "Left = 120");
      expected.replace(expected.find("OldCreateOrder = False"), 22, "OldCreateOrder = True");
    } else {
      // In binary the name's four characters are followed by a type byte, 2, and a value byte,
      // 'p', which is 112. The value is therefore at offset 5. 120 still fits in one byte, so the
      // file keeps its length.
      expected[expected.find(std::string("Left\x02p", 6)) + 5] = 120;
      // The name has 14 characters, so offset 14 is the byte right after it. A Boolean has no
      // separate value: the type byte itself says true or false.
      expected[expected.find("OldCreateOrder") + 14] = 9;  // vaTrue
    }
    EXPECT_EQ(slurp(file), expected) << name;
  }
}

TEST_F(Session, DropPlacesNextToTheLastComponentRowByRow) {
  const std::string file = path("placed.dfm");
  // Removes what an earlier run saved, since create() refuses an existing file.
  std::filesystem::remove(file);
  DesignerSession::create(file, "Placed", vcl::TFormFormat::Text).save();
  auto session = DesignerSession::open(file);
  const auto place = [](const vcl::TComponent& c) { return std::pair(c.DesignLeft(), c.DesignTop()); };
  // An empty module gets its first component at 16,16. The next goes 48 to the right: 16 + 48 =
  // 64.
  EXPECT_EQ(place(session.drop("TKestrane")), std::pair(16, 16));
  EXPECT_EQ(place(session.drop("TKestrane")), std::pair(64, 16));
  // Next to the last one, past one that is in the way.
  session.move(session.find("Kestrane2"), {200, 100});
  // Kestrane2 is the last component, so the search starts at 200 + 48 = 248. Kestrane1 at 240
  // covers that place, so the search goes on to 248 + 48 = 296.
  session.move(session.find("Kestrane1"), {240, 100});
  EXPECT_EQ(place(session.drop("TKestrane")), std::pair(296, 100));
  // A new row where the module's width ends (420 when the module records none).
  session.move(session.find("Kestrane3"), {380, 100});
  // 380 + 48 = 428 is past the width of 420, so the component starts a new row: left goes back to
  // 16 and top becomes 100 + 48 = 148.
  EXPECT_EQ(place(session.drop("TKestrane")), std::pair(16, 148));
  session.save();
  // Checks that the position reaches the file and not just the component in memory. A text form
  // made by create() uses \r\n line ends.
  EXPECT_NE(slurp(file).find("    Left = 16\r\n    Top = 148\r\n"), std::string::npos) << slurp(file);

  // In the IDE's data module, beside its component; in a form of stand-ins,
  // beside the last stand-in's recorded place.
  auto licensing = DesignerSession::open(copy_test_form("licensing.dfm"));
  // DailyCode is at 112,16 in this form, and 112 + 48 = 160.
  EXPECT_EQ(place(licensing.drop("TKestrane")), std::pair(160, 16));
  auto form = DesignerSession::open(copy_test_form("stand_ins.dfm"));
  EXPECT_EQ(place(form.drop("TKestrane")), std::pair(208, 16));
}

TEST_F(Session, DropPassesOverEveryIconWithinAnIconsSizeOfThePlace) {
  // The last component at 16,16: the first place tried is 64,16, an icon 28
  // pixels square. Icons just near enough to it (or to the next place) and
  // just far enough, above, below and to each side.
  const struct {
    // Two icons collide when their lefts and their tops both differ by less than 28. 91,43 is 27
    // and 27 away from 64,16, and 21 and 27 away from 112,16, so both places are passed over and
    // 160,16 is taken. 92,16 is exactly 28 to the right of 64,16 and does not collide.
    std::vector<std::pair<int, int>> icons;
    std::pair<int, int> dropped;
  } cases[] = {
      {{{91, 43}}, {160, 16}},            // its bottom right corner, and the next one's bottom left
      {{{37, -11}}, {112, 16}},           // its top left corner
      {{{92, 16}}, {64, 16}},             // right beside it
      {{{64, 44}, {64, -12}}, {64, 16}},  // right below and right above
      {{{64, 0}, {112, 40}}, {160, 16}},  // in two rows of icons, one place after the other
  };
  for (const auto& c : cases) {
    const std::string file = path("near.dfm");
    // The cases share one path, and the pass before has saved a file there.
    std::filesystem::remove(file);
    DesignerSession::create(file, "Near", vcl::TFormFormat::Text).save();
    auto session = DesignerSession::open(file);
    // The icons of the case are dropped first and then moved to where the case wants them. Where
    // drop() puts them at first does not matter.
    for (const auto& [left, top] : c.icons) session.move(session.drop("TKestrane"), {left, top});
    // This one has to be dropped after the others: the next place is reckoned from the last
    // component, which must be the one at 16,16.
    session.move(session.drop("TKestrane"), {16, 16});
    const vcl::TComponent& dropped = session.drop("TKestrane");
    EXPECT_EQ(std::pair(dropped.DesignLeft(), dropped.DesignTop()), c.dropped) << c.icons.size();
  }
}

// Checks that components of classes that are not installed can be looked at but not set, edited or
// moved, and that saving an edit of the installed component beside them leaves their lines as they
// were read.
TEST_F(Session, StandInsAreShownReadOnlyAndWrittenBackAsRead) {
  const std::string file = copy_test_form("stand_ins.dfm");
  const std::string before = slurp(file);
  auto session = DesignerSession::open(file);
  auto& label = session.find("TitleLabel");
  // The note explains why the rows cannot be changed. For a component whose class is installed it
  // is empty.
  EXPECT_EQ(session.inspect_note(label),
            "Class TLabel is not installed: TitleLabel is shown as the file records it, read-only");
  EXPECT_EQ(session.inspect_note(session.find("DailyCode")), "");
  std::vector<std::string> rows;
  for (const auto& row : session.inspect(label)) {
    // Equality with the one-element set, so a row that is read-only but also offers a dialog or a
    // list would fail.
    EXPECT_EQ(row.attributes, vcl::TPropertyAttributes{vcl::TPropertyAttribute::paReadOnly});
    rows.push_back(row.name + "=" + row.value);
  }
  // A string is shown as a text form writes it, with the apostrophe as #39: 'Today', #39 and 's
  // code' together read Today's code.
  EXPECT_EQ(rows, (std::vector<std::string>{"Tag=2", "Left=8", "Top=8", "Width=56", "Height=13",
                                            "Caption='Today'#39's code'"}));
  EXPECT_EQ(session.inspect(session.root())[7].name + "=" + session.inspect(session.root())[7].value,
            "Font.Style=[fsBold]");
  for (const auto& [component, property] : {std::pair("TitleLabel", "Caption"), std::pair("RefreshButton", "Left")}) {
    try {
      session.set(session.find(component), property, "1");
      ADD_FAILURE() << component;
    } catch (const DesignerError& e) {
      EXPECT_NE(std::string(e.what()).find(" is not installed: "), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(session.edit(label, "Caption"), DesignerError);
  EXPECT_THROW(session.move(label, {1, 1}), DesignerError);

  // An edit of the form's own component changes its lines only.
  session.set(session.find("DailyCode"), "Key", "5");
  session.save();
  std::string expected = before;
  // Setting Key makes the component work out its Code again, so two lines change. The counts 16
  // and 12 are the lengths of the old texts, quotes included.
  expected.replace(expected.find("Code = '7787692'"), 16, "Code = '1213015'");
  expected.replace(expected.find("Key = 424242"), 12, "Key = 5");
  EXPECT_EQ(slurp(file), expected);
  EXPECT_EQ(static_cast<TKestrane&>(DesignerSession::open(file).find("ApptForm.DailyCode")).Code(), "1213015");
}

// Stand-ins inside stand-ins, kept as bytes until looked at: one named as a
// dropped component would be, and the form's own component deep inside,
// after and before others at each level.
constexpr const char* nested_stand_ins =
    "object MainForm: TMainForm\r\n"
    "  Caption = 'Main'\r\n"
    "  object Panel1: TPanel\r\n"
    "    Left = 8\r\n"
    "    object Box1: TGroupBox\r\n"
    "      Top = 4\r\n"
    "      object Kestrane1: TLabel\r\n"
    "        Caption = 'Not a code'\r\n"
    "      end\r\n"
    "      object Edit1: TEdit\r\n"
    "        Columns = <\r\n"
    "          item\r\n"
    "            Width = 3\r\n"
    "          end>\r\n"
    "      end\r\n"
    "    end\r\n"
    "  end\r\n"
    "  object Panel2: TPanel\r\n"
    "    object Header2: TLabel\r\n"
    "    end\r\n"
    "    object Box2: TGroupBox\r\n"
    "      object Label2: TLabel\r\n"
    "        object Inner2: TImage\r\n"
    "        end\r\n"
    "      end\r\n"
    "      object Frame2: TFrame\r\n"
    "        Tag = 1\r\n"
    "        object DailyCode: TKestrane\r\n"
    "          Code = '7787692'\r\n"
    "          CodeLength = 7\r\n"
    "          Date = 45000.75\r\n"
    "          Key = 424242\r\n"
    "          Left = 16\r\n"
    "          Top = 16\r\n"
    "        end\r\n"
    "        object Edit2: TEdit\r\n"
    "        end\r\n"
    "      end\r\n"
    "      object Footer2: TLabel\r\n"
    "      end\r\n"
    "    end\r\n"
    "  end\r\n"
    "end\r\n";

TEST_F(Session, NestedStandInsAreFoundListedAndWrittenBackWhetherLookedAtOrNot) {
  const std::string text_file = path("nested.dfm");
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // next lines open it.
  std::ofstream(text_file, std::ios::binary) << nested_stand_ins;
  const std::string binary_file = path("nested.bin");
  DesignerSession::open(text_file).save_as(binary_file, vcl::TFormFormat::Binary);
  for (const std::string& file : {text_file, binary_file}) {
    const std::string before = slurp(file);
    const std::string edited = path("edited") + (file == text_file ? ".dfm" : ".bin");
    const auto format = file == text_file ? vcl::TFormFormat::Text : vcl::TFormFormat::Binary;
    // Edited without looking at the stand-ins, then after listing and finding them: the same bytes.
    auto untouched = DesignerSession::open(file);
    // A new name has to be free in the whole form and not just beside its future siblings.
    // Kestrane1 is a TLabel inside Box1, so the drop takes number 2.
    EXPECT_EQ(untouched.drop("TKestrane").Name(), "Kestrane2") << file;  // Kestrane1 is taken, deep down
    try {
      // The message has to list the whole form, which takes the names out of the parts still held
      // as bytes. The order is that of the file, with an owner before its children.
      DesignerSession::open(file).find("Missing");
      ADD_FAILURE() << file;
    } catch (const DesignerError& e) {
      EXPECT_EQ(std::string(e.what()),
                "No component Missing; the form has MainForm, Panel1, Box1, Kestrane1, Edit1, Panel2, Header2, Box2, "
                "Label2, Inner2, Frame2, DailyCode, Edit2, Footer2");
    }
    auto looked_at = DesignerSession::open(file);
    std::vector<std::string> rows;
    // The digit before each name is the depth: 0 for the root, 4 for DailyCode inside Frame2, Box2
    // and Panel2.
    for (const auto& row : looked_at.tree())
      rows.push_back(std::to_string(row.depth) + row.name + ":" + row.class_name);
    EXPECT_EQ(rows, (std::vector<std::string>{"0MainForm:TMainForm", "1Panel1:TPanel", "2Box1:TGroupBox",
                                              "3Kestrane1:TLabel", "3Edit1:TEdit", "1Panel2:TPanel", "2Header2:TLabel",
                                              "2Box2:TGroupBox", "3Label2:TLabel", "4Inner2:TImage", "3Frame2:TFrame",
                                              "4DailyCode:TKestrane", "4Edit2:TEdit", "3Footer2:TLabel"}))
        << file;
    auto fresh = DesignerSession::open(file);
    auto& edit = fresh.find("MainForm.Panel1.Box1.Edit1");
    ASSERT_EQ(fresh.inspect(edit).size(), 1u);
    // A collection is shown by the number of its items, not by what they hold.
    EXPECT_EQ(fresh.inspect(edit)[0].value, "<1 item>");
    // Box1 records a Top and no Left, and a coordinate that is not recorded counts as 0.
    EXPECT_EQ(fresh.position(fresh.find("Box1")), (kestrane::tools::DesignPosition{0, 4}));
    // Edited after the stand-ins were looked at, and without: the same bytes,
    // the edited lines only; set back, the file as it was.
    auto plain = DesignerSession::open(file);
    plain.set(plain.find("DailyCode"), "Key", "5");
    plain.save_as(edited, format);
    // Has to be read now, because fresh saves to the same path next.
    const std::string plain_edit = slurp(edited);
    fresh.set(fresh.find("DailyCode"), "Key", "5");
    fresh.save_as(edited, format);
    EXPECT_EQ(slurp(edited), plain_edit) << file;
    // The exact text can be patched together from the original here. For the binary form, the
    // comparison of the two sessions' output above has to do.
    if (format == vcl::TFormFormat::Text) {
      std::string expected = before;
      expected.replace(expected.find("Code = '7787692'"), 16, "Code = '1213015'");
      expected.replace(expected.find("Key = 424242"), 12, "Key = 5");
      EXPECT_EQ(plain_edit, expected);
    }
    // The old Key brings the old Code back too, so the file must equal the original byte for byte.
    // fresh has belonged to the edited path since its save_as(), and the original file was not
    // written to.
    fresh.set(fresh.find("DailyCode"), "Key", "424242");
    fresh.save_as(edited, format);
    EXPECT_EQ(slurp(edited), before) << file;
  }
}

// A binary form whose stand-ins are kept as bytes:
// names that are no identifiers, names taken already but for their case
// (among the children of one owner only), a child position prefix, and
// positions recorded as the IDE would not (a Left that is no integer before
// one that is, a Top as int16).
std::string oddly_named_stand_ins() {
  using vcl::form::Value;
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  // Writes a component without children. The order of calls is fixed: begin, then the properties,
  // then end_properties(), and end_component() last. An owner writes its children between those
  // two end calls.
  const auto leaf = [&](const std::string& name, const std::vector<std::pair<std::string, Value>>& properties = {}) {
    out.begin_component({0, std::nullopt, "TLabel", name}, {});
    for (const auto& [property, value] : properties) {
      out.property(property, {});
      out.scalar(value, {});
    }
    out.end_properties({});
    out.end_component({});
  };
  out.begin_component({0, std::nullopt, "TOddForm", "OddForm"}, {});
  out.end_properties({});
  out.begin_component({0, std::nullopt, "TPanel", "Outer"}, {});
  out.end_properties({});
  out.begin_component({0, std::nullopt, "TPanel", "Inner"}, {});
  out.end_properties({});
  leaf("1st", {{"Left", Value::make_integer(3)}});
  leaf("a-b");
  // Same and the SAME after it differ in case alone, so the second counts as taken. The same
  // inside Frame has another owner and keeps its name.
  leaf("Same", {{"Left", Value::make_string("x")}, {"left", Value::make_integer(300)}});
  // The type is given because -2 would fit in a smaller integer, and the test wants it stored in
  // 16 bits.
  leaf("SAME", {{"Top", Value::make_integer(vcl::form::ValueType::vaInt16, -2)}});
  leaf("");
  out.begin_component({vcl::form::ffInline | vcl::form::ffChildPos, Value::make_integer(5), "TFrame", "Frame"}, {});
  out.end_properties({});
  leaf("same");  // another owner's child: its own name
  leaf("x");
  leaf("X");
  out.end_component({});
  leaf("Inner");  // the owner's own name is no sibling's
  // Closes Inner, so the next leaf is written as a child of Outer and collides with its sibling
  // Inner.
  out.end_component({});
  leaf("Inner");  // a sibling of Inner, one level up
  out.end_component({});
  out.end_component({});
  return binary;
}

// A root of a known class whose children are runs of stand-ins kept as
// bytes between components: a name taken in one run again in a later one
// (but for its case), a child's name at the root too, one named as a known
// component, and a stand-in made for the known component inside it, with
// children kept as bytes before and after that one.
constexpr const char* interleaved_stand_ins =
    "object Module: TDataModule\r\n"
    "  object A: TTable\r\n"
    "    Left = 8\r\n"
    "  end\r\n"
    "  object X: TQuery\r\n"
    "    object Y: TField\r\n"
    "    end\r\n"
    "  end\r\n"
    "  object Codes: TKestrane\r\n"
    "    Key = 7\r\n"
    "  end\r\n"
    "  object x: TTable\r\n"
    "    Top = 30\r\n"
    "  end\r\n"
    "  object B: TTable\r\n"
    "    object Codes: TField\r\n"
    "    end\r\n"
    "  end\r\n"
    "  object Y: TTable\r\n"
    "  end\r\n"
    "  object P: TPanel\r\n"
    "    object Q: TLabel\r\n"
    "    end\r\n"
    "    object Inner: TKestrane\r\n"
    "    end\r\n"
    "    object R: TLabel\r\n"
    "      object S: TLabel\r\n"
    "      end\r\n"
    "    end\r\n"
    "  end\r\n"
    "  object Z: TTable\r\n"
    "  end\r\n"
    "end\r\n";

std::size_t component_count(const vcl::TComponent& component) {
  std::size_t count = 1;
  for (int i = 0; i < component.ComponentCount(); ++i) count += component_count(*component.Components(i));
  return count;
}

TEST_F(Session, TreeListsStandInsKeptAsBytesAsMakingThemIntoComponentsWould) {
  // The order matters: the files are written by index just below, and the last check of the test
  // opens files[0] again for the odd names.
  std::vector<std::string> files{path("odd.bin"), path("nested.dfm"), path("interleaved.dfm"), path("interleaved.bin")};
  std::ofstream(files[0], std::ios::binary) << oddly_named_stand_ins();
  std::ofstream(files[1], std::ios::binary) << nested_stand_ins;
  std::ofstream(files[2], std::ios::binary) << interleaved_stand_ins;
  std::ofstream(files[3], std::ios::binary) << vcl::form::form_text_to_binary(interleaved_stand_ins);
  const std::string real = std::string(KESTRANE_FIXTURES_DIR) + "/forms/real/";
  for (const char* name : {"form1", "form2", "form3", "form4", "form5", "form6"}) {
    // The real forms are optional. Without that directory the test runs on the four forms written
    // above.
    if (std::filesystem::is_directory(real)) {
      files.push_back(real + name + ".dfm");
      files.push_back(real + name + ".bin");
    }
  }
  for (const std::string& file : files) {
    const auto listed = DesignerSession::open(file);
    const std::size_t components_before = component_count(listed.root());
    std::vector<std::string> rows;
    for (const auto& row : listed.tree()) {
      // The root's position is left out of its row, here and in the two listings compared with
      // this one.
      rows.push_back(std::to_string(row.depth) + " " + row.name + ": " + row.class_name + " " +
                     (row.depth > 0 ? std::to_string(row.position.left) + "," + std::to_string(row.position.top) : ""));
    }
    EXPECT_EQ(component_count(listed.root()), components_before) << file;  // none made from bytes
    {
      // Opened to be read only: the same tree, and never saved.
      auto to_read = DesignerSession::open_to_read(file);
      std::vector<std::string> read_rows;
      for (const auto& row : to_read.tree()) {
        read_rows.push_back(
            std::to_string(row.depth) + " " + row.name + ": " + row.class_name + " " +
            (row.depth > 0 ? std::to_string(row.position.left) + "," + std::to_string(row.position.top) : ""));
      }
      EXPECT_EQ(read_rows, rows) << file;
      // A session opened to read lists the same rows but refuses to save.
      EXPECT_THROW(to_read.save(), DesignerError) << file;
    }
    const auto expanded = DesignerSession::open(file);
    std::vector<std::string> expected;
    for (const vcl::TComponent* component : expanded.components()) {
      int depth = 0;
      // Counts the steps up to the root, which has no owner and so gets depth 0.
      for (const vcl::TComponent* at = component; at->Owner() != nullptr; at = at->Owner()) ++depth;
      const auto at = expanded.position(*component);
      expected.push_back(std::to_string(depth) + " " + component->Name() + ": " +
                         kestrane::tools::recorded_class_name(*component) + " " +
                         (depth > 0 ? std::to_string(at.left) + "," + std::to_string(at.top) : ""));
    }
    EXPECT_EQ(rows, expected) << file;
    // Each row's component, the last first, made from the bytes on the way
    // to it only: the rows stay as they were, all components now.
    const auto picked = DesignerSession::open(file);
    const auto row_text = [](const kestrane::tools::TreeRow& row) {
      return std::to_string(row.depth) + " " + row.name + ": " + row.class_name;
    };
    std::vector<std::string> before;
    for (const auto& row : picked.tree()) before.push_back(row_text(row));
    // Goes from the last row to the first. The test and the decrement are one expression because i
    // is unsigned: a loop on i >= 0 would not end.
    for (std::size_t i = before.size(); i-- > 0;) {
      const vcl::TComponent& component = picked.tree_component(i);
      // Cuts off the depth and the space after it, which the component itself cannot tell: "1
      // Outer: TPanel" becomes "Outer: TPanel".
      EXPECT_EQ(before[i].substr(before[i].find(' ') + 1),
                component.Name() + ": " + kestrane::tools::recorded_class_name(component))
          << file;
    }
    std::vector<std::string> after;
    for (const auto& row : picked.tree()) {
      after.push_back(row_text(row));
      // By now each row has been asked for as a component, so none may still be described from
      // bytes alone.
      EXPECT_NE(row.component, nullptr) << file << ": " << row.name;
    }
    EXPECT_EQ(after, before) << file;
    // One past the last valid index is refused with an error.
    EXPECT_THROW(picked.tree_component(before.size()), DesignerError) << file;
  }
  std::vector<std::string> odd;
  for (const auto& row : DesignerSession::open(files[0]).tree()) odd.push_back(row.name);
  // An empty entry is a name that could not be kept. "1st" and "a-b" are no identifiers, SAME and
  // X are taken by a sibling but for their case, and one was empty to begin with. The first
  // "Inner" at the end is a child of Inner and keeps its name, while the second is Inner's sibling
  // and loses it.
  EXPECT_EQ(odd, (std::vector<std::string>{"OddForm", "Outer", "Inner", "", "", "Same", "", "", "Frame", "same", "x",
                                           "", "Inner", ""}));
}

TEST_F(Session, StandInsKeptAsBytesBesideComponentsAreFoundOneByOneAndWrittenBackAsRead) {
  for (const auto format : {vcl::TFormFormat::Text, vcl::TFormFormat::Binary}) {
    const bool binary = format == vcl::TFormFormat::Binary;
    const std::string file = path(binary ? "interleaved.bin" : "interleaved.dfm");
    std::ofstream(file, std::ios::binary)
        << (binary ? vcl::form::form_text_to_binary(interleaved_stand_ins) : std::string(interleaved_stand_ins));
    auto session = DesignerSession::open(file);
    // Nearest the root first: the root's Y, not X's; each only as it is found.
    EXPECT_EQ(session.find("Y").Owner(), &session.root()) << file;
    // The full path reaches the Y inside X, which the bare name does not.
    EXPECT_EQ(session.find("Module.X.Y").Owner()->Name(), "X") << file;
    // Module.B.Codes is the TField inside B, although the root has a TKestrane of the same name.
    EXPECT_EQ(kestrane::tools::recorded_class_name(session.find("Module.B.Codes")), "TField") << file;
    EXPECT_EQ(session.position(session.find("A")), (kestrane::tools::DesignPosition{8, 0})) << file;
    EXPECT_EQ(session.find("S").Owner()->Name(), "R") << file;
    // A name the bytes hold is taken; dropped, a component comes after the last.
    EXPECT_THROW(session.set(session.find("Codes"), "Name", "Z"), DesignerError) << file;
    auto fresh = DesignerSession::open(file);
    EXPECT_EQ(fresh.drop("TKestrane").Name(), "Kestrane1") << file;
    // The last component in the form is Z, which records no position and so is at 0,0. The drop
    // goes 48 to its right.
    EXPECT_EQ(fresh.position(fresh.find("Kestrane1")), (kestrane::tools::DesignPosition{48, 0})) << file;
    // Edited after the stand-ins were looked at, and without: the same bytes,
    // the edited line only.
    session.set(session.find("Inner"), "Key", "5");
    session.save_as(path("looked_at"), format);
    auto plain = DesignerSession::open(file);
    plain.set(plain.find("Inner"), "Key", "5");
    plain.save_as(path("plain"), format);
    EXPECT_EQ(slurp(path("looked_at")), slurp(path("plain"))) << file;
    // Both versions are compared as text, so the checks below are the same for the two formats.
    const std::string edited = DesignerSession::open(path("plain")).text();
    const std::string unedited = DesignerSession::open(file).text();
    // Has to stop the test here: with npos, the substr() calls below would throw.
    for (const std::string& text : {edited, unedited}) ASSERT_NE(text.find("object R: TLabel"), std::string::npos);
    // Everything before Inner and everything from R on must be equal, and the last check asks for
    // a difference somewhere. Together they leave Inner's own lines as the one place that changed.
    EXPECT_EQ(edited.substr(0, edited.find("Inner")), unedited.substr(0, unedited.find("Inner"))) << file;
    EXPECT_EQ(edited.substr(edited.find("object R: TLabel")), unedited.substr(unedited.find("object R: TLabel")))
        << file;
    EXPECT_NE(edited, unedited) << file;
  }
}

// A binary form: a data module holding a chain of components of these classes, one in the other.
std::string binary_chain(const std::vector<std::string>& classes) {
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  out.begin_component({0, std::nullopt, "TDataModule", "Chain"}, {});
  out.end_properties({});
  // Components are opened and not closed here, so each one becomes the child of the one before it.
  for (std::size_t i = 0; i < classes.size(); ++i) {
    std::string name = "C";  // appended: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string
    name += std::to_string(i);
    out.begin_component({0, std::nullopt, classes[i], name}, {});
    out.end_properties({});
  }
  // One call more than there are classes, because the data module has to be closed too: three
  // classes take four calls.
  for (std::size_t i = 0; i <= classes.size(); ++i) out.end_component({});
  return binary;
}

TEST_F(Session, InspectorCountsTheValuesOfAStandInsListsAndTheItemsOfItsCollections) {
  using vcl::form::Value;
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  out.begin_component({0, std::nullopt, "TMemoForm", "MemoForm"}, {});
  out.property("Lines", {});
  out.begin_list({});
  out.scalar(Value::make_string("first"), {});
  out.scalar(Value::make_string("second"), {});
  out.begin_list({});  // a list in the list: one value
  out.scalar(Value::make_integer(1), {});
  out.scalar(Value::make_integer(2), {});
  out.end_list({});
  out.end_list({});
  out.property("Empty", {});
  out.begin_list({});
  out.end_list({});
  out.property("Items", {});
  out.begin_collection({});
  // Each item has a list of its own. The row counts the two items and does not look inside them.
  for (int i = 0; i < 2; ++i) {
    out.begin_item(std::nullopt, {});
    out.property("Widths", {});
    out.begin_list({});
    out.scalar(Value::make_integer(i), {});
    out.end_list({});
    out.end_item({});
  }
  out.end_collection({});
  out.property("Tag", {});
  out.scalar(Value::make_integer(7), {});
  out.end_properties({});
  out.end_component({});
  const std::string file = path("lists.bin");
  std::ofstream(file, std::ios::binary) << binary;
  auto session = DesignerSession::open(file);
  std::vector<std::string> rows;
  for (const auto& row : session.inspect(session.root())) rows.push_back(row.name + "=" + row.value);
  // Lines holds two strings and the inner list, which makes 3 values.
  EXPECT_EQ(rows, (std::vector<std::string>{"Lines=(3 values)", "Empty=(0 values)", "Items=<2 items>", "Tag=7"}));
}

// Quotes inside the text are not doubled, so it suits text without any, such as the runs of 'a'
// below.
std::string quoted(const std::string& text) { return (std::string(1, '\'') += text) += '\''; }

// count copies of line, joined as a row joins a string's lines.
std::string joined(const std::string& line, int count) {
  // Starts with one copy, so the loop adds count - 1 more: for a count of 3 the result is line +
  // line + line.
  std::string text = line;
  for (int i = 1; i < count; ++i) {
    text += " + ";
    text += line;
  }
  return text;
}

// A row shows at most 1,024 characters or set elements, then "..." and the full length. The cases
// lie just at, just above and far above that limit, for several kinds of string.
TEST_F(Session, InspectorShowsTheStartOfALongStringOrSetAndItsLength) {
  using vcl::form::Value;
  // A row breaks a string into pieces of 64 characters, so the limit of 1,024 is 16 pieces.
  const std::string a64 = quoted(std::string(64, 'a'));
  std::string tab64;
  std::string zhe64;
  for (int i = 0; i < 64; ++i) {
    // Characters written by number take more room in the row but still count as one each: a tab is
    // #9, and U+0416 is #1046.
    tab64 += "#9";
    zhe64 += "#1046";
  }
  std::string zhe_utf8;
  for (int i = 0; i < 1025; ++i) zhe_utf8 += "\xD0\x96";  // U+0416, two bytes
  // 1,023 characters, then one of two UTF-16 code units, which is not split.
  std::u16string surrogates(1023, u'a');
  // That makes 1,023 + 2 + 1 = 1,026 code units. The limit of 1,024 would fall between the two
  // halves of the pair, so the row stops at 1,023: 15 pieces of 64 and one of 63.
  surrogates += u"\U0001F600b";
  std::vector<std::string> elements;
  std::string elements_1024 = "[e0";
  for (int i = 0; i < 1025; ++i) {
    elements.push_back(std::string(1, 'e') += std::to_string(i));
    // e0 is in the text already, and e1024 is beyond the limit, so it is left out. elements itself
    // gets all 1,025 names.
    if (i > 0 && i < 1024) (elements_1024 += ", ") += elements.back();
  }
  elements_1024 += ']';
  const struct {
    const char* name;
    Value value;
    // The shown value without the "name=" in front, which is added where the expected rows are put
    // together.
    std::string row;
  } cases[] = {
      {"Exactly", Value::make_string(std::string(1024, 'a')), joined(a64, 16)},
      {"OneMore", Value::make_string(std::string(1025, 'a')), joined(a64, 16) + "... (1025 characters)"},
      {"Long", Value::make_string(std::string(3'000'000, 'a')), joined(a64, 16) + "... (3000000 characters)"},
      {"Controls", Value::make_string(std::string(2000, '\t')), joined(tab64, 16) + "... (2000 characters)"},
      {"Wide", Value::make_wide_string(std::u16string(1025, u'\u0416')), joined(zhe64, 16) + "... (1025 characters)"},
      {"Pair", Value::make_wide_string(surrogates),
       joined(a64, 15) + " + " + quoted(std::string(63, 'a')) + "... (1026 characters)"},
      {"Utf8", Value::make_utf8_string(zhe_utf8.substr(2)), joined(zhe64, 16)},  // 2,048 bytes, 1,024 characters
      {"Utf8Long", Value::make_utf8_string(zhe_utf8), joined(zhe64, 16) + "... (1025 characters)"},
      {"NotUtf8", Value::make_utf8_string(std::string(3000, '\xFF')), "(vaUTF8String)"},
      {"Set", Value::make_set({elements.begin(), elements.end() - 1}), elements_1024},
      {"SetLong", Value::make_set(elements), elements_1024 + "... (1025 elements)"},
      {"Data", Value::make_binary(std::string(5000, '\x01')), "{5000 bytes}"},
  };
  // Read from a binary form and from its text (which reads the UTF-8
  // strings back as wide strings and cannot hold the bytes that are no UTF-8).
  for (const bool as_text : {false, true}) {
    // Tells whether a case takes part in this round. It is used for writing the form and for the
    // expected rows alike, so the two lists stay in step.
    const auto shown = [&](const char* name) { return !as_text || std::string_view(name) != "NotUtf8"; };
    std::string binary;
    vcl::StringSink binary_sink(binary);
    vcl::form::BinaryFormWriter out(binary_sink);
    out.begin_component({0, std::nullopt, "TMemoForm", "MemoForm"}, {});
    for (const auto& c : cases) {
      if (!shown(c.name)) continue;
      out.property(c.name, {});
      out.scalar(c.value, {});
    }
    out.end_properties({});
    out.end_component({});
    const std::string file = path(as_text ? "long.dfm" : "long.bin");
    std::ofstream(file, std::ios::binary) << (as_text ? vcl::form::form_binary_to_text(binary) : binary);
    auto session = DesignerSession::open(file);
    std::vector<std::string> rows;
    std::vector<std::string> expected;
    for (const auto& row : session.inspect(session.root())) rows.push_back(row.name + "=" + row.value);
    for (const auto& c : cases) {
      if (shown(c.name)) expected.push_back((std::string(c.name) += '=') += c.row);
    }
    // Stops on a different count, as the loop below uses one index for both lists.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << (as_text ? "text" : "binary");
  }
}

// The tree as JSON, made whole with nlohmann: what the streamed printing must lay out.
std::string tree_as_whole_json(const DesignerSession& session) {
  // An ordered object keeps its keys in the order they are added. The result is compared as text,
  // so that order matters.
  nlohmann::ordered_json root;
  // open[d] is the node at depth d on the way from the root to the last row added.
  std::vector<nlohmann::ordered_json*> open;
  for (const auto& row : session.tree()) {
    nlohmann::ordered_json node{{"name", row.name}, {"class", row.class_name}};
    if (row.depth > 0) {
      node["left"] = row.position.left;
      node["top"] = row.position.top;
    }
    node["components"] = nlohmann::ordered_json::array();
    // Cuts the path back to the row's ancestors, so its last entry is the parent. With rows at
    // depths 0, 1, 2, 1, the last row leaves one entry, the root.
    open.resize(static_cast<std::size_t>(row.depth));
    if (open.empty()) {
      root = std::move(node);
      open.push_back(&root);
    } else {
      auto& siblings = (*open.back())["components"];
      // Adding to the array may move the earlier siblings in memory. The pointers to them and to
      // what is below them were dropped by the resize above, so none is left dangling.
      siblings.push_back(std::move(node));
      open.push_back(&siblings.back());
    }
  }
  return root.dump(2) + "\n";
}

TEST_F(Session, TreePrintsAsJsonAsItComesLaidOutAsAWholeDocument) {
  const std::string alone = path("alone.dfm");
  // A root without children, for which the empty list of components has to be laid out as nlohmann
  // does it.
  std::ofstream(alone, std::ios::binary) << "object Alone: TDataModule\r\nend\r\n";
  const std::string odd = path("odd.bin");
  std::ofstream(odd, std::ios::binary) << oddly_named_stand_ins();
  const std::string nested = path("nested.dfm");
  std::ofstream(nested, std::ios::binary) << nested_stand_ins;
  // Class names nlohmann escapes (a quote, a backslash, a control character) or keeps (UTF-8).
  const std::string escaped = path("escaped.bin");
  std::ofstream(escaped, std::ios::binary) << binary_chain({"TPanel", "TQuote\"\\\x01\xc3\xa9", "TLabel"});
  for (const std::string& file : {alone, odd, nested, escaped}) {
    const auto session = DesignerSession::open(file);
    std::ostringstream json;
    kestrane::tools::print_tree(session, true, json);
    EXPECT_EQ(json.str(), tree_as_whole_json(session)) << file;
  }
  std::ostringstream text;
  kestrane::tools::print_tree(DesignerSession::open(odd), false, text);
  // 117 is the length of the four expected lines. The fourth shows that a component whose recorded
  // name, "1st", was not kept is addressed by its place, Inner[1].
  EXPECT_EQ(text.str().substr(0, 117),
            "OddForm: TOddForm\n  Outer: TPanel  Left=0 Top=0\n    Inner: TPanel  Left=0 Top=0\n"
            "      Inner[1]: TLabel  Left=3 Top=0\n");
  // A class name that is not UTF-8, deep in the bytes: refused before a line is printed.
  const std::string not_utf8 = path("not_utf8.bin");
  std::ofstream(not_utf8, std::ios::binary) << binary_chain({"TPanel", "TLabel", "T\xff"});
  std::ostringstream refused;
  EXPECT_THROW(kestrane::tools::print_tree(DesignerSession::open(not_utf8), true, refused), nlohmann::json::exception);
  EXPECT_EQ(refused.str(), "");
}

TEST_F(Session, ComponentsWithoutANameAreAddressedByTheirPlaceAndListedSo) {
  // Unnamed stand-ins beside named ones, one below an unnamed one; all kept
  // as bytes until looked at.
  constexpr const char* unnamed =
      "object MainForm: TMainForm\r\n"
      "  object TLabel\r\n    Left = 1\r\n  end\r\n"
      "  object Panel1: TPanel\r\n"
      "    object TLabel\r\n      Left = 2\r\n    end\r\n"
      "    object TPanel\r\n      Left = 3\r\n"
      "      object TLabel\r\n        Left = 4\r\n      end\r\n"
      "    end\r\n"
      "  end\r\n"
      "  object TBevel\r\n    Left = 5\r\n  end\r\n"
      "end\r\n";
  const std::string text = path("unnamed.dfm");
  std::ofstream(text, std::ios::binary) << unnamed;
  const std::string binary = path("unnamed.bin");
  std::ofstream(binary, std::ios::binary) << vcl::form::form_text_to_binary(unnamed);
  // The number in brackets is the place among all the owner's children, counted from 1 and
  // including the named ones. TBevel is MainForm[3] because Panel1 is the second child.
  const std::string listing = "MainForm, MainForm[1], Panel1, Panel1[1], Panel1[2], Panel1[2][1], MainForm[3]";
  const struct {
    // A path may start with a bracket, which then counts from the root. A named component can be
    // reached by its place too: MainForm[2][2][1] goes through Panel1 to its second child and on
    // to that one's first.
    const char* path;
    int left;
  } found[] = {{"MainForm[1]", 1}, {"Panel1[1]", 2},          {"Panel1[2]", 3},         {"Panel1[2][1]", 4},
               {"[3]", 5},         {"MainForm.Panel1[2]", 3}, {"MainForm[2][2][1]", 4}, {"MainForm[3]", 5}};
  for (const std::string& file : {text, binary}) {
    for (const auto& c : found) {
      // A new session for each path, so that just this lookup has turned bytes into components
      // when the tree and the text are checked.
      const auto session = DesignerSession::open(file);
      EXPECT_EQ(session.position(session.find(c.path)).left, c.left) << file << " " << c.path;
      std::ostringstream tree;
      kestrane::tools::print_tree(session, false, tree);  // the rows as before the look
      EXPECT_EQ(tree.str(),
                "MainForm: TMainForm\n  MainForm[1]: TLabel  Left=1 Top=0\n  Panel1: TPanel  Left=0 Top=0\n"
                "    Panel1[1]: TLabel  Left=2 Top=0\n    Panel1[2]: TPanel  Left=3 Top=0\n"
                "      Panel1[2][1]: TLabel  Left=4 Top=0\n  MainForm[3]: TBevel  Left=5 Top=0\n")
          << file << " " << c.path;
      // Holds for the binary file as well: text() gives the form as text whatever format it was
      // read from.
      EXPECT_EQ(session.text(), unnamed) << c.path;
    }
    const auto session = DesignerSession::open(file);
    // Places past the end (MainForm has three children, Panel1 two, Panel1[2] one), place 0,
    // brackets that are broken or hold no number, and a name that does not exist. They all give
    // the same message, with the path as it was typed.
    for (const char* wrong : {"MainForm[4]", "Panel1[0]", "Panel1[x]", "Panel1[1", "Panel1[1]]", "Panel1.[1]",
                              "Panel1[2][2]", "Nobody[1]", "[]"}) {
      try {
        session.find(wrong);
        ADD_FAILURE() << wrong << " was found";
      } catch (const DesignerError& e) {
        EXPECT_EQ(std::string(e.what()), "No component " + std::string(wrong) + "; the form has " + listing);
      }
    }
  }
}

TEST_F(Session, StandInNamedLongerThanABinaryFormHoldsOpensAndIsWrittenBackAsRead) {
  // A text form may hold a name of more than 255 bytes, which a binary form cannot.
  const std::string long_name(300, 'N');
  const std::string form = "object LongForm: TLongForm\r\n  object Outer: TPanel\r\n    object Middle: TPanel\r\n" +
                           ("      object " + long_name) +
                           ": TLabel\r\n        Tag = 1\r\n        object Tiny: TLabel\r\n        end\r\n      end\r\n"
                           "      object After: TLabel\r\n      end\r\n    end\r\n  end\r\nend\r\n";
  const std::string file = path("long.dfm");
  std::ofstream(file, std::ios::binary) << form;
  auto session = DesignerSession::open(file);
  // Checked before and again after tree(), as listing must not change what would be written.
  EXPECT_EQ(session.text(), form);
  std::vector<std::string> rows;
  // Names are cut to six characters to keep the 300-character one readable.
  for (const auto& row : session.tree()) rows.push_back(std::to_string(row.depth) + row.name.substr(0, 6));
  EXPECT_EQ(rows, (std::vector<std::string>{"0LongFo", "1Outer", "2Middle", "3NNNNNN", "4Tiny", "3After"}));
  EXPECT_EQ(session.text(), form);
}

TEST_F(Session, TextFormsKeepTheirLineEndings) {
  for (const char* ending : {"\n", "\r\n"}) {
    const std::string file = path(ending[0] == '\n' ? "lf.dfm" : "crlf.dfm");
    std::ofstream(file, std::ios::binary) << "object M: TDataModule" << ending << "end" << ending;
    auto session = DesignerSession::open(file);
    session.drop("TKestrane");
    session.save();
    const std::string saved = slurp(file);
    // The line for the dropped component is new, so it shows which ending the writer picked. Lines
    // that were merely copied would not.
    EXPECT_NE(saved.find(std::string("  object Kestrane1: TKestrane") + ending), std::string::npos) << saved;
    if (ending[0] == '\n') {
      // One \r in a form read with \n alone would mean mixed line endings.
      EXPECT_EQ(saved.find('\r'), std::string::npos);
    }
  }
}

TEST_F(Session, TreeIsNestedByOwnerAndSetSaysWhatWasIgnored) {
  auto session = DesignerSession::create(path("tree.dfm"), "Codes", vcl::TFormFormat::Text);
  vcl::TComponent& first = session.drop("TKestrane");
  session.drop("TKestrane");
  // drop() puts components directly under the root, so a nested one has to be made through the
  // constructor, with its owner as the argument.
  auto* inner = new TKestrane(&first);  // owned by Kestrane1
  inner->SetName("Inner");
  std::vector<std::string> rows;
  for (const auto& row : session.tree())
    rows.push_back(std::to_string(row.depth) + " " + row.name + " " + row.class_name);
  EXPECT_EQ(rows, (std::vector<std::string>{"0 Codes TDataModule", "1 Kestrane1 TKestrane", "2 Inner TKestrane",
                                            "1 Kestrane2 TKestrane"}));
  // A name is unique in the whole form, not only among its owner's components.
  EXPECT_THROW(session.set(*inner, "Name", "Kestrane2"), DesignerError);
  // set() does not throw when the component itself ignores a value. It returns a note saying so,
  // and nullopt when the component ends up with the value asked for.
  EXPECT_EQ(session.set(*inner, "Key", "-5"), "TKestrane ignores Key -5: keys are 0 or more; nothing changed");
  EXPECT_EQ(session.set(*inner, "Key", "5"), std::nullopt);
  EXPECT_EQ(session.set(*inner, "Key", "5"), std::nullopt);  // the value it has: not ignored
  // Two levels down, the component is indented by four spaces, inside its owner's lines.
  EXPECT_NE(session.text().find("\r\n    object Inner: TKestrane\r\n      Code"), std::string::npos) << session.text();
}

}  // namespace
