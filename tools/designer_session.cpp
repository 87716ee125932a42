/*
 * Holds one form in memory as a component tree owned by root_, and changes it through property
 * editors. open and create build the root and hand it to the constructor, which takes the text in
 * saved_ that save later compares against. Design positions are kept beside the tree in
 * positions_, keyed by component address, so whatever frees a component must also drop its entry.
 * Failures of the file and streaming layers are turned into DesignerError, mostly with the path in
 * front.
 */
#include "tools/designer_session.hpp"

#include <filesystem>

#include "platform/streaming/form_convert.hpp"
#include "platform/classes/forms.hpp"
#include "tools/date_text.hpp"
#include "tools/file_io.hpp"

namespace kestrane::tools {

namespace {

bool same_values(const std::vector<InspectorRow>& a, const std::vector<InspectorRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Rows are compared by place, and a change in attributes alone does not count.
    if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
  }
  return true;
}

// The text for the row's editor: a date in any notation the command line
// takes, as the shortest number that is the same value (which the date
// editor takes); any other text as it is.
std::string typed_text(vcl::TPropertyEditor& row, const std::string& value) {
  const vcl::TTypeInfo* type = row.GetPropInfo().PropType;
  // The type is recognised by the address of its type info, so a property of any other type gets
  // its text unchanged.
  if (type != &vcl::TypeInfo_TDate && type != &vcl::TypeInfo_TDateTime) return value;
  const auto reading = read_date(value);
  if (!reading) throw DesignerError("'" + value + "' is not a date (" + date_notations + ")");
  return vcl::FloatToStr(reading->value);
}

}  // namespace

std::string recorded_class_name(const vcl::TComponent& component) {
  // The check must come first: the static_cast is valid only for a TUnknownComponent or a class
  // derived from it.
  if (is_stand_in(component)) return static_cast<const vcl::TUnknownComponent&>(component).RecordedClassName();
  return std::string(component.ClassName());
}

bool is_stand_in(const vcl::TComponent& component) {
  return component.ClassType()->InheritsFrom(&vcl::TUnknownComponent::ClassInfo);
}

