/// @file
/// A set of names compared without regard to the case of ASCII letters, as
/// the names of one owner's components compare: a hash table of the user's
/// own entries (a pointer, an offset into some bytes), each standing for a
/// name the user keeps, so that a set of a great many names costs a few
/// bytes a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/sysutils.hpp"
#include "platform/rtl/vcl_api.hpp"

namespace vcl {

/// A start for NameHash drawn once per process, so that no input can be
/// made whose names all fall into one run of slots (which would make filling
/// a set take time in the square of its names).
VCL_API std::uint64_t NameHashSeed();

/// The hash by which a TNameSet places a name: eight bytes at a time, ASCII
/// letters in lower case, each eight multiplied into the hash from the
/// process's seed and the name's size, and a final mix so that the low bits,
/// which pick the slot, depend on every byte. Names that SameText finds
/// equal hash the same.
VCL_API std::size_t NameHash(std::string_view name) noexcept;

/// A set of names, each held as an Entry that stands for it; Entry{} is
/// never one (it marks a free slot). Names (a small object the set keeps)
/// gives an entry's name:
///
///     std::string_view Name(Entry entry) const;
///
/// and may also give:
///
///     Entry Stored(Entry entry, std::size_t hash) const;  // what a slot keeps
///     bool MayBe(Entry slot, std::size_t hash) const;     // false: not that name
///     void Prefetch(Entry entry) const;                   // its name wanted soon
///
/// Stored lets spare bits of an entry keep bits of its name's hash, which
/// MayBe then compares, so that most names other than the one looked for
/// are told apart without reading them; Name and Stored take a stored entry
/// as well (Stored of a stored entry is that entry). Prefetch asks for the
/// memory an entry's name lies in while other names are hashed, when a
/// great many are put into new slots.
///
/// Open addressing with linear probing, at most three slots in four taken
/// so that a search soon ends at a free slot; a slot is 1 Entry.
template <class Entry, class Names>
class TNameSet {
 public:
  explicit TNameSet(Names names = Names()) : names_(std::move(names)) {}

  /// What gives the entries' names.
  const Names& EntryNames() const { return names_; }

  /// How many entries it holds; how many slots it has (0 until the first).
  std::size_t Count() const { return count_; }
  std::size_t SlotCount() const { return slots_.size(); }

  /// The entry, as its slot keeps it, whose name is name (but for the case
  /// of its letters), or Entry{}; hash: NameHash(name).
  Entry Find(std::string_view name) const { return Find(name, NameHash(name)); }
  Entry Find(std::string_view name, std::size_t hash) const {
    if (slots_.empty()) return Entry{};
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const Entry entry = slots_[slot];
      if (entry == Entry{}) return Entry{};
      if (may_be(entry, hash) && SameText(names_.Name(entry), name)) return entry;
    }
  }

  /// Adds entry unless an entry of its name is there: then false, and the
  /// set is as it was.
  bool Insert(Entry entry) {
    const std::string_view name = names_.Name(entry);
    const std::size_t hash = NameHash(name);
    if (Find(name, hash) != Entry{}) return false;
    Reserve(count_ + 1);
    Put(entry, hash);
    return true;
  }

  /// Removes entry (as given to Insert), if the set holds it; the slots
  /// after it move back, so that no search passes a free slot it would
  /// have found it beyond.
  void Erase(Entry entry) {
    if (slots_.empty()) return;
    const std::size_t hash = NameHash(names_.Name(entry));
    const Entry kept = stored(entry, hash);
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = hash & mask;
    while (slots_[hole] != kept) {
      if (slots_[hole] == Entry{}) return;
      hole = (hole + 1) & mask;
    }
    for (std::size_t next = (hole + 1) & mask; slots_[next] != Entry{}; next = (next + 1) & mask) {
      // The entry at next stays unless the hole lies between its own slot
      // and next (cyclically): then it moves into the hole.
      const std::size_t home = NameHash(names_.Name(slots_[next])) & mask;
      if (((next - home) & mask) >= ((next - hole) & mask)) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole] = Entry{};
    --count_;
  }

  /// For a user that adds entries it knows to be new in a pipeline of its
  /// own: whether count entries fit in the slots as they are, and slots for
  /// count entries (twice as many each time they grow).
  bool HasRoomFor(std::size_t count) const { return 4 * count <= 3 * slots_.size(); }
  void Reserve(std::size_t count) {
    if (HasRoomFor(count)) return;
    std::size_t size = slots_.empty() ? first_slots : 2 * slots_.size();
    while (4 * count > 3 * size) size *= 2;
    std::vector<Entry> old = std::exchange(slots_, std::vector<Entry>(size, Entry{}));
    if (count_ == 0) return;
    count_ = 0;
    put_each(old);
  }
  /// Fetches the slot a name of that hash goes to into the cache.
  void PrefetchSlot(std::size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1); }
  /// Adds entry, whose name (of that hash) the set does not hold, in room
  /// that Reserve made.
  void Put(Entry entry, std::size_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] != Entry{}) slot = (slot + 1) & mask;
    slots_[slot] = stored(entry, hash);
    ++count_;
  }
  /// Adds entries (Entry{} skipped), whose names are all new and distinct.
  void PutAll(std::span<const Entry> entries) {
    if (entries.empty()) return;
    Reserve(count_ + entries.size());
    put_each(entries);
  }

 private:
  static constexpr std::size_t first_slots = 16;

  Entry stored(Entry entry, std::size_t hash) const {
    if constexpr (requires { names_.Stored(entry, hash); }) {
      return names_.Stored(entry, hash);
    } else {
      return entry;
    }
  }
  bool may_be(Entry slot, std::size_t hash) const {
    if constexpr (requires { names_.MayBe(slot, hash); }) {
      return names_.MayBe(slot, hash);
    } else {
      return true;
    }
  }

  // Names may lie in no order in memory: each is fetched some entries
  // before it is hashed, and its slot some before it is written, so that a
  // great many are put in with their reads from memory overlapping, not
  // waiting one by one.
  void put_each(std::span<const Entry> entries) {
    constexpr std::size_t name_ahead = 16;
    constexpr std::size_t slot_ahead = 8;
    struct Hashed {
      Entry entry{};
      std::size_t hash = 0;
    };
    Hashed hashed[slot_ahead] = {};  // the last slot_ahead entries, by index modulo slot_ahead
    for (std::size_t i = 0; i < entries.size() + slot_ahead; ++i) {
      if constexpr (requires { names_.Prefetch(Entry{}); }) {
        if (i + name_ahead < entries.size() && entries[i + name_ahead] != Entry{}) {
          names_.Prefetch(entries[i + name_ahead]);
        }
      }
      Hashed& next = hashed[i % slot_ahead];
      if (next.entry != Entry{}) Put(next.entry, next.hash);
      next = {};
      if (i < entries.size() && entries[i] != Entry{}) {
        next = {entries[i], NameHash(names_.Name(entries[i]))};
        PrefetchSlot(next.hash);
      }
    }
  }

  std::vector<Entry> slots_;
  std::size_t count_ = 0;
  [[no_unique_address]] Names names_;
};

}  // namespace vcl
