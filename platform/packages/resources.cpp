/*
 * Turns raw resource bytes into checked structures: the entries of a .res image, zero-terminated
 * 16-bit texts, version blocks and bitmaps. The readers work through ByteReader, whose error
 * policy supplies the source name, and failures end in detail::fail_at, which throws
 * EResourceError. Nested pieces are read through a reader that starts at the beginning of the data
 * but ends at the piece's end, so a piece cannot run into its neighbour and reported offsets still
 * count from the start of the input. Entries and pixels are views of the caller's bytes, while
 * texts and palettes are copied.
 */
#include "platform/packages/resources.hpp"

#include "platform/packages/internal/resource_bytes.hpp"

namespace vcl {

namespace detail {

// Builds the lower-case hex digits from the last to the first: 300 gives c, then 2, then 1, so
// "offset 0x12c". The loop tests at its end so that 0 still yields one digit.
std::string offset_text(std::size_t offset) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdef"[offset % 16]);
    offset /= 16;
  } while (offset != 0);
  return "offset 0x" + digits;
}

// The common exit for malformed input. It always throws, so the code after a call may rely on the
// condition that was checked.
void fail_at(std::string_view source, std::size_t offset, const std::string& what) {
  throw EResourceError(std::string(source) + ": " + what + " at " + offset_text(offset));
}

}  // namespace detail

namespace {

using detail::ByteReader;
using detail::fail_at;
using detail::ModuleDataErrors;

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// UTF-16LE bytes `units` at `offset` of the reader's bytes, as UTF-8; an
// unpaired surrogate is an error at its own offset.
template <class Errors>
std::string decode_utf16(const ByteReader<Errors>& reader, std::size_t offset, std::span<const std::uint8_t> units) {
  std::string text;
  // The converter reports an unpaired surrogate relative to `units`, so `offset` is added to name
  // its place in the whole input.
  if (const std::optional<std::size_t> unpaired = detail::utf16le_to_utf8(units, text)) {
    reader.fail_at(offset + *unpaired, "unpaired UTF-16 surrogate");
  }
  return text;
}

// Reads a zero-terminated UTF-16 text of at most `limit` characters at the
// reader's position, up to the end of the reader's bytes, and moves past its
// zero.
template <class Errors>
std::string read_utf16_text(ByteReader<Errors>& reader, std::size_t limit, const std::string& what) {
  const std::size_t begin = reader.position();
  for (std::size_t n = 0; reader.left() >= 2; ++n) {
    // The two bytes subtracted below are the zero just read: it is consumed, but it is not part of
    // the text.
    if (reader.u16(what) == 0) {
      return decode_utf16(reader, begin, reader.bytes().subspan(begin, reader.position() - 2 - begin));
    }
    // `n` counts the characters before the one just read, so a text of exactly `limit` characters
    // still passes if its zero follows. With a limit of 64, the 65th non-zero character fails.
    if (n == limit) {
      reader.fail_at(begin, what + " longer than " + IntToStr(static_cast<std::int64_t>(limit)) + " characters");
    }
  }
  reader.fail_at(begin, what + " without its terminating zero");
}

// The errors of a reader over one .res entry header: "SOURCE: WHAT runs past
// its header at offset 0x..".
struct ResourceHeaderErrors {
  std::string_view source;
  [[noreturn]] void fail_at(std::size_t offset, const std::string& message) const {
    detail::fail_at(source, offset, message);
  }
  // The byte counts are dropped because the limit here is the entry's own header size, not the end
  // of the input; the message names the field instead.
  [[noreturn]] void cut_short(std::size_t offset, std::string_view what, std::size_t /*needed*/,
                              std::size_t /*left*/) const {
    detail::fail_at(source, offset, std::string(what) + " runs past its header");
  }
};

// Reads a resource type or name of a .res entry header.
TResourceId read_id(ByteReader<ResourceHeaderErrors>& header, const char* what) {
  const std::string field = std::string("resource ") + what;
  const std::size_t begin = header.position();
  // Looks at the first unit without moving, as it decides the form: 0xFFFF announces an ordinal,
  // and anything else is already the first character of a name. The bytes FF FF 10 00 thus give
  // ordinal 16.
  if (header.unsigned_at(begin, 2, false, field) == 0xFFFF) {
    header.need(4, field);
    header.skip(2, field);
    return TResourceId(header.u16(field));
  }
  const std::string name = read_utf16_text(header, 256, what);
  // A lone zero would give an id with no text, so it is refused, at the offset where the field
  // began.
  if (name.empty()) header.fail_at(begin, std::string("empty resource ") + what);
  return TResourceId(std::string_view(name));
}

}  // namespace