DesignerSession::DesignerSession(std::string path, std::unique_ptr<vcl::TComponent> root, vcl::TFormFormat format,
                                 bool is_new)
    : path_(std::move(path)), root_(std::move(root)), format_(format), is_new_(is_new) {
  // This is the form as the writer puts it out, not the bytes that were read. A file laid out
  // differently from the writer's style therefore does not look changed, and save leaves it alone.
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
  if (!path.empty() && std::filesystem::exists(path, error)) throw DesignerError(path + ": already exists");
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
      // Without a further dot the part runs to the end of the name, and start then passes
      // name.size(), which ends the loop. For "Main.Box.Edit1" the parts are Main, compared with
      // the root's name, then Box, sought in the root, then Edit1, sought in Box.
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
  // Searches level by level, so when two owners at different depths have a component of this name,
  // the one closer to the root is returned.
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

std::vector<vcl::TComponent*> DesignerSession::components() const {
  std::vector<vcl::TComponent*> all;
  std::vector<vcl::TComponent*> pending{root_.get()};
  while (!pending.empty()) {
    vcl::TComponent* next = pending.back();
    pending.pop_back();
    all.push_back(next);
    // Pushed last to first, because the stack hands back the latest entry. A root owning A and B,
    // with A owning A1, gives root, A, A1, B.
    for (int i = next->ComponentCount() - 1; i >= 0; --i) pending.push_back(next->Components(i));
  }
  return all;
}

vcl::TComponent& DesignerSession::drop(const std::string& class_name, std::optional<DesignPosition> position) {
  const vcl::TClass cls = vcl::FindPaletteClass(class_name);
  if (cls == nullptr) throw DesignerError("Class " + class_name + " is not on the palette");
  std::string base(cls->ClassName);
  // TTable gives Table; a class named just "T" keeps its letter, so the base is not emptied.
  if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
  std::string name;
  for (int number = 1;; ++number) {
    name = base + std::to_string(number);
    // The lowest free number is taken: with Table1 and Table3 present, the new component becomes
    // Table2.
    if (root_->FindComponent(name) == nullptr) break;
  }
  // Created without an owner and held by the unique_ptr, so that a failure in naming or inserting
  // frees it. The release at the end leaves it to the root alone.
  std::unique_ptr<vcl::TComponent> component(vcl::CreateComponent(cls, nullptr));
  component->SetName(name);
  root_->InsertComponent(component.get());
  if (position) positions_[component.get()] = *position;
  modified_ = true;
  return *component.release();
}

void DesignerSession::remove(vcl::TComponent& component) {
  if (&component == root_.get()) throw DesignerError("The root " + component.Name() + " cannot be deleted");
  std::vector<const vcl::TComponent*> gone{&component};
  // The list grows while it is walked, which reaches components at any depth. It is indexed
  // because push_back may move the elements and invalidate iterators.
  for (std::size_t i = 0; i < gone.size(); ++i) {
    for (int j = 0; j < gone[i]->ComponentCount(); ++j) gone.push_back(gone[i]->Components(j));
  }
  // Done while the addresses are still in use: a later component could be allocated at the same
  // address and would inherit a stale position.
  for (const vcl::TComponent* item : gone) positions_.erase(item);
  delete &component;  // leaves its owner's list
  modified_ = true;
}

DesignPosition DesignerSession::position(const vcl::TComponent& component) const {
  const auto found = positions_.find(&component);
  return found != positions_.end() ? found->second : DesignPosition{};
}

void DesignerSession::move(vcl::TComponent& component, DesignPosition position) {
  // A component without an entry counts as being at 0, 0, so moving it there records nothing and
  // leaves the form unmodified.
  if (position == this->position(component)) return;
  positions_[&component] = position;
  modified_ = true;
}

std::unique_ptr<vcl::TPropertyEditor> DesignerSession::editor(vcl::TComponent& component,
                                                              const std::string& property) const {
  const vcl::TPropInfo* prop = vcl::GetPropInfo(component.ClassType(), property);
  // Callers can use the returned editor without a null check for an unknown property, as that case
  // ends here.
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
  // All rows are compared, not just the one set, since setting one property may change others.
  // Typing a value that reads back the same leaves modified_ as it was. Going from 5 to 6 and back
  // to 5 leaves it true, but save then finds the text equal to saved_ and writes nothing.
  const std::vector<InspectorRow> before = inspect(component);
  try {
    row->SetValue(typed_text(*row, value));
  } catch (const vcl::Exception& e) {
    throw DesignerError(e.what());
  }
  if (!same_values(before, inspect(component))) modified_ = true;
}

void DesignerSession::edit(vcl::TComponent& component, const std::string& property) {
  const auto row = editor(component, property);
  if (!row->GetAttributes().Contains(vcl::TPropertyAttribute::paDialog)) {
    throw DesignerError("Property " + row->GetName() + " has no editor dialog");
  }
  const std::vector<InspectorRow> before = inspect(component);
  try {
    row->Edit();
  } catch (const vcl::Exception& e) {
    throw DesignerError(e.what());
  }
  // Edit's outcome is judged by the rows alone, so a dialog closed without a change does not mark
  // the form modified.
  if (!same_values(before, inspect(component))) modified_ = true;
}

void DesignerSession::save() {
  if (path_.empty()) throw DesignerError("The form has no file name yet; save it as a file first");
  const std::string data = vcl::WriteComponentForm(*root_, format_);
  if (!is_new_ && data == saved_) {  // nothing changed: the file stays as it is
    modified_ = false;
    return;
  }
  try {
    write_file_atomically(path_, data);
  } catch (const FileError& e) {
    throw DesignerError(path_ + ": " + e.what());
  }
  // Reached only after a successful write; after a failed one the old state stands and save can be
  // tried again.
  saved_ = data;
  is_new_ = false;
  modified_ = false;
}

void DesignerSession::save_as(const std::string& path, vcl::TFormFormat format) {
  const std::string data = vcl::WriteComponentForm(*root_, format);
  try {
    write_file_atomically(path, data);
  } catch (const FileError& e) {
    throw DesignerError(path + ": " + e.what());
  }
  // The session switches to the new file only once it is written, so a failure leaves it on the
  // previous path and format.
  path_ = path;
  format_ = format;
  saved_ = data;
  is_new_ = false;
  modified_ = false;
}

}  // namespace kestrane::tools
