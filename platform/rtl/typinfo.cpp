#include "platform/rtl/typinfo.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "platform/rtl/internal/text_encoding.hpp"
#include "platform/rtl/system.hpp"
#include "platform/rtl/sysutils.hpp"

namespace vcl {

const TTypeInfoOf<std::int32_t> TypeInfo_Integer{{TTypeKind::tkInteger, "Integer"}};
namespace {
constexpr std::string_view boolean_names[] = {"False", "True"};
}  // namespace
const TTypeInfoOf<bool> TypeInfo_Boolean{
    {TTypeKind::tkEnumeration, "Boolean", nullptr, boolean_names, std::size(boolean_names)}};
const TTypeInfoOf<double> TypeInfo_Double{{TTypeKind::tkFloat, "Double"}};
const TTypeInfoOf<double> TypeInfo_TDateTime{{TTypeKind::tkFloat, "TDateTime"}};
const TTypeInfoOf<double> TypeInfo_TDate{{TTypeKind::tkFloat, "TDate"}};
const TTypeInfoOf<std::string> TypeInfo_String{{TTypeKind::tkLString, "string"}};
const TTypeInfoOf<std::string> TypeInfo_TComponentName{{TTypeKind::tkLString, "TComponentName"}};

bool TClassInfo::InheritsFrom(TClass ancestor) const noexcept {
  for (TClass cls = this; cls != nullptr; cls = cls->Parent) {
    if (cls == ancestor) return true;
  }
  return false;
}

namespace detail {

struct ClassProperties {
  // Inherited ones first, each class's in declaration order.
  std::vector<const TPropInfo*> list;
  // The same, the most derived class's first, by the key of each name: the
  // first whose key and name match is the one a lookup finds.
  struct Named {
    TextKey key;
    const TPropInfo* prop;
  };
  std::vector<Named> by_name;
  // Every list made, kept for as long as the program runs (a class of an
  // unloaded package leaves its list here): a list is never freed while
  // some thread may still be reading it.
  const ClassProperties* next_made = nullptr;
};

}  // namespace detail

namespace {

// The lists made so far, the last first.
std::atomic<const detail::ClassProperties*> made_lists{nullptr};

// Makes the class's list, on its first use.
[[gnu::noinline]] const detail::ClassProperties& make_class_properties(TClass cls) {
  auto built = std::make_unique<detail::ClassProperties>();
  std::vector<TClass> chain;
  for (TClass c = cls; c != nullptr; c = c->Parent) chain.push_back(c);
  for (TClass c : chain) {
    for (std::size_t i = 0; i < c->PublishedCount; ++i) {
      built->by_name.push_back({detail::text_key(c->Published[i].Name), &c->Published[i]});
    }
  }
  std::reverse(chain.begin(), chain.end());  // TObject's first
  for (TClass c : chain) {
    for (std::size_t i = 0; i < c->PublishedCount; ++i) built->list.push_back(&c->Published[i]);
  }
  // Published unless another thread published its own first, which is
  // then the one every thread uses.
  const detail::ClassProperties* expected = nullptr;
  if (!cls->Properties.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
    return *expected;
  }
  detail::ClassProperties* published = built.release();
  published->next_made = made_lists.load(std::memory_order_relaxed);
  while (!made_lists.compare_exchange_weak(published->next_made, published, std::memory_order_release,
                                           std::memory_order_relaxed)) {
  }
  return *published;
}

inline const detail::ClassProperties& class_properties(TClass cls) {
  if (const detail::ClassProperties* made = cls->Properties.load(std::memory_order_acquire)) return *made;
  return make_class_properties(cls);
}

}  // namespace

const std::vector<const TPropInfo*>& GetPropList(TClass cls) {
  static const std::vector<const TPropInfo*> none;
  if (cls == nullptr) return none;
  return class_properties(cls).list;
}

const TPropInfo* GetPropInfo(TClass cls, std::string_view name) {
  if (cls == nullptr) return nullptr;
  const detail::TextKey key = detail::text_key(name);
  for (const detail::ClassProperties::Named& named : class_properties(cls).by_name) {
    if (named.key == key && detail::same_beyond_key(named.prop->Name, name)) {
      return named.prop;
    }
  }
  return nullptr;
}

namespace {

void check_kind(const TPropInfo& prop, TTypeKind kind) {
  if (prop.PropType->Kind != kind) {
    throw EPropertyConvertError("Invalid property type: " + std::string(prop.PropType->Name));
  }
}

}  // namespace

bool IsStoredProp(const TObject& instance, const TPropInfo& prop) {
  return prop.Stored && (prop.StoredProc == nullptr || prop.StoredProc(instance));
}

std::string_view GetEnumName(const TTypeInfo& type, std::int32_t ordinal) {
  if (type.Kind != TTypeKind::tkEnumeration || ordinal < 0 || static_cast<std::size_t>(ordinal) >= type.EnumCount) {
    return {};
  }
  return type.EnumNames[ordinal];
}

std::int32_t GetEnumValue(const TTypeInfo& type, std::string_view name) {
  if (type.Kind != TTypeKind::tkEnumeration) return -1;
  for (std::size_t i = 0; i < type.EnumCount; ++i) {
    if (SameText(type.EnumNames[i], name)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

namespace {

void check_ordinal(const TPropInfo& prop) {
  if (prop.PropType->Kind != TTypeKind::tkInteger && prop.PropType->Kind != TTypeKind::tkEnumeration) {
    throw EPropertyConvertError("Invalid property type: " + std::string(prop.PropType->Name));
  }
}

}  // namespace

std::int32_t GetOrdProp(const TObject& instance, const TPropInfo& prop) {
  check_ordinal(prop);
  return std::get<std::int32_t>(prop.GetProc(instance));
}

void SetOrdProp(TObject& instance, const TPropInfo& prop, std::int32_t value) {
  check_ordinal(prop);
  if (prop.PropType->Kind == TTypeKind::tkEnumeration && GetEnumName(*prop.PropType, value).empty()) {
    throw EPropertyConvertError("Invalid property value: " + std::to_string(value) + " for a property of type " +
                                std::string(prop.PropType->Name));
  }
  prop.SetProc(instance, TPropValue(value));
}

double GetFloatProp(const TObject& instance, const TPropInfo& prop) {
  check_kind(prop, TTypeKind::tkFloat);
  return std::get<double>(prop.GetProc(instance));
}

void SetFloatProp(TObject& instance, const TPropInfo& prop, double value) {
  check_kind(prop, TTypeKind::tkFloat);
  prop.SetProc(instance, TPropValue(value));
}

std::string GetStrProp(const TObject& instance, const TPropInfo& prop) {
  check_kind(prop, TTypeKind::tkLString);
  return std::get<std::string>(prop.GetProc(instance));
}

void SetStrProp(TObject& instance, const TPropInfo& prop, const std::string& value) {
  check_kind(prop, TTypeKind::tkLString);
  if (prop.SetStrProc != nullptr) {
    prop.SetStrProc(instance, value);
  } else {
    prop.SetProc(instance, TPropValue(value));
  }
}

TObject* GetObjectProp(const TObject& instance, const TPropInfo& prop) {
  check_kind(prop, TTypeKind::tkClass);
  return std::get<TObject*>(prop.GetProc(instance));
}

void SetObjectProp(TObject& instance, const TPropInfo& prop, TObject* value) {
  check_kind(prop, TTypeKind::tkClass);
  if (value != nullptr && !value->InheritsFrom(prop.PropType->ClassType)) {
    throw EPropertyConvertError("Invalid property value: " + std::string(value->ClassName()) + " is not a " +
                                std::string(prop.PropType->Name));
  }
  prop.SetProc(instance, TPropValue(value));
}

}  // namespace vcl
