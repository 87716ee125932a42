#include "host/form_document.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "platform/rtl/sysutils.hpp"
#include "platform/rtl/typinfo.hpp"
#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_binary.hpp"

namespace kestrane::tools {

namespace {

using Node = FormDocument::Node;
using Property = FormDocument::Property;
using Notations = FormDocument::Notations;
using vcl::form::SourcePosition;

constexpr std::size_t none = static_cast<std::size_t>(-1);

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Where a binary form's component header that starts at begin (the root's:
// at 0, with the signature) records its class name and its component name,
// and where it ends; nothing when it does not read as one.
struct BinaryHeader {
  std::string_view class_name;
  std::size_t name_at = 0;  // the component name's length byte
  std::string_view name;
  std::size_t end = 0;
};
std::optional<BinaryHeader> read_binary_header(std::string_view form, std::size_t begin) {
  std::size_t at = begin;
  if (begin == 0) {
    if (!form.starts_with("TPF0")) return std::nullopt;
    at = 4;
  }
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(form[i]); };
  if (at < form.size() && (byte(at) & 0xF0) == 0xF0) {
    const bool child_position = (byte(at) & vcl::form::ffChildPos) != 0;
    ++at;
    if (child_position) {
      if (at >= form.size()) return std::nullopt;
      const std::uint8_t type = byte(at++);
      const std::size_t size = type == 2 ? 1 : type == 3 ? 2 : type == 4 ? 4 : type == 19 ? 8 : 0;
      if (size == 0) return std::nullopt;
      at += size;
    }
  }
  const auto short_string = [&](std::string_view& into) {
    if (at >= form.size()) return false;
    const std::size_t length = byte(at);
    if (form.size() - at - 1 < length) return false;
    into = form.substr(at + 1, length);
    at += 1 + length;
    return true;
  };
  BinaryHeader read;
  if (!short_string(read.class_name)) return std::nullopt;
  read.name_at = at;
  if (!short_string(read.name)) return std::nullopt;
  read.end = at;
  return read;
}

}  // namespace

// Reads the layout of a form from the reader's events, whose positions give
// the byte offset where each starts: each component's span, and a known
// component's properties' spans. Of a text form each span starts with the
// blanks and line breaks before its first token, back to the end of what
// precedes it, and ends with its last token: a span left out takes the line
// break and indentation before it along and leaves those after it, which
// are the next span's; whatever shares a line with what, or runs over
// lines. Of a binary form the same spans in bytes, of the known components
// only: a stand-in, or a run of them kept as bytes, is written from the
// bytes the tree keeps for it, which are the file's.
class FormLayoutReader : public vcl::form::FormHandler {
 public:
  FormLayoutReader(std::string_view text, std::vector<Node>& nodes, std::vector<Property>& properties, bool binary)
      : text_(text), nodes_(nodes), properties_(properties), binary_(binary) {}

  bool laid_out = true;

  void begin_component(const vcl::form::ComponentHeader& header, SourcePosition where) override {
    const bool known = is_known_class(header.class_name);
    if (binary_) {
      if (!known) {
        open_.push_back({FormDocument::no_node, FormDocument::no_node});
        return;
      }
      Node node;
      node.begin = static_cast<std::uint32_t>(open_.empty() ? 0 : where.offset);
      // The header read again for where it ends (the root's from the signature on).
      const auto read = read_binary_header(text_, node.begin);
      if (!read) laid_out = false;
      node.props = static_cast<std::uint32_t>(read ? read->end : where.offset);
      add_node(header, std::move(node), known, false);
      return;
    }
    Node node;
    node.begin = static_cast<std::uint32_t>(open_.empty() ? 0 : lead(where.offset));
    add_node(header, std::move(node), known, true);
    header_open_ = true;
  }

  void property(std::string_view name, SourcePosition where) override {
    // A collection item's belongs to its property's span; a stand-in's are
    // written as a whole, from its header to its first child or its end.
    if (values_ > 0) return;
    const std::uint32_t index = open_.back().index;
    if (index == FormDocument::no_node) return;
    const std::size_t at = binary_ ? where.offset : lead(where.offset);
    close_header(at);
    FormDocument::Known* known = nodes_[index].known.get();
    if (known == nullptr) return;
    // Its properties are the last of the document's until its end: its
    // children come after.
    const auto first = static_cast<std::ptrdiff_t>(known->first_property);
    if (known->property_count > 0) properties_.back().end = static_cast<std::uint32_t>(at);
    const Property recorded{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at), where.offset,
                            static_cast<std::uint32_t>(name.size())};
    // One of a name recorded before no longer counts: it is written as it is,
    // between the spans of those that do (a component given its Key a
    // million times keeps one entry). Most often it is the last one.
    if (known->property_count > 0 && vcl::SameText(name_of(properties_.back()), name)) {
      properties_.back() = recorded;
      return;
    }
    for (auto it = properties_.begin() + first; it != properties_.end(); ++it) {
      if (vcl::SameText(name_of(*it), name)) {
        properties_.erase(it);
        break;
      }
    }
    properties_.push_back(recorded);
    known->property_count = static_cast<std::uint32_t>(properties_.size()) - known->first_property;
  }

  void begin_collection(SourcePosition) override { ++values_; }
  void end_collection(SourcePosition) override { --values_; }

  void end_properties(SourcePosition where) override {
    // At the marker that ends them (a text form's first child or end, whose
    // blanks before are theirs).
    const std::uint32_t index = open_.back().index;
    if (index == FormDocument::no_node) return;
    const std::size_t at = binary_ ? where.offset : lead(where.offset);
    close_header(at);
    Node& node = nodes_[index];
    node.props_end = static_cast<std::uint32_t>(at);
    if (node.known && node.known->property_count > 0) properties_.back().end = static_cast<std::uint32_t>(at);
  }

  void end_component(SourcePosition where) override {
    const std::uint32_t index = open_.back().index;
    open_.pop_back();
    if (index == FormDocument::no_node) return;
    Node& node = nodes_[index];
    if (binary_) {
      // At its end marker, which it ends with.
      node.end_line = where.offset;
      node.end = where.offset + 1;
      return;
    }
    // At its `end`, after the blanks before it; the root's span ends with the text.
    node.end_line = static_cast<std::uint32_t>(lead(where.offset));
    node.end = open_.empty() ? static_cast<std::uint32_t>(text_.size()) : where.offset + 3;
    if (text_.substr(where.offset, 3).size() != 3 || !vcl::SameText(text_.substr(where.offset, 3), "end")) {
      laid_out = false;
    }
  }

 private:
  std::string_view name_of(const Property& property) const {
    if (!binary_) return text_.substr(property.name_at, property.name_size);
    return text_.substr(property.name_at + 1, static_cast<unsigned char>(text_[property.name_at]));
  }

  // Whether the program knows a class of that name; the last answer kept,
  // as a form's components of one class often come one after another.
  bool is_known_class(const std::string& class_name) {
    if (class_name != last_class_) {
      last_class_ = class_name;
      last_class_known_ = vcl::GetClass(class_name) != nullptr;
    }
    return last_class_known_;
  }

  // Where the blanks and line breaks before offset at begin.
  std::size_t lead(std::size_t at) const {
    while (at > 0 && (is_blank(text_[at - 1]) || text_[at - 1] == '\n')) --at;
    return at;
  }

  // A text form's component header ends where what follows it leads in.
  void close_header(std::size_t at) {
    if (!header_open_) return;
    header_open_ = false;
    nodes_[open_.back().index].props = static_cast<std::uint32_t>(at);
  }

  // The node made the last child of the component open (linked to it where
  // linked), and open itself; known: of a class the program knows.
  void add_node(const vcl::form::ComponentHeader& header, Node node, bool known, bool linked) {
    node.depth = static_cast<int>(open_.size());
    if (known) {
      node.known = std::make_unique<FormDocument::Known>();
      node.known->name = header.component_name;
      node.known->first_property = static_cast<std::uint32_t>(properties_.size());
    }
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    if (linked && !open_.empty()) {
      node.parent = open_.back().index;
      std::uint32_t& last = open_.back().last_child;
      (last == FormDocument::no_node ? nodes_[node.parent].first_child : nodes_[last].next_sibling) = index;
      last = index;
    }
    nodes_.push_back(std::move(node));
    open_.push_back({index, FormDocument::no_node});
  }

  std::string_view text_;
  std::vector<Node>& nodes_;
  std::vector<Property>& properties_;  // the document's: of every known component
  bool binary_ = false;
  bool header_open_ = false;  // a text form's component whose header's end is still to come
  // The components open, each with its last child so far (no_node for a
  // binary form's stand-in, which has no node).
  struct Open {
    std::uint32_t index;
    std::uint32_t last_child;
  };
  std::vector<Open> open_;
  int values_ = 0;
  std::string last_class_;
  bool last_class_known_ = false;
};

