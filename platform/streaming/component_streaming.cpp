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

std::string ComponentPath(const TComponent& component) {
  std::string path = component.Name();
  for (const TComponent* owner = component.Owner(); owner != nullptr; owner = owner->Owner()) {
    path = owner->Name() + "." + path;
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
    component->SetName(header.component_name);
    stack_.push_back(component);
  }

  void end_component(form::SourcePosition) override { stack_.pop_back(); }

  void property(std::string_view name, form::SourcePosition) override {
    TComponent& component = *stack_.back();
    property_name_ = std::string(name);
    property_ = GetPropInfo(component.ClassType(), name);
    if (property_ != nullptr) return;
    if (dynamic_cast<TUnknownComponent*>(&component) != nullptr) {
      record({Kind::property, property_name_, std::nullopt});
      return;
    }
    throw EReadError("Property " + property_name_ + " does not exist");
  }

  void scalar(const Value& value, form::SourcePosition) override {
    if (recording()) {
      record({Kind::scalar, {}, value});
      return;
    }
    assign(value);
  }

  void begin_list(form::SourcePosition) override { structured(Kind::begin_list); }
  void end_list(form::SourcePosition) override { structured(Kind::end_list); }
  void begin_collection(form::SourcePosition) override { structured(Kind::begin_collection); }
  void begin_item(const std::optional<Value>& order, form::SourcePosition) override {
    if (!recording()) invalid_value("a collection");
    record({Kind::begin_item, {}, order});
  }
  void end_item(form::SourcePosition) override { structured(Kind::end_item); }
  void end_collection(form::SourcePosition) override { structured(Kind::end_collection); }

 private:
  using Kind = TUnknownComponent::RecordedEvent::Kind;
  using EReadError = form::EReadError;

  // A property of an unknown component that its stand-in does not publish.
  bool recording() const { return property_ == nullptr && dynamic_cast<TUnknownComponent*>(stack_.back()); }

  void record(TUnknownComponent::RecordedEvent event) {
    static_cast<TUnknownComponent*>(stack_.back())->Record(std::move(event));
  }

  void structured(Kind kind) {
    if (!recording()) invalid_value(kind == Kind::begin_collection ? "a collection" : "a list");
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
  std::string property_name_;
  const TPropInfo* property_ = nullptr;
};

}  // namespace

std::unique_ptr<TComponent> ReadComponentForm(std::string_view data, const TFormReadOptions& options) {
  ComponentReader reader(options);
  if (form::is_binary_form(data)) {
    form::read_binary_form(data, reader);
  } else {
    form::read_text_form(data, reader);
  }
  return reader.take_root();
}

// --- Writer ---------------------------------------------------------------------

namespace {

void write_published(const TComponent& component, form::FormHandler& out) {
  const form::SourcePosition nowhere{};
  for (const TPropInfo* prop : GetPropList(component.ClassType())) {
    if (!prop->Stored) continue;
    const TPropValue value = prop->GetProc(component);
    switch (prop->PropType->Kind) {
      case TTypeKind::tkInteger: {
        const std::int32_t number = std::get<std::int32_t>(value);
        if (prop->Default && *prop->Default == number) continue;
        out.property(prop->Name, nowhere);
        out.scalar(form::Value::make_integer(number), nowhere);
        break;
      }
      case TTypeKind::tkFloat:
        out.property(prop->Name, nowhere);
        out.scalar(form::Value::make_extended(std::get<double>(value)), nowhere);
        break;
      case TTypeKind::tkLString:
        out.property(prop->Name, nowhere);
        out.scalar(form::Value::make_string(std::get<std::string>(value)), nowhere);
        break;
      case TTypeKind::tkClass: {
        // An unassigned reference is left out; a component is referred to by name.
        const auto* referenced = dynamic_cast<const TComponent*>(std::get<TObject*>(value));
        if (referenced == nullptr) continue;
        out.property(prop->Name, nowhere);
        out.scalar(form::Value::make_ident(referenced->Name()), nowhere);
        break;
      }
    }
  }
}

}  // namespace

void WriteComponent(const TComponent& root, form::FormHandler& out) {
  const form::SourcePosition nowhere{};
  const auto* unknown = dynamic_cast<const TUnknownComponent*>(&root);
  form::ComponentHeader header;
  if (unknown != nullptr) header = unknown->RecordedHeader();
  header.class_name = unknown != nullptr ? unknown->RecordedClassName() : std::string(root.ClassName());
  header.component_name = root.Name();
  out.begin_component(header, nowhere);
  write_published(root, out);
  if (unknown != nullptr) unknown->ReplayProperties(out);
  out.end_properties(nowhere);
  for (int i = 0; i < root.ComponentCount(); ++i) WriteComponent(*root.Components(i), out);
  out.end_component(nowhere);
}

std::string WriteComponentForm(const TComponent& root, TFormFormat format) {
  std::string data;
  if (format == TFormFormat::Binary) {
    form::BinaryFormWriter writer(data);
    WriteComponent(root, writer);
  } else {
    form::TextFormWriter writer(data);
    WriteComponent(root, writer);
  }
  return data;
}

}  // namespace vcl
