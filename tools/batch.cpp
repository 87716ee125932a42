#include "tools/batch.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "component/code_derivation.hpp"
#include "tools/code_input.hpp"
#include "tools/message_text.hpp"

namespace kestrane::tools {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits line into at most four fields (the fourth only marks "too many").
std::size_t split_fields(std::string_view line, std::array<std::string_view, 4>& fields) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size()) break;
    const std::size_t start = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    if (count == fields.size()) return count + 1;
    fields[count++] = line.substr(start, at - start);
  }
  return count;
}

// Room after each chunk's text, so that the quick splitter may read whole
// 64-bit words past the end of a line.
constexpr std::size_t chunk_padding = 64;

// The fields of a line of at most 64 characters: 0 (blank), 1, 2 or 3, or 4
// for more; found by testing eight characters at a time for a space or tab.
// The line must be followed by chunk_padding readable bytes.
std::size_t quick_split(std::string_view line, std::array<std::string_view, 4>& fields) {
  constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7Fu;
  const auto zero_bytes = [](std::uint64_t v) { return ~(((v & low_bits) + low_bits) | v | low_bits); };
  std::uint64_t separators = 0;  // bit i: character i is a space or a tab (or past the end)
  for (std::size_t at = 0; at < line.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, line.data() + at, 8);
    const std::uint64_t found = zero_bytes(word ^ 0x2020202020202020u) | zero_bytes(word ^ 0x0909090909090909u);
    separators |= ((found >> 7) * 0x0102040810204080u) >> 56 << at;
  }
  if (line.size() < 64) separators |= ~std::uint64_t{0} << line.size();
  std::uint64_t rest = ~separators;
  std::size_t count = 0;
  while (rest != 0) {
    if (count == 3) return 4;
    const auto start = static_cast<std::size_t>(std::countr_zero(rest));
    const std::uint64_t after = separators >> start;
    const std::size_t length = after == 0 ? 64 - start : static_cast<std::size_t>(std::countr_zero(after));
    fields[count++] = line.substr(start, length);
    rest = start + length >= 64 ? 0 : rest & (~std::uint64_t{0} << (start + length));
  }
  return count;
}