namespace {

// Starts a writer at depth: as many enclosing components as that, so that
// what it writes next is indented as the file's own lines at that depth are
// (a binary writer's, that it writes no signature). Returns where that
// starts in out.
std::size_t start_at_depth(vcl::form::FormHandler& writer, const std::string& out, int depth) {
  for (int level = 0; level < depth; ++level) {
    writer.begin_component({0, std::nullopt, "T", "A"}, {});
    writer.end_properties({});
  }
  return out.size();
}

// A result as the type stores it: rounded to its bits even where the
// processor computes in more (the x87's 80 bits of a 32-bit build, which the
// compiler keeps in a register), so that what is compared is what a form
// would hold.
template <typename Float>
Float as_stored(Float value) {
  volatile Float stored = value;
  return stored;
}

// A float property's value in the notation the file records for it (a date,
// a single, a currency, an integer), where that notation holds the value
// exactly; nothing otherwise.
std::optional<vcl::form::Value> in_notation(const vcl::form::Value& value, vcl::form::ValueType notation) {
  using vcl::form::Value;
  using vcl::form::ValueType;
  if (value.type != ValueType::vaExtended) return std::nullopt;
  const std::uint64_t bits = vcl::form::extended_to_double_bits(value.extended);
  const auto number = std::bit_cast<double>(bits);
  if (vcl::form::extended_from_double_bits(bits) != value.extended || number != number) return std::nullopt;
  switch (notation) {
    case ValueType::vaDate:
      return Value::make_date_bits(bits);
    case ValueType::vaSingle: {
      const auto single = as_stored(static_cast<float>(number));
      if (static_cast<double>(single) != number) return std::nullopt;
      return Value::make_single(single);
    }
    case ValueType::vaCurrency: {
      const double scaled = as_stored(number * 10000.0);
      if (!(scaled > -9.2e18 && scaled < 9.2e18) || scaled != std::trunc(scaled)) return std::nullopt;
      const auto amount = static_cast<std::int64_t>(scaled);
      if (as_stored(static_cast<double>(amount) / 10000.0) != number) return std::nullopt;
      return Value::make_currency(amount);
    }
    case ValueType::vaInt8:
    case ValueType::vaInt16:
    case ValueType::vaInt32:
    case ValueType::vaInt64:
      if (!(number >= -2147483648.0 && number <= 2147483647.0) || number != std::trunc(number) ||
          (number == 0.0 && std::signbit(number))) {
        return std::nullopt;
      }
      return Value::make_integer(static_cast<std::int64_t>(number));
    default:
      return std::nullopt;
  }
}

// The writer of a form's text, or of its bytes.
std::unique_ptr<vcl::form::FormHandler> make_writer(vcl::ByteSink& out, bool binary,
                                                    vcl::form::LineEnding line_ending) {
  if (binary) return std::make_unique<vcl::form::BinaryFormWriter>(out);
  return std::make_unique<vcl::form::TextFormWriter>(out, line_ending);
}

}  // namespace

// A property's state, by its name: a hash of what the writer writes it from.
struct PropertyState {
  std::string_view name;
  std::uint64_t hash = 0;
};

// A rendered property: its name, and its lines (or bytes) as rendered.
struct PropertyText {
  std::string_view name;
  std::string_view text;
};

// Renders known components' own properties: each property's lines as the
// text writer writes them at the component's depth, from its name to its
// value's last token (its bytes as the binary writer writes them, in a binary
// form); what a component owns is skipped. One component after another, into
// buffers it keeps: a form may hold hundreds of thousands of known
// components, each rendered when the form is saved.
class PropertyRenderer : public vcl::form::FormHandler {
 public:
  PropertyRenderer(bool binary, vcl::form::LineEnding line_ending) : binary_(binary), line_ending_(line_ending) {}

  // The component's properties at depth, a float the notations name in its
  // notation where that holds it; valid until the next render.
  std::span<const PropertyText> render(const vcl::TComponent& component, int depth,
                                       const Notations* notations = nullptr) {
    writer_ = &writer_at(depth);
    writer_->out.clear();
    notations_ = notations;
    entries_.clear();
    names_.clear();
    depth_ = 0;
    values_ = 0;
    try {
      vcl::WriteComponent(component, *this);
    } catch (...) {
      // Its writer may be left inside the component: a new one next time.
      writers_[static_cast<std::size_t>(depth)].reset();
      throw;
    }
    const std::string_view out = writer_->out;
    const auto written = 2 * static_cast<std::size_t>(depth + 1);
    texts_.clear();
    for (const Entry& entry : entries_) {
      std::string_view text = out.substr(entry.text_begin, entry.text_end - entry.text_begin);
      if (!binary_) {
        // Without the indentation before its name and the line break after
        // its value (its value's further lines keep theirs).
        if (text.ends_with('\n')) text.remove_suffix(1);
        if (text.ends_with('\r')) text.remove_suffix(1);
        if (text.size() >= written && text.find_first_not_of(' ') >= written) text.remove_prefix(written);
      }
      texts_.push_back({std::string_view(names_).substr(entry.name_begin, entry.name_size), text});
    }
    return texts_;
  }

  // A new component's properties, of the component's class at depth;
  // each class and depth made once, valid while the renderer is.
  std::span<const PropertyText> fresh(const vcl::TComponent& component, int depth) {
    const std::pair<vcl::TClass, int> key{component.ClassType(), depth};
    if (const auto found = fresh_.find(key); found != fresh_.end()) return found->second.properties;
    Fresh& fresh = fresh_[key];
    fresh.renderer = std::make_unique<PropertyRenderer>(binary_, line_ending_);
    try {
      const std::unique_ptr<vcl::TComponent> made(vcl::CreateComponent(component.ClassType(), nullptr));
      fresh.properties = fresh.renderer->render(*made, depth);
    } catch (const vcl::Exception&) {
      // None to compare with: every unrecorded property counts as missing.
    }
    return fresh.properties;
  }

  // Room for a component's property states, and for which of its rendered
  // properties the file records, kept between components.
  std::vector<PropertyState> states;
  std::vector<std::size_t> rendered_at;
  std::vector<std::size_t> recorded_of;

