#include "platform/streaming/form_text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>

#include "platform/streaming/internal/float_decimal.hpp"
#include "platform/streaming/internal/text_syntax.hpp"

namespace vcl::form {
namespace {

using namespace text_syntax;
using detail::extended_bits;
using detail::extended_default_nan;
using detail::extended_integer_bit;
using detail::ieee_bits;

// ---------------------------------------------------------------------------
// The reader.

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

class TextReader {
 public:
  TextReader(std::string_view text, FormHandler& handler) : text_(text), handler_(handler) {}

  void read_form() {
    // Checked before the handler hears anything, so an oversized text produces no events at all. A
    // byte-order mark counts towards the size.
    if (text_.size() > max_form_size) {
      fail("Form of " + std::to_string(text_.size()) + " bytes exceeds the limit of " + std::to_string(max_form_size) +
           " bytes");
    }
    // A text saved as UTF-8 by an editor may start with a byte-order mark.
    if (text_.starts_with(utf8_byte_order_mark)) position_ = utf8_byte_order_mark.size();
    skip_space();
    read_component(1);
    skip_space();
    if (!at_end()) fail("Expected end of text after the root component but found " + found());
  }

 private:
  // -- characters ----------------------------------------------------------

  bool at_end() const { return position_ >= text_.size(); }
  char current() const { return at_end() ? '\0' : text_[position_]; }
  char next_char() const { return position_ + 1 < text_.size() ? text_[position_ + 1] : '\0'; }
  SourcePosition here() const { return SourcePosition::at_line(line_); }
  // Where an event at the current position is: its line and byte offset.
  SourcePosition event_here() const { return SourcePosition::at_line(line_, position_); }

  // The one place where line_ goes up. Code that moves position_ by other means must not step over
  // a '\n', or later errors and events would carry too low a line.
  void skip_space() {
    // In locals: the compiler cannot keep members in registers across the
    // reads of characters, which might alias them.
    std::size_t position = position_;
    std::uint64_t line = line_;
    for (; position < text_.size(); ++position) {
      const char c = text_[position];
      if (c == '\n') {
        ++line;
      } else if (!is_blank(c)) {
        break;
      }
    }
    position_ = position;
    line_ = line;
  }

  [[noreturn]] void fail(const std::string& message) const { throw EReadError(here(), message); }
  [[noreturn]] void fail_at(std::uint64_t line, const std::string& message) const {
    throw EReadError(SourcePosition::at_line(line), message);
  }

  // What stands at the current position, for messages.
  std::string found() const {
    if (at_end()) return "end of text";
    const char c = current();
    if (at_identifier_start() || is_digit(c)) {
      std::size_t end = position_;
      while (end - position_ < 40) {
        const std::size_t length = end < text_.size() && text_[end] == '.' ? 1 : identifier_char_length(text_, end);
        if (length == 0) break;
        end += length;
      }
      return "'" + std::string(text_.substr(position_, end - position_)) + "'";
    }
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code <= 126) return "'" + std::string(1, c) + "'";
    return "character #" + std::to_string(code);
  }

  // Blanks and line breaks before the character are accepted, and on failure the line named is
  // that of the character actually found.
  void expect(char c) {
    skip_space();
    if (current() != c) expected_but_found(c);
    ++position_;
  }

  // Kept out of line so that expect stays small; the message is built only on failure.
  [[noreturn, gnu::noinline, gnu::cold]] void expected_but_found(char c) const {
    fail(std::string("Expected '") + c + "' but found " + found());
  }

  // The end of the dotted identifier that starts at `start`.
  std::size_t identifier_end(std::size_t start) const {
    std::size_t end = start + identifier_start_length(text_, start);
    for (;;) {
      // ASCII by the table alone; a byte beyond it is looked at only there.
      while (end < text_.size() && is_identifier_char(text_[end])) ++end;
      if (end == text_.size()) return end;
      if (static_cast<unsigned char>(text_[end]) >= 0x80) {
        if (const std::size_t length = vcl::detail::utf8_identifier_letter_length(text_, end)) {
          end += length;
          continue;
        }
        return end;
      }
      const std::size_t next = text_[end] == '.' ? identifier_start_length(text_, end + 1) : 0;
      if (next == 0) return end;
      end += 1 + next;
    }
  }

