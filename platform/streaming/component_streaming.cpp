#include "platform/streaming/component_streaming.hpp"

#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "platform/streaming/form_text.hpp"

namespace vcl {

// --- TUnknownComponent ---------------------------------------------------------

const TClassInfo TUnknownComponent::ClassInfo{"TUnknownComponent",
                                              &TComponent::ClassInfo,
                                              {TTypeKind::tkClass, "TUnknownComponent", &TUnknownComponent::ClassInfo},
                                              nullptr,
                                              0,
                                              nullptr};  // made by the reader only

TClass TUnknownComponent::ClassType() const { return &ClassInfo; }

TUnknownComponent::TUnknownComponent(TComponent* owner, form::ComponentHeader header)
    : TComponent(owner), FHeader(std::move(header)) {}

void TUnknownComponent::ReplayProperties(form::FormHandler& out) const {
  const form::SourcePosition nowhere{};
  using Kind = RecordedEvent::Kind;
  for (const RecordedEvent& event : FRecorded) {
    switch (event.kind) {
      case Kind::property:
        out.property(event.name, nowhere);
        break;
      case Kind::scalar:
        out.scalar(*event.value, nowhere);
        break;
      case Kind::begin_list:
        out.begin_list(nowhere);
        break;
      case Kind::end_list:
        out.end_list(nowhere);
        break;
      case Kind::begin_collection:
        out.begin_collection(nowhere);
        break;
      case Kind::begin_item:
        out.begin_item(event.value, nowhere);
        break;
      case Kind::end_item:
        out.end_item(nowhere);
        break;
      case Kind::end_collection:
        out.end_collection(nowhere);
        break;
    }
  }
}

std::vector<TUnknownComponent::RecordedProperty> TUnknownComponent::RecordedProperties() const {
  using Kind = RecordedEvent::Kind;
  std::vector<RecordedProperty> properties;
  int depth = 0;  // lists, collections and items open around the current event
  std::size_t start = 0;
  for (std::size_t i = 0; i < FRecorded.size(); ++i) {
    const RecordedEvent& event = FRecorded[i];
    switch (event.kind) {
      case Kind::property:
        if (depth == 0) start = i + 1;
        continue;
      case Kind::begin_list:
      case Kind::begin_collection:
      case Kind::begin_item:
        ++depth;
        continue;
      case Kind::end_list:
      case Kind::end_collection:
      case Kind::end_item:
        --depth;
        break;
      case Kind::scalar:
        break;
    }
    if (depth == 0) {
      properties.push_back({FRecorded[start - 1].name, std::span(FRecorded).subspan(start, i + 1 - start)});
    }
  }
  return properties;
}

std::optional<std::int64_t> TUnknownComponent::RecordedInteger(std::string_view name) const {
  for (const RecordedProperty& property : RecordedProperties()) {
    if (SameText(property.name, name) && property.value.size() == 1 && property.value[0].value &&
        property.value[0].value->is_integer()) {
      return property.value[0].value->integer;
    }
  }
  return std::nullopt;
}

std::string ComponentPath(const TComponent& component) {
  std::string path = component.Name();
  for (const TComponent* owner = component.Owner(); owner != nullptr; owner = owner->Owner()) {
    path.insert(0, 1, '.').insert(0, owner->Name());
  }
  return path;
}

// --- Reader ---------------------------------------------------------------------

namespace {

using form::Value;
using form::ValueType;

// Builds the component tree from a form file's events.
class ComponentReader : public form::FormHandler {
 public:
  explicit ComponentReader(const TFormReadOptions& options) : options_(options) {}

  std::unique_ptr<TComponent> take_root() {
    if (root_ != nullptr) call_loaded(*root_);
    return std::move(root_);
  }

  void begin_component(const form::ComponentHeader& header, form::SourcePosition) override {
    TComponent* owner = stack_.empty() ? nullptr : stack_.back();
    TComponent* component = nullptr;
    if (const TClass cls = GetClass(header.class_name); cls != nullptr) {
      component = CreateComponent(cls, owner);
    } else if (options_.unknown_classes == TUnknownClassPolicy::EveryAsContainer ||
               (owner == nullptr && options_.unknown_classes == TUnknownClassPolicy::RootAsContainer)) {
      component = new TUnknownComponent(owner, header);
    } else {
      throw EClassNotFound("Class " + header.class_name + " not found");
    }
    if (owner == nullptr) root_.reset(component);  // owned from here on, also if SetName fails
    try {
      component->SetName(header.component_name);
    } catch (const EComponentError&) {
      // A stand-in whose recorded name is no identifier, or is taken by a
      // sibling, stays unnamed in the tree; its header keeps the name, and
      // it is written back under it.
      if (dynamic_cast<TUnknownComponent*>(component) == nullptr) throw;
    }
    push(component);
  }