  void begin_component(const vcl::form::ComponentHeader& header, SourcePosition where) override {
    if (++depth_ == 1) writer_->writer->begin_component(header, where);
  }
  void property(std::string_view name, SourcePosition where) override {
    if (depth_ != 1) return;
    if (values_ == 0) {
      close();
      entries_.push_back({names_.size(), name.size(), writer_->out.size(), 0});
      names_ += name;
      notation_ = vcl::form::ValueType::vaNull;
      if (notations_ != nullptr) {
        // The last recorded of that name counts, as a reader takes it.
        for (std::size_t i = notations_->size(); i-- > 0;) {
          if (vcl::SameText((*notations_)[i].first, name)) {
            notation_ = (*notations_)[i].second;
            break;
          }
        }
      }
    }
    writer_->writer->property(name, where);
  }
  void scalar(const vcl::form::Value& value, SourcePosition where) override {
    if (depth_ != 1) return;
    if (notation_ != vcl::form::ValueType::vaNull) {
      if (const std::optional<vcl::form::Value> noted = in_notation(value, notation_)) {
        writer_->writer->scalar(*noted, where);
        return;
      }
    }
    writer_->writer->scalar(value, where);
  }
  void begin_list(SourcePosition where) override {
    notation_ = vcl::form::ValueType::vaNull;
    if (depth_ == 1) writer_->writer->begin_list(where);
  }
  void end_list(SourcePosition where) override {
    if (depth_ == 1) writer_->writer->end_list(where);
  }
  void begin_collection(SourcePosition where) override {
    if (depth_ != 1) return;
    ++values_;
    writer_->writer->begin_collection(where);
  }
  void begin_item(const std::optional<vcl::form::Value>& order, SourcePosition where) override {
    if (depth_ == 1) writer_->writer->begin_item(order, where);
  }
  void end_item(SourcePosition where) override {
    if (depth_ == 1) writer_->writer->end_item(where);
  }
  void end_collection(SourcePosition where) override {
    if (depth_ != 1) return;
    --values_;
    writer_->writer->end_collection(where);
  }
  void end_properties(SourcePosition where) override {
    if (depth_ != 1) return;
    close();
    writer_->writer->end_properties(where);
  }
  void end_component(SourcePosition where) override {
    // The writer ends the component too, back at the depth it renders at.
    if (depth_-- == 1) writer_->writer->end_component(where);
  }

 private:
  // A writer into a buffer of its own, inside components down to a depth.
  struct Writer {
    Writer(bool binary, vcl::form::LineEnding line_ending, int depth) : writer(make_writer(sink, binary, line_ending)) {
      start_at_depth(*writer, out, depth);
    }
    std::string out;
    vcl::StringSink sink{out};  // out holds what is written at once
    std::unique_ptr<vcl::form::FormHandler> writer;
  };
  Writer& writer_at(int depth) {
    const auto level = static_cast<std::size_t>(depth);
    if (writers_.size() <= level) writers_.resize(level + 1);
    if (!writers_[level]) writers_[level] = std::make_unique<Writer>(binary_, line_ending_, depth);
    return *writers_[level];
  }
  void close() {
    if (!entries_.empty() && entries_.back().text_end == 0) entries_.back().text_end = writer_->out.size();
  }

  // A property's name in names_, its text in the writer's buffer.
  struct Entry {
    std::size_t name_begin;
    std::size_t name_size;
    std::size_t text_begin;
    std::size_t text_end;  // 0 while it is written
  };
  bool binary_;
  vcl::form::LineEnding line_ending_;
  std::vector<std::unique_ptr<Writer>> writers_;  // by depth
  Writer* writer_ = nullptr;
  const Notations* notations_ = nullptr;
  vcl::form::ValueType notation_ = vcl::form::ValueType::vaNull;  // the property's being written
  std::vector<Entry> entries_;
  std::string names_;
  std::vector<PropertyText> texts_;
  struct Fresh {
    std::unique_ptr<PropertyRenderer> renderer;
    std::span<const PropertyText> properties;  // the renderer's
  };
  std::map<std::pair<vcl::TClass, int>, Fresh> fresh_;
  int depth_ = 0;
  int values_ = 0;
};

namespace {

using PropertyTexts = std::span<const PropertyText>;

// What a property's value is, whatever notation wrote it: numbers by value
// (35796, 35796.0 and 3.5796E4 alike), strings by their characters (#246 and
// the raw byte alike), identifiers by their letters in one case.
class ValueKey : public vcl::form::FormHandler {
 public:
  // The key's text as two 64-bit hashes of it, so that the key of a long
  // value (a 24 MB string) takes no memory of its own.
  struct Digest {
    std::uint64_t first = 14695981039346656037ull;
    std::uint64_t second = 0x9E3779B97F4A7C15ull;
    Digest& operator+=(std::string_view text) {
      for (const char c : text) *this += c;
      return *this;
    }
    Digest& operator+=(char c) {
      mix(static_cast<unsigned char>(c));
      return *this;
    }
    // One character of a string, by its code (a byte of an 8-bit string and
    // a unit of a wide one alike): mixed in whole, above every byte's value,
    // so that no run of codes reads as the text around it.
    void add_unit(std::uint32_t unit) { mix(std::uint64_t{unit} + 0x100); }
    void mix(std::uint64_t value) {
      first = (first ^ value) * 1099511628211ull;
      second = (second + value + 1) * 0xFF51AFD7ED558CCDull;
      second ^= second >> 29;
    }
    bool operator==(const Digest&) const = default;
  };
  Digest key;
  // The type of the value where it is one scalar (no list or collection).
  std::optional<vcl::form::ValueType> scalar_type;
  bool structured = false;

  void scalar(const vcl::form::Value& value, SourcePosition) override {
    using vcl::form::ValueType;
    scalar_type = structured || scalar_type ? std::nullopt : std::optional(value.type);
    if (!scalar_type) structured = true;
    switch (value.type) {
      case ValueType::vaString:
      case ValueType::vaLString:
        key += 's';
        for (const char c : value.bytes) add_unit(static_cast<unsigned char>(c));
        break;
      case ValueType::vaWString:
        key += 's';
        for (const char16_t unit : value.wide) add_unit(unit);
        break;
      case ValueType::vaUTF8String:
        key += 'u';
        key += value.bytes;
        break;
      case ValueType::vaIdent:
      case ValueType::vaFalse:
      case ValueType::vaTrue:
      case ValueType::vaNil:
        key += 'i';
        key += vcl::LowerCase(value.type == ValueType::vaIdent   ? value.bytes
                              : value.type == ValueType::vaFalse ? std::string("false")
                              : value.type == ValueType::vaTrue  ? std::string("true")
                                                                 : std::string("nil"));
        break;
      case ValueType::vaBinary:
        key += 'b';
        key += value.bytes;
        break;
      case ValueType::vaSet:
        key += '[';
        for (const std::string_view element : value.elements) {
          key += vcl::LowerCase(std::string(element));
          key += ',';
        }
        break;
      case ValueType::vaCurrency:
        key += 'c';
        key += std::to_string(value.integer);
        break;
      default:
        add_number(value);
        break;
    }
    key += '\n';
  }
  void begin_list(SourcePosition) override {
    structured = true;
    key += "(\n";
  }
  void end_list(SourcePosition) override { key += ")\n"; }
  void begin_collection(SourcePosition) override {
    structured = true;
    key += "<\n";
  }
  void begin_item(const std::optional<vcl::form::Value>& order, SourcePosition) override {
    key += "item";
    if (order) key += std::to_string(order->integer);
    key += '\n';
  }
  void property(std::string_view name, SourcePosition) override {
    key += vcl::LowerCase(std::string(name));
    key += '=';
  }
  void end_item(SourcePosition) override { key += "end\n"; }
  void end_collection(SourcePosition) override { key += ">\n"; }

 private:
  void add_unit(unsigned unit) { key.add_unit(unit); }
  void add_number(const vcl::form::Value& value) {
    if (value.is_integer()) {
      key += 'n';
      key += std::to_string(value.integer);
      return;
    }
    double number = 0;
    if (value.type == vcl::form::ValueType::vaExtended) {
      number = vcl::form::extended_to_double(value.extended);
      if (vcl::form::extended_from_double(number) != value.extended) {
        // More precision than a double holds: by its bits.
        key += 'x';
        key += std::to_string(value.extended.significand) + ':' + std::to_string(value.extended.sign_exponent);
        return;
      }
    } else if (value.type == vcl::form::ValueType::vaSingle) {
      number = value.single();
    } else {
      number = value.date();
    }
    if (number >= -9.0e15 && number <= 9.0e15 && number == static_cast<double>(static_cast<std::int64_t>(number))) {
      key += 'n';
      key += std::to_string(static_cast<std::int64_t>(number));
      return;
    }
    key += 'f';
    key += vcl::FloatToStr(number);
  }
};

// The key of a property's lines (of its bytes, in a binary form), or nothing
// when they do not read.
std::optional<ValueKey> read_value_key(std::string_view lines, bool binary) {
  ValueKey key;
  try {
    if (binary) {
      vcl::form::read_binary_properties(lines, key);
    } else {
      std::string form = "object A: T\n";
      form += lines;
      form += "\nend\n";
      vcl::form::read_text_form(form, key);
    }
  } catch (const vcl::Exception&) {
    return std::nullopt;
  }
  if (key.structured) key.scalar_type.reset();
  return key;
}

std::optional<ValueKey::Digest> value_key(std::string_view lines, bool binary) {
  std::optional<ValueKey> read = read_value_key(lines, binary);
  if (!read) return std::nullopt;
  return read->key;
}

// A text into a digest eight bytes at a time, with its size.
void add_text(ValueKey::Digest& digest, std::string_view text) {
  digest.mix(text.size());
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    digest.mix(word);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, text.data() + at, text.size() - at);
  digest.mix(tail);
}

