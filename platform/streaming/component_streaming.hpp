/// @file
/// Components to and from form files: the component reader and writer over
/// the form-file value layer, working from each class's type information.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/classes/classes.hpp"
#include "platform/rtl/vcl_api.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "platform/streaming/form_text.hpp"
#include "platform/streaming/form_values.hpp"

namespace vcl {

/// A component of a class this program does not know (a stand-in), kept as
/// the file recorded it: its header and every property with its value, in
/// file order (written as they are when the component is written), so that
/// opening and saving such a component loses nothing. The properties are
/// kept compactly, as the bytes a binary form holds for them, whichever form
/// they were read from: a span of one buffer that all the stand-ins of a form
/// share (for a binary form that the reader may keep, the form itself).
/// Only its name and its children are taken into the component tree; a
/// recorded name that is no identifier or that a sibling already has leaves
/// it unnamed there (it is written back under the recorded name all the
/// same).
class VCL_API TUnknownComponent : public TComponent {
 public:
  VCL_CLASS_REFERENCE();

  TUnknownComponent(TComponent* owner, const form::ComponentHeader& header);

  /// The class name the file recorded.
  const std::string& RecordedClassName() const { return FClassName; }
  form::ComponentHeader RecordedHeader() const;

  /// The reader sets where the properties are: bytes [begin, end) of
  /// form, laid out as in a binary form.
  void SetRecorded(std::shared_ptr<const std::string> form, std::size_t begin, std::size_t end);
  /// The recorded properties' bytes, laid out as in a binary form.
  std::string_view RecordedBytes() const;

  /// One recorded property, as an inspector shows it: its name and its
  /// value, or for a list or collection how many values (a list in it
  /// counting as one) or items it holds. Its name and value are the
  /// reader's, valid during the visit only: a long value is not copied.
  struct RecordedProperty {
    enum class Shape : std::uint8_t { scalar, list, collection };
    std::string_view name;
    Shape shape = Shape::scalar;
    const form::Value& value;  ///< scalar; an empty value for a list or collection
    std::size_t count = 0;     ///< list: its values; collection: its items
  };
  /// The recorded properties in file order (those inside collection items
  /// belong to their property's value), made from the recorded bytes, one
  /// at a time: visit is called with each.
  void ForEachRecordedProperty(const std::function<void(const RecordedProperty&)>& visit) const;
  /// The same, for properties laid out as in a binary form (those of a
  /// component a run holds, see TRecordedSubtrees::Run::RecordedChild).
  static void ForEachRecordedProperty(std::string_view properties,
                                      const std::function<void(const RecordedProperty&)>& visit);
  /// The integer recorded for a property of that name (case-insensitive),
  /// when there is one.
  std::optional<std::int64_t> RecordedInteger(std::string_view name) const;

 private:
  std::string FClassName;
  std::string FRecordedName;
  std::uint8_t FFlags = 0;
  form::ValueType FChildPositionType = form::ValueType::vaNull;  ///< vaNull: none
  std::int64_t FChildPosition = 0;
  std::shared_ptr<const std::string> FForm;
  std::size_t FBegin = 0;
  std::size_t FEnd = 0;
};

/// component as a stand-in, or nullptr for a component of a known class:
/// what a dynamic_cast to TUnknownComponent gives, found by the component's
/// class reference (a walk of its short class chain) instead of the C++
/// run-time type information, which the readers and writers ask of every
/// component.
inline const TUnknownComponent* AsStandIn(const TComponent* component) {
  return component != nullptr && component->InheritsFrom(&TUnknownComponent::ClassInfo)
             ? static_cast<const TUnknownComponent*>(component)
             : nullptr;
}
inline TUnknownComponent* AsStandIn(TComponent* component) {
  return const_cast<TUnknownComponent*>(AsStandIn(static_cast<const TComponent*>(component)));
}

/// Stand-ins that a read kept as bytes, outside the component tree: each
/// stand-in below the root that holds no component of a known class at any
/// depth, with all it owns, as the bytes a binary form holds for them (see
/// ReadDesignerForm). Siblings kept so one after the
/// other are one run, which has its place among its owner's children in file
/// order. They cost no component each until they are made into stand-ins
/// (Expand, FindOrExpand), and a writer given them (WriteComponent) writes
/// each run in its place, as read. The tree holds only components: its
/// owners' Components() lists never meet a run.
///
/// The runs and the places of the children beside them are known by the
/// components' addresses: the tree's components stay alive (one taken out
/// of its owner is kept, not freed) for as long as this is used with it.
class VCL_API TRecordedSubtrees {
 public:
  /// One run: components of one owner kept as bytes, one after the other.
  class VCL_API Run {
   public:
    /// Bytes [Begin(), End()) of Form(), laid out as in a binary form.
    std::string_view Bytes() const { return std::string_view(*FForm).substr(FBegin, FEnd - FBegin); }
    /// The whole buffer the bytes are in, shared by every run and stand-in
    /// of one read: runs later in a tree are later in it.
    std::string_view Form() const { return *FForm; }
    std::size_t Begin() const { return FBegin; }
    std::size_t End() const { return FEnd; }