  void end_component(form::SourcePosition) override {
    stack_.pop_back();
    stand_in_ = stack_.empty() ? nullptr : dynamic_cast<TUnknownComponent*>(stack_.back());
  }

  // A stand-in records every property as the file holds it (names inside
  // collection items included: they belong to the item); a component of a
  // registered class takes its published and defined properties only.
  void property(std::string_view name, form::SourcePosition) override {
    if (stand_in_ != nullptr) {
      record({Kind::property, std::string(name), std::nullopt});
      return;
    }
    TComponent& component = *stack_.back();
    property_name_ = std::string(name);
    property_ = GetPropInfo(component.ClassType(), name);
    if (property_ == nullptr) property_ = FindDefinedProperty(component, name);
    if (property_ == nullptr) throw EReadError("Property " + property_name_ + " does not exist");
  }

  void scalar(const Value& value, form::SourcePosition) override {
    if (stand_in_ != nullptr) {
      record({Kind::scalar, {}, value});
      return;
    }
    assign(value);
  }

  void begin_list(form::SourcePosition) override { structured(Kind::begin_list); }
  void end_list(form::SourcePosition) override { structured(Kind::end_list); }
  void begin_collection(form::SourcePosition) override { structured(Kind::begin_collection); }
  void begin_item(const std::optional<Value>& order, form::SourcePosition) override {
    if (stand_in_ == nullptr) invalid_value("a collection");
    record({Kind::begin_item, {}, order});
  }
  void end_item(form::SourcePosition) override { structured(Kind::end_item); }
  void end_collection(form::SourcePosition) override { structured(Kind::end_collection); }

 private:
  using Kind = TUnknownComponent::RecordedEvent::Kind;
  using EReadError = form::EReadError;

  void push(TComponent* component) {
    stack_.push_back(component);
    stand_in_ = dynamic_cast<TUnknownComponent*>(component);
  }

  void record(TUnknownComponent::RecordedEvent event) { stand_in_->Record(std::move(event)); }

  void structured(Kind kind) {
    if (stand_in_ == nullptr) invalid_value(kind == Kind::begin_collection ? "a collection" : "a list");
    record({kind, {}, std::nullopt});
  }

  [[noreturn]] void fail(const std::string& message) const {
    throw EReadError("Error reading " + ComponentPath(*stack_.back()) + "." + property_name_ + ": " + message);
  }

  [[noreturn]] void invalid_value(std::string_view found) const {
    fail("Invalid property value: " + std::string(found) + " for a property of type " +
         std::string(property_->PropType->Name));
  }

  void assign(const Value& value) {
    TComponent& component = *stack_.back();
    const TPropInfo& prop = *property_;
    // Converted first, so that a wrong value type is told apart from a
    // failure of the property's setter.
    TPropValue converted = convert(value, prop);
    try {
      prop.SetProc(component, converted);
    } catch (const Exception& error) {
      fail(error.what());
    }
  }

  TPropValue convert(const Value& value, const TPropInfo& prop) const {
    switch (prop.PropType->Kind) {
      case TTypeKind::tkInteger:
        if (value.is_integer() && value.integer >= INT32_MIN && value.integer <= INT32_MAX) {
          return TPropValue(static_cast<std::int32_t>(value.integer));
        }
        break;
      case TTypeKind::tkEnumeration: {
        // Booleans are stored as their own value types, other enumerations
        // as the identifier of their value.
        std::int32_t ordinal = -1;
        if (value.type == ValueType::vaFalse || value.type == ValueType::vaTrue) {
          if (prop.PropType == &TypeInfo_Boolean) ordinal = value.type == ValueType::vaTrue ? 1 : 0;
        } else if (value.type == ValueType::vaIdent) {
          ordinal = GetEnumValue(*prop.PropType, value.bytes);
        }
        if (ordinal >= 0) return TPropValue(ordinal);
        break;
      }
      case TTypeKind::tkFloat:
        if (value.is_integer()) return TPropValue(static_cast<double>(value.integer));
        switch (value.type) {
          case ValueType::vaExtended:
            return TPropValue(form::extended_to_double(value.extended));
          case ValueType::vaSingle:
            return TPropValue(static_cast<double>(value.single()));
          case ValueType::vaCurrency:
            return TPropValue(static_cast<double>(value.integer) / 10000.0);
          case ValueType::vaDate:
            return TPropValue(value.date());
          default:
            break;
        }
        break;
      case TTypeKind::tkLString:
        if (value.type == ValueType::vaString || value.type == ValueType::vaLString ||
            value.type == ValueType::vaUTF8String) {
          return TPropValue(value.bytes);
        }
        if (value.type == ValueType::vaWString) {
          std::string narrow;
          for (const char16_t unit : value.wide) {
            if (unit > 0xFF) fail("Invalid property value: a character above 255 for a single-byte string");
            narrow.push_back(static_cast<char>(unit));
          }
          return TPropValue(narrow);
        }
        break;
      case TTypeKind::tkClass:
        if (value.type == ValueType::vaNil) return TPropValue(static_cast<TObject*>(nullptr));
        break;
    }
    invalid_value(form::value_type_name(static_cast<std::uint8_t>(value.type)));
  }

