// Component reader: any input, read as each program reads a form, with
// TKestrane and TDataModule registered (so that known components come among
// the stand-ins):
//   whole     ReadComponentForm(EveryAsContainer): every stand-in a component;
//   designer  ReadDesignerForm from a shared form: the stand-ins that hold
//             no known component kept as bytes, outside the tree (a
//             TRecordedSubtrees);
//   streamed  ScanKnownComponents: the stand-ins keep nothing, those with no
//             known component under them never made, their names staying
//             taken, each known component visited as read and freed, as
//             kestrane form reads.
// It traps unless
//   - all three refuse the input with the same EReadError, or all read it.
//     Nothing else may escape: the reader raises every error of a setter or
//     of a name as an EReadError, and any other exception ends the run;
//   - the designer's tree is written (binary and text) as the whole tree is,
//     and its known components have the whole tree's paths;
//   - the designer's tree holds only components (no run among them), and
//     its runs are each among the children of a component of the tree;
//   - made into components, every run at every depth (TRecordedSubtrees::Expand),
//     it is still written the same, and its components have, in order, the
//     whole tree's paths and classes (a stand-in's recorded class);
//   - the same holds where single components are first picked out of the
//     runs: the middle child of each run (Expand of one child), or each
//     recorded name, last first (FindOrExpand, which must find a
//     component of that name), before the rest are made;
//   - the known components visited have the whole tree's paths, in the
//     same order;
//   - the whole tree written as a binary form reads back to a tree written
//     the same (where a binary form holds its names).
// A text input that converts to a binary form is checked in that form too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "component/kestrane.hpp"
#include "platform/classes/forms.hpp"
#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_convert.hpp"

namespace {

using vcl::TComponent;
using vcl::TFormFormat;
using vcl::TRecordedSubtrees;
using vcl::TUnknownComponent;
using Run = TRecordedSubtrees::Run;

// A tree read (with the subtrees it kept as bytes), or the read's error.
struct Read {
  std::unique_ptr<TComponent> root;
  std::string error;
  std::unique_ptr<TRecordedSubtrees> subtrees = std::make_unique<TRecordedSubtrees>();
};

template <typename Reader>
Read read_with(Reader&& reader) {
  Read read;
  try {
    read.root = reader(*read.subtrees);
    if (read.root == nullptr) __builtin_trap();
  } catch (const vcl::form::EReadError& e) {
    read.error = e.what();
  }
  return read;
}

// The tree written in both forms. A writer may refuse a tree (a text form
// takes only identifiers as names, a binary form names of 255 bytes at most):
// that it refuses is written, not where, which a run replayed as events tells
// as a place in its bytes.
std::string written(const TComponent& root, const TRecordedSubtrees* subtrees = nullptr) {
  std::string both;
  for (const TFormFormat format : {TFormFormat::Binary, TFormFormat::Text}) {
    try {
      both += vcl::WriteComponentForm(root, format, vcl::form::LineEnding::crlf, subtrees);
    } catch (const vcl::form::EWriteError&) {
      both += "(refused)";
    }
    both += '\n';
  }
  return both;
}

// The tree as a binary form, where one holds its names.
std::optional<std::string> binary_of(const TComponent& root) {
  try {
    return vcl::WriteComponentForm(root, TFormFormat::Binary);
  } catch (const vcl::form::EWriteError&) {
    return std::nullopt;
  }
}

// Each component's path and class (a stand-in's as recorded) in tree order,
// or of the known components only. A run left is a trap where every run
// should have been made into components (expanded).
std::string components(const TComponent& component, bool known_only, bool expanded,
                       const TRecordedSubtrees* subtrees = nullptr) {
  if (expanded && subtrees != nullptr && !subtrees->Runs(component).empty()) __builtin_trap();
  std::string listed;
  const auto* stand_in = dynamic_cast<const TUnknownComponent*>(&component);
  if (stand_in == nullptr || !known_only) {
    const std::string path = vcl::ComponentPath(component);
    const std::string class_name =
        stand_in != nullptr ? stand_in->RecordedClassName() : std::string(component.ClassName());
    // Lengths first: names in a binary form may hold any byte.
    listed += std::to_string(path.size()) + ':' + path + ' ' + std::to_string(class_name.size()) + ':' + class_name;
    listed += '\n';
  }
  for (int i = 0; i < component.ComponentCount(); ++i) {
    listed += components(*component.Components(i), known_only, expanded, subtrees);
  }
  return listed;
}

// Every owner of runs is a component of the tree; counts the components.
void check_owners(const TComponent& root, const TRecordedSubtrees& subtrees) {
  std::vector<const TComponent*> all{&root};
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (int c = 0; c < all[i]->ComponentCount(); ++c) all.push_back(all[i]->Components(c));
  }
  subtrees.ForEachRun([&](const TComponent& owner, const Run&) {
    if (std::find(all.begin(), all.end(), &owner) == all.end()) __builtin_trap();
  });
}

