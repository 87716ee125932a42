// The package information has one layout on both sides of the build: what
// the generator (cmake/vcl_package.py) writes for a description with every
// field is what the runtime reads, field by field, and what its own writer
// makes of the same information, byte for byte (so the name hashes agree).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/packages/package_info.hpp"

namespace {

std::vector<std::uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackageInfoLayout, TheGeneratorAndTheRuntimeAgreeOnEveryField) {
  const std::vector<std::uint8_t> generated = slurp(GENERATED_EVERY_FIELD);
  ASSERT_FALSE(generated.empty());
  vcl::TPackageInfo expected;
  expected.Flags = vcl::pfNeverBuild | vcl::pfDesignOnly | vcl::pfRunOnly | vcl::pfIgnoreDupUnits |
                   vcl::pfPackageModule | vcl::pfLibModule;
  expected.Requires = {"vcl30", "lower_case.dotted", "Z9", "Long" + std::string(251, 'g')};
  expected.Contains = {{"Plain", 0},
                       {"Main", vcl::ufMainUnit},
                       {"Pkg", vcl::ufPackageUnit},
                       {"Weak", vcl::ufWeakUnit},
                       {"OrgWeak", vcl::ufOrgWeakUnit},
                       {"Implicit", vcl::ufImplicitUnit},
                       {"all_of_them.x", vcl::ufMainUnit | vcl::ufPackageUnit | vcl::ufWeakUnit | vcl::ufOrgWeakUnit |
                                             vcl::ufImplicitUnit}};
  ASSERT_EQ(expected.Requires.back().size(), 255u);
  EXPECT_EQ(vcl::ParsePackageInfo(generated, "generated PACKAGEINFO"), expected);
  EXPECT_EQ(vcl::BuildPackageInfo(expected), generated);
}

}  // namespace
