#include "platform/packages/resources.hpp"

#include "platform/packages/internal/resource_bytes.hpp"

namespace vcl {

namespace detail {

std::string offset_text(std::size_t offset) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdef"[offset % 16]);
    offset /= 16;
  } while (offset != 0);
  return "offset 0x" + digits;
}

void fail_at(std::string_view source, std::size_t offset, const std::string& what) {
  throw EResourceError(std::string(source) + ": " + what + " at " + offset_text(offset));
}

}  // namespace detail

namespace {

using detail::fail_at;
using detail::load_le16;
using detail::load_le32;

constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// Decodes UTF-16LE code units [begin, end) of `data` into UTF-8.
std::string decode_utf16(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end,
                         std::string_view source) {
  std::string text;
  for (std::size_t i = begin; i + 1 < end; i += 2) {
    std::uint32_t unit = load_le16(&data[i]);
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (i + 3 >= end) fail_at(source, i, "unpaired UTF-16 surrogate");
      const std::uint32_t low = load_le16(&data[i + 2]);
      if (low < 0xDC00 || low >= 0xE000) fail_at(source, i, "unpaired UTF-16 surrogate");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      fail_at(source, i, "unpaired UTF-16 surrogate");
    }
    detail::append_utf8(text, unit);
  }
  return text;
}

// Finds the zero unit ending a UTF-16 text that starts at `begin`, at most
// `limit` characters on and before `end`; returns its offset.
std::size_t find_utf16_end(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end, std::size_t limit,
                           std::string_view source, const char* what) {
  for (std::size_t i = begin, n = 0; i + 1 < end; i += 2, ++n) {
    if (load_le16(&data[i]) == 0) return i;
    if (n == limit)
      fail_at(source, begin,
              std::string(what) + " longer than " + IntToStr(static_cast<std::int64_t>(limit)) + " characters");
  }
  fail_at(source, begin, std::string(what) + " without its terminating zero");
}

// Reads a resource type or name of a .res entry header.
TResourceId read_id(std::span<const std::uint8_t> image, std::size_t& pos, std::size_t header_end,
                    std::string_view source, const char* what) {
  if (pos + 2 > header_end) fail_at(source, pos, std::string("resource ") + what + " runs past its header");
  if (load_le16(&image[pos]) == 0xFFFF) {
    if (pos + 4 > header_end) fail_at(source, pos, std::string("resource ") + what + " runs past its header");
    const std::uint16_t ordinal = load_le16(&image[pos + 2]);
    pos += 4;
    return TResourceId(ordinal);
  }
  const std::size_t zero = find_utf16_end(image, pos, header_end, 256, source, what);
  if (zero == pos) fail_at(source, pos, std::string("empty resource ") + what);
  std::string name = decode_utf16(image, pos, zero, source);
  pos = zero + 2;
  return TResourceId(std::string_view(name));
}

}  // namespace

// --- TResourceId -------------------------------------------------------------------

bool TResourceId::Matches(const TResourceId& other) const {
  if (IsOrdinal() != other.IsOrdinal()) return false;
  return IsOrdinal() ? Ordinal() == other.Ordinal() : SameText(name_, other.name_);
}

std::string TResourceId::ToString() const {
  if (!IsOrdinal()) return name_;
  std::string text(1, '#');
  text += IntToStr(Ordinal());
  return text;
}

// --- TResourceSet -------------------------------------------------------------------

