#include "platform/streaming/component_streaming.hpp"

#include <array>

#include "platform/rtl/internal/text_encoding.hpp"

#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "platform/streaming/form_text.hpp"
#include "platform/streaming/internal/taken_names.hpp"

namespace vcl {

// --- TUnknownComponent ---------------------------------------------------------

VCL_DEFINE_CLASS_REFERENCE(TUnknownComponent, TComponent, nullptr);  // made by the reader only

TUnknownComponent::TUnknownComponent(TComponent* owner, const form::ComponentHeader& header)
    : TComponent(owner), FClassName(header.class_name), FRecordedName(header.component_name), FFlags(header.flags) {
  if (header.child_position) {
    FChildPositionType = header.child_position->type;
    FChildPosition = header.child_position->integer;
  }
}

form::ComponentHeader TUnknownComponent::RecordedHeader() const {
  form::ComponentHeader header;
  header.flags = FFlags;
  if (FChildPositionType != form::ValueType::vaNull) {
    header.child_position = form::Value::make_integer(FChildPositionType, FChildPosition);
  }
  header.class_name = FClassName;
  header.component_name = FRecordedName;
  return header;
}

void TUnknownComponent::SetRecorded(std::shared_ptr<const std::string> form, std::size_t begin, std::size_t end) {
  FForm = std::move(form);
  FBegin = begin;
  FEnd = end;
}

std::string_view TUnknownComponent::RecordedBytes() const {
  if (FForm == nullptr) return {};
  return std::string_view(*FForm).substr(FBegin, FEnd - FBegin);
}

namespace {

// Visits each recorded property, with its value (the binary reader's,
// not copied) or the size of its list or collection, once its value is
// complete.
class RecordedPropertyReader : public form::FormHandler {
 public:
  using Property = TUnknownComponent::RecordedProperty;

  explicit RecordedPropertyReader(const std::function<void(const Property&)>& visit) : visit_(visit) {}

  void property(std::string_view name, form::SourcePosition) override {
    if (depth_ != 0) return;
    name_.assign(name);
    shape_ = Property::Shape::scalar;
    count_ = 0;
  }
  void scalar(const form::Value& value, form::SourcePosition) override {
    if (depth_ == 0) visit_(Property{name_, Property::Shape::scalar, value, 0});
  }
  void begin_list(form::SourcePosition) override { open(Property::Shape::list); }
  void end_list(form::SourcePosition) override { close(); }
  void begin_collection(form::SourcePosition) override { open(Property::Shape::collection); }
  void end_collection(form::SourcePosition) override { close(); }
  // Of a property's list or collection only the number of values or items
  // is counted (a list in the list is one value): the reader skips them.
  bool skips_contents(form::SourcePosition) override { return depth_ == 1; }
  void counted(std::size_t count, form::SourcePosition) override { count_ = count; }

 private:
  void open(Property::Shape shape) {
    if (depth_ == 0) shape_ = shape;
    ++depth_;
  }
  void close() {
    static const form::Value none;
    if (--depth_ == 0) visit_(Property{name_, shape_, none, count_});
  }

  const std::function<void(const Property&)>& visit_;
  std::string name_;
  Property::Shape shape_ = Property::Shape::scalar;
  std::size_t count_ = 0;
  int depth_ = 0;
};

}  // namespace

void TUnknownComponent::ForEachRecordedProperty(const std::function<void(const RecordedProperty&)>& visit) const {
  ForEachRecordedProperty(RecordedBytes(), visit);
}

void TUnknownComponent::ForEachRecordedProperty(std::string_view properties,
                                                const std::function<void(const RecordedProperty&)>& visit) {
  RecordedPropertyReader reader(visit);
  form::read_binary_properties(properties, reader);
}

std::optional<std::int64_t> TUnknownComponent::RecordedInteger(std::string_view name) const {
  std::optional<std::int64_t> found;
  ForEachRecordedProperty([&](const RecordedProperty& property) {
    if (!found && SameText(property.name, name) && property.shape == RecordedProperty::Shape::scalar &&
        property.value.is_integer()) {
      found = property.value.integer;
    }
  });
  return found;
}

// --- TRecordedSubtrees -----------------------------------------------------------

// What the reader and the writer do with the runs beyond the public calls.
struct TRecordedSubtreesAccess {
  using Run = TRecordedSubtrees::Run;
  static void SetForm(TRecordedSubtrees& subtrees, std::shared_ptr<const std::string> form) {
    subtrees.FForm = std::move(form);
  }
  static const std::string* Form(const TRecordedSubtrees& subtrees) { return subtrees.FForm.get(); }
  static std::vector<Run>& RunsOf(TRecordedSubtrees& subtrees, const TComponent& owner) {
    return subtrees.FRuns[&owner];
  }
  static Run MakeRun(const std::string* form, std::size_t begin, std::size_t end) { return {form, begin, end}; }
  static void Extend(Run& run, std::size_t end) { run.FEnd = end; }
  static void SetPlace(TRecordedSubtrees& subtrees, const TComponent& component, std::size_t place) {
    subtrees.FPlaces[&component] = place;
  }
  static std::size_t Size(const TRecordedSubtrees& subtrees) {
    std::size_t size = 0;
    for (const auto& [owner, runs] : subtrees.FRuns) {
      for (const Run& run : runs) size += run.End() - run.Begin();
    }
    return size;
  }
};

namespace {

using Run = TRecordedSubtrees::Run;
using RecordedChild = Run::RecordedChild;

// Makes the components at depth 1 of a run's bytes into stand-ins owned by
// owner, appended to its list: each gets the span of its properties, its
// place, and what it owns as a run of its own. Positions are offsets from
// the bytes' start, at `offset` in the form.
class RecordedChildMaker : public form::FormHandler {
 public:
  // named: whether each is given the name its header records (where that is
  // an identifier no component of owner has); unnamed otherwise.
  RecordedChildMaker(TComponent& owner, TRecordedSubtrees& subtrees, std::shared_ptr<const std::string> form,
                     std::size_t offset, bool named)
      : owner_(owner), subtrees_(subtrees), form_(std::move(form)), offset_(offset), named_(named) {}

  void begin_component(const form::ComponentHeader& header, form::SourcePosition where) override {
    if (depth_++ != 0) return;
    child_ = new TUnknownComponent(&owner_, header);
    made_.push_back(child_);
    TRecordedSubtreesAccess::SetPlace(subtrees_, *child_, at(where));
    properties_begin_.reset();
    try {
      if (named_) child_->SetName(header.component_name);
    } catch (const EComponentError&) {
      // Unnamed in the tree, as the reader leaves it (see TUnknownComponent).
    }
  }
  void property(std::string_view, form::SourcePosition where) override {
    if (depth_ == 1 && !properties_begin_) properties_begin_ = at(where);
  }
  void end_properties(form::SourcePosition where) override {
    if (depth_ != 1) return;
    child_->SetRecorded(form_, properties_begin_.value_or(at(where)), at(where));
    children_begin_ = at(where) + 1;  // after the end marker
  }
  void end_component(form::SourcePosition where) override {
    if (--depth_ != 0) return;
    if (at(where) > children_begin_) {
      TRecordedSubtreesAccess::RunsOf(subtrees_, *child_)
          .push_back(TRecordedSubtreesAccess::MakeRun(form_.get(), children_begin_, at(where)));
    }
  }