// --- TResourceId -------------------------------------------------------------------

bool TResourceId::Matches(const TResourceId& other) const {
  // An ordinal and a text do not match, even if they look alike: ordinal 16 differs from the name
  // "#16".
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
  // Collected locally and handed to the set only at the end, so a bad entry anywhere means an
  // exception and no partial set.
  std::vector<TResourceEntry> entries;
  ByteReader reader(image, ModuleDataErrors{source});
  bool first = true;
  while (!reader.at_end()) {
    const std::size_t pos = reader.position();
    reader.need(8, "resource entry header");
    const std::uint32_t data_size = reader.u32("resource data size");
    const std::uint32_t header_size = reader.u32("resource header size");
    // 32 is the smallest possible header: 8 bytes of sizes, 4 each for an ordinal type and name,
    // and 16 of fixed fields. The upper bound keeps `header_end` inside the image, which the later
    // subtractions from the image's size rely on.
    if (header_size < 32 || header_size > image.size() - pos) {
      fail_at(source, pos,
              "resource header size " + IntToStr(header_size) + " outside 32 to the " +
                  IntToStr(static_cast<std::int64_t>(image.size() - pos)) + " bytes left");
    }
    const std::size_t header_end = pos + header_size;
    // Ends at this entry's header, so an unterminated name cannot go on into the data. It begins
    // at the image's start to keep offsets absolute.
    ByteReader header(image.first(header_end), ResourceHeaderErrors{source});
    header.seek(reader.position(), "resource type");
    TResourceId type = read_id(header, "type");
    TResourceId name = read_id(header, "name");
    // Alignment counts from the entry's start. An ordinal type and the name "AB" end at 8 + 4 + 6
    // = 18, so the fields begin at 20 and the header needs at least 36 bytes.
    const std::size_t fields = pos + align4(header.position() - pos);
    if (fields + 16 > header_end) fail_at(source, pos, "resource header too short for its fields");
    header.seek(fields, "resource header fields");
    // Passes the DWORD data version and the WORD memory flags. The version and characteristics
    // after the language are not read, though the check above requires room for them.
    header.skip(6, "resource data version and memory flags");
    const std::uint16_t language = header.u16("resource language");
    if (data_size > image.size() - header_end) {
      fail_at(source, pos,
              "resource " + type.ToString() + "/" + name.ToString() + " data of " + IntToStr(data_size) +
                  " bytes runs past the end (" + IntToStr(static_cast<std::int64_t>(image.size() - header_end)) +
                  " left)");
    }
    // Only the first entry must be empty. A later one of this form, as when .res files are joined,
    // is accepted and left out of the set.
    const bool empty_entry = type.IsOrdinal() && type.Ordinal() == 0 && data_size == 0;
    if (first && !empty_entry) fail_at(source, pos, "not a 32-bit resource file: no empty first entry");
    first = false;
    // Goes to the declared end of the header, not to where the field reads stopped, so a header
    // with extra bytes at its end still leads to the right data.
    reader.seek(header_end, "resource data");
    const std::span<const std::uint8_t> data = reader.bytes(data_size, "resource data");
    if (!empty_entry) {
      if (entries.size() == max_entries) fail_at(source, pos, "more than 65536 resources");
      entries.push_back({std::move(type), std::move(name), language, data});
    }
    // The padding after the last entry may be missing: without the minimum, data ending at byte 70
    // of a 70-byte image would send the reader to 72.
    reader.seek(std::min(align4(reader.position()), image.size()), "resource entry");
  }
  return TResourceSet(std::move(entries));
}

