#include "host/designer_session.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <ranges>
#include <span>

#include "host/component_path.hpp"
#include "host/safe_save.hpp"
#include "platform/classes/forms.hpp"
#include "platform/classes/name_set.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "platform/streaming/form_text.hpp"
#include "platform/streaming/form_value_head.hpp"
#include "tools/common/date_text.hpp"
#include "tools/common/file_io.hpp"
#include "tools/common/ignored_values.hpp"
#include "tools/common/message_text.hpp"

namespace kestrane::tools {

namespace {

bool same_values(const std::vector<InspectorRow>& a, const std::vector<InspectorRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
  }
  return true;
}

// The text for the row's editor: a date in any notation the command line
// takes, as the shortest number that is the same value (which the date
// editor takes); any other text as it is. note: the date reader's note.
std::string typed_text(vcl::TPropertyEditor& row, const std::string& value, std::string& note) {
  const vcl::TTypeInfo* type = row.GetPropInfo().PropType;
  if (type != &vcl::TypeInfo_TDate && type != &vcl::TypeInfo_TDateTime) return value;
  const auto reading = read_date(value);
  if (!reading) throw DesignerError(not_a_date_text(value));
  note = reading->note;
  return vcl::FloatToStr(reading->value);
}

// A component's icon on a data module is this wide and high.
constexpr std::int32_t icon_size = 28;
// Dropped components stand this far apart, the first this far from the corner.
constexpr std::int32_t drop_spacing = 48;
constexpr std::int32_t drop_margin = 16;
// The width of a data module that records none.
constexpr std::int32_t default_module_width = 420;

const vcl::TUnknownComponent* as_stand_in(const vcl::TComponent& component) { return vcl::AsStandIn(&component); }

// A run of components kept as bytes (see vcl::TRecordedSubtrees): no
// component of the form, but a place among its owner's children.
using Run = vcl::TRecordedSubtrees::Run;
using RecordedChild = Run::RecordedChild;

// Where a component sits: its Left and Top (a stand-in's as recorded).
struct Position {
  std::int64_t left;
  std::int64_t top;
};

int clamp_to_int(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX)); }

// A stand-in's position: the first integers recorded as its Left and Top
// (0 where none is), from its properties' bytes in one pass.
Position recorded_position(std::string_view properties) {
  using Recorded = vcl::TUnknownComponent::RecordedProperty;
  std::optional<std::int64_t> left;
  std::optional<std::int64_t> top;
  vcl::TUnknownComponent::ForEachRecordedProperty(properties, [&](const Recorded& property) {
    if (property.shape != Recorded::Shape::scalar || !property.value.is_integer()) return;
    if (!left && vcl::SameText(property.name, "Left")) left = property.value.integer;
    if (!top && vcl::SameText(property.name, "Top")) top = property.value.integer;
  });
  return {left.value_or(0), top.value_or(0)};
}

Position position_of(const vcl::TComponent& component) {
  if (const auto* stand_in = as_stand_in(component)) return recorded_position(stand_in->RecordedBytes());
  return {component.DesignLeft(), component.DesignTop()};
}

DesignPosition design_position(const Position& at) { return {clamp_to_int(at.left), clamp_to_int(at.top)}; }

std::int32_t module_width(const vcl::TComponent& root) {
  std::int64_t width = 0;
  if (const auto* module = dynamic_cast<const vcl::TDataModule*>(&root)) {
    width = module->DesignWidth();
  } else if (const auto* stand_in = as_stand_in(root)) {
    width = stand_in->RecordedInteger("ClientWidth").value_or(stand_in->RecordedInteger("Width").value_or(0));
  }
  return width > icon_size && width <= INT32_MAX ? static_cast<std::int32_t>(width) : default_module_width;
}

// The first free place after the root's last component, row by row.
Position free_position(const vcl::TComponent& root, const vcl::TRecordedSubtrees& subtrees) {
  // Each icon's place, sorted by top and then left, so that the icons near
  // a place are found by a search, not by a look at every one: the root may
  // hold millions (counted first, so that the list takes no more room).
  // visit is given what finds the child's place, which counting needs not.
  const auto for_each_child = [&](const auto& visit) {
    subtrees.ForEachChild(root, [&](const vcl::TComponent* child, const Run* run) {
      if (run != nullptr) {
        run->ForEachRecorded([&](const RecordedChild& recorded) {
          if (recorded.depth == 1) visit([&] { return recorded_position(recorded.properties); });
        });
      } else {
        visit([&] { return position_of(*child); });
      }
    });
  };
  std::size_t count = 0;
  for_each_child([&](const auto&) { ++count; });
  std::vector<DesignPosition> taken;
  taken.reserve(count);
  for_each_child([&](const auto& place) { taken.push_back(design_position(place())); });
  const std::int32_t width = module_width(root);
  Position next{drop_margin, drop_margin};
  if (!taken.empty()) next = {std::int64_t{taken.back().left} + drop_spacing, taken.back().top};
  std::sort(taken.begin(), taken.end(), [](const DesignPosition& a, const DesignPosition& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  // Kept inside the module, away from every icon: none whose top and left
  // are both less than an icon's size away. Row by row of the icons whose
  // tops are near, the first in the row that does not end left of p.
  const auto overlaps = [&](const Position& p) {
    auto row = std::lower_bound(taken.begin(), taken.end(), p.top - icon_size + 1,
                                [](const DesignPosition& t, std::int64_t top) { return t.top < top; });
    while (row != taken.end() && row->top < p.top + icon_size) {
      const int top = row->top;
      const auto row_end =
          std::upper_bound(row, taken.end(), top, [](int row_top, const DesignPosition& t) { return row_top < t.top; });
      const auto near = std::lower_bound(row, row_end, p.left - icon_size + 1,
                                         [](const DesignPosition& t, std::int64_t left) { return t.left < left; });
      if (near != row_end && near->left < p.left + icon_size) return true;
      row = row_end;
    }
    return false;
  };
  for (int tries = 0; tries < 100000; ++tries) {
    if (next.left + icon_size > width) next = {drop_margin, std::max<std::int64_t>(0, next.top) + drop_spacing};
    if (!overlaps(next) || next.top > INT32_MAX - drop_spacing) break;
    next.left += drop_spacing;
  }
  return next;
}

// A row shows no more than this many characters of a string, or elements
// of a set.
constexpr std::size_t row_value_limit = 1024;

// A scalar value as the text form writes it, on one line (continuation
// lines joined), into text; a value the text form cannot hold by its type.
void scalar_value_text(const vcl::form::Value& value, std::string& text) {
  text.clear();
  vcl::StringSink out(text);
  vcl::form::TextFormWriter writer(out, vcl::form::LineEnding::lf);
  const vcl::form::SourcePosition nowhere{};
  writer.begin_component({0, std::nullopt, "T", "A"}, nowhere);
  writer.property("P", nowhere);
  try {
    writer.scalar(value, nowhere);
  } catch (const vcl::form::EWriteError&) {
    text = '(';
    text += vcl::form::value_type_name(static_cast<std::uint8_t>(value.type));
    text += ')';
    return;
  }
  // "object A: T\n  P = <value>\n": the value, its continuation lines joined.
  std::size_t kept = 0;
  bool at_line_start = false;
  for (std::size_t i = text.find(" = ") + 3; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      at_line_start = true;
    } else if (!(at_line_start && c == ' ')) {
      if (at_line_start && kept != 0) text[kept++] = ' ';
      at_line_start = false;
      text[kept++] = c;
    }
  }
  text.resize(kept);
}

// Whether a value may be too long for its row: a string of more bytes or
// code units, or a set of more elements, than a row shows.
bool may_be_long(const vcl::form::Value& value) {
  switch (value.type) {
    case vcl::form::ValueType::vaString:
    case vcl::form::ValueType::vaLString:
    case vcl::form::ValueType::vaUTF8String:  // no more characters than bytes
      return value.bytes.size() > row_value_limit;
    case vcl::form::ValueType::vaWString:
      return value.wide.size() > row_value_limit;
    case vcl::form::ValueType::vaSet:
      return value.elements.size() > row_value_limit;
    default:
      return false;
  }
}

// A recorded value as the text form writes it, on one line, into text; a
// list, a collection and binary data by their size, a long string or set
// by its start and its length (see visit_rows), the whole never written.
// Integers, the most common values, are written directly.
void recorded_value_text(const vcl::TUnknownComponent::RecordedProperty& recorded, std::string& text) {
  using Shape = vcl::TUnknownComponent::RecordedProperty::Shape;
  const auto summary = [&](char open, std::size_t n, const char* what) {
    text = open;
    text += std::to_string(n);
    text += what;
  };
  const vcl::form::Value& value = recorded.value;
  if (recorded.shape == Shape::list) {
    summary('(', recorded.count, recorded.count == 1 ? " value)" : " values)");
  } else if (recorded.shape == Shape::collection) {
    summary('<', recorded.count, recorded.count == 1 ? " item>" : " items>");
  } else if (value.type == vcl::form::ValueType::vaBinary) {
    summary('{', value.bytes.size(), value.bytes.size() == 1 ? " byte}" : " bytes}");
  } else if (value.is_integer()) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value.integer).ptr;
    text.assign(digits, end);
  } else if (const auto start = may_be_long(value) ? vcl::form::value_head(value, row_value_limit) : std::nullopt;
             start && start->length > row_value_limit) {
    scalar_value_text(start->head, text);
    text += "... (";
    text += std::to_string(start->length);
    text += value.type == vcl::form::ValueType::vaSet ? " elements)" : " characters)";
  } else {
    scalar_value_text(value, text);
  }
}