  // Whether an identifier starts at the current position (see
  // identifier_start_length: a letter beyond ASCII in UTF-8 too).
  bool at_identifier_start() const { return identifier_start_length(text_, position_) != 0; }
  // Whether a character of an identifier stands at text_[at].
  bool identifier_char_at(std::size_t at) const { return identifier_char_length(text_, at) != 0; }

  // At an identifier start.
  std::string_view read_identifier() {
    const std::size_t start = position_;
    position_ = identifier_end(start);
    return text_.substr(start, position_ - start);
  }

  // The identifier at the current position without moving; empty when none.
  std::string_view peek_identifier() const {
    if (!at_identifier_start()) return {};
    return text_.substr(position_, identifier_end(position_) - position_);
  }

  // Components, lists and collections add a level each, items do not. The reading methods recurse
  // once per level, so this also bounds the use of the call stack and has to run before going
  // deeper.
  void check_depth(int depth) const {
    if (depth > max_nesting_depth) fail("Nesting deeper than " + std::to_string(max_nesting_depth) + " levels");
  }

  // Wraps handler calls only, so a vcl::Exception caught here comes from the handler and is given
  // the line of the event. Parse errors are thrown outside of it and carry their line already.
  // Other exception types pass through unchanged.
  template <typename Call>
  void notify(std::uint64_t line, Call&& call) {
    try {
      call();
    } catch (const vcl::Exception&) {
      detail::rethrow_at(SourcePosition::at_line(line));
    }
  }

  // -- structure -----------------------------------------------------------

  void read_component(int depth) {
    check_depth(depth);
    const std::uint64_t start_line = line_;
    const std::size_t start = position_;
    ComponentHeader header;
    const std::string_view keyword = at_identifier_start() ? read_identifier() : std::string_view{};
    if (is_word(keyword, "inherited")) {
      header.flags = ffInherited;
    } else if (is_word(keyword, "inline")) {
      header.flags = ffInline;
    } else if (!is_word(keyword, "object")) {
      position_ -= keyword.size();
      fail("Expected 'object', 'inherited' or 'inline' but found " + found());
    }
    skip_space();
    if (!at_identifier_start()) fail("Expected a component name or class name but found " + found());
    const std::string_view first = read_identifier();
    skip_space();
    if (current() == ':') {
      ++position_;
      skip_space();
      if (!at_identifier_start()) fail("Expected a class name but found " + found());
      header.component_name = first;
      header.class_name = read_identifier();
      skip_space();
    } else {
      header.class_name = first;
    }
    if (current() == '[') {
      ++position_;
      skip_space();
      header.child_position = Value::make_integer(read_integer_literal("a child position"));
      header.flags = static_cast<std::uint8_t>(header.flags | ffChildPos);
      expect(']');
    }
    notify(start_line, [&] { handler_.begin_component(header, SourcePosition::at_line(start_line, start)); });

    for (;;) {
      skip_space();
      if (!at_identifier_start()) fail("Expected a property name, 'object' or 'end' but found " + found());
      const std::string_view word = peek_identifier();
      if (is_component_keyword(word) || is_word(word, "end")) break;
      read_property(word, depth);
    }
    notify(line_, [&] { handler_.end_properties(event_here()); });
    for (;;) {
      skip_space();
      const std::string_view word = peek_identifier();
      if (is_word(word, "end")) {
        const SourcePosition where = event_here();
        position_ += word.size();
        notify(line_, [&] { handler_.end_component(where); });
        return;
      }
      if (!is_component_keyword(word)) fail("Expected 'object', 'inherited', 'inline' or 'end' but found " + found());
      read_component(depth + 1);
    }
  }

  // At the property name `name` (peeked); `depth` is that of the component
  // or collection.
  void read_property(std::string_view name, int depth) {
    const SourcePosition where = event_here();
    position_ += name.size();
    notify(where.number, [&] { handler_.property(name, where); });
    expect('=');
    read_value(depth);
  }

