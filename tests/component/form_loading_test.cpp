// TKestrane through the component reader and writer, with the shared fixtures.
#include <gtest/gtest.h>

#include "tests/shared_samples.hpp"

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "component/kestrane.hpp"
#include "platform/classes/forms.hpp"
#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "tests/memory/stand_in_forms.hpp"
#include "tests/recording_sink.hpp"

namespace {

using kestrane::TKestrane;
using vcl::ReadComponentForm;
using vcl::TUnknownClassPolicy;

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string fixture(const std::string& name) {
  return read_whole(std::string(KESTRANE_FIXTURES_DIR) + "/forms/" + name);
}
// Forms made for these tests, shaped as the platform's IDE saves them.
std::string test_form(const std::string& name) { return read_whole(std::string(KESTRANE_TEST_DATA_DIR) + "/" + name); }

class FormLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vcl::RegisterClass(&TKestrane::ClassInfo);
    vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
  }
  static void TearDownTestSuite() { vcl::UnRegisterClass(&vcl::TDataModule::ClassInfo); }

  // The message of the read error that loading text raises.
  static std::string read_error(const std::string& text,
                                TUnknownClassPolicy unknown_classes = TUnknownClassPolicy::Refuse) {
    try {
      ReadComponentForm(text, unknown_classes);
    } catch (const vcl::form::EReadError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(FormLoading, DefaultFixtureInBothFormsGivesTheDerivedCode) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  for (const char* name : {"kestrane-default.bin", "kestrane-default.txt"}) {
    auto root = ReadComponentForm(fixture(name));
    auto* k = dynamic_cast<TKestrane*>(root.get());
    ASSERT_NE(k, nullptr) << name;
    EXPECT_EQ(k->Name(), "Kestrane1");
    EXPECT_EQ(k->Code(), "1710996161") << name;
  }
}

TEST_F(FormLoading, WriterProducesThePlatformsBytesForTheDefaults) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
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
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  for (const char* name : {"datamodule.bin", "datamodule.txt"}) {
    EXPECT_NE(read_error(fixture(name)).find("Class TCodesModule not found"), std::string::npos) << name;

    auto root = ReadComponentForm(fixture(name), TUnknownClassPolicy::RootAsContainer);
    auto* module = dynamic_cast<vcl::TUnknownComponent*>(root.get());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->RecordedClassName(), "TCodesModule");
    EXPECT_EQ(module->RecordedInteger("Tag"), 3);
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
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  auto root = ReadComponentForm(fixture("datamodule.txt"), TUnknownClassPolicy::RootAsContainer);
  auto* loaded = static_cast<TKestrane*>(root->FindComponent("Kestrane2"));
  TKestrane made(nullptr);
  made.SetKey(987654321);
  made.SetDate(2.0e5);
  made.SetCodeLength(3);
  EXPECT_EQ(loaded->Code(), made.Code());
}

TEST_F(FormLoading, WrittenTreeReadsBackTheSame) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  auto root = ReadComponentForm(fixture("datamodule.bin"), TUnknownClassPolicy::RootAsContainer);
  for (const auto format : {vcl::TFormFormat::Binary, vcl::TFormFormat::Text}) {
    const std::string written = vcl::WriteComponentForm(*root, format);
    auto again = ReadComponentForm(written, TUnknownClassPolicy::RootAsContainer);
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
  auto root = ReadComponentForm(text, TUnknownClassPolicy::RootAsContainer);
  EXPECT_EQ(static_cast<vcl::TUnknownComponent&>(*root).RecordedInteger("Tag"), 9);
  const std::string binary = vcl::WriteComponentForm(*root, vcl::TFormFormat::Binary);
  const std::string back = vcl::form::form_binary_to_text(binary, vcl::form::LineEnding::lf);
  // Every property of the stand-in where it was, Tag after the collection included.
  const std::string stand_in_part = text.substr(0, text.find("  object Kestrane1"));
  EXPECT_EQ(back.substr(0, stand_in_part.size()), stand_in_part);
}

