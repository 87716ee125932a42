#include "platform/rtl/typinfo.hpp"

#include <algorithm>
#include <iterator>
#include <string>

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

std::vector<const TPropInfo*> GetPropList(TClass cls) {
  std::vector<TClass> chain;
  for (TClass c = cls; c != nullptr; c = c->Parent) chain.push_back(c);
  std::reverse(chain.begin(), chain.end());  // TObject's first
  std::vector<const TPropInfo*> result;
  for (TClass c : chain) {
    for (std::size_t i = 0; i < c->PublishedCount; ++i) result.push_back(&c->Published[i]);
  }
  return result;
}

namespace {

void check_kind(const TPropInfo& prop, TTypeKind kind) {
  if (prop.PropType->Kind != kind) {
    throw EPropertyConvertError("Invalid property type: " + std::string(prop.PropType->Name));
  }
}

}  // namespace

const TPropInfo* GetPropInfo(TClass cls, std::string_view name) {
  // The most derived declaration of a name wins.
  for (TClass c = cls; c != nullptr; c = c->Parent) {
    for (std::size_t i = 0; i < c->PublishedCount; ++i) {
      if (SameText(c->Published[i].Name, name)) return &c->Published[i];
    }
  }
  return nullptr;
}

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
