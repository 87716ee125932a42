// The designer host's work on one form file: open it through the class
// registry, inspect and edit components through the property editors, save
// it back in the form it was read in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/designer_error.hpp"
#include "host/form_document.hpp"
#include "platform/classes/dsgnintf.hpp"
#include "platform/streaming/component_streaming.hpp"
#include "tools/common/file_io.hpp"
#include "tools/common/file_lock.hpp"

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

// One line of the form's tree: a component, its class and design position,
// and how deep it is owned below the root (the root is 0, its position not
// read: 0, 0).
struct TreeRow {
  int depth = 0;
  std::string name;
  std::string class_name;
  DesignPosition position;
  // The component; null for one kept as bytes (see tree_component).
  const vcl::TComponent* component = nullptr;
};

// How a session takes the form file's lock (see FileLock), which every
// designer program takes to read, edit and replace a form so that they
// take turns on it.
enum class FormLocking : std::uint8_t {
  // Only while a save checks and replaces the file: for a window that keeps
  // a form open for long. An outside change meanwhile refuses the save.
  while_saving,
  // From before the file is read until the session ends: for a command
  // that reads, edits and saves at once, which then never meets a change
  // of another command that takes the lock.
  until_closed,
};

// Whether a save may replace a file that changed on disk since the session
// read it.
enum class OutsideChanges : std::uint8_t {
  refuse,     // FormChangedError, nothing written
  overwrite,  // the form replaces them (the window's Overwrite)
};

class DesignerSession {
 public:
  // Reads the file. Components of classes the host does not know (TForm1,
  // TLabel, TTable...) open as stand-ins: shown as recorded, read-only, and
  // written back exactly as read. Stand-ins below the root that hold no
  // component of a known class stay bytes of the form, outside the tree
  // (the session's vcl::TRecordedSubtrees), until they are found or listed. A text form keeps its line endings. The
  // session remembers what it read (its size and hash), which a save checks.
  static DesignerSession open(const std::string& path, FormLocking locking = FormLocking::while_saving);
  // The same, for looking at only (a tree listed, a component's rows shown):
  // without what only a save needs, the document of the file's bytes and a
  // record of what was read. Such a session is never saved.
  static DesignerSession open_to_read(const std::string& path);
  // A new, unsaved form: an empty data module named root_name. An empty path
  // is a form without a file yet, which only save_as can save.
  static DesignerSession create(const std::string& path, const std::string& root_name, vcl::TFormFormat format,
                                FormLocking locking = FormLocking::while_saving);

  vcl::TComponent& root() const { return *root_; }
  vcl::TFormFormat format() const { return format_; }
  const std::string& path() const { return path_; }
  // True for a form not saved to its file yet.
  bool is_new() const { return is_new_; }
  // True when an edit, drop, move or removal changed the form since it was
  // opened or last saved.
  bool modified() const { return modified_ || done_.size() != clean_; }

  // The root, then every component it owns at any depth, each before the
  // components it owns, in their owners' order. Every stand-in kept as bytes
  // is made into a component for this.
  std::vector<vcl::TComponent*> components() const;
  // Makes the root's children kept as bytes into components (what they own
  // stays bytes): for a view that shows each of them, as the data module's
  // surface does.
  void expand_root_children();

  // The component named `name` (the root's name, an owned component's name
  // at any depth, a dotted path from the root, or a path with places for a
  // component without a name, "Panel1[2]": see component_path.hpp). Raises
  // DesignerError, listing the components as tree shows them.
  // Only the stand-ins kept as bytes on the way to it are made into
  // components.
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
  // stand-in's rows are its recorded properties, read-only, each value as
  // the text form writes it on one line (a long string's lines joined by
  // " + "), "(vaUTF8String)" for one the text form cannot write; and by
  // its size where it is large or has no one line:
  //   binary data                 {300 bytes}
  //   a list                      (12 values)
  //   a collection                <3 items>
  //   a string (of any kind) of more than 1,024 characters: its first
  //   1,024, then "..." and its length
  //                               'abc' + ... + 'xyz'... (33554432 characters)
  //   a set of more than 1,024 elements: its first 1,024, then "..." and
  //   its size                    [e0, e1, ..., e1023]... (3000000 elements)
  // A character is as the text form counts it: a byte of a string, a UTF-16
  // code unit of a wide or UTF-8 string (a character of two never split).
  // Only what is shown is written: a row costs no more than its text.
  std::vector<InspectorRow> inspect(vcl::TComponent& component) const;
  // The same rows, one at a time, without keeping them: a stand-in may
  // record hundreds of thousands of properties. The row passed to visit is
  // valid during the call only.
  void visit_rows(vcl::TComponent& component, const std::function<void(const InspectorRow&)>& visit) const;
  // For a stand-in, that its class is not installed; empty otherwise.
  std::string inspect_note(const vcl::TComponent& component) const;