  void read_value(int depth) {
    skip_space();
    const std::uint64_t value_line = line_;
    const SourcePosition value_at = event_here();
    const char c = current();
    if (at_end()) fail("Expected a value but found end of text");
    if (c == '\'' || c == '#') {
      read_string_value();
    } else if (c == '(') {
      check_depth(depth + 1);
      ++position_;
      notify(value_line, [&] { handler_.begin_list(value_at); });
      for (;;) {
        skip_space();
        if (current() == ')') break;
        read_value(depth + 1);
      }
      notify(line_, [&] { handler_.end_list(event_here()); });
      ++position_;
      return;
    } else if (c == '<') {
      read_collection(depth + 1);
      return;
    } else if (c == '[') {
      read_set();
    } else if (c == '{') {
      read_binary();
    } else if (c == '-' || c == '+' || c == '$' || is_digit(c)) {
      std::int64_t integer = 0;
      if (read_short_decimal(integer)) {
        set_integer(integer);
      } else {
        read_number_value();
      }
    } else if (at_identifier_start()) {
      const std::string_view word = read_identifier();
      if (is_word(word, "true")) {
        reset_value(ValueType::vaTrue);
      } else if (is_word(word, "false")) {
        reset_value(ValueType::vaFalse);
      } else if (is_word(word, "nil")) {
        reset_value(ValueType::vaNil);
      } else {
        reset_value(ValueType::vaIdent);
        value_.bytes.assign(word);
      }
    } else {
      fail("Expected a value but found " + found());
    }
    notify(value_line, [&] { handler_.scalar(value_, value_at); });
  }

  void read_collection(int depth) {
    check_depth(depth);
    const SourcePosition start = event_here();
    ++position_;
    notify(start.number, [&] { handler_.begin_collection(start); });
    for (;;) {
      skip_space();
      if (current() == '>') break;
      const SourcePosition item_at = event_here();
      if (!is_word(peek_identifier(), "item")) fail("Expected 'item' or '>' but found " + found());
      position_ += 4;
      skip_space();
      std::optional<Value> order;
      if (current() == '[') {
        ++position_;
        skip_space();
        const std::uint64_t order_line = line_;
        const std::int64_t value = read_integer_literal("an item order");
        if (value < INT32_MIN || value > INT32_MAX) {
          fail_at(order_line, "Item order " + std::to_string(value) + " out of range (a 32-bit integer expected)");
        }
        order = Value::make_integer(value);
        expect(']');
      }
      notify(item_at.number, [&] { handler_.begin_item(order, item_at); });
      SourcePosition item_end;
      for (;;) {
        skip_space();
        if (!at_identifier_start()) fail("Expected a property name or 'end' but found " + found());
        const std::string_view word = peek_identifier();
        if (is_word(word, "end")) {
          item_end = event_here();
          position_ += 3;
          break;
        }
        read_property(word, depth);
      }
      notify(line_, [&] { handler_.end_item(item_end); });
    }
    notify(line_, [&] { handler_.end_collection(event_here()); });
    ++position_;
  }

  // -- scalars -------------------------------------------------------------

  void reset_value(ValueType type) { value_.reset(type); }

  // A string: quoted runs and #n character codes side by side, pieces joined
  // by " +" across lines. It is read as bytes until a code above 255 makes it
  // a wide string.
  void read_string_value() {
    reset_value(ValueType::vaString);
    bool wide = false;
    bool room_made = false;  // for the rest of a long string, in its current kind
    for (;;) {
      const char c = current();
      if (c == '\'') {
        read_quoted_run(wide);
      } else if (c == '#') {
        ++position_;
        const bool was_wide = wide;
        append_string_code(read_character_code(), wide);
        if (wide != was_wide) room_made = false;
      } else if (!continues_string()) {
        break;
      }
      if (!room_made && (wide ? value_.wide.size() : value_.bytes.size()) >= long_string_size) {
        const std::size_t ahead = string_text_ahead();
        if (wide) {
          value_.wide.reserve(value_.wide.size() + ahead);
        } else {
          value_.bytes.reserve(value_.bytes.size() + ahead);
        }
        room_made = true;
      }
    }
    if (wide) {
      value_.type = ValueType::vaWString;
    } else if (value_.bytes.size() > 255) {
      value_.type = ValueType::vaLString;
    }
  }

  // A string this long makes room for its rest at once, so that it is not
  // copied as it grows (each copy holding it twice for a moment).
  static constexpr std::size_t long_string_size = std::size_t{64} * 1024;

  // At most how many characters the rest of a string being read holds: the
  // text of the lines it goes on over (each line but its last ending in
  // '+'), which its pieces take one character or more each. Room made but
  // not written to takes no memory of the machine's.
  std::size_t string_text_ahead() const {
    std::size_t position = position_;
    for (;;) {
      const std::size_t newline = text_.find('\n', position);
      if (newline == std::string_view::npos) return text_.size() - position_;
      std::size_t last = newline;
      while (last > position && is_blank(text_[last - 1])) --last;
      if (last == position || text_[last - 1] != '+') return newline - position_;
      position = newline + 1;
    }
  }

