#include "platform/streaming/internal/taken_names.hpp"

#include <array>
#include <climits>
#include <functional>
#include <random>
#include <span>

#include "platform/rtl/internal/text_encoding.hpp"
#include "platform/rtl/sysutils.hpp"
#include "platform/streaming/form_values.hpp"

namespace vcl::form {

namespace {

// A copied name's length, before its bytes: one byte below 255, else 255
// and four bytes (a text form's name may be longer than a binary form's).
constexpr unsigned char long_length = 255;

// A start for the hash drawn once per process, so that a form cannot be
// made whose names all fall into one run of slots (which would make reading
// it take time in the square of its names).
std::uint64_t hash_seed() {
  static const std::uint64_t seed = [] {
    std::random_device random;
    return (std::uint64_t{random()} << 32) ^ random();
  }();
  return seed;
}

// FNV-1a over the name's bytes, letters in lower case, from the process's
// seed, and a final mix so that the low bits, which pick the slot, depend
// on every byte.
std::size_t hash_of(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325U ^ hash_seed();
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(vcl::detail::ascii_lower(c));
    hash *= 0x100000001b3U;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdU;
  hash ^= hash >> 33;
  return static_cast<std::size_t>(hash);  // its low bits where std::size_t is narrower
}

static_assert(max_form_size <= std::size_t{1} << 28, "a place in the form fits an entry's place bits");

// The hash's top bits, where an entry in a slot keeps them.
std::uint32_t hash_tag(std::size_t hash) {
  return static_cast<std::uint32_t>(hash >> (sizeof(std::size_t) * CHAR_BIT - 3)) << 29;
}

}  // namespace

void TakenNames::open() { sets_.push_back({listed_.size(), copies_.size(), 0, {}}); }

void TakenNames::close() {
  for (Waiting& waiting : waiting_) {
    if (waiting.depth == sets_.size() - 1) waiting.entry = 0;
  }
  listed_.resize(sets_.back().first_listed);
  copies_.resize(sets_.back().first_copy);
  sets_.pop_back();
}

TakenNames::Entry TakenNames::entry_for(std::string_view name) {
  // Where the name lies in the binary form, after its length byte.
  const std::less<> before;  // a total order of pointers, also into different arrays
  if (const std::string_view bytes = form(); !bytes.empty() && !name.empty() && name.size() < 256 &&
                                             !before(name.data(), bytes.data() + 1) &&
                                             !before(bytes.data() + bytes.size(), name.data() + name.size())) {
    // (A buffer made from a text form may grow past a form's largest size:
    // a name beyond the places an entry holds is copied.)
    const auto at = static_cast<std::size_t>(name.data() - bytes.data()) - 1;
    if (at <= place_bits && static_cast<unsigned char>(bytes[at]) == name.size()) {
      return in_form | static_cast<Entry>(at);
    }
  }
  // A form is bounded far below 2 GiB, and so are the names copied from it.
  const auto entry = static_cast<Entry>(copies_.size() + 1);
  if (name.size() < long_length) {
    copies_.push_back(static_cast<char>(name.size()));
  } else {
    copies_.push_back(static_cast<char>(long_length));
    for (std::size_t i = 0; i < 4; ++i) copies_.push_back(static_cast<char>((name.size() >> (8 * i)) & 0xFF));
  }
  copies_.append(name);
  return entry;
}

std::string_view TakenNames::name_of(Entry entry) const {
  if ((entry & in_form) != 0) {
    const std::size_t at = entry & place_bits;
    const std::string_view bytes = form();
    return bytes.substr(at + 1, static_cast<unsigned char>(bytes[at]));
  }
  const std::size_t at = (entry & place_bits) - 1;
  std::size_t length = static_cast<unsigned char>(copies_[at]);
  std::size_t begin = at + 1;
  if (length == long_length) {
    length = 0;
    for (std::size_t i = 4; i-- > 0;) length = (length << 8) | static_cast<unsigned char>(copies_[at + 1 + i]);
    begin = at + 5;
  }
  return std::string_view(copies_).substr(begin, length);
}

void TakenNames::add(std::string_view name) {
  Set& set = sets_.back();
  const Entry entry = entry_for(name);
  ++set.count;
  if (set.slots.empty()) {
    listed_.push_back(entry);
    if (set.count > hashed_from) grow_slots(set);
    return;
  }
  const std::size_t depth = sets_.size() - 1;
  if (4 * set.count > 3 * set.slots.size()) {
    // At most three slots in four taken, so that a search soon ends at a free one.
    put_waiting(depth);
    grow_slots(set);
  }
  // Its slot is fetched now and written some adds later: the slots of a set
  // of a great many names lie all over memory.
  const std::size_t hash = hash_of(name);
  __builtin_prefetch(&set.slots[hash & (set.slots.size() - 1)], 1);
  Waiting& oldest = waiting_[next_waiting_];
  if (oldest.entry != 0) put_in_slots(sets_[oldest.depth].slots, oldest.entry, oldest.hash);
  oldest = {entry, hash, depth};
  next_waiting_ = (next_waiting_ + 1) % waiting_.size();
}

void TakenNames::put_waiting(std::size_t depth) {
  for (Waiting& waiting : waiting_) {
    if (waiting.entry != 0 && waiting.depth == depth) {
      put_in_slots(sets_[depth].slots, waiting.entry, waiting.hash);
      waiting.entry = 0;
    }
  }
}

bool TakenNames::contains(std::size_t depth, std::string_view name) const {
  const Set& set = sets_[depth];
  if (!set.slots.empty()) {
    // Hashed once; a name waiting is read only where its hash is the name's.
    const std::size_t hash = hash_of(name);
    for (const Waiting& waiting : waiting_) {
      if (waiting.entry != 0 && waiting.hash == hash && waiting.depth == depth &&
          SameText(name_of(waiting.entry), name)) {
        return true;
      }
    }
    return in_slots(set, name, hash);
  }
  const std::size_t end = depth + 1 < sets_.size() ? sets_[depth + 1].first_listed : listed_.size();
  for (std::size_t i = set.first_listed; i < end; ++i) {
    if (SameText(name_of(listed_[i]), name)) return true;
  }
  return false;
}

bool TakenNames::in_slots(const Set& set, std::string_view name, std::size_t hash) const {
  const Entry tag = hash_tag(hash);
  const std::size_t mask = set.slots.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Entry entry = set.slots[slot];
    if (entry == 0) return false;
    if ((entry & hash_bits) == tag && SameText(name_of(entry), name)) return true;
  }
}