TEST_F(FormLoading, ErrorsNameWhatAndWhere) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const TUnknownClassPolicy every = TUnknownClassPolicy::EveryAsContainer;
  const TUnknownClassPolicy refuse = TUnknownClassPolicy::Refuse;
  const struct {
    const char* text;
    TUnknownClassPolicy unknown_classes;
    const char* message;
  } cases[] = {
      {"object A: TFoo\nend\n", refuse, "line 1: Class TFoo not found"},
      {"object A: TKestrane\n  Key = 1\n  Foo = 2\nend\n", refuse, "line 3: Property Foo does not exist"},
      {"object A: TKestrane\n  Date = -700000.0\nend\n", refuse,
       "line 2: Error reading A.Date: '-' is not a valid integer value"},
      {"object A: TKestrane\n  Key = 'x'\nend\n", refuse,
       "line 2: Error reading A.Key: Invalid property value: vaString for a property of type Integer"},
      {"object A: TKestrane\n  Key = 4294967296\nend\n", refuse,
       "line 2: Error reading A.Key: Invalid property value: vaInt64 for a property of type Integer"},
      {"object A: TKestrane\n  Code = (\n    'x')\nend\n", refuse,
       "line 2: Error reading A.Code: Invalid property value: a list for a property of type string"},
      {"object R: TRoot\n  object B: TButton\n  end\nend\n", TUnknownClassPolicy::RootAsContainer,
       "line 2: Class TButton not found"},
      {"object R: TRoot\n  object A: TKestrane\n  end\n  object a: TKestrane\n  end\nend\n", every,
       "line 4: A component named a already exists"},
      {"object R: TRoot\n  object P: TPanel\n    object A: TKestrane\n      Date = -1e6\n    end\n  end\nend\n", every,
       "line 4: Error reading R.P.A.Date: '-' is not a valid integer value"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text, c.unknown_classes), c.message) << c.text;

  // Binary errors give the byte offset of the failing event.
  std::string binary = fixture("kestrane-default.bin");
  const auto at = binary.find("Key");
  binary.replace(at, 3, "Kez");
  EXPECT_EQ(read_error(binary), "byte " + std::to_string(at - 1) + ": Property Kez does not exist");
}

TEST_F(FormLoading, IdeDataModuleKeepsPositionsAndWindowAndWritesBackByteForByte) {
  for (const auto format : {vcl::TFormFormat::Text, vcl::TFormFormat::Binary}) {
    const std::string data = test_form(format == vcl::TFormFormat::Text ? "licensing.dfm" : "licensing.bin");
    auto root = ReadComponentForm(data);
    auto* module = dynamic_cast<vcl::TDataModule*>(root.get());
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->OldCreateOrder());
    EXPECT_EQ(module->DesignLeft(), 285);
    EXPECT_EQ(module->DesignTop(), 161);
    EXPECT_EQ(module->DesignHeight(), 300);
    EXPECT_EQ(module->DesignWidth(), 420);
    auto* code = dynamic_cast<TKestrane*>(module->FindComponent("DailyCode"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->DesignLeft(), 112);
    EXPECT_EQ(code->DesignTop(), 16);
    EXPECT_EQ(code->Code(), "7787692");
    EXPECT_EQ(vcl::WriteComponentForm(*root, format), data);
  }
}

TEST_F(FormLoading, DesignPositionsAreDefinedPropertiesOfEveryComponent) {
  // Read on any component (names case-insensitive), written after the
  // published properties, each only when not 0.
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"object K: TKestrane\n  top = 8\n  Key = 1\nend\n",
       "object K: TKestrane\n  Code = '5941811215'\n  CodeLength = 10\n  Date = 35796.0\n  Key = 1\n  Top = 8\nend\n"},
      {"object K: TKestrane\n  Left = -3\n  Top = 0\nend\n",
       "object K: TKestrane\n  Code = '1710996161'\n  CodeLength = 10\n  Date = 35796.0\n  Key = 1795203846\n"
       "  Left = -3\nend\n"},
      {"object M: TDataModule\n  Width = 9\n  Left = 1\nend\n",
       "object M: TDataModule\n  Left = 1\n  Width = 9\nend\n"},
      // OldCreateOrder is written when the file recorded it, whatever its value.
      {"object M: TDataModule\nend\n", "object M: TDataModule\nend\n"},
      {"object M: TDataModule\n  OldCreateOrder = true\nend\n",
       "object M: TDataModule\n  OldCreateOrder = True\nend\n"},
  };
  for (const auto& c : cases) {
    auto root = ReadComponentForm(c.text);
    EXPECT_EQ(vcl::WriteComponentForm(*root, vcl::TFormFormat::Text, vcl::form::LineEnding::lf), c.written) << c.text;
  }
  // Set in code.
  vcl::TDataModule module(nullptr);
  module.SetName("M");
  auto* k = new TKestrane(&module);
  k->SetName("K");
  k->SetDesignLeft(40);
  module.SetOldCreateOrder(false);
  const std::string text = vcl::WriteComponentForm(module, vcl::TFormFormat::Text, vcl::form::LineEnding::lf);
  EXPECT_NE(text.find("  OldCreateOrder = False\n  object K"), std::string::npos) << text;
  EXPECT_NE(text.find("  Key = 1795203846\n    Left = 40\n  end"), std::string::npos) << text;

  for (const auto& [text_in, message] : std::initializer_list<std::pair<const char*, const char*>>{
           {"object K: TKestrane\n  Left = 'x'\nend\n",
            "line 2: Error reading K.Left: Invalid property value: vaString for a property of type Integer"},
           {"object M: TDataModule\n  OldCreateOrder = 1\nend\n",
            "line 2: Error reading M.OldCreateOrder: Invalid property value: vaInt8 for a property of type Boolean"},
           {"object M: TDataModule\n  OldCreateOrder = Maybe\nend\n",
            "line 2: Error reading M.OldCreateOrder: Invalid property value: vaIdent for a property of type Boolean"},
           {"object K: TKestrane\n  Right = 1\nend\n", "line 2: Property Right does not exist"},
       }) {
    EXPECT_EQ(read_error(text_in), message) << text_in;
  }
}

