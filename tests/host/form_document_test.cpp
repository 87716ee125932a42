// Saves of text forms change only what was edited: each fixture is a style
// that real files have, edited by a script, and the save's difference from
// the file is exactly the lines the edit changed.
#include "host/form_document.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "designer/register.hpp"
#include "host/designer_session.hpp"
#include "platform/classes/forms.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "tests/shared_samples.hpp"
#include "tests/tools/run_program.hpp"

namespace {

using kestrane::tools::DesignerSession;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The lines that differ, in order: "-" a line of before that is gone, "+" a
// line of after that is new (a longest common run of lines kept).
std::string line_diff(const std::string& before, const std::string& after) {
  const std::vector<std::string> a = lines_of(before);
  const std::vector<std::string> b = lines_of(after);
  std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::string diff;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      ++i;
      ++j;
    } else if (j < b.size() && (i == a.size() || common[i][j + 1] > common[i + 1][j])) {
      diff += "+" + b[j++] + "\n";
    } else {
      diff += "-" + a[i++] + "\n";
    }
  }
  return diff;
}

class FormDocumentSaves : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
    const vcl::TRegistrationScope scope(8);
    kestrane::Register();
  }
  static void TearDownTestSuite() { vcl::FreeRegistrationGroup(8); }

  std::string copy(const std::string& from, const std::string& name) {
    std::string target =
        test_support::scratch_dir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
    std::filesystem::copy_file(from, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return target;
  }
};

// Runs an edit script on the session, a command a line:
//   drop CLASS LEFT TOP | set NAME PROPERTY VALUE | delete NAME | delete @ROW
//   | move NAME LEFT TOP
void run_script(DesignerSession& session, const std::string& script) {
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string command;
    std::string name;
    words >> command >> name;
    const auto component = [&]() -> vcl::TComponent& {
      if (name.starts_with("@")) return session.tree_component(std::stoul(name.substr(1)));
      return session.find(name);
    };
    if (command == "drop") {
      int left = 0;
      int top = 0;
      words >> left >> top;
      session.drop(name, kestrane::tools::DesignPosition{left, top});
    } else if (command == "set") {
      std::string property;
      std::string value;
      words >> property;
      std::getline(words >> std::ws, value);
      session.set(component(), property, value);
    } else if (command == "delete") {
      session.remove(component());
    } else if (command == "move") {
      int left = 0;
      int top = 0;
      words >> left >> top;
      session.move(component(), {left, top});
    } else {
      FAIL() << "unknown command " << line;
    }
  }
}

struct ScriptCase {
  const char* fixture;
  const char* script;
  const char* diff;  // of the saved file from the fixture
};

const ScriptCase script_cases[] = {
    // Floats with 18 decimals stay as written, on the edited component too;
    // a float it writes anew is written so.
    {"floats18.dfm", "set Codes Key 42\nset Codes Date 45351.5",
     "-    Code = '184101'\n+    Code = '816713'\n-    Date = 40858.000000000000000000\n-    Key = 7\n"
     "+    Date = 45351.500000000000000000\n+    Key = 42\n"},
    // #n codes stay codes: the file stays ASCII.
    {"hash_codes.dfm", "drop TKestrane 100 50",
     "+  object Kestrane1: TKestrane\n+    Code = '1710996161'\n+    CodeLength = 10\n+    Date = 35796.0\n"
     "+    Key = 1795203846\n+    Left = 100\n+    Top = 50\n+  end\n"},
    // Raw 8-bit text stays raw.
    {"raw_8bit.dfm", "set Codes CodeLength 4", "-    Code = '9115110121'\n+    Code = '9115'\n+    CodeLength = 4\n"},
    // A d-suffixed date the component holds as it reads stays as written.
    {"date_suffix.dfm", "set Codes Key 42", "-    Code = '4411'\n+    Code = '1412'\n-    Key = 5\n+    Key = 42\n"},
    // A new date for a d-suffixed one is written with the suffix.
    {"date_suffix.dfm", "set Codes Key 42\nset Codes Date 44846.5",
     "-    Code = '4411'\n+    Code = '1451'\n-    Date = 44845d\n-    Key = 5\n+    Date = 44846.5d\n+    Key = 42\n"},
    // Spacing of the lines not edited stays; an edited line keeps its indentation.
    {"odd_spacing.dfm", "set Codes Key 99",
     "-      Code   =   '31127'\n+      Code = '99311'\n-      Key = 3\n+      Key = 99\n"},
    // New lines take the file's CRLF.
    {"crlf.dfm", "drop TKestrane 64 16",
     "+  object Kestrane1: TKestrane\n+    Code = '1710996161'\n+    CodeLength = 10\n+    Date = 35796.0\n"
     "+    Key = 1795203846\n+    Left = 64\n+    Top = 16\n+  end\n"},
    // Continued strings and lists of a stand-in stay; a deleted component's
    // lines go; a rename changes the header line only.
    {"continued.dfm", "delete Memo1\nset Codes Name KeyCodes",
     "-  object Memo1: TMemo\n-    Lines.Strings = (\n-      'first line'\n-      'second line')\n-    Hint = \n"
     "-      'a long hint that goes on and on and on and on and on and on and ' +\n-      'on'\n-  end\n"
     "-  object Codes: TKestrane\n+  object KeyCodes: TKestrane\n"},
    // Collections stay, around a deleted component.
    {"collections.dfm", "delete Codes",
     "-  object Codes: TKestrane\n-    Code = '9115110121'\n-    Key = 42\n-  end\n"},
    // Nested stand-ins: deleting one of two unnamed siblings of one class
    // takes that one's lines, not the other's; a known component among them
    // is edited in place.
    {"nested_stand_ins.dfm", "delete @3\ndelete Edit1\nset Codes Key 1",
     "-      Caption = 'same'\n-    end\n-    object TLabel\n-      Code = '9115110121'\n-      Key = 42\n"
     "+      Code = '5941811215'\n+      Key = 1\n-    object Edit1: TEdit\n-      Text = 'x'\n-    end\n"},
    // Known components whose loaded values differ from the file's: a stale
    // Code rewritten, a missing Code added, at those lines only; Date = 35796
    // is the value the component holds, and stays.
    // A property recorded more than once, in any case: the last counts when
    // read, and only its line is the property's.
    {"repeated.dfm", "set Codes Key 42",
     "-    Code = '1912104463'\n+    Code = '9115110121'\n-    KEY = 7\n+    Key = 42\n"},
    // A value the file records at its default (Tag = 0), which the writer
    // leaves out: kept while nothing edits it, and where an edit is undone
    // by another; one an edit takes to its default goes.
    {"explicit_defaults.dfm", "set Zero Tag 5\nset Zero Tag 0\nset Three Tag 0", "-    Tag = 3\n"},
    {"explicit_defaults.dfm", "set Zero Tag 5\nset Three Key 7",
     "-    Tag = 0\n+    Tag = 5\n-    Code = '9115110121'\n-    Key = 42\n+    Code = '1912104463'\n+    Key = 7\n"},
    {"stale_values.dfm", "set Fresh Key 1\nmove Fresh 30 40",
     "-    Code = '9115110121'\n+    Code = '5941811215'\n-    Key = 42\n+    Key = 1\n+    Left = 30\n+    Top = 40\n"
     "-    Code = '123'\n+    Code = '5941811215'\n+    Code = '9931175758'\n"},
};