  // Appends one character; the first above 255 turns the bytes read so far
  // into wide characters.
  void append_string_code(std::uint32_t code, bool& wide) {
    if (code > 255 && !wide) {
      wide = true;
      value_.wide.assign(value_.bytes.begin(), value_.bytes.end());
      // Where char is signed, the copy above sign-extends bytes from 128 up: $E9 arrives as $FFE9,
      // and the mask brings it back to $00E9.
      for (char16_t& unit : value_.wide) unit = static_cast<char16_t>(unit & 0xFF);
      value_.bytes.clear();
    }
    if (wide) {
      value_.wide.push_back(static_cast<char16_t>(code));
    } else {
      value_.bytes.push_back(static_cast<char>(code));
    }
  }

  // A quoted run from its opening quote; '' inside it stands for a quote.
  void read_quoted_run(bool& wide) {
    // For '''' (one quote as a string) the opening quote is passed, the second is found at once
    // with a third behind it, so a quote is appended; the fourth then closes the run.
    ++position_;
    for (;;) {
      // A line break stops the search as well, because a quoted run has to close on its own line.
      // This also keeps line_ right, as no '\n' is passed here.
      const std::size_t stop = text_.find_first_of("'\r\n", position_);
      if (stop == std::string_view::npos || text_[stop] != '\'') {
        position_ = stop == std::string_view::npos ? text_.size() : stop;
        fail("Unterminated string");
      }
      // Quoted bytes are not decoded: each one becomes one character, so a two-byte UTF-8 sequence
      // between quotes gives two characters.
      if (wide) {
        for (std::size_t i = position_; i < stop; ++i) value_.wide.push_back(static_cast<unsigned char>(text_[i]));
      } else {
        value_.bytes.append(text_.substr(position_, stop - position_));
      }
      position_ = stop + 1;
      if (current() != '\'') break;
      append_string_code('\'', wide);
      ++position_;
    }
  }

  // At the end of a run of pieces: " +" continues the string when a piece
  // follows (true, at that piece); otherwise the string ends here (false, the
  // position left as it was).
  bool continues_string() {
    // Position and line are saved as a pair. Putting back the position alone would make the next
    // skip_space count the same line breaks twice.
    const std::size_t saved_position = position_;
    const std::uint64_t saved_line = line_;
    skip_space();
    if (current() != '+' || is_letter(next_char())) {
      position_ = saved_position;  // "+Inf" and the like are the next value
      line_ = saved_line;
      return false;
    }
    ++position_;
    skip_space();
    // A '+' without a letter behind it commits to a continuation, so 'a' +5 is an error and not
    // two values.
    if (current() != '\'' && current() != '#') fail("Expected a string after '+' but found " + found());
    return true;
  }

  std::uint32_t read_character_code() {
    const bool hex = current() == '$';
    if (hex) ++position_;
    std::uint32_t code = 0;
    std::size_t digits = 0;
    for (; !at_end(); ++position_, ++digits) {
      const int digit = hex ? hex_digit_value(current()) : (is_digit(current()) ? current() - '0' : -1);
      if (digit < 0) break;
      // Held at $1000000, which is far above the permitted maximum yet small enough that another
      // multiplication by 16 fits in 32 bits. Without the cap #4294967361 would wrap round to 65
      // and pass as 'A'.
      code = std::min<std::uint32_t>(code * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit), 0x1000000u);
    }
    if (digits == 0) fail("Expected a character code after '#' but found " + found());
    if (code > 0xFFFF) fail("Character code out of range (at most 65535)");
    return code;
  }

  void read_set() {
    reset_value(ValueType::vaSet);
    ++position_;
    // Room for every element at once: each takes no more than its
    // characters and the ", " after it, up to the ']'.
    const std::size_t close = text_.find(']', position_);
    if (close != std::string_view::npos) value_.elements.reserve(close - position_);
    skip_space();
    if (current() == ']') {
      ++position_;
      return;
    }
    for (;;) {
      skip_space();
      if (at_identifier_start()) {
        value_.elements.push_back(read_identifier());
      } else if (is_digit(current())) {
        const std::size_t start = position_;
        while (is_digit(current())) ++position_;
        if (identifier_char_at(position_)) fail("Invalid set element " + found());
        value_.elements.push_back(text_.substr(start, position_ - start));
      } else {
        fail("Expected a set element but found " + found());
      }
      skip_space();
      if (current() == ']') {
        ++position_;
        return;
      }
      if (current() != ',') fail("Expected ',' or ']' but found " + found());
      ++position_;
    }
  }