// A hash of what the writer writes a property from: its value, whether it is
// stored now, the name of a component it refers to. Equal hashes mean the
// property is written the same, so that a save tells what an edit changed
// without rendering the component as it was.
std::uint64_t property_state(const vcl::TComponent& component, const vcl::TPropInfo& prop, bool stored) {
  ValueKey::Digest digest;
  digest.mix(stored ? 1 : 0);
  const vcl::TPropValue value = prop.GetProc(component);
  digest.mix(value.index());
  if (const auto* number = std::get_if<std::int32_t>(&value)) {
    digest.mix(static_cast<std::uint32_t>(*number));
  } else if (const auto* real = std::get_if<double>(&value)) {
    digest.mix(std::bit_cast<std::uint64_t>(*real));
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    add_text(digest, *text);
  } else if (vcl::TObject* const* object = std::get_if<vcl::TObject*>(&value)) {
    digest.mix(reinterpret_cast<std::uintptr_t>(*object));
    if (const auto* referenced = dynamic_cast<const vcl::TComponent*>(*object)) {
      add_text(digest, referenced->Name());
    }
  }
  return digest.first ^ std::rotl(digest.second, 29);
}

// The states of the component's properties: its published ones, then its
// defined ones, each by name.
void property_states(const vcl::TComponent& component, std::vector<PropertyState>& states) {
  states.clear();
  for (const vcl::TPropInfo* prop : vcl::GetPropList(component.ClassType())) {
    states.push_back({prop->Name, property_state(component, *prop, vcl::IsStoredProp(component, *prop))});
  }
  // The defined ones as DefineProperties declares them, without a list of their own.
  class DefinedStates : public vcl::TFiler {
   public:
    DefinedStates(const vcl::TComponent& component, std::vector<PropertyState>& states)
        : component_(component), states_(states) {}
    void DefineProperty(const vcl::TPropInfo& prop, bool has_data) override {
      states_.push_back({prop.Name, property_state(component_, prop, has_data)});
    }

   private:
    const vcl::TComponent& component_;
    std::vector<PropertyState>& states_;
  };
  DefinedStates defined(component, states);
  component.DefineProperties(defined);
}

std::size_t find_rendered(PropertyTexts properties, std::string_view name) {
  for (std::size_t i = 0; i < properties.size(); ++i) {
    if (vcl::SameText(properties[i].name, name)) return i;
  }
  return none;
}

// The blanks a line starts with.
std::string_view indent_of(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
  return line.substr(0, end);
}

// Whether the text holds a byte from 128 up: eight bytes at a time, as a
// form may be tens of megabytes.
bool holds_8bit(std::string_view text) {
  std::uint64_t seen = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    seen |= word;
  }
  for (; at < text.size(); ++at) seen |= static_cast<unsigned char>(text[at]);
  return (seen & 0x8080808080808080ull) != 0;
}

// Whether the text writes its floats as the platform's IDE does, with 18
// decimals ("Date = 40858.000000000000000000").
bool writes_18_decimals(std::string_view text) {
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
    if (dot == 0 || text[dot - 1] < '0' || text[dot - 1] > '9') continue;
    std::size_t end = dot + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end - dot - 1 == 18 && (end == text.size() || text[end] == '\r' || text[end] == '\n')) return true;
  }
  return false;
}

void pad_to_18_decimals(std::string& out, std::size_t end);

// A property's lines as the writer wrote them, in the file's style: indented
// by indent where the writer indented by written (deeper lines keep what they
// have beyond), and a float in fixed notation with 18 decimals where the file
// writes them so.
std::string restyle(std::string_view lines, std::size_t written, std::string_view indent, bool decimals_18) {
  std::string out;
  out.reserve(lines.size() + 32);
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    end = end == std::string_view::npos ? lines.size() : end + 1;
    std::string_view line = lines.substr(at, end - at);
    if (indent_of(line).size() >= written) {
      out += indent;
      line.remove_prefix(written);
    }
    out += line;
    at = end;
  }
  if (!decimals_18) return out;
  // "Name = 123.5" on a line of its own: padded to 18 decimals, the same value.
  for (std::size_t equals = out.find(" = "); equals != std::string::npos; equals = out.find(" = ", equals + 3)) {
    pad_to_18_decimals(out, equals + 3);
  }
  return out;
}

std::string restyle_floats(const std::string& lines, bool decimals_18) { return restyle(lines, 0, {}, decimals_18); }

// The lines with every byte from 128 up in a quoted string written as its
// #n code instead ('Sekt'#246'r' for the raw byte): for a file that holds no
// such byte, whose text means the same under every code page. A byte string
// reads the same either way; the lines are kept as they are where they
// would not (checked by reading both).
std::string codes_for_8bit(const std::string& lines) {
  if (!holds_8bit(lines)) {
    return lines;
  }
  std::string out;
  out.reserve(lines.size() + 16);
  bool inside = false;
  bool open_pending = false;  // the piece's quote not written yet
  bool had_codes = false;     // codes written since the piece's quote
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const char c = lines[i];
    const auto code = static_cast<unsigned char>(c);
    if (!inside) {
      if (c == '\'') {
        inside = true;
        open_pending = true;
        had_codes = false;
      } else {
        out += c;
      }
    } else if (c == '\'' && i + 1 < lines.size() && lines[i + 1] == '\'') {
      if (open_pending) out += '\'';
      open_pending = false;
      out += "''";
      ++i;
    } else if (c == '\'') {
      if (!open_pending || !had_codes) {
        if (open_pending) out += '\'';
        out += '\'';
      }
      inside = false;
    } else if (code >= 128) {
      if (!open_pending) out += '\'';
      out += '#';
      out += std::to_string(code);
      open_pending = true;
      had_codes = true;
    } else {
      if (open_pending) out += '\'';
      open_pending = false;
      out += c;
    }
  }
  if (inside) return lines;  // a quote left open: not a value's text
  const std::optional<ValueKey::Digest> read = value_key(out, false);
  return read && read == value_key(lines, false) ? out : lines;
}

void pad_to_18_decimals(std::string& out, std::size_t end) {
  if (end < out.size() && out[end] == '-') ++end;
  const std::size_t digits = end;
  while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
  if (end == digits || end >= out.size() || out[end] != '.') return;
  const std::size_t dot = end++;
  while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
  const std::size_t decimals = end - dot - 1;
  if (decimals == 0 || decimals > 18 || (end < out.size() && out[end] != '\r' && out[end] != '\n')) return;
  out.insert(end, 18 - decimals, '0');
}

// A decimal number token as a text form writes it: "-45000.5", "2.0E5",
// "3.57960000000000000000E+0004", "44845d". Its parts as written, and its
// value as digits: 0.digits * 10^exponent, the digits without leading or
// trailing zeros (none for zero).
struct DecimalToken {
  bool negative = false;
  std::string_view integer;   // the digits before the point
  bool point = false;         // whether it has one
  std::string_view decimals;  // after the point
  bool has_exponent = false;
  char letter = 'E';
  char exponent_sign = 0;  // '+', '-' or none
  std::string_view exponent_digits;
  std::string_view suffix;  // a float type's letter (d, s, c), or none
  std::string digits;
  int exponent = 0;
};