TResourceSet TResourceSet::ParseOwned(std::vector<std::uint8_t> image, std::string_view source) {
  // Parsing comes before the move, while `image` still holds the bytes. If it throws, the vector
  // is freed with the parameter.
  TResourceSet set = Parse(image, source);
  // The entries view the vector's buffer, which moves along with it.
  set.owned_ = std::move(image);
  return set;
}

// A linear search in which the first match wins if entries repeat. The pointer refers into the
// set's own list, so it must not be used after the set is gone; null means no such resource.
const TResourceEntry* TResourceSet::Find(const TResourceId& type, const TResourceId& name,
                                         std::uint16_t language) const {
  for (const TResourceEntry& entry : entries_) {
    if (entry.Language == language && entry.Type.Matches(type) && entry.Name.Matches(name)) return &entry;
  }
  return nullptr;
}

const TResourceEntry* TResourceSet::Find(const TResourceId& type, const TResourceId& name) const {
  // The neutral language wins wherever it stands in the list; only without it does the order of
  // the entries decide.
  if (const TResourceEntry* neutral = Find(type, name, LANG_NEUTRAL)) return neutral;
  for (const TResourceEntry& entry : entries_) {
    if (entry.Type.Matches(type) && entry.Name.Matches(name)) return &entry;
  }
  return nullptr;
}

// --- 16-bit texts -------------------------------------------------------------------

std::string ReadZeroTerminatedUtf16(std::span<const std::uint8_t> data, std::string_view source) {
  // The shortest valid text is two bytes, the zero alone, which gives an empty string. An odd size
  // cannot be whole 16-bit units.
  if (data.size() < 2 || data.size() % 2 != 0) {
    fail_at(source, 0, "16-bit text of " + IntToStr(static_cast<std::int64_t>(data.size())) + " bytes");
  }
  ByteReader reader(data, ModuleDataErrors{source});
  const std::size_t end = data.size() - 2;
  if (reader.unsigned_at(end, 2, false, "16-bit text") != 0) {
    fail_at(source, end, "16-bit text without its terminating zero");
  }
  // Checks each unit before the final zero, so a text that ends early is reported instead of
  // returned with zeros inside. For 41 00 00 00, `end` is 2 and the result is "A".
  while (reader.position() < end) {
    const std::size_t at = reader.position();
    if (reader.u16("16-bit text") == 0) fail_at(source, at, "zero character inside the 16-bit text");
  }
  return decode_utf16(reader, 0, data.first(end));
}

// --- Version information --------------------------------------------------------------

std::string TVersionNumber::ToString() const {
  return IntToStr(Parts[0]) + "." + IntToStr(Parts[1]) + "." + IntToStr(Parts[2]) + "." + IntToStr(Parts[3]);
}

// Tables are searched in file order and keys compare exactly, case included. No value means that
// no table has the key, which differs from a key with an empty text.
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
  // All positions in the node are absolute offsets into the resource's data, with the ends
  // exclusive.
  std::size_t begin, end;  // the node's bytes
  std::string key;
  std::uint16_t value_length, type;
  std::size_t value_begin, value_end;
  std::size_t children_begin;
};

