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

std::size_t count_found(const vcl::TComponent& component) {
  std::size_t count = dynamic_cast<const TKestrane*>(&component) != nullptr ? 1 : 0;
  for (int i = 0; i < component.ComponentCount(); ++i) count += count_found(*component.Components(i));
  return count;
}

void collect(const vcl::TComponent& component, std::vector<FoundComponent>& found) {
  if (const auto* k = dynamic_cast<const TKestrane*>(&component)) {
    found.push_back({vcl::ComponentPath(*k), k->Key(), k->Date(), k->CodeLength(), k->Code()});
  }
  for (int i = 0; i < component.ComponentCount(); ++i) collect(*component.Components(i), found);
}

// Every TKestrane of the form, as loaded, in file order.
std::vector<FoundComponent> loaded_components(const std::string& data) {
  vcl::RegisterClass(&TKestrane::ClassInfo);
  // Only the known components and their paths are needed: stand-ins keep
  // nothing, and those with no component under them are dropped as read.
  const auto root = vcl::ReadComponentForm(data, {vcl::TUnknownClassPolicy::EveryAsContainer, false, false});
  std::vector<FoundComponent> found;
  found.reserve(count_found(*root));  // not copied as it grows
  collect(*root, found);
  return found;
}

// Notes each recorded Key, CodeLength and Code of a TKestrane that differs
// from what the component holds once loaded, as the form is read again:
// the n-th TKestrane read is the n-th loaded. Nothing of a recorded value is
// kept beyond its note.
class IgnoredValues : public vcl::form::FormHandler {
 public:
  IgnoredValues(const std::vector<FoundComponent>& loaded, std::vector<IgnoredValue>& ignored)
      : loaded_(loaded), ignored_(ignored) {}

  // How many TKestrane the form holds (all of them when read through).
  std::size_t components() const { return components_; }

  void begin_component(const vcl::form::ComponentHeader& header, vcl::form::SourcePosition) override {
    const bool wanted = vcl::SameText(header.class_name, TKestrane::ClassInfo.ClassName);
    open_.push_back(wanted);
    if (wanted) ++components_;
  }
  // Only a TKestrane's properties are looked at: the others are passed over.
  bool skips_properties(vcl::form::SourcePosition) override { return !open_.back(); }
  void end_properties(vcl::form::SourcePosition) override { property_ = nullptr; }
  void end_component(vcl::form::SourcePosition) override { open_.pop_back(); }
  void property(std::string_view name, vcl::form::SourcePosition where) override {
    property_ = nullptr;
    if (open_.empty() || !open_.back()) return;
    for (const char* watched : {"Key", "CodeLength", "Code"}) {
      if (vcl::SameText(name, watched)) property_ = watched;
    }
    where_ = where;
  }
  void scalar(const vcl::form::Value& value, vcl::form::SourcePosition) override {
    if (property_ == nullptr) return;
    const std::string_view property = property_;
    property_ = nullptr;
    // More TKestrane than were loaded: not matched one to one, and no notes.
    if (components_ > loaded_.size()) return;
    const FoundComponent& loaded = loaded_[components_ - 1];
    if (const auto message = ignored_value(property, value, loaded)) {
      ignored_.push_back({where_, loaded.path + ": " + *message});
    }
  }

 private:
  static std::optional<std::string> ignored_value(std::string_view property, const vcl::form::Value& value,
                                                  const FoundComponent& loaded) {
    if (property == "Code") {
      if (value.is_integer() || value.bytes == loaded.code) return std::nullopt;
      std::string quoted = "'";
      quoted += value.bytes;
      quoted += '\'';
      return ignored_value_text(TKestrane::ClassInfo.ClassName, "Code", quoted);
    }
    if (!value.is_integer()) return std::nullopt;
    const std::int32_t now = property == "Key" ? loaded.key : loaded.code_length;
    if (value.integer == now) return std::nullopt;
    return ignored_value_text(TKestrane::ClassInfo.ClassName, property, std::to_string(value.integer));
  }

  const std::vector<FoundComponent>& loaded_;
  std::vector<IgnoredValue>& ignored_;
  std::vector<bool> open_;  // per open component: a TKestrane
  std::size_t components_ = 0;
  const char* property_ = nullptr;  // the watched property whose value comes next
  vcl::form::SourcePosition where_;
};

}  // namespace

FormReport report_form(const std::string& data) {
  FormReport report;
  report.components = loaded_components(data);
  IgnoredValues ignored(report.components, report.ignored);
  vcl::form::read_form(data, ignored);
  if (ignored.components() != report.components.size()) report.ignored.clear();  // not matched one to one
  return report;
}

// The recorded values are not read again: only the loaded components are wanted.
std::vector<FoundComponent> find_components(const std::string& data) { return loaded_components(data); }

std::string describe(const FoundComponent& found) {
  const std::string calendar = vcl::DateTimeToIso(found.date);
  return found.path + "  Key=" + std::to_string(found.key) + "  Date=" + (calendar.empty() ? "-" : calendar) + " (" +
         format_date_value(found.date) + ")  CodeLength=" + std::to_string(found.code_length) + "  Code=" + found.code;
}

}  // namespace kestrane::tools
