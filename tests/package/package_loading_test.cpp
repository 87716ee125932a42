// Loading the package module Mirovale through the package runtime: what it
// declares, what it exports, and that loading and unloading leave the host
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Mirovale_exports.inc"
#include "package_test_support.hpp"
#include "platform/classes/dsgnintf.hpp"
#include "platform/classes/forms.hpp"
#include "platform/rtl/sysutils.hpp"

namespace {

using package_test::LoadedPackage;
using package_test::mirovale;

// The platform's 24 units in initialization order, then Kestrane.
const std::vector<std::string> mirovale_units = {
    "System",   "Windows", "Messages", "ShellAPI", "SysUtils", "Consts",   "TypInfo", "Classes", "Graphics",
    "CommCtrl", "Imm",     "Menus",    "Controls", "StdCtrls", "ExtCtrls", "Forms",   "Dialogs", "Buttons",
    "ComCtrls", "Clipbrd", "Printers", "IniFiles", "Registry", "DsgnIntf", "Kestrane"};

// Every name Mirovale exports.
const std::vector<std::string> mirovale_exports = {
    "@Kestrane@initialization$qqrv",
    "@Kestrane@Finalization$qqrv",
    "@Kestrane@Register$qqrv",
    "@$xc$15Kestrane@TAbout",
    "@$xp$15Kestrane@TAbout",
    "@$xc$21Kestrane@TAboutEditor",
    "@$xp$21Kestrane@TAboutEditor",
    "@$xc$18Kestrane@TKestrane",
    "@$xp$18Kestrane@TKestrane",
    "@Kestrane@TAboutEditor@Edit$qqrv",
    "@Kestrane@TAboutEditor@GetAttributes$qqrv",
    "@Kestrane@TAboutEditor@GetValue$qqrv",
    "@Kestrane@TKestrane@Create$qqrp18Classes@TComponent",
    "@Kestrane@TKestrane@CreateCode$qqrv",
    "@Kestrane@TKestrane@SetCode$qqrx17System@AnsiString",
    "@Kestrane@TKestrane@SetCodeLength$qqri",
    "@Kestrane@TKestrane@SetDate$qqrd",
    "@Kestrane@TKestrane@SetKey$qqri",
    "Initialize",
    "@Mirovale@@PackageLoad$qqrv",
    "Finalize",
    "@Mirovale@@PackageUnload$qqrv",
    "@GetPackageInfoTable",
    "@Mirovale@@GetPackageInfoTable$qqrv",
};

// Reads the value of an exported variable, not its address. The cast is unchecked, so T must be
// the variable's real type. A missing name is recorded as a failure and gives T{}, which is a null
// pointer for the pointer types used here, so callers check before they follow it.
template <class T>
T data_export(vcl::HMODULE module, const char* name) {
  const void* address = vcl::GetProcAddress(module, name);
  EXPECT_NE(address, nullptr) << name;
  return address != nullptr ? *static_cast<const T*>(address) : T{};
}

TEST(MirovalePackage, DeclaresADesignOnlyPackageThatRequiresVcl30) {
  const LoadedPackage package(mirovale());
  const vcl::TPackageDescription d = vcl::DescribePackage(package.get());
  EXPECT_EQ(d.PackageName, "Mirovale");
  EXPECT_EQ(d.FileName, mirovale());
  // The flags are spelled as numbers, not as the pf constants, so a change to a constant's value
  // cannot pass unnoticed here.
  EXPECT_EQ(d.Info.Flags, 0x40000000u | 0x2u | 0x1u);
  EXPECT_EQ(d.Info.Requires, std::vector<std::string>{"vcl30"});
  const std::vector<vcl::TPackageUnit> contains = {{"Mirovale", vcl::ufMainUnit | vcl::ufPackageUnit},
                                                   {"Kestrane", 0},
                                                   {"SysInit", vcl::ufWeakUnit | vcl::ufImplicitUnit}};
  EXPECT_EQ(d.Info.Contains, contains);
  // Contains names the package's own three units with their flags, while UnitNames also takes in
  // the platform's units, and in initialization order.
  EXPECT_EQ(d.UnitNames, mirovale_units);
  EXPECT_EQ(d.Description, "Kestrane code component by Varnel Components");
  ASSERT_TRUE(d.Version.has_value());
  EXPECT_EQ(d.Version->FileVersion.ToString(), "1.0.0.0");
  EXPECT_EQ(d.LoadCount, 1);

  // The host's platform package is listed beside it, containing the platform units.
  const std::vector<vcl::TPackageDescription> packages = vcl::LoadedPackages();
  const auto vcl30 = std::find_if(packages.begin(), packages.end(),
                                  [](const vcl::TPackageDescription& p) { return p.PackageName == "vcl30"; });
  ASSERT_NE(vcl30, packages.end());
  // The platform package belongs to the host and was not loaded through LoadPackage, so it is
  // listed with no loads.
  EXPECT_EQ(vcl30->LoadCount, 0);
  ASSERT_EQ(vcl30->Info.Contains.size(), 24u);
  EXPECT_EQ(vcl30->Info.Contains.front().Name, "System");
  // The expected list without its last entry, Kestrane, which belongs to Mirovale.
  EXPECT_EQ(vcl30->UnitNames, std::vector<std::string>(mirovale_units.begin(), mirovale_units.end() - 1));
  EXPECT_EQ(std::count_if(packages.begin(), packages.end(),
                          [](const vcl::TPackageDescription& p) { return p.PackageName == "Mirovale"; }),
            1);
}

TEST(MirovalePackage, ResolvesEveryExportedNameAndNothingElse) {
  // The names the build derived from the export table are the expected ones.
  std::vector<std::string> generated;
// The list macro applies its argument to each export in turn. Only the name is kept, so the
// symbols need not be declared here.
#define COLLECT_NAME(name, symbol) generated.push_back(name);
  VCL_MODULE_EXPORT_LIST(COLLECT_NAME)
#undef COLLECT_NAME
  EXPECT_EQ(generated, mirovale_exports);

  const LoadedPackage package(mirovale());
  std::set<const void*> addresses;
  for (const std::string& name : mirovale_exports) {
    const void* address = vcl::GetProcAddress(package.get(), name);
    EXPECT_NE(address, nullptr) << name;
    addresses.insert(address);
  }
  // The set folds equal addresses together: 24 names less three aliases leave 21. Two exports
  // bound to one symbol by mistake would make it smaller.
  EXPECT_EQ(addresses.size(), mirovale_exports.size() - 3);  // three aliases

  const struct {
    const char* name;
    const char* alias;
  } aliases[] = {{"Initialize", "@Mirovale@@PackageLoad$qqrv"},
                 {"Finalize", "@Mirovale@@PackageUnload$qqrv"},
                 {"@GetPackageInfoTable", "@Mirovale@@GetPackageInfoTable$qqrv"}};
  for (const auto& a : aliases) {
    EXPECT_EQ(vcl::GetProcAddress(package.get(), a.name), vcl::GetProcAddress(package.get(), a.alias)) << a.alias;
  }

  // The plain names are the module's own dynamic symbols too.
  void* handle = dlopen(mirovale().c_str(), RTLD_LAZY | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only when the module is already in the process, so a null here
  // means that the runtime's load did not map this path.
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(dlsym(handle, "Initialize"), vcl::GetProcAddress(package.get(), "Initialize"));
  EXPECT_EQ(dlsym(handle, "Finalize"), vcl::GetProcAddress(package.get(), "Finalize"));
  // Even with RTLD_NOLOAD, dlopen adds a reference. Without this call the module would stay mapped
  // after the package is unloaded and upset the tests that check for that.
  dlclose(handle);

  // Names it does not export: near misses, and symbols of the libraries it needs.
  for (const char* name : {"", "initialize", "@Kestrane@Register$qqri", "@Kestrane@Register", "Register", "malloc",
                           "@System@initialization$qqrv", "_ZN3vcl12RegisterClassEPKNS_10TClassInfoE"}) {
    // The match is exact in case and in the whole signature. A plain dlsym on the module's handle
    // would also search its dependencies and find malloc, which must not count as an export.
    EXPECT_EQ(vcl::GetProcAddress(package.get(), name), nullptr) << name;
  }
  EXPECT_EQ(vcl::GetProcAddress(0, "Initialize"), nullptr);
}

TEST(MirovalePackage, ExportedRegisterPutsTKestraneOnThePageVarnel) {
  const LoadedPackage package(mirovale());
  const auto reg = vcl::GetProcAddressAs<void (*)()>(package.get(), "@Kestrane@Register$qqrv");
  ASSERT_NE(reg, nullptr);
  // These exports are variables that hold class pointers, so they are read through data_export,
  // whereas Register above is called at its address.
  const vcl::TClass kestrane = data_export<vcl::TClass>(package.get(), "@$xc$18Kestrane@TKestrane");
  const vcl::TClass about_editor = data_export<vcl::TClass>(package.get(), "@$xc$21Kestrane@TAboutEditor");
  const vcl::TClass about = data_export<vcl::TClass>(package.get(), "@$xc$15Kestrane@TAbout");
  ASSERT_NE(kestrane, nullptr);
  EXPECT_EQ(kestrane->ClassName, "TKestrane");
  // Compares addresses, not contents: the exported type information has to be the very object
  // inside the class information.
  EXPECT_EQ(data_export<const vcl::TTypeInfo*>(package.get(), "@$xp$18Kestrane@TKestrane"), &kestrane->TypeInfo);
  EXPECT_EQ(data_export<const vcl::TTypeInfo*>(package.get(), "@$xp$15Kestrane@TAbout"), &about->TypeInfo);
  EXPECT_EQ(data_export<const vcl::TTypeInfo*>(package.get(), "@$xp$21Kestrane@TAboutEditor"), &about_editor->TypeInfo);

  {
    // What Register adds while the scope is open belongs to group 77. The scope closes before the
    // checks, and the registrations outlast it.
    const vcl::TRegistrationScope scope(77);
    reg();
  }
  const std::vector<vcl::TPalettePage> palette = vcl::GetPalette();
  // Stops the test when the page is missing, as the next lines index the first one.
  ASSERT_EQ(palette.size(), 1u);
  EXPECT_EQ(palette[0].Name, "Varnel");
  EXPECT_EQ(palette[0].Classes, std::vector<vcl::TClass>{kestrane});
  EXPECT_EQ(vcl::GetClass("TKestrane"), kestrane);
  // Every TAbout property gets the package's editor.
  const vcl::TPropInfo* about_property = vcl::GetPropInfo(kestrane, "About");
  ASSERT_NE(about_property, nullptr);
  EXPECT_EQ(vcl::GetEditorClass(*about_property, kestrane), about_editor);
  // Takes back the palette page and the class name together, while the package is still loaded and
  // its class pointers are still valid.
  vcl::FreeRegistrationGroup(77);
  EXPECT_TRUE(vcl::GetPalette().empty());
  EXPECT_EQ(vcl::GetClass("TKestrane"), nullptr);
}

// Stands in for the message box: it notes the caption and answers IDOK at once, so a test that
// opens a dialog never waits for a user.
class RecordingPresenter : public vcl::TMessageBoxPresenter {
 public:
  explicit RecordingPresenter(std::vector<std::string>* captions) : captions_(captions) {}
  int Show(const std::string&, const std::string& caption, std::uint32_t) override {
    captions_->push_back(caption);
    return vcl::IDOK;
  }

 private:
  // Not owned. The vector must outlive the presenter.
  std::vector<std::string>* captions_;
};

TEST(MirovalePackage, ExportedMethodsActOnTheirObjects) {
  // The host knows the package's classes only through the platform's: a
  // TKestrane is a TComponent, a TAboutEditor a TPropertyEditor, at the same
  // address.
  using TKestrane = vcl::TComponent;
  using TAboutEditor = vcl::TPropertyEditor;
  const LoadedPackage package(mirovale());
  const vcl::HMODULE m = package.get();
  // A method is exported as a plain function that takes its object as the first argument. The
  // compiler cannot check these casts against the package, so each signature has to match what the
  // package defines.
  const auto create =
      vcl::GetProcAddressAs<TKestrane* (*)(vcl::TComponent*)>(m, "@Kestrane@TKestrane@Create$qqrp18Classes@TComponent");
  const auto set_key = vcl::GetProcAddressAs<void (*)(TKestrane*, std::int32_t)>(m, "@Kestrane@TKestrane@SetKey$qqri");
  const auto set_length =
      vcl::GetProcAddressAs<void (*)(TKestrane*, std::int32_t)>(m, "@Kestrane@TKestrane@SetCodeLength$qqri");
  const auto set_date = vcl::GetProcAddressAs<void (*)(TKestrane*, vcl::TDate)>(m, "@Kestrane@TKestrane@SetDate$qqrd");
  const auto set_code = vcl::GetProcAddressAs<void (*)(TKestrane*, const std::string&)>(
      m, "@Kestrane@TKestrane@SetCode$qqrx17System@AnsiString");
  const auto create_code = vcl::GetProcAddressAs<void (*)(TKestrane*)>(m, "@Kestrane@TKestrane@CreateCode$qqrv");
  const vcl::TClass kestrane = data_export<vcl::TClass>(m, "@$xc$18Kestrane@TKestrane");
  // Follows the result without a check, so it may be used only with names that TKestrane
  // publishes.
  const auto property = [&](const char* name) -> const vcl::TPropInfo& { return *vcl::GetPropInfo(kestrane, name); };

  // Declared after the package, so it is destroyed first. The owner frees the component in its
  // destructor, and the component's code has to be still in memory then.
  vcl::TComponent owner(nullptr);
  TKestrane* component = create(&owner);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(component->ClassType(), kestrane);
  EXPECT_EQ(vcl::GetStrProp(*component, property("Code")), "1710996161");  // the defaults' code
  set_length(component, 6);
  set_date(component, vcl::EncodeDateTime(2024, 2, 29, 12, 0, 0, 0));
  set_key(component, 42);
  EXPECT_EQ(vcl::GetOrdProp(*component, property("CodeLength")), 6);
  // No call to CreateCode comes before this check: the setters alone have brought the code up to
  // date, now with six digits in place of the ten above.
  EXPECT_EQ(vcl::GetStrProp(*component, property("Code")), "816713");
  // Overwrites the code so that CreateCode has something to restore. That 816713 comes back shows
  // that it depends on length, date and key, not on the code before it.
  set_code(component, "000000");
  create_code(component);
  EXPECT_EQ(vcl::GetStrProp(*component, property("Code")), "816713");
  // The refusal raises no exception here. The key simply keeps its last value, 42.
  set_key(component, -1);  // refused
  EXPECT_EQ(vcl::GetOrdProp(*component, property("Key")), 42);

  const vcl::TClass editor_class = data_export<vcl::TClass>(m, "@$xc$21Kestrane@TAboutEditor");
  // The editor has no owner, so the pointer deletes it, and does so before the package declared
  // above is unloaded.
  std::unique_ptr<vcl::TObject> editor(editor_class->Construct(nullptr));
  // The cast works across the module boundary only if host and package share one type information
  // for TPropertyEditor. A null here would point to a second copy of it.
  auto* about_editor = dynamic_cast<TAboutEditor*>(editor.get());
  ASSERT_NE(about_editor, nullptr);
  // Ties the editor to the component's About property before its methods are called.
  about_editor->SetPropEntry(*component, property("About"));
  // The string result comes back through a pointer to a string of the caller, and the attribute
  // set below as a single byte.
  const auto get_value =
      vcl::GetProcAddressAs<void (*)(TAboutEditor*, std::string*)>(m, "@Kestrane@TAboutEditor@GetValue$qqrv");
  const auto get_attributes =
      vcl::GetProcAddressAs<std::uint8_t (*)(TAboutEditor*)>(m, "@Kestrane@TAboutEditor@GetAttributes$qqrv");
  const auto edit = vcl::GetProcAddressAs<void (*)(TAboutEditor*)>(m, "@Kestrane@TAboutEditor@Edit$qqrv");
  std::string value;
  get_value(about_editor, &value);
  EXPECT_EQ(value, "click on ...");
  // The inherited attributes with paDialog and paReadOnly.
  EXPECT_EQ(get_attributes(about_editor),
            (vcl::TPropertyAttributes{vcl::TPropertyAttribute::paMultiSelect, vcl::TPropertyAttribute::paRevertable,
                                      vcl::TPropertyAttribute::paDialog, vcl::TPropertyAttribute::paReadOnly})
                .Byte());
  std::vector<std::string> captions;
  // The presenter in use before is kept and put back after the call, so later tests do not write
  // into this test's vector.
  auto previous = vcl::Application->SetMessageBoxPresenter(std::make_unique<RecordingPresenter>(&captions));
  edit(about_editor);
  vcl::Application->SetMessageBoxPresenter(std::move(previous));
  // Comparing the whole list also shows that exactly one box was opened.
  EXPECT_EQ(captions, std::vector<std::string>{"About TKestrane"});
}

TEST(MirovalePackage, UnitsAreSharedWithTheHostWhileItIsLoaded) {
  const std::vector<int> host = package_test::platform_usage();
  // One counter for each of the 24 platform units. The host holds each once, a loaded package adds
  // one, and its unload takes that one away: 1, 2, 1.
  EXPECT_EQ(host, std::vector<int>(24, 1));  // the host's own usage
  vcl::TApplication* application = vcl::Application;
  {
    const LoadedPackage package(mirovale());
    EXPECT_EQ(package_test::platform_usage(), std::vector<int>(24, 2));
    EXPECT_EQ(vcl::Application, application);  // set up once, by the host
  }
  EXPECT_EQ(package_test::platform_usage(), host);
  EXPECT_EQ(vcl::Application, application);
}

TEST(MirovalePackage, LoadingALoadedPackageCountsLoads) {
  const vcl::HMODULE first = vcl::LoadPackage(mirovale());
  const vcl::HMODULE second = vcl::LoadPackage(mirovale());
  // Both loads give the same handle, so each unload takes back one load, whichever variable is
  // passed.
  EXPECT_EQ(first, second);
  EXPECT_EQ(vcl::DescribePackage(first).LoadCount, 2);
  // The counters would stand at 3 if the second load had initialized the units again.
  EXPECT_EQ(package_test::platform_usage(), std::vector<int>(24, 2));  // initialized once
  vcl::UnloadPackage(first);
  // The first unload only lowers the count from 2 to 1. The module leaves with the second.
  EXPECT_TRUE(package_test::attached(mirovale()));
  vcl::UnloadPackage(second);
  EXPECT_FALSE(package_test::attached(mirovale()));
  // After the last unload the old handle is refused with an exception, not ignored.
  EXPECT_THROW(vcl::UnloadPackage(first), vcl::EPackageError);
}

TEST(MirovalePackage, LoadsAndUnloadsAThousandTimesLeavingNothingBehind) {
  vcl::RegisterClass(&vcl::TComponent::ClassInfo);  // the host's own registration survives
  vcl::TApplication* application = vcl::Application;
  // These values are taken before the first load, and the state after the last unload must equal
  // them.
  const std::vector<int> usage = package_test::platform_usage();
  const std::vector<vcl::HMODULE> modules = vcl::EnumModules();
  const std::size_t files = package_test::open_files();

  // A single file or module left behind in each round would show up as a difference of a thousand
  // at the end.
  for (int i = 0; i < 1000; ++i) {
    const vcl::HMODULE package = vcl::LoadPackage(mirovale());
    {
      const vcl::TRegistrationScope scope(5);
      vcl::GetProcAddressAs<void (*)()>(package, "@Kestrane@Register$qqrv")();
    }
    // Comes before the unload, because the group's entries point to class information inside the
    // module.
    vcl::FreeRegistrationGroup(5);
    vcl::UnloadPackage(package);
  }

  EXPECT_FALSE(package_test::attached(mirovale()));
  EXPECT_EQ(vcl::EnumModules(), modules);
  EXPECT_EQ(package_test::platform_usage(), usage);
  EXPECT_EQ(vcl::Application, application);
  EXPECT_EQ(vcl::GetClass("TComponent"), &vcl::TComponent::ClassInfo);
  EXPECT_EQ(package_test::open_files(), files);
  EXPECT_FALSE(package_test::mapped("/Mirovale.dpl"));
  // Undoes the registration made at the start, so that the tests after this one do not find
  // TComponent registered.
  vcl::UnRegisterClass(&vcl::TComponent::ClassInfo);
}

}  // namespace
