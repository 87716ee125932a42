// The platform units: their order, their usage counts, the running of unit
// tables, and the state of units that are not initialized.
#include "platform/packages/units.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/classes/classes.hpp"
#include "platform/classes/dsgnintf.hpp"
#include "platform/classes/forms.hpp"

namespace {

// Lists the counts in the order of the unit names. UnitUsageCount gives an empty optional for a
// name it does not know, so it is dereferenced only for names taken from the platform's own list.
std::vector<int> usage() {
  std::vector<int> counts;
  for (const std::string_view unit : vcl::PlatformUnitNames()) counts.push_back(*vcl::UnitUsageCount(unit));
  return counts;
}

TEST(PlatformUnits, TheHostHoldsOneUsageOfEachFromTheStart) {
  const auto names = vcl::PlatformUnitNames();
  ASSERT_EQ(names.size(), 24u);
  EXPECT_EQ(names.front(), "System");
  EXPECT_EQ(names.back(), "DsgnIntf");
  EXPECT_EQ(usage(), std::vector<int>(24, 1));
  EXPECT_NE(vcl::Application, nullptr);
  // The lookup ignores case: the unit is listed as Classes.
  EXPECT_EQ(vcl::UnitUsageCount("classes"), 1);
  EXPECT_EQ(vcl::UnitUsageCount("SysInit"), std::nullopt);  // in every module of its own, not in vcl30
  {
    // The guard takes a second usage of each unit and gives it back at the end of the block, which
    // is why the count is 1 again after it.
    const vcl::TPlatformUnitsGuard guard;
    EXPECT_EQ(usage(), std::vector<int>(24, 2));
  }
  EXPECT_EQ(usage(), std::vector<int>(24, 1));
}

TEST(PlatformUnits, AUnitThatDependsOnAnotherComesAfterIt) {
  const auto names = vcl::PlatformUnitNames();
  const auto position = [&](std::string_view unit) {
    return std::find(names.begin(), names.end(), unit) - names.begin();
  };
  // Only the order within each pair is tested, so other units may stand between the two.
  const std::pair<const char*, const char*> orders[] = {
      {"System", "SysUtils"},  {"SysUtils", "Classes"},  {"TypInfo", "Classes"},
      {"Classes", "Graphics"}, {"Graphics", "Controls"}, {"Controls", "Forms"},
      {"Forms", "Dialogs"},    {"Registry", "DsgnIntf"}, {"Forms", "DsgnIntf"}};
  for (const auto& [first, then] : orders) EXPECT_LT(position(first), position(then)) << first << " " << then;
}

TEST(PlatformUnits, StateGoesWithTheLastUsageAndComesBackFresh) {
  // Registered so that the lookup at the end can show that the class list was emptied and not
  // merely hidden.
  vcl::RegisterClass(&vcl::TComponent::ClassInfo);
  vcl::FinalizePlatformUnits();  // the host's own usage
  EXPECT_EQ(usage(), std::vector<int>(24, 0));
  EXPECT_EQ(vcl::Application, nullptr);
  EXPECT_THROW(vcl::GetClass("TComponent"), vcl::EUnitNotInitialized);
  EXPECT_THROW(vcl::GetPalette(), vcl::EUnitNotInitialized);
  try {
    vcl::RegisterClass(&vcl::TComponent::ClassInfo);
  } catch (const vcl::EUnitNotInitialized& e) {
    EXPECT_NE(std::string(e.what()).find("Unit Classes is not initialized"), std::string::npos) << e.what();
  }
  vcl::FinalizePlatformUnits();  // one too many changes nothing
  EXPECT_EQ(usage(), std::vector<int>(24, 0));
  // Takes the host's usage again. Without it the later tests in this process would find the units
  // not initialized.
  vcl::InitializePlatformUnits();
  EXPECT_EQ(usage(), std::vector<int>(24, 1));
  EXPECT_NE(vcl::Application, nullptr);
  // A null result means the unit runs but does not know the class; before the new initialization
  // the same call threw.
  EXPECT_EQ(vcl::GetClass("TComponent"), nullptr);
  EXPECT_TRUE(vcl::GetPalette().empty());
}

// A unit table of three units that log, the second failing when told to.
std::vector<std::string> events;
// Shared with the unit functions below, so each test that runs the table sets this flag and clears
// the events first.
bool second_fails = false;
void init1() { events.push_back("init 1"); }
void fini1() { events.push_back("fini 1"); }
void init2() {
  // Throws before logging, so a failed initialization leaves no entry, while fini2 logs first and
  // so shows that it was run.
  if (second_fails) throw std::runtime_error("unit 2 fails");
  events.push_back("init 2");
}
void fini2() {
  events.push_back("fini 2");
  if (second_fails) throw std::runtime_error("unit 2 fails to finish");
}
void init3() { events.push_back("init 3"); }
void fini3() { events.push_back("fini 3"); }
// The entry with two null pointers is a unit with nothing to run. It is skipped but still counts
// towards the 4 in the table.
const vcl::TPackageUnitEntry entries[] = {{&init1, &fini1}, {&init2, &fini2}, {nullptr, nullptr}, {&init3, &fini3}};
const vcl::TPackageInfoTable table{4, entries};

using Strings = std::vector<std::string>;

TEST(UnitTable, InitializesFirstToLastAndFinalizesLastToFirst) {
  events.clear();
  second_fails = false;
  vcl::InitializeUnitTable(table);
  vcl::FinalizeUnitTable(table);
  EXPECT_EQ(events, (Strings{"init 1", "init 2", "init 3", "fini 3", "fini 2", "fini 1"}));
}

TEST(UnitTable, AFailingInitializationFinalizesTheUnitsBeforeItAgain) {
  events.clear();
  second_fails = true;
  EXPECT_THROW(vcl::InitializeUnitTable(table), std::runtime_error);
  // Unit 2 is not finalized because it never finished its initialization, and unit 3 is not
  // started at all.
  EXPECT_EQ(events, (Strings{"init 1", "fini 1"}));
}

TEST(UnitTable, AFailingFinalizationDoesNotStopTheOthers) {
  events.clear();
  second_fails = true;
  try {
    // The exception comes out only after the remaining units were finalized, so "fini 1" is in the
    // log although unit 2 failed before it.
    vcl::FinalizeUnitTable(table);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unit 2 fails to finish");
  }
  EXPECT_EQ(events, (Strings{"fini 3", "fini 2", "fini 1"}));
}

TEST(UnitTable, RefusesATableWithANegativeCountOrNoEntries) {
  EXPECT_THROW(vcl::InitializeUnitTable({-1, entries}), vcl::Exception);
  EXPECT_THROW(vcl::FinalizeUnitTable({2, nullptr}), vcl::Exception);
  // A null pointer is accepted when the count is 0, since there is no entry to read.
  EXPECT_NO_THROW(vcl::InitializeUnitTable({0, nullptr}));
}

// Enter returns true only when the count goes from 0 to 1, and Leave only when it goes from 1 to
// 0. A Leave at 0 is ignored and does not make the count negative, otherwise the Enter after it
// would not be the first.
TEST(TUnitUsage, DoesTheWorkAtTheFirstEntryAndTheLastLeave) {
  vcl::TUnitUsage usage_count;
  EXPECT_FALSE(usage_count.Leave());  // nothing to give back
  EXPECT_TRUE(usage_count.Enter());
  EXPECT_FALSE(usage_count.Enter());
  EXPECT_FALSE(usage_count.Leave());
  EXPECT_TRUE(usage_count.Leave());
  EXPECT_EQ(usage_count.Count(), 0);
}

}  // namespace