TEST_F(FormLoading, NamesInsideCollectionItemsBelongToTheItems) {
  // An item named like a component, and one whose name is no identifier.
  const std::string text = test_form("named_items.dfm");
  auto root = ReadComponentForm(text, TUnknownClassPolicy::EveryAsContainer);
  ASSERT_EQ(root->ComponentCount(), 3);
  EXPECT_EQ(root->Components(0)->Name(), "Appointments");
  EXPECT_EQ(root->Components(1)->Name(), "ApptID");
  EXPECT_EQ(static_cast<TKestrane*>(root->FindComponent("Codes"))->Key(), 7);
  EXPECT_EQ(vcl::WriteComponentForm(*root, vcl::TFormFormat::Text, vcl::form::LineEnding::lf), text);
  const std::string binary = vcl::form::form_text_to_binary(text);
  EXPECT_EQ(vcl::WriteComponentForm(*ReadComponentForm(binary, TUnknownClassPolicy::EveryAsContainer),
                                    vcl::TFormFormat::Binary),
            binary);
}

TEST_F(FormLoading, StandInsReadWhateverTheConverterReads) {
  // Names taken twice, and one that is no identifier (binary forms hold any
  // bytes there): kept in the header, unnamed in the tree.
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter writer(binary_sink);
  const vcl::form::SourcePosition nowhere{};
  writer.begin_component({0, std::nullopt, "TRoot", "R"}, nowhere);
  writer.end_properties(nowhere);
  for (const char* name : {"B", "b", "CUSTOMER/COMPANY"}) {
    writer.begin_component({0, std::nullopt, "TButton", name}, nowhere);
    writer.end_properties(nowhere);
    writer.end_component(nowhere);
  }
  writer.end_component(nowhere);
  auto root = ReadComponentForm(binary, TUnknownClassPolicy::EveryAsContainer);
  ASSERT_EQ(root->ComponentCount(), 3);
  EXPECT_EQ(root->Components(0)->Name(), "B");
  EXPECT_EQ(root->Components(1)->Name(), "");
  EXPECT_EQ(root->Components(2)->Name(), "");
  EXPECT_EQ(vcl::WriteComponentForm(*root, vcl::TFormFormat::Binary), binary);
}

// Lists the components of a tree, each with its path (a stand-in's marked
// "?"), or those of registered classes only, each with its path and, for a
// TKestrane, its Key and Code (derived from all its values). Stand-ins kept
// as bytes are not in the tree.
void list_tree(const vcl::TComponent& component, bool known_only, std::string& tree) {
  const bool stand_in = dynamic_cast<const vcl::TUnknownComponent*>(&component) != nullptr;
  if (!stand_in) {
    tree += vcl::ComponentPath(component);
    if (const auto* k = dynamic_cast<const TKestrane*>(&component); k != nullptr && known_only) {
      tree += "=" + std::to_string(k->Key()) + "/" + k->Code();
    }
    tree += " ";
  }
  if (stand_in && !known_only) tree += vcl::ComponentPath(component) + "? ";
  for (int i = 0; i < component.ComponentCount(); ++i) list_tree(*component.Components(i), known_only, tree);
}

