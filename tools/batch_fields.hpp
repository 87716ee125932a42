// Reading the batch's lines the quick way: where a chunk's newlines and
// blanks are, and the field readers of the common notations. Each reader
// takes only texts it reads exactly as the general readers do (read_date,
// parse_key, parse_code_length) and says false for anything else, which then
// goes the general way; so the quick way changes no answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.hpp"

namespace kestrane::tools {

// The newlines and the blanks (spaces and tabs) of a text, one bit per
// character: bit i of word w stands for character 64 w + i.
class LineMarks {
 public:
  // Marks text, which must be followed by 64 readable bytes (bits past its
  // end are those of these bytes).
  void mark(std::string_view text);

  // The 64 bits from character at on (at within the marked text).
  std::uint64_t newlines_from(std::size_t at) const { return bits_from(newlines_, at); }
  std::uint64_t blanks_from(std::size_t at) const { return bits_from(blanks_, at); }

 private:
  static std::uint64_t bits_from(const std::vector<std::uint64_t>& words, std::size_t at) {
    const std::size_t word = at / 64;
    const auto shift = static_cast<unsigned>(at % 64);
    // Two shifts for the upper word, so that a shift of 0 needs no case.
    return words[word] >> shift | words[word + 1] << 1 << (63 - shift);
  }

  std::vector<std::uint64_t> newlines_;
  std::vector<std::uint64_t> blanks_;
};

namespace detail {

// The marks of words * 64 characters from text, eight at a time, for every
// processor; LineMarks uses SSE2 where the processor has it.
void mark_lines_portable(const char* text, std::size_t words, std::uint64_t* newlines, std::uint64_t* blanks);
void mark_lines(const char* text, std::size_t words, std::uint64_t* newlines, std::uint64_t* blanks);

// The newlines among size bytes at text: sixteen at a time with SSE2, eight
// at a time on other processors (count_newlines_portable).
std::size_t count_newlines(const char* text, std::size_t size);
std::size_t count_newlines_portable(const char* text, std::size_t size);

// The 8 bytes at text, the first in the lowest byte.
inline std::uint64_t load_word(const char* text) {
  std::uint64_t word = 0;
  std::memcpy(&word, text, sizeof word);
  return word;
}

// Whether the bytes of word at places (0xFF bytes) are all digit characters:
// 0x30 to 0x3F, and 0x30 to 0x3F again after adding 6. A carry out of a byte
// goes only to the bytes after it, and only from a byte that fails itself.
inline bool digits_at(std::uint64_t word, std::uint64_t places) {
  constexpr std::uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0u, threes = 0x3030303030303030u;
  return ((((word & high_nibbles) ^ threes) | (((word + 0x0606060606060606u) & high_nibbles) ^ threes)) & places) == 0;
}

// The value of eight digit characters, the first in the lowest byte.
inline std::uint64_t eight_digits(std::uint64_t word) {
  word -= 0x3030303030303030u;
  word = word * 10 + (word >> 8);
  return (((word & 0x000000FF000000FFu) * (100 + (std::uint64_t{1000000} << 32))) +
          (((word >> 16) & 0x000000FF000000FFu) * (1 + (std::uint64_t{10000} << 32)))) >>
         32;
}

// The value of 1 to 8 digit characters at text (count of them): false when
// one is not a digit. Reads 8 bytes at text.
inline bool few_digits(const char* text, std::size_t count, std::uint64_t& value) {
  // The digits moved to the top of the word, '0' in front of them.
  const auto shift = static_cast<unsigned>(8 * (8 - count));
  const std::uint64_t word = load_word(text) << shift | (0x3030303030303030u & ~(~std::uint64_t{0} << shift));
  if (!digits_at(word, ~std::uint64_t{0})) return false;
  value = eight_digits(word);
  return true;
}

// The value of count digit characters at text (modulo 2^64 beyond 19 of
// them); false when one is not a digit, or for none. Reads whole words: the
// 8 bytes after the digits must be readable.
inline bool digits_value(const char* text, std::size_t count, std::uint64_t& value) {
  if (count == 0) return false;
  // 1 to 8 digits first, then groups of 8. A head of one or two digits
  // (as in a ten-digit key) is read as characters, cheaper than a word.
  const std::size_t head = (count - 1) % 8 + 1;
  if (head <= 2) {
    const auto first = static_cast<unsigned char>(text[0] - '0');
    const auto second = static_cast<unsigned char>(text[head - 1] - '0');
    if (first > 9 || second > 9) return false;
    value = head == 1 ? first : first * 10u + second;
  } else if (!few_digits(text, head, value)) {
    return false;
  }
  for (std::size_t at = head; at < count; at += 8) {
    const std::uint64_t word = load_word(text + at);
    if (!digits_at(word, ~std::uint64_t{0})) return false;
    value = value * 100000000 + eight_digits(word);
  }
  return true;
}

// A key: 1 to 10 digits with a value of at most 2147483647.
inline bool quick_key(std::string_view text, std::int32_t& key) {
  std::uint64_t value = 0;
  if (text.size() > 10 || !digits_value(text.data(), text.size(), value) || value > 2147483647u) return false;
  key = static_cast<std::int32_t>(value);
  return true;
}

// A code length: one digit of 1 to 9, or "10".
inline bool quick_length(std::string_view text, std::int32_t& length) {
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '9') {
    length = text[0] - '0';
    return true;
  }
  if (text.size() == 2 && text[0] == '1' && text[1] == '0') {
    length = 10;
    return true;
  }
  return false;
}

// The quick reader of the batch's common date notations (whole numbers,
// decimals, ISO dates, 0x bits): true with exactly the value read_date
// gives, or false for a text it leaves to read_date (which may still take
// it). It reads whole words: the 8 bytes after text must be readable.
bool quick_date_value(std::string_view text, vcl::TDate& value);

}  // namespace detail

}  // namespace kestrane::tools