void TakenNames::put_in_slots(std::vector<Entry>& slots, Entry entry, std::size_t hash) {
  const std::size_t mask = slots.size() - 1;
  std::size_t slot = hash & mask;
  while (slots[slot] != 0) slot = (slot + 1) & mask;
  slots[slot] = (entry & ~hash_bits) | hash_tag(hash);
}

// Twice the slots, with the set's names in them; the first slots take the
// names listed so far (the set is the innermost: they end listed_).
void TakenNames::grow_slots(Set& set) {
  std::vector<Entry> slots(set.slots.empty() ? 4 * hashed_from : 2 * set.slots.size(), 0);
  if (set.slots.empty()) {
    put_all_in_slots(slots, std::span<const Entry>(listed_).subspan(set.first_listed));
    listed_.resize(set.first_listed);
  } else {
    put_all_in_slots(slots, set.slots);
  }
  set.slots = std::move(slots);
}

// Puts the entries (0s passed over) into slots. Their names lie in no order
// in the form: each is fetched some entries before it is hashed, and its new
// slot some before it is written, so that a great many names are moved with
// their reads from memory overlapping, not waiting one by one.
void TakenNames::put_all_in_slots(std::vector<Entry>& slots, std::span<const Entry> entries) const {
  constexpr std::size_t name_ahead = 16;
  constexpr std::size_t slot_ahead = 8;
  struct Hashed {
    Entry entry = 0;
    std::size_t hash = 0;
  };
  std::array<Hashed, slot_ahead> hashed{};  // the last slot_ahead entries, by index modulo slot_ahead
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < entries.size() + slot_ahead; ++i) {
    if (i + name_ahead < entries.size() && entries[i + name_ahead] != 0) prefetch_name(entries[i + name_ahead]);
    Hashed& next = hashed[i % slot_ahead];
    if (next.entry != 0) put_in_slots(slots, next.entry, next.hash);
    next = {};
    if (i < entries.size() && entries[i] != 0) {
      next = {entries[i], hash_of(name_of(entries[i]))};
      __builtin_prefetch(&slots[next.hash & mask], 1);
    }
  }
}

void TakenNames::prefetch_name(Entry entry) const {
  const std::size_t at = entry & place_bits;
  __builtin_prefetch((entry & in_form) != 0 ? form().data() + at : copies_.data() + (at - 1));
}

}  // namespace vcl::form
