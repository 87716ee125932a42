#include "tools/kestrane/form_report.hpp"

#include <cmath>
#include <cstring>
#include <optional>

#include "platform/streaming/component_streaming.hpp"
#include "platform/streaming/form_convert.hpp"
#include "tools/common/ignored_values.hpp"
#include "tools/common/message_text.hpp"
#include "tools/kestrane/code_input.hpp"

namespace kestrane::tools {

namespace {

// The recorded Key, CodeLength and Code of each TKestrane read since the
// last hand-over, compactly: a component that is given its Key a million
// times keeps a byte or two for each, not a value. Each record is a varint
// of its position's change from the one before (zigzag, shifted left by
// two) with its kind in the low two bits; an integer's change from the
// integer before, zigzag, as a varint; a Code's size as a varint (shifted
// left by one, the low bit set where the Code lies in the form being read),
// then its bytes or where they are in the form, as a varint. A component
// begins with a record of its own.
class RecordedValues {
 public:
  // form: the form being read, in which a Code's characters may lie.
  explicit RecordedValues(std::string_view form) : form_(form) {}

  enum Kind : std::uint8_t { begins, key, code_length, code };

  struct Record {
    Kind kind = begins;
    vcl::form::SourcePosition where;
    std::int64_t integer = 0;  // key, code_length
    std::string_view text;     // code
  };

  void add_begin(vcl::form::SourcePosition where) { add_head(begins, where); }
  void add_integer(Kind kind, vcl::form::SourcePosition where, std::int64_t value) {
    add_head(kind, where);
    add_varint(zigzag(value - last_integer_));
    last_integer_ = value;
  }
  // text: in the form being read, or anywhere else (copied).
  void add_code(vcl::form::SourcePosition where, std::string_view text) {
    add_head(code, where);
    const std::less<> before;  // a total order of pointers, also into different arrays
    if (!text.empty() && !before(text.data(), form_.data()) &&
        !before(form_.data() + form_.size(), text.data() + text.size())) {
      add_varint((std::uint64_t{text.size()} << 1) | 1U);
      add_varint(static_cast<std::uint64_t>(text.data() - form_.data()));
      return;
    }
    add_varint(std::uint64_t{text.size()} << 1);
    bytes_ += text;
  }

  // Where a reading of the records is: the first record to come, and the
  // position and integer of the one before.
  struct Cursor {
    std::size_t at = 0;
    std::uint64_t position = 0;
    std::int64_t integer = 0;
  };
  // The record at the cursor, which moves past it; false after the last.
  bool next(Cursor& cursor, Record& record) const {
    if (cursor.at >= bytes_.size()) return false;
    const std::uint64_t head = read_varint(cursor.at);
    record.kind = static_cast<Kind>(head & 3U);
    cursor.position += static_cast<std::uint64_t>(unzigzag(head >> 2));
    record.where = unit_ == vcl::form::SourcePosition::Unit::line ? vcl::form::SourcePosition::at_line(cursor.position)
                                                                  : vcl::form::SourcePosition::at_byte(cursor.position);
    if (record.kind == key || record.kind == code_length) {
      cursor.integer += unzigzag(read_varint(cursor.at));
      record.integer = cursor.integer;
    } else if (record.kind == code) {
      const std::uint64_t size_and_place = read_varint(cursor.at);
      const auto size = static_cast<std::size_t>(size_and_place >> 1);
      if ((size_and_place & 1U) != 0) {
        record.text = form_.substr(static_cast<std::size_t>(read_varint(cursor.at)), size);
      } else {
        record.text = std::string_view(bytes_).substr(cursor.at, size);
        cursor.at += size;
      }
    }
    return true;
  }

  void clear() {
    bytes_.clear();
    if (bytes_.capacity() > std::size_t{64} * 1024)
      bytes_.shrink_to_fit();  // one crowded component's room goes with it
    last_position_ = 0;
    last_integer_ = 0;
  }

 private:
  static std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
  }
  static std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1U);
  }

  void add_head(Kind kind, vcl::form::SourcePosition where) {
    unit_ = where.unit;
    const auto change = static_cast<std::int64_t>(where.number - last_position_);
    last_position_ = where.number;
    // Positions lie within a form, far below 2^60: the shifted change fits.
    add_varint((zigzag(change) << 2) | kind);
  }
  void add_varint(std::uint64_t value) {
    while (value >= 0x80) {
      bytes_.push_back(static_cast<char>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    bytes_.push_back(static_cast<char>(value));
  }
  std::uint64_t read_varint(std::size_t& at) const {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(bytes_[at++]);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return value;
    }
  }

  std::string_view form_;
  std::string bytes_;
  vcl::form::SourcePosition::Unit unit_ = vcl::form::SourcePosition::Unit::byte;
  std::uint64_t last_position_ = 0;
  std::int64_t last_integer_ = 0;
};

