// The memory that reading or converting a form costs, counted by this
// program's own operator new: the stand-ins of classes the program does not
// know keep what they skip compactly, and a conversion writes its output
// as it goes, so that either allocates less than twice the form's size,
// however many items, properties or nested components it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "component/kestrane.hpp"
#include "host/designer_session.hpp"
#include "host/designer_tree.hpp"
#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "tests/memory/stand_in_forms.hpp"
#include "tests/recording_sink.hpp"
#include "tests/scratch_dir.hpp"
#include "tools/common/file_io.hpp"
#include "tools/kestrane/form_report.hpp"

// On Windows the platform library and the C++ runtime are DLLs, which keep
// their own operator new: a program's replacement neither sees what they
// allocate nor may free it (a block one of them made, with no size in front,
// would reach this delete). There the counting is left out and the tests
// are skipped; they count on the other systems.
#if !defined(_WIN32)
#define KESTRANE_COUNTS_ALLOCATIONS 1
#endif

namespace {

// Bytes allocated and not yet freed, and the most there were.
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

#if defined(KESTRANE_COUNTS_ALLOCATIONS)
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
#endif

}  // namespace

#if defined(KESTRANE_COUNTS_ALLOCATIONS)
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
#endif

namespace {

using stand_in_forms::collection_form;
using stand_in_forms::crowded_kestrane_form;
using stand_in_forms::deep_tree_form;
using stand_in_forms::kestrane_wide_form;
using stand_in_forms::large_set;
using stand_in_forms::long_binary;
using stand_in_forms::long_control_string;
using stand_in_forms::long_string;
using stand_in_forms::long_utf8_string;
using stand_in_forms::long_value_form;
using stand_in_forms::long_wide_string;
using stand_in_forms::properties_form;
using stand_in_forms::wide_tree_form;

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
  void SetUp() override {
#if !defined(KESTRANE_COUNTS_ALLOCATIONS)
    GTEST_SKIP() << "operator new cannot be counted across the DLLs on Windows";
#endif
  }
};

TEST_F(FormMemory, ReadingStandInsAllocatesLessThanTwiceTheInput) {
  const std::string forms[] = {collection_form(300'000), properties_form(30'000)};
  for (const std::string& form : forms) {
    const auto as_designer = std::make_shared<const std::string>(form);
    const auto keep = vcl::TUnknownClassPolicy::EveryAsContainer;
    std::unique_ptr<vcl::TComponent> root;
    const std::size_t kept_form = peak_during([&] { root = vcl::ReadComponentForm(as_designer, keep); });
    root.reset();
    const std::size_t copied = peak_during([&] { root = vcl::ReadComponentForm(form, keep); });
    ASSERT_EQ(root->ComponentCount(), 1);
    root.reset();
    // Where the stand-ins keep nothing (the known components' scan).
    int known = 0;
    const std::size_t tree = peak_during([&] { vcl::ScanKnownComponents(form, [&](vcl::TComponent&) { ++known; }); });
    EXPECT_EQ(known, 1);
    std::cout << form.size() << " bytes: kept " << kept_form << ", copied " << copied << ", tree " << tree << '\n';
    EXPECT_LT(kept_form, 2 * form.size()) << form.size();
    EXPECT_LT(copied, 2 * form.size()) << form.size();
    EXPECT_LT(tree, 64u * 1024u) << form.size();  // the root and the one TKestrane
  }
}

