#include "tools/designer_session.hpp"

#include <filesystem>

#include "platform/streaming/form_convert.hpp"
#include "platform/classes/forms.hpp"
#include "tools/file_io.hpp"

namespace kestrane::tools {

DesignerSession::DesignerSession(std::string path, std::unique_ptr<vcl::TComponent> root, vcl::TFormFormat format,
                                 bool is_new)
    : path_(std::move(path)), root_(std::move(root)), format_(format), is_new_(is_new) {
  saved_ = vcl::WriteComponentForm(*root_, format_);
}

DesignerSession DesignerSession::open(const std::string& path) {
  std::string data;
  try {
    data = read_file(path, vcl::form::max_form_size);
  } catch (const FileError& e) {
    throw DesignerError(path + ": " + e.what());
  }
  const auto format = vcl::form::is_binary_form(data) ? vcl::TFormFormat::Binary : vcl::TFormFormat::Text;
  try {
    auto root = vcl::ReadComponentForm(data, {vcl::TUnknownClassPolicy::RootAsContainer});
    return DesignerSession(path, std::move(root), format, false);
  } catch (const vcl::Exception& e) {
    throw DesignerError(path + ": " + e.what());
  }
}

DesignerSession DesignerSession::create(const std::string& path, const std::string& root_name,
                                        vcl::TFormFormat format) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) throw DesignerError(path + ": already exists");
  auto root = std::make_unique<vcl::TDataModule>(nullptr);
  try {
    root->SetName(root_name);
  } catch (const vcl::Exception& e) {
    throw DesignerError(e.what());
  }
  return DesignerSession(path, std::move(root), format, true);
}

vcl::TComponent& DesignerSession::find(const std::string& name) const {
  // A dotted path from the root.
  if (name.find('.') != std::string::npos) {
    vcl::TComponent* current = root_.get();
    std::size_t start = 0;
    bool first = true;
    while (current != nullptr && start <= name.size()) {
      const std::size_t dot = std::min(name.find('.', start), name.size());
      const std::string part = name.substr(start, dot - start);
      if (first) {
        if (!vcl::SameText(part, current->Name())) current = nullptr;
        first = false;
      } else {
        current = current->FindComponent(part);
      }
      start = dot + 1;
    }
    if (current != nullptr) return *current;
    throw DesignerError("No component " + name);
  }
  if (vcl::SameText(root_->Name(), name)) return *root_;
  // A name at any depth, nearest to the root first.
  std::vector<vcl::TComponent*> level{root_.get()};
  while (!level.empty()) {
    std::vector<vcl::TComponent*> next;
    for (vcl::TComponent* owner : level) {
      if (vcl::TComponent* found = owner->FindComponent(name)) return *found;
      for (int i = 0; i < owner->ComponentCount(); ++i) next.push_back(owner->Components(i));
    }
    level = std::move(next);
  }
  throw DesignerError("No component " + name);
}

vcl::TComponent& DesignerSession::drop(const std::string& class_name) {
  const vcl::TClass cls = vcl::FindPaletteClass(class_name);
  if (cls == nullptr) throw DesignerError("Class " + class_name + " is not on the palette");
  std::string base(cls->ClassName);
  if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
  std::string name;
  for (int number = 1;; ++number) {
    name = base + std::to_string(number);
    if (root_->FindComponent(name) == nullptr) break;
  }
  std::unique_ptr<vcl::TComponent> component(vcl::CreateComponent(cls, nullptr));
  component->SetName(name);
  root_->InsertComponent(component.get());
  return *component.release();
}

std::unique_ptr<vcl::TPropertyEditor> DesignerSession::editor(vcl::TComponent& component,
                                                              const std::string& property) const {
  const vcl::TPropInfo* prop = vcl::GetPropInfo(component.ClassType(), property);
  if (prop == nullptr) throw DesignerError("Property " + property + " does not exist");
  return std::unique_ptr<vcl::TPropertyEditor>(vcl::CreatePropertyEditor(component, *prop));
}

std::vector<InspectorRow> DesignerSession::inspect(vcl::TComponent& component) const {
  std::vector<InspectorRow> rows;
  for (const vcl::TPropInfo* prop : vcl::GetPropList(component.ClassType())) {
    const std::unique_ptr<vcl::TPropertyEditor> row(vcl::CreatePropertyEditor(component, *prop));
    rows.push_back({row->GetName(), row->GetValue(), row->GetAttributes()});
  }
  return rows;
}

void DesignerSession::set(vcl::TComponent& component, const std::string& property, const std::string& value) {
  const auto row = editor(component, property);
  if (row->GetAttributes().Contains(vcl::TPropertyAttribute::paReadOnly)) {
    throw DesignerError("Property " + row->GetName() + " is read-only");
  }
  try {
    row->SetValue(value);
  } catch (const vcl::Exception& e) {
    throw DesignerError(e.what());
  }
}

void DesignerSession::edit(vcl::TComponent& component, const std::string& property) {
  const auto row = editor(component, property);
  if (!row->GetAttributes().Contains(vcl::TPropertyAttribute::paDialog)) {
    throw DesignerError("Property " + row->GetName() + " has no editor dialog");
  }
  try {
    row->Edit();
  } catch (const vcl::Exception& e) {
    throw DesignerError(e.what());
  }
}

void DesignerSession::save() {
  const std::string data = vcl::WriteComponentForm(*root_, format_);
  if (!is_new_ && data == saved_) return;  // nothing changed: the file stays as it is
  try {
    write_file_atomically(path_, data);
  } catch (const FileError& e) {
    throw DesignerError(path_ + ": " + e.what());
  }
  saved_ = data;
  is_new_ = false;
}

}  // namespace kestrane::tools
