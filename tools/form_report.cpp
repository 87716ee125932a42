#include "tools/form_report.hpp"

#include <optional>

#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "platform/streaming/form_text.hpp"
#include "tools/code_input.hpp"
#include "tools/ignored_values.hpp"

namespace kestrane::tools {

namespace {

void collect(const vcl::TComponent& component, std::vector<FoundComponent>& found) {
  if (const auto* k = dynamic_cast<const TKestrane*>(&component)) {
    found.push_back({vcl::ComponentPath(*k), k->Key(), k->Date(), k->CodeLength(), k->Code()});
  }
  for (int i = 0; i < component.ComponentCount(); ++i) collect(*component.Components(i), found);
}

// One recorded integer or string property of a TKestrane.
struct RecordedValue {
  std::string property;
  vcl::form::SourcePosition where;
  std::optional<std::int64_t> integer;
  std::string text;
};

// The recorded Key, CodeLength and Code of each TKestrane, in file order
// (the order in which the reader creates them).
class RecordedValues : public vcl::form::FormHandler {
 public:
  std::vector<std::vector<RecordedValue>> components;

  void begin_component(const vcl::form::ComponentHeader& header, vcl::form::SourcePosition) override {
    const bool wanted = vcl::SameText(header.class_name, TKestrane::ClassInfo.ClassName);
    open_.push_back(wanted);
    if (wanted) components.emplace_back();
  }
  // Only a TKestrane's properties are looked at: the others are passed over.
  bool skips_properties(vcl::form::SourcePosition) override { return !open_.back(); }
  void end_properties(vcl::form::SourcePosition) override { property_.reset(); }
  void end_component(vcl::form::SourcePosition) override { open_.pop_back(); }
  void property(std::string_view name, vcl::form::SourcePosition where) override {
    property_.reset();
    if (open_.empty() || !open_.back()) return;
    for (const char* watched : {"Key", "CodeLength", "Code"}) {
      if (vcl::SameText(name, watched)) property_ = RecordedValue{watched, where, std::nullopt, {}};
    }
  }
  void scalar(const vcl::form::Value& value, vcl::form::SourcePosition) override {
    if (!property_) return;
    if (value.is_integer()) {
      property_->integer = value.integer;
    } else {
      property_->text = value.bytes;
    }
    components.back().push_back(*property_);
    property_.reset();
  }

 private:
  std::vector<bool> open_;  // per open component: a TKestrane
  std::optional<RecordedValue> property_;
};

std::optional<std::string> ignored_value(const RecordedValue& recorded, const FoundComponent& loaded) {
  if (recorded.property == "Code") {
    if (recorded.integer || recorded.text == loaded.code) return std::nullopt;
    return ignored_value_text(TKestrane::ClassInfo.ClassName, "Code", "'" + recorded.text + "'");
  }
  if (!recorded.integer) return std::nullopt;
  const std::int32_t now = recorded.property == "Key" ? loaded.key : loaded.code_length;
  if (*recorded.integer == now) return std::nullopt;
  return ignored_value_text(TKestrane::ClassInfo.ClassName, recorded.property, std::to_string(*recorded.integer));
}

}  // namespace

FormReport report_form(const std::string& data) {
  vcl::RegisterClass(&TKestrane::ClassInfo);
  // Only the known components and their paths are needed: stand-ins keep
  // nothing, and those with no component under them are dropped as read.
  const auto root = vcl::ReadComponentForm(data, {vcl::TUnknownClassPolicy::EveryAsContainer, false, false});
  FormReport report;
  collect(*root, report.components);
  RecordedValues recorded;
  vcl::form::read_form(data, recorded);
  if (recorded.components.size() != report.components.size()) return report;  // not matched one to one
  for (std::size_t i = 0; i < report.components.size(); ++i) {
    for (const RecordedValue& value : recorded.components[i]) {
      if (const auto message = ignored_value(value, report.components[i])) {
        report.ignored.push_back({value.where, report.components[i].path + ": " + *message});
      }
    }
  }
  return report;
}

std::vector<FoundComponent> find_components(const std::string& data) { return report_form(data).components; }

std::string describe(const FoundComponent& found) {
  const std::string calendar = vcl::DateTimeToIso(found.date);
  return found.path + "  Key=" + std::to_string(found.key) + "  Date=" + (calendar.empty() ? "-" : calendar) + " (" +
         format_date_value(found.date) + ")  CodeLength=" + std::to_string(found.code_length) + "  Code=" + found.code;
}

}  // namespace kestrane::tools
