#include "host/safe_save.hpp"

#include "platform/streaming/component_streaming.hpp"
#include "tools/common/message_text.hpp"

namespace kestrane::tools {

void check_file_unchanged(const std::string& path, const std::optional<ContentFingerprint>& expected) {
  std::optional<ContentFingerprint> now;
  try {
    now = fingerprint_of_file(path);
  } catch (const FileError& e) {
    throw DesignerError(file_error_text(path, e) + "; nothing saved");
  }
  if (now == expected) return;
  if (!expected) throw FormChangedError(path + ": a file of that name was made since the form was; nothing saved");
  if (!now) throw FormChangedError(path + ": the file was removed from disk since it was read; nothing saved");
  throw FormChangedError(path + ": the file changed on disk since it was read; nothing saved");
}

void check_form_reads_back(const std::string& path, std::string_view bytes) {
  // As kestrane form reads: each known component loaded by its setters (a
  // value one refuses fails here) and freed, the stand-ins' values passed
  // over, as they were read from the file the session opened.
  try {
    vcl::ScanKnownComponents(bytes, [](vcl::TComponent&) {});
  } catch (const vcl::Exception& e) {
    throw DesignerError(path + ": the form would not read back (" + e.what() + "); nothing saved");
  }
}

KeptValue::KeptValue(vcl::TObject& instance, const vcl::TPropInfo& prop) : instance_(instance), prop_(prop) {
  switch (prop.PropType->Kind) {
    case vcl::TTypeKind::tkInteger:
    case vcl::TTypeKind::tkEnumeration:
      ordinal_ = vcl::GetOrdProp(instance, prop);
      break;
    case vcl::TTypeKind::tkFloat:
      floating_ = vcl::GetFloatProp(instance, prop);
      break;
    case vcl::TTypeKind::tkLString:
      text_ = vcl::GetStrProp(instance, prop);
      break;
    case vcl::TTypeKind::tkClass:
      break;  // the editor of a reference changes the object it refers to, not the reference
  }
}

bool KeptValue::put_back() const {
  try {
    switch (prop_.PropType->Kind) {
      case vcl::TTypeKind::tkInteger:
      case vcl::TTypeKind::tkEnumeration:
        vcl::SetOrdProp(instance_, prop_, ordinal_);
        break;
      case vcl::TTypeKind::tkFloat:
        vcl::SetFloatProp(instance_, prop_, floating_);
        break;
      case vcl::TTypeKind::tkLString:
        vcl::SetStrProp(instance_, prop_, text_);
        break;
      case vcl::TTypeKind::tkClass:
        break;
    }
  } catch (const vcl::Exception&) {
    return false;
  }
  return true;
}

}  // namespace kestrane::tools