  // The stand-ins made, in file order.
  const std::vector<TUnknownComponent*>& made() const { return made_; }

 private:
  std::size_t at(form::SourcePosition where) const { return offset_ + static_cast<std::size_t>(where.number); }

  TComponent& owner_;
  TRecordedSubtrees& subtrees_;
  std::shared_ptr<const std::string> form_;
  std::size_t offset_;
  bool named_;
  TUnknownComponent* child_ = nullptr;
  std::vector<TUnknownComponent*> made_;
  std::optional<std::size_t> properties_begin_;
  std::size_t children_begin_ = 0;
  int depth_ = 0;
};

// Visits each component in a run's bytes, with its depth, once its
// properties are skipped.
class RecordedChildVisitor : public form::FormHandler {
 public:
  using Visit = std::function<void(const RecordedChild&)>;
  RecordedChildVisitor(std::string_view bytes, const Visit& visit) : bytes_(bytes), visit_(visit) {}

  void begin_component(const form::ComponentHeader& header, form::SourcePosition where) override {
    ++depth_;
    header_ = header;
    begin_ = static_cast<std::size_t>(where.number);
  }
  // The header ends with the name: the properties begin right after it.
  bool skips_properties(form::SourcePosition first) override {
    properties_begin_ = static_cast<std::size_t>(first.number);
    return true;
  }
  void end_properties(form::SourcePosition where) override {
    const std::size_t name_size = header_.component_name.size();
    const auto end = static_cast<std::size_t>(where.number);
    visit_({depth_, header_, begin_, bytes_.substr(properties_begin_ - name_size, name_size),
            bytes_.substr(properties_begin_, end - properties_begin_)});
  }
  void end_component(form::SourcePosition) override { --depth_; }

 private:
  std::string_view bytes_;
  const Visit& visit_;
  form::ComponentHeader header_;
  std::size_t begin_ = 0;
  std::size_t properties_begin_ = 0;
  int depth_ = 0;
};

// Whether a child of owner recorded in one of its runs before the one at
// offset begin of runs[run]'s bytes records name as an identifier (and so
// holds it).
bool name_held_before(const std::vector<Run>& runs, std::size_t run, std::size_t begin, std::string_view name) {
  if (!IsValidIdent(name)) return false;
  bool held = false;
  for (std::size_t i = 0; i <= run && !held; ++i) {
    const std::size_t end = i == run ? begin : runs[i].Bytes().size();
    runs[i].ForEachRecorded([&](const RecordedChild& child) {
      held = held || (child.depth == 1 && child.begin < end && SameText(child.name, name));
    });
  }
  return held;
}

const std::vector<Run> no_runs;

}  // namespace

void Run::ForEachRecorded(const std::function<void(const RecordedChild&)>& visit) const {
  const std::string_view bytes = Bytes();
  RecordedChildVisitor visitor(bytes, visit);
  form::read_binary_components(bytes, visitor);
}

TRecordedSubtrees::~TRecordedSubtrees() = default;

bool TRecordedSubtrees::Empty() const {
  return std::all_of(FRuns.begin(), FRuns.end(), [](const auto& entry) { return entry.second.empty(); });
}

const std::vector<Run>& TRecordedSubtrees::Runs(const TComponent& owner) const {
  const auto found = FRuns.find(&owner);
  return found == FRuns.end() ? no_runs : found->second;
}

void TRecordedSubtrees::ForEachRun(const std::function<void(const TComponent&, const Run&)>& visit) const {
  for (const auto& [owner, runs] : FRuns) {
    for (const Run& run : runs) visit(*owner, run);
  }
}

std::optional<std::size_t> TRecordedSubtrees::PlaceOf(const TComponent& component) const {
  const auto found = FPlaces.find(&component);
  if (found == FPlaces.end()) return std::nullopt;
  return found->second;
}

void TRecordedSubtrees::ForEachChild(const TComponent& owner,
                                     const std::function<void(TComponent*, const Run*)>& visit) const {
  const std::vector<Run>& runs = Runs(owner);
  std::size_t next = 0;  // the next run to visit
  for (int i = 0; i < owner.ComponentCount(); ++i) {
    TComponent* child = owner.Components(i);
    if (next < runs.size()) {
      // The runs that begin before the child (all of them, before one added later).
      const std::optional<std::size_t> place = PlaceOf(*child);
      while (next < runs.size() && (!place || runs[next].Begin() < *place)) visit(nullptr, &runs[next++]);
    }
    visit(child, nullptr);
  }
  while (next < runs.size()) visit(nullptr, &runs[next++]);
}

void TRecordedSubtrees::PutInPlace(TComponent& owner, int first) {
  const int count = owner.ComponentCount();
  if (first >= count) return;
  const std::size_t place = *PlaceOf(*owner.Components(first));
  // Owner's children are in file order, those added later last: the made
  // ones go before the first of those after them. (A component of a known
  // class read where a run begins comes before it: in a text form's buffer
  // it takes no bytes.)
  int index = first;
  while (index > 0) {
    const std::optional<std::size_t> before = PlaceOf(*owner.Components(index - 1));
    if (before && *before <= place) break;
    --index;
  }
  if (index == first) return;
  // Taken out from the end, which costs nothing each, and put back in order.
  std::vector<TComponent*> moved;
  moved.reserve(static_cast<std::size_t>(count - index));
  for (int i = first; i < count; ++i) moved.push_back(owner.Components(i));
  for (int i = index; i < first; ++i) moved.push_back(owner.Components(i));
  for (int i = count - 1; i >= index; --i) owner.RemoveComponent(owner.Components(i));
  for (TComponent* component : moved) owner.InsertComponent(component);
}

void TRecordedSubtrees::Expand(TComponent& owner) {
  const auto found = FRuns.find(&owner);
  if (found == FRuns.end()) return;
  const std::vector<Run> runs = std::move(found->second);
  FRuns.erase(found);
  // In file order, so that each run's children come after every earlier
  // sibling as a component, which names them as the reader would.
  for (const Run& run : runs) {
    const int first = owner.ComponentCount();
    RecordedChildMaker maker(owner, *this, FForm, run.Begin(), true);
    form::read_binary_components(run.Bytes(), maker);  // read once before: it reads
    PutInPlace(owner, first);
  }
}

TUnknownComponent& TRecordedSubtrees::Expand(TComponent& owner, std::size_t run, std::size_t begin) {
  std::vector<Run>& runs = FRuns[&owner];
  if (run >= runs.size()) throw EComponentError("No run " + std::to_string(run) + " among the components of the owner");
  const Run split = runs[run];
  // The child ends where the next one at its depth begins, or with the bytes.
  const std::size_t size = split.Bytes().size();
  std::size_t end = size;
  std::optional<std::string_view> name;
  split.ForEachRecorded([&](const RecordedChild& child) {
    if (child.depth != 1) return;
    if (child.begin == begin) name = child.name;
    if (child.begin > begin && end == size) end = child.begin;
  });
  if (!name) throw EComponentError("No component recorded at byte " + std::to_string(begin));
  const int first = owner.ComponentCount();
  RecordedChildMaker maker(owner, *this, FForm, split.Begin() + begin, !name_held_before(runs, run, begin, *name));
  form::read_binary_components(split.Bytes().substr(begin, end - begin), maker);  // read once before: it reads
  TUnknownComponent& made = *maker.made().front();
  PutInPlace(owner, first);
  if (end < size)
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(run) + 1,
                Run(split.FForm, split.Begin() + end, split.End()));
  if (begin == 0) {
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(run));
  } else {
    runs[run].FEnd = split.Begin() + begin;
  }
  if (runs.empty()) FRuns.erase(&owner);
  return made;
}

