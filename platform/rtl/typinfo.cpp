#include "platform/rtl/typinfo.hpp"

#include <algorithm>

#include "platform/rtl/sysutils.hpp"
#include "platform/rtl/system.hpp"

namespace vcl {

const TTypeInfo TypeInfo_Integer{TTypeKind::tkInteger, "Integer"};
const TTypeInfo TypeInfo_Double{TTypeKind::tkFloat, "Double"};
const TTypeInfo TypeInfo_TDateTime{TTypeKind::tkFloat, "TDateTime"};
const TTypeInfo TypeInfo_TDate{TTypeKind::tkFloat, "TDate"};
const TTypeInfo TypeInfo_String{TTypeKind::tkLString, "string"};
const TTypeInfo TypeInfo_TComponentName{TTypeKind::tkLString, "TComponentName"};

bool TClassInfo::InheritsFrom(TClass ancestor) const noexcept {
  for (TClass cls = this; cls != nullptr; cls = cls->Parent) {
    if (cls == ancestor) return true;
  }
  return false;
}

std::vector<const TPropInfo*> GetPropList(TClass cls) {
  std::vector<TClass> chain;
  for (TClass c = cls; c != nullptr; c = c->Parent) chain.push_back(c);
  std::vector<const TPropInfo*> result;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (std::size_t i = 0; i < (*it)->PublishedCount; ++i) result.push_back(&(*it)->Published[i]);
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

std::int32_t GetOrdProp(const TObject& instance, const TPropInfo& prop) {
  check_kind(prop, TTypeKind::tkInteger);
  return std::get<std::int32_t>(prop.GetProc(instance));
}

void SetOrdProp(TObject& instance, const TPropInfo& prop, std::int32_t value) {
  check_kind(prop, TTypeKind::tkInteger);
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
  prop.SetProc(instance, TPropValue(value));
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
