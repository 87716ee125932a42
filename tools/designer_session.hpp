// The designer host's work on one form file: open it through the class
// registry, inspect and edit components through the property editors, save
// it back in the form it was read in.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/streaming/component_streaming.hpp"
#include "platform/classes/dsgnintf.hpp"

namespace kestrane::tools {

// A designer command that cannot be carried out (exit status 1).
class DesignerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One inspector row.
struct InspectorRow {
  std::string name;
  std::string value;
  vcl::TPropertyAttributes attributes;
};

class DesignerSession {
 public:
  // Reads the file; a root class the host does not know is opened as a
  // generic container, unknown classes inside it are refused.
  static DesignerSession open(const std::string& path);
  // A new, unsaved form: an empty data module named root_name.
  static DesignerSession create(const std::string& path, const std::string& root_name, vcl::TFormFormat format);

  vcl::TComponent& root() const { return *root_; }
  vcl::TFormFormat format() const { return format_; }

  // The component named `name` (the root's name, an owned component's name
  // at any depth, or a dotted path from the root). Raises DesignerError.
  vcl::TComponent& find(const std::string& name) const;

  // Adds a component of a palette class, owned by the root, named after the
  // class without its "T" and the first free number (Kestrane1, ...).
  vcl::TComponent& drop(const std::string& class_name);

  // The rows for each published property, inherited ones first.
  std::vector<InspectorRow> inspect(vcl::TComponent& component) const;

  // Types value into the row: the editor's SetValue. Refuses a read-only row.
  void set(vcl::TComponent& component, const std::string& property, const std::string& value);

  // Presses the row's ellipsis button: the editor's Edit. Refuses a row
  // without the dialog attribute.
  void edit(vcl::TComponent& component, const std::string& property);

  // Writes the file in its form when its content changed (or it is new): to
  // a temporary file beside it, renamed over it.
  void save();

 private:
  DesignerSession(std::string path, std::unique_ptr<vcl::TComponent> root, vcl::TFormFormat format, bool is_new);
  std::unique_ptr<vcl::TPropertyEditor> editor(vcl::TComponent& component, const std::string& property) const;

  std::string path_;
  std::unique_ptr<vcl::TComponent> root_;
  vcl::TFormFormat format_;
  std::string saved_;  // what the file holds, as this session would write it
  bool is_new_;
};

}  // namespace kestrane::tools