// Reads the node at `begin`, which may not reach past `limit`, its parent's end. It locates the
// value and children without reading them, so callers choose how to treat them.
VersionNode read_version_node(std::span<const std::uint8_t> data, std::size_t begin, std::size_t limit,
                              std::string_view source) {
  ByteReader reader(data.first(limit), ModuleDataErrors{source});
  reader.seek(begin, "version block node");
  reader.need(6, "version block node header");
  VersionNode node{};
  node.begin = begin;
  const std::uint16_t length = reader.u16("version block node length");
  // Eight bytes are the three WORDs of the header and the zero of an empty key. This minimum also
  // makes for_each_child advance with every node.
  if (length < 8 || length > limit - begin) {
    fail_at(source, begin,
            "version block node length " + IntToStr(length) + " outside 8 to the " +
                IntToStr(static_cast<std::int64_t>(limit - begin)) + " bytes left");
  }
  node.end = begin + length;
  node.value_length = reader.u16("version block value length");
  node.type = reader.u16("version block node type");
  if (node.type > 1) fail_at(source, begin, "version block node type " + IntToStr(node.type));
  ByteReader node_bytes(data.first(node.end), ModuleDataErrors{source});
  node_bytes.seek(reader.position(), "version block key");
  node.key = read_utf16_text(node_bytes, 64, "version block key");
  // Alignment counts from the node's start. The root key takes 32 bytes with its zero, so it ends
  // at 6 + 32 = 38 and the value begins at 40. A node may end without the padding, hence the
  // minimum.
  node.value_begin = std::min(begin + align4(node_bytes.position() - begin), node.end);
  // A text value counts 16-bit characters (its zero among them), a binary one bytes.
  const std::size_t value_bytes = node.type == 1 ? 2u * node.value_length : node.value_length;
  if (value_bytes > node.end - node.value_begin) {
    fail_at(source, begin, "value of '" + node.key + "' runs past its node");
  }
  node.value_end = node.value_begin + value_bytes;
  // A root value of 52 bytes from 40 ends at 92, already aligned, so the first child starts there.
  // If nothing follows the value, this equals `end` and the node has no children.
  node.children_begin = std::min(begin + align4(node.value_end - begin), node.end);
  return node;
}

// Calls `each` for every child node of `parent`.
template <class Each>
void for_each_child(std::span<const std::uint8_t> data, const VersionNode& parent, std::string_view source, Each each) {
  std::size_t pos = parent.children_begin;
  while (pos < parent.end) {
    // The parent's end is the limit, so a child that claims more bytes than its parent holds is
    // refused.
    const VersionNode child = read_version_node(data, pos, parent.end, source);
    each(child);
    // The child's length excludes the padding behind it: a child of 26 bytes puts the next one 28
    // bytes after its start. The last child may lack that padding.
    pos = std::min(child.begin + align4(child.end - child.begin), parent.end);
  }
}

// A node's value, as a reader over the whole data positioned at the value.
ByteReader<ModuleDataErrors> value_reader(std::span<const std::uint8_t> data, const VersionNode& node,
                                          std::string_view source) {
  ByteReader reader(data.first(node.value_end), ModuleDataErrors{source});
  reader.seek(node.value_begin, "version block value");
  return reader;
}

// Works from the end backwards because the stored length may count one zero, several or none.
// "1.0" followed by two zeros still gives "1.0", and a value of zeros alone gives an empty text.
std::string text_value(std::span<const std::uint8_t> data, const VersionNode& node, std::string_view source) {
  const ByteReader reader = value_reader(data, node, source);
  std::size_t end = node.value_end;
  // The terminating zero(s).
  while (end >= node.value_begin + 2 && reader.unsigned_at(end - 2, 2, false, "version block text") == 0) end -= 2;
  return decode_utf16(reader, node.value_begin, data.subspan(node.value_begin, end - node.value_begin));
}

}  // namespace