// How a form is read: whole (every stand-in a component), or as the designer
// reads it (those that hold no known component kept as bytes, beside the tree).
enum class Reading : std::uint8_t { whole, designer };

// The tree read (see list_tree), or the read's error.
std::string tree_or_error(const std::string& form, Reading reading, bool known_only = false) {
  std::unique_ptr<vcl::TComponent> root;
  try {
    const auto data = std::make_shared<const std::string>(form);
    root = reading == Reading::whole ? ReadComponentForm(data, TUnknownClassPolicy::EveryAsContainer)
                                     : vcl::ReadDesignerForm(data).Root;
  } catch (const vcl::form::EReadError& e) {
    return e.what();
  }
  std::string tree;
  list_tree(*root, known_only, tree);
  return tree;
}

// The known components visited as read (see ScanKnownComponents), listed
// as tree_or_error lists those of the whole tree; or the read's error. Each
// is listed as it is visited, with its path, its owners alive.
std::string visited_or_error(const std::string& form) {
  std::string visited;
  try {
    vcl::ScanKnownComponents(form, [&](vcl::TComponent& component) { list_tree(component, true, visited); });
  } catch (const vcl::form::EReadError& e) {
    return e.what();
  }
  return visited;
}

TEST_F(FormLoading, ChildlessStandInsDroppedAsReadLeaveTheKnownComponentsAsTheyWere) {
  const Reading whole = Reading::whole;
  const Reading as_bytes = Reading::designer;
  const struct {
    const char* form;
    const char* dropped;  // the tree when the stand-ins that hold no known component are kept as bytes
  } cases[] = {
      // A known component deep among stand-ins, beside some that hold none.
      {"object R: TRoot\n  object A: TPanel\n    object B: TPanel\n      object B1: TPanel\n      end\n    end\n"
       "    object C: TPanel\n      Tag = 1\n      object K: TKestrane\n        Key = 7\n      end\n    end\n  end\n"
       "  object D: TPanel\n  end\nend\n",
       "R? R.A? R.A.C? R.A.C.K "},
      // A dropped stand-in's name stays taken: by a later stand-in, which is
      // unnamed in the tree, and by a known component, an error.
      {"object R: TRoot\n  object P: TPanel\n  end\n  object p: TPanel\n    object K: TKestrane\n    end\n  end\nend\n",
       "R? R.? R..K "},
      {"object R: TRoot\n  object P: TPanel\n  end\n  object p: TKestrane\n  end\nend\n",
       "line 4: A component named p already exists"},
      // The names of the dropped stand-ins under one component do not reach another.
      {"object R: TRoot\n  object A: TPanel\n    object P: TPanel\n    end\n  end\n  object P: TKestrane\n  end\nend\n",
       "R? R.P "},
      // A root of a registered class (visited at the end, all it owns with
      // it, in file order), with one it owns and one in a stand-in.
      {"object K: TKestrane\n  Key = 5\n  object L: TKestrane\n  end\nend\n", "K K.L "},
      {"object M: TDataModule\n  object P: TPanel\n    object K: TKestrane\n    end\n  end\n"
       "  object L: TKestrane\n  end\nend\n",
       "M M.P? M.P.K M.L "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tree_or_error(c.form, as_bytes), c.dropped) << c.form;
    // The known components, their paths and the errors as in the whole tree.
    EXPECT_EQ(tree_or_error(c.form, as_bytes, true), tree_or_error(c.form, whole, true)) << c.form;
    EXPECT_EQ(visited_or_error(c.form), tree_or_error(c.form, whole, true)) << c.form;
  }
}