TComponent* TRecordedSubtrees::FindOrExpand(TComponent& owner, std::string_view name) {
  if (TComponent* found = owner.FindComponent(name)) return found;
  if (!IsValidIdent(name)) return nullptr;
  // The first child a run records under that name has it: no component does.
  const std::vector<Run>& runs = Runs(owner);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::optional<std::size_t> begin;
    runs[i].ForEachRecorded([&](const RecordedChild& child) {
      if (!begin && child.depth == 1 && SameText(child.name, name)) begin = child.begin;
    });
    if (begin) return &Expand(owner, i, *begin);
  }
  return nullptr;
}

std::string ComponentPath(const TComponent& component) {
  std::string path = component.Name();
  for (const TComponent* owner = component.Owner(); owner != nullptr; owner = owner->Owner()) {
    path.insert(0, 1, '.').insert(0, owner->Name());
  }
  return path;
}

// --- Reader ---------------------------------------------------------------------

namespace {

using form::Value;
using form::ValueType;

// Where a text form's stand-ins keep no properties, their events go here:
// refused as the binary writer of the stand-ins' buffer refuses them where
// they are kept. Of what the text reader gives, that writer refuses only
// names of more than 255 bytes (of a property, an identifier value, a set
// element): only such a name is handed to it, on its own, to be refused.
class BinaryLimitCheck : public form::BinaryFormWriter {
 public:
  using BinaryFormWriter::BinaryFormWriter;
  void property(std::string_view name, form::SourcePosition where) override {
    if (!fits(name)) BinaryFormWriter::property(name, where);
  }
  void scalar(const Value& value, form::SourcePosition where) override {
    if (value.type == ValueType::vaIdent && !fits(value.bytes)) BinaryFormWriter::scalar(value, where);
    if (value.type != ValueType::vaSet) return;
    for (const std::string_view element : value.elements) {
      if (!fits(element)) BinaryFormWriter::scalar(Value::make_set({std::string(element)}), where);
    }
  }

 private:
  static bool fits(std::string_view name) { return !name.empty() && name.size() <= 255; }
};

// What the component reads share: the stack of the components being read
// (a stand-in not made into a component yet, deferred, is null there), the
// names each keeps taken of what it did not keep, and the properties of the
// components of registered classes, each assigned through its setter in
// file order. observer, when set, is told of each component's beginning, the
// end of its properties and its end, and of each property of a known
// component and its value, as the read goes.
class ComponentBuilder : public form::FormHandler {
 public:
  ComponentBuilder(TUnknownClassPolicy unknown_classes, form::FormHandler* observer, std::string_view binary_form)
      : unknown_classes_(unknown_classes),
        observer_(observer),
        binary_form_(binary_form),
        dropped_names_(binary_form) {}

  // A stand-in records every property as the file holds it (names inside
  // collection items included: they belong to the item); a component of a
  // registered class takes its published and defined properties only.
  void property(std::string_view name, form::SourcePosition where) final {
    if (in_stand_in_) {
      stand_in_property(name, where);
      return;
    }
    if (observer_ != nullptr) observer_->property(name, where);
    TComponent& component = *stack_.back();
    keep_property_name(name);
    property_ = published_property(component.ClassType(), name);
    if (property_ == nullptr) property_ = FindDefinedProperty(component, name);
    if (property_ == nullptr) throw EReadError("Property " + std::string(name) + " does not exist");
  }

  void scalar(const Value& value, form::SourcePosition where) final {
    if (in_stand_in_) {
      stand_in_events().scalar(value, {});
      return;
    }
    if (observer_ != nullptr) observer_->scalar(value, where);
    assign(value);
  }

  // Lists and collections are values of stand-ins' properties only.
  void begin_list(form::SourcePosition) final { events_for("a list").begin_list({}); }
  void end_list(form::SourcePosition) final { events_for("a list").end_list({}); }
  void begin_collection(form::SourcePosition) final { events_for("a collection").begin_collection({}); }
  void begin_item(const std::optional<Value>& order, form::SourcePosition) final {
    events_for("a collection").begin_item(order, {});
  }
  void end_item(form::SourcePosition) final { events_for("a collection").end_item({}); }
  void end_collection(form::SourcePosition) final { events_for("a collection").end_collection({}); }

 protected:
  using EReadError = form::EReadError;

  // Of each component being read: where its bytes and its children start in
  // the recorded bytes, and what becomes of it.
  struct Subtree {
    std::size_t start = 0;                           // where its bytes begin (its header)
    std::pair<std::size_t, std::size_t> properties;  // a stand-in's: [begin, end)
    std::size_t children_begin = 0;
    bool stand_in = false;
    bool outside_bytes = false;
    bool deferred = false;           // a stand-in not made into a component (yet); its header in deferred_headers_
    bool has_runs = false;           // whether some of its children are kept as bytes (its children placed)
    bool run_last = false;           // whether the last of its children so far is kept as bytes
    std::string_view name_in_form;   // a deferred stand-in's (or a known one's) name where the binary form has it
    std::size_t name_in_buffer = 0;  // or where it is in the buffer, when its header is written there (0: not)
  };

  // Where a stand-in's property events go.
  virtual form::FormHandler& stand_in_events() = 0;
  virtual void stand_in_property(std::string_view name, form::SourcePosition where) = 0;

  // Whether a class that is not registered may be read here: as a stand-in.
  bool takes_unknown_class() const {
    return unknown_classes_ == TUnknownClassPolicy::EveryAsContainer ||
           (stack_.empty() && unknown_classes_ == TUnknownClassPolicy::RootAsContainer);
  }

  // The component made for a header, owned from here on (the root by the
  // reader), named, and the innermost.
  void adopt(TComponent* component, const std::string& name) {
    if (stack_.empty()) root_.reset(component);  // owned from here on, also if SetName fails
    set_name(*component, name, stack_.size());
  }

  void push(TComponent* component) {
    stack_.push_back(component);
    dropped_names_.open();
    stand_in_ = AsStandIn(component);
    in_stand_in_ = stand_in_ != nullptr;
    subtrees_.push_back({});
    subtrees_.back().stand_in = in_stand_in_;
  }

  // The innermost component ended: its frame, taken off.
  Subtree pop() {
    Subtree done = std::move(subtrees_.back());
    stack_.pop_back();
    subtrees_.pop_back();
    dropped_names_.close();
    return done;
  }

