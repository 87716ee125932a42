/// @file
/// Type information: class references and published properties.
///
/// A class declares its class reference once, next to its definition, as a
/// static TClassInfo member; the class reference lists the class's own
/// published properties in declaration order. The form reader, the form writer
/// and the designer's inspector all work from that one declaration.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/rtl/vcl_api.hpp"

namespace vcl {

class TObject;
class TComponent;
struct TClassInfo;

namespace detail {
// A class's whole list of published properties and its index by name,
// built on the first use of either (see typinfo.cpp).
struct ClassProperties;
}  // namespace detail

/// A class reference: the run-time description of a class.
using TClass = const TClassInfo*;

enum class TTypeKind : std::uint8_t {
  tkInteger,      ///< signed 32-bit integer
  tkEnumeration,  ///< an ordinal with a name per value (Boolean among them), held as its ordinal
  tkFloat,        ///< 64-bit floating point (TDate among them)
  tkLString,      ///< the platform's string
  tkClass,        ///< a reference to an object
};

struct VCL_API TTypeInfo {
  TTypeKind Kind;
  std::string_view Name;
  TClass ClassType = nullptr;  ///< tkClass only: the class the reference points to
  /// tkEnumeration only: the names of the values, ordinal 0 first.
  const std::string_view* EnumNames = nullptr;
  std::size_t EnumCount = 0;
};

/// Type information that also tells the compiler the C++ type a property of
/// this type holds (std::int32_t, bool, double or std::string), so that
/// Published refuses a property whose field or methods hold another.
template <class V>
struct TTypeInfoOf : TTypeInfo {};

/// The platform's standard types.
extern VCL_API const TTypeInfoOf<std::int32_t> TypeInfo_Integer;
extern VCL_API const TTypeInfoOf<bool> TypeInfo_Boolean;  ///< False, True
extern VCL_API const TTypeInfoOf<double> TypeInfo_Double;
extern VCL_API const TTypeInfoOf<double> TypeInfo_TDateTime;
extern VCL_API const TTypeInfoOf<double> TypeInfo_TDate;
extern VCL_API const TTypeInfoOf<std::string> TypeInfo_String;
extern VCL_API const TTypeInfoOf<std::string> TypeInfo_TComponentName;

/// The value of a property, one alternative per type kind: tkInteger and
/// tkEnumeration hold std::int32_t (an enumeration its ordinal), tkFloat
/// double, tkLString std::string, tkClass TObject*.
using TPropValue = std::variant<std::int32_t, double, std::string, TObject*>;

struct VCL_API TPropInfo {
  std::string_view Name;
  const TTypeInfo* PropType;
  TPropValue (*GetProc)(const TObject& instance);
  void (*SetProc)(TObject& instance, const TPropValue& value);
  bool Stored = true;
  /// The declared default of an ordinal property: the writer leaves the
  /// property out while it holds this value.
  std::optional<std::int32_t> Default = std::nullopt;
  /// When set, whether the instance stores the property now (the platform's
  /// "stored" method); consulted only when Stored is true.
  bool (*StoredProc)(const TObject& instance) = nullptr;
  /// tkLString: the setter given the string itself, as SetStrProp gives it,
  /// so that a long string is not copied into a TPropValue on its way; null:
  /// SetStrProp goes through SetProc.
  void (*SetStrProc)(TObject& instance, const std::string& value) = nullptr;
};

struct VCL_API TClassInfo {
  std::string_view ClassName;
  TClass Parent;               ///< nullptr for TObject
  TTypeInfo TypeInfo;          ///< tkClass, named after the class
  const TPropInfo* Published;  ///< the class's own published properties,
  std::size_t PublishedCount;  ///< in declaration order
  /// The virtual constructor; nullptr for a class that cannot be instantiated.
  /// Components take their owner; other classes ignore it.
  TObject* (*Construct)(TComponent* owner);
  /// Every published property of the class with its inherited ones, made
  /// once, on first use, by GetPropList or GetPropInfo (by whichever thread
  /// comes first; another that races it keeps the one published first).
  mutable std::atomic<const detail::ClassProperties*> Properties{nullptr};

