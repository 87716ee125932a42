#include "platform/packages/internal/elf_sections.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/packages/internal/resource_bytes.hpp"

namespace vcl {

namespace {

using detail::fail_at;

// Reads the fields of one ELF image in its byte order, each read checked
// against the image's end.
class ElfReader {
 public:
  ElfReader(std::span<const std::uint8_t> image, bool big_endian, std::string_view source)
      : in_(image, detail::ModuleFileErrors{source}), big_endian_(big_endian) {}

  std::uint64_t get(std::uint64_t offset, unsigned size, const char* what) const {
    // Checked before it is narrowed: a 64-bit offset may not fit a 32-bit size_t.
    if (offset > in_.size()) in_.errors().cut_short(static_cast<std::size_t>(offset), what, size, 0);
    return in_.unsigned_at(static_cast<std::size_t>(offset), size, big_endian_, what);
  }

 private:
  detail::ByteReader<detail::ModuleFileErrors> in_;
  bool big_endian_;
};

struct SectionHeader {
  std::uint32_t name, type;
  std::uint64_t offset, size;
  std::uint32_t link;
};

constexpr std::uint32_t sht_strtab = 3;
constexpr std::uint32_t sht_nobits = 8;

}  // namespace

std::optional<std::span<const std::uint8_t>> FindElfSection(std::span<const std::uint8_t> image,
                                                            std::string_view section, std::string_view source) {
  if (image.size() < 16 || std::memcmp(image.data(), "\177ELF", 4) != 0) fail_at(source, 0, "not an ELF file");
  const std::uint8_t elf_class = image[4], data = image[5];
  if (elf_class != 1 && elf_class != 2) fail_at(source, 4, "ELF class " + IntToStr(elf_class));
  if (data != 1 && data != 2) fail_at(source, 5, "ELF byte order " + IntToStr(data));
  if (image[6] != 1) fail_at(source, 6, "ELF version " + IntToStr(image[6]));
  const bool wide = elf_class == 2;
  const ElfReader in(image, data == 2, source);

  const std::uint64_t shoff =
      wide ? in.get(0x28, 8, "section header offset") : in.get(0x20, 4, "section header offset");
  const auto shentsize = static_cast<std::uint32_t>(in.get(wide ? 0x3A : 0x2E, 2, "section header size"));
  std::uint64_t shnum = in.get(wide ? 0x3C : 0x30, 2, "section count");
  std::uint64_t shstrndx = in.get(wide ? 0x3E : 0x32, 2, "section name table index");
  if (shoff == 0) fail_at(source, wide ? 0x28 : 0x20, "no section header table");
  const std::uint32_t min_entry = wide ? 64 : 40;
  if (shentsize < min_entry) fail_at(source, wide ? 0x3A : 0x2E, "section header size " + IntToStr(shentsize));

  if (shoff > image.size()) fail_at(source, wide ? 0x28 : 0x20, "section header table past the end of the file");

  const auto read_header = [&](std::uint64_t index) {
    const std::uint64_t at = shoff + index * shentsize;
    SectionHeader h{};
    h.name = static_cast<std::uint32_t>(in.get(at, 4, "section header"));
    h.type = static_cast<std::uint32_t>(in.get(at + 4, 4, "section header"));
    h.offset = wide ? in.get(at + 24, 8, "section header") : in.get(at + 16, 4, "section header");
    h.size = wide ? in.get(at + 32, 8, "section header") : in.get(at + 20, 4, "section header");
    h.link = static_cast<std::uint32_t>(in.get(wide ? at + 40 : at + 24, 4, "section header"));
    return h;
  };
  // Extended numbering: the real count and name table index stand in section 0.
  if (shnum == 0 || shstrndx == 0xFFFF) {
    const SectionHeader first = read_header(0);
    if (shnum == 0) shnum = first.size;
    if (shstrndx == 0xFFFF) shstrndx = first.link;
  }
  if (shoff > image.size() || shnum > (image.size() - shoff) / shentsize) {
    fail_at(source, static_cast<std::size_t>(shoff),
            "section header table of " + IntToStr(static_cast<std::int64_t>(shnum)) +
                " entries runs past the end of the file");
  }
  if (shstrndx >= shnum) fail_at(source, wide ? 0x3E : 0x32, "section name table index out of range");

  const auto contents = [&](const SectionHeader& h, std::uint64_t header_index) {
    const std::size_t at = static_cast<std::size_t>(shoff + header_index * shentsize);
    if (h.type == sht_nobits) fail_at(source, at, "section without bytes in the file");
    if (h.offset > image.size() || h.size > image.size() - h.offset) {
      fail_at(source, at, "section contents run past the end of the file");
    }
    return image.subspan(static_cast<std::size_t>(h.offset), static_cast<std::size_t>(h.size));
  };
  const SectionHeader names_header = read_header(shstrndx);
  if (names_header.type != sht_strtab)
    fail_at(source, static_cast<std::size_t>(shoff + shstrndx * shentsize), "section name table is no string table");
  const std::span<const std::uint8_t> names = contents(names_header, shstrndx);

  for (std::uint64_t i = 0; i < shnum; ++i) {
    const SectionHeader h = read_header(i);
    if (h.name >= names.size()) {
      fail_at(source, static_cast<std::size_t>(shoff + i * shentsize), "section name outside the name table");
    }
    const auto* begin = reinterpret_cast<const char*>(names.data()) + h.name;
    const std::size_t room = names.size() - h.name;
    const std::size_t length = strnlen(begin, room);
    if (length == room)
      fail_at(source, static_cast<std::size_t>(shoff + i * shentsize), "section name without its terminating zero");
    if (std::string_view(begin, length) == section) return contents(h, i);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::size_t max_size) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw EResourceError(path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[16384];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (got > max_size - bytes.size()) {
      throw EResourceError(path + ": larger than " + IntToStr(static_cast<std::int64_t>(max_size)) + " bytes");
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  if (std::ferror(file.get())) throw EResourceError(path + ": read error");
  return bytes;
}

}  // namespace vcl
