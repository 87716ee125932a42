// Language resource modules: which file belongs to a module for which user
// interface language, and that the runtime reads it as data and uses it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_test_support.hpp"
#include "platform/packages/language_modules.hpp"

namespace {

using package_test::LoadedPackage;
using package_test::LocaleScope;
using package_test::package;

// An encoding after the dot or a modifier after the at sign is dropped, and letter case does not
// count. A bare language takes a default country, so pt gives PTB like pt_BR. A pair with no
// abbreviation of its own joins the language to the country's first letter: pt_AO gives PTA and
// xx_YY gives XXY. C, POSIX and names whose language part is empty, too long or holds a digit give
// an empty string.
TEST(LanguageAbbreviation, MapsLocaleNamesToThreeLetters) {
  const struct {
    const char* locale;
    const char* abbreviation;
  } cases[] = {
      {"pt_BR.UTF-8", "PTB"},
      {"pt_BR", "PTB"},
      {"pt_PT", "PTG"},
      {"pt", "PTB"},
      {"PT_br", "PTB"},
      {"en_US.UTF-8", "ENU"},
      {"en_GB", "ENG"},
      {"en", "ENU"},
      {"de_DE@euro", "DEU"},
      {"de_AT", "DEA"},
      {"fr_CA.ISO-8859-1", "FRC"},
      {"es_MX", "ESM"},
      {"zh_TW", "CHT"},
      {"pt_AO", "PTA"},
      {"xx_YY", "XXY"},
      {"xx", "XXX"},
      {"fil_PH", "FIL"},
      {"es_419", "ESN"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"", ""},
      {"1x_YY", ""},
      {"abcd_EF", ""},
      {"_BR", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::LanguageAbbreviation(c.locale), c.abbreviation) << c.locale;
}

TEST(LanguageAbbreviation, TakesTheFirstLocaleVariableThatIsSet) {
  const LocaleScope scope("");
  const struct {
    const char *all, *messages, *lang, *expected;
  } cases[] = {{"pt_BR", "de_DE", "fr_FR", "pt_BR"},
               {"", "de_DE", "fr_FR", "de_DE"},
               {nullptr, nullptr, "fr_FR", "fr_FR"},
               {nullptr, nullptr, nullptr, ""}};
  for (const auto& c : cases) {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const char* values[] = {c.all, c.messages, c.lang};
    for (int i = 0; i < 3; ++i) {
      // A null entry unsets the variable, while "" sets it to an empty string. The second row
      // depends on the difference: LC_ALL exists but is empty, so the search goes on to
      // LC_MESSAGES and finds de_DE.
      if (values[i] != nullptr) {
        setenv(names[i], values[i], 1);
      } else {
        unsetenv(names[i]);
      }
    }
    EXPECT_EQ(vcl::UserInterfaceLocale(), c.expected);
  }
}

TEST(LanguageModuleCandidates, ReplaceTheExtensionByTheAbbreviationThenItsFirstTwoLetters) {
  EXPECT_EQ(vcl::LanguageModuleCandidates("/opt/x/Mirovale.dpl", "PTB"),
            (std::vector<std::string>{"/opt/x/Mirovale.PTB", "/opt/x/Mirovale.PT"}));
  // The dot in the folder x.y must not be taken for the start of an extension. Without an
  // extension the abbreviation is simply appended.
  EXPECT_EQ(vcl::LanguageModuleCandidates("/opt/x.y/Mirovale", "ENU"),
            (std::vector<std::string>{"/opt/x.y/Mirovale.ENU", "/opt/x.y/Mirovale.EN"}));
  // A locale without a language yields no candidates at all, rather than a name that ends in a
  // bare dot.
  EXPECT_TRUE(vcl::LanguageModuleCandidates("/opt/x/Mirovale.dpl", "").empty());
}

TEST(LanguageModule, IsFoundBesideTheModuleForTheUserInterfaceLanguage) {
  const struct {
    const char* locale;
    const char* file;  // the language module in use, or "" for the module's own resources
    const char* description;
    std::uint16_t language;  // of the language module's DESCRIPTION
  } cases[] = {
      {"pt_BR.UTF-8", "Lingua.PTB", "Pacote de teste Lingua (portugu\xc3\xaas do Brasil)", 0x0416},
      {"pt_PT.UTF-8", "Lingua.PT", "Pacote de teste Lingua (portugu\xc3\xaas)", 0x0016},
      {"en_US.UTF-8", "", "Test package Lingua", 0},
      {"C", "", "Test package Lingua", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // The locale is set before the package is loaded. Being declared first, it is also destroyed
    // last, so the package is unloaded under the same locale.
    const LocaleScope scope(c.locale);
    const LoadedPackage lingua(package("Lingua"));
    const vcl::TPackageDescription d = vcl::DescribePackage(lingua.get());
    EXPECT_EQ(d.Description, c.description);
    EXPECT_TRUE(d.LanguageModuleError.empty()) << d.LanguageModuleError;
    if (*c.file != '\0') {
      // For pt_PT the candidates are Lingua.PTG and then Lingua.PT, and the second is the one in
      // use. For pt_BR the first, Lingua.PTB, already fits.
      EXPECT_EQ(d.LanguageModuleFile, package_test::fixture(c.file));
      EXPECT_NE(d.ResInstance, d.Instance);
      // Read as data: the system's loader never mapped it.
      EXPECT_FALSE(package_test::mapped(c.file));
      // Its resources are those of the language module; the package's own stay reachable.
      EXPECT_NE(vcl::FindResourceEx(d.ResInstance, vcl::RT_RCDATA, "DESCRIPTION", c.language), nullptr);
      // The language module has no PACKAGEINFO and the search does not fall back to the package,
      // so code that needs it has to ask Instance, not ResInstance.
      EXPECT_EQ(vcl::FindResource(d.ResInstance, vcl::RT_RCDATA, "PACKAGEINFO"), nullptr);
      EXPECT_NE(vcl::FindResource(d.Instance, vcl::RT_RCDATA, "PACKAGEINFO"), nullptr);
    } else {
      EXPECT_EQ(d.LanguageModuleFile, "");
      EXPECT_EQ(d.ResInstance, d.Instance);
    }
  }
}

TEST(LanguageModule, IsFreedWhenItsModuleIsUnloaded) {
  const LocaleScope scope("pt_BR");
  const std::size_t files = package_test::open_files();
  vcl::HMODULE resource_instance = 0;
  {
    const LoadedPackage lingua(package("Lingua"));
    // The handle is kept outside the block on purpose, to be tried again after the package's
    // destructor has run.
    resource_instance = vcl::FindResourceHInstance(lingua.get());
    EXPECT_NE(vcl::FindResource(resource_instance, vcl::RT_RCDATA, "DESCRIPTION"), nullptr);
  }
  // The handle names nothing any more (the sanitizer build also checks that its data was freed).
  EXPECT_EQ(vcl::FindResource(resource_instance, vcl::RT_RCDATA, "DESCRIPTION"), nullptr);
  EXPECT_EQ(package_test::open_files(), files);
}

TEST(LanguageModule, ThatCannotBeReadIsReportedAndNotUsed) {
  const LocaleScope scope("pt_BR");
  const LoadedPackage broken(package("Broken"));
  const vcl::TPackageDescription d = vcl::DescribePackage(broken.get());
  // A damaged language module does not make the load fail. The package keeps its own description,
  // and only LanguageModuleError tells that a file was found and rejected.
  EXPECT_EQ(d.Description, "Test package Broken");
  EXPECT_EQ(d.LanguageModuleFile, "");
  EXPECT_EQ(d.ResInstance, d.Instance);
  EXPECT_NE(d.LanguageModuleError.find(package_test::fixture("Broken.PTB") + ": "), std::string::npos)
      << d.LanguageModuleError;
  EXPECT_NE(d.LanguageModuleError.find("offset 0x"), std::string::npos) << d.LanguageModuleError;
}

}  // namespace
