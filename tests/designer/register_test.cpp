#include "designer/register.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "component/kestrane.hpp"
#include "designer/about_editor.hpp"
#include "platform/classes/dsgnintf.hpp"
#include "platform/classes/forms.hpp"

namespace {

using kestrane::TAbout;
using kestrane::TKestrane;
using vcl::TPropertyAttribute;

struct ShownBox {
  std::string text, caption;
  std::uint32_t flags;
};

class RecordingPresenter : public vcl::TMessageBoxPresenter {
 public:
  explicit RecordingPresenter(std::vector<ShownBox>* boxes) : boxes_(boxes) {}
  int Show(const std::string& text, const std::string& caption, std::uint32_t flags) override {
    boxes_->push_back({text, caption, flags});
    return vcl::IDOK;
  }

 private:
  std::vector<ShownBox>* boxes_;
};

// A component of another class with a TAbout property under another name.
class TOtherComponent : public vcl::TComponent {
 public:
  VCL_CLASS_REFERENCE();
  using vcl::TComponent::TComponent;

 private:
  static const vcl::TPropInfo PublishedProperties[];
  TAbout* FCredits = nullptr;
};
const vcl::TPropInfo TOtherComponent::PublishedProperties[] = {
    vcl::Published<&TOtherComponent::FCredits, &TOtherComponent::FCredits>("Credits", TAbout::ClassInfo.TypeInfo),
};
VCL_DEFINE_CLASS_REFERENCE(TOtherComponent, vcl::TComponent, &vcl::ConstructComponent<TOtherComponent>,
                           PublishedProperties);

// Each test registers in a group of its own and takes it back afterwards.
class Designer : public ::testing::Test {
 protected:
  void SetUp() override {
    scope_.emplace(41);
    kestrane::Register();
    previous_ = vcl::Application->SetMessageBoxPresenter(std::make_unique<RecordingPresenter>(&boxes_));
  }
  void TearDown() override {
    vcl::FreeRegistrationGroup(41);
    scope_.reset();
    vcl::Application->SetMessageBoxPresenter(std::move(previous_));
  }

  std::unique_ptr<vcl::TPropertyEditor> row(vcl::TPersistent& instance, const char* name) {
    const vcl::TPropInfo* prop = vcl::GetPropInfo(instance.ClassType(), name);
    EXPECT_NE(prop, nullptr) << name;
    return std::unique_ptr<vcl::TPropertyEditor>(vcl::CreatePropertyEditor(instance, *prop));
  }

  std::vector<ShownBox> boxes_;
  std::unique_ptr<vcl::TMessageBoxPresenter> previous_;
  std::optional<vcl::TRegistrationScope> scope_;  // the test's group, in force while it runs
};

TEST_F(Designer, RegisterPutsOnlyTKestraneOnVarnel) {
  const auto palette = vcl::GetPalette();
  ASSERT_EQ(palette.size(), 1u);
  EXPECT_EQ(palette[0].Name, "Varnel");
  EXPECT_EQ(palette[0].Classes, std::vector<vcl::TClass>{&TKestrane::ClassInfo});
  EXPECT_EQ(vcl::FindClass("TKestrane"), &TKestrane::ClassInfo);  // the form reader knows it now
  vcl::FreeRegistrationGroup(41);
  EXPECT_TRUE(vcl::GetPalette().empty());
  EXPECT_EQ(vcl::GetClass("TKestrane"), nullptr);
}

TEST_F(Designer, AboutRowReadsClickOnAndIsAReadOnlyDialog) {
  TKestrane k(nullptr);
  auto about = row(k, "About");
  EXPECT_EQ(about->ClassName(), "TAboutEditor");
  EXPECT_EQ(about->GetValue(), "click on ...");
  const vcl::TPropertyAttributes attributes = about->GetAttributes();
  EXPECT_TRUE(attributes.Contains(TPropertyAttribute::paDialog));
  EXPECT_TRUE(attributes.Contains(TPropertyAttribute::paReadOnly));
  // The inherited elements pass through: paMultiSelect and paRevertable.
  EXPECT_EQ(attributes.Byte(), 4 + 64 + 8 + 128);
  EXPECT_EQ(vcl::AttributeNames(attributes),
            (std::vector<std::string_view>{"paDialog", "paMultiSelect", "paReadOnly", "paRevertable"}));
}

TEST_F(Designer, EditShowsTheAboutBoxAndLeavesTheComponentAlone) {
  TKestrane k(nullptr);
  k.SetKey(77);
  const std::string code = k.Code();
  row(k, "About")->Edit();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "About TKestrane");
  EXPECT_EQ(boxes_[0].flags, 64u);
  EXPECT_EQ(boxes_[0].text,
            "                    TKestrane v1.0\r\rComponent by Varnel Components, Porto Alegre - \r\r"
            "Codes from date and key");
  EXPECT_EQ(k.Code(), code);
  EXPECT_EQ(k.Key(), 77);
  EXPECT_EQ(k.About(), nullptr);
}

