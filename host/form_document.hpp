// A form file, text or binary, as the designer read it, kept so that a save
// changes only what was edited.
//
// The file's bytes are the source of truth. Each component is a node that
// knows its span in them: its header, its properties, its children and its
// end (a text form's `end` line; a binary form's end markers). Components of
// classes the host knows are bound to their live objects; stand-ins are
// bound by the place of their recorded bytes, which making them into
// components keeps. A save walks the live tree: a stand-in's bytes are
// written from the file as they are, a deleted component's are left out,
// and of a known component only the properties whose values differ from the
// file's are written anew (those edited since the form was opened, and those
// its loading changed, as a stale Code), each in place: in a text form in the
// file's line ending and indentation, in a binary form as the binary writer
// writes them; a float the file records in a notation of its own (a date,
// a single, a currency, an integer, a shape with an exponent as
// "3.57960000000000000000E+0004") in that notation where it holds it. New
// components are written by the form's writer at their depth. The same
// nodes, binding and walk serve both forms; only how a property or a
// component is rendered, and how a header is read, differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/classes/classes.hpp"
#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_text.hpp"
#include "tools/common/file_io.hpp"

namespace kestrane::tools {

class FormLayoutReader;
class PropertyRenderer;

class FormDocument {
 public:
  // The document of form, a text or binary form that reads into root's tree
  // and subtrees kept as bytes (as the form was read, nothing edited yet;
  // line_ending is a text form's). Null when the tree and the form do not
  // match: the caller then writes the form whole.
  static std::unique_ptr<FormDocument> open(std::shared_ptr<const std::string> text, const vcl::TComponent& root,
                                            const vcl::TRecordedSubtrees& subtrees, vcl::form::LineEnding line_ending);

  // The same, read as the form is read into its tree: events() told by the
  // designer's read of what a layout needs (vcl::ReadDesignerForm), then
  // finish with the tree and the subtrees read, so that the form is read
  // once for both.
  class Reading {
   public:
    Reading(std::shared_ptr<const std::string> text, vcl::form::LineEnding line_ending);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    vcl::form::FormHandler& events();
    std::unique_ptr<FormDocument> finish(const vcl::TComponent& root, const vcl::TRecordedSubtrees& subtrees);

   private:
    friend class FormDocument;
    std::unique_ptr<FormDocument> document_;
    std::unique_ptr<FormLayoutReader> layout_;
  };

  // Whether write can write a tree with these subtrees kept as bytes (their
  // runs' stand-ins are all the document's own).
  bool can_write(const vcl::TRecordedSubtrees& subtrees) const;
  // Writes root's tree and its subtrees kept as bytes in the form's own form
  // to out, in pieces: the file's bytes where nothing changed. Needs
  // can_write.
  void write(const vcl::TComponent& root, const vcl::TRecordedSubtrees& subtrees, vcl::ByteSink& out) const;

  const std::string& text() const { return *text_; }
  bool binary() const { return binary_; }