  // The innermost after a component ended.
  void innermost_again() {
    in_stand_in_ = !subtrees_.empty() && subtrees_.back().stand_in;
    // A frame is a stand-in's exactly where its component is one (or is null, deferred).
    stand_in_ = in_stand_in_ ? static_cast<TUnknownComponent*>(stack_.back()) : nullptr;
  }

  // A stand-in below the root is not made into a component as it begins
  // where it may come to nothing: should no component of a known class come
  // inside it, it ends having cost nothing (but its name, or its bytes).
  void push_deferred(const form::ComponentHeader& header, std::size_t start) {
    const std::size_t depth = stack_.size();
    if (deferred_headers_.size() <= depth) deferred_headers_.resize(depth + 1);
    deferred_headers_[depth] = header;  // into the strings of the last header at this depth
    push(nullptr);
    in_stand_in_ = true;
    subtrees_.back().stand_in = true;
    subtrees_.back().start = start;
    subtrees_.back().deferred = true;
  }

  // A component of a known class begins at start: every deferred stand-in
  // it is inside becomes a component (made_deferred tells the reader of
  // each, its frame, and where the children it read end). Returns the new
  // component's owner.
  template <typename Made>
  TComponent* make_deferred_stand_ins(std::size_t start, Made&& made_deferred) {
    for (std::size_t i = 0; i < stack_.size(); ++i) {
      Subtree& frame = subtrees_[i];
      if (!frame.deferred) continue;
      const form::ComponentHeader& header = deferred_headers_[i];
      auto* stand_in = new TUnknownComponent(stack_[i - 1], header);
      set_name(*stand_in, header.component_name, i);
      made_deferred(i, frame, *stand_in, i + 1 < stack_.size() ? subtrees_[i + 1].start : start);
      frame.deferred = false;
      stack_[i] = stand_in;
    }
    stand_in_ = AsStandIn(stack_.back());
    return stack_.back();
  }

  // Where the binary form being read holds the innermost component's name
  // (a deferred stand-in's as its header has it): just before its
  // properties, which begin at first. A dropped stand-in's name is kept as
  // that place, not copied, as is a visited known component's.
  std::string_view name_in_form(form::SourcePosition first, const std::string& name) const {
    const auto end = static_cast<std::size_t>(first.number);
    if (binary_form_.empty() || end < name.size() || end > binary_form_.size()) return {};
    const std::string_view found = binary_form_.substr(end - name.size(), name.size());
    return found == name ? found : std::string_view{};
  }

  // Names a component at depth (0 for the root) as the file recorded it. A
  // stand-in whose recorded name is no identifier, or is taken by a sibling
  // (a dropped one included), stays unnamed in the tree; its header keeps
  // the name, and it is written back under it.
  void set_name(TComponent& component, const std::string& name, std::size_t depth) {
    try {
      component.SetName(name);
      if (!name.empty() && depth > 0 && dropped_names_.contains(depth - 1, name)) {
        throw EComponentError("A component named " + name + " already exists");
      }
    } catch (const EComponentError&) {
      if (AsStandIn(&component) == nullptr) throw;
      component.SetName({});
    }
  }

  // A deferred stand-in ended with no component inside it: its name stays
  // taken among its siblings, as if it had been made and dropped. (Made, it
  // would have been unnamed where its name is no identifier, which no
  // component can take, or where a sibling has it, which that sibling keeps
  // to the end: taking such a name as well changes nothing.)
  void drop_deferred(std::string_view name) {
    if (!name.empty()) dropped_names_.add(name);
  }

  static void call_loaded(TComponent& component) {
    component.Loaded();
    for (int i = 0; i < component.ComponentCount(); ++i) call_loaded(*component.Components(i));
  }

  TUnknownClassPolicy unknown_classes_;
  form::FormHandler* observer_;
  std::unique_ptr<TComponent> root_;
  std::vector<TComponent*> stack_;  // a deferred stand-in's entry is null
  std::string_view binary_form_;    // the form being read, when binary
  // Per component of stack_: the names of what was not kept under it (a
  // stand-in that held no known component, a known component visited and
  // freed), which stay taken among their siblings.
  form::TakenNames dropped_names_;
  std::vector<Subtree> subtrees_;  // one for each of stack_
  // The header of a deferred stand-in at each depth (reused from one to the next).
  std::vector<form::ComponentHeader> deferred_headers_;
  TUnknownComponent* stand_in_ = nullptr;  // the innermost component when it is a stand-in
  bool in_stand_in_ = false;               // whether the innermost is a stand-in, deferred or not

 private:
  form::FormHandler& events_for(std::string_view found) {
    if (!in_stand_in_) invalid_value(found);
    return stand_in_events();
  }

  [[noreturn]] void fail(const std::string& message) const {
    throw EReadError("Error reading " + ComponentPath(*stack_.back()) + "." + std::string(property_name_) + ": " +
                     message);
  }

  [[noreturn]] void invalid_value(std::string_view found) const {
    fail("Invalid property value: " + std::string(found) + " for a property of type " +
         std::string(property_->PropType->Name));
  }

  void assign(const Value& value) {
    TComponent& component = *stack_.back();
    const TPropInfo& prop = *property_;
    // Converted first, so that a wrong value type is distinguished from a
    // failure of the property's setter. A string goes to its setter as the
    // value holds it: a long one is not copied on its way.
    if (prop.PropType->Kind == TTypeKind::tkLString) {
      std::string narrow;
      const std::string& text = string_of(value, narrow);
      try {
        // A component renamed through its Name property may no more take the
        // name of a stand-in dropped among its siblings than when it is made
        // (see set_name): as in the whole tree, where that stand-in holds it.
        if (prop.PropType == &TypeInfo_TComponentName && stack_.size() > 1 && IsValidIdent(text) &&
            !SameText(text, component.Name()) && dropped_names_.contains(stack_.size() - 2, text)) {
          throw EComponentError("A component named " + text + " already exists");
        }
        SetStrProp(component, prop, text);
      } catch (const Exception& error) {
        fail(error.what());
      }
      return;
    }
    TPropValue converted = convert(value, prop);
    try {
      prop.SetProc(component, converted);
    } catch (const Exception& error) {
      fail(error.what());
    }
  }

  // The string a string property is given: the value's own bytes, or a wide
  // string's characters narrowed into narrow.
  const std::string& string_of(const Value& value, std::string& narrow) const {
    if (value.type == ValueType::vaString || value.type == ValueType::vaLString ||
        value.type == ValueType::vaUTF8String) {
      return value.bytes;
    }
    if (value.type != ValueType::vaWString) invalid_value(form::value_type_name(static_cast<std::uint8_t>(value.type)));
    narrow.reserve(value.wide.size());
    for (const char16_t unit : value.wide) {
      if (unit > 0xFF) fail("Invalid property value: a character above 255 for a single-byte string");
      narrow.push_back(static_cast<char>(unit));
    }
    return narrow;
  }