  // Types value into the row: the editor's SetValue. Refuses a read-only
  // row, any row of a stand-in, a date the command line would not read, and
  // a Name that is empty or used by another component anywhere in the form.
  // Returns what to tell the user, if anything: when the component ignored
  // the value and nothing changed, "TKestrane ignores Key -1: keys are 0 or
  // more; nothing changed"; for a date that may not mean what it looks like
  // (20261218), "note: " and how it was read.
  std::optional<std::string> set(vcl::TComponent& component, const std::string& property, const std::string& value);

  // Undo and redo. Every edit above (drop, remove, move, set, edit) and
  // paste is a command kept with its inverse: undo takes back the last one
  // not taken back, redo does again the last one undone, and a new edit
  // forgets what was undone. A removed component is only taken out of the
  // form, so that undoing puts the same object back where it was: undoing
  // back to the form as opened (or last saved) gives its bytes again, and
  // modified() is false there. Each returns the component the command was
  // about (to select it), null when it is no longer in the form; undo and
  // redo raise DesignerError when there is nothing to take back or do again.
  bool can_undo() const { return !done_.empty(); }
  bool can_redo() const { return !redone_.empty(); }
  // What the next undo or redo does, for a menu: "Drop Kestrane1", "Set
  // Kestrane1.Key", "Delete Kestrane1", "Move Kestrane1", "Paste 2
  // components"; empty when there is none.
  std::string undo_label() const;
  std::string redo_label() const;
  vcl::TComponent* undo();
  vcl::TComponent* redo();

  // Edits made between begin_group and end_group are one command: one undo
  // takes them all back, the last first, and one redo does them again in
  // their order, as an edit of several selected components is one to the
  // user (moving or deleting them, a cut). A group of several edits is shown
  // as `label`; a group of one is that edit, under its own label; an empty
  // group records nothing. Groups nest, and only the outermost one counts.
  // Undo and redo raise DesignerError while a group is open, and a save
  // closes none: end the group first. Returns what the group's first edit
  // was about, as undo and redo do for a single edit.
  void begin_group(std::string label);
  void end_group();
  // Opens a group for its lifetime: `auto group = session.group("Move 3
  // components");`. The edits made before an exception are kept as the group.
  class Group {
   public:
    Group(DesignerSession& session, std::string label) : session_(&session) { session.begin_group(std::move(label)); }
    ~Group() { session_->end_group(); }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

   private:
    DesignerSession* session_;
  };
  [[nodiscard]] Group group(std::string label) { return Group(*this, std::move(label)); }

  // Components as their text form, as a clipboard holds them: each
  // "object Name: TClass ... end" in the form's line ending.
  std::string component_text(const vcl::TComponent& component) const;
  // Adds the components of a clipboard's text (one or more "object ... end",
  // from this designer, another one or a text editor) to the root, after
  // its last component; a name another component of the form has is made
  // free as the IDE does (Kestrane1 becomes Kestrane2, ...). Classes the
  // host does not know come as stand-ins. Raises DesignerError with the
  // line of the text that does not read; then nothing is added. Returns
  // the components added.
  std::vector<vcl::TComponent*> paste(const std::string& text);

  // The values a row with paValueList offers (its editor's GetValues),
  // sorted when the row has paSortList; empty for other rows.
  std::vector<std::string> values(vcl::TComponent& component, const std::string& property) const;

  // Presses the row's ellipsis button: the editor's Edit. Refuses a row
  // without the dialog attribute.
  void edit(vcl::TComponent& component, const std::string& property);

  // The root and every component it owns, as tree rows in the order of
  // components(), one at a time, without keeping them: the stand-ins kept as
  // bytes are listed from their bytes, not made into components. The row
  // passed to visit is valid during the call only.
  void visit_tree(const std::function<void(const TreeRow&)>& visit) const;
  // The same rows, all at once.
  std::vector<TreeRow> tree() const;
  // The component of a tree row (0: the root), counted in the order of
  // visit_tree. Only the stand-ins kept as bytes on the way to it are made
  // into components, which leaves every row as it was. Raises DesignerError
  // past the last row.
  vcl::TComponent& tree_component(std::size_t row) const;

  // The form in the text form, as saving it in that form would write it,
  // into out as it is made: the form is never held whole. The caller
  // flushes out.
  void write_text(vcl::ByteSink& out) const;
  // The same text, all at once.
  std::string text() const;
  // The form in the form it was read in, as saving it would write it now.
  std::string form_bytes() const;