TEST(AboutText, StoredLinesAreScrambledWithPositionKeys) {
  const std::string text = kestrane::ComposeAboutText();
  EXPECT_EQ(text.rfind(std::string(20, ' ') + "TKestrane v1.0\r\r", 0), 0u);
  // Scrambling is its own inverse and depends on the position.
  const std::uint8_t plain[] = {'A', 'A', 'A'};
  const std::string once = kestrane::UnscrambleAboutLine(plain);
  EXPECT_NE(once[0], once[1]);
  const std::vector<std::uint8_t> bytes(once.begin(), once.end());
  EXPECT_EQ(kestrane::UnscrambleAboutLine(bytes), "AAA");
}

TEST_F(Designer, AnyTAboutPropertyOfAnyClassGetsTheEditor) {
  TOtherComponent other(nullptr);
  auto credits = row(other, "Credits");
  EXPECT_EQ(credits->ClassName(), "TAboutEditor");
  EXPECT_EQ(credits->GetValue(), "click on ...");
  credits->Edit();
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(Designer, TypingIntoRowsBehavesAsTheSetters) {
  TKestrane k(nullptr);
  auto key = row(k, "Key");
  auto length = row(k, "CodeLength");
  auto date = row(k, "Date");
  auto code = row(k, "Code");
  EXPECT_EQ(key->GetValue(), "1795203846");
  EXPECT_EQ(date->GetValue(), "1998-01-01T00:00:00.000");
  EXPECT_EQ(code->GetValue(), "1710996161");

  try {
    key->SetValue("abc");
    FAIL();
  } catch (const vcl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  key->SetValue("-5");  // ignored by SetKey
  EXPECT_EQ(key->GetValue(), "1795203846");
  length->SetValue("11");  // ignored
  EXPECT_EQ(length->GetValue(), "10");
  length->SetValue("4");
  EXPECT_EQ(code->GetValue(), "1710");
  code->SetValue("9999");  // ignored
  EXPECT_EQ(code->GetValue(), "1710");
  date->SetValue("1998-01-01T12:00");  // same day: same code
  EXPECT_EQ(code->GetValue(), "1710");
  date->SetValue("nan");
  EXPECT_EQ(date->GetValue(), "nan");
  EXPECT_EQ(code->GetValue(), "0000");
  date->SetValue("35796");
  EXPECT_EQ(code->GetValue(), "1710");
  EXPECT_THROW(date->SetValue("tomorrow"), vcl::EConvertError);
  EXPECT_THROW(date->SetValue("-700000"), vcl::EConvertError);  // the derivation's conversion error
  EXPECT_EQ(date->GetValue(), "-700000");                       // the date is held all the same
}

// Test-only editors to observe which registration wins.
// NOLINTBEGIN(bugprone-macro-parentheses): Name is the name of the class defined
#define TEST_EDITOR(Name)                     \
  class Name : public vcl::TIntegerProperty { \
   public:                                    \
    VCL_CLASS_REFERENCE();                    \
  };                                          \
  VCL_DEFINE_CLASS_REFERENCE(Name, vcl::TIntegerProperty, &vcl::ConstructObject<Name>)
TEST_EDITOR(TEditorA)
TEST_EDITOR(TEditorB)
TEST_EDITOR(TEditorC)
TEST_EDITOR(TEditorD)
#undef TEST_EDITOR
// NOLINTEND(bugprone-macro-parentheses)

TEST_F(Designer, EditorLookupPrefersTheMoreSpecificThenTheLater) {
  const vcl::TPropInfo& key = *vcl::GetPropInfo(&TKestrane::ClassInfo, "Key");
  const vcl::TPropInfo& length = *vcl::GetPropInfo(&TKestrane::ClassInfo, "CodeLength");
  const vcl::TPropInfo& tag = *vcl::GetPropInfo(&TKestrane::ClassInfo, "Tag");
  const vcl::TTypeInfo* integer = &vcl::TypeInfo_Integer;
  EXPECT_EQ(vcl::GetEditorClass(key, &TKestrane::ClassInfo), &vcl::TIntegerProperty::ClassInfo);

  vcl::RegisterPropertyEditor(integer, nullptr, "", &TEditorA::ClassInfo);
  EXPECT_EQ(vcl::GetEditorClass(key, &TKestrane::ClassInfo), &TEditorA::ClassInfo);
  vcl::RegisterPropertyEditor(integer, nullptr, "", &TEditorB::ClassInfo);  // equally specific, later
  EXPECT_EQ(vcl::GetEditorClass(key, &TKestrane::ClassInfo), &TEditorB::ClassInfo);

  // A component class covers its descendants, and beats no class.
  vcl::RegisterPropertyEditor(integer, &vcl::TComponent::ClassInfo, "", &TEditorC::ClassInfo);
  EXPECT_EQ(vcl::GetEditorClass(tag, &TKestrane::ClassInfo), &TEditorC::ClassInfo);
  vcl::RegisterPropertyEditor(integer, nullptr, "", &TEditorA::ClassInfo);  // later but less specific
  EXPECT_EQ(vcl::GetEditorClass(tag, &TKestrane::ClassInfo), &TEditorC::ClassInfo);
  EXPECT_EQ(vcl::GetEditorClass(tag, &TOtherComponent::ClassInfo), &TEditorC::ClassInfo);
  EXPECT_EQ(vcl::GetEditorClass(tag, &vcl::TObject::ClassInfo), &TEditorA::ClassInfo);  // not a component

  // A property name covers only that name, and beats everything else.
  vcl::RegisterPropertyEditor(integer, nullptr, "codelength", &TEditorD::ClassInfo);
  EXPECT_EQ(vcl::GetEditorClass(length, &TKestrane::ClassInfo), &TEditorD::ClassInfo);
  EXPECT_EQ(vcl::GetEditorClass(key, &TKestrane::ClassInfo), &TEditorC::ClassInfo);
  // The nearer component class wins among registrations with names.
  vcl::RegisterPropertyEditor(integer, &TKestrane::ClassInfo, "CodeLength", &TEditorB::ClassInfo);
  vcl::RegisterPropertyEditor(integer, &vcl::TComponent::ClassInfo, "CodeLength", &TEditorA::ClassInfo);
  EXPECT_EQ(vcl::GetEditorClass(length, &TKestrane::ClassInfo), &TEditorB::ClassInfo);

  vcl::FreeRegistrationGroup(41);
  EXPECT_EQ(vcl::GetEditorClass(key, &TKestrane::ClassInfo), &vcl::TIntegerProperty::ClassInfo);
}

TEST(Palette, PagesInOrderOfFirstRegistrationClassesInOrder) {
  std::optional<vcl::TRegistrationScope> scope(std::in_place, 42);
  vcl::RegisterComponents("Second", {&TOtherComponent::ClassInfo});
  vcl::RegisterComponents("First", {&TKestrane::ClassInfo});
  vcl::RegisterComponents("second", {&vcl::TComponent::ClassInfo});
  const auto palette = vcl::GetPalette();
  ASSERT_EQ(palette.size(), 2u);
  EXPECT_EQ(palette[0].Name, "Second");
  EXPECT_EQ(palette[0].Classes, (std::vector<vcl::TClass>{&TOtherComponent::ClassInfo, &vcl::TComponent::ClassInfo}));
  EXPECT_EQ(palette[1].Name, "First");
  EXPECT_THROW(vcl::RegisterComponents("X", {&TAbout::ClassInfo}), vcl::EComponentError);
  vcl::FreeRegistrationGroup(42);
  scope.reset();
  EXPECT_TRUE(vcl::GetPalette().empty());
}

TEST(ConsolePresenter, PrintsCaptionIconTextAndButtons) {
  std::ostringstream out;
  vcl::TConsoleMessageBoxPresenter presenter(out);
  EXPECT_EQ(presenter.Show("one\rtwo", "About TKestrane", 64), vcl::IDOK);
  EXPECT_EQ(out.str(), "+-- About TKestrane [information]\n| one\n| two\n+-- [OK]\n");
  EXPECT_EQ(vcl::MessageBoxIconName(0x30), "warning");
  EXPECT_EQ(presenter.Show("?", "Q", vcl::MB_YESNO | vcl::MB_ICONQUESTION), vcl::IDYES);
}

}  // namespace
