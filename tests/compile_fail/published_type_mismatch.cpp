// Must not compile: the type information says Double, the field and the
// setter hold an Integer. The test that builds this file expects the
// compiler to refuse it with Published's message.
#include <cstdint>

#include "platform/classes/classes.hpp"

class TMismatched : public vcl::TComponent {
 public:
  using vcl::TComponent::TComponent;
  std::int32_t FKey = 0;
  void SetKey(std::int32_t value) { FKey = value; }
};

const vcl::TPropInfo mismatched_key =
    vcl::Published<&TMismatched::FKey, &TMismatched::SetKey>("Key", vcl::TypeInfo_Double);
