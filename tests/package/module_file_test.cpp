// The checks of a module file read as data, before the system's loader sees
// it: what they take from a sound ELF or PE file, and where they stop on a
// file that is cut short or whose headers lie, each refusal naming the file
// and the offset.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "package_test_support.hpp"
#include "platform/packages/internal/module_file_check.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes slurp(const std::string& path) {
  // Binary mode keeps each byte as it is. A file that cannot be opened gives an empty vector, not
  // an exception.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the low byte first, as the ELF and PE samples here store their numbers. The offset is not
// checked: both bytes must already lie inside the image.
void put16(Bytes& image, std::size_t at, std::uint16_t value) {
  image[at] = static_cast<std::uint8_t>(value);
  image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
// Low byte first again: 0x7FFF0000 is stored as 00 00 FF 7F. All four bytes must lie inside the
// image.
void put32(Bytes& image, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint32_t get32(const Bytes& image, std::size_t at) {
  // Goes from the highest byte down to the lowest, so the bytes 80 00 00 00 give 0x80.
  std::uint32_t value = 0;
  for (std::size_t i = 4; i > 0; --i) value = (value << 8) | image[at + i - 1];
  return value;
}

// The message of the refusal of an image, or "" when it is accepted.
std::string refusal(Bytes image) {
  try {
    // The file name is only a label for the message, as the image comes from memory. An exception
    // of another type is not caught and fails the test.
    vcl::TModuleFile::Check(std::move(image), "Sample.dpl");
  } catch (const vcl::EResourceError& e) {
    return e.what();
  }
  return "";
}

// One way to spoil a sound image: a label for the trace, a change made in place, and a part of the
// message that must result.
struct Damage {
  const char* what;
  std::function<void(Bytes&)> apply;
  const char* message;
};

void expect_refusals(const Bytes& sound, const std::vector<Damage>& cases) {
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy, so damage does not add up. An image that is wrongly
    // accepted gives an empty message and fails the three searches below.
    Bytes image = sound;
    c.apply(image);
    const std::string message = refusal(image);
    EXPECT_NE(message.find("Sample.dpl: "), std::string::npos) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find(" at offset 0x"), std::string::npos) << message;
  }
}

TEST(ModuleFile, AnElfPackageGivesItsResourcesAndExports) {
  const vcl::TModuleFile file = vcl::TModuleFile::Read(package_test::package("Required"));
  EXPECT_EQ(file.Format(), vcl::TModuleFile::TFormat::Elf);
  ASSERT_TRUE(file.HasResources());
  EXPECT_NE(file.Resources().Find(vcl::RT_RCDATA, "PACKAGEINFO"), nullptr);
  for (const char* name : {"Initialize", "Finalize"}) EXPECT_TRUE(file.Exports(name)) << name;
  EXPECT_FALSE(file.Exports("malloc"));  // needed, not defined
  EXPECT_FALSE(vcl::TModuleFile::Read(package_test::package("Plain")).HasResources());
}

TEST(ModuleFile, AnElfFileIsRefusedWhereItGoesWrong) {
  const Bytes sound = slurp(package_test::package("Required"));
  ASSERT_EQ(refusal(sound), "");
  // The offsets below hold for the 64-bit header only: type at 16, section table offset at 0x28,
  // program header size and count at 0x36 and 0x38, section name index at 0x3E. A cut to 40 bytes
  // ends inside that 64-byte header, while one to 5000 keeps it and loses data it leads to.
  ASSERT_EQ(sound[4], 2);  // the layout of a 64-bit file below
  expect_refusals(
      sound,
      {
          {"cut short", [](Bytes& b) { b.resize(5000); }, "runs past the end of the file"},
          {"cut in its header", [](Bytes& b) { b.resize(40); }, "ELF header cut short"},
          {"no shared library", [](Bytes& b) { put16(b, 16, 2); }, "ELF type 2 (not a shared library)"},
          {"unknown class", [](Bytes& b) { b[4] = 3; }, "ELF class 3"},
          {"no program headers", [](Bytes& b) { put16(b, 0x38, 0); }, "no program headers"},
          {"program headers too small", [](Bytes& b) { put16(b, 0x36, 8); }, "program header size 8"},
          {"section table past the end", [](Bytes& b) { put32(b, 0x28, 0xFFFFFF00u); }, "section header table of"},
          {"section name table out of range", [](Bytes& b) { put16(b, 0x3E, 0x7FFF); }, "section name table index"},
          {"neither format", [](Bytes& b) { b[0] = 'X'; }, "neither an ELF nor a PE module"},
      });
}