TEST_F(FormDocumentSaves, EditScriptsChangeOnlyTheirLines) {
  for (const ScriptCase& c : script_cases) {
    SCOPED_TRACE(c.fixture);
    const std::string original = slurp(std::string(KESTRANE_TEST_DATA_DIR) + "/" + c.fixture);
    const std::string file = copy(std::string(KESTRANE_TEST_DATA_DIR) + "/" + c.fixture, c.fixture);
    {
      auto session = DesignerSession::open(file);
      run_script(session, c.script);
      EXPECT_EQ(session.text(), [&] {
        session.save();
        return slurp(file);
      }()) << "the text shown is the text saved";
    }
    const std::string saved = slurp(file);
    EXPECT_EQ(line_diff(original, saved), c.diff);
    // Every line ends as the file's do.
    const bool crlf = original.find("\r\n") != std::string::npos;
    std::size_t lone_lf = 0;
    for (std::size_t i = 0; i < saved.size(); ++i) lone_lf += saved[i] == '\n' && (i == 0 || saved[i - 1] != '\r');
    EXPECT_EQ(lone_lf == 0, crlf);
    // The save reads back, and a second edit of what was saved changes only its own lines.
    auto again = DesignerSession::open(file);
    again.drop("TKestrane", kestrane::tools::DesignPosition{200, 200});
    again.save();
    const std::string diff = line_diff(saved, slurp(file));
    EXPECT_EQ(diff.find('-'), std::string::npos) << diff;
  }
}

