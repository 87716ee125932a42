// What the package runtime's tests share: where the modules are, the trace
// of the test packages' units, and checks that nothing of a package is left.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/packages/packages.hpp"
#include "platform/packages/units.hpp"

#if defined(_WIN32)
// After the platform's headers, whose names some of its macros would take.
#include <windows.h>
#undef RegisterClass
#else
#include <dlfcn.h>
#endif

namespace package_test {

#ifdef MIROVALE_MODULE
inline std::string mirovale() { return MIROVALE_MODULE; }
#endif
inline std::string fixture(const std::string& file) { return std::string(PACKAGE_FIXTURES_DIR) + "/" + file; }
inline std::string package(const std::string& name) { return fixture(name + ".dpl"); }

// The events the test packages report ("init RequiredA", "fini RequiredA"),
// in order; defined in package_refusal_test.cpp.
std::vector<std::string>& trace();
// The static set-up and tear-down of the test modules ("attach Required",
// "detach Required"): code of the module that ran.
std::vector<std::string>& module_code();

// Whether any code of the module of that package name ran.
inline bool ran_code_of(const std::string& name) {
  const auto& events = module_code();
  return std::find(events.begin(), events.end(), "attach " + name) != events.end();
}

// Whether the system's loader holds the file.
inline bool attached(const std::string& file) {
#if defined(_WIN32)
  return GetModuleHandleA(file.c_str()) != nullptr;
#else
  void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
#endif
}

#if !defined(_WIN32)
// The process's open files and mappings.
inline std::size_t open_files() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}
inline std::vector<std::string> mappings() {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> lines;
  for (std::string line; std::getline(maps, line);) lines.push_back(line);
  return lines;
}
inline bool mapped(const std::string& file_name) {
  for (const std::string& line : mappings()) {
    if (line.find(file_name) != std::string::npos) return true;
  }
  return false;
}

#endif

// The usage counts of all platform units.
inline std::vector<int> platform_usage() {
  std::vector<int> counts;
  for (const std::string_view unit : vcl::PlatformUnitNames()) counts.push_back(*vcl::UnitUsageCount(unit));
  return counts;
}

#if !defined(_WIN32)
// Sets the locale variables for its lifetime (LC_ALL, which wins over the
// others), restoring them afterwards.
class LocaleScope {
 public:
  explicit LocaleScope(const char* locale) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("LC_ALL", locale, 1);
  }
  ~LocaleScope() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

#endif

// A loaded package, unloaded at the end of the scope.
class LoadedPackage {
 public:
  explicit LoadedPackage(const std::string& file, vcl::TPackageContext context = vcl::TPackageContext::Designer)
      : module_(vcl::LoadPackage(file, context)) {}
  ~LoadedPackage() {
    if (module_ != 0) vcl::UnloadPackage(module_);
  }
  LoadedPackage(const LoadedPackage&) = delete;
  LoadedPackage& operator=(const LoadedPackage&) = delete;

  vcl::HMODULE get() const { return module_; }
  void unload() {
    vcl::UnloadPackage(module_);
    module_ = 0;
  }

 private:
  vcl::HMODULE module_;
};

}  // namespace package_test
