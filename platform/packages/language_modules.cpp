#include "platform/packages/language_modules.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/packages/internal/elf_sections.hpp"
#include "platform/rtl/internal/text_encoding.hpp"

#if defined(_WIN32)
#include "platform/packages/internal/module_system.hpp"

#include <windows.h>
#endif

namespace vcl {

namespace {

struct KnownLanguage {
  std::string_view language, country, abbreviation;
};

// The first entry of each language is its default country.
constexpr KnownLanguage known_languages[] = {
    {"ar", "SA", "ARA"}, {"bg", "BG", "BGR"}, {"ca", "ES", "CAT"}, {"cs", "CZ", "CSY"}, {"da", "DK", "DAN"},
    {"de", "DE", "DEU"}, {"de", "CH", "DES"}, {"de", "AT", "DEA"}, {"de", "LU", "DEL"}, {"de", "LI", "DEC"},
    {"el", "GR", "ELL"}, {"en", "US", "ENU"}, {"en", "GB", "ENG"}, {"en", "AU", "ENA"}, {"en", "CA", "ENC"},
    {"en", "NZ", "ENZ"}, {"en", "IE", "ENI"}, {"en", "ZA", "ENS"}, {"es", "ES", "ESN"}, {"es", "MX", "ESM"},
    {"et", "EE", "ETI"}, {"eu", "ES", "EUQ"}, {"fi", "FI", "FIN"}, {"fr", "FR", "FRA"}, {"fr", "BE", "FRB"},
    {"fr", "CA", "FRC"}, {"fr", "CH", "FRS"}, {"fr", "LU", "FRL"}, {"he", "IL", "HEB"}, {"hr", "HR", "HRV"},
    {"hu", "HU", "HUN"}, {"is", "IS", "ISL"}, {"it", "IT", "ITA"}, {"it", "CH", "ITS"}, {"ja", "JP", "JPN"},
    {"ko", "KR", "KOR"}, {"lt", "LT", "LTH"}, {"lv", "LV", "LVI"}, {"nb", "NO", "NOR"}, {"nl", "NL", "NLD"},
    {"nl", "BE", "NLB"}, {"nn", "NO", "NON"}, {"pl", "PL", "PLK"}, {"pt", "BR", "PTB"}, {"pt", "PT", "PTG"},
    {"ro", "RO", "ROM"}, {"ru", "RU", "RUS"}, {"sk", "SK", "SKY"}, {"sl", "SI", "SLV"}, {"sv", "SE", "SVE"},
    {"tr", "TR", "TRK"}, {"uk", "UA", "UKR"}, {"zh", "CN", "CHS"}, {"zh", "TW", "CHT"}, {"zh", "HK", "ZHH"},
    {"zh", "SG", "ZHI"},
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return detail::ascii_upper(c); }
char lower(char c) { return detail::ascii_lower(c); }

}  // namespace

std::string UserInterfaceLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string LanguageAbbreviation(std::string_view locale) {
  const std::size_t language_end = locale.find_first_of("_.@");
  const std::string_view language = locale.substr(0, language_end);
  if (language.size() < 2 || language.size() > 3) return {};
  for (const char c : language) {
    if (!is_letter(c)) return {};
  }
  std::string_view country;
  if (language_end != std::string_view::npos && locale[language_end] == '_') {
    country = locale.substr(language_end + 1);
    country = country.substr(0, country.find_first_of(".@"));
    if (country.empty() || !is_letter(country[0])) country = {};
  }
  const std::string lang{lower(language[0]), lower(language[1])};
  const std::string ctry = country.size() == 2 ? std::string{upper(country[0]), upper(country[1])} : std::string();
  if (language.size() == 2) {
    for (const KnownLanguage& known : known_languages) {
      if (known.language == lang && (country.empty() || known.country == ctry)) return std::string(known.abbreviation);
    }
  }
  std::string abbreviation{upper(language[0]), upper(language[1])};
  if (language.size() == 3) {
    abbreviation += upper(language[2]);
  } else {
    abbreviation += country.empty() ? upper(language[0]) : upper(country[0]);
  }
  return abbreviation;
}

std::vector<std::string> LanguageModuleCandidates(const std::string& module_file, std::string_view abbreviation) {
  if (abbreviation.empty()) return {};
  std::vector<std::string> candidates;
  for (const std::string_view extension : {abbreviation, abbreviation.substr(0, 2)}) {
    std::filesystem::path path(module_file);
    std::string dotted = ".";
    dotted += extension;  // += rather than +: GCC 12 warns falsely on the latter for i686
    path.replace_extension(dotted);
    candidates.push_back(path.string());
  }
  return candidates;
}

std::string UserInterfaceLanguageAbbreviation() {
#if defined(_WIN32)
  const char* setting = std::getenv("KESTRANE_UI_LANGUAGE");
  if (setting != nullptr && *setting != '\0') return LanguageAbbreviation(setting);
  char text[16] = {};
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  const int length = GetLocaleInfoA(locale, LOCALE_SABBREVLANGNAME, text, sizeof text);
  if (length <= 1) return {};
  std::string abbreviation(text, static_cast<std::size_t>(length - 1));
  for (char& c : abbreviation) c = upper(c);
  return abbreviation;
#else
  return LanguageAbbreviation(UserInterfaceLocale());
#endif
}

// NOLINTNEXTLINE(modernize-use-equals-default): the Win32 build frees the module here
TLanguageModule::~TLanguageModule() {
#if defined(_WIN32)
  Resources = TResourceSet();  // its entries view the image freed next
  if (SystemHandle != nullptr) FreeLibrary(static_cast<::HMODULE>(SystemHandle));
#endif
}

std::unique_ptr<TLanguageModule> LoadLanguageModule(const std::string& module_file, std::string_view abbreviation) {
  // Resource modules are small; anything larger is not one.
  constexpr std::size_t max_file_size = 64u << 20;
  for (const std::string& candidate : LanguageModuleCandidates(module_file, abbreviation)) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) continue;
#if defined(_WIN32)
    // Messages built with += (GCC 12 warns falsely on string + literal for i686).
    std::string message = candidate;
    if (std::filesystem::file_size(candidate, error) > max_file_size || error) {
      message += ": not a language resource module (too large or unreadable)";
      throw EResourceError(message);
    }
    auto module = std::make_unique<TLanguageModule>();
    module->FileName = candidate;
    module->SystemHandle = LoadLibraryExA(candidate.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module->SystemHandle == nullptr) {
      message += ": the system cannot read it as a resource module (error ";
      message += std::to_string(GetLastError());
      message += ")";
      throw EResourceError(message);
    }
    module->Resources = detail::SystemModuleResources(module->SystemHandle, candidate);
    return module;
#else
    const std::vector<std::uint8_t> image = ReadFileBytes(candidate, max_file_size);
    const auto section = FindElfSection(image, ResourceSectionName, candidate);
    if (!section) throw EResourceError(candidate + ": no " + std::string(ResourceSectionName) + " section");
    auto module = std::make_unique<TLanguageModule>();
    module->FileName = candidate;
    module->Resources = TResourceSet::ParseOwned(std::vector<std::uint8_t>(section->begin(), section->end()),
                                                 candidate + " section " + std::string(ResourceSectionName));
    return module;
#endif
  }
  return nullptr;
}

}  // namespace vcl
