// Random orders of loads, unloads, registrations and look-ups over the test
// packages (among them the chain Chained -> Requirer -> Required), each step
// checked against a small model of what must be loaded and registered.
// Seeded and repeatable: a failure names its seed and step; PACKAGE_MODEL_SEED
// and PACKAGE_MODEL_STEPS run one seed of one's choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/classes/dsgnintf.hpp"
// After the platform's headers (on Win32 it includes the system's).
#include "package_test_support.hpp"

namespace {

using package_test::attached;
using package_test::package;

// The packages and what each requires (vcl30, which the host links, aside).
const std::map<std::string, std::vector<std::string>> requirements = {
    {"Required", {}}, {"Requirer", {"Required"}}, {"Chained", {"Requirer"}}, {"DesignOnly", {}}};

// What must hold: the host's loads of each package, and the registration
// group that each package's Register filled and the host has not freed.
struct Model {
  std::map<std::string, int> host_loads;
  std::map<std::string, vcl::TRegistrationGroup> groups;

  // The packages that must be loaded: those the host holds and all they
  // require, directly or not.
  std::set<std::string> loaded() const {
    std::set<std::string> result;
    std::vector<std::string> pending;
    for (const auto& [name, loads] : host_loads) {
      if (loads > 0) pending.push_back(name);
    }
    while (!pending.empty()) {
      const std::string name = pending.back();
      pending.pop_back();
      if (!result.insert(name).second) continue;
      for (const std::string& required : requirements.at(name)) pending.push_back(required);
    }
    return result;
  }
  std::vector<std::string> required_by(const std::string& name) const {
    std::vector<std::string> holders;
    for (const std::string& other : loaded()) {
      const auto& r = requirements.at(other);
      if (std::find(r.begin(), r.end(), name) != r.end()) holders.push_back(other);
    }
    return holders;
  }
};

vcl::HMODULE handle_of(const std::string& name) {
  for (const vcl::TPackageDescription& d : vcl::LoadedPackages()) {
    if (d.PackageName == name) return d.Instance;
  }
  return 0;
}

class PackageModelRun {
 public:
  explicit PackageModelRun(unsigned seed) : random_(seed) {
    for (const auto& entry : requirements) names_.push_back(entry.first);
  }

  // Runs until `steps` are done or a check fails; returns the failing step.
  std::optional<int> run(int steps) {
    for (int step = 0; step < steps; ++step) {
      this_step(step);
      check();
      if (testing::Test::HasFailure()) return step;
    }
    return std::nullopt;
  }

  // Gives back what the run holds.
  void finish() {
    for (const auto& [name, group] : expected_.groups) vcl::FreeRegistrationGroup(group);
    expected_.groups.clear();
    for (auto& [name, loads] : expected_.host_loads) {
      for (; loads > 0; --loads) vcl::UnloadPackage(handle_of(name));
    }
  }

 private:
  const std::string& any_package() {
    return names_[std::uniform_int_distribution<std::size_t>(0, names_.size() - 1)(random_)];
  }

  // The host's duty before it unloads: it frees the groups of the packages
  // that the unload takes away.
  void free_groups_not_in(const std::set<std::string>& staying) {
    for (auto it = expected_.groups.begin(); it != expected_.groups.end();) {
      if (staying.count(it->first) == 0) {
        vcl::FreeRegistrationGroup(it->second);
        it = expected_.groups.erase(it);
      } else {
        ++it;
      }
    }
  }

