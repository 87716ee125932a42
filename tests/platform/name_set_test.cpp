#include "platform/classes/name_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Entries are indices into a list of names, plus 1.
struct Listed {
  const std::vector<std::string>* names = nullptr;
  std::string_view Name(std::uint32_t entry) const { return (*names)[entry - 1]; }
};

// The same, each slot keeping the hash's top bit in the entry's top bit.
struct Tagged {
  const std::vector<std::string>* names = nullptr;
  static constexpr std::uint32_t tag_bit = std::uint32_t{1} << 31;
  static std::uint32_t tag(std::size_t hash) { return (hash >> (sizeof(std::size_t) * 8 - 1)) != 0 ? tag_bit : 0; }
  std::string_view Name(std::uint32_t entry) const { return (*names)[(entry & ~tag_bit) - 1]; }
  static std::uint32_t Stored(std::uint32_t entry, std::size_t hash) { return (entry & ~tag_bit) | tag(hash); }
  static bool MayBe(std::uint32_t slot, std::size_t hash) { return (slot & tag_bit) == tag(hash); }
};

std::vector<std::string> numbered(const std::string& stem, std::size_t count) {
  std::vector<std::string> names(count);
  for (std::size_t i = 0; i < count; ++i) names[i] = stem + std::to_string(i);
  return names;
}

TEST(NameHash, IgnoresTheCaseOfAsciiLettersOnly) {
  EXPECT_EQ(vcl::NameHash("Kestrane_1"), vcl::NameHash("kESTRANE_1"));
  EXPECT_NE(vcl::NameHash("Kestrane1"), vcl::NameHash("Kestrane2"));
  // '@' and '[' lie beside the capitals, '`' and '{' beside the small letters.
  EXPECT_NE(vcl::NameHash("@"), vcl::NameHash("`"));
  EXPECT_NE(vcl::NameHash("["), vcl::NameHash("{"));
  EXPECT_NE(vcl::NameHash("\xC4"), vcl::NameHash("\xE4"));  // bytes above ASCII compare exactly
}

// At every length, eight bytes at a time or fewer: a name hashes as it does
// in any case of its ASCII letters, and differently once any one byte is
// another (but for its case).
TEST(NameHash, HashesEveryByteOfNamesOfEveryLength) {
  for (std::size_t size = 0; size <= 25; ++size) {
    std::string name;
    for (std::size_t i = 0; i < size; ++i) name.push_back(static_cast<char>('a' + (i * 7) % 26));
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(c - 32);
    EXPECT_EQ(vcl::NameHash(name), vcl::NameHash(upper)) << size;
    EXPECT_NE(vcl::NameHash(name), vcl::NameHash(name + "_")) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char other : {'_', '0', '\xC1', '`'}) {
        std::string changed = name;
        changed[at] = other;
        EXPECT_NE(vcl::NameHash(changed), vcl::NameHash(name)) << size << " at " << at;
      }
    }
  }
}

template <class Names>
class NameSetTest : public ::testing::Test {};
using NameKinds = ::testing::Types<Listed, Tagged>;
TYPED_TEST_SUITE(NameSetTest, NameKinds);

TYPED_TEST(NameSetTest, FindsEachNameInAnyCaseAndRefusesItTwice) {
  // Enough names for the slots to grow several times.
  const std::vector<std::string> names = numbered("Name", 1000);
  std::vector<std::string> upper(names.size());
  std::transform(names.begin(), names.end(), upper.begin(),
                 [](const std::string& name) { return vcl::UpperCase(name); });
  vcl::TNameSet<std::uint32_t, TypeParam> set(TypeParam{&names});
  for (std::uint32_t i = 0; i < names.size(); ++i) ASSERT_TRUE(set.Insert(i + 1)) << names[i];
  EXPECT_EQ(set.Count(), names.size());
  EXPECT_LE(4 * set.Count(), 3 * set.SlotCount());  // at most three slots in four taken

  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_NE(set.Find(upper[i]), 0U) << upper[i];
    EXPECT_EQ(TypeParam{&names}.Name(set.Find(upper[i])), names[i]);
  }
  EXPECT_EQ(set.Find("Name1000"), 0U);
  EXPECT_EQ(set.Find("Name"), 0U);
  EXPECT_EQ(set.Find(""), 0U);

  // The same names in capitals are there already: the set is unchanged.
  std::vector<std::string> all = names;
  all.insert(all.end(), upper.begin(), upper.end());
  vcl::TNameSet<std::uint32_t, TypeParam> mixed(TypeParam{&all});
  for (std::uint32_t i = 0; i < all.size(); ++i) EXPECT_EQ(mixed.Insert(i + 1), i < names.size()) << all[i];
  EXPECT_EQ(mixed.Count(), names.size());
}

TYPED_TEST(NameSetTest, ErasedNamesGoAndTheRestAreStillFound) {
  // Erasing moves later entries of a run of slots back: with a thousand
  // names, many runs are long, and every order of erasing within one occurs.
  const std::vector<std::string> names = numbered("k", 1000);
  vcl::TNameSet<std::uint32_t, TypeParam> set(TypeParam{&names});
  for (std::uint32_t i = 0; i < names.size(); ++i) ASSERT_TRUE(set.Insert(i + 1));
  for (std::uint32_t i = 0; i < names.size(); i += 3) set.Erase(i + 1);
  set.Erase(1);  // gone already: nothing happens
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(set.Find(names[i]) != 0U, i % 3 != 0) << names[i];
  }
  EXPECT_EQ(set.Count(), names.size() - (names.size() + 2) / 3);
  // An erased name can be added again; erasing all leaves nothing.
  EXPECT_TRUE(set.Insert(1));
  EXPECT_NE(set.Find("K0"), 0U);
  for (std::uint32_t i = 0; i < names.size(); ++i) set.Erase(i + 1);
  EXPECT_EQ(set.Count(), 0U);
  for (const std::string& name : names) EXPECT_EQ(set.Find(name), 0U) << name;
}

TYPED_TEST(NameSetTest, PutAllAndPutFillTheSlotsAsInsertDoes) {
  const std::vector<std::string> names = numbered("Part", 300);
  std::vector<std::uint32_t> entries;
  for (std::uint32_t i = 0; i < 200; ++i) entries.push_back(i % 10 == 9 ? 0 : i + 1);  // zeros are skipped
  vcl::TNameSet<std::uint32_t, TypeParam> set(TypeParam{&names});
  set.PutAll(entries);
  EXPECT_EQ(set.Count(), 180U);
  for (std::uint32_t i = 200; i < names.size(); ++i) {
    set.Reserve(set.Count() + 1);
    set.Put(i + 1, vcl::NameHash(names[i]));
  }
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(set.Find(vcl::LowerCase(names[i])) != 0U, i >= 200 || i % 10 != 9) << names[i];
  }
  EXPECT_FALSE(set.Insert(300));
}

}  // namespace
