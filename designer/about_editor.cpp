#include "designer/about_editor.hpp"

#include "platform/classes/forms.hpp"

namespace kestrane {

namespace {

// The two About lines, kept scrambled (see AboutKeyByte) so that they do not
// stand in the module as plain text.
constexpr std::uint8_t first_line[31] = {0x2E, 0xF9, 0xC8, 0xB0, 0x61, 0x60, 0x16, 0x01, 0x1F, 0xED, 0xC2,
                                         0xA9, 0xB2, 0x91, 0x60, 0x5E, 0x3B, 0x44, 0xAA, 0xFE, 0xBB, 0xAE,
                                         0x72, 0x7D, 0x60, 0x11, 0xEE, 0xF3, 0xCB, 0xB6, 0xBB};
constexpr std::uint8_t second_line[23] = {0x3B, 0xF7, 0xDE, 0xBB, 0x77, 0x2C, 0x50, 0x30, 0x1F, 0xED, 0x92, 0xA2,
                                          0xBD, 0x80, 0x6B, 0x0A, 0x29, 0x06, 0xEE, 0x8E, 0xBF, 0xB9, 0x7F};

// Twenty spaces, the name and version, two carriage returns, the lead-in.
constexpr const char* banner = "                    TKestrane v1.0\r\rComponent by ";
constexpr const char* separator = " - ";
constexpr const char* line_break = "\r";

}  // namespace

std::uint8_t AboutKeyByte(std::size_t position) {
  return static_cast<std::uint8_t>((0x5Au + 29u * position + ((position * position) & 0x1Fu)) & 0xFFu);
}

std::string UnscrambleAboutLine(std::span<const std::uint8_t> stored) {
  std::string line(stored.size(), '\0');
  for (std::size_t i = 0; i < stored.size(); ++i) {
    line[i] = static_cast<char>(stored[i] ^ AboutKeyByte(i + 1));
  }
  return line;
}

std::string ComposeAboutText() {
  // The unscrambled copies live only in this function.
  const std::string first = UnscrambleAboutLine(first_line);
  std::string text = banner + first + separator + line_break;
  const std::string second = UnscrambleAboutLine(second_line);
  text += line_break + second;
  return text;
}

VCL_DEFINE_CLASS_REFERENCE(TAboutEditor, vcl::TPropertyEditor, &vcl::ConstructObject<TAboutEditor>);

void TAboutEditor::Edit() { vcl::Application->MessageBox(ComposeAboutText(), AboutCaption, AboutStyle); }

vcl::TPropertyAttributes TAboutEditor::GetAttributes() {
  vcl::TPropertyAttributes attributes = vcl::TPropertyEditor::GetAttributes();
  attributes.Include(vcl::TPropertyAttribute::paDialog);
  attributes.Include(vcl::TPropertyAttribute::paReadOnly);
  return attributes;
}

std::string TAboutEditor::GetValue() { return "click on ..."; }

}  // namespace kestrane
