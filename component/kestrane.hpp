/// @file
/// TKestrane: a non-visual component that keeps a short decimal code derived
/// from a date and a key current on every property change.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classes/classes.hpp"
#include "platform/rtl/sysutils.hpp"

namespace kestrane {

/// The empty class that types the About property, so that the designer can
/// attach an editor to it. Never instantiated by the component.
class TAbout : public vcl::TObject {
 public:
  VCL_CLASS_REFERENCE();
};

/// Published properties, in this order: About, Code, CodeLength, Date, Key.
/// Assigning Key, Date or CodeLength recomputes Code before returning; an
/// out-of-range Key (negative) or CodeLength (outside 1 to 10) is ignored
/// silently; an assignment to Code is ignored.
class TKestrane : public vcl::TComponent {
 public:
  VCL_CLASS_REFERENCE();

  static constexpr std::int32_t DefaultCodeLength = 10;
  static constexpr vcl::TDate DefaultDate = 35796.0;  ///< 1 January 1998
  static constexpr std::int32_t DefaultKey = 1795203846;

  /// Sets the defaults and derives their code. The owner, when given, frees
  /// the component when it is freed itself.
  explicit TKestrane(vcl::TComponent* owner);
  /// The virtual constructor, as the class reference calls it.
  static TKestrane* Create(vcl::TComponent* owner);

  TAbout* About() const { return FAbout; }
  const std::string& Code() const { return FCode; }
  std::int32_t CodeLength() const { return FCodeLength; }
  vcl::TDate Date() const { return FDate; }
  std::int32_t Key() const { return FKey; }

  /// Reruns the derivation on Date, Key and CodeLength and stores the result
  /// in Code. For a date with a negative day number it raises the conversion
  /// error and leaves Code as it was.
  void CreateCode();
  void SetKey(std::int32_t value);
  void SetCodeLength(std::int32_t value);
  /// Every value is stored before the derivation runs, also when it then
  /// raises the conversion error.
  void SetDate(vcl::TDate value);
  /// Does nothing: Code changes only through CreateCode.
  void SetCode(const std::string& value);

 private:
  static const vcl::TPropInfo PublishedProperties[];

  TAbout* FAbout = nullptr;
  std::int32_t FKey = 0;
  vcl::TDate FDate = 0.0;
  std::string FCode;
  std::int32_t FCodeLength = 0;
};

}  // namespace kestrane
