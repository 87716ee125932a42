#include "platform/classes/classes.hpp"

#include <algorithm>

#include "platform/classes/internal/class_registry.hpp"
#include "platform/classes/internal/unit_state.hpp"
#include "platform/rtl/internal/text_encoding.hpp"

namespace vcl {

// --- TPersistent -------------------------------------------------------------

VCL_DEFINE_CLASS_REFERENCE(TPersistent, TObject, &ConstructObject<TPersistent>);

// The copy is handed to the source, which gets the destination through AssignTo. If neither class
// overrides its half, the call ends in TPersistent::AssignTo, whose exception names both classes.
void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(*this);
    return;
  }
  throw EConvertError("Cannot assign nil to a " + std::string(ClassName()));
}

void TPersistent::DefineProperties(TFiler&) const {}

namespace {

// Keeps the address of each TPropInfo, not a copy, so a class must pass descriptions that outlive
// the call, such as static tables.
class DefinedPropertyList : public TFiler {
 public:
  void DefineProperty(const TPropInfo& prop, bool has_data) override { list.push_back({&prop, has_data}); }
  std::vector<TDefinedProperty> list;
};

}  // namespace

std::vector<TDefinedProperty> GetDefinedProperties(const TPersistent& instance) {
  DefinedPropertyList filer;
  instance.DefineProperties(filer);
  return std::move(filer.list);
}

namespace {

// The first defined property of a name, as DefineProperties declares them.
class DefinedPropertyFinder : public TFiler {
 public:
  explicit DefinedPropertyFinder(std::string_view name) : name_(name) {}
  void DefineProperty(const TPropInfo& prop, bool) override {
    if (found == nullptr && SameText(prop.Name, name_)) found = &prop;
  }
  const TPropInfo* found = nullptr;

 private:
  std::string_view name_;
};

}  // namespace

const TPropInfo* FindDefinedProperty(const TPersistent& instance, std::string_view name) {
  DefinedPropertyFinder filer(name);
  instance.DefineProperties(filer);
  return filer.found;
}

void TPersistent::AssignTo(TPersistent& destination) const {
  throw EConvertError("Cannot assign a " + std::string(ClassName()) + " to a " + std::string(destination.ClassName()));
}

// --- TComponent --------------------------------------------------------------

const TPropInfo TComponent::PublishedProperties[] = {
    Published<&TComponent::FName, &TComponent::SetName>("Name", TypeInfo_TComponentName, /*stored=*/false),
    Published<&TComponent::FTag, &TComponent::FTag>("Tag", TypeInfo_Integer, /*stored=*/true, /*default_value=*/0),
};

// Not published: TComponent defines them, so that every component keeps its
// design position whatever its class publishes.
const TPropInfo TComponent::DesignPositionProperties[] = {
    Published<&TComponent::FDesignLeft, &TComponent::FDesignLeft>("Left", TypeInfo_Integer),
    Published<&TComponent::FDesignTop, &TComponent::FDesignTop>("Top", TypeInfo_Integer),
};

VCL_DEFINE_CLASS_REFERENCE(TComponent, TPersistent, &ConstructComponent<TComponent>, PublishedProperties);

// The owner's Notification runs from here, when the derived part of the new component is not
// constructed yet and its name is still empty.
TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Owned components go first, last to first; each leaves this list as it goes.
  while (!FComponents.empty()) delete FComponents.back();
  // The owner is told while only the TComponent part of this object is left, so its Notification
  // must not use the component as its derived class.
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) {
    throw EComponentError("List index out of bounds (" + IntToStr(index) + ")");
  }
  return FComponents[static_cast<std::size_t>(index)];
}

namespace {

// An owner indexes its components' names once it has more than this many.
constexpr std::size_t indexed_from = 16;

}  // namespace

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  if (FNameIndex == nullptr) {
    for (TComponent* component : FComponents) {
      if (SameText(component->FName, name)) return component;
    }
    return nullptr;
  }
  return FNameIndex->Find(name);
}