TResourceSet TResourceSet::Parse(std::span<const std::uint8_t> image, std::string_view source) {
  // A 32-bit .res image: entries of DataSize, HeaderSize, type, name (each an
  // ordinal 0xFFFF n or a zero-terminated UTF-16 text), DWORD alignment,
  // DataVersion, MemoryFlags, LanguageId, Version, Characteristics; then the
  // data, padded to a DWORD. The first entry is the empty one.
  constexpr std::size_t max_entries = 65536;
  std::vector<TResourceEntry> entries;
  std::size_t pos = 0;
  bool first = true;
  while (pos < image.size()) {
    if (image.size() - pos < 8) fail_at(source, pos, "resource entry header cut short");
    const std::uint32_t data_size = load_le32(&image[pos]);
    const std::uint32_t header_size = load_le32(&image[pos + 4]);
    if (header_size < 32 || header_size > image.size() - pos) {
      fail_at(source, pos,
              "resource header size " + IntToStr(header_size) + " outside 32 to the " +
                  IntToStr(static_cast<std::int64_t>(image.size() - pos)) + " bytes left");
    }
    const std::size_t header_end = pos + header_size;
    std::size_t at = pos + 8;
    TResourceId type = read_id(image, at, header_end, source, "type");
    TResourceId name = read_id(image, at, header_end, source, "name");
    at = pos + align4(at - pos);
    if (at + 16 > header_end) fail_at(source, pos, "resource header too short for its fields");
    const std::uint16_t language = load_le16(&image[at + 6]);
    if (data_size > image.size() - header_end) {
      fail_at(source, pos,
              "resource " + type.ToString() + "/" + name.ToString() + " data of " + IntToStr(data_size) +
                  " bytes runs past the end (" + IntToStr(static_cast<std::int64_t>(image.size() - header_end)) +
                  " left)");
    }
    const bool empty_entry = type.IsOrdinal() && type.Ordinal() == 0 && data_size == 0;
    if (first && !empty_entry) fail_at(source, pos, "not a 32-bit resource file: no empty first entry");
    first = false;
    if (!empty_entry) {
      if (entries.size() == max_entries) fail_at(source, pos, "more than 65536 resources");
      entries.push_back({std::move(type), std::move(name), language, image.subspan(header_end, data_size)});
    }
    const std::size_t next = header_end + data_size;
    pos = std::min(align4(next), image.size());
  }
  return TResourceSet(std::move(entries));
}

TResourceSet TResourceSet::ParseOwned(std::vector<std::uint8_t> image, std::string_view source) {
  TResourceSet set = Parse(image, source);
  // The entries view the vector's buffer, which moves along with it.
  set.owned_ = std::move(image);
  return set;
}

const TResourceEntry* TResourceSet::Find(const TResourceId& type, const TResourceId& name,
                                         std::uint16_t language) const {
  for (const TResourceEntry& entry : entries_) {
    if (entry.Language == language && entry.Type.Matches(type) && entry.Name.Matches(name)) return &entry;
  }
  return nullptr;
}

const TResourceEntry* TResourceSet::Find(const TResourceId& type, const TResourceId& name) const {
  if (const TResourceEntry* neutral = Find(type, name, LANG_NEUTRAL)) return neutral;
  for (const TResourceEntry& entry : entries_) {
    if (entry.Type.Matches(type) && entry.Name.Matches(name)) return &entry;
  }
  return nullptr;
}

// --- 16-bit texts -------------------------------------------------------------------

std::string ReadZeroTerminatedUtf16(std::span<const std::uint8_t> data, std::string_view source) {
  if (data.size() < 2 || data.size() % 2 != 0) {
    fail_at(source, 0, "16-bit text of " + IntToStr(static_cast<std::int64_t>(data.size())) + " bytes");
  }
  const std::size_t end = data.size() - 2;
  if (load_le16(&data[end]) != 0) fail_at(source, end, "16-bit text without its terminating zero");
  for (std::size_t i = 0; i < end; i += 2) {
    if (load_le16(&data[i]) == 0) fail_at(source, i, "zero character inside the 16-bit text");
  }
  return decode_utf16(data, 0, end, source);
}

// --- Version information --------------------------------------------------------------

std::string TVersionNumber::ToString() const {
  return IntToStr(Parts[0]) + "." + IntToStr(Parts[1]) + "." + IntToStr(Parts[2]) + "." + IntToStr(Parts[3]);
}

std::optional<std::string> TVersionInfo::Value(std::string_view key) const {
  for (const TVersionStringTable& table : StringTables) {
    for (const auto& [name, value] : table.Strings) {
      if (name == key) return value;
    }
  }
  return std::nullopt;
}