TEST(ModuleFile, APeDllGivesItsResourcesAndExports) {
  const vcl::TModuleFile file = vcl::TModuleFile::Read(SAMPLE_PE_MODULE);
  EXPECT_EQ(file.Format(), vcl::TModuleFile::TFormat::Pe);
  ASSERT_TRUE(file.HasResources());
  EXPECT_EQ(file.ResourceError(), "");
  const vcl::TResourceEntry* info = file.Resources().Find(vcl::RT_RCDATA, "PACKAGEINFO");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Bytes(info->Data.begin(), info->Data.end()), slurp(GENERATED_EVERY_FIELD));
  // The names are compared as a sequence, so their alphabetical order counts too.
  EXPECT_EQ(file.ExportNames(), (std::vector<std::string>{"Finalize", "Initialize"}));
}

TEST(ModuleFile, APeFileIsRefusedWhereItGoesWrong) {
  const Bytes sound = slurp(SAMPLE_PE_MODULE);
  ASSERT_EQ(refusal(sound), "");
  // The field at 0x3C holds the offset of the PE signature. The COFF header follows its four
  // bytes.
  const std::size_t coff = get32(sound, 0x3C) + 4;
  // Skips the COFF header of 20 bytes and a 32-bit optional header of 224 bytes to reach the
  // section table. A sample with a 64-bit optional header would need another size here.
  const std::size_t sections = coff + 20 + 224;
  expect_refusals(
      sound,
      {
          {"cut short", [](Bytes& b) { b.resize(b.size() - 1); }, "runs past the end of the file"},
          {"no PE header", [](Bytes& b) { put32(b, 0x3C, 0x10000); }, "PE signature runs past the end of the file"},
          {"a PE header inside the DOS header", [](Bytes& b) { put32(b, 0x3C, 8); }, "inside the DOS header"},
          {"no DLL", [&](Bytes& b) { put16(b, coff + 18, 0x0102); }, "not a DLL"},
          {"no sections", [&](Bytes& b) { put16(b, coff + 2, 0); }, "section count 0"},
          {"a section outside the image", [&](Bytes& b) { put32(b, sections + 12, 0x7FFF0000u); }, "outside the image"},
          {"headers larger than the file", [&](Bytes& b) { put32(b, coff + 20 + 60, 0x100000); }, "headers of"},
      });
}

TEST(ModuleFile, APeResourceDirectoryThatLiesLeavesTheResourcesUnread) {
  const Bytes sound = slurp(SAMPLE_PE_MODULE);
  const std::size_t coff = get32(sound, 0x3C) + 4;
  const std::size_t sections = coff + 20 + 224;
  // The second section is .rsrc (after .edata): its directory at its raw bytes.
  const std::size_t rsrc = get32(sound, sections + 40 + 20);
  const struct {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* message;
  } cases[] = {
      {"a type entry that leads back to the root", [&](Bytes& b) { put32(b, rsrc + 16 + 4, 0x80000000u); },
       "resource language entry that is a directory"},
      {"a type entry without its subdirectory", [&](Bytes& b) { put32(b, rsrc + 16 + 4, 0x10); },
       "resource directory entry without its subdirectory"},
      {"more entries than the section holds", [&](Bytes& b) { put16(b, rsrc + 14, 0xFFFF); },
       "resource directory entries outside the resource section"},
  };
  // The first type entry follows the directory's 16-byte header, and its second field has the high
  // bit set for a subdirectory. The value 0x80000000 thus names a subdirectory at offset 0, the
  // root itself: type and name levels both go round to it, and the language level then meets a
  // directory where data must be. The value 0x10 lacks the bit, so it names no subdirectory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = sound;
    c.apply(image);
    // Called without a catch, since damage inside the resources does not refuse the module as
    // damage to its headers does.
    const vcl::TModuleFile file = vcl::TModuleFile::Check(std::move(image), "Sample.dpl");
    EXPECT_TRUE(file.HasResources());
    // HasResources stays true while the list is empty, so only ResourceError tells unreadable
    // resources from a directory without entries.
    EXPECT_TRUE(file.Resources().Entries().empty());
    EXPECT_NE(file.ResourceError().find(c.message), std::string::npos) << file.ResourceError();
    EXPECT_NE(file.ResourceError().find("Sample.dpl: "), std::string::npos) << file.ResourceError();
  }
}

}  // namespace