  // Writes the file in its form when the form was changed since it was read
  // or last saved (or it is new), safely (see write_file_atomically), as it
  // is made: the form is never held whole. Under the file's lock, in turn
  // with the other designer commands on it:
  //   - when the file is not what the session read or last saved (another
  //     program changed, removed or made it), refuses with FormChangedError
  //     ("Codes.dfm: the file changed on disk since it was read; nothing
  //     saved"), unless told to overwrite;
  //   - removes the temporary files of saves of the file that were killed
  //     (see remove_abandoned_temporaries);
  //   - reads the written form back before it replaces the file, and
  //     refuses (DesignerError, the file as it was) when it would not read.
  void save(OutsideChanges outside_changes = OutsideChanges::refuse);
  // Writes the form to another file, in the format given; the session then
  // edits that file. Written even when nothing changed, over whatever the
  // file holds; otherwise as save.
  void save_as(const std::string& path, vcl::TFormFormat format);
  // Reads the file again, as open does, dropping every edit since it was
  // read or saved. The components of the session are then new: whoever
  // holds one lets go of it first. Raises DesignerError for a form never
  // saved, or one that cannot be read (the session then stays as it was).
  void reload();
  // True when the file is no longer what the session read or last saved.
  bool changed_on_disk() const;

 private:
  static DesignerSession open_file(const std::string& path, FormLocking locking, bool to_read);
  void refuse_if_read_only() const;
  DesignerSession(std::string path, std::unique_ptr<vcl::TComponent> root, vcl::TFormFormat format,
                  vcl::form::LineEnding line_ending, bool is_new);
  // Writes the form into the file at path, in format, under the file's
  // lock, checked against expected unless that is null; then remembers
  // what it wrote.
  void write_form(const std::string& path, vcl::TFormFormat format, const std::optional<ContentFingerprint>* expected);
  // Writes the form in its own form (text or binary): through the document
  // where it has one that holds the tree, so that what was not edited keeps
  // the file's bytes.
  void write_through_document(vcl::ByteSink& out) const;
  // The document of the form at path just written, read when next needed.
  void read_document(const std::string& path);
  std::unique_ptr<vcl::TPropertyEditor> editor(vcl::TComponent& component, const std::string& property) const;
  // The first number that no name of the form has after base (1, 2, ...).
  std::size_t first_free_number(const std::string& base) const;
  // Whether a component of the form other than except has that name.
  bool name_in_use(const std::string& name, const vcl::TComponent* except = nullptr) const;
  // Refuses a name that is empty or that another component of the form has.
  void check_new_name(const vcl::TComponent& component, const std::string& name) const;

  std::string path_;
  std::unique_ptr<vcl::TComponent> root_;
  // The stand-ins kept as bytes, outside the tree, each run in its place
  // among its owner's children; made into components as they are looked at.
  mutable vcl::TRecordedSubtrees subtrees_;
  vcl::TFormFormat format_;
  vcl::form::LineEnding line_ending_;
  bool is_new_;
  bool modified_ = false;
  bool read_only_ = false;  // opened to read: save and save_as refuse
  // The form's bytes as read or last saved, bound to the tree; after a
  // save, the file to read them from when next needed.
  mutable std::unique_ptr<FormDocument> document_;
  mutable std::string document_path_;
  // What the file held when it was read or last saved; nothing for a file
  // that did not exist.
  std::optional<ContentFingerprint> on_disk_;
  // The file's lock, held for FormLocking::until_closed.
  std::unique_ptr<FileLock> lock_;

 public:
  // An edit as done: how to take it back and do it again (see undo).
  struct Command {
    std::string label;
    std::function<vcl::TComponent*()> undo;
    std::function<vcl::TComponent*()> redo;
  };

 private:
  // Reads the form saved last into the document, if it is still to be read
  // (see save): before an edit changes the tree.
  void read_saved_text() const;
  // Keeps a command just done; what was undone is forgotten.
  void record(Command command);
  // A component's published and defined properties' values, each as its
  // getter gives it; and keeping an edit of them from was to what they are now.
  using PropertyValues = std::vector<std::pair<const vcl::TPropInfo*, vcl::TPropValue>>;
  static PropertyValues property_values(const vcl::TComponent& component);
  void record_values(vcl::TComponent& component, std::string label, const PropertyValues& was);
  // The commands done, oldest first, and those undone, the last undone last.
  std::vector<Command> done_;
  std::vector<Command> redone_;
  std::vector<Command> forgotten_;  // undone, then overtaken by a new edit
  // The group being made (begin_group): its label, how deeply it is nested,
  // and its edits so far, oldest first.
  std::string group_label_;
  int group_depth_ = 0;
  std::vector<Command> group_steps_;
  // How many commands were done when the form was last saved or opened;
  // none when that state can no longer be reached by undo and redo.
  std::size_t clean_ = 0;
};

// Reads a form file whole and returns what writes its content in the text
// form, whichever form the file is in, through the converter (so classes the
// host does not know are shown too), into its sink as it is made; it writes
// the same each time it runs. Raises DesignerError naming
// the file when the file cannot be read, and the writer raises it when the
// form is damaged.
ContentWriter form_file_text_writer(const std::string& path);

}  // namespace kestrane::tools