bool same_double(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Whether the property holds a value other than text, as the row's editor
// reads text; false when the text is not of the property's kind.
bool holds_other_value(const vcl::TComponent& component, const vcl::TPropInfo& prop, const std::string& text) {
  switch (prop.PropType->Kind) {
    case vcl::TTypeKind::tkInteger: {
      std::int32_t typed = 0;
      return vcl::TryStrToInt(text, typed) && vcl::GetOrdProp(component, prop) != typed;
    }
    case vcl::TTypeKind::tkFloat: {
      double typed = 0;
      return vcl::TryStrToFloat(text, typed) && !same_double(vcl::GetFloatProp(component, prop), typed);
    }
    case vcl::TTypeKind::tkLString:
      return vcl::GetStrProp(component, prop) != text;
    default:
      return false;
  }
}

// Whether the run holds a component of that name at any depth, as its file
// records it.
bool run_holds(const Run& run, std::string_view name) {
  bool found = false;
  run.ForEachRecorded(
      [&](const RecordedChild& child) { found = found || vcl::SameText(child.header.component_name, name); });
  return found;
}

// Makes the children of owner's runs that hold a component of that name
// below them into components, to be looked in in turn; the tree changes, the
// form does not.
void expand_holders(vcl::TRecordedSubtrees& subtrees, vcl::TComponent& owner, std::string_view name) {
  // The last run first, and in each the last holder first: those before
  // stay where they are among the runs and in their bytes.
  for (std::size_t run = subtrees.Runs(owner).size(); run-- > 0;) {
    std::vector<std::size_t> holders;  // where each begins in the run's bytes
    std::size_t child_begin = 0;
    subtrees.Runs(owner)[run].ForEachRecorded([&](const RecordedChild& recorded) {
      if (recorded.depth == 1) {
        child_begin = recorded.begin;
      } else if (vcl::SameText(recorded.header.component_name, name) &&
                 (holders.empty() || holders.back() != child_begin)) {
        holders.push_back(child_begin);
      }
    });
    for (std::size_t i = holders.size(); i-- > 0;) subtrees.Expand(owner, run, holders[i]);
  }
}

// The names given so far to the components, at one depth below one owner,
// that runs of bytes hold: the names they have when they are made into
// components, which a name already there (but for the case of its letters)
// leaves unnamed. Each is kept as where it is in the form's bytes, which
// every run of one read shares, four bytes a name, so that listing a great
// many of them costs little.
class RecordedNames {
 public:
  explicit RecordedNames(std::string_view bytes) : names_(InBytes{bytes}) {}

  // Adds name, a part of the bytes; false when it is there already.
  bool insert(std::string_view name) {
    return names_.Insert(static_cast<std::uint32_t>(name.data() - names_.EntryNames().bytes.data()) + 1);
  }

 private:
  // An entry is where a name begins in the bytes, plus 1; a name is a binary
  // form's short string: its length is the byte before it.
  struct InBytes {
    std::string_view bytes;
    std::string_view Name(std::uint32_t entry) const {
      const std::size_t begin = entry - 1;
      return bytes.substr(begin, static_cast<std::uint8_t>(bytes[begin - 1]));
    }
  };

  vcl::TNameSet<std::uint32_t, InBytes> names_;
};

using TreeVisit = std::function<void(const TreeRow&)>;

// The components a run keeps as bytes, below its owner at owner_depth, as
// tree rows from the bytes: named, placed and ordered as making them into
// components would. siblings: the names the owner's children in its runs
// before this one have.
void visit_run(const vcl::TComponent& owner, const Run& run, int owner_depth, RecordedNames& siblings, TreeRow& row,
               const TreeVisit& visit) {
  // Below the owner's children, at each depth, the names of the current
  // component's siblings read so far.
  std::vector<RecordedNames> names;
  run.ForEachRecorded([&](const RecordedChild& child) {
    const auto depth = static_cast<std::size_t>(child.depth);
    names.resize(depth - 1, RecordedNames(run.Form()));
    RecordedNames& taken = depth == 1 ? siblings : names.back();
    // A child's name must also be free among the components its owner has.
    const bool named = vcl::IsValidIdent(child.name) && (depth > 1 || owner.FindComponent(child.name) == nullptr) &&
                       taken.insert(child.name);
    row.depth = owner_depth + child.depth;
    row.name.assign(named ? child.name : std::string_view());
    row.class_name = child.header.class_name;
    row.position = design_position(recorded_position(child.properties));
    row.component = nullptr;
    visit(row);
  });
}

// The component and each it owns at any depth, as tree rows, in the order
// of its list: those runs keep as bytes where the runs are, as making them
// into components would put them.
void visit_component(const vcl::TComponent& component, int depth, const vcl::TRecordedSubtrees& subtrees, TreeRow& row,
                     const TreeVisit& visit) {
  row.depth = depth;
  row.name = component.Name();
  row.class_name = recorded_class_name(component);
  row.position = depth > 0 ? design_position(position_of(component)) : DesignPosition{};
  row.component = &component;
  visit(row);
  std::optional<RecordedNames> siblings;  // made at the first run
  subtrees.ForEachChild(component, [&](const vcl::TComponent* child, const Run* run) {
    if (run != nullptr) {
      if (!siblings) siblings.emplace(run->Form());
      visit_run(component, *run, depth, *siblings, row, visit);
    } else {
      visit_component(*child, depth + 1, subtrees, row, visit);
    }
  });
}

// How many tree rows the component and all it owns take.
std::size_t tree_row_count(const vcl::TComponent& component, const vcl::TRecordedSubtrees& subtrees) {
  std::size_t count = 1;
  for (const Run& run : subtrees.Runs(component)) run.ForEachRecorded([&](const RecordedChild&) { ++count; });
  for (int i = 0; i < component.ComponentCount(); ++i) count += tree_row_count(*component.Components(i), subtrees);
  return count;
}

// The components of the form for a message, each as tree shows it (a
// component without a name by its place: Panel1[2]): at most 20.
std::string name_list(const vcl::TComponent& root, const vcl::TRecordedSubtrees& subtrees) {
  constexpr std::size_t shown = 20;
  std::string list;
  std::size_t count = 0;
  ComponentLabels labels;
  TreeRow row;
  visit_component(root, 0, subtrees, row, [&](const TreeRow& listed) {
    const std::string& label = labels.next(listed.depth, listed.name);
    if (count > 0 && count < shown) list += ", ";
    if (count++ < shown) list += label;
  });
  if (count > shown) list += ", ... (" + std::to_string(count) + " in all)";
  return list;
}

// A component for a message: its name, "the component" without one.
std::string shown_name(const vcl::TComponent& component) {
  return component.Name().empty() ? std::string("the component") : component.Name();
}

// A component in an undo step's label: its name, its class without one
// ("Delete TLabel").
std::string label_name(const vcl::TComponent& component) {
  return component.Name().empty() ? recorded_class_name(component) : component.Name();
}

// The component at a place (from 1) among owner's components, those its
// runs keep as bytes counted one by one, the one found made into a
// component; nullptr past the last.
vcl::TComponent* component_at_place(vcl::TRecordedSubtrees& subtrees, vcl::TComponent& owner, std::size_t place) {
  std::size_t left = place - 1;  // places before the one looked for
  vcl::TComponent* found = nullptr;
  const Run* in_run = nullptr;       // or the run that holds it,
  std::optional<std::size_t> begin;  // where in the run's bytes
  subtrees.ForEachChild(owner, [&](vcl::TComponent* child, const Run* run) {
    if (found != nullptr || in_run != nullptr) return;
    if (run == nullptr) {
      if (left == 0) found = child;
      --left;
      return;
    }
    run->ForEachRecorded([&](const RecordedChild& recorded) {
      if (recorded.depth != 1 || begin) return;
      if (left == 0) {
        begin = recorded.begin;
      } else {
        --left;
      }
    });
    if (begin) in_run = run;
  });
  if (in_run != nullptr) {
    const auto index = static_cast<std::size_t>(in_run - subtrees.Runs(owner).data());
    return &subtrees.Expand(owner, index, *begin);
  }
  return found;
}

// Whether two values of a property are the same, a float's by its bits.
bool same_property_value(const vcl::TPropValue& a, const vcl::TPropValue& b) {
  if (a.index() != b.index()) return false;
  if (std::holds_alternative<double>(a)) {
    return std::bit_cast<std::uint64_t>(std::get<double>(a)) == std::bit_cast<std::uint64_t>(std::get<double>(b));
  }
  return a == b;
}

template <typename Values>
bool same_property_values(const Values& a, const Values& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first || !same_property_value(a[i].second, b[i].second)) return false;
  }
  return true;
}