  bool InheritsFrom(TClass ancestor) const noexcept;
};

/// Every published property of a class, inherited ones first, each in its
/// declaration order (none for nullptr). The list is the class's own, made
/// once and kept for as long as the program runs: readers and writers on
/// several threads share it, none allocates.
VCL_API const std::vector<const TPropInfo*>& GetPropList(TClass cls);

/// The published property of that name (case-insensitive ASCII), or
/// nullptr; of two of one name, the most derived class's. Looked up in the
/// class's index of names, made with its list.
VCL_API const TPropInfo* GetPropInfo(TClass cls, std::string_view name);

/// Whether the writer stores prop of instance: Stored and, where the property
/// has one, its stored method.
VCL_API bool IsStoredProp(const TObject& instance, const TPropInfo& prop);

/// The name of an enumeration's ordinal (empty when out of range), and the
/// ordinal of a name (case-insensitive; -1 when none).
VCL_API std::string_view GetEnumName(const TTypeInfo& type, std::int32_t ordinal);
VCL_API std::int32_t GetEnumValue(const TTypeInfo& type, std::string_view name);

/// Typed access through type information. Each checks the property's kind and
/// raises EPropertyConvertError on a mismatch.
/// Ordinal access takes integers and enumerations; an enumeration refuses an
/// ordinal it has no name for.
VCL_API std::int32_t GetOrdProp(const TObject& instance, const TPropInfo& prop);
VCL_API void SetOrdProp(TObject& instance, const TPropInfo& prop, std::int32_t value);
VCL_API double GetFloatProp(const TObject& instance, const TPropInfo& prop);
VCL_API void SetFloatProp(TObject& instance, const TPropInfo& prop, double value);
VCL_API std::string GetStrProp(const TObject& instance, const TPropInfo& prop);
VCL_API void SetStrProp(TObject& instance, const TPropInfo& prop, const std::string& value);
VCL_API TObject* GetObjectProp(const TObject& instance, const TPropInfo& prop);
VCL_API void SetObjectProp(TObject& instance, const TPropInfo& prop, TObject* value);

namespace detail {

template <class T>
struct MemberPointerTraits;
// class_type: the class; value_type: what the field, the getter's result or
// the setter's argument holds.
template <class C, class M>
struct MemberPointerTraits<M C::*> {
  using class_type = C;
  using member_type = M;
  using value_type = M;
};
template <class C, class R>
struct MemberPointerTraits<R (C::*)() const> {
  using class_type = C;
  using value_type = std::remove_cvref_t<R>;
};
template <class C, class R, class A>
struct MemberPointerTraits<R (C::*)(A)> {
  using class_type = C;
  using argument_type = std::remove_cvref_t<A>;
  using value_type = std::remove_cvref_t<A>;
};

template <auto Access>
using PropertyValueType = typename MemberPointerTraits<decltype(Access)>::value_type;

// A property typed by typed information: its field or methods hold V.
template <auto Read, auto Write, class V>
constexpr void check_property_type() {
  static_assert(std::is_same_v<PropertyValueType<Read>, V>,
                "Published: the type information does not match the type the property's field or getter holds");
  static_assert(std::is_same_v<PropertyValueType<Write>, V>,
                "Published: the type information does not match the type the property's field or setter takes");
}

// A property typed by a class's type information: its field or methods hold
// a pointer to an object.
template <auto Read, auto Write>
constexpr void check_class_property() {
  using R = PropertyValueType<Read>;
  static_assert(std::is_pointer_v<R> && std::is_base_of_v<TObject, std::remove_pointer_t<R>>,
                "Published: the type information does not match: untyped type information (a class's) needs an "
                "object pointer; give the other types' TTypeInfoOf");
  static_assert(std::is_same_v<PropertyValueType<Write>, R>,
                "Published: the type information does not match: the setter takes another type than the getter gives");
}

// A string is given to the setter as the value holds it, not copied: a setter that
// takes a long string by reference gets it without a copy of its own.
template <class M>
decltype(auto) value_as(const TPropValue& value) {
  if constexpr (std::is_pointer_v<M>) {
    return dynamic_cast<M>(std::get<TObject*>(value));
  } else if constexpr (std::is_same_v<M, bool>) {
    return std::get<std::int32_t>(value) != 0;
  } else {
    return std::get<M>(value);
  }
}

template <class V>
TPropValue to_prop_value(const V& value) {
  if constexpr (std::is_pointer_v<V>) {
    return TPropValue(static_cast<TObject*>(value));
  } else if constexpr (std::is_same_v<V, bool>) {
    return TPropValue(static_cast<std::int32_t>(value ? 1 : 0));
  } else {
    static_assert(std::is_same_v<V, std::int32_t> || std::is_same_v<V, double> || std::is_same_v<V, std::string>,
                  "unsupported published property type");
    return TPropValue(value);
  }
}

template <auto Read>
TPropValue read_property(const TObject& instance) {
  using C = typename MemberPointerTraits<decltype(Read)>::class_type;
  const C& object = static_cast<const C&>(instance);
  if constexpr (std::is_member_object_pointer_v<decltype(Read)>) {
    return to_prop_value(object.*Read);
  } else {
    return to_prop_value((object.*Read)());
  }
}

template <auto Write>
void write_property(TObject& instance, const TPropValue& value) {
  using C = typename MemberPointerTraits<decltype(Write)>::class_type;
  C& object = static_cast<C&>(instance);
  if constexpr (std::is_member_object_pointer_v<decltype(Write)>) {
    using M = typename MemberPointerTraits<decltype(Write)>::member_type;
    object.*Write = value_as<M>(value);
  } else {
    using A = typename MemberPointerTraits<decltype(Write)>::argument_type;
    (object.*Write)(value_as<A>(value));
  }
}

// The setter of a string property, given the string itself.
template <auto Write>
void write_string_property(TObject& instance, const std::string& value) {
  using C = typename MemberPointerTraits<decltype(Write)>::class_type;
  C& object = static_cast<C&>(instance);
  if constexpr (std::is_member_object_pointer_v<decltype(Write)>) {
    object.*Write = value;
  } else {
    (object.*Write)(value);
  }
}

// What a property of values of type V gives for SetStrProc.
using StringSetter = void (*)(TObject& instance, const std::string& value);
template <auto Write, class V>
constexpr StringSetter string_setter() {
  if constexpr (std::is_same_v<V, std::string>) {
    return &write_string_property<Write>;
  } else {
    return nullptr;
  }
}

template <auto IsStored>
bool stored_property(const TObject& instance) {
  using C = typename MemberPointerTraits<decltype(IsStored)>::class_type;
  return (static_cast<const C&>(instance).*IsStored)();
}

}  // namespace detail

/// Declares one published property. Read is a field or a getter; Write is a
/// field or a setter taking the value. The type information names the type as
/// the platform knows it (TDate and Double are both 64-bit floats); it must
/// match what the field or methods hold, or the declaration does not compile:
/// a TTypeInfoOf<V> for V, a class's TypeInfo for a pointer to an object.
template <auto Read, auto Write, class V>
constexpr TPropInfo Published(std::string_view name, const TTypeInfoOf<V>& type, bool stored = true,
                              std::optional<std::int32_t> default_value = std::nullopt) {
  detail::check_property_type<Read, Write, V>();
  return TPropInfo{name,          &type,   &detail::read_property<Read>,     &detail::write_property<Write>, stored,
                   default_value, nullptr, detail::string_setter<Write, V>()};
}
template <auto Read, auto Write>
constexpr TPropInfo Published(std::string_view name, const TTypeInfo& class_type, bool stored = true,
                              std::optional<std::int32_t> default_value = std::nullopt) {
  detail::check_class_property<Read, Write>();
  return TPropInfo{name,   &class_type,  &detail::read_property<Read>, &detail::write_property<Write>,
                   stored, default_value};
}

/// A published property stored while IsStored (a const method returning
/// bool) says so.
template <auto Read, auto Write, auto IsStored, class V>
constexpr TPropInfo PublishedStoredWhen(std::string_view name, const TTypeInfoOf<V>& type) {
  detail::check_property_type<Read, Write, V>();
  return TPropInfo{name, &type,        &detail::read_property<Read>,       &detail::write_property<Write>,
                   true, std::nullopt, &detail::stored_property<IsStored>, detail::string_setter<Write, V>()};
}

namespace detail {
// A class's own published property table, or none.
struct PublishedTable {
  const TPropInfo* properties = nullptr;
  std::size_t count = 0;
};
constexpr PublishedTable published_table() { return {}; }
template <std::size_t N>
constexpr PublishedTable published_table(const TPropInfo (&properties)[N]) {
  return {properties, N};
}
}  // namespace detail

/// In a class's declaration, where it is public: its class reference and the
/// ClassType that gives it, defined by VCL_DEFINE_CLASS_REFERENCE.
#define VCL_CLASS_REFERENCE()               \
  static const ::vcl::TClassInfo ClassInfo; \
  ::vcl::TClass ClassType() const override

/// Defines the class reference of Class (declared with VCL_CLASS_REFERENCE),
/// named after the class, and its ClassType. Parent: the class it derives
/// from; Construct: its virtual constructor (&ConstructComponent<Class>,
/// &ConstructObject<Class>, or nullptr for a class made otherwise); then,
/// when the class publishes properties, its table of them:
///
///     VCL_DEFINE_CLASS_REFERENCE(TKestrane, vcl::TComponent, &vcl::ConstructComponent<TKestrane>,
///                                PublishedProperties);
#define VCL_DEFINE_CLASS_REFERENCE(Class, Parent, Construct, ...) \
  VCL_DEFINE_NAMED_CLASS_REFERENCE(Class, #Class, Parent, Construct, __VA_ARGS__)

/// The same for a class whose platform name is not its C++ name.
#define VCL_DEFINE_NAMED_CLASS_REFERENCE(Class, Name, Parent, Construct, ...)                      \
  const ::vcl::TClassInfo Class::ClassInfo{Name,                                                   \
                                           &Parent::ClassInfo,                                     \
                                           {::vcl::TTypeKind::tkClass, Name, &Class::ClassInfo},   \
                                           ::vcl::detail::published_table(__VA_ARGS__).properties, \
                                           ::vcl::detail::published_table(__VA_ARGS__).count,      \
                                           Construct};                                             \
  ::vcl::TClass Class::ClassType() const { return &ClassInfo; }

/// Virtual constructors for TClassInfo::Construct.
template <class T>
TObject* ConstructComponent(TComponent* owner) {
  return new T(owner);
}
template <class T>
TObject* ConstructObject(TComponent*) {
  return new T();
}

}  // namespace vcl
