/// @file
/// Components to and from form files: the component reader and writer over
/// the form-file value layer, working from each class's type information.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/classes.hpp"
#include "platform/streaming/form_text.hpp"
#include "platform/streaming/form_values.hpp"

namespace vcl {

/// A component of a class this program does not know (a stand-in), kept as
/// the file recorded it: its header and every property with its value, in
/// file order (replayed unchanged when the component is written), so that
/// opening and saving such a component loses nothing. Only its name and its
/// children are taken into the component tree; a recorded name that is no
/// identifier or that a sibling already has leaves it unnamed there (it is
/// written back under the recorded name all the same).
class TUnknownComponent : public TComponent {
 public:
  static const TClassInfo ClassInfo;
  TClass ClassType() const override;

  TUnknownComponent(TComponent* owner, form::ComponentHeader header);

  /// The class name the file recorded.
  const std::string& RecordedClassName() const { return FHeader.class_name; }
  const form::ComponentHeader& RecordedHeader() const { return FHeader; }

  /// The recorded properties, as the events that describe them.
  struct RecordedEvent {
    enum class Kind : std::uint8_t {
      property,
      scalar,
      begin_list,
      end_list,
      begin_collection,
      begin_item,
      end_item,
      end_collection
    };
    Kind kind;
    std::string name;                  ///< property
    std::optional<form::Value> value;  ///< scalar; begin_item's order
  };
  void Record(RecordedEvent event) { FRecorded.push_back(std::move(event)); }
  void ReplayProperties(form::FormHandler& out) const;

  /// One recorded property: its name and the events of its value (one
  /// scalar, or a whole list or collection).
  struct RecordedProperty {
    std::string_view name;
    std::span<const RecordedEvent> value;
  };
  /// The recorded properties in file order (those inside collection items
  /// belong to their property's value).
  std::vector<RecordedProperty> RecordedProperties() const;
  /// The integer recorded for a property of that name (case-insensitive),
  /// when there is one.
  std::optional<std::int64_t> RecordedInteger(std::string_view name) const;

 private:
  form::ComponentHeader FHeader;
  std::vector<RecordedEvent> FRecorded;
};

/// What the reader does with a class that is not registered.
enum class TUnknownClassPolicy : std::uint8_t {
  Refuse,            ///< "Class TFoo not found"
  RootAsContainer,   ///< the root becomes a TUnknownComponent; others are refused
  EveryAsContainer,  ///< every unknown component becomes a TUnknownComponent
};

struct TFormReadOptions {
  TUnknownClassPolicy unknown_classes = TUnknownClassPolicy::Refuse;
};

/// Reads a form file in either form (told apart by content) into a new
/// component tree: only registered classes are instantiated (see the policy),
/// each through its virtual constructor; each recorded property (published,
/// or defined by the class's DefineProperties) is assigned through its write
/// access in file order; a nested component is owned by
/// the component it is nested in. Loaded is called on every component once the
/// whole tree is read.
///
/// Raises form::EReadError saying where (byte or line): "Class TFoo not
/// found", "Property Foo does not exist", or "Error reading Root.Child.Prop:
/// <the setter's message>". A failed read frees everything it made.
std::unique_ptr<TComponent> ReadComponentForm(std::string_view data, const TFormReadOptions& options = {});

enum class TFormFormat : std::uint8_t { Binary, Text };

/// Writes a component tree: for each component its published properties in
/// declaration order (those not stored, those at their declared default and
/// unassigned references left out; integers in the smallest integer type,
/// Booleans as False and True, other enumerations as identifiers, strings as
/// string or long string beyond 255 characters, floats as extended), then its
/// defined properties that have data (Left and Top of every component), then
/// its owned components in order. A stand-in is written as it was read.
void WriteComponent(const TComponent& root, form::FormHandler& out);
std::string WriteComponentForm(const TComponent& root, TFormFormat format,
                               form::LineEnding line_ending = form::LineEnding::crlf);

/// The path of a component: the names from the root down, joined with ".".
std::string ComponentPath(const TComponent& component);

}  // namespace vcl