// A component taken out of its owner's list and kept, to be put back in
// its place: the same object, so that the form's document still knows it.
class HeldComponent {
 public:
  explicit HeldComponent(vcl::TComponent& component) : component_(&component), owner_(component.Owner()) {}
  vcl::TComponent* component() const { return component_; }
  bool in_form() const { return !kept_; }

  void take_out() {
    if (kept_) return;
    for (int i = 0; i < owner_->ComponentCount(); ++i) {
      if (owner_->Components(i) == component_) index_ = i;
    }
    owner_->RemoveComponent(component_);
    kept_.reset(component_);
  }
  void put_back() {
    if (!kept_) return;
    // At its index again: those from there on taken out from the end (which
    // costs nothing each) and put back after it.
    std::vector<vcl::TComponent*> after;
    for (int i = owner_->ComponentCount() - 1; i >= index_; --i) {
      after.push_back(owner_->Components(i));
      owner_->RemoveComponent(after.back());
    }
    owner_->InsertComponent(kept_.release());
    std::for_each(after.rbegin(), after.rend(), [this](vcl::TComponent* next) { owner_->InsertComponent(next); });
  }

 private:
  vcl::TComponent* component_;
  vcl::TComponent* owner_;
  int index_ = 0;
  std::unique_ptr<vcl::TComponent> kept_;  // while out of the form
};

// The name a pasted component takes where its own is taken: its letters
// without the digits they end in, and the first free number after them.
std::string free_name(const std::string& name, const std::function<bool(const std::string&)>& in_use) {
  std::string base = name;
  while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.pop_back();
  if (base.empty()) base = name;
  for (int number = 1;; ++number) {
    std::string candidate = base + std::to_string(number);
    if (!in_use(candidate)) return candidate;
  }
}