// Where each of the run's own children begins in its bytes.
std::vector<std::size_t> children_of(const Run& run) {
  std::vector<std::size_t> begins;
  run.ForEachRecorded([&](const Run::RecordedChild& child) {
    if (child.depth == 1) begins.push_back(child.begin);
  });
  if (begins.empty()) __builtin_trap();  // a run holds at least one component
  return begins;
}

// How the designer's tree is made into components, at each depth.
enum class Picking : std::uint8_t { none, middle_child, names_last_first };

// Picks single components out of owner's runs.
void pick(TRecordedSubtrees& subtrees, TComponent& owner, Picking picking) {
  if (picking == Picking::middle_child) {
    // The last run first: picking a child splits its run, or ends it.
    for (std::size_t run = subtrees.Runs(owner).size(); run-- > 0;) {
      const std::vector<std::size_t> begins = children_of(subtrees.Runs(owner)[run]);
      subtrees.Expand(owner, run, begins[begins.size() / 2]);
    }
  } else if (picking == Picking::names_last_first) {
    std::vector<std::string> names;
    for (const Run& run : subtrees.Runs(owner)) {
      run.ForEachRecorded([&](const Run::RecordedChild& child) {
        if (child.depth == 1) names.emplace_back(child.name);
      });
    }
    std::reverse(names.begin(), names.end());  // the last first
    for (const std::string& name : names) {
      const TComponent* found = subtrees.FindOrExpand(owner, name);
      // A recorded name that is an identifier is held by some component of
      // the owner's: the one recorded under it, or one before it.
      if (vcl::IsValidIdent(name) && (found == nullptr || !vcl::SameText(found->Name(), name))) __builtin_trap();
      if (!vcl::IsValidIdent(name) && found != nullptr) __builtin_trap();
    }
  }
}

// Makes every run into components, at every depth, picking first at each.
void expand(TRecordedSubtrees& subtrees, TComponent& owner, Picking picking) {
  pick(subtrees, owner, picking);
  subtrees.Expand(owner);
  for (int i = 0; i < owner.ComponentCount(); ++i) expand(subtrees, *owner.Components(i), picking);
}

void check(const std::string& input) {
  using vcl::TUnknownClassPolicy;
  const Read whole = read_with(
      [&](TRecordedSubtrees&) { return vcl::ReadComponentForm(input, TUnknownClassPolicy::EveryAsContainer); });
  const auto read_as_designer = [&] {
    return read_with([&](TRecordedSubtrees& kept) {
      vcl::TDesignerForm form = vcl::ReadDesignerForm(std::make_shared<const std::string>(input));
      kept = std::move(form.Subtrees);
      return std::move(form.Root);
    });
  };
  const Read designer = read_as_designer();
  std::string streamed;  // the known components visited, or the read's error
  try {
    vcl::ScanKnownComponents(input, [&](TComponent& visited) { streamed += components(visited, true, true); });
  } catch (const vcl::form::EReadError& e) {
    streamed = e.what();
  }
  if (designer.error != whole.error) __builtin_trap();
  if (!whole.error.empty()) {
    if (streamed != whole.error) __builtin_trap();
    return;
  }

  const std::string whole_written = written(*whole.root);
  const std::string whole_components = components(*whole.root, false, true);
  const std::string whole_known = components(*whole.root, true, true);
  if (streamed != whole_known) __builtin_trap();
  if (written(*designer.root, designer.subtrees.get()) != whole_written) __builtin_trap();
  if (components(*designer.root, true, false) != whole_known) __builtin_trap();
  check_owners(*designer.root, *designer.subtrees);

  // The whole tree written as a binary form reads back to a tree written the same.
  if (const std::optional<std::string> binary = binary_of(*whole.root)) {
    const Read again = read_with(
        [&](TRecordedSubtrees&) { return vcl::ReadComponentForm(*binary, TUnknownClassPolicy::EveryAsContainer); });
    if (!again.error.empty() || written(*again.root) != whole_written) __builtin_trap();
  }

  for (const Picking picking : {Picking::none, Picking::middle_child, Picking::names_last_first}) {
    const Read tree = picking == Picking::none ? Read{} : read_as_designer();
    const Read& read = picking == Picking::none ? designer : tree;
    TComponent& root = *read.root;
    TRecordedSubtrees& subtrees = *read.subtrees;
    // Written the same with the root's runs picked from, and then made whole.
    pick(subtrees, root, picking);
    if (written(root, &subtrees) != whole_written) __builtin_trap();
    expand(subtrees, root, picking);
    if (components(root, false, true, &subtrees) != whole_components) __builtin_trap();
    if (written(root, &subtrees) != whole_written) __builtin_trap();
    if (!subtrees.Empty()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vcl::RegisterClass(&kestrane::TKestrane::ClassInfo);
  vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check(input);
  if (!vcl::form::is_binary_form(input)) {
    std::string binary;
    try {
      binary = vcl::form::form_text_to_binary(input);
    } catch (const vcl::form::EFormError&) {
      return 0;  // not a form, or names too long for a binary form
    }
    check(binary);
  }
  return 0;
}
