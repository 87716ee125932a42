#include "platform/classes/classes.hpp"

#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_convert.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vcl::TComponent;

// Records its own destruction, to observe the order in which owners free.
class TTracked : public TComponent {
 public:
  TTracked(TComponent* owner, std::vector<std::string>* log, std::string label)
      : TComponent(owner), log_(log), label_(std::move(label)) {}
  // A derived destructor body runs before the TComponent destructor, so a component logs its label
  // before the components it owns are freed. The log must outlive the whole tree.
  ~TTracked() override { log_->push_back(label_); }

 private:
  std::vector<std::string>* log_;
  std::string label_;
};

TEST(TComponent, OwnerFreesOwnedComponentsLastToFirst) {
  std::vector<std::string> log;
  auto* root = new TTracked(nullptr, &log, "root");
  auto* a = new TTracked(root, &log, "a");
  new TTracked(a, &log, "a.child");
  new TTracked(root, &log, "b");
  // Only direct children count: a.child belongs to a, so root has two.
  EXPECT_EQ(root->ComponentCount(), 2);
  delete root;
  // The base destructor of root frees b, then a, and a logs itself before freeing a.child.
  EXPECT_EQ(log, (std::vector<std::string>{"root", "b", "a", "a.child"}));
}

TEST(TComponent, ComponentFreedOnItsOwnLeavesItsOwnersList) {
  TComponent root(nullptr);
  auto* first = new TComponent(&root);
  auto* second = new TComponent(&root);
  first->SetName("First");
  second->SetName("Second");
  delete first;
  // The assertion stops the test here if the list is wrong, since the next line reads index 0.
  ASSERT_EQ(root.ComponentCount(), 1);
  EXPECT_EQ(root.Components(0), second);
  EXPECT_EQ(root.FindComponent("first"), nullptr);
  EXPECT_EQ(root.FindComponent("SECOND"), second);
  EXPECT_THROW(root.Components(1), vcl::EComponentError);
}

TEST(TComponent, InsertComponentMovesOwnership) {
  // Both owners live on the stack and free what they own, so a child left in both lists would be
  // deleted twice.
  TComponent a(nullptr), b(nullptr);
  auto* child = new TComponent(&a);
  b.InsertComponent(child);
  EXPECT_EQ(child->Owner(), &b);
  EXPECT_EQ(a.ComponentCount(), 0);
  EXPECT_EQ(b.ComponentCount(), 1);
}

TEST(TComponent, NamesAreIdentifiersUniqueWithinTheOwner) {
  TComponent root(nullptr);
  auto* first = new TComponent(&root);
  auto* second = new TComponent(&root);
  first->SetName("Kestrane1");
  // Uniqueness ignores case, as lookup does.
  EXPECT_THROW(second->SetName("kestrane1"), vcl::EComponentError);
  EXPECT_THROW(second->SetName("1abc"), vcl::EComponentError);
  EXPECT_THROW(second->SetName("a b"), vcl::EComponentError);
  second->SetName("_Kestrane_2");
  EXPECT_EQ(second->Name(), "_Kestrane_2");
  first->SetName("KESTRANE1");  // a change of case of its own name is allowed
  EXPECT_EQ(first->Name(), "KESTRANE1");
  EXPECT_EQ(root.FindComponent("kestrane1"), first);
  // A renamed component is found by its new name only, and frees the old one.
  first->SetName("Renamed");
  EXPECT_EQ(root.FindComponent("Kestrane1"), nullptr);
  EXPECT_EQ(root.FindComponent("RENAMED"), first);
  second->SetName("Kestrane1");
  EXPECT_EQ(root.FindComponent("Kestrane1"), second);
}