  // A recorded property: the last of those of its name, the one that counts
  // when read (those before it lie between the spans of these, and are
  // written as they are). Offsets, as a node's: a known component's few.
  struct Property {
    std::uint32_t begin = 0;      // its span: [begin, end), from the blanks before it in a text form
    std::uint32_t end = 0;        // after its value's last token
    std::uint32_t name_at = 0;    // where its name's token starts (a binary form's: its length byte)
    std::uint32_t name_size = 0;  // of a text form's name
  };
  // Floats the file records in a notation of their own (a date, a single,
  // a currency, an integer), which a new value of theirs is written in.
  using Notations = std::vector<std::pair<std::string, vcl::form::ValueType>>;
  // What a known component's node holds beyond its lines: its properties as
  // recorded (with their spans, in file order) and the states of its
  // properties as loaded (a hash of each: what tells an edit since, in 8
  // bytes rather than its rendering), as ranges of the document's, which
  // holds those of all in two arrays rather than two of each component's own
  // (a form may hold hundreds of thousands).
  struct Known {
    std::string name;  // as recorded
    std::uint32_t first_property = 0;
    std::uint32_t property_count = 0;
    std::uint32_t first_state = 0;
    std::uint32_t state_count = 0;
  };
  // A component's spans, as offsets into the text (a form is at most
  // max_form_size bytes): a few dozen bytes a component, which a form of
  // many stand-ins side by side holds hundreds of thousands of. A text
  // form's span starts with the blanks and line breaks before its first
  // token (the root's with the text) and ends with its last token (the
  // root's with the text). In a binary form, only a known component has a
  // node (a stand-in's bytes are the tree's own), of the same spans in
  // bytes: its header (the root's from the signature on), its properties,
  // the marker that ends them (between props_end and the first child), its
  // own end marker; no links.
  static constexpr std::uint32_t no_node = UINT32_MAX;
  struct Node {
    std::uint32_t begin = 0;      // its header
    std::uint32_t props = 0;      // its properties, after its header
    std::uint32_t props_end = 0;  // after its properties (a binary form's marker that ends them)
    std::uint32_t end_line = 0;   // its `end` (a binary form's end marker)
    std::uint32_t end = 0;        // after it
    std::uint32_t parent = no_node;
    std::uint32_t first_child = no_node;
    std::uint32_t next_sibling = no_node;
    int depth = 0;                 // the root is 0
    std::unique_ptr<Known> known;  // a component of a class the program knows
  };

 private:
  FormDocument(std::shared_ptr<const std::string> text, vcl::form::LineEnding line_ending);

  // Where a node's children begin: after its properties, and in a binary
  // form after the marker that ends them.
  std::size_t children_begin(const Node& node) const { return node.props_end + (binary_ ? 1 : 0); }

  void write_component(const vcl::TComponent& component, std::size_t node, const vcl::TRecordedSubtrees& subtrees,
                       PropertyRenderer& renderer, vcl::ByteSink& out) const;
  void write_children(const vcl::TComponent& component, std::size_t node, const vcl::TRecordedSubtrees& subtrees,
                      PropertyRenderer& renderer, vcl::ByteSink& out) const;
  void write_properties(const vcl::TComponent& component, const Node& node, PropertyRenderer& renderer,
                        vcl::ByteSink& out) const;
  void write_new(const vcl::TComponent& component, int depth, const vcl::TRecordedSubtrees& subtrees,
                 vcl::ByteSink& out) const;
  // A binary form's stand-in, from the bytes the tree keeps for it.
  void write_stand_in(const vcl::TComponent& component, const vcl::TRecordedSubtrees& subtrees,
                      PropertyRenderer& renderer, vcl::ByteSink& out) const;

  std::shared_ptr<const std::string> text_;
  vcl::form::LineEnding line_ending_;
  bool binary_ = false;          // a binary form: its spans are bytes, its renderings the binary writer's
  bool decimals_18_ = false;     // the file writes floats with 18 decimals
  bool codes_for_8bit_ = false;  // the file holds no byte from 128 up: new text writes #n codes for them
  std::vector<Node> nodes_;
  // The known components' properties as recorded and their states as
  // loaded (see Known).
  std::vector<Property> properties_;
  std::vector<std::uint64_t> states_;
  std::span<const Property> properties_of(const Known& known) const {
    return std::span<const Property>(properties_).subspan(known.first_property, known.property_count);
  }
  std::span<const std::uint64_t> states_of(const Known& known) const {
    return std::span<const std::uint64_t>(states_).subspan(known.first_state, known.state_count);
  }
  // The known components' nodes, sorted by the component; and the
  // stand-ins' by where their recorded properties are.
  std::vector<std::pair<const vcl::TComponent*, std::uint32_t>> known_;
  // The known component's node; no_node for one the form did not hold.
  std::uint32_t known_node(const vcl::TComponent* component) const;
  // Sorted by where their recorded properties are.
  std::vector<std::pair<const char*, std::uint32_t>> stand_ins_;
  // The stand-in's node of recorded properties at key; no_node for none.
  std::uint32_t stand_in_node(const char* key) const;
  // A recorded property's name, from the form's bytes.
  std::string_view name_of(const Property& property) const;

  friend class DocumentBinder;
};

}  // namespace kestrane::tools
