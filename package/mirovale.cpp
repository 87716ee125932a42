// Mirovale, the package module's main unit: the unit table, the package entry
// points, and the exported procedures of unit Kestrane (the component and its
// designer side, linked in from kestrane_component and kestrane_designer).
//
// The names under which each symbol is exported stand in Mirovale.exports.
#include <cstdint>
#include <string>

#include "component/kestrane.hpp"
#include "designer/about_editor.hpp"
#include "designer/register.hpp"
#include "platform/packages/packages.hpp"

using kestrane::TAboutEditor;
using kestrane::TKestrane;

namespace {
// Unit Kestrane has nothing to set up: it only counts its usage.
constinit vcl::TUnitUsage kestrane_usage;
}  // namespace

extern "C" {

// --- Unit Kestrane ---------------------------------------------------------------

void mirovale_Kestrane_initialization() { kestrane_usage.Enter(); }
void mirovale_Kestrane_finalization() { kestrane_usage.Leave(); }

void mirovale_Kestrane_Register() { kestrane::Register(); }

extern const vcl::TClass mirovale_classref_TAbout = &kestrane::TAbout::ClassInfo;
extern const vcl::TClass mirovale_classref_TAboutEditor = &TAboutEditor::ClassInfo;
extern const vcl::TClass mirovale_classref_TKestrane = &TKestrane::ClassInfo;
extern const vcl::TTypeInfo* const mirovale_typeinfo_TAbout = &kestrane::TAbout::ClassInfo.TypeInfo;
extern const vcl::TTypeInfo* const mirovale_typeinfo_TAboutEditor = &TAboutEditor::ClassInfo.TypeInfo;
extern const vcl::TTypeInfo* const mirovale_typeinfo_TKestrane = &TKestrane::ClassInfo.TypeInfo;

void mirovale_TAboutEditor_Edit(TAboutEditor* self) { self->Edit(); }
// Results that C cannot return: the attribute set as its one byte, the text
// through a pointer to the caller's string.
std::uint8_t mirovale_TAboutEditor_GetAttributes(TAboutEditor* self) { return self->GetAttributes().Byte(); }
void mirovale_TAboutEditor_GetValue(TAboutEditor* self, std::string* result) { *result = self->GetValue(); }

TKestrane* mirovale_TKestrane_Create(vcl::TComponent* owner) { return TKestrane::Create(owner); }
void mirovale_TKestrane_CreateCode(TKestrane* self) { self->CreateCode(); }
void mirovale_TKestrane_SetCode(TKestrane* self, const std::string& value) { self->SetCode(value); }
void mirovale_TKestrane_SetCodeLength(TKestrane* self, std::int32_t value) { self->SetCodeLength(value); }
void mirovale_TKestrane_SetDate(TKestrane* self, vcl::TDate value) { self->SetDate(value); }
void mirovale_TKestrane_SetKey(TKestrane* self, std::int32_t value) { self->SetKey(value); }

// --- The package -------------------------------------------------------------------

// The unit table: the platform units that Kestrane needs, in their order, then
// Kestrane.
constexpr vcl::TPackageUnitEntry mirovale_units[] = {
#define MIROVALE_PLATFORM_UNIT(Name) {&vcl::units::Name::Initialization, &vcl::units::Name::Finalization},
    VCL_PLATFORM_UNITS(MIROVALE_PLATFORM_UNIT)
#undef MIROVALE_PLATFORM_UNIT
        {&mirovale_Kestrane_initialization, &mirovale_Kestrane_finalization},
};
constexpr vcl::TPackageInfoTable mirovale_unit_table{static_cast<std::int32_t>(std::size(mirovale_units)),
                                                     mirovale_units};

const vcl::TPackageInfoTable* mirovale_GetPackageInfoTable() { return &mirovale_unit_table; }

void Initialize() { vcl::InitializeUnitTable(mirovale_unit_table); }
void Finalize() { vcl::FinalizeUnitTable(mirovale_unit_table); }

}  // extern "C"

#include "Mirovale_exports.inc"
VCL_DEFINE_MODULE_EXPORTS(VCL_MODULE_EXPORT_LIST)