  static void call_loaded(TComponent& component) {
    component.Loaded();
    for (int i = 0; i < component.ComponentCount(); ++i) call_loaded(*component.Components(i));
  }

  const TFormReadOptions& options_;
  std::unique_ptr<TComponent> root_;
  std::vector<TComponent*> stack_;
  TUnknownComponent* stand_in_ = nullptr;  // the innermost component when it is a stand-in
  std::string property_name_;
  const TPropInfo* property_ = nullptr;
};

}  // namespace

std::unique_ptr<TComponent> ReadComponentForm(std::string_view data, const TFormReadOptions& options) {
  ComponentReader reader(options);
  form::read_form(data, reader);
  return reader.take_root();
}

// --- Writer ---------------------------------------------------------------------

namespace {

void write_property(const TComponent& component, const TPropInfo& prop, form::FormHandler& out) {
  const form::SourcePosition nowhere{};
  const TPropValue value = prop.GetProc(component);
  switch (prop.PropType->Kind) {
    case TTypeKind::tkInteger: {
      const std::int32_t number = std::get<std::int32_t>(value);
      if (prop.Default && *prop.Default == number) return;
      out.property(prop.Name, nowhere);
      out.scalar(form::Value::make_integer(number), nowhere);
      return;
    }
    case TTypeKind::tkEnumeration: {
      const std::int32_t ordinal = std::get<std::int32_t>(value);
      if (prop.Default && *prop.Default == ordinal) return;
      out.property(prop.Name, nowhere);
      if (prop.PropType == &TypeInfo_Boolean) {
        out.scalar(form::Value::make_boolean(ordinal != 0), nowhere);
      } else {
        out.scalar(form::Value::make_ident(std::string(GetEnumName(*prop.PropType, ordinal))), nowhere);
      }
      return;
    }
    case TTypeKind::tkFloat:
      out.property(prop.Name, nowhere);
      out.scalar(form::Value::make_extended(std::get<double>(value)), nowhere);
      return;
    case TTypeKind::tkLString:
      out.property(prop.Name, nowhere);
      out.scalar(form::Value::make_string(std::get<std::string>(value)), nowhere);
      return;
    case TTypeKind::tkClass: {
      // An unassigned reference is left out; a component is referred to by name.
      const auto* referenced = dynamic_cast<const TComponent*>(std::get<TObject*>(value));
      if (referenced == nullptr) return;
      out.property(prop.Name, nowhere);
      out.scalar(form::Value::make_ident(referenced->Name()), nowhere);
      return;
    }
  }
}

// The published properties in declaration order, then the defined ones that
// have data, as the platform writes them.
void write_properties(const TComponent& component, form::FormHandler& out) {
  for (const TPropInfo* prop : GetPropList(component.ClassType())) {
    if (IsStoredProp(component, *prop)) write_property(component, *prop, out);
  }
  for (const TDefinedProperty& defined : GetDefinedProperties(component)) {
    if (defined.HasData) write_property(component, *defined.Prop, out);
  }
}

}  // namespace

void WriteComponent(const TComponent& root, form::FormHandler& out) {
  const form::SourcePosition nowhere{};
  if (const auto* stand_in = dynamic_cast<const TUnknownComponent*>(&root)) {
    // Exactly as read: the recorded header and properties.
    out.begin_component(stand_in->RecordedHeader(), nowhere);
    stand_in->ReplayProperties(out);
  } else {
    form::ComponentHeader header;
    header.class_name = std::string(root.ClassName());
    header.component_name = root.Name();
    out.begin_component(header, nowhere);
    write_properties(root, out);
  }
  out.end_properties(nowhere);
  for (int i = 0; i < root.ComponentCount(); ++i) WriteComponent(*root.Components(i), out);
  out.end_component(nowhere);
}

std::string WriteComponentForm(const TComponent& root, TFormFormat format, form::LineEnding line_ending) {
  std::string data;
  if (format == TFormFormat::Binary) {
    form::BinaryFormWriter writer(data);
    WriteComponent(root, writer);
  } else {
    form::TextFormWriter writer(data, line_ending);
    WriteComponent(root, writer);
  }
  return data;
}

}  // namespace vcl