// --- The quick way through a well-formed line -------------------------------
//
// Each reader below takes only texts it reads exactly as the general readers
// do (read_date, parse_key, parse_code_length) and says false for anything
// else, which then goes the general way. So the quick way changes no answer.

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// "YYYY-MM-DD", optionally "THH:MM[:SS[.mmm]]" (or a space for the T), as
// vcl::TryIsoToDateTime reads it: the date's day number by the closed form of
// the proleptic Gregorian calendar, then the same double operations as
// vcl::EncodeDateTime.
bool quick_iso_date(std::string_view text, vcl::TDate& value) {
  const std::size_t size = text.size();
  if (size != 10 && size != 16 && size != 19 && size != 23) return false;
  const auto two = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  static constexpr std::size_t digit_places[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
  const std::size_t digits = size == 10 ? 8 : size == 16 ? 12 : size == 19 ? 14 : 17;
  for (std::size_t i = 0; i < digits; ++i) {
    if (!is_digit(text[digit_places[i]])) return false;
  }
  if (text[4] != '-' || text[7] != '-') return false;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  if (size > 10) {
    if ((text[10] != 'T' && text[10] != ' ') || text[13] != ':') return false;
    hour = two(11);
    minute = two(14);
    if (size > 16) {
      if (text[16] != ':') return false;
      second = two(17);
      if (size > 19) {
        if (text[19] != '.') return false;
        millisecond = two(20) * 10 + (text[22] - '0');
      }
    }
  }
  const int year = two(0) * 100 + two(2), month = two(5), day = two(8);
  if (!vcl::IsValidDate(year, month, day) || !vcl::IsValidTime(hour, minute, second, millisecond)) return false;
  static constexpr int days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const std::int64_t before = year - 1;
  const std::int64_t day_number = before * 365 + before / 4 - before / 100 + before / 400 +
                                  days_before_month[month - 1] + (leap && month > 2 ? 1 : 0) + day;
  const auto date = static_cast<vcl::TDate>(day_number - vcl::DateDelta);
  const std::int64_t total = ((std::int64_t{hour} * 60 + minute) * 60 + second) * 1000 + millisecond;
  const vcl::TDate time = static_cast<vcl::TDate>(total) / static_cast<vcl::TDate>(vcl::MSecsPerDay);
  value = date < 0 ? date - time : date + time;
  return true;
}

// "0x" and exactly 16 hex digits: the value's bits.
bool quick_ieee_bits(std::string_view text, vcl::TDate& value) {
  static constexpr auto hex_values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return values;
  }();
  if (text.size() != 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  std::uint64_t bits = 0;
  unsigned invalid = 0;  // 0xFF in any digit's entry marks a character that is none
  for (std::size_t i = 2; i < 18; ++i) {
    const unsigned digit = hex_values[static_cast<unsigned char>(text[i])];
    invalid |= digit;
    bits = bits << 4 | (digit & 0xFu);
  }
  if ((invalid & 0xF0u) != 0) return false;
  value = std::bit_cast<double>(bits);
  return true;
}

// The value of eight digit characters, the first in the lowest byte.
std::uint64_t eight_digits(std::uint64_t word) {
  word -= 0x3030303030303030u;
  word = word * 10 + (word >> 8);
  return (((word & 0x000000FF000000FFu) * (100 + (std::uint64_t{1000000} << 32))) +
          (((word >> 16) & 0x000000FF000000FFu) * (1 + (std::uint64_t{10000} << 32)))) >>
         32;
}

// The run of digits at text[at] (up to the first other character or the end
// of text), eight at a time: their value appended to value (modulo 2^64),
// their count returned. Reads whole words, so up to 8 bytes past the end of
// text must be readable.
std::size_t read_digit_run(std::string_view text, std::size_t at, std::uint64_t& value) {
  static constexpr std::uint64_t powers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  std::size_t count = 0;
  for (;;) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at + count, 8);
    // A byte other than 0x30 to 0x39 gives a byte that is not 0 (what follows
    // the first one may be wrong, and is not used).
    const std::uint64_t others = ((word & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u) |
                                 (((word + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u);
    std::size_t digits = others == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(others)) / 8;
    digits = std::min(digits, text.size() - at - count);
    if (digits == 8) {
      value = value * 100000000 + eight_digits(word);
      count += 8;
      continue;
    }
    if (digits > 0) {
      // The digits moved to the top of the word, '0' in front of them.
      const unsigned shift = 8 * static_cast<unsigned>(8 - digits);
      value = value * powers[digits] + eight_digits(word << shift | 0x3030303030303030u >> (64 - shift));
      count += digits;
    }
    return count;
  }
}

// An optional "-", at least one digit, optionally "." and more digits: the
// nearest double, as std::from_chars reads it. With at most 19 significant
// digits whose value w is below 2^53 and at most 22 after the point, that is
// w / 10^k in one correctly rounded division (both operands exact doubles);
// other numbers go to std::from_chars. An 8-digit whole number goes the
// general way, which may add a note.
bool quick_decimal(std::string_view text, vcl::TDate& value) {
  const bool negative = !text.empty() && text[0] == '-';
  std::size_t at = negative ? 1 : 0;
  std::uint64_t significand = 0;
  const std::size_t integer_digits = read_digit_run(text, at, significand);
  if (integer_digits == 0) return false;
  at += integer_digits;
  std::size_t fraction_digits = 0;
  if (at < text.size() && text[at] == '.') {
    fraction_digits = read_digit_run(text, at + 1, significand);
    at += 1 + fraction_digits;
  } else if (integer_digits == 8 && !negative) {
    return false;
  }
  if (at != text.size()) return false;
#if FLT_EVAL_METHOD == 0  // double arithmetic rounds to double (not x87 extended)
  // Up to 19 digits (leading zeros included) fit 64 bits.
  const std::size_t significant_digits = integer_digits + fraction_digits;
  static constexpr double powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (significant_digits <= 19 && significand <= (std::uint64_t{1} << 53) && fraction_digits <= 22) {
    const double magnitude = static_cast<double>(significand) / powers_of_ten[fraction_digits];
    value = negative ? -magnitude : magnitude;
    return true;
  }
#endif
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// 1 to 10 digits with a value of at most max.
bool quick_number(std::string_view text, std::int64_t max, std::int32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t number = 0;
  if (read_digit_run(text, 0, number) != text.size() || number > static_cast<std::uint64_t>(max)) return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

// A well-formed line without a note, read the quick way.
struct QuickLine {
  std::array<std::string_view, 4> fields;
  vcl::TDate date = 0;
  std::int32_t key = 0;
  std::int32_t length = 0;
};

// A line of three fields whose values the quick readers take.
bool quick_line(QuickLine& parsed) {
  return detail::quick_date_value(parsed.fields[0], parsed.date) &&
         quick_number(parsed.fields[1], INT32_MAX, parsed.key) && quick_number(parsed.fields[2], 10, parsed.length) &&
         parsed.length >= 1;
}

// --- The general way ---------------------------------------------------------

// One line's inputs, or why the line is malformed.
struct ParsedLine {
  std::array<std::string_view, 4> fields;
  DateReading date;
  std::int32_t key = 0;
  std::int32_t length = 0;
  std::string malformed;  // empty when the line is well formed
};

ParsedLine parse_line(std::string_view line) {
  ParsedLine parsed;
  const std::size_t count = split_fields(line, parsed.fields);
  if (count != 3) {
    parsed.malformed = "expected DATE KEY LENGTH, found " + std::to_string(count) + " fields in " + quoted(line);
    return parsed;
  }
  const auto date = read_date(parsed.fields[0]);
  if (!date) {
    parsed.malformed = "unreadable date " + quoted(parsed.fields[0]);
  } else if (!parse_key(parsed.fields[1], parsed.key)) {
    parsed.malformed = "key " + quoted(parsed.fields[1]) + " is not a number of 0 to 2147483647";
  } else if (!parse_code_length(parsed.fields[2], parsed.length)) {
    parsed.malformed = "length " + quoted(parsed.fields[2]) + " is not a number of 1 to 10";
  } else {
    parsed.date = *date;
  }
  return parsed;
}

// --- One chunk of whole lines ------------------------------------------------

// The answers to a chunk of lines: the output text, the messages for the
// error stream with the place in the output where each goes, and where a
// malformed line stopped the run (without keep_going).
struct ChunkAnswer {
  std::string output;
  std::vector<std::pair<std::size_t, std::string>> messages;
  std::optional<BatchLineError> stop;
  std::size_t malformed = 0;
};

// Answers the lines of a chunk, in blocks whose codes are derived together.
class ChunkAnswerer {
 public:
  explicit ChunkAnswerer(const BatchOptions& options) : options_(options) {}

  // output_room: a string whose room the answer's output reuses.
  ChunkAnswer answer(std::string_view text, std::size_t first_line, std::string output_room = {}) {
    ChunkAnswer answer;
    answer.output = std::move(output_room);
    answer.output.clear();
    answer.output.reserve(text.size() / 2);
    std::size_t number = first_line;
    std::size_t start = 0;
    while (start < text.size() && !answer.stop) {
      const char* newline = static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
      const std::size_t stop = newline == nullptr ? text.size() : static_cast<std::size_t>(newline - text.data());
      line(text.substr(start, stop - start), number++, answer);
      start = stop + 1;
    }
    finish_block(answer);
    return answer;
  }

 private:
  // A line whose code waits for its block's derivation.
  struct Waiting {
    std::size_t number;
    QuickLine line;
  };
  static constexpr std::size_t block = 256;

  void line(std::string_view text, std::size_t number, ChunkAnswer& answer) {
    if (text.size() > max_batch_line) return malformed(number, overlong_text(), answer);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    QuickLine& quick = waiting_[count_].line;
    const std::size_t fields = text.size() <= 64 ? quick_split(text, quick.fields)
                               : text.find_first_not_of(" \t") == std::string_view::npos ? 0
                                                                                         : 4;
    if (fields == 0) {
      // A blank line stays a blank line, in its place among the waiting
      // answers (length 0).
      quick.length = 0;
      dates_[count_] = 0;
      keys_[count_] = 0;
      waiting_[count_++].number = number;
    } else if (fields == 3 && quick_line(quick)) {
      waiting_[count_].number = number;
      dates_[count_] = quick.date;
      keys_[count_] = quick.key;
      ++count_;
    } else {
      finish_block(answer);
      general_line(text, number, answer);
    }
    if (count_ == block) finish_block(answer);
  }

  // Derives the waiting codes and writes their answers.
  void finish_block(ChunkAnswer& answer) {
    if (count_ == 0) return;
    derive_codes(std::span(dates_).first(count_), std::span(keys_).first(count_), std::span(codes_).first(count_));
    if (!options_.json && !options_.echo && write_plain_block(answer)) {
      count_ = 0;
      return;
    }
    for (std::size_t i = 0; i < count_; ++i) {
      const QuickLine& quick = waiting_[i].line;
      if (quick.length == 0) {
        answer.output.push_back('\n');
        continue;
      }
      if (codes_[i].failed) {
        write_answer(waiting_[i].number, quick.fields, quick.key, quick.length, quick.date, answer);
      } else {
        write_code(waiting_[i].number, quick.fields, quick.key, quick.length,
                   std::string_view(codes_[i].digits.data(), static_cast<std::size_t>(quick.length)), answer);
      }
    }
    count_ = 0;
  }

  // The block's answers without echo or JSON, each code and its newline
  // written straight into the output; false (and nothing written) when a
  // derivation failed, whose error the general writers give.
  bool write_plain_block(ChunkAnswer& answer) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (codes_[i].failed) return false;
    }
    std::string& output = answer.output;
    std::size_t size = output.size();
    output.resize(size + count_ * (max_code_length + 1));
    char* out = output.data() + size;
    for (std::size_t i = 0; i < count_; ++i) {
      const auto length = static_cast<std::size_t>(waiting_[i].line.length);
      std::memcpy(out, codes_[i].digits.data(), max_code_length);
      out[length] = '\n';
      out += length + 1;
    }
    output.resize(static_cast<std::size_t>(out - output.data()));
    return true;
  }

  void general_line(std::string_view text, std::size_t number, ChunkAnswer& answer) {
    const ParsedLine parsed = parse_line(text);
    if (!parsed.malformed.empty()) return malformed(number, parsed.malformed, answer);
    if (!parsed.date.note.empty()) {
      answer.messages.emplace_back(answer.output.size(),
                                   "note: line " + std::to_string(number) + ": " + parsed.date.note);
    }
    write_answer(number, parsed.fields, parsed.key, parsed.length, parsed.date.value, answer);
  }

  // The answer of derive_code itself, its error included.
  void write_answer(std::size_t number, const std::array<std::string_view, 4>& fields, std::int32_t key,
                    std::int32_t length, vcl::TDate date, ChunkAnswer& answer) {
    try {
      write_code(number, fields, key, length, derive_code(date, key, length), answer);
    } catch (const vcl::Exception& e) {
      write_error(number, fields, key, length, derivation_error_text(e.what()), answer);
    }
  }

  void write_code(std::size_t number, const std::array<std::string_view, 4>& fields, std::int32_t key,
                  std::int32_t length, std::string_view code, ChunkAnswer& answer) {
    if (options_.json) return write_json(number, fields, key, length, "code", code, answer);
    if (options_.echo) echo(fields, answer);
    answer.output.append(code);
    answer.output.push_back('\n');
  }

  void write_error(std::size_t number, const std::array<std::string_view, 4>& fields, std::int32_t key,
                   std::int32_t length, const std::string& error, ChunkAnswer& answer) {
    if (options_.json) return write_json(number, fields, key, length, "error", error, answer);
    if (options_.echo) echo(fields, answer);
    answer.output.append("error: ").append(error).push_back('\n');
  }

  static void echo(const std::array<std::string_view, 4>& fields, ChunkAnswer& answer) {
    for (std::size_t i = 0; i < 3; ++i) answer.output.append(fields[i]).push_back(' ');
  }

  static void write_json(std::size_t number, const std::array<std::string_view, 4>& fields, std::int32_t key,
                         std::int32_t length, const char* name, std::string_view text, ChunkAnswer& answer) {
    nlohmann::ordered_json json{{"line", number}, {"date", std::string(fields[0])}, {"key", key}, {"length", length}};
    json[name] = std::string(text);
    answer.output.append(json.dump()).push_back('\n');
  }

  void malformed(std::size_t number, const std::string& why, ChunkAnswer& answer) {
    finish_block(answer);
    ++answer.malformed;
    if (!options_.keep_going) {
      answer.stop.emplace(number, why);
      return;
    }
    const std::string text = "error: line " + std::to_string(number) + ": " + why;
    if (options_.json) {
      answer.output.append(nlohmann::ordered_json{{"line", number}, {"error", why}}.dump()).push_back('\n');
    } else {
      answer.output.append(text).push_back('\n');
    }
    answer.messages.emplace_back(answer.output.size(), text);
  }

  static const std::string& overlong_text() {
    static const std::string text = "line longer than " + std::to_string(max_batch_line) + " characters";
    return text;
  }

  const BatchOptions& options_;
  std::size_t count_ = 0;
  std::array<Waiting, block> waiting_{};
  std::array<vcl::TDate, block> dates_{};
  std::array<std::int32_t, block> keys_{};
  std::array<DerivedCode, block> codes_{};
};

// --- Reading chunks, answering them on workers, writing in order -------------

// Whole lines of the input, a chunk at a time. A line longer than
// max_batch_line is cut to max_batch_line + 1 characters (so that it is still
// too long) and the rest of it skipped.
class ChunkReader {
 public:
  explicit ChunkReader(std::istream& input) : input_(input) {}

  // The next chunk: its first text_size bytes, the number of its first line;
  // false at the end. The text is followed by chunk_padding zero bytes that
  // belong to no line; chunk keeps its size beyond them, so that a reused
  // string is neither cleared nor grown again.
  bool next(std::string& chunk, std::size_t& text_size, std::size_t& first_line) {
    first_line = line_count_ + 1;
    for (;;) {
      // The chunk starts with the start of a line read before and is read
      // into directly: the input is copied once.
      if (held_.empty() && at_end_) return false;
      const std::size_t had = held_.size();
      const std::size_t room = had + chunk_size + chunk_padding + 1;
      if (chunk.size() < room) chunk.resize(room);
      std::memcpy(chunk.data(), held_.data(), had);
      held_.clear();
      text_size = had;
      if (!at_end_) {
        input_.read(chunk.data() + had, static_cast<std::streamsize>(chunk_size));
        const auto got = static_cast<std::size_t>(input_.gcount());
        text_size += got;
        if (got == 0 || !input_) at_end_ = true;
      }
      std::size_t last_newline = text_size;
      while (last_newline > 0 && chunk[last_newline - 1] != '\n') --last_newline;
      if (last_newline > 0) {
        held_.assign(chunk.data() + last_newline, text_size - last_newline);
        text_size = last_newline;
        break;
      }
      if (text_size > max_batch_line) {
        text_size = max_batch_line + 1;
        chunk[text_size++] = '\n';
        skip_rest_of_line();
        break;
      }
      if (at_end_) {
        if (text_size == 0) return false;
        chunk[text_size++] = '\n';  // a last line without a newline
        break;
      }
      held_.assign(chunk.data(), text_size);  // no newline yet: read on
    }
    line_count_ += count_newlines(chunk.data(), text_size);
    std::memset(chunk.data() + text_size, 0, chunk_padding);
    return true;
  }

 private:
  static constexpr std::size_t chunk_size = 1 << 16;

  // The newlines of size bytes, eight at a time.
  static std::size_t count_newlines(const char* bytes, std::size_t size) {
    constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7Fu;
    std::size_t count = 0;
    std::size_t at = 0;
    while (size - at >= 8) {
      // Up to 255 words into byte counters, then their sum.
      std::uint64_t counters = 0;
      const std::size_t stop = at + 8 * std::min<std::size_t>(255, (size - at) / 8);
      for (; at < stop; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, 8);
        const std::uint64_t v = word ^ 0x0A0A0A0A0A0A0A0Au;
        counters += (~(((v & low_bits) + low_bits) | v | low_bits)) >> 7;
      }
      const std::uint64_t pairs = (counters & 0x00FF00FF00FF00FFu) + ((counters >> 8) & 0x00FF00FF00FF00FFu);
      count += static_cast<std::size_t>((pairs * 0x0001000100010001u) >> 48);
    }
    for (; at < size; ++at) count += bytes[at] == '\n' ? 1 : 0;
    return count;
  }

  void fill() {
    const std::size_t had = held_.size();
    held_.resize(had + chunk_size);
    input_.read(held_.data() + had, static_cast<std::streamsize>(chunk_size));
    const auto got = static_cast<std::size_t>(input_.gcount());
    held_.resize(had + got);
    if (got == 0 || !input_) at_end_ = true;
  }

  // Drops input up to and including the next newline.
  void skip_rest_of_line() {
    while (!at_end_) {
      fill();
      const std::size_t newline = held_.find('\n');
      if (newline != std::string::npos) {
        held_.erase(0, newline + 1);
        return;
      }
      held_.clear();
    }
  }

  std::istream& input_;
  std::string held_;
  bool at_end_ = false;
  std::size_t line_count_ = 0;
};