  // Hex digits up to '}', line breaks and spaces anywhere between them.
  void read_binary() {
    reset_value(ValueType::vaBinary);
    ++position_;
    // Room for every byte at once (two digits each up to the '}'), so that
    // long data is not copied as it grows.
    const std::size_t close = text_.find('}', position_);
    if (close != std::string_view::npos) value_.bytes.reserve((close - position_) / 2);
    int high = -1;  // the first digit of a byte, while its second is pending
    for (;;) {
      if (high < 0) {
        // Whole bytes, two digits each, at once (data runs 64 digits to a
        // line): in locals, which the compiler keeps in registers.
        std::size_t at = position_;
        const std::size_t end = text_.size();
        std::string& bytes = value_.bytes;
        while (at + 1 < end) {
          const int first = hex_digit_value(text_[at]);
          const int second = hex_digit_value(text_[at + 1]);
          if ((first | second) < 0) break;
          bytes.push_back(static_cast<char>(first * 16 + second));
          at += 2;
        }
        position_ = at;
      }
      skip_space();
      if (at_end()) fail("Unterminated binary data (expected '}')");
      if (current() == '}') break;
      const int digit = hex_digit_value(current());
      if (digit < 0) fail("Invalid character " + found() + " in binary data");
      ++position_;
      if (high < 0) {
        high = digit;
      } else {
        value_.bytes.push_back(static_cast<char>(high * 16 + digit));
        high = -1;
      }
    }
    if (high >= 0) fail("Odd number of hex digits in binary data");
    ++position_;
  }

  // A number as written, split into its parts.
  struct NumberToken {
    bool negative = false;
    bool is_float = false;
    char suffix = '\0';  // 's', 'c', 'd' or none
    // These two are views into the text, without sign or point, and are empty for a hexadecimal
    // number.
    std::string_view integer_digits;
    std::string_view fraction_digits;
    std::int64_t exponent = 0;  // the written exponent, saturated
    // Meaningful only when hex is set; the sign is kept apart in negative and applied by
    // token_integer.
    std::uint64_t hex_bits = 0;
    bool hex = false;
  };

  // '$' and 1 to 16 hex digits: the bits of a 64-bit integer.
  void read_hex_digits(NumberToken& token, std::size_t start) {
    ++position_;
    token.hex = true;
    const std::size_t digits_start = position_;
    while (hex_digit_value(current()) >= 0) {
      token.hex_bits = token.hex_bits << 4 | static_cast<std::uint64_t>(hex_digit_value(current()));
      ++position_;
    }
    const std::size_t count = position_ - digits_start;
    if (count == 0 || count > 16 || identifier_char_at(position_)) {
      position_ = start;
      fail("Invalid hexadecimal number " + found_number(start));
    }
  }

  // 'E' or 'e', an optional sign and digits; the exponent saturates.
  void read_exponent(NumberToken& token, std::size_t start) {
    token.is_float = true;
    ++position_;
    bool negative_exponent = false;
    if (current() == '+' || current() == '-') {
      negative_exponent = current() == '-';
      ++position_;
    }
    if (!is_digit(current())) {
      position_ = start;
      fail("Invalid number " + found_number(start));
    }
    while (is_digit(current())) {
      // Capped at every digit so that a long run of digits cannot overflow. The cap lies far
      // outside the range of the float formats, so it does not alter a result.
      token.exponent = std::min<std::int64_t>(token.exponent * 10 + (current() - '0'), 100000000);
      ++position_;
    }
    if (negative_exponent) token.exponent = -token.exponent;
  }

  NumberToken read_number_token() {
    const std::size_t start = position_;
    NumberToken token;
    if (current() == '-') {
      token.negative = true;
      ++position_;
    }
    if (current() == '$') {
      read_hex_digits(token, start);
      return token;
    }
    const std::size_t integer_start = position_;
    while (is_digit(current())) ++position_;
    token.integer_digits = text_.substr(integer_start, position_ - integer_start);
    if (token.integer_digits.empty()) {
      position_ = start;
      fail("Invalid number " + found_number(start));
    }
    if (current() == '.') {
      token.is_float = true;
      ++position_;
      const std::size_t fraction_start = position_;
      while (is_digit(current())) ++position_;
      token.fraction_digits = text_.substr(fraction_start, position_ - fraction_start);
    }
    if (current() == 'e' || current() == 'E') read_exponent(token, start);
    const char suffix = lower(current());
    if (suffix == 's' || suffix == 'c' || suffix == 'd') {
      token.is_float = true;
      token.suffix = suffix;
      ++position_;
    }
    if (identifier_char_at(position_) || current() == '.') {
      position_ = start;
      fail("Invalid number " + found_number(start));
    }
    if (position_ - start > max_number_length) {
      position_ = start;
      fail("Number too long (more than " + std::to_string(max_number_length) + " characters)");
    }
    return token;
  }

