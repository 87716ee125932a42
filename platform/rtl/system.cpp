#include "platform/rtl/system.hpp"

namespace vcl {

const TClassInfo TObject::ClassInfo{"TObject", nullptr, {TTypeKind::tkClass, "TObject", &TObject::ClassInfo},
                                    nullptr,   0,       &ConstructObject<TObject>};

TObject::~TObject() = default;

TClass TObject::ClassType() const { return &ClassInfo; }

std::string Copy(std::string_view text, long long index, long long count) {
  if (index < 1) index = 1;
  const auto size = static_cast<long long>(text.size());
  if (index > size || count <= 0) return {};
  const long long available = size - index + 1;
  if (count > available) count = available;
  return std::string(text.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

}  // namespace vcl