// What a stand-in's bytes cannot hold, and a text form can record (a name of
// more than 255 bytes: of a property, an identifier value, a set element), is
// refused with the same read error whichever way the form is read, also
// where the stand-in's properties are not kept.
TEST_F(FormLoading, StandInValuesNoBinaryFormHoldsAreRefusedInEveryReading) {
  const Reading whole = Reading::whole;
  const Reading as_bytes = Reading::designer;
  const std::string name(256, 'n');
  const struct {
    std::string line;
    const char* what;
  } values[] = {{name + " = 1", "Property name"},
                {"Color = " + name, "Identifier"},
                {"Anchors = [akLeft, " + name + "]", "Set element"}};
  for (const auto& value : values) {
    // In the root, in a stand-in holding a known component, in one holding none.
    for (const char* const inside : {"", "    object K: TKestrane\n    end\n", "    object S: TPanel\n    end\n"}) {
      std::string form = "object R: TRoot\n";
      if (*inside == '\0') form.append("  ").append(value.line).append("\n");
      form += "  object P: TPanel\n";
      if (*inside != '\0') form.append("    ").append(value.line).append("\n");
      form.append(inside).append("  end\nend\n");
      std::string expected = *inside == '\0' ? "line 2: " : "line 3: ";
      expected.append(value.what).append(" of 256 bytes is too long for a binary form (at most 255)");
      EXPECT_EQ(tree_or_error(form, whole), expected) << form;
      EXPECT_EQ(tree_or_error(form, as_bytes), expected) << form;
      EXPECT_EQ(visited_or_error(form), expected) << form;
    }
  }
}

// Stand-ins are made only where a known component comes inside them: the
// names of those that never were still count among their siblings, at every
// depth, as do the names the known components have by then.
TEST_F(FormLoading, StandInsMadeOnlyAroundKnownComponentsNameAsTheWholeTree) {
  const Reading whole = Reading::whole;
  const Reading as_bytes = Reading::designer;
  // Twenty stand-ins dropped side by side, then one named as the last of
  // them (case aside) holding a known component, and a known one named as
  // the sixth.
  std::string many = "object R: TRoot\n";
  for (int i = 0; i < 20; ++i) {
    many += "  object S";  // appended: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string
    many += std::to_string(i);
    many += ": TPanel\n  end\n";
  }
  const std::string many_named = many + "  object s19: TPanel\n    object K: TKestrane\n    end\n  end\nend\n";
  const std::string many_taken = many + "  object S5: TKestrane\n  end\nend\n";
  const struct {
    std::string form;
    const char* dropped;  // the tree when the stand-ins that hold no known component are kept as bytes, or the error
  } cases[] = {
      // Known components four and three deep; the stand-ins dropped at each
      // depth leave their names taken there, so that those made later for
      // the known components are unnamed.
      {"object R: TRoot\n"
       "  object X: TPanel\n    object Y: TPanel\n    end\n  end\n"
       "  object A: TPanel\n"
       "    object Y: TPanel\n      object Z: TPanel\n      end\n    end\n"
       "    object y: TPanel\n"
       "      object Z: TPanel\n      end\n"
       "      object z: TPanel\n        object K: TKestrane\n        end\n      end\n"
       "    end\n"
       "  end\n"
       "  object x: TPanel\n    object K: TKestrane\n    end\n  end\n"
       "end\n",
       "R? R.A? R.A.? R.A..? R.A...K R.? R..K "},
      // A known component deep under stand-ins named as a dropped sibling.
      {"object R: TRoot\n  object A: TPanel\n    object B: TPanel\n      object K: TPanel\n      end\n"
       "      object K: TKestrane\n      end\n    end\n  end\nend\n",
       "line 6: A component named K already exists"},
      // Names as they are when the stand-in is read: a known component
      // renamed frees its name for a dropped stand-in, which then keeps it
      // from a known one after it.
      {"object R: TRoot\n  object Q: TKestrane\n    Name = 'W'\n  end\n  object Q: TPanel\n  end\n"
       "  object q: TKestrane\n  end\nend\n",
       "line 7: A component named q already exists"},
      // A known component renamed through its Name property to the name
      // of a dropped stand-in before it, as it may not be to a sibling's.
      {"object R: TRoot\n  object W: TPanel\n  end\n  object Q: TKestrane\n    Name = 'w'\n  end\nend\n",
       "line 5: Error reading R.Q.Name: A component named w already exists"},
      // A known component's error names its path through the stand-ins made for it.
      {"object R: TRoot\n  object A: TPanel\n    object B: TPanel\n    end\n    object b: TPanel\n"
       "      object K: TKestrane\n        Key = 'seven'\n      end\n    end\n  end\nend\n",
       "line 7: Error reading R.A..K.Key: Invalid property value: vaString for a property of type Integer"},
      // Handed over as read, a known component leaves its name taken: for a
      // stand-in, for a known one, and for one renamed to it; a known
      // component inside a known one goes along with it, in file order.
      {"object R: TRoot\n  object K: TKestrane\n    Key = 3\n    object L: TKestrane\n      Key = 4\n    end\n"
       "  end\n  object k: TPanel\n    object M: TKestrane\n    end\n  end\nend\n",
       "R? R.K R.K.L R.? R..M "},
      {"object R: TRoot\n  object K: TKestrane\n  end\n  object P: TPanel\n    object k: TKestrane\n    end\n  end\n"
       "  object k: TKestrane\n  end\nend\n",
       "line 8: A component named k already exists"},
      {"object R: TRoot\n  object A: TKestrane\n  end\n  object B: TKestrane\n    Name = 'a'\n  end\nend\n",
       "line 5: Error reading R.B.Name: A component named a already exists"},
      {"object R: TRoot\n  object A: TPanel\n  end\n  object B: TKestrane\n    Name = 'a'\n  end\nend\n",
       "line 5: Error reading R.B.Name: A component named a already exists"},
      {many_named, "R? R.? R..K "},
      {many_taken, "line 42: A component named S5 already exists"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tree_or_error(c.form, as_bytes), c.dropped) << c.form;
    EXPECT_EQ(tree_or_error(c.form, as_bytes, true), tree_or_error(c.form, whole, true)) << c.form;
    EXPECT_EQ(visited_or_error(c.form), tree_or_error(c.form, whole, true)) << c.form;
    // The binary form of the same components, and its every cut: the same
    // known components and errors (at the same byte) as the whole tree.
    const std::string binary = vcl::form::form_text_to_binary(c.form);
    for (std::size_t size = 4; size <= binary.size(); ++size) {
      const std::string cut = binary.substr(0, size);
      const std::string expected = tree_or_error(cut, whole, true);
      ASSERT_EQ(tree_or_error(cut, as_bytes, true), expected) << c.form << size;
      ASSERT_EQ(visited_or_error(cut), expected) << c.form << size;
    }
  }
}

