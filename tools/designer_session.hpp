// The designer host's work on one form file: open it through the class
// registry, inspect and edit components through the property editors, save
// it back in the form it was read in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/streaming/component_streaming.hpp"
#include "platform/classes/dsgnintf.hpp"
#include "tools/designer_error.hpp"

namespace kestrane::tools {

// One inspector row.
struct InspectorRow {
  std::string name;
  std::string value;
  vcl::TPropertyAttributes attributes;
};

// Where a component sits on the data module's surface, in pixels from its
// top left corner.
struct DesignPosition {
  int left = 0;
  int top = 0;
  bool operator==(const DesignPosition&) const = default;
};

// The class a component shows: its own, or for a stand-in the class its
// form file recorded.
std::string recorded_class_name(const vcl::TComponent& component);

// True for a stand-in of a class the host does not know.
bool is_stand_in(const vcl::TComponent& component);

class DesignerSession {
 public:
  // Reads the file. Components of classes the host does not know (TForm1,
  // TLabel, TTable...) open as stand-ins: shown as recorded, read-only, and
  // written back exactly as read. A text form keeps its line endings.
  static DesignerSession open(const std::string& path);
  // A new, unsaved form: an empty data module named root_name. An empty path
  // is a form without a file yet, which only save_as can save.
  static DesignerSession create(const std::string& path, const std::string& root_name, vcl::TFormFormat format);

  vcl::TComponent& root() const { return *root_; }
  vcl::TFormFormat format() const { return format_; }
  const std::string& path() const { return path_; }
  // True for a form not saved to its file yet.
  bool is_new() const { return is_new_; }
  // True when an edit, drop, move or removal changed the form since it was
  // opened or last saved.
  bool modified() const { return modified_; }

  // The root, then every component it owns at any depth, each before the
  // components it owns, in their owners' order.
  std::vector<vcl::TComponent*> components() const;

  // The component named `name` (the root's name, an owned component's name
  // at any depth, or a dotted path from the root). Raises DesignerError.
  vcl::TComponent& find(const std::string& name) const;

  // Adds a component of a palette class, owned by the root, named after the
  // class without its "T" and the first free number (Kestrane1, ...). With
  // a position, the component is placed there; without, as the IDE places
  // it: next to the root's last component, a new row when the module's width
  // is used up, never on another component's place.
  vcl::TComponent& drop(const std::string& class_name, std::optional<DesignPosition> position = std::nullopt);

  // Frees a component (and what it owns); the root cannot be removed.
  void remove(vcl::TComponent& component);

  // A component's design position: its Left and Top (a stand-in's as
  // recorded), and moving it there. A stand-in cannot be moved.
  DesignPosition position(const vcl::TComponent& component) const;
  void move(vcl::TComponent& component, DesignPosition position);

  // The rows for each published property, inherited ones first, then the
  // defined ones (Left and Top; Height and Width of a data module). A
  // stand-in's rows are its recorded properties, read-only.
  std::vector<InspectorRow> inspect(vcl::TComponent& component) const;
  // For a stand-in, that its class is not installed; empty otherwise.
  std::string inspect_note(const vcl::TComponent& component) const;

  // Types value into the row: the editor's SetValue. Refuses a read-only row
  // and any row of a stand-in.
  void set(vcl::TComponent& component, const std::string& property, const std::string& value);

  // Presses the row's ellipsis button: the editor's Edit. Refuses a row
  // without the dialog attribute.
  void edit(vcl::TComponent& component, const std::string& property);

  // Writes the file in its form when its content changed (or it is new),
  // safely (see write_file_atomically).
  void save();
  // Writes the form to another file, in the format given; the session then
  // edits that file. Written even when nothing changed.
  void save_as(const std::string& path, vcl::TFormFormat format);

 private:
  DesignerSession(std::string path, std::unique_ptr<vcl::TComponent> root, vcl::TFormFormat format,
                  vcl::form::LineEnding line_ending, bool is_new);
  std::unique_ptr<vcl::TPropertyEditor> editor(vcl::TComponent& component, const std::string& property) const;

  std::string path_;
  std::unique_ptr<vcl::TComponent> root_;
  vcl::TFormFormat format_;
  vcl::form::LineEnding line_ending_;
  std::string saved_;  // what the file holds, as this session would write it
  bool is_new_;
  bool modified_ = false;
};

}  // namespace kestrane::tools