  void this_step(int step) {
    const std::string& name = any_package();
    const std::set<std::string> loaded = expected_.loaded();
    switch (std::uniform_int_distribution<int>(0, 5)(random_)) {
      case 0:
      case 1:  // load (which loads what it requires, or counts their loads)
        vcl::LoadPackage(package(name));
        ++expected_.host_loads[name];
        break;
      case 2: {                              // unload: given back when the host holds a load, else refused
        if (loaded.count(name) == 0) break;  // no handle to name it by
        if (expected_.host_loads[name] == 0) {
          try {
            vcl::UnloadPackage(handle_of(name));
            ADD_FAILURE() << "unloaded " << name << ", which the host holds no load of";
          } catch (const vcl::EPackageError& e) {
            EXPECT_EQ(e.Reason(), vcl::EPackageError::TReason::NotLoaded);
          }
          break;
        }
        Model after = expected_;
        --after.host_loads[name];
        free_groups_not_in(after.loaded());
        vcl::UnloadPackage(handle_of(name));
        --expected_.host_loads[name];
        break;
      }
      case 3: {  // the package's Register, inside a group of its own
        if (loaded.count(name) == 0 || expected_.groups.count(name) != 0) break;
        const vcl::TRegistrationGroup group = next_group_++;
        {
          const vcl::TRegistrationScope scope(group);
          vcl::GetProcAddressAs<void (*)()>(handle_of(name), "Register")();
        }
        expected_.groups[name] = group;
        break;
      }
      case 4: {  // free a group
        if (expected_.groups.count(name) == 0) break;
        vcl::FreeRegistrationGroup(expected_.groups[name]);
        expected_.groups.erase(name);
        break;
      }
      case 5:  // a load in the wrong context changes nothing
        try {
          vcl::LoadPackage(package("RunOnly"));
          ADD_FAILURE() << "loaded RunOnly in the designer";
        } catch (const vcl::EPackageError& e) {
          EXPECT_EQ(e.Reason(), vcl::EPackageError::TReason::RunOnly);
        }
        break;
    }
    (void)step;
  }

  void check() {
    const std::set<std::string> loaded = expected_.loaded();
    for (const std::string& name : names_) {
      SCOPED_TRACE(name);
      const bool must_be_loaded = loaded.count(name) != 0;
      EXPECT_EQ(attached(package(name)), must_be_loaded);
      const vcl::HMODULE module = handle_of(name);
      EXPECT_EQ(module != 0, must_be_loaded);
      if (module != 0) {
        const vcl::TPackageDescription d = vcl::DescribePackage(module);
        EXPECT_EQ(d.HostLoadCount, expected_.host_loads[name]);
        std::vector<std::string> holders = d.RequiredBy;
        std::sort(holders.begin(), holders.end());
        EXPECT_EQ(holders, expected_.required_by(name));
        EXPECT_EQ(d.LoadCount, d.HostLoadCount + static_cast<int>(holders.size()));
      }
      const bool registered = expected_.groups.count(name) != 0;
      EXPECT_EQ(vcl::GetClass("T" + name + "Part") != nullptr, registered);
      const vcl::TClass thing = vcl::FindPaletteClass("T" + name + "Thing");
      EXPECT_EQ(thing != nullptr, registered);
      if (thing != nullptr) {
        EXPECT_EQ(vcl::GetPaletteClassGroup(thing), expected_.groups[name]);
      }
    }
    EXPECT_FALSE(attached(package("RunOnly")));
  }

  std::mt19937 random_;
  std::vector<std::string> names_;
  Model expected_;
  vcl::TRegistrationGroup next_group_ = 100;
};

int environment_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

TEST(PackageModel, RandomStepsAgreeWithTheModel) {
  std::vector<unsigned> seeds = {1, 2, 3};
  if (const int seed = environment_number("PACKAGE_MODEL_SEED", -1); seed >= 0) seeds = {static_cast<unsigned>(seed)};
  const int steps = environment_number("PACKAGE_MODEL_STEPS", 1000);
  for (const unsigned seed : seeds) {
    PackageModelRun run(seed);
    const std::optional<int> failed = run.run(steps);
    if (failed) {
      ADD_FAILURE() << "seed " << seed << " failed at step " << *failed << " (PACKAGE_MODEL_SEED=" << seed
                    << " PACKAGE_MODEL_STEPS=" << (*failed + 1) << " runs it again)";
      return;  // what the run holds may be in any state
    }
    run.finish();
    for (const auto& entry : requirements) EXPECT_FALSE(attached(package(entry.first))) << entry.first;
  }
}

}  // namespace