TEST_F(FormMemory, ConvertingToAFileAllocatesLessThanTwiceTheInput) {
  // The converted form goes to the file as it is made: the text of the deep
  // tree, some 28 times its binary, is never held whole, nor the text of a
  // long value (a wide string's some 5 times its binary); a long value read
  // from a text is not copied as it grows, and the names of a large set
  // cost about their bytes in the form.
  std::vector<std::string> forms = {collection_form(300'000), properties_form(30'000), deep_tree_form(100, 200)};
  for (const auto& value :
       {long_string(3'000'000), long_binary(3'000'000), long_wide_string(3'000'000), large_set(400'000)}) {
    forms.push_back(long_value_form(value));
    forms.push_back(vcl::form::form_binary_to_text(forms.back()));
  }
  const std::string file = test_support::scratch_dir() + "converted.dfm";
  for (const std::string& form : forms) {
    std::uintmax_t written = 0;
    const std::size_t peak = peak_during([&] {
      kestrane::tools::write_file_atomically(file, [&](vcl::ByteSink& out) {
        if (vcl::form::is_binary_form(form)) {
          vcl::form::write_form_as_text(form, out);
        } else {
          vcl::form::write_form_as_binary(form, out);
        }
      });
    });
    written = std::filesystem::file_size(file);
    std::cout << form.size() << " bytes to " << written << ": " << peak << '\n';
    EXPECT_LT(peak, 2 * form.size()) << form.size();
    EXPECT_GT(written, form.size() / 3) << form.size();  // a wide string's text is some 2.6 times its binary
  }
  std::remove(file.c_str());
}

TEST_F(FormMemory, FindingTheKnownComponentsOfADeepOrWideTreeAllocatesLessThanTwiceTheInput) {
  // 20,000 stand-ins nested 200 deep, none kept once read; 300,000 side by
  // side, each leaving its name taken among its siblings; a TKestrane given
  // its Key 300,000 times, none of them kept, and a Code of 3 MB, handed to
  // its setter without a copy of the setter's own; a text form's set of
  // 400,000 elements, whose names cost about their bytes in the form.
  const struct {
    std::string form;
    const char* path;
  } cases[] = {{deep_tree_form(100, 200), "TreeForm.Codes"},
               {wide_tree_form(300'000), "WideForm.Codes"},
               {crowded_kestrane_form(300'000, 0), "CodesModule.Codes"},
               {crowded_kestrane_form(0, 3'000'000), "CodesModule.Codes"},
               {vcl::form::form_binary_to_text(long_value_form(large_set(400'000))), "MemoForm.Codes"}};
  for (const auto& c : cases) {
    std::vector<kestrane::tools::FoundComponent> found;
    const std::size_t peak = peak_during([&] { found = kestrane::tools::find_components(c.form); });
    std::cout << c.form.size() << " bytes: " << peak << '\n';
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, c.path);
    EXPECT_LT(peak, 2 * c.form.size() + std::size_t{64} * 1024);
  }
}

// The designer host's work on a form file of stand-ins: open, the inspector's
// rows of the root one at a time, an edit of its component, and the save.
TEST_F(FormMemory, DesignerSessionAllocatesLessThanTwiceTheInput) {
  // The wide tree's stand-ins side by side under the root: each run of them
  // kept as their bytes, each name taken among them as a place in those.
  // A stand-in's long value in a binary form: its row made from the start
  // of it only, the value not copied on its way to the row (the form and
  // the value read from it are the twice); a TKestrane's long Code handed
  // to its setter as read. (A text form's long value makes room for its
  // text's length as it is read, which the machine does not give until it
  // is written to, but which is counted here.)
  std::vector<std::string> forms = {collection_form(300'000), properties_form(30'000), deep_tree_form(100, 200),
                                    wide_tree_form(300'000), crowded_kestrane_form(0, 3'000'000)};
  for (const auto& value : {long_string(3'000'000), long_control_string(1'000'000), long_utf8_string(3'000'000),
                            long_wide_string(3'000'000), long_binary(3'000'000), large_set(400'000)}) {
    forms.push_back(long_value_form(value));
  }
  const std::string file = test_support::scratch_dir() + "designer.dfm";
  for (const std::string& form : forms) {
    std::ofstream(file, std::ios::binary) << form;
    std::optional<kestrane::tools::DesignerSession> session;
    std::size_t rows = 0;
    const std::size_t used = peak_during([&] {
      session.emplace(kestrane::tools::DesignerSession::open(file));
      session->visit_rows(session->root(), [&](const kestrane::tools::InspectorRow&) { ++rows; });
      session->set(session->find("Codes"), "Key", "42");
      session->save();
    });
    session.reset();
    std::cout << form.size() << " bytes, " << rows << " rows: " << used << '\n';
    // Twice: the form as read (or its stand-ins' bytes) and the form saved;
    // a little more for the components and the session.
    EXPECT_LT(used, 2 * form.size() + std::size_t{64} * 1024) << form.size();
  }
  std::remove(file.c_str());
}

// What the designer's show command and a command's --dry-run print for a
// form file of stand-ins, handed on piece by piece (standard output takes it
// so, twice: unseen, then printed). The deep tree's text, some 27 times its
// binary, is never held whole.
TEST_F(FormMemory, DesignerShowAndDryRunAllocateLessThanTwiceTheInput) {
  const std::string forms[] = {collection_form(300'000), properties_form(30'000), deep_tree_form(100, 200)};
  const std::string file = test_support::scratch_dir() + "show.dfm";
  for (const std::string& form : forms) {
    std::ofstream(file, std::ios::binary) << form;
    std::size_t shown_bytes = 0;
    std::size_t dry_run_bytes = 0;
    using Counted = test_support::RecordingSink;
    const std::size_t shown = peak_during([&] {
      Counted out(vcl::sink_buffer_size, Counted::Keeping::count_only);
      kestrane::tools::form_file_text_writer(file)(out);
      out.flush();
      shown_bytes = out.size;
    });
    const std::size_t dry_run = peak_during([&] {
      auto session = kestrane::tools::DesignerSession::open(file);
      session.set(session.find("Codes"), "Key", "42");
      Counted out(vcl::sink_buffer_size, Counted::Keeping::count_only);
      session.write_text(out);
      out.flush();
      dry_run_bytes = out.size;
    });
    std::cout << form.size() << " bytes: show " << shown_bytes << " in " << shown << ", dry run " << dry_run_bytes
              << " in " << dry_run << '\n';
    EXPECT_LT(shown, 2 * form.size() + std::size_t{64} * 1024) << form.size();
    EXPECT_LT(dry_run, 2 * form.size() + std::size_t{64} * 1024) << form.size();
    EXPECT_GE(shown_bytes, form.size()) << form.size();
    EXPECT_GE(dry_run_bytes, form.size()) << form.size();
  }
  std::remove(file.c_str());
}

// Output that goes nowhere, counted.
class CountingSink : public std::streambuf {
 public:
  std::size_t written = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    written += static_cast<std::size_t>(count);
    return count;
  }
  int overflow(int c) override {
    ++written;
    return c;
  }
};

// The designer's tree command on a form file of stand-ins: open, and every
// component listed as text and as JSON, as the lines are printed. The
// stand-ins kept as bytes are listed from them: the deep tree's text, some
// 10 times its binary (its JSON some 140 times), is never held.
TEST_F(FormMemory, DesignerTreeListingAllocatesLessThanTwiceTheInput) {
  const std::string forms[] = {collection_form(300'000), properties_form(30'000), deep_tree_form(100, 200)};
  const std::string file = test_support::scratch_dir() + "tree.dfm";
  for (const std::string& form : forms) {
    std::ofstream(file, std::ios::binary) << form;
    for (const bool json : {false, true}) {
      CountingSink sink;
      std::ostream out(&sink);
      const std::size_t used =
          peak_during([&] { kestrane::tools::print_tree(kestrane::tools::DesignerSession::open(file), json, out); });
      std::cout << form.size() << " bytes, " << (json ? "JSON " : "text ") << sink.written << ": " << used << '\n';
      EXPECT_LT(used, 2 * form.size() + std::size_t{64} * 1024) << form.size() << (json ? " as JSON" : "");
      EXPECT_GT(sink.written, 40u) << form.size();  // the root and its TKestrane at least
    }
  }
  std::remove(file.c_str());
}

// `kestrane form` over many TKestrane, and over one given its Key again and
// again and then a Code of 3 MB (each noted as ignored but the last Key), in
// both forms, as lines and as JSON: each component and its recorded values
// are printed and let go as the form is read, twice (unprinted, then
// printed); the output, some 2 to 5 times the form, is never held, nor is
// the long Code copied for its note.
TEST_F(FormMemory, KestraneFormPrintsAsItReadsInLessThanTwiceTheInput) {
  std::vector<std::string> forms = {kestrane_wide_form(100'000), crowded_kestrane_form(300'000, 3'000'000)};
  forms.push_back(vcl::form::form_binary_to_text(forms[0]));
  forms.push_back(vcl::form::form_binary_to_text(forms[1]));
  for (const std::string& form : forms) {
    for (const bool json : {false, true}) {
      CountingSink out_sink;
      CountingSink err_sink;
      std::ostream out(&out_sink);
      std::ostream err(&err_sink);
      const std::size_t used = peak_during([&] {
        kestrane::tools::FormReportPrinter printer(out, err, json, true);
        printer.print("form.dfm", form);
        printer.finish();
      });
      std::cout << form.size() << " bytes, " << (json ? "JSON " : "lines ") << out_sink.written << ", notes "
                << err_sink.written << ": " << used << '\n';
      EXPECT_LT(used, 2 * form.size()) << form.size() << (json ? " as JSON" : "");
      EXPECT_GT(out_sink.written + err_sink.written, form.size()) << form.size();  // all of it printed
    }
  }
}

}  // namespace