// Told by the scan of the known components (vcl::ScanKnownComponents) of
// their beginnings and recorded values: records the Key, CodeLength and Code
// that each TKestrane's file records, with where.
class ValueRecorder : public vcl::form::FormHandler {
 public:
  // binary_form: the form being read, when it is a binary form (a string's
  // characters lie in it as they are).
  ValueRecorder(RecordedValues& recorded, std::string_view binary_form)
      : recorded_(recorded), binary_form_(binary_form) {}

  void begin_component(const vcl::form::ComponentHeader& header, vcl::form::SourcePosition where) override {
    const bool wanted = vcl::SameText(header.class_name, TKestrane::ClassInfo.ClassName);
    open_.push_back(wanted);
    if (wanted) recorded_.add_begin(where);
  }
  void end_properties(vcl::form::SourcePosition) override { watched_ = RecordedValues::begins; }
  void end_component(vcl::form::SourcePosition) override { open_.pop_back(); }
  void property(std::string_view name, vcl::form::SourcePosition where) override {
    watched_ = RecordedValues::begins;  // none
    if (open_.empty() || !open_.back()) return;
    if (vcl::SameText(name, "Key")) watched_ = RecordedValues::key;
    if (vcl::SameText(name, "CodeLength")) watched_ = RecordedValues::code_length;
    if (vcl::SameText(name, "Code")) watched_ = RecordedValues::code;
    where_ = where;
  }
  void scalar(const vcl::form::Value& value, vcl::form::SourcePosition at) override {
    const RecordedValues::Kind watched = watched_;
    watched_ = RecordedValues::begins;
    // Values of other types fail the read: the component's setter never takes them.
    if (watched == RecordedValues::code && !value.is_integer()) recorded_.add_code(where_, in_form(value, at));
    if ((watched == RecordedValues::key || watched == RecordedValues::code_length) && value.is_integer()) {
      recorded_.add_integer(watched, where_, value.integer);
    }
  }

 private:
  // A string's characters where the binary form being read has them, after
  // its value type (at) and its size; or the value's own.
  std::string_view in_form(const vcl::form::Value& value, vcl::form::SourcePosition at) const {
    using vcl::form::ValueType;
    std::size_t header = 0;
    if (value.type == ValueType::vaString) header = 2;
    if (value.type == ValueType::vaLString || value.type == ValueType::vaUTF8String) header = 5;
    const auto begin = static_cast<std::size_t>(at.number) + header;
    if (header == 0 || value.bytes.empty() || begin > binary_form_.size() ||
        binary_form_.size() - begin < value.bytes.size()) {
      return value.bytes;
    }
    const std::string_view found = binary_form_.substr(begin, value.bytes.size());
    return found == value.bytes ? found : std::string_view(value.bytes);
  }

  RecordedValues& recorded_;
  std::string_view binary_form_;
  std::vector<bool> open_;                                 // per open component: a TKestrane
  RecordedValues::Kind watched_ = RecordedValues::begins;  // the watched property whose value comes next; begins: none
  vcl::form::SourcePosition where_;
};

// Hands a recorded value that differs from what the component holds once
// loaded to ignored.
void note_if_ignored(const RecordedValues::Record& recorded, const FoundComponent& loaded,
                     const std::function<void(const IgnoredValue&)>& ignored) {
  if (recorded.kind == RecordedValues::code) {
    if (recorded.text != loaded.code) ignored({recorded.where, loaded.path, "Code", recorded.text});
    return;
  }
  const bool is_key = recorded.kind == RecordedValues::key;
  if (recorded.integer == (is_key ? loaded.key : loaded.code_length)) return;
  ignored({recorded.where, loaded.path, is_key ? "Key" : "CodeLength", std::to_string(recorded.integer)});
}

}  // namespace

void for_each_component(const std::string& data, const std::function<void(const FoundComponent&)>& found,
                        const std::function<void(const IgnoredValue&)>& ignored) {
  vcl::RegisterClass(&TKestrane::ClassInfo);
  RecordedValues recorded(data);
  ValueRecorder recorder(recorded, vcl::form::is_binary_form(data) ? std::string_view(data) : std::string_view{});
  // Only the known components and their paths are needed: stand-ins keep
  // nothing, and those with no component under them are dropped as read.
  // The recorder is told of the known components' recorded values.
  const auto visit_known = [&](vcl::TComponent& visited) {
    // Its TKestranes in file order, each before those it owns, as the
    // records of their beginnings come: the n-th read is the n-th loaded.
    RecordedValues::Cursor cursor;
    const std::function<void(const vcl::TComponent&)> visit = [&](const vcl::TComponent& component) {
      if (const auto* k = dynamic_cast<const TKestrane*>(&component)) {
        const FoundComponent loaded{vcl::ComponentPath(*k), k->Key(), k->Date(), k->CodeLength(), k->Code()};
        found(loaded);
        RecordedValues::Record record;
        // Its records follow its beginning, up to the next component's.
        if (ignored && recorded.next(cursor, record) && record.kind == RecordedValues::begins) {
          for (RecordedValues::Cursor before = cursor; recorded.next(cursor, record); before = cursor) {
            if (record.kind == RecordedValues::begins) {
              cursor = before;
              break;
            }
            note_if_ignored(record, loaded, ignored);
          }
        }
      }
      for (int i = 0; i < component.ComponentCount(); ++i) visit(*component.Components(i));
    };
    visit(visited);
    recorded.clear();
  };
  vcl::ScanKnownComponents(data, visit_known, ignored ? &recorder : nullptr);
}