// Every form of the shared fixtures, text and binary: a TKestrane dropped,
// its Key and CodeLength set and then deleted, each saved, gives the
// original bytes back (but for a known component whose loaded values differ
// from the file's: those lines only).
TEST_F(FormDocumentSaves, DropSetDeleteGivesEveryFixtureBack) {
  const std::string forms = std::string(KESTRANE_FIXTURES_DIR) + "/forms";
  std::vector<std::filesystem::path> files;
  for (const auto& folder : {forms, forms + "/real"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  ASSERT_GE(files.size(), 16u);
  // datamodule: Kestrane1 records no Code, Kestrane2 one that is not its own:
  // those properties only, in either form.
  const std::string datamodule_diff = "+    Code = '7121112121'\n-    Code = '9999999999'\n+    Code = '161'\n";
  for (const auto& source : files) {
    SCOPED_TRACE(source.string());
    const std::string original = slurp(source.string());
    const std::string file = copy(source.string(), source.filename().string());
    std::string name;
    {
      auto session = DesignerSession::open(file);
      name = session.drop("TKestrane").Name();
      session.save();
    }
    {
      auto session = DesignerSession::open(file);
      session.set(session.find(name), "Key", "42");
      session.set(session.find(name), "CodeLength", "6");
      session.save();
    }
    {
      auto session = DesignerSession::open(file);
      session.remove(session.find(name));
      session.save();
    }
    const std::string saved = slurp(file);
    if (source.stem() == "datamodule") {
      // Told apart as text, whichever form the file is in.
      const auto as_text = [](const std::string& form) {
        std::string text;
        vcl::StringSink out(text);
        vcl::form::write_form_as_text(form, out);
        return text;
      };
      EXPECT_EQ(line_diff(as_text(original), as_text(saved)), datamodule_diff);
    } else {
      EXPECT_TRUE(saved == original) << line_diff(original, saved);
    }
  }
}

// A binary form is saved through the document as a text form is: each
// script's save of the binary form of a fixture is, byte for byte, the
// binary form of that script's save of the text (its properties in the
// file's order, a stand-in's bytes as they were, a renamed header, a deleted
// component's bytes gone, a new one at its place).
TEST_F(FormDocumentSaves, BinaryFormsSaveTheBytesOfTheTextsSave) {
  for (const ScriptCase& c : script_cases) {
    SCOPED_TRACE(c.fixture);
    const std::string text_file = copy(std::string(KESTRANE_TEST_DATA_DIR) + "/" + c.fixture, c.fixture);
    const std::string binary = vcl::form::form_text_to_binary(slurp(text_file));
    const std::string binary_file = text_file + ".bin";
    std::ofstream(binary_file, std::ios::binary) << binary;
    for (const std::string& file : {text_file, binary_file}) {
      auto session = DesignerSession::open(file);
      run_script(session, c.script);
      session.save();
    }
    const std::string saved = slurp(binary_file);
    EXPECT_TRUE(saved == vcl::form::form_text_to_binary(slurp(text_file)))
        << line_diff(vcl::form::form_binary_to_text(vcl::form::form_text_to_binary(slurp(text_file))),
                     vcl::form::form_binary_to_text(saved));
  }
}

// Opening a form and saving it with no edit gives its bytes back, for every
// binary form of the shared fixtures (but datamodule's stale and missing
// Codes, which are written anew in place), and for the binary forms of this
// suite's fixtures.
TEST_F(FormDocumentSaves, BinaryFormsSavedUneditedKeepTheirBytes) {
  const std::string forms = std::string(KESTRANE_FIXTURES_DIR) + "/forms";
  std::vector<std::pair<std::string, std::string>> cases;  // name, bytes
  for (const auto& folder : {forms, forms + "/real"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".bin")
        cases.emplace_back(entry.path().filename().string(), slurp(entry.path().string()));
    }
  }
  for (const ScriptCase& c : script_cases) {
    cases.emplace_back(std::string(c.fixture) + ".bin",
                       vcl::form::form_text_to_binary(slurp(std::string(KESTRANE_TEST_DATA_DIR) + "/" + c.fixture)));
  }
  ASSERT_GE(cases.size(), 18u);
  for (const auto& [name, original] : cases) {
    SCOPED_TRACE(name);
    const std::string file = test_support::scratch_dir() + "unedited-" + name;
    std::ofstream(file, std::ios::binary) << original;
    {
      auto session = DesignerSession::open(file);
      session.save_as(file, vcl::TFormFormat::Binary);  // written whatever was edited
    }
    const std::string saved = slurp(file);
    // Known components whose Codes the file records stale or not at all.
    const std::map<std::string, std::string> stale = {
        {"datamodule.bin", "+    Code = '7121112121'\n-    Code = '9999999999'\n+    Code = '161'\n"},
        {"stale_values.dfm.bin", "-    Code = '123'\n+    Code = '5941811215'\n+    Code = '9931175758'\n"},
    };
    if (const auto found = stale.find(name); found != stale.end()) {
      EXPECT_EQ(line_diff(vcl::form::form_binary_to_text(original), vcl::form::form_binary_to_text(saved)),
                found->second);
      if (name == "datamodule.bin") {
        EXPECT_EQ(saved.size(), 184u);  // 174 and the two Codes' bytes
      }
    } else {
      EXPECT_TRUE(saved == original) << line_diff(vcl::form::form_binary_to_text(original),
                                                  vcl::form::form_binary_to_text(saved));
    }
  }
}

// What another tool writes into a binary form and the component's writer
// would not (an integer in a wider type than it needs, a date value for a
// float property, a child position) stays as it is where it was not edited;
// what is edited or new is written in place as the binary writer writes it.
TEST_F(FormDocumentSaves, BinaryBytesOfOtherWritersStayWhereNotEdited) {
  using vcl::form::Value;
  using vcl::form::ValueType;
  using Properties = std::vector<std::pair<std::string, Value>>;
  // A form of a stand-in with a child position (unless left out) and a
  // TKestrane of these properties.
  const auto form = [](const Properties& properties, bool label = true, const char* component = "Codes") {
    std::string out;
    vcl::StringSink out_sink(out);
    vcl::form::BinaryFormWriter writer(out_sink);
    writer.begin_component({0, std::nullopt, "TForm1", "Form1"}, {});
    writer.end_properties({});
    if (label) {
      writer.begin_component({vcl::form::ffChildPos, Value::make_integer(ValueType::vaInt16, 1), "TLabel", "Label1"},
                             {});
      writer.property("Caption", {});
      writer.scalar(Value::make_string("x"), {});
      writer.end_properties({});
      writer.end_component({});
    }
    writer.begin_component({0, std::nullopt, "TKestrane", component}, {});
    for (const auto& [name, value] : properties) {
      writer.property(name, {});
      writer.scalar(value, {});
    }
    writer.end_properties({});
    writer.end_component({});
    writer.end_component({});
    return out;
  };
  const std::pair<std::string, Value> key5{"Key", Value::make_integer(ValueType::vaInt32, 5)};  // int8 would hold it
  const std::pair<std::string, Value> date{"Date", Value::make_date(44845.0)};
  const std::pair<std::string, Value> length{"CodeLength", Value::make_integer(ValueType::vaInt16, 4)};
  const std::string original = form({key5, date, {"Code", Value::make_string("4411")}, length});
  const struct {
    const char* script;
    std::string expected;
  } cases[] = {
      // Left and Top go after Key, the last property before them in the writer's order.
      {"move Codes 30 40", form({key5,
                                 {"Left", Value::make_integer(30)},
                                 {"Top", Value::make_integer(40)},
                                 date,
                                 {"Code", Value::make_string("4411")},
                                 length})},
      {"set Codes Key 42",
       form({{"Key", Value::make_integer(42)}, date, {"Code", Value::make_string("1412")}, length})},
      {"set Codes Name KeyCodes\ndelete Label1",
       form({key5, date, {"Code", Value::make_string("4411")}, length}, false, "KeyCodes")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string file = test_support::scratch_dir() + "other-writer.bin";
    std::ofstream(file, std::ios::binary) << original;
    {
      auto session = DesignerSession::open(file);
      run_script(session, c.script);
      session.save();
    }
    const std::string saved = slurp(file);
    EXPECT_TRUE(saved == c.expected) << line_diff(vcl::form::form_binary_to_text(c.expected),
                                                  vcl::form::form_binary_to_text(saved));
  }
}

}  // namespace

namespace {

// Every kind of edit, undone back to the form as opened, gives the opened
// text again; redone, the edited text.
TEST_F(FormDocumentSaves, UndoingEveryEditGivesTheOpenedTextBack) {
  const char* script =
      "drop TKestrane 100 50\nset Kestrane1 Key 7\nmove Kestrane1 60 70\nset Kestrane1 Name Renamed\n"
      "delete Codes\n";
  const char* fixtures[] = {"floats18.dfm",    "hash_codes.dfm", "raw_8bit.dfm",         "date_suffix.dfm",
                            "odd_spacing.dfm", "continued.dfm",  "nested_stand_ins.dfm", "collections.dfm"};
  for (const char* fixture : fixtures) {
    SCOPED_TRACE(fixture);
    const std::string original = slurp(std::string(KESTRANE_TEST_DATA_DIR) + "/" + fixture);
    auto session = DesignerSession::open(copy(std::string(KESTRANE_TEST_DATA_DIR) + "/" + fixture, fixture));
    run_script(session, script);
    const auto pasted = session.paste(session.component_text(session.find("Renamed")) + "object Extra: TLabel\n" +
                                      "  Caption = 'pasted'\nend\n");
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(pasted[0]->Name(), "Renamed1");  // the name taken, made free as the IDE does
    EXPECT_EQ(pasted[1]->Name(), "Extra");
    const std::string edited = session.text();
    EXPECT_TRUE(session.modified());
    int undone = 0;
    while (session.can_undo()) {
      session.undo();
      ++undone;
    }
    EXPECT_EQ(undone, 6);
    EXPECT_FALSE(session.modified());
    EXPECT_TRUE(session.text() == original) << line_diff(original, session.text());
    while (session.can_redo()) session.redo();
    EXPECT_EQ(session.text(), edited);
    EXPECT_THROW(session.redo(), kestrane::tools::DesignerError);
  }
}

TEST_F(FormDocumentSaves, UndoLabelsAndANewEditForgetsWhatWasUndone) {
  auto session =
      DesignerSession::open(copy(std::string(KESTRANE_TEST_DATA_DIR) + "/stale_values.dfm", "stale_values.dfm"));
  const std::string opened = session.text();
  EXPECT_FALSE(session.can_undo());
  EXPECT_THROW(session.undo(), kestrane::tools::DesignerError);
  session.set(session.find("Fresh"), "Key", "5");
  EXPECT_EQ(session.undo_label(), "Set Fresh.Key");
  EXPECT_EQ(session.undo(), &session.find("Fresh"));
  EXPECT_EQ(session.redo_label(), "Set Fresh.Key");
  session.drop("TKestrane", kestrane::tools::DesignPosition{10, 10});
  EXPECT_FALSE(session.can_redo());
  EXPECT_EQ(session.undo_label(), "Drop Kestrane1");
  EXPECT_EQ(session.undo(), nullptr);
  EXPECT_EQ(session.text(), opened);
  EXPECT_THROW(session.find("Kestrane1"), kestrane::tools::DesignerError);
  {
    // A component without a name is labelled by its class.
    auto nested = DesignerSession::open(
        copy(std::string(KESTRANE_TEST_DATA_DIR) + "/nested_stand_ins.dfm", "nested_stand_ins.dfm"));
    vcl::TComponent& unnamed = nested.tree_component(3);
    ASSERT_TRUE(unnamed.Name().empty());
    nested.remove(unnamed);
    EXPECT_EQ(nested.undo_label(), "Delete TLabel");
  }
  // A paste that does not read adds nothing, and says which line.
  try {
    session.paste("object A: TKestrane\n  Key = \nend\n");
    ADD_FAILURE() << "read";
  } catch (const kestrane::tools::DesignerError& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
  }
  EXPECT_EQ(session.text(), opened);
}

}  // namespace

namespace {

// A dropped component takes the first number no component of the form has,
// those kept as bytes below stand-ins included, found in one pass over the
// names (a form may hold hundreds of thousands: bench/designer_drop_bench).
TEST_F(FormDocumentSaves, DropTakesTheFirstFreeNumberOfTheWholeForm) {
  const std::string file = test_support::scratch_dir() + "drop-first-free.dfm";
  std::ofstream(file, std::ios::binary) << "object Form1: TForm1\n"
                                           "  object Kestrane1: TKestrane\n  end\n"
                                           "  object Panel1: TPanel\n"
                                           "    object Kestrane2: TLabel\n    end\n"
                                           "  end\n"
                                           "  object Kestrane02: TLabel\n  end\n"
                                           "  object Kestrane4: TKestrane\n  end\n"
                                           "end\n";
  auto session = DesignerSession::open(file);
  EXPECT_EQ(session.drop("TKestrane").Name(), "Kestrane3");
  EXPECT_EQ(session.drop("TKestrane").Name(), "Kestrane5");
  session.remove(session.find("Kestrane1"));
  EXPECT_EQ(session.drop("TKestrane").Name(), "Kestrane1");
}

// A stand-in whose recorded name a sibling before it has stays unnamed in
// the tree but is written under that name: the name stays taken, so that
// neither a drop nor a rename makes a form that cannot be read again.
TEST_F(FormDocumentSaves, AStandInsRecordedNameStaysTaken) {
  const std::string file = test_support::scratch_dir() + "recorded-name-taken.dfm";
  std::ofstream(file, std::ios::binary) << "object Form1: TForm1\n"
                                           "  object Kestrane1: TKestrane\n  end\n"
                                           "  object Kestrane1: TLabel\n  end\n"
                                           "end\n";
  {
    auto session = DesignerSession::open(file);
    session.set(session.find("Kestrane1"), "Name", "Codes");
    EXPECT_EQ(session.drop("TKestrane").Name(), "Kestrane2");
    EXPECT_THROW(session.set(session.find("Codes"), "Name", "Kestrane1"), kestrane::tools::DesignerError);
    session.save();
  }
  EXPECT_NO_THROW(DesignerSession::open(file));
}

}  // namespace

namespace {

// Pasting a stand-in and what it owns where their names are taken: each
// takes a free name, and is written under it, so that the form reads back.
TEST_F(FormDocumentSaves, PastedStandInsAreWrittenUnderTheirFreeNames) {
  const std::string file = copy(std::string(KESTRANE_TEST_DATA_DIR) + "/nested_stand_ins.dfm", "nested_stand_ins.dfm");
  {
    auto session = DesignerSession::open(file);
    const auto pasted = session.paste(session.component_text(session.find("Panel2")));
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0]->Name(), "Panel3");
    const std::string text = session.text();
    EXPECT_NE(text.find("  object Panel3: TPanel\r\n    object Edit2: TEdit\r\n"), std::string::npos) << text;
    session.save();
  }
  auto again = DesignerSession::open(file);
  EXPECT_EQ(again.find("Edit2").Owner()->Name(), "Panel3");
}

}  // namespace

