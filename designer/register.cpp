/*
 * Passes the designer class data by address; no component or editor is constructed here.
 */
#include "designer/register.hpp"

#include "component/kestrane.hpp"
#include "designer/about_editor.hpp"

namespace kestrane {

void Register() {
  vcl::RegisterPropertyEditor(&TAbout::ClassInfo.TypeInfo, nullptr, "", &TAboutEditor::ClassInfo);
  vcl::RegisterComponents("Varnel", {&TKestrane::ClassInfo});
}

}  // namespace kestrane