// Writes the events of a pasted text as text again, each component below the
// holder named as rename says (what the form does not have yet).
class PastedNames : public vcl::form::TextFormWriter {
 public:
  PastedNames(vcl::ByteSink& out, vcl::form::LineEnding line_ending,
              std::function<std::string(const std::string&)> rename)
      : TextFormWriter(out, line_ending), rename_(std::move(rename)) {}

  void begin_component(const vcl::form::ComponentHeader& header, vcl::form::SourcePosition where) override {
    if (depth_++ == 0 || header.component_name.empty()) {
      TextFormWriter::begin_component(header, where);
      return;
    }
    vcl::form::ComponentHeader named = header;
    named.component_name = rename_(header.component_name);
    TextFormWriter::begin_component(named, where);
  }
  void end_component(vcl::form::SourcePosition where) override {
    --depth_;
    TextFormWriter::end_component(where);
  }

 private:
  std::function<std::string(const std::string&)> rename_;
  int depth_ = 0;
};

}  // namespace

std::string recorded_class_name(const vcl::TComponent& component) {
  if (is_stand_in(component)) return static_cast<const vcl::TUnknownComponent&>(component).RecordedClassName();
  return std::string(component.ClassName());
}

bool is_stand_in(const vcl::TComponent& component) {
  return component.ClassType()->InheritsFrom(&vcl::TUnknownComponent::ClassInfo);
}

DesignerSession::DesignerSession(std::string path, std::unique_ptr<vcl::TComponent> root, vcl::TFormFormat format,
                                 vcl::form::LineEnding line_ending, bool is_new)
    : path_(std::move(path)), root_(std::move(root)), format_(format), line_ending_(line_ending), is_new_(is_new) {}

namespace {

// Whether a designer program locks the file at path: a regular file, or one
// not there yet; not standard input, a device or a FIFO.
bool locks_file(const std::string& path) {
  if (path.empty() || path == "-") return false;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

std::unique_ptr<FileLock> lock_file(const std::string& path) {
  if (!locks_file(path)) return nullptr;
  try {
    return std::make_unique<FileLock>(path);
  } catch (const FileError& e) {
    throw DesignerError(file_error_text(path, e));
  }
}

}  // namespace

DesignerSession DesignerSession::open(const std::string& path, FormLocking locking) {
  return open_file(path, locking, false);
}

DesignerSession DesignerSession::open_to_read(const std::string& path) {
  return open_file(path, FormLocking::while_saving, true);
}

DesignerSession DesignerSession::open_file(const std::string& path, FormLocking locking, bool to_read) {
  std::unique_ptr<FileLock> lock = locking == FormLocking::until_closed ? lock_file(path) : nullptr;
  std::shared_ptr<const std::string> data;
  try {
    data = std::make_shared<const std::string>(read_file(path, vcl::form::max_form_size));
  } catch (const FileError& e) {
    throw DesignerError(file_error_text(path, e));
  }
  const auto format = vcl::form::is_binary_form(*data) ? vcl::TFormFormat::Binary : vcl::TFormFormat::Text;
  const auto line_ending = format == vcl::TFormFormat::Text ? line_ending_of(*data) : vcl::form::LineEnding::crlf;
  try {
    // The stand-ins of a binary form keep their properties in the form's own bytes.
    // Stand-ins below the root's children, of classes none of them known,
    // stay bytes until they are looked at.
    if (to_read) {
      vcl::TDesignerForm read_form = vcl::ReadDesignerForm(data, nullptr);
      DesignerSession session(path, std::move(read_form.Root), format, line_ending, false);
      session.subtrees_ = std::move(read_form.Subtrees);
      session.read_only_ = true;
      return session;
    }
    // The form's layout is read with it, for the document: the read tells it what it needs.
    FormDocument::Reading layout(data, line_ending);
    vcl::TDesignerForm read_form = vcl::ReadDesignerForm(data, &layout.events());
    DesignerSession session(path, std::move(read_form.Root), format, line_ending, false);
    session.subtrees_ = std::move(read_form.Subtrees);
    session.document_ = layout.finish(*session.root_, session.subtrees_);
    session.on_disk_ = fingerprint_of(*data);
    session.lock_ = std::move(lock);
    return session;
  } catch (const vcl::Exception& e) {
    throw DesignerError(file_error_text(path, e));
  }
}

DesignerSession DesignerSession::create(const std::string& path, const std::string& root_name, vcl::TFormFormat format,
                                        FormLocking locking) {
  std::unique_ptr<FileLock> lock = locking == FormLocking::until_closed ? lock_file(path) : nullptr;
  std::error_code error;
  if (!path.empty() && std::filesystem::exists(path, error)) throw DesignerError(path + ": already exists");
  auto root = std::make_unique<vcl::TDataModule>(nullptr);
  try {
    root->SetName(root_name);
  } catch (const vcl::Exception& e) {
    throw DesignerError(e.what());
  }
  DesignerSession session(path, std::move(root), format, vcl::form::LineEnding::crlf, true);
  session.lock_ = std::move(lock);
  return session;
}

void DesignerSession::reload() {
  if (path_.empty() || is_new_) throw DesignerError("The form has not been saved to a file; there is none to reload");
  DesignerSession read = open(path_);
  document_ = std::move(read.document_);  // bound to the new tree, which root_ then holds
  document_path_.clear();
  // The edits since were of the old tree: nothing to undo in the new one.
  done_.clear();
  redone_.clear();
  forgotten_.clear();
  group_steps_.clear();
  clean_ = 0;
  subtrees_ = std::move(read.subtrees_);
  root_ = std::move(read.root_);
  format_ = read.format_;
  line_ending_ = read.line_ending_;
  on_disk_ = read.on_disk_;
  modified_ = false;
}

bool DesignerSession::changed_on_disk() const {
  if (path_.empty()) return false;
  try {
    return fingerprint_of_file(path_) != on_disk_;
  } catch (const FileError&) {
    return true;
  }
}

vcl::TComponent& DesignerSession::find(const std::string& name) const {
  // A path with places: its first name found as a name is, the rest below.
  if (has_component_place(name)) {
    const auto steps = parse_component_path(name);
    vcl::TComponent* current = nullptr;
    if (steps) {
      for (const ComponentPathStep& step : *steps) {
        if (current == nullptr && step.name.empty()) {
          current = root_.get();
        } else if (current == nullptr) {
          try {
            current = &find(step.name);
          } catch (const DesignerError&) {
            break;  // said below, for the whole path
          }
        } else {
          current = subtrees_.FindOrExpand(*current, step.name);
        }
        for (std::size_t i = 0; current != nullptr && i < step.places.size(); ++i) {
          current = component_at_place(subtrees_, *current, step.places[i]);
        }
        if (current == nullptr) break;
      }
    }
    if (current != nullptr) return *current;
    throw DesignerError("No component " + name + "; the form has " + name_list(*root_, subtrees_));
  }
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
        current = subtrees_.FindOrExpand(*current, part);
      }
      start = dot + 1;
    }
    if (current != nullptr) return *current;
    throw DesignerError("No component " + name + "; the form has " + name_list(*root_, subtrees_));
  }
  if (vcl::SameText(root_->Name(), name)) return *root_;
  // A name at any depth, nearest to the root first; of what runs keep as
  // bytes, only the components on the way to it are made.
  std::vector<vcl::TComponent*> level{root_.get()};
  while (!level.empty()) {
    for (vcl::TComponent* owner : level) {
      if (vcl::TComponent* found = subtrees_.FindOrExpand(*owner, name)) return *found;
    }
    std::vector<vcl::TComponent*> next;
    for (vcl::TComponent* owner : level) {
      expand_holders(subtrees_, *owner, name);
      for (int i = 0; i < owner->ComponentCount(); ++i) next.push_back(owner->Components(i));
    }
    level = std::move(next);
  }
  throw DesignerError("No component " + name + "; the form has " + name_list(*root_, subtrees_));
}

