// The memory that reading a form costs, counted by this program's own
// operator new: the stand-ins of classes the program does not know keep what
// they pass over compactly, so that reading a form allocates less than twice
// its size, however many items or properties it holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "component/kestrane.hpp"
#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_binary.hpp"

namespace {

// Bytes allocated and not yet freed, and the most there were.
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

// Each block carries its size in front, so that delete knows what it frees.
constexpr std::size_t header = alignof(std::max_align_t);

void* allocate(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + header));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  live_bytes += size;
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
  return block + header;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - header;
  live_bytes -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

namespace {

using vcl::form::Value;

std::string collection_form(int items) {
  std::string binary;
  vcl::form::BinaryFormWriter out(binary);
  out.begin_component({0, {}, "TGridForm", "GridForm"}, {});
  out.property("Items", {});
  out.begin_collection({});
  for (int i = 0; i < items; ++i) {
    out.begin_item({}, {});
    out.property("W", {});
    out.scalar(Value::make_integer(i % 100), {});
    out.end_item({});
  }
  out.end_collection({});
  out.end_properties({});
  out.begin_component({0, {}, "TKestrane", "Codes"}, {});
  out.end_properties({});
  out.end_component({});
  out.end_component({});
  return binary;
}

std::string properties_form(int properties) {
  std::string text = "object Settings: TSettingsForm\r\n";
  for (int i = 0; i < properties; ++i) {
    text += "  Value";
    text += std::to_string(i);
    text += " = ";
    text += std::to_string(i % 1000);
    text += "\r\n";
  }
  text += "  object Codes: TKestrane\r\n  end\r\nend\r\n";
  return text;
}

// The most bytes alive at once while job ran, beyond those alive before.
template <typename Job>
std::size_t peak_during(Job&& job) {
  const std::size_t before = live_bytes;
  peak_bytes = before;
  job();
  return peak_bytes - before;
}

class FormMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vcl::RegisterClass(&kestrane::TKestrane::ClassInfo); }
};

TEST_F(FormMemory, ReadingStandInsAllocatesLessThanTwiceTheInput) {
  const std::string forms[] = {collection_form(300'000), properties_form(30'000)};
  for (const std::string& form : forms) {
    const auto as_designer = std::make_shared<const std::string>(form);
    const vcl::TFormReadOptions keep{vcl::TUnknownClassPolicy::EveryAsContainer};
    const vcl::TFormReadOptions tree_only{vcl::TUnknownClassPolicy::EveryAsContainer, false};
    std::unique_ptr<vcl::TComponent> root;
    const std::size_t kept_form = peak_during([&] { root = vcl::ReadComponentForm(as_designer, keep); });
    root.reset();
    const std::size_t copied = peak_during([&] { root = vcl::ReadComponentForm(form, keep); });
    ASSERT_EQ(root->ComponentCount(), 1);
    root.reset();
    const std::size_t tree = peak_during([&] { root = vcl::ReadComponentForm(form, tree_only); });
    std::cout << form.size() << " bytes: kept " << kept_form << ", copied " << copied << ", tree " << tree << '\n';
    EXPECT_LT(kept_form, 2 * form.size()) << form.size();
    EXPECT_LT(copied, 2 * form.size()) << form.size();
    EXPECT_LT(tree, 64u * 1024u) << form.size();  // the root and the one TKestrane
  }
}

}  // namespace
