/// @file
/// The text form's lexical rules, shared by its reader and its writer:
/// letters, digits and identifiers, keywords, hex digits, and names quoted
/// for messages.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/internal/text_encoding.hpp"

namespace vcl::form::text_syntax {

inline constexpr std::size_t max_number_length = 1000;
inline constexpr std::size_t string_line_length = 64;  // characters per line of a split string
inline constexpr std::size_t binary_line_bytes = 32;   // 64 hex digits

inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_identifier_start(char c) { return is_letter(c) || c == '_'; }
inline bool is_identifier_char(char c) { return is_identifier_start(c) || is_digit(c); }

inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline char lower(char c) { return vcl::detail::ascii_lower(c); }

// ASCII case-insensitive equality with a lower-case word.
inline bool is_word(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != lower_word[i]) return false;
  return true;
}

inline bool is_component_keyword(std::string_view word) {
  return is_word(word, "object") || is_word(word, "inherited") || is_word(word, "inline");
}

// One or more dot-separated identifier parts.
inline bool is_dotted_identifier(std::string_view text) {
  std::size_t i = 0;
  for (;;) {
    if (i >= text.size() || !is_identifier_start(text[i])) return false;
    ++i;
    while (i < text.size() && is_identifier_char(text[i])) ++i;
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    ++i;
  }
}

inline bool is_digit_run(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

inline std::string hex_text(std::uint64_t value) {
  char buffer[17];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  std::string text(buffer, result.ptr);
  for (char& c : text) c = vcl::detail::ascii_upper(c);
  return "$" + text;
}

// A name quoted in the string notation, for messages.
inline std::string quoted_for_message(std::string_view text) {
  std::string result;
  bool in_quotes = false;
  for (char c : text.substr(0, 80)) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code <= 126 && c != '\'') {
      if (!in_quotes) result.push_back('\'');
      in_quotes = true;
      result.push_back(c);
    } else {
      if (in_quotes) result.push_back('\'');
      in_quotes = false;
      result.push_back('#');
      result += std::to_string(code);
    }
  }
  if (in_quotes) result.push_back('\'');
  if (result.empty()) result = "''";
  if (text.size() > 80) result += "...";
  return result;
}

}  // namespace vcl::form::text_syntax
