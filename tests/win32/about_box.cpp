// about_box: shows the About editor's box through vcl::Application->MessageBox
// (on Windows the system's MessageBoxA, which waits for a press), prints the
// button it returned and exits 0 if that was OK.
#include <cstdio>

#include "designer/about_editor.hpp"
#include "platform/classes/forms.hpp"
#include "platform/packages/units.hpp"

int main() {
  const vcl::TPlatformUnitsGuard units;
  const int pressed =
      vcl::Application->MessageBox(kestrane::ComposeAboutText(), kestrane::AboutCaption, kestrane::AboutStyle);
  std::printf("%d\n", pressed);
  return pressed == vcl::IDOK ? 0 : 1;
}