std::vector<vcl::TComponent*> DesignerSession::components() const {
  std::vector<vcl::TComponent*> all;
  std::vector<vcl::TComponent*> pending{root_.get()};
  while (!pending.empty()) {
    vcl::TComponent* next = pending.back();
    pending.pop_back();
    all.push_back(next);
    subtrees_.Expand(*next);
    for (int i = next->ComponentCount() - 1; i >= 0; --i) pending.push_back(next->Components(i));
  }
  return all;
}

void DesignerSession::expand_root_children() { subtrees_.Expand(*root_); }

vcl::TComponent& DesignerSession::drop(const std::string& class_name, std::optional<DesignPosition> position) {
  read_saved_text();
  const vcl::TClass cls = vcl::FindPaletteClass(class_name);
  if (cls == nullptr) throw DesignerError("Class " + class_name + " is not on the palette");
  std::string base(cls->ClassName);
  if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
  const std::string name = base + std::to_string(first_free_number(base));
  if (!position) {
    const Position free = free_position(*root_, subtrees_);
    position = DesignPosition{clamp_to_int(free.left), clamp_to_int(free.top)};
  }
  std::unique_ptr<vcl::TComponent> component(vcl::CreateComponent(cls, nullptr));
  component->SetName(name);
  component->SetDesignLeft(position->left);
  component->SetDesignTop(position->top);
  root_->InsertComponent(component.get());
  vcl::TComponent& dropped = *component.release();
  auto held = std::make_shared<HeldComponent>(dropped);
  record({"Drop " + name,
          [held] {
            held->take_out();
            return nullptr;
          },
          [held] {
            held->put_back();
            return held->component();
          }});
  return dropped;
}

void DesignerSession::remove(vcl::TComponent& component) {
  read_saved_text();
  if (&component == root_.get()) throw DesignerError("The root " + component.Name() + " cannot be deleted");
  // Taken out, not freed: undo puts it back.
  auto held = std::make_shared<HeldComponent>(component);
  held->take_out();
  record({"Delete " + label_name(component),
          [held] {
            held->put_back();
            return held->component();
          },
          [held] {
            held->take_out();
            return nullptr;
          }});
}

void DesignerSession::record(Command command) {
  if (group_depth_ > 0 && !group_steps_.empty()) {
    // The group's first edit already forgot what was undone.
    group_steps_.push_back(std::move(command));
    return;
  }
  // What was undone can no longer be done again, nor the saved state be
  // reached where it lay among it.
  if (clean_ > done_.size()) clean_ = static_cast<std::size_t>(-1);
  // Kept, not freed, with the components they hold out of the form: the
  // form's document knows components by their objects, which no new one
  // may take the place of.
  for (Command& undone : redone_) forgotten_.push_back(std::move(undone));
  redone_.clear();
  if (group_depth_ > 0) {
    group_steps_.push_back(std::move(command));
  } else {
    done_.push_back(std::move(command));
  }
}

void DesignerSession::begin_group(std::string label) {
  if (group_depth_++ == 0) {
    group_label_ = std::move(label);
    group_steps_.clear();
  }
}

void DesignerSession::end_group() {
  if (group_depth_ == 0 || --group_depth_ > 0) return;
  std::vector<Command> steps = std::move(group_steps_);
  group_steps_.clear();
  if (steps.empty()) return;
  if (steps.size() == 1) {
    done_.push_back(std::move(steps.front()));
    return;
  }
  // Shared by the command's two functions, which std::function copies.
  auto shared = std::make_shared<std::vector<Command>>(std::move(steps));
  done_.push_back({std::move(group_label_),
                   [shared] {
                     vcl::TComponent* about = nullptr;
                     std::for_each(shared->rbegin(), shared->rend(), [&about](Command& step) { about = step.undo(); });
                     return about;
                   },
                   [shared] {
                     vcl::TComponent* about = shared->front().redo();
                     std::for_each(std::next(shared->begin()), shared->end(), [](Command& step) { step.redo(); });
                     return about;
                   }});
}

std::string DesignerSession::undo_label() const { return done_.empty() ? std::string() : done_.back().label; }
std::string DesignerSession::redo_label() const { return redone_.empty() ? std::string() : redone_.back().label; }

vcl::TComponent* DesignerSession::undo() {
  read_saved_text();
  if (group_depth_ > 0) throw DesignerError("An edit is still being made; it cannot be undone yet");
  if (done_.empty()) throw DesignerError("Nothing to undo");
  Command command = std::move(done_.back());
  done_.pop_back();
  vcl::TComponent* about = command.undo();
  redone_.push_back(std::move(command));
  return about;
}

vcl::TComponent* DesignerSession::redo() {
  read_saved_text();
  if (group_depth_ > 0) throw DesignerError("An edit is still being made; nothing can be done again yet");
  if (redone_.empty()) throw DesignerError("Nothing to redo");
  Command command = std::move(redone_.back());
  redone_.pop_back();
  vcl::TComponent* about = command.redo();
  done_.push_back(std::move(command));
  return about;
}

std::string DesignerSession::component_text(const vcl::TComponent& component) const {
  std::string text;
  vcl::StringSink out(text);
  vcl::form::TextFormWriter writer(out, line_ending_);
  try {
    vcl::WriteComponent(component, writer, &subtrees_);
  } catch (const vcl::Exception& e) {
    throw DesignerError(e.what());
  }
  return text;
}