    /// One component the bytes hold: its depth (1 for one of the owner's
    /// children), its header as recorded, where its bytes begin in Bytes(),
    /// and where in them its recorded name and its properties (laid out as
    /// in a binary form) are.
    struct RecordedChild {
      int depth = 0;
      const form::ComponentHeader& header;
      std::size_t begin = 0;
      std::string_view name;
      std::string_view properties;
    };
    /// Calls visit with each component the bytes hold, at any depth, in file
    /// order (each before its own children), without making it into a
    /// component: the bytes of its properties are skipped.
    void ForEachRecorded(const std::function<void(const RecordedChild&)>& visit) const;

   private:
    friend class TRecordedSubtrees;
    friend struct TRecordedSubtreesAccess;
    Run(const std::string* form, std::size_t begin, std::size_t end) : FForm(form), FBegin(begin), FEnd(end) {}
    const std::string* FForm;
    std::size_t FBegin;
    std::size_t FEnd;
  };

  TRecordedSubtrees() = default;
  TRecordedSubtrees(TRecordedSubtrees&&) noexcept = default;
  TRecordedSubtrees& operator=(TRecordedSubtrees&&) noexcept = default;
  TRecordedSubtrees(const TRecordedSubtrees&) = delete;
  TRecordedSubtrees& operator=(const TRecordedSubtrees&) = delete;
  ~TRecordedSubtrees();

  /// Whether any run is kept.
  bool Empty() const;
  /// owner's runs, in file order; none for an owner without.
  const std::vector<Run>& Runs(const TComponent& owner) const;
  /// Calls visit with each owner that has runs, and each of its runs.
  void ForEachRun(const std::function<void(const TComponent& owner, const Run& run)>& visit) const;
  /// Calls visit with each of owner's children and each of its runs, in
  /// file order (a child added after the read, as a dropped one, after
  /// every run): a child as (child, nullptr), a run as (nullptr, run).
  /// visit changes neither owner's children nor its runs.
  void ForEachChild(const TComponent& owner, const std::function<void(TComponent*, const Run*)>& visit) const;

  /// Makes every component that owner's runs hold as its children into a
  /// stand-in owned by owner, in its place among owner's children (file
  /// order), each keeping what it owns as a run of its own; owner's runs go.
  /// The tree changes, the form does not: it is written the same.
  void Expand(TComponent& owner);
  /// Makes the one child of owner whose bytes begin at offset begin of
  /// Runs(owner)[run].Bytes() into a stand-in, in its place between what
  /// stays bytes before and after it (the run keeps those before; a new run
  /// after it those after). It is named as its file records it where that
  /// is an identifier that no sibling before it has. Returns the stand-in.
  TUnknownComponent& Expand(TComponent& owner, std::size_t run, std::size_t begin);
  /// The component owner owns of that name (case-insensitive): one of its
  /// components, or the one of its runs' children that has that name, made
  /// into a stand-in for this. nullptr when none has.
  TComponent* FindOrExpand(TComponent& owner, std::string_view name);

 private:
  friend struct TRecordedSubtreesAccess;
  /// Where component (the child of an owner with runs) is in the bytes: it
  /// comes before the runs that begin after it. None for one added later.
  std::optional<std::size_t> PlaceOf(const TComponent& component) const;
  /// Moves owner's children from index first on, just made from one run, to
  /// their place among owner's children (by PlaceOf).
  void PutInPlace(TComponent& owner, int first);

