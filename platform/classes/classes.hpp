/// @file
/// Persistent objects, components with ownership, and the class registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/name_set.hpp"
#include "platform/rtl/system.hpp"
#include "platform/rtl/sysutils.hpp"
#include "platform/rtl/vcl_api.hpp"

namespace vcl {

class VCL_API EComponentError : public Exception {
 public:
  using Exception::Exception;
};

class VCL_API EFilerError : public Exception {
 public:
  using Exception::Exception;
};

class VCL_API EClassNotFound : public Exception {
 public:
  using Exception::Exception;
};

/// Told of the properties that a class stores in form files beyond its
/// published ones (the platform's defined properties). The form reader and
/// writer and the designer's inspector each hand one to DefineProperties.
class VCL_API TFiler {
 public:
  virtual ~TFiler() = default;
  /// One defined property: prop names it and reads and writes its value
  /// (like a published property's); has_data tells the writer whether to
  /// store it.
  virtual void DefineProperty(const TPropInfo& prop, bool has_data) = 0;
};

/// A defined property of one instance, as DefineProperties declared it.
struct VCL_API TDefinedProperty {
  const TPropInfo* Prop;
  bool HasData;
};

/// An object whose published properties can be streamed and assigned.
class VCL_API TPersistent : public TObject {
 public:
  VCL_CLASS_REFERENCE();

  /// Tells filer the properties this object stores beyond its published
  /// ones, in the order they are written; the default has none. A class
  /// that overrides it calls the inherited one first.
  virtual void DefineProperties(TFiler& filer) const;

  /// Copies source's state into this object; the default asks the source to
  /// assign itself, which fails unless a class knows how.
  virtual void Assign(const TPersistent* source);

 protected:
  virtual void AssignTo(TPersistent& destination) const;
};

enum class TOperation : std::uint8_t { opInsert, opRemove };

/// A component: a named persistent object that may own other components. An
/// owner frees the components it owns when it is freed itself; a component
/// freed on its own leaves its owner's list first.
class VCL_API TComponent : public TPersistent {
 public:
  VCL_CLASS_REFERENCE();

  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const;
  /// The owned component of that name (case-insensitive), or nullptr.
  TComponent* FindComponent(std::string_view name) const;

  /// Takes ownership of component (removing it from its previous owner).
  void InsertComponent(TComponent* component);
  /// Gives up ownership of component without freeing it.
  void RemoveComponent(TComponent* component);

  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& new_name);
  std::int32_t Tag() const { return FTag; }
  void SetTag(std::int32_t value) { FTag = value; }

  /// Where the designer shows the component on its form or data module, in
  /// pixels: the defined properties Left and Top, each stored when not 0.
  std::int32_t DesignLeft() const { return FDesignLeft; }
  std::int32_t DesignTop() const { return FDesignTop; }
  void SetDesignLeft(std::int32_t value) { FDesignLeft = value; }
  void SetDesignTop(std::int32_t value) { FDesignTop = value; }

  /// Left and Top, after the inherited ones.
  void DefineProperties(TFiler& filer) const override;

  /// Called by the form reader once the whole tree has been read.
  virtual void Loaded();

 protected:
  /// Told when a component is inserted into or removed from this owner.
  virtual void Notification(TComponent* component, TOperation operation);
  /// Raises EComponentError when new_name is not a valid identifier or is
  /// already taken by another component of the same owner.
  virtual void ValidateRename(TComponent* component, const std::string& current_name,
                              const std::string& new_name) const;

 private:
  static const TPropInfo PublishedProperties[];
  static const TPropInfo DesignPositionProperties[];

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  /// An owned component stands for its name in the owner's index.
  struct OwnedNames {
    std::string_view Name(const TComponent* component) const { return component->FName; }
    void Prefetch(const TComponent* component) const { __builtin_prefetch(component->FName.data()); }
  };
  /// The named owned components by name, made once there are more than a
  /// few (below that a search of the list is as quick and costs nothing).
  std::unique_ptr<TNameSet<TComponent*, OwnedNames>> FNameIndex;
  std::string FName;
  std::int32_t FTag = 0;
  std::int32_t FDesignLeft = 0;
  std::int32_t FDesignTop = 0;
};

/// The defined properties of instance, in the order DefineProperties declares them.
VCL_API std::vector<TDefinedProperty> GetDefinedProperties(const TPersistent& instance);
/// The defined property of that name (case-insensitive), or nullptr.
VCL_API const TPropInfo* FindDefinedProperty(const TPersistent& instance, std::string_view name);

/// True when text is a valid identifier: a letter or '_' followed by letters,
/// digits or '_'. A letter is an ASCII letter or, as later IDE generations
/// write names, one beyond ASCII in UTF-8 (see
/// detail::utf8_identifier_letter_length): `ЗаказыКлиента` is one.
VCL_API bool IsValidIdent(std::string_view text) noexcept;

/// Creates a component of a component class through its virtual constructor.
/// Raises EComponentError when cls is no component class.
VCL_API TComponent* CreateComponent(TClass cls, TComponent* owner);

/// --- Registration groups ---------------------------------------------------------

/// Registrations (classes, palette entries, property editors) are tagged with
/// the registration group in force, so that a designer can take back
/// everything that one package registered (FreeRegistrationGroup, in
/// dsgnintf.hpp) before it unloads the package. Group 0 is the host's.
using TRegistrationGroup = std::uint32_t;

/// The group in force: that of the innermost TRegistrationScope, else 0.
VCL_API TRegistrationGroup CurrentRegistrationGroup();

/// Puts a group in force for its lifetime; the group before is in force
/// again when it ends, however the scope is left:
///
///   { const vcl::TRegistrationScope scope(group); register_procedure(); }
class VCL_API TRegistrationScope {
 public:
  explicit TRegistrationScope(TRegistrationGroup group);
  ~TRegistrationScope();
  TRegistrationScope(const TRegistrationScope&) = delete;
  TRegistrationScope& operator=(const TRegistrationScope&) = delete;

 private:
  TRegistrationGroup previous_;
};

/// --- The class registry ----------------------------------------------------------

/// The class registry of the form reader: only registered classes are
/// instantiated from form files. A class is registered for the group in
/// force; registering it again is harmless (in another group it then stays
/// until both groups are freed); registering another class under a
/// registered name raises EFilerError.
VCL_API void RegisterClass(TClass cls);
/// Takes the class out of the registry, whichever groups registered it.
VCL_API void UnRegisterClass(TClass cls);
/// The registered class of that name (case-insensitive), or nullptr.
VCL_API TClass GetClass(std::string_view name);
/// As GetClass, raising EClassNotFound "Class TFoo not found".
VCL_API TClass FindClass(std::string_view name);

}  // namespace vcl