namespace {

// A set that changes a value its row does not show differently (a date of
// more digits than the row's, set to 0) is an edit: undone, the value comes
// back to its bits, and the form is modified until then.
TEST_F(FormDocumentSaves, AnEditTheRowDoesNotShowIsUndoneToTheBits) {
  const std::string file = test_support::scratch_dir() + "invisible-edit.dfm";
  std::ofstream(file, std::ios::binary) << "object Form1: TForm1\n"
                                           "  object Codes: TKestrane\n"
                                           "    Date = -1.8E-21\n"
                                           "  end\n"
                                           "end\n";
  auto session = DesignerSession::open(file);
  const std::string opened = session.text();
  session.set(session.find("Codes"), "Date", "0");
  EXPECT_TRUE(session.modified());
  ASSERT_TRUE(session.can_undo());
  session.undo();
  EXPECT_FALSE(session.modified());
  EXPECT_EQ(session.text(), opened);
}

}  // namespace

namespace {

// Layouts of hand-edited files: several components and properties on one
// line, trailing blanks and blank lines, tabs, a value on the line after its
// name, a string continued at odd indentations, a header over two lines.
// Each goes through the document: an edit changes its own tokens (with the
// line break before a deleted component's), and the rest stays as written.
TEST_F(FormDocumentSaves, OddTextLayoutsChangeOnlyWhatWasEdited) {
  const struct {
    const char* what;
    const char* form;
    const char* script;
    const char* saved;
  } cases[] = {
      {"one line",
       "object Form1: TForm1 object Codes: TKestrane Key = 5 CodeLength = 4 end object Label1: TLabel "
       "Caption = 'x' end end\n",
       "set Codes Key 42",
       // The Code it did not record, and which is not a new one's, goes
       // before the first property, on its line.
       "object Form1: TForm1 object Codes: TKestrane Code = '9115' Key = 42 CodeLength = 4 end object Label1: TLabel "
       "Caption = 'x' end end\n"},
      {"one line, deleted",
       "object Form1: TForm1 object Codes: TKestrane Code = '3611' Key = 5 CodeLength = 4 end "
       "object Label1: TLabel Caption = 'x' end end\n",
       "delete Label1", "object Form1: TForm1 object Codes: TKestrane Code = '3611' Key = 5 CodeLength = 4 end end\n"},
      {"blanks",
       "object Form1: TForm1\n  object Codes: TKestrane   \n    Code = '4411'   \n    CodeLength = 4\t\n\n    Key =\n"
       "      5\n  end\n\n\n  object Label1: TLabel\n  end\nend\n",
       "set Codes Key 42",
       "object Form1: TForm1\n  object Codes: TKestrane   \n    Code = '9115'   \n    CodeLength = 4\t\n\n    Key = "
       "42\n"
       "  end\n\n\n  object Label1: TLabel\n  end\nend\n"},
      {"blanks, dropped and deleted",
       "object Form1: TForm1\n  object Codes: TKestrane\n    Code = '3611'\n    CodeLength = 4\n    Key = 5\n  "
       "end\n\n\n"
       "  object Label1: TLabel\n  end\nend\n",
       "delete Label1\ndrop TKestrane 8 16",
       "object Form1: TForm1\n  object Codes: TKestrane\n    Code = '3611'\n    CodeLength = 4\n    Key = 5\n  end\n"
       "  object Kestrane1: TKestrane\n    Code = '1710996161'\n    CodeLength = 10\n    Date = 35796.0\n"
       "    Key = 1795203846\n    Left = 8\n    Top = 16\n  end\nend\n"},
      {"tabs",
       "object Form1: TForm1\n\tobject Codes: TKestrane\n\t\tCode = '4411'\n\t\tCodeLength = 4\n\t\tKey = "
       "5\n\tend\nend\n",
       "set Codes Key 42\nmove Codes 1 2",
       "object Form1: TForm1\n\tobject Codes: TKestrane\n\t\tCode = '9115'\n\t\tCodeLength = 4\n\t\tKey = 42\n"
       "\t\tLeft = 1\n\t\tTop = 2\n\tend\nend\n"},
      {"continued strings",
       "object Form1: TForm1\n  object Memo1: TMemo\n    Hint = 'one ' +\n'two' +   \n        'three'\n  end\n"
       "  object Codes: TKestrane\n    Code =\n'12' +\n  '34'\n    CodeLength = 4\n    Key = 5 end\nend\n",
       "set Codes Key 42",
       "object Form1: TForm1\n  object Memo1: TMemo\n    Hint = 'one ' +\n'two' +   \n        'three'\n  end\n"
       "  object Codes: TKestrane\n    Code = '9115'\n    CodeLength = 4\n    Key = 42 end\nend\n"},
      // The last of a property recorded twice is the one that counts, and is edited; the one before stays.
      {"a property recorded twice",
       "object Form1: TForm1\n  object Codes: TKestrane\n    Key = 1\n    CodeLength = 4\n"
       "    Key = 5\n  end\nend\n",
       "set Codes Key 42",
       "object Form1: TForm1\n  object Codes: TKestrane\n    Code = '9115'\n    Key = 1\n    CodeLength = 4\n"
       "    Key = 42\n  end\nend\n"},
      {"a component after another's end on its line",
       "object Form1: TForm1\n  object Codes: TKestrane\n    Code = '3611'\n    CodeLength = 4\n    Key = 5\n  end  "
       "object Label1: TLabel\n  end\n  object Label2: TLabel end\nend\n",
       "delete Label1\ndelete Codes", "object Form1: TForm1\n  object Label2: TLabel end\nend\n"},
      // A value right before an `end`, with nothing between: what is new
      // goes between them without running into the `end`.
      {"a value right before its owner's end, dropped", "object Form1: TForm1\n  Caption = 'x'end\n",
       "drop TKestrane 8 16",
       "object Form1: TForm1\n  Caption = 'x'\n  object Kestrane1: TKestrane\n    Code = '1710996161'\n"
       "    CodeLength = 10\n    Date = 35796.0\n    Key = 1795203846\n    Left = 8\n    Top = 16\n  end\nend\n"},
      {"a value right before its component's end, properties added",
       "object Form1: TForm1\n  object Codes: TKestrane Code = '1710996161'end\nend\n", "set Codes Key 42",
       "object Form1: TForm1\n  object Codes: TKestrane Code = '9115110121' Key = 42 end\nend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = test_support::scratch_dir() + "odd-layout.dfm";
    std::ofstream(file, std::ios::binary) << c.form;
    {
      auto session = DesignerSession::open(file);
      run_script(session, c.script);
      session.save();
    }
    EXPECT_EQ(slurp(file), c.saved);
  }
}

// A new value of a float the file records in a notation of its own (a
// single, a currency, an integer, a shape with an exponent) is written in
// that notation where it holds the value exactly, in either form (the binary
// form's value types are the notations' own; it has no exponents).
TEST_F(FormDocumentSaves, NewValuesKeepTheNotationTheFileWritesThemIn) {
  // D as an older generation of the platform's tools wrote floats: 21
  // digits, a signed exponent of 4 digits; E as short as the value allows,
  // an unsigned exponent; F 10 digits, a small e, an exponent of 2 digits.
  const std::string form =
      "object Form1: TForm1\n  object A: TKestrane\n    Date = 35796s\n  end\n  object B: TKestrane\n"
      "    Date = 35796c\n  end\n  object C: TKestrane\n    Date = 35796\n  end\n  object D: TKestrane\n"
      "    Date = 3.57960000000000000000E+0004\n  end\n  object E: TKestrane\n    Date = 2.0E5\n  end\n"
      "  object F: TKestrane\n    Date = 3.579600000e+04\n  end\nend\n";
  // What the form becomes with those Dates and Codes.
  const auto saved = [](const std::array<const char*, 6>& dates, const std::array<const char*, 6>& codes) {
    std::string text = "object Form1: TForm1\n";
    for (std::size_t i = 0; i < dates.size(); ++i) {
      text += std::string("  object ") + static_cast<char>('A' + i) + ": TKestrane\n    Code = '" + codes[i] +
              "'\n    Date = " + dates[i] + "\n  end\n";
    }
    return text + "end\n";
  };
  const char* const code_35800_5 = "1762969161";
  const struct {
    const char* script;
    std::string saved;
    const char* form = nullptr;  // the form above unless given
  } cases[] = {
      {"set A Date 35800.5\nset B Date 35800.5\nset C Date 35800.5\nset D Date 35800.5\nset E Date 35800.5\n"
       "set F Date 35800.5",
       saved({"35800.5s", "35800.5c", "35800.5", "3.58005000000000000000E+0004", "3.58005E4", "3.580050000e+04"},
             {code_35800_5, code_35800_5, code_35800_5, code_35800_5, code_35800_5, code_35800_5})},
      {"set A Date -3.5\nset B Date -3.5\nset C Date -3\nset D Date -3.5\nset E Date 0.25\nset F Date 0.25",
       saved({"-3.5s", "-3.5c", "-3", "-3.50000000000000000000E+0000", "2.5E-1", "2.500000000e-01"},
             {"1108049119", "1108049119", "1108049119", "1108049119", "1552685951", "1552685951"})},
      // Where the notation does not hold the value, as the writer writes it:
      // 35800.1 takes 20 digits, which D's and E's shapes hold and F's not.
      {"set A Date 35800.1\nset B Date 35800.1\nset C Date 35801\nset D Date 35800.1\nset E Date 35800.1\n"
       "set F Date 35800.1",
       saved({"35800.099999999998545", "35800.1c", "35801", "3.58000999999999985450E+0004", "3.5800099999999998545E4",
              "35800.099999999998545"},
             {code_35800_5, code_35800_5, "1119062110", code_35800_5, code_35800_5, code_35800_5})},
      // In a file that writes 18 decimals, with 18 decimals.
      {"set F Date 35800.1",
       "object Form1: TForm1\n  Tag = 1.000000000000000000\n  object F: TKestrane\n    Code = '1762969161'\n"
       "    Date = 35800.099999999998545000\n  end\nend\n",
       "object Form1: TForm1\n  Tag = 1.000000000000000000\n  object F: TKestrane\n    Date = 3.579600000e+04\n"
       "  end\nend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    for (const bool binary : {false, true}) {
      const std::string file = test_support::scratch_dir() + (binary ? "notations.bin" : "notations.dfm");
      const std::string original = c.form != nullptr ? c.form : form;
      std::ofstream(file, std::ios::binary) << (binary ? vcl::form::form_text_to_binary(original) : original);
      {
        auto session = DesignerSession::open(file);
        run_script(session, c.script);
        session.save();
      }
      if (binary) {
        EXPECT_TRUE(slurp(file) == vcl::form::form_text_to_binary(c.saved))
            << line_diff(c.saved, vcl::form::form_binary_to_text(slurp(file)));
      } else {
        EXPECT_EQ(slurp(file), c.saved);
      }
    }
  }
}

// The shared fixtures' Dates recorded with an exponent: a new one is
// written in the recorded shape, on its line (with the Code it derives; and
// datamodule's missing Code of Kestrane1 added, as on every save).
TEST_F(FormDocumentSaves, DatesRecordedWithAnExponentKeepTheirShape) {
  const struct {
    const char* fixture;
    const char* script;
    const char* diff;
  } cases[] = {
      {"kestrane-default.txt", "set Kestrane1 Date 45000.5",
       "-  Code = '1710996161'\n+  Code = '1132904141'\n-  Date =  3.57960000000000000000E+0004\n"
       "+  Date = 4.50005000000000000000E+0004\n"},
      {"datamodule.txt", "set Kestrane2 Date 45000.5",
       "+    Code = '7121112121'\n-    Code = '9999999999'\n+    Code = '513'\n-    Date = 2.0E5\n+    Date = "
       "4.50005E4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string source = std::string(KESTRANE_FIXTURES_DIR) + "/forms/" + c.fixture;
    const std::string file = copy(source, c.fixture);
    {
      auto session = DesignerSession::open(file);
      run_script(session, c.script);
      session.save();
    }
    EXPECT_EQ(line_diff(slurp(source), slurp(file)), c.diff);
  }
}

// A header over two lines keeps its layout: a rename changes the name only.
TEST_F(FormDocumentSaves, AHeaderOverTwoLinesKeepsItsLayout) {
  const std::string file = test_support::scratch_dir() + "split-header.dfm";
  std::ofstream(file, std::ios::binary)
      << "object Form1: TForm1\n  object\nCodes: TKestrane\n    Code = '3611139811'\n    Key = 5\n  end\nend\n";
  {
    auto session = DesignerSession::open(file);
    session.set(session.find("Codes"), "Name", "Renamed");
    session.save();
  }
  EXPECT_EQ(slurp(file),
            "object Form1: TForm1\n  object\nRenamed: TKestrane\n    Code = '3611139811'\n    Key = 5\n  end\nend\n");
  auto again = DesignerSession::open(file);
  EXPECT_EQ(again.find("Renamed").ClassName(), "TKestrane");
}

}  // namespace

namespace {

// Pasted text with bytes from 128 up in its strings: a file that holds none
// gets them as #n codes (its text means the same under every code page), a
// file of raw 8-bit text gets them raw, as it writes them.
TEST_F(FormDocumentSaves, PastedEightBitTextIsWrittenAsTheFileWritesIt) {
  const struct {
    const char* fixture;
    const char* line;
  } cases[] = {
      {"hash_codes.dfm", "  object Label9: TLabel\r\n    Caption = 'Gr'#252#223'e '#39#246'!'\r\n  end\r\n"},
      {"raw_8bit.dfm",
       "  object Label9: TLabel\r\n    Caption = 'Gr\xfc\xdf"
       "e '#39'\xf6!'\r\n  end\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string file = copy(std::string(KESTRANE_TEST_DATA_DIR) + "/" + c.fixture, c.fixture);
    auto session = DesignerSession::open(file);
    session.paste(
        "object Label9: TLabel\n  Caption = 'Gr\xfc\xdf"
        "e ''\xf6!'\nend\n");
    session.save();
    const std::string saved = slurp(file);
    EXPECT_NE(saved.find(c.line), std::string::npos) << saved;
    // The same value either way.
    auto again = DesignerSession::open(file);
    EXPECT_EQ(again.inspect(again.find("Label9")).at(0).value,
              "'Gr\xfc\xdf"
              "e '#39'\xf6!'");
  }
}

}  // namespace

namespace {

// An edit of several components is one command: one undo takes all its
// steps back (the last first), one redo does them again in order, and
// undoing every command still gives the opened bytes.
TEST_F(FormDocumentSaves, AGroupOfEditsIsUndoneAndRedoneAsOne) {
  using kestrane::tools::DesignPosition;
  const char* fixtures[] = {"floats18.dfm", "hash_codes.dfm", "raw_8bit.dfm", "nested_stand_ins.dfm", "crlf.dfm"};
  for (const char* fixture : fixtures) {
    SCOPED_TRACE(fixture);
    const std::string original = slurp(std::string(KESTRANE_TEST_DATA_DIR) + "/" + fixture);
    auto session = DesignerSession::open(copy(std::string(KESTRANE_TEST_DATA_DIR) + "/" + fixture, fixture));
    for (int i = 0; i < 3; ++i) session.drop("TKestrane", DesignPosition{10 + 40 * i, 10});
    vcl::TComponent& first = session.find("Kestrane1");
    vcl::TComponent& second = session.find("Kestrane2");
    vcl::TComponent& third = session.find("Kestrane3");
    const std::string dropped = session.text();
    {
      auto group = session.group("Move 3 components");
      // The same component twice in one group: undone to where it was first.
      for (vcl::TComponent* c : {&first, &second, &third}) {
        session.move(*c, {session.position(*c).left + 5, 30});
      }
      session.move(first, {200, 200});
    }
    const std::string moved = session.text();
    {
      auto group = session.group("Delete 2 components");
      session.remove(third);
      {
        auto inner = session.group("nested: counts as the outer group");
        session.set(first, "Key", "9");
        session.remove(second);
      }
      EXPECT_THROW(session.undo(), kestrane::tools::DesignerError);  // the group is still open
    }
    const std::string deleted = session.text();
    EXPECT_EQ(session.undo_label(), "Delete 2 components");
    EXPECT_EQ(session.undo(), &third);  // the group's first edit: put back, to select
    EXPECT_EQ(session.text(), moved);
    EXPECT_EQ(session.undo_label(), "Move 3 components");
    EXPECT_EQ(session.undo(), &first);
    EXPECT_EQ(session.text(), dropped);
    EXPECT_EQ(session.position(first), (DesignPosition{10, 10}));
    EXPECT_EQ(session.redo_label(), "Move 3 components");
    EXPECT_EQ(session.redo(), &first);
    EXPECT_EQ(session.text(), moved);
    EXPECT_EQ(session.redo(), nullptr);  // the first edit was a delete
    EXPECT_EQ(session.text(), deleted);
    int undone = 0;
    while (session.can_undo()) {
      session.undo();
      ++undone;
    }
    EXPECT_EQ(undone, 5);  // three drops, two groups
    EXPECT_FALSE(session.modified());
    EXPECT_TRUE(session.text() == original) << line_diff(original, session.text());
    while (session.can_redo()) session.redo();
    EXPECT_EQ(session.text(), deleted);
  }
}

TEST_F(FormDocumentSaves, GroupsOfOneOrNoneAndGroupsCutShortByAFault) {
  using kestrane::tools::DesignPosition;
  auto session = DesignerSession::open(copy(std::string(KESTRANE_TEST_DATA_DIR) + "/floats18.dfm", "floats18.dfm"));
  vcl::TComponent& dropped = session.drop("TKestrane", DesignPosition{10, 10});
  session.undo();
  // An empty group records nothing, and leaves what can be done again.
  { auto group = session.group("Move 0 components"); }
  EXPECT_FALSE(session.can_undo());
  EXPECT_EQ(session.redo_label(), "Drop Kestrane1");
  session.redo();
  // A group of one edit is that edit, under its own label.
  {
    auto group = session.group("Move 1 components");
    session.move(dropped, {50, 60});
  }
  EXPECT_EQ(session.undo_label(), "Move Kestrane1");
  // A fault part way: the edits made before it are kept, as one command.
  try {
    auto group = session.group("Delete 2 components");
    session.set(dropped, "Key", "12");
    session.move(dropped, {70, 80});
    session.remove(session.root());  // refused
    ADD_FAILURE() << "the root was removed";
  } catch (const kestrane::tools::DesignerError&) {
  }
  EXPECT_EQ(session.undo_label(), "Delete 2 components");
  session.save();
  EXPECT_FALSE(session.modified());
  session.undo();
  EXPECT_TRUE(session.modified());
  EXPECT_EQ(session.position(dropped), (DesignPosition{50, 60}));
  session.redo();
  EXPECT_FALSE(session.modified());  // back at the saved state
}

}  // namespace

namespace {

// The text a save wrote is the document from then on: an edit after the save
// (a delete, the undo of a drop made before it) changes only its own lines
// when saved again, however long after the save the text is next read.
TEST_F(FormDocumentSaves, EditsAfterASaveChangeOnlyTheirLines) {
  const struct {
    const char* what;
    std::function<void(DesignerSession&)> edit;
    const char* diff;
  } cases[] = {
      {"delete", [](DesignerSession& s) { s.remove(s.find("Spin1")); },
       "-  object Spin1: TSpinEditEx\n-    Value = 40858.000000000000000000\n"
       "-    Increment = 0.500000000000000000\n-  end\n"},
      {"undo of a drop", [](DesignerSession& s) { s.undo(); }, nullptr},  // the opened bytes
      {"move",
       [](DesignerSession& s) {
         s.move(s.find("Kestrane1"), {20, 10});
       },
       "-    Left = 10\n+    Left = 20\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = copy(std::string(KESTRANE_TEST_DATA_DIR) + "/floats18.dfm", "floats18.dfm");
    const std::string original = slurp(file);
    auto session = DesignerSession::open(file);
    session.drop("TKestrane", kestrane::tools::DesignPosition{10, 10});
    session.save();
    const std::string saved = slurp(file);
    c.edit(session);
    session.save();
    if (c.diff != nullptr) {
      EXPECT_EQ(line_diff(saved, slurp(file)), c.diff);
    } else {
      EXPECT_TRUE(slurp(file) == original) << line_diff(original, slurp(file));
    }
  }
}

}  // namespace