TVersionInfo ParseVersionInfo(std::span<const std::uint8_t> data, std::string_view source) {
  TVersionInfo info;
  // Key and size are checked on the root first, since everything below is read within its bounds.
  const VersionNode root = read_version_node(data, 0, data.size(), source);
  if (root.key != "VS_VERSION_INFO") fail_at(source, 0, "version block key '" + root.key + "', not VS_VERSION_INFO");
  // The fixed part may be absent; the numbers and flags then keep their zero defaults.
  if (root.value_length != 0) {
    // VS_FIXEDFILEINFO: 13 DWORDs, the first the signature.
    if (root.value_end - root.value_begin != 52)
      fail_at(source, root.value_begin, "fixed file information of the wrong size");
    ByteReader fixed = value_reader(data, root, source);
    if (fixed.u32("fixed file information") != 0xFEEF04BD)
      fail_at(source, root.value_begin, "fixed file information without its signature");
    fixed.skip(4, "fixed file information");  // the structure's version
    // Each call consumes two DWORDs, the high parts first: 0x00010002 and 0x00030004 become
    // 1.2.3.4. The calls below must therefore keep the order of the structure.
    const auto number = [&] {
      const std::uint32_t ms = fixed.u32("fixed file information");
      const std::uint32_t ls = fixed.u32("fixed file information");
      return TVersionNumber{{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
                             static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)}};
    };
    info.FileVersion = number();
    info.ProductVersion = number();
    info.FileFlagsMask = fixed.u32("fixed file information");
    info.FileFlags = fixed.u32("fixed file information");
    info.FileOS = fixed.u32("fixed file information");
    info.FileType = fixed.u32("fixed file information");
    // Two DWORDs of the 13, the file date, remain unread. The children are found through the
    // root's offsets, not through this reader's position.
    info.FileSubtype = fixed.u32("fixed file information");
  }
  // Blocks with other keys are passed over without an error, though their node headers are still
  // checked.
  for_each_child(data, root, source, [&](const VersionNode& block) {
    if (block.key == "StringFileInfo") {
      // Three levels deep: the block, its tables keyed by language and code page, and the strings
      // of each table. A table is filled completely before it is moved into the result.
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
        // Each translation is a pair of WORDs, so the loop below needs whole groups of four bytes.
        // The bytes 16 04 E4 04 give language 0x0416 and code page 0x04E4.
        if ((var.value_end - var.value_begin) % 4 != 0) fail_at(source, var.begin, "translation of an odd size");
        ByteReader translation = value_reader(data, var, source);
        while (!translation.at_end()) {
          const std::uint16_t language = translation.u16("translation");
          const std::uint16_t code_page = translation.u16("translation");
          info.Translations.push_back({language, code_page});
        }
      });
    }
  });
  return info;
}

// --- Bitmaps ---------------------------------------------------------------------------

std::uint8_t TBitmapInfo::PixelIndex(std::int32_t x, std::int32_t y) const {
  // Rows are padded to whole DWORDs: 10 pixels of 4 bits are 40 bits, which take 8 bytes. This
  // must agree with the stride in ParseBitmap, which sized Pixels. The caller keeps x within Width
  // and y within Height.
  const auto stride = (static_cast<std::size_t>(Width) * BitCount + 31) / 32 * 4;
  // In a bottom-up bitmap the last stored row is the top one: with a height of 5, y = 0 reads row
  // 4.
  const auto row = static_cast<std::size_t>(BottomUp ? Height - 1 - y : y);
  const std::size_t bit = static_cast<std::size_t>(x) * BitCount;
  const std::uint8_t byte = Pixels[row * stride + bit / 8];
  // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12, so it is in
  // byte 1 with a shift of 8 - 4 - 4 = 0, the low half.
  const unsigned shift = 8u - BitCount - static_cast<unsigned>(bit % 8);
  return static_cast<std::uint8_t>((byte >> shift) & ((1u << BitCount) - 1));
}

