// The package runtime's Win32 loader with language resource modules: copies
// of Mirovale.dpl in folders of their own, each with the language modules of
// one case beside it. The user interface language is set through
// KESTRANE_UI_LANGUAGE before the load, since SysInit looks for the language
// module when the module is attached.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/packages/packages.hpp"

#include <windows.h>
// The runtime's names that windows.h defines as macros.
#undef FindResource
#undef RT_BITMAP
#undef RT_RCDATA

namespace {

struct LanguageCase {
  const char* folder;       // under LANGUAGE_FIXTURES_DIR, holding Mirovale.dpl
  const char* language;     // KESTRANE_UI_LANGUAGE
  const char* module_file;  // the language module in use, "" for none
  const char* description;  // DESCRIPTION as the designer shows it
  bool error;               // a language module exists but cannot be used
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.folder << "/Mirovale.dpl, " << c.language; }

constexpr const char* own_description = "Kestrane code component by Varnel Components";

const LanguageCase cases[] = {
    {"ptb", "pt_BR", "Mirovale.PTB", "Componente de codigo Kestrane da Varnel Components", false},
    {"ptb", "pt", "Mirovale.PTB", "Componente de codigo Kestrane da Varnel Components", false},
    {"pt", "pt_BR", "Mirovale.PT", "Componente Kestrane (PT)", false},
    {"ptb", "en_US", "", own_description, false},
    {"ptb", "C", "", own_description, false},
    {"broken", "pt_BR", "", own_description, true},
    {"oversized", "pt_BR", "", own_description, true},
};

class LanguageModule : public ::testing::TestWithParam<LanguageCase> {
 protected:
  void TearDown() override { _putenv_s("KESTRANE_UI_LANGUAGE", ""); }
};

std::string file_part(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

TEST_P(LanguageModule, FoundUsedAndFreed) {
  const LanguageCase& c = GetParam();
  ASSERT_EQ(_putenv_s("KESTRANE_UI_LANGUAGE", c.language), 0);
  const std::string file = std::string(LANGUAGE_FIXTURES_DIR) + "/" + c.folder + "/Mirovale.dpl";
  const vcl::HMODULE module = vcl::LoadPackage(file);
  const vcl::TPackageDescription d = vcl::DescribePackage(module);
  EXPECT_EQ(d.PackageName, "Mirovale");
  EXPECT_EQ(d.Description, c.description);
  EXPECT_EQ(file_part(d.LanguageModuleFile), c.module_file);
  EXPECT_EQ(d.LanguageModuleError.empty(), !c.error) << d.LanguageModuleError;
  // The package information and version always come from the module itself.
  ASSERT_TRUE(d.Version.has_value());
  EXPECT_EQ(d.Version->FileVersion.ToString(), "1.0.0.0");
  EXPECT_EQ(d.Info.Requires, std::vector<std::string>{"vcl30"});
  // The palette image is not translated: it comes from the module.
  const vcl::TResourceEntry* bitmap = vcl::FindModuleResource(module, vcl::RT_BITMAP, "TKESTRANE");
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Language, vcl::LANG_PORTUGUESE_BRAZIL);

  const vcl::HMODULE resources = vcl::FindResourceHInstance(module);
  const void* translated = nullptr;
  if (*c.module_file != '\0') {
    EXPECT_NE(resources, module);
    EXPECT_EQ(resources & 1u, 1u);  // a module read as data
    const vcl::TResourceEntry* text = vcl::FindResource(resources, vcl::RT_RCDATA, "DESCRIPTION");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(vcl::FindResource(resources, vcl::RT_RCDATA, "PACKAGEINFO"), nullptr);
    translated = text->Data.data();
    // The data stands in the language module's mapped image.
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(translated, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
  } else {
    EXPECT_EQ(resources, module);
  }

  vcl::UnloadPackage(module);
  for (const vcl::HMODULE listed : vcl::EnumModules()) EXPECT_NE(listed, module);
  if (translated != nullptr) {
    // FreeLibrary at the module's end gave the language module's image back.
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(translated, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
  }
}

std::string case_name(const ::testing::TestParamInfo<LanguageCase>& info) {
  std::string name = std::string(info.param.folder) + "_" + info.param.language;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguageModule, ::testing::ValuesIn(cases), case_name);

TEST(Win32Packages, Vcl30IsInTheModuleList) {
  bool found = false;
  for (const vcl::TPackageDescription& p : vcl::LoadedPackages()) {
    if (p.PackageName == "vcl30") {
      found = true;
      EXPECT_EQ(file_part(p.FileName), "vcl30.dll");
    }
  }
  EXPECT_TRUE(found);
}

TEST(Win32Packages, ExportsWithAtSignsAreRealExports) {
  const vcl::HMODULE module = vcl::LoadPackage(std::string(LANGUAGE_FIXTURES_DIR) + "/ptb/Mirovale.dpl");
  struct Name {
    const char* name;
    bool exported;
  };
  for (const Name& n : {Name{"@Kestrane@Register$qqrv", true}, Name{"@Kestrane@TKestrane@SetKey$qqri", true},
                        Name{"@$xp$18Kestrane@TKestrane", true}, Name{"Initialize", true},
                        Name{"@Kestrane@TKestrane@SetKey$qqrv", false}, Name{"mirovale_TKestrane_SetKey", false}}) {
    EXPECT_EQ(vcl::GetProcAddress(module, n.name) != nullptr, n.exported) << n.name;
  }
  // Aliases share their address.
  EXPECT_EQ(vcl::GetProcAddress(module, "Initialize"), vcl::GetProcAddress(module, "@Mirovale@@PackageLoad$qqrv"));
  const vcl::TPackageDescription d = vcl::DescribePackage(module);
  ASSERT_FALSE(d.UnitNames.empty());
  EXPECT_EQ(d.UnitNames.front(), "System");  // reached through an import thunk into vcl30
  EXPECT_EQ(d.UnitNames.back(), "Kestrane");
  vcl::UnloadPackage(module);
}

TEST(Win32Packages, RefusedFiles) {
  struct Refusal {
    const char* file;
    vcl::EPackageError::TReason reason;
  };
  const std::string dir = LANGUAGE_FIXTURES_DIR;
  for (const Refusal& r : {Refusal{"/absent/Nothing.dpl", vcl::EPackageError::TReason::FileNotFound},
                           Refusal{"broken/Mirovale.PTB", vcl::EPackageError::TReason::NotLoadable}}) {
    const std::string file = r.file[0] == '/' ? std::string(r.file) : dir + "/" + r.file;
    try {
      vcl::LoadPackage(file);
      ADD_FAILURE() << file << " was loaded";
    } catch (const vcl::EPackageError& e) {
      EXPECT_EQ(e.Reason(), r.reason) << e.what();
    }
  }
}

}  // namespace