namespace {

// One node of a version block: wLength, wValueLength, wType, the key, the
// value (aligned), the children (aligned), all within wLength bytes.
struct VersionNode {
  std::size_t begin, end;  // the node's bytes
  std::string key;
  std::uint16_t value_length, type;
  std::size_t value_begin, value_end;
  std::size_t children_begin;
};

VersionNode read_version_node(std::span<const std::uint8_t> data, std::size_t begin, std::size_t limit,
                              std::string_view source) {
  if (limit - begin < 6) fail_at(source, begin, "version block node header cut short");
  VersionNode node{};
  node.begin = begin;
  const std::uint16_t length = load_le16(&data[begin]);
  if (length < 8 || length > limit - begin) {
    fail_at(source, begin,
            "version block node length " + IntToStr(length) + " outside 8 to the " +
                IntToStr(static_cast<std::int64_t>(limit - begin)) + " bytes left");
  }
  node.end = begin + length;
  node.value_length = load_le16(&data[begin + 2]);
  node.type = load_le16(&data[begin + 4]);
  if (node.type > 1) fail_at(source, begin, "version block node type " + IntToStr(node.type));
  const std::size_t key_end = find_utf16_end(data, begin + 6, node.end, 64, source, "version block key");
  node.key = decode_utf16(data, begin + 6, key_end, source);
  node.value_begin = std::min(begin + align4(key_end + 2 - begin), node.end);
  // A text value counts 16-bit characters (its zero among them), a binary one bytes.
  const std::size_t value_bytes = node.type == 1 ? 2u * node.value_length : node.value_length;
  if (value_bytes > node.end - node.value_begin) {
    fail_at(source, begin, "value of '" + node.key + "' runs past its node");
  }
  node.value_end = node.value_begin + value_bytes;
  node.children_begin = std::min(begin + align4(node.value_end - begin), node.end);
  return node;
}

// Calls `each` for every child node of `parent`.
template <class Each>
void for_each_child(std::span<const std::uint8_t> data, const VersionNode& parent, std::string_view source, Each each) {
  std::size_t pos = parent.children_begin;
  while (pos < parent.end) {
    const VersionNode child = read_version_node(data, pos, parent.end, source);
    each(child);
    pos = std::min(child.begin + align4(child.end - child.begin), parent.end);
  }
}

std::string text_value(std::span<const std::uint8_t> data, const VersionNode& node, std::string_view source) {
  std::size_t end = node.value_end;
  while (end >= node.value_begin + 2 && load_le16(&data[end - 2]) == 0) end -= 2;  // the terminating zero(s)
  return decode_utf16(data, node.value_begin, end, source);
}

}  // namespace

TVersionInfo ParseVersionInfo(std::span<const std::uint8_t> data, std::string_view source) {
  TVersionInfo info;
  const VersionNode root = read_version_node(data, 0, data.size(), source);
  if (root.key != "VS_VERSION_INFO") fail_at(source, 0, "version block key '" + root.key + "', not VS_VERSION_INFO");
  if (root.value_length != 0) {
    // VS_FIXEDFILEINFO: 13 DWORDs, the first the signature.
    if (root.value_end - root.value_begin != 52)
      fail_at(source, root.value_begin, "fixed file information of the wrong size");
    const std::uint8_t* fixed = &data[root.value_begin];
    if (load_le32(fixed) != 0xFEEF04BD)
      fail_at(source, root.value_begin, "fixed file information without its signature");
    const auto number = [&](std::size_t at) {
      const std::uint32_t ms = load_le32(fixed + at), ls = load_le32(fixed + at + 4);
      return TVersionNumber{{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
                             static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)}};
    };
    info.FileVersion = number(8);
    info.ProductVersion = number(16);
    info.FileFlagsMask = load_le32(fixed + 24);
    info.FileFlags = load_le32(fixed + 28);
    info.FileOS = load_le32(fixed + 32);
    info.FileType = load_le32(fixed + 36);
    info.FileSubtype = load_le32(fixed + 40);
  }
  for_each_child(data, root, source, [&](const VersionNode& block) {
    if (block.key == "StringFileInfo") {
      for_each_child(data, block, source, [&](const VersionNode& table_node) {
        TVersionStringTable table{table_node.key, {}};
        for_each_child(data, table_node, source, [&](const VersionNode& string) {
          table.Strings.emplace_back(string.key, text_value(data, string, source));
        });
        info.StringTables.push_back(std::move(table));
      });
    } else if (block.key == "VarFileInfo") {
      for_each_child(data, block, source, [&](const VersionNode& var) {
        if (var.key != "Translation") return;
        if ((var.value_end - var.value_begin) % 4 != 0) fail_at(source, var.begin, "translation of an odd size");
        for (std::size_t at = var.value_begin; at < var.value_end; at += 4) {
          info.Translations.push_back({load_le16(&data[at]), load_le16(&data[at + 2])});
        }
      });
    }
  });
  return info;
}

