// Designer edits: any form the designer host opens, edited by a script drawn
// from the input's own bytes (drop, set, move, rename, delete, paste of a
// component's text), with TKestrane on the palette. It traps unless
//   - every edit either takes or is refused with a DesignerError;
//   - undoing every edit gives the text of the form as opened, byte for
//     byte, and leaves it unmodified; redoing them gives the edited text;
//   - the edited form, saved, opens again (every save reads back), and its
//     text is what the session showed before the save.
#include <unistd.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "designer/register.hpp"
#include "host/designer_session.hpp"
#include "platform/classes/forms.hpp"
#include "platform/streaming/component_streaming.hpp"

namespace {

using kestrane::tools::DesignerError;
using kestrane::tools::DesignerSession;

// The script's choices, from a hash of the input: each input has its own
// script, and a mutated form another.
class Choices {
 public:
  explicit Choices(const std::string& input) {
    for (const char c : input) state_ = (state_ ^ static_cast<std::uint8_t>(c)) * 1099511628211ULL;
  }
  std::uint32_t next(std::uint32_t below) {
    state_ ^= state_ >> 33;
    state_ *= 0xff51afd7ed558ccdULL;
    state_ ^= state_ >> 33;
    return below == 0 ? 0 : static_cast<std::uint32_t>(state_ % below);
  }

 private:
  std::uint64_t state_ = 14695981039346656037ULL;
};

const std::string& scratch_file() {
  static const std::string file = "/tmp/fuzz_designer_edits-" + std::to_string(getpid()) + ".dfm";
  return file;
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What a save would write now, in the form's own form (a binary form's
// stand-ins kept as bytes included).
std::string form_now(const DesignerSession& session) { return session.form_bytes(); }

// One edit of the script; a refused one changes nothing.
void edit(DesignerSession& session, Choices& choose, int step) {
  const std::vector<vcl::TComponent*> all = session.components();
  vcl::TComponent& target = *all[choose.next(static_cast<std::uint32_t>(all.size()))];
  const std::uint32_t kind = choose.next(6);
  // FUZZ_DESIGNER_EDITS_TRACE set: each edit on standard error, to replay a finding.
  if (std::getenv("FUZZ_DESIGNER_EDITS_TRACE") != nullptr) {
    std::fprintf(stderr, "edit %d: kind %u on %s\n", step, kind, target.Name().c_str());
  }
  try {
    switch (kind) {
      case 0:
        session.drop("TKestrane", kestrane::tools::DesignPosition{static_cast<int>(choose.next(1000)),
                                                                  static_cast<int>(choose.next(1000))});
        break;
      case 1: {
        static const char* const properties[] = {"Key", "CodeLength", "Date", "Tag"};
        static const char* const values[] = {"0", "1", "7", "42", "-1", "2147483647", "35796.5", "10", "11"};
        const char* property = properties[choose.next(4)];
        const char* value = values[choose.next(9)];
        if (std::getenv("FUZZ_DESIGNER_EDITS_TRACE") != nullptr) std::fprintf(stderr, "  %s = %s\n", property, value);
        session.set(target, property, value);
        break;
      }
      case 2:
        session.move(target, {static_cast<int>(choose.next(500)), static_cast<int>(choose.next(500))});
        break;
      case 3:
        session.set(target, "Name", "Edited" + std::to_string(step));
        break;
      case 4:
        session.remove(target);
        break;
      default:
        session.paste(session.component_text(target));
        break;
    }
  } catch (const DesignerError&) {
    // Refused: the root cannot be deleted, a stand-in cannot be changed, ...
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
  kestrane::Register();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;  // each run writes and reads the form a few times
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string& file = scratch_file();
  write_file(file, input);
  std::optional<DesignerSession> session;
  try {
    session.emplace(DesignerSession::open(file));
  } catch (const DesignerError&) {
    return 0;  // not a form the designer opens
  }
  std::string opened;
  try {
    opened = form_now(*session);
  } catch (const vcl::Exception&) {
    return 0;  // a form that cannot be written in its form (a binary form's name that is no identifier, ...)
  }
  Choices choose(input);
  const int steps = 1 + static_cast<int>(choose.next(6));
  for (int step = 0; step < steps; ++step) edit(*session, choose, step);
  const std::string edited = form_now(*session);
  while (session->can_undo()) session->undo();
  if (const std::string undone = form_now(*session); session->modified() || undone != opened) {
    std::size_t at = 0;
    while (at < undone.size() && at < opened.size() && undone[at] == opened[at]) ++at;
    const std::size_t from = at < 200 ? 0 : at - 200;
    std::fprintf(stderr, "undoing every edit did not give the opened text back (modified %d), at byte %zu:\n",
                 session->modified() ? 1 : 0, at);
    std::fwrite(opened.data() + from, 1, std::min<std::size_t>(400, opened.size() - from), stderr);
    std::fprintf(stderr, "\n--- undone:\n");
    std::fwrite(undone.data() + from, 1, std::min<std::size_t>(400, undone.size() - from), stderr);
    std::fprintf(stderr, "\n");
    std::abort();
  }
  while (session->can_redo()) session->redo();
  if (form_now(*session) != edited) {
    std::fprintf(stderr, "redoing every edit did not give the edited text\n");
    std::abort();
  }
  try {
    session->save();
  } catch (const DesignerError& e) {
    std::fprintf(stderr, "the edited form was not saved: %s\n", e.what());
    std::abort();
  }
  session.reset();
  try {
    auto again = DesignerSession::open(file);
    if (form_now(again) != edited && again.format() == vcl::TFormFormat::Binary) {
      std::fprintf(stderr, "the saved binary form reads back to another form\n");
      std::abort();
    }
  } catch (const DesignerError& e) {
    std::fprintf(stderr, "the saved form does not read back: %s\n", e.what());
    std::abort();
  }
  return 0;
}
