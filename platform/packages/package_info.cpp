#include "platform/packages/package_info.hpp"

#include <limits>

#include "platform/packages/internal/resource_bytes.hpp"

namespace vcl {

namespace {

using detail::fail_at;

bool is_name_char(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Reads the bytes of data from the cursor on.
class PackageInfoReader {
 public:
  PackageInfoReader(std::span<const std::uint8_t> data, std::string_view source)
      : in_(data, detail::ModuleDataErrors{source}), source_(source) {}

  std::size_t pos() const { return in_.position(); }
  std::size_t left() const { return in_.left(); }

  void need(std::size_t n, const char* what) const { in_.need(n, what); }
  std::uint8_t u8(const char* what) { return in_.u8(what); }
  std::uint16_t u16(const char* what) { return in_.u16(what); }
  std::uint32_t u32(const char* what) { return in_.u32(what); }
  // A count of entries of at least `min_entry_size` bytes each, bounded by
  // the bytes left.
  std::size_t count(const char* what, std::size_t min_entry_size) {
    const std::size_t at = pos();
    const auto value = static_cast<std::int32_t>(u32(what));
    if (value < 0 || static_cast<std::size_t>(value) > left() / min_entry_size) {
      fail_at(source_, at,
              std::string(what) + " " + IntToStr(value) + " does not fit the " +
                  IntToStr(static_cast<std::int64_t>(left())) + " bytes left");
    }
    return static_cast<std::size_t>(value);
  }
  // A zero-terminated name.
  std::string name(const char* what) {
    const std::span<const std::uint8_t> data = in_.bytes();
    const std::size_t begin = pos();
    std::size_t end = begin;
    while (end < data.size() && data[end] != 0) {
      if (!is_name_char(data[end])) fail_at(source_, end, std::string("character not allowed in a ") + what);
      if (end - begin == 255) fail_at(source_, begin, std::string(what) + " longer than 255 bytes");
      ++end;
    }
    if (end == data.size()) fail_at(source_, begin, std::string(what) + " without its terminating zero");
    if (end == begin) fail_at(source_, begin, std::string("empty ") + what);
    std::string text(in_.chars(end - begin, what));
    in_.skip(1, what);
    return text;
  }
  // `length` bytes of 8-bit text.
  std::string text(std::size_t length, const char* what) { return std::string(in_.chars(length, what)); }
  void check_hash(std::uint8_t stored, const std::string& name, std::size_t at) const {
    const std::uint8_t expected = PackageNameHash(name);
    if (stored != expected) {
      fail_at(source_, at, "hash 0x" + hex(stored) + " of name " + name + " (expected 0x" + hex(expected) + ")");
    }
  }
  void end(const char* what) const {
    if (left() != 0) fail_at(source_, pos(), IntToStr(static_cast<std::int64_t>(left())) + " bytes after the " + what);
  }

 private:
  static std::string hex(std::uint8_t v) {
    constexpr char digits[] = "0123456789abcdef";
    return {digits[v >> 4], digits[v & 15]};
  }

  detail::ByteReader<detail::ModuleDataErrors> in_;
  std::string_view source_;
};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_name(std::vector<std::uint8_t>& out, std::string_view name) {
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
}

}  // namespace

std::uint8_t PackageNameHash(std::string_view name) {
  unsigned hash = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(detail::ascii_upper(c));
    hash = (((hash << 1) | (hash >> 7)) & 0xFFu) ^ byte;
  }
  return static_cast<std::uint8_t>(hash);
}

TPackageInfo ParsePackageInfo(std::span<const std::uint8_t> data, std::string_view source) {
  PackageInfoReader in(data, source);
  TPackageInfo info;
  info.Flags = in.u32("package flags");
  // Each required package takes at least 3 bytes (hash, one character, zero),
  // each unit at least 4.
  const std::size_t requires_count = in.count("count of required packages", 3);
  for (std::size_t i = 0; i < requires_count; ++i) {
    const std::size_t at = in.pos();
    const std::uint8_t hash = in.u8("required package");
    std::string name = in.name("required package name");
    in.check_hash(hash, name, at);
    info.Requires.push_back(std::move(name));
  }
  const std::size_t unit_count = in.count("count of contained units", 4);
  for (std::size_t i = 0; i < unit_count; ++i) {
    const std::size_t at = in.pos();
    const std::uint8_t flags = in.u8("contained unit");
    const std::uint8_t hash = in.u8("contained unit");
    std::string name = in.name("unit name");
    in.check_hash(hash, name, at + 1);
    info.Contains.push_back({std::move(name), flags});
  }
  in.end("package information");
  return info;
}

std::vector<std::uint8_t> BuildPackageInfo(const TPackageInfo& info) {
  std::vector<std::uint8_t> out;
  put32(out, info.Flags);
  put32(out, static_cast<std::uint32_t>(info.Requires.size()));
  for (const std::string& name : info.Requires) {
    out.push_back(PackageNameHash(name));
    put_name(out, name);
  }
  put32(out, static_cast<std::uint32_t>(info.Contains.size()));
  for (const TPackageUnit& unit : info.Contains) {
    out.push_back(unit.Flags);
    out.push_back(PackageNameHash(unit.Name));
    put_name(out, unit.Name);
  }
  return out;
}

TPackageOptions ParsePackageOptions(std::span<const std::uint8_t> data, std::string_view source) {
  PackageInfoReader in(data, source);
  in.need(4, "package options signature");
  if (in.text(4, "package options signature") != "PKOP")
    fail_at(source, 0, "package options without the PKOP signature");
  const std::uint16_t version = in.u16("package options version");
  if (version != 1) fail_at(source, 4, "package options layout version " + IntToStr(version));
  const std::uint16_t count = in.u16("count of package options");
  TPackageOptions options;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = in.pos();
    const std::uint8_t name_length = in.u8("package option");
    std::string name = in.text(name_length, "package option name");
    for (const char c : name) {
      if (!is_name_char(static_cast<std::uint8_t>(c))) fail_at(source, at + 1, "package option name '" + name + "'");
    }
    if (name.empty()) fail_at(source, at, "empty package option name");
    const std::uint16_t value_length = in.u16("package option");
    options.emplace_back(std::move(name), in.text(value_length, "package option value"));
  }
  in.end("package options");
  return options;
}

std::string PackageOption(const TPackageOptions& options, std::string_view name) {
  for (const auto& [key, value] : options) {
    if (SameText(key, name)) return value;
  }
  return {};
}

}  // namespace vcl
