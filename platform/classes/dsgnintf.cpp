/*
 * Chooses and creates the editors that show and change a property as text, and keeps the component
 * palette. CreatePropertyEditor asks GetEditorClass for the best registration, or a default by
 * type kind, then binds the new editor to one instance and property. From there GetValue and
 * SetValue convert between text and the typed accessors of TPropertyEditor. Registrations and
 * palette entries live in one heap object that must be created before use, and each is tagged with
 * its group so that FreeRegistrationGroup can withdraw them together.
 */
#include "platform/classes/dsgnintf.hpp"

#include <algorithm>
#include <memory>

#include "platform/classes/internal/class_registry.hpp"
#include "platform/classes/internal/unit_state.hpp"

namespace vcl {

namespace {

// Indexed by the numeric value of TPropertyAttribute, so the order here must follow the
// enumerators.
constexpr std::string_view attribute_names[] = {"paValueList",  "paSubProperties", "paDialog",   "paMultiSelect",
                                                "paAutoUpdate", "paSortList",      "paReadOnly", "paRevertable"};

}  // namespace

std::string_view AttributeName(TPropertyAttribute element) {
  return attribute_names[static_cast<std::size_t>(element)];
}

std::vector<std::string_view> AttributeNames(TPropertyAttributes attributes) {
  std::vector<std::string_view> names;
  // The bound is the number of entries in attribute_names. The views returned point to string
  // literals and stay valid.
  for (std::uint8_t i = 0; i < 8; ++i) {
    if (attributes.Contains(static_cast<TPropertyAttribute>(i))) names.push_back(attribute_names[i]);
  }
  return names;
}

// --- TPropertyEditor -----------------------------------------------------------

VCL_DEFINE_CLASS_REFERENCE(TPropertyEditor, TObject, &ConstructObject<TPropertyEditor>);

// Only addresses are kept, so the instance and the property description must outlive the editor.
void TPropertyEditor::SetPropEntry(TPersistent& instance, const TPropInfo& prop) {
  FInstance = &instance;
  FPropInfo = &prop;
}

// These defaults make a harmless editor for a type nothing else handles: it shows a fixed text and
// ignores what is entered.
void TPropertyEditor::Activate() {}
bool TPropertyEditor::AllEqual() { return true; }
void TPropertyEditor::Edit() {}
TPropertyAttributes TPropertyEditor::GetAttributes() {
  return {TPropertyAttribute::paMultiSelect, TPropertyAttribute::paRevertable};
}
int TPropertyEditor::GetEditLimit() { return 255; }
std::string TPropertyEditor::GetName() { return std::string(GetPropInfo().Name); }
void TPropertyEditor::GetProperties(const TGetPropEditProc&) {}
std::string TPropertyEditor::GetValue() { return "(unknown)"; }
void TPropertyEditor::GetValues(const TGetStrProc&) {}
void TPropertyEditor::Initialize() {}
void TPropertyEditor::SetValue(const std::string&) {}

// The typed accessors below all pass through this check and the one in GetPropInfo, so an editor
// used before SetPropEntry raises instead of following a null pointer.
TPersistent& TPropertyEditor::GetComponent() const {
  if (FInstance == nullptr) throw EComponentError("Property editor has no component");
  return *FInstance;
}

const TPropInfo& TPropertyEditor::GetPropInfo() const {
  if (FPropInfo == nullptr) throw EComponentError("Property editor has no property");
  return *FPropInfo;
}

std::int32_t TPropertyEditor::GetOrdValue() const { return GetOrdProp(GetComponent(), GetPropInfo()); }
void TPropertyEditor::SetOrdValue(std::int32_t value) { SetOrdProp(GetComponent(), GetPropInfo(), value); }
double TPropertyEditor::GetFloatValue() const { return GetFloatProp(GetComponent(), GetPropInfo()); }
void TPropertyEditor::SetFloatValue(double value) { SetFloatProp(GetComponent(), GetPropInfo(), value); }
std::string TPropertyEditor::GetStrValue() const { return GetStrProp(GetComponent(), GetPropInfo()); }
void TPropertyEditor::SetStrValue(const std::string& value) { SetStrProp(GetComponent(), GetPropInfo(), value); }

// --- Default editors -------------------------------------------------------------

#define VCL_EDITOR_CLASS(Class, Parent) VCL_DEFINE_CLASS_REFERENCE(Class, Parent, &ConstructObject<Class>)

VCL_EDITOR_CLASS(TIntegerProperty, TPropertyEditor)
VCL_EDITOR_CLASS(TEnumProperty, TPropertyEditor)
VCL_EDITOR_CLASS(TFloatProperty, TPropertyEditor)
VCL_EDITOR_CLASS(TDateProperty, TFloatProperty)
VCL_EDITOR_CLASS(TStringProperty, TPropertyEditor)
VCL_EDITOR_CLASS(TComponentNameProperty, TStringProperty)
VCL_EDITOR_CLASS(TClassProperty, TPropertyEditor)

#undef VCL_EDITOR_CLASS

std::string TIntegerProperty::GetValue() { return IntToStr(GetOrdValue()); }
// The text is converted first, so if the conversion raises, the property keeps its value.
void TIntegerProperty::SetValue(const std::string& value) { SetOrdValue(StrToInt(value)); }

TPropertyAttributes TEnumProperty::GetAttributes() {
  return {TPropertyAttribute::paMultiSelect, TPropertyAttribute::paValueList, TPropertyAttribute::paSortList,
          TPropertyAttribute::paRevertable};
}
std::string TEnumProperty::GetValue() {
  const std::int32_t ordinal = GetOrdValue();
  const std::string_view name = GetEnumName(*GetPropInfo().PropType, ordinal);
  // An ordinal for which no name comes back is shown as a number rather than as blank text.
  return name.empty() ? IntToStr(ordinal) : std::string(name);
}
// Names are given in the order of the type's table; no sorting is done here, although the
// attributes include paSortList.
void TEnumProperty::GetValues(const TGetStrProc& proc) {
  const TTypeInfo& type = *GetPropInfo().PropType;
  for (std::size_t i = 0; i < type.EnumCount; ++i) proc(std::string(type.EnumNames[i]));
}
void TEnumProperty::SetValue(const std::string& value) {
  const TTypeInfo& type = *GetPropInfo().PropType;
  const std::int32_t ordinal = GetEnumValue(type, value);
  if (ordinal < 0) {
    std::string names;
    // Joins the names for the message: three names give "A, B or C", two give "A or B". The test
    // for i == 0 comes first so that a single name gets no " or ".
    for (std::size_t i = 0; i < type.EnumCount; ++i)
      names += (i == 0 ? "" : i + 1 == type.EnumCount ? " or " : ", ") + std::string(type.EnumNames[i]);
    throw EConvertError("'" + value + "' is not a valid " + std::string(type.Name) + " value (" + names + ")");
  }
  SetOrdValue(ordinal);
}

std::string TFloatProperty::GetValue() { return FloatToStr(GetFloatValue()); }
void TFloatProperty::SetValue(const std::string& value) {
  double parsed = 0;
  if (!TryStrToFloat(value, parsed)) throw EConvertError("'" + value + "' is not a valid floating point value");
  SetFloatValue(parsed);
}

std::string TDateProperty::GetValue() {
  const double value = GetFloatValue();
  const std::string iso = DateTimeToIso(value);
  // A value with no ISO form falls back to the plain number, which SetValue accepts as well.
  return iso.empty() ? FloatToStr(value) : iso;
}
void TDateProperty::SetValue(const std::string& value) {
  double parsed = 0;
  // The number is tried only when the text is not an ISO date.
  if (!TryIsoToDateTime(value, parsed) && !TryStrToFloat(value, parsed)) {
    throw EConvertError("'" + value + "' is not a valid date");
  }
  SetFloatValue(parsed);
}

int TStringProperty::GetEditLimit() { return 255; }
std::string TStringProperty::GetValue() { return GetStrValue(); }
void TStringProperty::SetValue(const std::string& value) {
  // The limit counts bytes, so a letter that takes two bytes in UTF-8 uses up two of it. Text of
  // exactly the limit is accepted.
  if (value.size() > static_cast<std::size_t>(GetEditLimit())) {
    throw EConvertError("Text longer than " + IntToStr(GetEditLimit()) + " characters");
  }
  SetStrValue(value);
}

// Component names inherit SetValue from TStringProperty and change only this limit.
int TComponentNameProperty::GetEditLimit() { return 63; }

TPropertyAttributes TClassProperty::GetAttributes() {
  return {TPropertyAttribute::paMultiSelect, TPropertyAttribute::paReadOnly};
}
// Shows the declared type of the property in parentheses, such as "(TFont)", whatever object it
// holds at the moment.
std::string TClassProperty::GetValue() {
  std::string value = "(";
  value += GetPropInfo().PropType->Name;
  value += ")";
  return value;
}

// --- Editor registry -------------------------------------------------------------

namespace {

// A null component_class stands for every class and an empty property_name for every property. The
// name is an own copy, but the type and class pointers are not, so an entry must be freed before
// the package that holds them is unloaded.
struct EditorRegistration {
  const TTypeInfo* type;
  TClass component_class;
  std::string property_name;
  TClass editor_class;
  TRegistrationGroup group;
};

struct PaletteEntry {
  TClass component_class;
  TRegistrationGroup group;
};

struct PalettePage {
  std::string name;
  std::vector<PaletteEntry> entries;
};

// The designer's registries: created by unit DsgnIntf's initialization,
// freed by its finalization.
struct DesignerRegistries {
  // Kept in registration order, which GetEditorClass relies on to settle ties.
  std::vector<EditorRegistration> editors;
  std::vector<PalettePage> palette;
};
DesignerRegistries* designer_registries = nullptr;

DesignerRegistries& registries() {
  if (designer_registries == nullptr) throw EUnitNotInitialized("DsgnIntf");
  return *designer_registries;
}

std::vector<EditorRegistration>& editor_registrations() { return registries().editors; }

// How many steps from cls up to ancestor, or -1 when it is no ancestor.
int inheritance_distance(TClass cls, TClass ancestor) {
  // TComponent is 0 steps from itself, 1 from TPersistent and 2 from TObject. A null cls or a null
  // ancestor gives -1.
  int distance = 0;
  for (TClass c = cls; c != nullptr; c = c->Parent, ++distance) {
    if (c == ancestor) return distance;
  }
  return -1;
}

// Whether a registration for `registered` covers a property of type `type`:
// the same type, or for class types an ancestor class.
int type_distance(const TTypeInfo* registered, const TTypeInfo* type) {
  // Types are compared by address, so each type needs a single TTypeInfo. Other than class types,
  // nothing matches by likeness: an editor for one enumeration does not serve another.
  if (registered == type) return 0;
  if (registered->Kind == TTypeKind::tkClass && type->Kind == TTypeKind::tkClass && registered->ClassType &&
      type->ClassType) {
    return inheritance_distance(type->ClassType, registered->ClassType);
  }
  return -1;
}

TClass default_editor(const TTypeInfo& type) {
  switch (type.Kind) {
    case TTypeKind::tkInteger:
      return &TIntegerProperty::ClassInfo;
    case TTypeKind::tkEnumeration:
      return &TEnumProperty::ClassInfo;
    case TTypeKind::tkFloat:
      // Dates are of kind tkFloat too, so only the address of the type tells them from ordinary
      // numbers; component names are told from other strings in the same way.
      return &type == &TypeInfo_TDate || &type == &TypeInfo_TDateTime ? &TDateProperty::ClassInfo
                                                                      : &TFloatProperty::ClassInfo;
    case TTypeKind::tkLString:
      return &type == &TypeInfo_TComponentName ? &TComponentNameProperty::ClassInfo : &TStringProperty::ClassInfo;
    case TTypeKind::tkClass:
      return &TClassProperty::ClassInfo;
  }
  return &TPropertyEditor::ClassInfo;
}

}  // namespace

// Everything is checked before the entry is stored, so GetEditorClass never meets a null type or a
// class that is no property editor. Repeated registrations are all kept, and the later one wins.
void RegisterPropertyEditor(const TTypeInfo* type, TClass component_class, std::string_view property_name,
                            TClass editor_class) {
  if (type == nullptr || editor_class == nullptr || !editor_class->InheritsFrom(&TPropertyEditor::ClassInfo)) {
    throw EComponentError("Invalid property editor registration");
  }
  editor_registrations().push_back(
      {type, component_class, std::string(property_name), editor_class, CurrentRegistrationGroup()});
}

TClass GetEditorClass(const TPropInfo& prop, TClass component_class) {
  // Specificity, compared in this order: a property name, a component class,
  // a nearer component class, a nearer type. Ties go to the later one.
  struct Rank {
    // The defaulted comparison goes through the members in the order they are declared, so this
    // order is the priority itself; reordering them changes which editor is chosen.
    int has_name, has_class, class_nearness, type_nearness;
    // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 misreads the defaulted comparison
    auto operator<=>(const Rank&) const = default;
  };
  const EditorRegistration* best = nullptr;
  Rank best_rank{};
  for (const EditorRegistration& r : editor_registrations()) {
    // A registration must pass the type, name and class tests to be ranked at all; a failed one is
    // skipped, not ranked low.
    const int type_steps = type_distance(r.type, prop.PropType);
    if (type_steps < 0) continue;
    if (!r.property_name.empty() && !SameText(r.property_name, prop.Name)) continue;
    int class_steps = 0;
    if (r.component_class != nullptr) {
      class_steps = inheritance_distance(component_class, r.component_class);
      if (class_steps < 0) continue;
    }
    // Steps are negated so that nearer means greater. A registration by name alone for the exact
    // type ranks (1, 0, 0, 0) and beats one for the exact component class without a name, (0, 1,
    // 0, 0). One for the parent class ranks (0, 1, -1, 0), below both.
    const Rank rank{r.property_name.empty() ? 0 : 1, r.component_class == nullptr ? 0 : 1,
                    r.component_class == nullptr ? 0 : -class_steps, -type_steps};
    // With >= an equal rank replaces the earlier choice, so a package can override an editor
    // registered before it; with > the first would stay.
    if (best == nullptr || rank >= best_rank) {
      best = &r;
      best_rank = rank;
    }
  }
  return best != nullptr ? best->editor_class : default_editor(*prop.PropType);
}

TPropertyEditor* CreatePropertyEditor(TPersistent& instance, const TPropInfo& prop) {
  const TClass editor_class = GetEditorClass(prop, instance.ClassType());
  // Held by a smart pointer because the steps below may raise; the new object is then freed.
  std::unique_ptr<TObject> object(editor_class->Construct(nullptr));
  auto* editor = dynamic_cast<TPropertyEditor*>(object.get());
  if (editor == nullptr) throw EComponentError(std::string(editor_class->ClassName) + " is no property editor");
  editor->SetPropEntry(instance, prop);
  // Comes after SetPropEntry, so an Initialize override can already read the property.
  editor->Initialize();
  static_cast<void>(object.release());  // the caller owns it, through `editor`
  return editor;
}

// --- Palette -----------------------------------------------------------------------

namespace {

std::vector<PalettePage>& palette() { return registries().palette; }

}  // namespace

void detail::CreateDesignerRegistries() { designer_registries = new DesignerRegistries(); }

void detail::FreeDesignerRegistries() {
  delete designer_registries;
  // Cleared so that a later call raises from registries() instead of using freed memory.
  designer_registries = nullptr;
}

void RegisterComponents(std::string_view page, std::initializer_list<TClass> classes) {
  // All classes are checked before the first is registered, so one unsuitable class in the list
  // leaves the palette and the class registry as they were.
  for (TClass cls : classes) {
    if (cls == nullptr || !cls->InheritsFrom(&TComponent::ClassInfo) || cls->Construct == nullptr) {
      throw EComponentError("Only component classes can be placed on the palette");
    }
  }
  auto& pages = palette();
  // Page names match without regard to case, and the spelling of the first registration is the one
  // shown.
  auto it = std::find_if(pages.begin(), pages.end(), [&](const PalettePage& p) { return SameText(p.name, page); });
  if (it == pages.end()) it = pages.insert(pages.end(), PalettePage{std::string(page), {}});
  for (TClass cls : classes) {
    // Comes before the palette entry, so a class whose name is already taken by another raises
    // here and does not reach the palette.
    RegisterClass(cls);
    it->entries.push_back({cls, CurrentRegistrationGroup()});
  }
}

// Returns copies of the page lists, which later registrations do not change. The class pointers in
// them are still good only while their packages stay loaded.
std::vector<TPalettePage> GetPalette() {
  std::vector<TPalettePage> result;
  for (const PalettePage& page : palette()) {
    TPalettePage copy{page.name, {}};
    for (const PaletteEntry& entry : page.entries) copy.Classes.push_back(entry.component_class);
    result.push_back(std::move(copy));
  }
  return result;
}

TClass FindPaletteClass(std::string_view class_name) {
  for (const PalettePage& page : palette()) {
    for (const PaletteEntry& entry : page.entries) {
      if (SameText(entry.component_class->ClassName, class_name)) return entry.component_class;
    }
  }
  return nullptr;
}

// When several groups placed the class, the first entry in page order decides. A class not on the
// palette gives 0, the same answer as one placed by the host.
TRegistrationGroup GetPaletteClassGroup(TClass component_class) {
  for (const PalettePage& page : palette()) {
    for (const PaletteEntry& entry : page.entries) {
      if (entry.component_class == component_class) return entry.group;
    }
  }
  return 0;
}

// Must run before the package of the group is unloaded, since the entries point to its classes and
// types. Entries of other groups stay in their order.
void FreeRegistrationGroup(TRegistrationGroup group) {
  auto& editors = editor_registrations();
  editors.erase(
      std::remove_if(editors.begin(), editors.end(), [&](const EditorRegistration& r) { return r.group == group; }),
      editors.end());
  auto& pages = palette();
  for (PalettePage& page : pages) {
    page.entries.erase(std::remove_if(page.entries.begin(), page.entries.end(),
                                      [&](const PaletteEntry& e) { return e.group == group; }),
                       page.entries.end());
  }
  // Runs after the entries are gone. A page with entries of groups 0 and 3 survives freeing group
  // 3; a page with entries of group 3 alone disappears.
  pages.erase(std::remove_if(pages.begin(), pages.end(), [](const PalettePage& p) { return p.entries.empty(); }),
              pages.end());
  // The class registry belongs to unit Classes, which must therefore still be initialized at this
  // point.
  detail::UnRegisterGroupClasses(group);
}

}  // namespace vcl