TEST(TComponent, AnOwnerOfManyFindsEachByItsCurrentName) {
  // Past a few components the owner looks names up in an index, which
  // renames, removals and unnamed components must keep true.
  TComponent root(nullptr);
  std::vector<TComponent*> owned;
  for (int i = 0; i < 100; ++i) {
    owned.push_back(new TComponent(&root));
    if (i % 10 != 5) owned.back()->SetName("Part" + std::to_string(i));
  }
  owned[7]->SetName("PART7");     // a change of case
  owned[8]->SetName("Moved");     // a new name
  owned[9]->SetName("");          // no name
  owned[15]->SetName("Named15");  // a name for one that had none
  EXPECT_THROW(owned[20]->SetName("part21"), vcl::EComponentError);
  delete owned[30];
  delete owned[31];
  for (int i = 0; i < 100; ++i) {
    const std::string name = "part" + std::to_string(i);
    const bool found = i % 10 != 5 && i != 8 && i != 9 && i != 30 && i != 31;
    EXPECT_EQ(root.FindComponent(name), found ? owned[static_cast<std::size_t>(i)] : nullptr) << name;
  }
  EXPECT_EQ(root.FindComponent("MOVED"), owned[8]);
  EXPECT_EQ(root.FindComponent("named15"), owned[15]);
  EXPECT_EQ(root.FindComponent(""), nullptr);
  // A freed component's name is free again.
  auto* again = new TComponent(&root);
  again->SetName("Part30");
  EXPECT_EQ(root.FindComponent("part30"), again);
}

TEST(TypeInfo, ComponentPublishesNameAndTag) {
  const auto props = vcl::GetPropList(&TComponent::ClassInfo);
  // props is indexed below, so a wrong size must end the test.
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0]->Name, "Name");
  EXPECT_FALSE(props[0]->Stored);
  EXPECT_EQ(props[1]->Name, "Tag");
  EXPECT_EQ(props[1]->Default, 0);

  TComponent component(nullptr);
  const vcl::TPropInfo* tag = vcl::GetPropInfo(&TComponent::ClassInfo, "tag");
  ASSERT_NE(tag, nullptr);
  vcl::SetOrdProp(component, *tag, 42);
  EXPECT_EQ(component.Tag(), 42);
  EXPECT_EQ(vcl::GetOrdProp(component, *tag), 42);
  // Tag is an ordinal property, and the float setter refuses it instead of rounding.
  EXPECT_THROW(vcl::SetFloatProp(component, *tag, 1.0), vcl::EPropertyConvertError);

  vcl::SetStrProp(component, *props[0], "Renamed");
  EXPECT_EQ(component.Name(), "Renamed");
  EXPECT_EQ(vcl::GetPropInfo(&TComponent::ClassInfo, "Missing"), nullptr);
}

// Names that a lookup by their first eight bytes alone would confuse (the
// two positions), and one that a derived class declares again (TAG).
class TParts : public TComponent {
 public:
  VCL_CLASS_REFERENCE();
  using TComponent::TComponent;
  std::int32_t position1 = 0;
  std::int32_t position2 = 0;
  std::int32_t own_tag = 0;
  static const vcl::TPropInfo PublishedProperties[];
};
const vcl::TPropInfo TParts::PublishedProperties[] = {
    vcl::Published<&TParts::position1, &TParts::position1>("Position1", vcl::TypeInfo_Integer),
    vcl::Published<&TParts::position2, &TParts::position2>("Position2", vcl::TypeInfo_Integer),
    vcl::Published<&TParts::own_tag, &TParts::own_tag>("TAG", vcl::TypeInfo_Integer),
};
VCL_DEFINE_CLASS_REFERENCE(TParts, TComponent, &vcl::ConstructComponent<TParts>, TParts::PublishedProperties);

// The same, for a class that nothing else in these tests looks up.
class TRacedParts : public TParts {
 public:
  VCL_CLASS_REFERENCE();
  using TParts::TParts;
};
VCL_DEFINE_CLASS_REFERENCE(TRacedParts, TParts, &vcl::ConstructComponent<TRacedParts>);

TEST(TypeInfo, LooksUpEveryNameCaseInsensitivelyTheMostDerivedFirst) {
  const auto& props = vcl::GetPropList(&TParts::ClassInfo);
  std::vector<std::string_view> names;
  names.reserve(props.size());
  for (const vcl::TPropInfo* prop : props) names.push_back(prop->Name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"Name", "Tag", "Position1", "Position2", "TAG"}));
  EXPECT_EQ(&vcl::GetPropList(&TParts::ClassInfo), &props);  // the class's one list
  EXPECT_TRUE(vcl::GetPropList(nullptr).empty());

  const struct {
    const char* name;
    const vcl::TPropInfo* found;
  } cases[] = {
      {"position1", &TParts::PublishedProperties[0]},
      {"POSITION2", &TParts::PublishedProperties[1]},
      {"Tag", &TParts::PublishedProperties[2]},
      {"name", props[0]},
      {"Position3", nullptr},
      {"Position", nullptr},
      {"Position12", nullptr},
      {"Nam", nullptr},
      {"", nullptr},
      {"N\xC1me", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::GetPropInfo(&TParts::ClassInfo, c.name), c.found) << c.name;
  EXPECT_EQ(vcl::GetPropInfo(nullptr, "Name"), nullptr);
}