void TComponent::InsertComponent(TComponent* component) {
  if (component == nullptr || component->FOwner == this) return;
  ValidateRename(component, {}, component->FName);
  if (component->FOwner != nullptr) component->FOwner->RemoveComponent(component);
  FComponents.push_back(component);
  if (FNameIndex != nullptr) {
    if (!component->FName.empty()) FNameIndex->Insert(component);
  } else if (FComponents.size() > indexed_from) {
    FNameIndex = std::make_unique<TNameSet<TComponent*, OwnedNames>>();
    for (TComponent* owned : FComponents) {
      if (!owned->FName.empty()) FNameIndex->Insert(owned);
    }
  }
  component->FOwner = this;
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Searched from the end: an owner frees its components last to first.
  const auto it = std::find(FComponents.rbegin(), FComponents.rend(), component);
  if (it == FComponents.rend()) return;
  Notification(component, TOperation::opRemove);
  FComponents.erase(std::next(it).base());
  if (FNameIndex != nullptr && !component->FName.empty()) FNameIndex->Erase(component);
  component->FOwner = nullptr;
}

void TComponent::SetName(const std::string& new_name) {
  if (new_name == FName) return;
  if (!new_name.empty() && !IsValidIdent(new_name)) {
    throw EComponentError("'" + new_name + "' is not a valid component name");
  }
  if (FOwner != nullptr) {
    FOwner->ValidateRename(this, FName, new_name);
    if (FOwner->FNameIndex != nullptr && !FName.empty()) FOwner->FNameIndex->Erase(this);
  }
  FName = new_name;
  if (FOwner != nullptr && FOwner->FNameIndex != nullptr && !FName.empty()) FOwner->FNameIndex->Insert(this);
}

void TComponent::DefineProperties(TFiler& filer) const {
  TPersistent::DefineProperties(filer);
  filer.DefineProperty(DesignPositionProperties[0], FDesignLeft != 0);
  filer.DefineProperty(DesignPositionProperties[1], FDesignTop != 0);
}

void TComponent::Loaded() {}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::ValidateRename(TComponent* component, const std::string& current_name,
                                const std::string& new_name) const {
  if (new_name.empty() || SameText(current_name, new_name)) return;
  const TComponent* existing = FindComponent(new_name);
  if (existing != nullptr && existing != component) {
    throw EComponentError("A component named " + new_name + " already exists");
  }
}