  TPropValue convert(const Value& value, const TPropInfo& prop) const {
    switch (prop.PropType->Kind) {
      case TTypeKind::tkInteger:
        if (value.is_integer() && value.integer >= INT32_MIN && value.integer <= INT32_MAX) {
          return TPropValue(static_cast<std::int32_t>(value.integer));
        }
        break;
      case TTypeKind::tkEnumeration: {
        // Booleans are stored as their own value types, other enumerations
        // as the identifier of their value.
        std::int32_t ordinal = -1;
        if (value.type == ValueType::vaFalse || value.type == ValueType::vaTrue) {
          if (prop.PropType == &TypeInfo_Boolean) ordinal = value.type == ValueType::vaTrue ? 1 : 0;
        } else if (value.type == ValueType::vaIdent) {
          ordinal = GetEnumValue(*prop.PropType, value.bytes);
        }
        if (ordinal >= 0) return TPropValue(ordinal);
        break;
      }
      case TTypeKind::tkFloat:
        if (value.is_integer()) return TPropValue(static_cast<double>(value.integer));
        switch (value.type) {
          case ValueType::vaExtended:
            return TPropValue(form::extended_to_double(value.extended));
          case ValueType::vaSingle:
            return TPropValue(static_cast<double>(value.single()));
          case ValueType::vaCurrency:
            return TPropValue(static_cast<double>(value.integer) / 10000.0);
          case ValueType::vaDate:
            return TPropValue(value.date());
          default:
            break;
        }
        break;
      case TTypeKind::tkLString:  // see string_of
        break;
      case TTypeKind::tkClass:
        if (value.type == ValueType::vaNil) return TPropValue(static_cast<TObject*>(nullptr));
        break;
    }
    invalid_value(form::value_type_name(static_cast<std::uint8_t>(value.type)));
  }

  // The name of the property being read as the file writes it, for the
  // errors of its value: where it is in the binary form being read (alive
  // for the whole read), or else in property_name_copy_.
  void keep_property_name(std::string_view name) {
    const auto at = reinterpret_cast<std::uintptr_t>(name.data());
    const auto form = reinterpret_cast<std::uintptr_t>(binary_form_.data());
    if (name.size() <= binary_form_.size() && at >= form && at - form <= binary_form_.size() - name.size()) {
      property_name_ = name;
      return;
    }
    property_name_copy_ = std::string(name);
    property_name_ = property_name_copy_;
  }

  // GetPropInfo, through what it gave last: components of one class record
  // the same few names, one after the other, and a property given many
  // values records its name each time. Each place holds what GetPropInfo
  // gave for a class and a name, by the key of the name: a published
  // property (whose own name then tells the rest of a longer name), or for
  // a name of at most eight bytes, which its key holds whole, none.
  const TPropInfo* published_property(TClass cls, std::string_view name) {
    const detail::TextKey key = detail::text_key(name);
    Found& found = found_[static_cast<std::size_t>(((key.head + key.size) * 0x9E3779B97F4A7C15u) >> 59)];
    if (found.cls == cls && found.key == key &&
        (key.size <= 8 || (found.prop != nullptr && detail::same_beyond_key(found.prop->Name, name)))) {
      return found.prop;
    }
    const TPropInfo* prop = GetPropInfo(cls, name);
    if (prop != nullptr || key.size <= 8) found = {cls, key, prop};
    return prop;
  }
  struct Found {
    TClass cls = nullptr;
    detail::TextKey key;
    const TPropInfo* prop = nullptr;
  };
  std::array<Found, 32> found_{};

  std::string_view property_name_;
  std::string property_name_copy_;
  const TPropInfo* property_ = nullptr;
};

// Whether a binary form can hold the header, as a text form's may not (a
// name of more than 255 bytes): a stand-in with one is kept out of the
// bytes, as a component whose owner keeps it as one.
bool binary_can_hold(const form::ComponentHeader& header) {
  const bool flagged = (header.flags & (form::ffInherited | form::ffInline)) != 0 || header.child_position.has_value();
  return !header.class_name.empty() && header.class_name.size() <= 255 && (flagged || header.class_name.size() < 240) &&
         header.component_name.size() <= 255 && (!header.child_position || header.child_position->is_integer());
}

// What the reads that keep the stand-ins' properties share: where those
// are, a span of the binary form being read (kept_form) or of a buffer they
// are written into as a binary form.
class StandInKeeper : public ComponentBuilder {
 protected:
  // kept_form: the binary form being read, when the stand-ins may refer to
  // it; otherwise they get their bytes written into a buffer of their own.
  // binary_form: the form being read, when it is a binary form.
  StandInKeeper(TUnknownClassPolicy unknown_classes, std::shared_ptr<const std::string> kept_form,
                std::string_view binary_form, form::FormHandler* observer)
      : ComponentBuilder(unknown_classes, observer, binary_form), kept_form_(std::move(kept_form)) {
    if (kept_form_ == nullptr) {
      buffer_ = std::make_shared<std::string>();
      buffer_sink_.emplace(*buffer_);
      writer_.emplace(*buffer_sink_);
    }
  }

 public:
  void reserve(std::size_t bytes) {
    if (buffer_ != nullptr) buffer_->reserve(bytes);
  }

 protected:
  // Where the component beginning at where starts in the recorded bytes.
  std::size_t start_of(form::SourcePosition where) const {
    return kept_form_ != nullptr ? static_cast<std::size_t>(where.number) : recorded_size();
  }
  // And where the one ending at where ends, after its end marker.
  std::size_t end_of(form::SourcePosition where) const {
    return kept_form_ != nullptr ? static_cast<std::size_t>(where.number) + 1 : recorded_size();
  }

  // A stand-in's properties begin.
  void stand_in_begins() {
    span_begin_ = recorded_size();
    first_property_ = true;
  }

  // Where a stand-in's properties are written nowhere, the reader skips
  // them: their span of the form being read is all they leave.
  bool skips_stand_in_properties(form::SourcePosition first) {
    if (writer_) return false;
    span_begin_ = static_cast<std::size_t>(first.number);
    first_property_ = false;
    return true;
  }

  // The innermost stand-in's properties end at where: its frame and the
  // stand-in (unless deferred) get their span of the bytes. end_marker:
  // whether the marker that ends them is written into the buffer too (where
  // the stand-ins' structure is).
  void stand_in_properties_end(Subtree& frame, form::SourcePosition where, bool end_marker) {
    if (kept_form_ != nullptr) {
      const auto end = static_cast<std::size_t>(where.number);
      frame.properties = {first_property_ ? end : span_begin_, end};
      frame.children_begin = end + 1;  // after the end marker
    } else {
      frame.properties = {span_begin_, buffer_->size()};
      if (end_marker) writer_->end_properties({});
      frame.children_begin = buffer_->size();
    }
    if (stand_in_ != nullptr) stand_in_->SetRecorded(recorded_form(), frame.properties.first, frame.properties.second);
  }

  form::FormHandler& stand_in_events() override {
    if (writer_) return *writer_;
    return ignored_;
  }

  void stand_in_property(std::string_view name, form::SourcePosition where) override {
    if (first_property_ && kept_form_ != nullptr) span_begin_ = static_cast<std::size_t>(where.number);
    first_property_ = false;
    stand_in_events().property(name, {});
  }

  // The bytes the stand-ins' spans are in.
  std::shared_ptr<const std::string> recorded_form() const {
    return kept_form_ != nullptr ? kept_form_ : std::shared_ptr<const std::string>(buffer_);
  }
  std::size_t recorded_size() const { return buffer_ != nullptr ? buffer_->size() : 0; }

