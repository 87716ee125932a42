// Uses TKestrane as an application does: created in code with an owner, and
// loaded from a form file.
#include <component/kestrane.hpp>
#include <platform/classes/forms.hpp>
#include <platform/streaming/component_streaming.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
  // In code: the owner frees the component.
  vcl::TComponent owner(nullptr);
  auto* codes = new kestrane::TKestrane(&owner);
  codes->SetKey(42);
  codes->SetDate(vcl::EncodeDate(2024, 2, 29));
  codes->SetCodeLength(6);
  std::cout << "in code: " << codes->Code() << '\n';

  // From a form file: register the classes the form uses, then load it.
  vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
  vcl::RegisterClass(&kestrane::TKestrane::ClassInfo);
  const char* path = argc > 1 ? argv[1] : EXAMPLE_FORM;
  std::ifstream file(path, std::ios::binary);
  std::stringstream data;
  data << file.rdbuf();
  try {
    const auto root = vcl::ReadComponentForm(data.str());
    for (int i = 0; i < root->ComponentCount(); ++i) {
      if (auto* k = dynamic_cast<kestrane::TKestrane*>(root->Components(i))) {
        std::cout << vcl::ComponentPath(*k) << ": " << k->Code() << '\n';
      }
    }
  } catch (const vcl::Exception& e) {
    std::cerr << path << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
