/// @file
/// The base of every platform failure and the failures of the lowest units,
/// apart from the object model so that any layer can raise them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vcl {

/// The base of every platform failure; what() is the platform's message.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

/// A text or value that cannot be converted.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

/// A property accessed with a value of the wrong type.
class EPropertyConvertError : public Exception {
 public:
  using Exception::Exception;
};

/// Raised when a unit's state is used before the unit is initialized.
class EUnitNotInitialized : public Exception {
 public:
  explicit EUnitNotInitialized(std::string_view unit);
};

}  // namespace vcl