  std::shared_ptr<const std::string> kept_form_;
  form::FormHandler ignored_;                     // takes the stand-ins' properties where they refer to the form
  std::shared_ptr<std::string> buffer_;           // the stand-ins' properties, when not kept_form_
  std::optional<StringSink> buffer_sink_;         // appends to buffer_ at once
  std::optional<form::BinaryFormWriter> writer_;  // writes into buffer_sink_

 private:
  std::size_t span_begin_ = 0;  // where the innermost stand-in's properties start
  bool first_property_ = false;
};

// Reads the whole tree: every stand-in a component that keeps its properties.
class WholeTreeReader final : public StandInKeeper {
 public:
  WholeTreeReader(TUnknownClassPolicy unknown_classes, std::shared_ptr<const std::string> kept_form,
                  std::string_view binary_form)
      : StandInKeeper(unknown_classes, std::move(kept_form), binary_form, nullptr) {}

  std::unique_ptr<TComponent> take_root() {
    if (root_ != nullptr) call_loaded(*root_);
    return std::move(root_);
  }

  void begin_component(const form::ComponentHeader& header, form::SourcePosition) override {
    TComponent* component = nullptr;
    if (const TClass cls = GetClass(header.class_name); cls != nullptr) {
      component = CreateComponent(cls, stack_.empty() ? nullptr : stack_.back());
    } else if (takes_unknown_class()) {
      stand_in_begins();
      component = new TUnknownComponent(stack_.empty() ? nullptr : stack_.back(), header);
    } else {
      throw EClassNotFound("Class " + header.class_name + " not found");
    }
    adopt(component, header.component_name);
    push(component);
  }

  bool skips_properties(form::SourcePosition first) override {
    return in_stand_in_ && skips_stand_in_properties(first);
  }

  void end_properties(form::SourcePosition where) override {
    if (in_stand_in_) stand_in_properties_end(subtrees_.back(), where, false);
  }

  void end_component(form::SourcePosition) override {
    pop();
    innermost_again();
  }
};

// Reads a form as the designer does: the known components and the
// stand-ins around them are the tree; the stand-ins below the root that hold
// no known component are kept as bytes beside it, in subtrees, each run of
// siblings in its place among its owner's children. A stand-in is deferred
// as it begins (no component made) until a known component comes inside it.
class DesignerTreeBuilder final : public StandInKeeper {
 public:
  DesignerTreeBuilder(TRecordedSubtrees& subtrees, form::FormHandler* layout,
                      std::shared_ptr<const std::string> kept_form, std::string_view binary_form)
      : StandInKeeper(TUnknownClassPolicy::EveryAsContainer, std::move(kept_form), binary_form, layout),
        subtrees_out_(subtrees) {
    if (records_structure()) {
      // The stand-ins' components are written into the buffer too, inside a
      // root of its own, so that their children can be kept as bytes.
      writer_->begin_component({0, std::nullopt, "T", ""}, {});
      // The names of a text form's stand-ins are in the buffer too, with their headers.
      if (binary_form_.empty()) dropped_names_.refer_to_growing(*buffer_);
    }
  }

  std::unique_ptr<TComponent> take_root() {
    if (root_ == nullptr) return nullptr;
    call_loaded(*root_);
    TRecordedSubtreesAccess::SetForm(kept_, recorded_form());
    subtrees_out_ = std::move(kept_);
    return std::move(root_);
  }

  void begin_component(const form::ComponentHeader& header, form::SourcePosition where) override {
    if (observer_ != nullptr) observer_->begin_component(header, where);
    const std::size_t start = start_of(where);
    TComponent* component = nullptr;
    bool outside_bytes = false;
    if (const TClass cls = GetClass(header.class_name); cls != nullptr) {
      component = CreateComponent(cls, stack_.empty() ? nullptr : make_deferred(start));
    } else {
      const bool in_bytes = !records_structure() || binary_can_hold(header);
      if (records_structure() && in_bytes) writer_->begin_component(header, {});
      stand_in_begins();
      if (in_bytes && !stack_.empty()) {
        push_deferred(header, start);
        // The header written last ends with the name.
        if (records_structure()) subtrees_.back().name_in_buffer = recorded_size() - header.component_name.size();
        return;
      }
      if (!in_bytes && !stack_.empty()) make_deferred(start);  // its owners are components
      component = new TUnknownComponent(stack_.empty() ? nullptr : stack_.back(), header);
      outside_bytes = !in_bytes;
    }
    adopt(component, header.component_name);
    if (!stack_.empty()) placed(subtrees_.back(), *component, start);
    push(component);
    subtrees_.back().start = start;
    subtrees_.back().outside_bytes = outside_bytes;
  }

  bool skips_properties(form::SourcePosition first) override {
    if (!in_stand_in_) return false;
    if (subtrees_.back().deferred) {
      subtrees_.back().name_in_form = name_in_form(first, deferred_headers_[stack_.size() - 1].component_name);
    }
    return skips_stand_in_properties(first);
  }

  void end_properties(form::SourcePosition where) override {
    if (observer_ != nullptr) observer_->end_properties(where);
    if (!in_stand_in_) return;
    Subtree& frame = subtrees_.back();
    stand_in_properties_end(frame, where, records_structure() && !frame.outside_bytes);
  }

  void end_component(form::SourcePosition where) override {
    if (observer_ != nullptr) observer_->end_component(where);
    if (in_stand_in_ && records_structure() && !subtrees_.back().outside_bytes) writer_->end_component({});
    const std::size_t end = end_of(where);
    const Subtree done = pop();
    if (done.deferred) {
      // It holds no component of a known class: its name stays taken among
      // its siblings, and it is kept as bytes (its owner deferred too, it is
      // in its owner's bytes).
      drop_deferred(dropped_name(done));
      if (stack_.back() != nullptr) keep_as_bytes(subtrees_.back(), *stack_.back(), done.start, end);
    }
    innermost_again();
  }

 private:
  // Whether the stand-ins' headers and end markers go into the buffer with
  // their properties, so that a run of children is one span of it.
  bool records_structure() const { return writer_.has_value(); }

  // Makes the deferred stand-ins around a known component at start, each
  // with the properties its frame recorded, and the children it read
  // before kept as a run of their bytes.
  TComponent* make_deferred(std::size_t start) {
    return make_deferred_stand_ins(
        start, [&](std::size_t depth, Subtree& frame, TUnknownComponent& stand_in, std::size_t children_end) {
          stand_in.SetRecorded(recorded_form(), frame.properties.first, frame.properties.second);
          placed(subtrees_[depth - 1], stand_in, frame.start);
          if (children_end > frame.children_begin) keep_as_bytes(frame, stand_in, frame.children_begin, children_end);
        });
  }

  // The name of the deferred stand-in that ended, done (its owner now the
  // innermost): where the form being read or the buffer has it, so that
  // keeping it taken copies nothing, or as its header has it.
  std::string_view dropped_name(const Subtree& done) const {
    if (!done.name_in_form.empty()) return done.name_in_form;
    const std::string& name = deferred_headers_[stack_.size()].component_name;
    if (done.name_in_buffer != 0) return std::string_view(*buffer_).substr(done.name_in_buffer, name.size());
    return name;
  }