std::vector<vcl::TComponent*> DesignerSession::paste(const std::string& text) {
  read_saved_text();
  // Read as the children of a holder whose header shares the text's first
  // line, so that an error names the text's own line.
  std::string form = "object Pasted: TPastedComponents ";
  form += text;
  form += "\nend\n";
  const auto options = vcl::TUnknownClassPolicy::EveryAsContainer;
  try {
    vcl::ReadComponentForm(form, options);
  } catch (const vcl::Exception& e) {
    throw DesignerError(std::string("The pasted text cannot be read: ") + e.what());
  }
  // Read again with every name the form has made free, in the text itself:
  // a stand-in is written under the name its text records.
  std::string renamed;
  vcl::StringSink renamed_sink(renamed);
  std::vector<std::string> chosen;
  PastedNames names(renamed_sink, line_ending_, [&](const std::string& name) {
    const auto taken = [&](const std::string& candidate) {
      return name_in_use(candidate) || std::any_of(chosen.begin(), chosen.end(), [&](const std::string& other) {
               return vcl::SameText(other, candidate);
             });
    };
    std::string free = taken(name) ? free_name(name, taken) : name;
    chosen.push_back(free);
    return free;
  });
  std::unique_ptr<vcl::TComponent> holder;
  try {
    vcl::form::read_text_form(form, names);
    holder = vcl::ReadComponentForm(renamed, options);
  } catch (const vcl::Exception& e) {
    throw DesignerError(std::string("The pasted text cannot be read: ") + e.what());
  }
  if (holder->ComponentCount() == 0) throw DesignerError("The pasted text holds no component");
  std::vector<vcl::TComponent*> pasted;
  while (holder->ComponentCount() > 0) {
    vcl::TComponent* component = holder->Components(0);
    holder->RemoveComponent(component);
    root_->InsertComponent(component);
    pasted.push_back(component);
  }
  auto held = std::make_shared<std::vector<HeldComponent>>();
  for (vcl::TComponent* component : pasted) held->emplace_back(*component);
  record({"Paste " + (pasted.size() == 1 ? label_name(*pasted.front()) : std::to_string(pasted.size()) + " components"),
          [held] {
            for (std::size_t i = held->size(); i-- > 0;) (*held)[i].take_out();  // the last first
            return nullptr;
          },
          [held] {
            for (HeldComponent& component : *held) component.put_back();
            return held->front().component();
          }});
  return pasted;
}

DesignPosition DesignerSession::position(const vcl::TComponent& component) const {
  return design_position(position_of(component));
}

void DesignerSession::move(vcl::TComponent& component, DesignPosition position) {
  read_saved_text();
  if (const auto* stand_in = as_stand_in(component)) {
    throw DesignerError("Class " + stand_in->RecordedClassName() + " is not installed: " + shown_name(component) +
                        " cannot be changed");
  }
  const DesignPosition was = this->position(component);
  if (position == was) return;
  component.SetDesignLeft(position.left);
  component.SetDesignTop(position.top);
  vcl::TComponent* moved = &component;
  const auto place = [moved](DesignPosition at) {
    moved->SetDesignLeft(at.left);
    moved->SetDesignTop(at.top);
    return moved;
  };
  record({"Move " + label_name(component), [place, was] { return place(was); },
          [place, position] { return place(position); }});
}

std::unique_ptr<vcl::TPropertyEditor> DesignerSession::editor(vcl::TComponent& component,
                                                              const std::string& property) const {
  if (const auto* stand_in = as_stand_in(component)) {
    throw DesignerError("Class " + stand_in->RecordedClassName() + " is not installed: " + shown_name(component) +
                        " cannot be changed");
  }
  const vcl::TPropInfo* prop = vcl::GetPropInfo(component.ClassType(), property);
  if (prop == nullptr) prop = vcl::FindDefinedProperty(component, property);
  if (prop == nullptr) throw DesignerError("Property " + property + " does not exist");
  return std::unique_ptr<vcl::TPropertyEditor>(vcl::CreatePropertyEditor(component, *prop));
}

void DesignerSession::visit_rows(vcl::TComponent& component,
                                 const std::function<void(const InspectorRow&)>& visit) const {
  if (const auto* stand_in = as_stand_in(component)) {
    // One row, its strings reused: a stand-in may record many properties.
    InspectorRow row{{}, {}, {vcl::TPropertyAttribute::paReadOnly}};
    stand_in->ForEachRecordedProperty([&](const vcl::TUnknownComponent::RecordedProperty& recorded) {
      row.name = recorded.name;
      recorded_value_text(recorded, row.value);
      visit(row);
    });
    return;
  }
  const auto visit_row = [&](const vcl::TPropInfo& prop) {
    const std::unique_ptr<vcl::TPropertyEditor> editor(vcl::CreatePropertyEditor(component, prop));
    visit(InspectorRow{editor->GetName(), editor->GetValue(), editor->GetAttributes()});
  };
  for (const vcl::TPropInfo* prop : vcl::GetPropList(component.ClassType())) visit_row(*prop);
  for (const vcl::TDefinedProperty& defined : vcl::GetDefinedProperties(component)) visit_row(*defined.Prop);
}

std::vector<InspectorRow> DesignerSession::inspect(vcl::TComponent& component) const {
  std::vector<InspectorRow> rows;
  visit_rows(component, [&](const InspectorRow& row) { rows.push_back(row); });
  return rows;
}

std::string DesignerSession::inspect_note(const vcl::TComponent& component) const {
  const auto* stand_in = as_stand_in(component);
  if (stand_in == nullptr) return {};
  return "Class " + stand_in->RecordedClassName() + " is not installed: " + shown_name(component) +
         " is shown as the file records it, read-only";
}