void write_note(const IgnoredValue& ignored, const std::function<void(std::string_view)>& write) {
  write(ignored.path);
  write(": ");
  if (vcl::SameText(ignored.property, "Code")) {
    write_ignored_value_text(TKestrane::ClassInfo.ClassName, ignored.property, {"'", ignored.value, "'"}, write);
  } else {
    write_ignored_value_text(TKestrane::ClassInfo.ClassName, ignored.property, {ignored.value}, write);
  }
}

std::string note_text(const IgnoredValue& ignored) {
  std::string text;
  write_note(ignored, [&](std::string_view piece) { text += piece; });
  return text;
}

void check_form(const std::string& data) {
  vcl::RegisterClass(&TKestrane::ClassInfo);
  vcl::ScanKnownComponents(data, [](vcl::TComponent&) {});
}

std::vector<FoundComponent> find_components(const std::string& data) {
  std::vector<FoundComponent> all;
  for_each_component(data, [&](const FoundComponent& found) { all.push_back(found); });
  return all;
}

std::string describe_date(vcl::TDate date) {
  // A date value without a calendar date (nan, inf, one past year 9999) is
  // shown by its value alone.
  const std::string calendar = vcl::DateTimeToIso(date);
  if (calendar.empty()) return std::isnan(date) ? std::string("nan") : format_date_value(date);
  std::string text = calendar;
  text += " (";
  text += format_date_value(date);
  text += ')';
  return text;
}

void append_description(std::string& line, const FoundComponent& found, std::string_view date_text) {
  line += found.path;
  line += "  Key=";
  line += std::to_string(found.key);
  line += "  Date=";
  line += date_text;
  line += "  CodeLength=";
  line += std::to_string(found.code_length);
  line += "  Code=";
  line += found.code;
}

std::string describe(const FoundComponent& found) {
  std::string line;
  append_description(line, found, describe_date(found.date));
  return line;
}

FormReportPrinter::FormReportPrinter(std::ostream& out, std::ostream& err, bool json, bool name_files)
    : out_(out), err_(err), json_(json), name_files_(name_files), array_(out) {}

void FormReportPrinter::print(const std::string& file, const std::string& data) {
  file_json_.clear();
  if (json_) append_json_string(file_json_, file);
  check_form(data);
  notes_.clear();
  for_each_component(
      data,
      [&](const FoundComponent& found) {
        print_notes();  // of the component before
        print_component(file, found);
      },
      [&](const IgnoredValue& ignored) {
        notes_.append("kestrane: ").append(file_place(file, ignored.where)).append(": note: ");
        write_note(ignored, [&](std::string_view piece) {
          if (piece.size() < std::size_t{64} * 1024) {
            notes_ += piece;
            return;
          }
          print_notes();  // a long Code written as it is
          err_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        });
        notes_ += '\n';
        if (notes_.size() >= std::size_t{64} * 1024) print_notes();  // a crowded component's notes in pieces
      });
  print_notes();
}

void FormReportPrinter::print_component(const std::string& file, const FoundComponent& found) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &found.date, sizeof bits);
  if (date_bits_ != bits) {
    date_bits_ = bits;
    if (json_) {
      date_value_.clear();
      append_json_double(date_value_, found.date);
      date_text_.clear();
      append_json_string(date_text_, date_text(found.date));
    } else {
      date_text_ = describe_date(found.date);
    }
  }
  if (json_) {
    array_.begin_object();
    array_.member("file") += file_json_;
    append_json_string(array_.member("path"), found.path);
    append_json_number(array_.member("Key"), found.key);
    array_.member("Date") += date_value_;
    array_.member("DateText") += date_text_;
    append_json_number(array_.member("CodeLength"), found.code_length);
    append_json_string(array_.member("Code"), found.code);
    array_.end_object();
    return;
  }
  line_.clear();
  if (name_files_) line_.append(file).append(": ");
  append_description(line_, found, date_text_);
  line_ += '\n';
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
}

void FormReportPrinter::print_notes() {
  if (notes_.empty()) return;
  out_.flush();
  err_.write(notes_.data(), static_cast<std::streamsize>(notes_.size()));
  notes_.clear();
}

void FormReportPrinter::finish() {
  if (json_) array_.finish();
}

}  // namespace kestrane::tools