  // A stand-in that ended holding no component of a known class, bytes
  // [begin, end) of the recorded form with all it owns, is kept as those
  // bytes among owner's children (frame its frame): taken into the run it
  // follows, if owner's last child is one.
  void keep_as_bytes(Subtree& frame, TComponent& owner, std::size_t begin, std::size_t end) {
    std::vector<TRecordedSubtrees::Run>& runs = TRecordedSubtreesAccess::RunsOf(kept_, owner);
    if (frame.run_last && !runs.empty() && runs.back().End() == begin) {
      TRecordedSubtreesAccess::Extend(runs.back(), end);
      return;
    }
    if (!frame.has_runs) {
      // The children before the first run come before it: placed at its start.
      frame.has_runs = true;
      for (int i = 0; i < owner.ComponentCount(); ++i)
        TRecordedSubtreesAccess::SetPlace(kept_, *owner.Components(i), 0);
    }
    runs.push_back(TRecordedSubtreesAccess::MakeRun(recorded_form().get(), begin, end));
    frame.run_last = true;
  }

  // A component made at start among the children of the component of frame:
  // placed among its runs, where it has some.
  void placed(Subtree& frame, const TComponent& component, std::size_t start) {
    frame.run_last = false;
    if (frame.has_runs) TRecordedSubtreesAccess::SetPlace(kept_, component, start);
  }

  TRecordedSubtrees& subtrees_out_;  // where the subtrees kept as bytes go
  TRecordedSubtrees kept_;           // those kept so far, handed over once the read succeeds
};

// Reads the components of registered classes one by one: each that only
// stand-ins own, once it and all it owns are read, is loaded, visited and
// freed, its name left taken among its siblings; the stand-ins keep
// nothing, and one is made only where a known component comes inside it.
class KnownComponentScanner final : public ComponentBuilder {
 public:
  KnownComponentScanner(std::string_view binary_form, const std::function<void(TComponent&)>& visit,
                        form::FormHandler* observer)
      : ComponentBuilder(TUnknownClassPolicy::EveryAsContainer, observer, binary_form), visit_(visit) {
    // A text form may record for a stand-in what no binary form holds (a
    // name of more than 255 bytes), which a read that keeps the stand-ins
    // refuses: its properties are checked all the same, so that such a form
    // is refused here too.
    if (binary_form_.empty()) checker_.emplace(checked_);
  }

  // The root, once read: visited at the end where it is of a known class.
  void finish() {
    if (root_ == nullptr) return;
    call_loaded(*root_);
    if (AsStandIn(root_.get()) == nullptr) visit_(*root_);
    root_.reset();
  }

  void begin_component(const form::ComponentHeader& header, form::SourcePosition where) override {
    if (observer_ != nullptr) observer_->begin_component(header, where);
    TComponent* component = nullptr;
    if (const TClass cls = GetClass(header.class_name); cls != nullptr) {
      component = CreateComponent(cls, stack_.empty() ? nullptr : make_deferred_stand_ins(0, [](auto&&...) {}));
      ++known_open_;
    } else if (!stack_.empty()) {
      push_deferred(header, 0);
      return;
    } else {
      component = new TUnknownComponent(nullptr, header);
    }
    adopt(component, header.component_name);
    push(component);
  }

  // A stand-in's properties are skipped where the form is binary: only its
  // name, where the form holds it, is kept.
  bool skips_properties(form::SourcePosition first) override {
    if (!in_stand_in_) {
      // Where a component visited when it ends has its name, kept taken then.
      if (stack_.size() > 1) subtrees_.back().name_in_form = name_in_form(first, stack_.back()->Name());
      return false;
    }
    if (subtrees_.back().deferred) {
      subtrees_.back().name_in_form = name_in_form(first, deferred_headers_[stack_.size() - 1].component_name);
    }
    return true;
  }

  void end_properties(form::SourcePosition where) override {
    if (observer_ != nullptr) observer_->end_properties(where);
  }

  void end_component(form::SourcePosition where) override {
    if (observer_ != nullptr) observer_->end_component(where);
    TComponent* ended = stack_.back();
    const Subtree done = pop();
    const bool known = !done.stand_in;
    if (known) --known_open_;
    if (done.deferred) {
      // It holds no component of a known class: its name stays taken among its siblings.
      drop_deferred(!done.name_in_form.empty() ? done.name_in_form
                                               : std::string_view(deferred_headers_[stack_.size()].component_name));
    } else if (!known && !stack_.empty() && ended->ComponentCount() == 0) {
      // A stand-in made for known components, all visited by now: its owner keeps its name.
      if (!ended->Name().empty()) dropped_names_.add(ended->Name());
      delete ended;  // leaves its owner's components as it goes
    }
    // A known component that only stand-ins own, up to the root (a known
    // owner takes it along, in file order).
    if (known && !stack_.empty() && known_open_ == 0) visit_and_free(*ended, done);
    innermost_again();
  }

 private:
  form::FormHandler& stand_in_events() override {
    if (checker_) return *checker_;
    return ignored_;
  }

  void stand_in_property(std::string_view name, form::SourcePosition) override { stand_in_events().property(name, {}); }

  // A known component ended, done its frame, whose owner is a stand-in:
  // loaded, visited and freed, its name left taken among its siblings.
  void visit_and_free(TComponent& component, const Subtree& done) {
    call_loaded(component);
    visit_(component);
    const std::string& name = component.Name();
    if (!name.empty()) dropped_names_.add(done.name_in_form == name ? done.name_in_form : std::string_view(name));
    delete &component;  // leaves its owner's components as it goes
  }

  const std::function<void(TComponent&)>& visit_;
  std::size_t known_open_ = 0;  // how many of stack_ are of registered classes
  form::FormHandler ignored_;   // takes the stand-ins' properties of a binary form
  // Checks a text form's stand-ins' events (what it writes, a name the
  // writer refuses, goes nowhere).
  DiscardingSink checked_;
  std::optional<BinaryLimitCheck> checker_;
};

}  // namespace

namespace {

// Reads data in either form with reader, turning what a stand-in's bytes
// cannot hold into the read error it is.
template <typename Reader>
void read_events(std::string_view data, Reader& reader) {
  try {
    form::read_form(data, reader);
  } catch (const form::EWriteError& error) {
    // What a stand-in's bytes cannot hold: a form this reader cannot read.
    if (error.where()) throw form::EReadError(*error.where(), error.detail());
    throw form::EReadError(error.what());
  }
}

// Reads data with a reader of the tree (its stand-ins referring to kept
// where that is the binary form being read).
template <typename Reader, typename... Arguments>
std::unique_ptr<TComponent> read_tree(std::string_view data, std::shared_ptr<const std::string> kept,
                                      Arguments&&... arguments) {
  const bool binary = form::is_binary_form(data);
  if (!binary) kept.reset();
  const bool buffered = kept == nullptr;
  Reader reader(std::forward<Arguments>(arguments)..., std::move(kept), binary ? data : std::string_view{});
  // The stand-ins keep at most about the form's size (a binary form's bytes,
  // or what a text form's lines take as binary): room for them all at once,
  // so that the buffer is not copied as it grows (room not written to takes
  // no memory of the machine's).
  if (buffered) reader.reserve(data.size());
  read_events(data, reader);
  return reader.take_root();
}

}  // namespace