  std::shared_ptr<const std::string> FForm;  // the buffer the runs' bytes are in
  std::unordered_map<const TComponent*, std::vector<Run>> FRuns;
  std::unordered_map<const TComponent*, std::size_t> FPlaces;
};

/// What the reader does with a class that is not registered.
enum class TUnknownClassPolicy : std::uint8_t {
  Refuse,            ///< "Class TFoo not found"
  RootAsContainer,   ///< the root becomes a TUnknownComponent; others are refused
  EveryAsContainer,  ///< every unknown component becomes a TUnknownComponent
};

/// Reads a form file in either form (recognized by its content) into a new
/// component tree: only registered classes are instantiated (see the policy),
/// each through its virtual constructor; each recorded property (published,
/// or defined by the class's DefineProperties) is assigned through its write
/// access in file order; a nested component is owned by the component it is
/// nested in. Loaded is called on every component once the whole tree is
/// read. A stand-in (TUnknownComponent) keeps every property it records.
///
/// Raises form::EReadError saying where (byte or line): "Class TFoo not
/// found", "Property Foo does not exist", "Error reading Root.Child.Prop:
/// <the setter's message>", or for what a stand-in's bytes cannot hold, as a
/// text form may record it, "Property name of 256 bytes is too long for a
/// binary form (at most 255)". A failed read frees everything it made. The
/// reads below raise the same errors for the same form.
VCL_API std::unique_ptr<TComponent> ReadComponentForm(
    std::string_view data, TUnknownClassPolicy unknown_classes = TUnknownClassPolicy::Refuse);
/// The same, for a form the tree may keep: the stand-ins of a binary form
/// refer to its bytes instead of copying them.
VCL_API std::unique_ptr<TComponent> ReadComponentForm(
    std::shared_ptr<const std::string> data, TUnknownClassPolicy unknown_classes = TUnknownClassPolicy::Refuse);

/// A form as the designer reads it: the tree, and beside it the subtrees
/// kept as bytes.
struct VCL_API TDesignerForm {
  std::unique_ptr<TComponent> Root;
  TRecordedSubtrees Subtrees;
};
/// Reads a form as the designer does: every class not registered becomes a
/// stand-in, but a stand-in below the root that holds no component of a
/// known class at any depth is kept as bytes, with all it owns, in Subtrees
/// (a tree of stand-ins then costs a few bytes for each run of siblings, not
/// a component for each stand-in; the stand-ins of a binary form refer to
/// its bytes). When layout is given, the read tells it, as it goes, of each
/// component's beginning (begin_component), the end of its properties
/// (end_properties) and its end (end_component), and of each property of a
/// component of a known class (property, then scalar): what a reader of the
/// file's layout needs, from the one read.
VCL_API TDesignerForm ReadDesignerForm(std::shared_ptr<const std::string> data, form::FormHandler* layout = nullptr);

/// Reads the components of registered classes of a form, in memory bounded
/// by the largest of them: every class not registered is a stand-in that
/// keeps nothing, made only where a known component comes inside it. Each
/// component of a registered class that only stand-ins own (directly and
/// further up; one a known component owns goes with it, so that all come in
/// file order) is, once it and all it owns are read, given Loaded (it and
/// what it owns) and visited, then freed; its owners are alive meanwhile
/// (its ComponentPath holds). The names of what is not kept stay taken among
/// their siblings, so that names and errors are as in the whole tree. A
/// root of a registered class is visited at the end. values, when given, is
/// told as layout is by ReadDesignerForm.
VCL_API void ScanKnownComponents(std::string_view data, const std::function<void(TComponent&)>& visit,
                                 form::FormHandler* values = nullptr);

enum class TFormFormat : std::uint8_t { Binary, Text };

/// Writes a component tree: for each component its published properties in
/// declaration order (those not stored, those at their declared default and
/// unassigned references left out; integers in the smallest integer type,
/// Booleans as False and True, other enumerations as identifiers, strings as
/// string or long string beyond 255 characters, floats as extended), then its
/// defined properties that have data (Left and Top of every component), then
/// its owned components in order. A stand-in is written as it was read, and
/// so are the runs of subtrees, each in its place among its owner's children.
VCL_API void WriteComponent(const TComponent& root, form::FormHandler& out,
                            const TRecordedSubtrees* subtrees = nullptr);
VCL_API std::string WriteComponentForm(const TComponent& root, TFormFormat format,
                                       form::LineEnding line_ending = form::LineEnding::crlf,
                                       const TRecordedSubtrees* subtrees = nullptr);
/// The same, into out as it is made (a stand-in's bytes in a binary form as
/// they are): never held whole. The caller flushes out.
VCL_API void WriteComponentForm(const TComponent& root, TFormFormat format, form::LineEnding line_ending, ByteSink& out,
                                const TRecordedSubtrees* subtrees = nullptr);

/// The path of a component: the names from the root down, joined with ".".
VCL_API std::string ComponentPath(const TComponent& component);

}  // namespace vcl