// The stand-ins kept as bytes are no components of the tree: its lists hold
// the known components and the stand-ins around them only, and the runs
// beside them have their places, in which they are written and made into
// stand-ins (a known component right where a run begins, as a text form's
// buffer has it, before the run).
TEST_F(FormLoading, StandInsKeptAsBytesStayOutOfTheTreeAndKeepTheirPlaces) {
  const std::string text =
      "object R: TRoot\n  object A: TPanel\n    object A1: TLabel\n    end\n  end\n  object K: TKestrane\n  end\n"
      "  object B: TPanel\n  end\n  object C: TPanel\n    object L: TKestrane\n    end\n    object C1: TLabel\n"
      "    end\n  end\n  object D: TPanel\n  end\nend\n";
  for (const std::string& form : {text, vcl::form::form_text_to_binary(text)}) {
    vcl::TDesignerForm read = vcl::ReadDesignerForm(std::make_shared<const std::string>(form));
    const auto& root = read.Root;
    vcl::TRecordedSubtrees& kept = read.Subtrees;
    const auto names = [](const vcl::TComponent& owner) {
      std::string listed;
      for (int i = 0; i < owner.ComponentCount(); ++i) listed += owner.Components(i)->Name() + " ";
      return listed;
    };
    EXPECT_EQ(names(*root), "K C ");
    EXPECT_EQ(names(*root->Components(1)), "L ");
    EXPECT_EQ(kept.Runs(*root).size(), 3u);  // A; B; D
    EXPECT_EQ(kept.Runs(*root->Components(1)).size(), 1u);
    const std::string whole = vcl::WriteComponentForm(*ReadComponentForm(form, TUnknownClassPolicy::EveryAsContainer),
                                                      vcl::TFormFormat::Binary);
    EXPECT_TRUE(vcl::WriteComponentForm(*root, vcl::TFormFormat::Binary, vcl::form::LineEnding::crlf, &kept) == whole);
    // One picked out by its name, then the rest: each in its place.
    EXPECT_EQ(kept.FindOrExpand(*root, "B")->Name(), "B");
    EXPECT_EQ(names(*root), "K B C ");
    kept.Expand(*root);
    EXPECT_EQ(names(*root), "A K B C D ");
    EXPECT_EQ(names(*root->Components(0)), "");  // A1 still bytes
    kept.Expand(*root->Components(3));
    EXPECT_EQ(names(*root->Components(3)), "L C1 ");
    EXPECT_TRUE(vcl::WriteComponentForm(*root, vcl::TFormFormat::Binary, vcl::form::LineEnding::crlf, &kept) == whole);
  }
}

