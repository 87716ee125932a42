#include "platform/classes/name_set.hpp"

#include <random>

#include "platform/rtl/internal/text_encoding.hpp"

namespace vcl {

std::uint64_t NameHashSeed() {
  static const std::uint64_t seed = [] {
    std::random_device random;
    return (std::uint64_t{random()} << 32) ^ random();
  }();
  return seed;
}

namespace {

constexpr std::uint64_t mix_multiplier = 0xff51afd7ed558ccdU;

// Eight more bytes, already in lower case, into the hash: a bijection of
// the hash for each value of them, whose high bits fold into the low ones.
std::uint64_t mixed_in(std::uint64_t hash, std::uint64_t lowered) {
  hash = (hash ^ lowered) * mix_multiplier;
  return hash ^ (hash >> 32);
}

}  // namespace

std::size_t NameHash(std::string_view name) noexcept {
  const std::size_t size = name.size();
  std::uint64_t hash = NameHashSeed() ^ (std::uint64_t{size} * 0x9E3779B97F4A7C15U);
  if (size < 8) {
    // Every byte of a short name is in its key's eight (see text_key).
    hash = mixed_in(hash, detail::text_key(name).head);
  } else {
    const char* bytes = name.data();
    std::size_t at = 0;
    for (; at + 8 < size; at += 8) hash = mixed_in(hash, detail::ascii_lower8(detail::load8(bytes + at)));
    // The last eight, overlapping those before where the size is no multiple of eight.
    hash = mixed_in(hash, detail::ascii_lower8(detail::load8(bytes + size - 8)));
  }
  hash ^= hash >> 33;
  hash *= mix_multiplier;
  hash ^= hash >> 33;
  return static_cast<std::size_t>(hash);  // its low bits where std::size_t is narrower
}

}  // namespace vcl