std::optional<DecimalToken> read_decimal_token(std::string_view token) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto digit_run = [&](std::size_t& at) {
    const std::size_t begin = at;
    while (at < token.size() && is_digit(token[at])) ++at;
    return token.substr(begin, at - begin);
  };
  DecimalToken read;
  std::size_t at = 0;
  if (at < token.size() && (token[at] == '-' || token[at] == '+')) read.negative = token[at++] == '-';
  read.integer = digit_run(at);
  if (at < token.size() && token[at] == '.') {
    read.point = true;
    ++at;
    read.decimals = digit_run(at);
  }
  if (read.integer.empty() && read.decimals.empty()) return std::nullopt;
  if (at < token.size() && (token[at] == 'E' || token[at] == 'e')) {
    read.has_exponent = true;
    read.letter = token[at++];
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) read.exponent_sign = token[at++];
    read.exponent_digits = digit_run(at);
    // Beyond any form's reach: such a token is left as the writer wrote it.
    if (read.exponent_digits.empty() || read.exponent_digits.size() > 6) return std::nullopt;
  }
  if (at < token.size() && (token[at] == 'd' || token[at] == 's' || token[at] == 'c'))
    read.suffix = token.substr(at++, 1);
  if (at != token.size()) return std::nullopt;
  std::string all(read.integer);
  all += read.decimals;
  const std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return read;  // zero
  const std::size_t last = all.find_last_not_of('0');
  read.digits = all.substr(first, last + 1 - first);
  int written_exponent = 0;
  for (const char c : read.exponent_digits) written_exponent = written_exponent * 10 + (c - '0');
  if (read.exponent_sign == '-') written_exponent = -written_exponent;
  read.exponent = static_cast<int>(read.integer.size()) - static_cast<int>(first) + written_exponent;
  return read;
}

// How a float recorded with an exponent is written: the digits of its
// mantissa before the point (one, as "3.5796E+0004"), as many after as the
// recorded one where it writes more than its value needs (a fixed count, as
// an older generation of the platform's tools wrote 21 digits) or else as
// many as the value needs; the exponent's letter, its '+' (or not) and its
// zero padding as recorded.
struct FloatShape {
  std::size_t integer_digits = 1;
  bool point = true;
  std::optional<std::size_t> fixed_decimals;  // none: as few as hold the value
  char letter = 'E';
  bool plus = true;
  std::size_t exponent_width = 1;
};

// The shape of a recorded float token, where it has an exponent and a
// mantissa of that form ("2.0E5", "3.57960000000000000000E+0004"); nothing
// otherwise. shortest is the digits the writer writes its value with.
std::optional<FloatShape> shape_of(const DecimalToken& recorded, const DecimalToken& shortest) {
  if (!recorded.has_exponent || recorded.integer.empty()) return std::nullopt;
  // A mantissa starts with a digit other than 0 (but zero's own, "0.0E+0000").
  if (recorded.integer[0] == '0' && (!recorded.digits.empty() || recorded.integer.size() != 1)) return std::nullopt;
  FloatShape shape;
  shape.integer_digits = recorded.integer.size();
  shape.point = recorded.point;
  shape.letter = recorded.letter;
  // A '+' where the recorded exponent has a sign: a negative one tells
  // nothing of it, and the platform's tools and this program's writer both
  // write one.
  shape.plus = recorded.exponent_sign != 0;
  if (recorded.exponent_digits.size() > 1 && recorded.exponent_digits[0] == '0') {
    shape.exponent_width = recorded.exponent_digits.size();
  }
  // The fewest digits the recorded value can be written with in this shape:
  // its shortest digits, and at least one after the point where it has one.
  const std::size_t written = recorded.integer.size() + recorded.decimals.size();
  const std::size_t fewest =
      std::max(std::max<std::size_t>(shortest.digits.size(), 1), shape.integer_digits + (recorded.point ? 1 : 0));
  if (written > fewest) shape.fixed_decimals = recorded.decimals.size();
  return shape;
}

// A number in a shape: nothing where the shape's digits do not hold it.
std::optional<std::string> in_shape(const DecimalToken& number, const FloatShape& shape) {
  std::string mantissa = number.digits.empty() ? std::string(1, '0') : number.digits;
  const int exponent = number.digits.empty() ? 0 : number.exponent - static_cast<int>(shape.integer_digits);
  if (mantissa.size() < shape.integer_digits) mantissa.append(shape.integer_digits - mantissa.size(), '0');
  if (shape.fixed_decimals) {
    const std::size_t total = shape.integer_digits + *shape.fixed_decimals;
    if (mantissa.size() > total) return std::nullopt;
    mantissa.append(total - mantissa.size(), '0');
  } else if (shape.point && mantissa.size() == shape.integer_digits) {
    mantissa += '0';
  }
  std::string text = number.negative ? "-" : "";
  text += std::string_view(mantissa).substr(0, shape.integer_digits);
  if (mantissa.size() > shape.integer_digits) {
    text += '.';
    text += std::string_view(mantissa).substr(shape.integer_digits);
  }
  text += shape.letter;
  if (exponent < 0) {
    text += '-';
  } else if (shape.plus) {
    text += '+';
  }
  const std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (digits.size() < shape.exponent_width) text.append(shape.exponent_width - digits.size(), '0');
  text += digits;
  text += number.suffix;
  return text;
}

// A recorded property's value token: what follows the '=' after its name.
std::string_view value_token(std::string_view recorded, std::size_t name_size) {
  std::size_t at = name_size;
  while (at < recorded.size() && (is_blank(recorded[at]) || recorded[at] == '\n')) ++at;
  if (at == recorded.size() || recorded[at] != '=') return {};
  ++at;
  while (at < recorded.size() && (is_blank(recorded[at]) || recorded[at] == '\n')) ++at;
  return recorded.substr(at);
}

// A float token's value as the writer writes it (its shortest digits).
std::string written_by_the_writer(std::string_view token) {
  std::string form = "object A: T\n  X = ";
  form += token;
  form += "\nend\n";
  std::string out;
  vcl::StringSink sink(out);
  vcl::form::TextFormWriter writer(sink, vcl::form::LineEnding::lf);
  try {
    vcl::form::read_text_form(form, writer);
  } catch (const vcl::Exception&) {
    return {};
  }
  constexpr std::string_view head = "object A: T\n  X = ";
  const std::size_t end = out.find('\n', head.size());
  return out.starts_with(head) && end != std::string::npos ? out.substr(head.size(), end - head.size()) : std::string();
}

// A float property's new lines as rendered ("Date = 45000.5") in the shape
// its recorded value has where that is one with an exponent (recorded: its
// name, '=' and value as the file has them) and the shape holds the new
// value exactly (read back and compared); the rendered lines otherwise.
std::string in_recorded_shape(std::string_view rendered, std::string_view recorded, std::size_t name_size) {
  const std::size_t equals = rendered.find(" = ");
  if (equals == std::string_view::npos || rendered.find('\n') != std::string_view::npos) return std::string(rendered);
  const std::string_view recorded_token = value_token(recorded, name_size);
  const std::optional<DecimalToken> was = read_decimal_token(recorded_token);
  if (!was || !was->has_exponent) return std::string(rendered);
  const std::optional<DecimalToken> shortest = read_decimal_token(written_by_the_writer(recorded_token));
  const std::optional<DecimalToken> is = read_decimal_token(rendered.substr(equals + 3));
  // Only a float as the writer writes one (an integer property keeps its digits).
  if (!shortest || !is || is->suffix != was->suffix || (!is->point && !is->has_exponent && is->suffix.empty())) {
    return std::string(rendered);
  }
  const std::optional<FloatShape> shape = shape_of(*was, *shortest);
  if (!shape) return std::string(rendered);
  const std::optional<std::string> shaped = in_shape(*is, *shape);
  if (!shaped) return std::string(rendered);
  std::string lines(rendered.substr(0, equals + 3));
  lines += *shaped;
  const std::optional<ValueKey::Digest> read = value_key(lines, false);
  return read && read == value_key(rendered, false) ? lines : std::string(rendered);
}

