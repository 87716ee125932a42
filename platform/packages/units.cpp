#include "platform/packages/units.hpp"

#include "platform/classes/internal/unit_state.hpp"

#include <exception>
#include <iterator>
#include <string>

namespace vcl {

void InitializeUnitTable(const TPackageInfoTable& table) {
  if (table.UnitCount < 0 || (table.UnitCount > 0 && table.UnitInfo == nullptr)) {
    throw Exception("Invalid unit table: " + IntToStr(table.UnitCount) + " units");
  }
  const auto count = static_cast<std::size_t>(table.UnitCount);
  std::size_t done = 0;
  try {
    for (; done < count; ++done) {
      if (table.UnitInfo[done].Init != nullptr) table.UnitInfo[done].Init();
    }
  } catch (...) {
    while (done > 0) {
      --done;
      try {
        if (table.UnitInfo[done].FInit != nullptr) table.UnitInfo[done].FInit();
      } catch (...) {
        // The first failure is the one reported.
      }
    }
    throw;
  }
}

void FinalizeUnitTable(const TPackageInfoTable& table) {
  if (table.UnitCount < 0 || (table.UnitCount > 0 && table.UnitInfo == nullptr)) {
    throw Exception("Invalid unit table: " + IntToStr(table.UnitCount) + " units");
  }
  std::exception_ptr first_failure;
  for (auto i = static_cast<std::size_t>(table.UnitCount); i > 0; --i) {
    try {
      if (table.UnitInfo[i - 1].FInit != nullptr) table.UnitInfo[i - 1].FInit();
    } catch (...) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

namespace {

enum class UnitIndex : std::size_t {
#define VCL_UNIT_INDEX(Name) Name,
  VCL_PLATFORM_UNITS(VCL_UNIT_INDEX)
#undef VCL_UNIT_INDEX
};

constexpr std::string_view unit_names[] = {
#define VCL_UNIT_NAME(Name) #Name,
    VCL_PLATFORM_UNITS(VCL_UNIT_NAME)
#undef VCL_UNIT_NAME
};
constexpr std::size_t unit_count = std::size(unit_names);

// The usage counts live as long as the library: they are constant
// initialized, so no unit's state depends on the order of static set-up.
constinit TUnitUsage unit_usage[unit_count];

struct UnitWork {
  void (*create)();
  void (*free)();
};

// What each unit sets up; the others only count.
constexpr UnitWork work_of(UnitIndex unit) {
  switch (unit) {
    case UnitIndex::Classes:
      return {&detail::CreateClassRegistry, &detail::FreeClassRegistry};
    case UnitIndex::Forms:
      return {&detail::CreateApplication, &detail::FreeApplication};
    case UnitIndex::DsgnIntf:
      return {&detail::CreateDesignerRegistries, &detail::FreeDesignerRegistries};
    default:
      return {nullptr, nullptr};
  }
}

void initialize_unit(UnitIndex unit) {
  TUnitUsage& usage = unit_usage[static_cast<std::size_t>(unit)];
  if (!usage.Enter()) return;
  const UnitWork work = work_of(unit);
  if (work.create == nullptr) return;
  try {
    work.create();
  } catch (...) {
    usage.Abandon();
    throw;
  }
}

void finalize_unit(UnitIndex unit) {
  if (!unit_usage[static_cast<std::size_t>(unit)].Leave()) return;
  const UnitWork work = work_of(unit);
  if (work.free != nullptr) work.free();
}

}  // namespace

#define VCL_DEFINE_UNIT_PROCS(Name)                           \
  namespace units::Name {                                     \
  void Initialization() { initialize_unit(UnitIndex::Name); } \
  void Finalization() { finalize_unit(UnitIndex::Name); }     \
  }
VCL_PLATFORM_UNITS(VCL_DEFINE_UNIT_PROCS)
#undef VCL_DEFINE_UNIT_PROCS

namespace {

constexpr TPackageUnitEntry platform_unit_entries[] = {
#define VCL_UNIT_ENTRY(Name) {&units::Name::Initialization, &units::Name::Finalization},
    VCL_PLATFORM_UNITS(VCL_UNIT_ENTRY)
#undef VCL_UNIT_ENTRY
};
static_assert(std::size(platform_unit_entries) == unit_count);

constexpr TPackageInfoTable platform_unit_table{static_cast<std::int32_t>(unit_count), platform_unit_entries};

}  // namespace

std::span<const std::string_view> PlatformUnitNames() { return unit_names; }

const TPackageInfoTable& PlatformUnitTable() { return platform_unit_table; }

std::optional<int> UnitUsageCount(std::string_view unit) {
  for (std::size_t i = 0; i < unit_count; ++i) {
    if (SameText(unit_names[i], unit)) return unit_usage[i].Count();
  }
  return std::nullopt;
}

void InitializePlatformUnits() { InitializeUnitTable(platform_unit_table); }

void FinalizePlatformUnits() { FinalizeUnitTable(platform_unit_table); }

namespace {

// The host's own usage of the platform units, from the library's start to
// its end, as a program's own unit table has it.
class HostUsage {
 public:
  HostUsage() { InitializePlatformUnits(); }
  ~HostUsage() {
    try {
      FinalizePlatformUnits();
    } catch (...) {
      // The process is ending; nothing is left to report to.
    }
  }
  HostUsage(const HostUsage&) = delete;
  HostUsage& operator=(const HostUsage&) = delete;
};

// Before the library's other static objects, and after them at the end.
__attribute__((init_priority(102))) HostUsage host_usage_instance;

}  // namespace

}  // namespace vcl