TBitmapInfo ParseBitmap(std::span<const std::uint8_t> data, std::string_view source) {
  // BITMAPINFOHEADER: biSize, biWidth, biHeight, biPlanes, biBitCount,
  // biCompression, biSizeImage, biXPelsPerMeter, biYPelsPerMeter, biClrUsed,
  // biClrImportant; then the palette and the pixels.
  ByteReader reader(data, ModuleDataErrors{source});
  reader.need(40, "bitmap header");
  const std::uint32_t header_size = reader.u32("bitmap header size");
  // Longer headers are accepted. Only the first 40 bytes are interpreted, and the palette is
  // sought at the declared size.
  if (header_size < 40 || header_size > data.size()) fail_at(source, 0, "bitmap header size " + IntToStr(header_size));
  TBitmapInfo info;
  info.HeaderSize = header_size;
  const auto width = reader.little_endian<std::int32_t>("bitmap width");
  const auto height = reader.little_endian<std::int32_t>("bitmap height");
  if (width <= 0 || width > 32767) fail_at(source, 4, "bitmap width " + IntToStr(width));
  // A negative height marks rows stored from the top. The range also makes the negation below free
  // of overflow, and together with the width limit it keeps the pixel size under 2^30 bytes.
  if (height == 0 || height < -32767 || height > 32767) fail_at(source, 8, "bitmap height " + IntToStr(height));
  const std::uint16_t planes = reader.u16("bitmap planes");
  if (planes != 1) fail_at(source, 12, "bitmap with " + IntToStr(planes) + " planes");
  info.BitCount = reader.u16("bitmap bits per pixel");
  if (info.BitCount != 1 && info.BitCount != 4 && info.BitCount != 8) {
    fail_at(source, 14, "bitmap of " + IntToStr(info.BitCount) + " bits per pixel (only 1, 4 and 8 are read)");
  }
  if (reader.u32("bitmap compression") != 0) fail_at(source, 16, "compressed bitmap");
  // The stored image size is not used: the number of pixel bytes is worked out from the dimensions
  // below.
  reader.skip(12, "bitmap image size and resolution");
  const std::uint32_t max_colours = 1u << info.BitCount;
  const std::uint32_t used = reader.u32("bitmap palette size");
  if (used > max_colours)
    fail_at(source, 32, IntToStr(used) + " palette colours for " + IntToStr(info.BitCount) + " bits");
  // Zero stands for a full palette: 2, 16 or 256 colours at 1, 4 or 8 bits.
  const std::size_t colours = used == 0 ? max_colours : used;
  reader.seek(header_size, "bitmap palette");
  const std::size_t pos = reader.position();
  if (colours * 4 > reader.left()) fail_at(source, pos, "bitmap palette runs past the end");
  for (std::size_t i = 0; i < colours; ++i) {
    const std::span<const std::uint8_t> entry = reader.bytes(4, "bitmap palette");  // blue, green, red, reserved
    // Reorders the stored bytes, dropping the reserved one: FF 80 00 00 becomes 0x000080FF.
    info.Palette.push_back(static_cast<std::uint32_t>(entry[2]) << 16 | static_cast<std::uint32_t>(entry[1]) << 8 |
                           entry[0]);
  }
  const std::size_t pixels_begin = reader.position();
  info.Width = width;
  info.BottomUp = height > 0;
  info.Height = height > 0 ? height : -height;
  const std::size_t stride = ((static_cast<std::size_t>(width) * info.BitCount + 31) / 32) * 4;
  const std::size_t pixel_bytes = stride * static_cast<std::size_t>(info.Height);
  if (pixel_bytes > reader.left()) fail_at(source, pixels_begin, "bitmap pixels run past the end");
  // A view, not a copy: `data` must outlive the returned bitmap. Bytes after the last row are
  // ignored.
  info.Pixels = reader.bytes(pixel_bytes, "bitmap pixels");
  // With a short palette, every pixel must name one of its colours.
  for (std::int32_t y = 0; colours < max_colours && y < info.Height; ++y) {
    for (std::int32_t x = 0; x < info.Width; ++x) {
      // PixelIndex depends on the dimensions, row order, bit count and Pixels, so this check has
      // to come after all of them are set. With 10 colours at 4 bits, the values 10 to 15 are
      // refused; a full palette covers each possible value and skips the loop.
      if (info.PixelIndex(x, y) >= colours) {
        fail_at(source, pixels_begin, "pixel (" + IntToStr(x) + ", " + IntToStr(y) + ") outside the palette");
      }
    }
  }
  return info;
}

}  // namespace vcl