using Run = vcl::TRecordedSubtrees::Run;

}  // namespace

// Binds the live tree as read to the nodes: known components by their
// object, stand-ins (made or kept as bytes) by their recorded bytes. A
// binary form's nodes are its known components', in file order, which is
// the order of the tree's.
class DocumentBinder {
 public:
  DocumentBinder(FormDocument& document, const vcl::TRecordedSubtrees& subtrees)
      : document_(document), subtrees_(subtrees) {}

  // A binary form's tree, from component on, to the nodes from next on (its
  // runs hold stand-ins only, as bytes).
  bool bind_binary(const vcl::TComponent& component, std::uint32_t& next) {
    if (vcl::AsStandIn(&component) == nullptr) {
      if (next >= document_.nodes_.size()) return false;
      Node& node = document_.nodes_[next];
      if (!names_class(node, component.ClassName())) return false;
      document_.known_.emplace_back(&component, next);
      ++next;
      bind_known(component, node);
    }
    for (int i = 0; i < component.ComponentCount(); ++i) {
      if (!bind_binary(*component.Components(i), next)) return false;
    }
    return true;
  }

  bool bind(const vcl::TComponent& component, std::uint32_t index) {
    Node& node = document_.nodes_[index];
    if (const auto* stand_in = vcl::AsStandIn(&component)) {
      if (!names_class(node, stand_in->RecordedClassName())) return false;
      document_.stand_ins_.emplace_back(stand_in->RecordedBytes().data(), index);
      node.known.reset();
    } else {
      if (!node.known || !names_class(node, component.ClassName())) return false;
      document_.known_.emplace_back(&component, index);
      bind_known(component, node);
    }
    std::uint32_t next = node.first_child;
    bool ok = true;
    subtrees_.ForEachChild(component, [&](const vcl::TComponent* child, const Run* run) {
      if (!ok) return;
      if (run != nullptr) {
        ok = bind_run(*run, next);
      } else {
        ok = next != FormDocument::no_node && bind(*child, next);
        if (ok) next = document_.nodes_[next].next_sibling;
      }
    });
    return ok && next == FormDocument::no_node;
  }

  // Whether every stand-in's key is its own.
  bool keys_unique() {
    auto& keys = document_.stand_ins_;
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].first == nullptr || (i > 0 && keys[i].first == keys[i - 1].first)) return false;
    }
    return true;
  }

 private:
  // Whether the node's header line names that class.
  bool names_class(const Node& node, std::string_view class_name) const {
    if (document_.binary_) {
      const auto header = read_binary_header(*document_.text_, node.begin);
      return header && header->end == node.props && vcl::SameText(header->class_name, class_name);
    }
    const std::string_view line = std::string_view(*document_.text_).substr(node.begin, node.props - node.begin);
    for (std::size_t at = 0; at + class_name.size() <= line.size(); ++at) {
      if (vcl::SameText(line.substr(at, class_name.size()), class_name) && (at == 0 || !is_word_char(line[at - 1])) &&
          (at + class_name.size() == line.size() || !is_word_char(line[at + class_name.size()]))) {
        return true;
      }
    }
    return false;
  }

  // The components a run holds, at every depth, to the nodes from next on
  // (which is left at the node after them).
  bool bind_run(const Run& run, std::uint32_t& next) {
    // At each depth of the run, the next node to bind there.
    std::vector<std::uint32_t> open{next};
    bool ok = true;
    run.ForEachRecorded([&](const Run::RecordedChild& child) {
      if (!ok) return;
      const auto depth = static_cast<std::size_t>(child.depth);
      // Those left at deeper levels must all have been bound.
      while (open.size() > depth) {
        if (open.back() != FormDocument::no_node) ok = false;
        open.pop_back();
      }
      if (!ok || open.size() != depth || open.back() == FormDocument::no_node) {
        ok = false;
        return;
      }
      const std::uint32_t index = open.back();
      Node& node = document_.nodes_[index];
      open.back() = node.next_sibling;
      if (!names_class(node, child.header.class_name)) {
        ok = false;
        return;
      }
      document_.stand_ins_.emplace_back(child.properties.data(), index);
      node.known.reset();
      open.push_back(node.first_child);
    });
    while (ok && open.size() > 1) {
      if (open.back() != FormDocument::no_node) ok = false;
      open.pop_back();
    }
    next = open.front();
    return ok;
  }

  // The component's properties as loaded, by their states: what a save
  // tells an edit since by.
  void bind_known(const vcl::TComponent& component, Node& node) {
    FormDocument::Known& known = *node.known;
    property_states(component, states_);
    known.first_state = static_cast<std::uint32_t>(document_.states_.size());
    known.state_count = static_cast<std::uint32_t>(states_.size());
    for (const PropertyState& state : states_) document_.states_.push_back(state.hash);
  }

  FormDocument& document_;
  const vcl::TRecordedSubtrees& subtrees_;
  std::vector<PropertyState> states_;  // the component's being bound
};

FormDocument::FormDocument(std::shared_ptr<const std::string> text, vcl::form::LineEnding line_ending)
    : text_(std::move(text)), line_ending_(line_ending), binary_(vcl::form::is_binary_form(*text_)) {}

FormDocument::Reading::Reading(std::shared_ptr<const std::string> text, vcl::form::LineEnding line_ending)
    : document_(new FormDocument(std::move(text), line_ending)),
      layout_(std::make_unique<FormLayoutReader>(*document_->text_, document_->nodes_, document_->properties_,
                                                 document_->binary_)) {}

FormDocument::Reading::~Reading() = default;

vcl::form::FormHandler& FormDocument::Reading::events() { return *layout_; }

std::unique_ptr<FormDocument> FormDocument::Reading::finish(const vcl::TComponent& root,
                                                            const vcl::TRecordedSubtrees& subtrees) {
  if (!layout_->laid_out || (document_->nodes_.empty() && !document_->binary_)) return nullptr;
  if (!document_->binary_) {
    document_->decimals_18_ = writes_18_decimals(*document_->text_);
    document_->codes_for_8bit_ = !holds_8bit(*document_->text_);
  }
  DocumentBinder binder(*document_, subtrees);
  if (document_->binary_) {
    std::uint32_t next = 0;
    if (!binder.bind_binary(root, next) || next != document_->nodes_.size()) return nullptr;
  } else if (!binder.bind(root, 0) || !binder.keys_unique()) {
    return nullptr;
  }
  // Each known component bound once.
  auto& known = document_->known_;
  std::sort(known.begin(), known.end(),
            [](const auto& a, const auto& b) { return std::less<const vcl::TComponent*>()(a.first, b.first); });
  if (std::adjacent_find(known.begin(), known.end(), [](const auto& a, const auto& b) { return a.first == b.first; }) !=
      known.end()) {
    return nullptr;
  }
  known.shrink_to_fit();
  return std::move(document_);
}

std::unique_ptr<FormDocument> FormDocument::open(std::shared_ptr<const std::string> text, const vcl::TComponent& root,
                                                 const vcl::TRecordedSubtrees& subtrees,
                                                 vcl::form::LineEnding line_ending) {
  Reading reading(std::move(text), line_ending);
  try {
    vcl::form::read_form(reading.document_->text(), reading.events());
  } catch (const vcl::Exception&) {
    return nullptr;
  }
  return reading.finish(root, subtrees);
}

std::uint32_t FormDocument::stand_in_node(const char* key) const {
  const auto found = std::lower_bound(stand_ins_.begin(), stand_ins_.end(), key,
                                      [](const auto& entry, const char* wanted) { return entry.first < wanted; });
  return found != stand_ins_.end() && found->first == key ? found->second : no_node;
}