std::unique_ptr<TComponent> ReadComponentForm(std::string_view data, TUnknownClassPolicy unknown_classes) {
  return read_tree<WholeTreeReader>(data, nullptr, unknown_classes);
}

std::unique_ptr<TComponent> ReadComponentForm(std::shared_ptr<const std::string> data,
                                              TUnknownClassPolicy unknown_classes) {
  const std::shared_ptr<const std::string> kept = std::move(data);  // alive while the reader runs
  return read_tree<WholeTreeReader>(*kept, kept, unknown_classes);
}

TDesignerForm ReadDesignerForm(std::shared_ptr<const std::string> data, form::FormHandler* layout) {
  const std::shared_ptr<const std::string> kept = std::move(data);  // alive while the reader runs
  TDesignerForm read;
  read.Root = read_tree<DesignerTreeBuilder>(*kept, kept, read.Subtrees, layout);
  return read;
}

void ScanKnownComponents(std::string_view data, const std::function<void(TComponent&)>& visit,
                         form::FormHandler* values) {
  KnownComponentScanner scanner(form::is_binary_form(data) ? data : std::string_view{}, visit, values);
  read_events(data, scanner);
  scanner.finish();
}

// --- Writer ---------------------------------------------------------------------

namespace {

void write_property(const TComponent& component, const TPropInfo& prop, form::FormHandler& out) {
  const form::SourcePosition nowhere{};
  TPropValue value = prop.GetProc(component);
  switch (prop.PropType->Kind) {
    case TTypeKind::tkInteger: {
      const std::int32_t number = std::get<std::int32_t>(value);
      if (prop.Default && *prop.Default == number) return;
      out.property(prop.Name, nowhere);
      out.scalar(form::Value::make_integer(number), nowhere);
      return;
    }
    case TTypeKind::tkEnumeration: {
      const std::int32_t ordinal = std::get<std::int32_t>(value);
      if (prop.Default && *prop.Default == ordinal) return;
      out.property(prop.Name, nowhere);
      if (prop.PropType == &TypeInfo_Boolean) {
        out.scalar(form::Value::make_boolean(ordinal != 0), nowhere);
      } else {
        out.scalar(form::Value::make_ident(std::string(GetEnumName(*prop.PropType, ordinal))), nowhere);
      }
      return;
    }
    case TTypeKind::tkFloat:
      out.property(prop.Name, nowhere);
      out.scalar(form::Value::make_extended(std::get<double>(value)), nowhere);
      return;
    case TTypeKind::tkLString:
      out.property(prop.Name, nowhere);
      out.scalar(form::Value::make_string(std::move(std::get<std::string>(value))), nowhere);
      return;
    case TTypeKind::tkClass: {
      // An unassigned reference is left out; a component is referred to by name.
      const auto* referenced = dynamic_cast<const TComponent*>(std::get<TObject*>(value));
      if (referenced == nullptr) return;
      out.property(prop.Name, nowhere);
      out.scalar(form::Value::make_ident(referenced->Name()), nowhere);
      return;
    }
  }
}

// Writes each defined property that has data as DefineProperties declares it.
class DefinedPropertyWriter : public TFiler {
 public:
  DefinedPropertyWriter(const TComponent& component, form::FormHandler& out) : component_(component), out_(out) {}
  void DefineProperty(const TPropInfo& prop, bool has_data) override {
    if (has_data) write_property(component_, prop, out_);
  }

 private:
  const TComponent& component_;
  form::FormHandler& out_;
};

// The published properties in declaration order, then the defined ones that
// have data, as the platform writes them.
void write_properties(const TComponent& component, form::FormHandler& out) {
  for (const TPropInfo* prop : GetPropList(component.ClassType())) {
    if (IsStoredProp(component, *prop)) write_property(component, *prop, out);
  }
  DefinedPropertyWriter defined(component, out);
  component.DefineProperties(defined);
}

}  // namespace

namespace {

// Writes a component and what it owns to out, the runs of subtrees (if any)
// in their places. What stand-ins recorded, and the runs, go to out as bytes
// laid out as in a binary form, which a binary writer takes as they are and
// any other handler as their events.
void write_tree(const TComponent& component, form::FormHandler& out, const TRecordedSubtrees* subtrees) {
  const form::SourcePosition nowhere{};
  if (const auto* stand_in = AsStandIn(&component)) {
    // Exactly as read: the recorded header and properties.
    out.begin_component(stand_in->RecordedHeader(), nowhere);
    out.binary_properties(stand_in->RecordedBytes());
    out.end_properties(nowhere);
  } else {
    form::ComponentHeader header;
    header.class_name = std::string(component.ClassName());
    header.component_name = component.Name();
    out.begin_component(header, nowhere);
    write_properties(component, out);
    out.end_properties(nowhere);
  }
  if (subtrees != nullptr && !subtrees->Runs(component).empty()) {
    subtrees->ForEachChild(component, [&](const TComponent* child, const TRecordedSubtrees::Run* run) {
      if (run != nullptr) {
        // Components kept as bytes, exactly as read: no component of their own.
        out.binary_components(run->Bytes());
      } else {
        write_tree(*child, out, subtrees);
      }
    });
  } else {
    for (int i = 0; i < component.ComponentCount(); ++i) write_tree(*component.Components(i), out, subtrees);
  }
  out.end_component(nowhere);
}

}  // namespace

void WriteComponent(const TComponent& root, form::FormHandler& out, const TRecordedSubtrees* subtrees) {
  write_tree(root, out, subtrees);
}

namespace {

// About the bytes a binary form of the tree takes: what the stand-ins and
// the runs hold, and a little for every component. Reserved up front, so
// that a large form is not copied as its buffer grows.
std::size_t estimated_binary_size(const TComponent& component) {
  std::size_t size = 64;
  if (const auto* stand_in = AsStandIn(&component)) {
    size += stand_in->RecordedBytes().size();
  }
  for (int i = 0; i < component.ComponentCount(); ++i) size += estimated_binary_size(*component.Components(i));
  return size;
}

}  // namespace

std::string WriteComponentForm(const TComponent& root, TFormFormat format, form::LineEnding line_ending,
                               const TRecordedSubtrees* subtrees) {
  std::string data;
  if (format == TFormFormat::Binary) {
    data.reserve(estimated_binary_size(root) + (subtrees != nullptr ? TRecordedSubtreesAccess::Size(*subtrees) : 0));
  }
  StringSink out(data, sink_buffer_size);
  WriteComponentForm(root, format, line_ending, out, subtrees);
  out.flush();
  return data;
}

void WriteComponentForm(const TComponent& root, TFormFormat format, form::LineEnding line_ending, ByteSink& out,
                        const TRecordedSubtrees* subtrees) {
  if (format == TFormFormat::Binary) {
    form::BinaryFormWriter writer(out);
    write_tree(root, writer, subtrees);
  } else {
    form::TextFormWriter writer(out, line_ending);
    write_tree(root, writer, subtrees);
  }
}

}  // namespace vcl