// A stand-in whose properties hold every kind of value, with a TKestrane under it.
std::string stand_in_with_every_value() {
  using vcl::form::Value;
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  const vcl::form::SourcePosition nowhere{};
  out.begin_component({0, std::nullopt, "TGridForm", "Grid"}, nowhere);
  const Value scalars[] = {Value::make_integer(-5),
                           Value::make_integer(300),
                           Value::make_integer(70000),
                           Value::make_integer(INT64_C(1) << 40),
                           Value::make_extended(2.5),
                           Value::make_single_bits(0x3F800000),
                           Value::make_date_bits(0),
                           Value::make_string("text"),
                           Value::make_wide_string(u"wide"),
                           Value::make_utf8_string("utf8"),
                           Value::make_ident("clRed"),
                           Value::make_binary(std::string(3, '\0')),
                           Value::make_set({"akLeft", "akTop"}),
                           Value::make_boolean(true)};
  int index = 0;
  for (const Value& value : scalars) {
    std::string name = "P";  // appended: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string
    name += std::to_string(index++);
    out.property(name, nowhere);
    out.scalar(value, nowhere);
  }
  out.property("Items", nowhere);
  out.begin_collection(nowhere);
  for (int i = 0; i < 3; ++i) {
    out.begin_item(i == 1 ? std::optional<Value>(Value::make_integer(7)) : std::nullopt, nowhere);
    out.property("Widths", nowhere);
    out.begin_list(nowhere);
    out.scalar(Value::make_integer(i), nowhere);
    out.begin_list(nowhere);
    out.end_list(nowhere);
    out.end_list(nowhere);
    out.end_item(nowhere);
  }
  out.end_collection(nowhere);
  out.end_properties(nowhere);
  out.begin_component({0, std::nullopt, "TKestrane", "Codes"}, nowhere);
  out.property("Key", nowhere);
  out.scalar(Value::make_integer(42), nowhere);
  out.end_properties(nowhere);
  out.end_component(nowhere);
  out.end_component(nowhere);
  return binary;
}

TEST_F(FormLoading, StandInPropertiesPassedOverAreCheckedAsWhenRead) {
  const std::string form = stand_in_with_every_value();
  const TUnknownClassPolicy kept = TUnknownClassPolicy::EveryAsContainer;
  // Read from the form itself, the stand-in keeps the span it skipped:
  // its properties as they were, counted as the events count them, and
  // written back as when read an event for each value.
  auto root = ReadComponentForm(std::make_shared<const std::string>(form), kept);
  EXPECT_EQ(static_cast<TKestrane*>(root->FindComponent("Codes"))->Key(), 42);
  using Recorded = vcl::TUnknownComponent::RecordedProperty;
  struct Seen {
    std::string name;
    Recorded::Shape shape;
    vcl::form::Value value;
    std::size_t count;
  };
  std::vector<Seen> recorded;
  dynamic_cast<vcl::TUnknownComponent&>(*root).ForEachRecordedProperty([&](const Recorded& property) {
    recorded.push_back({std::string(property.name), property.shape, property.value, property.count});
  });
  ASSERT_EQ(recorded.size(), 15U);
  EXPECT_EQ(recorded[12].value.elements.names(), (std::vector<std::string>{"akLeft", "akTop"}));
  EXPECT_EQ(recorded[14].name, "Items");
  EXPECT_EQ(recorded[14].shape, Recorded::Shape::collection);
  EXPECT_EQ(recorded[14].count, 3U);
  const std::string written = vcl::WriteComponentForm(*root, vcl::TFormFormat::Binary);
  EXPECT_EQ(written,
            vcl::WriteComponentForm(*ReadComponentForm(std::string_view(form), kept), vcl::TFormFormat::Binary));
  EXPECT_EQ(written.substr(0, written.find("TKestrane")), form.substr(0, form.find("TKestrane")));

  // Cut short anywhere, or with any byte of the stand-in's properties made
  // another type, the form is refused with the error an event for every
  // value gives, where the reader skips the properties too.
  std::vector<std::string> broken;
  for (std::size_t size = 4; size < form.size(); ++size) broken.push_back(form.substr(0, size));
  const std::size_t properties_end = form.find("TKestrane") - 1;
  for (std::size_t at = 4; at < properties_end; ++at) {
    for (const int replaced : {0x00, 0x0E, 0x40, 0xFF}) {
      broken.push_back(form);
      broken.back()[at] = static_cast<char>(replaced);
    }
  }
  // Lists nested deeper than the reader allows.
  std::string deep = form.substr(0, properties_end - 1);
  deep +=
      "\x04"
      "Deep";
  deep += std::string(300, '\x01') + std::string(300, '\0') + form.substr(properties_end - 1);
  broken.push_back(deep);
  int refused = 0;
  for (const std::string& bytes : broken) {
    std::string expected;
    try {
      vcl::form::FormHandler every_event;
      vcl::form::read_binary_form(bytes, every_event);
      continue;  // still a form, whose meaning may differ
    } catch (const vcl::form::EReadError& e) {
      expected = e.what();
    }
    ++refused;
    EXPECT_EQ(visited_or_error(bytes), expected);  // where the stand-ins keep nothing
    std::string kept_error = "(no error)";
    try {
      ReadComponentForm(std::make_shared<const std::string>(bytes), kept);
    } catch (const vcl::form::EReadError& e) {
      kept_error = e.what();
    }
    EXPECT_EQ(kept_error, expected);
  }
  EXPECT_GT(refused, static_cast<int>(form.size()));
}