bool FormDocument::can_write(const vcl::TRecordedSubtrees& subtrees) const {
  if (binary_) return true;  // a run is written as its bytes
  // A run's children are the document's, as they were read.
  bool ok = true;
  subtrees.ForEachRun([&](const vcl::TComponent&, const Run& run) {
    if (!ok) return;
    run.ForEachRecorded([&](const Run::RecordedChild& child) {
      if (child.depth == 1 && stand_in_node(child.properties.data()) == no_node) ok = false;
    });
  });
  return ok;
}

void FormDocument::write(const vcl::TComponent& root, const vcl::TRecordedSubtrees& subtrees,
                         vcl::ByteSink& out) const {
  PropertyRenderer renderer(binary_, line_ending_);
  if (binary_ && known_node(&root) == no_node) {
    out.write("TPF0");
    write_stand_in(root, subtrees, renderer, out);
    return;
  }
  write_component(root, binary_ ? known_node(&root) : 0, subtrees, renderer, out);
}

void FormDocument::write_stand_in(const vcl::TComponent& component, const vcl::TRecordedSubtrees& subtrees,
                                  PropertyRenderer& renderer, vcl::ByteSink& out) const {
  // As the tree keeps it, which is as the file holds it: its recorded header
  // and properties, its own end marker after its children.
  const auto& stand_in = static_cast<const vcl::TUnknownComponent&>(component);
  std::string header;
  vcl::StringSink header_sink(header);
  vcl::form::BinaryFormWriter writer(header_sink);
  const std::size_t start = start_at_depth(writer, header, 1);
  writer.begin_component(stand_in.RecordedHeader(), {});
  out.write(std::string_view(header).substr(start));
  out.write(stand_in.RecordedBytes());
  out.write(std::string_view("\0", 1));
  write_children(component, no_node, subtrees, renderer, out);
  out.write(std::string_view("\0", 1));
}

void FormDocument::write_component(const vcl::TComponent& component, std::size_t index,
                                   const vcl::TRecordedSubtrees& subtrees, PropertyRenderer& renderer,
                                   vcl::ByteSink& out) const {
  const Node& node = nodes_[index];
  const std::string_view text = *text_;
  if (node.known) {
    std::string_view header = text.substr(node.begin, node.props - node.begin);
    const std::string& recorded_name = node.known->name;
    if (component.Name() == recorded_name) {
      out.write(header);
    } else if (binary_) {
      // Renamed: the header with the new name, which it ends with, in the old one's place.
      const auto read = read_binary_header(text, node.begin);
      const std::string& name = component.Name();
      if (!read || name.size() > 255) {
        throw vcl::form::EWriteError("Component name " + name + " cannot be written in the form's header");
      }
      std::string renamed(text.substr(node.begin, read->name_at - node.begin));
      renamed += static_cast<char>(name.size());
      renamed += name;
      out.write(renamed);
    } else {
      // Renamed: the header with the new name in the old one's place.
      std::size_t at = 0;
      if (index == 0 && header.starts_with("\xEF\xBB\xBF")) at = 3;
      while (at < header.size() && (is_blank(header[at]) || header[at] == '\n')) ++at;
      const std::size_t keyword = at;
      while (at < header.size() && is_word_char(header[at])) ++at;
      while (at < header.size() && (is_blank(header[at]) || header[at] == '\n')) ++at;
      if (!recorded_name.empty() && header.substr(at).starts_with(recorded_name)) {
        std::string renamed(header.substr(0, at));
        renamed += component.Name();
        renamed += header.substr(at + recorded_name.size());
        out.write(renamed);
      } else {
        // No name to replace (an unnamed one named): the header as the writer writes it.
        std::string line;
        vcl::StringSink line_sink(line);
        vcl::form::TextFormWriter writer(line_sink, line_ending_);
        const std::size_t start = start_at_depth(writer, line, node.depth);
        writer.begin_component({0, std::nullopt, std::string(component.ClassName()), component.Name()}, {});
        std::string renamed(header.substr(0, keyword));
        renamed += std::string_view(line).substr(line.find_first_not_of(' ', start));
        while (renamed.ends_with('\n') || renamed.ends_with('\r')) renamed.pop_back();
        out.write(renamed);
      }
    }
    write_properties(component, node, renderer, out);
    out.write(text.substr(node.props_end, children_begin(node) - node.props_end));
  } else {
    out.write(text.substr(node.begin, children_begin(node) - node.begin));
  }
  write_children(component, index, subtrees, renderer, out);
  out.write(text.substr(node.end_line, node.end - node.end_line));
}

void FormDocument::write_children(const vcl::TComponent& component, std::size_t index,
                                  const vcl::TRecordedSubtrees& subtrees, PropertyRenderer& renderer,
                                  vcl::ByteSink& out) const {
  if (binary_) {
    // A known component by its node wherever it now is: its spans are whole.
    subtrees.ForEachChild(component, [&](const vcl::TComponent* child, const Run* run) {
      if (run != nullptr) {
        out.write(run->Bytes());
      } else if (vcl::AsStandIn(child) != nullptr) {
        write_stand_in(*child, subtrees, renderer, out);
      } else if (const std::uint32_t found = known_node(child); found != no_node) {
        write_component(*child, found, subtrees, renderer, out);
      } else {
        write_new(*child, 1, subtrees, out);
      }
    });
    return;
  }
  const Node& node = nodes_[index];
  const std::string_view text = *text_;
  const auto own_child = [&](std::size_t child) { return child < nodes_.size() && nodes_[child].parent == index; };
  // A new component's text ends with its `end`: what the file has next
  // goes on a line of its own where the file had it right after a value
  // ('x'end), so that the two do not run together.
  bool after_new = false;
  const auto separate_from_new = [&](std::size_t next) {
    if (after_new && next < text.size() && !is_blank(text[next]) && text[next] != '\n') {
      out.write(line_ending_ == vcl::form::LineEnding::crlf ? "\r\n" : "\n");
    }
    after_new = false;
  };
  subtrees.ForEachChild(component, [&](const vcl::TComponent* listed, const Run* run) {
    if (run != nullptr) {
      run->ForEachRecorded([&](const Run::RecordedChild& recorded) {
        if (recorded.depth != 1) return;
        const Node& kept = nodes_[stand_in_node(recorded.properties.data())];
        separate_from_new(kept.begin);
        out.write(text.substr(kept.begin, kept.end - kept.begin));
      });
      return;
    }
    const vcl::TComponent& child = *listed;
    std::size_t child_index = no_node;
    if (const auto* stand_in = vcl::AsStandIn(&child)) {
      child_index = stand_in_node(stand_in->RecordedBytes().data());
    } else if (const std::uint32_t found = known_node(&child); found != no_node) {
      child_index = found;
    }
    if (child_index != no_node && own_child(child_index)) {
      separate_from_new(nodes_[child_index].begin);
      write_component(child, child_index, subtrees, renderer, out);
    } else {
      write_new(child, node.depth + 1, subtrees, out);
      after_new = true;
    }
  });
  separate_from_new(node.end_line);
}