bool IsValidIdent(std::string_view text) noexcept {
  if (text.empty()) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (letter(c) || (at > 0 && c >= '0' && c <= '9')) {
      ++at;
      continue;
    }
    const std::size_t length = detail::utf8_identifier_letter_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

TComponent* CreateComponent(TClass cls, TComponent* owner) {
  // The ancestry test is what makes the static_cast below valid.
  if (cls == nullptr || !cls->InheritsFrom(&TComponent::ClassInfo) || cls->Construct == nullptr) {
    throw EComponentError(std::string(cls != nullptr ? cls->ClassName : "nil") + " is not a component class");
  }
  return static_cast<TComponent*>(cls->Construct(owner));
}

// --- Registration groups ---------------------------------------------------------

namespace {

// The group in force. A plain value: scopes nest, each restoring the one
// before, so no unit needs to set it up.
constinit TRegistrationGroup current_registration_group = 0;

}  // namespace

TRegistrationGroup CurrentRegistrationGroup() { return current_registration_group; }

// The old group is saved before it is overwritten. Scopes for groups 3 and then 5 give 0, 3, 5,
// and back to 3 and 0 as they end, so they must end in reverse order.
TRegistrationScope::TRegistrationScope(TRegistrationGroup group) : previous_(current_registration_group) {
  current_registration_group = group;
}

TRegistrationScope::~TRegistrationScope() { current_registration_group = previous_; }

// --- Class registry ----------------------------------------------------------

namespace {

struct RegisteredClass {
  TClass cls;
  TRegistrationGroup group;
  detail::TextKey key;  // of the class's name: compared before the name itself
};

// The registered classes, and beyond a few of them an index by name: open
// addressing, each slot a class's place in the list plus one (0 for an
// empty slot), at most half the slots taken. Made again whenever the list
// changes, which registrations do a few times per package; a lookup, which
// the form reader makes for every component, probes a slot or two. A few
// classes are looked through in a row, which costs less than the index.
struct ClassRegistry {
  std::vector<RegisteredClass> classes;
  std::vector<std::uint32_t> slots;

  static std::size_t slot_of(const detail::TextKey& key, std::size_t mask) {
    const std::uint64_t mixed = (key.head + key.size) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(mixed >> 32) & mask;
  }

  static constexpr std::size_t indexed_from_classes = 8;

  void reindex() {
    if (classes.size() < indexed_from_classes) {
      slots.clear();
      return;
    }
    std::size_t size = 16;
    while (size < 2 * classes.size()) size *= 2;
    slots.assign(size, 0);
    for (std::size_t i = 0; i < classes.size(); ++i) {
      std::size_t slot = slot_of(classes[i].key, size - 1);
      while (slots[slot] != 0) slot = (slot + 1) & (size - 1);
      slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }

  TClass find(std::string_view name) const {
    const detail::TextKey key = detail::text_key(name);
    if (slots.empty()) {
      for (const RegisteredClass& entry : classes) {
        if (entry.key == key && detail::same_beyond_key(entry.cls->ClassName, name)) return entry.cls;
      }
      return nullptr;
    }
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = slot_of(key, mask); slots[slot] != 0; slot = (slot + 1) & mask) {
      const RegisteredClass& entry = classes[slots[slot] - 1];
      if (entry.key == key && detail::same_beyond_key(entry.cls->ClassName, name)) return entry.cls;
    }
    return nullptr;
  }
};

// Created by unit Classes' initialization, freed by its finalization.
ClassRegistry* class_registry = nullptr;

ClassRegistry& registry() {
  if (class_registry == nullptr) throw EUnitNotInitialized("Classes");
  return *class_registry;
}

}  // namespace

void detail::CreateClassRegistry() { class_registry = new ClassRegistry(); }

void detail::FreeClassRegistry() {
  delete class_registry;
  // Cleared so that later use raises EUnitNotInitialized instead of reaching freed memory.
  class_registry = nullptr;
}

void detail::UnRegisterGroupClasses(TRegistrationGroup group) {
  ClassRegistry& classes = registry();
  std::erase_if(classes.classes, [&](const RegisteredClass& entry) { return entry.group == group; });
  classes.reindex();
}

void RegisterClass(TClass cls) {
  ClassRegistry& classes = registry();
  const TRegistrationGroup group = CurrentRegistrationGroup();
  for (const RegisteredClass& existing : classes.classes) {
    if (existing.cls == cls) {
      if (existing.group == group) return;
      continue;
    }
    if (SameText(existing.cls->ClassName, cls->ClassName)) {
      throw EFilerError("A class named " + std::string(cls->ClassName) + " already exists");
    }
  }
  classes.classes.push_back({cls, group, detail::text_key(cls->ClassName)});
  classes.reindex();
}

void UnRegisterClass(TClass cls) {
  ClassRegistry& classes = registry();
  std::erase_if(classes.classes, [&](const RegisteredClass& entry) { return entry.cls == cls; });
  classes.reindex();
}

TClass GetClass(std::string_view name) { return registry().find(name); }
TClass FindClass(std::string_view name) {
  TClass cls = GetClass(name);
  if (cls == nullptr) throw EClassNotFound("Class " + std::string(name) + " not found");
  return cls;
}

}  // namespace vcl