  std::string found_number(std::size_t start) const {
    std::size_t end = start;
    while (end - start < 40) {
      std::size_t length = identifier_char_length(text_, end);
      if (length == 0 && end < text_.size() && std::string_view(".-+$(),").find(text_[end]) != std::string_view::npos)
        length = 1;
      if (length == 0) break;
      end += length;
    }
    std::string quoted(1, '\'');
    quoted.append(text_.substr(start, end - start)).push_back('\'');
    return quoted;
  }

  std::int64_t token_integer(const NumberToken& token, std::size_t start) {
    if (token.hex) {
      // Negation is done on the unsigned bits: -$1 becomes all ones, which is -1, the same value
      // as sixteen F digits without a sign.
      const std::uint64_t bits = token.negative ? ~token.hex_bits + 1 : token.hex_bits;
      return static_cast<std::int64_t>(bits);
    }
    std::uint64_t magnitude = 0;
    // The negative range reaches one further: 9223372036854775808 is accepted only with a '-' in
    // front.
    const std::uint64_t limit = token.negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (char c : token.integer_digits) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, so magnitude never overflows. After 922337203685477580 a last
      // digit 7 fits the positive limit, since (limit - 7) / 10 is that same number; with 8 the
      // quotient is one less and the number is refused.
      if (magnitude > (limit - digit) / 10) {
        position_ = start;
        fail("Integer " + found_number(start) + " out of range (a 64-bit integer expected)");
      }
      magnitude = magnitude * 10 + digit;
    }
    // Negated as unsigned because 2^63, the magnitude of the lowest 64-bit integer, has no
    // positive signed counterpart.
    return token.negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
  }

  // The type follows from the value and not from the spelling: 127 and $007F both fit int8, 128
  // needs int16.
  void set_integer(std::int64_t integer) {
    reset_value(smallest_integer_type(integer));
    value_.integer = integer;
  }

  // A decimal integer of at most 18 digits (always within range), as most
  // numbers in a form are, read in one pass. Anything else (a longer number,
  // hex, a float, a suffix, a special float, a malformed number) leaves the
  // position as it was, for read_number_value.
  bool read_short_decimal(std::int64_t& integer) {
    constexpr std::size_t max_digits = 18;
    std::size_t end = position_;
    const bool negative = end < text_.size() && text_[end] == '-';
    if (negative) ++end;
    const std::size_t digits_start = end;
    std::uint64_t magnitude = 0;
    for (; end < text_.size() && is_digit(text_[end]); ++end) {
      if (end - digits_start == max_digits) return false;
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[end] - '0');
    }
    if (end == digits_start) return false;
    if (identifier_char_at(end) || (end < text_.size() && text_[end] == '.')) return false;
    position_ = end;
    const auto value = static_cast<std::int64_t>(magnitude);
    integer = negative ? -value : value;
    return true;
  }

  // For numbers in brackets; what names them in the message. Blanks have to be skipped before the
  // call. A float is refused even when its value is whole, so [2s] and [2.0] both fail.
  std::int64_t read_integer_literal(std::string_view what) {
    const std::size_t start = position_;
    if (current() != '-' && current() != '$' && !is_digit(current())) {
      fail("Expected " + std::string(what) + " but found " + found());
    }
    const NumberToken token = read_number_token();
    if (token.is_float) {
      position_ = start;
      fail("Expected " + std::string(what) + " but found " + found_number(start));
    }
    return token_integer(token, start);
  }

  void read_number_value() {
    const std::size_t start = position_;
    // Has to come before the test for '+': a sign followed by a letter starts a special float,
    // whereas '+' before a digit is an error.
    if ((current() == '+' || current() == '-') && is_letter(next_char())) {
      read_special_float();
      return;
    }
    if (current() == '+') fail("Invalid number " + found_number(start));
    const NumberToken token = read_number_token();
    if (!token.is_float) {
      set_integer(token_integer(token, start));
      return;
    }
    if (token.hex) fail("Invalid number " + found_number(start));
    // The point is dropped and made up for in the exponent: "12.34e3" becomes the digits 1234 with
    // exponent 3 - 2 = 1, that is 1234 * 10 = 12340.
    digits_.assign(token.integer_digits);
    digits_.append(token.fraction_digits);
    const std::int64_t exponent = token.exponent - static_cast<std::int64_t>(token.fraction_digits.size());
    // Far beyond every format's range the value is only infinite or zero; the
    // clamp keeps the exponent in int range without changing the result.
    const int decimal_exponent = static_cast<int>(std::clamp<std::int64_t>(exponent, -20000, 20000));
    // Each case rounds from the decimal digits straight to its own format. Going through extended
    // first could round twice and change the last bit.
    switch (token.suffix) {
      case 'c': {
        reset_value(ValueType::vaCurrency);
        if (!detail::decimal_to_currency(digits_, decimal_exponent, token.negative, value_.integer)) {
          position_ = start;
          fail("Currency value " + found_number(start) + " out of range");
        }
        return;
      }
      case 's':
        reset_value(ValueType::vaSingle);
        // The digits carry no sign, so it is passed separately; for "-0.0s" that is what still
        // tells minus zero from zero. 23 and 8 are the fraction and exponent widths of a single,
        // 52 and 11 those of a double.
        value_.single_bits = static_cast<std::uint32_t>(
            ieee_bits(detail::decimal_to_binary(digits_, decimal_exponent, detail::single_format), token.negative, 23,
                      8, detail::single_format));
        return;
      case 'd':
        reset_value(ValueType::vaDate);
        value_.date_bits = ieee_bits(detail::decimal_to_binary(digits_, decimal_exponent, detail::double_format),
                                     token.negative, 52, 11, detail::double_format);
        return;
      default:
        reset_value(ValueType::vaExtended);
        value_.extended = extended_bits(detail::decimal_to_binary(digits_, decimal_exponent, detail::extended_format),
                                        token.negative);
        return;
    }
  }

  // "$hex" for the special notations.
  std::uint64_t read_hex_argument(std::size_t start) {
    // Stops at the first character that is no hex digit and leaves it to the caller, which checks
    // for the ',' or ')' it needs.
    if (current() != '$') {
      position_ = start;
      fail("Invalid value " + found_number(start) + " (expected '$' and hex digits)");
    }
    ++position_;
    std::uint64_t value = 0;
    std::size_t count = 0;
    for (; hex_digit_value(current()) >= 0; ++position_, ++count)
      value = value << 4 | static_cast<std::uint64_t>(hex_digit_value(current()));
    if (count == 0 || count > 16) {
      position_ = start;
      fail("Invalid value " + found_number(start) + " (1 to 16 hex digits expected)");
    }
    return value;
  }

  // +Inf, -NaN, +NaN($hex), +Raw($e,$hex), each optionally followed by s or d.
  // What a special float token says: "+Inf", "-NaN($1)d", "+Raw($3FFF,$8000000000000000)".
  struct SpecialFloat {
    bool negative = false;
    bool is_inf = false;
    bool is_nan = false;
    bool is_raw = false;
    char suffix = '\0';  // 's', 'd' or none
    // Set for Raw and for a NaN with an argument, never for an infinity. Absent means the default
    // NaN, which is not the same as a payload of zero.
    std::optional<std::uint64_t> payload;
    std::uint64_t raw_exponent = 0;
  };

  void read_special_float() {
    const std::size_t start = position_;
    const SpecialFloat token = read_special_float_token(start);
    if (token.suffix == 's' || token.suffix == 'd') {
      set_ieee_special(token, start);
    } else {
      set_extended_special(token, start);
    }
  }

  SpecialFloat read_special_float_token(std::size_t start) {
    SpecialFloat token;
    token.negative = current() == '-';
    ++position_;
    const std::size_t word_start = position_;
    while (is_letter(current())) ++position_;
    std::string_view word = text_.substr(word_start, position_ - word_start);
    auto unknown = [&]() {
      position_ = start;
      fail("Invalid value " + found_number(start) + " (expected a number, +Inf, -Inf, +NaN or -NaN)");
    };
    if (word.size() < 3 || word.size() > 4) unknown();
    const std::string_view base = word.substr(0, 3);
    token.suffix = word.size() == 4 ? lower(word[3]) : '\0';
    token.is_inf = is_word(base, "inf");
    token.is_nan = is_word(base, "nan");
    token.is_raw = is_word(base, "raw");
    if (!token.is_inf && !token.is_nan && !token.is_raw) unknown();
    if (current() == '(' && token.suffix == '\0' && !token.is_inf) {
      ++position_;
      if (token.is_raw) {
        token.raw_exponent = read_hex_argument(start);
        if (current() != ',') unknown();
        ++position_;
      }
      token.payload = read_hex_argument(start);
      if (current() != ')') unknown();
      ++position_;
      if (is_letter(current())) {
        token.suffix = lower(current());
        ++position_;
      }
    }
    const char suffix = token.suffix;
    if ((suffix != '\0' && suffix != 's' && suffix != 'd' && suffix != 'c') || identifier_char_at(position_)) unknown();
    if (token.is_raw && (!token.payload || suffix != '\0')) unknown();
    if (suffix == 'c') {
      position_ = start;
      fail("Invalid currency value " + found_number(start) + " (a currency has no infinity or NaN)");
    }
    return token;
  }

  // An infinity or NaN as a single ('s') or a date ('d').
  void set_ieee_special(const SpecialFloat& token, std::size_t start) {
    const int fraction_bits = token.suffix == 's' ? 23 : 52;
    const int exponent_bits = token.suffix == 's' ? 8 : 11;
    const std::uint64_t fraction_mask = (std::uint64_t{1} << fraction_bits) - 1;
    // A zero payload would turn the NaN into an infinity, and one above the mask would run into
    // the exponent bits. Infinities have no payload and pass.
    if (token.payload && (*token.payload == 0 || *token.payload > fraction_mask)) {
      position_ = start;
      fail("Invalid NaN payload in " + found_number(start) + " (1 to " + hex_text(fraction_mask) + " expected)");
    }
    // An exponent of all ones over a zero fraction is infinity: $7F800000 for a single. The
    // default NaN adds the top fraction bit, giving $7FC00000, and +NaN($1)s gives $7F800001. With
    // the sign, -Infd is $FFF0000000000000.
    std::uint64_t bits = ((std::uint64_t{1} << exponent_bits) - 1) << fraction_bits;
    if (token.is_nan) bits |= token.payload ? *token.payload : std::uint64_t{1} << (fraction_bits - 1);
    if (token.negative) bits |= std::uint64_t{1} << (fraction_bits + exponent_bits);
    if (token.suffix == 's') {
      reset_value(ValueType::vaSingle);
      value_.single_bits = static_cast<std::uint32_t>(bits);
    } else {
      reset_value(ValueType::vaDate);
      value_.date_bits = bits;
    }
  }

  // An infinity, NaN or raw encoding as an extended.
  void set_extended_special(const SpecialFloat& token, std::size_t start) {
    reset_value(ValueType::vaExtended);
    const auto sign = static_cast<std::uint16_t>(token.negative ? 0x8000 : 0);
    if (token.is_raw) {
      // A larger exponent would spill into the sign bit, which shares the 16-bit field.
      // -Raw($3FFF,$8000000000000000) gives $8000 | $3FFF = $BFFF beside its significand, which is
      // -1.0.
      if (token.raw_exponent > 0x7FFF) {
        position_ = start;
        fail("Invalid exponent in " + found_number(start) + " ($0 to $7FFF expected)");
      }
      value_.extended = {*token.payload, static_cast<std::uint16_t>(sign | token.raw_exponent)};
    } else if (token.is_inf) {
      value_.extended = {extended_integer_bit, static_cast<std::uint16_t>(sign | 0x7FFF)};
    } else {
      // Unlike the payload of a single or double, this one is the whole 64-bit significand with
      // its integer bit, so it is stored unmasked.
      value_.extended = {token.payload ? *token.payload : extended_default_nan,
                         static_cast<std::uint16_t>(sign | 0x7FFF)};
    }
  }

  std::string_view text_;
  FormHandler& handler_;
  std::size_t position_ = 0;
  std::uint64_t line_ = 1;
  // The handler gets a reference to it, and the next scalar overwrites it; a handler that wants to
  // keep a value has to copy it.
  Value value_;         // reused for every scalar
  // A member so that its storage can serve one float after another.
  std::string digits_;  // the digits of a float being read
};

}  // namespace

// Events go out while the text is still being read, so when this throws the handler may already
// have received part of the form.
void read_text_form(std::string_view text, FormHandler& handler) { TextReader(text, handler).read_form(); }

}  // namespace vcl::form