// Readers on several threads look up a class's properties at once: each
// gets the one list, whole.
TEST(TypeInfo, ThreadsLookingUpAClassAtOnceShareOneList) {
  constexpr std::size_t threads = 8;
  std::vector<const std::vector<const vcl::TPropInfo*>*> lists(threads);
  std::vector<const vcl::TPropInfo*> found(threads);
  std::atomic<std::size_t> ready = 0;
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      ++ready;
      while (ready < threads) std::this_thread::yield();
      if (i % 2 == 0) {
        found[i] = vcl::GetPropInfo(&TRacedParts::ClassInfo, "position2");
        lists[i] = &vcl::GetPropList(&TRacedParts::ClassInfo);
      } else {
        lists[i] = &vcl::GetPropList(&TRacedParts::ClassInfo);
        found[i] = vcl::GetPropInfo(&TRacedParts::ClassInfo, "position2");
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (std::size_t i = 0; i < threads; ++i) {
    EXPECT_EQ(lists[i], lists[0]);
    EXPECT_EQ(found[i], &TParts::PublishedProperties[1]);
  }
  EXPECT_EQ(lists[0]->size(), 5u);
}

// A component class without the names TParts publishes.
class TPlain : public TComponent {
 public:
  VCL_CLASS_REFERENCE();
  using TComponent::TComponent;
};
VCL_DEFINE_CLASS_REFERENCE(TPlain, TComponent, &vcl::ConstructComponent<TPlain>);

// The reader looks each recorded name up for the component's own class,
// however the names before it went: names alike but for a byte past the
// eighth, in any case, a name declared again, defined properties between,
// and a class that has none of them after one that has.
TEST(TypeInfo, TheReaderFindsEachRecordedNameForTheComponentsOwnClass) {
  vcl::RegisterClass(&TParts::ClassInfo);
  vcl::RegisterClass(&TPlain::ClassInfo);
  const std::string text =
      "object Root: TParts\r\n"
      "  Position1 = 1\r\n  Position2 = 2\r\n  Tag = 7\r\n  Left = 4\r\n"
      "  object Child: TParts\r\n    position2 = 20\r\n    POSITION1 = 10\r\n    Top = 3\r\n"
      "    Position2 = 21\r\n  end\r\n"
      "  object Plain: TPlain\r\n    Tag = 5\r\n  end\r\n"
      "end\r\n";
  for (const std::string& form : {text, vcl::form::form_text_to_binary(text)}) {
    const std::unique_ptr<TComponent> root = vcl::ReadComponentForm(form);
    const auto& parts = dynamic_cast<const TParts&>(*root);
    EXPECT_EQ(parts.position1, 1);
    EXPECT_EQ(parts.position2, 2);
    EXPECT_EQ(parts.own_tag, 7);
    EXPECT_EQ(parts.Tag(), 0);
    EXPECT_EQ(parts.DesignLeft(), 4);
    const auto& child = dynamic_cast<const TParts&>(*root->FindComponent("Child"));
    EXPECT_EQ(child.position1, 10);
    EXPECT_EQ(child.position2, 21);
    EXPECT_EQ(child.DesignTop(), 3);
    EXPECT_EQ(root->FindComponent("Plain")->Tag(), 5);
  }
  const std::string refused =
      "object Root: TParts\r\n  Position1 = 1\r\n"
      "  object Plain: TPlain\r\n    Position1 = 2\r\n  end\r\nend\r\n";
  for (const std::string& form : {refused, vcl::form::form_text_to_binary(refused)}) {
    try {
      vcl::ReadComponentForm(form);
      ADD_FAILURE() << "read a property TPlain does not have";
    } catch (const vcl::form::EReadError& error) {
      EXPECT_NE(std::string(error.what()).find("Property Position1 does not exist"), std::string::npos) << error.what();
    }
  }
  vcl::UnRegisterClass(&TPlain::ClassInfo);
  vcl::UnRegisterClass(&TParts::ClassInfo);
}

TEST(ClassRegistry, FindsRegisteredClassesOnly) {
  // GetClass reports an unknown class with null, while FindClass throws.
  EXPECT_EQ(vcl::GetClass("TComponent"), nullptr);
  try {
    vcl::FindClass("TFoo");
    FAIL();
  } catch (const vcl::EClassNotFound& e) {
    EXPECT_STREQ(e.what(), "Class TFoo not found");
  }
  vcl::RegisterClass(&TComponent::ClassInfo);
  vcl::RegisterClass(&TComponent::ClassInfo);  // twice is harmless
  EXPECT_EQ(vcl::FindClass("tcomponent"), &TComponent::ClassInfo);
  // Another class under a registered name is refused.
  static const vcl::TClassInfo impostor{"TCOMPONENT", &vcl::TObject::ClassInfo, {}, nullptr, 0, nullptr};
  EXPECT_THROW(vcl::RegisterClass(&impostor), vcl::EFilerError);
  // Leaves the registry as the first check expects it, so that the test can be repeated in one
  // process.
  vcl::UnRegisterClass(&TComponent::ClassInfo);
  EXPECT_EQ(vcl::GetClass("TComponent"), nullptr);
}

// Names of every length: those of one length and the same first eight
// bytes are told apart by the rest.
TEST(ClassRegistry, FindsEachOfNamesAlikeByTheirWholeName) {
  static const vcl::TClassInfo short_name{"TA", &vcl::TObject::ClassInfo, {}, nullptr, 0, nullptr};
  static const vcl::TClassInfo first{"TPartsOfOne", &vcl::TObject::ClassInfo, {}, nullptr, 0, nullptr};
  static const vcl::TClassInfo second{"TPartsOfTwo", &vcl::TObject::ClassInfo, {}, nullptr, 0, nullptr};
  for (const vcl::TClassInfo* cls : {&short_name, &first, &second}) vcl::RegisterClass(cls);
  EXPECT_EQ(vcl::GetClass("ta"), &short_name);
  EXPECT_EQ(vcl::GetClass("TPARTSOFONE"), &first);
  EXPECT_EQ(vcl::GetClass("tpartsoftwo"), &second);
  EXPECT_EQ(vcl::GetClass("TPartsOfTen"), nullptr);
  EXPECT_EQ(vcl::GetClass("TPartsOfOn"), nullptr);
  EXPECT_EQ(vcl::GetClass("T"), nullptr);
  static const vcl::TClassInfo same_name{"tpartsofone", &vcl::TObject::ClassInfo, {}, nullptr, 0, nullptr};
  EXPECT_THROW(vcl::RegisterClass(&same_name), vcl::EFilerError);
  for (const vcl::TClassInfo* cls : {&short_name, &first, &second}) vcl::UnRegisterClass(cls);
  EXPECT_EQ(vcl::GetClass("TPartsOfOne"), nullptr);
}

// Registered one by one, many classes are each found, and so are those
// left once some go again.
TEST(ClassRegistry, FindsEachOfManyClassesAsTheyComeAndGo) {
  constexpr std::size_t count = 40;
  static std::vector<std::string> names;
  static vcl::TClassInfo classes[count];
  names.clear();
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) names.push_back("TMany" + std::to_string(i * 7919));
  for (std::size_t i = 0; i < count; ++i) {
    classes[i].ClassName = names[i];
    classes[i].Parent = &vcl::TObject::ClassInfo;
    vcl::RegisterClass(&classes[i]);
    for (std::size_t j = 0; j <= i; ++j) ASSERT_EQ(vcl::GetClass(vcl::UpperCase(names[j])), &classes[j]) << i;
  }
  for (std::size_t i = 0; i < count; i += 2) vcl::UnRegisterClass(&classes[i]);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(vcl::GetClass(names[i]), i % 2 == 0 ? nullptr : &classes[i]) << names[i];
  }
  for (std::size_t i = 1; i < count; i += 2) vcl::UnRegisterClass(&classes[i]);
  EXPECT_EQ(vcl::GetClass(names[1]), nullptr);
}

}  // namespace