// --- Bitmaps ---------------------------------------------------------------------------

std::uint8_t TBitmapInfo::PixelIndex(std::int32_t x, std::int32_t y) const {
  const auto stride = (static_cast<std::size_t>(Width) * BitCount + 31) / 32 * 4;
  const auto row = static_cast<std::size_t>(BottomUp ? Height - 1 - y : y);
  const std::size_t bit = static_cast<std::size_t>(x) * BitCount;
  const std::uint8_t byte = Pixels[row * stride + bit / 8];
  const unsigned shift = 8u - BitCount - static_cast<unsigned>(bit % 8);
  return static_cast<std::uint8_t>((byte >> shift) & ((1u << BitCount) - 1));
}

TBitmapInfo ParseBitmap(std::span<const std::uint8_t> data, std::string_view source) {
  if (data.size() < 40) fail_at(source, 0, "bitmap header cut short");
  const std::uint32_t header_size = load_le32(&data[0]);
  if (header_size < 40 || header_size > data.size()) fail_at(source, 0, "bitmap header size " + IntToStr(header_size));
  TBitmapInfo info;
  info.HeaderSize = header_size;
  const auto width = static_cast<std::int32_t>(load_le32(&data[4]));
  const auto height = static_cast<std::int32_t>(load_le32(&data[8]));
  if (width <= 0 || width > 32767) fail_at(source, 4, "bitmap width " + IntToStr(width));
  if (height == 0 || height < -32767 || height > 32767) fail_at(source, 8, "bitmap height " + IntToStr(height));
  if (load_le16(&data[12]) != 1) fail_at(source, 12, "bitmap with " + IntToStr(load_le16(&data[12])) + " planes");
  info.BitCount = load_le16(&data[14]);
  if (info.BitCount != 1 && info.BitCount != 4 && info.BitCount != 8) {
    fail_at(source, 14, "bitmap of " + IntToStr(info.BitCount) + " bits per pixel (only 1, 4 and 8 are read)");
  }
  if (load_le32(&data[16]) != 0) fail_at(source, 16, "compressed bitmap");
  const std::uint32_t max_colours = 1u << info.BitCount;
  const std::uint32_t used = load_le32(&data[32]);
  if (used > max_colours)
    fail_at(source, 32, IntToStr(used) + " palette colours for " + IntToStr(info.BitCount) + " bits");
  const std::size_t colours = used == 0 ? max_colours : used;
  std::size_t pos = header_size;
  if (colours * 4 > data.size() - pos) fail_at(source, pos, "bitmap palette runs past the end");
  for (std::size_t i = 0; i < colours; ++i, pos += 4) {
    info.Palette.push_back(static_cast<std::uint32_t>(data[pos + 2]) << 16 |
                           static_cast<std::uint32_t>(data[pos + 1]) << 8 | data[pos]);
  }
  info.Width = width;
  info.BottomUp = height > 0;
  info.Height = height > 0 ? height : -height;
  const std::size_t stride = ((static_cast<std::size_t>(width) * info.BitCount + 31) / 32) * 4;
  const std::size_t pixel_bytes = stride * static_cast<std::size_t>(info.Height);
  if (pixel_bytes > data.size() - pos) fail_at(source, pos, "bitmap pixels run past the end");
  info.Pixels = data.subspan(pos, pixel_bytes);
  // With a short palette, every pixel must name one of its colours.
  for (std::int32_t y = 0; colours < max_colours && y < info.Height; ++y) {
    for (std::int32_t x = 0; x < info.Width; ++x) {
      if (info.PixelIndex(x, y) >= colours) {
        fail_at(source, pos, "pixel (" + IntToStr(x) + ", " + IntToStr(y) + ") outside the palette");
      }
    }
  }
  return info;
}

}  // namespace vcl