TEST_F(FormLoading, StandInsKeepEveryPropertyInItsPlace) {
  const std::string text = test_form("stand_ins.dfm");
  auto root = ReadComponentForm(text, TUnknownClassPolicy::EveryAsContainer);
  const auto& label = dynamic_cast<vcl::TUnknownComponent&>(*root->FindComponent("TitleLabel"));
  std::vector<std::string> names;
  label.ForEachRecordedProperty(
      [&](const vcl::TUnknownComponent::RecordedProperty& recorded) { names.emplace_back(recorded.name); });
  EXPECT_EQ(names, (std::vector<std::string>{"Tag", "Left", "Top", "Width", "Height", "Caption"}));
  EXPECT_EQ(label.RecordedInteger("top"), 8);
  EXPECT_EQ(label.RecordedInteger("Caption"), std::nullopt);
  EXPECT_EQ(vcl::WriteComponentForm(*root, vcl::TFormFormat::Text), text);
}

TEST_F(FormLoading, RealFormsOfOtherClassesLoadAsContainers) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  for (int i = 1; i <= 6; ++i) {
    // Appended, not "literal" + std::string: GCC 12 warns falsely (-Wrestrict) on that for 32-bit targets.
    std::string stem = "real/form";
    stem += std::to_string(i);
    const std::string name = stem + ".dfm";
    auto root = ReadComponentForm(fixture(name), TUnknownClassPolicy::EveryAsContainer);
    ASSERT_NE(root, nullptr);
    // Writing the containers back gives the reference binary.
    EXPECT_EQ(vcl::WriteComponentForm(*root, vcl::TFormFormat::Binary), fixture(stem + ".bin")) << name;
  }
}

TEST_F(FormLoading, FormWrittenInPiecesIsTheWholeForm) {
  // Stand-ins with many items, many properties, and deep children kept as
  // bytes: in pieces, the same bytes as written whole.

  const std::string forms[] = {stand_in_forms::collection_form(30'000), stand_in_forms::properties_form(10'000),
                               stand_in_forms::deep_tree_form(20, 100)};
  for (const std::string& form : forms) {
    vcl::TDesignerForm read = vcl::ReadDesignerForm(std::make_shared<const std::string>(form));
    const auto& root = read.Root;
    const vcl::TRecordedSubtrees& kept = read.Subtrees;
    for (const auto format : {vcl::TFormFormat::Binary, vcl::TFormFormat::Text}) {
      test_support::RecordingSink out(4096);  // the form crosses many ends of the buffer
      vcl::WriteComponentForm(*root, format, vcl::form::LineEnding::crlf, out, &kept);
      out.flush();
      const std::string whole = vcl::WriteComponentForm(*root, format, vcl::form::LineEnding::crlf, &kept);
      // The runs kept as bytes written in their places, as the whole tree is.
      const auto every = ReadComponentForm(form, TUnknownClassPolicy::EveryAsContainer);
      EXPECT_TRUE(whole == vcl::WriteComponentForm(*every, format)) << whole.size();
      EXPECT_TRUE(out.joined == whole) << whole.size() << " bytes written whole, " << out.joined.size() << " in pieces";
      EXPECT_GT(out.pieces, 1u) << whole.size();
    }
  }
}

}  // namespace