void FormDocument::write_properties(const vcl::TComponent& component, const Node& node, PropertyRenderer& renderer,
                                    vcl::ByteSink& out) const {
  const std::string_view text = *text_;
  const Known& known = *node.known;
  const std::span<const Property> recorded = properties_of(known);  // one of each name
  // What an edit changed since the form was read, by the properties' states.
  std::vector<PropertyState>& states = renderer.states;
  property_states(component, states);
  const std::span<const std::uint64_t> was = states_of(known);
  const bool any_edited = states.size() != was.size() ||
                          !std::equal(states.begin(), states.end(), was.begin(),
                                      [](const PropertyState& now, std::uint64_t then) { return now.hash == then; });
  const auto edited = [&](std::string_view name) {
    if (!any_edited) return false;
    if (states.size() != was.size()) return true;
    for (std::size_t i = 0; i < states.size(); ++i) {
      if (vcl::SameText(states[i].name, name)) return states[i].hash != was[i];
    }
    return true;
  };
  PropertyTexts now = renderer.render(component, node.depth);
  // Which rendered property each recorded one is (none: at its default, or
  // not written by the class), and the other way round; a rendering in the
  // notations below has the same properties in the same order.
  std::vector<std::size_t>& rendered_at = renderer.rendered_at;
  std::vector<std::size_t>& recorded_of = renderer.recorded_of;
  rendered_at.assign(recorded.size(), none);
  recorded_of.assign(now.size(), none);
  for (std::size_t r = 0; r < recorded.size(); ++r) {
    const std::size_t at = find_rendered(now, name_of(recorded[r]));
    rendered_at[r] = at;
    if (at != none) recorded_of[at] = r;
  }
  // Of what the file records, the values the component holds otherwise
  // (a stale Code; an edit): written anew. A float the file writes in a
  // notation of its own (44845d, a date) gets its new value in it too.
  std::vector<bool> differs(recorded.size());
  Notations notations;
  for (std::size_t r = 0; r < recorded.size(); ++r) {
    const Property& property = recorded[r];
    const std::size_t at = rendered_at[r];
    if (at == none) continue;
    const std::size_t token = binary_ ? property.begin : property.name_at;
    const std::string_view recorded_value = text.substr(token, property.end - token);
    if (recorded_value == now[at].text) continue;
    const std::optional<ValueKey> in_file = read_value_key(recorded_value, binary_);
    const std::optional<ValueKey> held = read_value_key(now[at].text, binary_);
    differs[r] = !in_file || !held || in_file->key != held->key;
    if (in_file && held && in_file->scalar_type && held->scalar_type == vcl::form::ValueType::vaExtended &&
        *in_file->scalar_type != vcl::form::ValueType::vaExtended) {
      notations.emplace_back(name_of(property), *in_file->scalar_type);
    }
  }
  if (!notations.empty()) now = renderer.render(component, node.depth, &notations);
  // A property the file does not record holds what a new component of the
  // class holds, until an edit: one that holds another value as loaded (a
  // Code derived from the recorded inputs) is missing from the file, and
  // written. The others are left out of it, as they are.
  const PropertyTexts fresh = renderer.fresh(component, node.depth);
  // The properties the file does not record go after the one before them
  // that it does (the first of them before all).
  std::vector<std::vector<std::size_t>> after(recorded.size() + 1);
  std::size_t anchor = 0;  // 0: before all; i + 1: after recorded[i]
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (const std::size_t at = recorded_of[i]; at != none) {
      anchor = at + 1;
    } else {
      // A new component's properties are most often these, in this order.
      const std::size_t new_one =
          i < fresh.size() && vcl::SameText(fresh[i].name, now[i].name) ? i : find_rendered(fresh, now[i].name);
      if (new_one == none || fresh[new_one].text != now[i].text || edited(now[i].name)) after[anchor].push_back(i);
    }
  }
  // New lines indented as the component's first property is, or as the
  // writer does.
  const std::size_t written = 2 * static_cast<std::size_t>(node.depth + 1);
  const std::string standard(written, ' ');
  const auto indent_of_line = [&](std::size_t name_at) {
    if (binary_) return std::string_view(standard);  // no lines, and none to look for
    const std::size_t line = text.rfind('\n', name_at == 0 ? 0 : name_at - 1);
    const std::size_t start = line == std::string_view::npos ? 0 : line + 1;
    const std::string_view indent = text.substr(start, name_at - start);
    return indent.find_first_not_of(" \t") == std::string_view::npos ? indent : std::string_view(standard);
  };
  // Only where a property is new.
  const auto usual = [&] {
    return recorded.empty() ? std::string_view(standard) : indent_of_line(recorded[0].name_at);
  };
  const std::string_view newline = line_ending_ == vcl::form::LineEnding::crlf ? "\r\n" : "\n";
  // A property written anew: in a text form its lines indented by indent
  // (its further lines deeper by as much as the writer's are); a new one
  // after what ends at offset following, on a line of its own, or after a
  // blank where more follows on that line.
  const auto write_rendered = [&](std::string_view rendered, std::string_view indent, std::size_t following) {
    if (binary_) {
      out.write(rendered);
      return;
    }
    std::string lines;
    if (following != none) {
      std::size_t at = following;
      while (at < text.size() && is_blank(text[at])) ++at;
      if (at < text.size() && text[at] != '\n') {
        lines += ' ';
      } else {
        lines += newline;
        lines += indent;
      }
    }
    lines += restyle(rendered, written, indent, decimals_18_);
    out.write(codes_for_8bit_ ? codes_for_8bit(lines) : lines);
  };
  for (const std::size_t i : after[0]) write_rendered(now[i].text, usual(), node.props);
  std::size_t written_to = node.props;
  for (std::size_t r = 0; r < recorded.size(); ++r) {
    const Property& property = recorded[r];
    out.write(text.substr(written_to, property.begin - written_to));  // those of its names recorded again after
    written_to = property.end;
    const std::string_view name = name_of(property);
    const std::size_t is = rendered_at[r];
    if (!differs[r] && !edited(name)) {
      out.write(text.substr(property.begin, property.end - property.begin));
    } else if (is != none) {  // one at its default again goes, with the line break before it
      const std::size_t token = binary_ ? property.begin : property.name_at;
      out.write(text.substr(property.begin, token - property.begin));
      // A float the file records with an exponent keeps that shape.
      const std::string rendered =
          binary_ ? std::string(now[is].text)
                  : in_recorded_shape(now[is].text, text.substr(property.name_at, property.end - property.name_at),
                                      property.name_size);
      write_rendered(rendered, indent_of_line(property.name_at), none);
    }
    for (const std::size_t i : after[r + 1]) write_rendered(now[i].text, usual(), property.end);
    // What the file has right after the value they follow ('x'end) stays
    // apart from the new ones.
    if (!binary_ && !after[r + 1].empty() && property.end < text.size() && !is_blank(text[property.end]) &&
        text[property.end] != '\n') {
      out.write(" ");
    }
  }
  out.write(text.substr(written_to, node.props_end - written_to));
}

std::uint32_t FormDocument::known_node(const vcl::TComponent* component) const {
  const auto found =
      std::lower_bound(known_.begin(), known_.end(), component, [](const auto& entry, const vcl::TComponent* wanted) {
        return std::less<const vcl::TComponent*>()(entry.first, wanted);
      });
  return found != known_.end() && found->first == component ? found->second : no_node;
}

std::string_view FormDocument::name_of(const Property& property) const {
  const std::string_view text = *text_;
  if (!binary_) return text.substr(property.name_at, property.name_size);
  return text.substr(property.name_at + 1, static_cast<unsigned char>(text[property.name_at]));
}

void FormDocument::write_new(const vcl::TComponent& component, int depth, const vcl::TRecordedSubtrees& subtrees,
                             vcl::ByteSink& out) const {
  if (binary_) {
    std::string bytes;
    vcl::StringSink bytes_sink(bytes);
    vcl::form::BinaryFormWriter writer(bytes_sink);
    const std::size_t start = start_at_depth(writer, bytes, depth);
    vcl::WriteComponent(component, writer, &subtrees);
    out.write(std::string_view(bytes).substr(start));
    return;
  }
  // On a line of its own after what precedes it, indented as the writer does.
  std::string text;
  vcl::StringSink text_sink(text);
  vcl::form::TextFormWriter writer(text_sink, line_ending_);
  const std::size_t start = start_at_depth(writer, text, depth);
  vcl::WriteComponent(component, writer, &subtrees);
  std::string lines(line_ending_ == vcl::form::LineEnding::crlf ? "\r\n" : "\n");
  lines += std::string_view(text).substr(start, text.find_last_not_of("\r\n") + 1 - start);
  std::string restyled = restyle_floats(lines, decimals_18_);
  out.write(codes_for_8bit_ ? codes_for_8bit(restyled) : restyled);
}

}  // namespace kestrane::tools