// Runs tasks on a fixed set of threads.
class Workers {
 public:
  explicit Workers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Workers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      tasks_.clear();
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void run(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Writes a chunk's answers: the output with the messages at their places;
// raises the error of a line that stopped the run after the answers before it.
void write_answer(const ChunkAnswer& answer, std::ostream& output, std::ostream* errors,
                  const std::string& error_prefix) {
  std::size_t written = 0;
  for (const auto& [place, message] : answer.messages) {
    if (errors == nullptr) continue;
    output.write(answer.output.data() + written, static_cast<std::streamsize>(place - written));
    written = place;
    *errors << error_prefix << message << '\n';
  }
  output.write(answer.output.data() + written, static_cast<std::streamsize>(answer.output.size() - written));
  if (answer.stop) {
    output.flush();
    throw *answer.stop;
  }
}

}  // namespace

namespace detail {

bool quick_date_value(std::string_view text, vcl::TDate& value) {
  if (text.empty()) return false;
  if (text.size() >= 10 && text[4] == '-') return quick_iso_date(text, value);
  if (text.size() == 18 && text[1] != '.') return quick_ieee_bits(text, value) || quick_decimal(text, value);
  return quick_decimal(text, value);
}

}  // namespace detail

std::size_t run_batch(std::istream& input, std::ostream& output, const BatchOptions& options, std::ostream* errors,
                      const std::string& error_prefix) {
  ChunkReader reader(input);
  std::size_t malformed = 0;
  std::string chunk;
  std::size_t first_line = 0;
  if (options.jobs <= 1) {
    ChunkAnswerer answerer(options);
    std::string output_room;
    std::size_t text_size = 0;
    while (reader.next(chunk, text_size, first_line)) {
      ChunkAnswer answer =
          answerer.answer(std::string_view(chunk.data(), text_size), first_line, std::move(output_room));
      malformed += answer.malformed;
      write_answer(answer, output, errors, error_prefix);
      output_room = std::move(answer.output);
    }
  } else {
    // Chunks answered on the workers, written in input order; at most two
    // per worker in flight, so that memory stays flat. The chunks' and
    // outputs' room is reused (large blocks freed and allocated again would
    // be returned to the system and faulted in again each time).
    struct InFlight {
      std::string chunk;
      std::future<ChunkAnswer> answer;
    };
    std::deque<InFlight> in_flight;
    std::vector<std::string> spare_chunks, spare_outputs;
    Workers workers(options.jobs);
    const auto write_oldest = [&] {
      ChunkAnswer answer = in_flight.front().answer.get();
      spare_chunks.push_back(std::move(in_flight.front().chunk));
      in_flight.pop_front();
      malformed += answer.malformed;
      write_answer(answer, output, errors, error_prefix);
      spare_outputs.push_back(std::move(answer.output));
    };
    const auto spare = [](std::vector<std::string>& spares) {
      std::string room;
      if (!spares.empty()) {
        room = std::move(spares.back());
        spares.pop_back();
      }
      return room;
    };
    std::size_t text_size = 0;
    for (chunk = spare(spare_chunks); reader.next(chunk, text_size, first_line); chunk = spare(spare_chunks)) {
      auto task = std::make_shared<std::packaged_task<ChunkAnswer()>>();
      in_flight.push_back({std::move(chunk), {}});
      const std::string_view text(in_flight.back().chunk.data(), text_size);
      *task = std::packaged_task<ChunkAnswer()>([text, first_line, &options, room = spare(spare_outputs)]() mutable {
        ChunkAnswerer answerer(options);
        return answerer.answer(text, first_line, std::move(room));
      });
      in_flight.back().answer = task->get_future();
      workers.run([task] { (*task)(); });
      if (in_flight.size() >= 2 * static_cast<std::size_t>(options.jobs)) write_oldest();
    }
    while (!in_flight.empty()) write_oldest();
  }
  output.flush();
  return malformed;
}

}  // namespace kestrane::tools
