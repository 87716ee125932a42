/// @file
/// TAboutEditor: the inspector row of every TAbout property, which opens the
/// component's About box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/classes/dsgnintf.hpp"

namespace kestrane {

class TAboutEditor : public vcl::TPropertyEditor {
 public:
  VCL_CLASS_REFERENCE();

  /// Composes the About text and shows it in the application's message box,
  /// caption "About TKestrane", style 64 (information icon, one OK button).
  /// The property's value is neither read nor changed.
  void Edit() override;
  /// The inherited attributes with paDialog and paReadOnly added.
  vcl::TPropertyAttributes GetAttributes() override;
  /// "click on ...", whatever the property holds.
  std::string GetValue() override;
};

/// The caption and style of the About box.
inline constexpr const char* AboutCaption = "About TKestrane";
inline constexpr std::uint32_t AboutStyle = 64;

/// The About text: banner, first line, " - ", two carriage returns, second line.
std::string ComposeAboutText();

/// The key byte that scrambles position `position` (counting from 1) of a
/// stored About line.
std::uint8_t AboutKeyByte(std::size_t position);

/// Unscrambles a stored line into a new text (scrambling is the same
/// exclusive-or, so this also scrambles).
std::string UnscrambleAboutLine(std::span<const std::uint8_t> stored);

}  // namespace kestrane