std::size_t DesignerSession::first_free_number(const std::string& base) const {
  // The numbers the form's names take after base, found in one pass over
  // them: a form may hold a great many. Only a number written as it is
  // written here counts (Kestrane01 leaves 1 free).
  std::vector<bool> taken;
  const auto count = [&](std::string_view name) {
    if (name.size() <= base.size() || name.size() - base.size() > 9 || name[base.size()] == '0') return;
    if (!vcl::SameText(name.substr(0, base.size()), base)) return;
    std::size_t number = 0;
    for (const char c : name.substr(base.size())) {
      if (c < '0' || c > '9') return;
      number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (number >= taken.size()) taken.resize(number + 1);
    taken[number] = true;
  };
  // The components, and the stand-ins still kept as bytes by their recorded names.
  std::vector<const vcl::TComponent*> pending{root_.get()};
  while (!pending.empty()) {
    const vcl::TComponent* next = pending.back();
    pending.pop_back();
    for (const Run& run : subtrees_.Runs(*next)) {
      run.ForEachRecorded([&](const RecordedChild& child) { count(child.header.component_name); });
    }
    if (next->Name().empty() && is_stand_in(*next)) {
      count(static_cast<const vcl::TUnknownComponent*>(next)->RecordedHeader().component_name);  // written so
    } else {
      count(next->Name());
    }
    for (int i = 0; i < next->ComponentCount(); ++i) pending.push_back(next->Components(i));
  }
  std::size_t number = 1;
  while (number < taken.size() && taken[number]) ++number;
  return number;
}

bool DesignerSession::name_in_use(const std::string& name, const vcl::TComponent* except) const {
  // The components, and the stand-ins still kept as bytes, looked at where they are.
  std::vector<const vcl::TComponent*> pending{root_.get()};
  while (!pending.empty()) {
    const vcl::TComponent* next = pending.back();
    pending.pop_back();
    for (const Run& run : subtrees_.Runs(*next)) {
      if (run_holds(run, name)) return true;
    }
    if (next != except && vcl::SameText(next->Name(), name)) return true;
    // A stand-in left unnamed (its recorded name a sibling's) is written
    // under its recorded name all the same.
    if (next != except && next->Name().empty() && is_stand_in(*next) &&
        vcl::SameText(static_cast<const vcl::TUnknownComponent*>(next)->RecordedHeader().component_name, name)) {
      return true;
    }
    for (int i = 0; i < next->ComponentCount(); ++i) pending.push_back(next->Components(i));
  }
  return false;
}

void DesignerSession::check_new_name(const vcl::TComponent& component, const std::string& name) const {
  // The platform's own messages; the root has no owner to check with, and a
  // name is looked up in the form files by name at any depth.
  if (name.empty()) throw DesignerError("'' is not a valid component name");
  if (name_in_use(name, &component)) throw DesignerError("A component named " + name + " already exists");
}

std::optional<std::string> DesignerSession::set(vcl::TComponent& component, const std::string& property,
                                                const std::string& value) {
  read_saved_text();
  const auto row = editor(component, property);
  if (row->GetAttributes().Contains(vcl::TPropertyAttribute::paReadOnly)) {
    throw DesignerError("Property " + row->GetName() + " is read-only");
  }
  if (row->GetPropInfo().PropType == &vcl::TypeInfo_TComponentName) check_new_name(component, value);
  const std::vector<InspectorRow> before = inspect(component);
  const PropertyValues was = property_values(component);
  std::string note;
  const std::string text = typed_text(*row, value, note);
  // A setter may store the value and then raise: the value goes back, so
  // that the row shows what the component held and a save writes it.
  const KeptValue kept(component, row->GetPropInfo());
  const std::string kept_text = row->GetValue();
  try {
    row->SetValue(text);
  } catch (const vcl::Exception& e) {
    // A conversion error of a date: one the component cannot derive a code for, before year 1.
    const vcl::TTypeInfo* type = row->GetPropInfo().PropType;
    const bool date = (type == &vcl::TypeInfo_TDate || type == &vcl::TypeInfo_TDateTime) &&
                      dynamic_cast<const vcl::EConvertError*>(&e) != nullptr;
    if (row->GetValue() != kept_text) kept.put_back();  // stored before it was refused
    throw DesignerError(date ? before_year_one_error(e.what()) : std::string(e.what()));
  }
  const bool shown_changed = !same_values(before, inspect(component));
  // A change its row does not show (a date of more digits than the row's)
  // is an edit all the same.
  if (shown_changed || !same_property_values(was, property_values(component))) {
    record_values(component, "Set " + label_name(component) + "." + row->GetName(), was);
  }
  if (shown_changed) return note.empty() ? std::nullopt : std::optional<std::string>("note: " + note);
  const std::string class_name = recorded_class_name(component);
  if (!holds_other_value(component, row->GetPropInfo(), text) && !ignores_every_value(class_name, row->GetName())) {
    return std::nullopt;
  }
  return ignored_value_text(class_name, row->GetName(), value) + "; nothing changed";
}

void DesignerSession::visit_tree(const std::function<void(const TreeRow&)>& visit) const {
  TreeRow row;
  visit_component(*root_, 0, subtrees_, row, visit);
}

vcl::TComponent& DesignerSession::tree_component(std::size_t row) const {
  vcl::TComponent* at = root_.get();
  std::size_t left = row;  // rows from at's own
  while (left > 0) {
    --left;
    // Among at's children in their order; in a run, the child whose rows
    // hold it is made into a component.
    vcl::TComponent* next = nullptr;
    const Run* in_run = nullptr;   // or the run whose rows hold it,
    std::size_t holder_begin = 0;  // and where the holder begins in its bytes
    subtrees_.ForEachChild(*at, [&](vcl::TComponent* child, const Run* run) {
      if (next != nullptr || in_run != nullptr) return;
      if (run == nullptr) {
        const std::size_t rows = tree_row_count(*child, subtrees_);
        if (left < rows) {
          next = child;
        } else {
          left -= rows;
        }
        return;
      }
      std::size_t rows = 0;
      std::size_t holder_row = 0;  // the holder's first row in the run
      run->ForEachRecorded([&](const RecordedChild& recorded) {
        if (recorded.depth == 1 && rows <= left) {
          holder_begin = recorded.begin;
          holder_row = rows;
        }
        ++rows;
      });
      if (left < rows) {
        in_run = run;
        left -= holder_row;
      } else {
        left -= rows;
      }
    });
    if (in_run != nullptr) {
      const auto index = static_cast<std::size_t>(in_run - subtrees_.Runs(*at).data());
      next = &subtrees_.Expand(*at, index, holder_begin);
    }
    if (next == nullptr) throw DesignerError("No component at row " + std::to_string(row) + " of the tree");
    at = next;
  }
  return *at;
}

std::vector<TreeRow> DesignerSession::tree() const {
  std::vector<TreeRow> rows;
  visit_tree([&](const TreeRow& row) { rows.push_back(row); });
  return rows;
}

void DesignerSession::write_text(vcl::ByteSink& out) const {
  if (format_ == vcl::TFormFormat::Text) {
    write_through_document(out);
  } else {
    vcl::WriteComponentForm(*root_, vcl::TFormFormat::Text, line_ending_, out, &subtrees_);
  }
}

void DesignerSession::read_saved_text() const {
  if (!document_path_.empty()) {
    // The form saved last is read again only when it is next needed: a
    // command that saves once and ends reads it never. Its nodes are bound
    // to the tree as it was saved, so every edit reads it before it changes
    // the tree: bound to a tree that has lost a component since, it would
    // not be the document of that tree, and the form would be written whole.
    const std::string path = std::move(document_path_);
    document_path_.clear();
    try {
      auto data = std::make_shared<const std::string>(read_file(path, vcl::form::max_form_size));
      // Only the bytes this session wrote: another program's since are
      // no lines of this tree.
      if (fingerprint_of(*data) == on_disk_) {
        document_ = FormDocument::open(std::move(data), *root_, subtrees_, line_ending_);
      }
    } catch (const FileError&) {
      // Written whole, then.
    }
  }
}

void DesignerSession::write_through_document(vcl::ByteSink& out) const {
  read_saved_text();
  if (document_ && document_->can_write(subtrees_)) {
    document_->write(*root_, subtrees_, out);
  } else {
    vcl::WriteComponentForm(*root_, format_, line_ending_, out, &subtrees_);
  }
}

void DesignerSession::read_document(const std::string& path) {
  // What was written is the file's bytes from now on (see write_through_document).
  document_.reset();
  document_path_ = path;
}

namespace {

// What write writes into a sink, as one string (through a buffer flushed once).
template <class Write>
std::string written(const Write& write) {
  std::string bytes;
  vcl::StringSink out(bytes, vcl::sink_buffer_size);
  write(out);
  out.flush();
  return bytes;
}

}  // namespace

std::string DesignerSession::text() const {
  return written([this](vcl::ByteSink& out) { write_text(out); });
}

std::string DesignerSession::form_bytes() const {
  return written([this](vcl::ByteSink& out) { write_through_document(out); });
}

ContentWriter form_file_text_writer(const std::string& path) {
  std::shared_ptr<const std::string> data;
  try {
    data = std::make_shared<const std::string>(read_file(path, vcl::form::max_form_size));
  } catch (const FileError& e) {
    throw DesignerError(file_error_text(path, e));
  }
  return [path, data](vcl::ByteSink& out) {
    try {
      vcl::form::write_form_as_text(*data, out);
    } catch (const vcl::Exception& e) {
      throw DesignerError(file_error_text(path, e));
    }
  };
}

std::vector<std::string> DesignerSession::values(vcl::TComponent& component, const std::string& property) const {
  const auto row = editor(component, property);
  const vcl::TPropertyAttributes attributes = row->GetAttributes();
  std::vector<std::string> offered;
  if (!attributes.Contains(vcl::TPropertyAttribute::paValueList)) return offered;
  row->GetValues([&](const std::string& value) { offered.push_back(value); });
  if (attributes.Contains(vcl::TPropertyAttribute::paSortList)) {
    std::sort(offered.begin(), offered.end(),
              [](const std::string& a, const std::string& b) { return vcl::CompareText(a, b) < 0; });
  }
  return offered;
}

void DesignerSession::edit(vcl::TComponent& component, const std::string& property) {
  read_saved_text();
  const auto row = editor(component, property);
  if (!row->GetAttributes().Contains(vcl::TPropertyAttribute::paDialog)) {
    throw DesignerError("Property " + row->GetName() + " has no editor dialog");
  }
  const std::vector<InspectorRow> before = inspect(component);
  const PropertyValues was = property_values(component);
  try {
    row->Edit();
  } catch (const vcl::Exception& e) {
    throw DesignerError(e.what());
  }
  if (!same_values(before, inspect(component)) || !same_property_values(was, property_values(component))) {
    record_values(component, "Edit " + label_name(component) + "." + property, was);
  }
}

void DesignerSession::record_values(vcl::TComponent& component, std::string label, const PropertyValues& was) {
  vcl::TComponent* edited = &component;
  const auto apply = [edited](const PropertyValues& values) {
    // Only those that differ: a setter may do more than hold the value (a
    // property stored once assigned).
    for (const auto& [prop, value] : values) {
      if (!same_property_value(prop->GetProc(*edited), value)) prop->SetProc(*edited, value);
    }
    return edited;
  };
  record({std::move(label), [apply, was] { return apply(was); },
          [apply, is = property_values(component)] { return apply(is); }});
}

DesignerSession::PropertyValues DesignerSession::property_values(const vcl::TComponent& component) {
  // Exactly as held, not as a row shows them: a date of more digits than
  // its row's text comes back as it was.
  PropertyValues values;
  const auto add = [&](const vcl::TPropInfo& prop) {
    if (prop.GetProc != nullptr && prop.SetProc != nullptr) values.emplace_back(&prop, prop.GetProc(component));
  };
  for (const vcl::TPropInfo* prop : vcl::GetPropList(component.ClassType())) add(*prop);
  for (const vcl::TDefinedProperty& defined : vcl::GetDefinedProperties(component)) add(*defined.Prop);
  return values;
}

void DesignerSession::save(OutsideChanges outside_changes) {
  refuse_if_read_only();
  if (path_.empty()) throw DesignerError("The form has no file name yet; save it as a file first");
  if (!is_new_ && !modified()) return;  // nothing changed since it was read or saved: the file stays as it is
  write_form(path_, format_, outside_changes == OutsideChanges::refuse ? &on_disk_ : nullptr);
  is_new_ = false;
  modified_ = false;
  clean_ = done_.size();
  read_document(path_);
}

void DesignerSession::refuse_if_read_only() const {
  if (read_only_) throw DesignerError(path_ + ": the form was opened to be read only; nothing saved");
}

void DesignerSession::save_as(const std::string& path, vcl::TFormFormat format) {
  refuse_if_read_only();
  write_form(path, format, nullptr);
  if (lock_ != nullptr && path != path_) lock_.reset();  // the lock of the file the session no longer edits
  path_ = path;
  format_ = format;
  is_new_ = false;
  modified_ = false;
  clean_ = done_.size();
  read_document(path_);
}

void DesignerSession::write_form(const std::string& path, vcl::TFormFormat format,
                                 const std::optional<ContentFingerprint>* expected) {
  // The session's own lock when it holds that of this file, else one for the save.
  const std::unique_ptr<FileLock> saving_lock = lock_ != nullptr && path == path_ ? nullptr : lock_file(path);
  if (expected != nullptr && locks_file(path)) check_file_unchanged(path, *expected);
  std::optional<ContentFingerprint> written;
  try {
    if (locks_file(path)) remove_abandoned_temporaries(path);
    // Into the file as it is made: a form of large stand-ins is never held
    // twice. Read back from the file before it replaces the form.
    write_file_atomically(
        path,
        [&](vcl::ByteSink& out) {
          if (format == format_) {
            write_through_document(out);
          } else {
            vcl::WriteComponentForm(*root_, format, line_ending_, out, &subtrees_);
          }
        },
        [&](const std::string& temporary) {
          const MappedFile saved(temporary);
          check_form_reads_back(path, saved.bytes());
          written = fingerprint_of(saved.bytes());
        });
  } catch (const FileError& e) {
    throw DesignerError(file_error_text(path, e));
  }
  // A device or a FIFO was written directly: there is no content to compare a later save with.
  on_disk_ = written;
}

}  // namespace kestrane::tools
